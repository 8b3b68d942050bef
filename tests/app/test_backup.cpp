// Backup and restore with real archives made by the program: damaged,
// incomplete, earlier versions' and foreign archives restored through the
// window, a backup into a full file system, a backup and a restore killed in
// their steps, and both through the local Firebird server.
#include "app/backup.h"
#include "app/dm000.h"
#include "app/fbservices.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "phones/telposrednik.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "support/db_fixture.h"
#include "support/dispatched.h"
#include "support/loop_gap.h"
#include "support/rescue.h"
#include "support/own_mount.h"
#include "support/relay.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QCloseEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
    // The place part keeps the Latin letters and digits of the
    // transliteration only.
    const struct { const char *city; const char *archive; } names[] = {
        {"Москва", "baza_mos_2024-03-05.arc"},
        {"Kiev", "baza_kie_2024-03-05.arc"},
        {"с/т Заря", "baza_st_2024-03-05.arc"},
        {"Н. Новгород", "baza_n_2024-03-05.arc"},
        {"../Ялта", "baza_2024-03-05.arc"},
        {"", "baza_2024-03-05.arc"},
    };
    for (const auto &n : names)
        EXPECT_EQ(BackupArchiveName(QString::fromUtf8(n.city), QDate(2024, 3, 5)), QString::fromLatin1(n.archive))
            << n.city;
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

// Without the service's city (not asked yet, or no answer) an archive is
// named by the town most own objects are in; with no town anywhere it has
// no city part, never an empty one.
TEST_F(BackupRestore, WithoutTheServicesCityTheArchiveTakesTheObjectsTown)
{
    UserCity.clear();
    const QDate today = QDate::currentDate();
    const QString bare = QStringLiteral("baza_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".arc");
    EXPECT_EQ(QFileInfo(BackupFileForToday()).fileName(), bare);
    sql("insert into PRODAZHA (ID, GOROD, TEL1) values (gen_id(GEN_OBJ_ID, 1), 'Алушта', '0501')");
    sql("insert into PRODAZHA (ID, GOROD, TEL1) values (gen_id(GEN_OBJ_ID, 1), 'Ялта', '0502')");
    sql("insert into ARENDA (ID, GOROD, TEL1) values (gen_id(GEN_OBJ_ID, 1), 'Ялта', '0503')");
    sql("insert into ARENDA (ID, GOROD, TEL1) values (gen_id(GEN_OBJ_ID, 1), '  ', '0504')");
    sql("insert into ARENDA (ID, GOROD, TEL1) values (gen_id(GEN_OBJ_ID, 1), '  ', '0505')");
    EXPECT_EQ(BackupCity(), QStringLiteral("Ялта"));
    EXPECT_EQ(QFileInfo(BackupFileForToday()).fileName(), BackupArchiveName(QStringLiteral("Ялта"), today));
    UserCity = QStringLiteral("Москва");   // the service's city comes first
    EXPECT_EQ(QFileInfo(BackupFileForToday()).fileName(), BackupArchiveName(QStringLiteral("Москва"), today));
}

// A town whose name carries a '/' ("с/т Заря", a garden partnership) names
// the archive by its letters only: the archive is made in the folder of the
// archives and restores as any other.
TEST_F(BackupRestore, AnArchiveNamedByATownWithASlashIsMadeAndRestored)
{
    UserCity.clear();
    sql("insert into PRODAZHA (ID, GOROD, TEL1) values (gen_id(GEN_OBJ_ID, 1), 'с/т Заря', '0501')");
    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'before', 'now')");
    const qint64 before = rows(QStringLiteral("select count(*) from INET"));
    ASSERT_EQ(BackupCity(), QStringLiteral("с/т Заря"));
    const QString name = QStringLiteral("baza_st_") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                         + QStringLiteral(".arc");
    EXPECT_EQ(BackupFileForToday(), BackupFolder() + name);
    TfBackupDB w;
    w.BitBtn1Click();
    const QStringList log = lines(w.lbMsg);
    ASSERT_GE(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Копия успешно создана.")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), BackupFolder() + name);
    EXPECT_EQ(QDir(BackupFolder()).entryList({QStringLiteral("*.arc")}, QDir::Files), QStringList{name});

    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'after', 'now')");
    TfRestoreDB r;
    ASSERT_EQ(r.ListBox1->count(), 1);
    EXPECT_EQ(r.ListBox1->item(0)->text(), name);
    r.ListBox1->item(0)->setSelected(true);
    r.BitBtn1Click();
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << lines(r.lbMsg).join('\n').toStdString() << ui->messageTexts().join('\n').toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), before);
}

