// The suite's own clean-up as root: what another account makes in the
// temporary folder is neither killed nor removed, a removal never follows a
// link swapped in under it, a killed run's server, accounts and folders go
// once its lock is free, never while it is held, and a folder the clean-up
// cannot empty keeps its lock for the next. A server's watcher opens no name
// another account made in place of its run's lock.
#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/plain_account.h"
#include "support/run_folder.h"
#include "support/server_tests.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Snapshots compared are shown as text (PrintTo of support/scripted_seams.h).

namespace {

const char *kChildVariable = "VELMORA_RUNFOLDER_CHILD";
const char *kEngineChildVariable = "VELMORA_RUNFOLDER_ENGINE_CHILD";

// Starts this test program as a run of its own (not one inside this one),
// with variable set and only the tests of filter.
void startOwnRun(QProcess &child, const char *variable, const QString &filter)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), SharedTempFolder());
    env.remove(QStringLiteral("VELMORA_TEST_RUN_LOCK"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
}

const struct passwd *account(const QString &name)
{
    return ::getpwnam(name.toLocal8Bit().constData());
}

// Every entry below folder (links not followed) with its owner, mode, and
// the bytes of a file or the target of a link.
QMap<QString, QString> snapshot(const QString &folder)
{
    QMap<QString, QString> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString what = QStringLiteral("%1 %2 ").arg(st.st_uid).arg(st.st_mode, 0, 8);
        if (S_ISLNK(st.st_mode)) {
            what += QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                what += QString::fromLatin1(f.readAll().toHex());
        }
        all.insert(path.mid(folder.size()), what);
    }
    return all;
}

// Runs a shell script as uid:gid (setpriv works by number, also for an
// account userdel has just removed).
bool runAs(uid_t uid, gid_t gid, const QString &script)
{
    return QProcess::execute(QStringLiteral("setpriv"),
                             {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                              QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"), script})
        == 0;
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// A process id no process has now.
pid_t unusedPid()
{
    for (pid_t pid = 4000000; pid > 1000; --pid)
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return pid;
    return 0;
}

bool runsAs(qint64 pid, uid_t uid)
{
    struct stat st;
    return pid > 0 && ::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) == 0 && st.st_uid == uid;
}

// Starts program as the account and waits (at most 30 s) until it runs; its
// pid. It is ended when the returned guard goes.
struct Started {
    QProcess process;
    qint64 pid = 0;
    ~Started() { PlainAccount::end(process); }
};
std::unique_ptr<Started> startAs(const PlainAccount &account, const QString &program, const QStringList &args)
{
    auto s = std::make_unique<Started>();
    account.start(s->process, program, args);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        const qint64 pid = PlainAccount::commandPid(s->process);
        if (pid > 0
            && QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName()
                == QFileInfo(program).fileName()) {
            s->pid = pid;
            break;
        }
        QThread::msleep(20);
    }
    return s;
}

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// A folder of root's the accounts may enter (their homes go below it).
void openToAccounts(const QTemporaryDir &dir)
{
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
}

} // namespace

