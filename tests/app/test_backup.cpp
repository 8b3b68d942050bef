// Backup and restore with real archives made by the program: damaged and
// foreign archives restored through the window, a backup and a restore killed
// in their steps, and both through the local Firebird server.
#include "app/backup.h"
#include "app/dm000.h"
#include "app/fbservices.h"
#include "app/globals.h"
#include "support/db_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

QStringList lines(QListWidget *l)
{
    QStringList r;
    for (int i = 0; i < l->count(); ++i)
        r << l->item(i)->text();
    return r;
}

// Inserts n advertisements with the text tag into table (INET or INET_BK).
void addAds(QSqlDatabase db, const char *table, int n, const QString &tag)
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral("insert into %1 (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID, 1), ?, 'now')")
                            .arg(QString::fromLatin1(table));
    ASSERT_TRUE(q.prepare(sql));
    for (int i = 0; i < n; ++i) {
        q.addBindValue(QStringLiteral("%1 %2 продам квартиру").arg(tag).arg(i));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
}

qint64 count(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

class BackupRestore : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        BackupFolderOverride = dir + QStringLiteral("Backup_TAVO");
        UserCity = QStringLiteral("Москва");
    }
    void TearDown() override
    {
        BackupStepHook = {};
        BackupFolderOverride.clear();
        DbTest::TearDown();
    }
    qint64 rows(const QString &sql) { return count(dm1->inData, sql); }
    QString live() const { return LocalDatabaseFile(); }
    // The live database as the restore must leave it when it refuses.
    void expectUntouched(const QByteArray &hashBefore, qint64 inetBefore, const QString &what)
    {
        EXPECT_EQ(fileHash(live()), hashBefore) << what.toStdString();
        ASSERT_TRUE(dm1->Connected()) << what.toStdString();
        EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), inetBefore) << what.toStdString();
        EXPECT_FALSE(QFileInfo::exists(TrialFolder(live()))) << what.toStdString();
        EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".old"))) << what.toStdString();
    }
};

TEST(BackupNames, ArchiveNameAndServiceTarget)
{
    EXPECT_EQ(BackupArchiveName(QStringLiteral("Москва"), QDate(2024, 3, 5)), QStringLiteral("baza_mos_2024-03-05.arc"));
    EXPECT_EQ(BackupArchiveName(QStringLiteral("Kiev"), QDate(2024, 3, 5)), QStringLiteral("baza_kie_2024-03-05.arc"));
    const struct { const char *name; const char *server; } cases[] = {
        {"/home/a/program/Data/ZEV_INFO.ZEV", ""},
        {"192.168.1.10:/srv/velmora/ZEV_INFO.ZEV", "192.168.1.10"},
        {"127.0.0.1:/srv/x.fdb", "127.0.0.1"},
        {"localhost:/srv/x.fdb", "localhost"},
        {"C:/data/x.fdb", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServiceTargetFor(QString::fromLatin1(c.name)).server, QString::fromLatin1(c.server)) << c.name;
}

// Backup, a row added, restore: the row is gone, the program reconnected.
TEST_F(BackupRestore, BackupThenRestoreBringsTheArchiveBack)
{
    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'before', 'now')");
    const qint64 before = rows(QStringLiteral("select count(*) from INET"));
    QFile::remove(BackupFolder());
    TfBackupDB w;
    w.BitBtn1Click();
    const QStringList log = lines(w.lbMsg);
    ASSERT_GE(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Копия успешно создана.")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), BackupFileForToday());
    EXPECT_TRUE(log.contains(QStringLiteral("Проверка наличия папки ") + dir + QStringLiteral("Backup_TAVO ... No")));
    EXPECT_TRUE(QFileInfo(BackupFileForToday()).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(BackupFileForToday() + ".tmp"));

    // A second backup the same day replaces the archive; the window cannot
    // be closed while it runs.
    QList<bool> closed;
    BackupStepHook = [&](const QString &step) {
        if (step == QLatin1String("backup") && closed.isEmpty())
            closed << w.close();
    };
    w.show();
    w.BitBtn1Click();
    EXPECT_EQ(lines(w.lbMsg).last(), BackupFileForToday());
    EXPECT_EQ(closed, QList<bool>{false});

    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'after', 'now')");
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), before + 1);

    TfRestoreDB r;
    ASSERT_EQ(r.ListBox1->count(), 1);
    r.BitBtn1Click();
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("Выберите архив для восстановления."));
    r.ListBox1->item(0)->setSelected(true);
    closed.clear();
    BackupStepHook = [&](const QString &step) {
        if (step == QLatin1String("trial") && closed.isEmpty())
            closed << r.close();
    };
    r.show();
    r.BitBtn1Click();
    EXPECT_EQ(closed, QList<bool>{false});
    EXPECT_TRUE(r.isVisible());
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << lines(r.lbMsg).join('\n').toStdString() << ui->messageTexts().join('\n').toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), before);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(live())));
    EXPECT_TRUE(r.BitBtn1->isEnabled());
}

