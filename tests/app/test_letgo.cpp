// What the program let go of on its server and could not end there (it
// ended during an outage, or was killed) is recorded in the agent's own
// folder, each attachment by what makes it unique on its server, and the
// next start ends there those attachments alone: never another program's
// that bears the same number and process number (a process in a pid
// namespace of its own, as a container or an identical desktop image runs
// it), nor one of a database made anew since. The record is the agent's
// alone, whatever the program folder is (a folder an agency's agents share
// as a group).
//
// Each run of the program is this test program started again, as root or
// as a test account, with the start-up of the main window run in it
// (LetGoChild.Run): it holds an object's row in its transaction, and its
// end lets go of its attachment while the test's relay holds the link, so
// the server keeps the attachment and its lock.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/plain_account.h"
#include "support/relay.h"
#include "support/scripted_seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kChildVariable = "VELMORA_LETGO_CHILD";
// A service address where nothing listens: the start goes on offline.
const QString kNoService = QStringLiteral("http://127.0.0.1:9");

void Say(const QString &key, const QString &value)
{
    std::printf("@@ %s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

// The child's "@@ key=value" lines.
QMap<QString, QString> Said(const QByteArray &output)
{
    QMap<QString, QString> said;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("@@ "))
            continue;
        const int eq = int(line.indexOf('='));
        if (eq > 3)
            said[QString::fromUtf8(line.mid(3, eq - 3))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return said;
}

} // namespace

// The child: the start-up of the main window with the program file in the
// folder the test gives. With a row's number, that row of PRODAZHA is
// changed and held in the shared transaction; once the test says so (a
// line on the child's input, the link held), the program's end lets go of
// its attachment as an end during an outage does, what it recorded is
// named, and the process ends at once, as one killed does. Without one, the
// start alone: it waits until what it took from the record is ended on the
// server, and ends as the program does.
TEST(LetGoChild, Run)
{
    const QString task = qEnvironmentVariable(kChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the tests of what was let go only";
    const QStringList parts = task.split(QLatin1Char('\t'));
    ResetGlobals();
    ScriptedSeams ui;
    ProgramFile = parts.value(0) + QStringLiteral("velmora");
    dm1 = new Tdm1;
    auto *form = new TMainForm;
    MainForm = form;
    form->FormShow();
    ASSERT_TRUE(dm1->Connected()) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
    const QString name = dm1->DatabaseName();
    if (const QString row = parts.value(1); !row.isEmpty()) {
        dm1->IBTransaction.StartTransaction();
        Exec(dm1->qTemp, QStringLiteral("update PRODAZHA set CENA = CENA + 1 where ID = ") + row);
        dm1->qTemp.finish();
        Say(QStringLiteral("held"), QString::number(QCoreApplication::applicationPid()));
        std::string line;
        std::getline(std::cin, line);
        dbwatch::EndBegins();
        dbwatch::LetGo(fbattach::HandleOf(dm1->inData));
        Say(QStringLiteral("record"), AgentDataFolder() + QStringLiteral("attachments-let-go.txt"));
        std::fflush(nullptr);
        ::_exit(0);
    }
    // A net of a minute: the ends take a second.
    for (int i = 0; i < 600 && !dbwatch::LeftOnServer(name).empty(); ++i)
        QTest::qWait(100);
    Say(QStringLiteral("left"), QString::number(dbwatch::LeftOnServer(name).size()));
    for (const ShownMessage &m : ui.messages)
        Say(QStringLiteral("message"), m.text);
    form->FormClose();
    delete form;
    MainForm = nullptr;
    delete dm1;
    dm1 = nullptr;
    ResetGlobals();
}

namespace {

// A run of the program (LetGoChild.Run) in the folder given (row 0: the
// start alone): as root, with the data folder given (XDG_DATA_HOME), or as
// an account, with the account's own.
class ProgramRun {
public:
    ProgramRun(const QString &folder, int row, const QString &data, const PlainAccount *as = nullptr)
    {
        const QString task = folder + QLatin1Char('\t') + (row > 0 ? QString::number(row) : QString());
        const QStringList args{QStringLiteral("--gtest_filter=LetGoChild.Run")};
        if (as) {
            as->start(m_p, QCoreApplication::applicationFilePath(), args,
                      {QString::fromLatin1(kChildVariable) + QLatin1Char('=') + task});
        } else {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildVariable), task);
            env.insert(QStringLiteral("XDG_DATA_HOME"), data);
            m_p.setProcessEnvironment(env);
            m_p.setProcessChannelMode(QProcess::MergedChannels);
            m_p.start(QCoreApplication::applicationFilePath(), args);
        }
        EXPECT_TRUE(m_p.waitForStarted(30000));
    }
    ~ProgramRun()
    {
        if (m_p.state() != QProcess::NotRunning) {
            PlainAccount::end(m_p);
            m_p.kill();
            m_p.waitForFinished(30000);
        }
    }
    // Its row held: the process that holds it (0 when it ended first).
    qint64 held()
    {
        while (!Said(m_out).contains(QStringLiteral("held")) && m_p.state() == QProcess::Running) {
            m_p.waitForReadyRead(200);
            m_out += m_p.readAll();
        }
        return Said(m_out).value(QStringLiteral("held")).toLongLong();
    }
    // Goes on (its end lets go of its attachment), and is waited for, as
    // long as it takes: what it said.
    QMap<QString, QString> finish()
    {
        m_p.write("\n");
        m_p.closeWriteChannel();
        m_p.waitForFinished(-1);
        m_out += m_p.readAll();
        return Said(m_out);
    }
    QString output() const { return QString::fromUtf8(m_out); }

private:
    QProcess m_p;
    QByteArray m_out;
};

struct File {
    bool exists = false;
    bool link = false;
    uid_t uid = 0;
    mode_t mode = 0;
    QByteArray bytes;
};

File Look(const QString &path)
{
    File f;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return f;
    f = {true, S_ISLNK(st.st_mode), st.st_uid, mode_t(st.st_mode & 07777), {}};
    QFile file(path);
    if (!f.link && file.open(QIODevice::ReadOnly))
        f.bytes = file.readAll();
    return f;
}

// The record's lines that name an attachment whole, with the process each
// names.
QList<qint64> ProcessesIn(const QByteArray &record)
{
    QList<qint64> processes;
    for (const QByteArray &line : record.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 7 && fields[0] == "attachment")
            processes << fields[3].toLongLong();
    }
    return processes;
}

