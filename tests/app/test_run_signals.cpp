// A test program run as one process ends on SIGTERM, SIGINT and SIGHUP from
// outside, at once and by the signal, whatever catches them in it: the
// database engine's handler with the program's refusal registered, or the
// program's own handlers that a test put in place. Before it ends, what its
// test accounts run (a private server's among them) is ended and the
// accounts are removed; a kill -9 has their keeper do so at once after.
#include "app/dm000.h"
#include "app/termination.h"
#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/plain_account.h"
#include "support/run_folder.h"
#include "support/run_signals.h"
#include "support/server_tests.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <ibase.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kChildVariable = "VELMORA_RUN_SIGNALS_CHILD";
const char *kAccountChildVariable = "VELMORA_RUN_SIGNALS_ACCOUNT_CHILD";
constexpr char kWaiting[] = "waiting for a signal";
constexpr char kNoSignal[] = "no signal ended the test program";

// In the child: the test waits here, the event loop running, until its
// parent closes the child's input (or the parent is gone), and that never
// happens while the parent waits for the signal to end the child. So a
// child that ended by the signal ended inside this wait: its test did not
// end first.
void waitForTheParent()
{
    std::printf("%s\n", kWaiting);
    std::fflush(stdout);
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    ADD_FAILURE() << kNoSignal;
}

// Starts this test program with only filter, variable=value added to its
// environment (no GTEST_ variable of this run's), and TERM, INT and HUP at
// their defaults and not blocked, whatever this program inherited (a
// background job of a shell ignores INT). Reads its output until it says
// kWaiting (at most 3 minutes); what it said. Its input stays open: the
// child waits for the signal until it is closed.
QByteArray startChild(QProcess &p, const QString &filter, const char *variable, const QString &value)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("GTEST_")))
            env.remove(name);
    env.insert(QString::fromLatin1(variable), value);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    runsignals::DefaultSignalsInChild(p);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains(kWaiting) && p.state() != QProcess::NotRunning && t.elapsed() < 180000) {
        p.waitForReadyRead(1000);
        out += p.readAll();
    }
    return out;
}

// After the signal to a child waiting in waitForTheParent, whose test
// cannot end by itself: the child ends inside it. Once the child has gone on
// for long after the signal (a net far above a busy machine's time), its
// test is let end: a child that held the signal until its test ended says
// kNoSignal then, and fails here whenever it ends. What it said meanwhile.
QByteArray endsInItsTest(QProcess &p)
{
    if (!p.waitForFinished(120000)) {
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            ADD_FAILURE() << "the test program goes on after the signal, also once its test has ended";
    }
    const QByteArray out = p.readAll();
    EXPECT_FALSE(out.contains(kNoSignal)) << "the test program did not end by the signal inside its test: "
                                             "it ended only once its test was over\n"
                                          << out.toStdString();
    return out;
}

// Whether a process runs (a zombie that waits to be reaped does not) whose
// real, effective or saved user is uid.
bool processOf(uid_t uid)
{
    DIR *proc = ::opendir("/proc");
    bool found = false;
    while (proc && !found) {
        const dirent *e = ::readdir(proc);
        if (!e)
            break;
        QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(e->d_name)));
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || !status.open(QIODevice::ReadOnly))
            continue;
        bool zombie = false, his = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("State:"))
                zombie = line.mid(6).trimmed().startsWith('Z');
            if (line.startsWith("Uid:"))
                for (const QByteArray &id : line.mid(4).simplified().split(' ').mid(0, 3))
                    his = his || id.toLongLong() == qint64(uid);
        }
        found = his && !zombie;
    }
    if (proc)
        ::closedir(proc);
    return found;
}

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
        if (where == QLatin1String(here))
            waitForTheParent();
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
    EXPECT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 60000));
}

TEST_F(RunSignalsChild, HoldsTheProgramsHandlers)
{
    termination::HardExitMs = 0;
    termination::Quit = [this] { ++quits; };
    termination::Install();
    runsignals::PassOwnSignals();
    // A signal the test sends itself reaches the program's handler.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 60000));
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
            QProcess p;
            const auto end = qScopeGuard([&p] {
                if (p.state() != QProcess::NotRunning) {
                    ::kill(pid_t(p.processId()), SIGKILL);
                    p.waitForFinished(10000);
                }
            });
            QByteArray out = startChild(p, QString::fromLatin1(run.filter), kChildVariable, QString::fromLatin1(run.where));
            ASSERT_TRUE(out.contains(kWaiting)) << out.toStdString();
            ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
            out += endsInItsTest(p);
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << out.toStdString();
            EXPECT_EQ(p.exitCode(), sig) << out.toStdString();
        }
    }
}

