// Each account's embedded database engine keeps its lock files in a folder of
// its own. Two engines with different folders never open one file at the
// same time; plain accounts open their own databases while a Firebird server
// runs; the server starts over a lock folder another account's engine made
// (tools/fbserver.sh moves it aside), and the script says why when the
// server refuses every login. The servers are the tests' own.
#include "app/dm000.h"
#include "app/singleinstance.h"
#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/plain_account.h"
#include "support/run_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRefusal = QStringLiteral("Database already opened with engine instance, incompatible with current");
// The engine's shared lock folder, kept by an engine given none of its own.
const QString kSharedLockFolder = QStringLiteral("/tmp/firebird");

QString isqlProgram()
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    return isql.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("isql")) : isql;
}

QStringList isqlArgs(const QString &file)
{
    return {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
            QStringLiteral("-password"), QStringLiteral("vinoclept"), file};
}

QProcessEnvironment withLockFolder(const QString &lock)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), lock);
    return env;
}

// One run of the embedded engine's isql with lock folder lock: its exit code
// and its output.
struct IsqlRun {
    int exit = -1;
    QString output;
};
IsqlRun runIsql(const QString &lock, const QString &file, const QString &statements)
{
    QProcess p;
    p.setProcessEnvironment(withLockFolder(lock));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(isqlProgram(), isqlArgs(file));
    p.write(statements.toUtf8() + "\n");
    p.closeWriteChannel();
    IsqlRun r;
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.exit = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// An isql of the embedded engine kept running on one file: statements are fed
// to it as to a terminal, each batch answered when its marker comes back.
class HeldIsql {
public:
    explicit HeldIsql(QProcess &p) : m_p(p) {}
    // Sends statements and waits for them to be done; the output since the
    // last batch (all of it when isql ended).
    QString send(const QString &statements)
    {
        const QString marker = QStringLiteral("batch-%1-done").arg(++m_batch);
        m_p.waitForStarted(30000);
        m_p.write((statements + QStringLiteral("\nselect '") + marker + QStringLiteral("' from rdb$database;\n")).toUtf8());
        QElapsedTimer t;
        t.start();
        while (!m_out.contains(marker) && m_p.state() == QProcess::Running && t.elapsed() < 120000) {
            m_p.waitForReadyRead(200);
            m_out += QString::fromUtf8(m_p.readAll());
        }
        m_out += QString::fromUtf8(m_p.readAll());
        const QString out = m_out;
        m_out.clear();
        return out;
    }
    // Ends it; its exit code.
    int quit()
    {
        m_p.write("quit;\n");
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(60000))
            return -1;
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }

private:
    QProcess &m_p;
    QString m_out;
    int m_batch = 0;
};

QString idsOver9000(const QString &lock, const QString &file)
{
    const IsqlRun r = runIsql(lock, file,
                              QStringLiteral("set list on; select cast(list(ID) as varchar(200)) as IDS from (select ID from CONST "
                                             "where ID > 9000 order by ID);"));
    for (const QString &line : r.output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("IDS")))
            return line.mid(3).trimmed();
    return QStringLiteral("<%1>").arg(r.output.trimmed());
}

// What the engine's validation reports beyond its headings (empty: no fault).
QString validationFaults(const QString &lock, const QString &file)
{
    QProcess v;
    v.setProcessEnvironment(withLockFolder(lock));
    v.setProcessChannelMode(QProcess::MergedChannels);
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (gfix.isEmpty())
        return QStringLiteral("gfix not found");
    v.start(gfix, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                   QStringLiteral("-password"), QStringLiteral("vinoclept"), file});
    if (!v.waitForFinished(120000))
        return QStringLiteral("gfix did not end");
    const QString report = QString::fromLocal8Bit(v.readAll()).trimmed();
    return v.exitCode() == 0 ? report : QStringLiteral("gfix exit %1: %2").arg(v.exitCode()).arg(report);
}

QString makeOwnerOnly(const QString &file)
{
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file;
}

struct FileState {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};
bool stateOf(const QString &path, FileState &s)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    s = {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)};
    return true;
}

