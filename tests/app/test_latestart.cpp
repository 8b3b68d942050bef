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
#include "support/relay.h"
#include "support/rescue.h"
#include "support/scripted_seams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    fake.routeTheStart();
    const QString name = served.server.host + QLatin1Char(':') + served.file;
    ASSERT_TRUE(served.writeIni(name, fake.url()));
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

// A server whose listener answers the protocol's first exchange and then
// says nothing (an attachment that hangs on the server's disk or a lock, a
// link that drops right after the first exchange), with the program's own
// limit: the start says so within the limit and the window is usable; the
// watch's trials meeting it end each at its limit and begin again; a
// connection made again meeting it is the same; once the server answers
// fully again, the next action works.
TEST(LostConnectionStart, AServerThatAnswersOnlyTheFirstExchangeIsGivenUpAtTheLimit)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    Relay relay(served.server.server->port());
    ASSERT_GT(relay.port(), 0);
    FakeService fake;
    fake.routeTheStart();
    const QString name = relay.host() + QLatin1Char(':') + served.file;
    ASSERT_TRUE(served.writeIni(name, fake.url()));
    // The program's own limit; what an action waits on the network at most
    // beyond it (the start's other steps, a busy machine), and what is at
    // once.
    const qint64 limitMs = dbwatch::LimitMs();
    constexpr qint64 kBeyondMs = 5000, kAtOnceMs = 2000;
    const QString didNotAnswer = QStringLiteral("Сервер базы данных не ответил за %1 с").arg(limitMs / 1000);
    ScriptedSeams ui;
    TMainForm *form = nullptr;
    const auto end = qScopeGuard([&form, &relay] {
        relay.release();
        delete form;
        MainForm = nullptr;
        delete dm1;
        dm1 = nullptr;
        ResetGlobals();
    });
    const auto takeSaid = [&ui] {
        const QStringList said = ui.messageTexts();
        ui.messages.clear();
        return said;
    };
    // A net: a start or an action that waits for the listener for good is
    // caught here, not left waiting (however long the phases below take
    // together on a busy machine).
    Rescue rescue([&relay] { relay.release(); }, std::chrono::seconds(300));

    // The start.
    relay.holdAfterFirstAnswer();
    dm1 = new Tdm1;
    MainForm = form = new TMainForm;
    QElapsedTimer clock;
    clock.start();
    form->show();
    while (!form->GateOpen() || !form->StartupDone())
        QTest::qWait(20);
    const qint64 startMs = clock.elapsed();
    ASSERT_FALSE(rescue.fired()) << "the start waited for the listener for good";
    EXPECT_LE(startMs, limitMs + kBeyondMs);
    ASSERT_TRUE(form->DatabaseFailed);
    EXPECT_TRUE(form->isVisible());
    QStringList said = takeSaid();
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Не удалось открыть базу данных ") + name)) << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(didNotAnswer)) << said.first().toStdString();

    // The window is usable: an action says why at once.
    QToolButton *showings = form->button(QStringLiteral("sbPokaziVstrechi"));
    ASSERT_NE(showings, nullptr);
    clock.restart();
    QTest::mouseClick(showings, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kAtOnceMs) << "the action waited on the network";
    said = takeSaid();
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(fPokaziOP, nullptr);

    // The watch's trials meet it too: each ends at its limit, and the next
    // begins.
    const quint64 attempts = dbwatch::Count().attempts;
    while (dbwatch::Count().attempts < attempts + 2 && !rescue.fired())
        QTest::qWait(100);
    ASSERT_FALSE(rescue.fired()) << "a trial waited for the listener for good";
    EXPECT_TRUE(dbwatch::Silent(name));

    // The server answers fully again: the first action (the showings
    // opened, which read) works with no box.
    const auto answersAgain = [&] {
        relay.release();
        while (dbwatch::Silent(name) && !rescue.fired())
            QTest::qWait(50);
        QTest::mouseClick(showings, Qt::LeftButton);
        said = takeSaid();
        EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        EXPECT_NE(fPokaziOP, nullptr);
    };
    const auto closeShowings = [] {
        if (fPokaziOP)
            fPokaziOP->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The first opens the database.
    answersAgain();
    ASSERT_TRUE(dm1->Connected());

    // A connection made again meets it: the action that makes it (the
    // showings opened again, which read) says so within the limit, the next
    // one at once.
    closeShowings();
    relay.holdAfterFirstAnswer();
    relay.cut();
    clock.restart();
    QTest::mouseClick(showings, Qt::LeftButton);
    const qint64 reconnectMs = clock.elapsed();
    ASSERT_FALSE(rescue.fired()) << "the connection made again waited for the listener for good";
    EXPECT_LE(reconnectMs, limitMs + kBeyondMs);
    said = takeSaid();
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(didNotAnswer)) << said.first().toStdString();
    closeShowings();
    clock.restart();
    QTest::mouseClick(showings, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kAtOnceMs) << "the action waited on the network";
    said = takeSaid();
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Сервер базы данных не отвечает"))) << said.first().toStdString();
    closeShowings();
    answersAgain();
}