// Backup, a row added, restore: the row is gone, the program reconnected.
TEST_F(BackupRestore, BackupThenRestoreBringsTheArchiveBack)
{
    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'before', 'now')");
    const qint64 before = rows(QStringLiteral("select count(*) from INET"));
    QFile::remove(BackupFolder());
    TfBackupDB w;
    // The archive holds the whole database: the agent's alone, whatever the
    // umask (none at all here) and the folder's mode.
    const mode_t umaskBefore = ::umask(0);
    w.BitBtn1Click();
    ::umask(umaskBefore);
    const QStringList log = lines(w.lbMsg);
    ASSERT_GE(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Копия успешно создана.")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), BackupFileForToday());
    EXPECT_TRUE(log.contains(QStringLiteral("Проверка наличия папки ") + dir + QStringLiteral("Backup_TAVO ... No")));
    EXPECT_TRUE(QFileInfo(BackupFileForToday()).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(BackupFileForToday() + ".tmp"));
    for (const QString &file : {BackupFileForToday(), ArchiveCheckFile(BackupFileForToday())}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file.toStdString();
    }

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

// What a second connection reads of the live database: the row counts and
// the texts and prices of the advertisements.
QString liveRows(const QString &file, const QString &password)
{
    Tdm1 second(nullptr, QStringLiteral("second"));
    second.Password = password;
    second.Open(file);
    QString r;
    {
        // The query goes before the connection closes: a connection with a
        // statement's transaction still running is not detached.
        QSqlQuery q(second.inData);
        for (const char *sql : {"select count(*), sum(char_length(MSG)), sum(CENA), max(MSG) from INET",
                                "select count(*), sum(char_length(MSG)), sum(coalesce(CENA, 0)), max(MSG) from INET_BK"}) {
            if (!q.exec(QString::fromLatin1(sql)) || !q.next())
                return q.lastError().text();
            for (int i = 0; i < 4; ++i)
                r += q.value(i).toString() + QLatin1Char('|');
        }
    }
    second.Close();
    return r;
}

// Every archive but a whole one is refused through the window with a Russian
// message saying why, or, when nothing can prove it whole (an earlier
// version's plain archive without its check file), stopped at the question
// answered "Нет"; the live database stays byte for byte as it was, connected.
// The program's own archive copied alone proves itself: any change inside it
// and any cut is refused before the database service sees a byte. Whole
// archives then restore every row, the plain one after "Да".
TEST_F(BackupRestore, TableOfArchivesThroughTheWindow)
{
    addAds(dm1->inData, "INET", 400, QStringLiteral("archived"));
    addAds(dm1->inData, "INET_BK", 150, QStringLiteral("archived"));
    sql(QStringLiteral("update INET set CENA = 19512345 where MSG = 'archived 200 продам квартиру'"));
    {
        TfBackupDB w;
        w.BitBtn1Click();
        ASSERT_EQ(lines(w.lbMsg).last(), BackupFileForToday()) << ui->messageTexts().join('\n').toStdString();
    }
    const QString good = BackupFileForToday();
    const QByteArray archive = readFile(good);
    const QByteArray check = readFile(ArchiveCheckFile(good));
    ASSERT_GT(archive.size(), 100000);
    ASSERT_TRUE(check.startsWith("sha256 " + QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()
                                 + "\nsize " + QByteArray::number(archive.size()) + "\n"))
        << check.toStdString();
    EXPECT_TRUE(check.contains("\nrows INET 400\n")) << check.toStdString();
    EXPECT_TRUE(check.contains("\nrows INET_BK 150\n")) << check.toStdString();

    // The archive: the service's stream between the header and the closing
    // line with the stream's length and checksum. The stream alone is an
    // archive as earlier versions made it.
    const QByteArray header(kArchiveHeader);
    ASSERT_TRUE(archive.startsWith(header));
    const int closing = archive.lastIndexOf("\nVELMORA ARCHIVE END ");
    ASSERT_EQ(archive.size() - closing, 107);
    const QByteArray plain = archive.mid(header.size(), closing - header.size());
    EXPECT_EQ(archive.mid(closing), "\nVELMORA ARCHIVE END " + QByteArray::number(plain.size()).rightJustified(20, '0')
                                        + ' ' + QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex()
                                        + '\n');
    const QByteArray plainCheck = "sha256 " + QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex()
        + "\nsize " + QByteArray::number(plain.size()) + "\nrows INET 400\n";

    // The live database moves on after the backup (rows added only: deleted
    // ones would leave the engine garbage to collect in the file meanwhile).
    addAds(dm1->inData, "INET", 50, QStringLiteral("live"));
    const qint64 inetLive = rows(QStringLiteral("select count(*) from INET"));
    ASSERT_EQ(inetLive, 450);
    const QString liveBefore = liveRows(live(), dm1->Password);

    // Inside a record of the data (in the stream): a text value, a number
    // (the price; the stream's numbers are big-endian) and the record's tag
    // byte.
    const int text = plain.indexOf("archived 200 ");
    ASSERT_GT(text, 0);
    const int number = plain.indexOf(QByteArray("\x01\x29\xbc\x19", 4));
    ASSERT_GT(number, 0) << "the price 19512345 is not found in the archive";
    const int record = plain.lastIndexOf(QByteArray("\x06\x01\x04", 3), text);
    ASSERT_GT(record, text - 200);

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

    auto cut = [](const QByteArray &d, int percent) { return d.left(int(qint64(d.size()) * percent / 100)); };
    auto flipped = [](QByteArray d, int at) {
        d[at] = char(d[at] ^ 0x01);
        return d;
    };
    // A digit of the closing line's checksum changed to another digit.
    auto otherDigit = [](QByteArray d, int at) {
        d[at] = d[at] == '0' ? '1' : '0';
        return d;
    };
    // Positions in the stream, and in the program's archive.
    const int in = header.size();
    enum Answer { None, No, Yes };
    struct Case {
        const char *name;
        QByteArray data;
        QByteArray check;   // the check file beside it; empty: none
        Answer asked;       // the question about an archive nothing proves, and its answer
        const char *reason; // the refusal; none after "Нет"
    };
    const char *changed = "содержимое изменилось после создания копии";
    const char *incomplete = "Архив неполон";
    const char *extra = "после окончания, записанного в нем при создании копии, в файле есть лишние данные";
    const char *changedEnd = "Архив поврежден: изменено его окончание";
    const char *failed = "Архив поврежден или неполон";
    const QList<Case> cases = {
        // The program's own archive, copied without its check file.
        {"own_text.arc", flipped(archive, in + text + 9), {}, None, changed},
        {"own_number.arc", flipped(archive, in + number + 1), {}, None, changed},
        {"own_record.arc", flipped(archive, in + record), {}, None, changed},
        {"own_cut25.arc", cut(archive, 25), {}, None, incomplete},
        {"own_cut50.arc", cut(archive, 50), {}, None, incomplete},
        {"own_cut99.arc", cut(archive, 99), {}, None, incomplete},
        {"own_no_closing.arc", archive.left(closing), {}, None, incomplete},
        {"own_header.arc", flipped(archive, 3), {}, None, "изменено его начало"},
        {"own_length.arc", flipped(archive, closing + 30), {}, None, "длина не совпадает"},
        {"own_checksum.arc", otherDigit(archive, archive.size() - 10), {}, None, changed},
        // Damaged at its end, not cut short: bytes after the closing line, or
        // the closing line changed.
        {"own_extra_byte.arc", archive + 'x', {}, None, extra},
        {"own_extra_lines.arc", archive + QByteArray("\r\n\r\n"), {}, None, extra},
        {"own_mark.arc", QByteArray(archive).replace("ARCHIVE END", "ARCHIVE ENX"), {}, None, changedEnd},
        {"own_closing_break.arc", archive.chopped(1) + ' ', {}, None, changedEnd},
        {"own_length_letter.arc", QByteArray(archive).replace(closing + 25, 1, "x"), {}, None, changedEnd},
        // Cut inside the closing line: incomplete.
        {"own_cut_last_byte.arc", archive.chopped(1), {}, None, incomplete},
        {"own_cut_closing.arc", archive.chopped(40), {}, None, incomplete},
        {"own_cut_mark.arc", archive.left(closing + 8), {}, None, incomplete},
        // With its check file, damaged all the same.
        {"own_text_checked.arc", flipped(archive, in + text + 9), check, None, changed},
        // An earlier version's plain archive without its check file: nothing
        // proves it, the agent is asked.
        {"plain_text.arc", flipped(plain, text + 9), {}, No, nullptr},
        {"plain_number.arc", flipped(plain, number + 1), {}, No, nullptr},
        {"plain_record.arc", flipped(plain, record), {}, No, nullptr},
        {"plain_cut50.arc", cut(plain, 50), {}, No, nullptr},
        {"plain_cut50_yes.arc", cut(plain, 50), {}, Yes, failed},
        {"plain_record_yes.arc", flipped(plain, record), {}, Yes, failed},
        {"other_database.arc", foreign, {}, Yes, "не является копией базы этой программы"},
        {"garbage.arc", QByteArray(70000, 'x'), {}, Yes, failed},
        // A plain archive with its check file is proven by it.
        {"plain_text_checked.arc", flipped(plain, text + 9), plainCheck, None, "контрольная сумма не совпадает"},
        {"empty.arc", QByteArray(), {}, None, "Файл архива пуст"},
        {"missing.arc", QByteArray("x"), {}, None, "Архив не найден"},
    };
    for (const Case &c : cases) {
        const QString path = BackupFolder() + QString::fromLatin1(c.name);
        writeFile(path, c.data);
        if (!c.check.isEmpty())
            writeFile(ArchiveCheckFile(path), c.check);
    }
    QFile::remove(ArchiveCheckFile(good));   // the program's archive copied alone
    writeFile(BackupFolder() + QStringLiteral("plain.arc"), plain);

    TfRestoreDB r;
    auto restore = [&](const QString &name, QList<QMessageBox::StandardButton> answers) {
        r.ListBox1->clearSelection();
        const auto items = r.ListBox1->findItems(name, Qt::MatchExactly);
        if (items.size() == 1)
            items[0]->setSelected(true);
        ui->messages.clear();
        ui->answers = answers;
        r.BitBtn1Click();
        ui->answers.clear();
    };
    const QString question = QStringLiteral("Восстановить базу из этого архива?");
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        ASSERT_EQ(r.ListBox1->findItems(name, Qt::MatchExactly).size(), 1);
        if (name == QStringLiteral("missing.arc"))
            QFile::remove(BackupFolder() + name);   // gone after the list was read
        const QByteArray before = fileHash(live());
        restore(name, {c.asked == Yes ? QMessageBox::Yes : QMessageBox::No});
        int shown = 0;
        if (c.asked != None) {
            ASSERT_GE(ui->messages.size(), 1);
            const ShownMessage &q = ui->messages[0];
            EXPECT_EQ(q.kind, seams::BoxKind::Question);
            EXPECT_EQ(q.defaultButton, QMessageBox::No);
            EXPECT_TRUE(q.text.contains(QStringLiteral("нельзя проверить")) && q.text.contains(question))
                << q.text.toStdString();
            shown = 1;
        }
        if (c.asked == No) {
            EXPECT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
            EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("Восстановление отменено. Текущая база не изменена."));
        } else {
            ASSERT_EQ(ui->messages.size(), shown + 1) << lines(r.lbMsg).join('\n').toStdString();
            const QString refusal = ui->messages[shown].text;
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("Восстановление не выполнено. Текущая база не изменена.")))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.reason))) << refusal.toStdString();
            // Damage is never called a cut.
            if (refusal.contains(QStringLiteral("Архив поврежден:")))
                EXPECT_FALSE(refusal.contains(QStringLiteral("неполон")) || refusal.contains(QStringLiteral("обрезан")))
                    << refusal.toStdString();
            EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("Восстановление не выполнено. Текущая база не изменена."));
        }
        expectUntouched(before, inetLive, name);
        EXPECT_EQ(liveRows(live(), dm1->Password), liveBefore);
        EXPECT_TRUE(r.BitBtn1->isEnabled());
    }

    // The program's archive alone restores without a question: every row of
    // the day of the backup, the price as it was.
    restore(QFileInfo(good).fileName(), {});
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << ui->messageTexts().join('\n').toStdString();
    // The log says what was proven: the archive by its checksum, then the
    // trial database.
    EXPECT_EQ(lines(r.lbMsg).mid(0, 5),
              (QStringList{QStringLiteral("Проверка архива ..."), QStringLiteral("Архив цел: контрольная сумма совпадает ... Ok"),
                           QStringLiteral("Пробное восстановление базы из архива ..."),
                           QStringLiteral("Пробная база восстановлена и проверена ... Ok"),
                           QStringLiteral("Закрытие окон программы ...")}));
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET where MSG starting with 'archived'")), 400);
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), 400);
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET_BK")), 150);
    EXPECT_EQ(rows(QStringLiteral("select CENA from INET where MSG = 'archived 200 продам квартиру'")), 19512345);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(live())));
    EXPECT_FALSE(QFileInfo::exists(live() + QStringLiteral(".old")));

    // An earlier version's whole plain archive restores after "Да".
    addAds(dm1->inData, "INET", 5, QStringLiteral("live"));
    restore(QStringLiteral("plain.arc"), {QMessageBox::Yes});
    ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
    EXPECT_TRUE(ui->messages[0].text.contains(question));
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."));
    // After "Да" nothing claims the archive was proven whole: only the trial
    // database was.
    EXPECT_EQ(lines(r.lbMsg).mid(0, 4),
              (QStringList{QStringLiteral("Проверка архива ..."),
                           QStringLiteral("Целостность архива проверить нельзя: восстановление по ответу «Да»."),
                           QStringLiteral("Пробное восстановление базы из архива ..."),
                           QStringLiteral("Пробная база восстановлена и проверена ... Ok")}))
        << lines(r.lbMsg).join('\n').toStdString();
    for (const QString &l : lines(r.lbMsg))
        EXPECT_FALSE(l.startsWith(QStringLiteral("Архив проверен")) || l.startsWith(QStringLiteral("Архив цел")))
            << l.toStdString();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), 400);
    EXPECT_EQ(rows(QStringLiteral("select CENA from INET where MSG = 'archived 200 продам квартиру'")), 19512345);
}