// Another account plants, in the temporary folder, folders named as the
// suite's own of a run whose pid runs no more, whose pid file names a
// process of its own called firebird, and a link named as a run folder to a
// folder of root's with a free lock. The clean-up and a private server's
// start and end leave the process running and every planted entry as it was.
TEST(RunFolders, WhatAnotherAccountPlantsIsLeftAlone)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    openToAccounts(tmp);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    const QString firebird = agent.home() + QStringLiteral("/firebird");
    ASSERT_EQ(agent.run(QStringLiteral("cp"), {QStringLiteral("/bin/sleep"), firebird}), 0);
    const auto named = startAs(agent, firebird, {QStringLiteral("600")});
    const qint64 pid = named->pid;
    ASSERT_GT(pid, 0) << "no process called firebird";

    // A folder of root's that looks like a gone run: reached only through the link.
    const QString rootRun = tmp.path() + QStringLiteral("/velmora-test-1-rootrun");
    ASSERT_TRUE(QDir().mkpath(rootRun + QStringLiteral("/root")));
    QFile lock(rootRun + QStringLiteral("/lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();

    const QString temp = SharedTempFolder();
    const QString dead = QString::number(unusedPid());
    const QStringList planted = {temp + QStringLiteral("/velmora-fbtest-") + dead + QStringLiteral("-x"),
                                 temp + QStringLiteral("/velmora-test-") + dead + QStringLiteral("-x"),
                                 temp + QStringLiteral("/velmora-test-") + dead + QStringLiteral("-y")};
    QString out;
    ASSERT_EQ(agent.run(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("set -e; for d in %1 %2; do mkdir -p \"$d/root\"; chmod 755 \"$d\"; "
                                        "echo %3 >\"$d/root/server.pid\"; : >\"$d/lock\"; done; ln -s %4 %5")
                             .arg(quoted(planted[0]), quoted(planted[1]), QString::number(pid), quoted(rootRun),
                                  quoted(planted[2]))},
                        &out),
              0)
        << out.toStdString();
    QMap<QString, QMap<QString, QString>> before;
    for (const QString &p : planted + QStringList{rootRun})
        before.insert(p, snapshot(p));

    // The clean-up each test process runs first, and a private server started and ended.
    RemoveGoneRuns(temp);
    {
        PrivateServer server;
        if (server.unavailable().isEmpty())
            EXPECT_TRUE(server.start() && server.stop());
    }

    EXPECT_TRUE(runsAs(pid, account(agent.name())->pw_uid)) << "the account's process was ended";
    for (const QString &p : planted + QStringList{rootRun}) {
        EXPECT_TRUE(QFileInfo(p).exists() || QFileInfo(p).isSymLink()) << p.toStdString();
        EXPECT_EQ(snapshot(p), before.value(p)) << p.toStdString();
    }
    for (const QString &p : planted)
        RemoveTree(p);
}

// Each tree another account writes into is removed by root; just before one
// of the account's folders in it goes, the account puts a link to a folder
// of root's in its place. Root's files stay, the tree goes.
TEST(RunFolders, ARemovalFollowsNoLinkSwappedIn)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    openToAccounts(tmp);
    // Root's folder the links point to, with the names of a server's files.
    const QString decoy = tmp.path() + QStringLiteral("/decoy");
    ASSERT_TRUE(QDir().mkpath(decoy + QStringLiteral("/system")));
    ::chmod(QFile::encodeName(decoy).constData(), 0700);
    for (const char *name : {"security3.fdb", "firebird.conf", "system/fb_init"}) {
        QFile f(decoy + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("root's own ") + name);
    }
    const QMap<QString, QString> decoyBefore = snapshot(decoy);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    const struct passwd *pw = account(agent.name());
    ASSERT_NE(pw, nullptr);
    const uid_t agentUid = pw->pw_uid;
    const gid_t agentGid = pw->pw_gid;

    // Where the account's folder "sub" is, who may swap it, and the removal.
    struct Tree {
        QString folder;    // the tree root's removal takes away
        QString sub;       // the account's folder in it
        uid_t uid;
        gid_t gid;
        std::function<void()> remove;
    };
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<PlainAccount> victim;
    QTemporaryDir gone;
    openToAccounts(gone);
    const struct {
        const char *name;
        std::function<QString(Tree &)> prepare;   // empty: ready; else why the case cannot run here
    } cases[] = {
        {"the private server's shared folder",
         [&](Tree &t) {
             server = std::make_unique<PrivateServer>();
             if (!server->unavailable().isEmpty())
                 return server->unavailable();
             t = {QFileInfo(server->sharedFolder()).path(), server->sharedFolder() + QStringLiteral("/sub"), agentUid,
                  agentGid, [&] { server.reset(); }};
             return QString();
         }},
        {"the folder of a run that is gone",
         [&](Tree &t) {
             const QString run = gone.path() + QStringLiteral("/velmora-test-1-killed");
             QFile lock(run + QStringLiteral("/lock"));
             if (!QDir().mkpath(run + QStringLiteral("/work")) || ::chmod(QFile::encodeName(run).constData(), 0755) != 0
                 || !lock.open(QIODevice::WriteOnly)
                 || ::chown(QFile::encodeName(run + QStringLiteral("/work")).constData(), agentUid, agentGid) != 0)
                 return QStringLiteral("cannot lay out ") + run;
             t = {run, run + QStringLiteral("/work/sub"), agentUid, agentGid, [&] { RemoveGoneRuns(gone.path()); }};
             return QString();
         }},
        {"a test account's home",
         [&](Tree &t) {
             victim = std::make_unique<PlainAccount>(tmp.path());
             const struct passwd *v = victim->made() ? account(victim->name()) : nullptr;
             if (!v)
                 return QStringLiteral("no second account");
             t = {victim->home(), victim->home() + QStringLiteral("/sub"), v->pw_uid, v->pw_gid, [&] { victim.reset(); }};
             return QString();
         }},
    };
    QStringList skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        if (const QString why = c.prepare(t); !why.isEmpty()) {
            skipped << QString::fromLatin1(c.name) + QStringLiteral(": ") + why;
            continue;
        }
        ASSERT_TRUE(runAs(t.uid, t.gid, QStringLiteral("mkdir %1 && echo mine >%1/file").arg(quoted(t.sub))));
        bool swapped = false;
        SetRemovalHook([&](const QString &path) {
            if (path != t.sub || swapped)
                return;
            swapped = runAs(t.uid, t.gid, QStringLiteral("mv %1 %1.moved && ln -s %2 %1").arg(quoted(t.sub), quoted(decoy)))
                && QFileInfo(t.sub).isSymLink();
        });
        t.remove();
        SetRemovalHook({});
        EXPECT_TRUE(swapped) << "the folder was not swapped for a link";
        EXPECT_EQ(snapshot(decoy), decoyBefore);
        EXPECT_FALSE(QFileInfo::exists(t.folder) || QFileInfo(t.folder).isSymLink()) << t.folder.toStdString();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.join(QLatin1Char('\n')).toStdString();
}

