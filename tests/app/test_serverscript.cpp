// tools/fbserver.sh run against a Firebird server of the test's own (its
// files named through the script's variables), and the check that the
// server tests leave the machine's own server alone.
#include "app/dm000.h"
#include "support/server_tests.h"
#include "support/run_signals.h"
#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/held_mark.h"
#include "support/own_network.h"
#include "support/process_progress.h"
#include "support/plain_account.h"
#include "support/run_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// --- tools/fbserver.sh against a server of the test's own ---------------------

namespace {

struct Stat {
    bool exists = false;
    bool link = false;
    ino_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    QByteArray bytes;   // a file's content
    bool operator==(const Stat &o) const
    {
        return exists == o.exists && link == o.link && ino == o.ino && uid == o.uid && gid == o.gid && mode == o.mode
            && bytes == o.bytes;
    }
};
Stat statOf(const QString &path, bool withBytes = true)
{
    Stat s;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s = {true, S_ISLNK(st.st_mode), st.st_ino, st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), {}};
    if (withBytes && S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            s.bytes = f.readAll();
    }
    return s;
}
std::string describe(const Stat &s)
{
    return s.exists ? QStringLiteral("%1 uid %2 gid %3 mode %4 ino %5, %6 bytes")
                          .arg(s.link ? "link" : "entry")
                          .arg(s.uid)
                          .arg(s.gid)
                          .arg(s.mode, 0, 8)
                          .arg(s.ino)
                          .arg(s.bytes.size())
                          .toStdString()
                    : std::string("missing");
}

void PrintTo(const Stat &s, std::ostream *os)
{
    *os << describe(s);
}

uid_t uidOf(const QString &name)
{
    const struct passwd *pw = ::getpwnam(name.toLocal8Bit().constData());
    return pw ? pw->pw_uid : uid_t(-1);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether something listens on address:port (0.0.0.0: on every address).
bool listensOn(const QString &address, int port)
{
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH")});
    ss.waitForFinished(10000);
    // Every address: IPv4's, or IPv6's with IPv4 beside.
    const QStringList wanted = address == QStringLiteral("0.0.0.0")
        ? QStringList{QStringLiteral("0.0.0.0"), QStringLiteral("*"), QStringLiteral("[::]")}
        : QStringList{address};
    for (const QString &line : QString::fromLatin1(ss.readAll()).split(QLatin1Char('\n')))
        for (const QString &a : wanted)
            if (line.simplified().section(QLatin1Char(' '), 3, 3) == QStringLiteral("%1:%2").arg(a).arg(port))
                return true;
    return false;
}

// Writes a program (a shell script, mode 0755).
bool writeProgram(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// Whether process pid has ended (gone, or a zombie no one has reaped yet),
// waiting at most ms for it.
bool waitEnded(qint64 pid, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
            return true;
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
}

// Whether a process of session sid still runs (one that ended and waits to
// be reaped does not). A run started in a session of its own (setsid) keeps
// in it whatever it started, but for what began a session of its own.
bool sessionLives(qint64 sid)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!entry.front().isDigit())
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(entry));
        // After the name: state, ppid, pgrp, session.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3 && fields[3].toLongLong() == sid && fields[0] != "Z")
            return true;
    }
    return false;
}

// The pids a stand-in for the service listed, one a line, in actions.
QList<qint64> listedIn(const QString &actions)
{
    QList<qint64> pids;
    for (const QByteArray &line : readAll(actions).split('\n'))
        if (!line.isEmpty())
            pids << line.toLongLong();
    return pids;
}

// Whether anything of the runs is left that could still act on the server:
// a process of their sessions, or a start or stop listed in actions (each
// begins in a session of its own and lists itself first).
bool runsLeftSomething(const QList<qint64> &sessions, const QString &actions)
{
    for (const qint64 sid : sessions)
        if (sid > 0 && sessionLives(sid))
            return true;
    for (const qint64 pid : listedIn(actions))
        if (!waitEnded(pid, 0))
            return true;
    return false;
}

// Waits until done() holds, for as long as process pid, or what runs below
// it, works (uses the processor): a busy machine runs it several times
// slower. False once it was still for five minutes on end without it.
bool waitWhileWorking(qint64 pid, const std::function<bool()> &done)
{
    qint64 ticks = -2;
    QElapsedTimer still;
    still.start();
    while (!done()) {
        if (const qint64 now = progress::TreeTicks(pid); now != ticks) {
            ticks = now;
            still.restart();
        } else if (still.elapsed() > 300000) {
            return done();
        }
        QThread::msleep(50);
    }
    return true;
}

// Writes run, a program that writes its pid into pidFile and then runs the
// script (by exec: the pid is the script's).
bool writePidRun(const QString &run, const QString &pidFile)
{
    return writeProgram(run, QStringLiteral("#!/bin/sh\necho $$ >'%1'\nexec '%2' \"$@\"\n")
                                 .arg(pidFile, QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh")));
}

// A shell function for a stand-in of the service's program, run_waits:
// status 0 while a run of the script waits for a start or stop left going
// (the wait for the one its record names) or for the run lock in folder.
QString runWaitsShell(const QString &folder)
{
    return QStringLiteral("run_waits() {\n"
                          "  pgrep -f '^perl -- [^ ]*fbserver[.]pl [0-9]+ pending ' >/dev/null \\\n"
                          "    || grep -- '->' /proc/locks | grep -q \":$(stat -c %i '%1/lock') \"\n"
                          "}\n")
        .arg(folder);
}

// The address the server's configuration says, read as the script reads it.
QString configuredAddress(const PrivateServer &server)
{
    QString value;
    for (const QByteArray &line : readAll(server.conf()).split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("RemoteBindAddress") && t.mid(17).trimmed().startsWith('='))
            value = QString::fromLatin1(t.mid(t.indexOf('=') + 1)).trimmed();
    }
    return value.isEmpty() ? QStringLiteral("0.0.0.0") : value == QStringLiteral("localhost") ? QStringLiteral("127.0.0.1") : value;
}

// The configuration and the server agree: it runs and listens where its
// configuration says, and on no other address.
bool servesAsConfigured(const PrivateServer &server)
{
    const QString at = configuredAddress(server);
    return server.pid() > 0 && listensOn(at, server.port())
        && (at == QStringLiteral("0.0.0.0") || !listensOn(QStringLiteral("0.0.0.0"), server.port()));
}

// The names in a folder, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What a test of the script works with: a server of its own (not started),
// a folder every account may enter holding a copy of the template database,
// and, when asked, a plain account with its home there.
struct Bench {
    PrivateServer server;
    QTemporaryDir tmp;
    std::unique_ptr<PlainAccount> agent;
    // The test's life, for the stand-ins it writes (life->shell() in their
    // head): their waits end with it.
    std::unique_ptr<TestLife> life;
    QString file;     // the copy, served.fdb
    QString skip;     // why no server can be set up here
    QString failed;   // what of the rest could not be made

    explicit Bench(bool withAccount)
    {
        skip = server.unavailable();
        if (!skip.isEmpty()) {
            // The rule's refusal (a test not named a server test) fails the
            // test, in a child too: it is no reason to skip.
            if (!servertests::WhyNoServer().isEmpty())
                failed = std::exchange(skip, QString());
            return;
        }
        if (!tmp.isValid()) {
            failed = QStringLiteral("no temporary folder");
            return;
        }
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        life = std::make_unique<TestLife>(tmp.path() + QStringLiteral("/test.alive"));
        if (!life->held())
            failed = QStringLiteral("the test's life could not be locked");
        file = tmp.path() + QStringLiteral("/served.fdb");
        if (!QFile::copy(TemplateDatabase(), file))
            failed = QStringLiteral("cannot copy the template database");
        if (withAccount) {
            agent = std::make_unique<PlainAccount>(tmp.path());
            if (!agent->made() || agent->home().isEmpty())
                failed = QStringLiteral("no account could be made");
        }
    }
};
// Ends what a test account runs for a test however the test ends (an
// assertion returns from it, and the account's program would live on).
struct EndsWithTheTest {
    QProcess &p;
    ~EndsWithTheTest() { PlainAccount::end(p); }
};

#define BENCH_OR_SKIP(b)                                                                                                          \
    if (!(b).skip.isEmpty())                                                                                                       \
        GTEST_SKIP() << (b).skip.toStdString();                                                                                    \
    ASSERT_TRUE((b).failed.isEmpty()) << (b).failed.toStdString()

} // namespace

// The script says so when the running server does not take the password it
// would print (here: a password file that is not the server's), and ends
// with its own status, so the agent is not left with a line that cannot log
// in.
TEST(ServerScript, TellsWhenTheServerRefusesItsPassword)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString file = b.tmp.path() + QStringLiteral("/none.fdb");
    QString out;
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file}, &out), 0) << out.toStdString();

    const QString wrong = b.tmp.path() + QStringLiteral("/SYSDBA.password");
    {
        QFile f(wrong);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ISC_USER=sysdba\nISC_PASSWORD=\"not-the-servers-own\"\n");
    }
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_PASSFILE"), wrong);
    EXPECT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file,
                                        QStringLiteral("--print-password")},
                                       &out, extra),
              3)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("does not accept the SYSDBA password of ") + wrong)) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("\ndbpassword="))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("not-the-servers-own"))) << out.toStdString();
}

// Run again, the script changes nothing that is right: a server set up on
// 0.0.0.0 (an agency's network) keeps its configuration and its process
// when no address is given. Another address is said first and then the
// server restarts on it. A security database gone while the server runs
// is found, and named, whether the server still lets SYSDBA in or not.
TEST(ServerScript, KeepsTheAddressAndRestartsOnlyForAnotherOne)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("0.0.0.0")} + onFile, &out), 0) << out.toStdString();
    ASSERT_TRUE(listensOn(QStringLiteral("0.0.0.0"), server.port())) << out.toStdString();
    const QByteArray conf = readAll(server.conf());
    ASSERT_TRUE(conf.contains("\nRemoteBindAddress = \n")) << conf.toStdString();
    const qint64 pid = server.pid();
    ASSERT_GT(pid, 0);

    // Again without an address, twice: nothing changes.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(server.runScript(onFile, &out), 0) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Restarting"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("listening on 0.0.0.0:%1").arg(server.port()))) << out.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf);
        EXPECT_EQ(server.pid(), pid);
        EXPECT_TRUE(listensOn(QStringLiteral("0.0.0.0"), server.port()));
    }

    // Another address: said, then done.
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out), 0) << out.toStdString();
    const qsizetype said = out.indexOf(QStringLiteral("Restarting the Firebird server: it listened on 0.0.0.0, now on 127.0.0.1"));
    EXPECT_GE(said, 0) << out.toStdString();
    EXPECT_LT(said, out.indexOf(QStringLiteral("Firebird server: listening on 127.0.0.1"))) << out.toStdString();
    EXPECT_NE(server.pid(), pid);
    EXPECT_GT(server.pid(), 0);
    EXPECT_TRUE(readAll(server.conf()).contains("\nRemoteBindAddress = 127.0.0.1\n"));
    EXPECT_TRUE(listensOn(QStringLiteral("127.0.0.1"), server.port()));
    EXPECT_FALSE(listensOn(QStringLiteral("0.0.0.0"), server.port()));

    // Its security database taken away while it runs (the server may still
    // let SYSDBA in for a while, or already refuse every login): the script
    // names the file and ends with 4.
    const QString away = server.securityDb() + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(server.securityDb(), away));
    EXPECT_EQ(server.runScript(onFile, &out), 4) << out.toStdString();
    EXPECT_TRUE(out.contains(server.securityDb() + QStringLiteral(" (missing)"))) << out.toStdString();
    ASSERT_TRUE(QFile::rename(away, server.securityDb()));
}

// A plain account plants links at every name the script makes or changes:
// the lock folder (a link to a folder of root's, then a folder of its own
// with links in it), the log, the database, and tries its run lock. Each
// run leaves every target as it was (bytes, mode, owner); the lock folder
// the account made is moved aside and the server gets its own, and what an
// earlier run moved aside is removed.
TEST(ServerScript, WritesNothingThroughALinkAnotherAccountPlanted)
{
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const PlainAccount &agent = *b.agent;
    const QString &file = b.file;

    // Root's own files the links point at.
    const QString rootDir = b.tmp.path() + QStringLiteral("/root-only");
    ASSERT_EQ(::mkdir(QFile::encodeName(rootDir).constData(), 0700), 0);
    const QString rootFile = rootDir + QStringLiteral("/secret"), rootLog = b.tmp.path() + QStringLiteral("/root-log");
    for (const QString &f : {rootFile, rootLog}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("root's own\n");
        out.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0600), 0);
    }
    const QStringList targets = {rootDir, rootFile, rootLog};
    QList<Stat> before;
    for (const QString &t : targets)
        before << statOf(t);

    // The log folder is the account's (as if it had made it first).
    const QString log = server.logFile();
    ASSERT_EQ(::chown(QFile::encodeName(server.logFolder()).constData(), uidOf(agent.name()), uid_t(-1)), 0);
    QString out;
    const auto plant = [&](const QString &target, const QString &name) {
        return agent.run(QStringLiteral("/bin/ln"), {QStringLiteral("-sfn"), target, name}, &out);
    };
    ASSERT_EQ(plant(rootLog, log), 0) << out.toStdString();
    // The run lock and its folder lie where only root makes names: a link at
    // either name is refused to the account, before the runs and between them.
    const auto plantAtRunLock = [&] {
        for (const QString &name : {QStringLiteral("/run/velmora-fbserver/lock"), QStringLiteral("/run/velmora-fbserver")})
            EXPECT_NE(plant(rootFile, name), 0) << name.toStdString() << ": a link was planted there";
    };
    plantAtRunLock();

    const QString lock = server.lockFolder();
    const QStringList onFile = {QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file};
    QString earlierAside;
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            ASSERT_EQ(plant(rootDir, lock), 0) << out.toStdString();
        } else {
            ASSERT_TRUE(server.stop());
            ASSERT_TRUE(RemoveTree(lock));
            ASSERT_EQ(agent.run(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("mkdir -m 777 \"$0\" && ln -s \"$1\" \"$0/fb_init\" && "
                                                                      "ln -s \"$1\" \"$0/fb_lock_mine\" && ln -s \"$2\" \"$0/fb_snap\""),
                                 lock, rootFile, rootDir},
                                &out),
                      0)
                << out.toStdString();
        }
        const Stat planted = statOf(lock, false);
        ASSERT_EQ(server.runScript(onFile, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(lock + QStringLiteral(" (") + (round == 0 ? QStringLiteral("a link") : QStringLiteral("%1:%1 777").arg(agent.name()))
                                 + QStringLiteral(") moved aside to ")))
            << out.toStdString();
        EXPECT_TRUE(out.contains(log + QStringLiteral(" left alone: link"))) << out.toStdString();
        // The account's entry is kept as it was, beside; the server has its own.
        const QString aside = out.section(QStringLiteral(") moved aside to "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
        EXPECT_EQ(statOf(aside, false), planted) << aside.toStdString();
        // Only the last one moved aside is kept.
        if (round == 1)
            EXPECT_FALSE(statOf(QFileInfo(earlierAside).path(), false).exists) << out.toStdString();
        earlierAside = aside;
        const Stat own = statOf(lock, false);
        EXPECT_TRUE(own.exists && !own.link && own.uid == uidOf(server.user())) << describe(own);
        EXPECT_EQ(own.mode, mode_t(0770));
        for (int i = 0; i < targets.size(); ++i)
            EXPECT_EQ(statOf(targets[i]), before[i]) << targets[i].toStdString() << ": " << describe(statOf(targets[i]));
        plantAtRunLock();
    }

    // A run lock asked for in a folder another account may write (the shared
    // folder, where the account planted a link to root's folder at its
    // name): refused before anything is made or opened there.
    const QString plantedRun = server.sharedFolder() + QStringLiteral("/run");
    ASSERT_EQ(plant(rootDir, plantedRun), 0) << out.toStdString();
    QProcessEnvironment sharedRun;
    sharedRun.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), plantedRun);
    EXPECT_EQ(server.runScript(onFile, &out, sharedRun), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(server.sharedFolder() + QStringLiteral(" is not root's alone"))) << out.toStdString();
    EXPECT_EQ(entriesOf(rootDir), QStringList{QStringLiteral("secret")});
    for (int i = 0; i < targets.size(); ++i)
        EXPECT_EQ(statOf(targets[i]), before[i]) << targets[i].toStdString() << ": " << describe(statOf(targets[i]));

    // The database named through a link of the account's: left alone.
    const QString linked = agent.home() + QStringLiteral("/ZEV_INFO.ZEV");
    ASSERT_EQ(plant(rootFile, linked), 0) << out.toStdString();
    ::chmod(QFile::encodeName(agent.home()).constData(), 0755);
    EXPECT_NE(server.runScript({QStringLiteral("--database"), linked}, &out), 0) << out.toStdString();
    for (int i = 0; i < targets.size(); ++i)
        EXPECT_EQ(statOf(targets[i]), before[i]) << targets[i].toStdString() << ": " << describe(statOf(targets[i]));
}