// An archive changed on disk after it was proven, while the database
// service reads it, is refused: the restore takes only the bytes it proved.
TEST_F(BackupRestore, ArchiveChangedDuringTheRestoreIsRefused)
{
    addAds(dm1->inData, "INET", 400, QStringLiteral("archived"));
    QListWidget log;
    ASSERT_TRUE(MakeBackup(&log)) << ui->messageTexts().join('\n').toStdString();
    const QString arc = BackupFileForToday();
    const int text = readFile(arc).indexOf("archived 399 ");
    ASSERT_GT(text, 100000);
    addAds(dm1->inData, "INET", 5, QStringLiteral("live"));
    const QByteArray before = fileHash(live());
    bool changed = false;
    BackupStepHook = [&](const QString &step) {
        if (step != QLatin1String("trial") || changed)
            return;
        changed = true;
        QFile f(arc);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(text + 9);
        f.write("8");   // "archived 899"
    };
    EXPECT_FALSE(RestoreDatabase(arc, &log));
    EXPECT_TRUE(changed);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("Архив изменился во время восстановления")))
        << ui->messages[0].text.toStdString();
    expectUntouched(before, 405, QStringLiteral("changed"));
}

namespace {
const char *kFullDiskChildVariable = "VELMORA_BACKUP_FULL_DISK_CHILD";
} // namespace

