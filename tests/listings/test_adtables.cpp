// The advertisement tables, their procedures and value sets.
#include "app/dm000.h"
#include "listings/adtypes.h"
#include "support/db_fixture.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace adtypes;

namespace {

// Builds the placeholder list for a positional SQL call: marks(3) gives "?,?,?". Joining puts
// commas only between items, so n = 0 gives an empty string rather than a stray comma.
QString marks(int n)
{
    QStringList q;
    for (int i = 0; i < n; ++i)
        q << QStringLiteral("?");
    return q.join(QLatin1Char(','));
}

// The length counts letters, not bytes. Each letter takes two bytes in UTF-8, so longText(250) is
// 500 bytes there, and the width tests show whether a column limit is measured in characters.
QString longText(int n)
{
    return QString(n, QChar(u'ж'));
}

// Parameters of INET_I in their order; callers change single ones.
QVariantList inetI(const QString &msg = QStringLiteral("Продам квартиру в центре, 2 комнаты"),
                   const QString &tel1 = QStringLiteral("0501112233"))
{
    // One clock reading serves both dates in the list, so they stay exactly 32 days apart. Tests
    // overwrite entries by index: 7 is OLD, 11 KOMNAT, 13 PL and 22 FIO, so inserting or moving a
    // value here silently redirects those overrides.
    const QDateTime now = QDateTime::currentDateTime();
    return {msg, tel1, QString(), QString(), QString(), QStringLiteral("http://site.example/1"),
            now, 0, 0, 1, QStringLiteral("Центр"), QStringLiteral("2"), QStringLiteral("Садовая"),
            QStringLiteral("кв"), 45000, QStringLiteral("52"), QString(), 3, 9, now.addDays(-32),
            QStringLiteral("дол"), QStringLiteral("1"), QVariant(), QVariant()};
}

// Has its own layout of 19 values and is not a shortened inetI: the property type sits at index 12
// here, against 13 there. Indexes must not be carried over between the two.
QVariantList inetBkI(const QString &msg = QStringLiteral("Сдам дом без комиссионных, 3 комнаты"))
{
    return {msg, QStringLiteral("0672223344"), QString(), QString(), QString(),
            QStringLiteral("http://site.example/bk"), QDateTime::currentDateTime(), 1, 0,
            QStringLiteral("Левый берег"), QStringLiteral("3"), QStringLiteral("Мира"),
            QStringLiteral("дом"), 300, QStringLiteral("120"), QStringLiteral("6"), 1, 2,
            QStringLiteral("дол")};
}

// Also 19 values, but in a different order from inetBkI. Index 5 is the link, which the
// overlong-text test replaces.
QVariantList inetSutkiI(const QString &msg = QStringLiteral("Посуточно квартира у вокзала"))
{
    const QDateTime now = QDateTime::currentDateTime();
    return {msg, QStringLiteral("0933334455"), QString(), QString(), QString(),
            QStringLiteral("http://site.example/s"), now, 0, QStringLiteral("Вокзал"),
            QStringLiteral("1"), QStringLiteral("Вокзальная"), QStringLiteral("кв"), 500,
            QStringLiteral("30"), QString(), 2, 5, now.addMonths(-2), QStringLiteral("грн")};
}

// The id comes first because the same procedure both inserts and updates: a null or 0 id adds a
// row, an existing id rewrites that row. The other values therefore sit one place later than in
// the insert lists, with ISOK at 7, OLD at 9 and KOMM at 12.
QVariantList sprosIU(const QVariant &id, const QString &msg = QStringLiteral("Куплю квартиру"))
{
    return {id, msg, QStringLiteral("0634445566"), QString(), QString(), QString(),
            QStringLiteral("http://site.example/d"), 0, QDateTime::currentDateTime(), 1, 0, 1,
            QVariant(), QStringLiteral("кв")};
}

// The number given to marks must equal the length of the matching value list: 24 for inetI, 19 for
// inetBkI and inetSutkiI, 14 for sprosIU. A parameter added to a procedure has to be added in both
// places.
const QString kInetI = QStringLiteral("execute procedure INET_I(%1)").arg(marks(24));
const QString kInetBkI = QStringLiteral("execute procedure INET_BK_I(%1)").arg(marks(19));
const QString kInetSutkiI = QStringLiteral("execute procedure INET_SUTKI_I(%1)").arg(marks(19));
const QString kSprosIU = QStringLiteral("execute procedure SPROS_IU(%1)").arg(marks(14));

} // namespace

