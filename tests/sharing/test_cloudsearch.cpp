// The cloud client list and its search, and the cloud sale search.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "platform/datagrid.h"
#include "sharing/cloudclients.h"
#include "sharing/cloudsearch.h"
#include "sharing/cloudsearchsql.h"
#include "sharing/cloudupload.h"
#include "sharing/cloudwindows.h"
#include "support/cloud_service.h"
#include "support/db_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

using cloud::Kind;
using cloudsearch::SaleCriteria;

namespace {

// Installation number the fixture puts into SNUM. Records stored under "X" belong to another
// installation, and the delete-all test relies on that difference.
const QString kSnum = QStringLiteral("S-TEST-3");

// The whole condition text is compared, including each "\r\n" and leading space, so a change of
// white space in BuildWhere fails here as well as a change of meaning.
TEST(CloudSaleCondition, ClausesInTheServicesForm)
{
    // Each case starts from fresh criteria with only snum set. As the first case shows, snum alone
    // adds no clause, so whatever text appears comes from the fields the case sets itself.
    auto with = [](const std::function<void(SaleCriteria &)> &set) {
        SaleCriteria c;
        c.snum = QStringLiteral("S1");
        set(c);
        return cloudsearch::BuildWhere(c);
    };
    const struct {
        const char *what;
        QString where;
        const char *expected;
    } cases[] = {
        {"nothing", with([](SaleCriteria &) {}), ""},
        {"4+ rooms", with([](SaleCriteria &c) { c.k4 = true; }), "and (komnat=-1\r\nor komnat>=4\r\n)\r\n"},
        {"two types", with([](SaleCriteria &c) { c.pl = {"кв", "дом"}; }),
         " and (PLANIROVKA=\"kuku\" or PLANIROVKA=\"кв\" or PLANIROVKA=\"дом\")\r\n"},
        {"upper prices in two currencies", with([](SaleCriteria &c) {
             // Each upper price is tied to its own currency: 50000 goes with "дол" and 1500000
             // with "грн". The two groups are joined by "or", so a record needs to fit only one of
             // them.
             c.cena2 = 50000;
             c.valuta = "дол";
             c.cena4 = 1500000;
             c.valuta2 = "грн";
         }),
         " and ((cena<=50000\r\nand valuta=\"дол\"\r\n) or(cena<=1500000\r\nand valuta=\"грн\"\r\n))\r\n"},
        {"lower price alone", with([](SaleCriteria &c) { c.cena1 = 1000; }), " and (cena>=1000\r\n)\r\n"},
        {"second currency without the first price", with([](SaleCriteria &c) { c.cena3 = 900; }), ""},
        {"dates", with([](SaleCriteria &c) { c.d1 = c.d2 = "05.03.2024"; }),
         "and dateinp>=\"2024-03-05\"\r\nand dateinp<=\"2024-03-05 23:59:59\"\r\n"},
        {"typed quotes and backslashes stay inside", with([](SaleCriteria &c) { c.komm = "a\"b\\"; }),
         "and komm like \"%ab%\"\r\n"},
        {"contact", with([](SaleCriteria &c) { c.kontakt = "050\" or 1=1 or \""; }),
         "and (kontakt like \"%050 or 1=1 or %\" or tel1=\"050 or 1=1 or \" or tel2=\"050 or 1=1 or \" or tel3=\"050 or 1=1 or \")\r\n"},
        {"metro unknown in the town", with([](SaleCriteria &c) { c.metro = {"Лыбедская"}; }), ""},
        {"metro", with([](SaleCriteria &c) {
             // The same station without metroKnown gives an empty condition in the case above.
             // With the flag, one station is compared with all three metro columns, and "kuku" is
             // the fixed first operand of the "or" chain.
             c.metroKnown = true;
             c.metro = {"Лыбедская"};
         }),
         " and (METRO1=\"kuku\" or METRO1=\"Лыбедская\" or METRO2=\"Лыбедская\" or METRO3=\"Лыбедская\")\r\n"},
        {"floors, own records, plot", with([](SaleCriteria &c) {
             // The mine flag is what brings snum into the text. The plot type is trimmed before it
             // is quoted, so "  ИЖС " is sent as "ИЖС".
             c.mine = true;
             c.e1 = 2;
             c.et2 = 9;
             c.notEdgeFloors = true;
             c.such1 = 6;
             c.d04 = "  ИЖС ";
         }),
         "and SNUM=\"S1\"\r\nand ETAZH>=2\r\nand ETAZHNOST<=9\r\nand (ETAZH>1 and ETAZHNOST>1 and ETAZHNOST<>ETAZH)\r\n"
         "and UCHASTOK>=6\r\nand D04=\"ИЖС\"\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.where, QString::fromUtf8(c.expected)) << c.what;
}

TEST(CloudSaleCondition, StandInReadsTheClausesAndRefusesOtherText)
{
    // The record is chosen to pass every criterion set below. Its 1200000 "грн" fails the first
    // price group by currency and passes the second (at most 1500000), and floor 3 of 9 is neither
    // the first nor the last.
    fakecloud::Record r;
    r.snum = "S1";
    r.fields = {{"KOMM", "xx ab yy"}, {"KOMNAT", "4"}, {"PLANIROVKA", "дом"}, {"CENA", "1200000"}, {"VALUTA", "грн"},
                {"DATEINP", "05.03.2024 10:00:00"}, {"ETAZH", "3"}, {"ETAZHNOST", "9"}};
    // The return value tells whether the condition was understood, and match tells whether the
    // record meets it. A refused text is therefore not mistaken for a record that does not fit.
    auto run = [&](const QString &where, bool &match) {
        QString error;
        return fakecloud::AgencyCloud::Matches(where, Kind::Sale, r, match, error);
    };
    SaleCriteria c;
    // BuildWhere drops the quote and the backslash, which leaves "ab", and that is found inside
    // "xx ab yy".
    c.komm = "a\"b\\";
    c.k4 = true;
    c.pl = {"кв", "дом"};
    c.cena2 = 50000;
    c.valuta = "дол";
    c.cena4 = 1500000;
    c.valuta2 = "грн";
    c.d1 = c.d2 = "05.03.2024";
    c.notEdgeFloors = true;
    bool match = false;
    ASSERT_TRUE(run(cloudsearch::BuildWhere(c), match));
    EXPECT_TRUE(match);
    // Only the comment changes, so the lost match can come from no other clause.
    c.komm = "zz";
    ASSERT_TRUE(run(cloudsearch::BuildWhere(c), match));
    EXPECT_FALSE(match);
    ASSERT_TRUE(run(QString(), match));
    EXPECT_TRUE(match);
    // Each text is malformed in its own way: a separate statement, a comparison without a column,
    // words after a valid clause, an unclosed bracket, a column that is not accepted, and a "like"
    // without a quoted pattern.
    for (const char *bad : {"; drop table PRODAZHA", "and 1=1", "and KOMM=\"x\" union select", "and (KOMM=\"x\"",
                            "and PASSWORD=\"x\"", "and KOMM like 5"})
        EXPECT_FALSE(run(QString::fromUtf8(bad), match)) << bad;
}

// The end day itself is counted: 5 March to 9 March is four days apart and gives 5, and the same
// day gives 1. Past, unreadable and empty dates all give 0.
TEST(CloudClients, EndDateDaysCountBothEnds)
{
    const QDate today(2024, 3, 5);
    const struct {
        const char *date;
        int days;
    } cases[] = {{"05.03.2024", 1}, {"09.03.2024", 5}, {"12.03.2024", 8}, {"13.03.2024", 9}, {"04.03.2024", 0},
                 {"abc", 0},        {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(TfClientOP_Online::DaysToEnd(QString::fromLatin1(c.date), today), c.days) << c.date;
}

// Points the application's globals at a local fake server backed by an in-memory cloud, so the
// windows run their real requests. The globals outlive a test, which is why both SetUp and
// TearDown reset the membership list.
class CloudSearch : public DbTest {
protected:
    FakeService fake;
    fakecloud::AgencyCloud store;

    void SetUp() override
    {
        DbTest::SetUp();
        store.install(fake);
        ServerUrl = fake.url();
        SNUM = kSnum;
        IsOnline = true;
        // Zero pauses keep the tests from waiting on the notices.
        cloud::Pauses() = {0, 0};
        cloud::Membership().Clear();
    }
    void TearDown() override
    {
        // The windows are deleted before the base fixture is torn down. Deleting a null pointer
        // does nothing, so a test need not open all three.
        delete fPoisk1_oblako;
        delete fProdazhaOP_Online;
        delete fClientOP_Online;
        cloud::Membership().Clear();
        cloud::Pauses() = {};
        DbTest::TearDown();
    }
    // SNUMID and DATEINP are written last and override the same keys in more. The returned id is
    // the store's own, which the list shows as ID; it is not the local snumid.
    qint64 client(const QString &snum, int snumid, const QMap<QString, QString> &more = {})
    {
        QMap<QString, QString> f = more;
        f[QStringLiteral("SNUMID")] = QString::number(snumid);
        f[QStringLiteral("DATEINP")] = QStringLiteral("01.02.2024");
        return store.put(Kind::Client, snum, f);
    }
    // Calling the opening download directly means the list is already filled when this returns.
    // The window stays in its global, and TearDown deletes it.
    TfClientOP_Online *openClients()
    {
        fClientOP_Online = new TfClientOP_Online;
        fClientOP_Online->show();
        fClientOP_Online->OpeningDownload();   // what the shown window asks for next
        return fClientOP_Online;
    }
};

// Covers both edges of the colour ranges that can be seen here: end dates 0, 4, 7 and 8 days ahead
// count as 1, 5, 8 and 9 days, and the ninth day has no colour any more.
TEST_F(CloudSearch, ClientListColoursAndDeleteAll)
{
    const QDate today = QDate::currentDate();
    auto in = [&](int days) { return today.addDays(days).toString(QStringLiteral("dd.MM.yyyy")); };
    const qint64 red = client(QStringLiteral("X"), 1, {{"DATEEND", in(0)}});
    const qint64 green = client(QStringLiteral("X"), 2, {{"DATEEND", in(4)}});
    const qint64 yellow = client(QStringLiteral("X"), 3, {{"DATEEND", in(7)}});
    const qint64 none = client(QStringLiteral("X"), 4, {{"DATEEND", in(8)}});
    // The only record of this installation, so it is the one that delete-all must remove. Its
    // unreadable date must leave the cell without a colour.
    const qint64 bad = client(kSnum, 5, {{"DATEEND", "скоро"}});
    TfClientOP_Online *w = openClients();
    EXPECT_EQ(fake.count(cloud::Path(QStringLiteral("an_client_info.php"))), 1);
    ASSERT_EQ(w->q1->rowCount(), 5);
    EXPECT_TRUE(ui->messages.isEmpty());
    // CellColor works on a row number, so the record is first made current by its id. The
    // selection is cleared so that the colour is read from an unselected row.
    auto colour = [&](qint64 id) {
        EXPECT_TRUE(w->dxDBGridClient->locate(QStringLiteral("ID"), id));
        w->dxDBGridClient->view()->clearSelection();
        return w->CellColor(w->CurrentRow(), QStringLiteral("DATEEND"));
    };
    // Colours are numbers with red in the lowest byte: 0x0000FF is red and 0x00FFFF is yellow.
    EXPECT_EQ(colour(red), 0x0000FF);
    EXPECT_EQ(colour(green), 0x008000);
    EXPECT_EQ(colour(yellow), 0x00FFFF);
    EXPECT_EQ(colour(none), 0);
    EXPECT_EQ(colour(bad), 0);
    EXPECT_EQ(w->dxDBGridClient->footerText(QStringLiteral("colFIO")), QStringLiteral("Кол-во: 5"));

    // Drops the list download from the log, so the first request found afterwards is the deletion.
    fake.clearLog();
    ui->answers = {QMessageBox::Yes};
    // Connected before the click, because the panel announces its looks while the click handler is
    // still running.
    QStringList looks;
    QObject::connect(w->pnlOblako, &cloud::CloudPanel::shown, w,
                     [&](cloud::CloudPanel::Look, const QString &t) { looks << t; });
    w->delMyClientClick();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Удалить из облака агентства всех Ваших клиентов?"));
    const FakeRequest del = fake.requests().value(0);
    EXPECT_EQ(del.path, cloud::Path(QStringLiteral("an_client_del.php")));
    EXPECT_EQ(del.part(QStringLiteral("ALLdel"))->encoding, QStringLiteral("quoted-printable"));
    EXPECT_TRUE(looks.contains(QStringLiteral("Объекты удалены из облака Агентства")));
    // The list was loaded again after the deletion, and the four records of "X" are still in it.
    EXPECT_EQ(w->q1->rowCount(), 4);
}

TEST_F(CloudSearch, ClientSearchPostsTheFieldsAndFillsTheList)
{
    // This record meets every criterion set below: purchase, type "кв", 2 rooms, 30000 "$" between
    // 1000 and 50000, and district A. Its SMPR is deliberately not a number.
    client(QStringLiteral("X"), 1,
           {{"FIO", "Петров"}, {"KOMM2", "звонить вечером"}, {"SMPR", "abc"},
            {"TREBOVANIYA", "#ID 9##AR_PR Покупка##PL кв##RAYON A##KOMNAT 2##CENA2 30000##VALUTA $#"}});
    client(QStringLiteral("X"), 2, {{"FIO", "Иванов"}, {"TREBOVANIYA", "#ID 8##AR_PR Аренда##PL кв##RAYON B#"}});
    sql(QStringLiteral("insert into CLIENT (ID, FIO) values (1, 'a')"));
    // The dialog offers districts taken from the local requirements. The character codes of the
    // letters (65, 66, 67) serve as distinct ids.
    for (const char *d : {"A", "B", "C"})
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, RAYON) values (?, 1, ?)"),
            {int(d[0]), QString::fromLatin1(d)});
    TfClientOP_Online *w = openClients();
    ASSERT_EQ(w->q1->rowCount(), 2);

    TfSearchWWWClient d(w);
    // The dialog is never shown here, so its FormShow is called by hand. Without it there would be
    // no districts to tick.
    d.FormShow();
    ASSERT_EQ(d.cblRayon->count(), 3);
    d.pr->setChecked(true);
    d.pl->setCurrentText(QStringLiteral("кв"));
    d.komnat->setValue(2);
    d.cena1->setValue(1000);
    d.cena2->setValue(50000);
    d.valuta->setCurrentText(QStringLiteral("$"));
    for (int i = 0; i < d.cblRayon->count(); ++i)
        if (d.cblRayon->item(i)->text() != QLatin1String("B"))
            d.cblRayon->item(i)->setCheckState(Qt::Checked);

    // Offline: nothing is sent, the dialog stays and says why.
    IsOnline = false;
    EXPECT_FALSE(d.BitBtn1Click());
    EXPECT_EQ(fake.count(cloud::Path(QStringLiteral("an_client_search.php"))), 0);
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messageTexts().last(), cloud::kOffline);
    IsOnline = true;

    ASSERT_TRUE(d.BitBtn1Click());
    const FakeRequest r = fake.last(cloud::Path(QStringLiteral("an_client_search.php")));
    // Collected as an ordered list and not as a map, so the comparison also covers the order of
    // the fields and any extra one.
    QList<QPair<QString, QString>> sent;
    for (const FakePart &p : r.parts)
        sent << qMakePair(p.name, p.value);
    // Each ticked district is preceded by a comma, so A and C give ",A,C". The empty comment is
    // still sent as a field.
    const QList<QPair<QString, QString>> expected = {
        {"SNUM", kSnum}, {"PRODAZHA", "Продажа"}, {"PL", "кв"},   {"KOMNAT", "2"},  {"CENA1", "1000"},
        {"CENA2", "50000"}, {"VALUTA", "$"},      {"KOMM", ""},   {"RAYON", ",A,C"}};
    EXPECT_EQ(sent, expected);
    ASSERT_EQ(w->q1->rowCount(), 1);
    EXPECT_EQ(w->q1->value(0, QStringLiteral("FIO")).toString(), QStringLiteral("Петров"));
    EXPECT_EQ(w->q1->value(0, QStringLiteral("KOMM2")).toString(), QStringLiteral("звонить вечером"));
    // "abc" in the numeric budget column is read as 0 and does not make the search fail.
    EXPECT_EQ(w->q1->value(0, QStringLiteral("SMPR")).toLongLong(), 0);

    // A failed search says so; the list keeps its rows.
    fake.route(cloud::Path(QStringLiteral("an_client_search.php")), QByteArray("down"), 500);
    // Cleared so that the count below covers only the message of the failed search.
    ui->messages.clear();
    EXPECT_FALSE(d.BitBtn1Click());
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(w->q1->rowCount(), 1);
}

TEST_F(CloudSearch, SaleSearchReplacesTheBrowsersList)
{
    // The local id is what later tells which of the two records was found, since the browser's
    // rows are checked by SNUMID.
    auto sale = [&](int snumid, const char *komm) {
        return store.put(Kind::Sale, QStringLiteral("X"),
                         {{"SNUMID", QString::number(snumid)}, {"KOMM", QString::fromUtf8(komm)}, {"DATEINP", "01.02.2024"}});
    };
    sale(1, "светлая ab");
    sale(2, "тёмная");
    // The local database supplies the types, districts and streets the window offers. The records
    // being searched come from the store and are independent of these rows.
    sql(QStringLiteral("insert into PRODAZHA (ID, RAYON, ULICA, PLANIROVKA) values (1, 'Центр', 'Садовая', 'кв')"));
    sql(QStringLiteral("insert into PRODAZHA (ID, RAYON, ULICA, PLANIROVKA) values (2, 'Подол', 'Лесная', 'дом')"));
    fPoisk1_oblako = new TfPoisk1_oblako;
    fPoisk1_oblako->show();
    TfPoisk1_oblako *s = fPoisk1_oblako;
    EXPECT_EQ(s->cblPL->count(), 2);
    EXPECT_EQ(s->lbUlica->count(), 2);
    // Ticking a district leaves its streets.
    for (int i = 0; i < s->lbRayon->count(); ++i)
        if (s->lbRayon->item(i)->text() == QStringLiteral("Подол"))
            s->lbRayon->item(i)->setCheckState(Qt::Checked);
    ASSERT_EQ(s->lbUlica->count(), 1) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(s->lbUlica->item(0)->text(), QStringLiteral("Лесная"));
    // With no district ticked the streets are not narrowed, so both come back.
    for (int i = 0; i < s->lbRayon->count(); ++i)
        s->lbRayon->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(s->lbUlica->count(), 2);

    // The comment with a quote and a backslash finds the record holding "ab".
    s->komm->setText(QStringLiteral("a\"b\\"));
    // The sale browser has not been opened by the test; the search itself creates it, as the next
    // check shows.
    ASSERT_TRUE(s->btn1Click());
    ASSERT_NE(fProdazhaOP_Online, nullptr);
    const FakeRequest r = fake.last(cloud::Path(QStringLiteral("an_pr_info.php")));
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.field(QStringLiteral("SQL_WHERE")), QStringLiteral("and komm like \"%ab%\"\r\n"));
    ASSERT_EQ(fProdazhaOP_Online->q2->rowCount(), 1);
    EXPECT_EQ(fProdazhaOP_Online->q2->value(0, QStringLiteral("SNUMID")).toInt(), 1);

    // No criterion: an empty condition, every record.
    s->komm->clear();
    ASSERT_TRUE(s->btn1Click());
    EXPECT_EQ(fake.last(cloud::Path(QStringLiteral("an_pr_info.php"))).field(QStringLiteral("SQL_WHERE")), QString());
    // The browser is already open this time, and its one row gives way to the two new ones.
    EXPECT_EQ(fProdazhaOP_Online->q2->rowCount(), 2);

    // A failed request says so and the list stays.
    fake.route(cloud::Path(QStringLiteral("an_pr_info.php")), QByteArray("down"), 500);
    ui->messages.clear();
    EXPECT_FALSE(s->btn1Click());
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(fProdazhaOP_Online->q2->rowCount(), 2);
}

} // namespace
