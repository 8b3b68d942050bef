// Ending by a signal: the engine's own reaction is refused, the orderly
// shut-down runs without a question or a network request, and what was
// written is committed.
#include "app/backup.h"
#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/termination.h"
#include "phones/remember.h"
#include "platform/seams.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QSettings>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <ibase.h>

namespace {
class SignalEnd : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        CreateMissingConstants();
        ServerUrl = fake.url();
        SNUM = "1234567890";
        VersionText = "1.0.0.1";
        fake.route("/inet_info/user_09post.php", QStringLiteral("ok"));
        termination::HardExitMs = 0;
        termination::Quit = [this] { ++quits; };
        termination::Install();
        MainForm = form = new TMainForm;
        BackupFolderOverride = dir + "Backup_TAVO";
    }
    void TearDown() override
    {
        termination::Quit = nullptr;
        termination::Reset();
        BackupFolderOverride.clear();
        delete fRemember;
        delete form;
        DbTest::TearDown();
    }
    // Everything that makes the ordinary close ask and send: the upload of
    // added numbers and the backup offer are both due.
    void makeCloseAskAndSend()
    {
        for (int i = 0; i < 41; ++i)
            sql("insert into prodazha (id) values (gen_id(GEN_OBJ_ID, 1))");
        sql("update const set zn='1' where id=11");
        UserCity = "Москва";
        form->setWindowTitle("База недвижимости [Москва]");
        IsOnline = true;
        form->mTelPosrAdd.Lines << "0501111111";
        ASSERT_TRUE(form->BackupOfferDue());
    }
    void expectOrderlyQuietEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 5000));
        EXPECT_TRUE(form->ShutdownDone());
        EXPECT_EQ(fake.count(), 0);
        EXPECT_TRUE(ui->dialogNames.isEmpty()) << ui->dialogNames.join(' ').toStdString();
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
        EXPECT_EQ(QSettings(dir + "velmora.ini", QSettings::IniFormat).value("Key/idPortfel").toInt(), 17);
    }

    FakeService fake;
    TMainForm *form = nullptr;
    int quits = 0;
};
} // namespace

TEST_F(SignalEnd, EngineShutDownOnASignalIsRefusedAndTheProgramEndsInOrder)
{
    makeCloseAskAndSend();
    idPortfel = 17;
    // A write of the shared transaction not yet committed.
    dm1->IBTransaction.StartTransaction();
    sql("update const set zn='до сигнала' where id=1");

    // What the engine does on SIGTERM/SIGINT: it asks before it closes every
    // attachment; the program refuses.
    EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0);
    expectOrderlyQuietEnd();

    // The connection still works, and the write was committed.
    ASSERT_TRUE(dm1->Connected());
    QSqlDatabase other = dm1->CloneConnection("other");
    {
        QSqlQuery q(other);
        Exec(q, "select zn from const where id=1");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "до сигнала");
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
}

TEST_F(SignalEnd, EachSignalEndsTheProgramOnceAndQuietly)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        termination::Reset();
        delete form;
        MainForm = form = new TMainForm;
        quits = 0;
        makeCloseAskAndSend();
        idPortfel = 17;
        ASSERT_EQ(::raise(sig), 0);
        ::raise(sig);   // a second signal while ending changes nothing
        expectOrderlyQuietEnd();
        QTest::qWait(200);
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(seams::quiet());
        // Questions asked while ending get the refusing answer unseen.
        EXPECT_FALSE(AskYesNo("Сохранить?"));
        EXPECT_TRUE(ui->messages.isEmpty());
        sql("delete from prodazha");
        form->mTelPosrAdd.Clear();
    }
}
