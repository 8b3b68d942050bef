#include "app/dm000.h"
#include "app/keptread.h"
#include "platform/datagrid.h"
#include "platform/fbstatement.h"
#include "app/globals.h"
#include "platform/fbstatus.h"
#include "app/pagecache.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlDriver>
#include <functional>
#include <QScopeGuard>
#include <QSqlQuery>
#include <ibase.h>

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

// --- conflicts and failures in Russian ---------------------------------------------

namespace {
const QString kConflict = QStringLiteral("Эту запись изменяют или только что изменили на другом рабочем месте");
const QString kLost = QStringLiteral("Потеряна связь с базой данных");
const QString kDisk = QStringLiteral("На диске с базой данных закончилось место");
const QString kOther = QStringLiteral("Ошибка базы данных, последнее действие не выполнено.");
const QString kCaption = QStringLiteral("Текст ошибки для службы поддержки:");

// Runs sql through the client library on the shared connection in a
// transaction of the given parameters; the engine's text of a failure.
QString rawStatement(const QByteArray &tpb, const char *sql, isc_db_handle *handle = nullptr)
{
    isc_db_handle dbh = handle ? *handle : *static_cast<isc_db_handle *>(dm1->inData.driver()->handle().data());
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &dbh, static_cast<unsigned short>(tpb.size()), tpb.constData()))
        return FirebirdStatusText(status, QString());
    QString text;
    if (isc_dsql_execute_immediate(status, &dbh, &tr, 0, sql, 1, nullptr))
        text = FirebirdStatusText(status, QString());
    ISC_STATUS_ARRAY s2;
    isc_rollback_transaction(s2, &tr);
    return text;
}
} // namespace

TEST(DbMessages, EngineTextsMapToOneRussianMessageWithTheTextBelow)
{
    struct Case { QString engine; DbFault fault; QString head; };
    const QList<Case> cases = {
        {"Unable to execute query deadlock update conflicts with concurrent update concurrent transaction number is 77",
         DbFault::UpdateConflict, kConflict},
        {"deadlock lock conflict on no wait transaction concurrent transaction number is 12", DbFault::LockConflict, kConflict},
        {"lock time-out on wait transaction deadlock", DbFault::LockTimeout, kConflict},
        {"invalid database handle (no active connection)", DbFault::ConnectionLost, kLost},
        {"Unable to complete network request to host \"srv\". Error reading data from the connection.",
         DbFault::ConnectionLost, kLost},
        {"connection shutdown", DbFault::ConnectionLost, kLost},
        {"I/O error during \"write\" operation for file \"/srv/ZEV_INFO.ZEV\" Error while trying to write to file "
         "No space left on device",
         DbFault::DiskFull, kDisk},
        // A fault the mapping does not know: the engine's English never heads the message.
        {"violation of PRIMARY or UNIQUE KEY constraint \"PK_CONST\" on table \"CONST\"", DbFault::Other, kOther},
        {"Dynamic SQL Error SQL error code = -204 Table unknown NOWHERE", DbFault::Other, kOther},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyDbError(c.engine), c.fault) << c.engine.toStdString();
        const QString m = DbErrorMessage(c.engine);
        EXPECT_TRUE(m.startsWith(c.head)) << m.toStdString();
        EXPECT_TRUE(m.endsWith(kCaption + "\n" + c.engine)) << m.toStdString();
        // A message already made is not made again.
        EXPECT_EQ(DbErrorMessage(m), m);
        EXPECT_EQ(ClassifyDbError(m), DbFault::Other) << m.toStdString();
    }
    // What the watch said of a call is a value: the same words of the client
    // library go below the head of the fault it said, and a message that
    // crossed as a text keeps its fault by its head.
    const QString unreached = "Unable to complete network request to host \"srv\".";
    const struct {
        DbFault fault;
        QString head;
    } said[] = {
        {DbFault::NotAnswering, kServerNotAnswering},
        {DbFault::DidNotAnswer, ServerDidNotAnswerText(qMax(1, fbattach::ConnectLimitSeconds))},
        {DbFault::NotTaken, kServerNotTaking},
    };
    for (const auto &w : said) {
        const QString m = DbErrorMessage(unreached, w.fault);
        EXPECT_EQ(m, w.head + "\n\n" + kCaption + "\n" + unreached);
        EXPECT_EQ(FaultOf(m), w.fault) << m.toStdString();
        EXPECT_EQ(DbError(m).fault(), w.fault) << m.toStdString();
    }
    EXPECT_EQ(ClassifyDbError(unreached), DbFault::ConnectionLost);
    // The program's own texts stay as they are.
    EXPECT_EQ(DbErrorMessage("Запрос не подготовлен"), "Запрос не подготовлен");
    EXPECT_EQ(DbErrorMessage(QString("  ")), "Ошибка базы данных");
    // A head of the caller's own over a message of a fault not known: the engine's text below it, no second head.
    const QString known = DbErrorMessage("arithmetic exception, numeric overflow");
    EXPECT_EQ(DbErrorWithHead("Объект не сохранен.", known),
              "Объект не сохранен.\n\n" + kCaption + "\narithmetic exception, numeric overflow");
    // A message of the program's own goes below the head as it is.
    EXPECT_EQ(DbErrorWithHead("Объект не сохранен.", kServerNotAnswering), "Объект не сохранен.\n\n" + kServerNotAnswering);
}

