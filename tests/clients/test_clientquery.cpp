// The register's statements: default list with counts and the first
// requirement, quick search, search dialog, deadline colours.
#include "app/dm000.h"
#include "clients/clientsearch.h"
#include "clients/clientsql.h"
#include "support/db_fixture.h"

#include <QFile>
#include <QSqlQuery>

// Builds small sets of clients, requirements and basket rows, runs the statements the clients
// module generates, and checks which rows come back. The fixture helpers insert rows directly with
// ids chosen by the test, so the expected results can be written as plain id lists. A statement
// carries its SQL together with the values to bind, and both must be passed on together when it is
// run or counted. The deadline and delete-rule tests at the end need no database and call their
// functions directly.
class ClientQuery : public DbTest {
protected:
    // Pads the phone list to six entries, because the insert reads t[0] to t[5] whatever the
    // caller gave. Missing dates stay invalid variants and are not turned into text, unlike KOMM1
    // and STATUS.
    void client(int id, const QString &fio, const QStringList &tels = {}, int arc = 0, const QVariantMap &more = {})
    {
        QStringList t = tels;
        while (t.size() < 6)
            t << QString();
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, TEL2, TEL3, TEL4, TEL5, TEL6, ARC, KOMM1, STATUS, DATEINP, "
                           "DATEEND) values (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
            {id, fio, t[0], t[1], t[2], t[3], t[4], t[5], arc, more.value(QStringLiteral("KOMM1")).toString(),
             more.value(QStringLiteral("STATUS")).toString(), more.value(QStringLiteral("DATEINP")),
             more.value(QStringLiteral("DATEEND"))});
    }
    // The currency is fixed to 'дол', which the T3 check of the default list relies on.
    void order(int id, int client, const QString &pl, const QString &rayon, int cena2)
    {
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, PL, RAYON, CENA2, VALUTA) values (?,?,?,?,?,'дол')"),
            {id, client, pl, rayon, cena2});
    }
    // Keeps the order and the repeats of the result. Comparing with a list therefore also checks
    // the sorting, and a client returned twice fails the test.
    QList<int> ids(const clients::Statement &st)
    {
        QSqlQuery q(dm1->inData);
        Exec(q, st.sql, st.values);
        QList<int> out;
        while (q.next())
            out << q.value(QStringLiteral("ID")).toInt();
        return out;
    }
};

