/*
 * Reads .xlsx workbooks as a stream, so a sheet's XML is not held in memory as a whole. PartXml
 * unpacks one part of the package piece by piece into a pull parser; SheetStream first reads the
 * relationships, the sheet list, the shared texts and the styles, then keeps the sheet's part open
 * and hands out one row per call of next(). Read() runs one SheetStream per sheet and gathers the
 * rows into a book. A fault is noted in the PartXml and copied to the stream's error, where the
 * first one stays. Since next() returns false both at the end and on a fault, ok() has to be asked
 * after the loop.
 */
#include "platform/xlsxreader.h"

#include "platform/zipfile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace xlsx {

namespace {

// The grid of the xlsx format: 2^20 rows and 2^14 columns, the last one being XFD.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// Entries of one style list (fonts, borders, formats, cell formats); the
// spreadsheet program itself keeps fewer than 65,000.
constexpr int kMaxStyles = 65536;

QString mb(qint64 bytes) { return QString::number(bytes >> 20); }

// One part of the package read as XML while it is unpacked. The reader is
// fed piece by piece, so it holds at most one unfinished token; a token
// longer than a cell may be is refused before it is held whole.
class PartXml {
public:
    PartXml(const QString &file, const QString &part, qint64 limit)
        : m_file(QFileInfo(file).fileName()), m_part(part), m_limit(limit), m_entry(file, part, limit)
    {
        // A part that is missing also gets a fault here, so for an optional part missing() has to
        // be asked before fault().
        if (m_entry.status() != zipfile::EntryReader::Status::Reading)
            m_fault = entryFault();
    }
    bool missing() const { return m_entry.status() == zipfile::EntryReader::Status::Missing; }
    QString fault() const { return m_fault; }
    double fraction() const
    {
        // The size is only a declared one: zero must not divide, and a part longer than declared
        // stays at 1.0.
        return m_entry.declaredSize() > 0 ? qMin(1.0, double(m_entry.done()) / double(m_entry.declaredSize())) : 0.0;
    }

