/*
 * Builds an OpenDocument text as finished XML fragments and packs them into a zip archive on
 * saving. A paragraph is opened by startParagraph, filled by addRun and image, and moved to body
 * only when the next one starts, which is what lets append and image still add to it. Automatic
 * styles are written once, at first use, and referred to by name afterwards. A large body moves to
 * a scratch file, so the text in order is spill, then body, then open. writeContent joins these
 * for both save and plainText and leaves the open paragraph open.
 */
#include "platform/odtwriter.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <functional>
#include "platform/scratch.h"
#include "platform/zipfile.h"

namespace odt {

// body, open and styleXml hold finished XML that must not be escaped again; header, footer and
// title stay plain text and are escaped when their entries are written.
struct Document::Impl {
    QByteArray body;         // the closed paragraphs of content.xml not yet spilled
    // A long document's closed paragraphs go to a scratch file as they are
    // built, so memory stays flat however many objects are listed.
    std::unique_ptr<scratch::File> spill;
    // Stays set for the life of the document, because a failed write may have left part of a block
    // in the scratch file. From then on writeContent refuses, so plainText comes back empty too.
    bool spillFailed = false;   // a write to the scratch file failed: saving fails
    QByteArray open;         // the last paragraph's runs, closed at the next one
    QString openStyle;       // its paragraph style
    // True between calls from the first paragraph on: closeParagraph is called only by
    // startParagraph, which opens the next paragraph at once.
    bool hasOpen = false;
    int paragraphs = 0;
    // From styleKey to style name. New names are numbered from the size of the map, so removing an
    // entry would give the same name out twice.
    QHash<QString, QString> paraStyles, textStyles;
    QByteArray styleXml;     // automatic styles in order of first use
    // Path inside the package and the PNG data, held in memory for the life of the document. The
    // same path stands in the paragraph's link, in the manifest and in the archive, and the three
    // must agree.
    QList<QPair<QString, QByteArray>> pictures;
    QString header, footer, title;
};

namespace {

// The result has at least one entry: an empty text gives one empty line, so paragraph still adds
// an empty paragraph for it. A break at the end counts as well: "a\n" gives "a" and an empty line.
QStringList lines(const QString &text)
{
    QString t = text;
    // The pair goes first; with single '\r' replaced before it, "a\r\nb" would become three lines
    // instead of two.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

QString xmlText(const QString &s)
{
    return s.toHtmlEscaped();
}

// The page style with the header and footer, which the ODF writer of Qt does
// not write.
QByteArray stylesXml(const QString &header, const QString &footer)
{
    auto para = [](const QString &text) {
        // Escaping comes before the placeholders are replaced, or the elements put in for them
        // would be escaped and shown as text. The percent signs pass through escaping unchanged.
        QString body = xmlText(text);
        // The 1 is only the stored content of the field; a word processor puts the real number in
        // its place. "%PAGES%" is not touched here, since its S stands where this pattern wants
        // the closing percent sign.
        body.replace(QLatin1String("%PAGE%"), QLatin1String("<text:page-number text:select-page=\"current\">1</text:page-number>"));
        body.replace(QLatin1String("%PAGES%"), QLatin1String("<text:page-count>1</text:page-count>"));
        return QStringLiteral("<text:p text:style-name=\"HF\">%1</text:p>").arg(body);
    };
    // The style named HF is the one para refers to above, and pm1 ties the master page to its
    // layout, so each name has to change in both places. The page is A4 upright.
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">"
        "<office:styles><style:style style:name=\"HF\" style:family=\"paragraph\">"
        "<style:paragraph-properties fo:text-align=\"center\"/>"
        "<style:text-properties fo:font-size=\"9pt\"/></style:style></office:styles>"
        "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
        "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" "
        "fo:margin-top=\"1.5cm\" fo:margin-bottom=\"1.5cm\" fo:margin-left=\"2cm\" fo:margin-right=\"1.5cm\"/>"
        "<style:header-style><style:header-footer-properties fo:min-height=\"0cm\" fo:margin-bottom=\"0.3cm\"/></style:header-style>"
        "<style:footer-style><style:header-footer-properties fo:min-height=\"0cm\" fo:margin-top=\"0.3cm\"/></style:footer-style>"
        "</style:page-layout></office:automatic-styles>"
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">");
    // An empty text leaves the element out altogether, so no blank header line is set aside on the
    // page. The footer below is handled the same way.
    if (!header.isEmpty())
        xml += QStringLiteral("<style:header>%1</style:header>").arg(para(header));
    if (!footer.isEmpty())
        xml += QStringLiteral("<style:footer>%1</style:footer>").arg(para(footer));
    xml += QStringLiteral("</style:master-page></office:master-styles></office:document-styles>\n");
    return xml.toUtf8();
}

QString fontSize(double size)
{
    return QString::number(size > 0 ? size : 12, 'g', 6) + QStringLiteral("pt");
}

QString textProperties(const Style &s)
{
    // The four values go in through one arg call, which fills all places in a single pass, so a
    // family name containing something like "%2" is not taken for a place to fill.
    QString p = QStringLiteral("<style:text-properties fo:font-family=\"%1\" fo:font-size=\"%2\" "
                               "fo:font-weight=\"%3\" fo:font-style=\"%4\"")
                    .arg(xmlText(s.family), fontSize(s.size), QLatin1String(s.bold ? "bold" : "normal"),
                         QLatin1String(s.italic ? "italic" : "normal"));
    // Without a valid colour the attribute is left out, and the text takes the word processor's
    // default.
    if (s.color.isValid())
        p += QStringLiteral(" fo:color=\"%1\"").arg(s.color.name());
    return p + QStringLiteral("/>");
}

// Two styles share a name in the document when this text is equal, so a field added to Style must
// be added here too, or the first style seen would be used for both. Alignment counts even for
// text styles, which do not write it: the same font aligned left and centred gives two text styles
// with equal properties.
QString styleKey(const Style &s)
{
    return s.family + QLatin1Char('|') + QString::number(s.size) + QLatin1Char('|') + QLatin1Char(s.bold ? 'b' : '-')
           + QLatin1Char(s.italic ? 'i' : '-') + QLatin1Char('|') + QString::number(int(s.align)) + QLatin1Char('|')
           + (s.color.isValid() ? s.color.name() : QString());
}

QString alignName(Qt::Alignment a)
{
    // Tests single flags, so a vertical flag in the same value does not matter. Left, or no
    // horizontal flag, falls through to "start".
    if (a & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (a & Qt::AlignRight)
        return QStringLiteral("end");
    if (a & Qt::AlignJustify)
        return QStringLiteral("justify");
    return QStringLiteral("start");
}

// The text of a run: markup characters escaped, runs of blanks and tabs as
// the format's own elements (a word processor folds plain blanks into one).
QByteArray runText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ')) {
            // n takes in the whole group of blanks: "a  b" gives one element with a count of 2,
            // while "a b" keeps its plain blank.
            int n = 1;
            while (i + n < text.size() && text.at(i + n) == QLatin1Char(' '))
                ++n;
            // one blank between words stays a blank; more, or at either end, are counted
            const bool edge = i == 0 || i + n == text.size();
            // A single blank at either end is counted as well, because the function sees one run
            // only: the run next to it, or the paragraph's edge, could make a word processor fold
            // it away.
            if (n == 1 && !edge)
                out += QLatin1Char(' ');
            else
                out += QStringLiteral("<text:s text:c=\"%1\"/>").arg(n);
            // Steps over the whole group, so its blanks are not met again one by one.
            i += n;
            continue;
        }
        if (c == QLatin1Char('\t'))
            out += QLatin1String("<text:tab/>");
        else if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else if (c.unicode() < 0x20)
            ; // not allowed in the package's XML
        else
            out += c;
        ++i;
    }
    return out.toUtf8();
}

