// Matching objects to a client's requirements: which rows each store gives,
// the cap, the basket exclusion and "add all", and the window's actions.
#include "app/dm000.h"
#include "clients/clientpodbor.h"
#include "clients/matchsql.h"
#include "listings/adcard.h"
#include "objects/owncards.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QSpinBox>

namespace {

// Keeps the order of the hits and any repeats. The tests rely on both: the order shows how stores
// and requirements are walked, and a repeat shows that two requirements found the same object.
QList<qint64> Ids(const QList<QVariantMap> &hits)
{
    QList<qint64> ids;
    for (const QVariantMap &h : hits)
        ids << h.value(QStringLiteral("ID")).toLongLong();
    return ids;
}

} // namespace

// Fixture for matching at two levels: run() calls the matching directly on the database, and
// openWindow() goes through the window and its buttons. The helpers fill the requirements of one
// client and the stores that are searched, with defaults chosen so that a row fits unless a test
// changes something.
class Matching : public DbTest {
protected:
    // SetUp and several SQL texts below write this number out as 7, so they have to change
    // together.
    const qint64 client = 7;
    void SetUp() override
    {
        DbTest::SetUp();
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, EMAIL, ARC) values (7, 'Клиент', '0501112233', 'a@b.c', 0)"));
    }
    // Deletes the window through the global, which openWindow() sets to the latest one, before the
    // database goes away.
    void TearDown() override
    {
        delete fClientPodbor;
        DbTest::TearDown();
    }
    // An empty room list, an empty currency and a top price of 0 each set no condition. In the
    // tests with 0, objects priced at 50000 are still found.
    void requirement(qint64 id, const QString &arPr, const QString &pl, const QString &komnat, int cena2,
                     const QString &valuta)
    {
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, KOMNAT, CENA2, VALUTA, STATUS) "
                           "values (?, ?, ?, ?, ?, ?, ?, 'действует')"),
            {id, client, arPr, pl, komnat, cena2, valuta});
    }
    // An empty status is stored as null and not as an empty text, so the object counts as one
    // nobody has marked. Rooms are a number here, while advertisements keep them as text.
    void sale(qint64 id, int rooms, const QString &valuta, const QString &status = QString(), int arc = 0,
              int cena = 50000, const QDateTime &date = QDateTime::currentDateTime())
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, KOMNAT, CENA, VALUTA, STATUS, ARC, DATEINP, KOMM) "
                           "values (?, 'кв', ?, ?, ?, ?, ?, ?, 'описание')"),
            {id, rooms, cena, valuta, status.isEmpty() ? QVariant() : QVariant(status), arc, date});
    }
    // A table name cannot be bound as a parameter, so it is joined into the text; the tests pass
    // only literals. Both advertisement tables take the same columns.
    void ad(const char *table, qint64 id, const QString &rooms, const QString &valuta, int pr = 1, int cena = 50000)
    {
        sql(QStringLiteral("insert into ") + QString::fromLatin1(table) +
                QStringLiteral(" (ID, PR, AR, PL, KOMNAT, CENA, VALUTA, DATEINP, MSG, LINK) "
                               "values (?, ?, 0, 'кв', ?, ?, ?, current_timestamp, 'объявление', 'http://ads.example/1?id=1')"),
            {id, pr, rooms, cena, valuta});
    }
    // Turns each stored row into a requirement through RequirementFromRow. The order by ID fixes
    // the order of requirements, and with it the order of the hits.
    QList<clients::MatchRequirement> requirements()
    {
        QList<clients::MatchRequirement> out;
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select * from CLIENT_ORDER where CLIENT_ID=? order by ID"), {client});
        while (q.next()) {
            QVariantMap row;
            // Map keys are case-sensitive, so the field names are brought to upper case whatever
            // the driver returns.
            for (int i = 0; i < q.record().count(); ++i)
                row[q.record().fieldName(i).toUpper()] = q.value(i);
            out << clients::RequirementFromRow(row);
        }
        return out;
    }
    // By default all three stores are searched and the invalid dates set no period.
    clients::MatchResult run(bool own = true, bool inet = true, bool bk = true, const QDate &d1 = {},
                             const QDate &d2 = {})
    {
        return clients::RunMatch(dm1->inData, client, requirements(), own, inet, bk, d1, d2);
    }
    // The matching window for the client, shown; with ads, the
    // advertisements are matched too.
    TfClientPodbor *openWindow(bool ads)
    {
        auto *w = new TfClientPodbor;
        fClientPodbor = w;
        // The client is set before show(), so that the window opens for that client.
        w->ID->setValue(int(client));
        if (ads)
            w->cbInet->setChecked(true);
        w->show();
        return w;
    }
    // The example of the requirement "1,2" rooms up to 60000 dollars.
    void example()
    {
        // Only 101 and 105 get through: 102 is sold, 103 has three rooms, 104 is archived and 106
        // has "12", which contains both wanted digits but is neither number. 107 fits by rooms and
        // price but not by currency, as its store takes "$" literally.
        requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QStringLiteral("1,2"), 60000, QStringLiteral("$"));
        sale(101, 1, QStringLiteral("дол"));                                   // A
        sale(102, 2, QStringLiteral("дол"), QStringLiteral("продана"));        // B
        sale(103, 3, QStringLiteral("дол"));                                   // C
        sale(104, 1, QStringLiteral("дол"), QString(), 1);                     // D archived
        ad("INET", 105, QStringLiteral("2"), QStringLiteral("дол"));           // E
        ad("INET", 106, QStringLiteral("12"), QStringLiteral("дол"));          // F: not "1" nor "2"
        ad("INET_BK", 107, QStringLiteral("1"), QStringLiteral("дол"));        // G
    }
};

