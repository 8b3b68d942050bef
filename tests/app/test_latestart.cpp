// A program started while its database server does not answer (frozen: it
// takes the connection and says nothing) or is stopped (it refuses it): the
// start says why and the main window stays; each action that needs the
// database meanwhile says why, once; the agent's first action after the
// server answers opens the database as the start would, with no new start.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/pagecache.h"
#include "clients/pokazi.h"
#include "platform/dbwatch.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <csignal>

TEST(LostConnectionStart, TheFirstActionAfterTheServerAnswersOpensTheDatabaseWithNoNewStart)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    PrivateServer &server = *served.server.server;
    FakeService fake;
    fake.route("/inet_info/user_info_gorod.php", QStringLiteral("Московская обл.;Москва"));
    fake.route("/inet_info/user_info_metro.php", QStringLiteral("Арбатская\r\n"));
    fake.route("/inet_info/agentstvo/an_user_id_oblako.php", QStringLiteral("101"));
    const QString name = served.server.host + QLatin1Char(':') + served.file;
    {
        QFile ini(served.dir + QStringLiteral("velmora.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Data]\npath=%1\ndbpassword=%2\nServerUrl=%3\n[Key]\nidPortfel=7\n")
                      .arg(name, served.server.password, fake.url())
                      .toUtf8());
    }
    const int keepLimit = pagecache::ConnectLimitSeconds;
    pagecache::ConnectLimitSeconds = 2;
    const qint64 pid = server.pid();
    ASSERT_GT(pid, 0);
    TMainForm *form = nullptr;
    const auto end = [&form] {
        delete form;
        form = nullptr;
        MainForm = nullptr;
        delete dm1;
        dm1 = nullptr;
    };
    const auto restore = qScopeGuard([&] {
        ::kill(pid_t(pid), SIGCONT);
        end();
        pagecache::ConnectLimitSeconds = keepLimit;
    });

    for (const bool frozen : {true, false}) {
        SCOPED_TRACE(frozen ? "the server frozen" : "the server stopped");
        ScriptedSeams ui;
        dm1 = new Tdm1;
        MainForm = form = new TMainForm;
        if (frozen)
            ASSERT_EQ(::kill(pid_t(server.pid()), SIGSTOP), 0);
        else
            ASSERT_TRUE(server.stop());
        form->show();
        while (!form->GateOpen() || !form->StartupDone())
            QTest::qWait(20);
        ASSERT_TRUE(form->DatabaseFailed);
        ASSERT_EQ(ui.messages.size(), 1) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(ui.messages.first().text.startsWith(QStringLiteral("Не удалось открыть базу данных ") + name))
            << ui.messages.first().text.toStdString();
        ui.messages.clear();

        // "Показы, встречи" meanwhile: why, once, and no window.
        QToolButton *showings = form->button(QStringLiteral("sbPokaziVstrechi"));
        ASSERT_NE(showings, nullptr);
        QTest::mouseClick(showings, Qt::LeftButton);
        ASSERT_EQ(ui.messages.size(), 1) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(ui.messages.first().text.startsWith(QStringLiteral("Не удалось открыть базу данных ") + name))
            << ui.messages.first().text.toStdString();
        EXPECT_EQ(fPokaziOP, nullptr);
        ui.messages.clear();

        // The server answers again.
        if (frozen) {
            ASSERT_EQ(::kill(pid_t(server.pid()), SIGCONT), 0);
            while (dbwatch::Silent(name))
                QTest::qWait(50);
        } else {
            ASSERT_TRUE(server.start());
        }
        QTest::mouseClick(showings, Qt::LeftButton);
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(form->DatabaseFailed);
        EXPECT_TRUE(dm1->Connected());
        EXPECT_EQ(dm1->DatabaseName(), name);
        EXPECT_NE(fPokaziOP, nullptr);
        EXPECT_TRUE(form->GateOpen());
        // What the start left undone is done: the city asked of the service.
        for (int i = 0; i < 3000 && UserCity.isEmpty(); ++i)
            QTest::qWait(20);
        EXPECT_EQ(UserCity, QStringLiteral("Москва"));
        end();
        ResetGlobals();
        ProgramFile = served.dir + QStringLiteral("velmora");
        ProgramPath = served.dir;
    }
}
