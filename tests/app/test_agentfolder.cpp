// One installation for several agents: the program folder is the
// administrator's (root's, 0755), and an agent who may not write it works in
// a folder of the agent's own, laid out from the program folder's settings
// on the first start. Each start runs as a plain account: this test program
// started again as the account, with the start-up of the main window run in
// it (AgentFolderChild.Run) and what it came to printed for the test.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "support/db_fixture.h"
#include "support/held_mark.h"
#include "support/own_network.h"
#include "support/plain_account.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kChildVariable = "VELMORA_AGENT_FOLDER_CHILD";

// What a start as the agent came to: "key=value" lines of the child.
using Outcome = QMap<QString, QStringList>;

Outcome Parse(const QString &output)
{
    Outcome o;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("@@ ")))
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq > 3)
            o[line.mid(3, eq - 3)] << line.mid(eq + 1).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    return o;
}

void Say(const QString &key, QString value)
{
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("@@ %s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

// Every entry below folder with its size and time of change: what the
// program's windows must leave as it was.
QStringList Snapshot(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("Data/ZEV_INFO.ZEV")))
            continue;   // the server writes it
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        out << QStringLiteral("%1 %2 %3 %4").arg(path).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    }
    out.sort();
    return out;
}

struct Mode {
    uid_t uid = 0;
    mode_t mode = 0;
    bool exists = false;
};

Mode ModeOf(const QString &path)
{
    struct stat st {};
    Mode m;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        m = {st.st_uid, mode_t(st.st_mode & 07777), true};
    return m;
}

uid_t UidOf(const QString &name)
{
    const struct passwd *pw = ::getpwnam(name.toLocal8Bit().constData());
    return pw ? pw->pw_uid : uid_t(-1);
}

void WriteFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The program folder as an administrator leaves it: root's, 0755, the
// folders the program writes in open to everybody (so a write that went
// there in place of the agent's folder would show).
void AdministratorsFolder(const QString &dir)
{
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    for (const char *sub : {"Tmp", "IniFiles", "Export", "Photo"})
        ASSERT_EQ(::chmod(QFile::encodeName(dir + QString::fromLatin1(sub)).constData(), 0777), 0);
    for (const char *sub : {"Data", "Update", "zzz"})
        ASSERT_EQ(::chmod(QFile::encodeName(dir + QString::fromLatin1(sub)).constData(), 0755), 0);
}

// A start as the agent: the output's outcome; windows "" or "windows".
Outcome StartAs(const PlainAccount &agent, const QString &programFolder, const QString &windows = QString())
{
    QString output;
    const int rc = agent.runTest(QStringLiteral("AgentFolderChild.Run"), kChildVariable,
                                 programFolder + QLatin1Char('\t') + windows, &output);
    EXPECT_EQ(rc, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
    return Parse(output);
}

} // namespace

