// The own-object tables, their procedures and value sets.
#include "app/dm000.h"
#include "objects/owntypes.h"
#include "support/db_fixture.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace owntypes;

namespace {

// Builds the placeholder list for a procedure call: marks(3) gives "?,?,?". The count has to equal
// the number of values bound to the call, so marks(61) goes with the 61 entries of sale() and
// marks(48) with the 48 of rent().
QString marks(int n)
{
    QStringList q;
    for (int i = 0; i < n; ++i)
        q << QStringLiteral("?");
    return q.join(QLatin1Char(','));
}

// Parameter positions of PRODAZHA_IU (0-based, the column order).
enum SaleParam { sID = 0, sGOROD = 1, sKOMNAT = 2, sULICA = 5, sCENA = 8, sVALUTA = 9, sS1 = 16,
                 sKONTAKT = 21, sTEL1 = 22, sTEL2 = 23, sKOMM = 25, sDATEINP = 26, sSTATUS = 27,
                 // Position 60, the last of the 61, has no name here, and sale() fills positions 3
                 // and 34 by bare index. A column added in the middle of the procedure would shift
                 // the names and the bare indexes alike.
                 sP00 = 38, sARC = 51, sUSERLOGIN = 58, sCENA_M2 = 59 };
// ... and of ARENDA_IU.
enum RentParam { rID = 0, rULICA = 5, rTEL1 = 19, rSTATUS = 22, rP00 = 31 };

// Gives a complete value list for a new sale. The telephone is a parameter because tests need
// objects with equal or different numbers; the street tells apart two objects that share one.
QVariantList sale(const QString &tel1, const QString &street = QStringLiteral("Садовая"))
{
    // The entries start as invalid QVariants, and those not assigned below reach the database as
    // null. SaleRowStoresItsValues relies on this for mebel and snum.
    QVariantList p(61);
    // An id of 0 asks the procedure for a new row. A test that wants to rewrite a stored object
    // puts that object's id here instead.
    p[sID] = 0;
    p[sGOROD] = QStringLiteral("Одесса");
    p[sKOMNAT] = 2;
    p[3] = QStringLiteral("кв");
    p[sULICA] = street;
    p[sCENA] = 52000;
    p[sVALUTA] = QStringLiteral("дол");
    p[sS1] = 45.3;
    p[sKONTAKT] = QStringLiteral("Анна");
    p[sTEL1] = tel1;
    p[sKOMM] = QStringLiteral("Светлая квартира, 10 проц. торг");
    p[sDATEINP] = QDateTime(QDate::currentDate(), QTime(0, 0));
    p[sSTATUS] = QStringLiteral("действует");
    p[34] = 0;   // SNUMID
    // Feature codes are stored one after another with no separator, the same form ComposeP00
    // returns.
    p[sP00] = QStringLiteral("P01P04");
    p[sARC] = 0;
    p[sUSERLOGIN] = QStringLiteral("agent");
    return p;
}

// The rental counterpart of sale(), with 48 values in the column order of ARENDA_IU. Positions
// without a name in RentParam are set by bare index, and id 0 again means a new object.
QVariantList rent(const QString &tel1)
{
    QVariantList p(48);
    p[rID] = 0;
    p[1] = 1;
    p[2] = QStringLiteral("к");
    p[rULICA] = QStringLiteral("Пушкинская");
    p[8] = 300;
    p[9] = QStringLiteral("дол");
    p[12] = QStringLiteral("+");   // refrigerator
    p[rTEL1] = tel1;
    p[rSTATUS] = QStringLiteral("свободна");
    p[29] = QDateTime(QDate::currentDate(), QTime(0, 0));   // DATEINP
    p[rP00] = QStringLiteral("P20");
    return p;
}

const QString kSaleIU = QStringLiteral("execute procedure PRODAZHA_IU(%1)").arg(marks(61));
const QString kRentIU = QStringLiteral("execute procedure ARENDA_IU(%1)").arg(marks(48));
// The seven values are the table name, the object's id, the time, the price, the currency, the
// comment and the user's login, in that order.
const QString kHistoryI = QStringLiteral("execute procedure HISTORYCEN_I(%1)").arg(marks(7));

// Runs a procedure and reads the id from the first column of the row it returns. The caller
// supplies the query, and with it the connection, which lets the two-workstation test run the same
// call on either side.
int newId(QSqlQuery &q, const QString &sqlText, const QVariantList &values)
{
    Exec(q, sqlText, values);
    if (!q.next()) {
        // ASSERT macros return without a value and so can't be used in a function returning int.
        // The failure is recorded here, the test goes on, and the caller gets 0.
        ADD_FAILURE() << "no NEW_ID";
        return 0;
    }
    return q.value(0).toInt();
}

} // namespace