    // The next token; false at the end of the part or on a fault.
    bool next()
    {
        // A fault is final: every later call returns false, so nested loops unwind without checks
        // of their own.
        if (!m_fault.isEmpty())
            return false;
        for (;;) {
            // Invalid together with PrematureEndOfDocumentError only means that the parser wants
            // more bytes; the loop then feeds a piece and asks again.
            const QXmlStreamReader::TokenType t = x.readNext();
            if (t != QXmlStreamReader::Invalid) {
                // m_pending counts the bytes fed since the last complete token, so it grows only
                // while one token stays unfinished.
                m_pending = 0;
                if (t == QXmlStreamReader::StartDocument)
                    m_encoding = x.documentEncoding().toString();
                else if (t == QXmlStreamReader::StartElement)
                    ++m_depth;
                else if (t == QXmlStreamReader::EndElement && --m_depth == 0)
                    m_rootClosed = true;
                if (t != QXmlStreamReader::EndDocument)
                    return true;
                // Both outcomes return false to the caller; a damaged remainder shows up in
                // fault().
                finish();
                return false;
            }
            // All of the part read and its root element closed: the end
            // (the reader may wait for more that could follow the root).
            if (m_fedAll && m_rootClosed && x.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                finish();
                return false;
            }
            // Either the markup is wrong, or the bytes have run out while the parser still needs
            // more.
            if (x.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_fedAll) {
                m_fault = xmlFault();
                return false;
            }
            // A character takes at most four bytes in UTF-8. One more piece is allowed because a
            // token may begin anywhere within a piece.
            if (m_pending > qint64(kCellTextLimit) * 4 + kPiece) {
                m_fault = QStringLiteral("Файл %1 отклонён: в части %2 значение длиннее %3 символов.")
                              .arg(m_file, m_part)
                              .arg(kCellTextLimit);
                return false;
            }
            const qint64 n = m_entry.read(m_buffer, kPiece);
            if (n > 0) {
                m_pending += n;
                // The array refers to m_buffer without copying it, so it holds good only until the
                // next read into the buffer.
                const QByteArray piece = QByteArray::fromRawData(m_buffer, n);
                if (!m_badUtf8) {
                    // A second decoding, done only to notice bytes that are not UTF-8; xmlFault()
                    // uses the result to choose its message. The decoder keeps its state between
                    // pieces, so a character split across two of them is no error.
                    const QString decoded = m_utf8.decode(piece);   // converts when taken as text
                    m_badUtf8 = m_utf8.hasError();
                }
                x.addData(piece);
                continue;
            }
            // No bytes came: only the status tells the proper end of the part from damage or the
            // size limit.
            if (m_entry.status() != zipfile::EntryReader::Status::End) {
                m_fault = entryFault();
                return false;
            }
            // The loop goes round once more, so that the parser can give its verdict with the
            // knowledge that nothing follows.
            m_fedAll = true;
        }
    }
    // The document has ended: the rest of the part is read, so that its
    // checksum is verified. False with the fault when the part is damaged.
    bool finish()
    {
        while (m_entry.read(m_buffer, kPiece) > 0) {
        }
        if (m_entry.status() == zipfile::EntryReader::Status::End)
            return true;
        m_fault = entryFault();
        return false;
    }
    // name() is the local name, so a file that writes its elements with a namespace prefix matches
    // too.
    bool isStart(QLatin1StringView name) const { return x.isStartElement() && x.name() == name; }
    bool isEnd(QLatin1StringView name) const { return x.isEndElement() && x.name() == name; }
    // Skips the element just started, with everything in it.
    bool skipElement()
    {
        // The depth starts at 1 for the element already open, and its own end tag brings it to 0.
        // An empty element also reports a start and an end, so it needs no special case.
        for (int depth = 1; depth > 0;) {
            if (!next())
                return false;
            if (x.isStartElement())
                ++depth;
            else if (x.isEndElement())
                --depth;
        }
        return true;
    }
    // Adds the characters of the current token to text, within the limit.
    bool appendText(QString &text, int limit = kCellTextLimit)
    {
        // The parser may deliver one text in several tokens, so the sum is tested, and before the
        // text grows.
        if (text.size() + x.text().size() > limit) {
            m_fault = QStringLiteral("Файл %1 отклонён: в части %2 значение ячейки длиннее %3 символов.")
                          .arg(m_file, m_part)
                          .arg(limit);
            return false;
        }
        text += x.text();
        return true;
    }
    // Returns false so that a caller can record the fault and leave in one statement.
    bool fail(const QString &why)
    {
        m_fault = QStringLiteral("Файл %1 повреждён: %2 (часть %3, строка %4).")
                      .arg(m_file, why, m_part)
                      .arg(x.lineNumber());
        return false;
    }
    // Text that the declared encoding could not decode.
    bool checkEncoding(const QString &text)
    {
        // The decoder puts U+FFFD in place of bytes it cannot decode, so that character is the
        // sign looked for.
        if (!text.contains(QChar::ReplacementCharacter))
            return true;
        m_fault = encodingFault();
        return false;
    }

    // Open to the helpers for names, attributes and text, but advanced only through next(), which
    // keeps the depth, the limit and the fault in step.
    QXmlStreamReader x;

private:
    static constexpr qint64 kPiece = 64 * 1024;