// The child: the start-up of the main window as the account that runs it,
// with the program file in the folder the test gives; optionally windows
// opened and closed, then the program's own end.
TEST(AgentFolderChild, Run)
{
    const QString task = qEnvironmentVariable(kChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the agent-folder tests only";
    const QStringList parts = task.split(QLatin1Char('\t'));
    ResetGlobals();
    ScriptedSeams ui;
    ProgramFile = parts.value(0) + QStringLiteral("velmora");
    dm1 = new Tdm1;
    auto *form = new TMainForm;
    MainForm = form;
    form->FormShow();
    Say(QStringLiteral("ProgramPath"), ProgramPath);
    Say(QStringLiteral("database"), dm1->Connected() ? dm1->DatabaseName() : QString());
    Say(QStringLiteral("terminate"), form->TerminateRequested ? QStringLiteral("yes") : QStringLiteral("no"));
    Say(QStringLiteral("SNUM"), SNUM);
    Say(QStringLiteral("ServerUrl"), ServerUrl);
    Say(QStringLiteral("UpdateKey"), UpdatePublicKey);
    if (parts.value(1) == QLatin1String("windows") && dm1->Connected()) {
        form->show();   // its windows are shown with it
        for (const char *item : {"N40", "N18", "N29", "N54"})
            if (QAction *a = form->action(QString::fromLatin1(item)))
                a->trigger();
        QTest::qWait(500);
        form->mdiArea->closeAllSubWindows();
        QCoreApplication::processEvents();
    }
    for (const ShownMessage &m : ui.messages)
        Say(QStringLiteral("message"), m.text);
    if (!form->TerminateRequested)
        form->FormClose();
    delete form;
    MainForm = nullptr;
    delete dm1;
    dm1 = nullptr;
    ResetGlobals();
}

// A program folder of root's whose velmora.ini (0644) names a served
// database: the agent reaches the main window on it, works in a folder of
// the agent's own laid out from that file, and a second start keeps what
// the first one saved there. The windows write nothing in the program
// folder, even where its folders would let them.
TEST(AgentFolder, AnAgentWorksInAFolderOfItsOwnBesideTheAdministratorsProgramFolder)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    const QString dir = served.dir;
    const QString database = served.server.host + QLatin1Char(':') + served.file;
    const QByteArray settings = QStringLiteral("; the agency's settings\n[Data]\npath=%1\ndbpassword=%2\n"
                                               "ServerUrl=http://127.0.0.1:9\n")
                                    .arg(database, served.server.password)
                                    .toUtf8();
    WriteFile(dir + QStringLiteral("velmora.ini"), settings, 0644);
    WriteFile(dir + QStringLiteral("rn.txt"), "Центральный\nЛенинский\n", 0644);
    AdministratorsFolder(dir);
    const QStringList before = Snapshot(dir);

    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    PlainAccount agent(homes.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const uid_t uid = UidOf(agent.name());
    const QString own = agent.home() + QStringLiteral("/.local/share/velmora/");

    const Outcome first = StartAs(agent, dir, QStringLiteral("windows"));
    EXPECT_EQ(first.value(QStringLiteral("ProgramPath")), QStringList{own});
    EXPECT_EQ(first.value(QStringLiteral("database")), QStringList{database});
    EXPECT_EQ(first.value(QStringLiteral("terminate")), QStringList{QStringLiteral("no")});
    EXPECT_EQ(first.value(QStringLiteral("message")), QStringList());
    ASSERT_EQ(first.value(QStringLiteral("SNUM")).size(), 1);
    const QString snum = first.value(QStringLiteral("SNUM")).first();
    EXPECT_FALSE(snum.isEmpty());

    // The agent's folder: the agent's alone, its settings a copy of the
    // program folder's with what the start added.
    const Mode folder = ModeOf(own);
    EXPECT_TRUE(folder.exists);
    EXPECT_EQ(folder.uid, uid);
    EXPECT_EQ(folder.mode, mode_t(0700));
    const Mode ini = ModeOf(own + QStringLiteral("velmora.ini"));
    EXPECT_EQ(ini.uid, uid);
    EXPECT_EQ(ini.mode, mode_t(0600));
    QFile copy(own + QStringLiteral("velmora.ini"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray copied = copy.readAll();
    EXPECT_TRUE(copied.startsWith(settings)) << copied.toStdString();
    EXPECT_TRUE(copied.contains("SNUM=" + snum.toUtf8())) << copied.toStdString();
    for (const char *sub : {"Tmp", "IniFiles", "Export", "Photo"})
        EXPECT_EQ(ModeOf(own + QString::fromLatin1(sub)).uid, uid) << sub;
    QFile list(own + QStringLiteral("rn.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("Центральный\nЛенинский\n"));
    // The windows kept their layouts in the agent's folder.
    EXPECT_FALSE(QDir(own + QStringLiteral("IniFiles")).entryList(QDir::Files).isEmpty());
    // Nothing of the program folder changed.
    EXPECT_EQ(Snapshot(dir), before);

    // The second start keeps the settings the first one saved.
    const Outcome second = StartAs(agent, dir);
    EXPECT_EQ(second.value(QStringLiteral("SNUM")), QStringList{snum});
    EXPECT_EQ(second.value(QStringLiteral("database")), QStringList{database});
    EXPECT_EQ(second.value(QStringLiteral("message")), QStringList());
    EXPECT_EQ(Snapshot(dir), before);
}

// Settings the agent cannot have are named with the reason, and the program
// ends: never "Не найден файл" for a file of the agent's folder the agent
// never had, never a file that cannot be read taken for empty settings.
TEST(AgentFolder, SettingsTheAgentCannotReadAreNamedWithTheReason)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir root, homes;
    ASSERT_TRUE(root.isValid() && homes.isValid());
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    const QString dir = root.path() + QLatin1Char('/');
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ResetGlobals();
    MakeProgramFolder(dir, false, QStringLiteral("[Data]\npath=/nowhere/none.fdb\n"));
    AdministratorsFolder(dir);
    PlainAccount agent(homes.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const QString own = agent.home() + QStringLiteral("/.local/share/velmora/");
    const QString folderIni = dir + QStringLiteral("velmora.ini");

    // The program folder's settings: root's alone.
    ASSERT_EQ(::chmod(QFile::encodeName(folderIni).constData(), 0600), 0);
    Outcome o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("terminate")), QStringList{QStringLiteral("yes")});
    EXPECT_EQ(o.value(QStringLiteral("message")),
              QStringList{QStringLiteral("Не удалось прочитать файл ") + folderIni
                          + QStringLiteral(": Отказано в доступе ! Аварийный выход")});
    EXPECT_FALSE(ModeOf(own + QStringLiteral("velmora.ini")).exists);

    // None at all: the program folder's file is the one named.
    ASSERT_TRUE(QFile::remove(folderIni));
    o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("message")),
              QStringList{QStringLiteral("Не найден файл ") + folderIni + QStringLiteral(" ! Аварийный выход")});
    EXPECT_FALSE(ModeOf(own + QStringLiteral("velmora.ini")).exists);

    // Readable: copied. Then the agent's own copy made unreadable (by the
    // administrator, say): named, not read as empty settings.
    WriteFile(folderIni, "[Data]\npath=/nowhere/none.fdb\nServerUrl=http://127.0.0.1:9\n", 0644);
    o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("terminate")), QStringList{QStringLiteral("no")});
    ASSERT_EQ(o.value(QStringLiteral("message")).size(), 1);
    EXPECT_TRUE(o.value(QStringLiteral("message")).first().startsWith(
        QStringLiteral("Не удалось открыть базу данных /nowhere/none.fdb.")));
    ASSERT_TRUE(ModeOf(own + QStringLiteral("velmora.ini")).exists);
    ASSERT_EQ(::chmod(QFile::encodeName(own + QStringLiteral("velmora.ini")).constData(), 0), 0);
    o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("terminate")), QStringList{QStringLiteral("yes")});
    EXPECT_EQ(o.value(QStringLiteral("message")),
              QStringList{QStringLiteral("Не удалось прочитать файл ") + own
                          + QStringLiteral("velmora.ini: Отказано в доступе ! Аварийный выход")});
    ResetGlobals();
}

