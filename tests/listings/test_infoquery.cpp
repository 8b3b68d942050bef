// The private-ads browser's statement: which advertisements each search
// control lets through, run against the database, and the text of the
// clauses where their form matters.
#include "app/dm000.h"
#include "listings/infoquery.h"
#include "support/db_fixture.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <functional>

using infoquery::SearchState;

namespace {

// A fixed day keeps the expected results independent of the date on which the tests run.
const QDate kDay(2024, 3, 15);

// The rows below fill this by position, so a field added in the middle shifts every value after
// it. Fields with a default at the end can be left out.
struct Ad {
    QString key;
    QString msg;
    QString tel1, tel2;
    // Variants, so that NULL can be told from 0. Row C has zeros and row D has NULLs, and the
    // "other" deal filter must let both through.
    QVariant ar, pr;
    QString pl;
    QString komnat;
    QString rayon;
    QString ulica;
    // NULL in row D: such a row fails any price limit and comes first when prices rise.
    QVariant cena;
    QString valuta;
    QVariant e1, e2;
    QString f;
    QString link;
    int old = 0;
    int isok = 0;
    QString komm;
    // NULL, 0 and 1 all occur. The "not business" filter drops row D with its 1 and keeps the rows
    // with NULL as well as row B with 0.
    QVariant busines;
    // Ten in the morning of the common day unless a row says otherwise. Rows G and H lie 40 and 41
    // days earlier, so only a search that ignores the period can find them.
    QDateTime when = QDateTime(kDay, QTime(10, 0));
};

// Built once and shared by the tests, which change the database copy and not this list. The
// expected keys further down are worked out from these values, so changing a row means going
// through those tables again.
const QList<Ad> &ads()
{
    static const QList<Ad> list = {
        {"A", "Продам 2к квартиру в центре", "0501111111", "", 0, 1, "кв", "2", "Центр", "Садовая", 50000, "дол", 3,
         9, "1", "http://olx.ua/a", 0, 0, "", QVariant()},
        {"B", "Сдам дом в с. Бровары", "0502222222", "", 1, 0, "дом", "", "~Бровары", "Лесная", 8000, "грн", 1, 2,
         "0", "http://avito.ru/b", 0, 0, "", 0},
        {"C", "Обмен комнаты, новостройка", "0503333333", "", 0, 0, "к", "1", "Подол", "Нижний_Вал", 20000, "дол", 9,
         9, "", "http://site.example/c", 0, 0, "", QVariant()},
        {"D", "Офис 100 процентов", "0504444444", "", QVariant(), QVariant(), "оф", "", "ЦЕНТР", "", QVariant(), "",
         QVariant(), QVariant(), "", "http://site.example/d", 0, 0, "", 1},
        // An intermediary's advertisement (its second number is listed), seen before.
        {"E", "Продам 3к квартиру, центр", "0505555555", "0677777777", 0, 1, "кв", "3", "Центр", "Садовая", 70000,
         "дол", 5, 9, "", "http://site.example/e", 1, 1, "", QVariant()},
        {"F", "Квартира a\"b% рядом '; drop table inet", "0506666666", "", 0, 1, "кв", "4", "Подол", " Садовая ",
         30000, "грн", 2, 5, "", "http://youla.ru/f", 0, 0, "звонил", QVariant()},
        // Another day.
        {"G", "Продам квартиру давно", "0509999999", "", 0, 1, "кв", "1", "Центр", "", 10000, "дол", 1, 5, "",
         "http://site.example/g", 0, 0, "", QVariant(), QDateTime(kDay.addDays(-40), QTime(9, 0))},
        {"H", "Продам квартиру у посредника давно", "0671234567", "0677777777", 0, 1, "кв", "1", "Центр", "", 10000,
         "дол", 1, 5, "", "http://site.example/h", 0, 0, "", QVariant(), QDateTime(kDay.addDays(-41), QTime(9, 0))},
    };
    return list;
}

} // namespace

class InfoQuery : public DbTest {
protected:
    // Ids come from a generator and are not known in advance, so tests name rows by key. run()
    // uses the map backwards, from id to key.
    QHash<QString, int> ids;   // key -> ID

