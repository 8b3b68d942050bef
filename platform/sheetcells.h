#pragma once
// The cells of a workbook's first sheet as text, row by row, as the agent
// sees them on a Russian workstation: a number with "," as the decimal
// separator and no grouping, a date as "dd.mm.yyyy" (with the time of day
// unless it is midnight), an empty cell as empty text. Reads .xlsx (through
// the spreadsheet reader) and the old binary .xls (through libfreexl); the
// kind is told by the file's content, not by its name.
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace sheet {

// One row of the sheet: the texts of its cells that hold anything.
struct Row {
    int number = 0;                       // from 1
    QList<QPair<int, QString>> cells;     // (column from 1, text)
    QString text(int column) const;       // empty when the row has no such cell
};

// The rows of a workbook's first sheet, one at a time as the file is read:
// a sheet of any length is read in little memory. A file that cannot be
// read whole is refused with error() naming it (see platform/xlsxreader.h
// for the .xlsx checks).
class RowReader {
public:
    explicit RowReader(const QString &file);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    bool ok() const;
    QString error() const;
    // The next row that the sheet holds, rows ascending; false at the end
    // of the sheet or on a fault (error() is then set).
    bool next(Row *row);
    // How far the file is read, from 0 to 1.
    double fraction() const;

    struct Source {
        virtual ~Source() = default;
        virtual bool next(Row *row) = 0;
        virtual QString error() const = 0;
        virtual double fraction() const = 0;
    };

private:
    QString m_error;
    std::unique_ptr<Source> m_source;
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