    QString encodingFault() const
    {
        return QStringLiteral("Файл %1 не читается: текст части %2 записан не в той кодировке, которую файл "
                              "объявляет (%3). Сохраните книгу заново в программе электронных таблиц.")
            .arg(m_file, m_part, m_encoding.isEmpty() ? QStringLiteral("UTF-8") : m_encoding);
    }
    QString xmlFault() const
    {
        // Bytes that are no UTF-8 in a part that is UTF-8 by its declaration
        // (or by having none): the text was written in another encoding.
        if (m_badUtf8 && (m_encoding.isEmpty() || m_encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0))
            return encodingFault();
        if (x.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return QStringLiteral("Файл %1 повреждён: часть %2 обрывается на строке %3.")
                .arg(m_file, m_part)
                .arg(x.lineNumber());
        return QStringLiteral("Файл %1 повреждён: ошибка разметки XML в части %2, строка %3, позиция %4.")
            .arg(m_file, m_part)
            .arg(x.lineNumber())
            .arg(x.columnNumber());
    }
    QString entryFault() const
    {
        using S = zipfile::EntryReader::Status;
        switch (m_entry.status()) {
        case S::NotZip:
            return QStringLiteral("Файл %1 повреждён или не является книгой Excel (.xlsx).").arg(m_file);
        case S::Missing:
            return QStringLiteral("Файл %1 повреждён: в нём нет части %2.").arg(m_file, m_part);
        case S::TooLarge:
            return QStringLiteral("Файл %1 отклонён: часть %2 распаковывается больше чем в %3 МБ.")
                .arg(m_file, m_part, mb(m_limit));
        // Any other status is reported as damaged data.
        default:
            return QStringLiteral("Файл %1 повреждён: часть %2 не распаковывается (данные испорчены).")
                .arg(m_file, m_part);
        }
    }

    QString m_file, m_part, m_encoding;
    qint64 m_limit;
    zipfile::EntryReader m_entry;
    QString m_fault;
    qint64 m_pending = 0;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
    bool m_badUtf8 = false;
    // Elements now open; the return to 0 marks the end of the root element.
    int m_depth = 0;
    bool m_rootClosed = false;
    bool m_fedAll = false;
    // Held inside the object, so each PartXml takes more than 64 KB wherever it is created.
    char m_buffer[kPiece];
};

// Undoes the _xHHHH_ escapes of spreadsheet XML text (a CR is stored as _x000D_).
QString unescape(const QString &s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    // Exactly four hex digits and the closing underscore are needed; "_x12_" stays as it is. A
    // literal "_x000D_" is stored as "_x005F_x000D_": the first seven characters become "_", the
    // search goes on after them, and the rest no longer matches.
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        // One escape gives one UTF-16 unit, so a character outside the basic plane needs two of
        // them.
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += s.mid(last);
    return out;
}

// The text of a string item (<si> or <is>) just started: its <t> elements,
// rich runs joined, the phonetic runs left out.
bool readStringItem(PartXml &p, QString *text)
{
    // Copied, because the view that name() returns does not outlive the next token. Taking the
    // name from the element lets one function serve both kinds of item.
    const QString end = p.x.name().toString();
    bool inText = false;
    while (p.next()) {
        if (p.isStart(QLatin1StringView("t"))) {
            // Only characters inside <t> count; the white space between elements is passed over.
            inText = true;
        } else if (p.isStart(QLatin1StringView("rPh"))) {
            // A phonetic run has a <t> of its own, which would otherwise be joined to the text.
            if (!p.skipElement())
                return false;
        } else if (p.x.isEndElement() && p.x.name() == QLatin1StringView("t")) {
            inText = false;
        } else if (inText && p.x.isCharacters()) {
            if (!p.appendText(*text))
                return false;
        } else if (p.x.isEndElement() && p.x.name() == end) {
            *text = unescape(*text);
            return p.checkEncoding(*text);
        }
    }
    // Reached when the part ends or fails inside the item; the reason is in p.fault().
    return false;
}

// A relationship's target resolved against the folder of its source; false
// when it leads above the package's root.
bool resolve(const QString &base, const QString &target, QString *out)
{
    // A target with a leading slash counts from the package's root, any other from base. With base
    // "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../a.xml" gives "a.xml",
    // and "../../a.xml" is refused.
    QStringList parts = target.startsWith(QLatin1Char('/')) ? target.mid(1).split(QLatin1Char('/'))
                                                            : (base + target).split(QLatin1Char('/'));
    QStringList path;
    for (const QString &p : parts) {
        if (p == QLatin1String("..")) {
            if (path.isEmpty())
                return false;
            path.removeLast();
        } else if (!p.isEmpty() && p != QLatin1String(".")) {
            path << p;
        }
    }
    *out = path.join(QLatin1Char('/'));
    return true;
}

// A stored column width is the characters' width plus the cell padding
// (5 pixels of a 7-pixel digit); the width as the spreadsheet shows it.
double characters(double stored)
{
    // A stored 9.140625 gives 8.43. Below one character the padding shrinks in proportion, so 1.0
    // gives 0.58; at 12/7 both formulas give 1, so there is no jump between them.
    const double w = stored >= 1 + 5.0 / 7 ? stored - 5.0 / 7 : stored / (12.0 / 7);
    return qRound(w * 100) / 100.0;
}

} // namespace

// Turns a cell reference into a zero-based row and column, or {-1, -1} when it is not one. "AB12"
// gives column 1 * 26 + 2 = 28 and row 12, so {11, 27}. A form with dollar signs, such as "$A$1",
// is refused.
QPair<int, int> ParseRef(const QString &ref)
{
    int col = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Tested within the loop, so that a long run of letters ends here before the number can
        // overflow.
        if (col > kMaxColumns)
            return {-1, -1};
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || row < 1 || row > kMaxRows)
        return {-1, -1};
    return {row - 1, col - 1};
}