// The child of the killed-run test: does nothing unless started by it. It
// starts a private server and a program of a test account in its run
// folder, says so, and waits to be killed.
TEST(RunFoldersChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "started by RunFolders.AKilledRunGoesOnceItsLockIsFree only";
    PrivateServer server;
    const bool served = server.unavailable().isEmpty() && server.start();
    PlainAccount agent(RunFolder());
    ASSERT_TRUE(agent.made());
    const auto sleeper = startAs(agent, QStringLiteral("sleep"), {QStringLiteral("600")});
    const qint64 sleeping = sleeper->pid;
    std::printf("READY|%s|%lld|%s|%lld|%s\n", qPrintable(RunFolder()), served ? server.pid() : 0LL,
                qPrintable(server.user()), sleeping, qPrintable(agent.name()));
    std::fflush(stdout);
    for (;;)
        QThread::msleep(1000);
}

// A run killed outright (the keeper of its accounts too) with its server and
// a test account's program running: while it lives the clean-up leaves all
// of it; once it is killed its watcher ends its server, and the next
// clean-up ends the account's program and removes its accounts and its run
// folder.
TEST(RunFolders, AKilledRunGoesOnceItsLockIsFree)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Its child starts a server where one can run: the rule holds for it here.
    if (!servertests::ServerMade())
        return;
    QProcess child;
    startOwnRun(child, kChildVariable, QStringLiteral("RunFoldersChild.Run"));
    ASSERT_TRUE(child.waitForStarted(30000));
    QString output;
    QStringList ready;
    QElapsedTimer t;
    t.start();
    while (ready.isEmpty() && t.elapsed() < 180000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        output += QString::fromUtf8(child.readAll());
        for (const QString &line : output.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("READY|")) && line.count(QLatin1Char('|')) == 5)
                ready = line.trimmed().split(QLatin1Char('|'));
    }
    if (ready.isEmpty()) {
        child.kill();
        child.waitForFinished(10000);
        FAIL() << output.toStdString();
    }
    const QString run = ready[1], serverUser = ready[3], agentName = ready[5];
    const qint64 serverPid = ready[2].toLongLong(), sleeping = ready[4].toLongLong();
    ASSERT_TRUE(run.startsWith(SharedTempFolder() + QStringLiteral("/velmora-test-"))) << run.toStdString();
    const struct passwd *a = account(agentName);
    ASSERT_NE(a, nullptr);
    const uid_t agentUid = a->pw_uid;
    const struct passwd *s = serverPid > 0 ? account(serverUser) : nullptr;
    const uid_t serverUid = s ? s->pw_uid : uid_t(-1);
    ASSERT_TRUE(runsAs(sleeping, agentUid));

    RemoveGoneRuns(SharedTempFolder());
    EXPECT_TRUE(QFileInfo(run + QStringLiteral("/lock")).exists());
    EXPECT_NE(account(agentName), nullptr);
    EXPECT_TRUE(runsAs(sleeping, agentUid));
    if (serverPid > 0)
        EXPECT_TRUE(runsAs(serverPid, serverUid));

    // Killed outright with the keeper of its accounts (as a runner that ends
    // every process of the run would): what they run is left to the next
    // clean-up. The keeper is the child's child that runs this program.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(child.processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    int keepers = 0;
    for (const QByteArray &pid : children.readAll().split(' '))
        if (pid.trimmed().toLongLong() > 0
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.trimmed().toLongLong())).symLinkTarget() == self)
            keepers += ::kill(pid_t(pid.trimmed().toLongLong()), SIGKILL) == 0;
    EXPECT_EQ(keepers, 1);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(30000);
    if (serverPid > 0) {
        t.restart();
        while (runsAs(serverPid, serverUid) && t.elapsed() < 15000)
            QThread::msleep(100);
        EXPECT_FALSE(runsAs(serverPid, serverUid)) << "the watcher did not end the server";
    }
    // Test programs starting beside this one clean up too: one of them may
    // hold the gone run's lock while it removes the run, and this clean-up
    // then leaves the run to it.
    t.restart();
    do {
        RemoveGoneRuns(SharedTempFolder());
        if (!QFileInfo::exists(run) && account(agentName) == nullptr)
            break;
        QThread::msleep(100);
    } while (t.elapsed() < 30000);
    EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();
    EXPECT_EQ(account(agentName), nullptr);
    EXPECT_FALSE(runsAs(sleeping, agentUid));
    if (serverPid > 0)
        EXPECT_EQ(account(serverUser), nullptr);
    else
        std::printf("no private server here: only the account and the folder were checked\n");
}

