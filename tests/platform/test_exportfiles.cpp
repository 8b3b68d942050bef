// Spreadsheets and documents written for the user: the workbook writer read
// back cell by cell, the wrap routine, new names in the export folder and the
// document writer.
#include "platform/exportfile.h"
#include "platform/odtwriter.h"
#include "platform/xlsxreader.h"
#include "platform/xlsxwriter.h"
#include "support/export_read.h"
#include "support/scripted_seams.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each case gives a text, a width in characters and the expected result, with CRLF at the breaks.
// Blanks and tabs at a break are dropped. A hyphen inside a word stays at the end of its line,
// while one standing between blanks goes with them: "aaaa - bbbb" at width 5 becomes "aaaa" and
// "bbbb".
TEST(Wrap, BreaksAtBlanksHyphensAndTabsOutsideQuotes)
{
    struct Case {
        const char *text;
        int width;
        const char *wrapped;
    } cases[] = {
        {"01.05.2024 14:30:00", 12, "01.05.2024\r\n14:30:00"},
        {"01.05.2024", 12, "01.05.2024"},
        {"", 10, ""},
        {"северо-западный район", 10, "северо-\r\nзападный\r\nрайон"},
        {"aaaa\tbbbb", 5, "aaaa\r\nbbbb"},
        {"aaaa   bbbb", 5, "aaaa\r\nbbbb"},
        {"aaaa - bbbb", 5, "aaaa\r\nbbbb"},
        // a word longer than the width stays whole
        {"abcdefghijklmnop qr", 5, "abcdefghijklmnop\r\nqr"},
        // nothing is broken inside quotes, double or single
        {"a \"b c d e\" f", 4, "a\r\n\"b c d e\"\r\nf"},
        {"x 'b c d' y", 4, "x\r\n'b c d'\r\ny"},
        // a line break of the text stays and starts a new line
        {"ab\r\ncd ef gh", 5, "ab\r\ncd ef\r\ngh"},
        {"ab\ncd", 10, "ab\r\ncd"},
        {"ab\r\n\r\ncd", 10, "ab\r\n\r\ncd"},
    };
    // Decoded before wrapping, so the width counts characters and not UTF-8 bytes: "западный" is 8
    // characters but 16 bytes, and must fit a width of 10.
    for (const Case &c : cases)
        EXPECT_EQ(xlsx::Wrap(QString::fromUtf8(c.text), c.width), QString::fromUtf8(c.wrapped)) << c.text;
}

TEST(Wrap, NoLineExceedsTheWidthWhenItCanBreak)
{
    // No word here is as long as 30 characters, so the rule that keeps an overlong word whole
    // cannot excuse a long line.
    const QString msg = QStringLiteral("Продам 2-комнатную квартиру в центре города, евроремонт, "
                                       "мебель, техника, тихий двор, рядом школа и детский сад, "
                                       "торг уместен при осмотре; звонить вечером после шести часов");
    const QString wrapped = xlsx::Wrap(msg, 30);
    for (const QString &line : wrapped.split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 30) << line.toStdString();
    // Apart from blanks and breaks the text must come through unchanged, so both sides are
    // compared without them. remove() edits in place, hence the copies.
    QString joined = wrapped;
    EXPECT_EQ(joined.remove(QStringLiteral("\r\n")).remove(QLatin1Char(' ')), QString(msg).remove(QLatin1Char(' ')));
}

class XlsxFile : public ::testing::Test {
protected:
    // A new fixture is built for each test, so each has an empty folder of its own, deleted with
    // it.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(XlsxFile, LayoutReadsBack)
{
    const QString file = path(QStringLiteral("a.xlsx"));
    {
        // Rows and columns count from 0 in the writer, while the reader is asked by cell name:
        // text(0, 1) comes back as B1 and number(3, 3) as D4.
        xlsx::Writer w(file, QStringLiteral("Отчет"));
        ASSERT_TRUE(w.isOpen()) << w.errorText().toStdString();
        w.setColumnWidth(0, 4);
        w.setColumnText(0);
        w.setColumnWidth(2, 100);
        w.setRowFont(0, {true, QColor(0, 0, 255), 14});
        // Top row 2, columns 0 to 3, rows 25 high. No bottom row is given: the frame reaches down
        // to the last row written, here row 4, which makes it A3:D5.
        w.setFrame(2, 0, 3, 25);
        w.text(0, 1, QStringLiteral("Информация по недвижимости"));
        for (int c = 0; c < 4; ++c)
            w.text(2, c, QStringLiteral("H%1").arg(c));
        w.text(3, 0, QStringLiteral("кв"), {.text = true});
        // Markup characters must come back as plain text. The line break is the harder part: an
        // XML parser turns a bare CRLF into LF, so the CR survives only if it is written escaped.
        w.text(3, 2, QStringLiteral("<b>&\"x\"\r\nвторая строка"));
        w.number(3, 3, 50000);
        w.text(3, 4, QStringLiteral("http://site.ua/a"));   // beyond the frame
        // The only cell written in row 4. It carries the frame down to sheet row 5, though A5, C5
        // and D5 get no text.
        w.text(4, 1, QStringLiteral("мелко"), {.fontSize = 8});
        ASSERT_TRUE(w.close()) << w.errorText().toStdString();
    }
    const xlsx::ReadBook book = xlsx::Read(file);
    ASSERT_TRUE(book.error.isEmpty()) << book.error.toStdString();
    // Must hold before sheets[0] is taken, so it is an ASSERT that ends the test.
    ASSERT_EQ(book.sheets.size(), 1);
    const xlsx::ReadSheet &s = book.sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("Отчет"));
    EXPECT_EQ(s.text("B1"), QStringLiteral("Информация по недвижимости"));
    EXPECT_EQ(s.text("C4"), QStringLiteral("<b>&\"x\"\r\nвторая строка"));
    EXPECT_EQ(s.text("D4"), QStringLiteral("50000"));
    // text() gives a string for numbers too, so only isNumber shows that 50000 was stored as a
    // number and not as text.
    EXPECT_TRUE(s.cell("D4").isNumber);
    EXPECT_FALSE(s.cell("C4").isNumber);

