// The download window against the fake service: a whole run, the
// duplicate control, a cut connection, cancelling and closing, bad lines,
// the receipts, the administrator's message and the list files.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adbrowsers.h"
#include "listings/adstore.h"
#include "listings/downloadinfo.h"
#include "listings/downloadlock.h"
#include "listings/feed_lines.h"
#include "phones/phonechecksql.h"
#include "platform/cp1251.h"
#include "platform/scratch.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/fb_server.h"
#include "support/own_mount.h"
#include "support/sample_data.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSqlQuery>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace feedlines;

namespace {

const QString kRed1 = QStringLiteral(
    "Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернет.");
const QString kRed2 = QStringLiteral(
    "Программа не может соеденится с web-сервером - проверьте наличие подключения к интернет.");
const QString kRedU = QStringLiteral(
    "Программа не может соединиться с веб-сервером - проверьте наличие подключения к интернету.");

const QString kInf1 = QStringLiteral("/inet_info/inf_1.php");
const QString kInf2 = QStringLiteral("/inet_info/inf_2.php");
const QString kInf4 = QStringLiteral("/inet_info/inf_4.php");
const QString kInf3 = QStringLiteral("/inet_info/inf_3.php");
const QString kReceipt1 = QStringLiteral("/inet_info/user_date_recive.php");
const QString kReceipt3 = QStringLiteral("/inet_info/user_date_recive_sutki.php");
const QString kReceipt4 = QStringLiteral("/inet_info/user_date_recive_spros.php");
const QString kMsg = QStringLiteral("/inet_info/user_msg.php");
const QString kRn = QStringLiteral("/inet_info/utils/rn.php");

class Download : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = QStringLiteral("A1B2-77");
        VersionText = QStringLiteral("1.0.0.1");
        for (auto [id, zn] : QList<QPair<int, QString>>{{7, "0"}, {8, "0"}, {9, "32"}, {10, "8"}, {16, "100"}, {17, "60"}})
            sql(QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'константа', ?)"), {id, zn});
        fake.route(QStringLiteral("/inet_info/user_info_str.php"), QStringLiteral("Доступ открыт до 31.12"));
        fake.route(kInf1, Reply({}));
        fake.route(kInf2, Reply({}));
        fake.route(kInf4, QByteArray());
        fake.route(kInf3, QByteArray());
        for (const QString &p : {kReceipt1, kReceipt3, kReceipt4})
            fake.route(p, QByteArray("ok"));
        fake.route(kMsg, QByteArray());
        fake.route(kRn, QStringLiteral("Центр\r\nПодол\r\n"));
        fake.route(QStringLiteral("/inet_info/user_info_gorod.php"), QStringLiteral("Киевская область;Киев\r\n"));
        QStringList streets;
        for (int i = 1; i <= 12; ++i)
            streets << QStringLiteral("ул. Улица %1").arg(i);
        fake.route(QStringLiteral("/inet_info/user_info_street.php"), streets.join(QStringLiteral("\r\n")));
        fake.route(QStringLiteral("/inet_info/user_www.php"), QStringLiteral("site.example\r\n"));
        w = new TfDownloadInfo;
        fDownloadInfo = w;
        w->PumpIntervalMs = 0;
    }
    void TearDown() override
    {
        for (auto f : {adbrowsers::Feed::Private, adbrowsers::Feed::NoCommission, adbrowsers::Feed::DailyRent,
                       adbrowsers::Feed::Demand})
            adbrowsers::setRefresher(f, {});
        delete w.data();
        DbTest::TearDown();
    }

    void setConst(int id, const QString &zn) { sql(QStringLiteral("update CONST set ZN=? where ID=?"), {zn, id}); }
    // table and where are fixed text of the tests; values are bound.
    int count(const QString &table, const QString &where = QString(), const QVariantList &values = {})
    {
        return scalar(QStringLiteral("select count(*) from ") + table + (where.isEmpty() ? QString() : " where " + where),
                      values)
            .toInt();
    }
    // Lines staged and not yet moved (of the feed when given).
    int staged(int feed = 0)
    {
        return scalar(QStringLiteral("select coalesce(sum(LINES), 0) from INET_STAGE_BATCH where ? = 0 or FEED = ?"),
                      {feed, feed})
            .toInt();
    }
    QStringList log() const { return w->cbMsg->toPlainText().split(QLatin1Char('\n')); }
    // Colour of the log line that reads exactly so; invalid when there is none.
    QColor colour(const QString &line) const
    {
        for (QTextBlock b = w->cbMsg->document()->begin(); b.isValid(); b = b.next())
            if (b.text() == line && b.begin() != b.end())
                return b.begin().fragment().charFormat().foreground().color();
        return {};
    }
    void expectIdle() const
    {
        EXPECT_FALSE(w->Running());
        EXPECT_TRUE(w->bbReciveInet->isEnabled());
        EXPECT_FALSE(w->sbCancelRecive->isEnabled());
        EXPECT_TRUE(w->sbClose->isEnabled());
        EXPECT_TRUE(w->Panel15->isHidden());
    }
    // Three private advertisements, the marker.
    QStringList threeLines() const
    {
        return {Inf1({"2", phonemask::mask(Phone(1)), "20", "id4810001"}),
                Inf1({"2", phonemask::mask(Phone(2)), "19", "0", "20", "id4810002"}),
                Inf1({"2", phonemask::mask(Phone(3)), "7", "1", "8", "0", "20", "id4810003"})};
    }

    FakeService fake;
    QPointer<TfDownloadInfo> w;
};

} // namespace