// A connection of the test's own straight to the server (not through the
// relay); the database's rows 8 and 9 of PRODAZHA are there, committed.
struct Direct {
    explicit Direct(const ServedProgramFolder &served)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("letGoDirect"));
        db.setDatabaseName(served.server.host + QLatin1Char(':') + served.file);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(served.server.password);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        for (int id : {8, 9})
            Exec(q, QStringLiteral("insert into PRODAZHA (ID, TEL1, CENA, DATEINP) values (%1, '0', 1, current_timestamp)")
                        .arg(id));
    }
    ~Direct()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("letGoDirect"));
    }
    // Whether a row is free: another workstation changes it at once.
    bool free(int id)
    {
        Colleague colleague(db);
        return colleague.writesAtOnce(QStringLiteral("update PRODAZHA set CENA = 5 where ID = %1").arg(id));
    }
    // A value of the first row of a query, as text.
    QString value(const QString &sql, int column = 0)
    {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(column).toString() : QString();
    }
    QSqlDatabase db;
};

} // namespace

// An earlier run of the program held a row and ended while its link was held
// (its attachment lives on on the server, the row locked), and its record
// names it; another program, an isql started in a pid namespace of its own
// (process 1 there), holds another row, and lines of the record name its
// attachment by its number and process with one other part another: its
// start, its address, the database's creation (a record made before a
// restore), or the number and process alone (an earlier version's line).
// The next start ends the earlier run's attachment (another workstation
// writes its row at once) and none of the other program's, and the record
// goes once nothing in it is left.
TEST(LostConnectionStart, WhatAnEarlierRunLetGoIsEndedOnTheServerAtTheNextStart)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    ASSERT_FALSE(isql.isEmpty()) << "isql-fb not found";
    ASSERT_FALSE(unshare.isEmpty()) << "unshare not found";
    Relay relay(served.server.server->port());
    ASSERT_GT(relay.port(), 0);
    const auto release = qScopeGuard([&relay] { relay.release(); });
    const QString name = relay.host() + QLatin1Char(':') + served.file;
    ASSERT_TRUE(served.writeIni(name, kNoService));
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    Direct direct(served);
    ASSERT_TRUE(direct.db.isOpen());

    // The other program, process 1 of a pid namespace of its own, holding row 9.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(unshare, {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"), isql,
                          QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                          served.server.password, direct.db.databaseName()});
    ASSERT_TRUE(other.waitForStarted(30000));
    const auto endOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished(30000);
    });
    other.write("update PRODAZHA set CENA = 2 where ID = 9;\n");
    for (int i = 0; i < 600 && direct.free(9); ++i)
        QTest::qWait(100);
    ASSERT_FALSE(direct.free(9)) << other.readAll().toStdString();
    const QString otherId =
        direct.value(QStringLiteral("select MON$ATTACHMENT_ID from MON$ATTACHMENTS where MON$REMOTE_PID = 1"));
    ASSERT_FALSE(otherId.isEmpty()) << "the other program is not process 1 on the server";
    const QString where = QStringLiteral(" from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ") + otherId;
    // Its mark as the server gives it in text: the times to a ten thousandth.
    const auto stamp = [](QString text) { return text.trimmed().replace(QLatin1Char(' '), QLatin1Char('T')).toUtf8(); };
    const QByteArray started = stamp(direct.value(QStringLiteral("select cast(MON$TIMESTAMP as varchar(24))") + where));
    const QByteArray created =
        stamp(direct.value(QStringLiteral("select cast(MON$CREATION_DATE as varchar(24)) from MON$DATABASE")));
    const QByteArray address =
        direct.value(QStringLiteral("select MON$REMOTE_ADDRESS") + where).toUtf8().toPercentEncoding(QByteArray(), "-");
    ASSERT_EQ(started.size(), 24) << started.toStdString();
    ASSERT_EQ(created.size(), 24) << created.toStdString();
    ASSERT_FALSE(address.isEmpty());

    // The earlier run, holding row 8.
    QMap<QString, QString> said;
    qint64 earlierProcess = 0;
    {
        ProgramRun earlier(served.dir, 8, data.path());
        earlierProcess = earlier.held();
        ASSERT_GT(earlierProcess, 0) << earlier.output().toStdString();
        relay.holdOpen();
        said = earlier.finish();
    }
    const QString record = said.value(QStringLiteral("record"));
    EXPECT_EQ(record, data.filePath(QStringLiteral("velmora/attachments-let-go.txt")));
    File kept = Look(record);
    ASSERT_EQ(ProcessesIn(kept.bytes), QList<qint64>{earlierProcess}) << kept.bytes.toStdString();
    ASSERT_FALSE(direct.free(8)) << "the earlier run's attachment did not live on";

    // The lines that name the other program's attachment.
    const QByteArray id = otherId.toUtf8(), db = name.toUtf8();
    QByteArray laterStart = started;
    laterStart[23] = laterStart[23] == '9' ? '0' : char(laterStart[23] + 1);
    const QList<QByteArray> others = {
        "1 " + id + ' ' + db,
        "attachment " + id + ' ' + laterStart + " 1 " + address + ' ' + created + ' ' + db,
        "attachment " + id + ' ' + started + " 1 192.0.2.7 " + created + ' ' + db,
        "attachment " + id + ' ' + started + " 1 " + address + " 2001-02-03T04:05:06.0000 " + db,
    };
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::Append));
        for (const QByteArray &line : others)
            f.write(line + '\n');
    }

    // The next start.
    {
        ProgramRun next(served.dir, 0, data.path());
        said = next.finish();
        EXPECT_EQ(said.value(QStringLiteral("left")), QStringLiteral("0")) << next.output().toStdString();
    }
    EXPECT_TRUE(direct.free(8)) << "the earlier run's attachment stays on the server";
    EXPECT_FALSE(direct.free(9)) << "the other program's attachment was ended";
    EXPECT_EQ(direct.value(QStringLiteral("select count(*)") + where), QStringLiteral("1"));
    EXPECT_FALSE(Look(record).exists) << Look(record).bytes.toStdString();
}