// The offer at exit: "Да" makes the archive and closes the dialog.
TEST_F(BackupRestore, ExitOfferYesMakesTheArchive)
{
    TfBackUpCloseForm::CloseDelayMs = 0;
    TfBackUpCloseForm dlg;
    dlg.bbYesClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(BackupFileForToday()).size() > 0);
    EXPECT_TRUE(lines(dlg.lbMsg).contains(QStringLiteral("Копия успешно создана.")));
}

// Every archive but a whole one is refused through the window with a Russian
// message saying why, and the live database stays byte for byte as it was,
// connected; the whole archive then restores every row.
TEST_F(BackupRestore, TableOfArchivesThroughTheWindow)
{
    addAds(dm1->inData, "INET", 400, QStringLiteral("archived"));
    addAds(dm1->inData, "INET_BK", 150, QStringLiteral("archived"));
    {
        TfBackupDB w;
        w.BitBtn1Click();
        ASSERT_EQ(lines(w.lbMsg).last(), BackupFileForToday()) << ui->messageTexts().join('\n').toStdString();
    }
    const QString good = BackupFileForToday();
    const QByteArray archive = readFile(good);
    const QByteArray check = readFile(ArchiveCheckFile(good));
    ASSERT_GT(archive.size(), 100000);
    ASSERT_TRUE(check.startsWith("sha256 ")) << check.toStdString();
    EXPECT_TRUE(check.contains("\nrows INET 400\n")) << check.toStdString();
    EXPECT_TRUE(check.contains("\nrows INET_BK 150\n")) << check.toStdString();

    // The live database moves on after the backup (rows added only: deleted
    // ones would leave the engine garbage to collect in the file meanwhile).
    addAds(dm1->inData, "INET", 50, QStringLiteral("live"));
    const qint64 inetLive = rows(QStringLiteral("select count(*) from INET"));
    ASSERT_EQ(inetLive, 450);

    // A record of the data: its tag byte in the archive.
    const int text = archive.indexOf("archived 200 ");
    ASSERT_GT(text, 0);
    const int header = archive.lastIndexOf(QByteArray("\x06\x01\x04", 3), text);
    ASSERT_GT(header, text - 200);

    // The backup of another database (the companion program's store).
    QByteArray foreign;
    {
        const QString store = dir + QStringLiteral("Tmp/store.fdb");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEMPLATE_STORE), store));
        QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        FbServices svc({}, QStringLiteral("SYSDBA"), dm1->Password);
        svc.Backup(store, [&](const QByteArray &b) {
            foreign += b;
            return true;
        });
        ASSERT_GT(foreign.size(), 1000);
    }

    struct Case {
        const char *name;
        QByteArray data;
        bool withCheck;
        const char *reason;
    };
    auto cut = [&](int percent) { return archive.left(int(qint64(archive.size()) * percent / 100)); };
    auto flipped = [&](int at) {
        QByteArray d = archive;
        d[at] = char(d[at] ^ 0x01);
        return d;
    };
    const QList<Case> cases = {
        {"cut25.arc", cut(25), false, "Архив поврежден или неполон"},
        {"cut50.arc", cut(50), false, "Архив поврежден или неполон"},
        {"cut90.arc", cut(90), false, "Архив поврежден или неполон"},
        {"cut99.arc", cut(99), false, "Архив поврежден или неполон"},
        {"cut50checked.arc", cut(50), true, "контрольная сумма не совпадает"},
        {"data_flipped.arc", flipped(text + 9), true, "контрольная сумма не совпадает"},
        {"header_flipped.arc", flipped(header), false, "Архив поврежден или неполон"},
        {"other_database.arc", foreign, false, "не является копией базы этой программы"},
        {"empty.arc", QByteArray(), false, "Файл архива пуст"},
        {"garbage.arc", QByteArray(70000, 'x'), false, "Архив поврежден или неполон"},
        {"missing.arc", QByteArray("x"), false, "Архив не найден"},
    };
    for (const Case &c : cases) {
        const QString path = BackupFolder() + QString::fromLatin1(c.name);
        writeFile(path, c.data);
        if (c.withCheck)
            writeFile(ArchiveCheckFile(path), check);
    }

    TfRestoreDB r;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        const auto items = r.ListBox1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        if (name == QStringLiteral("missing.arc"))
            QFile::remove(BackupFolder() + name);   // gone after the list was read
        r.ListBox1->clearSelection();
        items[0]->setSelected(true);
        const QByteArray before = fileHash(live());
        ui->messages.clear();
        r.BitBtn1Click();
        ASSERT_EQ(ui->messages.size(), 1) << lines(r.lbMsg).join('\n').toStdString();
        const QString shown = ui->messages[0].text;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Восстановление не выполнено. Текущая база не изменена.")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.reason))) << shown.toStdString();
        EXPECT_NE(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."));
        expectUntouched(before, inetLive, name);
        EXPECT_TRUE(r.BitBtn1->isEnabled());
    }

    // The whole archive: every row of the day of the backup.
    ui->messages.clear();
    r.ListBox1->clearSelection();
    r.ListBox1->findItems(QFileInfo(good).fileName(), Qt::MatchExactly).value(0)->setSelected(true);
    r.BitBtn1Click();
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << ui->messageTexts().join('\n').toStdString();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET where MSG starting with 'archived'")), 400);
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), 400);
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET_BK")), 150);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(live())));
    EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".old")));
}

