/*
 * Writes one worksheet through libxlsxwriter in its constant-memory mode, which lets go of a row
 * once a later one is begun, so rows must come top to bottom. A cell call first moves to its row
 * with goToRow(), which completes the row before it and any framed rows skipped between. It then
 * merges row font, column format, frame and cell style into one key that picks a shared format.
 * close() completes the last row and saves.
 */
#include "platform/xlsxwriter.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>

#include <xlsxwriter.h>

namespace xlsx {

namespace {

// Everything that tells two cell formats apart.
struct FormatKey {
    bool bold = false;
    QRgb color = 0;
    bool hasColor = false;
    double size = 0;
    bool text = false;
    bool border = false;
    bool wrap = false;
    bool operator==(const FormatKey &o) const
    {
        return bold == o.bold && color == o.color && hasColor == o.hasColor && size == o.size
               && text == o.text && border == o.border && wrap == o.wrap;
    }
};

// Hashes the fields that operator== compares. A field added to the key must go into operator==
// too, or two different looks would share one format.
size_t qHash(const FormatKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.bold, k.color, k.hasColor, k.size, k.text, k.border, k.wrap);
}

} // namespace

struct Writer::Impl {
    QString file;
    QString error;
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    QHash<FormatKey, lxw_format *> formats;
    QMap<int, Font> rowFonts;
    QMap<int, bool> textColumns;
    QMap<int, double> widths;
    bool framed = false;
    int frameRow = 0, frameFirst = 0, frameLast = -1;
    double frameHeight = 0;
    int row = -1;              // the row being written
    QList<bool> written;       // columns of that row written so far

    // Makes a format on first use and finds it again later, so thousands of like cells add one
    // format. The workbook owns the formats. A key with nothing set gives nullptr, the library's
    // default.
    lxw_format *format(const FormatKey &k)
    {
        if (!k.bold && !k.hasColor && k.size == 0 && !k.text && !k.border && !k.wrap)
            return nullptr;
        auto it = formats.constFind(k);
        if (it != formats.constEnd())
            return it.value();
        lxw_format *f = workbook_add_format(book);
        if (k.bold)
            format_set_bold(f);
        // The mask drops the alpha byte of QRgb: 0xFF0000FF becomes 0x0000FF.
        if (k.hasColor)
            format_set_font_color(f, k.color & 0xFFFFFF);
        if (k.size > 0)
            format_set_font_size(f, k.size);
        if (k.text)
            format_set_num_format(f, "@");
        if (k.border)
            format_set_border(f, LXW_BORDER_THIN);
        if (k.wrap) {
            format_set_text_wrap(f);
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        }
        formats.insert(k, f);
        return f;
    }

    FormatKey rowKey(int r) const
    {
        FormatKey k;
        auto it = rowFonts.constFind(r);
        if (it != rowFonts.constEnd()) {
            k.bold = it->bold;
            // An invalid QColor still yields an RGB value, so hasColor is what tells the default
            // from a chosen black.
            k.hasColor = it->color.isValid();
            k.color = it->color.rgb();
            k.size = it->size;
        }
        return k;
    }

    bool inFrame(int r, int c) const { return framed && r >= frameRow && c >= frameFirst && c <= frameLast; }

    // A cell's own format replaces those of its row and column, so the key gathers the row's font
    // and the column's text format again. The cell's size wins over the row's; "@" from either
    // cell or column is enough, for numbers as well.
    FormatKey cellKey(int r, int c, const CellStyle &style, bool wrap) const
    {
        FormatKey k = rowKey(r);
        if (style.fontSize > 0)
            k.size = style.fontSize;
        k.text = style.text || textColumns.value(c);
        k.border = inFrame(r, c);
        k.wrap = wrap;
        return k;
    }

    // Finishes the current row (frame cells not written, height, row font).
    void finishRow()
    {
        if (row < 0)
            return;
        finishEmptyRow(row, written);
        row = -1;
    }