TEST_F(Download, NormalRunStoresLogsAndSendsTheReceipt)
{
    int privateRefreshed = 0, bkRefreshed = 0;
    adbrowsers::setRefresher(adbrowsers::Feed::Private, [&] { ++privateRefreshed; });
    adbrowsers::setRefresher(adbrowsers::Feed::NoCommission, [&] { ++bkRefreshed; });
    QStringList lines = threeLines();
    lines[0].replace(Day(1), Day(0));   // placed today
    fake.route(kInf1, Reply(lines));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    w->bbReciveInetClick();

    EXPECT_EQ(count("INET"), 3);
    // Today's advertisement arrives at the current local time, yesterday's
    // at its last second; DS is the time less constant 9 (sale) or 10 (rent).
    const QDateTime placed = scalar("select DATEINP from INET where TEL1=?", {Phone(1)}).toDateTime();
    EXPECT_GE(placed, before);
    EXPECT_LE(placed, QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(scalar("select DATEINP from INET where TEL1=?", {Phone(2)}).toDateTime(),
              QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59, 59)));
    EXPECT_LE(qAbs(scalar("select DS from INET where TEL1=?", {Phone(1)}).toDateTime().secsTo(
                  QDateTime::currentDateTime().addDays(-32))),
              5);
    EXPECT_LE(qAbs(scalar("select DS from INET where TEL1=?", {Phone(3)}).toDateTime().secsTo(
                  QDateTime::currentDateTime().addDays(-8))),
              5);
    EXPECT_EQ(count("INET", "ISOK=0"), 3);
    EXPECT_EQ(count("INET", "TEL1=? and F='0'", {Phone(2)}), 1);
    const QStringList l = log();
    EXPECT_TRUE(l.contains(QStringLiteral("  Загружено: 3 (продажа + аренда), с фото: 2"))) << w->cbMsg->toPlainText().toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА")));
    EXPECT_EQ(colour(QStringLiteral("-= ПРОДАЖА, АРЕНДА =-")), QColor(0, 0, 255));
    EXPECT_EQ(colour(QStringLiteral("  Идет загрузка в базу ...")), QColor(0, 128, 0));
    EXPECT_EQ(colour(QStringLiteral("  Загружено: 3 (продажа + аренда), с фото: 2")), QColor(255, 0, 0));
    EXPECT_EQ(colour(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА")), QColor(0, 0, 128));
    EXPECT_TRUE(l.contains(QStringLiteral("  Новой информации без комиссионных нет.")));
    EXPECT_TRUE(l.contains(QStringLiteral("  Новой информации посуточно нет.")));
    EXPECT_TRUE(l.contains(QStringLiteral("  Новой информации куплю, сниму нет.")));

    // The feed request: a multipart POST of the code, the version and its own address.
    const FakeRequest post = fake.last(kInf1);
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(post.field(QStringLiteral("SNUM")), SNUM);
    EXPECT_EQ(post.field(QStringLiteral("v")), VersionText);
    EXPECT_EQ(post.field(QStringLiteral("URL")), fake.url() + kInf1);
    ASSERT_NE(post.part(QStringLiteral("SNUM")), nullptr);
    EXPECT_EQ(post.part(QStringLiteral("SNUM"))->encoding, QStringLiteral("8bit"));
    EXPECT_EQ(fake.last(kInf2).rawQuery, QStringLiteral("SNUM=A1B2-77&v=1.0.0.1"));

    // Exactly one receipt, with the last ids of both feeds; none for the empty ones.
    ASSERT_EQ(fake.count(kReceipt1), 1);
    EXPECT_EQ(fake.last(kReceipt1).rawQuery, QStringLiteral("SNUM=A1B2-77&ID_INF1=4810003&ID_INF2=0&v=1.0.0.1"));
    EXPECT_EQ(fake.count(kReceipt3), 0);
    EXPECT_EQ(fake.count(kReceipt4), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Загрузка новой информации!"));

    // Seen numbers, lists, city; the open browser re-read, the idle one not.
    EXPECT_EQ(count("DUPLICAT"), 3);
    EXPECT_EQ(privateRefreshed, 1);
    EXPECT_EQ(bkRefreshed, 0);
    EXPECT_EQ(fake.count(kRn), 1);
    EXPECT_TRUE(QFile::exists(dir + "rn.txt"));
    EXPECT_TRUE(QFile::exists(dir + "street.txt"));
    EXPECT_FALSE(QFile::exists(dir + "www.txt"));   // ShowSourceSites is not "1"
    EXPECT_EQ(UserRegion, QStringLiteral("Киевская область"));
    EXPECT_EQ(UserCity, QStringLiteral("Киев"));
    expectIdle();
}

TEST_F(Download, DuplicateControlHoldsBackRepeatedNumbers)
{
    const QDateTime now = QDateTime::currentDateTime();
    auto existing = [&](const QString &tel, const QString &pl, int pr, int ar, int daysBack) {
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, PL, PR, AR, DATEINP, ISOK) "
                           "values (gen_id(GEN_OBJ_ID, 1), 'Прежнее объявление', ?, ?, ?, ?, ?, 0)"),
            {tel, pl, pr, ar, now.addDays(-daysBack)});
    };
    existing(Phone(1), QStringLiteral("кв"), 1, 0, 10);    // counts for sale
    existing(Phone(2), QStringLiteral("кв"), 1, 0, 150);   // too old for constant 16
    existing(Phone(3), QStringLiteral("дом"), 1, 0, 10);   // another type
    existing(Phone(4), QStringLiteral("кв"), 0, 1, 30);    // counts for rent
    setConst(7, QStringLiteral("1"));
    setConst(8, QStringLiteral("1"));
    fake.route(kInf1, Reply({Inf1({"2", phonemask::mask(Phone(1)), "20", "id4810011"}),
                             Inf1({"2", phonemask::mask(Phone(2)), "20", "id4810012"}),
                             Inf1({"2", phonemask::mask(Phone(3)), "20", "id4810013"}),
                             Inf1({"2", phonemask::mask(Phone(4)), "7", "1", "8", "0", "20", "id4810014"}),
                             // Two new lines of one number: the second is a repeat of the first.
                             Inf1({"2", phonemask::mask(Phone(5)), "20", "id4810015"}),
                             Inf1({"2", phonemask::mask(Phone(5)), "20", "id4810016"})}));

    w->bbReciveInetClick();

    EXPECT_EQ(count("INET", "TEL1=?", {Phone(1)}), 1);
    EXPECT_EQ(count("INET", "TEL1=?", {Phone(2)}), 2);
    EXPECT_EQ(count("INET", "TEL1=?", {Phone(3)}), 2);
    EXPECT_EQ(count("INET", "TEL1=?", {Phone(4)}), 1);
    EXPECT_EQ(count("INET", "TEL1=?", {Phone(5)}), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("  Дубликатов продажа: 2 (согласно константе №7)")));
    EXPECT_TRUE(log().contains(QStringLiteral("  Дубликатов аренда: 1 (согласно константе №8)")));
    // Every line counts as received: the receipt moves on.
    EXPECT_EQ(fake.last(kReceipt1).query(QStringLiteral("ID_INF1")), QStringLiteral("4810016"))
        << w->cbMsg->toPlainText().toStdString();
    // Held-back lines' numbers were seen all the same; OLD marks the known number.
    EXPECT_EQ(count("DUPLICAT"), 6);
    EXPECT_EQ(count("INET", "TEL1=? and OLD=1", {Phone(2)}), 0);   // its old ad is five months back
    EXPECT_EQ(count("INET", "TEL1=? and OLD=1", {Phone(3)}), 1);

    // With constant 7 at 0 the same sale line is stored.
    setConst(7, QStringLiteral("0"));
    fake.route(kInf1, Reply({Inf1({"2", phonemask::mask(Phone(1)), "20", "id4810017"})}));
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET", "TEL1=?", {Phone(1)}), 2);
}

TEST_F(Download, ConnectionCutInTheNoCommissionFeedKeepsTheRowsAndSendsNothing)
{
    fake.route(kInf1, Reply(threeLines()));
    const QByteArray bk = Reply({Inf2("id501"), Inf2("id502"), Inf2("id503")});
    FakeReply cut = FakeReply::bytes(bk);
    cut.cutAfter = bk.size() / 2;
    fake.route(kInf2, cut);

    w->bbReciveInetClick();

    EXPECT_EQ(count("INET"), 3);
    EXPECT_EQ(count("INET_BK"), 0);
    EXPECT_TRUE(log().contains(kRed2));
    EXPECT_EQ(colour(kRed2), QColor(255, 0, 0));
    EXPECT_EQ(fake.count(kReceipt1) + fake.count(kReceipt3) + fake.count(kReceipt4), 0);
    EXPECT_EQ(fake.count(kInf4), 0);
    EXPECT_EQ(fake.count(kMsg), 0);
    EXPECT_FALSE(log().contains(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА")));
    expectIdle();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Загрузка новой информации"));

    // The next run, with the service whole again, completes.
    fake.route(kInf1, Reply({}));
    fake.route(kInf2, bk);
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET_BK"), 3);
    EXPECT_TRUE(log().contains(QStringLiteral("  Загружено 3 без комиссионных")));
    EXPECT_TRUE(log().contains(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА")));
    // Nothing new in inf_1 this time, so no id of it to confirm.
    EXPECT_EQ(fake.count(kReceipt1), 0);
    expectIdle();
}

TEST_F(Download, FailedRequestsEndTheRunAtRest)
{
    struct Case {
        QString path;
        QString line;
    } cases[] = {
        {QStringLiteral("/inet_info/user_info_str.php"), kRedU},
        {kInf1, kRed1},
        {kInf4, kRed1},
        {kInf3, kRedU},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        fake.clearLog();
        fake.route(c.path, QStringLiteral("Internal Server Error"), 500);
        w->bbReciveInetClick();
        EXPECT_TRUE(log().contains(c.line)) << w->cbMsg->toPlainText().toStdString();
        EXPECT_EQ(colour(c.line), QColor(255, 0, 0));
        EXPECT_EQ(fake.count(kMsg), 0);
        expectIdle();
        fake.route(c.path, QByteArray());
        if (c.path.contains(QLatin1String("info_str")))
            fake.route(c.path, QStringLiteral("Доступ открыт"));
    }
    fake.clearLog();
    w->bbReciveInetClick();
    EXPECT_EQ(fake.count(kMsg), 1);
}

namespace {

const char *kFullTmpChildVariable = "VELMORA_DOWNLOAD_FULL_TMP_CHILD";
// The two lines of the reason, in red.
const QString kNotWritten = QStringLiteral("  Ответ сервера не записан на диск:");
const QString kNoRoom = QStringLiteral("  Нет свободного места на устройстве");

// The runs of the full-Tmp test below, in a mount namespace of the child's
// own: set up only there.
class DownloadFullTmpChild : public Download {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable(kFullTmpChildVariable).isEmpty())
            GTEST_SKIP() << "started by the full-Tmp test only";
        Download::SetUp();
    }
    // What the database holds of the feeds: a failed run leaves it so.
    QStringList stored()
    {
        QStringList rows;
        for (const char *table : {"INET", "INET_BK", "INET_SUTKI", "SPROS"}) {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select LINK, TEL1, MSG from ") + QLatin1String(table) + QStringLiteral(" order by 1, 2"));
            while (q.next())
                rows << QLatin1String(table) + QLatin1Char(' ') + q.value(0).toString() + QLatin1Char(' ')
                            + q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString();
        }
        rows << QStringLiteral("seen %1").arg(count("DUPLICAT")) << QStringLiteral("staged %1").arg(staged());
        return rows;
    }
};

} // namespace

// A small file system over the program's Tmp, filled to the room given
// before each run: the feed that does not fit says so, and the run ends as
// on a lost connection, with what was stored before kept.
TEST_F(DownloadFullTmpChild, Run)
{
    const QString tmpFolder = dir + QStringLiteral("Tmp");
    if (!ownmount::Mount(tmpFolder, QStringLiteral("size=1m,mode=0755")))
        return;
    // Let go before the program folder goes, so that it goes whole.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(tmpFolder).constData(), MNT_DETACH); });
    const QString filler = tmpFolder + QStringLiteral("/filler");
    // Lines of no-commission advertisements, more than the room left below.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << Inf2(QStringLiteral("id%1").arg(5000 + i), {"2", phonemask::mask(Phone(100 + i))});

    // Stored by a run with room.
    fake.route(kInf1, Reply(threeLines()));
    w->bbReciveInetClick();
    ASSERT_EQ(count("INET"), 3) << w->cbMsg->toPlainText().toStdString();
    const QStringList before = stored();

    fake.route(kInf1, Reply({Inf1({"1", QStringLiteral("https://site.example/prodazha/9.html"), "2",
                                   phonemask::mask(Phone(9)), "20", QStringLiteral("id4810009")})}));
    fake.route(kInf2, Reply(many));
    const struct {
        const char *what;
        qint64 room;
        QString failedStage;   // the heading the reason follows
        int inet;
    } cases[] = {
        {"no room at all", 0, QStringLiteral("-= ПРОДАЖА, АРЕНДА =-"), 3},
        {"room for the private feed only", 64 * 1024, QStringLiteral("-= БЕЗ КОМИССИОННЫХ =-"), 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ownmount::LeaveRoom(filler, c.room));
        fake.clearLog();
        w->bbReciveInetClick();

        const QStringList lines = log();
        // The reason, in red, below its stage: not the connection's words.
        const qsizetype at = lines.indexOf(kNotWritten);
        ASSERT_GE(at, 2) << w->cbMsg->toPlainText().toStdString();
        EXPECT_EQ(lines[at - 2], c.failedStage);
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at + 1], kNoRoom);
        EXPECT_EQ(colour(kNotWritten), QColor(255, 0, 0));
        EXPECT_EQ(colour(kNoRoom), QColor(255, 0, 0));
        for (const QString &connection : {kRed1, kRed2, kRedU})
            EXPECT_FALSE(lines.contains(connection)) << w->cbMsg->toPlainText().toStdString();
        // The run ended there: no receipt, no message, the window at rest.
        EXPECT_EQ(fake.count(kReceipt1) + fake.count(kReceipt3) + fake.count(kReceipt4), 0);
        EXPECT_EQ(fake.count(kMsg), 0);
        expectIdle();
        // What was stored stays, and nothing of the feed that did not fit.
        EXPECT_EQ(count("INET"), c.inet);
        EXPECT_EQ(count("INET_BK"), 0);
        if (c.room == 0)
            EXPECT_EQ(stored(), before);
        // Nothing of the feed left in Tmp: the filler and this run's mark.
        EXPECT_EQ(QDir(tmpFolder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList({QStringLiteral("filler"), QStringLiteral("velmora-") + scratch::RunName() + QStringLiteral(".run")}));
    }

    // With room again the same run goes through, the receipt with it.
    QFile::remove(filler);
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 4);
    EXPECT_EQ(count("INET_BK"), 2000);
    EXPECT_TRUE(log().contains(QStringLiteral("  Загружено 2000 без комиссионных"))) << w->cbMsg->toPlainText().toStdString();
    EXPECT_EQ(fake.count(kReceipt1), 1);
}