// A program of another account holds the server's port (any account may
// bind it while the server does not listen): the script names it, ends with
// 3 and sends it nothing, SYSDBA's login least of all. While the server is
// stopped: it is not started. Where the server stops under the first login
// and the program takes the port: the second login is not sent. On the
// address a restart moves the server to (where the server then cannot
// listen; only on a computer with an address besides 127.0.0.1): the old
// address is put back and the server runs again there.
TEST(ServerScript, SendsNothingToAnotherProgramOnItsPort)
{
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const PlainAccount &agent = *b.agent;

    // It counts the bytes of every connection (3 s of silence ends one) into
    // the file out; it binds the port at once, or (untilFree) as soon as it
    // can, once it has said it waits.
    const auto startProgram = [&](QProcess &p, const QString &address, const QString &out, bool untilFree) {
        agent.start(p, QStringLiteral("/usr/bin/perl"),
                    {QStringLiteral("-MIO::Socket::INET"), QStringLiteral("-MIO::Select"), QStringLiteral("-e"),
                     QStringLiteral("my ($address, $port, $out, $wait) = @ARGV; my $s;"
                                    "open(my $o, '>>', $out) or die; $o->autoflush(1); print $o \"waiting\\n\" if $wait;"
                                    "until ($s = IO::Socket::INET->new(LocalAddr => $address, LocalPort => $port, Listen => 5,"
                                    "  ReuseAddr => 1)) { die \"$!\\n\" unless $wait; select(undef, undef, undef, 0.02) }"
                                    "print $o \"listening\\n\";"
                                    "while (my $c = $s->accept) { my $n = 0; my $sel = IO::Select->new($c);"
                                    "  while ($sel->can_read(3)) { my $r = sysread($c, my $b, 65536); last unless $r; $n += $r }"
                                    "  print $o \"$n\\n\"; close $c }"),
                     address, QString::number(server.port()), out, untilFree ? QStringLiteral("1") : QStringLiteral("0")});
    };
    const auto bytesIn = [](const QString &out) {
        qint64 bytes = 0;
        for (const QByteArray &line : readAll(out).split('\n'))
            bytes += line.toLongLong();
        return bytes;
    };
    const QString heard = agent.home() + QStringLiteral("/heard");
    QProcess listener;
    const EndsWithTheTest endListener{listener};
    const auto listen = [&](const QString &address) {
        startProgram(listener, address, heard, false);
        QElapsedTimer t;
        t.start();
        while (!listensOn(address, server.port()) && listener.state() != QProcess::NotRunning && t.elapsed() < 300000)
            QThread::msleep(50);
        return listensOn(address, server.port());
    };
    const auto heardBytes = [&] { return bytesIn(heard); };
    const auto refused = [&](const QString &address, const QString &out, int code) {
        EXPECT_EQ(code, 3) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("port %1 is held by a program that is not the Firebird server").arg(server.port())))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("perl (pid %1, user %2,").arg(PlainAccount::commandPid(listener)).arg(agent.name())))
            << out.toStdString();
        PlainAccount::end(listener);
        EXPECT_EQ(heardBytes(), 0) << address.toStdString() << ": " << readAll(heard).toStdString();
    };

    ASSERT_TRUE(listen(QStringLiteral("127.0.0.1"))) << readAll(heard).toStdString();
    QString out;
    int code = server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out);
    EXPECT_EQ(server.pid(), 0);
    refused(QStringLiteral("127.0.0.1"), out, code);

    const QString heardOld = agent.home() + QStringLiteral("/heard-old");
    QProcess taker;
    const EndsWithTheTest endTaker{taker};
    const auto takeWhenFree = [&](const QString &address) {
        const qsizetype before = readAll(heardOld).count("waiting");
        startProgram(taker, address, heardOld, true);
        QElapsedTimer t;
        t.start();
        while (readAll(heardOld).count("waiting") == before && taker.state() != QProcess::NotRunning && t.elapsed() < 300000)
            QThread::msleep(20);
        return readAll(heardOld).count("waiting") > before;
    };
    const auto heardOldBytes = [&] { return bytesIn(heardOld); };

    // The server stops under the first login (a stand-in for fbsvcmgr stops
    // it, waits for another account's program to take the port, and answers
    // as an unreachable server would): the second login is not sent there.
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out), 0) << out.toStdString();
    const QString tools = b.tmp.path() + QStringLiteral("/tools");
    ASSERT_EQ(::mkdir(QFile::encodeName(tools).constData(), 0755), 0);
    {
        QFile f(tools + QStringLiteral("/fbsvcmgr"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((QStringLiteral("#!/bin/sh\n") + b.life->shell()
                 + QStringLiteral("if [ ! -e '%1/first' ]; then\n  : >'%1/first'\n  '%2' stop >/dev/null 2>&1\n"
                                  "  until [ -n \"$(ss -ltnH 'sport = :%3')\" ]; do more || break; done\n"
                                  "  echo 'Unable to complete network request to host \"127.0.0.1\".' >&2; exit 1\nfi\n"
                                  "exec '%4' \"$@\"\n")
                       .arg(tools, server.service(), QString::number(server.port()),
                            QStandardPaths::findExecutable(QStringLiteral("fbsvcmgr"))))
                    .toUtf8());
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0755), 0);
    }
    ASSERT_TRUE(takeWhenFree(QStringLiteral("127.0.0.1"))) << "the other program did not start";
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    code = server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out, extra);
    EXPECT_TRUE(QFile::exists(tools + QStringLiteral("/first"))) << "the stand-in was not asked";
    EXPECT_EQ(code, 3) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("perl (pid %1, user %2,").arg(PlainAccount::commandPid(taker)).arg(agent.name())))
        << out.toStdString();
    PlainAccount::end(taker);
    EXPECT_TRUE(readAll(heardOld).startsWith("waiting\nlistening\n")) << readAll(heardOld).toStdString();
    EXPECT_EQ(heardOldBytes(), 0) << readAll(heardOld).toStdString();

    // The server runs on 127.0.0.1; the program waits on another address of
    // this computer.
    QString other;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            other = a.toString();
    if (other.isEmpty())
        GTEST_SKIP() << "this computer has no address but 127.0.0.1";
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());
    ASSERT_TRUE(listen(other)) << readAll(heard).toStdString();
    code = server.runScript({other, QStringLiteral("--database"), b.file}, &out);
    EXPECT_TRUE(out.contains(QStringLiteral("RemoteBindAddress is back at 127.0.0.1 in %1 and the server was started again on it")
                                 .arg(server.conf())))
        << out.toStdString();
    EXPECT_EQ(readAll(server.conf()), conf);
    EXPECT_GT(server.pid(), 0);
    EXPECT_TRUE(listensOn(QStringLiteral("127.0.0.1"), server.port()));
    refused(other, out, code);

    // Another account's program takes the old address as soon as the server
    // leaves it for the new one (held too): the put-back names it, says no
    // "started again", and nothing reaches either program.
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out), 0) << out.toStdString();
    ASSERT_TRUE(listen(other)) << readAll(heard).toStdString();
    ASSERT_TRUE(takeWhenFree(QStringLiteral("127.0.0.1"))) << "the other program did not start";
    code = server.runScript({other, QStringLiteral("--database"), b.file}, &out);
    EXPECT_EQ(code, 3) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("perl (pid %1, user %2,").arg(PlainAccount::commandPid(taker)).arg(agent.name())))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("started again on it"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("RemoteBindAddress is back at 127.0.0.1 in %1").arg(server.conf()))) << out.toStdString();
    EXPECT_EQ(readAll(server.conf()), conf);
    PlainAccount::end(listener);
    PlainAccount::end(taker);
    EXPECT_EQ(heardBytes(), 0) << readAll(heard).toStdString();
    EXPECT_EQ(heardOldBytes(), 0) << readAll(heardOld).toStdString();
}

// Where the server is installed (here by a stand-in that does as the
// package's scripts do: it takes a while to download and unpack, here until
// the other account has made the lock folder again, puts the
// security database in place, runs the embedded engine as root on it,
// hands an existing lock folder to the server's user where systemd's
// tmpfiles would, and starts the server unless policy-rc.d says no) while
// another account makes the lock folder again, with links at the names the
// engine opens, changes and truncates there, each time it is moved aside:
// on either init system every file the links point at stays as it was, the
// package starts no server, the policy-rc.d found before is back as it was
// (none stays where there was none), and the script then starts the server
// on a lock folder of its own. A package that starts its server all the
// same (its policy ignored; here in the other account's folder without
// links) has it stopped and started again so. (One server and account for
// every case: each begins with the server stopped, not installed, and its
// lock folder gone; each case's own files have names of their own.)
TEST(ServerScript, InstallsWithoutWritingThroughTheLockFolderOfAnotherAccount)
{
    const struct {
        const char *init;
        bool policyBefore;
        bool startsAnyway;
    } inits[] = {{"sysv", true, false}, {"systemd", false, false}, {"sysv", false, true}};
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const PlainAccount &agent = *b.agent;
    int caseNumber = 0;
    for (const auto &c : inits) {
        SCOPED_TRACE(std::string(c.init) + (c.startsAnyway ? ", the policy ignored" : ""));
        const QString n = QString::number(++caseNumber);
        ASSERT_TRUE(server.stop());
        ASSERT_TRUE(!QFileInfo::exists(server.lockFolder()) || RemoveTree(server.lockFolder()));

        // Not installed: the security database waits beside, with its inode,
        // which names the engine's lock and monitor files.
        const QString pristine = server.securityDb() + QStringLiteral(".package");
        ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(pristine).constData(), &st), 0);
        QByteArray id;
        for (const quint64 v : {quint64(st.st_dev), quint64(st.st_ino)})
            for (int i = 0; i < 8; ++i)
                id.append(char((v >> (8 * i)) & 0xff));
        const QString fileId = QString::fromLatin1(id.toHex());
        const QStringList names = {QStringLiteral("fb_init"), QStringLiteral("fb12_trace"), QStringLiteral("fb_user_mapping"),
                                   QStringLiteral("fb_lock_") + fileId, QStringLiteral("fb12_monitor_") + fileId};

        // Root's own files, one for each name.
        const QString decoys = b.tmp.path() + QStringLiteral("/root-only-") + n;
        ASSERT_EQ(::mkdir(QFile::encodeName(decoys).constData(), 0700), 0);
        QList<Stat> before;
        for (const QString &name : names) {
            QFile f(decoys + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(20000, 'r') + name.toUtf8());
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0600), 0);
            before << statOf(f.fileName());
        }

        // The machine's policy-rc.d, in a folder of root's of the test's own.
        const QString sbin = b.tmp.path() + QStringLiteral("/sbin-") + n, policy = sbin + QStringLiteral("/policy-rc.d");
        ASSERT_EQ(::mkdir(QFile::encodeName(sbin).constData(), 0755), 0);
        if (c.policyBefore) {
            QFile f(policy);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n# the agency's own\nexit 0\n");
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(policy).constData(), 0750), 0);
        }
        const Stat policyBefore = statOf(policy);

        // The other account: makes the lock folder, with its links, whenever
        // the name is free, until the install has ended.
        const QString ended = b.tmp.path() + QStringLiteral("/install-ended-") + n;
        const QString made = agent.home() + QStringLiteral("/made-") + n;
        QProcess planter;
        const EndsWithTheTest endPlanter{planter};
        // It has a folder of its own at a name like the install's.
        const QString itsOwn = server.sharedFolder() + QStringLiteral("/firebird-install.") + agent.name();
        ASSERT_EQ(agent.run(QStringLiteral("/bin/mkdir"), {QStringLiteral("-p"), itsOwn}), 0);
        const Stat itsOwnBefore = statOf(itsOwn, false);
        agent.start(planter, QStringLiteral("/bin/sh"),
                    QStringList{QStringLiteral("-c"),
                                QStringLiteral("lock=$1; decoys=$2; ended=$3; made=$4; shift 4; "
                                               "while [ ! -e \"$ended\" ]; do "
                                               "  if mkdir -m 777 \"$lock\" 2>/dev/null; then chmod 777 \"$lock\"; "
                                               "    for n in \"$@\"; do ln -s \"$decoys/$n\" \"$lock/$n\"; done; echo made >>\"$made\"; fi; "
                                               "  sleep 0.01; "
                                               "done"),
                                QStringLiteral("plant"), server.lockFolder(), decoys, ended, made}
                        // A server started in the folder needs it free of links to root's files.
                        + (c.startsAnyway ? QStringList() : names));
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(made) && planter.state() != QProcess::NotRunning && t.elapsed() < 300000)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(made)) << "the other account made no lock folder";

        // The stand-in: the engine takes the lock folder the script leaves to
        // it, else the one of this set-up's temporary folder.
        const QString installer = b.tmp.path() + QStringLiteral("/install-") + n,
                      said = b.tmp.path() + QStringLiteral("/install-said-") + n;
        const QString lockFolders = b.tmp.path() + QStringLiteral("/install-lock-folders-") + n;
        {
            QFile f(installer);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // It goes on once the other account's lock folder is there again
            // (the script moved it aside before the install).
            f.write((QStringLiteral("#!/bin/sh\n") + b.life->shell()
                     + QStringLiteral("echo \"$FIREBIRD_LOCK\" >>'%10'\n"
                                      "until [ \"$(stat -c %U '%4' 2>/dev/null)\" = '%11' ]; do more || break; done\n"
                                      "set -e\nmv -T '%1' '%2'\n"
                                   "FIREBIRD='%3' FIREBIRD_LOCK=\"${FIREBIRD_LOCK:-%4}\" isql-fb -q -b -user SYSDBA '%2' <<'SQL'\n"
                                   "alter user SYSDBA password '%5' using plugin Srp;\ncommit;\nSQL\n"
                                   "if [ \"$VELMORA_FB_INIT\" = systemd ] && [ -d '%4' ] && [ ! -L '%4' ]; then chown -h '%6' '%4'; fi\n"
                                   "if %9 || \"$VELMORA_FB_POLICY_RC\" firebird3.0 start; then echo started >>'%7'; \"$VELMORA_FB_SERVICE\" start; "
                                   "else echo \"denied $?\" >>'%7'; fi\n"
                                   ": >'%8'\n")
                           .arg(pristine, server.securityDb(), QFileInfo(server.conf()).absolutePath(), server.lockFolder(),
                                server.password(), server.user(), said, ended)
                           .arg(c.startsAnyway ? QStringLiteral("true") : QStringLiteral("false"), lockFolders, agent.name()))
                        .toUtf8());
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(installer).constData(), 0700), 0);
        }
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("VELMORA_FB_INSTALL"), installer);
        extra.insert(QStringLiteral("VELMORA_FB_INIT"), QString::fromLatin1(c.init));
        extra.insert(QStringLiteral("VELMORA_FB_POLICY_RC"), policy);
        QString out;
        EXPECT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out, extra), 0)
            << out.toStdString();
        PlainAccount::end(planter);
        EXPECT_TRUE(out.contains(QStringLiteral("Installing the Firebird server"))) << out.toStdString();
        EXPECT_TRUE(QFile::exists(server.securityDb()) && !QFile::exists(pristine)) << "the stand-in did not run";
        EXPECT_GE(readAll(made).count("made"), 2) << "the other account did not make the lock folder again during the install";
        for (int i = 0; i < names.size(); ++i) {
            const Stat now = statOf(decoys + QLatin1Char('/') + names[i]);
            EXPECT_EQ(now, before[i]) << names[i].toStdString() << ": " << describe(now) << ", was " << describe(before[i]);
        }
        EXPECT_EQ(readAll(said), c.startsAnyway ? QByteArray("started\n") : QByteArray("denied 101\n"));
        EXPECT_EQ(out.contains(QStringLiteral("the package started its server; it is stopped")), c.startsAnyway) << out.toStdString();
        EXPECT_EQ(statOf(policy), policyBefore) << describe(statOf(policy));
        EXPECT_TRUE(QDir(sbin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        == (c.policyBefore ? QStringList{QStringLiteral("policy-rc.d")} : QStringList{}))
            << QDir(sbin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        // The install's lock folder is gone; the account's own beside it stays.
        const QStringList installLocks = QString::fromUtf8(readAll(lockFolders)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(installLocks.size(), 1) << readAll(lockFolders).toStdString();
        EXPECT_TRUE(installLocks[0].startsWith(server.sharedFolder() + QStringLiteral("/firebird-install."))) << installLocks[0].toStdString();
        EXPECT_FALSE(statOf(installLocks[0], false).exists) << installLocks[0].toStdString();
        EXPECT_EQ(statOf(itsOwn, false), itsOwnBefore) << describe(statOf(itsOwn, false));
        EXPECT_GT(server.pid(), 0);
        const Stat own = statOf(server.lockFolder(), false);
        EXPECT_TRUE(own.exists && !own.link && own.uid == uidOf(server.user())) << describe(own);
    }
}

// A failure once the server was stopped for another address (here its lock
// folder, made again by another account each time it is moved aside, three
// times: a stand-in for runuser lets that account make it just before the
// server's account would), or an interruption then, leaves no server
// stopped on a new configuration: the old one is back, and the server
// listens on its old address again.
TEST(ServerScript, PutsTheServerBackWhenAFailureFollowsItsStop)
{
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const PlainAccount &agent = *b.agent;
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());

    // The server's lock folder gone while it runs; the account's in its place.
    ASSERT_TRUE(RemoveTree(server.lockFolder()));
    ASSERT_EQ(agent.run(QStringLiteral("/bin/mkdir"), {QStringLiteral("-m"), QStringLiteral("777"), server.lockFolder()}, &out), 0)
        << out.toStdString();
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    ASSERT_FALSE(runuser.isEmpty());
    const QString tools = b.tmp.path() + QStringLiteral("/tools"), count = tools + QStringLiteral("/made");
    ASSERT_EQ(::mkdir(QFile::encodeName(tools).constData(), 0755), 0);
    {
        QFile f(tools + QStringLiteral("/runuser"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nif [ \"$1 $2 $3 $4\" = '-u %1 -- mkdir' ] && [ \"$(cat '%2' 2>/dev/null | wc -l)\" -lt 3 ]; then\n"
                               "  echo made >>'%2'\n  '%3' -u '%4' -- mkdir -m 777 -- '%5'\nfi\nexec '%3' \"$@\"\n")
                    .arg(server.user(), count, runuser, agent.name(), server.lockFolder())
                    .toUtf8());
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0755), 0);
    }
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    EXPECT_EQ(server.runScript(QStringList{QStringLiteral("0.0.0.0")} + onFile, &out, extra), 1) << out.toStdString();
    EXPECT_EQ(readAll(count), QByteArray("made\nmade\nmade\n"));
    EXPECT_TRUE(out.contains(QStringLiteral("is made again by another account"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("RemoteBindAddress is back at 127.0.0.1 in %1 and the server was started again on it")
                                 .arg(server.conf())))
        << out.toStdString();
    EXPECT_EQ(readAll(server.conf()), conf);
    EXPECT_GT(server.pid(), 0);
    EXPECT_TRUE(listensOn(QStringLiteral("127.0.0.1"), server.port()));
    const Stat own = statOf(server.lockFolder(), false);
    EXPECT_TRUE(own.exists && !own.link && own.uid == uidOf(server.user())) << describe(own);
    // And it serves: the next run finds nothing to change.
    EXPECT_EQ(server.runScript(onFile, &out), 0) << out.toStdString();

    // Interrupted (SIGTERM) once the server was stopped for the new address:
    // the same, said as such (a stand-in for the service's program sends it
    // after the stop to the script, the parent of the program that waits for
    // it).
    {
        QFile f(tools + QStringLiteral("/service"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n'%1' \"$@\"; status=$?\n"
                               "if [ \"$1\" = stop ] && [ ! -e '%2/interrupted' ]; then : >'%2/interrupted'; kill -TERM \"$(ps -o ppid= -p $PPID)\"; fi\n"
                               "exit $status\n")
                    .arg(server.service(), tools)
                    .toUtf8());
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0755), 0);
    }
    QProcessEnvironment interrupt;
    interrupt.insert(QStringLiteral("VELMORA_FB_SERVICE"), tools + QStringLiteral("/service"));
    EXPECT_EQ(server.runScript(QStringList{QStringLiteral("0.0.0.0")} + onFile, &out, interrupt), 143) << out.toStdString();
    EXPECT_TRUE(QFile::exists(tools + QStringLiteral("/interrupted")));
    EXPECT_TRUE(out.contains(QStringLiteral("fbserver: interrupted."))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("RemoteBindAddress is back at 127.0.0.1 in %1 and the server was started again on it")
                                 .arg(server.conf())))
        << out.toStdString();
    EXPECT_EQ(readAll(server.conf()), conf);
    EXPECT_GT(server.pid(), 0);
    EXPECT_TRUE(listensOn(QStringLiteral("127.0.0.1"), server.port()));
}

