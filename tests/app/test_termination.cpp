// Ending by a signal: the engine's own reaction is refused, the orderly
// shut-down runs without a question or a network request, and what was
// written is committed.
#include "app/backup.h"
#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/termination.h"
#include "listings/adstore.h"
#include "listings/downloadinfo.h"
#include "listings/feed_lines.h"
#include "phones/remember.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/seams.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/relay.h"
#include "support/run_signals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QMdiArea>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <ibase.h>
#include <unistd.h>

namespace {
class SignalEnd : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        CreateMissingConstants();
        ServerUrl = fake.url();
        SNUM = "1234567890";
        VersionText = "1.0.0.1";
        fake.route("/inet_info/user_09post.php", QStringLiteral("ok"));
        termination::HardExitMs = 0;
        termination::Quit = [this] { ++quits; };
        termination::Install();
        runsignals::PassOwnSignals();   // the signals the tests raise
        MainForm = form = new TMainForm;
        BackupFolderOverride = dir + "Backup_TAVO";
    }
    void TearDown() override
    {
        termination::Quit = nullptr;
        termination::Reset();
        BackupFolderOverride.clear();
        delete fRemember;
        delete form;
        DbTest::TearDown();
    }
    // Everything that makes the ordinary close ask and send: the upload of
    // added numbers and the backup offer are both due.
    void makeCloseAskAndSend()
    {
        for (int i = 0; i < 41; ++i)
            sql("insert into prodazha (id) values (gen_id(GEN_OBJ_ID, 1))");
        sql("update const set zn='1' where id=11");
        UserCity = "Москва";
        form->setWindowTitle("База недвижимости [Москва]");
        IsOnline = true;
        form->mTelPosrAdd.Lines << "0501111111";
        ASSERT_TRUE(form->BackupOfferDue());
    }
    void expectOrderlyQuietEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 60000));
        EXPECT_TRUE(form->ShutdownDone());
        EXPECT_EQ(fake.count(), 0);
        EXPECT_TRUE(ui->dialogNames.isEmpty()) << ui->dialogNames.join(' ').toStdString();
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
        EXPECT_EQ(QSettings(dir + "velmora.ini", QSettings::IniFormat).value("Key/idPortfel").toInt(), 17);
    }

    FakeService fake;
    TMainForm *form = nullptr;
    int quits = 0;
};
} // namespace

TEST_F(SignalEnd, EngineShutDownOnASignalIsRefusedAndTheProgramEndsInOrder)
{
    makeCloseAskAndSend();
    idPortfel = 17;
    // A write of the shared transaction not yet committed.
    dm1->IBTransaction.StartTransaction();
    sql("update const set zn='до сигнала' where id=1");

    // What the engine does on SIGTERM/SIGINT: it asks before it closes every
    // attachment; the program refuses.
    EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0);
    expectOrderlyQuietEnd();

    // The connection still works, and the write was committed.
    ASSERT_TRUE(dm1->Connected());
    QSqlDatabase other = dm1->CloneConnection("other");
    {
        QSqlQuery q(other);
        Exec(q, "select zn from const where id=1");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "до сигнала");
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
}

TEST_F(SignalEnd, EachSignalEndsTheProgramOnceAndQuietly)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        termination::Reset();
        delete form;
        MainForm = form = new TMainForm;
        quits = 0;
        makeCloseAskAndSend();
        idPortfel = 17;
        ASSERT_EQ(::raise(sig), 0);
        ::raise(sig);   // a second signal while ending changes nothing
        expectOrderlyQuietEnd();
        QTest::qWait(200);
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(seams::quiet());
        // Questions asked while ending get the refusing answer unseen.
        EXPECT_FALSE(AskYesNo("Сохранить?"));
        EXPECT_TRUE(ui->messages.isEmpty());
        sql("delete from prodazha");
        form->mTelPosrAdd.Clear();
    }
}