// --- the workbook and one sheet streamed ----------------------------------------------

struct SheetStream::Impl {
    QString file;
    QString error;
    int sheetCount = 0;
    QString sheetName;
    QList<ReadStyle> styles;
    // The shared texts as UTF-8, one after another.
    QByteArray shared;
    // Texts "ab" and "я" take two bytes each and give 0, 2, 4. Without a shared part the list
    // stays empty, and readCell() then refuses every index.
    QList<qsizetype> sharedAt;   // start of each; one more entry at the end
    std::unique_ptr<PartXml> sheet;
    // Keyed by zero-based column; filled while next() passes over the <col> elements.
    QMap<int, double> widths;
    int lastRow = -1;
    bool done = false;

    bool fail(const QString &why)
    {
        // The first reason is kept; later ones are mostly its consequences.
        if (error.isEmpty())
            error = why;
        return false;
    }
    bool failPart(PartXml &p) { return fail(p.fault()); }

    bool open(int index);
    bool readShared(const QString &path);
    bool readStyles(const QString &path);
    bool readCell(int row, int *lastColumn, StreamRow *out, qsizetype *rowText);
    QString sharedText(int i) const
    {
        // Needs 0 <= i and i + 1 < sharedAt.size(), which readCell() checks before the call.
        return QString::fromUtf8(shared.constData() + sharedAt[i], sharedAt[i + 1] - sharedAt[i]);
    }
};

bool SheetStream::Impl::readShared(const QString &path)
{
    PartXml p(file, path, kSharedTextLimit);
    // A workbook may have no shared texts at all, so a missing part is no error.
    if (p.missing())
        return true;
    sharedAt << 0;
    while (p.next()) {
        if (p.isStart(QLatin1StringView("si"))) {
            QString text;
            if (!readStringItem(p, &text))
                break;
            shared += text.toUtf8();
            // The end of this text is also the start of the next, so an empty item still takes its
            // place and the indexes stay right.
            sharedAt << shared.size();
        }
    }
    return p.fault().isEmpty() || failPart(p);
}

