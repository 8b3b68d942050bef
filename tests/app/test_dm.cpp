#include "app/dm000.h"
#include "app/globals.h"
#include "app/pagecache.h"
#include "support/db_fixture.h"

#include <QSqlQuery>

class DataModule : public DbTest {};

TEST_F(DataModule, QuotesRoundTripThroughBoundValues)
{
    const QString tricky = QStringLiteral("он сказал \"да\"; it's 'x' -- %_");
    sql("insert into CONST (ID, N, ZN) values (?, ?, ?)", {100, tricky, tricky});
    EXPECT_EQ(GetConst(100), tricky);
    EXPECT_EQ(GetConst(101), QString());
}

TEST_F(DataModule, DdlRunsInDialectOne)
{
    dm1->ExecDDL("DROP TABLE SUPERCONST");
    EXPECT_THROW(GetSuperConst(2), DbError);
    dm1->ExecDDL("CREATE TABLE SUPERCONST (ID INTEGER NOT NULL PRIMARY KEY, ZN VARCHAR(100))");
    sql("insert into superconst (id, zn) values (2, ?)", {QStringLiteral("13.12.2026")});
    EXPECT_EQ(GetSuperConst(2), QStringLiteral("13.12.2026"));
    EXPECT_THROW(dm1->ExecDDL("CREATE TABLE SUPERCONST (ID INTEGER)"), DbError);
}

TEST_F(DataModule, OpeningADatabaseGivesItTheProgramsPageCache)
{
    // Built files record it already.
    EXPECT_EQ(pagecache::Recorded(TemplateDatabase(), QStringLiteral("SYSDBA"), dm1->Password), pagecache::kPageBuffers);
    // A database of an older set-up records less; the first open sets it,
    // and the engine uses it at once.
    dm1->Close();
    const QString file = LocalDatabaseFile();
    ASSERT_TRUE(pagecache::Record(file, QStringLiteral("SYSDBA"), dm1->Password, 500));
    EXPECT_EQ(pagecache::Recorded(file, QStringLiteral("SYSDBA"), dm1->Password), 500);
    dm1->Open(file);
    EXPECT_EQ(pagecache::Recorded(file, QStringLiteral("SYSDBA"), dm1->Password), pagecache::kPageBuffers);
    EXPECT_EQ(scalar(QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE")).toInt(), pagecache::kPageBuffers);
}