class OwnTables : public DbTest {
protected:
    int newId(const QString &sqlText, const QVariantList &values)
    {
        QSqlQuery q(dm1->inData);
        // The :: is needed because the member newId hides the free function of the same name; an
        // unqualified call with three arguments would not compile.
        return ::newId(q, sqlText, values);
    }

    // Adds up the rows with this id over the five tables. A result of 1 means that one table holds
    // the id and the other four do not; 2 would mean an id was given out twice.
    int tablesHolding(int id)
    {
        int n = 0;
        // A table name can't be bound as a parameter, so it is written into the statement text,
        // while the id is bound.
        for (const char *t : {"PRODAZHA", "ARENDA", "INET", "INET_BK", "INET_SUTKI"})
            n += scalar(QStringLiteral("select count(*) from %1 where id=?").arg(QLatin1String(t)), {id}).toInt();
        return n;
    }
};

// Saves a sale, an advertisement, another sale and a rental in turn and expects a < ad < b < c.
// With a counter per table the first sale and the advertisement could both get 1, and the second
// comparison would fail.
TEST_F(OwnTables, ObjectIdsAscendAcrossObjectAndAdvertisementTables)
{
    const int a = newId(kSaleIU, sale(QStringLiteral("0501112233")));
    const int ad = newId(QStringLiteral("execute procedure INET_BK_I(%1)").arg(marks(19)),
                           {QStringLiteral("Продам дом без комиссии"), QStringLiteral("0671112233"), QString(),
                            QString(), QString(), QString(), QDateTime::currentDateTime(), 0, 1, QString(),
                            QString(), QString(), QStringLiteral("дом"), 1, QString(), QString(), 0, 0,
                            QStringLiteral("дол")});
    const int b = newId(kSaleIU, sale(QStringLiteral("0502223344")));
    const int c = newId(kRentIU, rent(QStringLiteral("0503334455")));
    EXPECT_GT(a, 0);
    EXPECT_LT(a, ad);
    EXPECT_LT(ad, b);
    EXPECT_LT(b, c);
    for (int id : {a, ad, b, c})
        EXPECT_EQ(tablesHolding(id), 1) << "id " << id;
    // tablesHolding() tells how many rows hold an id but not where they are. These two counts pin
    // the sales to PRODAZHA and the rental to ARENDA.
    EXPECT_EQ(scalar("select count(*) from prodazha where id=? or id=?", {a, b}).toInt(), 2);
    EXPECT_EQ(scalar("select count(*) from arenda where id=?", {c}).toInt(), 1);
}

TEST_F(OwnTables, SaleRowStoresItsValues)
{
    const int a = newId(kSaleIU, sale(QStringLiteral("0501112233")));
    QSqlQuery q(dm1->inData);
    // The q.value() indexes below follow the order of this select list, so a column put in the
    // middle moves the later ones.
    Exec(q, "select gorod, komnat, s1, komm, p00, status, arc, mebel, snum from prodazha where id=?", {a});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Одесса"));
    EXPECT_EQ(q.value(1).toInt(), 2);
    // The comparison allows a few units in the last place of a double. A single-precision column
    // would hand back about 45.2999992 and fail.
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 45.3);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("Светлая квартира, 10 проц. торг"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("P01P04"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("действует"));
    EXPECT_EQ(q.value(6).toInt(), 0);
    EXPECT_TRUE(q.value(7).isNull());
    // snum is null because sale() leaves it unset; the 0 at position 34 belongs to SNUMID, a
    // different column.
    EXPECT_TRUE(q.value(8).isNull());
}

