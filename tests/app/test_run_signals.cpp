// A test program run as one process ends on SIGTERM, SIGINT and SIGHUP from
// outside, at once and by the signal, whatever catches them in it: the
// database engine's handler with the program's refusal registered, or the
// program's own handlers that a test put in place.
#include "app/dm000.h"
#include "app/termination.h"
#include "support/db_fixture.h"
#include "support/run_signals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <ibase.h>

namespace {

const char *kChildVariable = "VELMORA_RUN_SIGNALS_CHILD";
constexpr char kWaiting[] = "waiting for a signal";

// The steps of the test program that the test below starts, run in this
// order as its filter picks them. The variable says where the last one
// waits: "holding" (in the test that holds the program's handlers) or
// "after" (in a test after it).
class RunSignalsChild : public DbTest {
protected:
    void SetUp() override
    {
        where = qEnvironmentVariable(kChildVariable);
        if (where.isEmpty())
            GTEST_SKIP() << "started by the signal test of a test run only";
        DbTest::SetUp();
    }
    void TearDown() override
    {
        if (where.isEmpty())
            return;
        termination::Quit = nullptr;
        termination::Reset();
        DbTest::TearDown();
    }
    void waitHere(const char *here)
    {
        if (where != QLatin1String(here))
            return;
        std::printf("%s\n", kWaiting);
        std::fflush(stdout);
        QTest::qWait(60000);
        ADD_FAILURE() << "no signal ended the test program";
    }
    QString where;
    int quits = 0;
};

} // namespace

TEST_F(RunSignalsChild, OpensTheEngine)
{
    ASSERT_TRUE(dm1->Connected());
}

TEST_F(RunSignalsChild, InstallsTheProgramsHandlers)
{
    termination::HardExitMs = 0;
    termination::Quit = [this] { ++quits; };
    termination::Install();
    // The engine's reaction to a signal is refused from now on.
    EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 5000));
}

TEST_F(RunSignalsChild, HoldsTheProgramsHandlers)
{
    termination::HardExitMs = 0;
    termination::Quit = [this] { ++quits; };
    termination::Install();
    runsignals::PassOwnSignals();
    // A signal the test sends itself reaches the program's handler.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 5000));
    waitHere("holding");
}

TEST_F(RunSignalsChild, Waits)
{
    waitHere("after");
}

TEST(RunSignals, AnOutsideSignalEndsTheTestProgramAtOnceByItself)
{
    const struct {
        const char *name;
        const char *filter;
        const char *where;
    } runs[] = {
        {"the engine opened in the waiting test", "RunSignalsChild.Waits", "after"},
        {"the engine open, after a test that put the program's handlers in place",
         "RunSignalsChild.OpensTheEngine:RunSignalsChild.InstallsTheProgramsHandlers:RunSignalsChild.Waits", "after"},
        {"in a test that holds the program's handlers, the engine open",
         "RunSignalsChild.OpensTheEngine:RunSignalsChild.HoldsTheProgramsHandlers", "holding"},
    };
    for (const auto &run : runs) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(run.name) + ", signal " + std::to_string(sig));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString &name : env.keys())
                if (name.startsWith(QLatin1String("GTEST_")))
                    env.remove(name);
            env.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(run.where));
            QProcess p;
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + run.filter});
            const auto end = qScopeGuard([&p] {
                if (p.state() != QProcess::NotRunning) {
                    ::kill(pid_t(p.processId()), SIGKILL);
                    p.waitForFinished(10000);
                }
            });
            QByteArray out;
            while (!out.contains(kWaiting) && p.state() != QProcess::NotRunning && p.waitForReadyRead(60000))
                out += p.readAll();
            ASSERT_TRUE(out.contains(kWaiting)) << out.toStdString();
            ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
            const bool ended = p.waitForFinished(5000);
            EXPECT_TRUE(ended) << "still running 5 s after the signal\n" << out.toStdString();
            if (!ended)
                continue;
            out += p.readAll();
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << out.toStdString();
            EXPECT_EQ(p.exitCode(), sig) << out.toStdString();
        }
    }
}
