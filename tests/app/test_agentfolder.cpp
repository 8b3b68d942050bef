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
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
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