// In bytes of XML, markup included. It is compared only when a paragraph closes, so body can pass
// it by the length of one paragraph.
constexpr qsizetype kSpillAt = 4 * 1024 * 1024;

void spillBody(Document::Impl &d)
{
    // After a failed write nothing more goes to the file; body only keeps growing in memory.
    if (d.body.isEmpty() || d.spillFailed)
        return;
    if (!d.spill) {
        auto f = std::make_unique<scratch::File>();
        // Only a file that was created is kept in d.spill, so a later paragraph tries again, and
        // writeContent never reads from one that was not.
        if (!f->create(QStringLiteral("document")))
            return;   // no scratch file: the body stays in memory
        d.spill = std::move(f);
    }
    if (!d.spill->write(d.body)) {
        d.spillFailed = true;
        return;
    }
    // Cleared only after the write succeeded, so a block is either in the file or in body and is
    // not written out twice.
    d.body.clear();
}

// content.xml in pieces, in order: what sink gets joined is the whole entry.
bool writeContent(const Document::Impl &d, const std::function<bool(const QByteArray &)> &sink)
{
    // Refusing here makes save report an error instead of writing a document with a gap in its
    // text.
    if (d.spillFailed)
        return false;
    // The styles stand before the text in this entry, although they are known only once the text
    // is built; that is why styleXml is kept apart from body. Each sink call can fail, and the
    // first failure ends the writing.
    if (!sink("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
              "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
              "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
              "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
              "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\">"
              "<office:automatic-styles>")
        || !sink(d.styleXml) || !sink("</office:automatic-styles><office:body><office:text>"))
        return false;
    if (d.spill) {
        QFile &spill = d.spill->io();
        // What is still in the file's write buffer must reach the file before its size is taken
        // and it is read from the start.
        if (!spill.flush() || !spill.seek(0))
            return false;
        const qint64 size = spill.size();
        qint64 done = 0;
        while (done < size) {
            // Reads at most 1 MB at a time, so saving does not bring the whole text back into
            // memory. A 2.5 MB file comes in pieces of 1, 1 and 0.5 MB when each read is full.
            const QByteArray piece = spill.read(qMin<qint64>(1024 * 1024, size - done));
            // An empty piece before the end is a read error; without this test the loop would
            // never finish.
            if (piece.isEmpty() || !sink(piece))
                return false;
            done += piece.size();
        }
        spill.seek(size);   // later paragraphs are appended
    }
    if (!sink(d.body))
        return false;
    // The open paragraph is wrapped here the way closeParagraph would do it, without changing the
    // document, so append can still add to it after a save. The two places must write the same
    // markup.
    if (d.hasOpen
        && (!sink("<text:p text:style-name=\"" + d.openStyle.toUtf8() + "\">") || !sink(d.open) || !sink("</text:p>")))
        return false;
    return sink("</office:text></office:body></office:document-content>\n");
}

