// Transactions between connections, two workstations on one database served
// by a Firebird server, and the server script (tools/fbserver.sh) run
// against a server of the test's own.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "platform/fbtransaction.h"
#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/fake_service.h"

#include "support/plain_account.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int insertAd(QSqlDatabase &db, const QString &msg)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database"));
    q.next();
    const int id = q.value(0).toInt();
    Exec(q, QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, RAYON, AR, PR, PL, CENA, VALUTA, ISOK, OLD) "
                           "values (?, ?, '0501234567', ?, 'Центр', 0, 1, 'кв', 1000, 'дол', 0, 0)"),
         {id, msg, QDateTime(QDate::currentDate(), QTime(10, 0))});
    return id;
}

int markOf(QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select isok from inet where id=?"), {id});
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class Transactions : public DbTest {};

// Two connections of this program on one database (here the embedded engine):
// one sees the other's committed change at once, and a write to a row the
// other holds uncommitted fails within a few seconds with the Russian message.
TEST_F(Transactions, ReadCommittedAndAShortLockWait)
{
    const int id = insertAd(dm1->inData, QStringLiteral("Продам дом"));
    Tdm1 other(nullptr, QStringLiteral("other"));
    other.Open(LocalDatabaseFile());
    const int starts = fbtx::DefaultStarts();

    // A query of the other connection runs in a transaction of the driver's
    // own: it is one of ours (read committed), so a long-lived reader sees
    // what was committed after it began.
    other.IBTransaction.StartTransaction();
    EXPECT_EQ(markOf(other.inData, id), 0);
    sql(QStringLiteral("update inet set isok=2 where id=?"), {id});
    EXPECT_EQ(markOf(other.inData, id), 2);
    EXPECT_GT(fbtx::DefaultStarts(), starts);

    // The other holds the row; our write gives up after the lock wait.
    QSqlQuery hold(other.inData);
    Exec(hold, QStringLiteral("update inet set isok=4 where id=?"), {id});
    QElapsedTimer t;
    t.start();
    QString error;
    try {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update inet set isok=1 where id=?"), {id});
        dm1->IBTransaction.Commit();
    } catch (const DbError &e) {
        dm1->IBTransaction.Rollback();
        error = e.text();
    }
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(error.startsWith(DbConflictText(QStringLiteral("deadlock")))) << error.toStdString();
    EXPECT_FALSE(DbConflictText(QStringLiteral("deadlock")).isEmpty());
    other.IBTransaction.Commit();
    // Once the other has committed, the write goes through.
    sql(QStringLiteral("update inet set isok=1 where id=?"), {id});
    EXPECT_EQ(markOf(other.inData, id), 1);
}

// Marking in the browser while another workstation holds the row: one Russian
// message, and the mark's transaction takes nothing else with it. The bookmark
// is cleared on every other row before it is set, so a refused bookmark must
// leave the old one where it was; marks set before stay committed.
TEST_F(Transactions, AConflictWhileMarkingShowsTheMessageAndLosesNothing)
{
    const int first = insertAd(dm1->inData, QStringLiteral("Продам дом"));
    const int held = insertAd(dm1->inData, QStringLiteral("Сдам квартиру"));
    const int other = insertAd(dm1->inData, QStringLiteral("Продам гараж"));
    auto *w = new TfInfoAnaliz;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), first));
    w->N37Click();   // "Здесь закончил работу с базой"
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), other));
    w->N11Click();   // "Избранное"
    ASSERT_EQ(markOf(dm1->inData, first), 9);
    ASSERT_EQ(markOf(dm1->inData, other), 2);

    Tdm1 second(nullptr, QStringLiteral("other"));
    second.Open(LocalDatabaseFile());
    second.IBTransaction.StartTransaction();
    QSqlQuery hold(second.inData);
    Exec(hold, QStringLiteral("update inet set isok=4 where id=?"), {held});

    for (auto click : {&TfInfoAnaliz::N37Click, &TfInfoAnaliz::N15Click}) {
        ui->messages.clear();
        ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), held));
        QElapsedTimer t;
        t.start();
        (w->*click)();
        EXPECT_LT(t.elapsed(), 10000);
        ASSERT_EQ(ui->messages.size(), 1);
        const QString text = ui->messages[0].text;
        EXPECT_TRUE(text.startsWith(DbConflictText(QStringLiteral("lock conflict")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Текст ошибки для службы поддержки:"))) << text.toStdString();
        // Nothing of the refused mark's transaction stayed: the bookmark is
        // still on the first row, the favourite untouched.
        EXPECT_EQ(markOf(second.inData, first), 9);
        EXPECT_EQ(markOf(second.inData, other), 2);
    }
    second.IBTransaction.Commit();
    EXPECT_EQ(markOf(dm1->inData, held), 4);

    // The browser carries on: the same mark goes through once the row is free.
    ui->messages.clear();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), held));
    w->N37Click();
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(markOf(second.inData, held), 9);
    EXPECT_EQ(markOf(second.inData, first), 0);
    EXPECT_EQ(markOf(second.inData, other), 2);
    delete w;
}

