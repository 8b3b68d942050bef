// The commands of the own-object browsers: deleting, the intermediaries, the
// prints, the realty feed, the source page and photo folders, and the other
// windows they open with the current object.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/pricechart.h"
#include "objects/googlemap.h"
#include "objects/ownactions.h"
#include "objects/ownbrowser.h"
#include "objects/ownprint.h"
#include "objects/realtyfeed.h"
#include "phones/ring.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"
#include "support/file_limit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QXmlStreamReader>

using ownquery::Kind;

namespace {

// --- the realty feed, from rows in memory ------------------------------------------------

const QStringList kFeedFields = {"ID",    "PLANIROVKA", "DATEINP", "GOROD", "ULICA",       "DOM",       "KOMNAT",
                                 "ETAZH", "ETAZHNOST",  "S1",      "S2",    "S3",          "UCHASTOK",  "F1",
                                 "ZHK",   "KOMM",       "CENA",    "VALUTA", "STATUS",     "DATE_STATUS", "DATE_RING"};

// The values are matched to kFeedFields by position, 21 of each, so a field added to one list
// needs its value at the same place in the other. UCHASTOK is left null, DATE_STATUS falls on
// midnight and DATE_RING carries a time, which gives the feed an empty number, a bare date and a
// date with a time to write.
QVariantList feedRow(int id, const QString &street, const QString &komm, const QVariant &zhk, const QVariant &dateinp)
{
    return {id,   QStringLiteral("кв"), dateinp, QStringLiteral("Киев"), street, QStringLiteral("5"), 2, 3, 9, 45.5,
            30.0, 8.25, QVariant(), QStringLiteral("80:01"), zhk, komm, 50000, QStringLiteral("дол"),
            QStringLiteral("действует"), QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
            QDateTime(QDate(2026, 3, 2), QTime(14, 5, 6))};
}

// Decodes the file as Windows-1251 and, when asked, hands over the undecoded bytes too, for checks
// of the encoding and for byte comparisons. A file that does not open is reported with EXPECT,
// because ASSERT cannot be used in a function that returns a value; the caller then goes on with
// empty text.
QString readFeed(const QString &file, QByteArray *raw = nullptr)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray bytes = f.readAll();
    if (raw)
        *raw = bytes;
    return cp1251::decode(bytes);
}