// The script's run lock is root's alone: another account can neither open
// it nor so hold off every run. A run that waits in vain names the holder.
TEST(ServerScript, KeepsItsRunLockToRoot)
{
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const PlainAccount &agent = *b.agent;
    const QStringList onFile = {QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file};
    QString out;
    QProcessEnvironment machines;
    machines.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), QStringLiteral("/run/velmora-fbserver"));
    ASSERT_EQ(server.runScript(onFile, &out, machines), 0) << out.toStdString();
    const Stat folder = statOf(QStringLiteral("/run/velmora-fbserver"), false);
    EXPECT_TRUE(folder.exists && !folder.link && folder.uid == 0 && folder.mode == 0700) << describe(folder);
    for (const QString &lock : {QStringLiteral("/run/velmora-fbserver/lock"), QStringLiteral("/run/velmora-fbserver")}) {
        SCOPED_TRACE(lock.toStdString());
        EXPECT_NE(agent.run(QStringLiteral("/usr/bin/flock"), {QStringLiteral("-n"), QStringLiteral("-s"), lock, QStringLiteral("true")}, &out), 0)
            << out.toStdString();
    }

    // Held (here by root, in a folder of the test's own, until the test lets
    // it go: its input closed): named when the wait ends, and nothing done.
    const QString lockFolder = b.tmp.path() + QStringLiteral("/runlock");
    ASSERT_EQ(::mkdir(QFile::encodeName(lockFolder).constData(), 0700), 0);
    QProcess holder;
    holder.start(QStringLiteral("flock"), {lockFolder + QStringLiteral("/lock"), QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), lockFolder);
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK_WAIT"), QStringLiteral("1"));
    const QByteArray conf = readAll(server.conf());
    const qint64 pid = server.pid();
    EXPECT_EQ(server.runScript({QStringLiteral("0.0.0.0"), QStringLiteral("--database"), b.file}, &out, extra), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("flock (pid %1, user root)").arg(holder.processId()))) << out.toStdString();
    EXPECT_EQ(readAll(server.conf()), conf);
    EXPECT_EQ(server.pid(), pid);
    holder.kill();
    holder.waitForFinished(10000);

    // The holder is whoever holds a lock on this very file (its device and
    // inode): a process holding one on a file of another file system with
    // the same inode number is not named. (Two small file systems, in a
    // mount namespace of the test's own.)
    const QString fsA = b.tmp.path() + QStringLiteral("/fs-a"), fsB = b.tmp.path() + QStringLiteral("/fs-b");
    for (const QString &folder : {fsA, fsB})
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    const QString namespaced = QStringLiteral(
        "set -u\na=$1 b=$2 script=$3 file=$4\n"
        "mount -t tmpfs -o size=64k,mode=0755 velmora-test \"$a\" && mount -t tmpfs -o size=64k,mode=0755 velmora-test \"$b\" || exit 90\n"
        "mkdir -m 0700 \"$a/run\" && : >\"$a/run/lock\" && chmod 0600 \"$a/run/lock\" || exit 91\n"
        "ino=$(stat -c %i \"$a/run/lock\"); same=\n"
        "for i in $(seq 1 500); do : >\"$b/f$i\"; if [ \"$(stat -c %i \"$b/f$i\")\" = \"$ino\" ]; then same=$b/f$i; break; fi; done\n"
        "[ -n \"$same\" ] || { echo 'no file of the same inode'; exit 0; }\n"
        // Each holds its lock until the test lets it go (their input closed).
        "hold='open(my $f, \"<\", $ARGV[0]) or die; flock($f, 2) or die; <STDIN>'\n"
        "perl -e \"$hold\" \"$a/run/lock\" <&0 & held=$!\n"
        "perl -e \"$hold\" \"$same\" <&0 & other=$!\n"
        "until [ \"$(awk -v a=$held -v b=$other '$5 == a || $5 == b { print $5 }' /proc/locks | sort -u | wc -l)\" = 2 ]; do\n"
        "  kill -0 $held $other 2>/dev/null || break; sleep 0.05\n"
        "done\n"
        "VELMORA_FB_RUNLOCK=\"$a/run\" VELMORA_FB_RUNLOCK_WAIT=1 \"$script\" --database \"$file\"\n"
        "echo \"status $? held $held other $other\"\n"
        "kill $held $other\n");
    QProcess p;
    p.setProcessEnvironment(server.scriptEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("bash"), QStringLiteral("-c"), namespaced, QStringLiteral("namespaced"), fsA, fsB,
                                        QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh"), b.file});
    ASSERT_TRUE(progress::WaitWhileActive(p, 300000)) << "stuck";
    const QString said = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitCode(), 0) << said.toStdString();
    if (said.contains(QStringLiteral("no file of the same inode")))
        GTEST_SKIP() << "this kernel gives no two small file systems the same inode numbers";
    const QStringList ends = said.section(QStringLiteral("status "), -1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(ends.size(), 5) << said.toStdString();
    EXPECT_EQ(ends[0], QStringLiteral("1")) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("perl (pid %1, user root)").arg(ends[2]))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("(pid %1,").arg(ends[4].trimmed()))) << said.toStdString();
}

// The database path is walked as given: a link in any part of it, or a
// folder the server's account may not enter, is refused with its reason
// before anything is changed (here another address is asked for as well):
// the file, the configuration and the running server stay as they were.
TEST(ServerScript, RefusesADatabasePathItCannotTrust)
{
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const PlainAccount &agent = *b.agent;
    ::chmod(QFile::encodeName(agent.home()).constData(), 0755);
    const QString &served = b.file;
    QString out;
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), served}, &out), 0) << out.toStdString();

    // A folder of root's the server may enter, and one it may not, each
    // holding a file of root's alone.
    const QString open = b.tmp.path() + QStringLiteral("/open"), closed = b.tmp.path() + QStringLiteral("/closed");
    for (const auto &[folder, mode] : {std::pair{open, 0755}, std::pair{closed, 0700}}) {
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        QFile f(folder + QStringLiteral("/ZEV_INFO.ZEV"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root's own\n");
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0600), 0);
    }
    const auto plant = [&](const QString &target, const QString &name) {
        return agent.run(QStringLiteral("/bin/ln"), {QStringLiteral("-sfn"), target, name}, &out);
    };
    ASSERT_EQ(plant(open, agent.home() + QStringLiteral("/agency")), 0) << out.toStdString();
    ASSERT_EQ(plant(open + QStringLiteral("/ZEV_INFO.ZEV"), agent.home() + QStringLiteral("/ZEV_INFO.ZEV")), 0) << out.toStdString();

    const struct {
        const char *what;
        QString path, target, reason;
    } cases[] = {
        {"a link in a folder part", agent.home() + QStringLiteral("/agency/ZEV_INFO.ZEV"), open + QStringLiteral("/ZEV_INFO.ZEV"),
         QStringLiteral("(link at %1/agency)").arg(agent.home())},
        {"a link as the last part", agent.home() + QStringLiteral("/ZEV_INFO.ZEV"), open + QStringLiteral("/ZEV_INFO.ZEV"),
         QStringLiteral("ZEV_INFO.ZEV is refused (link)")},
        {"a folder closed to the server", closed + QStringLiteral("/ZEV_INFO.ZEV"), closed + QStringLiteral("/ZEV_INFO.ZEV"),
         QStringLiteral("cannot reach %1/ZEV_INFO.ZEV: it may not enter %1.").arg(closed)},
    };
    const QByteArray conf = readAll(server.conf());
    const qint64 pid = server.pid();
    ASSERT_GT(pid, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Stat target = statOf(c.target);
        EXPECT_EQ(server.runScript({QStringLiteral("0.0.0.0"), QStringLiteral("--database"), c.path}, &out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains(c.reason)) << out.toStdString();
        EXPECT_EQ(statOf(c.target), target) << describe(statOf(c.target));
        EXPECT_EQ(readAll(server.conf()), conf);
        EXPECT_EQ(server.pid(), pid);
    }
}

// A wrong address or argument is refused before anything changes: the
// configuration keeps its bytes and the server its process. A security
// database cut short while the server runs (which may still let SYSDBA in
// from memory) is named, not taken for a wrong password.
TEST(ServerScript, RefusesAWrongAddressAndABrokenSecurityDatabase)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString &file = b.file;
    const QStringList onFile = {QStringLiteral("--database"), file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());
    const qint64 pid = server.pid();
    ASSERT_GT(pid, 0);

    // 192.0.2.7 (a documentation address) is only written, never contacted.
    ASSERT_FALSE(QNetworkInterface::allAddresses().contains(QHostAddress(QStringLiteral("192.0.2.7"))));
    const struct {
        QStringList args;
        QString reason;
    } cases[] = {
        {QStringList{QStringLiteral("999.999.999.999")} + onFile, QStringLiteral("each of its four numbers is at most 255")},
        {QStringList{QStringLiteral("192.0.2.7")} + onFile, QStringLiteral("192.0.2.7 is not an address of this computer")},
        {QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0")} + onFile,
         QStringLiteral("one ADDRESS only, not both 127.0.0.1 and 0.0.0.0")},
        {QStringList{QStringLiteral("0.0.0.0"), QStringLiteral("--database")}, QStringLiteral("--database needs a file")},
        {QStringList{QString(), QStringLiteral("0.0.0.0")} + onFile, QStringLiteral("an empty argument")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(server.runScript(c.args, &out), 2) << out.toStdString();
        EXPECT_TRUE(out.contains(c.reason)) << out.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf);
        EXPECT_EQ(server.pid(), pid);
    }

    // Cut short in the middle of a page, after its header page, and at a
    // page's end before the pages in use end.
    const QByteArray whole = readAll(server.securityDb());
    ASSERT_GT(whole.size(), 8 * 8192);
    for (const qsizetype length : {qsizetype(0), qsizetype(4192), qsizetype(8192 * 3)}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(::truncate(QFile::encodeName(server.securityDb()).constData(), off_t(length)), 0);
        EXPECT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file}, &out), 4) << out.toStdString();
        // (The running server may write pages of its own past the cut.)
        EXPECT_TRUE(out.contains(server.securityDb() + QStringLiteral(" (broken: "))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("does not accept the SYSDBA password"))) << out.toStdString();
        EXPECT_EQ(server.pid(), pid);
        QFile back(server.securityDb());
        ASSERT_TRUE(back.open(QIODevice::ReadWrite) && back.write(whole) == whole.size());
    }

    // Whole in length but broken inside, or another database in its place,
    // found by the server as it starts: its log or its answer names the
    // file (4), and nothing else is blamed.
    const QByteArray ordinary = readAll(TemplateDatabase());
    ASSERT_FALSE(ordinary.isEmpty());
    const struct {
        const char *what;
        QByteArray bytes;
    } broken[] = {
        {"forty pages zeroed", whole.left(8192 * 3) + QByteArray(8192 * 40, '\0') + whole.mid(8192 * 43)},
        {"an ordinary database", ordinary},
    };
    ASSERT_GT(whole.size(), 8192 * 43);
    for (const auto &c : broken) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.stop());
        {
            QFile f(server.securityDb());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(c.bytes) == c.bytes.size());
        }
        EXPECT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file}, &out), 4) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("cannot use its security database ") + server.securityDb())
                    || out.contains(QStringLiteral("its security database %1 is not one it can use").arg(server.securityDb())))
            << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("does not accept the SYSDBA password"))) << out.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf);
        ASSERT_TRUE(server.stop());
        QFile back(server.securityDb());
        ASSERT_TRUE(back.open(QIODevice::WriteOnly | QIODevice::Truncate) && back.write(whole) == whole.size());
    }
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out), 0) << out.toStdString();
}