TEST_F(ClientQuery, DefaultListCountsAndFirstRequirement)
{
    client(1, QStringLiteral("А"));
    client(2, QStringLiteral("Б"));
    client(3, QStringLiteral("Архивный"), {}, 1);
    // Requirement 20 is inserted before 10 on purpose: the first requirement is the one with the
    // lowest id, so T0 to T3 must come from 10 (кв, Центр, 50000).
    order(20, 1, QStringLiteral("дом"), QStringLiteral("Ирпень"), 90000);
    order(10, 1, QStringLiteral("кв"), QStringLiteral("Центр"), 50000);
    // Two basket rows beside two requirements: counting over a plain join of both tables would
    // give 2 x 2 = 4, while each count has to be 2.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (1, 1, 501)"));
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (2, 1, 502)"));
    QSqlQuery q(dm1->inData);
    const clients::Statement st = clients::DefaultClientList();
    Exec(q, st.sql, st.values);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(q.value(QStringLiteral("KOL_BASKET")).toInt(), 2);
    EXPECT_EQ(q.value(QStringLiteral("KOL_ORDER")).toInt(), 2);
    EXPECT_EQ(q.value(QStringLiteral("T0")).toString(), QStringLiteral("кв"));
    EXPECT_EQ(q.value(QStringLiteral("T1")).toString(), QStringLiteral("Центр"));
    EXPECT_EQ(q.value(QStringLiteral("T2")).toInt(), 50000);
    EXPECT_EQ(q.value(QStringLiteral("T3")).toString(), QStringLiteral("дол"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(QStringLiteral("ID")).toInt(), 2);
    EXPECT_EQ(q.value(QStringLiteral("KOL_ORDER")).toInt(), 0);
    // A client without requirements still has to be listed; its requirement columns may be null or
    // empty.
    EXPECT_TRUE(q.value(QStringLiteral("T0")).isNull() || q.value(QStringLiteral("T0")).toString().isEmpty());
    EXPECT_FALSE(q.next());   // the archived client is hidden
}

TEST_F(ClientQuery, QuickSearchForms)
{
    client(12, QStringLiteral("Двенадцать"));
    client(15, QStringLiteral("Пятнадцать"));
    client(380, QStringLiteral("Триста"));
    // The number sits in the last phone field, so a search that stops before TEL6 would miss this
    // client.
    client(400, QStringLiteral("Номер"), {QString(), QString(), QString(), QString(), QString(), QStringLiteral("+380501112233")});
    client(401, QStringLiteral("Архив"), {QStringLiteral("0380123")}, 1);
    client(402, QStringLiteral("Другой"), {QStringLiteral("0501112233")});
    client(403, QStringLiteral("Процент"), {QStringLiteral("50%")});

    struct Case {
        const char *text;
        QList<int> ids;
    };
    // A comma makes the text a list of ids only: phones of 400, 401 and 402 contain "12", yet
    // "12,15" finds just 12 and 15. Without a comma, "380" matches the id 380 and also the phones
    // of 400 and 401, the latter archived. With the plus sign only the phone of 400 matches.
    const Case cases[] = {
        {"12,15", {12, 15}},
        {" 12 , 15 ,", {12, 15}},
        {"380", {380, 400, 401}},
        {"+380", {400}},
        {"Иван", {}},      // names are found by the search dialog
        {"%", {403}},       // a percent sign is only itself
        {"_", {}},
    };
    for (const Case &c : cases) {
        const clients::QuickSearch qs = clients::QuickSearchStatement(QString::fromUtf8(c.text));
        ASSERT_TRUE(qs.error.isEmpty()) << c.text;
        EXPECT_EQ(ids(qs.statement), c.ids) << c.text;
        // The register's count below the list: the same clients, the same values.
        EXPECT_EQ(scalar(clients::ClientListCount(qs.statement.sql), qs.statement.values).toInt(), c.ids.size())
            << c.text;
    }
    // One bad entry rejects the whole text, so the valid 12 in "12,abc" is not searched alone. A
    // lone comma holds no number, and 99999999999 does not fit a 32-bit id. The error comes with
    // an empty statement, leaving nothing to run.
    for (const char *bad : {"12,abc", "1) or (1=1", ",", "12,99999999999", "1;drop"}) {
        const clients::QuickSearch qs = clients::QuickSearchStatement(QString::fromUtf8(bad));
        EXPECT_EQ(qs.error, clients::kQuickSearchHint) << bad;
        EXPECT_TRUE(qs.statement.sql.isEmpty()) << bad;
    }
    // Blank text also gives no SQL, so callers have to check for an empty statement before running
    // it.
    EXPECT_TRUE(clients::QuickSearchStatement(QStringLiteral("  ")).statement.sql.isEmpty());
    // Longer than any id: only the numbers are searched.
    EXPECT_EQ(ids(clients::QuickSearchStatement(QStringLiteral("05011122334455667788")).statement), QList<int>{});
}

TEST_F(ClientQuery, SearchDialogFields)
{
    // Taken once, so the rows and the search bounds below are counted from the same day.
    const QDate today = QDate::currentDate();
    client(1, QStringLiteral("О\"Нил"), {QStringLiteral("0501112233")}, 0,
           {{QStringLiteral("DATEINP"), QDateTime(today.addDays(-2), QTime(18, 30))},
            {QStringLiteral("STATUS"), QStringLiteral("Договор")}, {QStringLiteral("KOMM1"), QStringLiteral("100% оплата")}});
    client(2, QStringLiteral("Иванов"), {QString(), QStringLiteral("0672223344")}, 1,
           {{QStringLiteral("DATEINP"), QDateTime(today.addDays(-1), QTime(9, 0))}});
    client(3, QStringLiteral("Петров_"), {}, 0, {{QStringLiteral("DATEINP"), QDateTime(today, QTime(9, 0))}});
    order(10, 2, QStringLiteral("кв"), QStringLiteral("Центр"), 1);
    order(11, 3, QStringLiteral("кв"), QStringLiteral("Оболонь"), 1);

    // Resetting with s = {} between the checks clears the earlier criteria; without it they would
    // combine and narrow the next result.
    clients::ClientSearch s;
    EXPECT_EQ(ids(clients::SearchStatement(s)), (QList<int>{1, 2, 3}));   // all, archived too
    s.fio = QStringLiteral("О\"Н");
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{1});
    s = {};
    // An underscore is an SQL wildcard for one character. Taken as such it would match all three
    // names, but only "Петров_" contains it.
    s.fio = QStringLiteral("_");
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{3});
    s = {};
    s.komm = QStringLiteral("100%");
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{1});
    s = {};
    // The number is stored in TEL2, so the single phone criterion has to look beyond the first
    // field.
    s.tel = QStringLiteral("0672223344");
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{2});
    s = {};
    // Spaces around the status are ignored; the stored value has none.
    s.status = QStringLiteral(" Договор ");
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{1});
    s = {};
    s.arc = true;
    // The flag works one way: true leaves only archived clients, while false, as in the first
    // check, does not exclude them.
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{2});
    // The upper bound includes its whole day: the row entered at 18:30.
    s = {};
    s.d1 = today.addDays(-2);
    s.d2 = today.addDays(-2);
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{1});
    // Moving the bound one day on adds client 2, entered yesterday at 9:00; client 3, entered
    // today, stays out.
    s.d2 = today.addDays(-1);
    EXPECT_EQ(ids(clients::SearchStatement(s)), (QList<int>{1, 2}));
    s = {};
    // Several districts are alternatives, matched against the requirements. Client 1 has no
    // requirement and drops out.
    s.districts = {QStringLiteral("Оболонь"), QStringLiteral("Центр")};
    EXPECT_EQ(ids(clients::SearchStatement(s)), (QList<int>{2, 3}));
    // The text must be compared as a district name. Pasted into the SQL, its quote and bracket
    // would end the list and make the condition true for every row.
    s.districts = {QStringLiteral("x') or (1=1")};
    EXPECT_EQ(ids(clients::SearchStatement(s)), QList<int>{});
}