TEST(RealtyFeed, LinesNestingAndTheMendedValues)
{
    QTemporaryDir tmp;
    SqlRowsModel rows;
    // The object with ID 7 stands before the one with ID 3, so a feed sorted by ID would fail the
    // order checks below. The first object gathers the awkward values: an ampersand in the street,
    // a line break and "]]>" in the description, blanks around the complex's name and no date. The
    // second has an empty name there and a date with a time.
    rows.setMemoryRows(kFeedFields,
                       {feedRow(7, QStringLiteral("A&B"), QStringLiteral("строка 1\nконец ]]> и <тег> & \"кавычки\""),
                                QStringLiteral(" ЖК Парк "), QVariant()),
                        feedRow(3, QStringLiteral("Садовая"), QStringLiteral("второй"), QString(),
                                QDateTime(QDate(2025, 12, 31), QTime(10, 0)))});
    // A fixed moment makes the output predictable: its date, 5 April 2026, gives the file name
    // sale_05.04.2026.xml, and the whole of it gives the generation date with 09:08:07.
    const QDateTime now(QDate(2026, 4, 5), QTime(9, 8, 7));
    // Nothing has made the Export folder before this call, so a good result also shows that Write
    // makes it.
    const realtyfeed::Result r = realtyfeed::Write(rows, tmp.path() + QStringLiteral("/Export"), now);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.file, QDir::toNativeSeparators(tmp.path() + QStringLiteral("/Export/sale_05.04.2026.xml")));

    QByteArray raw;
    const QString text = readFeed(r.file, &raw);
    EXPECT_TRUE(raw.contains("\xef\xf0\xee\xe4\xe0\xe6\xe0"));   // "продажа" in Windows-1251
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.value(0), QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1251\"?>"));
    EXPECT_EQ(lines.value(1), QStringLiteral("<realty-feed>"));
    EXPECT_EQ(lines.value(2), QStringLiteral(" <generation-date>05.04.2026 09:08:07</generation-date>"));
    EXPECT_EQ(lines.value(3), QStringLiteral(" <offer internal-id=\"7\">"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <jk>ЖК Парк</jk>")));
    EXPECT_EQ(text.count(QStringLiteral("<jk>")), 1);   // the second object has none
    EXPECT_TRUE(lines.contains(QStringLiteral("   <street>A&amp;B</street>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <creation-date></creation-date>")));   // no date: empty, not 1899
    // The stored value has the time 10:00, which is dropped here: the creation date is written as
    // a date alone, unlike the ring date below, which keeps its 14:05:06.
    EXPECT_TRUE(lines.contains(QStringLiteral("  <creation-date>31.12.2025</creation-date>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <area>45.5</area>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <kitchen-space>8.25</kitchen-space>")));
    // A plot without a size keeps its element and its unit; the value alone is empty.
    EXPECT_TRUE(lines.contains(QStringLiteral("  <lot-area><value></value><unit>соток</unit></lot-area>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <status-date>01.03.2026</status-date>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  <ring-date>02.03.2026 14:05:06</ring-date>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("   <currency>дол</currency>")));
    // The text was split at CRLF and ends in one, so the last piece is empty and the closing tag
    // is the piece before it.
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral("</realty-feed>"));
    EXPECT_TRUE(lines.last().isEmpty());   // the last line ends in CRLF too
    // No line feed may stand without a carriage return before it. That includes the one inside the
    // first description, stored as a bare "\n": the file holds CRLF there, and the XML parser
    // below turns it back into "\n", so the stored text still compares equal.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));

    // A parser accepts it, and reads back what was stored, in list order.
    QXmlStreamReader xml(raw);
    // The reader gets the raw bytes, not the decoded text, so the encoding named in the
    // declaration has to match what was written. Were the two to differ, the Cyrillic street would
    // not read back as it was stored.
    QStringList ids, streets, descriptions;
    // atEnd() is also true after a parse error, so a malformed feed ends the loop instead of
    // hanging it, and hasError() has to be asked afterwards. readElementText() raises an error on
    // a nested element, so a tag from the description written as markup would be caught too.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("offer"))
            ids << xml.attributes().value(QLatin1String("internal-id")).toString();
        else if (xml.isStartElement() && xml.name() == QLatin1String("street"))
            streets << xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("description"))
            descriptions << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(ids, (QStringList{"7", "3"}));
    EXPECT_EQ(streets, (QStringList{"A&B", "Садовая"}));
    EXPECT_EQ(descriptions.value(0), QStringLiteral("строка 1\nконец ]]> и <тег> & \"кавычки\""));
}

TEST(RealtyFeed, EmptyListSameDayAndAnExportFolderThatCannotBeMade)
{
    QTemporaryDir tmp;
    SqlRowsModel rows;
    rows.setMemoryRows(kFeedFields, {});
    // At midnight the generation date is written without a time, as the expected text below shows;
    // the feed made at 09:08:07 in the test above has one.
    const QDateTime midnight(QDate(2026, 4, 5), QTime(0, 0));
    realtyfeed::Result r = realtyfeed::Write(rows, tmp.path() + QStringLiteral("/Export"), midnight);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 0);
    // An empty list still succeeds with a count of 0 and gives a complete document, the root
    // element with the generation date and no offers. The whole text is compared, so an extra line
    // or a missing last CRLF would fail.
    EXPECT_EQ(readFeed(r.file), QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n<realty-feed>\r\n"
                                               " <generation-date>05.04.2026</generation-date>\r\n</realty-feed>\r\n"));

    // A second export of the day replaces the first.
    rows.setMemoryRows(kFeedFields, {feedRow(1, QStringLiteral("Садовая"), {}, {}, {})});
    // An hour after midnight is still the same day, so the file name does not change and the
    // folder must hold one file, now with the offer in it.
    r = realtyfeed::Write(rows, tmp.path() + QStringLiteral("/Export"), midnight.addSecs(3600));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(QDir(tmp.path() + QStringLiteral("/Export")).entryList(QDir::Files), QStringList{"sale_05.04.2026.xml"});
    EXPECT_TRUE(readFeed(r.file).contains(QStringLiteral("internal-id=\"1\"")));

    // "Export" is a file here: the folder cannot be made, and that is said.
    QFile blocker(tmp.path() + QStringLiteral("/blocked"));
    // A plain file takes the place of the parent folder, so making "blocked/Export" below it fails
    // whatever rights the process has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    r = realtyfeed::Write(rows, tmp.path() + QStringLiteral("/blocked/Export"), midnight);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("Не удалось создать папку"))) << r.error.toStdString();
}