// A second connection of the program (the download window's) keeps the
// database in use: the restore is refused before anything is replaced, and the
// live database stays connected.
TEST_F(BackupRestore, AnotherConnectionStopsTheReplace)
{
    addAds(dm1->inData, "INET", 20, QStringLiteral("archived"));
    QListWidget log;
    ASSERT_TRUE(MakeBackup(&log)) << ui->messageTexts().join('\n').toStdString();
    addAds(dm1->inData, "INET", 5, QStringLiteral("live"));
    Tdm1 other(nullptr, QStringLiteral("download"));
    other.Open(live());
    EXPECT_FALSE(RestoreDatabase(BackupFileForToday(), &log));
    EXPECT_EQ(lines(&log).last(), QStringLiteral("Восстановление не возможно. Не все вышли с программы."));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("Закройте окно загрузки объявлений")))
        << ui->messages[0].text.toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), 25);
    EXPECT_EQ(count(other.inData, QStringLiteral("select count(*) from INET")), 25);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(live())));
    EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".old")));
}

// --- killed runs -------------------------------------------------------------------------

namespace {
const char *kChildVariable = "VELMORA_BACKUP_CHILD";

// Runs this test program again as a child that makes a backup or a restore in
// the program folder dir and stops at the step; kills it (-9) there. Returns
// whether the child reached the step.
bool killAtStep(const QString &dir, const QString &action, const QString &archive, const QString &stepName,
                QString &output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), dir + QLatin1Char('|') + action + QLatin1Char('|') + archive
                                                        + QLatin1Char('|') + stepName);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BackupChild.Run")});
    if (!child.waitForStarted(30000))
        return false;
    QElapsedTimer t;
    t.start();
    bool reached = false;
    while (t.elapsed() < 120000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        output += QString::fromUtf8(child.readAll());
        if (output.contains(QStringLiteral("STEP ") + stepName)) {
            reached = true;
            break;
        }
    }
    if (child.state() == QProcess::Running) {
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(30000);
    }
    output += QString::fromUtf8(child.readAll());
    return reached;
}
} // namespace