// An address change cut off after "Restarting" by what ends an
// administrator's session: the terminal hangs up (a pseudo-terminal closed:
// SIGHUP, and every write fails), the output goes into a reader that is
// gone and then SIGINT comes, or SIGTERM and a second one while it puts
// back (from the service's stand-in: the first after the stop, the second
// at the put-back's first look at the server). The run itself puts the old
// configuration back byte for byte and the server listens on it again; the
// next run (no address) finds them agreeing and ends with 0.
TEST(ServerScript, PutsTheChangeBackWhenItsSessionEnds)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const QString scriptTool = QStandardPaths::findExecutable(QStringLiteral("script"));
    ASSERT_FALSE(scriptTool.isEmpty()) << "script (util-linux) is missing";
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path();
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());

    // The run writes its pid; the service, once it has stopped the server,
    // waits for the test to end the session (the file go), and sends the
    // signals the third case asks for.
    const QString pidFile = dir + QStringLiteral("/pid"), run = dir + QStringLiteral("/run.sh"), service = dir + QStringLiteral("/service");
    ASSERT_TRUE(writePidRun(run, pidFile));
    ASSERT_TRUE(writeProgram(service, QStringLiteral("#!/bin/sh\n") + b.life->shell()
                                          + QStringLiteral("case \"$1\" in\n"
                                                     "  stop) '%1' stop; s=$?\n"
                                                     "    until [ -e '%2/go' ]; do more || break; done\n"
                                                     "    if [ -e '%2/term' ]; then rm -f '%2/term'; : >'%2/term-again'; kill -TERM \"$(cat '%3')\"; fi\n"
                                                     "    exit $s ;;\n"
                                                     "  status) if [ -e '%2/term-again' ]; then rm -f '%2/term-again'; kill -TERM \"$(cat '%3')\"; sleep 0.3; fi ;;\n"
                                                     "esac\nexec '%1' \"$@\"\n")
                                                .arg(server.service(), dir, pidFile)));
    extra.insert(QStringLiteral("VELMORA_FB_SERVICE"), service);
    QProcessEnvironment env = server.scriptEnvironment();
    env.insert(extra);

    enum class End { TerminalHangsUp, ReaderGoneThenInterrupt, SecondTerm };
    const struct {
        const char *what;
        End end;
    } cases[] = {
        {"a pseudo-terminal closed", End::TerminalHangsUp},
        {"2>&1 | a reader that is gone, then SIGINT", End::ReaderGoneThenInterrupt},
        {"SIGTERM, and another during the put-back", End::SecondTerm},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
        ASSERT_EQ(readAll(server.conf()), conf);
        QFile::remove(pidFile);
        QFile::remove(dir + QStringLiteral("/go"));
        const auto go = [&] {
            QFile f(dir + QStringLiteral("/go"));
            return f.open(QIODevice::WriteOnly);
        };
        const QString command = QStringLiteral("'%1' 0.0.0.0 --database '%2'").arg(run, b.file);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        runsignals::DefaultSignalsInChild(p);
        switch (c.end) {
        case End::TerminalHangsUp:
            p.start(scriptTool, {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
            break;
        case End::ReaderGoneThenInterrupt:
            p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command + QStringLiteral(" 2>&1 | sed -u '/Restarting/q'")});
            break;
        case End::SecondTerm: {
            QFile term(dir + QStringLiteral("/term"));
            ASSERT_TRUE(term.open(QIODevice::WriteOnly) && go());
            p.start(run, QStringList{QStringLiteral("0.0.0.0")} + onFile);
            break;
        }
        }
        QByteArray said;
        waitWhileWorking(p.processId(), [&] {
            p.waitForReadyRead(100);
            said += p.readAll();
            return said.contains("Restarting") || p.state() == QProcess::NotRunning;
        });
        ASSERT_TRUE(said.contains("Restarting")) << said.toStdString();
        const qint64 pid = readAll(pidFile).trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        if (c.end == End::TerminalHangsUp) {
            p.kill();   // the terminal's other end closes with it
            p.waitForFinished(10000);
        } else if (c.end == End::ReaderGoneThenInterrupt) {
            ::kill(pid_t(pid), SIGINT);
        }
        ASSERT_TRUE(go());
        ASSERT_TRUE(waitWhileWorking(pid, [&] { return waitEnded(pid, 0); })) << "the run was stuck";
        progress::WaitWhileActive(p, 300000);
        said += p.readAll();

        // The run itself put it back.
        EXPECT_EQ(readAll(server.conf()), conf) << said.toStdString();
        EXPECT_TRUE(servesAsConfigured(server)) << said.toStdString();
        if (c.end == End::SecondTerm) {
            EXPECT_EQ(p.exitCode(), 143) << said.toStdString();
            for (const char *line : {"fbserver: interrupted.", "a further interruption was held off",
                                     "RemoteBindAddress is back at 127.0.0.1 in "})
                EXPECT_TRUE(said.contains(line)) << line << "\n" << said.toStdString();
        }
        // One more run, without an address, finds them agreeing.
        EXPECT_EQ(server.runScript(onFile, &out, extra), 0) << out.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf);
        EXPECT_TRUE(servesAsConfigured(server)) << out.toStdString();
        EXPECT_EQ(entriesOf(dir + QStringLiteral("/run")), QStringList{QStringLiteral("lock")});
    }
}

// Killed (SIGKILL) at a table of points, from its record of the change
// being written to just after the server's start on the new address, and
// while a run interrupted after the stop puts it back: one more run, without
// an address, finishes what the record says (the old configuration back
// byte for byte, the server started on it, restarted where it listened on
// the new one) and ends with 0. Killed once the change was done, the new
// address stays and the two agree. Nothing of the killed run is left.
TEST(ServerScript, PutsRightAtTheNextRunWhatAKilledRunBegan)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString runFolder = b.tmp.path() + QStringLiteral("/run");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), runFolder);
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());
    const QString confFolder = QFileInfo(server.conf()).absolutePath();
    const QStringList confFolderBefore = entriesOf(confFolder);

    const struct {
        const char *at;
        bool done;   // the change was finished
    } points[] = {
        {"record-temp:KILL", false},   // its record not yet in place
        {"recorded:KILL", false},
        {"conf-temp:KILL", false},     // the new configuration made beside, not yet renamed
        {"conf-written:KILL", false},
        {"stopping:KILL", false},
        {"stopped:KILL", false},
        {"started:KILL", false},
        {"stopped:TERM,back-conf:KILL", false},   // during the put-back of an interrupted run
        {"stopped:TERM,back-stopped:KILL", false},
        {"stopped:TERM,back-started:KILL", false},
        {"served:KILL", true},
    };
    for (const auto &p : points) {
        SCOPED_TRACE(p.at);
        QProcessEnvironment killed = extra;
        killed.insert(QStringLiteral("VELMORA_FB_SIGNAL_AT"), QString::fromLatin1(p.at));
        EXPECT_EQ(server.runScript(QStringList{QStringLiteral("0.0.0.0")} + onFile, &out, killed), -1) << out.toStdString();

        EXPECT_EQ(server.runScript(onFile, &out, extra), 0) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("ended (status"))) << "a report of the killed run\n" << out.toStdString();
        if (p.done)
            EXPECT_TRUE(readAll(server.conf()).contains("\nRemoteBindAddress = \n")) << readAll(server.conf()).toStdString();
        else
            EXPECT_EQ(readAll(server.conf()), conf) << out.toStdString();
        EXPECT_TRUE(servesAsConfigured(server)) << out.toStdString();
        EXPECT_EQ(entriesOf(runFolder), QStringList{QStringLiteral("lock")});
        EXPECT_EQ(entriesOf(confFolder), confFolderBefore);
        if (p.done)
            ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    }

    // A configuration and a server that disagree, whatever made them (here
    // the server restarted by hand on another configuration): the next run
    // without an address, or with the configured one, restarts it on what
    // the configuration says.
    for (const QStringList &args : {onFile, QStringList{QStringLiteral("127.0.0.1")} + onFile}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(server.stop());
        {
            QFile f(server.conf());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(conf).replace("RemoteBindAddress = 127.0.0.1", "RemoteBindAddress = "));
        }
        ASSERT_TRUE(server.start());
        QFile f(server.conf());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(conf) == conf.size());
        f.close();
        QElapsedTimer t;
        t.start();
        while (!listensOn(QStringLiteral("0.0.0.0"), server.port()) && server.pid() > 0 && t.elapsed() < 300000)
            QThread::msleep(50);
        ASSERT_TRUE(listensOn(QStringLiteral("0.0.0.0"), server.port()));
        EXPECT_EQ(server.runScript(args, &out, extra), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Restarting the Firebird server: it listened on 0.0.0.0, now on 127.0.0.1")))
            << out.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf);
        EXPECT_TRUE(servesAsConfigured(server)) << out.toStdString();
    }
}

// Killed (SIGKILL) inside the service's stop or start of an address change
// (a stand-in that takes a second before and after the real one), the
// script alone or its whole process group, whose waiter for the service
// dies with it: what the killed run left going on the service never acts
// after the next run has answered. The next run, without an address, ends
// with 0; from its answer until nothing of the killed run is left (its
// session, and every start or stop it began), and then, the server serves
// as its configuration says (the old one, byte for byte) without being
// stopped or started again. The stop of a group killed before it acts goes
// on only once the service is asked anything else: the next run asks
// nothing while it goes on, however slow or fast it is itself (it waits for
// it, here at most 3 s, and then ends it).
TEST(ServerScript, LeavesNoStartOrStopOfAKilledRunToActAfterTheNext)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path();
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());

    // The run writes its pid (its process group's too: started by setsid);
    // the stand-in lists the pid of every start and stop, and kills what
    // the file "kill" names at the point it names. Then, its pid in the file
    // "waiting", it goes on once another run waits for it or for the run
    // lock, or the service is asked anything else while it lives (the file
    // "asked"); told "hold" there, only at the latter.
    const QString pidFile = dir + QStringLiteral("/pid"), run = dir + QStringLiteral("/run.sh"), service = dir + QStringLiteral("/service"),
                  actions = dir + QStringLiteral("/actions"), killAt = dir + QStringLiteral("/kill"),
                  waiting = dir + QStringLiteral("/waiting"), asked = dir + QStringLiteral("/asked");
    ASSERT_TRUE(writePidRun(run, pidFile));
    ASSERT_TRUE(writeProgram(service, QStringLiteral("#!/bin/bash\n") + b.life->shell() + runWaitsShell(dir + QStringLiteral("/run"))
                                          + QStringLiteral("killed= left=\n"
                                                     "at() {\n"
                                                     "  set -- \"$1\" $(cat '%2' 2>/dev/null)\n"
                                                     "  [ \"$1\" = \"$2\" ] || return 0\n"
                                                     "  rm -f '%2'\n"
                                                     "  if [ \"$3\" = group ]; then kill -KILL -- \"-$(cat '%3')\"; else kill -KILL \"$(cat '%3')\"; fi\n"
                                                     "  killed=1 left=${4:-}\n"
                                                     "}\n"
                                                     "waited() { [ -z \"$left\" ] && run_waits; }\n"
                                                     "rest() {\n"
                                                     "  [ -n \"$killed\" ] || return 0\n"
                                                     "  echo $$ >'%5'; until [ -e '%6' ] || waited; do more || break; done\n"
                                                     "}\n"
                                                     "w=$(cat '%5' 2>/dev/null) && st=$(cat \"/proc/$w/stat\" 2>/dev/null) && st=${st##*) } && [ \"${st%% *}\" != Z ] && : >'%6'\n"
                                                     "case \"$1\" in\n"
                                                     "  start|stop) echo $$ >>'%4'; at \"$1-before\"; rest; '%1' \"$1\"; s=$?; at \"$1-after\"; rest; exit $s ;;\n"
                                                     "esac\nexec '%1' \"$@\"\n")
                                                .arg(server.service(), killAt, pidFile, actions, waiting, asked)));
    extra.insert(QStringLiteral("VELMORA_FB_SERVICE"), service);
    QProcessEnvironment env = server.scriptEnvironment();
    env.insert(extra);

    const char *points[] = {"stop-before", "stop-after", "start-before", "start-after"};
    for (const char *point : points)
        for (const char *whom : {"script", "group"}) {
            const QString what = QStringLiteral("%1 %2").arg(QLatin1String(whom), QLatin1String(point));
            SCOPED_TRACE(what.toStdString());
            ASSERT_EQ(readAll(server.conf()), conf);
            ASSERT_TRUE(servesAsConfigured(server));
            for (const QString &f : {actions, waiting, asked})
                QFile::remove(f);
            // The group's stop killed before it acts holds until asked.
            const bool hold = QByteArray(whom) == "group" && QByteArray(point) == "stop-before";
            {
                QFile f(killAt);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly)
                            && f.write(QStringLiteral("%1 %2%3").arg(QLatin1String(point), QLatin1String(whom), hold ? QStringLiteral(" hold") : QString()).toUtf8()) > 0);
            }
            QProcess killed;
            killed.setProcessEnvironment(env);
            killed.setProcessChannelMode(QProcess::MergedChannels);
            killed.start(QStringLiteral("setsid"), QStringList{run, QStringLiteral("0.0.0.0")} + onFile);
            const qint64 session = killed.processId();   // setsid runs the run in its place
            ASSERT_TRUE(progress::WaitWhileActive(killed, 300000)) << "the run was stuck";
            const QString said = QString::fromUtf8(killed.readAll());
            EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit) << said.toStdString();
            EXPECT_FALSE(QFile::exists(killAt)) << "not killed\n" << said.toStdString();

            // A stop that holds waits for the next run to end it (the only
            // start or stop that run waits for: the server still serves).
            QProcessEnvironment next = extra;
            if (hold)
                next.insert(QStringLiteral("VELMORA_FB_RUNLOCK_WAIT"), QStringLiteral("3"));
            EXPECT_EQ(server.runScript(onFile, &out, next), 0) << said.toStdString() << "\n---\n" << out.toStdString();
            EXPECT_FALSE(QFile::exists(asked)) << "the next run asked the service while a start or stop of the killed run went on\n"
                                               << out.toStdString();
            QElapsedTimer since;
            since.start();
            const qint64 serving = server.pid();
            EXPECT_EQ(readAll(server.conf()), conf) << out.toStdString();
            // Watched while anything of the killed run could still act (its
            // processes take a second or two more; ten minutes is a stuck one).
            for (bool left = true; left;) {
                left = runsLeftSomething({session}, actions);
                ASSERT_TRUE(servesAsConfigured(server)) << since.elapsed() << " ms after the next run\n" << out.toStdString();
                ASSERT_EQ(server.pid(), serving) << "stopped or started again " << since.elapsed() << " ms after the next run";
                ASSERT_LT(since.elapsed(), 600000) << "a process of the killed run still goes on";
                if (left)
                    QThread::msleep(100);
            }
            EXPECT_EQ(entriesOf(dir + QStringLiteral("/run")), QStringList{QStringLiteral("lock")});
        }
}

// An impatient administrator: SIGINT to the script's whole process group
// every 0.2 s from "Restarting" until the run ends, and one SIGHUP to the
// group once the put-back starts the server again (the service's start and
// stop, a stand-in, go on only once a SIGINT, the start once the SIGHUP, has
// been sent since they began). The run itself puts the old
// configuration back and the server serves on it; it says the address is
// back only with the server serving.
TEST(ServerScript, PutsBackThroughABarrageOfInterrupts)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path();
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());
    const QString pidFile = dir + QStringLiteral("/pid"), run = dir + QStringLiteral("/run.sh"), service = dir + QStringLiteral("/service"),
                  starts = dir + QStringLiteral("/starts");
    ASSERT_TRUE(writePidRun(run, pidFile));
    // (Only while a round runs: its file barrage is there.)
    const QString barrage = dir + QStringLiteral("/barrage"), interruptsSent = dir + QStringLiteral("/interrupts"),
                  hungUpSent = dir + QStringLiteral("/hung-up");
    ASSERT_TRUE(writeProgram(service, QStringLiteral("#!/bin/sh\n") + b.life->shell()
                                          + QStringLiteral("sent() { cat '%3' 2>/dev/null | wc -l; }\n"
                                                           "if [ -e '%5' ]; then case \"$1\" in\n"
                                                           "  start) echo start >>'%2'; until [ -e '%4' ]; do more || break; done ;;\n"
                                                           "  stop) n=$(sent); until [ \"$(sent)\" -gt $n ]; do more || break; done ;;\n"
                                                           "esac; fi\nexec '%1' \"$@\"\n")
                                                .arg(server.service(), starts, interruptsSent, hungUpSent, barrage)));
    extra.insert(QStringLiteral("VELMORA_FB_SERVICE"), service);
    QProcessEnvironment env = server.scriptEnvironment();
    env.insert(extra);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(readAll(server.conf()), conf);
        ASSERT_TRUE(servesAsConfigured(server));
        for (const QString &f : {pidFile, starts, interruptsSent, hungUpSent})
            QFile::remove(f);
        ASSERT_TRUE(QFile(barrage).open(QIODevice::WriteOnly));
        const auto roundEnds = qScopeGuard([&] { QFile::remove(barrage); });
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        runsignals::DefaultSignalsInChild(p);
        p.start(QStringLiteral("setsid"), QStringList{run, QStringLiteral("0.0.0.0")} + onFile);
        QByteArray said;
        waitWhileWorking(p.processId(), [&] {
            p.waitForReadyRead(100);
            said += p.readAll();
            return said.contains("Restarting") || p.state() == QProcess::NotRunning;
        });
        ASSERT_TRUE(said.contains("Restarting")) << said.toStdString();
        const pid_t group = pid_t(readAll(pidFile).trimmed().toLongLong());
        ASSERT_GT(group, 0);
        QThread::msleep(50 * round);
        bool hungUp = false;
        int interrupts = 0;
        waitWhileWorking(group, [&] {
            if (p.waitForFinished(150) || p.state() == QProcess::NotRunning)   // with the 50 ms between looks: every 0.2 s
                return true;
            ::kill(-group, SIGINT);
            ++interrupts;
            {
                QFile sent(interruptsSent);
                if (sent.open(QIODevice::Append))
                    sent.write("INT\n");
            }
            if (!hungUp && QFile::exists(starts)) {
                ::kill(-group, SIGHUP);
                hungUp = true;
                QFile(hungUpSent).open(QIODevice::WriteOnly);
            }
            return false;
        });
        ASSERT_EQ(p.state(), QProcess::NotRunning) << "the run was stuck";
        said += p.readAll();
        EXPECT_TRUE(hungUp) << said.toStdString();
        EXPECT_GT(interrupts, 2) << said.toStdString();
        EXPECT_EQ(p.exitCode(), 130) << said.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf) << said.toStdString();
        EXPECT_TRUE(servesAsConfigured(server)) << said.toStdString();
        EXPECT_TRUE(said.contains("RemoteBindAddress is back at 127.0.0.1 in ")) << said.toStdString();
        EXPECT_FALSE(said.contains("could not be put back")) << said.toStdString();
        EXPECT_EQ(entriesOf(dir + QStringLiteral("/run")), QStringList{QStringLiteral("lock")}) << said.toStdString();
    }
}