// Whichever layer reads or writes, a failure of a kind the mapping does not
// know is said under the program's head, the engine's text below it: the
// data module's statements, the direct reader, its kept look-ups, the
// client-library statements and the grids (through the reader and the driver).
TEST_F(DataModule, EveryLayerSaysAnUnknownFailureUnderTheProgramsHead)
{
    const QString bad = QStringLiteral("select ID from NOWHERE_AT_ALL where ID=?");
    const struct {
        const char *layer;
        std::function<void()> run;
    } layers[] = {
        {"Exec", [&] { QSqlQuery q(dm1->inData); Exec(q, bad, {1}); }},
        {"ibreader::ReadAll", [&] { ibreader::Rows r; ibreader::ReadAll(dm1->inData, bad, {1}, r); }},
        {"ReadAgain", [&] { ReadAgain(dm1->inData, bad, {1}); }},
        {"fbsql::Statement", [&] { fbsql::Transaction tr(dm1->inData); fbsql::Statement st; st.prepare(tr, bad); }},
        {"SqlRowsModel by the reader", [&] { SqlRowsModel m; m.open(dm1->inData, bad, {1}); }},
        {"SqlRowsModel by the driver",
         [&] {
             // While the shared transaction runs, a list is read through the driver.
             dm1->IBTransaction.StartTransaction();
             const auto end = qScopeGuard([] { dm1->IBTransaction.Rollback(); });
             SqlRowsModel m;
             m.open(dm1->inData, bad, {1});
         }},
    };
    for (const auto &l : layers) {
        QString said;
        try {
            l.run();
        } catch (const DbError &e) {
            said = e.text();
        }
        EXPECT_TRUE(said.startsWith(kOther)) << l.layer << ": " << said.toStdString();
        EXPECT_TRUE(said.contains(kCaption + "\n")) << l.layer << ": " << said.toStdString();
        EXPECT_TRUE(said.contains("NOWHERE_AT_ALL")) << l.layer << ": " << said.toStdString();
    }
}

TEST_F(DataModule, ConflictsOfTheRealEngineReachTheUserInRussian)
{
    sql("insert into CONST (ID, N, ZN) values (100, 'a', 'исходное')");
    sql("insert into CONST (ID, N, ZN) values (101, 'b', 'исходное')");
    QSqlDatabase other = dm1->CloneConnection("other");

    // Another workstation holds an uncommitted change of a row that this
    // one writes too: after the short lock wait the write fails with the
    // conflict message (transactions are read committed, so a change the
    // other one has already committed would simply be overwritten).
    other.transaction();
    {
        QSqlQuery q(other);
        Exec(q, "update CONST set ZN='чужое' where ID=100");
    }
    dm1->IBTransaction.StartTransaction();
    sql("update CONST set ZN='своё' where ID=101");   // a write of our own before the conflict
    QSqlQuery mine(dm1->inData);
    try {
        Exec(mine, "update CONST set ZN=? where ID=100", {QStringLiteral("моё")});
        FAIL() << "no conflict";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().startsWith(kConflict)) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("deadlock")) << e.text().toStdString();
        ShowError(e.text());
    }
    other.commit();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messageTexts().first().startsWith(kConflict));
    // The failed statement cost nothing else: the earlier write commits, the
    // other workstation's value stays.
    dm1->IBTransaction.Commit();
    EXPECT_EQ(GetConst(101), "своё");
    EXPECT_EQ(GetConst(100), "чужое");

    // A no-wait transaction while the other workstation still holds the row:
    // the engine reports it as an update conflict too.
    other.transaction();
    {
        QSqlQuery q(other);
        Exec(q, "update CONST set ZN='занято' where ID=100");
    }
    const char tpbNoWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                              isc_tpb_nowait};
    const QString lock = rawStatement(QByteArray(tpbNoWait, sizeof tpbNoWait), "update CONST set ZN='x' where ID=100");
    EXPECT_EQ(ClassifyDbError(lock), DbFault::UpdateConflict) << lock.toStdString();
    EXPECT_TRUE(DbErrorMessage(lock).startsWith(kConflict));
    // The same with a lock time-out of one second (the engine names a record
    // that stays locked an update conflict as well).
    const char tpbTimeout[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_wait, isc_tpb_lock_timeout, 1, 1};
    const QString timeout =
        rawStatement(QByteArray(tpbTimeout, sizeof tpbTimeout), "update CONST set ZN='x' where ID=100");
    EXPECT_EQ(ClassifyDbError(timeout), DbFault::UpdateConflict) << timeout.toStdString();
    EXPECT_TRUE(DbErrorMessage(timeout).startsWith(kConflict));
    other.rollback();

    // A handle that no longer names an attachment.
    isc_db_handle gone = 0;
    const QString lost = rawStatement(QByteArray(), "select 1 from rdb$database", &gone);
    EXPECT_EQ(ClassifyDbError(lost), DbFault::ConnectionLost) << lost.toStdString();

    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
}