    const xlsx::ReadStyle title = book.style(s.cell("B1"));
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.color, QStringLiteral("0000FF"));
    EXPECT_EQ(title.fontSize, 14);
    EXPECT_FALSE(title.border);
    // Heights are keyed by the row counted from 0. A row with no stored height would give 0 here
    // and fail as well.
    EXPECT_GT(s.rowHeights.value(0), 15);   // room for the larger font

    EXPECT_EQ(s.columnWidths.value(0), 4);
    EXPECT_EQ(s.columnWidths.value(2), 100);
    EXPECT_EQ(book.style(s.cell("A4")).numberFormat, QStringLiteral("@"));
    EXPECT_TRUE(book.style(s.cell("C4")).wrap);
    EXPECT_FALSE(book.style(s.cell("B1")).wrap);
    EXPECT_EQ(book.style(s.cell("B5")).fontSize, 8);

    // the frame: every cell of A3:D5 bordered, written or not, rows 25 high
    for (const char *ref : {"A3", "D3", "A4", "B4", "D4", "A5", "B5", "C5", "D5"}) {
        // B4, A5, C5 and D5 were never written, yet they must be in the file as cells of their
        // own, or the frame would have gaps.
        EXPECT_TRUE(s.cells.contains(xlsx::ParseRef(QString::fromLatin1(ref)))) << ref;
        EXPECT_TRUE(book.style(s.cell(QString::fromLatin1(ref))).border) << ref;
    }
    EXPECT_FALSE(book.style(s.cell("E4")).border);
    EXPECT_EQ(s.rowHeights.value(2), 25);
    EXPECT_EQ(s.rowHeights.value(4), 25);
    // Row 5 is the first below the last written one, so the frame's height must not reach it.
    EXPECT_FALSE(s.rowHeights.contains(5));
}

TEST_F(XlsxFile, EmptyFrameBordersItsFirstRowOnly)
{
    const QString file = path(QStringLiteral("e.xlsx"));
    xlsx::Writer w(file, QStringLiteral("Отчет1"));
    // Nothing is written at row 2 or below, so close() has to produce the frame's first row by
    // itself.
    w.setFrame(2, 0, 3, 15);
    w.text(0, 1, QStringLiteral("Заголовок"));
    ASSERT_TRUE(w.close());
    const xlsx::ReadBook book = xlsx::Read(file);
    ASSERT_EQ(book.sheets.size(), 1);
    const xlsx::ReadSheet &s = book.sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("Отчет1"));
    EXPECT_TRUE(book.style(s.cell("D3")).border);
    // lastRow() counts from 0: 2 is sheet row 3, the frame's top row, with nothing after it.
    EXPECT_EQ(s.lastRow(), 2);
}

TEST_F(XlsxFile, ManyRowsInOrderAndAnEarlierRowIgnored)
{
    const QString file = path(QStringLiteral("m.xlsx"));
    xlsx::Writer w(file, QStringLiteral("Отчет"));
    for (int r = 0; r < 3000; ++r)
        w.text(r, 0, QString::number(r));
    // Row 5 was passed long ago, as the loop ended at row 2999. The late cell is dropped without
    // making close() fail, so callers must write rows from top to bottom.
    w.text(5, 1, QStringLiteral("поздно"));
    ASSERT_TRUE(w.close());
    // The book is a temporary, so the sheet is copied out of it. After a failed read value(0)
    // gives an empty sheet, and the A3000 check fails instead of the index going out of range.
    const xlsx::ReadSheet s = xlsx::Read(file).sheets.value(0);
    EXPECT_EQ(s.text("A3000"), QStringLiteral("2999"));
    EXPECT_TRUE(s.text("B6").isEmpty());
}

