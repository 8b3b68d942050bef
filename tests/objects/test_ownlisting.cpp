// The own-object listings: the document and the table of a browser's whole
// list, read back from the files.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/ownbrowser.h"
#include "objects/ownlisting.h"
#include "objects/presentation.h"
#include "platform/datagrid.h"
#include "platform/xlsxreader.h"
#include "support/db_fixture.h"
#include "support/export_read.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

// Exercises the exports of the own-object browsers from end to end: rows go in by SQL, a browser
// window is opened on them, and the produced files are parsed again and compared text by text.
// ownlisting::Run returns the path of the file it wrote, a text document when its flag is true and
// a workbook when it is false. The last test does the same for the presentation dialog. Rows must
// be inserted before the browser is shown, because the tests use its list straight away. What the
// user would have seen is read from the lists that ui collects.
class OwnListing : public DbTest {
protected:
    // Both browsers go before the base teardown, while the fixture is still whole. A test that
    // opened just one of them is covered because deleting a null pointer does nothing.
    void TearDown() override
    {
        delete fProdazhaOP;
        delete fArendaOP;
        DbTest::TearDown();
    }
    // Floor and price are QVariant so that a test can pass a number, a zero or no value. DATEINP
    // is 10:00:00 plus id seconds, so id 3 gets 10:00:03 and no two rows share a time.
    void sale(int id, const QVariant &etazh, const QVariant &cena, const QString &komm, const QString &p00 = {})
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, KOMNAT, RAYON, ULICA, DOM, ETAZH, ETAZHNOST, F1, CENA, "
                           "VALUTA, TEL1, KOMM, P00, STATUS, DATEINP) values (?, 'кв', 2, 'Центр', 'Ленина', '5', ?, 9, "
                           "'123', ?, 'дол', '0501112233', ?, ?, 'действует', ?)"),
            {id, etazh, cena, komm, p00, QDateTime(QDate(2024, 5, 3), QTime(10, 0)).addSecs(id)});
    }
};

// The codes in the last argument turn into suffixes, and a code may add nothing: P01P05 yields
// just " торг".
TEST(OwnListingTexts, PricesAndAvailability)
{
    using ownquery::Kind;
    EXPECT_EQ(ownlisting::PriceText(Kind::Sale, QStringLiteral("50000"), QStringLiteral("дол"), QStringLiteral("P01P05")),
              QStringLiteral("50000дол торг"));
    EXPECT_EQ(ownlisting::PriceText(Kind::Rent, QStringLiteral("300"), QStringLiteral("дол"), QStringLiteral("P26P17")),
              QStringLiteral("300дол+ку 1+посл.мес."));
    // Without a price the result stays empty, even though P01 would otherwise add its suffix.
    EXPECT_EQ(ownlisting::PriceText(Kind::Rent, QString(), QString(), QStringLiteral("P01")), QString());
}