// A program folder two agents of an agency share as a group (g+w), where
// one of them planted a link at the record's name of before, leading to a
// file in the other's home: each agent's run records what it let go of in
// the agent's own folder (0700), the agent's own file (0600) naming the
// agent's own attachment alone, and nothing is written through the link.
// Then the second agent puts its own record in the first one's folder (one
// left open to the group): the first agent's next start takes none of it,
// and the attachment it names stays on the server.
TEST(LostConnectionStart, WhatWasLetGoIsRecordedInTheAgentsOwnFolder)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    Relay relay(served.server.server->port());
    ASSERT_GT(relay.port(), 0);
    const auto release = qScopeGuard([&relay] { relay.release(); });
    const QString name = relay.host() + QLatin1Char(':') + served.file;
    Direct direct(served);
    ASSERT_TRUE(direct.db.isOpen());

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);   // the accounts' homes lie below
    TestGroup group;
    ASSERT_TRUE(group.made());
    PlainAccount first(tmp.path(), group.name()), second(tmp.path(), group.name());
    ASSERT_TRUE(first.made() && second.made());
    const auto uidOf = [](const PlainAccount &account) {
        struct stat st {};
        return ::stat(QFile::encodeName(account.home()).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    const auto owner = [](const QString &path, uid_t uid, gid_t gid, mode_t mode) {
        const QByteArray p = QFile::encodeName(path);
        return ::chown(p.constData(), uid, gid) == 0 && ::chmod(p.constData(), mode) == 0;
    };

    // The agency's program folder: root's, the group's to write.
    const QString folder = tmp.filePath(QStringLiteral("Agency")) + QLatin1Char('/');
    MakeProgramFolder(folder, false,
                      QStringLiteral("[Data]\npath=%1\ndbpassword=%2\nServerUrl=%3\n[Key]\nidPortfel=7\n")
                          .arg(name, served.server.password, kNoService));
    ResetGlobals();
    ASSERT_TRUE(owner(folder, 0, gid_t(group.gid()), 02775));
    for (const char *sub : {"Data", "Update", "Photo", "Tmp", "Export", "IniFiles", "zzz"})
        ASSERT_TRUE(owner(folder + QLatin1String(sub), 0, gid_t(group.gid()), 02775)) << sub;
    ASSERT_TRUE(owner(folder + QStringLiteral("velmora.ini"), 0, gid_t(group.gid()), 0664));
    // The first agent's own file, and the second one's link to it at the
    // record's name of before.
    const QString notes = first.home() + QStringLiteral("/notes");
    ASSERT_EQ(first.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("umask 077; echo mine >\"$HOME/notes\"")}), 0);
    const File notesBefore = Look(notes);
    ASSERT_EQ(notesBefore.bytes, QByteArray("mine\n"));
    const QString oldRecord = folder + QStringLiteral("attachments-let-go.txt");
    ASSERT_EQ(second.run(QStringLiteral("/bin/ln"), {QStringLiteral("-s"), notes, oldRecord}), 0);

    // Each agent's run holds a row and ends while the link is held.
    struct Agent {
        const PlainAccount &account;
        int row;
        qint64 process = 0;
        QString record;
    };
    Agent agents[] = {{first, 8}, {second, 9}};
    for (Agent &agent : agents) {
        ProgramRun run(folder, agent.row, QString(), &agent.account);
        agent.process = run.held();
        ASSERT_GT(agent.process, 0) << run.output().toStdString();
        relay.holdOpen();
        agent.record = agent.account.home() + QStringLiteral("/.local/share/velmora/attachments-let-go.txt");
        EXPECT_EQ(run.finish().value(QStringLiteral("record")), agent.record) << run.output().toStdString();
    }
    for (const Agent &agent : agents) {
        const File record = Look(agent.record);
        EXPECT_EQ(record.uid, uidOf(agent.account)) << agent.record.toStdString();
        EXPECT_EQ(record.mode, mode_t(0600)) << agent.record.toStdString();
        EXPECT_EQ(ProcessesIn(record.bytes), QList<qint64>{agent.process}) << record.bytes.toStdString();
        const File own = Look(QFileInfo(agent.record).path());
        EXPECT_EQ(own.uid, uidOf(agent.account));
        EXPECT_EQ(own.mode, mode_t(0700));
    }
    const File link = Look(oldRecord);
    EXPECT_TRUE(link.link);
    EXPECT_EQ(QFileInfo(oldRecord).symLinkTarget(), notes);
    const File notesAfter = Look(notes);
    EXPECT_EQ(notesAfter.bytes, notesBefore.bytes) << "the record was written through the link";
    EXPECT_EQ(notesAfter.mode, notesBefore.mode);
    ASSERT_FALSE(direct.free(8)) << "the first agent's attachment did not live on";
    ASSERT_FALSE(direct.free(9)) << "the second agent's attachment did not live on";

    // The first agent's folder left open to the group (the folders above it
    // let the group through), and the second agent's record put in place of
    // the first one's.
    const QString firstOwn = QFileInfo(agents[0].record).path();
    for (const QString &path : {first.home(), first.home() + QStringLiteral("/.local"),
                                first.home() + QStringLiteral("/.local/share")})
        ASSERT_TRUE(owner(path, uidOf(first), gid_t(group.gid()), 0710)) << path.toStdString();
    ASSERT_TRUE(owner(firstOwn, uidOf(first), gid_t(group.gid()), 02770));
    QString out;
    ASSERT_EQ(second.run(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("cp \"$1\" \"$2.new\" && chmod 644 \"$2.new\" && mv -f \"$2.new\" \"$2\""),
                          QStringLiteral("plant"), agents[1].record, agents[0].record},
                         &out),
              0)
        << out.toStdString();
    const File planted = Look(agents[0].record);
    ASSERT_EQ(planted.uid, uidOf(second));
    ASSERT_EQ(ProcessesIn(planted.bytes), QList<qint64>{agents[1].process});

    ProgramRun next(folder, 0, QString(), &first);
    EXPECT_EQ(next.finish().value(QStringLiteral("left")), QStringLiteral("0")) << next.output().toStdString();
    EXPECT_FALSE(direct.free(9)) << "the first agent's start ended the attachment another's record names";
    const File after = Look(agents[0].record);
    EXPECT_EQ(after.uid, planted.uid);
    EXPECT_EQ(after.mode, planted.mode);
    EXPECT_EQ(after.bytes, planted.bytes);
}
