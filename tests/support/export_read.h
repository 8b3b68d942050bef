#pragma once
// Reading back the files the exports write: an entry of a zip package and the
// paragraphs of an OpenDocument text.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The bytes of one entry of a zip package (.odt, .xlsx); empty when missing.
QByteArray ZipEntry(const QString &file, const QString &name);
// Names of every entry of the package.
QStringList ZipEntries(const QString &file);

struct OdtParagraph {
    QString text;        // line breaks inside it as '\n'
    double size = 0;     // font size in points of its first run (0: not set)
    bool bold = false;
};
// The paragraphs of content.xml in order, with the font of their first run.
QList<OdtParagraph> OdtParagraphs(const QString &file);
QStringList OdtTexts(const QString &file);