uid_t uidOf(const QString &name)
{
    const struct passwd *pw = ::getpwnam(name.toLocal8Bit().constData());
    return pw ? pw->pw_uid : uid_t(-1);
}

// Entries of folder that belong to none of owners.
QStringList entriesOwnedBy(const QString &folder, const QList<uid_t> &owners)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        FileState s;
        if (stateOf(path, s) && owners.contains(s.uid))
            found << path;
    }
    return found;
}

} // namespace

// The embedded engine takes a database file for itself: an engine with
// another lock folder (another account's, or the server's) is refused the
// file while one holds it, whichever holds it, and the holder's work is
// whole afterwards. This is what lets each account keep its own lock folder.
TEST(EmbeddedEngines, AnotherLockFolderIsRefusedTheFileOneHolds)
{
    const QString ownLock = qEnvironmentVariable("FIREBIRD_LOCK");
    ASSERT_FALSE(ownLock.isEmpty()) << "the tests run with a lock folder of their own";
    ASSERT_FALSE(isqlProgram().isEmpty());
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("shared.fdb"));
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));
    makeOwnerOnly(file);
    const QString otherLock = tmp.filePath(QStringLiteral("other-lock")), thirdLock = tmp.filePath(QStringLiteral("third-lock"));
    ASSERT_TRUE(QDir().mkpath(otherLock) && QDir().mkpath(thirdLock));

    // Another engine holds the file and writes in it.
    {
        QProcess p;
        p.setProcessEnvironment(withLockFolder(otherLock));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(isqlProgram(), isqlArgs(file));
        HeldIsql other(p);
        const QString out = other.send(QStringLiteral(
            "insert into CONST (ID, N, ZN) values (9001, 'other', '1');\n"
            "insert into CONST (ID, N, ZN) values (9002, 'other', '2');\ncommit;"));
        ASSERT_TRUE(out.contains(QStringLiteral("batch-1-done"))) << out.toStdString();

        // The program's own opening is refused with the engine's word.
        Tdm1 mine(nullptr, QStringLiteral("mine"));
        try {
            mine.Open(file);
            ADD_FAILURE() << "the program opened a file another engine holds";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.text().contains(kRefusal)) << e.text().toStdString();
        }
        // So is a third engine.
        const IsqlRun third = runIsql(thirdLock, file, QStringLiteral("select count(*) from CONST;"));
        EXPECT_NE(third.exit, 0) << third.output.toStdString();
        EXPECT_TRUE(third.output.contains(kRefusal)) << third.output.toStdString();

        // The holder writes on.
        const QString more = other.send(QStringLiteral("insert into CONST (ID, N, ZN) values (9003, 'other', '3');\ncommit;"));
        EXPECT_TRUE(more.contains(QStringLiteral("batch-2-done"))) << more.toStdString();
        EXPECT_FALSE(more.contains(QStringLiteral("Statement failed"))) << more.toStdString();
        EXPECT_EQ(other.quit(), 0);
    }

    // The program holds it, one row committed and one not: the other engine
    // is refused, its row never written.
    {
        Tdm1 mine(nullptr, QStringLiteral("mine"));
        ASSERT_NO_THROW(mine.Open(file));
        QSqlQuery q(mine.inData);
        mine.IBTransaction.StartTransaction();
        Exec(q, QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'mine', '4')"), {9004});
        mine.IBTransaction.Commit();
        mine.IBTransaction.StartTransaction();
        Exec(q, QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'mine', '5')"), {9005});

        const IsqlRun other = runIsql(otherLock, file,
                                      QStringLiteral("insert into CONST (ID, N, ZN) values (9006, 'other', '6');\ncommit;"));
        EXPECT_NE(other.exit, 0) << other.output.toStdString();
        EXPECT_TRUE(other.output.contains(kRefusal)) << other.output.toStdString();

        mine.IBTransaction.Rollback();
        q = QSqlQuery();
        mine.Close();
    }

    // Exactly what was committed, read by an engine of another folder, and
    // the engine's validation finds no fault.
    EXPECT_EQ(idsOver9000(otherLock, file), QStringLiteral("9001,9002,9003,9004"));
    EXPECT_EQ(validationFaults(thirdLock, file), QString());
}