// Fixture for the tests that need a database. Its helpers run an insert and then look at the
// tables directly, so a test can compare the id a procedure reports with the rows really stored.
class AdTables : public DbTest {
protected:
    // Runs an insert procedure and returns the NEW_ID it hands back.
    int newId(const QString &sqlText, const QVariantList &values)
    {
        QSqlQuery q(dm1->inData);
        Exec(q, sqlText, values);
        // A procedure that returns no row is recorded as a failure without stopping the test,
        // because the fatal ASSERT macros cannot be used in a function that returns a value. The
        // caller goes on with 0, which is never a valid id in these tests.
        if (!q.next()) {
            ADD_FAILURE() << "no NEW_ID from " << sqlText.toStdString();
            return 0;
        }
        return q.value(0).toInt();
    }

    // The table name is joined into the SQL because an identifier cannot be bound as a parameter.
    // Pass only fixed names from the tests.
    int rows(const QString &table)
    {
        return scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }

    // Adds up the matches for one id over the four advertisement tables. The result is 1 when the
    // id is unique among them, 0 when it was not stored, and 2 or more when tables share it.
    int tablesHolding(int id)
    {
        int n = 0;
        for (const char *t : {"INET", "INET_BK", "INET_SUTKI", "SPROS"})
            n += scalar(QStringLiteral("select count(*) from %1 where id=?").arg(QLatin1String(t)), {id}).toInt();
        return n;
    }
};

// Inserts into four different tables and then into the first one again. With a separate counter
// per table the first ids would be equal and a < b would fail; the fifth insert shows that INET
// continues after the others instead of resuming its own count.
TEST_F(AdTables, InsertsShareOneAscendingIdSequence)
{
    const int a = newId(kInetI, inetI());
    const int b = newId(kInetBkI, inetBkI());
    const int c = newId(kInetSutkiI, inetSutkiI());
    const int d = newId(kSprosIU, sprosIU(QVariant()));
    const int e = newId(kInetI, inetI());
    EXPECT_GT(a, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_LT(d, e);
    for (int id : {a, b, c, d, e})
        EXPECT_EQ(tablesHolding(id), 1) << "id " << id;
    // tablesHolding only proves that an id occurs once. These checks also tie it to the table its
    // procedure is meant to fill.
    EXPECT_EQ(scalar("select count(*) from inet where id=?", {a}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from inet_bk where id=?", {b}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from inet_sutki where id=?", {c}).toInt(), 1);
}

TEST_F(AdTables, NewRowsAreUnmarkedAndNew)
{
    QVariantList p = inetI();
    p[7] = 1;                         // OLD
    p[11] = QStringLiteral("0");      // KOMNAT "0": no rooms named
    const int a = newId(kInetI, p);
    QSqlQuery q(dm1->inData);
    Exec(q, "select isok, old, komnat, pl, valuta, f, fio from inet where id=?", {a});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // toInt() turns a null into 0 as well, so the comparison above cannot tell an unset mark from
    // a stored 0. The null check makes sure a real 0 was written, which matters to queries
    // filtering on isok = 0.
    EXPECT_FALSE(q.value(0).isNull());
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toString(), QString());
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("кв"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("дол"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("1"));   // no padding
    // inetI passes a null QVariant for FIO, and it has to arrive as null, not as an empty string.
    EXPECT_TRUE(q.value(6).isNull());

    const int b = newId(kInetBkI, inetBkI());
    Exec(q, "select isok, old from inet_bk where id=?", {b});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_FALSE(q.value(0).isNull());
    EXPECT_EQ(q.value(1).toInt(), 0);
    EXPECT_FALSE(q.value(1).isNull());

    const int c = newId(kInetSutkiI, inetSutkiI());
    Exec(q, "select isok from inet_sutki where id=?", {c});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_FALSE(q.value(0).isNull());

    // An unknown type code is stored as the service sent it.
    p = inetI();
    // Five letters, so the code fits the six-character PL column and is tested for being unknown,
    // not for its length.
    p[13] = QStringLiteral("ангар");
    const int u = newId(kInetI, p);
    EXPECT_EQ(scalar("select pl from inet where id=?", {u}).toString(), QStringLiteral("ангар"));
}

// Calls the insert procedure through a select instead of execute procedure. Reading the returned
// id this way must still leave exactly one stored row.
TEST_F(AdTables, SelectingTheNewIdAlsoInserts)
{
    int id = 0;
    {
        // The inner scope destroys the query before the count below runs, so only the id outlives
        // it.
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select NEW_ID from INET_I(%1)").arg(marks(24)), inetI());
        ASSERT_TRUE(q.next());
        id = q.value(0).toInt();
    }
    EXPECT_GT(id, 0);
    EXPECT_EQ(scalar("select count(*) from inet where id=?", {id}).toInt(), 1);
}

TEST_F(AdTables, SprosInsertsOnEmptyIdAndUpdatesOtherwise)
{
    // Both forms of an empty id are covered: a null here and a plain 0 on the next line. Each must
    // create its own row, hence the count of 2.
    const int a = newId(kSprosIU, sprosIU(QVariant()));
    const int b = newId(kSprosIU, sprosIU(0, QStringLiteral("Сниму комнату")));
    EXPECT_LT(a, b);
    EXPECT_EQ(rows("spros"), 2);

    // The card rewrites the row: new text, mark and comment; it passes no OLD.
    QVariantList p = sprosIU(a, QStringLiteral("Куплю дом у моря"));
    p[7] = 2;                                    // ISOK
    p[9] = QVariant();                           // OLD not given
    p[12] = QStringLiteral("перезвонить вечером");
    // An update hands back the id it was given, so a caller can treat both uses alike. The
    // unchanged row count then shows that no second row was added.
    EXPECT_EQ(newId(kSprosIU, p), a);
    EXPECT_EQ(rows("spros"), 2);
    QSqlQuery q(dm1->inData);
    Exec(q, "select msg, isok, old, komm from spros where id=?", {a});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Куплю дом у моря"));
    EXPECT_EQ(q.value(1).toInt(), 2);
    // The insert passed OLD as 1 and the update passed null, so a 1 here means that a null leaves
    // the stored value alone.
    EXPECT_EQ(q.value(2).toInt(), 1);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("перезвонить вечером"));
    // The other row must keep its text, which shows the update is limited to the given id.
    EXPECT_EQ(scalar("select msg from spros where id=?", {b}).toString(), QStringLiteral("Сниму комнату"));
}