TEST_F(Matching, FindsTheSaleAndThePrivateAdThatFit)
{
    example();
    const clients::MatchResult r = run();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_FALSE(r.capped);
    // Own objects come before advertisements.
    EXPECT_EQ(Ids(r.hits), (QList<qint64>{101, 105}));
    ASSERT_EQ(r.hits.size(), 2);
    EXPECT_EQ(r.hits[0].value(QStringLiteral("SRC")).toString(), QStringLiteral("Мои объекты"));
    EXPECT_EQ(r.hits[0].value(QStringLiteral("AR_PR")).toString(), QStringLiteral("Продажа"));
    EXPECT_EQ(r.hits[1].value(QStringLiteral("SRC")).toString(), QStringLiteral("Частные объявления"));
    EXPECT_EQ(r.hits[1].value(QStringLiteral("KOMM")).toString(), QStringLiteral("объявление"));
    // The advertisement was stored with the current time, but a hit carries the date alone.
    EXPECT_EQ(r.hits[1].value(QStringLiteral("DATEINP")).toDateTime().time(), QTime(0, 0));
}

TEST_F(Matching, CurrencyAndRentRules)
{
    // A "$" requirement: own objects and private ads in "дол" or "$", the
    // no-commission ads only in "$" as written.
    requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QString(), 0, QStringLiteral("$"));
    sale(201, 1, QStringLiteral("$"));
    sale(202, 1, QStringLiteral("грн"));
    ad("INET_BK", 203, QStringLiteral("1"), QStringLiteral("$"));
    ad("INET_BK", 204, QStringLiteral("1"), QStringLiteral("дол"));
    // A rent requirement lists a rent object whatever its status.
    requirement(2, QStringLiteral("Аренда"), QStringLiteral("кв"), QStringLiteral("2"), 0, QString());
    // 'сдана' is the counterpart of the 'продана' that keeps a sale out of the result in the
    // example, and here the object must still be listed.
    sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, KOMNAT, CENA, VALUTA, STATUS, S, DATEINP) "
                       "values (205, 'кв', 2, 300, 'дол', 'сдана', 45.7, current_timestamp)"));
    const clients::MatchResult r = run();
    // The walk goes by store first and by requirement inside it: 201 for the purchase and 205 for
    // the rent, both own objects, then the advertisement 203 for the purchase.
    EXPECT_EQ(Ids(r.hits), (QList<qint64>{201, 205, 203}));
    ASSERT_EQ(r.hits.size(), 3);
    // The area 45.7 arrives as 45, cut and not rounded. The conversion here would round 45.7 up to
    // 46, so the fraction was dropped earlier, in the matching.
    EXPECT_EQ(r.hits[1].value(QStringLiteral("S1")).toLongLong(), 45);
    EXPECT_EQ(r.hits[1].value(QStringLiteral("STATUS")).toString(), QStringLiteral("сдана"));
}