TEST_F(OwnListing, SaleDocumentAndWorkbook)
{
    // The comment holds characters that are special in XML, so it must be escaped on writing to
    // come back unchanged. It is also unique, which lets the test find this object in both files.
    sale(1, 3, 50000, QStringLiteral("<b>&\"x\""), QStringLiteral("P01"));
    // Rows 2 and 3 cover the gaps: a floor and price of zero, then no floor at all.
    sale(2, 0, 0, QString());
    sale(3, QVariant(), 100, QStringLiteral("третий"));
    fProdazhaOP = new TfProdazhaOP;
    fProdazhaOP->show();
    ASSERT_EQ(fProdazhaOP->q2->rowCount(), 3);
    // the listing item of the browser's print menu
    auto *menu = fProdazhaOP->RxSpeedButton2->menu();
    ASSERT_NE(menu, nullptr);
    QAction *word = menu->findChild<QAction *>(QStringLiteral("MSWord1"));
    ASSERT_NE(word, nullptr);
    EXPECT_TRUE(fProdazhaOP->RxSpeedButton2->isEnabled());
    word->trigger();
    // Triggering the menu action hands over one file as a URL, hence the conversion to a local
    // path.
    ASSERT_EQ(ui->external.size(), 1);
    const QString doc = QUrl(ui->external[0].target).toLocalFile();
    EXPECT_TRUE(doc.endsWith(QStringLiteral(".odt")));

    const QStringList t = OdtTexts(doc);
    ASSERT_GE(t.size(), 2);
    EXPECT_EQ(t[0], QStringLiteral("П Р О Д А Ж А"));
    // The comment is the anchor for the object's block. With mid(first - 5, 10) it lands at index
    // 5, so indexes 1 to 4 are the lines above it and 6 to 8 those below.
    const int first = int(t.indexOf(QStringLiteral("<b>&\"x\"")));
    ASSERT_GT(first, 0);
    const QStringList block = t.mid(first - 5, 10);
    EXPECT_EQ(block.value(1), QStringLiteral("Тип: кв"));
    EXPECT_EQ(block.value(2), QStringLiteral("Комнат: 2"));
    EXPECT_EQ(block.value(3), QStringLiteral("Центр, Ленина 5"));
    EXPECT_EQ(block.value(4), QStringLiteral("3/9"));
    EXPECT_EQ(block.value(6), QStringLiteral("Кадастр. №: 123"));
    // The document prints the bare price although P01 is set; the workbook cell checked further
    // down carries " торг".
    EXPECT_EQ(block.value(7), QStringLiteral("Цена: 50000дол"));
    EXPECT_EQ(block.value(8), QStringLiteral("Тел: 0501112233  "));
    // One rule follows the title and one closes each object, so three objects give 1 + 3 = 4.
    EXPECT_EQ(t.count(QString(36, QLatin1Char('-'))), 4);
    // floor "0" and price 0 give no lines
    EXPECT_EQ(t.filter(QStringLiteral("0/9")).size(), 0);
    EXPECT_EQ(t.filter(QStringLiteral("Цена: 0")).size(), 0);

    const QString book = ownlisting::Run(fProdazhaOP, false);
    ASSERT_FALSE(book.isEmpty());
    const xlsx::ReadBook b = xlsx::Read(book);
    const xlsx::ReadSheet &s = b.sheets.value(0);
    EXPECT_EQ(s.name, QStringLiteral("Продажа1"));
    EXPECT_EQ(s.text("B1"), QStringLiteral("Продажа"));
    EXPECT_EQ(s.text("A3"), QStringLiteral("Тип"));
    EXPECT_EQ(s.text("B3"), QStringLiteral("Дата+"));
    EXPECT_EQ(s.text("U3"), QStringLiteral("Кадастр. №"));
    // Cell keys count from zero while names such as "A3" count from one: the headers in sheet row
    // 3 are row 2 here, and the objects start at 3. The row is searched for so that the test does
    // not depend on the list's order, and -1 means it was not found.
    int row = -1;
    for (int r = 3; r <= s.lastRow(); ++r)
        if (s.cells.value({r, 18}).text == QStringLiteral("<b>&\"x\""))
            row = r;
    ASSERT_GE(row, 3);
    EXPECT_EQ(s.cells.value({row, 12}).text, QStringLiteral("50000дол торг"));
    EXPECT_EQ(s.cells.value({row, 6}).text, QStringLiteral("3/9"));
    // "@" is the spreadsheet text format, which keeps the number as typed. Column 20 is U, just
    // past the bordered table that ends at column 19, T.
    EXPECT_TRUE(b.style(s.cells.value({row, 20})).numberFormat == QStringLiteral("@"));
    EXPECT_TRUE(b.style(s.cells.value({row, 19})).border);
    EXPECT_FALSE(b.style(s.cells.value({row, 20})).border);
    // Unlike the document, the workbook keeps the number of floors when the floor is missing,
    // which leaves "/9" in at least one row.
    bool slashNine = false;
    for (int r = 3; r <= s.lastRow(); ++r)
        slashNine = slashNine || s.cells.value({r, 6}).text == QStringLiteral("/9");
    EXPECT_TRUE(slashNine);
}