TEST_F(AdTables, CardUpdatesKeepMarkAndArrival)
{
    const int a = newId(kInetI, inetI());
    // A new row starts with isok 0, so a mark of 4 makes any reset by the update visible.
    sql("update inet set isok=4 where id=?", {a});
    // Takes the arrival time as the database stored it, before the update. The comparison at the
    // end is then between two stored values and does not depend on the precision of the clock
    // reading that was passed in.
    const QDateTime placed = scalar("select dateinp from inet where id=?", {a}).toDateTime();
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("execute procedure INET_U(%1)").arg(marks(26)),
         {a, QStringLiteral("Новый текст"), QStringLiteral("0501112233"), QStringLiteral("0509998877"),
          QString(), QString(), 0, 1, QStringLiteral("дом"), QStringLiteral("Центр"), QStringLiteral("3"),
          QStringLiteral("90"), QStringLiteral("6"), 1, 2, QStringLiteral("Садовая"), 60000,
          QStringLiteral("дол"), QStringLiteral("60"), QStringLiteral("12"), QStringLiteral("5а"),
          QDateTime(QDate::currentDate(), QTime(0, 0)), QStringLiteral("/home/agent/foto"),
          QStringLiteral("Иван Петрович"), QVariant(), QStringLiteral("торг")});
    Exec(q, "select msg, tel2, pl, cena, dom, s2, fio, komm, isok, dateinp from inet where id=?", {a});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Новый текст"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("0509998877"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("дом"));
    EXPECT_EQ(q.value(3).toInt(), 60000);
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("5а"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("60"));
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("Иван Петрович"));
    EXPECT_EQ(q.value(7).toString(), QStringLiteral("торг"));
    // INET_U is given neither the mark nor the arrival time, so both must come through the rewrite
    // unchanged: 4 as set above and the time read before the call.
    EXPECT_EQ(q.value(8).toInt(), 4);
    EXPECT_EQ(q.value(9).toDateTime(), placed);
}