// The child of the account test: a test account with a long program of its
// own running, and a private server where one can run here; it says who they
// are ("ACCOUNT|name" lines) and waits for the signal.
TEST(RunSignalsAccountChild, Waits)
{
    if (qEnvironmentVariableIsEmpty(kAccountChildVariable))
        GTEST_SKIP() << "started by RunSignals.ASignalEndsWhatTheTestAccountsRunFirst only";
    PrivateServer server;
    if (server.unavailable().isEmpty() && server.start())
        std::printf("ACCOUNT|%s\n", qPrintable(server.user()));
    else
        std::printf("no private server: %s\n", qPrintable(server.unavailable()));
    PlainAccount agent(RunFolder());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    QProcess sleeper;
    agent.start(sleeper, QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    // Started once the account's process is sleep itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&sleeper] {
            const qint64 pid = PlainAccount::commandPid(sleeper);
            return pid > 0
                && QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName()
                       == QStringLiteral("sleep");
        },
        30000));
    std::printf("ACCOUNT|%s\n", qPrintable(agent.name()));
    waitForTheParent();
}

// A test program that a signal ends while its test accounts run programs
// (one a private server) has, before it dies by the signal, ended every
// process of theirs and removed the accounts and their homes. Killed
// outright, its accounts' keeper does so right after.
TEST(RunSignals, ASignalEndsWhatTheTestAccountsRunFirst)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Its children start a server where one can run: the rule holds for it here.
    if (!servertests::ServerMade())
        return;
    const struct {
        int sig;
        bool beforeItsEnd;   // gone when the program has ended, else soon after
    } runs[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGKILL, false}};
    bool served = false;
    for (const auto &run : runs) {
        SCOPED_TRACE("signal " + std::to_string(run.sig));
        struct Account {
            QByteArray name;
            uid_t uid;
            QString home;
        };
        QList<Account> accounts;
        QProcess p;
        // What the test program left is ended and removed here.
        const auto end = qScopeGuard([&p, &accounts] {
            if (p.state() != QProcess::NotRunning) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished(10000);
            }
            for (const Account &a : std::as_const(accounts))
                if (::getpwnam(a.name.constData())) {
                    EndProcessesOf(a.uid);
                    QProcess::execute(QStringLiteral("userdel"), {QString::fromLocal8Bit(a.name)});
                    RemoveTree(a.home);
                }
        });
        QByteArray out = startChild(p, QStringLiteral("RunSignalsAccountChild.Waits"), kAccountChildVariable,
                                    QStringLiteral("1"));
        ASSERT_TRUE(out.contains(kWaiting)) << out.toStdString();
        for (const QByteArray &line : out.split('\n')) {
            if (!line.startsWith("ACCOUNT|"))
                continue;
            const QByteArray name = line.mid(8).trimmed();
            const struct passwd *pw = ::getpwnam(name.constData());
            ASSERT_NE(pw, nullptr) << name.toStdString();
            accounts.append({name, pw->pw_uid, QFile::decodeName(pw->pw_dir)});
        }
        served = served || accounts.size() == 2;
        for (const Account &a : std::as_const(accounts)) {
            ASSERT_TRUE(processOf(a.uid)) << a.name.toStdString() << " runs nothing\n" << out.toStdString();
            ASSERT_TRUE(QFileInfo(a.home).isDir()) << a.home.toStdString();
        }

        ASSERT_EQ(::kill(pid_t(p.processId()), run.sig), 0);
        out += endsInItsTest(p);
        ASSERT_NE(p.state(), QProcess::Running) << out.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << out.toStdString();
        EXPECT_EQ(p.exitCode(), run.sig) << out.toStdString();
        const auto left = [&accounts] {
            QStringList what;
            for (const Account &a : std::as_const(accounts)) {
                if (processOf(a.uid))
                    what << QStringLiteral("a process of ") + QString::fromLocal8Bit(a.name);
                if (::getpwnam(a.name.constData()))
                    what << QStringLiteral("the account ") + QString::fromLocal8Bit(a.name);
                if (QFileInfo::exists(a.home))
                    what << a.home;
            }
            return what;
        };
        if (!run.beforeItsEnd) {
            QElapsedTimer t;
            t.start();
            while (!left().isEmpty() && t.elapsed() < 30000)
                QThread::msleep(50);
        }
        const QStringList remaining = left();
        EXPECT_TRUE(remaining.isEmpty()) << remaining.join(QLatin1Char('\n')).toStdString() << "\n" << out.toStdString();
    }
    if (!served)
        std::printf("no private server here: only the test account was checked\n");
}
