#include "app/backup.h"
#include "app/dm000.h"
#include "app/fbservices.h"
#include "app/globals.h"
#include "app/statistic.h"
#include "support/db_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QRegularExpression>

class Upkeep : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        BackupFolderOverride = dir + QStringLiteral("Backup_TAVO");
        UserCity = QStringLiteral("Москва");
    }
    void TearDown() override
    {
        BackupFolderOverride.clear();
        DbTest::TearDown();
    }
    QStringList lines(QListWidget *l)
    {
        QStringList r;
        for (int i = 0; i < l->count(); ++i)
            r << l->item(i)->text();
        return r;
    }
    int inetRows() { return scalar("select count(*) from INET").toInt(); }
};

TEST(UpkeepNames, ArchiveNameAndServiceTarget)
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
TEST_F(Upkeep, BackupThenRestoreBringsTheArchiveBack)
{
    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'before', 'now')");
    const int before = inetRows();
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

    // A second backup the same day replaces the archive.
    w.BitBtn1Click();
    EXPECT_EQ(lines(w.lbMsg).last(), BackupFileForToday());

    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'after', 'now')");
    EXPECT_EQ(inetRows(), before + 1);

    TfRestoreDB r;
    ASSERT_EQ(r.ListBox1->count(), 1);
    r.BitBtn1Click();
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("Выберите архив для восстановления."));
    r.ListBox1->item(0)->setSelected(true);
    r.BitBtn1Click();
    EXPECT_EQ(lines(r.lbMsg).last(), QStringLiteral("База восстановлена. Можете начинать работу."))
        << lines(r.lbMsg).join('\n').toStdString() << ui->messageTexts().join('\n').toStdString();
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(inetRows(), before);
    EXPECT_FALSE(QFileInfo::exists(RestoreCheckFile()));
    EXPECT_TRUE(r.BitBtn1->isEnabled());
}

// A corrupt or missing archive leaves the live database as it was, connected.
TEST_F(Upkeep, BrokenArchiveLeavesTheLiveDatabase)
{
    sql("insert into INET (ID, MSG, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'live', 'now')");
    const int before = inetRows();
    QDir().mkpath(BackupFolder());
    {
        QFile f(BackupFolder() + "baza_mos_2024-03-05.arc");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(70000, 'x'));
    }
    QListWidget log;
    EXPECT_FALSE(RestoreDatabase(BackupFolder() + "baza_mos_2024-03-05.arc", &log));
    EXPECT_FALSE(RestoreDatabase(BackupFolder() + "missing.arc", &log));
    ASSERT_TRUE(dm1->Connected());
    EXPECT_EQ(inetRows(), before);
    EXPECT_FALSE(QFileInfo::exists(RestoreCheckFile()));
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("Текущая база не изменена")));
}

// The offer at exit: "Да" makes the archive and closes the dialog.
TEST_F(Upkeep, ExitOfferYesMakesTheArchive)
{
    TfBackUpCloseForm::CloseDelayMs = 0;
    TfBackUpCloseForm dlg;
    dlg.bbYesClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(BackupFileForToday()).size() > 0);
    EXPECT_TRUE(lines(dlg.lbMsg).contains(QStringLiteral("Копия успешно создана.")));
}

TEST(UpkeepPeriods, MonthIsACalendarMonth)
{
    const QList<QDate> s = StatisticPeriodStarts(QDate(2024, 3, 31));
    EXPECT_EQ(s, (QList<QDate>{QDate(2024, 3, 31), QDate(2024, 3, 28), QDate(2024, 3, 24), QDate(2024, 2, 29)}));
}

namespace {
// The cells of the row whose label cell is the given text.
QStringList rowCells(const QString &page, const QString &label)
{
    const QStringList ls = page.split('\n');
    const int at = ls.indexOf(QStringLiteral("<tr><td class=n>") + label + QStringLiteral("</td>"));
    if (at < 0)
        return {};
    QStringList cells;
    for (int i = at + 1; i < at + 6; ++i) {
        QString c = ls[i];
        c.remove(QRegularExpression("<[^>]*>"));
        cells << c;
    }
    return cells;
}
} // namespace

TEST_F(Upkeep, StatisticsOfAnEmptyDatabaseAndOfToday)
{
    const QDate today = QDate::currentDate();
    QString page = BuildStatisticsPage(dm1->inData, today, "t");
    EXPECT_EQ(rowCells(page, "Объявлений Продажа"), QStringList({"0", "0", "0", "0", "0"}));
    EXPECT_EQ(rowCells(page, "МО Клиенты не в архиве"), QStringList({"0", "0", "0", "0", "0"}));
    EXPECT_TRUE(page.contains("<td>-</td>"));
    EXPECT_TRUE(page.contains("0/0/0"));

    sql("insert into INET (ID, MSG, PR, PL, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'x', 1, ?, ?)",
        {QStringLiteral("кв"), QDateTime(today, QTime(23, 59, 59))});
    sql("insert into INET (ID, MSG, PR, PL, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'y', 1, ?, ?)",
        {QStringLiteral("дом"), QDateTime(today.addDays(-1), QTime(12, 0))});
    sql("insert into PRODAZHA (ID, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'now')");
    page = BuildStatisticsPage(dm1->inData, today, "t");
    EXPECT_EQ(rowCells(page, "Объявлений Продажа"), QStringList({"2", "1", "2", "2", "2"}));
    EXPECT_EQ(rowCells(page, "  --- квартиры").mid(0, 5), QStringList({"1", "1", "1", "1", "1"}));
    EXPECT_EQ(rowCells(page, "  --- дома"), QStringList({"1", "0", "1", "1", "1"}));
    // ARC left null still counts as not archived.
    EXPECT_EQ(rowCells(page, "МО Продажа не в архиве").first(), "1");
}

// The window keeps painting while the page builds; the waiting panel and the
// cursor come back also when the build fails.
TEST_F(Upkeep, StatisticsWindowStaysResponsiveAndRecovers)
{
    TfStatisticBase w;
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    w.Timer1Timer();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(w.wb->toPlainText().contains(QStringLiteral("Объявлений Продажа")));
    EXPECT_FALSE(w.Panel15->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    dm1->Close();
    w.Timer1Timer();
    EXPECT_FALSE(w.Panel15->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ui->messages.size(), 1);
}