// The child of the killed runs: does nothing unless started by killAtStep.
TEST(BackupChild, Run)
{
    const QString task = qEnvironmentVariable(kChildVariable);
    if (task.isEmpty())
        GTEST_SKIP() << "started by the killed-run tests only";
    const QStringList p = task.split(QLatin1Char('|'));
    ASSERT_EQ(p.size(), 4);
    ResetGlobals();
    ProgramPath = p[0];
    BackupFolderOverride = p[0] + QStringLiteral("Backup_TAVO");
    UserCity = QStringLiteral("Москва");
    ScriptedSeams ui;
    dm1 = new Tdm1;
    dm1->Open(LocalDatabaseFile());
    const QString stop = p[3];
    BackupStepHook = [stop](const QString &s) {
        if (s != stop)
            return;
        std::printf("STEP %s\n", qPrintable(s));
        std::fflush(stdout);
        for (;;)
            QThread::msleep(1000);
    };
    QListWidget log;
    if (p[1] == QLatin1String("backup"))
        MakeBackup(&log);
    else
        RestoreDatabase(p[2], &log);
    std::printf("ENDED %s\n", qPrintable(lines(&log).join('|')));
}

class KilledRuns : public BackupRestore {
protected:
    // The rows of the archive and of the live database differ: 30 and 12
    // advertisements with their own texts.
    void prepare()
    {
        addAds(dm1->inData, "INET", 30, QStringLiteral("archived"));
        QListWidget log;
        ASSERT_TRUE(MakeBackup(&log)) << ui->messageTexts().join('\n').toStdString();
        sql(QStringLiteral("delete from INET"));
        addAds(dm1->inData, "INET", 12, QStringLiteral("live"));
        // The child takes the database over (the embedded engine holds the file).
        dm1->Close();
    }
    // Opens the database as the start-up does after the kill; the rows tagged
    // archived and live.
    QPair<qint64, qint64> reopen()
    {
        FinishInterruptedRestore(QString(), dm1->Password);
        dm1->Open(live());
        return {rows(QStringLiteral("select count(*) from INET where MSG starting with 'archived'")),
                rows(QStringLiteral("select count(*) from INET where MSG starting with 'live'"))};
    }
};

// A restore killed in each of its steps leaves a database that opens and holds
// the old rows or the new ones, never a mixture or nothing; no trial database
// and no kept old file stay behind.
TEST_F(KilledRuns, RestoreKilledInEachStep)
{
    prepare();
    const struct {
        const char *step;
        bool restored;
    } steps[] = {{"trial", false}, {"shutdown", false}, {"linked", false}, {"swapped", true}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        QString out;
        ASSERT_TRUE(killAtStep(dir, QStringLiteral("restore"), BackupFileForToday(), QString::fromLatin1(s.step), out))
            << out.toStdString();
        const auto found = reopen();
        ASSERT_TRUE(dm1->Connected());
        if (s.restored)
            EXPECT_EQ(found, qMakePair(qint64(30), qint64(0)));
        else
            EXPECT_EQ(found, qMakePair(qint64(0), qint64(12)));
        EXPECT_FALSE(QFileInfo::exists(TrialFolder(live())));
        EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".old")));
        // The next restore starts from the live rows again.
        if (s.restored) {
            sql(QStringLiteral("delete from INET"));
            addAds(dm1->inData, "INET", 12, QStringLiteral("live"));
        }
        dm1->Close();
    }
}

// A backup killed while the archive streams in leaves today's earlier archive
// and its check file as they were.
TEST_F(KilledRuns, BackupKilledWhileWriting)
{
    prepare();
    const QByteArray archive = readFile(BackupFileForToday());
    const QByteArray check = readFile(ArchiveCheckFile(BackupFileForToday()));
    QString out;
    ASSERT_TRUE(killAtStep(dir, QStringLiteral("backup"), QString(), QStringLiteral("backup"), out)) << out.toStdString();
    EXPECT_EQ(readFile(BackupFileForToday()), archive);
    EXPECT_EQ(readFile(ArchiveCheckFile(BackupFileForToday())), check);
    EXPECT_EQ(QDir(BackupFolder()).entryList({QStringLiteral("*.arc")}, QDir::Files),
              QStringList{QFileInfo(BackupFileForToday()).fileName()});
    // And the archive still restores.
    const auto found = reopen();
    EXPECT_EQ(found, qMakePair(qint64(0), qint64(12)));
    QListWidget log;
    ASSERT_TRUE(RestoreDatabase(BackupFileForToday(), &log)) << ui->messageTexts().join('\n').toStdString();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET where MSG starting with 'archived'")), 30);
}