namespace {

// The administrator's policy-rc.d: says 104 to ssh, 0 to everything else.
const QByteArray kAdminPolicy = "#!/bin/sh\n# the agency's own\ncase \"$1\" in ssh) exit 104 ;; esac\nexit 0\n";

// An install's stand-in for the policy's tests: it asks the policy in
// place about ssh and about the server's package (its answers into
// answers), and puts the security database in place.
QString policyInstaller(const QString &answers, const QString &pristine, const PrivateServer &server)
{
    return QStringLiteral("#!/bin/sh\n\"$VELMORA_FB_POLICY_RC\" ssh restart; echo \"ssh $?\" >>'%1'\n"
                          "\"$VELMORA_FB_POLICY_RC\" firebird3.0 start; echo \"firebird3.0 $?\" >>'%1'\n"
                          "echo \"$FIREBIRD_LOCK\" >>'%1.folders'\nmv -T '%2' '%3'\n")
        .arg(answers, pristine, server.securityDb());
}

// What the policy answered while the script ran: as the administrator's
// does to ssh, no to the server's package.
void expectAnswers(const QString &answers)
{
    const QList<QByteArray> lines = readAll(answers).split('\n');
    EXPECT_GE(lines.size(), 2) << readAll(answers).toStdString();
    for (const QByteArray &line : lines)
        EXPECT_TRUE(line.isEmpty() || line == "ssh 104" || line == "firebird3.0 101") << readAll(answers).toStdString();
}

} // namespace

// The install killed or interrupted at every step of the policy's handling:
// the administrator's policy keeps a name all along (its own, or the kept
// one beside it), and after the next run it is in place with its bytes and
// its inode, nothing else beside it, no lock folder of the install left.
// While the script installs, the policy says no to the server's package
// alone and answers ssh as the administrator's does; a policy left by a
// killed run, called twice at the same moment over and over, answers as the
// administrator's does every time.
TEST(ServerScript, KeepsTheAdministratorsPolicyWhateverEndsTheInstall)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path();
    const QString sbin = dir + QStringLiteral("/sbin"), policy = sbin + QStringLiteral("/policy-rc.d");
    ASSERT_EQ(::mkdir(QFile::encodeName(sbin).constData(), 0755), 0);
    {
        QFile f(policy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kAdminPolicy) == kAdminPolicy.size());
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(policy).constData(), 0750), 0);
    }
    const Stat admin = statOf(policy);
    const QString pristine = server.securityDb() + QStringLiteral(".package"), answers = dir + QStringLiteral("/answers");
    const QString installer = dir + QStringLiteral("/install");
    ASSERT_TRUE(writeProgram(installer, policyInstaller(answers, pristine, server)));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    extra.insert(QStringLiteral("VELMORA_FB_INSTALL"), installer);
    extra.insert(QStringLiteral("VELMORA_FB_POLICY_RC"), policy);
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    const auto adminHasAName = [&] {
        for (const QString &name : entriesOf(sbin))
            if (statOf(sbin + QLatin1Char('/') + name) == admin)
                return true;
        return false;
    };
    const auto installFoldersGone = [&] {
        for (const QString &folder : QString::fromUtf8(readAll(answers + QStringLiteral(".folders"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (statOf(folder, false).exists)
                return false;
        return true;
    };

    const char *steps[] = {"install-lock-made", "policy-recorded", "policy-made", "policy-kept", "policy-placed", "installed",
                           "policy-released"};
    for (const char *step : steps)
        for (const char *signal : {"KILL", "TERM"}) {
            const QString at = QStringLiteral("%1:%2").arg(QLatin1String(step), QLatin1String(signal));
            SCOPED_TRACE(at.toStdString());
            // Not installed, not running.
            ASSERT_TRUE(server.stop());
            if (QFile::exists(server.securityDb()))
                ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
            QFile::remove(answers);
            QProcessEnvironment cut = extra;
            cut.insert(QStringLiteral("VELMORA_FB_SIGNAL_AT"), at);
            QString out;
            const int code = server.runScript(onFile, &out, cut);
            EXPECT_EQ(code, QLatin1String(signal) == QLatin1String("KILL") ? -1 : 143) << out.toStdString();
            EXPECT_TRUE(adminHasAName()) << entriesOf(sbin).join(' ').toStdString();
            if (code == 143) {
                // Put back by the run itself.
                EXPECT_EQ(statOf(policy), admin) << describe(statOf(policy));
                EXPECT_EQ(entriesOf(sbin), QStringList{QStringLiteral("policy-rc.d")});
            }
            if (QLatin1String(step) == QLatin1String("policy-placed") && code == -1) {
                // The killed run's policy, asked by two callers at once.
                QProcess callers[2];
                for (QProcess &caller : callers) {
                    caller.setProcessChannelMode(QProcess::MergedChannels);
                    caller.start(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("for i in $(seq 1 150); do \"$0\" firebird3.0 start; echo $?; \"$0\" ssh restart; echo $?; done"),
                                  policy});
                }
                for (QProcess &caller : callers) {
                    ASSERT_TRUE(progress::WaitWhileActive(caller, 300000)) << "stuck";
                    const QByteArray said = caller.readAll();
                    EXPECT_EQ(said, QByteArray("0\n104\n").repeated(150)) << said.toStdString();
                }
            }
            EXPECT_EQ(server.runScript(onFile, &out, extra), 0) << out.toStdString();
            EXPECT_EQ(statOf(policy), admin) << describe(statOf(policy));
            EXPECT_EQ(entriesOf(sbin), QStringList{QStringLiteral("policy-rc.d")});
            EXPECT_TRUE(installFoldersGone()) << readAll(answers + QStringLiteral(".folders")).toStdString();
            EXPECT_TRUE(QFile::exists(server.securityDb()));
            expectAnswers(answers);
            QFile::remove(answers + QStringLiteral(".folders"));
        }

    // What an earlier version of the script left, with no record: the
    // administrator's kept aside with none in place, or with the script's in
    // place, a temporary file of the script's beside, and an install's lock
    // folder (root's, 0700, as it makes them). The next run puts the
    // administrator's back (never removes it) and takes the rest away; a
    // folder of that name it cannot have made (0755) stays.
    const QString kept = sbin + QStringLiteral("/.velmora-fbserver-kept-policy-rc.d");
    const QString leftFolder = server.sharedFolder() + QStringLiteral("/firebird-install.Ab3dE5gH"),
                  notItsOwn = server.sharedFolder() + QStringLiteral("/firebird-install.Zy9xW8vU");
    const QByteArray oldOwn = "#!/bin/sh\n# velmora fbserver.sh: no services start while it installs the Firebird server\nexit 101\n";
    for (const bool ownInPlace : {false, true}) {
        SCOPED_TRACE(ownInPlace ? "the script's own in place" : "none in place");
        ASSERT_TRUE(server.stop());
        ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
        ASSERT_TRUE(QFile::rename(policy, kept));
        for (const auto &[folder, mode] : {std::pair{leftFolder, 0700}, std::pair{notItsOwn, 0755}}) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        }
        for (const QString &name : {ownInPlace ? policy : QString(), sbin + QStringLiteral("/.velmora-fbserver-policy-rc.Ab3dE5gH")}) {
            if (name.isEmpty())
                continue;
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(oldOwn) == oldOwn.size());
        }
        QString out;
        EXPECT_EQ(server.runScript(onFile, &out, extra), 0) << out.toStdString();
        EXPECT_EQ(statOf(policy), admin) << describe(statOf(policy));
        EXPECT_EQ(entriesOf(sbin), QStringList{QStringLiteral("policy-rc.d")});
        EXPECT_FALSE(statOf(leftFolder, false).exists);
        EXPECT_TRUE(QFileInfo::exists(notItsOwn + QStringLiteral("/inside")));
        ASSERT_TRUE(RemoveTree(notItsOwn));
    }

    // A policy kept aside beside one in place that is not the script's (the
    // administrator put a new one there since): both are left as they are,
    // nothing is installed, and the script says why.
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
    ASSERT_TRUE(QFile::copy(policy, kept));
    const Stat keptBefore = statOf(kept);
    QString out;
    EXPECT_EQ(server.runScript(onFile, &out, extra), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(kept + QStringLiteral(" (a policy-rc.d a run of this script kept) lies beside"))) << out.toStdString();
    EXPECT_EQ(statOf(policy), admin) << describe(statOf(policy));
    EXPECT_EQ(statOf(kept), keptBefore) << describe(statOf(kept));
    EXPECT_FALSE(QFile::exists(server.securityDb()));
}

// Two callers of the policy that began while the script's was in place,
// held (a stand-in for flock keeps them) until the script has put the
// administrator's back and ended: each gets the administrator's answer
// (here 105 to the server's package), not a failure to open its kept name.
TEST(ServerScript, AnswersAsTheAdministratorsPolicyWhileItIsPutBack)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path(), sbin = dir + QStringLiteral("/sbin"), tools = dir + QStringLiteral("/tools");
    const QString policy = sbin + QStringLiteral("/policy-rc.d"), answers = dir + QStringLiteral("/answers"),
                  held = dir + QStringLiteral("/held"), go = dir + QStringLiteral("/go");
    for (const QString &folder : {sbin, tools})
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(writeProgram(policy, QStringLiteral("#!/bin/sh\ncase \"$1\" in ssh) exit 104 ;; esac\nexit 105\n")));
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    ASSERT_FALSE(flock.isEmpty());
    ASSERT_TRUE(writeProgram(tools + QStringLiteral("/flock"),
                             QStringLiteral("#!/bin/sh\n") + b.life->shell()
                                 + QStringLiteral("if [ \"$1 $2\" = '-n -s' ]; then\n  echo held >>'%1'\n"
                                                  "  until [ -e '%2' ]; do more || break; done\n  exit 0\nfi\n"
                                                  "exec '%3' \"$@\"\n")
                                       .arg(held, go, flock)));
    const QString pristine = server.securityDb() + QStringLiteral(".package"), installer = dir + QStringLiteral("/install");
    ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
    ASSERT_TRUE(writeProgram(installer, QStringLiteral("#!/bin/sh\n") + b.life->shell()
                                            + QStringLiteral("for i in 1 2; do\n"
                                                             "  ( \"$VELMORA_FB_POLICY_RC\" firebird3.0 start; echo \"firebird3.0 $?\" >>'%1' ) &\n"
                                                             "done\n"
                                                             "until [ \"$(cat '%2' 2>/dev/null | wc -l)\" -ge 2 ]; do more || break; done\n"
                                                             "mv -T '%3' '%4'\n")
                                                  .arg(answers, held, pristine, server.securityDb())));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    extra.insert(QStringLiteral("VELMORA_FB_INSTALL"), installer);
    extra.insert(QStringLiteral("VELMORA_FB_POLICY_RC"), policy);
    extra.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    QString out;
    EXPECT_EQ(server.runScript({QStringLiteral("--database"), b.file}, &out, extra), 0) << out.toStdString();
    EXPECT_EQ(readAll(held), QByteArray("held\nheld\n"));
    EXPECT_EQ(entriesOf(sbin), QStringList{QStringLiteral("policy-rc.d")});
    EXPECT_TRUE(readAll(answers).isEmpty()) << "answered before the script had ended";
    QFile(go).open(QIODevice::WriteOnly);
    QElapsedTimer t;
    t.start();
    while (readAll(answers).count('\n') < 2 && t.elapsed() < 300000)
        QThread::msleep(50);
    EXPECT_EQ(readAll(answers), QByteArray("firebird3.0 105\nfirebird3.0 105\n"));
}

// A configuration that names the address by a host name (Firebird takes
// one; here LOCALHOST): the server started on it is taken to serve as its
// configuration says. A run interrupted once it stopped the server for
// another address puts it back and starts the server on it; the runs after
// it find it serving and neither stop nor start it again.
TEST(ServerScript, TakesAHostNameInTheConfigurationAsTheServerListens)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString runFolder = b.tmp.path() + QStringLiteral("/run");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), runFolder);
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QByteArray conf = readAll(server.conf());
    ASSERT_TRUE(conf.contains("RemoteBindAddress = 127.0.0.1\n"));
    conf.replace("RemoteBindAddress = 127.0.0.1\n", "RemoteBindAddress = LOCALHOST\n");
    {
        QFile f(server.conf());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(conf) == conf.size());
    }
    QString out;
    ASSERT_EQ(server.runScript(onFile, &out, extra), 0) << out.toStdString();
    // It listens on this computer alone: no lines for other workstations.
    EXPECT_TRUE(out.contains(QStringLiteral("listening on 127.0.0.1:%1").arg(server.port()))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("every other workstation"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("LOCALHOST"), Qt::CaseSensitive)) << out.toStdString();
    qint64 pid = server.pid();
    ASSERT_GT(pid, 0);
    const auto runsAgainAlone = [&] {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(server.runScript(onFile, &out, extra), 0) << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("Restarting"))) << out.toStdString();
            EXPECT_EQ(server.pid(), pid) << out.toStdString();
            EXPECT_EQ(entriesOf(runFolder), QStringList{QStringLiteral("lock")});
        }
    };
    runsAgainAlone();

    QProcessEnvironment interrupted = extra;
    interrupted.insert(QStringLiteral("VELMORA_FB_SIGNAL_AT"), QStringLiteral("stopped:TERM"));
    EXPECT_EQ(server.runScript(QStringList{QStringLiteral("0.0.0.0")} + onFile, &out, interrupted), 143) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("RemoteBindAddress is back at LOCALHOST in %1 and the server was started again on it")
                                 .arg(server.conf())))
        << out.toStdString();
    EXPECT_EQ(readAll(server.conf()), conf);
    EXPECT_EQ(entriesOf(runFolder), QStringList{QStringLiteral("lock")});
    pid = server.pid();
    ASSERT_GT(pid, 0);
    runsAgainAlone();
}

namespace {

const char *kLinesChildVariable = "VELMORA_SERVER_LINES_CHILD";

// The server program is had here (taken out of its package where it is not
// installed): the child, with no network, finds it then.
#define SERVER_PROGRAM_OR_SKIP()                                                                                                  \
    if (QString why; FirebirdServerProgram(&why).isEmpty())                                                                        \
    GTEST_SKIP() << why.toStdString()

// Opens the database a path= line names, through its server, with the
// password printed, and reads a table: empty when it could, else why not.
QString readThrough(const QString &path, const QString &password, const QString &connection)
{
    QString why;
    {
        Tdm1 probe(nullptr, connection);
        probe.Password = password;
        try {
            probe.Open(path);
            QSqlQuery q(probe.inData);
            Exec(q, QStringLiteral("select count(*) from CONST"));
            if (!q.next())
                why = QStringLiteral("no row");
        } catch (const DbError &e) {
            why = e.text();
        }
        probe.Close();
    }
    QSqlDatabase::removeDatabase(connection);
    return why;
}

} // namespace