    void SetUp() override
    {
        DbTest::SetUp();
        // No advertisement gets the id 1, which the "или" keywords admit.
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
        for (const Ad &a : ads()) {
            const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
            sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, AR, PR, PL, KOMNAT, RAYON, ULICA, CENA, VALUTA, "
                               "E1, E2, F, LINK, OLD, ISOK, KOMM, BUSINES, DATEINP) values "
                               "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                {id, a.msg, a.tel1, a.tel2, a.ar, a.pr, a.pl, a.komnat, a.rayon, a.ulica, a.cena, a.valuta, a.e1,
                 a.e2, a.f, a.link, a.old, a.isok, a.komm, a.busines, a.when});
            ids.insert(a.key, id);
        }
        // This number is the second phone of rows E and H, so both count as intermediaries
        // although their first numbers are not listed.
        sql(QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {QStringLiteral("0677777777")});
    }

    // The common day with every other control at its default. On its own it lists A, B, C, D and
    // F: E is an intermediary's, while G and H are outside the period.
    SearchState day() const
    {
        SearchState s;
        s.from = kDay;
        s.to = kDay;
        return s;
    }

    // Keys of the ads a statement lists, in its order; fails on a database
    // error, and checks that the count statement agrees.
    QStringList run(const SearchState &s)
    {
        const infoquery::Statement st = infoquery::Build(s);
        QStringList keys;
        QSqlQuery q(dm1->inData);
        try {
            Exec(q, st.sql, st.values);
            while (q.next()) {
                const int id = q.value(QStringLiteral("ID")).toInt();
                // A row the fixture did not insert appears as "?", so it fails the comparison
                // instead of vanishing.
                keys << ids.key(id, QStringLiteral("?"));
            }
            // next() returns false both at the end of the rows and on a failed fetch, so the error
            // is looked at after the loop. Otherwise a broken read would pass for a short list.
            if (q.lastError().type() != QSqlError::NoError)
                ADD_FAILURE() << q.lastError().text().toStdString();
            QSqlQuery c(dm1->inData);
            // The count takes the same bound values in the same order, which works only while both
            // statements carry the same clauses.
            Exec(c, st.countSql, st.values);
            EXPECT_TRUE(c.next());
            EXPECT_EQ(c.value(0).toInt(), keys.size()) << st.countSql.toStdString();
        } catch (const DbError &e) {
            ADD_FAILURE() << e.text().toStdString() << "\n" << st.sql.toStdString();
        }
        return keys;
    }

    // For tests that ask which rows come back and not in what order. Expected strings must list
    // the keys alphabetically.
    static QString sorted(QStringList keys)
    {
        keys.sort();
        return keys.join(QLatin1Char(','));
    }
};