// --- the server of the main workstation ---------------------------------------------

// The main workstation reaches its own file through the local server: the
// archive is streamed into the agent's folder, and restored from it through
// the server, the trial database where the server can write.
TEST(BackupServer, BackupAndRestoreThroughTheLocalServer)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    const QString &dir = served.dir, &file = served.file, &password = served.server.password;

    BackupFolderOverride = dir + QStringLiteral("home/Backup_TAVO");
    UserCity = QStringLiteral("Москва");
    ScriptedSeams ui;
    dm1 = new Tdm1;
    dm1->Password = password;
    dm1->Open(QStringLiteral("localhost:") + file);
    addAds(dm1->inData, "INET", 40, QStringLiteral("archived"));

    TfBackupDB w;
    w.BitBtn1Click();
    const QStringList log = lines(w.lbMsg);
    EXPECT_TRUE(log.contains(QStringLiteral("Сервер:localhost"))) << log.join('\n').toStdString();
    ASSERT_EQ(log.last(), BackupFileForToday()) << ui.messageTexts().join('\n').toStdString();
    const QFileInfo arc(BackupFileForToday());
    EXPECT_GT(arc.size(), 100000);
    EXPECT_EQ(arc.ownerId(), ::getuid());   // written on the workstation's side
    EXPECT_TRUE(readFile(ArchiveCheckFile(BackupFileForToday())).contains("\nrows INET 40\n"));

    addAds(dm1->inData, "INET", 7, QStringLiteral("live"));
    TfRestoreDB r;
    r.ListBox1->findItems(arc.fileName(), Qt::MatchExactly).value(0)->setSelected(true);
    r.BitBtn1Click();
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << lines(r.lbMsg).join('\n').toStdString() << ui.messageTexts().join('\n').toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(dm1->DatabaseName(), QStringLiteral("localhost:") + file);
    EXPECT_EQ(count(dm1->inData, QStringLiteral("select count(*) from INET")), 40);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(file)));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".old")));

    // A second workstation reaches the database through the server too.
    Tdm1 second(nullptr, QStringLiteral("workstation2"));
    second.Password = password;
    second.Open(QStringLiteral("127.0.0.1:") + file);
    EXPECT_EQ(count(second.inData, QStringLiteral("select count(*) from INET")), 40);
    second.Close();

    delete dm1;
    dm1 = nullptr;
    BackupFolderOverride.clear();
    ResetGlobals();
}

// A workstation whose database lies on another computer is sent to the main
// workstation, for the backup and for the restore.
TEST_F(BackupRestore, AWorkstationOfAnotherComputerIsSentToTheMainOne)
{
    const struct {
        const char *name;
        bool elsewhere;
    } cases[] = {{"192.0.2.55:/srv/velmora/ZEV_INFO.ZEV", true},
                 {"localhost:/srv/x.fdb", false},
                 {"127.0.0.1:/srv/x.fdb", false},
                 {"/home/a/Data/ZEV_INFO.ZEV", false}};
    for (const auto &c : cases)
        EXPECT_EQ(!TargetIsThisComputer(ServiceTargetFor(QString::fromLatin1(c.name))), c.elsewhere) << c.name;
    EXPECT_EQ(DatabaseFileOf(QStringLiteral("localhost:/srv/x.fdb")), QStringLiteral("/srv/x.fdb"));

    // The connection's name is what decides; the Tdm1 keeps the name it was
    // given even when the open fails.
    dm1->Close();
    dm1->inData.setDatabaseName(QStringLiteral("192.0.2.55:/srv/velmora/ZEV_INFO.ZEV"));
    QListWidget log;
    EXPECT_FALSE(MakeBackup(&log));
    QDir().mkpath(BackupFolder());
    writeFile(BackupFolder() + QStringLiteral("x.arc"), "x");
    EXPECT_FALSE(RestoreDatabase(BackupFolder() + QStringLiteral("x.arc"), &log));
    ASSERT_EQ(ui->messages.size(), 2);
    for (const auto &m : ui->messages)
        EXPECT_TRUE(m.text.contains(QStringLiteral("на основном рабочем месте"))) << m.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(BackupFileForToday()));
}
