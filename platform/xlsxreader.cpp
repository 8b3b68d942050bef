#include "platform/xlsxreader.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include "platform/zipfile.h"

namespace xlsx {

namespace {

bool readEntry(const QString &file, const QString &name, QByteArray *out)
{
    bool ok = false;
    *out = zipfile::Entry(file, name, &ok);
    return ok;
}

// Undoes the _xHHHH_ escapes of spreadsheet XML text (a CR is stored as _x000D_).
QString unescape(const QString &s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += s.mid(last);
    return out;
}

// The text of a string item (<si> or <is>): its <t> elements, rich runs joined.
QString readStringItem(QXmlStreamReader &x)
{
    const QString end = x.name().toString();
    QString text;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("t"))
            text += x.readElementText();
        else if (x.isStartElement() && x.name() == QLatin1String("rPh"))
            x.skipCurrentElement();
        else if (x.isEndElement() && x.name() == end)
            break;
    }
    return unescape(text);
}

QString resolve(const QString &base, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = (base + target).split(QLatin1Char('/'));
    QStringList out;
    for (const QString &p : parts) {
        if (p == QLatin1String(".."))
            out.removeLast();
        else if (p != QLatin1String("."))
            out << p;
    }
    return out.join(QLatin1Char('/'));
}

void readStyles(const QByteArray &xml, QList<ReadStyle> *styles)
{
    QXmlStreamReader x(xml);
    QMap<int, QString> numFmts{{49, QStringLiteral("@")}};
    QList<ReadStyle> fonts;    // only the font part filled
    QList<bool> borders;
    QString section;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        const auto n = x.name();
        const auto a = x.attributes();
        if (n == QLatin1String("numFmt")) {
            numFmts[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
        } else if (n == QLatin1String("fonts") || n == QLatin1String("borders") || n == QLatin1String("cellXfs")
                   || n == QLatin1String("cellStyleXfs") || n == QLatin1String("fills") || n == QLatin1String("dxfs")) {
            section = n.toString();
        } else if (section == QLatin1String("fonts") && n == QLatin1String("font")) {
            ReadStyle f;
            while (!(x.isEndElement() && x.name() == QLatin1String("font")) && !x.atEnd()) {
                x.readNext();
                if (!x.isStartElement())
                    continue;
                const auto fa = x.attributes();
                if (x.name() == QLatin1String("b"))
                    f.bold = fa.value(QLatin1String("val")) != QLatin1String("0");
                else if (x.name() == QLatin1String("sz"))
                    f.fontSize = fa.value(QLatin1String("val")).toDouble();
                else if (x.name() == QLatin1String("color") && fa.hasAttribute(QLatin1String("rgb")))
                    f.color = fa.value(QLatin1String("rgb")).toString().right(6).toUpper();
            }
            fonts << f;
        } else if (section == QLatin1String("borders") && n == QLatin1String("border")) {
            int sides = 0;
            while (!(x.isEndElement() && x.name() == QLatin1String("border")) && !x.atEnd()) {
                x.readNext();
                if (x.isStartElement()
                    && (x.name() == QLatin1String("left") || x.name() == QLatin1String("right")
                        || x.name() == QLatin1String("top") || x.name() == QLatin1String("bottom"))
                    && !x.attributes().value(QLatin1String("style")).isEmpty())
                    ++sides;
            }
            borders << (sides == 4);
        } else if (section == QLatin1String("cellXfs") && n == QLatin1String("xf")) {
            ReadStyle s = fonts.value(a.value(QLatin1String("fontId")).toInt());
            s.numberFormatId = a.value(QLatin1String("numFmtId")).toInt();
            s.numberFormat = numFmts.value(s.numberFormatId);
            s.border = borders.value(a.value(QLatin1String("borderId")).toInt());
            while (!(x.isEndElement() && x.name() == QLatin1String("xf")) && !x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("alignment"))
                    s.wrap = x.attributes().value(QLatin1String("wrapText")) == QLatin1String("1");
            }
            styles->append(s);
        }
    }
}

// A stored column width is the characters' width plus the cell padding
// (5 pixels of a 7-pixel digit); the width as the spreadsheet shows it.
double characters(double stored)
{
    const double w = stored >= 1 + 5.0 / 7 ? stored - 5.0 / 7 : stored / (12.0 / 7);
    return qRound(w * 100) / 100.0;
}