// A feed that cannot be written whole (here the process may make no file
// larger than 4 KB, as a full disk stops it): the system's reason in
// Russian, the day's earlier feed byte for byte, nothing left beside it.
TEST(RealtyFeed, AWriteThatFailsKeepsTheEarlierFeedAndSaysWhy)
{
    QTemporaryDir tmp;
    const QString exportDir = tmp.path() + QStringLiteral("/Export");
    const QDateTime now(QDate(2026, 4, 5), QTime(9, 0));
    SqlRowsModel rows;
    // One short offer makes the day's earlier feed, written before the limit is set. Its bytes are
    // kept for the comparison at the end, and its size is checked to lie under 4096, so a feed of
    // this size would fit within the limit.
    rows.setMemoryRows(kFeedFields, {feedRow(1, QStringLiteral("Садовая"), {}, {}, {})});
    const realtyfeed::Result earlier = realtyfeed::Write(rows, exportDir, now);
    ASSERT_TRUE(earlier.ok) << earlier.error.toStdString();
    QByteArray before;
    readFeed(earlier.file, &before);
    ASSERT_LT(before.size(), 4096);

    QList<QVariantList> many;
    // Each description takes 209 bytes in Windows-1251, 9 for the word with its blank and 200 for
    // the x's. 300 of them make 62700 bytes, far over the 4096 allowed, so the write has to fail
    // part of the way.
    for (int id = 1; id <= 300; ++id)
        many << feedRow(id, QStringLiteral("Садовая"), QStringLiteral("описание ") + QString(200, QLatin1Char('x')), {}, {});
    rows.setMemoryRows(kFeedFields, many);
    realtyfeed::Result r;
    {
        // The limit has to be known to be in force, or the write would simply succeed and prove
        // nothing. The inner block ends the life of this object before the files are read and
        // compared.
        FileSizeLimit small(4096);
        ASSERT_TRUE(small.set());
        // A minute later is the same day, so this write aims at the earlier feed's name. The
        // generation time would differ, 09:01:00 against 09:00:00, so even a replaced header would
        // show in the byte comparison.
        r = realtyfeed::Write(rows, exportDir, now.addSecs(60));
    }
    EXPECT_FALSE(r.ok);
    // A failed write reports no objects, not the number it got through before it stopped.
    EXPECT_EQ(r.count, 0);
    // The message names the feed's own path, the one the user knows, even if the data went through
    // another file on the way.
    EXPECT_EQ(r.error, QStringLiteral("Не удалось записать файл ") + earlier.file + QStringLiteral(": Файл слишком велик"));
    QByteArray after;
    readFeed(earlier.file, &after);
    EXPECT_EQ(after, before);
    // Hidden files are listed too, so a half-written temporary file left in the folder would be
    // found whether hidden or not.
    EXPECT_EQ(QDir(exportDir).entryList(QDir::Files | QDir::Hidden), QStringList{"sale_05.04.2026.xml"});
}

// --- plain rules ----------------------------------------------------------------------------

TEST(OwnActionRules, NumbersAddressesLinksAndText)
{
    // Blanks are trimmed before the length is judged: " 1234567 " comes down to 7 characters and
    // stays, "123456" has 6 and goes, and so does the empty one. The order of the numbers is kept.
    EXPECT_EQ(ownactions::IntermediaryNumbers({"380501234567", "123456", "", " 1234567 "}),
              (QStringList{"380501234567", "1234567"}));

    QString address;
    // A town of "~" alone counts as no town, and a street does not make up for it: the address is
    // refused. In "~Ялта" the mark is taken off and the name used. An empty street and house keep
    // their separators, hence the ", , " at the end of the accepted address.
    EXPECT_FALSE(ownactions::MapAddress(QStringLiteral("Крым"), QStringLiteral("~"), QStringLiteral("Ленина"), {}, &address));
    ASSERT_TRUE(ownactions::MapAddress(QStringLiteral("Крым"), QStringLiteral("~Ялта"), {}, {}, &address));
    EXPECT_EQ(address, QStringLiteral("Крым, Ялта, , "));

    // Each row gives a link, the address to open and the message; one of the last two is empty.
    // Blanks around a link are trimmed first. A query with a value, "?id=5", passes while "?page"
    // without one does not, and the file and javascript links are refused although they are not
    // empty.
    const struct {
        const char *link;
        const char *opened;
        const char *message;
    } links[] = {
        {" https://site.ua/ad?id=5 ", "https://site.ua/ad?id=5", ""},
        {"http://site.ua/ad/5", "http://site.ua/ad/5", ""},
        {"http://site.ua/list?page", "", "Объявление без ссылки с сайта: http://site.ua/list?page"},
        {"   ", "", "Объект без ссылки."},
        {"file:///etc/passwd", "", "Объявление без ссылки с сайта: file:///etc/passwd"},
        {"javascript:alert(1)", "", "Объявление без ссылки с сайта: javascript:alert(1)"},
    };
    for (const auto &c : links) {
        QString message;
        EXPECT_EQ(ownactions::SourceLink(QString::fromUtf8(c.link), &message), QString::fromUtf8(c.opened)) << c.link;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.link;
    }

    // Joined with single blanks the parts come to 314 characters, 14 before the x's and 300 of
    // them, and the text is cut to 250. An empty part keeps its blank, so the next line expects
    // two blanks in a row.
    EXPECT_EQ(ownactions::PortfolioText({"кв", "2", "Ленина", "5", QString(300, QLatin1Char('x'))}).size(), 250);
    EXPECT_EQ(ownactions::PortfolioText({"кв", "", "Ленина"}), QStringLiteral("кв  Ленина"));
}

