// The data module's counts over telephone numbers and the seen numbers.
#include "app/dm000.h"
#include "support/db_fixture.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {
QDateTime daysAgo(int days, QTime at = QTime(12, 0))
{
    return QDateTime(QDate::currentDate().addDays(-days), at);
}
} // namespace

class Counts : public DbTest {
protected:
    void object(const char *table, const QString &tel1, const QString &tel2, const QString &tel3,
                const QString &type)
    {
        sql(QStringLiteral("insert into %1 (id, tel1, tel2, tel3, planirovka) values (gen_id(gen_obj_id, 1), ?, ?, ?, ?)")
                .arg(QLatin1String(table)),
            {tel1, tel2, tel3, type});
    }

    void ad(const QString &type, const QString &tel1, const QString &tel2, const QDateTime &placed, int pr, int ar,
            const QString &tel3 = QString())
    {
        sql("insert into inet (id, pl, tel1, tel2, tel3, dateinp, pr, ar) values (gen_id(gen_obj_id, 1), ?, ?, ?, ?, ?, ?, ?)",
            {type, tel1, tel2, tel3, placed, pr, ar});
    }

    void setConst(int id, const QString &value)
    {
        sql("insert into const (id, n, zn) values (?, ?, ?)", {id, QStringLiteral("константа"), value});
    }
};

TEST_F(Counts, OwnObjectsByPhone)
{
    const QString six = QStringLiteral("123456");
    const QString five = QStringLiteral("12345");
    object("PRODAZHA", six, QString(), QString(), QStringLiteral("кв"));
    object("PRODAZHA", QStringLiteral("0500000000"), six, QString(), QStringLiteral("дом"));
    object("ARENDA", six, QString(), QString(), QStringLiteral("кв"));
    object("ARENDA", QStringLiteral("0500000001"), QString(), six, QStringLiteral("кв"));   // third number: not counted
    object("PRODAZHA", five, QString(), QString(), QStringLiteral("кв"));

    EXPECT_EQ(CountOwnObjectsByPhone(six, QString()), 3);
    EXPECT_EQ(CountOwnObjectsByPhone(six, QStringLiteral("кв")), 2);
    EXPECT_EQ(CountOwnObjectsByPhone(six, QStringLiteral("дом")), 1);
    EXPECT_EQ(CountOwnObjectsByPhone(six, QStringLiteral("оф")), 0);
    // Five characters or fewer are never compared, though an object has them.
    EXPECT_EQ(CountOwnObjectsByPhone(five, QString()), 0);
    EXPECT_EQ(CountOwnObjectsByPhone(QString(), QString()), 0);
    // The number is compared as given.
    EXPECT_EQ(CountOwnObjectsByPhone(QStringLiteral(" 123456"), QString()), 0);
}

TEST_F(Counts, AdsByPhoneAndTypeWithinTheDayLimits)
{
    setConst(16, QStringLiteral(" 10 "));   // sale days
    setConst(17, QStringLiteral("5"));      // rent days
    const QString tel = QStringLiteral("0501234567");
    const QString kv = QStringLiteral("кв");
    ad(kv, tel, QString(), daysAgo(10, QTime(0, 0)), 1, 0);           // sale, first day of the limit
    ad(kv, QStringLiteral("0990000000"), tel, daysAgo(3), 1, 0);       // sale, second number
    ad(kv, tel, QString(), daysAgo(11, QTime(23, 59, 59)), 1, 0);     // sale, a day too old
    ad(kv, tel, QString(), daysAgo(5), 0, 1);                         // rent, last day in
    ad(kv, tel, QString(), daysAgo(6), 0, 1);                         // rent, too old
    ad(kv, tel, QString(), daysAgo(400), 1, 1);                       // both, very old
    ad(kv, QStringLiteral("0990000001"), QString(), daysAgo(1), 1, 0, tel);   // third number only
    ad(QStringLiteral("дом"), tel, QString(), daysAgo(1), 1, 0);      // another type

    EXPECT_EQ(CountAdsByPhoneAndType(kv, tel, 1, 0), 2);
    EXPECT_EQ(CountAdsByPhoneAndType(kv, tel, 0, 1), 1);
    // With sale and rent both 1 (or both 0) every advertisement of the type and
    // number counts, whatever its date and deal.
    EXPECT_EQ(CountAdsByPhoneAndType(kv, tel, 1, 1), 6);
    EXPECT_EQ(CountAdsByPhoneAndType(kv, tel, 0, 0), 6);
    EXPECT_EQ(CountAdsByPhoneAndType(QStringLiteral("дом"), tel, 1, 0), 1);
    EXPECT_EQ(CountAdsByPhoneAndType(QString(), tel, 1, 1), 0);
    EXPECT_EQ(CountAdsByPhoneAndType(kv, QStringLiteral("12345"), 1, 1), 0);
}