namespace {
// Stages n inf_1 lines (telephones Phone(i)) as a download broken before its
// merge leaves them: committed in batches of 1000 on a connection of its own.
void stageBrokenDownload(int n)
{
    const QString name = QStringLiteral("brokenDownload");
    {
        adfeed::AdStore store(dm1->CloneConnection(name));
        adfeed::AdStore::Plan plan;
        plan.oldSince = QDateTime::currentDateTime().addMonths(-4);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < n; ++i) {
            QStringList cells;
            adfeed::SplitSlots(adfeed::CleanLine(feedlines::Inf1({"2", phonemask::mask(feedlines::Phone(i)), "20",
                                                                  QStringLiteral("id%1").arg(500000 + i)}),
                                                 adfeed::Feed::Inf1),
                               21, cells);
            adfeed::AdLine ad;
            ASSERT_TRUE(adfeed::ConvertLine(adfeed::Feed::Inf1, cells, now, adfeed::FeedSettings(), ad).isEmpty());
            store.StoreLine(adfeed::Feed::Inf1, ad, plan, i + 1);
            if ((i + 1) % 1000 == 0)
                store.Commit();
        }
        store.Commit();
    }
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

qint64 scalarOf(const QString &sql)
{
    QSqlQuery q(dm1->inData);
    Exec(q, sql);
    return q.next() ? q.value(0).toLongLong() : -1;
}
} // namespace

// Starts the program from the folder dir (the build's program linked or
// copied there) with a runtime folder and a home of its own below tmp, the
// signals at their default whatever this test program inherited.
static void StartProgramOfFolder(QProcess &run, const QTemporaryDir &tmp, const QString &dir)
{
    const QString program = dir + QStringLiteral("velmora");
    if (!QFile::exists(program) && ::link(VELMORA_BUILD_DIR "/velmora", QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BUILD_DIR "/velmora"), program));
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), tmp.path());
    // Its own data folder in that home too.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    runsignals::DefaultSignalsInChild(run);
    run.start(program, {});
}

// The program of a served folder started, opening the items of open
// (VELMORA_OPEN) once its start is done.
static void StartServedProgram(QProcess &run, const ServedProgramFolder &served, const QString &open)
{
    qputenv("VELMORA_OPEN", open.toUtf8());
    StartProgramOfFolder(run, served.tmp, served.dir);
    qunsetenv("VELMORA_OPEN");
    ASSERT_TRUE(run.waitForStarted(30000));
}

// A program a test started and that has not ended: killed.
static void KillUnlessEnded(QProcess &run)
{
    if (run.state() != QProcess::NotRunning) {
        ::kill(pid_t(run.processId()), SIGKILL);
        run.waitForFinished(30000);
    }
}

// The next start of the folder's program is allowed: it starts, and ends by
// "Выход" of its own.
static void ExpectTheNextStartAllowed(const ServedProgramFolder &served)
{
    QProcess again;
    StartServedProgram(again, served, QStringLiteral("N51"));
    if (::testing::Test::HasFatalFailure())
        return;
    const auto endAgain = qScopeGuard([&again] { KillUnlessEnded(again); });
    ASSERT_TRUE(again.waitForFinished(600000));
    const QByteArray said = again.readAll();
    EXPECT_TRUE(said.contains("start-up done")) << said.toStdString();
    EXPECT_FALSE(said.contains("Запуск второго экземпляра запрещен")) << said.toStdString();
    EXPECT_EQ(again.exitCode(), 0) << said.toStdString();
}