// The work of the two tests below, in a network namespace of its own: its
// loopback link holds, besides 127.0.0.1 and ::1, an address of a
// documentation range as an address of the agency's network, and its hosts
// file names it (velmora-main), this computer as Debian names it (on
// 127.0.1.1) and, for IPv6 (an address of its documentation range added),
// localhost on ::1 before 127.0.0.1. For each address asked for, or
// written into the configuration, every path= line the script prints
// names an address the server listens on (localhost only for 127.0.0.1
// and every address; an IPv6 one in brackets, as Firebird reads it) and
// opens the database with the password printed; where the server serves
// this computer on 127.0.0.1, so does the program's own route to it
// (127.0.0.1: before the file, for an empty path). localhost given as
// ADDRESS is served there, whatever the resolver gives first. A name given
// as ADDRESS that gives no address of this computer is refused.
TEST(ServerLinesChild, Run)
{
    const QString task = qEnvironmentVariable(kLinesChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the tests of the printed lines only";
    const bool v6 = task == QStringLiteral("ipv6");
    // (The resolver gives the addresses of a family only where the link holds
    // one of it besides 127.0.0.1 and ::1, and so does the server's.)
    QStringList addresses = {QStringLiteral("198.51.100.10/32")};
    if (v6)
        addresses << QStringLiteral("2001:db8::10/128");
    if (!ownnet::SetUp(addresses,
                       v6 ? QByteArray("127.0.0.1 localhost\n::1 localhost\n")
                          : QByteArray("127.0.0.1 localhost\n198.51.100.10 velmora-main\n127.0.1.1 velmora-own\n"
                                       "192.0.2.99 velmora-elsewhere\n")))
        return;
    Bench b(false);
    if (!b.skip.isEmpty()) {
        ownnet::NotHere(b.skip);
        return;
    }
    ASSERT_TRUE(b.failed.isEmpty()) << b.failed.toStdString();
    const PrivateServer &server = b.server;
    const QString port = QString::number(server.port());

    struct Case {
        const char *what;
        const char *address;     // the ADDRESS given, "" none
        const char *configured;  // RemoteBindAddress written before the run, nullptr: as the run before left it
        const char *listening;   // as said: "listening on X:port"
        const char *here;        // this workstation's host
        const char *other;       // every other workstation's host, "" no line
        bool route;              // the program's route through 127.0.0.1 opens the database
    };
    const std::vector<Case> cases = v6
        ? std::vector<Case>{
              {"127.0.0.1, where localhost gives ::1 first", "127.0.0.1", nullptr, "127.0.0.1", "localhost", "", true},
              {"localhost, which gives ::1 first, served on 127.0.0.1", "localhost", nullptr, "127.0.0.1", "localhost", "", true},
              {"LOCALHOST, taken as localhost is", "LOCALHOST", nullptr, "127.0.0.1", "localhost", "", true},
              {"an IPv6 address of its network", "2001:db8::10", nullptr, "[2001:db8::10]", "[2001:db8::10]", "[2001:db8::10]", false},
              {"LocalHost in the configuration", "", "LocalHost", "[::1]", "[::1]", "", false},
              {"localhost given where the configuration's LocalHost gives ::1", "localhost", nullptr, "127.0.0.1", "localhost", "",
               true},
          }
        : std::vector<Case>{
              {"127.0.0.1", "127.0.0.1", nullptr, "127.0.0.1", "localhost", "", true},
              {"every address", "0.0.0.0", nullptr, "0.0.0.0", "localhost", "198.51.100.10", true},
              {"an address of its network", "198.51.100.10", nullptr, "198.51.100.10", "198.51.100.10", "198.51.100.10", false},
              {"this computer's name, which gives 127.0.1.1, in the configuration", "", "velmora-own", "127.0.1.1", "127.0.1.1", "",
               false},
              {"a host name of its network's address in the configuration", "", "velmora-main", "198.51.100.10", "198.51.100.10",
               "198.51.100.10", false},
          };
    int probes = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.configured) {
            const QByteArray conf = QString::fromUtf8(readAll(server.conf()))
                                        .replace(QRegularExpression(QStringLiteral("(?m)^RemoteBindAddress *=.*$")),
                                                 QStringLiteral("RemoteBindAddress = ") + QLatin1String(c.configured))
                                        .toUtf8();
            QFile f(server.conf());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(conf) == conf.size());
        }
        QStringList args = {QStringLiteral("--database"), b.file, QStringLiteral("--print-password")};
        if (*c.address)
            args.prepend(QString::fromLatin1(c.address));
        QString out;
        ASSERT_EQ(server.runScript(args, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Firebird server: listening on %1:%2, database").arg(QLatin1String(c.listening), port)))
            << out.toStdString();
        QStringList expected = {QStringLiteral("%1/%2:%3").arg(QLatin1String(c.here), port, b.file)};
        if (*c.other)
            expected << QStringLiteral("%1/%2:%3").arg(QLatin1String(c.other), port, b.file);
        QStringList paths, passwords;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("path=")))
                paths << line.mid(5);
            else if (line.startsWith(QStringLiteral("dbpassword=")))
                passwords << line.mid(11);
        }
        EXPECT_EQ(paths, expected) << out.toStdString();
        ASSERT_EQ(passwords.size(), paths.size()) << out.toStdString();
        for (int i = 0; i < paths.size(); ++i)
            EXPECT_EQ(readThrough(paths[i], passwords[i], QStringLiteral("lines-%1").arg(++probes)), QString())
                << "path=" << paths[i].toStdString();
        if (c.route && !passwords.isEmpty()) {
            const QString route = QStringLiteral("127.0.0.1/%1:%2").arg(port, b.file);
            EXPECT_EQ(readThrough(route, passwords[0], QStringLiteral("lines-%1").arg(++probes)), QString()) << route.toStdString();
        }
    }
    if (v6)
        return;

    // A name given as ADDRESS that gives an address of another computer, or
    // none: refused as such (2), the configuration and the server unchanged.
    const QByteArray conf = readAll(server.conf());
    const qint64 pid = server.pid();
    const struct {
        const char *name, *said;
    } refused[] = {{"velmora-elsewhere", "velmora-elsewhere (192.0.2.99) is not an address of this computer"},
                   {"velmora-nowhere", "ADDRESS velmora-nowhere gives no address here"}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        QString out;
        EXPECT_EQ(server.runScript({QString::fromLatin1(r.name), QStringLiteral("--database"), b.file}, &out), 2) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String(r.said))) << out.toStdString();
        EXPECT_EQ(readAll(server.conf()), conf);
        EXPECT_EQ(server.pid(), pid);
    }
}

// The lines for velmora.ini reach the server they are printed for (see the
// child above): on 127.0.0.1, on every address, on an address of the
// agency's network (never localhost there: the server does not listen on
// 127.0.0.1 then), and on a host name's address, 127.0.1.1 among them.
TEST(ServerScript, PrintsLinesThatReachItsServer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    SERVER_PROGRAM_OR_SKIP();
    OWNNET_RUN_CHILD(QStringLiteral("ServerLinesChild.Run"), kLinesChildVariable, QStringLiteral("ipv4"));
}

// The same on IPv6 (skipped where the machine has none): an IPv6 address in
// brackets in what is said and in the lines, as Firebird reads it;
// localhost and LOCALHOST given served on 127.0.0.1, where the program's
// own route goes, though the resolver gives ::1 first; LocalHost in the
// configuration taken as the server resolves it.
TEST(ServerScript, NamesAnIPv6AddressInBrackets)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    SERVER_PROGRAM_OR_SKIP();
    OWNNET_RUN_CHILD(QStringLiteral("ServerLinesChild.Run"), kLinesChildVariable, QStringLiteral("ipv6"));
}

// The install on a full file system (a small tmpfs holding the policy's
// folder, in a mount namespace of the test's own): with no inode free, and
// with no byte free, the script's policy cannot be made; the script says so
// and why, installs nothing, ends with 1, and the administrator's policy
// keeps its bytes and inode with nothing left beside it. With room again the
// next run installs, and the policy is the administrator's as before.
TEST(ServerScript, InstallsNothingWhenItsPolicyCannotBeMade)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path();
    const QString sbin = dir + QStringLiteral("/sbin"), outs = dir + QStringLiteral("/outs");
    for (const QString &folder : {sbin, outs})
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    const QString pristine = server.securityDb() + QStringLiteral(".package"), answers = dir + QStringLiteral("/answers");
    ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
    const QString installer = dir + QStringLiteral("/install");
    ASSERT_TRUE(writeProgram(installer, policyInstaller(answers, pristine, server)));
    const QString adminFile = dir + QStringLiteral("/admin-policy");
    {
        QFile f(adminFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kAdminPolicy) == kAdminPolicy.size());
    }
    QProcessEnvironment env = server.scriptEnvironment();
    env.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("VELMORA_FB_INSTALL"), installer);
    env.insert(QStringLiteral("VELMORA_FB_POLICY_RC"), sbin + QStringLiteral("/policy-rc.d"));
    // Each case prints the script's status, the policy's inode, length and
    // mode, what the folder holds, and whether the server is installed.
    const QString namespaced = QStringLiteral(
        "set -u\nsbin=$1 script=$2 file=$3 outs=$4 secdb=$5\n"
        "mount -t tmpfs -o size=256k,nr_inodes=64,mode=0755 velmora-test \"$sbin\" || exit 90\n"
        "cp \"$6\" \"$sbin/policy-rc.d\" && chmod 0750 \"$sbin/policy-rc.d\" && mkdir \"$sbin/fill\" || exit 91\n"
        "state() { echo \"$1 $2 $(stat -c '%i %s %a' \"$sbin/policy-rc.d\") [$(ls -A \"$sbin\" | tr '\\n' ' ')] $([ -e \"$secdb\" ] && echo installed)\"; }\n"
        "state before -\n"
        "i=0; while { : >\"$sbin/fill/$i\"; } 2>/dev/null; do i=$((i+1)); done\n"
        "\"$script\" --database \"$file\" >\"$outs/inodes\" 2>&1; state inodes $?\n"
        "rm -rf \"$sbin/fill\"; mkdir \"$sbin/fill\"\n"
        "cat /dev/zero >\"$sbin/fill/zero\" 2>/dev/null\n"
        "\"$script\" --database \"$file\" >\"$outs/bytes\" 2>&1; state bytes $?\n"
        "rm -rf \"$sbin/fill\"\n"
        "\"$script\" --database \"$file\" >\"$outs/room\" 2>&1; state room $?\n");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("bash"), QStringLiteral("-c"), namespaced, QStringLiteral("namespaced"), sbin,
                                        QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh"), b.file, outs, server.securityDb(),
                                        adminFile});
    ASSERT_TRUE(progress::WaitWhileActive(p, 300000)) << "stuck";
    const QString said = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitCode(), 0) << said.toStdString();
    QMap<QString, QStringList> state;
    for (const QString &line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        state[line.section(QLatin1Char(' '), 0, 0)] = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(state.size(), 4) << said.toStdString();
    const QStringList &before = state[QStringLiteral("before")];
    for (const char *full : {"inodes", "bytes"}) {
        SCOPED_TRACE(full);
        const QStringList &after = state[QLatin1String(full)];
        const QString out = QString::fromUtf8(readAll(outs + QLatin1Char('/') + QLatin1String(full)));
        EXPECT_EQ(after.value(1), QStringLiteral("1")) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("policy-rc.d could not be put in place"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("No space left on device"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("nothing was installed"))) << out.toStdString();
        EXPECT_EQ(after.mid(2), before.mid(2)) << said.toStdString();   // inode, length, mode, fill and policy-rc.d alone, not installed
    }
    const QStringList &room = state[QStringLiteral("room")];
    EXPECT_EQ(room.value(1), QStringLiteral("0")) << readAll(outs + QStringLiteral("/room")).toStdString();
    EXPECT_EQ(room.mid(2, 3), before.mid(2, 3)) << said.toStdString();
    EXPECT_EQ(room.mid(5), QStringList({QStringLiteral("[policy-rc.d"), QStringLiteral("]"), QStringLiteral("installed")}))
        << said.toStdString();
    expectAnswers(answers);
}

// No folder can be made beside the lock folder (the temporary folder holding
// it, a small tmpfs in a mount namespace of the test's own, has no inode
// free): a lock folder of another account is not moved anywhere, the run
// says why and ends with 1, and no server starts on it.
TEST(ServerScript, MovesNothingWhenNoFolderCanBeMadeBesideTheLockFolder)
{
    Bench b(true);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    QString out;
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out), 0) << out.toStdString();
    ASSERT_TRUE(server.stop());
    const QString namespaced = QStringLiteral(
        "set -u\nshared=$1 lockdir=$2 agent=$3 script=$4 file=$5\n"
        "mount -t tmpfs -o size=256k,nr_inodes=16,mode=1777 velmora-test \"$shared\" || exit 90\n"
        "mkdir -m 0777 \"$lockdir\" && chown \"$agent\" \"$lockdir\" || exit 91\n"
        "before=$(stat -c '%i %U' \"$lockdir\"); root=$(ls -A /)\n"
        "i=0; while { : >\"$shared/fill$i\"; } 2>/dev/null; do i=$((i+1)); done\n"
        "\"$script\" --database \"$file\"; echo \"status $?\"\n"
        "[ \"$(stat -c '%i %U' \"$lockdir\")\" = \"$before\" ] && echo 'lock folder kept'\n"
        "[ \"$(ls -A /)\" = \"$root\" ] && echo 'root unchanged'\n"
        "ls -A \"$shared\" | grep -v '^fill' | tr '\\n' ' '; echo\n");
    QProcess p;
    p.setProcessEnvironment(server.scriptEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("bash"), QStringLiteral("-c"), namespaced, QStringLiteral("namespaced"),
                                        server.sharedFolder(), server.lockFolder(), b.agent->name(),
                                        QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh"), b.file});
    ASSERT_TRUE(progress::WaitWhileActive(p, 300000)) << "stuck";
    const QString said = QString::fromUtf8(p.readAll());
    EXPECT_TRUE(said.contains(QStringLiteral("status 1\nlock folder kept\nroot unchanged\nfirebird \n"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("%1 (%2:").arg(server.lockFolder(), b.agent->name()))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("was not moved aside: no folder could be made beside it"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("No space left on device"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("made again by another account"))) << said.toStdString();
    EXPECT_EQ(server.pid(), 0);
    EXPECT_EQ(server.runScript({QStringLiteral("--database"), b.file}, &out), 0) << out.toStdString();
}

// No program of the server's account, nor the service's or the install's
// program, starts with the run lock open (runuser, the service and the
// install are stand-ins that list the files their descriptors lead to, then
// run the real ones), and the server's process holds none.
TEST(ServerScript, StartsNoProgramWithItsRunLockOpen)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path(), tools = dir + QStringLiteral("/tools"), fds = dir + QStringLiteral("/fds");
    ASSERT_EQ(::mkdir(QFile::encodeName(tools).constData(), 0755), 0);
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    ASSERT_FALSE(runuser.isEmpty());
    const QString pristine = server.securityDb() + QStringLiteral(".package");
    ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
    const QString list = QStringLiteral("for fd in /proc/$$/fd/*; do id=$(stat -L -c '%d:%i' \"$fd\" 2>/dev/null) && echo \"$0 $id\"; done >>'%1'\n").arg(fds);
    ASSERT_TRUE(writeProgram(tools + QStringLiteral("/runuser"), QStringLiteral("#!/bin/sh\n") + list + QStringLiteral("exec '%1' \"$@\"\n").arg(runuser)));
    ASSERT_TRUE(writeProgram(dir + QStringLiteral("/service"),
                             QStringLiteral("#!/bin/sh\n") + list + QStringLiteral("exec '%1' \"$@\"\n").arg(server.service())));
    ASSERT_TRUE(writeProgram(dir + QStringLiteral("/install"),
                             QStringLiteral("#!/bin/sh\n") + list + QStringLiteral("mv -T '%1' '%2'\n").arg(pristine, server.securityDb())));
    ASSERT_EQ(::mkdir(QFile::encodeName(dir + QStringLiteral("/sbin")).constData(), 0755), 0);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), dir + QStringLiteral("/run"));
    extra.insert(QStringLiteral("VELMORA_FB_SERVICE"), dir + QStringLiteral("/service"));
    extra.insert(QStringLiteral("VELMORA_FB_INSTALL"), dir + QStringLiteral("/install"));
    extra.insert(QStringLiteral("VELMORA_FB_POLICY_RC"), dir + QStringLiteral("/sbin/policy-rc.d"));
    extra.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    QString out;
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file}, &out, extra), 0) << out.toStdString();

    struct stat lock;
    ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/run/lock")).constData(), &lock), 0);
    const QByteArray lockId = QByteArray::number(quint64(lock.st_dev)) + ':' + QByteArray::number(quint64(lock.st_ino));
    const QByteArray listed = readAll(fds);
    for (const char *program : {"/runuser ", "/service ", "/install "})
        EXPECT_TRUE(listed.contains(program)) << program << " was not run\n" << listed.toStdString();
    for (const QByteArray &line : listed.split('\n'))
        EXPECT_FALSE(line.endsWith(' ' + lockId)) << line.toStdString();
    ASSERT_GT(server.pid(), 0);
    EXPECT_FALSE(ProcessHoldsFile(server.pid(), dir + QStringLiteral("/run/lock")));
}

// What the server's log said before the run began is not this run's word:
// old lines naming the security database (a page of it found broken, or
// the file not opened), and a server that stops listening under the first
// login with a sound security database (a stand-in for fbsvcmgr stops it
// and answers as an unreachable server): status 1, the stop named, no
// advice to put the security database back; whether the server ran before
// the run or was started by it.
TEST(ServerScript, ReadsItsServersLogFromItsOwnStartOn)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QStringList args = {QStringLiteral("127.0.0.1"), QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(args, &out), 0) << out.toStdString();
    const QString tools = b.tmp.path() + QStringLiteral("/tools"), first = tools + QStringLiteral("/first");
    ASSERT_EQ(::mkdir(QFile::encodeName(tools).constData(), 0755), 0);
    ASSERT_TRUE(writeProgram(tools + QStringLiteral("/fbsvcmgr"),
                             QStringLiteral("#!/bin/sh\nif [ ! -e '%1' ]; then\n  : >'%1'\n  '%2' stop >/dev/null 2>&1\n"
                                            "  echo 'Unable to complete network request to host \"127.0.0.1\".' >&2; exit 1\nfi\n"
                                            "exec '%3' \"$@\"\n")
                                 .arg(first, server.service(), QStandardPaths::findExecutable(QStringLiteral("fbsvcmgr")))));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));

    const QString secdb = server.securityDb();
    const struct {
        const char *what;
        QString entry;
    } lines[] = {
        {"a page found broken", QStringLiteral("\nworkstation (Server)\tMon Dec  1 10:00:00 2025\n\tDatabase file appears corrupt (%1)\n"
                                               "\tWrong page type\n\tPage 0 is of wrong type (expected 1, found 0)\n\n")
                                    .arg(secdb)},
        {"the file not opened", QStringLiteral("\nworkstation (Server)\tMon Dec  1 10:00:00 2025\n\tI/O error during \"open\" operation "
                                               "for file \"%1\"\n\tError while trying to open file\n\tNo such file or directory\n\n")
                                    .arg(secdb)},
    };
    for (const auto &l : lines)
        for (const bool ranBefore : {true, false}) {
            SCOPED_TRACE(std::string(l.what) + (ranBefore ? ", the server ran before" : ", started by the run"));
            if (ranBefore)
                ASSERT_EQ(server.runScript(args, &out), 0) << out.toStdString();
            else
                ASSERT_TRUE(server.stop());
            {
                QFile log(server.logFile());
                ASSERT_TRUE(log.open(QIODevice::Append) && log.write(l.entry.toUtf8()) > 0);
            }
            QFile::remove(first);
            EXPECT_EQ(server.runScript(args, &out, extra), 1) << out.toStdString();
            EXPECT_TRUE(QFile::exists(first)) << "the stand-in was not asked";
            EXPECT_TRUE(out.contains(QStringLiteral("stopped listening on 127.0.0.1:%1").arg(server.port()))) << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("cannot use its security database"))) << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("Put it back from its backup"))) << out.toStdString();
        }
    EXPECT_EQ(server.runScript(args, &out), 0) << out.toStdString();

    // Every login refused (a stand-in for fbsvcmgr answers so to any
    // password, and writes the server's entry for it, or none): the last
    // report shows this run's "Authentication error" entry, never one the
    // log held before the run began.
    {
        QFile log(server.logFile());
        ASSERT_TRUE(log.open(QIODevice::Append)
                    && log.write("\nworkstation (Server)\tMon Dec  1 10:00:00 2025\n\tAuthentication error\n"
                                 "\tthe entry of a year before\n\n")
                           > 0);
    }
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "this run's entry written" : "none written");
        ASSERT_TRUE(writeProgram(tools + QStringLiteral("/fbsvcmgr"),
                                 QStringLiteral("#!/bin/sh\n%1echo 'Error occurred during login, original error code 335544472' >&2; exit 1\n")
                                     .arg(logged ? QStringLiteral("printf '\\nworkstation (Server)\\tTue Dec 15 10:00:00 2026\\n"
                                                                  "\\tAuthentication error\\n\\tthe entry of this run\\n\\n' >>'%1'\n")
                                                       .arg(server.logFile())
                                                 : QString())));
        EXPECT_EQ(server.runScript(args, &out, extra), 4) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("refuses every login"))) << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("says last:\n            the entry of this run")), logged) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("a year before"))) << out.toStdString();
    }
    EXPECT_EQ(server.runScript(args, &out), 0) << out.toStdString();
}