// Two plain accounts on a computer where a Firebird server runs and owns
// its lock folder (0770, its own user): the first runs the
// program on a database it built with db/build.sh, the second meanwhile
// builds two databases and carries a row from one into the other with
// velmora-migrate (the program's own way of opening). Each engine keeps its
// lock files in its account's folder, nothing of theirs lands in the
// server's, and the program's database is its own while it runs.
TEST(Accounts, PlainAccountsOpenTheirOwnDatabasesWhileTheServerRuns)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);   // the accounts' homes lie below
    const QString served = tmp.filePath(QStringLiteral("served.fdb"));
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), served));
    const LocalServer server = StartLocalServer(makeOwnerOnly(served));
    if (server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << server.reason().toStdString();
    ASSERT_EQ(server.outcome, LocalServer::Outcome::Ready) << server.reason().toStdString();
    const QString serverLock = server.server->lockFolder();
    FileState shared;
    ASSERT_TRUE(stateOf(serverLock, shared));
    EXPECT_EQ(shared.uid, uidOf(server.server->user()));
    EXPECT_EQ(shared.mode, mode_t(0770));

    PlainAccount first(tmp.path()), second(tmp.path());
    ASSERT_TRUE(first.made() && second.made() && !first.home().isEmpty() && !second.home().isEmpty());
    const QString build = QStringLiteral(VELMORA_SOURCE_DIR "/db/build.sh");
    QString out;

    // The first account's program folder as tools/setup.sh lays it out.
    const QString prog = first.home() + QStringLiteral("/program");
    const QString db1 = prog + QStringLiteral("/Data/ZEV_INFO.ZEV");
    ASSERT_EQ(first.run(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("mkdir -p \"$HOME/program/Data\" && "
                                                              "printf '[Data]\\npath=\\n' >\"$HOME/program/velmora.ini\"")},
                        &out),
              0)
        << out.toStdString();
    ASSERT_EQ(first.run(build, {db1}, &out), 0) << out.toStdString();
    const QString program = prog + QStringLiteral("/velmora");
    if (::link(VELMORA_BUILD_DIR "/velmora", QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BUILD_DIR "/velmora"), program));

    QProcess running;
    first.start(running, program, {}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    const auto stopProgram = qScopeGuard([&running] { PlainAccount::end(running); });
    qint64 pid = 0;
    QElapsedTimer t;
    t.start();
    bool holds = false;
    while (!holds && running.state() != QProcess::NotRunning && t.elapsed() < 120000) {
        running.waitForFinished(200);
        pid = PlainAccount::commandPid(running);
        holds = pid > 0 && ProcessHoldsFile(pid, db1);
    }
    ASSERT_TRUE(holds) << "the program did not open its database: " << running.readAll().toStdString();

    // Meanwhile the second account, in a session with a runtime folder.
    const QString runtime2 = second.home() + QStringLiteral("/run");
    ASSERT_EQ(second.run(QStringLiteral("/bin/mkdir"), {QStringLiteral("-m"), QStringLiteral("700"), runtime2}), 0);
    const QStringList env2 = {QStringLiteral("XDG_RUNTIME_DIR=") + runtime2};
    const QString oldDb = second.home() + QStringLiteral("/old.fdb"), newDb = second.home() + QStringLiteral("/new.fdb");
    ASSERT_EQ(second.run(build, {oldDb}, &out, env2), 0) << out.toStdString();
    const QString script = tmp.filePath(QStringLiteral("row.sql"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("insert into CONST (ID, N, ZN) values (9101, 'second', 'carried');\ncommit;\n");
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther);
    // isql as the set-up's scripts start it.
    ASSERT_EQ(second.run(QStringLiteral("/bin/bash"),
                         QStringList{QStringLiteral("-c"), QStringLiteral(". \"$0/tools/enginelock.sh\" && exec \"$@\""),
                                     QStringLiteral(VELMORA_SOURCE_DIR), isqlProgram(), QStringLiteral("-i"), script}
                             + isqlArgs(oldDb),
                         &out, env2),
              0)
        << out.toStdString();
    ASSERT_EQ(second.run(build, {newDb}, &out, env2), 0) << out.toStdString();
    EXPECT_EQ(second.run(QStringLiteral(VELMORA_BUILD_DIR "/tools/velmora-migrate"), {oldDb, newDb}, &out, env2), 0)
        << out.toStdString();

    // The running program's database is its own: this process's engine is
    // refused it.
    {
        Tdm1 probe(nullptr, QStringLiteral("probe"));
        try {
            probe.Open(db1);
            ADD_FAILURE() << "opened the database the program holds";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.text().contains(kRefusal)) << e.text().toStdString();
        }
    }
    ASSERT_EQ(running.state(), QProcess::Running);
    ::kill(pid_t(pid), SIGTERM);   // the program ends the orderly way
    EXPECT_TRUE(running.waitForFinished(60000));

    // What each wrote as its account is there.
    {
        Tdm1 check(nullptr, QStringLiteral("check"));
        ASSERT_NO_THROW(check.Open(db1));
        QSqlQuery q(check.inData);
        Exec(q, QStringLiteral("select count(*) from CONST"));
        ASSERT_TRUE(q.next());
        EXPECT_GT(q.value(0).toInt(), 0) << "the program made its constants";
        q = QSqlQuery();
        check.Close();
    }
    EXPECT_EQ(idsOver9000(qEnvironmentVariable("FIREBIRD_LOCK"), newDb), QStringLiteral("9101"));

    // Each engine's lock files in its account's own folder, none in the
    // server's or in the engine's shared one.
    const QString lock1 = first.home() + QStringLiteral("/.cache/velmora-run/firebird");
    const QString lock2 = runtime2 + QStringLiteral("/velmora/firebird");
    for (const auto &[folder, account] : {std::pair{lock1, &first}, std::pair{lock2, &second}}) {
        FileState s;
        ASSERT_TRUE(stateOf(folder, s)) << folder.toStdString();
        EXPECT_EQ(s.uid, uidOf(account->name())) << folder.toStdString();
        EXPECT_EQ(s.mode, mode_t(0700)) << folder.toStdString();
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/fb_init"))) << folder.toStdString();
    }
    for (const QString &folder : {serverLock, kSharedLockFolder})
        EXPECT_EQ(entriesOwnedBy(folder, {uidOf(first.name()), uidOf(second.name())}), QStringList());
}