TEST_F(Counts, AdsByPhoneFallBackToDefaultLimits)
{
    setConst(16, QStringLiteral("30"));
    setConst(17, QStringLiteral("много"));   // unreadable: both limits become 100 and 60
    const QString tel = QStringLiteral("0501234567");
    const QString kv = QStringLiteral("кв");
    ad(kv, tel, QString(), daysAgo(100, QTime(0, 0)), 1, 0);
    ad(kv, tel, QString(), daysAgo(101), 1, 0);
    ad(kv, tel, QString(), daysAgo(60, QTime(0, 0)), 0, 1);
    ad(kv, tel, QString(), daysAgo(61), 0, 1);
    EXPECT_EQ(CountAdsByPhoneAndType(kv, tel, 1, 0), 1);
    EXPECT_EQ(CountAdsByPhoneAndType(kv, tel, 0, 1), 1);
}

TEST_F(Counts, SeenPhones)
{
    AddDuplicatPhone(QStringLiteral(" 12345 "));
    EXPECT_EQ(scalar("select count(*) from duplicat").toInt(), 0);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    AddDuplicatPhone(QStringLiteral(" 123456 "));
    EXPECT_EQ(scalar("select count(*) from duplicat where tel='123456'").toInt(), 1);
    EXPECT_GE(scalar("select dateinp from duplicat").toDateTime(), before);

    // Every sighting is a row; a repeat raises nothing.
    EXPECT_NO_THROW(AddDuplicatPhone(QStringLiteral("123456")));
    EXPECT_EQ(scalar("select count(*) from duplicat where tel='123456'").toInt(), 2);

    // An insert that fails (a number longer than the column) is passed over.
    EXPECT_NO_THROW(AddDuplicatPhone(QStringLiteral("+380501234567890123456")));
    EXPECT_EQ(scalar("select count(*) from duplicat").toInt(), 2);
    // ... and the connection goes on working.
    AddDuplicatPhone(QStringLiteral("0507654321"));
    EXPECT_EQ(scalar("select count(*) from duplicat").toInt(), 3);
}

TEST_F(Counts, NumberSeenInTheLastFourCalendarMonths)
{
    const QDate since = QDate::currentDate().addMonths(-4);
    const QString kv = QStringLiteral("кв");
    ad(kv, QStringLiteral("0501111111"), QString(), QDateTime(since, QTime(0, 0)), 1, 0);
    ad(kv, QStringLiteral("0990000000"), QStringLiteral("0502222222"), QDateTime(since, QTime(18, 0)), 0, 1);
    ad(kv, QStringLiteral("0503333333"), QString(), QDateTime(since.addDays(-1), QTime(23, 59, 59)), 1, 0);
    ad(kv, QStringLiteral("0990000001"), QString(), QDateTime::currentDateTime(), 1, 0, QStringLiteral("0504444444"));

    EXPECT_TRUE(dm1->bivaliy_tel(QStringLiteral("0501111111")));
    EXPECT_TRUE(dm1->bivaliy_tel(QStringLiteral("0502222222")));
    EXPECT_FALSE(dm1->bivaliy_tel(QStringLiteral("0503333333")));
    EXPECT_FALSE(dm1->bivaliy_tel(QStringLiteral("0504444444")));   // third number is not looked at
    EXPECT_FALSE(dm1->bivaliy_tel(QString()));
}

TEST_F(Counts, IntermediariesAndOwnObjects)
{
    EXPECT_EQ(CountPosrednik(), 0);
    EXPECT_EQ(CountOwnObjects(), 0);
    sql("insert into posrednik (tel) values ('0501111111')");
    sql("insert into posrednik (tel) values ('0502222222')");
    object("PRODAZHA", QStringLiteral("1"), QString(), QString(), QString());
    object("PRODAZHA", QStringLiteral("2"), QString(), QString(), QString());
    object("ARENDA", QStringLiteral("3"), QString(), QString(), QString());
    EXPECT_EQ(CountPosrednik(), 2);
    EXPECT_EQ(CountOwnObjects(), 3);
}