// The download with the program's Tmp full: the window says that the feed
// could not be written for want of room, where it used to blame the
// connection, and the database keeps what it held. The small file system is
// mounted in a mount namespace of the child's own (unshare -m), gone with it
// however it ends; mounting needs root, as the tests run in CI.
TEST(DownloadFullTmp, TheLackOfRoomIsSaidAndNothingStoredIsLost)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    OWNMOUNT_RUN_CHILD(QStringLiteral("DownloadFullTmpChild.Run"), kFullTmpChildVariable, QStringLiteral("1"), 300000);
}

TEST_F(Download, BadLinesAreSkippedWithALogLineAndTheRunGoesOn)
{
    struct Case {
        QString line;
        bool stored;
    };
    const QString ok = QStringLiteral("Обычное объявление о продаже квартиры");
    QList<Case> cases = {
        {Inf1({"0", "Строка слишком короткая"}).section(QStringLiteral("##"), 0, 7), false},
        {Inf1({"0", ok + " 1", "20", "id7001"}), true},
        {Inf1({"0", "Лишнее поле в конце строки"}) + QStringLiteral("##лишнее"), false},
        {Inf1({"0", ok + " 2", "20", "id7002"}), true},
        {Inf1({"0", "Неверная дата размещения", "6", "32.13.2024"}), false},
        {Inf1({"0", "Цена не число вовсе", "13", "договорная"}), false},
        {Inf1({"0", "Слишком длинная ссылка", "1", "https://x.example/" + QString(200, 'a')}), false},
        {Inf1({"0", "Кавычки ' ; -- « » “ ” „ &quot;x&quot; \" конец", "20", "id7003"}), true},
        {Inf1({"0", QString(400, u'я'), "20", "id7004"}), true},
        {Inf1({"0", "Знак вне кодовой страницы: @@", "20", "id7005"}), true},
        // Unfit, yet received: its id moves the receipt on.
        {Inf1({"0", "Номер слишком длинный", "2", phonemask::mask(QString(25, '7')), "20", "id7006"}), false},
        {QString(), false},
        {QStringLiteral("   "), false},
        {Inf1({"0", ok + " 3", "20", "idX7"}), true},
    };
    QStringList lines;
    for (const Case &c : cases)
        lines << c.line;
    QByteArray body = Reply(lines);
    body.replace("@@", "\x98");
    fake.route(kInf1, FakeReply::bytes(body));

    w->bbReciveInetClick();

    int stored = 0;
    for (int i = 0; i < cases.size(); ++i) {
        stored += cases[i].stored;
        const bool logged = w->cbMsg->toPlainText().contains(QStringLiteral("  Строка %1 пропущена").arg(i + 1));
        const bool blank = cases[i].line.trimmed().isEmpty();
        EXPECT_EQ(logged, !cases[i].stored && !blank) << "line " << i + 1;
    }
    EXPECT_EQ(count("INET"), stored);
    EXPECT_EQ(count("INET", "MSG=?", {QStringLiteral("Кавычки ' ; -- « » “ ” „ x  конец")}), 1);
    EXPECT_EQ(count("INET", "MSG=?", {QString(250, u'я')}), 1);
    EXPECT_EQ(count("INET", "MSG=?", {QStringLiteral("Знак вне кодовой страницы: ?")}), 1);
    // The line after a short one has its own values, nothing of the one before.
    EXPECT_EQ(count("INET", "MSG=? and CENA=45000 and E2=9", {ok + " 1"}), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("  Пропущено строк, которые нельзя сохранить: 6")));
    EXPECT_TRUE(log().contains(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА")));
    // The skipped lines do not stop the receipt; an id that is not digits is not sent.
    ASSERT_EQ(fake.count(kReceipt1), 1);
    EXPECT_EQ(fake.last(kReceipt1).query(QStringLiteral("ID_INF1")), QStringLiteral("7006"));
}

TEST_F(Download, NoReceiptWithoutAProperId)
{
    // Ids that are not digits are not sent; an id of two characters or
    // fewer sends no receipt either.
    fake.route(kInf1, Reply({Inf1({"20", "idABC"}), Inf1({"20", "4810001"})}));
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 2);
    EXPECT_EQ(fake.count(kReceipt1), 0);
    fake.route(kInf1, Reply({Inf1({"20", "id16"})}));
    w->bbReciveInetClick();
    EXPECT_EQ(fake.count(kReceipt1), 0);
    fake.route(kInf1, Reply({Inf1({"20", "id160"})}));
    w->bbReciveInetClick();
    EXPECT_EQ(fake.count(kReceipt1), 1);
}