// SIGTERM (a desktop logging out) while the start moves the lines a killed
// download left staged, a step of many seconds: the move stops at its next
// batch with what it moved committed, and the program ends the orderly way
// with status 0, not by the hard end. The next start moves the rest: every
// line is there once.
TEST(SignalDuringTheStart, TheMergeStopsInOrderAndTheNextStartMovesTheRest)
{
    ResetGlobals();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("program")) + QLatin1Char('/');
    // A service that refuses at once: the start goes on offline.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    MakeProgramFolder(dir, true,
                      QStringLiteral("[Data]\npath=\nServerUrl=http://127.0.0.1:%1\n[Key]\nidPortfel=7\n").arg(port));
    const int n = 40000;
    dm1 = new Tdm1;
    const auto endDm = qScopeGuard([] {
        delete dm1;
        dm1 = nullptr;
        ResetGlobals();
    });
    dm1->Open(LocalDatabaseFile());
    stageBrokenDownload(n);
    ASSERT_EQ(scalarOf(QStringLiteral("select sum(LINES) from INET_STAGE_BATCH")), n);
    dm1->Close();

    // The program itself, from its folder, in a session of its own.
    QProcess run;
    StartProgramOfFolder(run, tmp, dir);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(run.waitForStarted(30000));
    const auto endRun = qScopeGuard([&run] {
        if (run.state() != QProcess::NotRunning) {
            ::kill(pid_t(run.processId()), SIGKILL);
            run.waitForFinished(30000);
        }
    });
    QByteArray out;
    while (!out.contains("start-up: moving the lines") && run.state() == QProcess::Running) {
        run.waitForReadyRead(200);
        out += run.readAll();
    }
    ASSERT_TRUE(out.contains("start-up: moving the lines")) << out.toStdString();
    // Let it move a few batches first; how many does not matter.
    QTest::qWait(1000);
    ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
    ASSERT_TRUE(run.waitForFinished(60000));
    out += run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("stopped early")) << out.toStdString();
    EXPECT_TRUE(out.contains("ending by a signal: shut-down done")) << out.toStdString();
    EXPECT_FALSE(out.contains("still running, ended now")) << out.toStdString();
    EXPECT_EQ(QSettings(dir + QStringLiteral("velmora.ini"), QSettings::IniFormat).value("Key/idPortfel").toInt(), 7);

    // From a connection of its own: what was moved is there once, the rest
    // still staged, nothing lost.
    dm1->Open(LocalDatabaseFile());
    const qint64 moved = scalarOf(QStringLiteral("select count(*) from INET"));
    const qint64 staged = scalarOf(QStringLiteral("select coalesce(sum(LINES), 0) from INET_STAGE_BATCH"));
    SCOPED_TRACE(QStringLiteral("moved before the signal: %1").arg(moved).toStdString());
    EXPECT_GT(staged, 0);
    EXPECT_EQ(moved + staged, n);
    EXPECT_EQ(scalarOf(QStringLiteral("select count(distinct TEL1) from INET")), moved);

    // The next start moves the rest.
    EXPECT_EQ(adfeed::MergeLeftovers(), staged);
    EXPECT_EQ(scalarOf(QStringLiteral("select count(*) from INET")), n);
    EXPECT_EQ(scalarOf(QStringLiteral("select count(distinct TEL1) from INET")), n);
    EXPECT_EQ(scalarOf(QStringLiteral("select count(*) from INET_STAGE_BATCH")), 0);
    dm1->Close();
}

// "… ! Аварийный выход": the program itself, in a folder whose settings file
// is missing or cannot be read, says so and ends with a status other than 0,
// however its loop ends after the message (here by a signal while it shows).
TEST(EmergencyExit, TheProgramEndsWithAStatusOtherThanZero)
{
    const struct {
        const char *what;
        std::function<void(const QString &)> make;   // the settings file's place
    } cases[] = {
        {"no settings file", [](const QString &) {}},
        {"a folder in its place", [](const QString &ini) { QDir().mkpath(ini); }},
    };
    for (const auto &c : cases) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString dir = tmp.filePath(QStringLiteral("program")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(dir));
        c.make(dir + QStringLiteral("velmora.ini"));
        QProcess run;
        StartProgramOfFolder(run, tmp, dir);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(run.waitForStarted(30000)) << c.what;
        const auto endRun = qScopeGuard([&run] {
            if (run.state() != QProcess::NotRunning) {
                ::kill(pid_t(run.processId()), SIGKILL);
                run.waitForFinished(30000);
            }
        });
        // The message is up once the program has said why it ends; an old
        // program that says nothing is given three minutes.
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("emergency exit") && run.state() == QProcess::Running && waited.elapsed() < 180000) {
            run.waitForReadyRead(200);
            out += run.readAll();
        }
        ASSERT_TRUE(out.contains("emergency exit")) << c.what << ": " << out.toStdString();
        EXPECT_TRUE(out.contains("Аварийный выход")) << c.what << ": " << out.toStdString();
        if (run.state() == QProcess::Running)
            ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
        ASSERT_TRUE(run.waitForFinished(60000)) << c.what;
        out += run.readAll();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << c.what << ": " << out.toStdString();
        EXPECT_NE(run.exitCode(), 0) << c.what << ": " << out.toStdString();
    }
}