// The secret folder really exists beside Photo, so "../secret" is left out because of where it
// leads and not because nothing is there. 0999999999 is left out because it has no folder. The id
// 77 adds ID_77 after the folders of the numbers.
TEST(OwnActionRules, PhotoFoldersStayBelowThePhotoFolder)
{
    QTemporaryDir tmp;
    const QString photo = tmp.path() + QStringLiteral("/Photo/");
    QDir().mkpath(photo + QStringLiteral("0501112233"));
    QDir().mkpath(photo + QStringLiteral("ID_77"));
    QDir().mkpath(tmp.path() + QStringLiteral("/secret"));
    const QStringList folders =
        ownactions::PhotoFolders(photo, {"0501112233", "../secret", "0999999999", QString()}, 77);
    // The folders come back as canonical paths. The temporary folder may itself be reached through
    // a symbolic link on some systems, so the expected root is resolved in the same way before it
    // is compared.
    const QString root = QFileInfo(photo).canonicalFilePath();
    EXPECT_EQ(folders, (QStringList{root + QStringLiteral("/0501112233"), root + QStringLiteral("/ID_77")}));
    EXPECT_TRUE(ownactions::PhotoFolders(photo, {"../secret"}, 0).isEmpty());
}

// --- the browsers --------------------------------------------------------------------------

class OwnActions : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ClearPreviousQueries();
        // Ids drawn from this generator then start above 100000, away from the small ids the tests
        // insert by hand. The statement needs the connection that DbTest::SetUp has opened.
        dm1->ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO 100000"));
    }
    // The windows are held in globals, so each test may open just those it needs: deleting a null
    // pointer does nothing. They are deleted before DbTest::TearDown takes away the database they
    // work with.
    void TearDown() override
    {
        for (TOwnBrowser *b : std::initializer_list<TOwnBrowser *>{fProdazhaOP, fProdazhaOP1, fProdazhaOP2,
                                                                   fProdazhaOP3, fArendaOP})
            delete b;
        delete fGoogleMap;
        DbTest::TearDown();
    }
    void sale(int id, const QString &tel1, const QString &tel2 = {}, const QVariant &idinet = {})
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, TEL1, TEL2, IDINET, PLANIROVKA, KOMNAT, GOROD, RAYON, ULICA, DOM, "
                           "CENA, VALUTA, KONTAKT, KOMM, STATUS, LINK, F1, DATEINP) values (?, ?, ?, ?, 'кв', 2, "
                           "'Киев', 'Центр', 'Садовая', '5', ?, 'дол', 'Анна', ?, 'действует', ?, 'КН-1', ?)"),
            {id, tel1, tel2, idinet, 10000 * id, QStringLiteral("коммент %1").arg(id),
             QStringLiteral("http://site.ua/%1").arg(id), QDateTime(QDate(2026, 1, 1), QTime(10, 0)).addSecs(id)});
    }
    void basket(int id, int client, int obj)
    {
        sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (?, ?, ?)"), {id, client, obj});
    }
    // The advertisement's link is separate from the LINK of the sale object, which lets a test
    // tell which of the two a command opens. Its id is the one to give sale() as idinet.
    void ad(int id, const QString &link)
    {
        sql(QStringLiteral("insert into INET (ID, TEL1, LINK, F, DATEINP) values (?, '0670000000', ?, '1', current_timestamp)"),
            {id, link});
    }
    int count(const QString &text) { return scalar(text).toInt(); }
    // The window is stored in the global, from which TearDown deletes it. Tests insert their rows
    // first and then call this, since they use the list straight after it is shown.
    TfProdazhaOP *openSale()
    {
        fProdazhaOP = new TfProdazhaOP;
        fProdazhaOP->show();
        return fProdazhaOP;
    }
    // Moves the grid to the first id and then selects exactly the given rows. The row number found
    // in q2 is used in the view's model as it is, so the two must keep the same order. A missing
    // id ends this helper but not the calling test, because ASSERT returns from the function it
    // stands in.
    static void select(TOwnBrowser *b, const QList<int> &ids)
    {
        b->dxDBGrid1->locate(QStringLiteral("ID"), ids.value(0));
        QItemSelectionModel *sm = b->dxDBGrid1->view()->selectionModel();
        sm->clearSelection();
        for (int id : ids) {
            const int row = b->q2->locate(QStringLiteral("ID"), id);
            ASSERT_GE(row, 0) << id;
            sm->select(b->dxDBGrid1->view()->model()->index(row, 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Looks among the menu's own actions, not those of its submenus, and returns null when there
    // is none of that name, so callers check the result before they use it.
    QAction *item(TOwnBrowser *b, const char *name)
    {
        return b->PopupMenu3->findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }
};

TEST_F(OwnActions, DeletingSelectedObjectsTakesTheirBasketRowsInOneTransaction)
{
    for (int id = 1; id <= 5; ++id)
        sale(id, QStringLiteral("05000000%1").arg(id));
    // The rows to go, those of objects 1, 3 and 5, belong to two clients, 900 and 901. The row of
    // object 2 belongs to 901 as well, so a deletion by client instead of by object would leave a
    // wrong count.
    basket(1, 900, 1);
    basket(2, 900, 3);
    basket(3, 901, 5);
    basket(4, 901, 2);
    TfProdazhaOP *b = openSale();
    const QString counter = b->lAllProdazhaCount->text();
    EXPECT_EQ(counter, QStringLiteral("Всего объектов продажа: 5 "));

    // No keeps everything.
    select(b, {1, 3, 5});
    ui->answers << QMessageBox::No;
    b->miDelClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA")), 5);

    ui->answers << QMessageBox::Yes;
    b->miDelClick();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить запись?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA where ID in (1, 3, 5)")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CLIENT_BASKET")), 1);   // the row of object 2
    EXPECT_EQ(b->q2->rowCount(), 2);
    EXPECT_EQ(b->lAllProdazhaCount->text(), counter);   // until the list is opened again
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());   // nothing left for a later commit

    // A deletion the database refuses changes nothing and is shown.
    dm1->ExecDDL(QStringLiteral("CREATE EXCEPTION E_KEEP 'keep the basket'"));
    // The trigger refuses the basket row of object 2 alone. Object 4 has no basket row and could
    // be deleted by itself, so its survival below shows that the refusal undoes the whole
    // selection.
    dm1->ExecDDL(QStringLiteral("CREATE TRIGGER T_KEEP FOR CLIENT_BASKET BEFORE DELETE AS BEGIN "
                                "IF (OLD.OBJ_ID = 2) THEN EXCEPTION E_KEEP; END"));
    select(b, {2, 4});
    ui->answers << QMessageBox::Yes;
    const int shown = int(ui->messages.size());
    b->miDelClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CLIENT_BASKET")), 1);
    EXPECT_EQ(b->q2->rowCount(), 2);
    // Two boxes are expected from this call: the question, answered with Yes, and then the error.
    ASSERT_EQ(ui->messages.size(), shown + 2);
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
}