TEST_F(OwnTables, SavingAnExistingObjectRewritesEveryColumn)
{
    const int a = newId(kSaleIU, sale(QStringLiteral("0501112233")));
    // The list is built in full again, not just the changed values, because the procedure writes
    // what it is given to each column: anything left out would turn null.
    QVariantList p = sale(QStringLiteral("0501112233"), QStringLiteral("Ришельевская"));
    p[sID] = a;
    p[sCENA] = 50000;
    p[sGOROD] = QVariant();   // unassigned: stores null
    // Given an existing id, the procedure returns that same id, and the count of 1 below shows the
    // row was updated and not added a second time.
    EXPECT_EQ(newId(kSaleIU, p), a);
    EXPECT_EQ(scalar("select count(*) from prodazha").toInt(), 1);
    QSqlQuery q(dm1->inData);
    Exec(q, "select ulica, cena, gorod from prodazha where id=?", {a});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Ришельевская"));
    EXPECT_EQ(q.value(1).toInt(), 50000);
    // The first save stored "Одесса" here, so null proves that an unassigned value overwrites the
    // old one and does not leave it in place.
    EXPECT_TRUE(q.value(2).isNull());

    const int r = newId(kRentIU, rent(QStringLiteral("0503334455")));
    QVariantList rp = rent(QStringLiteral("0503334455"));
    rp[rID] = r;
    rp[rSTATUS] = QStringLiteral("сдана");
    rp[12] = QVariant();   // refrigerator box cleared: null
    EXPECT_EQ(newId(kRentIU, rp), r);
    EXPECT_EQ(scalar("select count(*) from arenda").toInt(), 1);
    EXPECT_EQ(scalar("select status from arenda where id=?", {r}).toString(), QStringLiteral("сдана"));
    // TEL is the refrigerator column, filled from position 12 and cleared above. The telephone
    // goes in at position 19 and was given a value in this save.
    EXPECT_TRUE(scalar("select tel from arenda where id=?", {r}).isNull());
}

// Two workstations save objects with the same first number at once. The
// price-history row of the first object must name the first object, though
// the largest id with that number is by then the second one's.
TEST_F(OwnTables, PriceHistoryFollowsTheIdTheInsertHandsBack)
{
    const QString tel = QStringLiteral("0507778899");
    // A second connection to the same database plays the other workstation, with transactions of
    // its own.
    QSqlDatabase other = dm1->CloneConnection(QStringLiteral("other_workstation"));
    int first = 0, second = 0;
    {
        // Both queries live in an inner block so that they are gone before the connection is
        // removed below; Qt requires that no query still uses a connection when removeDatabase()
        // is called.
        QSqlQuery mine(dm1->inData);
        QSqlQuery theirs(other);
        ASSERT_TRUE(dm1->inData.transaction());
        first = ::newId(mine, kSaleIU, sale(tel));
        ASSERT_TRUE(other.transaction());
        second = ::newId(theirs, kSaleIU, sale(tel, QStringLiteral("Другая")));
        // The second object is inserted and committed while the first transaction is still open.
        // By the time the history row is written, both objects are stored under the same number.
        ASSERT_TRUE(other.commit());
        ASSERT_TRUE(dm1->inData.commit());

        // The id comes from the variable filled by the insert, not from a search by telephone.
        Exec(mine, kHistoryI, {QStringLiteral("PRODAZHA"), first, QDateTime::currentDateTime(), 52000,
                               QStringLiteral("дол"), QStringLiteral("Новая: 52000дол. Старая:"),
                               QStringLiteral("agent")});
        ASSERT_TRUE(mine.next());
        EXPECT_GT(mine.value(0).toInt(), 0);
    }
    // The handle itself also counts as a use of the connection, so it is replaced by an empty one
    // before removeDatabase().
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other_workstation"));

    EXPECT_NE(first, second);
    // This is what a search by number would find. If the first object got 1 and the second 2, it
    // gives 2, while idobj below has to be 1.
    EXPECT_EQ(scalar("select max(ID) from PRODAZHA where TEL1=?", {tel}).toInt(), std::max(first, second));
    QSqlQuery q(dm1->inData);
    Exec(q, "select tbl, idobj, cena, ed, komm, userlogin from historycen");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("PRODAZHA"));
    EXPECT_EQ(q.value(1).toInt(), first);
    EXPECT_EQ(q.value(2).toInt(), 52000);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("дол"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("Новая: 52000дол. Старая:"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("agent"));
    // The select has no where clause, so the end of the result here proves that a single history
    // row was written.
    EXPECT_FALSE(q.next());
    EXPECT_EQ(scalar("select ulica from prodazha where id=?", {first}).toString(), QStringLiteral("Садовая"));
}