TEST_F(Download, CancelKeepsWhatWasStoredAndTheNextRunGetsTheRestAgain)
{
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << Inf1({"2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(1000 + i)});
    fake.route(kInf1, Reply(lines));
    QObject::connect(w->pb1, &QProgressBar::valueChanged, w, [this](int v) {
        if (v == 1500 && w->Running() && !w->bbReciveInet->isEnabled())
            w->sbCancelReciveClick();
    });

    w->bbReciveInetClick();

    EXPECT_EQ(count("INET"), 1500);
    EXPECT_TRUE(log().contains(QStringLiteral("Загрузка прервана пользователем.")));
    EXPECT_EQ(colour(QStringLiteral("Загрузка прервана пользователем.")), QColor(255, 0, 0));
    EXPECT_EQ(fake.count(kReceipt1), 0);
    EXPECT_EQ(fake.count(kInf2), 0);
    expectIdle();

    // No receipt went out, so the service sends the whole batch again: the
    // lines stored already are passed over, and the receipt covers them.
    QObject::disconnect(w->pb1, nullptr, w, nullptr);
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 3000);
    EXPECT_EQ(scalar("select count(distinct TEL1) from INET").toInt(), 3000);
    EXPECT_TRUE(log().contains(QStringLiteral("  Пропущено строк, записанных прошлой загрузкой: 1500")));
    EXPECT_EQ(fake.last(kReceipt1).query(QStringLiteral("ID_INF1")), QStringLiteral("3999"));
}

TEST_F(Download, LostDatabaseConnectionEndsTheRunAndTheNextRunConnectsAgain)
{
    QStringList lines;
    for (int i = 0; i < 1500; ++i)
        lines << Inf1({"2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(100000 + i)});
    fake.route(kInf1, Reply(lines));
    QObject::connect(w->pb1, &QProgressBar::valueChanged, w, [](int v) {
        if (v != 500)
            return;
        for (const QString &name : QSqlDatabase::connectionNames())
            if (name.startsWith(QLatin1String("fDownloadInfo")))
                QSqlDatabase::database(name, false).close();
    });

    w->bbReciveInetClick();

    const QString log = w->cbMsg->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Объявления не записаны в базу данных"))) << log.toStdString();
    EXPECT_EQ(fake.count(kReceipt1), 0);
    EXPECT_EQ(fake.count(kInf2), 0);
    expectIdle();

    QObject::disconnect(w->pb1, nullptr, w, nullptr);
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 1500);
    EXPECT_EQ(fake.count(kReceipt1), 1);
}

TEST_F(Download, ClosingDuringARunCancelsItFirst)
{
    FakeReply slow = FakeReply::bytes(Reply(threeLines()));
    slow.delayMs = 3000;
    fake.route(kInf1, slow);
    QTimer::singleShot(200, w, [this] { w->close(); });
    QElapsedTimer clock;
    clock.start();

    w->bbReciveInetClick();

    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(count("INET"), 0);
    EXPECT_EQ(fake.count(kReceipt1), 0);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(log().contains(QStringLiteral("Загрузка прервана пользователем.")));
    // The window goes once the run has unwound.
    for (int i = 0; i < 10 && w; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(fDownloadInfo, nullptr);
}

TEST_F(Download, PressingStartAgainDuringARunDoesNothing)
{
    FakeReply slow = FakeReply::bytes(Reply(threeLines()));
    slow.delayMs = 300;
    fake.route(kInf1, slow);
    QTimer::singleShot(100, w, [this] { w->bbReciveInetClick(); });
    w->bbReciveInetClick();
    EXPECT_EQ(fake.count(kInf1), 1);
    EXPECT_EQ(count("INET"), 3);
}

TEST_F(Download, AdministratorsMessage)
{
    // A failed message request is no message: the lists are fetched.
    fake.route(kInf1, Reply(threeLines()));
    fake.route(kMsg, QStringLiteral("Not Found"), 404);
    w->bbReciveInetClick();
    EXPECT_TRUE(log().contains(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА")));
    EXPECT_EQ(fake.count(kRn), 1);
    EXPECT_TRUE(ui->dialogNames.isEmpty());

    // A message: shown, and the lists are left alone.
    const QString text = QStringLiteral("Сервер будет недоступен в субботу.");
    fake.route(kMsg, cp1251::encode(text).toBase64() + "\r\n");
    fake.clearLog();
    w->bbReciveInetClick();
    EXPECT_TRUE(log().contains(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА.")));
    EXPECT_TRUE(log().contains(QStringLiteral("  Имеется сообщение от администратора.")));
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fShowMessage")});
    EXPECT_EQ(w->run.message, text);
    EXPECT_EQ(fake.count(kRn), 0);

    // Nothing new and a message: not shown.
    fake.route(kInf1, Reply({}));
    w->bbReciveInetClick();
    EXPECT_TRUE(log().contains(QStringLiteral("- НЕТ НОВОЙ ИНФОРМАЦИИ.")));
    EXPECT_EQ(ui->dialogNames.size(), 1);

    // Nothing new, no message.
    fake.route(kMsg, QByteArray());
    w->bbReciveInetClick();
    EXPECT_TRUE(log().contains(QStringLiteral("- НЕТ НОВОЙ ИНФОРМАЦИИ")));
}

TEST_F(Download, DailyRentAndDemandHaveTheirOwnReceipts)
{
    ShowSourceSites = QStringLiteral("1");
    fake.route(kInf4, Reply({Inf2("id901", {"2", phonemask::mask(Phone(7))}), Inf2("id902")}));
    fake.route(kInf3, Reply({Inf3(QStringLiteral("Куплю квартиру в центре города"), Phone(8), QStringLiteral("id77"))}, false));
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET_SUTKI"), 2);
    EXPECT_EQ(count("SPROS"), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("  Загружено 2 посуточно")));
    EXPECT_TRUE(log().contains(QStringLiteral("  Загружено 1 куплю,сниму")));
    EXPECT_EQ(fake.last(kReceipt3).rawQuery, QStringLiteral("SNUM=A1B2-77&ID_INF4=902&v=1.0.0.1"));
    EXPECT_EQ(fake.last(kReceipt4).rawQuery, QStringLiteral("SNUM=A1B2-77&ID_INF3=77&v=1.0.0.1"));
    EXPECT_EQ(fake.count(kReceipt1), 0);
    EXPECT_EQ(count("DUPLICAT"), 2);   // the daily-rent numbers; demand's are not recorded
    EXPECT_TRUE(QFile::exists(dir + "www.txt"));
}

TEST_F(Download, IncompleteFeedsAskForAnotherRun)
{
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << Inf1({"2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(i + 10)});
    fake.route(kInf1, Reply(lines));
    fake.route(kInf2, Reply({Inf2("id3", {"6", Day(2)})}, false));
    w->bbReciveInetClick();
    EXPECT_TRUE(log().contains(QStringLiteral("ИНФОРМАЦИИ ОЧЕНЬ МНОГО. ЗА ОДИН РАЗ ВСЕ НЕ ЗАГРУЗИЛОСЬ.")));
    EXPECT_EQ(colour(QStringLiteral("НАЖМИТЕ ЗАГРУЗИТЬ ЕЩЕ РАЗ, ДЛЯ ПРОДОЛЖЕНИЯ ЗАГРУЗКИ.")), QColor(128, 0, 0));
    EXPECT_TRUE(log().contains(QStringLiteral(" -без комиссионных требует дозагрузки c ") + Day(2)));
    EXPECT_FALSE(log().join('\n').contains(QStringLiteral("-от частных лиц")));

    // A hundred rows in all: no such lines.
    lines.removeLast();
    fake.route(kInf1, Reply(lines));
    w->bbReciveInetClick();
    EXPECT_FALSE(log().join('\n').contains(QStringLiteral("ОЧЕНЬ МНОГО")));
}

TEST_F(Download, TwoMorningsAgainstTheDemonstrationService)
{
    fake.clearRoutes();
    sample::InstallDemoService(fake);

    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 400);
    EXPECT_EQ(count("INET_BK"), 150);
    EXPECT_EQ(count("INET_SUTKI"), 90);
    EXPECT_EQ(count("SPROS"), 120);
    const QString first = w->cbMsg->toPlainText();
    EXPECT_TRUE(first.contains(QStringLiteral("  Загружено: 400 (продажа + аренда), с фото: "))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("пропущена")));
    EXPECT_TRUE(first.endsWith(QStringLiteral("+ ЗАГРУЗКА ИНФОРМАЦИИ ЗАВЕРШЕНА\n"))) << first.toStdString();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Загрузка новой информации!"));
    for (const QString &p : {kReceipt1, kReceipt3, kReceipt4})
        EXPECT_EQ(fake.count(p), 1) << p.toStdString();

    // The next morning brings only a few fresh ones, and the message.
    w->bbReciveInetClick();
    const int fresh = count("INET") - 400;
    EXPECT_GT(fresh, 0);
    EXPECT_LT(fresh, 10);
    EXPECT_TRUE(log().contains(QStringLiteral("  Имеется сообщение от администратора.")));
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fShowMessage")});
    EXPECT_TRUE(w->run.message.contains(QStringLiteral("Уважаемые коллеги!")));
    expectIdle();
}

// --- One download at a time, re-runs, limits ----------------------------------------

namespace {

// Closes the download's own connection when the line bar reaches `at`: the
// rows since the last commit are lost as when the program is killed.
void KillAtLine(TfDownloadInfo *w, int at)
{
    QObject::connect(w->pb1, &QProgressBar::valueChanged, w, [at](int v) {
        if (v != at)
            return;
        for (const QString &name : QSqlDatabase::connectionNames())
            if (name.startsWith(QLatin1String("fDownloadInfo_")))
                QSqlDatabase::database(name, false).close();
    });
}

QString LinkOf(int id)
{
    return QStringLiteral("https://site.example/prodazha/%1.html").arg(id);
}

QStringList NumberedLines(const QList<int> &ids)
{
    QStringList lines;
    for (int i = 0; i < ids.size(); ++i)
        lines << Inf1({"1", LinkOf(ids[i]), "2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(ids[i])});
    return lines;
}

} // namespace

TEST_F(Download, SecondWorkstationIsRefusedWhileTheFirstDownloads)
{
    w->Workstation = QStringLiteral("ПК-Первый");
    FakeReply slow = FakeReply::bytes(Reply(threeLines()));
    slow.delayMs = 1500;
    fake.route(kInf1, slow);
    auto *second = new TfDownloadInfo;
    second->PumpIntervalMs = 0;
    second->Workstation = QStringLiteral("ПК-Второй");
    int feedRequests = -1;
    QString holder;
    // The second starts while the first waits for its feed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w, [&] {
        if (fake.count(kInf1) == 0 || feedRequests >= 0)
            return;
        second->bbReciveInetClick();
        feedRequests = fake.count(kInf1);
        holder = scalar("select HOLDER from DOWNLOAD_LOCK where ID=1").toString();
    });
    poll.start(20);

    w->bbReciveInetClick();

    // The second workstation was told and started nothing.
    EXPECT_EQ(feedRequests, 1);
    EXPECT_EQ(holder, QStringLiteral("ПК-Первый"));
    EXPECT_EQ(second->cbMsg->toPlainText().trimmed(), TfDownloadInfo::kBusyText);
    EXPECT_EQ(colour(QStringLiteral("  Загружено: 3 (продажа + аренда), с фото: 2")), QColor(255, 0, 0));
    EXPECT_TRUE(ui->messageTexts().contains(TfDownloadInfo::kBusyText));
    EXPECT_TRUE(second->bbReciveInet->isEnabled());
    EXPECT_EQ(count("INET"), 3);
    EXPECT_EQ(fake.count(kInf1), 1);
    EXPECT_TRUE(scalar("select HOLDER from DOWNLOAD_LOCK where ID=1").isNull());

    // Once the first is done, the second may download.
    second->bbReciveInetClick();
    EXPECT_EQ(fake.count(kInf1), 2);
    EXPECT_FALSE(second->cbMsg->toPlainText().contains(TfDownloadInfo::kBusyText));
    delete second;
}

TEST_F(Download, StaleLockIsTakenOverOnlyAfterTheQuestion)
{
    fake.route(kInf1, Reply(threeLines()));
    const QDateTime now = QDateTime::currentDateTime();
    {
        // A lock that is recent is simply refused; one left by a workstation
        // whose attachment has ended is no lock at all.
        QSqlDatabase db = dm1->CloneConnection(QStringLiteral("otherWorkstation"));
        adfeed::DownloadLock other(db);
        ASSERT_EQ(other.Take(QStringLiteral("ПК-Соседний"), now.addSecs(-10 * 60)), adfeed::DownloadLock::Result::Taken);
        w->bbReciveInetClick();
        EXPECT_EQ(ui->messageTexts(), QStringList{TfDownloadInfo::kBusyText});
        EXPECT_EQ(fake.count(), 0);
        other.Release();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
    sql(QStringLiteral("update DOWNLOAD_LOCK set HOLDER='ПК-Упавший', STARTED=?, ATT=123456789 where ID=1"),
        {now.addDays(-1)});
    ui->messages.clear();
    w->bbReciveInetClick();
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(count("INET"), 3);

    // Held for 40 minutes by a workstation the server still counts as
    // connected: the question names it and the time; "Нет" starts nothing.
    fake.clearLog();
    fake.route(kInf1, Reply(NumberedLines({500, 501})));
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("otherWorkstation"));
    auto other = std::make_unique<adfeed::DownloadLock>(db);
    const QDateTime started = now.addSecs(-40 * 60);
    ASSERT_EQ(other->Take(QStringLiteral("ПК-Соседний"), started), adfeed::DownloadLock::Result::Taken);
    ui->messages.clear();
    ui->answers = {QMessageBox::No};
    w->bbReciveInetClick();
    ASSERT_EQ(ui->messages.size(), 1);
    const QString question = ui->messages[0].text;
    EXPECT_TRUE(question.contains(QStringLiteral("«ПК-Соседний»"))) << question.toStdString();
    EXPECT_TRUE(question.contains(started.toString(QStringLiteral("dd.MM.yyyy HH:mm")))) << question.toStdString();
    EXPECT_EQ(fake.count(), 0);

    // "Да" ends the other attachment and downloads here.
    ui->messages.clear();
    ui->answers = {QMessageBox::Yes};
    w->bbReciveInetClick();
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(fake.count(kInf1), 1);
    EXPECT_EQ(count("INET"), 5);
    other.reset();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
}

TEST_F(Download, KilledRunThenRunAgainStoresEachLineOnce)
{
    // Constants 7 and 8 are "0": no duplicate control to hide a second copy.
    QList<int> ids;
    for (int i = 0; i < 4200; ++i)
        ids << 20000 + i;
    fake.route(kInf1, Reply(NumberedLines(ids)));
    KillAtLine(w, 3500);
    w->bbReciveInetClick();
    // Three batches committed, staged: they reach INET with the next merge.
    EXPECT_EQ(staged(1), 3000);
    EXPECT_EQ(count("INET"), 0);
    EXPECT_EQ(fake.count(kReceipt1), 0);
    // As when the program starts again.
    EXPECT_EQ(adfeed::MergeLeftovers(), 3000);
    EXPECT_EQ(count("INET"), 3000);
    EXPECT_EQ(staged(), 0);
    EXPECT_EQ(feedlines::DoneIds(dm1->inData, 1).size(), 3000);

    QObject::disconnect(w->pb1, nullptr, w, nullptr);
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 4200);
    EXPECT_EQ(scalar("select count(distinct TEL1) from INET").toInt(), 4200);
    EXPECT_TRUE(log().contains(QStringLiteral("  Пропущено строк, записанных прошлой загрузкой: 3000")))
        << w->cbMsg->toPlainText().toStdString();
    ASSERT_EQ(fake.count(kReceipt1), 1);
    EXPECT_EQ(fake.last(kReceipt1).query(QStringLiteral("ID_INF1")), QStringLiteral("24199"));
    // The phone check finds by its link a line stored before the break and
    // one stored after it, each once.
    for (int id : {20500, 23800}) {
        const phonecheck::Statement st = phonecheck::AdStatement({QString(), QString(), QString(), QString()}, LinkOf(id));
        QSqlQuery q(dm1->inData);
        Exec(q, st.sql, st.values);
        int found = 0;
        while (q.next())
            ++found;
        EXPECT_EQ(found, 1) << id;
    }
    // The receipt went out: the next feed is not passed over.
    EXPECT_EQ(count("FEED_DONE"), 0);
}

TEST_F(Download, StartUpMovesStagedLinesOnlyWhenNoOtherWorkstationDownloads)
{
    // A line a broken run staged.
    const qint64 id = feedlines::StageLineOfABrokenRun(dm1->CloneConnection(QStringLiteral("brokenRun")));
    QSqlDatabase::database(QStringLiteral("brokenRun"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("brokenRun"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(staged(), 1);
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("otherWorkstation"));
    {
        adfeed::DownloadLock other(db);
        ASSERT_EQ(other.Take(QStringLiteral("ПК-Соседний"), QDateTime::currentDateTime()),
                  adfeed::DownloadLock::Result::Taken);
        // Its lines are its own run's to move.
        EXPECT_EQ(adfeed::MergeLeftovers(), -1);
        EXPECT_EQ(staged(), 1);
        EXPECT_EQ(count("INET"), 0);
        other.Release();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
    EXPECT_EQ(adfeed::MergeLeftovers(), 1);
    EXPECT_EQ(staged(), 0);
    // With the id it was given, unmarked.
    EXPECT_EQ(count("INET", "TEL1='0501234567' and ISOK=0 and ID=?", {id}), 1);
    EXPECT_EQ(feedlines::DoneIds(dm1->inData, 1), QStringList{QStringLiteral("77")});
}

TEST_F(Download, DamagedStagedBatchIsKeptAndTheOthersMove)
{
    // Two batches whose blobs are not what the program wrote (one cut
    // short, one not a batch at all): the download's own lines move, the
    // damaged batches stay as they are, every time.
    adfeed::AdStore::StagedLine line;
    line.id = 999001;
    line.recId = QStringLiteral("9");
    line.values = QVariantList(21, QVariant(QStringLiteral("x")));
    const QByteArray good = adfeed::AdStore::EncodeBatch(adfeed::Feed::Inf1, {line});
    sql(QStringLiteral("insert into INET_STAGE_BATCH (FEED, FIRST_ID, LINES, DATA) values (1, 900000001, 5, ?)"),
        {good.left(good.size() / 2)});
    sql(QStringLiteral("insert into INET_STAGE_BATCH (FEED, FIRST_ID, LINES, DATA) values (1, 900000002, 5, ?)"),
        {QByteArray("not a batch at all")});
    {
        adfeed::Feed feed;
        QList<adfeed::AdStore::StagedLine> lines;
        EXPECT_FALSE(adfeed::AdStore::DecodeBatch(good.left(good.size() / 2), feed, lines));
        EXPECT_FALSE(adfeed::AdStore::DecodeBatch(QByteArray(), feed, lines));
        ASSERT_TRUE(adfeed::AdStore::DecodeBatch(good, feed, lines));
        EXPECT_EQ(lines.size(), 1);
    }
    fake.route(kInf1, Reply(NumberedLines({501, 502, 503, 504})));
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 4);
    EXPECT_EQ(fake.count(kReceipt1), 1);
    EXPECT_EQ(count("INET_STAGE_BATCH"), 2);
    EXPECT_EQ(adfeed::MergeLeftovers(), 0);
    EXPECT_EQ(count("INET_STAGE_BATCH"), 2);
}

// A staged batch is read back exactly as it was written (its lines, and
// the numbers they brought), a batch an earlier version wrote (line by
// line, no numbers) too; a blob whose compressed stream is sound but whose
// content is damaged is refused whole, whatever the damage, in bounded
// memory.
TEST(StagedBatch, ReadWholeOrRefused)
{
    using adfeed::AdStore;
    const int typed = 21;
    QList<AdStore::StagedLine> lines;
    for (int i = 0; i < 3; ++i) {
        AdStore::StagedLine l;
        l.id = 5000 + i;
        l.lineNo = 10 + i;
        l.recId = QStringLiteral("id%1").arg(i);
        l.old = i % 2;
        for (int k = 0; k < typed; ++k)
            l.values << (k == 0 ? QVariant(QStringLiteral("Продам дом %1").arg(i))
                         : k == 6 ? QVariant(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 1, i), Qt::UTC))
                         : k % 5 == 0 ? QVariant()
                         : k % 3 == 0 ? QVariant(k * 1000 + i)
                                      : QVariant(QStringLiteral("%1-%2").arg(k).arg(i)));
        lines << l;
    }
    const QStringList numbers = {QStringLiteral("0501234567"), QStringLiteral("0671112233"),
                                 QStringLiteral("0501234567")};
    auto same = [&](const QList<AdStore::StagedLine> &got) {
        ASSERT_EQ(got.size(), lines.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, lines[i].id);
            EXPECT_EQ(got[i].lineNo, lines[i].lineNo);
            EXPECT_EQ(got[i].recId, lines[i].recId);
            EXPECT_EQ(got[i].old, lines[i].old);
            ASSERT_EQ(got[i].values.size(), typed);
            for (int k = 0; k < typed; ++k)
                EXPECT_EQ(got[i].values[k], lines[i].values[k]) << i << " " << k;
        }
    };
    adfeed::Feed feed = adfeed::Feed::Inf2;
    QList<AdStore::StagedLine> got;
    QStringList seen;

    // As written now; numbers alone (every line held back) too.
    const QByteArray written = AdStore::EncodeBatch(adfeed::Feed::Inf1, lines, numbers);
    ASSERT_TRUE(AdStore::DecodeBatch(written, feed, got, &seen));
    EXPECT_EQ(feed, adfeed::Feed::Inf1);
    same(got);
    EXPECT_EQ(seen, numbers);
    ASSERT_TRUE(AdStore::DecodeBatch(AdStore::EncodeBatch(adfeed::Feed::Inf1, {}, numbers), feed, got, &seen));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(seen, numbers);

    // As an earlier version wrote it: line after line, no numbers.
    auto put = [](QDataStream &out, const QVariant &v) {
        if (v.isNull())
            out << quint8('n');
        else if (v.typeId() == QMetaType::Int)
            out << quint8('i') << qint64(v.toInt());
        else if (v.typeId() == QMetaType::QDateTime)
            out << quint8('t') << qint64(v.toDateTime().date().toJulianDay())
                << qint32(v.toDateTime().time().msecsSinceStartOfDay());
        else
            out << quint8('s') << cp1251::encode(v.toString());
    };
    QByteArray earlier;
    {
        QDataStream out(&earlier, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << qint32(1) << qint32(1) << qint32(lines.size());
        for (const AdStore::StagedLine &l : std::as_const(lines)) {
            out << qint64(l.id) << qint32(l.lineNo) << l.recId.toLatin1() << qint32(l.old) << qint32(typed);
            for (const QVariant &v : l.values)
                put(out, v);
        }
    }
    seen = QStringList{QStringLiteral("left over")};
    ASSERT_TRUE(AdStore::DecodeBatch(qCompress(earlier), feed, got, &seen));
    same(got);
    EXPECT_TRUE(seen.isEmpty());

    // Damaged inside a sound compressed stream.
    const QByteArray raw = qUncompress(written);
    ASSERT_FALSE(raw.isEmpty());
    QList<QPair<const char *, QByteArray>> damaged;
    for (int cut : {4, 12, 16, 40, int(raw.size() / 2), int(raw.size() - 30), int(raw.size() - 1)})
        damaged.append({"cut short", raw.left(cut)});
    damaged.append({"a byte more", raw + '\0'});
    QByteArray manyLines = raw;
    manyLines[8] = char(0x0f);   // 251 million lines announced
    damaged.append({"lines announced beyond the data", manyLines});
    QByteArray fewer = raw;
    fewer[11] = char(2);   // two lines announced, three written
    damaged.append({"fewer lines announced", fewer});
    QByteArray values = raw;
    values[15] = char(20);   // twenty values a line announced
    damaged.append({"another number of values", values});
    QByteArray tag = raw;
    const qsizetype at = raw.indexOf(cp1251::encode(QStringLiteral("Продам дом 0")));
    ASSERT_GT(at, 5);
    tag[at - 5] = 'z';   // the tag of the first text value
    damaged.append({"an unknown value tag", tag});
    const qsizetype first = raw.indexOf(cp1251::encode(numbers.first()));
    ASSERT_GT(first, 12);
    for (const char high : {char(0), char(0x7f)}) {
        QByteArray seenCount = raw;
        seenCount[first - 8] = high;
        seenCount[first - 6] = char(0x03);
        seenCount[first - 5] = char(0xe8);   // a thousand (or two billion) numbers announced, three written
        damaged.append({"numbers announced beyond the data", seenCount});
    }
    for (const auto &[why, bytes] : damaged) {
        got = lines;
        seen = numbers;
        EXPECT_FALSE(AdStore::DecodeBatch(qCompress(bytes), feed, got, &seen)) << why;
        EXPECT_TRUE(got.isEmpty()) << why;
    }
}

TEST_F(Download, RecordIdsAnEarlierVersionKeptOneARowArePassedOver)
{
    // An earlier version recorded each stored line's id in a row of its own.
    sql(QStringLiteral("insert into FEED_DONE (FEED, REC_ID) values (1, '501')"));
    fake.route(kInf1, Reply(NumberedLines({501, 502})));
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 1);
    EXPECT_EQ(count("INET", "LINK=?", {LinkOf(502)}), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("  Пропущено строк, записанных прошлой загрузкой: 1")))
        << w->cbMsg->toPlainText().toStdString();
    ASSERT_EQ(fake.count(kReceipt1), 1);
    EXPECT_EQ(count("FEED_DONE"), 0);
}

TEST_F(Download, FeedOutOfOrderLosesNoLineOnTheNextRun)
{
    // The second thousand is numbered below the first.
    QList<int> ids;
    for (int i = 0; i < 1000; ++i)
        ids << 9000 + i;
    for (int i = 0; i < 1000; ++i)
        ids << 1000 + i;
    fake.route(kInf1, Reply(NumberedLines(ids)));
    KillAtLine(w, 1500);
    w->bbReciveInetClick();
    EXPECT_EQ(staged(), 1000);

    // The next run moves them first and passes over exactly those lines.
    QObject::disconnect(w->pb1, nullptr, w, nullptr);
    w->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 2000);
    EXPECT_EQ(scalar("select count(distinct TEL1) from INET").toInt(), 2000);
    EXPECT_TRUE(log().contains(QStringLiteral("  Пропущено строк, записанных прошлой загрузкой: 1000")))
        << w->cbMsg->toPlainText().toStdString();
}

TEST_F(Download, FeedThatNeverEndsOrIsTooLargeEndsTheRun)
{
    w->FeedTotalMs = 1500;
    FakeReply trickle = FakeReply::bytes(Reply(threeLines()));
    trickle.pieceBytes = 20;
    trickle.pieceDelayMs = 200;
    fake.route(kInf1, trickle);
    QElapsedTimer clock;
    clock.start();
    w->bbReciveInetClick();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(colour(kRed1), QColor(255, 0, 0)) << w->cbMsg->toPlainText().toStdString();
    EXPECT_EQ(count("INET"), 0);
    expectIdle();

    w->FeedMaxBytes = 1000;
    fake.route(kInf1, FakeReply::bytes(Reply(NumberedLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))));
    w->bbReciveInetClick();
    const QString cap = QStringLiteral("  Ответ сервера больше допустимых 1 КБ: запрос прерван.");
    EXPECT_EQ(colour(cap), QColor(255, 0, 0)) << w->cbMsg->toPlainText().toStdString();
    EXPECT_EQ(count("INET"), 0);
    expectIdle();
}

// --- Downloads killed at random moments ------------------------------------------------

namespace {

// The child's instructions: "database|feed file|kill in the merge (0 or 1)|
// receipt refused (0 or 1)", then the program folder when it is not the
// child's own, and "hold" to wait (for its end) once the first batch is
// committed.
const char *const kChildEnv = "VELMORA_DOWNLOAD_CHILD";

// Record ids of the kill test's feed, rising, or with one pair swapped every
// swapEvery lines.
QList<int> KillFeedIds(int lines, int swapEvery)
{
    QList<int> ids;
    for (int i = 0; i < lines; ++i)
        ids << 800000 + i;
    for (int i = swapEvery; swapEvery > 0 && i + 1 < lines; i += swapEvery)
        std::swap(ids[i], ids[i + 1]);
    return ids;
}

int EnvNumber(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

class DownloadChild : public DbTest {};

} // namespace

// Runs only in a process started by Download.KilledAtRandomMomentsStoresEveryLineOnce:
// one download into the database it names, as the program runs it after a
// start, printing "COMMITTED n" once the batch ending with line n is committed.
TEST_F(DownloadChild, Run)
{
    const QStringList orders = qEnvironmentVariable(kChildEnv).split(QLatin1Char('|'));
    if (orders.size() < 4)
        GTEST_SKIP() << "started by Download.KilledAtRandomMomentsStoresEveryLineOnce";
    if (orders.size() > 4)
        ProgramPath = orders[4];
    dm1->Open(orders[0]);
    QFile f(orders[1]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray feed = f.readAll();
    FakeService fake;
    ServerUrl = fake.url();
    SNUM = QStringLiteral("A1B2-77");
    fake.route(QStringLiteral("/inet_info/user_info_str.php"), QStringLiteral("Доступ открыт"));
    // The service sends the feed again until its receipt has come, then
    // nothing new (the receipt is on disk before it is answered).
    const QString receipted = orders[1] + QStringLiteral(".receipted");
    const bool refuseReceipt = orders[3] == QLatin1String("1");
    fake.handle(kInf1, [feed, receipted](const FakeRequest &) {
        return FakeReply::bytes(QFile::exists(receipted) ? Reply({}) : feed);
    });
    fake.handle(kReceipt1, [receipted, refuseReceipt](const FakeRequest &) {
        // Refused, the service sends the whole feed again next time.
        if (refuseReceipt)
            return FakeReply::bytes("busy", 503);
        QFile mark(receipted);
        if (mark.open(QIODevice::WriteOnly)) {
            mark.write("1");
            mark.flush();
            ::fsync(mark.handle());
        }
        return FakeReply::bytes("ok");
    });
    for (const QString &p : {kInf2, kInf4, kInf3})
        fake.route(p, QByteArray("1234567890\r\n"));
    for (const QString &p : {kReceipt3, kReceipt4})
        fake.route(p, QByteArray("ok"));
    fake.route(kMsg, QByteArray());

    adfeed::MergeLeftovers();
    if (orders[2] == QLatin1String("1"))
        adfeed::AdStore::BeforeMergeCommit = [] {
            std::printf("MERGING\n");
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        };
    auto *w = new TfDownloadInfo;
    w->PumpIntervalMs = 0;
    // Checked as a large feed is: against the advertisements read when it starts.
    w->KnownFrom = 0;
    const bool hold = orders.value(5) == QLatin1String("hold");
    QObject::connect(w->pb1, &QProgressBar::valueChanged, w, [hold](int n) {
        if (n > 0 && n % 1000 == 0) {
            std::printf("COMMITTED %d\n", n);
            std::fflush(stdout);
            if (hold)
                QThread::sleep(120);
        }
    });
    w->bbReciveInetClick();
    std::printf("DONE\n%s\n", w->cbMsg->toPlainText().toUtf8().constData());
    std::fflush(stdout);
    delete w;
    adfeed::AdStore::BeforeMergeCommit = nullptr;
}

// A download killed (kill -9) at random moments of its feed and of the
// merge, run again each time: after each kill a second connection finds
// exactly the lines of the committed batches, each once (staged or moved,
// never both); after the last run every line is in INET once and the
// database validates clean. The suite's size: 4,000 lines, three kills at
// random and one in the merge for each order; VELMORA_KILL_LINES and
// VELMORA_KILL_ROUNDS make it larger (100,000 lines, ten kills by hand).
TEST_F(Download, KilledAtRandomMomentsStoresEveryLineOnce)
{
    const int lines = EnvNumber("VELMORA_KILL_LINES", 4000);
    const int rounds = EnvNumber("VELMORA_KILL_ROUNDS", 3);
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    QRandomGenerator rng(quint32(QDateTime::currentMSecsSinceEpoch()));
    const int swap = lines >= 50000 ? 5000 : 500;
    for (int swapEvery : {0, swap}) {
        SCOPED_TRACE(swapEvery ? "ids out of order" : "ids in order");
        const QList<int> ids = KillFeedIds(lines, swapEvery);
        QStringList feedLines;
        for (int i = 0; i < lines; ++i)
            feedLines << Inf1({"2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(ids[i])});
        const QString feedFile = dir + QStringLiteral("kill_feed_%1.txt").arg(swapEvery);
        {
            QFile f(feedFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(Reply(feedLines));
        }
        const QString database = dir + QStringLiteral("Data/kill_%1.fdb").arg(swapEvery);
        ASSERT_TRUE(QFile::copy(TemplateDatabase(), database));
        QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        dm1->Open(database);
        for (auto [id, zn] : QList<QPair<int, QString>>{{7, "0"}, {8, "0"}, {9, "32"}, {10, "8"}, {16, "100"}, {17, "60"}})
            sql(QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'константа', ?)"), {id, zn});

        // The lines stored so far, staged or moved: always the feed's first
        // `stored` lines, each once; and the numbers they brought, recorded
        // as seen (or staged with them), each once too.
        int stored = 0;
        auto check = [&](int reported, bool finished) {
            QStringList tels, seen;
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select TEL1 from INET"));
            while (q.next())
                tels << q.value(0).toString();
            Exec(q, QStringLiteral("select TEL from DUPLICAT"));
            while (q.next())
                seen << q.value(0).toString();
            Exec(q, QStringLiteral("select DATA from INET_STAGE_BATCH where FEED=1"));
            while (q.next()) {
                adfeed::Feed feed;
                QList<adfeed::AdStore::StagedLine> batch;
                QStringList numbers;
                EXPECT_TRUE(adfeed::AdStore::DecodeBatch(q.value(0).toByteArray(), feed, batch, &numbers));
                for (const adfeed::AdStore::StagedLine &l : std::as_const(batch))
                    tels << l.values.value(adfeed::AdStore::ValueColumn(adfeed::Feed::Inf1, "TEL1")).toString();
                seen += numbers;
            }
            q = QSqlQuery();
            seen.sort();
            const int n = int(tels.size());
            EXPECT_TRUE(n == lines || n % 1000 == 0) << n;
            EXPECT_GE(n, qMax(stored, reported));
            // At most the batch whose report the kill cut off.
            EXPECT_LE(n, qMax(stored, finished ? lines : qMin(lines, reported + 1000)));
            tels.sort();
            QStringList expected;
            for (int i = 0; i < n; ++i)
                expected << Phone(i);
            expected.sort();
            EXPECT_EQ(tels, expected);
            EXPECT_EQ(seen, expected);
            stored = n;
        };
        // mode 0: killed at a random moment; 1: killed in the merge; 2: to the end.
        auto child = [&](int mode) {
            dm1->Close();
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(kChildEnv), database + QLatin1Char('|') + feedFile + QLatin1Char('|')
                                                     + QString::number(mode == 1 ? 1 : 0) + QLatin1Char('|')
                                                     + QString::number(mode == 2 ? 0 : 1));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::SeparateChannels);
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DownloadChild.Run")});
            EXPECT_TRUE(p.waitForStarted());
            // Killed a moment after a batch beyond those stored so far is
            // committed, before the feed's end.
            const int from = stored / 1000, to = qMax(from + 1, lines / 1000 - 1);
            const int killAfter = mode == 0 ? from + int(rng.bounded(quint32(to - from))) : -1;
            const int before = stored;
            const int delayMs = int(rng.bounded(100u));
            int reported = 0;
            bool killed = false;
            QByteArray out;
            while (p.state() != QProcess::NotRunning) {
                p.waitForReadyRead(50);
                out += p.readAllStandardOutput();
                for (const QByteArray &l : out.split('\n'))
                    if (l.startsWith("COMMITTED "))
                        reported = qMax(reported, l.mid(10).toInt());
                if (mode == 0 && !killed && reported >= killAfter * 1000) {
                    QThread::msleep(delayMs);
                    ::kill(pid_t(p.processId()), SIGKILL);
                    killed = true;
                }
            }
            p.waitForFinished();
            out += p.readAllStandardOutput();
            for (const QByteArray &l : out.split('\n'))
                if (l.startsWith("COMMITTED "))
                    reported = qMax(reported, l.mid(10).toInt());
            const bool done = out.contains("\nDONE\n") || out.startsWith("DONE\n");
            if (mode == 2) {
                EXPECT_TRUE(done) << out.toStdString() << p.readAllStandardError().toStdString();
            }
            if (mode == 1 && before < lines) {
                EXPECT_TRUE(out.contains("MERGING")) << out.toStdString() << p.readAllStandardError().toStdString();
            }
            dm1->Open(database);
            check(reported, done || mode == 1);
            // The run by hand says where each kill landed.
            if (qEnvironmentVariableIsSet("VELMORA_KILL_DEBUG"))
                std::printf("%s\n", out.constData());
            if (qEnvironmentVariableIsSet("VELMORA_KILL_LINES"))
                std::printf("  %s: %s, %d lines reported committed, %d stored (%d staged)\n",
                            swapEvery ? "out of order" : "in order",
                            mode == 0 ? "killed" : mode == 1 ? "killed in the merge" : "to the end", reported, stored,
                            staged());
        };
        // Each run moves what the last left (a kill may land in that merge
        // as well), resumes and is killed further on; the receipts are
        // refused, so the service sends the whole feed every time.
        for (int r = 0; r < rounds; ++r)
            child(0);
        // What the kills left is moved first; the rest of the feed is
        // staged and its merge killed before the commit: still staged.
        const int before = stored;
        child(1);
        if (before < lines) {
            EXPECT_EQ(count("INET"), before);
            EXPECT_EQ(staged(), lines - before);
        }
        child(2);
        EXPECT_EQ(count("INET"), lines);
        EXPECT_EQ(staged(), 0);
        EXPECT_TRUE(QFile::exists(feedFile + QStringLiteral(".receipted")));

        dm1->Close();
        if (gfix.isEmpty()) {
            ADD_FAILURE() << "gfix not found";
            continue;
        }
        QProcess v;
        v.setProcessChannelMode(QProcess::MergedChannels);
        v.start(gfix, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                       QStringLiteral("-password"), dm1->Password, database});
        ASSERT_TRUE(v.waitForFinished(120000));
        const QString report = QString::fromLocal8Bit(v.readAll());
        // Pages a kill left unreachable are reported as warnings; nothing else.
        QStringList bad;
        for (const QString &l : report.split(QLatin1Char('\n')))
            if (!l.trimmed().isEmpty() && !l.contains(QLatin1String("orphan"), Qt::CaseInsensitive)
                && !l.contains(QLatin1String("warning"), Qt::CaseInsensitive)
                && l.trimmed() != QLatin1String("Summary of validation errors"))
                bad << l;
        EXPECT_EQ(v.exitCode(), 0) << report.toStdString();
        EXPECT_TRUE(bad.isEmpty()) << report.toStdString();
    }
}

// Two downloads in one program folder, one stopped (still running), the
// other killed with kill -9 while each reads its feed from its scratch file:
// both files are in the program's Tmp, none in the system's temporary
// folder; the next start removes the killed run's file and mark and leaves
// the running one's, until that one is killed too.
TEST_F(Download, KilledRunLeavesItsFeedScratchInTmpForTheNextStart)
{
    QStringList feedLines;
    for (int i = 0; i < 4000; ++i)
        feedLines << Inf1({"2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(900000 + i)});
    const QString feedFile = dir + QStringLiteral("scratch_feed.txt");
    {
        QFile f(feedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Reply(feedLines));
    }
    QTemporaryDir childTemp;
    ASSERT_TRUE(childTemp.isValid());
    const QDir tmpFolder(dir + QStringLiteral("Tmp"));
    // The entries of the Tmp folder by the run that made them (this test's
    // own process left out).
    static const QRegularExpression named(QStringLiteral("^velmora-([0-9a-f]{16})(\\.run|-(\\w+)-.+)$"));
    auto byRun = [&] {
        QMap<QString, QStringList> runs;
        for (const QFileInfo &e : tmpFolder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QRegularExpressionMatch m = named.match(e.fileName());
            if (!m.hasMatch())
                ADD_FAILURE() << "unexpected in Tmp: " << e.fileName().toStdString();
            else if (m.captured(1) != scratch::RunName())
                runs[m.captured(1)] << (m.captured(3).isEmpty() ? QStringLiteral("mark")
                                                                 : m.captured(3) + QLatin1Char(' ')
                                                                       + QString::number(e.size()));
        }
        return runs;
    };
    // A child downloading into a database of its own in this program folder,
    // stopped or killed while it waits after its first batch, its feed's
    // scratch file in use.
    auto start = [&](const QString &name, int signal, std::unique_ptr<QProcess> &p) {
        const QString database = dir + QStringLiteral("Data/") + name + QStringLiteral(".fdb");
        ASSERT_TRUE(QFile::copy(TemplateDatabase(), database));
        QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        dm1->Open(database);
        for (auto [id, zn] : QList<QPair<int, QString>>{{7, "0"}, {8, "0"}, {9, "32"}, {10, "8"}, {16, "100"}, {17, "60"}})
            sql(QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'константа', ?)"), {id, zn});
        dm1->Close();
        p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildEnv),
                   database + QLatin1Char('|') + feedFile + QStringLiteral("|0|1|") + dir + QStringLiteral("|hold"));
        env.insert(QStringLiteral("TMPDIR"), childTemp.path());
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DownloadChild.Run")});
        ASSERT_TRUE(p->waitForStarted());
        QByteArray out;
        while (!out.contains("COMMITTED 1000") && p->state() != QProcess::NotRunning) {
            p->waitForReadyRead(100);
            out += p->readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("COMMITTED 1000")) << out.toStdString() << p->readAllStandardError().toStdString();
        ::kill(pid_t(p->processId()), signal);
    };
    std::unique_ptr<QProcess> running, killed;
    start(QStringLiteral("scratch_running"), SIGSTOP, running);
    start(QStringLiteral("scratch_killed"), SIGKILL, killed);
    ASSERT_TRUE(killed->waitForFinished(10000));
    const auto endRunning = qScopeGuard([&] {
        if (running->state() != QProcess::NotRunning) {
            ::kill(pid_t(running->processId()), SIGKILL);
            running->waitForFinished(10000);
        }
    });

    const QString whole = QStringLiteral("feed ") + QString::number(QFileInfo(feedFile).size());
    QMap<QString, QStringList> left = byRun();
    ASSERT_EQ(left.size(), 2);
    for (const QStringList &entries : std::as_const(left))
        EXPECT_EQ(entries, (QStringList{whole, QStringLiteral("mark")}));
    // In the children's own temporary folder only their test folders.
    EXPECT_TRUE(QDir(childTemp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << QDir(childTemp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ').toStdString();

    // The next start: the killed run's file and mark go, the running one's stay.
    EXPECT_EQ(scratch::RemoveLeftovers(tmpFolder.path()), 1);
    const QMap<QString, QStringList> kept = byRun();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first(), (QStringList{whole, QStringLiteral("mark")}));

    ::kill(pid_t(running->processId()), SIGKILL);
    ASSERT_TRUE(running->waitForFinished(10000));
    EXPECT_EQ(scratch::RemoveLeftovers(tmpFolder.path()), 1);
    EXPECT_TRUE(byRun().isEmpty());
}

// The same on Debian's Firebird server, two workstations being two
// attachments through it. The server is one of the test's own, started
// through tools/fbserver.sh as an agency starts it; skipped only where none
// can be set up here, failed with the reason where the script will not
// serve the database or the server refuses the password it printed.
TEST_F(Download, TwoWorkstationsOnTheFirebirdServer)
{
    // The database is copied and made root's alone while its folder is
    // root's alone (0700); the folder is then opened for entering only, so
    // that no other account can put a name in it. The script gives the file
    // to the server's group itself, through a descriptor.
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/velmora-server-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    const QString file = shared.path() + QStringLiteral("/shared.fdb");
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), file));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    const LocalServer server = StartLocalServer(file);
    if (server.outcome == LocalServer::Outcome::NotStarted)
        GTEST_SKIP() << server.reason().toStdString();
    ASSERT_EQ(server.outcome, LocalServer::Outcome::Ready) << server.reason().toStdString();
    const QString password = server.password;
    const QString local = dm1->inData.databaseName();
    const QString localPassword = dm1->Password;
    dm1->Password = password;
    dm1->Open(server.host + QLatin1Char(':') + file);
    for (auto [id, zn] : QList<QPair<int, QString>>{{7, "0"}, {8, "0"}, {9, "32"}, {10, "8"}, {16, "100"}, {17, "60"}})
        sql(QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'константа', ?)"), {id, zn});

    QList<int> ids;
    for (int i = 0; i < 2500; ++i)
        ids << 70000 + i;
    FakeReply slow = FakeReply::bytes(Reply(NumberedLines(ids)));
    slow.delayMs = 1000;
    fake.route(kInf1, slow);
    w->Workstation = QStringLiteral("ПК-Первый");
    auto *second = new TfDownloadInfo;
    second->PumpIntervalMs = 0;
    second->Workstation = QStringLiteral("ПК-Второй");
    QString holder;
    bool started = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w, [&] {
        if (fake.count(kInf1) == 0 || std::exchange(started, true))
            return;
        second->bbReciveInetClick();
        holder = scalar("select HOLDER from DOWNLOAD_LOCK where ID=1").toString();
    });
    poll.start(20);
    w->bbReciveInetClick();

    EXPECT_EQ(holder, QStringLiteral("ПК-Первый"));
    EXPECT_EQ(second->cbMsg->toPlainText().trimmed(), TfDownloadInfo::kBusyText);
    EXPECT_EQ(fake.count(kInf1), 1);
    EXPECT_EQ(count("INET"), 2500);
    EXPECT_EQ(scalar("select count(distinct TEL1) from INET").toInt(), 2500);
    // The second, started again once the first is done, passes over
    // nothing it should not: the receipt went out, the service has no news.
    fake.route(kInf1, Reply({}));
    second->bbReciveInetClick();
    EXPECT_EQ(count("INET"), 2500);
    EXPECT_FALSE(second->cbMsg->toPlainText().contains(TfDownloadInfo::kBusyText));
    delete second;

    dm1->Close();
    dm1->Password = localPassword;
    dm1->Open(local);
}