TEST_F(ClientQuery, DistrictListFallsBackToTheFile)
{
    // The name is appended without a separator, so dir has to end with one.
    QFile f(dir + QStringLiteral("rn.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xcf\xee\xe4\xee\xeb\r\n\r\n\xd6\xe5\xed\xf2\xf0\r\n");   // Подол, Центр in Windows-1251
    f.close();
    // No requirement names a district yet, so the list comes from the file, without its blank
    // line.
    EXPECT_EQ(ClientSearchDistricts(dm1->inData, dir), (QStringList{QStringLiteral("Подол"), QStringLiteral("Центр")}));
    // One district in the requirements is enough to replace the file's list entirely: Подол and
    // Центр disappear. The requirement with an empty district adds no blank entry.
    order(10, 1, QStringLiteral("кв"), QStringLiteral("Оболонь"), 1);
    order(11, 1, QStringLiteral("кв"), QString(), 1);
    EXPECT_EQ(ClientSearchDistricts(dm1->inData, dir), QStringList{QStringLiteral("Оболонь")});
}

TEST(ClientDeadline, ColoursByWholeDays)
{
    const QDate today(2026, 3, 10);
    struct Case {
        int days;
        QTime at;
        clients::Deadline colour;
    };
    // Only the calendar days count, not the hours. From 10 March, a deadline on 13 March at 12:00
    // is three days off and red, while 14 March at 0:00, twelve hours later, is four days off and
    // green. A deadline of 9 March 23:59 has passed and is plain, though it is only a minute
    // before today.
    const Case cases[] = {
        {0, QTime(0, 0), clients::Deadline::Red},     {1, QTime(23, 59), clients::Deadline::Red},
        {3, QTime(12, 0), clients::Deadline::Red},    {4, QTime(0, 0), clients::Deadline::Green},
        {5, QTime(8, 0), clients::Deadline::Green},   {6, QTime(0, 0), clients::Deadline::Yellow},
        {7, QTime(15, 0), clients::Deadline::Yellow}, {8, QTime(23, 0), clients::Deadline::Yellow},
        {9, QTime(0, 0), clients::Deadline::Plain},   {-1, QTime(23, 59), clients::Deadline::Plain},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clients::DeadlineFor(today, QDateTime(today.addDays(c.days), c.at)), c.colour) << c.days;
    // A client without a deadline gives an invalid date and must stay uncoloured.
    EXPECT_EQ(clients::DeadlineFor(today, QDateTime()), clients::Deadline::Plain);
}

TEST(ClientDelete, RuleOfConstant18)
{
    // "0" allows deleting even when the second argument is false; "1" needs it to be true. A
    // missing value is as strict as "1".
    EXPECT_TRUE(clients::ClientDeleteAllowed(QStringLiteral("0"), false));
    EXPECT_TRUE(clients::ClientDeleteAllowed(QStringLiteral("1"), true));
    EXPECT_FALSE(clients::ClientDeleteAllowed(QStringLiteral("1"), false));
    EXPECT_FALSE(clients::ClientDeleteAllowed(QString(), false));
}
