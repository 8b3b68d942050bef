// Transactions between connections, and two workstations on one database
// served by a Firebird server of the test's own (the server script's own
// tests are in test_serverscript.cpp).
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "platform/fbtransaction.h"
#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/fake_service.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

namespace {

int insertAd(QSqlDatabase &db, const QString &msg)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database"));
    q.next();
    const int id = q.value(0).toInt();
    Exec(q, QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, RAYON, AR, PR, PL, CENA, VALUTA, ISOK, OLD) "
                           "values (?, ?, '0501234567', ?, 'Центр', 0, 1, 'кв', 1000, 'дол', 0, 0)"),
         {id, msg, QDateTime(QDate::currentDate(), QTime(10, 0))});
    return id;
}

int markOf(QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select isok from inet where id=?"), {id});
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class Transactions : public DbTest {};

// Two connections of this program on one database (here the embedded engine):
// one sees the other's committed change at once, and a write to a row the
// other holds uncommitted fails within a few seconds with the Russian message.
TEST_F(Transactions, ReadCommittedAndAShortLockWait)
{
    const int id = insertAd(dm1->inData, QStringLiteral("Продам дом"));
    Tdm1 other(nullptr, QStringLiteral("other"));
    other.Open(LocalDatabaseFile());
    const int starts = fbtx::DefaultStarts();

    // A query of the other connection runs in a transaction of the driver's
    // own: it is one of ours (read committed), so a long-lived reader sees
    // what was committed after it began.
    other.IBTransaction.StartTransaction();
    EXPECT_EQ(markOf(other.inData, id), 0);
    sql(QStringLiteral("update inet set isok=2 where id=?"), {id});
    EXPECT_EQ(markOf(other.inData, id), 2);
    EXPECT_GT(fbtx::DefaultStarts(), starts);

    // The other holds the row; our write gives up after the lock wait.
    QSqlQuery hold(other.inData);
    Exec(hold, QStringLiteral("update inet set isok=4 where id=?"), {id});
    QElapsedTimer t;
    t.start();
    QString error;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update inet set isok=1 where id=?"), {id});
        dm1->IBTransaction.Commit();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        error = e.text();
    }
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(error.startsWith(DbConflictText(QStringLiteral("deadlock")))) << error.toStdString();
    EXPECT_FALSE(DbConflictText(QStringLiteral("deadlock")).isEmpty());
    other.IBTransaction.Commit();
    // Once the other has committed, the write goes through.
    sql(QStringLiteral("update inet set isok=1 where id=?"), {id});
    EXPECT_EQ(markOf(other.inData, id), 1);
}

// Marking in the browser while another workstation holds the row: one Russian
// message, and the mark's transaction takes nothing else with it. The bookmark
// is cleared on every other row before it is set, so a refused bookmark must
// leave the old one where it was; marks set before stay committed.
TEST_F(Transactions, AConflictWhileMarkingShowsTheMessageAndLosesNothing)
{
    const int first = insertAd(dm1->inData, QStringLiteral("Продам дом"));
    const int held = insertAd(dm1->inData, QStringLiteral("Сдам квартиру"));
    const int other = insertAd(dm1->inData, QStringLiteral("Продам гараж"));
    auto *w = new TfInfoAnaliz;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), first));
    w->N37Click();   // "Здесь закончил работу с базой"
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), other));
    w->N11Click();   // "Избранное"
    ASSERT_EQ(markOf(dm1->inData, first), 9);
    ASSERT_EQ(markOf(dm1->inData, other), 2);

    Tdm1 second(nullptr, QStringLiteral("other"));
    second.Open(LocalDatabaseFile());
    second.IBTransaction.StartTransaction();
    QSqlQuery hold(second.inData);
    Exec(hold, QStringLiteral("update inet set isok=4 where id=?"), {held});

    for (auto click : {&TfInfoAnaliz::N37Click, &TfInfoAnaliz::N15Click}) {
        ui->messages.clear();
        ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), held));
        QElapsedTimer t;
        t.start();
        (w->*click)();
        EXPECT_LT(t.elapsed(), 10000);
        ASSERT_EQ(ui->messages.size(), 1);
        const QString text = ui->messages[0].text;
        EXPECT_TRUE(text.startsWith(DbConflictText(QStringLiteral("lock conflict")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Текст ошибки для службы поддержки:"))) << text.toStdString();
        // Nothing of the refused mark's transaction stayed: the bookmark is
        // still on the first row, the favourite untouched.
        EXPECT_EQ(markOf(second.inData, first), 9);
        EXPECT_EQ(markOf(second.inData, other), 2);
    }
    second.IBTransaction.Commit();
    EXPECT_EQ(markOf(dm1->inData, held), 4);

    // The browser carries on: the same mark goes through once the row is free.
    ui->messages.clear();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), held));
    w->N37Click();
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(markOf(second.inData, held), 9);
    EXPECT_EQ(markOf(second.inData, first), 0);
    EXPECT_EQ(markOf(second.inData, other), 2);
    delete w;
}