    // Completes row r with or without cells: done tells which columns were written, and a column
    // past its end counts as unwritten. It must run before a later row is begun.
    void finishEmptyRow(int r, const QList<bool> &done)
    {
        const bool fr = framed && r >= frameRow;
        if (fr) {
            for (int c = frameFirst; c <= frameLast; ++c)
                if (c >= done.size() || !done[c])
                    worksheet_write_blank(sheet, r, c, format(cellKey(r, c, {}, false)));
        }
        const FormatKey rk = rowKey(r);
        double height = LXW_DEF_ROW_HEIGHT;
        bool custom = false;
        // The frame's height wins over the font's: size 14 gives 14 * 1.35 = 18.9 outside the
        // frame but frameHeight inside; sizes up to 11 keep the default.
        if (fr) {
            height = frameHeight;
            custom = true;
        } else if (rk.size > 11) {
            height = rk.size * 1.35;   // room for a larger font
            custom = true;
        }
        if (custom || rowFonts.contains(r))
            worksheet_set_row(sheet, r, height, format(rk));
    }

    // Moves writing to row r; false when r lies above the current row.
    bool goToRow(int r)
    {
        if (!sheet || r < 0 || r > 1048575)
            return false;
        if (r == row)
            return true;
        if (r < row)
            return false;
        // Saved first because finishRow() sets row to -1. With a frame from row 2, going from row
        // 3 to 6 fills rows 4 and 5; a first cell in row 5 fills rows 2 to 4.
        const int from = row < 0 ? -1 : row;
        finishRow();
        // rows skipped inside the frame still get their borders and height
        if (framed)
            for (int s = std::max(from + 1, frameRow); s < r; ++s)
                finishEmptyRow(s, {});
        row = r;
        written.clear();
        lastRow = std::max(lastRow, r);
        return true;
    }

    void mark(int c)
    {
        if (c >= written.size())
            written.resize(c + 1, false);
        written[c] = true;
    }

    // Unlike row, this survives finishRow(), so close() can tell whether the frame was reached.
    int lastRow = -1;
};

Writer::Writer(const QString &file, const QString &sheetName) : d(std::make_unique<Impl>())
{
    d->file = file;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray path = QFile::encodeName(file);
    d->book = workbook_new_opt(path.constData(), &options);
    if (!d->book) {
        d->error = QStringLiteral("Не удалось начать файл %1").arg(file);
        return;
    }
    // Excel allows 31 characters in a sheet name; for an empty one the library picks its own.
    const QByteArray name = sheetName.left(31).toUtf8();
    d->sheet = workbook_add_worksheet(d->book, name.isEmpty() ? nullptr : name.constData());
    if (!d->sheet)
        d->error = QStringLiteral("Не удалось создать лист \"%1\"").arg(sheetName);
}

Writer::~Writer()
{
    if (d->book) {
        workbook_close(d->book);
        d->book = nullptr;
    }
}

bool Writer::isOpen() const { return d->book && d->sheet; }
QString Writer::errorText() const { return d->error; }

void Writer::setColumnWidth(int col, double width)
{
    if (!isOpen() || col < 0 || col > 16383)
        return;
    d->widths[col] = width;
    FormatKey k;
    // worksheet_set_column() replaces width and format together, so each column setter passes on
    // what the other stored, and they may be called in either order.
    k.text = d->textColumns.value(col);
    worksheet_set_column(d->sheet, col, col, width, d->format(k));
}

void Writer::setColumnText(int col)
{
    if (!isOpen() || col < 0 || col > 16383)
        return;
    d->textColumns[col] = true;
    FormatKey k;
    k.text = true;
    worksheet_set_column(d->sheet, col, col, d->widths.value(col, LXW_DEF_COL_WIDTH), d->format(k));
}

void Writer::setRowFont(int row, const Font &font)
{
    if (row >= 0)
        d->rowFonts[row] = font;
}

void Writer::setFrame(int firstRow, int firstCol, int lastCol, double rowHeight)
{
    d->framed = firstRow >= 0 && firstCol >= 0 && lastCol >= firstCol;
    d->frameRow = firstRow;
    d->frameFirst = firstCol;
    d->frameLast = lastCol;
    d->frameHeight = rowHeight;
}