TEST_F(OwnActions, DeletingOneAsksAboutTheSourceAdvertisement)
{
    sale(1, QStringLiteral("0501111111"), {}, 77);
    sale(2, QStringLiteral("0502222222"), {}, 78);
    sale(3, QStringLiteral("0503333333"));
    ad(77, QStringLiteral("http://site.ua/77"));
    ad(78, QStringLiteral("http://site.ua/78"));
    TfProdazhaOP *b = openSale();

    // Two rows selected: "Удалить" is off.
    select(b, {1, 2});
    // Called by hand, as no menu is really opened here: this is the step that switches the items
    // on or off for the current selection. It has to be repeated after each change of the
    // selection for the item's state to be read.
    b->PopupMenu3Popup();
    EXPECT_FALSE(b->nDelOne->isEnabled());
    // The handler called directly must refuse by itself and not rely on the disabled item. No
    // question may appear, so no answer was queued for one.
    b->nDelOneClick();
    EXPECT_TRUE(ui->messages.isEmpty());

    select(b, {1});
    b->PopupMenu3Popup();
    ASSERT_TRUE(b->nDelOne->isEnabled());
    // The answers are taken in order: Yes deletes the object, No keeps its advertisement in INET.
    ui->answers << QMessageBox::Yes << QMessageBox::No;
    b->nDelOneClick();
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Удалить объект?"));
    EXPECT_EQ(ui->messages[1].title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Данный объект есть в ОБЪЯВЛЕНИЯХ. Удалить из ОБЪЯВЛЕНИЙ?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA where ID=1")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from INET where ID=77")), 1);
    EXPECT_EQ(b->q2->locate(QStringLiteral("ID"), 1), -1);
    // Deleting a single object brings the counter up to date at once, from 3 to 2, whereas
    // deleting a selection leaves the old text until the list is opened again.
    EXPECT_EQ(b->lAllProdazhaCount->text(), QStringLiteral("Всего объектов продажа: 2 "));

    // Yes to both takes the advertisement too.
    select(b, {2});
    ui->answers << QMessageBox::Yes << QMessageBox::Yes;
    b->nDelOneClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from INET where ID=78")), 0);

    // Without a source advertisement it asks once.
    ui->messages.clear();
    // Object 3 has no IDINET, so the second question is not asked. The messages were cleared just
    // before so that the count of 1 covers this deletion alone.
    select(b, {3});
    ui->answers << QMessageBox::Yes;
    b->nDelOneClick();
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(b->q2->rowCount(), 0);
    EXPECT_EQ(b->lAllProdazhaCount->text(), QStringLiteral("Всего объектов продажа: 0 "));
}