bool SheetStream::Impl::readStyles(const QString &path)
{
    PartXml p(file, path, kSmallPartLimit);
    if (p.missing())
        return true;
    // Built-in formats are known by their number and need not be listed in the file. Only 49, the
    // text format, is given its code here; another one that the file does not list keeps its
    // number with an empty code.
    QHash<int, QString> numFmts{{49, QStringLiteral("@")}};
    QList<ReadStyle> fonts;    // only the font part filled
    QList<bool> borders;
    QString section;
    // True while there is room for one more entry; at the limit it records the fault and returns
    // false, which ends the reading.
    auto full = [&](qsizetype n) { return n >= kMaxStyles ? p.fail(QStringLiteral("слишком много стилей")) : true; };
    while (p.next()) {
        if (!p.x.isStartElement())
            continue;
        // A view into the reader, so it is compared before anything below moves on to the next
        // token.
        const auto n = p.x.name();
        const auto a = p.x.attributes();
        if (n == QLatin1String("numFmt")) {
            if (!full(numFmts.size()))
                break;
            numFmts[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
        } else if (n == QLatin1String("fonts") || n == QLatin1String("borders") || n == QLatin1String("cellXfs")
                   || n == QLatin1String("cellStyleXfs") || n == QLatin1String("fills") || n == QLatin1String("dxfs")) {
            // The current list has to be known because <font> and <border> also occur under dxfs
            // and <xf> also under cellStyleXfs. Counting those would shift the indexes by which
            // cell formats refer to fonts and borders.
            section = n.toString();
        } else if (section == QLatin1String("fonts") && n == QLatin1String("font")) {
            if (!full(fonts.size()))
                break;
            ReadStyle f;
            while (p.next() && !p.isEnd(QLatin1StringView("font"))) {
                if (!p.x.isStartElement())
                    continue;
                const auto fa = p.x.attributes();
                // A bare <b/> means bold, and only val="0" switches it off. Of a colour written as
                // alpha, red, green and blue the last six digits are kept: "FFFF0000" becomes
                // "FF0000".
                if (p.x.name() == QLatin1String("b"))
                    f.bold = fa.value(QLatin1String("val")) != QLatin1String("0");
                else if (p.x.name() == QLatin1String("sz"))
                    f.fontSize = fa.value(QLatin1String("val")).toDouble();
                else if (p.x.name() == QLatin1String("color") && fa.hasAttribute(QLatin1String("rgb")))
                    f.color = fa.value(QLatin1String("rgb")).toString().right(6).toUpper();
            }
            fonts << f;
        } else if (section == QLatin1String("borders") && n == QLatin1String("border")) {
            if (!full(borders.size()))
                break;
            int sides = 0;
            while (p.next() && !p.isEnd(QLatin1StringView("border"))) {
                if (p.x.isStartElement()
                    && (p.x.name() == QLatin1String("left") || p.x.name() == QLatin1String("right")
                        || p.x.name() == QLatin1String("top") || p.x.name() == QLatin1String("bottom"))
                    && !p.x.attributes().value(QLatin1String("style")).isEmpty())
                    ++sides;
            }
            // A border counts only when all four sides have a style; a partly framed cell is read
            // as one without a border.
            borders << (sides == 4);
        } else if (section == QLatin1String("cellXfs") && n == QLatin1String("xf")) {
            if (!full(styles.size()))
                break;
            // The format starts as a copy of its font's entry and gets the other fields added. The
            // format's schema puts number formats, fonts and borders ahead of cellXfs, so they are
            // already read; an index outside the list gives a default entry.
            ReadStyle s = fonts.value(a.value(QLatin1String("fontId")).toInt());
            s.numberFormatId = a.value(QLatin1String("numFmtId")).toInt();
            s.numberFormat = numFmts.value(s.numberFormatId);
            s.border = borders.value(a.value(QLatin1String("borderId")).toInt());
            while (p.next() && !p.isEnd(QLatin1StringView("xf"))) {
                if (p.isStart(QLatin1StringView("alignment")))
                    s.wrap = p.x.attributes().value(QLatin1String("wrapText")) == QLatin1String("1");
            }
            // The position in this list is the number that a cell's s attribute refers to.
            styles.append(s);
        }
    }
    return p.fault().isEmpty() || failPart(p);
}

bool SheetStream::Impl::open(int index)
{
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("Файл не найден: %1").arg(file));
    // The workbook's relationships: where its sheets, texts and styles are.
    QHash<QString, QString> targets;
    // The usual places, which hold unless a relationship names others.
    QString sharedPath = QStringLiteral("xl/sharedStrings.xml"), stylesPath = QStringLiteral("xl/styles.xml");
    {
        PartXml rels(file, QStringLiteral("xl/_rels/workbook.xml.rels"), kSmallPartLimit);
        if (!rels.missing()) {
            while (rels.next()) {
                if (!rels.isStart(QLatin1StringView("Relationship")))
                    continue;
                const auto a = rels.x.attributes();
                // An external target is an address outside the package, not a part to be read.
                if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                    continue;
                QString target;
                if (!resolve(QStringLiteral("xl/"), a.value(QLatin1String("Target")).toString(), &target))
                    return fail(QStringLiteral("Файл %1 повреждён: ссылка на часть \"%2\" ведёт за пределы книги.")
                                    .arg(name, a.value(QLatin1String("Target")).toString()));
                targets.insert(a.value(QLatin1String("Id")).toString(), target);
                // Only the end of the type is compared, because the transitional and strict forms
                // of the format use different prefixes.
                if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                    sharedPath = target;
                else if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/styles")))
                    stylesPath = target;
            }
            if (!rels.fault().isEmpty())
                return failPart(rels);   // a damaged part, or no package at all
        }
    }
    QString sheetPath;
    {
        PartXml wb(file, QStringLiteral("xl/workbook.xml"), kSmallPartLimit);
        if (wb.missing())
            return fail(QStringLiteral("В файле %1 нет книги Excel.").arg(name));
        while (wb.next()) {
            if (!wb.isStart(QLatin1StringView("sheet")))
                continue;
            // Sheets are counted past the wanted one as well, so that sheetCount ends as the
            // total; Read() relies on it to know when to stop.
            if (sheetCount++ != index)
                continue;
            sheetName = wb.x.attributes().value(QLatin1String("name")).toString();
            // The relationship id is found by its local name, whatever prefix the file uses;
            // sheetId has a different local name and is not taken for it.
            for (const auto &attr : wb.x.attributes())
                if (attr.name() == QLatin1String("id"))
                    sheetPath = targets.value(attr.value().toString());
            if (sheetPath.isEmpty())
                return fail(QStringLiteral("В файле %1 не читается лист \"%2\".").arg(name, sheetName));
        }
        if (!wb.fault().isEmpty())
            return failPart(wb);
    }
    if (index >= sheetCount)
        return fail(QStringLiteral("В файле %1 нет ни одного листа.").arg(name));
    if (!readShared(sharedPath) || !readStyles(stylesPath))
        return false;
    // Stays open after open() returns: next() goes on reading from it.
    sheet = std::make_unique<PartXml>(file, sheetPath, kSheetPartLimit);
    if (sheet->missing())
        return fail(QStringLiteral("В файле %1 не читается лист \"%2\".").arg(name, sheetName));
    if (!sheet->fault().isEmpty())
        return failPart(*sheet);
    return true;
}