TEST_F(OwnListing, RentBlocksAndAvailability)
{
    sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, TEL1, TEL, TV, HOLOD, MEBEL, CENA, VALUTA, STATUS, DATEINP) "
                       "values (5, 'кв', '0501', 'да', 'да', 'да', 'да', 300, 'дол', 'свободна', current_timestamp)"));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    ASSERT_EQ(fArendaOP->q2->rowCount(), 1);
    const QString doc = ownlisting::Run(fArendaOP, true);
    const QStringList t = OdtTexts(doc);
    EXPECT_EQ(t.value(0), QStringLiteral("А Р Е Н Д А"));
    // Rent blocks are closed by a longer rule than sale blocks, 87 dashes against 36.
    EXPECT_EQ(t.last(), QString(87, QLatin1Char('-')));
    const xlsx::ReadSheet s = xlsx::Read(ownlisting::Run(fArendaOP, false)).sheets.value(0);
    EXPECT_EQ(s.name, QStringLiteral("Аренда1"));
    // Sheet row 4 is the first object under the headers. The columns set to 'да' are packed into
    // one cell.
    EXPECT_EQ(s.text("N4"), QStringLiteral("ХБМТв"));
    EXPECT_EQ(s.text("J4"), QStringLiteral("300дол"));
}

TEST_F(OwnListing, WithoutADesktopProgramEachListingShowsItsPath)
{
    sale(1, 3, 50000, QStringLiteral("первый"));
    fProdazhaOP = new TfProdazhaOP;
    fProdazhaOP->show();
    // From here on every attempt to open a file reports failure, which leads the listing to show
    // the path instead.
    ui->externalResult = false;   // nothing opens documents, spreadsheets or feeds here
    auto *menu = fProdazhaOP->RxSpeedButton2->menu();
    ASSERT_NE(menu, nullptr);
    for (const char *item : {"MSWord1", "Excell1"}) {
        // Cleared for each item, so that a size of 1 below belongs to this item alone.
        ui->shownFiles.clear();
        QAction *a = menu->findChild<QAction *>(QString::fromLatin1(item));
        ASSERT_NE(a, nullptr) << item;
        a->trigger();
        ASSERT_EQ(ui->shownFiles.size(), 1) << item;
        EXPECT_TRUE(ui->shownFiles[0].path.startsWith(QDir::toNativeSeparators(dir + QStringLiteral("Export/")))) << item;
        EXPECT_GT(QFileInfo(ui->shownFiles[0].path).size(), 0) << item;
        EXPECT_TRUE(ui->shownFiles[0].note.contains(QStringLiteral("не найдена"))) << item;
    }
}

TEST_F(OwnListing, EmptyListGivesTitleAndHeadersOnly)
{
    fProdazhaOP = new TfProdazhaOP;
    fProdazhaOP->show();
    const QStringList t = OdtTexts(ownlisting::Run(fProdazhaOP, true));
    EXPECT_EQ(t, (QStringList{QStringLiteral("П Р О Д А Ж А"), QString(36, QLatin1Char('-'))}));
    const xlsx::ReadBook b = xlsx::Read(ownlisting::Run(fProdazhaOP, false));
    // Row 2 counted from zero is the header row, so nothing follows it.
    EXPECT_EQ(b.sheets.value(0).lastRow(), 2);
    EXPECT_TRUE(b.style(b.sheets.value(0).cell("T3")).border);
    EXPECT_FALSE(b.style(b.sheets.value(0).cell("U3")).border);
}

