#pragma once
// Documents the program writes for the word processor: paragraphs of plain
// text (shown exactly as given, markup characters included) and pictures,
// saved as an OpenDocument text (.odt). The document's body is kept as the
// package's own XML while it is built, so a listing of many thousand objects
// costs little more than its text.
//
//   odt::Document doc;
//   doc.paragraph("Объявления", {.size = 14, .bold = true});
//   doc.paragraph(text, {.size = 10});
//   if (!doc.save(file, &error)) ShowError(error);
#include <QColor>
#include <QImage>
#include <QString>
#include <memory>

namespace odt {

struct Style {
    QString family = QStringLiteral("Times New Roman");
    double size = 12;
    bool bold = false;
    bool italic = false;
    Qt::Alignment align = Qt::AlignLeft;
    QColor color;          // invalid: black
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // A new paragraph; a line break in text starts another one in the same style.
    void paragraph(const QString &text, const Style &style = {});
    // More text at the end of the last paragraph (a line break in it starts
    // a new one).
    void append(const QString &text, const Style &style = {});
    // A picture at its own size in a paragraph of its own.
    void image(const QImage &picture, const Style &style = {});
    // Text repeated at the top / bottom of every page; a footer may show the
    // page number where "%PAGE%" stands.
    void setPageHeader(const QString &text);
    void setPageFooter(const QString &text);
    // The document's title, kept in its properties.
    void setTitle(const QString &title);
    QString title() const;

    // Plain text of the document, paragraphs separated by '\n'.
    QString plainText() const;

    // Writes the file. On failure returns false, says why in *error and
    // leaves no file behind.
    bool save(const QString &file, QString *error = nullptr) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace odt