// Three sales around 10 March 2026 mark both edges of a period given in whole days.
TEST_F(Matching, PeriodIncludesItsLastDay)
{
    requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QString(), 0, QString());
    const QDate day(2026, 3, 10);
    // With a bound at the start of the last day, this sale of 18:30 would be lost.
    sale(301, 1, QStringLiteral("дол"), QString(), 0, 1, QDateTime(day, QTime(18, 30)));
    // The first moment after the period: it must stay out although it is the very next midnight.
    sale(302, 1, QStringLiteral("дол"), QString(), 0, 1, QDateTime(day.addDays(1), QTime(0, 0)));
    sale(303, 1, QStringLiteral("дол"), QString(), 0, 1, QDateTime(day.addDays(-1), QTime(23, 59)));
    EXPECT_EQ(Ids(run(true, false, false, day, day).hits), (QList<qint64>{301}));
    // Without an end date the period is open, so 302 joins, while 303 from the evening before
    // stays out.
    EXPECT_EQ(Ids(run(true, false, false, day, {}).hits), (QList<qint64>{301, 302}));
}

TEST_F(Matching, RoomTextThatIsNotNumbersIsHarmless)
{
    // Items are split at commas and trimmed; the "x" and the empty item between two commas are
    // dropped without spoiling the rest.
    EXPECT_EQ(clients::RoomTokens(QStringLiteral("1, 2,x,,3"), true), (QStringList{"1", "2", "3"}));
    // There is no comma, so the whole text is one item, and as it is not a number nothing remains.
    EXPECT_EQ(clients::RoomTokens(QStringLiteral("1) or (1=1"), true), QStringList());
    requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QStringLiteral("1) or (1=1"), 0, QString());
    // The quotes in the type are part of a value to compare with. The empty error text below shows
    // that they do not break the statement.
    requirement(2, QStringLiteral("Покупка"), QStringLiteral("кв' or '1"), QStringLiteral("1,2"), 0,
                QStringLiteral("$"));
    sale(401, 3, QStringLiteral("дол"));
    ad("INET", 402, QStringLiteral("3"), QStringLiteral("дол"));
    const clients::MatchResult r = run();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // The bad room text sets no room condition for own objects and matches
    // no advertisement; the quoted type matches nothing.
    EXPECT_EQ(Ids(r.hits), (QList<qint64>{401}));
}

// Uses the same hits twice to show that what is in the basket is neither found nor added again.
TEST_F(Matching, AddAllStoresTheHitsAndTheyAreNotFoundAgain)
{
    example();
    const clients::MatchResult r = run();
    EXPECT_EQ(clients::AddAllToBasket(dm1->qTemp, dm1->IBTransaction, client, Ids(r.hits), QDate::currentDate()), 2);
    // Entries made this way are dated by the day, at midnight.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_BASKET where CLIENT_ID=7 and OBJ_ID in (101, 105) "
                                    "and DATEINP=?"),
                     {QDateTime(QDate::currentDate(), QTime(0, 0))})
                  .toInt(),
              2);
    // Both hits are now in this client's basket, and the matching leaves such objects out.
    EXPECT_TRUE(run().hits.isEmpty());
    // Again: already there, skipped without an error.
    EXPECT_EQ(clients::AddAllToBasket(dm1->qTemp, dm1->IBTransaction, client, Ids(r.hits), QDate::currentDate()), 0);
}

TEST_F(Matching, AddAllSaysHowManyWereAddedAndHowManyWereThere)
{
    example();
    auto *w = openWindow(true);
    // With no list to add, the command points to the button that makes one.
    w->N4Click();   // nothing matched yet
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("\"Начать подбор\"")));
    w->bbSearchClick();
    ASSERT_EQ(w->Hits().size(), 2);
    // Stored behind the window's back: its list still has both hits, 101 and 105, when "add all"
    // runs.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (900001, 7, 105)"));
    ui->messages.clear();
    w->N4Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Добавлено в корзину: 1.\nУже были в корзине: 1.")});
    // One entry from the statement above and one from the command.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_BASKET where CLIENT_ID=7")).toInt(), 2);
}

TEST_F(Matching, AddAllCountsObjectsNotRows)
{
    // Two requirements that the same three objects fit: six rows, three objects.
    requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QString(), 0, QString());
    requirement(2, QStringLiteral("Покупка"), QStringLiteral("кв"), QStringLiteral("1"), 0, QString());
    for (const qint64 id : {201, 202, 203})
        sale(id, 1, QStringLiteral("дол"));
    auto *w = openWindow(false);
    w->bbSearchClick();
    // Within one store the hits follow the requirements, so the same three IDs come twice.
    ASSERT_EQ(Ids(w->Hits()), (QList<qint64>{201, 202, 203, 201, 202, 203}));
    // One of them reaches the basket meanwhile.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (900001, 7, 202)"));
    ui->messages.clear();
    w->N4Click();
    // Of three different objects one was there and two are new. Counting rows would turn the
    // repeated hits of 201 and 203 into objects already present.
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Добавлено в корзину: 2.\nУже были в корзине: 1.")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_BASKET where CLIENT_ID=7")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(distinct OBJ_ID) from CLIENT_BASKET where CLIENT_ID=7")).toInt(), 3);
    // Again: all three are there.
    ui->messages.clear();
    w->N4Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Добавлено в корзину: 0.\nУже были в корзине: 3.")});
}