// One cell just started in the row: its value into the row, when it has one.
bool SheetStream::Impl::readCell(int row, int *lastColumn, StreamRow *out, qsizetype *rowText)
{
    PartXml &p = *sheet;
    const auto a = p.x.attributes();
    // A cell without a reference stands right after the one before it.
    int column = *lastColumn + 1;
    if (a.hasAttribute(QLatin1String("r"))) {
        const auto pos = ParseRef(a.value(QLatin1String("r")).toString());
        if (pos.first < 0)
            return p.fail(QStringLiteral("неверная ссылка на ячейку \"%1\"").arg(a.value(QLatin1String("r"))));
        if (pos.first != row)
            return p.fail(QStringLiteral("ячейка %1 стоит не в своей строке").arg(a.value(QLatin1String("r"))));
        column = pos.second;
        // Columns must rise strictly, so a repeated cell is refused as well.
        if (column <= *lastColumn)
            return p.fail(QStringLiteral("ячейки строки %1 идут не по порядку").arg(row + 1));
    }
    // Only a cell without a reference can get here with too large a column; ParseRef() has already
    // bounded the others.
    if (column >= kMaxColumns)
        return p.fail(QStringLiteral("в строке %1 больше %2 ячеек").arg(row + 1).arg(kMaxColumns));
    *lastColumn = column;
    const QString type = a.value(QLatin1String("t")).toString();
    ReadCell cell;
    // Without the attribute this is 0, the first cell format.
    cell.style = a.value(QLatin1String("s")).toInt();
    QString value;
    bool inlineText = false, inValue = false;
    while (p.next()) {
        if (p.isStart(QLatin1StringView("v"))) {
            inValue = true;
        } else if (p.isEnd(QLatin1StringView("v"))) {
            inValue = false;
        } else if (inValue && p.x.isCharacters()) {
            if (!p.appendText(value))
                return false;
        } else if (p.isStart(QLatin1StringView("is"))) {
            if (!readStringItem(p, &value))
                return false;
            inlineText = true;
        } else if (p.isStart(QLatin1StringView("f"))) {
            // The formula itself is skipped; the cell shows the result stored beside it in <v>.
            if (!p.skipElement())
                return false;
        } else if (p.isEnd(QLatin1StringView("c"))) {
            break;
        }
    }
    if (!p.fault().isEmpty())
        return false;
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        // The last entry of sharedAt is only an end mark: with two texts it has three entries, and
        // indexes 0 and 1 are valid.
        if (!ok || i < 0 || i + 1 >= sharedAt.size())
            return p.fail(QStringLiteral("ячейка ссылается на общий текст %1, которого нет").arg(value.left(20)));
        cell.text = sharedText(i);
    } else if (inlineText) {
        // readStringItem() has already undone the escapes; a second pass would turn a literal
        // "_x000D_" into a CR.
        cell.text = value;
    } else {
        if (!p.checkEncoding(value))
            return false;
        cell.text = unescape(value);
        // Numbers are those with no type or with "n" and a value present. Formula strings,
        // booleans and error values stay plain text.
        cell.isNumber = (type.isEmpty() || type == QLatin1String("n")) && !value.isEmpty();
    }
    *rowText += cell.text.size();
    // Set on the stream directly, not on the part, because it is the sum of the row's cells that
    // is too long; next() sees the error and leaves it alone.
    if (*rowText > kRowTextLimit)
        return fail(QStringLiteral("Файл %1 отклонён: текст строки %2 длиннее %3 символов.")
                        .arg(QFileInfo(file).fileName())
                        .arg(row + 1)
                        .arg(kRowTextLimit));
    // A cell without a value is added too, with empty text, so that its style is not lost.
    out->cells.append({column, cell});
    return true;
}

