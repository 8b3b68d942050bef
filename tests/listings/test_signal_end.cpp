// A download under way when the program ends by a signal: it stops at its
// next line, keeps every stored line, and sends nothing more.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/termination.h"
#include "listings/downloadinfo.h"
#include "listings/feed_lines.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace feedlines;

namespace {
class SignalEndOfADownload : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = QStringLiteral("A1B2-77");
        for (auto [id, zn] : QList<QPair<int, QString>>{{7, "0"}, {8, "0"}, {9, "32"}, {10, "8"}, {16, "100"}, {17, "60"}})
            sql(QStringLiteral("insert into CONST (ID, N, ZN) values (?, 'константа', ?)"), {id, zn});
        fake.route(QStringLiteral("/inet_info/user_info_str.php"), QStringLiteral("Доступ открыт до 31.12"));
        termination::HardExitMs = 0;
        termination::Quit = [this] { ++quits; };
        w = new TfDownloadInfo;
        fDownloadInfo = w;
        w->PumpIntervalMs = 0;
    }
    void TearDown() override
    {
        termination::Quit = nullptr;
        termination::Reset();
        delete w;
        DbTest::TearDown();
    }
    FakeService fake;
    TfDownloadInfo *w = nullptr;
    int quits = 0;
};
} // namespace

TEST_F(SignalEndOfADownload, StopsAtTheNextLineAndKeepsWhatWasStored)
{
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << Inf1({"2", phonemask::mask(Phone(i)), "20", QStringLiteral("id%1").arg(1000 + i)});
    fake.route(QStringLiteral("/inet_info/inf_1.php"), Reply(lines));
    QObject::connect(w->pb1, &QProgressBar::valueChanged, w, [this](int v) {
        if (v == 1200 && w->Running())
            termination::Begin();
    });
    w->bbReciveInetClick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return quits == 1; }, 60000));

    // The line after the signal is not stored; every line before it is committed.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), 1200);
    EXPECT_FALSE(w->Running());
    // Nothing after the feed: no receipt, no other feed.
    for (const QString &path : {QStringLiteral("/inet_info/user_date_recive.php"), QStringLiteral("/inet_info/inf_2.php")})
        EXPECT_EQ(fake.count(path), 0) << path.toStdString();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}
