#pragma once
// Reads an .xlsx workbook: every sheet's cell texts, and the look of each
// cell (font, number format, wrap, borders), the column widths and the row
// heights, so that a written workbook can be checked and a received one
// imported.
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

namespace xlsx {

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
    int style = 0;        // index into ReadBook::styles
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

// Reads the workbook; with sheets > 0 only that many sheets from the first.
ReadBook Read(const QString &file, int sheets = 0);

// "B1" -> (0, 1); (-1, -1) when it is no reference.
QPair<int, int> ParseRef(const QString &ref);

} // namespace xlsx