// Every control is tried against the same rows, mostly alone and in a few pairs. Values a control
// cannot use are covered too: a currency of one character or a phone of eight leaves the list as
// it was.
TEST_F(InfoQuery, EachControlLetsThroughItsAds)
{
    // The caption is printed when a case fails, and the function sets just the controls under
    // test.
    struct Case {
        const char *what;
        std::function<void(SearchState &)> set;
        const char *expected;   // keys, sorted
    };
    // Two cases worked through: the price range 10000 to 25000 keeps C at 20000 and drops A at
    // 50000, B at 8000 and D without a price. Floors 2 to 3 keep A on 3 and F on 2, but drop B on
    // 1 and C on 9.
    const QList<Case> cases = {
        {"all, no intermediaries", [](SearchState &) {}, "A,B,C,D,F"},
        {"all with intermediaries", [](SearchState &s) { s.withIntermediaries = true; }, "A,B,C,D,E,F"},
        {"new ads", [](SearchState &s) { s.view = "Новые объекты"; }, "A,B,C,D,F"},
        {"mark view shows intermediaries' marked ads", [](SearchState &s) { s.view = "Ознакомлен"; }, "E"},
        {"no mark", [](SearchState &s) { s.view = "Без меток"; }, "A,B,C,D,F"},
        {"with comment", [](SearchState &s) { s.view = "С комментарием"; }, "F"},
        {"currency", [](SearchState &s) { s.currency = "дол"; }, "A,C"},
        {"currency of other length ignored", [](SearchState &s) { s.currency = "$"; }, "A,B,C,D,F"},
        {"price from", [](SearchState &s) { s.priceFrom = 30000; }, "A,F"},
        {"price range", [](SearchState &s) { s.priceFrom = 10000; s.priceTo = 25000; }, "C"},
        {"floors", [](SearchState &s) { s.floorFrom = 2; s.floorTo = 3; }, "A,F"},
        {"not first or last floor", [](SearchState &s) { s.notEdgeFloors = true; }, "A,F"},
        {"sale", [](SearchState &s) { s.sale = true; }, "A,F"},
        {"rent", [](SearchState &s) { s.rent = true; }, "B"},
        {"other", [](SearchState &s) { s.other = true; }, "C,D"},
        {"sale and rent", [](SearchState &s) { s.sale = s.rent = true; }, "A,B,F"},
        {"sale and other", [](SearchState &s) { s.sale = s.other = true; }, "A,C,D,F"},
        {"rent and other", [](SearchState &s) { s.rent = s.other = true; }, "B,C,D"},
        {"all three deals", [](SearchState &s) { s.sale = s.rent = s.other = true; }, "A,B,C,D,F"},
        {"not business", [](SearchState &s) { s.notBusiness = true; }, "A,B,C,F"},
        {"not a new building", [](SearchState &s) { s.notNewBuilding = true; }, "A,B,D,F"},
        {"no rooms named", [](SearchState &s) { s.rooms[0] = true; }, "B,D"},
        {"one or four rooms", [](SearchState &s) { s.rooms[1] = s.rooms[4] = true; }, "C,F"},
        {"district as written or in capitals", [](SearchState &s) { s.districts = {"Центр"}; }, "A,D"},
        {"two districts", [](SearchState &s) { s.districts = {"Подол", "~Бровары"}; }, "B,C,F"},
        {"keyword in text, district or street",
         [](SearchState &s) { s.keywords = {"центр", "", "", ""}; }, "A,D"},
        {"keywords all", [](SearchState &s) { s.keywords = {"центр", "Продам", "", ""}; }, "A"},
        {"keywords any", [](SearchState &s) { s.keywords = {"центр", "Продам", "", ""}; s.keywordsAny = true; },
         "A,D"},
        {"street keyword without its outer blanks", [](SearchState &s) { s.keywords = {" Садовая ", "", "", ""}; },
         "A,F"},
        {"quote and percent literally", [](SearchState &s) { s.keywords = {"a\"b%", "", "", ""}; }, "F"},
        {"percent alone literally", [](SearchState &s) { s.keywords = {"%", "", "", ""}; }, "F"},
        {"underscore literally", [](SearchState &s) { s.keywords = {"_", "", "", ""}; }, "C"},
        {"quote and semicolon literally", [](SearchState &s) { s.keywords = {"'; drop", "", "", ""}; }, "F"},
        {"keyword longer than any column", [](SearchState &s) { s.keywords = {QString(600, 'x'), "", "", ""}; }, ""},
        {"types", [](SearchState &s) { s.types = {"дом", "оф"}; }, "B,D"},
        {"sites shown", [](SearchState &s) { s.sites = {" olx ", "youla"}; }, "A,F"},
        {"sites hidden", [](SearchState &s) { s.sites = {"olx", "youla"}; s.hideSites = true; }, "B,C,D"},
        {"in town", [](SearchState &s) { s.inTown = true; }, "A,C,D,F"},
        {"out of town", [](SearchState &s) { s.outOfTown = true; }, "B"},
        {"both town boxes", [](SearchState &s) { s.inTown = s.outOfTown = true; }, "A,B,C,D,F"},
        {"with photo", [](SearchState &s) { s.withPhoto = true; }, "A"},
        {"phone of 6 characters: number search", [](SearchState &s) { s.phone = "050999"; }, ""},
        {"phone on any date and view", [](SearchState &s) { s.phone = "0509999999"; s.view = "Избранное"; }, "G"},
        {"phone: intermediaries hidden with + риелторы",
         [](SearchState &s) { s.phone = "0671234567"; s.withIntermediaries = true; }, ""},
        {"phone of 8 characters: ordinary statement", [](SearchState &s) { s.phone = "05099999"; }, "A,B,C,D,F"},
    };
    for (const Case &c : cases) {
        // A fresh state for each case, so a control set by one does not narrow the next.
        SearchState s = day();
        c.set(s);
        EXPECT_EQ(sorted(run(s)), QString::fromUtf8(c.expected)) << c.what;
    }
}

// The period is closed at its start and open at its end: from midnight of the first day up to, but
// not including, midnight after the last day.
TEST_F(InfoQuery, PeriodCoversWholeDaysAndEndsAtTheLastOne)
{
    // Half a second before midnight still belongs to the day. An upper limit of 23:59:59 would
    // lose this row.
    sql(QStringLiteral("update INET set DATEINP=? where ID=?"),
        {QDateTime(kDay, QTime(23, 59, 59, 500)), ids.value("A")});
    // Exactly midnight of the next day, so B drops out of the one-day period.
    sql(QStringLiteral("update INET set DATEINP=? where ID=?"), {QDateTime(kDay.addDays(1), QTime(0, 0)), ids.value("B")});
    // Exactly midnight at the start of the day, so C stays in.
    sql(QStringLiteral("update INET set DATEINP=? where ID=?"), {QDateTime(kDay, QTime(0, 0)), ids.value("C")});
    EXPECT_EQ(sorted(run(day())), QStringLiteral("A,C,D,F"));
    SearchState two = day();
    // With the end moved one day on, B's midnight falls inside the period and the row returns.
    two.to = kDay.addDays(1);
    EXPECT_EQ(sorted(run(two)), QStringLiteral("A,B,C,D,F"));
}