// "Выход" while the database server does not answer (stopped by SIGSTOP
// with the program idle), and a signal alike: what is local is saved, the
// attachments are let go by the end's own short wait (never left to the
// watch's limit, never waited for until the server is back), the process
// ends while the server is still stopped, and the next start is allowed.
TEST(LostConnectionExit, TheProgramEndsWhileTheServerDoesNotAnswerAndStartsAgain)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    ASSERT_NE(served.server.server, nullptr);
    const pid_t serverPid = pid_t(served.server.server->pid());
    ASSERT_GT(serverPid, 0);
    // A service that refuses at once: the start goes on offline.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ASSERT_TRUE(served.writeIni(served.server.host + QLatin1Char(':') + served.file,
                                QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const auto cont = qScopeGuard([serverPid] { ::kill(serverPid, SIGCONT); });
    // "Выход" once the server is stopped: the item is opened a pause after
    // the start, which the program says with the steady clock's time; a
    // machine so slow that the pause ran out before the server was stopped
    // gets a longer one.
    int pause = 3000;
    for (const bool exitItem : {true, false}) {
        SCOPED_TRACE(exitItem ? "Выход" : "SIGTERM");
        for (int attempt = 0;; ++attempt) {
            QProcess run;
            StartServedProgram(run, served, exitItem ? QStringLiteral("pause:%1 N51").arg(pause) : QStringLiteral("none"));
            if (::testing::Test::HasFatalFailure())
                return;
            const auto endRun = qScopeGuard([&run] { KillUnlessEnded(run); });
            const qint64 pid = run.processId();
            QByteArray out;
            while (!out.contains("start-up done") && run.state() == QProcess::Running) {
                run.waitForReadyRead(200);
                out += run.readAll();
            }
            ASSERT_TRUE(out.contains("start-up done")) << out.toStdString();
            ASSERT_EQ(::kill(serverPid, SIGSTOP), 0);
            QElapsedTimer clock;
            clock.start();
            const qint64 stopped = clock.msecsSinceReference();
            if (!exitItem)
                ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
            // Waited for as long as the program takes: it ends while the
            // server is still stopped, or never.
            const bool ended = run.waitForFinished(600000);
            out += run.readAll();
            ASSERT_EQ(::kill(serverPid, SIGCONT), 0);
            ASSERT_TRUE(ended) << out.toStdString();
            if (exitItem) {
                const QRegularExpressionMatch opened =
                    QRegularExpression(QStringLiteral("opening N51 at (\\d+) ms")).match(QString::fromUtf8(out));
                ASSERT_TRUE(opened.hasMatch()) << out.toStdString();
                if (opened.captured(1).toLongLong() < stopped) {
                    // "Выход" came before the server stopped: nothing shown.
                    ASSERT_LT(attempt, 3) << "the program ran \"Выход\" before its server could be stopped, "
                                             "however long the pause: " << out.toStdString();
                    pause *= 2;
                    continue;
                }
            }
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out.toStdString();
            EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
            // Let go by the end's own wait, not by the watch at its limit.
            EXPECT_TRUE(out.contains("the end let go of the attachments whose database server did not answer within 2000 ms"))
                << out.toStdString();
            EXPECT_FALSE(out.contains("was given up")) << out.toStdString();
            // What it let go of is recorded for the next start to end on the
            // server, in the agent's own data folder: an attachment of this
            // process's.
            QFile record(served.tmp.filePath(QStringLiteral(".local/share/velmora/attachments-let-go.txt")));
            const QByteArray recorded = record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
            const QList<QByteArray> lines = recorded.split('\n');
            EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [pid](const QByteArray &line) {
                const QList<QByteArray> fields = line.split(' ');
                return fields.size() >= 7 && fields[0] == "attachment" && fields[3] == QByteArray::number(pid);
            })) << recorded.toStdString();
            break;
        }
    }

    // The next start is allowed.
    ExpectTheNextStartAllowed(served);
}