SheetStream::SheetStream(const QString &file, int sheet) : d(std::make_unique<Impl>())
{
    d->file = file;
    // Without a sheet next() returns false at once and fraction() gives 0; the reason stays in
    // error().
    if (!d->open(sheet))
        d->sheet.reset();
}

SheetStream::~SheetStream() = default;

bool SheetStream::ok() const { return d->error.isEmpty(); }
QString SheetStream::error() const { return d->error; }
int SheetStream::sheetCount() const { return d->sheetCount; }
QString SheetStream::sheetName() const { return d->sheetName; }
const QList<ReadStyle> &SheetStream::styles() const { return d->styles; }
// Empty until next() has been called, since the widths stand in the sheet's own part.
const QMap<int, double> &SheetStream::columnWidths() const { return d->widths; }
double SheetStream::fraction() const { return d->sheet ? d->sheet->fraction() : 0.0; }

// Fills out with the next row present in the file; rows the file leaves out are not reported, so
// out->row may jump. After a false return out may hold part of a row.
bool SheetStream::next(StreamRow *out)
{
    if (!d->sheet || d->done || !d->error.isEmpty())
        return false;
    PartXml &p = *d->sheet;
    while (p.next()) {
        if (p.isStart(QLatin1StringView("col"))) {
            const auto a = p.x.attributes();
            const int from = a.value(QLatin1String("min")).toInt(), to = a.value(QLatin1String("max")).toInt();
            // min and max are one-based and inclusive, the keys zero-based. At most 256 columns
            // are taken from one range: 1 to 16384 sets the widths of columns 0 to 255.
            if (a.hasAttribute(QLatin1String("width")))
                for (int c = from; c <= to && c - from < 256; ++c)
                    d->widths[c - 1] = characters(a.value(QLatin1String("width")).toDouble());
        } else if (p.isStart(QLatin1StringView("c"))) {
            // fail() returns false, so failPart() runs next, copies the fault to the stream's
            // error and returns false as well.
            return p.fail(QStringLiteral("ячейка вне строки")) || d->failPart(p);
        } else if (p.isStart(QLatin1StringView("row"))) {
            const auto a = p.x.attributes();
            // A row without a number follows directly on the last one.
            int row = d->lastRow + 1;
            if (a.hasAttribute(QLatin1String("r"))) {
                bool ok = false;
                row = a.value(QLatin1String("r")).toInt(&ok) - 1;
                if (!ok || row < 0 || row >= kMaxRows)
                    return p.fail(QStringLiteral("неверный номер строки \"%1\"").arg(a.value(QLatin1String("r"))))
                           || d->failPart(p);
            }
            // Row numbers rise strictly, so a caller never gets the same row twice.
            if (row <= d->lastRow)
                return p.fail(QStringLiteral("строка %1 стоит не по порядку").arg(row + 1)) || d->failPart(p);
            if (row >= kMaxRows)
                return p.fail(QStringLiteral("строк больше %1").arg(kMaxRows)) || d->failPart(p);
            d->lastRow = row;
            out->row = row;
            out->cells.clear();
            // A height given without the customHeight flag counts as custom too.
            out->customHeight = a.value(QLatin1String("customHeight")) == QLatin1String("1")
                                || a.hasAttribute(QLatin1String("ht"));
            out->height = out->customHeight ? a.value(QLatin1String("ht")).toDouble() : 0;
            int lastColumn = -1;
            qsizetype rowText = 0;
            while (p.next() && !p.isEnd(QLatin1StringView("row"))) {
                if (p.isStart(QLatin1StringView("c"))) {
                    // The row limit sets the stream's error itself; every other failure is still
                    // in the part and has to be copied.
                    if (!d->readCell(row, &lastColumn, out, &rowText))
                        return d->error.isEmpty() ? d->failPart(p) : false;
                } else if (p.x.isStartElement()) {
                    // Skipped whole, so that nothing inside a foreign element is taken for a cell
                    // of this row.
                    if (!p.skipElement())
                        break;
                }
            }
            if (!p.fault().isEmpty())
                return d->failPart(p);
            return true;
        }
    }
    if (!p.fault().isEmpty())
        return d->failPart(p);
    d->done = true;
    return false;
}