// A gone run's folder below which another account goes on writing, into a
// folder of its own, all through the clean-up: that clean-up cannot empty
// it and leaves it with its lock, free; the next clean-up removes it all.
TEST(RunFolders, AFolderTheCleanUpCannotEmptyKeepsItsLock)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    openToAccounts(tmp);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());
    const struct passwd *pw = account(agent.name());
    ASSERT_NE(pw, nullptr);
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    QTemporaryDir gone;
    ASSERT_TRUE(gone.isValid());
    openToAccounts(gone);
    // Laid out as a killed run's: a private server's folder with its shared
    // folder, beside root's own files before and after "lock" by name.
    const QString run = gone.path() + QStringLiteral("/velmora-test-1-killed");
    const QString shared = run + QStringLiteral("/velmora-fbtest-1-x/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    for (const char *name : {"lock", "a", "z"}) {
        QFile f(run + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(runAs(uid, gid, QStringLiteral("echo 0 >%1/written-0").arg(quoted(shared))));

    // The account writes a new file into the shared folder each time one of
    // its files there is about to go.
    int written = 0;
    SetRemovalHook([&](const QString &path) {
        if (path.startsWith(shared + QLatin1Char('/')))
            runAs(uid, gid, QStringLiteral("echo . >%1/written-%2").arg(quoted(shared)).arg(++written));
    });
    RemoveGoneRuns(gone.path());
    SetRemovalHook({});
    EXPECT_GT(written, 0) << "the account wrote nothing during the clean-up";
    ASSERT_TRUE(QFileInfo::exists(shared)) << "the clean-up emptied the folder after all";
    struct stat st;
    EXPECT_TRUE(::lstat(QFile::encodeName(run + QStringLiteral("/lock")).constData(), &st) == 0 && S_ISREG(st.st_mode))
        << "the folder was left without its lock";

    RemoveGoneRuns(gone.path());
    EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();
}

// A private server whose run folder goes while its lock is held, and is made
// again by another account with "lock" a link to a name in a folder of
// root's (no file there yet, or root's own file) or a FIFO. The watcher
// watches the lock it opened at the start: it makes and changes no file
// there, is not held by the FIFO, keeps the server while the lock is held
// and ends it within seconds once the lock is free.
TEST(RunFolders, AServerWatchesTheLockItOpenedNotItsName)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    openToAccounts(tmp);
    // The run folders are made where any account may make names, as in /tmp.
    const QString open = tmp.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0);
    const QString guarded = tmp.path() + QStringLiteral("/guarded");
    ASSERT_TRUE(QDir().mkpath(guarded));
    ASSERT_EQ(::chmod(QFile::encodeName(guarded).constData(), 0700), 0);
    {
        QFile own(guarded + QStringLiteral("/own"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("root's own\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(guarded + QStringLiteral("/own")).constData(), 0600), 0);
    const QMap<QString, QString> guardedBefore = snapshot(guarded);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made());

    const struct {
        const char *name;
        QString makeLock;   // run by the account in the run folder it made again
    } cases[] = {
        {"a link to a name not made yet", QStringLiteral("ln -s %1 lock").arg(quoted(guarded + QStringLiteral("/made")))},
        {"a link to a file of root's", QStringLiteral("ln -s %1 lock").arg(quoted(guarded + QStringLiteral("/own")))},
        {"a FIFO", QStringLiteral("mkfifo -m 666 lock")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString run = open + QStringLiteral("/velmora-test-%1").arg(++n);
        ASSERT_TRUE(QDir().mkdir(run));
        ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0755), 0);
        Fd lock(::open(QFile::encodeName(run + QStringLiteral("/lock")).constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ASSERT_GE(lock.fd, 0);
        ASSERT_EQ(::flock(lock.fd, LOCK_EX), 0);
        PrivateServer server(run + QStringLiteral("/lock"));
        if (!server.unavailable().isEmpty())
            GTEST_SKIP() << server.unavailable().toStdString();
        ASSERT_TRUE(server.start());
        const qint64 pid = server.pid();
        ASSERT_GT(pid, 0);

        ASSERT_TRUE(RemoveTree(run));
        QString out;
        ASSERT_EQ(agent.run(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("mkdir -m 755 %1 && cd %1 && %2").arg(quoted(run), c.makeLock)},
                            &out),
                  0)
            << out.toStdString();
        // A few of the watcher's rounds.
        QThread::sleep(3);
        EXPECT_EQ(snapshot(guarded), guardedBefore);
        EXPECT_EQ(server.pid(), pid) << "the server ended while its lock was held";

        ::close(lock.fd);
        lock.fd = -1;
        QElapsedTimer t;
        t.start();
        while (server.pid() != 0 && t.elapsed() < 10000)
            QThread::msleep(100);
        EXPECT_EQ(server.pid(), 0) << "the server lives on once its lock is free";
        EXPECT_TRUE(RemoveTree(run));
    }
}

// A server whose run lock, at its start, is a link (to a file of root's that
// is held) or a FIFO: nothing can be watched, and no server starts.
TEST(RunFolders, AServerStartsOnlyWithALockItCanWatch)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    openToAccounts(tmp);
    const QString lock = tmp.path() + QStringLiteral("/lock");
    const QString held = tmp.path() + QStringLiteral("/held");
    const Fd holder(::open(QFile::encodeName(held).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_GE(holder.fd, 0);
    ASSERT_EQ(::flock(holder.fd, LOCK_EX), 0);
    PrivateServer server(lock);
    if (!server.unavailable().isEmpty())
        GTEST_SKIP() << server.unavailable().toStdString();
    const struct {
        const char *name;
        std::function<bool()> make;
    } cases[] = {
        {"a link", [&] { return QFile::link(held, lock); }},
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(server.start());
        EXPECT_LT(t.elapsed(), 30000);
        EXPECT_EQ(server.pid(), 0);
        ASSERT_TRUE(RemoveTree(lock));
    }
}

// The child of the test below: does nothing unless started by it. Its
// database lies in its run folder; it reads through the engine's character
// set module and ends with a connection still open, as a test that leaves
// one does.
TEST(RunFoldersEngineChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kEngineChildVariable))
        GTEST_SKIP() << "started by RunFolders.AProgramEndsCleanlyWithTheEngineOpen only";
    std::printf("RUN FOLDER %s\n", qPrintable(RunFolder()));
    std::fflush(stdout);
    const QString file = RunFolder() + QStringLiteral("/child.fdb");
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("left-open"));
    db.setDatabaseName(file);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("select cast('Москва' as varchar(20) character set win1251) collate pxw_cyrl "
                                      "from rdb$database")))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Москва"));
}

// A test program whose engine still has a database of its run folder open
// when its tests are done ends with status 0, its run folder gone: the
// engine stops before the folder goes and before the libraries it loaded
// are torn down at exit.
TEST(RunFolders, AProgramEndsCleanlyWithTheEngineOpen)
{
    QProcess child;
    startOwnRun(child, kEngineChildVariable, QStringLiteral("RunFoldersEngineChild.Run"));
    ASSERT_TRUE(child.waitForStarted(30000));
    // A safety net far above what it takes on a busy machine.
    const bool ended = child.waitForFinished(10 * 60 * 1000);
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    const QString run = output.section(QStringLiteral("RUN FOLDER "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    ASSERT_TRUE(run.startsWith(SharedTempFolder() + QStringLiteral("/velmora-test-"))) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(run)) << run.toStdString();
}