// The program's connections stall (acknowledged, never answered) while new
// ones pass, the own objects' rent list open and quiet: "Выход", and the main
// window closed as the window system closes it (Alt+F4), each ends the
// process within the program's own limit and a few seconds, and the next
// start is allowed.
TEST(LostConnectionExit, TheProgramEndsWithinTheLimitWhenItsConnectionsStall)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    Relay relay(served.server.server->port());
    ASSERT_GT(relay.port(), 0);
    // A service that refuses at once: the start goes on offline.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ASSERT_TRUE(served.writeIni(relay.host() + QLatin1Char(':') + served.file,
                                QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const qint64 limitMs = qint64(qMax(1, fbattach::ConnectLimitSeconds)) * 1000;
    constexpr qint64 kBeyondMs = 8000;
    const struct {
        const char *what;
        QString item;              // what ends it
        QString said;              // the line the program says as it does
    } ends[] = {
        {"Выход", QStringLiteral("N51"), QStringLiteral("opening N51 at (\\d+) ms")},
        {"the window closed", QStringLiteral("close"), QStringLiteral("closing the main window at (\\d+) ms")},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        int pause = 6000;
        for (int attempt = 0;; ++attempt) {
            relay.release();
            QProcess run;
            StartServedProgram(run, served, QStringLiteral("N17 pause:%1 %2").arg(pause).arg(e.item));
            if (::testing::Test::HasFatalFailure())
                return;
            const auto endRun = qScopeGuard([&run] { KillUnlessEnded(run); });
            QByteArray out;
            while (!out.contains("opening N17") && run.state() == QProcess::Running) {
                run.waitForReadyRead(200);
                out += run.readAll();
            }
            ASSERT_TRUE(out.contains("opening N17")) << out.toStdString();
            // The list read and quiet: nothing more goes to the server for a while.
            for (qint64 sent = -1; sent != relay.bytesToServer();) {
                sent = relay.bytesToServer();
                QTest::qWait(1500);
            }
            relay.holdOpen();
            QElapsedTimer clock;
            clock.start();
            const qint64 held = clock.msecsSinceReference();
            const bool ended = run.waitForFinished(600000);
            const qint64 endedAt = clock.msecsSinceReference();
            out += run.readAll();
            ASSERT_TRUE(ended) << out.toStdString();
            const QRegularExpressionMatch said = QRegularExpression(e.said).match(QString::fromUtf8(out));
            ASSERT_TRUE(said.hasMatch()) << out.toStdString();
            const qint64 asked = said.captured(1).toLongLong();
            if (asked < held) {
                // The end came before the connections stalled: a longer pause.
                ASSERT_LT(attempt, 3) << "the program ended before its connections could be stalled, however long the "
                                         "pause: " << out.toStdString();
                pause *= 2;
                continue;
            }
            EXPECT_LE(endedAt - asked, limitMs + kBeyondMs) << out.toStdString();
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out.toStdString();
            EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
            break;
        }
    }

    // The next start is allowed.
    relay.release();
    ExpectTheNextStartAllowed(served);
}

// The program's end on an answering server whose connections were cut under
// the open lists (the server restarted, or the database shut down by its
// administrator), as "Выход" ends it: the lists' own ends, run inside it,
// read on those connections no more once they were found lost, and nothing
// of the end asks the server anything more (no new connection, no try of it):
// "Выход" ends within moments every time, however slowly a loaded machine
// makes a connection.
TEST(LostConnectionExit, TheEndAfterARestartOrAShutDownAsksTheServerNothingMore)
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
    const auto gfix = [&served, &name](const QStringList &what) {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("gfix")),
                what + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                   served.server.password, name});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    };
    for (const bool shutDown : {false, true}) {
        SCOPED_TRACE(shutDown ? "the database shut down" : "the server restarted");
        ProgramFile = served.dir + QStringLiteral("velmora");
        ProgramPath = served.dir;
        ScriptedSeams ui;
        dm1 = new Tdm1;
        auto *form = new TMainForm;
        MainForm = form;
        const auto end = qScopeGuard([&form] {
            delete form;
            MainForm = nullptr;
            delete dm1;
            dm1 = nullptr;
            ResetGlobals();
        });
        form->show();
        while (!form->GateOpen() || !form->StartupDone())
            QTest::qWait(20);
        ASSERT_FALSE(form->DatabaseFailed) << ui.messageTexts().join(QLatin1Char('|')).toStdString();
        // The own objects' lists and the private advertisements, read.
        for (const char *item : {"N17", "N18", "N40"}) {
            QAction *a = form->action(QLatin1String(item));
            ASSERT_NE(a, nullptr) << item;
            a->trigger();
            QTest::qWait(500);
        }
        ASSERT_EQ(form->mdiArea->subWindowList().size(), 3);
        if (shutDown)
            ASSERT_TRUE(gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")}));
        else
            ASSERT_TRUE(server.stop() && server.start());
        const dbwatch::Counts before = dbwatch::Count();
        // "Выход": the main window closes, and the windows with it.
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const dbwatch::Counts after = dbwatch::Count();
        EXPECT_TRUE(form->mdiArea->subWindowList().isEmpty());
        EXPECT_EQ(after.attaches, before.attaches) << "the end asked for a new connection";
        EXPECT_EQ(after.trials, before.trials) << "the end tried the server";
        if (shutDown)
            ASSERT_TRUE(gfix({QStringLiteral("-online")}));
    }
}