// A database file records its page cache (gfix -buffers): one the agency
// recorded stays, one that records none gets the program's; the engine uses
// it from that open on. The file is opened with one attachment (each costs
// the engine a login).
TEST_F(DataModule, OpeningADatabaseKeepsTheCacheItRecordsOrGivesItTheProgramsOwn)
{
    // Built files record the program's.
    EXPECT_EQ(pagecache::Recorded(TemplateDatabase(), QStringLiteral("SYSDBA"), dm1->Password), pagecache::kPageBuffers);
    const QString file = LocalDatabaseFile();
    struct Case { int recorded; int expected; };
    for (const Case c : {Case{500, 500}, Case{0, pagecache::kPageBuffers}}) {
        dm1->Close();
        ASSERT_TRUE(pagecache::Record(file, QStringLiteral("SYSDBA"), dm1->Password, 0));
        if (c.recorded > 0)
            ASSERT_TRUE(pagecache::Record(file, QStringLiteral("SYSDBA"), dm1->Password, c.recorded));
        ASSERT_EQ(pagecache::Recorded(file, QStringLiteral("SYSDBA"), dm1->Password), c.recorded);
        dm1->Open(file);
        EXPECT_EQ(pagecache::Recorded(file, QStringLiteral("SYSDBA"), dm1->Password), c.expected) << c.recorded;
        EXPECT_EQ(scalar(QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE")).toInt(), c.expected)
            << c.recorded;
    }
    // One attachment an open: the engine numbers them (another connection
    // keeps the file open, so that the engine starts none of its own).
    {
        QSqlDatabase other = dm1->CloneConnection(QStringLiteral("keepsTheFileOpen"));
        QSqlQuery q(other);
        Exec(q, QStringLiteral("select current_connection from rdb$database"));
        const int before = q.next() ? q.value(0).toInt() : -1;
        q.finish();
        dm1->Open(file);
        EXPECT_EQ(scalar(QStringLiteral("select current_connection from rdb$database")).toInt(), before + 1);
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("keepsTheFileOpen"));
}

// The shared transaction held an agent's work when its connection was made
// anew: that work is gone, and it is said once, by whatever ends or starts
// the shared transaction next, naming the window whose action began it,
// never passed over by the start of the next one.
TEST_F(DataModule, WorkLostWithTheOldConnectionIsSaidOnceByTheNextCommitOrStart)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Посуточная аренда"));
    auto *box = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    box->setFocus();
    QCoreApplication::processEvents();
    TIBTransaction &tr = dm1->IBTransaction;
    const struct {
        const char *what;
        std::function<void()> next;
    } cases[] = {
        // The commit of the window that holds it.
        {"commit", [&tr] { tr.Commit(); }},
        // Another action that commits what may be there and starts anew.
        {"start", [&tr] {
             if (tr.InTransaction())
                 tr.Commit();
             tr.StartTransaction();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tr.StartTransaction();
        sql(QStringLiteral("update CONST set ZN=ZN where ID=1"));
        // Made anew, as the agent's next action does after a loss.
        dm1->Open(dm1->DatabaseName());
        tr.NoteLost();
        QString said;
        try {
            c.next();
        } catch (const DbError &e) {
            said = e.text();
        }
        EXPECT_TRUE(said.startsWith(QStringLiteral("Потеряна связь с базой данных, последнее действие не выполнено.")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("«Посуточная аренда»"))) << said.toStdString();
        // Said once: the next start and commit go on.
        EXPECT_NO_THROW({
            tr.StartTransaction();
            tr.Commit();
        });
    }
}