namespace {

const char *kServedChildVariable = "VELMORA_AGENT_SERVED_CHILD";

} // namespace

// The child of the next test, as root in a network namespace of its own:
// there a server of its own may listen on the server's port 3050, which an
// empty path reaches through "127.0.0.1:".
TEST(AgentFolderServedChild, Run)
{
    if (qEnvironmentVariable(kServedChildVariable).isEmpty())
        GTEST_SKIP() << "started by the agent-folder tests only";
    // Never the machine's own port 3050.
    if (!ownnet::SetUp({}, "127.0.0.1 localhost\n"))
        return;
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + QLatin1Char('/');
    ResetGlobals();
    MakeProgramFolder(dir);
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString file = dir + QStringLiteral("Data/ZEV_INFO.ZEV");
    const LocalServer server = StartLocalServer(file, 3050);
    if (server.outcome == LocalServer::Outcome::NotStarted) {
        ownnet::NotHere(server.reason());
        return;
    }
    ASSERT_EQ(server.outcome, LocalServer::Outcome::Ready) << server.reason().toStdString();
    WriteFile(dir + QStringLiteral("velmora.ini"),
              QStringLiteral("[Data]\npath=\ndbpassword=%1\nServerUrl=http://127.0.0.1:9\n").arg(server.password).toUtf8(),
              0644);
    AdministratorsFolder(dir);
    PlainAccount agent(homes.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());

    // The file is not the agent's to open: the computer's server opens it
    // (the client library's own loopback may reach it already under the
    // file's name, else the program's second try does).
    Outcome o = StartAs(agent, dir);
    EXPECT_TRUE(o.value(QStringLiteral("database")) == QStringList{file}
                || o.value(QStringLiteral("database")) == QStringList{QStringLiteral("127.0.0.1:") + file})
        << o.value(QStringLiteral("database")).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(o.value(QStringLiteral("message")), QStringList());
    EXPECT_EQ(o.value(QStringLiteral("terminate")), QStringList{QStringLiteral("no")});

    // No server: the message names the database, both reasons and what to do.
    ASSERT_TRUE(server.server->stop());
    o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("database")), QStringList{QString()});
    ASSERT_EQ(o.value(QStringLiteral("message")).size(), 1);
    const QString text = o.value(QStringLiteral("message")).first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось открыть базу данных ") + file + QLatin1Char('.')))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("открыта Вам только для чтения")) && text.contains(QStringLiteral("tools/fbserver.sh"))
                && text.contains(QStringLiteral("собственную папку")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Через сервер базы данных этого компьютера (127.0.0.1)"))) << text.toStdString();
    ResetGlobals();
}