QByteArray manifestXml(const Document::Impl &d)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                     "manifest:version=\"1.2\">\n"
                     " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\" "
                     "manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n"
                     " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
                     " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>\n"
                     " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>\n";
    // Each picture needs an entry of its own here, under the path it has in the archive.
    for (const auto &p : d.pictures)
        xml += " <manifest:file-entry manifest:media-type=\"image/png\" manifest:full-path=\"" + p.first.toUtf8()
               + "\"/>\n";
    xml += "</manifest:manifest>\n";
    return xml;
}

QByteArray metaXml(const Document::Impl &d)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\"><office:meta><dc:title>"
           + xmlText(d.title).toUtf8() + "</dc:title></office:meta></office:document-meta>\n";
}

// Gives the name of the paragraph style, writing its definition the first time the style is met.
// Names run P1, P2 and so on; textStyle counts its own with T, so the two do not clash.
QString paraStyle(Document::Impl &d, const Style &s)
{
    const QString key = styleKey(s);
    auto it = d.paraStyles.constFind(key);
    if (it != d.paraStyles.constEnd())
        return it.value();
    const QString name = QStringLiteral("P%1").arg(d.paraStyles.size() + 1);
    d.paraStyles.insert(key, name);
    d.styleXml += QStringLiteral("<style:style style:name=\"%1\" style:family=\"paragraph\">"
                                 "<style:paragraph-properties fo:text-align=\"%2\"/>%3</style:style>")
                      .arg(name, alignName(s.align), textProperties(s))
                      .toUtf8();
    return name;
}

QString textStyle(Document::Impl &d, const Style &s)
{
    const QString key = styleKey(s);
    auto it = d.textStyles.constFind(key);
    if (it != d.textStyles.constEnd())
        return it.value();
    const QString name = QStringLiteral("T%1").arg(d.textStyles.size() + 1);
    d.textStyles.insert(key, name);
    d.styleXml += QStringLiteral("<style:style style:name=\"%1\" style:family=\"text\">%2</style:style>")
                      .arg(name, textProperties(s))
                      .toUtf8();
    return name;
}

void closeParagraph(Document::Impl &d)
{
    if (!d.hasOpen)
        return;
    d.body += "<text:p text:style-name=\"" + d.openStyle.toUtf8() + "\">";
    d.body += d.open;
    d.body += "</text:p>";
    d.open.clear();
    d.hasOpen = false;
    // Checked here because body holds whole paragraphs at this point.
    if (d.body.size() >= kSpillAt)
        spillBody(d);
}

// Adds to the open paragraph, so one must have been started. Each run gets a span of its own, even
// when its style is the same as that of the run before.
void addRun(Document::Impl &d, const QString &text, const Style &s)
{
    d.open += "<text:span text:style-name=\"" + textStyle(d, s).toUtf8() + "\">";
    d.open += runText(text);
    d.open += "</text:span>";
}

void startParagraph(Document::Impl &d, const Style &s)
{
    // The previous paragraph has to be closed first, while openStyle still holds its style and
    // open its runs.
    closeParagraph(d);
    ++d.paragraphs;
    d.openStyle = paraStyle(d, s);
    d.hasOpen = true;
}

} // namespace

Document::Document() : d(std::make_unique<Impl>()) {}
Document::~Document() = default;

