#include "platform/odtwriter.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextImageFormat>
#include <QUrl>
#include "platform/zipfile.h"

namespace odt {

struct Document::Impl {
    QTextDocument doc;
    QTextCursor cursor{&doc};
    bool empty = true;
    int images = 0;
    QString header, footer;
};

namespace {

QTextCharFormat charFormat(const Style &s)
{
    QTextCharFormat f;
    f.setFontFamilies({s.family});
    f.setFontPointSize(s.size > 0 ? s.size : 12);
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    if (s.color.isValid())
        f.setForeground(s.color);
    return f;
}

QStringList lines(const QString &text)
{
    QString t = text;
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
        QString body = xmlText(text);
        body.replace(QLatin1String("%PAGE%"), QLatin1String("<text:page-number text:select-page=\"current\">1</text:page-number>"));
        body.replace(QLatin1String("%PAGES%"), QLatin1String("<text:page-count>1</text:page-count>"));
        return QStringLiteral("<text:p text:style-name=\"HF\">%1</text:p>").arg(body);
    };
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
    if (!header.isEmpty())
        xml += QStringLiteral("<style:header>%1</style:header>").arg(para(header));
    if (!footer.isEmpty())
        xml += QStringLiteral("<style:footer>%1</style:footer>").arg(para(footer));
    xml += QStringLiteral("</style:master-page></office:master-styles></office:document-styles>\n");
    return xml.toUtf8();
}

// Copies the package Qt wrote (part) into file, adding the page style.
bool repackage(const QString &part, const QString &header, const QString &footer, const QString &file, QString *why)
{
    const QStringList entries = zipfile::Entries(part);
    if (entries.isEmpty()) {
        *why = QStringLiteral("документ не собран");
        return false;
    }
    zipfile::Writer out(file);
    if (!out.isOpen()) {
        *why = QStringLiteral("файл не создается");
        return false;
    }
    // the package's type comes first and uncompressed
    out.add(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", true);
    for (const QString &name : entries) {
        if (name == QLatin1String("mimetype") || name == QLatin1String("styles.xml"))
            continue;
        bool ok = false;
        QByteArray data = zipfile::Entry(part, name, &ok);
        if (!ok) {
            *why = QStringLiteral("документ не собран");
            return false;
        }
        if (name == QLatin1String("META-INF/manifest.xml"))
            data.replace("</manifest:manifest>",
                         " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>\n"
                         "</manifest:manifest>");
        out.add(name, data);
    }
    out.add(QStringLiteral("styles.xml"), stylesXml(header, footer));
    if (!out.close()) {
        *why = QStringLiteral("ошибка записи");
        return false;
    }
    return true;
}

} // namespace

Document::Document() : d(std::make_unique<Impl>()) {}
Document::~Document() = default;

void Document::paragraph(const QString &text, const Style &style)
{
    QTextBlockFormat block;
    block.setAlignment(style.align);
    for (const QString &line : lines(text)) {
        if (d->empty) {
            d->cursor.setBlockFormat(block);
            d->cursor.setBlockCharFormat(charFormat(style));
            d->empty = false;
        } else {
            d->cursor.insertBlock(block, charFormat(style));
        }
        d->cursor.insertText(line, charFormat(style));
    }
}

void Document::append(const QString &text, const Style &style)
{
    if (d->empty) {
        paragraph(text, style);
        return;
    }
    const QStringList parts = lines(text);
    d->cursor.insertText(parts.first(), charFormat(style));
    if (parts.size() > 1)
        paragraph(parts.mid(1).join(QLatin1Char('\n')), style);
}

void Document::image(const QImage &picture, const Style &style)
{
    paragraph(QString(), style);
    if (picture.isNull())
        return;
    const QString name = QStringLiteral("picture%1").arg(++d->images);
    d->doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(picture.width());
    f.setHeight(picture.height());
    d->cursor.insertImage(f);
}

void Document::setPageHeader(const QString &text) { d->header = text; }
void Document::setPageFooter(const QString &text) { d->footer = text; }

QTextDocument *Document::document() const { return &d->doc; }

QString Document::plainText() const
{
    QString text = d->doc.toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool Document::save(const QString &file, QString *error) const
{
    QString why;
    bool ok;
    if (d->header.isEmpty() && d->footer.isEmpty()) {
        QTextDocumentWriter writer(file, "odf");
        ok = writer.write(&d->doc);
        if (!ok)
            why = writer.device() ? writer.device()->errorString() : QString();
    } else {
        // Qt's package first, beside the file, then the whole package
        const QString part = file + QStringLiteral(".part");
        QTextDocumentWriter writer(part, "odf");
        ok = writer.write(&d->doc);
        if (!ok)
            why = writer.device() ? writer.device()->errorString() : QString();
        ok = ok && repackage(part, d->header, d->footer, file, &why);
        QFile::remove(part);
    }
    if (!ok) {
        QFile::remove(file);
        if (error)
            *error = QStringLiteral("Не удалось записать документ %1%2").arg(file, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    return ok;
}

} // namespace odt