// The writer does not create missing folders. Writing a cell after the failed open must do no
// harm, and the failure still shows in close() and errorText().
TEST_F(XlsxFile, UnwritableFileIsReportedAndLeavesNothing)
{
    const QString file = path(QStringLiteral("missing/folder/a.xlsx"));
    xlsx::Writer w(file, QStringLiteral("Отчет"));
    w.text(0, 0, QStringLiteral("x"));
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(w.errorText().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(XlsxFile, ReadingSomethingElseIsAnError)
{
    const QString file = path(QStringLiteral("not.xlsx"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Тип;Цена\n");
    // Closed first, so that the bytes are on disk when the reader opens the file.
    f.close();
    EXPECT_FALSE(xlsx::Read(file).error.isEmpty());
    EXPECT_FALSE(xlsx::Read(path(QStringLiteral("none.xlsx"))).error.isEmpty());
}

TEST(ExportFile, NewNamesInTheExportFolderAndOpenedThroughTheSeam)
{
    QTemporaryDir dir;
    // The folder does not exist yet, so the first NewFile call has to make it.
    const QString folder = dir.filePath(QStringLiteral("Export"));
    const QString a = exportfile::NewFile(folder, QStringLiteral("Otchet"), QStringLiteral(".xlsx"));
    const QString b = exportfile::NewFile(folder, QStringLiteral("Otchet"), QStringLiteral(".xlsx"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(a.endsWith(QStringLiteral(".xlsx")));
    // NewFile creates the file as well as choosing its name, which is how the name stays taken
    // before anything is written to it.
    EXPECT_TRUE(QFile::exists(a));

    // Has to exist before Open is called, so that the request is recorded in external.
    ScriptedSeams seams;
    EXPECT_TRUE(exportfile::Open(a));
    ASSERT_EQ(seams.external.size(), 1);
    EXPECT_EQ(seams.external[0].kind, QStringLiteral("url"));
    EXPECT_EQ(QUrl(seams.external[0].target).toLocalFile(), a);
}

TEST(ExportFile, FolderThatCannotBeMadeIsReported)
{
    QTemporaryDir dir;
    // A plain file already has the folder's name, so the folder cannot be made, even when the
    // tests run as root, whom permissions would not stop.
    QFile blocker(dir.filePath(QStringLiteral("Export")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_TRUE(exportfile::NewFile(blocker.fileName(), QStringLiteral("Otchet"), QStringLiteral(".odt"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(OdtDocument, ParagraphsKeepTextSizesAndMarkupLiterally)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.odt"));
    odt::Document doc;
    doc.paragraph(QStringLiteral("Заголовок"), {.size = 14, .bold = true});
    // A line break in the text starts a new paragraph of the same look, so the three paragraph()
    // calls give four paragraphs.
    doc.paragraph(QStringLiteral("<b>&\"x\"\nвторая"), {.size = 10});
    // append() goes on with the last paragraph, here the one begun by the line break: "вторая"
    // becomes "вторая и хвост".
    doc.append(QStringLiteral(" и хвост"), {.size = 10});
    // OpenDocument readers collapse runs of blanks, so the two at the end come back only if they
    // are written as space elements.
    doc.paragraph(QStringLiteral("Тел: 0501112233  "), {.size = 7});
    QString error;
    ASSERT_TRUE(doc.save(file, &error)) << error.toStdString();

    EXPECT_EQ(ZipEntry(file, QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.text"));
    const QList<OdtParagraph> ps = OdtParagraphs(file);
    ASSERT_EQ(ps.size(), 4);
    EXPECT_EQ(ps[0].text, QStringLiteral("Заголовок"));
    EXPECT_EQ(ps[0].size, 14);
    EXPECT_TRUE(ps[0].bold);
    EXPECT_EQ(ps[1].text, QStringLiteral("<b>&\"x\""));
    EXPECT_EQ(ps[1].size, 10);
    EXPECT_FALSE(ps[1].bold);
    EXPECT_EQ(ps[2].text, QStringLiteral("вторая и хвост"));
    EXPECT_EQ(ps[2].size, 10);
    EXPECT_EQ(ps[3].text, QStringLiteral("Тел: 0501112233  "));
    EXPECT_EQ(ps[3].size, 7);
    EXPECT_EQ(doc.plainText(), QStringLiteral("Заголовок\n<b>&\"x\"\nвторая и хвост\nТел: 0501112233  "));
}

// A listing of many thousand objects: its paragraphs leave memory for a
// scratch file as they are built, and the saved document is still whole and
// in order, saved twice, with more text after the first save.
TEST(OdtDocument, LongDocumentIsWholeAndInOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.odt"));
    odt::Document doc;
    QStringList expected;
    for (int i = 0; i < 40000; ++i) {
        // The double blank and the characters < > & need encoding in each paragraph, so the text
        // that goes through the scratch file is not plain. For i = 7 it holds "<70>".
        const QString text = QStringLiteral("Объект %1:  цена <%2> & ещё текст, чтобы абзац был длинным").arg(i).arg(i * 10);
        // Odd paragraphs are 10 points and even ones 7, so paragraph 39999 must read back as 10.
        doc.paragraph(text, {.size = i % 2 ? 10.0 : 7.0});
        expected << text;
    }
    // a look first used after most of the body has left memory
    doc.paragraph(QStringLiteral("Итого"), {.size = 14, .bold = true});
    expected << QStringLiteral("Итого");
    ASSERT_TRUE(doc.save(file));
    // Saving does not close the document: this text still joins "Итого", the last paragraph of the
    // first save.
    doc.append(QStringLiteral(" и хвост"), {.size = 14, .bold = true});
    doc.paragraph(QStringLiteral("После"), {.size = 10});
    expected.last() += QStringLiteral(" и хвост");
    expected << QStringLiteral("После");
    const QString second = dir.filePath(QStringLiteral("long2.odt"));
    ASSERT_TRUE(doc.save(second));

    // Read only after the second save, so it also shows that the later text did not reach the
    // first file: 40000 paragraphs and "Итого".
    const QList<OdtParagraph> first = OdtParagraphs(file);
    ASSERT_EQ(first.size(), 40001);
    EXPECT_EQ(first[0].text, expected[0]);
    EXPECT_EQ(first[39999].text, expected[39999]);
    EXPECT_EQ(first[39999].size, 10);
    EXPECT_EQ(first[40000].text, QStringLiteral("Итого"));
    EXPECT_EQ(first[40000].size, 14);
    EXPECT_TRUE(first[40000].bold);

    const QList<OdtParagraph> ps = OdtParagraphs(second);
    ASSERT_EQ(ps.size(), expected.size());
    // ASSERT stops at the first difference; a lost paragraph would otherwise report each one after
    // it.
    for (int i = 0; i < ps.size(); ++i)
        ASSERT_EQ(ps[i].text, expected[i]) << "paragraph " << i;
    EXPECT_EQ(doc.plainText(), expected.join(QLatin1Char('\n')));
}

TEST(OdtDocument, PicturesAndPageHeaderAndFooter)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.odt"));
    odt::Document doc;
    doc.setPageHeader(QStringLiteral("Агентство <Дом & Ко>"));
    doc.setPageFooter(QStringLiteral("Страница %PAGE% из %PAGES%"));
    doc.paragraph(QStringLiteral("КОММЕРЧЕСКОЕ ПРЕДЛОЖЕНИЕ"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    doc.image(picture);
    // The same picture placed twice is stored twice: two entries under Pictures/ and two frames in
    // the content.
    doc.image(picture);
    ASSERT_TRUE(doc.save(file));

    const QStringList entries = ZipEntries(file);
    // The OpenDocument package format wants mimetype as the first entry, so that the file type can
    // be told from its first bytes.
    EXPECT_EQ(entries.value(0), QStringLiteral("mimetype"));
    EXPECT_EQ(entries.filter(QStringLiteral("Pictures/")).size(), 2);
    const QByteArray styles = ZipEntry(file, QStringLiteral("styles.xml"));
    // The header and footer live in styles.xml, not in content.xml. Their text is escaped, while
    // %PAGE% and %PAGES% become fields that the word processor fills in.
    EXPECT_TRUE(styles.contains("Агентство &lt;Дом &amp; Ко&gt;")) << styles.constData();
    EXPECT_TRUE(styles.contains("<text:page-number"));
    EXPECT_TRUE(styles.contains("<text:page-count"));
    EXPECT_TRUE(ZipEntry(file, QStringLiteral("META-INF/manifest.xml")).contains("styles.xml"));
    EXPECT_EQ(ZipEntry(file, QStringLiteral("content.xml")).count("<draw:image"), 2);
}

TEST(OdtDocument, UnwritableFileIsReportedAndLeavesNothing)
{
    QTemporaryDir dir;
    // Run without and with a page footer, since a document that has one also carries page styles,
    // and a failed save must be reported in both cases.
    for (bool pageStyle : {false, true}) {
        const QString file = dir.filePath(QStringLiteral("missing/d.odt"));
        odt::Document doc;
        doc.paragraph(QStringLiteral("x"));
        if (pageStyle)
            doc.setPageFooter(QStringLiteral("%PAGE%"));
        QString error;
        EXPECT_FALSE(doc.save(file, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(file));
    }
}