// A text longer than its column is refused with an error and nothing is
// stored; a text exactly as wide is accepted.
TEST_F(AdTables, OverlongTextIsRefusedAndStoresNothing)
{
    // One refused call: the name labels a failure message, and the table is the one whose row
    // count must not move.
    struct Case {
        const char *name;
        QString procedure;
        QVariantList params;
        const char *table;
    };
    // 21 characters with the plus sign, one more than the 20-character number accepted further
    // down.
    const QString tel21 = QStringLiteral("+38050123456789012345");
    QVariantList longMsg = inetI(longText(251));
    QVariantList longTel = inetI(QStringLiteral("Продам гараж в кооперативе"), tel21);
    QVariantList longPl = inetI();
    longPl[13] = QStringLiteral("гостинк");      // INET.PL holds 6
    QVariantList longFio = inetI();
    longFio[22] = longText(71);
    QVariantList bkPl = inetBkI();
    bkPl[12] = QStringLiteral("апарт1");         // INET_BK.PL holds 5
    QVariantList sutkiLink = inetSutkiI();
    // The prefix has 7 characters, so 7 + 194 gives 201.
    sutkiLink[5] = QStringLiteral("http://") + QString(194, QLatin1Char('a'));
    QVariantList sprosKomm = sprosIU(QVariant());
    sprosKomm[12] = longText(191);
    const Case cases[] = {
        {"INET_I MSG 251", kInetI, longMsg, "inet"},
        {"INET_I TEL1 21", kInetI, longTel, "inet"},
        {"INET_I PL 7", kInetI, longPl, "inet"},
        {"INET_I FIO 71", kInetI, longFio, "inet"},
        {"INET_BK_I PL 6", kInetBkI, bkPl, "inet_bk"},
        {"INET_SUTKI_I LINK 201", kInetSutkiI, sutkiLink, "inet_sutki"},
        {"SPROS_IU KOMM 191", kSprosIU, sprosKomm, "spros"},
    };
    for (const Case &c : cases) {
        // Counted anew for each case, so the check holds whatever rows are already there. EXPECT
        // is used instead of ASSERT so that one failing case does not hide the rest.
        const int before = rows(QLatin1String(c.table));
        QSqlQuery q(dm1->inData);
        EXPECT_THROW(Exec(q, c.procedure, c.params), DbError) << c.name;
        EXPECT_EQ(rows(QLatin1String(c.table)), before) << c.name;
    }

    // Full widths pass, Cyrillic included.
    QVariantList full = inetI(longText(250), QStringLiteral("+3805012345678901234"));
    full[22] = longText(70);
    const int a = newId(kInetI, full);
    EXPECT_EQ(scalar("select msg from inet where id=?", {a}).toString(), longText(250));
    EXPECT_EQ(scalar("select fio from inet where id=?", {a}).toString(), longText(70));

    // An over-long comment from the card leaves the stored row as it was.
    QSqlQuery q(dm1->inData);
    // Only the last value, a comment of 201 characters, is too long. The new text is short and
    // would fit, so finding the old 250 letters afterwards proves the update was refused as a
    // whole and not applied in part.
    EXPECT_THROW(Exec(q, QStringLiteral("execute procedure INET_U(%1)").arg(marks(26)),
                      {a, QStringLiteral("Изменено"), QString(), QString(), QString(), QString(), 0, 1,
                       QStringLiteral("кв"), QString(), QString(), QString(), QString(), 0, 0, QString(),
                       0, QStringLiteral("дол"), QVariant(), QVariant(), QVariant(), QVariant(), QString(),
                       QString(), QVariant(), longText(201)}),
                 DbError);
    EXPECT_EQ(scalar("select msg from inet where id=?", {a}).toString(), longText(250));
}

// The same number goes in twice and both rows must stay, so tel cannot be made unique. Neither
// insert names dateinp, yet it gets filled, so the table supplies it.
TEST_F(AdTables, SeenPhonesKeepEverySighting)
{
    sql("insert into duplicat (tel) values ('0501112233')");
    sql("insert into duplicat (tel) values ('0501112233')");
    EXPECT_EQ(scalar("select count(*) from duplicat where tel='0501112233'").toInt(), 2);
    EXPECT_FALSE(scalar("select max(dateinp) from duplicat").isNull());
}

// --- value sets ---------------------------------------------------------------------