// Checks both sides of the limit of 100 with the same 99 sales: two requirements go over it, one
// stays just below.
TEST_F(Matching, WindowShowsTheCapMessageOnceAt100)
{
    requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QString(), 0, QString());
    requirement(2, QStringLiteral("Покупка"), QStringLiteral("кв"), QString(), 0, QString());
    for (int i = 0; i < 99; ++i)
        sale(1000 + i, 1, QStringLiteral("дол"));
    auto *w = openWindow(false);
    // Two requirements over 99 objects: 198 hits found, 100 listed, one message.
    w->bbSearchClick();
    // The 99 hits of the first requirement and one of the second fill the list.
    EXPECT_EQ(w->Hits().size(), 100);
    EXPECT_EQ(ui->messageTexts(), QStringList{clients::kMatchTooMany});
    EXPECT_EQ(w->dxDBGrid2->footerText(QStringLiteral("dxDBGrid2SRC")), QStringLiteral("Кол-во: 100"));
    // One requirement over 99: no message.
    sql(QStringLiteral("delete from CLIENT_ORDER where ID=2"));
    delete w;
    w = openWindow(false);
    ui->messages.clear();
    w->bbSearchClick();
    EXPECT_EQ(w->Hits().size(), 99);
    EXPECT_TRUE(ui->messages.isEmpty());
    // Dropping a hit takes it off the list only.
    w->dxDBGrid2->setCurrentRow(0);
    // Remembered so that the check after the removal can tell that the row itself went and another
    // took its place.
    const qint64 first = w->HitValue(0, QStringLiteral("ID")).toLongLong();
    w->N1Click();
    EXPECT_EQ(w->Hits().size(), 98);
    EXPECT_NE(w->HitValue(0, QStringLiteral("ID")).toLongLong(), first);
    // The hits and the rows behind the grid are separate, and a removal has to keep them in step.
    EXPECT_EQ(w->mdPodbor->rowCount(), 98);
}