// A history row refers to its object by table name and id, and must still be found by that pair
// once the object's own row is gone.
TEST_F(OwnTables, DeletingAnObjectKeepsItsPriceHistory)
{
    const int a = newId(kSaleIU, sale(QStringLiteral("0501112233")));
    newId(kHistoryI, {QStringLiteral("PRODAZHA"), a, QDateTime::currentDateTime(), 1, QStringLiteral("дол"),
                      QString(), QString()});
    sql("delete from prodazha where id=?", {a});
    EXPECT_EQ(scalar("select count(*) from historycen where tbl='PRODAZHA' and IDOBJ=?", {a}).toInt(), 1);
}

TEST_F(OwnTables, OverlongTextIsRefusedAndStoresNothing)
{
    struct Case {
        const char *name;
        QString procedure;
        QVariantList params;
        const char *table;
    };
    QVariantList longKomm = sale(QStringLiteral("0501112233"));
    // One character over the limit; the 5000-character save at the end of this test covers the
    // other side of the boundary.
    longKomm[sKOMM] = QString(5001, QChar(u'я'));
    QVariantList longTel = sale(QStringLiteral("+3805011122334455"));
    QVariantList longKontakt = sale(QStringLiteral("0501112233"));
    longKontakt[sKONTAKT] = QString(151, QChar(u'я'));
    QVariantList longStreet = rent(QStringLiteral("0501112233"));
    longStreet[rULICA] = QString(251, QChar(u'я'));
    QVariantList longStatus = rent(QStringLiteral("0501112233"));
    longStatus[rSTATUS] = QString(101, QChar(u'я'));
    const Case cases[] = {
        {"PRODAZHA_IU KOMM 5001", kSaleIU, longKomm, "prodazha"},
        {"PRODAZHA_IU TEL1 16", kSaleIU, longTel, "prodazha"},
        {"PRODAZHA_IU KONTAKT 151", kSaleIU, longKontakt, "prodazha"},
        {"ARENDA_IU ULICA 251", kRentIU, longStreet, "arenda"},
        {"ARENDA_IU STATUS 101", kRentIU, longStatus, "arenda"},
        {"HISTORYCEN_I ED 6", kHistoryI,
         {QStringLiteral("ARENDA"), 1, QDateTime::currentDateTime(), 1, QStringLiteral("доллар"), QString(),
          QString()},
         "historycen"},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh query, so a refused statement leaves no state behind for the next
        // one.
        QSqlQuery q(dm1->inData);
        EXPECT_THROW(Exec(q, c.procedure, c.params), DbError) << c.name;
        // The count can be 0 only while the table was empty beforehand, which is why the one
        // successful save comes after the loop.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from ") + QLatin1String(c.table)).toInt(), 0) << c.name;
    }
    // Exactly 5000 characters of description fit.
    QVariantList full = sale(QStringLiteral("0501112233"));
    // The letter takes two bytes in UTF-8, so this text is 10000 bytes long. The limit therefore
    // has to be counted in characters.
    full[sKOMM] = QString(5000, QChar(u'я'));
    const int a = newId(kSaleIU, full);
    EXPECT_EQ(scalar("select komm from prodazha where id=?", {a}).toString().size(), 5000);
}

// --- value sets ---------------------------------------------------------------------

