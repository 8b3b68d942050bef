/*
 * Reads exported packages back so that tests can compare text and fonts. OdtParagraphs makes one
 * pass over content.xml: it gathers font properties by style name, then looks them up when a
 * paragraph's first span names its style. This relies on the styles standing before the text, as
 * they do in an OpenDocument file.
 */
#include "support/export_read.h"

#include <QHash>
#include <QXmlStreamReader>
#include "platform/zipfile.h"

QByteArray ZipEntry(const QString &file, const QString &name)
{
    return zipfile::Entry(file, name);
}

QStringList ZipEntries(const QString &file)
{
    return zipfile::Entries(file);
}

QList<OdtParagraph> OdtParagraphs(const QString &file)
{
    // A missing entry gives empty input, and so an empty list.
    QXmlStreamReader x(ZipEntry(file, QStringLiteral("content.xml")));
    struct Font { double size = 0; bool bold = false; };
    QHash<QString, Font> styles;
    QList<OdtParagraph> out;
    QString current;   // style being read
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("style")) {
            current = x.attributes().value(QLatin1String("style:name")).toString();
        } else if (x.name() == QLatin1String("text-properties")) {
            const auto a = x.attributes();
            // The properties belong to the style element opened last.
            Font &f = styles[current];
            if (a.hasAttribute(QLatin1String("fo:font-size")))
                f.size = a.value(QLatin1String("fo:font-size")).toString().remove(QLatin1String("pt")).toDouble();
            // Both spellings count: "bold", or a number from 600 up, so "700" is bold and "400" is
            // not. "normal" converts to 0.
            if (a.hasAttribute(QLatin1String("fo:font-weight")))
                f.bold = a.value(QLatin1String("fo:font-weight")) == QLatin1String("bold")
                         || a.value(QLatin1String("fo:font-weight")).toInt() >= 600;
        } else if (x.name() == QLatin1String("p") || x.name() == QLatin1String("h")) {
            OdtParagraph p;
            bool first = true;
            // Counts open elements, the paragraph itself being 1, so the loop ends at its own end
            // tag. A paragraph nested inside adds its text to the outer one.
            int depth = 1;
            while (depth > 0 && !x.atEnd()) {
                x.readNext();
                // A space element without a count converts to 0 and is raised to one space;
                // text:c="3" gives three.
                if (x.isStartElement()) {
                    ++depth;
                    if (x.name() == QLatin1String("span") && first) {
                        // An unknown style gives size 0 and not bold. Later spans do not change
                        // the font.
                        const Font f = styles.value(x.attributes().value(QLatin1String("text:style-name")).toString());
                        p.size = f.size;
                        p.bold = f.bold;
                        first = false;
                    } else if (x.name() == QLatin1String("line-break"))
                        p.text += QLatin1Char('\n');
                    else if (x.name() == QLatin1String("tab"))
                        p.text += QLatin1Char('\t');
                    else if (x.name() == QLatin1String("s"))
                        p.text += QString(qMax(1, x.attributes().value(QLatin1String("text:c")).toInt()), QLatin1Char(' '));
                } else if (x.isEndElement()) {
                    --depth;
                } else if (x.isCharacters() && !x.isWhitespace()) {
                    p.text += x.text();
                } else if (x.isCharacters() && depth > 1) {
                    // whitespace inside a span is text; between elements it is layout
                    p.text += x.text().contains(QLatin1Char('\n')) ? QString() : x.text().toString();
                }
            }
            out << p;
        }
    }
    return out;
}

QStringList OdtTexts(const QString &file)
{
    QStringList texts;
    for (const OdtParagraph &p : OdtParagraphs(file))
        texts << p.text;
    return texts;
}