TEST(AdValueSets, MarksRoundTrip)
{
    // Starts one past the first code because mark 0 is valid but has an empty caption, which could
    // not be turned back into a code.
    for (int code = kAdMarkFirst + 1; code <= kAdMarkLast; ++code) {
        for (AdFeed feed : {AdFeed::Private, AdFeed::Demand}) {
            const QString caption = AdMarkCaption(code, feed);
            EXPECT_FALSE(caption.isEmpty()) << code;
            // AdMarkCode is not told the feed, so it has to recognise the wording of both. Code 7,
            // for instance, reads differently for Demand, and no caption may stand for two codes.
            EXPECT_EQ(AdMarkCode(caption), code) << caption.toStdString();
        }
    }
    EXPECT_EQ(AdMarkCaption(7), QStringLiteral("Сдана/Продана"));
    EXPECT_EQ(AdMarkCaption(7, AdFeed::Demand), QStringLiteral("Купил/Снял"));
    EXPECT_EQ(AdMarkCaption(12, AdFeed::Demand), QStringLiteral("Не работает с риэлторами"));
    EXPECT_EQ(AdMarkCaption(9), QStringLiteral("Здесь закончил работу с базой"));
    EXPECT_EQ(AdMarkCaption(0), QString());
    EXPECT_EQ(AdMarkCaption(14), QString());
    EXPECT_FALSE(IsAdMark(14));
    EXPECT_TRUE(IsAdMark(0));
    EXPECT_EQ(AdMarkCode(QStringLiteral("Избранное")), int(AdMark::Favourite));
    // An unknown caption gives -1 and not 0, because 0 is itself a valid mark.
    EXPECT_EQ(AdMarkCode(QStringLiteral("нет такой")), -1);
    EXPECT_EQ(AdMarkCaptions().size(), 13);
    EXPECT_EQ(AdMarkCaptions().first(), QStringLiteral("Ознакомлен"));
    EXPECT_EQ(AdMarkColours(9).background, 128);
    EXPECT_EQ(AdMarkColours(9).font, 0xFFFFFF);
    EXPECT_EQ(AdMarkColours(2).background, -1);
}

TEST(AdValueSets, PropertyTypesAndCurrenciesRoundTrip)
{
    for (const PropertyType &t : kPropertyTypes) {
        const QString code = QString::fromUtf8(t.code);
        // Going from code to caption and back only works while no two types share a caption.
        EXPECT_EQ(PropertyTypeCode(PropertyTypeCaption(code)), code) << t.caption;
        EXPECT_TRUE(IsKnownPropertyType(code));
    }
    EXPECT_EQ(PropertyTypeCaption(QStringLiteral("ч/д")), QStringLiteral("Часть дома"));
    EXPECT_EQ(PropertyTypeCaption(QStringLiteral("б/о")), QStringLiteral("База отдыха"));
    EXPECT_EQ(PropertyTypeCaption(QString()), QStringLiteral("Прочее"));
    EXPECT_EQ(PropertyTypeCode(QStringLiteral("Прочее")), QString());
    // Qt treats a null and an empty string as equal, so the line above cannot separate them. Empty
    // but not null means the known type without a code; null, as for "Ангар" below, means the
    // caption was not found.
    EXPECT_FALSE(PropertyTypeCode(QStringLiteral("Прочее")).isNull());
    // A code the table does not know is shown as it came.
    EXPECT_EQ(PropertyTypeCaption(QStringLiteral("ангар")), QStringLiteral("ангар"));
    EXPECT_TRUE(PropertyTypeCode(QStringLiteral("Ангар")).isNull());
    // Joins the type lists of all four cards. A code missing from the table would be displayed
    // raw, since unknown codes serve as their own caption.
    for (const QString &code : PrivateCardTypes() + NoCommissionCardTypes() + DemandCardTypes() + DailyRentCardTypes())
        EXPECT_TRUE(IsKnownPropertyType(code)) << code.toStdString();
    EXPECT_TRUE(PrivateCardTypes().contains(QStringLiteral("апарт")));
    EXPECT_FALSE(NoCommissionCardTypes().contains(QStringLiteral("апарт")));

    // QStringList comparison respects order, so the sequence of the currencies is fixed here as
    // well as the set.
    EXPECT_EQ(CurrencyCodes(), (QStringList{QStringLiteral("дол"), QStringLiteral("грн"), QStringLiteral("руб")}));
    for (const QString &c : CurrencyCodes())
        EXPECT_EQ(CurrencyCode(CurrencyCaption(c)), c);
    EXPECT_EQ(CurrencyCaption(QStringLiteral("eur")), QStringLiteral("eur"));
    // The flag swaps only the first currency, "грн" or "руб"; "дол" stays second in both lists.
    EXPECT_EQ(CardCurrencies(false), (QStringList{QStringLiteral("грн"), QStringLiteral("дол")}));
    EXPECT_EQ(CardCurrencies(true), (QStringList{QStringLiteral("руб"), QStringLiteral("дол")}));
}