TEST(OwnValueSets, FeatureCodesRoundTrip)
{
    EXPECT_EQ(Features(OwnTable::Sale).size(), 13u);
    EXPECT_EQ(Features(OwnTable::Rent).size(), 25u);
    for (OwnTable t : {OwnTable::Sale, OwnTable::Rent}) {
        QStringList all;
        for (const Feature &f : Features(t)) {
            const QString code = QString::fromLatin1(f.code);
            // Going from code to caption and back works only if no two features of a table share a
            // caption.
            EXPECT_EQ(FeatureCode(t, FeatureCaption(t, code)), code);
            EXPECT_EQ(FeaturesOf(t, ComposeP00(t, {code})), QStringList{code});
            all << code;
        }
        // Composing puts every code once, in ascending order, whatever the input order.
        QStringList reversed(all.rbegin(), all.rend());
        // The first code is already the last entry of the reversed list, so this adds a duplicate.
        // With P01, P02 and P03 the input is P03, P02, P01, P01 and the result must be P01P02P03.
        reversed << all.first();
        EXPECT_EQ(ComposeP00(t, reversed), all.join(QString()));
        EXPECT_EQ(FeaturesOf(t, all.join(QString())), all);
    }
    EXPECT_EQ(FeatureCaption(OwnTable::Rent, QStringLiteral("P24")), QString());
    // A code the table does not have is dropped and the rest kept; P14 for a sale, alone in its
    // list, leaves an empty string.
    EXPECT_EQ(ComposeP00(OwnTable::Rent, {QStringLiteral("P24"), QStringLiteral("P20")}), QStringLiteral("P20"));
    EXPECT_EQ(ComposeP00(OwnTable::Sale, {QStringLiteral("P14")}), QString());
    EXPECT_EQ(ComposeP00(OwnTable::Sale, {QStringLiteral("P08"), QStringLiteral("P01"), QStringLiteral("P04")}),
              QStringLiteral("P01P04P08"));
    EXPECT_EQ(FeatureCaption(OwnTable::Sale, QStringLiteral("P01")), QStringLiteral("Торг"));
    // The same code means different things in the two tables, so a code can't be read without its
    // OwnTable.
    EXPECT_EQ(FeatureCaption(OwnTable::Rent, QStringLiteral("P01")), QStringLiteral("Стиральная автомат"));
    EXPECT_EQ(FeatureCaption(OwnTable::Rent, QStringLiteral("P21")), QStringLiteral("Посуточно"));

    // P01P10 holds P01 and P10 only; neither P11 nor P00 is found across the boundary.
    const QString p00 = QStringLiteral("P01P10");
    EXPECT_TRUE(HasFeature(p00, QStringLiteral("P01")));
    EXPECT_TRUE(HasFeature(p00, QStringLiteral("P10")));
    EXPECT_FALSE(HasFeature(p00, QStringLiteral("P11")));
    EXPECT_FALSE(HasFeature(p00, QStringLiteral("P00")));
    EXPECT_FALSE(HasFeature(QString(), QStringLiteral("P01")));
    EXPECT_TRUE(FeaturesOf(OwnTable::Sale, QString()).isEmpty());
    // A plain substring match is enough for the database: the codes used here start with P and
    // have two digits, so a match can't begin inside one code and end in the next.
    EXPECT_EQ(FeatureLikePattern(QStringLiteral("P20")), QStringLiteral("%P20%"));
}

TEST(OwnValueSets, StatusesRoundTrip)
{
    for (OwnTable t : {OwnTable::Sale, OwnTable::Rent})
        for (const QString &s : StatusValues(t))
            EXPECT_TRUE(IsKnownStatus(t, s)) << s.toStdString();
    EXPECT_EQ(StatusValues(OwnTable::Sale).size(), 16);
    EXPECT_EQ(StatusValues(OwnTable::Rent).size(), 9);
    // The card offers fewer statuses than the table knows: 14 of 16 for a sale and 6 of 9 for a
    // rental. A stored status may thus be known and yet missing from the card's list.
    EXPECT_EQ(StatusCardList(OwnTable::Sale).size(), 14);
    EXPECT_FALSE(StatusCardList(OwnTable::Sale).contains(QStringLiteral("тел. занят")));
    EXPECT_TRUE(StatusMenuList(OwnTable::Sale).contains(QStringLiteral("тел. занят")));
    EXPECT_FALSE(StatusCardList(OwnTable::Sale).contains(QStringLiteral("SOM")));
    // Lists are compared element by element, so this fixes the order of the choices as well as
    // their wording.
    EXPECT_EQ(StatusCardList(OwnTable::Rent),
              (QStringList{QStringLiteral("сдана"), QStringLiteral("свободна"), QStringLiteral("недозвон"),
                           QStringLiteral("нет связи"), QStringLiteral("отложили"), QStringLiteral("не раб. с риэлт.")}));
    EXPECT_TRUE(StatusMenuList(OwnTable::Rent).contains(QStringLiteral("посредник???")));
    EXPECT_FALSE(IsKnownStatus(OwnTable::Rent, QStringLiteral("продана")));
    EXPECT_TRUE(IsSoldStatus(QStringLiteral("продана")));
    // Both spellings count as sold, so code that asks about a sale should call IsSoldStatus() and
    // not compare with one word.
    EXPECT_TRUE(IsSoldStatus(QStringLiteral("продано")));
    EXPECT_FALSE(IsSoldStatus(QStringLiteral("действует")));
    EXPECT_TRUE(IsLetStatus(QStringLiteral("сдана")));
    EXPECT_EQ(QString::fromLatin1(TableName(OwnTable::Rent)), QStringLiteral("ARENDA"));
}
