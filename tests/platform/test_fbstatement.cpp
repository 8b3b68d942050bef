// Statements prepared once and run across the commits of a transaction of
// their own, straight through the client library.
#include "app/dm000.h"
#include "platform/fbstatement.h"
#include "support/db_fixture.h"

#include <QDateTime>
#include <QSqlDatabase>

class FbStatement : public DbTest {
protected:
    void TearDown() override
    {
        // Done here so that the connection is removed even when an ASSERT leaves a test early, and
        // before the base fixture takes down its own.
        QSqlDatabase::removeDatabase(QStringLiteral("fbstatement_test"));
        DbTest::TearDown();
    }
    int marks() { return scalar(QStringLiteral("select count(*) from FEED_MARK")).toInt(); }
};

TEST_F(FbStatement, StaysPreparedAcrossCommitsAndRollbacks)
{
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("fbstatement_test"));
    {
        // The inner block ends the statements and the transaction before the connection handle is
        // cleared below. Qt wants no handle in use when a connection is removed.
        fbsql::Transaction tr(db);
        fbsql::Statement insert, read;
        insert.prepare(tr, QStringLiteral("insert into FEED_MARK (FEED, LAST_ID) values (?, ?)"));
        read.prepare(tr, QStringLiteral("select FEED, LAST_ID from FEED_MARK order by FEED"));
        const int before = marks();

        insert.execute(tr, {101, QStringLiteral("a")});
        read.execute(tr, {});
        ASSERT_TRUE(read.next());   // a cursor left open at the commit
        // Commits with the cursor of read still open; both statements are executed again later
        // without a new prepare.
        tr.commit();
        EXPECT_FALSE(tr.active());
        EXPECT_EQ(marks(), before + 1);

        insert.execute(tr, {102, QStringLiteral("b")});   // starts the next transaction
        EXPECT_TRUE(tr.active());
        tr.rollback();
        EXPECT_EQ(marks(), before + 1);

        // An empty QVariant is stored as NULL and reads back as an empty string, hence "103="
        // below.
        insert.execute(tr, {103, QVariant()});
        read.execute(tr, {});
        QStringList seen;
        while (read.next())
            seen << read.value(0).toString() + QLatin1Char('=') + read.value(1).toString();
        EXPECT_TRUE(seen.contains(QStringLiteral("103=")));
        EXPECT_FALSE(seen.contains(QStringLiteral("102=b")));
        tr.commit();
        // Rows 101 and 103 are in; 102 went with the rollback.
        EXPECT_EQ(marks(), before + 2);

        // A refused statement leaves the transaction usable.
        EXPECT_THROW(insert.execute(tr, {101, QStringLiteral("again")}), DbError);
        // Runs in the transaction where the second 101 was just refused. Only 104 is added, which
        // makes three with 101 and 103.
        insert.execute(tr, {104, QStringLiteral("d")});
        tr.commit();
        EXPECT_EQ(marks(), before + 3);
    }
    db = QSqlDatabase();
}

TEST_F(FbStatement, ValuesGoAndComeAsTheDriverGivesThem)
{
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("fbstatement_test"));
    {
        fbsql::Transaction tr(db);
        fbsql::Statement q;
        // The casts give each parameter a type, as a bare ? in a select list has none.
        // rdb$database holds one row, so the second next() finds nothing.
        q.prepare(tr, QStringLiteral("select cast(? as varchar(20)), cast(? as integer), cast(? as timestamp), "
                                     "cast(? as varchar(5)), cast(? as double precision) from rdb$database"));
        // The 120 milliseconds check that the time is not cut to whole seconds on the way there or
        // back.
        const QDateTime when(QDate(2026, 3, 1), QTime(23, 59, 58, 120));
        q.execute(tr, {QStringLiteral("Продам дом"), 42, when, QVariant(), 2.5});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("Продам дом"));
        EXPECT_EQ(q.value(1), QVariant(42));
        EXPECT_EQ(q.value(2).toDateTime(), when);
        EXPECT_TRUE(q.value(3).isNull());
        EXPECT_EQ(q.value(4).toDouble(), 2.5);
        EXPECT_FALSE(q.next());
        EXPECT_THROW(q.execute(tr, {1}), DbError);   // too few values
    }
    db = QSqlDatabase();
}

TEST_F(FbStatement, AClosedConnectionIsAnErrorNotACrash)
{
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("fbstatement_test"));
    {
        fbsql::Transaction tr(db);
        fbsql::Statement q;
        q.prepare(tr, QStringLiteral("select count(*) from FEED_MARK"));
        tr.commit();
        // Closed under a statement that is still prepared: execute must throw and must not leave a
        // transaction marked as active.
        db.close();
        EXPECT_FALSE(tr.connected());
        EXPECT_THROW(q.execute(tr, {}), DbError);
        EXPECT_FALSE(tr.active());
    }
    db = QSqlDatabase();
}