// The script and its perl program are read whole before any run.
TEST(ServerScript, ItsProgramsCompile)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("perl"), {QStringLiteral("-c"), QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.pl")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    p.start(QStringLiteral("bash"), {QStringLiteral("-n"), QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

namespace {

// A stand-in for the service's program: it lists the pid of every start and
// stop in actions, and at the start or stop that the file plan names
// ("stop 2 fail": the second stop) fails without doing it, hangs until the
// test ends (hang), kills its waiter (kill-waiter), the put-back that waits
// for that waiter (kill-putback) or the run that waits for that put-back
// (kill-run), then does it only once a run waits for it (the wait for a
// start or stop a dead waiter left, or for the run lock) or the service is
// asked meanwhile. The service asked while a start or stop whose waiter it
// killed still runs (its pid in the file orphan) leaves the file asked. The run killed, its session is named in the file
// hold: the next start or stop of that session (the put-back going on)
// holds until another run waits for the run lock, and the service asked by
// another session while one of that session lives leaves the file asked.
bool writePlannedService(const QString &path, const QString &dir, const PrivateServer &server, const TestLife &life)
{
    return writeProgram(path, QStringLiteral("#!/bin/bash\n") + life.shell() + runWaitsShell(dir + QStringLiteral("/run")) + QStringLiteral(
                                             "session() { local st; { read -r st <\"/proc/$1/stat\"; } 2>/dev/null || return 0; st=${st##*) }; set -- $st; echo \"$4\"; }\n"
                                             "lives() {\n"
                                             "  local f st\n"
                                             "  for f in /proc/[0-9]*/stat; do\n"
                                             "    { read -r st <\"$f\"; } 2>/dev/null || continue; st=${st##*) }; set -- $st\n"
                                             "    [ \"$4\" != \"$held\" ] || [ \"$1\" = Z ] || return 0\n"
                                             "  done\n"
                                             "  return 1\n"
                                             "}\n"
                                             // A start or stop is asked through its waiter, its parent.
                                             "case \"$1\" in start|stop) by=$(session $PPID) ;; *) by=$(session $$) ;; esac\n"
                                             "o=$(cat '%2/orphan' 2>/dev/null) && [ \"$o\" != $$ ] && st=$(cat \"/proc/$o/stat\" 2>/dev/null) && st=${st##*) } \\\n"
                                             "  && [ \"${st%% *}\" != Z ] && : >'%2/asked'\n"
                                             "held=$(cat '%2/hold' 2>/dev/null)\n"
                                             // Once that session is gone, nothing more is held or looked for.
                                             "if [ -n \"$held\" ] && [ \"$by\" != \"$held\" ]; then if lives; then : >'%2/asked'; else rm -f '%2/hold'; held=; fi; fi\n"
                                             "if [ -n \"$held\" ] && [ \"$by\" = \"$held\" ] && [ ! -e '%2/held' ]; then\n"
                                             "  : >'%2/held'; ino=$(stat -c %i '%2/run/lock')\n"
                                             "  until [ -e '%2/asked' ] || grep -- '->' /proc/locks | grep -q \":$ino \"; do more || break; done\n"
                                             "fi\n"
                                             "case \"$1\" in start|stop) ;; *) exec '%1' \"$@\" ;; esac\n"
                                             "n=$(( $(cat \"%2/$1.count\" 2>/dev/null || echo 0) + 1 )); echo $n >\"%2/$1.count\"\n"
                                             "echo $$ >>'%2/actions'\n"
                                             "what=$(sed -n \"s/^$1 $n //p\" '%2/plan' 2>/dev/null)\n"
                                             "case \"$what\" in\n"
                                             "  fail) exit 1 ;;\n"
                                             "  hang) ended; exit 1 ;;\n"
                                             "  kill-waiter) kill -KILL $PPID; echo $$ >'%2/orphan' ;;\n"
                                             "  kill-putback) kill -KILL \"$(ps -o ppid= -p $PPID | tr -d ' ')\" ;;\n"
                                             "  kill-run) run=$(ps -o ppid= -p \"$(ps -o ppid= -p $PPID | tr -d ' ')\" | tr -d ' ')\n"
                                             "    session \"$run\" >'%2/hold'; kill -KILL \"$run\" ;;\n"
                                             "esac\n"
                                             "[ -z \"$what\" ] || until [ -e '%2/asked' ] || run_waits; do more || break; done\n"
                                             "exec '%1' \"$1\"\n")
                                  .arg(server.service(), dir));
}

// Every start and stop a run listed has ended as it answered; the server
// serves as its configuration says, and goes on doing so, unstopped, until
// nothing of the runs (their sessions: a put-back that goes on after its run
// was killed, say) is left, and then.
void expectServingAlone(const PrivateServer &server, const QString &actions, const QString &said, const QList<qint64> &sessions)
{
    for (const qint64 pid : listedIn(actions))
        EXPECT_TRUE(waitEnded(pid, 0)) << "a start or stop goes on after the run\n" << said.toStdString();
    const qint64 serving = server.pid();
    QElapsedTimer since;
    since.start();
    for (bool left = true; left;) {
        left = runsLeftSomething(sessions, actions);
        ASSERT_TRUE(servesAsConfigured(server)) << since.elapsed() << " ms after the run\n" << said.toStdString();
        ASSERT_EQ(server.pid(), serving) << "stopped or started again " << since.elapsed() << " ms after the run";
        ASSERT_LT(since.elapsed(), 600000) << "a process of the run still goes on";
        if (left)
            QThread::msleep(100);
    }
}

} // namespace

// The one start and stop of every path (the restart for another address,
// the put-back of an interrupted run, the restart of a server that refuses
// every login, the install whose package started its server) never returns
// while what it began still runs: with the waiter of a stop killed, the run
// waits for the stop itself before it goes on, and says nothing of the
// server before it has ended. A put-back whose stop fails says the server
// does not serve on the address, keeps its record and ends non-zero; one
// whose own process dies says it did not finish. The next plain run
// finishes either, and prints no report of the run before, also where the
// run was killed and its put-back went on to its end. A stop that
// hangs is ended after the run lock's wait, and said; one that fails is
// said with the addresses the server listens on. A child of the run that
// is killed leaves no word of bash's in what the run says.
TEST(ServerScript, WaitsForEveryStartAndStopItBegins)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path(), runFolder = dir + QStringLiteral("/run"), service = dir + QStringLiteral("/service"),
                  actions = dir + QStringLiteral("/actions"), tools = dir + QStringLiteral("/tools");
    ASSERT_TRUE(writePlannedService(service, dir, server, *b.life));
    ASSERT_EQ(::mkdir(QFile::encodeName(tools).constData(), 0755), 0);
    // fbsvcmgr refusing its first two logins whatever the password, as a
    // server that cannot use a file of its own does.
    ASSERT_TRUE(writeProgram(tools + QStringLiteral("/fbsvcmgr"),
                             QStringLiteral("#!/bin/sh\nn=$(cat '%1/logins' 2>/dev/null || echo 0); echo $((n + 1)) >'%1/logins'\n"
                                            "if [ $n -lt 2 ]; then echo 'Error occurred during login, original error code 335544472' >&2; exit 1; fi\n"
                                            "exec '%2' \"$@\"\n")
                                 .arg(dir, QStandardPaths::findExecutable(QStringLiteral("fbsvcmgr")))));
    const QString pristine = server.securityDb() + QStringLiteral(".package");
    ASSERT_TRUE(writeProgram(dir + QStringLiteral("/install"),
                             QStringLiteral("#!/bin/sh\nmv -T '%1' '%2' && '%3' start\n").arg(pristine, server.securityDb(), server.service())));
    ASSERT_EQ(::mkdir(QFile::encodeName(dir + QStringLiteral("/sbin")).constData(), 0755), 0);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), runFolder);
    extra.insert(QStringLiteral("VELMORA_FB_SERVICE"), service);
    extra.insert(QStringLiteral("VELMORA_FB_POLICY_RC"), dir + QStringLiteral("/sbin/policy-rc.d"));
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());

    enum class Then { Serves, SaysNotServing, SaysNotFinished, RunKilled };
    const struct {
        const char *what;
        const char *plan;
        const char *address;
        const char *signalAt;
        bool install, refusingLogins, shortWait;
        int code;
        Then then;
        const char *said;
    } cases[] = {
        {"the restart's stop, its waiter killed", "stop 1 kill-waiter", "0.0.0.0", "", false, false, false, 0, Then::Serves,
         "listening on 0.0.0.0:"},
        {"the put-back's stop, its waiter killed", "stop 2 kill-waiter", "0.0.0.0", "started:TERM", false, false, false, 143, Then::Serves,
         "and the server was started again on it"},
        {"the put-back's start, its waiter killed", "start 2 kill-waiter", "0.0.0.0", "started:TERM", false, false, false, 143, Then::Serves,
         "and the server was started again on it"},
        {"the restart of a server refusing every login, its stop's waiter killed", "stop 1 kill-waiter", "127.0.0.1", "", false, true,
         false, 0, Then::Serves, "listening on 127.0.0.1:"},
        {"the stop after the install, its waiter killed", "stop 1 kill-waiter", "127.0.0.1", "", true, false, false, 0, Then::Serves,
         "listening on 127.0.0.1:"},
        {"the put-back's stop failing once", "stop 2 fail", "0.0.0.0", "started:TERM", false, false, false, 143, Then::SaysNotServing,
         "the server could not be stopped (it listens on 0.0.0.0): it"},
        {"the restart's stop failing", "stop 1 fail", "0.0.0.0", "", false, false, false, 1, Then::Serves,
         "the Firebird server did not stop (it listens on 127.0.0.1)."},
        {"the put-back killed in its stop", "stop 2 kill-putback", "0.0.0.0", "started:TERM", false, false, false, 143, Then::SaysNotFinished,
         "The put-back did not finish (its process ended by signal 9)"},
        {"the run killed in its put-back's stop", "stop 2 kill-run", "0.0.0.0", "started:TERM", false, false, false, -1, Then::RunKilled,
         "Restarting the Firebird server"},
        {"the restart's stop hanging", "stop 1 hang", "0.0.0.0", "", false, false, true, 1, Then::Serves,
         "did not end within 3 s; it was ended"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(readAll(server.conf()), conf);
        ASSERT_TRUE(servesAsConfigured(server));
        for (const char *name : {"actions", "start.count", "stop.count", "logins", "orphan", "hold", "held", "asked"})
            QFile::remove(dir + QLatin1Char('/') + QLatin1String(name));
        {
            QFile f(dir + QStringLiteral("/plan"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QByteArray(c.plan) + '\n') > 0);
        }
        QProcessEnvironment env = extra;
        if (*c.signalAt)
            env.insert(QStringLiteral("VELMORA_FB_SIGNAL_AT"), QString::fromLatin1(c.signalAt));
        if (c.shortWait)
            env.insert(QStringLiteral("VELMORA_FB_RUNLOCK_WAIT"), QStringLiteral("3"));
        if (c.refusingLogins)
            env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
        if (c.install) {
            ASSERT_TRUE(server.stop());
            ASSERT_TRUE(QFile::rename(server.securityDb(), pristine));
            env.insert(QStringLiteral("VELMORA_FB_INSTALL"), dir + QStringLiteral("/install"));
        }
        qint64 session = 0;
        EXPECT_EQ(server.runScript(QStringList{QString::fromLatin1(c.address)} + onFile, &out, env, &session), c.code)
            << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.said))) << out.toStdString();
        // A child of the run killed is the run's to tell, not bash's ("line N: PID Killed ...").
        EXPECT_FALSE(out.contains(QStringLiteral("Killed"))) << out.toStdString();
        if (QByteArray(c.plan).endsWith("kill-waiter"))
            EXPECT_TRUE(out.contains(QStringLiteral("ended first"))) << out.toStdString();
        EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/asked")))
            << "the run asked the service while a start or stop whose waiter was killed went on\n" << out.toStdString();
        if (c.refusingLogins)
            EXPECT_TRUE(out.contains(QStringLiteral("refuses every login; it serves no one so, restarting it"))) << out.toStdString();
        if (c.then == Then::Serves) {
            EXPECT_EQ(entriesOf(runFolder), QStringList{QStringLiteral("lock")});
            expectServingAlone(server, actions, out, {session});
        } else {
            EXPECT_FALSE(out.contains(QStringLiteral("started again on it"))) << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("the server listens on it"))) << out.toStdString();
            if (c.then != Then::RunKilled)
                EXPECT_TRUE(entriesOf(runFolder).contains(QStringLiteral("change"))) << "the record went";
            // The next plain run finishes it, as itself.
            QFile::remove(dir + QStringLiteral("/plan"));
            const QString said = out;
            qint64 next = 0;
            EXPECT_EQ(server.runScript(onFile, &out, extra, &next), 0) << said.toStdString() << "\n---\n" << out.toStdString();
            if (c.then != Then::RunKilled)
                EXPECT_TRUE(out.contains(QStringLiteral("it was put back first"))) << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("ended (status"))) << out.toStdString();
            EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/asked")))
                << "the next run asked the service while the put-back of the run killed went on\n" << out.toStdString();
            EXPECT_EQ(entriesOf(runFolder), QStringList{QStringLiteral("lock")});
            expectServingAlone(server, actions, out, {session, next});
        }
        // Back on 127.0.0.1 for the next case.
        QFile::remove(dir + QStringLiteral("/plan"));
        ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    }
}