// An empty path: the program folder's database, which the agent may not
// open, through the computer's server; where none serves it, what to do.
TEST(AgentFolder, AnEmptyPathReachesTheProgramFoldersDatabaseThroughTheComputersServer)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The child has no network to fetch the server program with.
    if (QString why; FirebirdServerProgram(&why).isEmpty())
        GTEST_SKIP() << why.toStdString();
    OWNNET_RUN_CHILD(QStringLiteral("AgentFolderServedChild.Run"), kServedChildVariable, QStringLiteral("1"));
}

// A demonstration running from the program folder (its service holds the
// lock of its published values): an agent's program started meanwhile takes
// its service and update key over the agent's own settings, which stay as
// they were; once the lock is free (the service ended, or was killed with the
// script) the agent's own count again.
TEST(AgentFolder, AnAgentStartedWhileTheDemonstrationRunsReachesItAndNotAfter)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir root, homes;
    ASSERT_TRUE(root.isValid() && homes.isValid());
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    const QString dir = root.path() + QLatin1Char('/');
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ResetGlobals();
    const QByteArray settings = "[Data]\npath=/nowhere/none.fdb\nServerUrl=http://127.0.0.1:9\n";
    MakeProgramFolder(dir, false, QString::fromUtf8(settings));
    WriteFile(dir + QStringLiteral("velmora.ini"), settings, 0644);
    AdministratorsFolder(dir);
    PlainAccount agent(homes.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const QString ownIni = agent.home() + QStringLiteral("/.local/share/velmora/velmora.ini");

    // Laid out before the demonstration.
    Outcome o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("ServerUrl")), QStringList{QStringLiteral("http://127.0.0.1:9")});
    QFile own(ownIni);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    const QByteArray laidOut = own.readAll();
    own.close();

    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Demo")));
    WriteFile(dir + QStringLiteral("Demo/service.lock"), QByteArray(), 0644);
    WriteFile(dir + QStringLiteral("Demo/service.ini"), "[Data]\nServerUrl=http://127.0.0.1:4711\nUpdateKey=S2V5\n", 0644);
    const int fd = ::open(QFile::encodeName(dir + QStringLiteral("Demo/service.lock")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("ServerUrl")), QStringList{QStringLiteral("http://127.0.0.1:4711")});
    EXPECT_EQ(o.value(QStringLiteral("UpdateKey")), QStringList{QStringLiteral("S2V5")});

    // The demonstration over: its file left behind counts no more.
    ::close(fd);
    o = StartAs(agent, dir);
    EXPECT_EQ(o.value(QStringLiteral("ServerUrl")), QStringList{QStringLiteral("http://127.0.0.1:9")});
    EXPECT_EQ(o.value(QStringLiteral("UpdateKey")), QStringList{QString()});
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), laidOut) << "the agent's own settings were rewritten";
    ResetGlobals();
}