void Writer::text(int row, int col, const QString &value, const CellStyle &style)
{
    if (col < 0 || col > 16383 || !d->goToRow(row))
        return;
    const bool wrap = value.contains(QLatin1Char('\n'));
    lxw_format *f = d->format(d->cellKey(row, col, style, wrap));
    if (value.isEmpty())
        worksheet_write_blank(d->sheet, row, col, f);
    else
        worksheet_write_string(d->sheet, row, col, value.toUtf8().constData(), f);
    d->mark(col);
}

void Writer::number(int row, int col, double value, const CellStyle &style)
{
    if (col < 0 || col > 16383 || !d->goToRow(row))
        return;
    worksheet_write_number(d->sheet, row, col, value, d->format(d->cellKey(row, col, style, false)));
    d->mark(col);
}

bool Writer::close()
{
    if (!d->book) {
        if (d->error.isEmpty())
            d->error = QStringLiteral("Файл %1 уже закрыт").arg(d->file);
        return false;
    }
    if (d->sheet) {
        if (d->framed && d->lastRow < d->frameRow)
            d->goToRow(d->frameRow);   // an empty frame still borders its first row
        d->finishRow();
    }
    const lxw_error rc = workbook_close(d->book);
    // The library frees the workbook even when saving fails, so the pointer is dropped either way.
    d->book = nullptr;
    // Without a sheet the result is a failure even if saving worked; the constructor's message
    // stays, as only an empty error is filled.
    if (rc != LXW_NO_ERROR || !d->sheet) {
        if (d->error.isEmpty())
            d->error = QStringLiteral("Не удалось записать файл %1: %2")
                           .arg(d->file, QString::fromUtf8(lxw_strerror(rc)));
        QFile::remove(d->file);
        return false;
    }
    return true;
}

QString Wrap(const QString &text, int width)
{
    if (width < 1)
        return text;
    auto isBreak = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('\t'); };
    QStringList out;
    // Without this step a paragraph would keep a CR at its end and count it in the width.
    const QStringList paragraphs = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
    for (const QString &para : paragraphs) {
        const int n = int(para.size());
        // where a line may end: after a blank, hyphen or tab outside quotes
        QList<bool> breakable(n, false);
        // The mark that opened the quotes, null outside them; only the same mark closes them.
        QChar quote;
        for (int i = 0; i < n; ++i) {
            const QChar c = para[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else {
                breakable[i] = isBreak(c);
            }
        }
        int pos = 0;
        bool first = true;
        while (first || pos < n) {
            if (!first)
                while (pos < n && isBreak(para[pos]))
                    ++pos;
            first = false;
            if (pos >= n)
                break;
            int end = n;   // one past the line's last character
            if (n - pos > width) {
                int b = -1;
                // a blank or tab just past the width ends a full line
                const QChar next = para[pos + width];
                // In "hello world" at width 5 the blank is at index 5, so b is 4 and "hello" is
                // taken whole; the search below starts at index 4 and would miss it. A hyphen is
                // left out because it stays on the line and would exceed the width.
                if (breakable[pos + width] && (next == QLatin1Char(' ') || next == QLatin1Char('\t')))
                    b = pos + width - 1;
                for (int i = pos + width - 1; b < 0 && i >= pos; --i)
                    if (breakable[i]) {
                        b = i;
                        break;
                    }
                // No break fits, so the line runs to the first one beyond: "ab-cd" at width 2
                // gives "ab-" and "cd". With none left, end stays n.
                if (b < 0)
                    for (int i = pos + width; i < n; ++i)
                        if (breakable[i]) {
                            b = i;
                            break;
                        }
                if (b >= 0)
                    end = b + 1;
            }
            int e = end;
            if (end < n)
                while (e > pos && (para[e - 1] == QLatin1Char(' ') || para[e - 1] == QLatin1Char('\t')))
                    --e;
            out << para.mid(pos, e - pos);
            pos = end;
        }
        // The loop adds nothing for an empty paragraph, so its blank line is kept here.
        if (n == 0)
            out << QString();
    }
    return out.join(QLatin1String("\r\n"));
}

} // namespace xlsx