// Signals to the run's whole process group while the service stops or
// starts the server (a stand-in that does it only once the test has sent
// them), one or two of them with a gap between: the run is interrupted with
// the first one's status, ends after its put-back with its report shown,
// leaves no record, and the server serves as it was configured before the
// run.
TEST(ServerScript, ActsOnEveryInterruptDuringAStartOrStop)
{
    Bench b(false);
    BENCH_OR_SKIP(b);
    const PrivateServer &server = b.server;
    const QString dir = b.tmp.path(), runFolder = dir + QStringLiteral("/run");
    const QString pidFile = dir + QStringLiteral("/pid"), run = dir + QStringLiteral("/run.sh"), service = dir + QStringLiteral("/service");
    ASSERT_TRUE(writePidRun(run, pidFile));
    ASSERT_TRUE(writeProgram(service, QStringLiteral("#!/bin/sh\n") + b.life->shell()
                                          + QStringLiteral("case \"$1\" in start|stop) : >\"%2/$1-begun\"\n"
                                                           "  if [ \"$(cat '%2/during' 2>/dev/null)\" = \"$1\" ]; then\n"
                                                           "    until [ -e '%2/signalled' ]; do more || break; done\n  fi ;;\nesac\n"
                                                           "exec '%1' \"$@\"\n")
                                                .arg(server.service(), dir)));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), runFolder);
    extra.insert(QStringLiteral("VELMORA_FB_SERVICE"), service);
    const QStringList onFile = {QStringLiteral("--database"), b.file};
    QString out;
    ASSERT_EQ(server.runScript(QStringList{QStringLiteral("127.0.0.1")} + onFile, &out, extra), 0) << out.toStdString();
    const QByteArray conf = readAll(server.conf());
    QProcessEnvironment env = server.scriptEnvironment();
    env.insert(extra);

    const struct {
        int first, second;   // 0: none
        int gapMs;
    } interrupts[] = {{SIGINT, 0, 0}, {SIGINT, SIGHUP, 300}, {SIGINT, SIGTERM, 1000}, {SIGTERM, SIGHUP, 100}};
    for (const char *during : {"stop", "start"})
        for (const auto &s : interrupts) {
            SCOPED_TRACE(QStringLiteral("%1 then %2 after %3 ms, during the %4")
                             .arg(strsignal(s.first), s.second ? strsignal(s.second) : "nothing")
                             .arg(s.gapMs)
                             .arg(QLatin1String(during))
                             .toStdString());
            ASSERT_EQ(readAll(server.conf()), conf);
            ASSERT_TRUE(servesAsConfigured(server));
            const QString begun = dir + QLatin1Char('/') + QLatin1String(during) + QStringLiteral("-begun");
            const QString signalled = dir + QStringLiteral("/signalled");
            for (const QString &f : {pidFile, dir + QStringLiteral("/stop-begun"), dir + QStringLiteral("/start-begun"), signalled})
                QFile::remove(f);
            {
                QFile f(dir + QStringLiteral("/during"));   // the start or stop that waits for the signals
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(during) > 0);
            }
            QProcess p;
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            runsignals::DefaultSignalsInChild(p);
            p.start(QStringLiteral("setsid"), QStringList{run, QStringLiteral("0.0.0.0")} + onFile);
            waitWhileWorking(p.processId(), [&] { return QFile::exists(begun) || p.waitForFinished(20); });
            ASSERT_TRUE(QFile::exists(begun)) << p.readAll().toStdString();
            const pid_t group = pid_t(readAll(pidFile).trimmed().toLongLong());
            ASSERT_GT(group, 0);
            ::kill(-group, s.first);
            if (s.second) {
                QThread::msleep(s.gapMs);
                ::kill(-group, s.second);
            }
            ASSERT_TRUE(QFile(signalled).open(QIODevice::WriteOnly));   // the start or stop goes on
            ASSERT_TRUE(progress::WaitWhileActive(p, 300000)) << "the run was stuck";
            const QString said = QString::fromUtf8(p.readAll());
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << said.toStdString();
            EXPECT_EQ(p.exitCode(), 128 + s.first) << said.toStdString();
            for (const char *line : {"fbserver: interrupted.", "put back as it was:", "RemoteBindAddress is back at 127.0.0.1 in "})
                EXPECT_TRUE(said.contains(QLatin1String(line))) << line << "\n" << said.toStdString();
            if (s.second)
                EXPECT_TRUE(said.contains(QStringLiteral("a further interruption was held off"))) << said.toStdString();
            EXPECT_EQ(entriesOf(runFolder), QStringList{QStringLiteral("lock")}) << said.toStdString();
            EXPECT_EQ(readAll(server.conf()), conf) << said.toStdString();
            EXPECT_TRUE(servesAsConfigured(server)) << said.toStdString();
        }
}


// --- the scripts' looks at a process -------------------------------------------

// Whether the server's process runs as its account is read from /proc by the
// server script (proc_facts: whether the program on the port is the
// service's own) and by the tests' own service (alive: whether the server
// started, whether it stopped). A process that changes meanwhile (a program
// that execs the next one under another name, as the server's start does
// through setpriv and env, or one that goes between running and sleeping) is
// still read as its account's every time: never taken for another program
// on the port, nor for a server that ended and comes back a moment later.
TEST(ServerProcessLooks, AProcessThatExecsUnderOtherNamesIsReadAsItsAccountsEveryTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
    ASSERT_FALSE(perl.isEmpty());
    // The same interpreter under a short name and a long one; each execs the
    // other, so the name line of its status changes length at every exec.
    const QString shortName = dir.path() + QStringLiteral("/p");
    const QString longName = dir.path() + QStringLiteral("/perl-under-a-long-name");
    ASSERT_TRUE(QFile::copy(perl, shortName) && QFile::copy(perl, longName));
    const QString script = dir.path() + QStringLiteral("/execs.pl");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A net under the parent's death signal: it stops by itself.
        f.write(QStringLiteral("my ($n, $until) = (@ARGV, time + 300);\n"
                               "exit if time > $until;\n"
                               "for (1 .. 20000) {}\n"
                               "exec($n % 2 ? '%1' : '%2', $0, $n + 1, $until);\n")
                    .arg(shortName, longName)
                    .toUtf8());
    }
    QProcess execs;
    execs.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    execs.start(shortName, {script, QStringLiteral("0")});
    ASSERT_TRUE(execs.waitForStarted());
    const auto stop = qScopeGuard([&] {
        execs.kill();
        execs.waitForFinished();
    });
    const QString pid = QString::number(execs.processId());
    const QString uid = QString::number(::geteuid());
    // And one that has ended: not the account's, and the script goes on.
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForFinished());
    const QString gone = QString::number(ended.processId());

    // Each function as its script has it, alone.
    const auto function = [](const QString &file, const QString &name) {
        const QString text = QString::fromUtf8(readAll(file));
        const qsizetype from = text.indexOf(QLatin1Char('\n') + name + QStringLiteral("() {\n"));
        const qsizetype to = from < 0 ? -1 : text.indexOf(QStringLiteral("\n}\n"), from + 1);
        return from < 0 || to < 0 ? QString() : text.mid(from + 1, to + 2 - from);
    };
    const QString server = QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh");
    const QString own = QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/fbprivate.sh");
    const struct {
        const char *what;
        QString functions;
        QString look;   // of process $1: true when it reads it as the account's
    } cases[] = {
        {"the server script's proc_facts", function(server, QStringLiteral("proc_file")) + function(server, QStringLiteral("proc_facts")),
         QStringLiteral("proc_facts $1 && [ \"$proc_uid\" = %1 ]").arg(uid)},
        {"the tests' own service's alive", function(own, QStringLiteral("proc_file")) + function(own, QStringLiteral("alive")),
         QStringLiteral("fb_uid=%1; alive $1").arg(uid)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.functions.isEmpty());
        QProcess look;
        look.setProcessChannelMode(QProcess::MergedChannels);
        // As the scripts run: set -euo pipefail.
        look.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("set -euo pipefail\n") + c.functions
                        + QStringLiteral("look() { %1; }\n"
                                         "missed=0\n"
                                         "for ((i = 0; i < 3000; i++)); do look %2 || missed=$((missed + 1)); done\n"
                                         "if look %3; then ended=read; else ended=gone; fi\n"
                                         "echo \"$missed $ended\"\n")
                              .arg(c.look, pid, gone)});
        ASSERT_TRUE(look.waitForStarted());
        ASSERT_TRUE(progress::WaitWhileActive(look, 300000));
        // Of 3000 looks, the times the process was not read as its
        // account's; the one that ended.
        EXPECT_EQ(QString::fromUtf8(look.readAll()).trimmed(), QStringLiteral("0 gone"));
    }
    EXPECT_EQ(execs.state(), QProcess::Running) << "the execs ended before the looks did";
}

// --- the machine's own Firebird server, before and after the server tests -----

namespace {

const QString kMachineConf = QStringLiteral("/etc/firebird/3.0/firebird.conf");
const QString kMachinePassFile = QStringLiteral("/etc/firebird/3.0/SYSDBA.password");
const QString kMachineLockFolder = QStringLiteral("/tmp/firebird");
const QString kMachineSecurity = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");
const QString kMachineLogFolder = QStringLiteral("/var/log/firebird");
const QString kMachineLog = QStringLiteral("/var/log/firebird/firebird3.0.log");

// The record of the machine's server between the two parts when ctest runs
// them as programs of their own: in the build folder, root's.
const QString kMachineRecordFile = QStringLiteral(VELMORA_BUILD_DIR "/tests/app/machine-server.record");

QString statText(const Stat &s)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(int(s.exists)).arg(int(s.link)).arg(quint64(s.ino)).arg(s.uid).arg(s.gid).arg(s.mode);
}
Stat statFromText(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(' '));
    Stat s;
    if (f.size() == 6)
        s = {f[0] == QStringLiteral("1"), f[1] == QStringLiteral("1"), ino_t(f[2].toULongLong()), uid_t(f[3].toUInt()),
             gid_t(f[4].toUInt()), mode_t(f[5].toUInt()), {}};
    return s;
}

// What the server tests must leave as it is: the processes of the machine's
// server (its account's, by pid and start), its configuration, security
// database, lock folder, log folder and log (only added to).
struct MachineRecord {
    QStringList processes;
    QByteArray conf;
    Stat security, lock, logFolder, log;
    QByteArray logStart;   // the log's bytes when recorded

    static MachineRecord take()
    {
        MachineRecord r;
        r.processes = MachineServerProcesses();
        r.conf = readAll(kMachineConf);
        r.security = statOf(kMachineSecurity, false);
        r.lock = statOf(kMachineLockFolder, false);
        r.logFolder = statOf(kMachineLogFolder, false);
        r.log = statOf(kMachineLog, false);
        r.logStart = readAll(kMachineLog);
        return r;
    }
    QByteArray text() const
    {
        QStringList lines = {QStringLiteral("processes ") + processes.join(QLatin1Char(',')),
                             QStringLiteral("conf ") + QString::fromLatin1(conf.toHex()),
                             QStringLiteral("security ") + statText(security),
                             QStringLiteral("lock ") + statText(lock),
                             QStringLiteral("logfolder ") + statText(logFolder),
                             QStringLiteral("log ") + statText(log),
                             QStringLiteral("logstart ") + QString::fromLatin1(logStart.toHex())};
        return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    }
    static bool read(const QByteArray &text, MachineRecord &r)
    {
        QMap<QString, QString> v;
        for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            v[line.section(QLatin1Char(' '), 0, 0)] = line.section(QLatin1Char(' '), 1);
        if (v.size() != 7)
            return false;
        r.processes = v[QStringLiteral("processes")].split(QLatin1Char(','), Qt::SkipEmptyParts);
        r.conf = QByteArray::fromHex(v[QStringLiteral("conf")].toLatin1());
        r.security = statFromText(v[QStringLiteral("security")]);
        r.lock = statFromText(v[QStringLiteral("lock")]);
        r.logFolder = statFromText(v[QStringLiteral("logfolder")]);
        r.log = statFromText(v[QStringLiteral("log")]);
        r.logStart = QByteArray::fromHex(v[QStringLiteral("logstart")].toLatin1());
        return true;
    }

    // Every difference, as failures of the running test (or of the program's
    // end).
    void expectUnchanged() const
    {
        const MachineRecord now = take();
        EXPECT_EQ(now.processes, processes) << "the machine's server was stopped, started or restarted";
        EXPECT_EQ(now.conf, conf) << kMachineConf.toStdString() << " was changed";
        EXPECT_EQ(now.security, security) << describe(now.security);
        EXPECT_EQ(now.lock, lock) << describe(now.lock);
        EXPECT_EQ(now.logFolder, logFolder) << describe(now.logFolder);
        EXPECT_TRUE(now.log.ino == log.ino && now.log.uid == log.uid && now.log.mode == log.mode)
            << describe(now.log) << " was " << describe(log);
        EXPECT_TRUE(now.logStart.startsWith(logStart)) << "the server's log was rewritten";
    }
};

// A client of the machine's server through TCP: a database of its own,
// served by it. Null, with *why, where the test cannot have one here.
struct MachineClient {
    QTemporaryDir tmp;
    std::unique_ptr<Tdm1> db;
    bool works() const
    {
        QSqlQuery q(db->inData);
        try {
            Exec(q, QStringLiteral("select count(*) from CONST"));
            return q.next();
        } catch (const DbError &) {
            return false;
        }
    }
    ~MachineClient()
    {
        if (db)
            db->Close();
        db.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("machine-client"));
    }
};
std::unique_ptr<MachineClient> machineClient(QString *why)
{
    const QString secret = QString::fromUtf8(readAll(kMachinePassFile)).section(QStringLiteral("ISC_PASSWORD="), 1).section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('"'));
    const struct passwd *fb = ::getpwnam("firebird");
    if (secret.isEmpty() || !fb) {
        *why = QStringLiteral("no SYSDBA password in %1 or no user firebird").arg(kMachinePassFile);
        return nullptr;
    }
    QString bind = QString::fromUtf8(readAll(kMachineConf)).section(QStringLiteral("\nRemoteBindAddress"), -1).section(QLatin1Char('\n'), 0, 0);
    bind = bind.section(QLatin1Char('='), 1).trimmed();
    const QString host = bind.isEmpty() || bind == QStringLiteral("0.0.0.0") || bind == QStringLiteral("localhost") ? QStringLiteral("127.0.0.1") : bind;
    if (!QHostAddress(host).isLoopback()) {
        *why = QStringLiteral("the machine's server listens on %1 only; the test stays on loopback").arg(host);
        return nullptr;
    }
    auto client = std::make_unique<MachineClient>();
    ::chmod(QFile::encodeName(client->tmp.path()).constData(), 0755);
    const QString file = client->tmp.path() + QStringLiteral("/client.fdb");
    if (!client->tmp.isValid() || !QFile::copy(TemplateDatabase(), file)
        || ::chown(QFile::encodeName(file).constData(), fb->pw_uid, fb->pw_gid) != 0) {
        *why = QStringLiteral("no database for the client in ") + client->tmp.path();
        return nullptr;
    }
    client->db = std::make_unique<Tdm1>(nullptr, QStringLiteral("machine-client"));
    client->db->Password = secret;
    try {
        client->db->Open(host + QLatin1Char(':') + file);
    } catch (const DbError &e) {
        *why = QStringLiteral("the machine's server does not let the client in: ") + e.text();
        return nullptr;
    }
    if (!client->works()) {
        *why = QStringLiteral("the client's query through the machine's server does not work");
        return nullptr;
    }
    return client;
}

// The machine's server as it was at this program's start, taken only where
// the recording test runs in it (under ctest, its own program; run whole,
// the program with every server test), with a client attached through TCP
// from then on. Run whole, the server tests of every test file come and go
// around the comparing test: the record is compared with again as the
// program ends.
class MachineServerAtStart : public ::testing::Environment {
public:
    static MachineServerAtStart *instance;
    bool recorded = false;
    QString notRecorded;   // why not, where the machine runs its server
    MachineRecord record;
    std::unique_ptr<MachineClient> client;

    void SetUp() override
    {
        if (!servertests::RunsHere("MachineServer", "RecordedBeforeTheServerTests") || !MachineServerRuns())
            return;
        client = machineClient(&notRecorded);
        if (!client)
            return;
        record = MachineRecord::take();
        recorded = true;
    }
    void TearDown() override
    {
        if (recorded && servertests::RunsHere("MachineServer", "TheServerTestsLeaveItAlone")) {
            SCOPED_TRACE("the machine's server at the end of the program, against its record at the start");
            record.expectUnchanged();
            EXPECT_TRUE(client->works()) << "the client's connection to the machine's server no longer works";
        }
        client.reset();
    }
};
MachineServerAtStart *MachineServerAtStart::instance =
    static_cast<MachineServerAtStart *>(::testing::AddGlobalTestEnvironment(new MachineServerAtStart));

} // namespace

// The server tests never touch the machine's own Firebird server. The first
// part records it (with a client attached through TCP) before any of them
// runs, the second compares after the last has ended (ctest's fixture; run
// whole as one program, at the program's start and end): the machine's
// server keeps its processes, configuration, security database, lock folder
// and log, and the client still works. What other programs run meanwhile
// (another test program's servers, another account's) is none of its
// concern. Skipped unless the machine runs its server and its password file
// lets the client in.
TEST(MachineServer, RecordedBeforeTheServerTests)
{
    QFile::remove(kMachineRecordFile);
    const MachineServerAtStart &atStart = *MachineServerAtStart::instance;
    if (!MachineServerRuns())
        GTEST_SKIP() << "the machine's Firebird server does not run";
    if (!atStart.recorded)
        GTEST_SKIP() << atStart.notRecorded.toStdString();
    EXPECT_FALSE(atStart.record.processes.isEmpty()) << "no process of the machine's server was found";
    // Only a folder of this account's alone keeps it.
    const Stat folder = statOf(QFileInfo(kMachineRecordFile).path(), false);
    ASSERT_TRUE(folder.exists && !folder.link && folder.uid == ::geteuid() && (folder.mode & 022) == 0) << describe(folder);
    QSaveFile f(kMachineRecordFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(atStart.record.text()) > 0 && f.commit()) << kMachineRecordFile.toStdString();
}

TEST(MachineServer, TheServerTestsLeaveItAlone)
{
    const MachineServerAtStart &atStart = *MachineServerAtStart::instance;
    if (atStart.recorded) {
        // Run whole: what ran so far; the rest as the program ends.
        QFile::remove(kMachineRecordFile);
        atStart.record.expectUnchanged();
        EXPECT_TRUE(atStart.client->works()) << "the client's connection to the machine's server no longer works";
        return;
    }
    const QByteArray text = readAll(kMachineRecordFile);
    // Compared once: a record is never taken for a later run's.
    QFile::remove(kMachineRecordFile);
    MachineRecord record;
    if (text.isEmpty()) {
        if (!MachineServerRuns())
            GTEST_SKIP() << "the machine's Firebird server does not run";
        GTEST_SKIP() << "no record of the machine's server: MachineServer.RecordedBeforeTheServerTests did not record it "
                        "(ctest runs it first, with the server tests)";
    }
    ASSERT_TRUE(MachineRecord::read(text, record)) << kMachineRecordFile.toStdString() << ": " << text.toStdString();
    record.expectUnchanged();
    QString why;
    EXPECT_TRUE(machineClient(&why)) << "a client can no longer use the machine's server: " << why.toStdString();
}