namespace {

// A copy of the scripts that lay out and start the program, with a program
// folder of root's beside them (0755, as an administrator leaves it).
struct ScriptCopy {
    QTemporaryDir tmp;
    QString root;   // the copy's top folder, ends with '/'
    QString program;
    ScriptCopy()
    {
        root = tmp.path() + QLatin1Char('/');
        program = root + QStringLiteral("program/");
        const QString source = QStringLiteral(VELMORA_SOURCE_DIR "/");
        QDir(root).mkpath(QStringLiteral("tools"));
        for (const char *f : {"run.sh", "tools/setup.sh", "tools/demo.sh", "tools/programfolder.sh", "tools/enginelock.sh"}) {
            QFile::copy(source + QString::fromLatin1(f), root + QString::fromLatin1(f));
            ::chmod(QFile::encodeName(root + QString::fromLatin1(f)).constData(), 0755);
        }
        for (const char *sub : {"Data", "Update", "Tmp", "IniFiles", "Export", "Photo", "zzz"})
            QDir(program).mkpath(QString::fromLatin1(sub));
        QFile ini(program + QStringLiteral("velmora.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Data]\npath=\n");
        ini.close();
        QFile::copy(QStringLiteral("/bin/true"), program + QStringLiteral("velmora"));
        for (const QString &d : {root, root + QStringLiteral("tools"), program})
            ::chmod(QFile::encodeName(d).constData(), 0755);
        for (const char *sub : {"Data", "Update", "Tmp", "IniFiles", "Export", "Photo", "zzz"})
            ::chmod(QFile::encodeName(program + QString::fromLatin1(sub)).constData(), 0755);
        ::chmod(QFile::encodeName(program + QStringLiteral("velmora.ini")).constData(), 0644);
    }
};

} // namespace

// The set-up and the demonstration write in the program folder: as an agent
// on the administrator's, each says so in one line (what to do: the
// administrator starts it, agents start the program) and changes nothing,
// neither the folder nor the agent's home.
TEST(AgentFolder, TheSetUpAndTheDemonstrationAreTheAdministratorsAndSaySo)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ScriptCopy copy;
    ASSERT_TRUE(copy.tmp.isValid());
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    PlainAccount agent(homes.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const QStringList folderBefore = Snapshot(copy.root);
    const QStringList homeBefore = Snapshot(agent.home());

    struct Case {
        const char *script;
        QStringList args;
        const char *prefix;
        const char *advice;
    };
    const QList<Case> cases = {
        {"run.sh", {QStringLiteral("--demo")}, "demo: ", "starts ./run.sh --demo"},
        {"tools/demo.sh", {}, "demo: ", "starts ./run.sh --demo"},
        {"run.sh", {}, "setup: ", "runs ./run.sh"},
        {"tools/setup.sh", {}, "setup: ", "runs ./run.sh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.args.join(' ').toStdString());
        QString output;
        const int rc = agent.run(copy.root + QString::fromLatin1(c.script), c.args, &output);
        EXPECT_EQ(rc, 1) << output.toStdString();
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 1) << output.toStdString();
        EXPECT_TRUE(lines.first().startsWith(QLatin1String(c.prefix))) << output.toStdString();
        EXPECT_TRUE(lines.first().contains(copy.root + QStringLiteral("program"))) << output.toStdString();
        EXPECT_TRUE(lines.first().contains(QLatin1String(c.advice))) << output.toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("agents")) && lines.first().contains(QStringLiteral("program/velmora")))
            << output.toStdString();
        EXPECT_EQ(Snapshot(copy.root), folderBefore);
        EXPECT_EQ(Snapshot(agent.home()), homeBefore);
    }
}