void readSheet(const QByteArray &xml, const QStringList &shared, ReadSheet *sheet)
{
    QXmlStreamReader x(xml);
    int rowNo = -1;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        const auto a = x.attributes();
        if (x.name() == QLatin1String("col")) {
            const int from = a.value(QLatin1String("min")).toInt(), to = a.value(QLatin1String("max")).toInt();
            if (a.hasAttribute(QLatin1String("width")))
                for (int c = from; c <= to && c - from < 256; ++c)
                    sheet->columnWidths[c - 1] = characters(a.value(QLatin1String("width")).toDouble());
        } else if (x.name() == QLatin1String("row")) {
            rowNo = a.hasAttribute(QLatin1String("r")) ? a.value(QLatin1String("r")).toInt() - 1 : rowNo + 1;
            if (a.value(QLatin1String("customHeight")) == QLatin1String("1") || a.hasAttribute(QLatin1String("ht")))
                sheet->rowHeights[rowNo] = a.value(QLatin1String("ht")).toDouble();
        } else if (x.name() == QLatin1String("c")) {
            const auto pos = ParseRef(a.value(QLatin1String("r")).toString());
            const QString type = a.value(QLatin1String("t")).toString();
            ReadCell cell;
            cell.style = a.value(QLatin1String("s")).toInt();
            QString value;
            bool inlineText = false;
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("v"))
                    value = x.readElementText();
                else if (x.isStartElement() && x.name() == QLatin1String("is")) {
                    value = readStringItem(x);
                    inlineText = true;
                } else if (x.isEndElement() && x.name() == QLatin1String("c"))
                    break;
            }
            if (type == QLatin1String("s"))
                cell.text = shared.value(value.toInt());
            else if (inlineText)
                cell.text = value;
            else {
                cell.text = unescape(value);
                cell.isNumber = type.isEmpty() || type == QLatin1String("n");
                if (cell.isNumber && value.isEmpty())
                    cell.isNumber = false;
            }
            if (pos.first >= 0)
                sheet->cells.insert(pos, cell);
        }
    }
}

} // namespace

QPair<int, int> ParseRef(const QString &ref)
{
    int col = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || row < 1)
        return {-1, -1};
    return {row - 1, col - 1};
}

int ReadSheet::lastRow() const
{
    return cells.isEmpty() ? -1 : cells.lastKey().first;
}

ReadCell ReadSheet::cell(const QString &ref) const
{
    return cells.value(ParseRef(ref));
}

ReadBook Read(const QString &file, int sheets)
{
    ReadBook book;
    if (zipfile::Entries(file).isEmpty()) {
        book.error = QStringLiteral("Файл %1 не является книгой Excel (.xlsx)").arg(file);
        return book;
    }
    QByteArray workbook, rels, sharedXml, stylesXml;
    if (!readEntry(file, QStringLiteral("xl/workbook.xml"), &workbook)) {
        book.error = QStringLiteral("В файле %1 нет книги Excel").arg(file);
        return book;
    }
    readEntry(file, QStringLiteral("xl/_rels/workbook.xml.rels"), &rels);
    QHash<QString, QString> targets;
    QString sharedPath = QStringLiteral("xl/sharedStrings.xml"), stylesPath = QStringLiteral("xl/styles.xml");
    for (QXmlStreamReader x(rels); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("Relationship")) {
            const auto a = x.attributes();
            const QString target = resolve(QStringLiteral("xl/"), a.value(QLatin1String("Target")).toString());
            targets.insert(a.value(QLatin1String("Id")).toString(), target);
            if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                sharedPath = target;
            else if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/styles")))
                stylesPath = target;
        }
    }
    QStringList shared;
    if (readEntry(file, sharedPath, &sharedXml))
        for (QXmlStreamReader x(sharedXml); !x.atEnd();) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                shared << readStringItem(x);
        }
    if (readEntry(file, stylesPath, &stylesXml))
        readStyles(stylesXml, &book.styles);

    for (QXmlStreamReader x(workbook); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
            if (sheets > 0 && book.sheets.size() >= sheets)
                break;
            ReadSheet sheet;
            sheet.name = x.attributes().value(QLatin1String("name")).toString();
            QString rid;
            for (const auto &attr : x.attributes())
                if (attr.name() == QLatin1String("id"))
                    rid = attr.value().toString();
            QByteArray xml;
            const QString path = targets.value(rid);
            if (path.isEmpty() || !readEntry(file, path, &xml)) {
                book.error = QStringLiteral("В файле %1 не читается лист \"%2\"").arg(file, sheet.name);
                return book;
            }
            readSheet(xml, shared, &sheet);
            book.sheets << sheet;
        }
    }
    return book;
}

} // namespace xlsx