TEST_F(InfoQuery, SortOrders)
{
    // The sort is chosen by its caption, so these strings must match the captions the builder
    // knows.
    struct Case {
        const char *sort;
        const char *order;
    };
    // Currency outweighs the number: F at 30000 in "грн" comes before C at 20000 in "дол" when
    // prices rise. D has neither a currency nor a price and comes first.
    const QList<Case> cases = {
        // Prices sort by currency first: none, "грн", "дол".
        {"Цена по возрастанию", "D,B,F,C,A"},
        {"Цена по убыванию", "A,C,F,B,D"},
    };
    for (const Case &c : cases) {
        SearchState s = day();
        s.sort = QString::fromUtf8(c.sort);
        // Compared unsorted, since the order is what is tested here.
        EXPECT_EQ(run(s).join(QLatin1Char(',')), QString::fromUtf8(c.order)) << c.sort;
    }
    SearchState desc = day();
    // F moves to noon while the other rows of the day stay at ten. Those others tie and may come
    // in any order, so only the first or last place is checked.
    sql(QStringLiteral("update INET set DATEINP=? where ID=?"), {QDateTime(kDay, QTime(12, 0)), ids.value("F")});
    // No sort was chosen, so this also shows that the default puts the newest first.
    EXPECT_EQ(run(desc).first(), QStringLiteral("F"));
    desc.sort = QStringLiteral("Дата по возрастанию");
    EXPECT_EQ(run(desc).last(), QStringLiteral("F"));
}

// Checks the text itself and needs no database. Many controls are set at once, so that their
// clauses have to appear together and in a fixed order.
TEST(InfoQueryText, ClausesInOrderAndValuesBound)
{
    SearchState s;
    s.from = QDate(2024, 1, 2);
    s.to = QDate(2024, 1, 3);
    // This view is where the "old=0 and isok=0" at the head of both statements comes from.
    s.view = QStringLiteral("Новые объекты без меток");
    s.currency = QStringLiteral("грн");
    s.priceFrom = 100;
    s.rooms[2] = true;
    s.notNewBuilding = true;
    s.districts = {QStringLiteral("Центр")};
    // Holds a quote, a percent sign, an underscore and a backslash. The last three have a meaning
    // inside LIKE and must be escaped, while the quote is bound as it is.
    s.keywords = {QStringLiteral("a\"b%_\\"), QString(), QString(), QString()};
    s.types = {QStringLiteral("кв")};
    s.sites = {QStringLiteral("olx")};
    s.withPhoto = true;
    const infoquery::Statement st = infoquery::Build(s);

    // The builder puts each group of clauses on its own line, so the fixed parts can be checked by
    // their place.
    const QStringList lines = st.sql.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral(
        "select inet.*,(select count(*) from msg_portfel where idmsg=inet.id) as kol from inet where  old=0 and isok=0 and dateinp>=? and dateinp<?")));
    EXPECT_EQ(lines.at(1), QString::fromLatin1(infoquery::kIntermediariesClause));
    EXPECT_EQ(lines.last(), QStringLiteral(" ORDER BY DATEINP DESC"));
    // Clause order: currency, price, new building, rooms, districts, keywords, types, sites, photo.
    const QStringList marks = {"VALUTA=", "CENA>=", "новострой", "komnat='2'", "RAYON=", "UPPER(msg) like",
                               "PL=", "link like", "F='1'"};
    qsizetype pos = 0;
    for (const QString &m : marks) {
        // Each search starts where the previous mark was found. A clause that stands too early is
        // therefore not found, gives -1 and fails the check.
        const qsizetype at = st.sql.indexOf(m, pos);
        EXPECT_GE(at, pos) << m.toStdString();
        // After a miss the position stays put, so the remaining marks are still checked and one
        // fault does not fail them all.
        pos = at < 0 ? pos : at;
    }
    // Nothing typed is in the text; everything typed is bound, escaped for LIKE.
    EXPECT_FALSE(st.sql.contains(QStringLiteral("Центр")));
    // A keyword has two places to leak from, so part of it is looked for as well as the district
    // name.
    EXPECT_FALSE(st.sql.contains(QStringLiteral("a\"b")));
    // The percent signs at both ends are added by the builder to match anywhere in the text. Those
    // typed by the agent carry a backslash.
    EXPECT_TRUE(st.values.contains(QVariant(QStringLiteral("%a\"b\\%\\_\\\\%"))));
    // The same pattern in capitals, for the columns compared through UPPER.
    EXPECT_TRUE(st.values.contains(QVariant(QStringLiteral("%A\"B\\%\\_\\\\%"))));
    EXPECT_EQ(st.values.at(0), QVariant(QDateTime(QDate(2024, 1, 2), QTime(0, 0))));
    // The period ends on 3 January, so the bound limit is midnight of 4 January, used with "less
    // than".
    EXPECT_EQ(st.values.at(1), QVariant(QDateTime(QDate(2024, 1, 4), QTime(0, 0))));
    // Values are bound by position, so a clause added without its value, or a value without its
    // clause, would shift all that follow.
    EXPECT_EQ(st.sql.count(QLatin1Char('?')), st.values.size());
    // The count has the same clauses, no sort.
    EXPECT_TRUE(st.countSql.startsWith(QStringLiteral("select count(*) from inet where  old=0 and isok=0")));
    EXPECT_FALSE(st.countSql.contains(QStringLiteral("ORDER BY")));
    EXPECT_EQ(st.countSql.count(QLatin1Char('?')), st.values.size());
    EXPECT_EQ(st.downColumns, QStringList());
    // The default date sort names its column in this list and leaves the other one empty.
    EXPECT_EQ(st.upColumns, QStringList{QStringLiteral("DATEINP")});
}