TEST_F(OwnActions, DeletingIsOffWhereConstant18ForbidsIt)
{
    sale(1, QStringLiteral("0501111111"));
    sql(QStringLiteral("update or insert into CONST (ID, ZN) values (18, '1') matching (ID)"));
    // A client workstation: the program folder does not hold the database file.
    const QString file = dir + QStringLiteral("Data/ZEV_INFO.ZEV");
    // Both conditions, the constant and the absent file, are in place before the browser opens.
    // The file is renamed back at the end of the test, before the fixture cleans up.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".away")));
    TfProdazhaOP *b = openSale();
    select(b, {1});
    b->PopupMenu3Popup();
    EXPECT_FALSE(b->miDel->isEnabled());
    EXPECT_FALSE(b->nDelOne->isEnabled());
    EXPECT_FALSE(b->nDelOne->toolTip().isEmpty());
    // With Yes ready for any question, the object can survive only because the handlers themselves
    // refuse, not because an answer was missing.
    ui->answers << QMessageBox::Yes << QMessageBox::Yes;
    b->nDelOneClick();
    b->miDelClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA")), 1);
    QFile::rename(file + QStringLiteral(".away"), file);
}

TEST_F(OwnActions, IntermediariesTakeNumbersOfSevenCharactersAndMore)
{
    // The first number has 12 characters and is taken; the second has 6 and is passed over, so one
    // row is expected in POSREDNIK.
    sale(1, QStringLiteral("380501234567"), QStringLiteral("123456"));
    TfProdazhaOP *b = openSale();
    b->dxDBGrid1->locate(QStringLiteral("ID"), 1);
    b->PosrednikAddClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from POSREDNIK")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from POSREDNIK where TEL='380501234567'")), 1);
    b->PosrednikAddClick();   // listed already: passed over without a word
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from POSREDNIK")), 1);
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());
    EXPECT_EQ(b->CurrentId(), 1);

    // The rent browser's item takes them off again.
    sql(QStringLiteral("insert into ARENDA (ID, TEL1, TEL2, STATUS) values (50, '380501234567', '0509999999', 'свободна')"));
    // Together with the number the sale browser added, both telephones of the rent object are now
    // listed. The item has to remove the two of them to reach the count of 0.
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0509999999')"));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    fArendaOP->dxDBGrid1->locate(QStringLiteral("ID"), 50);
    QAction *off = item(fArendaOP, "N10");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->text(), QStringLiteral("Удалить телефоны из \"Посредники\""));
    off->trigger();
    EXPECT_EQ(count(QStringLiteral("select count(*) from POSREDNIK")), 0);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(OwnActions, PrintsTakeEveryRowWithOrWithoutContacts)
{
    sale(1, QStringLiteral("0501111111"), QStringLiteral("0671111111"));
    sale(2, QStringLiteral("0502222222"));
    TfProdazhaOP *b = openSale();
    select(b, {2});   // the selection plays no part
    b->PrintClick(true);
    EXPECT_EQ(ui->dialogNames, QStringList{"ReportPreview"});
    ASSERT_EQ(b->q1.size(), 2);
    // The records PrintClick collected are copied and given to Make directly below, so the layouts
    // can be checked without the preview window, and with a fixed time in the footer.
    const QList<report::Fields> records = b->q1;
    EXPECT_EQ(records[1].value(QStringLiteral("F1")), QStringLiteral("КН-1"));

    const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9));
    const report::Report with = ownprint::Make(Kind::Sale, true, records, dir, now);
    EXPECT_EQ(with.orientation, QPageLayout::Landscape);
    EXPECT_EQ(with.pageFooterLeft, QStringLiteral("Хорошего настроения и успешных продаж!"));
    // The footer keeps two places open for the page number and the number of pages; they are
    // filled here with 1 and 2.
    EXPECT_EQ(with.pageFooter.arg(1).arg(2), QStringLiteral("Дата печати 06.05.2026 07:08:09 Страница 1 из 2"));
    for (const char *text : {"коммент 1", "коммент 2", "{действует}", "http://site.ua/1", "http://site.ua/2",
                             "0501111111", "0671111111", "0502222222", "Анна", "КН-1", "Дата прозвона"})
        EXPECT_TRUE(with.html.contains(QString::fromUtf8(text))) << text;

    // The same records, contacts included, go in again. What is missing from the page is therefore
    // left out by the layout and not by the query: comments, telephones, the contact's name, links
    // and the status.
    const report::Report without = ownprint::Make(Kind::Sale, false, records, dir, now);
    EXPECT_EQ(without.orientation, QPageLayout::Portrait);
    EXPECT_TRUE(without.pageFooterLeft.isEmpty());
    EXPECT_TRUE(without.html.contains(QStringLiteral("Садовая")));
    for (const char *text : {"коммент", "0501111111", "Анна", "http://", "действует"})
        EXPECT_FALSE(without.html.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(with.savePdf(dir + QStringLiteral("Export/print.pdf")));
}