void Document::paragraph(const QString &text, const Style &style)
{
    for (const QString &line : lines(text)) {
        startParagraph(*d, style);
        addRun(*d, line, style);
    }
}

void Document::append(const QString &text, const Style &style)
{
    // Nothing has been written yet, so the text begins the document.
    if (!d->hasOpen && d->paragraphs == 0) {
        paragraph(text, style);
        return;
    }
    const QStringList parts = lines(text);
    if (!d->hasOpen)
        startParagraph(*d, style);
    // The first line joins the last paragraph, keeping that paragraph's alignment and taking only
    // the font of style. For "a\nb\nc", "a" is added here, and "b" and "c" become new paragraphs
    // below.
    addRun(*d, parts.first(), style);
    if (parts.size() > 1)
        paragraph(parts.mid(1).join(QLatin1Char('\n')), style);
}

void Document::image(const QImage &picture, const Style &style)
{
    // The empty text opens a paragraph with one empty run, and the frame is added to it further
    // down. A null picture therefore leaves an empty paragraph behind.
    paragraph(QString(), style);
    if (picture.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString name = QStringLiteral("Pictures/picture%1.png").arg(d->pictures.size() + 1);
    d->pictures.append({name, png});
    // the picture at its own size, 96 pixels to the inch
    const double w = picture.width() * 72.0 / 96.0, h = picture.height() * 72.0 / 96.0;
    // Goes straight into the open paragraph as XML. Anchored as a character, the picture keeps its
    // place in the text; one 960 pixels wide comes out 720 points wide, or 10 inches.
    d->open += QStringLiteral("<draw:frame draw:name=\"picture%1\" text:anchor-type=\"as-char\" svg:width=\"%2pt\" "
                              "svg:height=\"%3pt\"><draw:image xlink:href=\"%4\" xlink:type=\"simple\" "
                              "xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>")
                   .arg(d->pictures.size())
                   .arg(w, 0, 'f', 2)
                   .arg(h, 0, 'f', 2)
                   .arg(name)
                   .toUtf8();
}

void Document::setPageHeader(const QString &text) { d->header = text; }
void Document::setTitle(const QString &title) { d->title = title; }
QString Document::title() const { return d->title; }
void Document::setPageFooter(const QString &text) { d->footer = text; }

// Read back from the document's own XML (blanks and tabs as written), so
// the text is not held a second time while the document is built.
QString Document::plainText() const
{
    QByteArray xml;
    if (!writeContent(*d, [&xml](const QByteArray &piece) {
            xml += piece;
            return true;
        }))
        return {};
    QString out;
    bool first = true;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.qualifiedName() == QLatin1String("text:p")) {
                // The break goes before every paragraph but the first, so the result has none at
                // its end and empty paragraphs still count as lines.
                if (!first)
                    out += QLatin1Char('\n');
                first = false;
            } else if (r.qualifiedName() == QLatin1String("text:s")) {
                const int n = r.attributes().value(QLatin1String("text:c")).toInt();
                // Gives back the blanks that runText counted; a missing or unreadable count is
                // taken as one.
                out += QString(qMax(1, n), QLatin1Char(' '));
            } else if (r.qualifiedName() == QLatin1String("text:tab")) {
                out += QLatin1Char('\t');
            }
        } else if (r.isCharacters() && !first) {
            out += r.text();
        }
    }
    return out;
}

bool Document::save(const QString &file, QString *error) const
{
    QString why;
    bool ok = false;
    {
        // The block ends the writer's life before the removal below, so the file is no longer held
        // by it then.
        zipfile::Writer out(file);
        if (!out.isOpen()) {
            why = QStringLiteral("файл не создается");
        } else {
            // the package's type comes first and uncompressed
            ok = out.add(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", true)
                 && out.begin(QStringLiteral("content.xml"))
                 && writeContent(*d, [&out](const QByteArray &piece) { return out.write(piece); }) && out.end()
                 && out.add(QStringLiteral("styles.xml"), stylesXml(d->header, d->footer))
                 && out.add(QStringLiteral("meta.xml"), metaXml(*d));
            for (const auto &p : d->pictures)
                ok = ok && out.add(p.first, p.second, true);
            ok = ok && out.add(QStringLiteral("META-INF/manifest.xml"), manifestXml(*d));
            // close comes first in the expression so that it runs even after an earlier failure;
            // its own result counts as well.
            ok = out.close() && ok;
            if (!ok)
                why = QStringLiteral("ошибка записи");
        }
    }
    if (!ok) {
        QFile::remove(file);
        if (error)
            *error = QStringLiteral("Не удалось записать документ %1%2").arg(file, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    return ok;
}

} // namespace odt