// The server stopped, its lock folder as another account's engine leaves it
// when it made the folder first (the folder and every file that account's,
// and that engine killed while it held its database there), and the server's
// log made by root's engine before the server's user existed (root, 0644).
// tools/fbserver.sh moves the folder aside whole, untouched, gives the log
// to the server's user, says so, and the server lets the program in. Then
// its security database out of its reach (root's, or gone): every login
// refused, a wrong password the same way, and the script names the file
// instead of blaming the password.
TEST(Accounts, ServerStartsOverALockFolderAnotherAccountMade)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString file = tmp.filePath(QStringLiteral("served.fdb"));
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));
    makeOwnerOnly(file);
    const LocalServer before = StartLocalServer(file);
    if (before.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << before.reason().toStdString();
    ASSERT_EQ(before.outcome, LocalServer::Outcome::Ready) << before.reason().toStdString();
    PrivateServer &server = *before.server;
    const QString lockFolder = server.lockFolder(), log = server.logFile(), security = server.securityDb();
    const uid_t serverUid = uidOf(server.user());
    const gid_t serverGid = ::getpwnam(server.user().toLocal8Bit().constData())->pw_gid;

    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const QString agentDb = agent.home() + QStringLiteral("/own.fdb");
    QString out;
    ASSERT_EQ(agent.run(QStringLiteral(VELMORA_SOURCE_DIR "/db/build.sh"), {agentDb}, &out), 0) << out.toStdString();

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(RemoveTree(lockFolder));
    const uid_t agentUid = uidOf(agent.name());
    {
        // The engine given the server's lock folder, as the program used
        // the shared one before it kept a folder of its own; it makes the
        // folder, and is killed while it holds its database.
        QProcess p;
        agent.start(p, isqlProgram(), isqlArgs(agentDb), {QStringLiteral("FIREBIRD_LOCK=") + lockFolder});
        const auto stop = qScopeGuard([&p] { PlainAccount::end(p); });
        HeldIsql held(p);
        const QString reply = held.send(QStringLiteral("insert into CONST (ID, N, ZN) values (9201, 'agent', '1');\ncommit;"));
        ASSERT_TRUE(reply.contains(QStringLiteral("batch-1-done"))) << reply.toStdString();
        const qint64 isql = PlainAccount::commandPid(p);
        ASSERT_GT(isql, 0);
        ::kill(pid_t(isql), SIGKILL);
        p.waitForFinished(30000);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(lockFolder).constData(), 0770), 0);
    const QStringList agentFiles = entriesOwnedBy(lockFolder, {agentUid});
    ASSERT_FALSE(agentFiles.filter(QStringLiteral("fb_lock_")).isEmpty()) << "the account's engine left its lock table";
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::Append));
    }
    ASSERT_EQ(::chown(QFile::encodeName(log).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0644), 0);

    const QString owner = agent.name() + QLatin1Char(':') + agent.name();
    ASSERT_EQ(server.runScript({QStringLiteral("--database"), file, QStringLiteral("--print-password")}, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("made the server's own (user %1)").arg(server.user()))) << out.toStdString();
    EXPECT_TRUE(out.contains(lockFolder + QStringLiteral(" (") + owner + QStringLiteral(" 770) moved aside to "))) << out.toStdString();
    EXPECT_TRUE(out.contains(log + QStringLiteral(" (root:root 644)"))) << out.toStdString();
    // The account's files are where it left them, unchanged, beside.
    const QString aside = out.section(QStringLiteral(") moved aside to "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    QStringList moved = entriesOwnedBy(aside, {agentUid});
    moved.replaceInStrings(aside, lockFolder);
    EXPECT_EQ(moved, agentFiles);
    FileState state;
    ASSERT_TRUE(stateOf(lockFolder, state));
    EXPECT_EQ(state.uid, serverUid);
    EXPECT_EQ(entriesOwnedBy(lockFolder, {agentUid}), QStringList());
    ASSERT_TRUE(stateOf(log, state));
    EXPECT_EQ(state.uid, serverUid);
    {
        Tdm1 probe(nullptr, QStringLiteral("probe"));
        probe.Password = before.password;
        EXPECT_NO_THROW(probe.Open(before.host + QLatin1Char(':') + file));
    }

    // Its security database out of its reach: root's (found by the server's
    // refusal of every login), then gone (found before the server starts).
    const QString away = security + QStringLiteral(".away");
    const struct {
        const char *name;
        std::function<bool()> take, giveBack;
        QStringList said;
    } cases[] = {
        {"root's", [&] { return ::chown(QFile::encodeName(security).constData(), 0, 0) == 0; },
         [&] { return ::chown(QFile::encodeName(security).constData(), serverUid, serverGid) == 0; },
         {QStringLiteral("refuses every login, a wrong password the same"), QStringLiteral("cannot use a file of its own"),
          security + QStringLiteral(" (root:root 600)")}},
        {"gone", [&] { return QFile::rename(security, away); }, [&] { return QFile::rename(away, security); },
         {QStringLiteral("cannot use its security database"), security + QStringLiteral(" (missing)")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.stop());
        ASSERT_TRUE(c.take());
        EXPECT_EQ(server.runScript({QStringLiteral("--database"), file}, &out), 4) << out.toStdString();
        for (const QString &part : c.said)
            EXPECT_TRUE(out.contains(part)) << part.toStdString() << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("does not accept the SYSDBA password"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("dbpassword="))) << out.toStdString();
        ASSERT_TRUE(c.giveBack());
    }
}