// The backups of the test below, in a mount namespace of its own: a small
// file system over the archives' folder of the program folder given, an
// archive made there, then the disk full from the start and full half-way
// through the next archive, then room again.
TEST(BackupFullDiskChild, Run)
{
    const QString dir = qEnvironmentVariable(kFullDiskChildVariable);
    if (dir.isEmpty())
        GTEST_SKIP() << "started by the full-disk test only";
    ResetGlobals();
    ProgramPath = dir;
    BackupFolderOverride = dir + QStringLiteral("Backup_TAVO");
    UserCity = QStringLiteral("Москва");
    const QString folder = BackupFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!ownmount::Mount(folder, QStringLiteral("size=2m")))
        return;
    ScriptedSeams ui;
    dm1 = new Tdm1;
    const auto closeDatabase = qScopeGuard([] {
        delete dm1;
        dm1 = nullptr;
    });
    try {
        dm1->Open(LocalDatabaseFile());
    } catch (const DbError &e) {
        FAIL() << e.text().toStdString();
    }

    addAds(dm1->inData, "INET", 300, QStringLiteral("archived"));
    {
        QListWidget log;
        ASSERT_TRUE(MakeBackup(&log)) << ui.messageTexts().join('\n').toStdString();
    }
    const QString arc = BackupFileForToday();
    const QByteArray archive = readFile(arc);
    const QByteArray check = readFile(ArchiveCheckFile(arc));
    ASSERT_GT(archive.size(), 50000);
    ASSERT_LT(archive.size(), 700 * 1024);
    addAds(dm1->inData, "INET", 300, QStringLiteral("live"));

    const QString filler = folder + QStringLiteral("filler");
    for (const qint64 room : {qint64(0), qint64(archive.size() / 2)}) {
        SCOPED_TRACE(room);
        // The file system filled up to the room left.
        QFile::remove(filler);
        {
            struct statvfs st {};
            ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &st), 0);
            qint64 left = qint64(st.f_bavail) * qint64(st.f_frsize) - room;
            QFile f(filler);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(64 * 1024, 'f');
            while (left > 0 && f.write(block.constData(), qMin<qint64>(left, block.size())) > 0)
                left -= block.size();
        }
        ui.messages.clear();
        TfBackupDB w;
        w.BitBtn1Click();
        ASSERT_EQ(ui.messages.size(), 1) << lines(w.lbMsg).join('\n').toStdString();
        EXPECT_TRUE(ui.messages[0].text.startsWith(
            QStringLiteral("Резервная копия не создана.\nНа диске закончилось место. Освободите место на диске и "
                           "повторите.")))
            << ui.messages[0].text.toStdString();
        // The system's own reason below it, in Russian.
        EXPECT_TRUE(ui.messages[0].text.endsWith(QStringLiteral("\nНет свободного места на устройстве")))
            << ui.messages[0].text.toStdString();
        EXPECT_FALSE(ui.messages[0].text.contains(QStringLiteral("Unknown error")));
        EXPECT_EQ(lines(w.lbMsg).last(), QStringLiteral("Ошибка. Резервная копия не создана."));
        EXPECT_TRUE(readFile(arc) == archive);
        EXPECT_EQ(readFile(ArchiveCheckFile(arc)), check);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({QFileInfo(arc).fileName(), QFileInfo(ArchiveCheckFile(arc)).fileName(),
                               QStringLiteral("filler")}));
    }

    // With room again the backup goes through.
    QFile::remove(filler);
    ui.messages.clear();
    QListWidget log;
    EXPECT_TRUE(MakeBackup(&log)) << ui.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(readFile(ArchiveCheckFile(arc)).contains("\nrows INET 600\n"));
}

