#pragma once
// The cells of a workbook's first sheet as text, by row and column, as the
// agent sees them on a Russian workstation: a number with "," as the decimal
// separator and no grouping, a date as "dd.mm.yyyy" (with the time of day
// unless it is midnight), an empty cell as empty text. Reads .xlsx (through
// the spreadsheet reader) and the old binary .xls (through libfreexl); the
// kind is told by the file's content, not by its name.
#include <QString>
#include <memory>

namespace sheet {

class FirstSheet {
public:
    // Opens the file. A missing, unreadable, corrupt or foreign file gives a
    // sheet with error() set and no cells.
    static FirstSheet Open(const QString &file);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // The text of a cell; row and column count from 1. Outside the sheet,
    // or on a sheet that did not open: empty.
    QString text(int row, int column) const;
    // The last row holding anything (from 1); 0 for an empty sheet.
    int lastRow() const;

    struct Source {
        virtual ~Source() = default;
        virtual QString text(int row, int column) const = 0;   // from 0
        virtual int lastRow() const = 0;                         // from 0, -1 when empty
    };

private:
    QString m_error;
    std::shared_ptr<const Source> m_source;
};

// A number as the cell shows it: up to 15 significant digits, "," before the
// fraction (45.5 -> "45,5", 1200000 -> "1200000").
QString NumberText(double value);
// A spreadsheet date serial (days since 30.12.1899) as "dd.mm.yyyy", with
// " hh:mm:ss" when the time of day is not midnight.
QString SerialDateText(double serial);
// Whether a number format shows a date or a time: the built-in formats 14 to
// 22, 27 to 36, 45 to 47 and 50 to 58, or a format code with a day, month,
// year, hour or second outside quotes and brackets.
bool IsDateFormat(int formatId, const QString &code);

} // namespace sheet
