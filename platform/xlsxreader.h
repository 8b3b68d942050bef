#pragma once
// Reads .xlsx workbooks. SheetStream gives a sheet's rows one at a time as
// its part is unpacked, so a sheet of any length is read in little memory;
// Read collects whole workbooks with the look of their cells (font, number
// format, wrap, borders), column widths and row heights, so that a written
// workbook can be checked.
//
// Anything that cannot be read whole is refused with a message naming the
// file, never read in part: a damaged package or part (checksums are
// verified), an XML error, a relationship that leads outside the package, a
// part that unpacks beyond its limit, a cell or a row beyond its size, text
// that is not in the encoding its part declares.
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

namespace xlsx {

// What a part may unpack to: a sheet, read as it is unpacked; the shared
// text table, held in memory (as UTF-8); every other part (workbook,
// relationships, styles), held in memory.
constexpr qint64 kSheetPartLimit = qint64(512) << 20;
constexpr qint64 kSharedTextLimit = qint64(128) << 20;
constexpr qint64 kSmallPartLimit = qint64(16) << 20;
// The longest text of one cell, and of one row, in characters.
constexpr int kCellTextLimit = 1 << 20;
constexpr int kRowTextLimit = 8 << 20;

struct ReadStyle {
    bool bold = false;
    QString color;        // font colour as "RRGGBB", empty when default
    double fontSize = 0;
    QString numberFormat; // "@" for text, empty for General
    int numberFormatId = 0; // the built-in format's number (14 to 22 are dates)
    bool wrap = false;
    bool border = false;  // a line on all four sides
};

struct ReadCell {
    QString text;         // shared, inline or plain value, _xHHHH_ escapes undone
    bool isNumber = false;
    int style = 0;        // index into the styles
};

// One row of a sheet as it is read: its cells in the order of the file.
struct StreamRow {
    int row = 0;                        // from 0
    QList<QPair<int, ReadCell>> cells;  // (column from 0, cell)
    double height = 0;                  // a custom height, else 0
    bool customHeight = false;
};

class SheetStream {
public:
    // Opens the workbook and its sheet number `sheet` (from 0); error() is
    // set when that fails.
    explicit SheetStream(const QString &file, int sheet = 0);
    ~SheetStream();
    SheetStream(const SheetStream &) = delete;
    SheetStream &operator=(const SheetStream &) = delete;

    bool ok() const;
    QString error() const;
    int sheetCount() const;
    QString sheetName() const;
    const QList<ReadStyle> &styles() const;
    // The next row the sheet lists (rows ascending; a row it leaves out is
    // empty); false at the end of the sheet or on a fault (error() is then set).
    bool next(StreamRow *row);
    // Column widths as the spreadsheet shows them (column from 0), those
    // met so far (they stand before the rows).
    const QMap<int, double> &columnWidths() const;
    // How far the sheet's part is unpacked, from 0 to 1.
    double fraction() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

struct ReadSheet {
    QString name;
    QMap<QPair<int, int>, ReadCell> cells;   // (row, column) from 0
    QMap<int, double> columnWidths;          // column from 0
    QMap<int, double> rowHeights;            // row from 0, custom heights only
    int lastRow() const;                     // -1 when empty

    // The cell at a reference such as "B1" (an empty cell when none).
    ReadCell cell(const QString &ref) const;
    QString text(const QString &ref) const { return cell(ref).text; }
};

struct ReadBook {
    QString error;        // empty when the file was read
    QList<ReadSheet> sheets;
    QList<ReadStyle> styles;
    ReadStyle style(const ReadCell &c) const { return c.style >= 0 && c.style < styles.size() ? styles[c.style] : ReadStyle{}; }
};

// Reads the workbook whole; with sheets > 0 only that many sheets from the first.
ReadBook Read(const QString &file, int sheets = 0);

// "B1" -> (0, 1); (-1, -1) when it is no reference or lies beyond the
// largest sheet (1,048,576 rows, 16,384 columns).
QPair<int, int> ParseRef(const QString &ref);

} // namespace xlsx