// A backup into a file system that fills up says so, and leaves today's
// earlier archive and its check file as they were, and nothing else: with
// the disk full from the start, and full half-way through the archive. The
// small file system is mounted in a mount namespace of the child's own
// (unshare -m) that makes the backups, gone with it however it ends;
// mounting needs root, as the tests run in CI.
TEST_F(BackupRestore, FullDiskKeepsTheEarlierArchive)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the archives needs root";
    // The child takes the database over (the embedded engine holds the file).
    dm1->Close();
    OWNMOUNT_RUN_CHILD(QStringLiteral("BackupFullDiskChild.Run"), kFullDiskChildVariable, dir, 300000);
    // Nothing of it here: the archives went to the child's file system only,
    // from this program folder's database.
    EXPECT_TRUE(QDir(BackupFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(BackupFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    dm1->Open(live());
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET")), 600);
}

// The program's other windows close, the ordinary way, once the archive is
// proven and before the restored database takes the live one's place: no
// list then shows rows the restored database does not have. A window that
// will not close (changes the agent keeps) stops the restore with the live
// database as it was.
TEST_F(BackupRestore, OtherWindowsCloseBeforeTheRestoredDatabaseTakesItsPlace)
{
    for (const char *tel : {"0501000001", "0501000002", "0501000003"})
        sql(QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {QString::fromLatin1(tel)});
    {
        QListWidget log;
        ASSERT_TRUE(MakeBackup(&log)) << ui->messageTexts().join('\n').toStdString();
    }
    sql(QStringLiteral("delete from POSREDNIK"));
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0509999999')"));

    // A card whose changes are kept: its close is refused while keep is set.
    class Card : public QWidget {
    public:
        bool keep = true;

    protected:
        void closeEvent(QCloseEvent *e) override
        {
            if (keep)
                e->ignore();
            else
                QWidget::closeEvent(e);
        }
    };
    // The main window is not shown (that would run the start): the list
    // reads its rows as its showing would.
    TMainForm form;
    MainForm = &form;
    form.N44Click();
    ASSERT_NE(fTelPosrednik, nullptr);
    QPointer<TfTelPosrednik> list = fTelPosrednik;
    list->FormShow();
    EXPECT_EQ(list->qTel->rowCount(), 1);
    QPointer<Card> card = new Card;
    card->setWindowTitle(QStringLiteral("Карточка объекта"));
    form.AddChild(card);
    form.ShowChild(card);
    form.N34Click();
    ASSERT_NE(fRestoreDB, nullptr);
    TfRestoreDB *r = fRestoreDB;
    r->ListBox1->findItems(QFileInfo(BackupFileForToday()).fileName(), Qt::MatchExactly).value(0)->setSelected(true);

    const QByteArray before = fileHash(live());
    r->BitBtn1Click();
    ASSERT_EQ(ui->messages.size(), 1) << lines(r->lbMsg).join('\n').toStdString();
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("Окно «Карточка объекта» не закрылось")))
        << ui->messages[0].text.toStdString();
    expectUntouched(before, 0, QStringLiteral("a window kept open"));
    EXPECT_EQ(rows(QStringLiteral("select count(*) from POSREDNIK")), 1);
    EXPECT_TRUE(card);

    ui->messages.clear();
    card->keep = false;
    r->BitBtn1Click();
    EXPECT_EQ(lines(r->lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << ui->messageTexts().join('\n').toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list);
    EXPECT_FALSE(card);
    EXPECT_EQ(fTelPosrednik, nullptr);
    ASSERT_EQ(form.mdiArea->subWindowList().size(), 1);
    EXPECT_EQ(form.mdiArea->subWindowList().first()->widget(), r);
    // Opened again, the list shows the restored rows.
    form.N44Click();
    ASSERT_NE(fTelPosrednik, nullptr);
    fTelPosrednik->FormShow();
    EXPECT_EQ(fTelPosrednik->qTel->rowCount(), 3);
    MainForm = nullptr;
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
                QString &output, const std::function<void()> &beforeKill = {})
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
    if (reached && beforeKill)
        beforeKill();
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

// A backup killed while the archive streams in, or once its closing line is
// written, leaves today's earlier archive and its check file as they were
// (and the agent's own copies beside them, whatever their suffix);
// killed after the archive took its place, before its check file was
// written, it leaves the new archive alone, which proves itself and restores
// without a question.
TEST_F(KilledRuns, BackupKilledWhileWriting)
{
    prepare();
    const QString arc = BackupFileForToday();
    const QByteArray archive = readFile(arc);
    const QByteArray check = readFile(ArchiveCheckFile(arc));
    // The temporary archive a backup writes beside today's: hidden, with
    // the program's mark.
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.velmora-") + QRegularExpression::escape(QFileInfo(arc).fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    auto folder = [] { return QDir(BackupFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    auto temporaries = [&] { return folder().filter(temporary); };
    // The agent's own copies beside the archives: no clean-up takes them for
    // a killed backup's.
    const QString arcName = QFileInfo(arc).fileName();
    const QString checkName = QFileInfo(ArchiveCheckFile(arc)).fileName();
    const QStringList copies{arcName + QStringLiteral(".backup"), arcName + QStringLiteral(".copy01"),
                             checkName + QStringLiteral(".old001"), arcName + QStringLiteral(".Ab12Cd"),
                             checkName + QStringLiteral(".zZ9yY8"), QStringLiteral("baza_mos_2020-01-01.arc.Qw12Er")};
    for (const QString &c : copies)
        writeFile(BackupFolder() + c, c.toUtf8());
    QStringList whole = QStringList{arcName, checkName} + copies;
    whole.sort();
    auto copiesIntact = [&] {
        for (const QString &c : copies)
            EXPECT_EQ(readFile(BackupFolder() + c), c.toUtf8()) << c.toStdString();
    };
    for (const char *step : {"backup", "sealed"}) {
        SCOPED_TRACE(step);
        QString out;
        // While the child writes, its temporary archive is its own: the
        // clean-up of a start (another program's) leaves it.
        int whileWriting = -1;
        QStringList heldThen;
        ASSERT_TRUE(killAtStep(dir, QStringLiteral("backup"), QString(), QString::fromLatin1(step), out, [&] {
            whileWriting = RemoveKilledBackupFiles();
            heldThen = temporaries();
        })) << out.toStdString();
        EXPECT_EQ(whileWriting, 0);
        EXPECT_EQ(heldThen.size(), 1) << folder().join(' ').toStdString();
        EXPECT_EQ(readFile(arc), archive);
        EXPECT_EQ(readFile(ArchiveCheckFile(arc)), check);
        EXPECT_EQ(QDir(BackupFolder()).entryList({QStringLiteral("*.arc")}, QDir::Files),
                  QStringList{QFileInfo(arc).fileName()});
        // Killed, it left the file; the next start removes it, and only it.
        EXPECT_EQ(temporaries(), heldThen);
        EXPECT_EQ(RemoveKilledBackupFiles(), 1);
        EXPECT_EQ(folder(), whole);
        EXPECT_EQ(readFile(arc), archive);
        EXPECT_EQ(readFile(ArchiveCheckFile(arc)), check);
        copiesIntact();
    }
    // Or the next backup, when no start came between.
    {
        QString out;
        ASSERT_TRUE(killAtStep(dir, QStringLiteral("backup"), QString(), QStringLiteral("backup"), out))
            << out.toStdString();
        ASSERT_EQ(temporaries().size(), 1);
        dm1->Open(live());
        QListWidget log;
        ASSERT_TRUE(MakeBackup(&log)) << ui->messageTexts().join('\n').toStdString();
        EXPECT_EQ(folder(), whole);
        copiesIntact();
        const QByteArray again = readFile(arc);
        EXPECT_TRUE(again.startsWith(kArchiveHeader));
        dm1->Close();
        // The earlier archive back for the rest of the test.
        writeFile(arc, archive);
        writeFile(ArchiveCheckFile(arc), check);
    }
    // And the archive still restores.
    const auto found = reopen();
    EXPECT_EQ(found, qMakePair(qint64(0), qint64(12)));
    QListWidget log;
    ASSERT_TRUE(RestoreDatabase(arc, &log)) << ui->messageTexts().join('\n').toStdString();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET where MSG starting with 'archived'")), 30);

    // Killed after the new archive took the place of the earlier one.
    sql(QStringLiteral("delete from INET"));
    addAds(dm1->inData, "INET", 12, QStringLiteral("live"));
    dm1->Close();
    QString out;
    ASSERT_TRUE(killAtStep(dir, QStringLiteral("backup"), QString(), QStringLiteral("committed"), out))
        << out.toStdString();
    EXPECT_NE(readFile(arc), archive);
    EXPECT_FALSE(QFileInfo::exists(ArchiveCheckFile(arc)));
    EXPECT_EQ(reopen(), qMakePair(qint64(0), qint64(12)));
    sql(QStringLiteral("delete from INET"));
    ui->messages.clear();
    ASSERT_TRUE(RestoreDatabase(arc, &log)) << ui->messageTexts().join('\n').toStdString();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from INET where MSG starting with 'live'")), 12);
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
    const QString local = QStringLiteral("localhost/%1").arg(served.server.server->port());

    BackupFolderOverride = dir + QStringLiteral("home/Backup_TAVO");
    UserCity = QStringLiteral("Москва");
    ScriptedSeams ui;
    dm1 = new Tdm1;
    dm1->Password = password;
    dm1->Open(local + QLatin1Char(':') + file);
    addAds(dm1->inData, "INET", 40, QStringLiteral("archived"));

    TfBackupDB w;
    w.BitBtn1Click();
    const QStringList log = lines(w.lbMsg);
    EXPECT_TRUE(log.contains(QStringLiteral("Сервер:") + local)) << log.join('\n').toStdString();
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
    EXPECT_EQ(dm1->DatabaseName(), local + QLatin1Char(':') + file);
    EXPECT_EQ(count(dm1->inData, QStringLiteral("select count(*) from INET")), 40);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(file)));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".old")));

    // A second workstation reaches the database through the server too.
    Tdm1 second(nullptr, QStringLiteral("workstation2"));
    second.Password = password;
    second.Open(served.server.host + QLatin1Char(':') + file);
    EXPECT_EQ(count(second.inData, QStringLiteral("select count(*) from INET")), 40);
    second.Close();

    // The server stops answering (stopped half-way) just before the restore
    // shuts the database down: the shut-down gives up within the program's
    // limit and says so, not that someone still uses the database; nothing
    // has changed once the server answers again.
    {
        const int keep = fbattach::ConnectLimitSeconds;
        fbattach::ConnectLimitSeconds = 1;
        const qint64 pid = served.server.server->pid();
        ASSERT_GT(pid, 0);
        const auto resume = qScopeGuard([pid, keep] {
            ::kill(pid_t(pid), SIGCONT);
            fbattach::ConnectLimitSeconds = keep;
        });
        ui.messages.clear();
        QListWidget log;
        QElapsedTimer stopped;
        EXPECT_FALSE(RestoreDatabase(arc.filePath(), &log, [pid, &stopped] {
            dm1->Close();   // its detach would wait for the stopped server
            stopped.start();
            return ::kill(pid_t(pid), SIGSTOP) == 0 ? QString() : QStringLiteral("not stopped");
        }));
        // Far above the limit, far below the engine's own three minutes.
        ASSERT_TRUE(stopped.isValid());
        EXPECT_LT(stopped.elapsed(), 60000);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].text.startsWith(QStringLiteral("Восстановление не выполнено. Текущая база не изменена.\n")
                                                   + ServerDidNotAnswerText(1)))
            << ui.messages[0].text.toStdString();

        // A backup while the server is held silent (an action of its own) is
        // answered at once.
        ui.messages.clear();
        QListWidget backupLog;
        QElapsedTimer answered;
        answered.start();
        bool backedUp = true;
        RunDispatched([&] { backedUp = MakeBackup(&backupLog); });
        EXPECT_FALSE(backedUp);
        EXPECT_LT(answered.elapsed(), 2000);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].text.startsWith(
            QStringLiteral("Резервная копия не создана.\nСервер базы данных не отвечает")))
            << ui.messages[0].text.toStdString();

        // The server answers again; it stops while the backup's stream
        // comes: the stream is given up once, at the limit, with the event
        // loop going on meanwhile; the archive is not made, and today's
        // archive made before stays as it was.
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        while (dbwatch::Silent(local + QLatin1Char(':') + file))
            QTest::qWait(50);
        dm1->Open(local + QLatin1Char(':') + file);
        const QByteArray earlier = readFile(BackupFileForToday());
        bool stoppedInStream = false;
        QElapsedTimer sinceStop;
        LoopGap gap;   // from the stop to the box
        BackupStepHook = [pid, &stoppedInStream, &sinceStop, &gap](const QString &name) {
            if (name != QLatin1String("backup") || stoppedInStream)
                return;
            stoppedInStream = ::kill(pid_t(pid), SIGSTOP) == 0;
            sinceStop.start();
            gap.start();
        };
        const auto noHook = qScopeGuard([] { BackupStepHook = nullptr; });
        ui.messages.clear();
        ui.onMessage = [&gap](const ShownMessage &) { gap.stop(); };
        bool rescued = false;
        {
            Rescue rescue([pid] { ::kill(pid_t(pid), SIGCONT); });
            RunDispatched([&] { backedUp = MakeBackup(&backupLog); });
            rescued = rescue.fired();
        }
        ui.onMessage = nullptr;
        EXPECT_FALSE(backedUp);
        EXPECT_FALSE(rescued) << "the backup waited for the server to come back";
        ASSERT_TRUE(stoppedInStream);
        EXPECT_LT(sinceStop.elapsed(), dbwatch::LimitMs() + 2000);
        EXPECT_LT(gap.largestMs(), 300);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].text.startsWith(
            QStringLiteral("Резервная копия не создана.\nСервер базы данных не ответил за 1 с")))
            << ui.messages[0].text.toStdString();
        EXPECT_EQ(readFile(BackupFileForToday()), earlier);
        dm1->Close();
    }
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(file)));
    // The server did not answer within the limit: the program attaches again
    // once an attachment tried in the background has its answer.
    for (QElapsedTimer waited; !waited.isValid() || waited.elapsed() < 60000;) {
        if (!waited.isValid())
            waited.start();
        if (!dbwatch::Silent(local + QLatin1Char(':') + file))
            break;
        QTest::qWait(50);
    }
    EXPECT_FALSE(dbwatch::Silent(local + QLatin1Char(':') + file));
    dm1->Open(local + QLatin1Char(':') + file);
    EXPECT_EQ(count(dm1->inData, QStringLiteral("select count(*) from INET")), 40);

    delete dm1;
    dm1 = nullptr;
    BackupFolderOverride.clear();
    ResetGlobals();
}