// The agency's server on 127.0.0.1: the main workstation reaches its own file
// through it (ini path "127.0.0.1:file"), another workstation too; a mark set
// in one is seen in the other, and a blocked write ends with the message.
// The agency's server on 127.0.0.1 (here one of the test's own, on a port of
// its own): the main workstation reaches its own file through it (ini path
// "host:file"), another workstation too; a mark set in one is seen in the
// other, and a blocked write ends with the message.
TEST(Workstations, TwoWorkstationsOnTheLocalServer)
{
    // Skipped only where no server can be started; a server that runs but
    // refuses the password the script printed is a failure with its reason.
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    const QString &dir = served.dir, &file = served.file, &password = served.server.password;
    const QString name = served.server.host + QLatin1Char(':') + file;
    ASSERT_TRUE(served.server.output.contains(QStringLiteral("path=localhost/%1:").arg(served.server.server->port()) + file))
        << served.server.output.toStdString();

    FakeService fake;
    fake.route(QStringLiteral("/inet_info/user_info_gorod.php"), QStringLiteral("Обл;Город"));
    {
        QFile ini(dir + QStringLiteral("velmora.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Data]\npath=%1\ndbpassword=%2\nServerUrl=%3\n").arg(name, password, fake.url()).toUtf8());
    }
    ScriptedSeams ui;
    dm1 = new Tdm1;
    TMainForm *form = new TMainForm;
    MainForm = form;
    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dm1->DatabaseName(), name);
    EXPECT_EQ(GetConst(11), QStringLiteral("1"));   // the main workstation made its constants

    Tdm1 *second = new Tdm1(nullptr, QStringLiteral("workstation2"));
    second->Password = password;
    second->Open(name);
    const int id = insertAd(second->inData, QStringLiteral("Сдам квартиру"));

    // Marked in the browser of the main workstation ...
    auto *w = new TfInfoAnaliz;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), id));
    w->N11Click();   // "Избранное"
    // ... seen by the other one.
    EXPECT_EQ(markOf(second->inData, id), 2);

    // The other workstation holds the row; the mark in the browser ends
    // within a few seconds with the message.
    second->IBTransaction.StartTransaction();
    QSqlQuery hold(second->inData);
    Exec(hold, QStringLiteral("update inet set isok=4 where id=?"), {id});
    ui.messages.clear();
    QElapsedTimer t;
    t.start();
    w->N15Click();   // "Ознакомлен"
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith(DbConflictText(QStringLiteral("lock conflict"))))
        << ui.messages[0].text.toStdString();
    second->IBTransaction.Commit();
    EXPECT_EQ(markOf(second->inData, id), 4);
    w->N15Click();
    EXPECT_EQ(markOf(second->inData, id), 1);

    delete w;
    delete second;
    delete form;
    delete dm1;
    dm1 = nullptr;
    ResetGlobals();
}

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

} // namespace