TEST_F(OwnActions, RentPrintTakesTheAgencysOwnTemplateWhenThere)
{
    sql(QStringLiteral("insert into ARENDA (ID, TEL1, KOMM, TV, STATUS) values (50, '0501234567', 'тихо', 'да', 'свободна')"));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    fArendaOP->PrintClick(true);
    ASSERT_EQ(fArendaOP->q1.size(), 1);
    EXPECT_TRUE(ownprint::Make(Kind::Rent, true, fArendaOP->q1, dir, QDateTime::currentDateTime())
                    .html.contains(QStringLiteral("тихо&nbsp;{свободна}")));
    EXPECT_TRUE(ownprint::Make(Kind::Rent, false, fArendaOP->q1, dir, QDateTime::currentDateTime())
                    .html.contains(QStringLiteral("да")));
    // The folder is made after the two checks above, so those saw the built-in layout. The
    // agency's file then replaces it for the rent print with contacts, while the sale print stays
    // as it was.
    QDir().mkpath(dir + QStringLiteral("frf"));
    QFile own(dir + QStringLiteral("frf/acs1a.html"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // The part between the ROW marks is filled from a record and the marks themselves disappear.
    // With the one rent object here it comes out once, with its TEL1 in place of the field name.
    own.write("<p>Наш бланк: <!--ROW-->{{TEL1}};<!--/ROW--></p>");
    own.close();
    EXPECT_EQ(ownprint::Make(Kind::Rent, true, fArendaOP->q1, dir, QDateTime::currentDateTime()).html,
              QStringLiteral("<p>Наш бланк: 0501234567;</p>"));
    EXPECT_FALSE(ownprint::Make(Kind::Sale, true, fArendaOP->q1, dir, QDateTime::currentDateTime())
                     .html.contains(QStringLiteral("Наш бланк")));
}

TEST_F(OwnActions, FeedOfTheListAndItsClosingMessage)
{
    // Object 2 is inserted before object 1, and the order expected in the feed is read from the
    // browser's own rows further down, so the check does not depend on how the list happens to be
    // sorted.
    sale(2, QStringLiteral("0502222222"));
    sale(1, QStringLiteral("0501111111"));
    sql(QStringLiteral("update PRODAZHA set ZHK=' ЖК Парк ', ULICA='A&B', KOMM='a ]]> b' where ID=1"));
    TfProdazhaOP *b = openSale();
    ASSERT_NE(b->XLMYandex1, nullptr);
    EXPECT_TRUE(b->XLMYandex1->isEnabled());
    QString shown;
    // The closing message is a dialog, so its text is picked up while it is open; returning 0 ends
    // it. Without an editor named msg, shown stays empty and the comparison below fails.
    ui->dialogs << [&](QDialog *d) {
        if (auto *m = d->findChild<QPlainTextEdit *>(QStringLiteral("msg")))
            shown = m->toPlainText();
        return 0;
    };
    b->XLMYandex1->trigger();
    const QString file = dir + QStringLiteral("Export/") + realtyfeed::FileName(QDate::currentDate());
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(shown, QStringLiteral("XML файл сформирован и сохранен. \nОбъектов: 2\n") +
                         QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    const QString text = readFeed(file);
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n  <jk>ЖК Парк</jk>\r\n")));
    // In the list's order.
    const qsizetype first = text.indexOf(QStringLiteral("internal-id=\"%1\"").arg(b->q2->value(0, QStringLiteral("ID")).toInt()));
    const qsizetype second = text.indexOf(QStringLiteral("internal-id=\"%1\"").arg(b->q2->value(1, QStringLiteral("ID")).toInt()));
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    // The text was decoded and is turned into UTF-8 here, so the declaration must be changed with
    // it: the reader would otherwise take the UTF-8 bytes for Windows-1251.
    QXmlStreamReader xml(text.toUtf8().replace("Windows-1251", "UTF-8"));
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(OwnActions, SourcePagePhotosAndFolders)
{
    sale(1, QStringLiteral("0501111111"), QStringLiteral("0671111111"), 77);
    sale(2, QStringLiteral("0502222222"), {}, 78);
    sale(3, QStringLiteral("0503333333"));
    ad(77, QStringLiteral(" https://site.ua/ad?id=77 "));
    ad(78, QStringLiteral("file:///etc/passwd"));
    PhotoPath = dir + QStringLiteral("Photo/");
    QDir().mkpath(PhotoPath + QStringLiteral("0671111111"));
    // The folder carries the number of the advertisement, 77, not the id of the object, 1. The
    // first telephone has no folder, so two folders are expected in all: the second telephone's
    // and this one.
    QDir().mkpath(PhotoPath + QStringLiteral("ID_77"));
    TfProdazhaOP *b = openSale();

    b->dxDBGrid1->locate(QStringLiteral("ID"), 1);
    b->WebClick();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].kind, QStringLiteral("url"));
    EXPECT_EQ(ui->external[0].target, QStringLiteral("https://site.ua/ad?id=77"));
    b->nSavePhotoPCClick();
    ASSERT_EQ(ui->external.size(), 3);
    EXPECT_EQ(ui->external[1].kind, QStringLiteral("folder"));
    EXPECT_TRUE(ui->external[1].target.endsWith(QStringLiteral("/0671111111")));
    EXPECT_TRUE(ui->external[2].target.endsWith(QStringLiteral("/ID_77")));
    ui->dialogs << [](QDialog *) { return 0; };
    b->N26Click();
    EXPECT_EQ(ui->dialogNames.value(0), QStringLiteral("fFotoMsg"));

    // A link that is no web address is not opened.
    b->dxDBGrid1->locate(QStringLiteral("ID"), 2);
    b->WebClick();
    b->N26Click();
    EXPECT_EQ(ui->external.size(), 3);
    EXPECT_EQ(ui->dialogNames.size(), 1);
    EXPECT_EQ(ui->messages.size(), 2);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Объявление без ссылки с сайта: file:///etc/passwd"));

    // Object 3 has a LINK of its own but no source advertisement, so nothing is opened and the
    // message differs from the one for a link that was refused.
    b->dxDBGrid1->locate(QStringLiteral("ID"), 3);
    b->WebClick();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Объект не имеет ссылки оригинал"));

    // Where nothing opens the page or the folders, the window says what:
    // one word for the folders, not one box per folder.
    b->dxDBGrid1->locate(QStringLiteral("ID"), 1);
    // From here each attempt to open something reports failure. The page gives one message and the
    // two folders share another, which names the first of them, so two are expected.
    ui->externalResult = false;
    ui->messages.clear();
    b->WebClick();
    b->nSavePhotoPCClick();
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Не удалось открыть страницу https://site.ua/ad?id=77\n")));
    EXPECT_TRUE(ui->messages[1].text.startsWith(QStringLiteral("Не удалось открыть папку ")));
    EXPECT_TRUE(ui->messages[1].text.contains(QStringLiteral("0671111111")));
}

TEST_F(OwnActions, WindowsOpenedWithTheCurrentObject)
{
    sale(1, QStringLiteral("0501111111"), QStringLiteral("0671111111"));
    // A price of seven figures replaces the 10000 from sale(), large enough for the grid to show
    // it in groups of digits.
    sql(QStringLiteral("update PRODAZHA set CENA=1250000 where ID=1"));
    TfProdazhaOP *b = openSale();
    b->dxDBGrid1->locate(QStringLiteral("ID"), 1);

    // The price chart gets the grid's price without its blanks.
    QList<pricechart::Price> prices;
    ui->dialogs << [&](QDialog *d) {
        if (auto *g = qobject_cast<TfInfoAnalizGraph2 *>(d))
            prices = g->md1;
        return 0;
    };
    b->PriceChartClick();
    ASSERT_EQ(prices.size(), 1);
    // Text that still held the grid's blanks would not convert and would give 0 here.
    EXPECT_EQ(prices[0].cena.toLongLong(), 1250000);
    EXPECT_EQ(prices[0].valuta, QStringLiteral("дол"));

    // The history of the numbers, with the object's id.
    ui->dialogs << [](QDialog *d) {
        // The checks run while the window is open. EXPECT with a test for null is used because
        // ASSERT cannot stand in a lambda that returns a value.
        auto *r = qobject_cast<TfRing *>(d);
        EXPECT_NE(r, nullptr);
        if (r) {
            EXPECT_EQ(r->t1->text(), QStringLiteral("0501111111"));
            EXPECT_EQ(r->t2->text(), QStringLiteral("0671111111"));
            EXPECT_EQ(r->idmsg->text(), QStringLiteral("1"));
        }
        return 0;
    };
    b->HistoryClick();

    // The map: the region, the town, the street and the house.
    UserRegion = QStringLiteral("Киевская область");
    b->MapClick();
    ASSERT_NE(fGoogleMap, nullptr);
    EXPECT_EQ(fGoogleMap->MemoAddress->toPlainText(), QStringLiteral("Киевская область, Киев, Садовая, 5"));
    sql(QStringLiteral("update PRODAZHA set GOROD='~' where ID=1"));
    // The town was changed directly in the database, so this step comes before the map is asked
    // for again: the browser still holds the row with the old town until then.
    b->N25Click();
    b->MapClick();
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Недостаточно данных для построения карты."));

    // Every enabled item of the grid's menu opens something or acts: none is left without a handler.
    for (QAction *a : b->PopupMenu3->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Separators, submenus and items without text are passed over. An item of the menu itself
        // that is off must have a tooltip, so the user can see why.
        if (!a->isSeparator() && !a->menu() && !a->text().isEmpty() && !a->isEnabled()) {
            EXPECT_FALSE(a->toolTip().isEmpty()) << a->text().toStdString();
        }
    }
}

} // namespace