// --- whole workbooks --------------------------------------------------------------

int ReadSheet::lastRow() const
{
    // The map is sorted by row and then by column, so its last key holds the greatest row. Rows
    // without cells do not count.
    return cells.isEmpty() ? -1 : cells.lastKey().first;
}

ReadCell ReadSheet::cell(const QString &ref) const
{
    // A bad reference becomes {-1, -1}, which is never a key, so it gives a default cell just as
    // an absent one does.
    return cells.value(ParseRef(ref));
}

ReadBook Read(const QString &file, int sheets)
{
    ReadBook book;
    for (int i = 0;; ++i) {
        // Each sheet opens the file anew and reads the shared texts and styles again; only one
        // stream exists at a time.
        SheetStream s(file, i);
        if (!s.ok()) {
            if (i == 0 || i < s.sheetCount())
                book.error = s.error();
            break;
        }
        // Styles belong to the workbook, so those of the first sheet serve them all.
        if (i == 0)
            book.styles = s.styles();
        ReadSheet sheet;
        sheet.name = s.sheetName();
        StreamRow row;
        while (s.next(&row)) {
            if (row.customHeight)
                sheet.rowHeights[row.row] = row.height;
            for (const auto &[column, cell] : row.cells)
                sheet.cells.insert({row.row, column}, cell);
        }
        if (!s.ok()) {
            book.error = s.error();
            // The sheet that failed is not added; those read before it stay in the book beside the
            // error.
            break;
        }
        // Taken after the rows, because the widths are gathered while next() reads the sheet.
        sheet.columnWidths = s.columnWidths();
        book.sheets << sheet;
        // A limit of zero or less means all sheets.
        if ((sheets > 0 && book.sheets.size() >= sheets) || i + 1 >= s.sheetCount())
            break;
    }
    return book;
}

} // namespace xlsx