// The demonstration waits for the program it started, and for the one a
// program update starts in its place, never for another account's program
// of the same folder.
TEST(AgentFolder, TheDemonstrationEndsWithItsOwnProgramNotAnAgents)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString service = QStringLiteral(VELMORA_BUILD_DIR "/tools/velmora-fake-service");
    if (!QFileInfo::exists(service))
        GTEST_SKIP() << service.toStdString() << " is not built";
    const QString source = QStringLiteral(VELMORA_SOURCE_DIR);
    QTemporaryDir tmp, homes;
    ASSERT_TRUE(tmp.isValid() && homes.isValid());
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString dir = tmp.path() + QLatin1Char('/');
    for (const char *sub : {"Data/ViberPC", "Tmp"})
        QDir(dir).mkpath(QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(dir + QStringLiteral("Data")).constData(), 0755);
    // The companion store and the messenger's chats are there (nothing is
    // built beside the program).
    WriteFile(dir + QStringLiteral("Data/DU_ZAVO.GDB"), QByteArray(), 0644);
    WriteFile(dir + QStringLiteral("Data/ViberPC/viber.db"), QByteArray(), 0644);
    WriteFile(dir + QStringLiteral("velmora.ini"), "[Data]\npath=\n", 0644);
    // The program: a program file that waits as long as it is told.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), dir + QStringLiteral("velmora")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir + QStringLiteral("velmora")).constData(), 0755), 0);
    PlainAccount agent(homes.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());

    // An agent's program of the folder runs all along.
    QProcess agents;
    agent.start(agents, dir + QStringLiteral("velmora"), {QStringLiteral("100000")});
    ASSERT_TRUE(agents.waitForStarted(30000));
    qint64 pid = 0;
    for (int i = 0; i < 6000 && !pid; ++i) {
        const qint64 p = PlainAccount::commandPid(agents);
        if (p > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(p)).symLinkTarget() == dir + QStringLiteral("velmora"))
            pid = p;
        else
            QThread::msleep(20);
    }
    ASSERT_GT(pid, 0) << "the agent's program did not start";

    auto runDemo = [&](const QStringList &args) {
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_PROGRAM_DIR"), tmp.path());
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(source + QStringLiteral("/tools/demo.sh"), args);
        // The safety limit only: the program it starts ends at once.
        const bool ended = demo.waitForFinished(300000);
        const QString output = QString::fromUtf8(demo.readAll());
        EXPECT_TRUE(ended) << "the demonstration waits for the agent's program: " << output.toStdString();
        if (!ended) {
            demo.kill();
            demo.waitForFinished(30000);
        }
        EXPECT_EQ(demo.exitCode(), 0) << output.toStdString();
        return output;
    };
    runDemo({QStringLiteral("0")});
    EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "the agent's program ended";

    // The program's successor (an update's new program) holds the run's lock
    // it was passed: the demonstration stays until it has ended. It ends
    // once the demonstration waits for the lock (a demonstration that does
    // not wait has ended before it), or once this test has.
    const TestLife life(homes.path() + QStringLiteral("/test.alive"));
    ASSERT_TRUE(life.held());
    QFile::remove(dir + QStringLiteral("velmora"));
    WriteFile(dir + QStringLiteral("velmora"),
              (QStringLiteral("#!/usr/bin/env bash\n") + life.shell()
               + QStringLiteral("dir=$(cd \"$(dirname \"$0\")\" && pwd)\n"
                                "exec 3<\"$VELMORA_DEMO_RUN\"\n"
                                "flock -s 3\n"
                                "lock=\":$(stat -c %i \"$VELMORA_DEMO_RUN\") \"\n"
                                "( until grep -- '->' /proc/locks | grep -q \"$lock\"; do alive || exit 0; sleep 0.05; done\n"
                                "  : >\"$dir/successor.ended\" ) &\n"))
                  .toUtf8(),
              0755);
    runDemo({});
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("successor.ended")))
        << "the demonstration ended before the program that took its program's place";
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("Demo/service.ini")));
    PlainAccount::end(agents);
}

// A first start killed while it wrote the agent's settings or lists leaves a
// temporary file beside them; the next start removes it, whether the folder
// was laid out or not, once its writer holds it no more. A copy still being
// written (held) and names of any other form stay.
TEST(AgentFolderLeftovers, TheNextStartRemovesWhatAKilledFirstStartLeft)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const auto reset = qScopeGuard([] { ResetGlobals(); });
    const QString folder = tmp.filePath(QStringLiteral("program")) + QLatin1Char('/');
    const QString own = tmp.filePath(QStringLiteral("own")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(own));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write(folder + QStringLiteral("velmora.ini"), "[Data]\npath=\n");
    write(folder + QStringLiteral("rn.txt"), "Центр\n");
    const struct {
        const char *name;
        bool removed;
    } left[] = {
        {".velmora-velmora.ini.Ab12Cd", true},
        {".velmora-rn_my.txt.Zz90aa", true},
        {".velmora-www.txt.000000", true},
        {"velmora.ini.Ab12Cd", false},           // the agent's own copy
        {".velmora-notes.txt.Ab12Cd", false},    // not one of the start's files
        {".velmora-velmora.ini.Ab12C", false},
    };
    for (bool laidOut : {false, true}) {
        SCOPED_TRACE(laidOut ? "laid out" : "first start");
        for (const auto &l : left)
            write(own + QString::fromLatin1(l.name), "[Data]\npath=secret\n");
        const HeldMark writing(own + QStringLiteral(".velmora-velmora.ini.Qw12Er"));
        ASSERT_TRUE(writing.held());
        ResetGlobals();
        ProgramFile = folder + QStringLiteral("velmora");
        InstallPath = folder;
        ProgramPath = own;
        EXPECT_EQ(LayOutAgentFolder(), QString());
        for (const auto &l : left)
            EXPECT_EQ(QFileInfo::exists(own + QString::fromLatin1(l.name)), !l.removed) << l.name;
        EXPECT_TRUE(QFileInfo::exists(own + QStringLiteral(".velmora-velmora.ini.Qw12Er")));
        // The settings are the agent's alone.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(own + QStringLiteral("velmora.ini")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::lstat(QFile::encodeName(own + QStringLiteral("rn.txt")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        for (const auto &l : left)
            QFile::remove(own + QString::fromLatin1(l.name));
    }
}
