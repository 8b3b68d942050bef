#pragma once
// Spreadsheets the program writes: one worksheet of an .xlsx workbook, written
// row by row (rows top to bottom, so that a workbook of many thousand rows
// needs little memory) and saved when closed.
//
//   xlsx::Writer w(file, "Отчет");
//   w.setColumnWidth(0, 4); w.setColumnText(0);
//   w.setRowFont(0, {true, QColor(Qt::blue), 14});
//   w.setFrame(2, 0, 11, 25);            // borders and height from row 3 on
//   w.text(0, 1, "Информация ...");
//   ...
//   if (!w.close()) ShowError(w.errorText());
//
// Rows and columns count from 0 (row 0, column 0 is A1). Cells of a row must
// be written before any cell of a later row; a cell of an earlier row is
// ignored. A text holding a line break is shown wrapped.
#include <QColor>
#include <QString>
#include <memory>

namespace xlsx {

struct Font {
    bool bold = false;
    QColor color;        // invalid: the sheet's default
    double size = 0;     // 0: the sheet's default (11)
};

struct CellStyle {
    bool text = false;   // number format "@"
    double fontSize = 0; // 0: the row's font size
};

class Writer {
public:
    Writer(const QString &file, const QString &sheetName);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // False when the workbook could not be started (errorText() says why).
    bool isOpen() const;
    QString errorText() const;

    void setColumnWidth(int col, double width);
    // The whole column gets the text format "@".
    void setColumnText(int col);
    // The font of every cell of the row (set it before the row's cells).
    void setRowFont(int row, const Font &font);
    // Thin borders on every cell of columns firstCol..lastCol and the given
    // height on every row, from firstRow down to the last row written.
    void setFrame(int firstRow, int firstCol, int lastCol, double rowHeight);

    void text(int row, int col, const QString &value, const CellStyle &style = {});
    void number(int row, int col, double value, const CellStyle &style = {});

    // Writes the workbook out. False (errorText() says why) when it could not
    // be written; the file is then removed.
    bool close();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Breaks text into lines of at most width characters: after the last blank,
// hyphen or tab that keeps a line within the width, never inside text in
// single or double quotes; blanks and tabs ending a line and blanks, hyphens
// and tabs starting the next one are dropped; a word longer than the width
// stays whole. Lines are joined by CR LF; a line break already in the text
// stays (as CR LF) and starts a new line.
QString Wrap(const QString &text, int width);

} // namespace xlsx
