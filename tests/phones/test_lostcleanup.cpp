// A mass clean-up on a served database that meets a colleague's lock, and a
// restart of the server after it.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/cleanup.h"
#include "platform/fbattach.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"

#include <QPushButton>
#include <ibase.h>
#include <QSqlQuery>
#include <QTest>
#include <memory>
#include <utility>

namespace {

class LostConnectionCleanup : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (served.server.outcome == LocalServer::Outcome::NotStarted)
            GTEST_SKIP() << served.server.reason().toStdString();
        ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
        ui = std::make_unique<ScriptedSeams>();
        dm1 = new Tdm1;
        dm1->Password = served.server.password;
        try {
            dm1->Open(served.server.host + QLatin1Char(':') + served.file);
        } catch (const DbError &e) {
            FAIL() << e.text().toStdString();
        }
    }
    void TearDown() override
    {
        delete dm1;
        dm1 = nullptr;
        ui.reset();
        ResetGlobals();
    }

    ServedProgramFolder served;
    std::unique_ptr<ScriptedSeams> ui;
};

// The transactions the program's shared attachment has open on the server,
// as a colleague's attachment sees them.
int OpenTransactionsOfTheProgram(Colleague &colleague)
{
    isc_db_handle handle = fbattach::HandleOf(dm1->inData);
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_attachment_id, isc_info_end};
    char answer[32] = {};
    if (isc_database_info(status, &handle, short(sizeof items), items, short(sizeof answer), answer) != 0
        || answer[0] != isc_info_attachment_id)
        return -1;
    const short length = short(isc_vax_integer(answer + 1, 2));
    const qint64 id = isc_vax_integer(answer + 3, length);
    QSqlQuery q(colleague.db());
    if (!q.prepare(QStringLiteral("select count(*) from MON$TRANSACTIONS where MON$ATTACHMENT_ID=?")))
        return -1;
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

// "Удалить все звонки, кроме своих" meets a call a colleague is changing and
// says so; the server restarts; the agent's same click then connects again
// and deletes the colleagues' calls, with no box but its own.
TEST_F(LostConnectionCleanup, TheNextActionAfterAFailedCleanUpAndARestartWorks)
{
    PrivateServer &server = *served.server.server;
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("insert into RING (ID, TEL1, DATEINP, RERING, SNUM) values (11, '0501', current_timestamp, 0, '')"));
        Exec(q, QStringLiteral("insert into RING (ID, TEL1, DATEINP, RERING, SNUM) values (12, '0502', current_timestamp, 0, 'OTHER')"));
    }
    TfUtil6 w;
    RunDispatched([&w] { w.show(); });
    ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    const QString question = QStringLiteral("Вы точно хотите удалить все звонки, кроме своих?");
    {
        const NoLockWait noWait;
        Colleague holder(dm1->inData);
        ASSERT_TRUE(holder.db().transaction());
        holder.sql(QStringLiteral("update RING set TEL1='0503' where ID=12"));
        ui->answers = {QMessageBox::Yes};
        QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
        const QList<ShownMessage> said = std::exchange(ui->messages, {});
        ASSERT_EQ(said.size(), 2);
        EXPECT_EQ(said.last().kind, seams::BoxKind::Error);
        EXPECT_TRUE(said.last().text.startsWith(QStringLiteral("Эту запись изменяют"))) << said.last().text.toStdString();
        // The failed statement's transaction ended with it: nothing of the
        // program's stays open on the server.
        EXPECT_FALSE(dm1->IBTransaction.InTransaction());
        EXPECT_EQ(OpenTransactionsOfTheProgram(holder), 0);
    }

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.start());
    ui->answers = {QMessageBox::Yes};
    QTest::mouseClick(w.BitBtn7, Qt::LeftButton);
    EXPECT_EQ(ui->messageTexts(), (QStringList{question, QStringLiteral("Записи с чужой прозвонкой удалены.")}));
    Colleague after(dm1->inData);
    QSqlQuery q(after.db());
    ASSERT_TRUE(q.exec(QStringLiteral("select list(ID) from RING where ID>1")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("11"));
}
