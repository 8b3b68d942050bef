/*
 * Checks the statistics page at three levels: the dates its periods start from, the counts in its
 * rows, and the window that shows it. The count test builds the page twice on one database, first
 * empty and then with inserted rows, and reads the cells back out of the HTML. The window test
 * calls the timer handler directly, once with the database open and once after closing it.
 */
#include "app/dm000.h"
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

class Upkeep : public DbTest {};


TEST(UpkeepPeriods, MonthIsACalendarMonth)
{
    // From 31 March the starts are the day itself, 3 days back (28th), 7 days back (24th) and one
    // month back; February has no 31st, so the last becomes the 29th in a leap year.
    const QList<QDate> s = StatisticPeriodStarts(QDate(2024, 3, 31));
    EXPECT_EQ(s, (QList<QDate>{QDate(2024, 3, 31), QDate(2024, 3, 28), QDate(2024, 3, 24), QDate(2024, 2, 29)}));
}

namespace {
// The cells of the row whose label cell is the given text.
QStringList rowCells(const QString &page, const QString &label)
{
    const QStringList ls = page.split('\n');
    // The whole line must match, so a label needs its exact leading spaces.
    const int at = ls.indexOf(QStringLiteral("<tr><td class=n>") + label + QStringLiteral("</td>"));
    if (at < 0)
        return {};
    QStringList cells;
    // Each cell is expected on its own line, the five directly after the label.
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

    // The last second of today must still count as today, while yesterday's row below is missing
    // only from the second cell.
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
    // This can fire only if Timer1Timer processes events while it works, since the test runs no
    // event loop itself.
    QTimer::singleShot(0, [&] { fired = true; });
    w.Timer1Timer();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(w.wb->toPlainText().contains(QStringLiteral("Объявлений Продажа")));
    EXPECT_FALSE(w.Panel15->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // With the database closed the second build fails; the single message at the end also shows
    // that the first, successful run reported nothing.
    dm1->Close();
    w.Timer1Timer();
    EXPECT_FALSE(w.Panel15->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ui->messages.size(), 1);
}