// The script says so when the running server does not take the password it
// would print (here: a password file that is not the server's), and ends
// with its own status, so the agent is not left with a line that cannot log
// in.
TEST(ServerScript, TellsWhenTheServerRefusesItsPassword)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7755));
    const QString file = tmp.path() + QStringLiteral("/none.fdb");
    PrivateServer server;
    if (!server.unavailable().isEmpty())
        GTEST_SKIP() << server.unavailable().toStdString();
    QString out;
    ASSERT_EQ(server.runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file}, &out), 0) << out.toStdString();

    const QString wrong = tmp.path() + QStringLiteral("/SYSDBA.password");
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
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7755));
    const QString file = tmp.path() + QStringLiteral("/served.fdb");
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));
    PrivateServer server;
    if (!server.unavailable().isEmpty())
        GTEST_SKIP() << server.unavailable().toStdString();
    const QStringList onFile = {QStringLiteral("--database"), file};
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
// the account made is moved aside and the server gets its own.
TEST(ServerScript, WritesNothingThroughALinkAnotherAccountPlanted)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    PrivateServer server;
    if (!server.unavailable().isEmpty())
        GTEST_SKIP() << server.unavailable().toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const QString file = tmp.path() + QStringLiteral("/served.fdb");
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));

    // Root's own files the links point at.
    const QString rootDir = tmp.path() + QStringLiteral("/root-only");
    ASSERT_EQ(::mkdir(QFile::encodeName(rootDir).constData(), 0700), 0);
    const QString rootFile = rootDir + QStringLiteral("/secret"), rootLog = tmp.path() + QStringLiteral("/root-log");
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
    // Its run lock lies where only root makes names.
    EXPECT_NE(plant(rootFile, QStringLiteral("/run/velmora-fbserver.lock")), 0);

    const QString lock = server.lockFolder();
    const QStringList onFile = {QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file};
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            ASSERT_EQ(plant(rootDir, lock), 0) << out.toStdString();
        } else {
            ASSERT_TRUE(server.stop());
            ASSERT_TRUE(QDir(lock).removeRecursively());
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
        const Stat own = statOf(lock, false);
        EXPECT_TRUE(own.exists && !own.link && own.uid == uidOf(server.user())) << describe(own);
        EXPECT_EQ(own.mode, mode_t(0770));
        for (int i = 0; i < targets.size(); ++i)
            EXPECT_EQ(statOf(targets[i]), before[i]) << targets[i].toStdString() << ": " << describe(statOf(targets[i]));
    }

    // The database named through a link of the account's: left alone.
    const QString linked = agent.home() + QStringLiteral("/ZEV_INFO.ZEV");
    ASSERT_EQ(plant(rootFile, linked), 0) << out.toStdString();
    ::chmod(QFile::encodeName(agent.home()).constData(), 0755);
    EXPECT_NE(server.runScript({QStringLiteral("--database"), linked}, &out), 0) << out.toStdString();
    for (int i = 0; i < targets.size(); ++i)
        EXPECT_EQ(statOf(targets[i]), before[i]) << targets[i].toStdString() << ": " << describe(statOf(targets[i]));
}