// "Начать подбор" with nothing to search for says so and leaves the list
// empty; a search with no store ticked, or that simply finds nothing, empties
// the list and says nothing.
TEST_F(Matching, SearchWithNothingToMatchOnSaysWhy)
{
    // Each case pairs a set of deals with the stores ticked or not. The message depends on the
    // requirements alone; the stores never cause one.
    const struct {
        const char *name;
        QStringList deals;   // the client's requirements, by deal
        bool stores;         // "Мои объекты" and "Частные объявления" ticked, else none
        QString message;     // empty: none
    } cases[] = {
        {"no requirements", {}, true, clients::kMatchNoRequirements},
        {"a deal the matching does not know", {QStringLiteral("Обмен"), QString()}, true,
         clients::kMatchNoRequirements},
        {"no requirements and no store", {}, false, clients::kMatchNoRequirements},
        {"no store ticked", {QStringLiteral("Покупка")}, false, QString()},
        {"nothing fits", {QStringLiteral("Аренда"), QStringLiteral("Обмен")}, true, QString()},
    };
    sale(101, 1, QStringLiteral("дол"));   // fits every "Покупка" below: found when the stores are searched
    for (const auto &c : cases) {
        // Each case starts without requirements, which also lets the IDs begin at 1 again.
        sql(QStringLiteral("delete from CLIENT_ORDER"));
        for (int i = 0; i < c.deals.size(); ++i)
            requirement(i + 1, c.deals[i], QStringLiteral("кв"), QString(), 0, QString());
        // Closes the window of the case before. A new one is opened after the requirements are
        // written, so it cannot work with old ones.
        delete fClientPodbor;
        auto *w = openWindow(c.stores);
        // Set both ways, because openWindow() only ticks the advertisements and leaves this box as
        // the window has it.
        w->cbMyObj->setChecked(c.stores);
        ui->messages.clear();
        w->bbSearch->click();
        EXPECT_EQ(ui->messageTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.name;
        EXPECT_TRUE(w->Hits().isEmpty()) << c.name;
        EXPECT_EQ(w->dxDBGrid2->footerText(QStringLiteral("dxDBGrid2SRC")), QStringLiteral("Кол-во: 0")) << c.name;
    }
    // After a search that found something, clearing the stores empties the list.
    sql(QStringLiteral("delete from CLIENT_ORDER"));
    requirement(1, QStringLiteral("Покупка"), QStringLiteral("кв"), QString(), 0, QString());
    delete fClientPodbor;
    auto *w = openWindow(false);
    w->bbSearch->click();
    // The list must really hold something first, or the emptiness checked below would prove
    // nothing.
    ASSERT_EQ(Ids(w->Hits()), QList<qint64>{101});
    w->cbMyObj->setChecked(false);
    ui->messages.clear();
    w->bbSearch->click();
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_TRUE(w->Hits().isEmpty());
    EXPECT_EQ(w->dxDBGrid2->footerText(QStringLiteral("dxDBGrid2SRC")), QStringLiteral("Кол-во: 0"));
}

// Takes an own object and an advertisement through opening the card, opening the source page and
// adding to the basket. Each command acts on the current row, so the row chosen last carries over
// to the next step.
TEST_F(Matching, WindowActionsOnAHit)
{
    example();
    auto *w = openWindow(true);
    w->bbSearchClick();
    ASSERT_EQ(w->Hits().size(), 2);
    // The own object's card and the advertisement's card both open, with
    // the hit's id.
    struct Opened {
        QString kind;
        int id = 0;
    };
    QList<Opened> opened;
    // One handler for each card to come. Both are alike and tell the card by its class; a dialog
    // of another class adds nothing, and the size check below then fails.
    for (int i = 0; i < 2; ++i)
        ui->dialogs << [&opened](QDialog *d) {
            if (auto *own = qobject_cast<TfProdazhaAdd *>(d))
                opened << Opened{QStringLiteral("own"), own->seID->value()};
            else if (auto *ad = qobject_cast<TfMsgCard *>(d))
                opened << Opened{QStringLiteral("ad"), ad->id->value()};
            return 0;
        };
    // Row 0 is the sale 101 and row 1 the advertisement 105, in the order of the search.
    for (int row : {0, 1}) {
        w->dxDBGrid2->setCurrentRow(row);
        EXPECT_TRUE(w->nOpenCard->isEnabled()) << row;
        w->nOpenCardClick();
    }
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].kind, QStringLiteral("own"));
    EXPECT_EQ(opened[0].id, 101);
    EXPECT_EQ(opened[1].kind, QStringLiteral("ad"));
    EXPECT_EQ(opened[1].id, 105);
    // Forgets the two cards, so that the later checks count only dialogs opened by the basket
    // command.
    ui->dialogNames.clear();
    // The source page opens through the seam.
    w->Web1Click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].target, QStringLiteral("http://ads.example/1?id=1"));
    // Where no browser opens it, the window says which page.
    ui->externalResult = false;
    ui->messages.clear();
    w->Web1Click();
    ui->externalResult = true;
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Не удалось открыть страницу http://ads.example/1?id=1\n")));
    ui->messages.clear();
    // Adding one hit that is already in the basket: the message, no dialog.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (1, 7, 105)"));
    w->N2Click();
    EXPECT_EQ(ui->messageTexts().last(), clients::kBasketDuplicate);
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    // A new one opens the basket dialog for the pair.
    w->dxDBGrid2->setCurrentRow(0);
    w->N2Click();
    EXPECT_EQ(ui->dialogNames.size(), 1);
}

// Checks the link rule by itself, without a window or a database. An empty message means that the
// link may be opened; otherwise the message tells the user why not and repeats the link if there
// is one.
TEST(MatchingLinks, OnlyWebAddressesOpen)
{
    const struct {
        const char *link;
        bool opens;
        const char *message;
    } cases[] = {
        {"http://a.example/x?id=5", true, ""},
        {" https://a.example/ ", true, ""},
        {"http://a.example/x?5", false, "Объявление без ссылки с сайта: http://a.example/x?5"},
        {"   ", false, "Объявление без ссылки."},
        {"file:///etc/passwd", false, "Объявление без ссылки с сайта: file:///etc/passwd"},
        {"javascript:alert(1)", false, "Объявление без ссылки с сайта: javascript:alert(1)"},
    };
    for (const auto &c : cases) {
        // Made anew for each case, so an address from an earlier case cannot make a refused one
        // look filled in.
        QUrl url;
        const QString msg = clients::CheckSourceLink(QString::fromUtf8(c.link), &url);
        EXPECT_EQ(msg, QString::fromUtf8(c.message)) << c.link;
        // The address is handed over only together with an empty message; a refused link leaves it
        // empty or invalid.
        EXPECT_EQ(url.isValid() && !url.isEmpty(), c.opens) << c.link;
    }
}