TEST_F(OwnListing, PresentationOfAnObjectWithItsPhotographs)
{
    sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, KOMNAT, RAYON, ULICA, DOM, ETAZH, ETAZHNOST, CENA, VALUTA, "
                       "TEL1, KOMM, STATUS, DATEINP) values (42, 'кв', 2, 'Центр', 'Ленина', '5', 3, 9, 50000, 'дол', "
                       "'0501112233', '<b>&\"x\"', 'действует', current_timestamp)"));
    // "update or insert ... matching (ID)" works whether or not the fixture already holds that
    // row. Constants 1 and 3 make up the start of the footer.
    sql(QStringLiteral("update or insert into CONST (ID, ZN) values (1, 'Агентство Дом') matching (ID)"));
    sql(QStringLiteral("update or insert into CONST (ID, ZN) values (3, '0441234567') matching (ID)"));
    PhotoPath = dir + QStringLiteral("Photo/");
    // The photo folder is named after the object's TEL1, so it must match the number inserted
    // above.
    const QString folder = PhotoPath + QStringLiteral("0501112233");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/a.jpg"), "JPG"));
    // Covers two things at once: a photograph in a subfolder and an extension in capitals.
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/sub/b.JPG"), "JPG"));
    // Has a picture's name but no picture in it. It is therefore listed with the others, and fails
    // when the document is built.
    QFile broken(folder + QStringLiteral("/c.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    TfPresentationCardPrint d;
    // The source and the number must be set before FormShow, which fills the photo list for that
    // object.
    d.eSRC->setText(QStringLiteral("fProdazhaOP"));
    d.seID->setValue(42);
    d.FormShow();
    ASSERT_EQ(d.lbFoto->count(), 3);
    for (int i = 0; i < d.lbFoto->count(); ++i)
        EXPECT_EQ(d.lbFoto->item(i)->checkState(), Qt::Checked);
    EXPECT_TRUE(d.eFooter->text().startsWith(QStringLiteral("Агентство Дом 0441234567")));
    const QString file = d.BitBtn1Click();
    ASSERT_FALSE(file.isEmpty());
    const QStringList t = OdtTexts(file);
    EXPECT_EQ(t.value(0), QStringLiteral("КОММЕРЧЕСКОЕ ПРЕДЛОЖЕНИЕ ПО ПРОДАЖЕ"));
    EXPECT_TRUE(t.contains(QStringLiteral("Код объекта: 42")));
    EXPECT_TRUE(t.contains(QStringLiteral("Цена продажи: 50000 дол")));
    EXPECT_TRUE(t.contains(QStringLiteral("<b>&\"x\"")));
    // Three photographs are ticked, but the broken one is left out, so 3 - 1 = 2 images are drawn.
    EXPECT_EQ(ZipEntry(file, QStringLiteral("content.xml")).count("<draw:image"), 2);
    EXPECT_TRUE(ZipEntry(file, QStringLiteral("styles.xml")).contains("Агентство Дом"));
    ASSERT_EQ(ui->shownFiles.size(), 1);   // the document's path on screen
    EXPECT_EQ(ui->shownFiles[0].path, QDir::toNativeSeparators(file));
    // the unreadable photograph is named
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("c.jpg")));

    d.chkIDOBJ->setChecked(false);
    EXPECT_FALSE(OdtTexts(d.BitBtn1Click()).contains(QStringLiteral("Код объекта: 42")));

    // an object that is not there: a message and no file
    const int files = int(QDir(dir + QStringLiteral("Export")).entryList(QDir::Files).size());
    TfPresentationCardPrint none;
    none.eSRC->setText(QStringLiteral("fProdazhaOP"));
    // No row has ID 0. The file count taken before must stay the same, and the message is read
    // with last() because earlier ones are still in the list.
    none.seID->setValue(0);
    none.FormShow();
    EXPECT_TRUE(none.BitBtn1Click().isEmpty());
    EXPECT_EQ(int(QDir(dir + QStringLiteral("Export")).entryList(QDir::Files).size()), files);
    EXPECT_TRUE(ui->messages.last().text.contains(QStringLiteral("не найден")));
}