// A backup or a restore whose stream goes silent half-way: the link to the
// server held once some of the stream passed, new connections passing (the
// server stops answering that connection alone) or held as well (a frozen
// server, a cut link). With the program's own limit, the run is given up
// once, at the limit, and says so in one box; the window is painted and
// answers meanwhile; today's earlier archive and the live database stay as
// they were.
TEST(BackupServer, AStreamGoneSilentIsGivenUpOnceWithTheWindowAnswering)
{
    ServedProgramFolder served;
    if (served.server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << served.server.reason().toStdString();
    ASSERT_EQ(served.server.outcome, LocalServer::Outcome::Ready) << served.server.reason().toStdString();
    ASSERT_EQ(fbattach::ConnectLimitSeconds, 10) << "the program's own limit";
    Relay relay(served.server.server->port());
    ASSERT_GT(relay.port(), 0);
    const QString &dir = served.dir, &file = served.file;
    const QString name = relay.host() + QLatin1Char(':') + file;

    BackupFolderOverride = dir + QStringLiteral("home/Backup_TAVO");
    UserCity = QStringLiteral("Москва");
    const auto reset = qScopeGuard([] {
        BackupStepHook = nullptr;
        delete dm1;
        dm1 = nullptr;
        BackupFolderOverride.clear();
        ResetGlobals();
    });
    ScriptedSeams ui;
    dm1 = new Tdm1;
    dm1->Password = served.server.password;
    dm1->Open(name);
    addAds(dm1->inData, "INET", 40, QStringLiteral("archived"));
    {
        TfBackupDB w;
        w.show();
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
        ASSERT_EQ(lines(w.lbMsg).last(), BackupFileForToday()) << ui.messageTexts().join('\n').toStdString();
    }
    const QString arc = BackupFileForToday();
    const QByteArray earlier = readFile(arc);
    const qint64 inet = count(dm1->inData, QStringLiteral("select count(*) from INET"));
    ASSERT_EQ(inet, 40);

    const struct {
        const char *name;
        bool restore;
        bool newOnesPass;
        int stallAt;   // the stream's step (a block received, a block to send) at which the link holds
    } cases[] = {
        {"backup, new connections pass", false, true, 1},
        {"backup, new connections held too", false, false, 1},
        {"restore, new connections pass", true, true, 2},
        {"restore, new connections held too", true, false, 2},
    };
    // The link back, and the program knows that the server answers (a try
    // in the background gets through within a second or two).
    const auto linkBack = [&relay, &name] {
        relay.release();
        QElapsedTimer back;
        back.start();
        while (dbwatch::Silent(name) && back.elapsed() < 60000)
            QTest::qWait(50);
        return !dbwatch::Silent(name);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(linkBack());

        QElapsedTimer clock;
        clock.start();
        qint64 stalledAt = -1, boxAt = -1;
        int steps = 0;
        LoopGap gap;
        // The window of the run, and whether it took the agent's close while
        // the run waited.
        QPointer<QWidget> window;
        QList<bool> closed;
        BackupStepHook = [&](const QString &step) {
            if (step != QLatin1String(c.restore ? "trial" : "backup") || stalledAt >= 0 || ++steps < c.stallAt)
                return;
            if (c.newOnesPass)
                relay.holdOpen();
            else
                relay.hold();
            stalledAt = clock.elapsed();
            // The window's loop, from the stall to the box.
            gap.start();
            // The agent closes it (its frame asks it, as a click on the
            // frame's close does).
            QTimer::singleShot(500, window, [&] {
                QCloseEvent close;
                QCoreApplication::sendEvent(window, &close);
                closed << close.isAccepted();
            });
        };
        ui.messages.clear();
        ui.onMessage = [&](const ShownMessage &) {
            if (boxAt < 0)
                boxAt = clock.elapsed();
            gap.stop();
        };
        bool rescued = false;
        {
            Rescue rescue([&relay] { relay.release(); });
            if (c.restore) {
                TfRestoreDB r;
                window = &r;
                r.show();
                r.ListBox1->findItems(QFileInfo(arc).fileName(), Qt::MatchExactly).value(0)->setSelected(true);
                QTest::mouseClick(r.BitBtn1, Qt::LeftButton);
                EXPECT_NE(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."));
            } else {
                TfBackupDB w;
                window = &w;
                w.show();
                QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
                EXPECT_NE(lines(w.lbMsg).last(), arc);
            }
            rescued = rescue.fired();
        }
        BackupStepHook = nullptr;
        ui.onMessage = nullptr;
        EXPECT_FALSE(rescued) << "the run waited for the link to come back";
        ASSERT_GE(stalledAt, 0) << "the stream never passed its step " << c.stallAt;
        ASSERT_EQ(ui.messages.size(), 1) << ui.messageTexts().join('\n').toStdString();
        const QString head = c.restore ? QStringLiteral("Восстановление не выполнено. Текущая база не изменена.\n")
                                       : QStringLiteral("Резервная копия не создана.\n");
        EXPECT_TRUE(ui.messages[0].text.startsWith(head)) << ui.messages[0].text.toStdString();
        // Once, at the limit: far below two limits, whatever the machine.
        EXPECT_LT(boxAt - stalledAt, dbwatch::LimitMs() + 2000) << ui.messages[0].text.toStdString();
        EXPECT_LT(gap.largestMs(), 300);
        // Closed while the run waited: refused, the run goes on to its end.
        EXPECT_EQ(closed, QList<bool>{false});
        EXPECT_EQ(readFile(arc), earlier);
        EXPECT_FALSE(QFileInfo::exists(TrialFolder(file)));
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".old")));
    }
    ASSERT_TRUE(linkBack());
    EXPECT_EQ(count(dm1->inData, QStringLiteral("select count(*) from INET")), inet);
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
                 {"localhost/3051:/srv/x.fdb", false},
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