// A phone of a fitting length puts aside the period, the view and the other filters. What remains
// is the intermediaries clause, the comparison with both phone columns and the chosen sort.
TEST(InfoQueryText, PhoneSearchReplacesTheStatement)
{
    SearchState s;
    s.from = s.to = QDate(2024, 1, 2);
    // The keyword and the intermediaries switch are set to show that they leave no trace: the
    // whole statement is compared below, and the clause that hides intermediaries is still in it.
    s.keywords = {QStringLiteral("дом"), QString(), QString(), QString()};
    s.withIntermediaries = true;
    s.sort = QStringLiteral("Цена по убыванию");
    // Lengths 5, 6, 7, 10 and 12. The length decides and not the kind of characters, as the last
    // one begins with a plus.
    for (const char *typed : {"12345", "123456", "1234567", "1234567890", "+38050123456"}) {
        s.phone = QString::fromLatin1(typed);
        const infoquery::Statement st = infoquery::Build(s);
        EXPECT_TRUE(st.phoneSearch) << typed;
        EXPECT_EQ(st.sql.split(QLatin1Char('\n')),
                  (QStringList{QStringLiteral("select inet.*,(select count(*) from msg_portfel where idmsg=inet.id) "
                                              "as kol from inet where ID+0>0"),
                               QString::fromLatin1(infoquery::kIntermediariesClause),
                               QStringLiteral("and (TEL1=? or TEL2=?)"),
                               QStringLiteral(" ORDER BY INET.VALUTA DESC,INET.CENA DESC")}))
            << typed;
        // The number is bound twice, once for each phone column, and no dates are bound at all.
        EXPECT_EQ(st.values, (QVariantList{s.phone, s.phone}));
    }
    // Lengths 0, 4, 8, 9 and 11 fall between the accepted ones, so the ordinary statement is built
    // and the typed digits start no phone search.
    for (const char *typed : {"", "1234", "12345678", "123456789", "12345678901"}) {
        s.phone = QString::fromLatin1(typed);
        EXPECT_FALSE(infoquery::Build(s).phoneSearch) << typed;
    }
}

TEST(InfoQueryText, HelpersForTypedText)
{
    // The backslash is doubled as well. Left single, it would act as the escape for the letter
    // after it.
    EXPECT_EQ(infoquery::LikeLiteral(QStringLiteral("50%_a\\b")), QStringLiteral("50\\%\\_a\\\\b"));
    // Tabs, line ends and blanks go from both ends, but the blank between the words stays.
    EXPECT_EQ(infoquery::TrimControl(QStringLiteral("\t ул. Мира \r\n")), QStringLiteral("ул. Мира"));
    // The view and sort travel as caption text, so the counts guard against a caption added or
    // lost without the tests being looked at.
    EXPECT_EQ(infoquery::ViewCaptions().size(), 12);
    EXPECT_EQ(infoquery::SortCaptions().size(), 7);
}
