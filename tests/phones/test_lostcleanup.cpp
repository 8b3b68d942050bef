// A mass clean-up on a served database that meets a colleague's lock, and a
// restart of the server after it.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/cleanup.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"

#include <QPushButton>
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