// A database server that takes the connection and never answers (stopped
// half-way, a cut network) held every call of its service manager for the
// engine's three-minute time-out: the backup, the restore, the check of the
// restored database, the shut-down and the way back online. Each now gives up
// within the program's limit, and the windows say so in the words the program
// uses for any server that does not answer (at once, once it is held silent).
TEST_F(BackupRestore, ServerThatNeverAnswersIsGivenUpWithinTheLimit)
{
    QListWidget log;
    ASSERT_TRUE(MakeBackup(&log)) << ui->messageTexts().join('\n').toStdString();
    const QString arc = BackupFileForToday();
    const QString file = live();

    QTcpServer silent;   // the kernel completes the connections; nobody answers them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const int keep = fbattach::ConnectLimitSeconds;
    fbattach::ConnectLimitSeconds = 2;
    const auto restoreLimit = qScopeGuard([keep] { fbattach::ConnectLimitSeconds = keep; });
    const QString server = QStringLiteral("127.0.0.1/%1").arg(silent.serverPort());
    const QString notAnswered = ServerDidNotAnswerText(2);
    // Far above the limit, far below the engine's own time-out.
    constexpr int kBoundSeconds = 60;

    // Each call on a service manager of its own, all at once.
    const FbServiceTarget target{server};
    const struct {
        const char *name;
        std::function<void(FbServices &)> call;
    } calls[] = {
        {"backup", [&](FbServices &s) { s.Backup(file, [](const QByteArray &) { return true; }); }},
        {"restore", [&](FbServices &s) { s.Restore([](int) { return QByteArray(); }, file + ".new", false); }},
        {"validate", [&](FbServices &s) { s.Validate(file); }},
        {"shutdown", [&](FbServices &s) { s.Shutdown(file); }},
        {"online", [&](FbServices &s) { s.Online(file); }},
    };
    std::vector<std::future<DbError>> ended;
    for (const auto &c : calls)
        ended.push_back(std::async(std::launch::async, [&target, call = c.call]() -> DbError {
            try {
                FbServices svc(target, QStringLiteral("SYSDBA"), QStringLiteral("x"));
                call(svc);
            } catch (const DbError &e) {
                return e;
            }
            return DbError(QStringLiteral("(no failure)"), DbFault::Other);
        }));
    for (size_t i = 0; i < ended.size(); ++i) {
        ASSERT_EQ(ended[i].wait_for(std::chrono::seconds(kBoundSeconds)), std::future_status::ready) << calls[i].name;
        const DbError failure = ended[i].get();
        EXPECT_EQ(ServiceFailureAdvice(failure), notAnswered) << calls[i].name << ": " << failure.text().toStdString();
        EXPECT_FALSE(HasProgramsOwnEnglish(failure.text())) << calls[i].name << ": " << failure.text().toStdString();
    }

    // The windows' backup and restore, and the end of a restore that was cut
    // off, as the program's start runs it.
    dm1->Close();
    dm1->inData.setDatabaseName(server + QLatin1Char(':') + file);
    ui->messages.clear();
    QElapsedTimer took;
    took.start();
    // Each an action of its own, as the agent's.
    bool done = true;
    RunDispatched([&] { done = MakeBackup(&log); });
    EXPECT_FALSE(done);
    RunDispatched([&] { done = RestoreDatabase(arc, &log); });
    EXPECT_FALSE(done);
    ASSERT_TRUE(QDir().mkpath(TrialFolder(file)));
    FinishInterruptedRestore(server + QLatin1Char(':') + file, dm1->Password);
    EXPECT_LT(took.elapsed(), 3 * kBoundSeconds * 1000);
    EXPECT_FALSE(QFileInfo::exists(TrialFolder(file)));
    // The server held silent by then: each is answered at once.
    const QStringList heads = {QStringLiteral("Резервная копия не создана.\n"),
                               QStringLiteral("Восстановление не выполнено. Текущая база не изменена.\n")};
    ASSERT_EQ(ui->messages.size(), heads.size()) << ui->messageTexts().join('\n').toStdString();
    for (int i = 0; i < heads.size(); ++i) {
        EXPECT_TRUE(ui->messages[i].text.startsWith(heads[i] + kServerNotAnswering))
            << ui->messages[i].text.toStdString();
        // The engine's part below is the client library's own.
        EXPECT_FALSE(HasProgramsOwnEnglish(ui->messages[i].text)) << ui->messages[i].text.toStdString();
    }
}