// The server tests never touch the machine's own Firebird server: with it
// running and a client attached through TCP, every test that starts a
// server runs (in test programs of their own); afterwards the machine's
// server keeps its processes, configuration, security database, lock folder
// and log, and the client's connection still works. Skipped unless the
// machine runs its server and its password file lets the client in.
TEST(MachineServer, TheServerTestsLeaveItAlone)
{
    if (!MachineServerRuns())
        GTEST_SKIP() << "the machine's Firebird server does not run";
    const QString passFile = QStringLiteral("/etc/firebird/3.0/SYSDBA.password");
    const QString secret = QString::fromUtf8(readAll(passFile)).section(QStringLiteral("ISC_PASSWORD="), 1).section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('"'));
    const struct passwd *fb = ::getpwnam("firebird");
    if (secret.isEmpty() || !fb)
        GTEST_SKIP() << "no SYSDBA password in " << passFile.toStdString() << " or no user firebird";
    const QString conf = QStringLiteral("/etc/firebird/3.0/firebird.conf");
    QString bind = QString::fromUtf8(readAll(conf)).section(QStringLiteral("\nRemoteBindAddress"), -1).section(QLatin1Char('\n'), 0, 0);
    bind = bind.section(QLatin1Char('='), 1).trimmed();
    const QString host = bind.isEmpty() || bind == QStringLiteral("0.0.0.0") || bind == QStringLiteral("localhost") ? QStringLiteral("127.0.0.1") : bind;
    if (!QHostAddress(host).isLoopback())
        GTEST_SKIP() << "the machine's server listens on " << host.toStdString() << " only; the test stays on loopback";

    // The client: a database of its own served by the machine's server.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const QString file = tmp.path() + QStringLiteral("/client.fdb");
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), fb->pw_uid, fb->pw_gid), 0);
    Tdm1 client(nullptr, QStringLiteral("machine-client"));
    client.Password = secret;
    try {
        client.Open(host + QLatin1Char(':') + file);
    } catch (const DbError &e) {
        GTEST_SKIP() << "the machine's server does not let the client in: " << e.text().toStdString();
    }
    const auto clientWorks = [&client] {
        QSqlQuery q(client.inData);
        try {
            Exec(q, QStringLiteral("select count(*) from CONST"));
            return q.next();
        } catch (const DbError &) {
            return false;
        }
    };
    ASSERT_TRUE(clientWorks());

    const auto processes = [] {
        QStringList found;
        QProcess p;
        p.start(QStringLiteral("pidof"), {QStringLiteral("fbguard")});
        p.waitForFinished(10000);
        for (const QString &guard : QString::fromLatin1(p.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            found << guard.trimmed();
            const QString children = QString::fromLatin1(readAll(QStringLiteral("/proc/%1/task/%1/children").arg(guard.trimmed())));
            found << children.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        return found;
    };
    const QString lockFolder = QStringLiteral("/tmp/firebird"), security = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");
    const QString log = QStringLiteral("/var/log/firebird/firebird3.0.log");
    const QStringList pids = processes();
    const QByteArray confBytes = readAll(conf), logBytes = readAll(log);
    const Stat lockBefore = statOf(lockFolder, false), securityBefore = statOf(security, false), logBefore = statOf(log, false),
               logFolderBefore = statOf(QStringLiteral("/var/log/firebird"), false);

    // Every test that starts a server, in three test programs side by side.
    const QString self = QCoreApplication::applicationFilePath();
    const QList<QStringList> runs = {
        {self, QStringLiteral("--gtest_filter=Accounts.*")},
        {self, QStringLiteral("--gtest_filter=Workstations.*:ServerScript.*:BackupServer.*")},
        {QStringLiteral(VELMORA_BUILD_DIR "/tests/listings/test_listings"),
         QStringLiteral("--gtest_filter=Download.TwoWorkstationsOnTheFirebirdServer")}};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QStringList &run : runs) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->setProcessChannelMode(QProcess::MergedChannels);
        children.back()->start(run[0], {run[1]});
    }
    for (size_t i = 0; i < children.size(); ++i) {
        QProcess &p = *children[i];
        const bool ended = p.waitForFinished(480000);
        const QString said = QString::fromUtf8(p.readAll());
        EXPECT_TRUE(ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << runs[int(i)].join(' ').toStdString() << "\n" << said.right(4000).toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("[  SKIPPED ]"))) << said.right(4000).toStdString();
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
    }

    EXPECT_EQ(processes(), pids);
    EXPECT_EQ(readAll(conf), confBytes);
    EXPECT_EQ(statOf(security, false), securityBefore) << describe(statOf(security, false));
    EXPECT_EQ(statOf(lockFolder, false), lockBefore) << describe(statOf(lockFolder, false));
    EXPECT_EQ(statOf(QStringLiteral("/var/log/firebird"), false), logFolderBefore);
    const Stat logAfter = statOf(log, false);
    EXPECT_TRUE(logAfter.ino == logBefore.ino && logAfter.uid == logBefore.uid && logAfter.mode == logBefore.mode)
        << describe(logAfter) << " was " << describe(logBefore);
    EXPECT_TRUE(readAll(log).startsWith(logBytes)) << "the server's log was rewritten";
    EXPECT_TRUE(clientWorks());
    client.Close();
}