// The agency's server on 127.0.0.1: the main workstation reaches its own file
// through it (ini path "127.0.0.1:file"), another workstation too; a mark set
// in one is seen in the other, and a blocked write ends with the message.
// The agency's server on 127.0.0.1 (here one of the test's own, on a port of
// its own): the main workstation reaches its own file through it (ini path
// "host:file"), another workstation too; a mark set in one is seen in the
// other, and a blocked write ends with the message.
TEST(Workstations, TwoWorkstationsOnTheLocalServer)
{
    // Skipped only where no server can be started; a server that runs but
    // refuses the password the script printed is a failure with its reason.
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    const QString &dir = served.dir, &file = served.file, &password = served.server.password;
    const QString name = served.server.host + QLatin1Char(':') + file;
    ASSERT_TRUE(served.server.output.contains(QStringLiteral("path=localhost/%1:").arg(served.server.server->port()) + file))
        << served.server.output.toStdString();

    FakeService fake;
    fake.route(QStringLiteral("/inet_info/user_info_gorod.php"), QStringLiteral("Обл;Город"));
    {
        QFile ini(dir + QStringLiteral("velmora.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Data]\npath=%1\ndbpassword=%2\nServerUrl=%3\n").arg(name, password, fake.url()).toUtf8());
    }
    ScriptedSeams ui;
    dm1 = new Tdm1;
    TMainForm *form = new TMainForm;
    MainForm = form;
    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dm1->DatabaseName(), name);
    EXPECT_EQ(GetConst(11), QStringLiteral("1"));   // the main workstation made its constants

    Tdm1 *second = new Tdm1(nullptr, QStringLiteral("workstation2"));
    second->Password = password;
    second->Open(name);
    const int id = insertAd(second->inData, QStringLiteral("Сдам квартиру"));

    // Marked in the browser of the main workstation ...
    auto *w = new TfInfoAnaliz;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), id));
    w->N11Click();   // "Избранное"
    // ... seen by the other one.
    EXPECT_EQ(markOf(second->inData, id), 2);

    // The other workstation holds the row; the mark in the browser ends
    // within a few seconds with the message.
    second->IBTransaction.StartTransaction();
    QSqlQuery hold(second->inData);
    Exec(hold, QStringLiteral("update inet set isok=4 where id=?"), {id});
    ui.messages.clear();
    QElapsedTimer t;
    t.start();
    w->N15Click();   // "Ознакомлен"
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith(DbConflictText(QStringLiteral("lock conflict"))))
        << ui.messages[0].text.toStdString();
    second->IBTransaction.Commit();
    EXPECT_EQ(markOf(second->inData, id), 4);
    w->N15Click();
    EXPECT_EQ(markOf(second->inData, id), 1);

    delete w;
    delete second;
    delete form;
    delete dm1;
    dm1 = nullptr;
    ResetGlobals();
}
