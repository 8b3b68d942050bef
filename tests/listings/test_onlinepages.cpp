// The service's own pages: today's records, the realtors' archive search and
// the minus words.
#include "app/globals.h"
#include "app/helpers.h"
#include "listings/district_grid.h"
#include "listings/onlinepages.h"
#include "listings/onlinewindows.h"
#include "platform/webview.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/sample_data.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrlQuery>

using namespace onlinepages;

TEST(OnlineConditions, DistrictsDatesAndKeywords)
{
    EXPECT_EQ(DistrictCondition({"Центр", "Левый берег"}, QDate(2024, 5, 1), QDate(2024, 5, 1)),
              "and (RAYON=\"Центр\"or RAYON=\"Левый берег\") and DATEFILL>=\"2024-05-01 00:00:00\" "
              "and DATEFILL<=\"2024-05-01 23:59:59\"");
    EXPECT_EQ(DistrictCondition({}, QDate(), QDate()), "");
    EXPECT_EQ(DistrictCondition({"Центр"}, QDate(), QDate()), "and (RAYON=\"Центр\")");

    struct Case {
        QStringList words;
        bool any;
        QString kw;
    };
    const QList<Case> cases = {
        {{"ремонт", "балкон", "", ""}, false, "(KOMM like \"%ремонт%\" and KOMM like \"%балкон%\")"},
        {{"ремонт", "", "балкон", "лоджия"}, true,
         "(KOMM like \"%ремонт%\" or KOMM like \"%балкон%\" or KOMM like \"%лоджия%\")"},
        // The first word empty: the condition starts with the first word given.
        {{"", "балкон", "", ""}, false, "(KOMM like \"%балкон%\")"},
        {{"", "", "", ""}, false, ""},
        // A word can never close its quotes.
        {{"a\" or 1=1 or \"b\\", "", "", ""}, false, "(KOMM like \"%a or 1=1 or b%\")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeywordCondition(c.words, c.any), c.kw) << c.words.join("|").toStdString();
    EXPECT_EQ(DistrictCondition({"Цен\"тр\\"}, QDate(), QDate()), "and (RAYON=\"Центр\")");
    EXPECT_EQ(CleanMinusWords(" дача,\"ларек\",'киоск' "), "дача,ларек,киоск");
}

class OnlinePages : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = "SN-7";
        VersionText = "1.0.0.1";
        IsOnline = true;
    }
    FakeService fake;
};

TEST_F(OnlinePages, ArchiveSearchSendsTheConditionsAndRecovers)
{
    fake.route("/inet_info/info/info_zev_online_search_rieltor.php", QStringLiteral("<html><b>Найдено 2</b></html>"));
    fake.route("/inet_info/utils/rn.php", QStringLiteral("Центр\r\nЛевый берег\r\n"));
    TfInfoAnaliz1 w;
    w.FormShow();
    ASSERT_GE(w.rayon->count(), 2) << "districts come from the service";
    w.rayon->clear();
    for (const char *d : {"Центр", "Левый берег", "Правый берег"}) {
        auto *it = new QListWidgetItem(QString::fromUtf8(d), w.rayon);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(QString::fromUtf8(d) == "Правый берег" ? Qt::Unchecked : Qt::Checked);
    }
    w.dInet1->setText("01.05.2024");
    w.dInet2->setText("01.05.2024");
    w.w1->setText("ремонт");
    w.w2->setText("балкон");
    ASSERT_TRUE(w.btn1Click());

    const FakeRequest req = fake.last("/inet_info/info/info_zev_online_search_rieltor.php");
    EXPECT_EQ(req.query("rn"), "and (RAYON=\"Центр\"or RAYON=\"Левый берег\") and DATEFILL>=\"2024-05-01 00:00:00\" "
                               "and DATEFILL<=\"2024-05-01 23:59:59\"");
    EXPECT_TRUE(req.rawQuery.contains("&kw=%28KOMM+like+%22%25%F0%E5%EC%EE%ED%F2%25%22+and+KOMM+like+%22%25%E1%E0%EB%EA"
                                      "%EE%ED%25%22%29&"))
        << req.rawQuery.toStdString();
    QStringList names;
    for (const auto &p : req.queryItems)
        names << p.first;
    EXPECT_EQ(names, QStringList({"AiKey", "SNUM", "v", "rbPr", "rbAr", "cb1", "cb2", "cb3", "cb4", "cb5", "cb6", "k1",
                                  "k2", "k3", "k4", "rn", "kw", "cena1", "cena2", "valuta", "e1", "e2"}));
    EXPECT_TRUE(w.WebBrowser1->html().contains("Найдено 2"));
    EXPECT_TRUE(w.WebBrowser1->url().isEmpty()) << "shown from its text, not opened as a file";
    EXPECT_TRUE(QFile::exists(dir + "Tmp/a.html"));

    // The service down: the error is shown and the button works again.
    ServerUrl = "http://127.0.0.1:1";
    EXPECT_FALSE(w.btn1Click());
    EXPECT_TRUE(w.btn1->isEnabled());
    EXPECT_EQ(w.btn1->text(), "Начать поиск");
    EXPECT_FALSE(w.Panel15->isVisible());
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
}

// The district list keeps the columns its count gives (3 up to 15, 4 up to
// 24, then 6) in a window of either screen's size, narrowed to 1000 pixels,
// while the window is maximised and after it is restored: what decides the
// columns is the list's width of the moment, not the one it had before. No
// box reaches under the next column's boxes; a name longer than its column
// is cut short and shows whole as the box's hint.
TEST_F(OnlinePages, DistrictColumnsOutliveAMaximiseAndRestore)
{
    const struct {
        int districts, columns;
    } counts[] = {{12, 3}, {20, 4}, {28, 6}};
    // Screens of 1600x1000 and 1366x768, and the window narrowed on the second.
    const QSize frames[] = {{1540, 820}, {1306, 588}, {1000, 588}};
    for (const auto &c : counts)
        for (const QSize &frame : frames) {
            SCOPED_TRACE(QStringLiteral("%1 districts, %2x%3").arg(c.districts).arg(frame.width()).arg(frame.height())
                             .toStdString());
            const QStringList names = LongDistrictNames(c.districts);
            fake.route("/inet_info/utils/rn.php", names.join("\r\n"));
            QMdiArea area;
            area.resize(frame + QSize(60, 100));
            area.show();
            auto *w = new TfInfoAnaliz1;
            QMdiSubWindow *sub = area.addSubWindow(w);
            sub->show();
            w->FormShow();
            ASSERT_EQ(w->rayon->count(), c.districts);
            sub->setGeometry(QRect(QPoint(0, 0), frame));   // placed inside the frame
            const DistrictGridLook restored = ExpectColumnsThroughMaximise(sub, w->rayon, c.columns);
            // A cut name shows whole as the box's hint; a whole one has none.
            if (frame.width() == 1000 && c.columns == 6)
                ASSERT_FALSE(restored.cut.isEmpty()) << "six columns of these names do not fit";
            const auto first = [&](bool cut) {
                for (int i = 0; i < w->rayon->count(); ++i)
                    if (restored.cut.contains(w->rayon->item(i)->text()) == cut)
                        return i;
                return -1;
            };
            if (const int i = first(true); i >= 0)
                EXPECT_EQ(DistrictHint(w->rayon, i), w->rayon->item(i)->text());
            if (const int i = first(false); i >= 0)
                EXPECT_EQ(DistrictHint(w->rayon, i), QString()) << w->rayon->item(i)->text().toStdString();
        }
}

// Narrowing the window, the search group gives up its room before a
// district's name is cut: the town's sixteen districts stand whole in their
// four columns at the window's opening width and lose letters only once the
// group is at its least width, which keeps its caption whole.
TEST_F(OnlinePages, NarrowingTakesTheSearchGroupsRoomBeforeTheDistrictNames)
{
    fake.route("/inet_info/utils/rn.php", sample::Districts().join("\r\n"));
    QMdiArea area;
    area.resize(1366, 688);
    area.show();
    auto *w = new TfInfoAnaliz1;
    QMdiSubWindow *sub = area.addSubWindow(w);
    sub->show();
    w->FormShow();
    QGroupBox *search = nullptr;
    for (QGroupBox *b : w->findChildren<QGroupBox *>())
        if (b->title().startsWith(QStringLiteral("Поиск в архивной информации")))
            search = b;
    ASSERT_NE(search, nullptr);
    for (const int width : {1306, 1200, 1100, 1000, 900, 800}) {
        sub->resize(width, 588);
        const DistrictGridLook l = LookAtDistricts(w->rayon);
        EXPECT_EQ(l.columns, 4) << width << ": " << l.say();
        EXPECT_TRUE(l.overrun.isEmpty()) << width << ": " << l.say();
        EXPECT_GE(search->width(), search->minimumSizeHint().width()) << width;
        EXPECT_LT(search->geometry().right(), w->rayon->parentWidget()->geometry().left()) << width;
        if (width == 1306)
            EXPECT_TRUE(l.cut.isEmpty()) << l.say();
        if (!l.cut.isEmpty())
            EXPECT_EQ(search->width(), search->minimumSizeHint().width()) << width << ": " << l.say();
    }
}

TEST_F(OnlinePages, MinusWordsAreCleanedSavedAndReported)
{
    fake.route("/inet_info/minus_word1.php", QStringLiteral("гараж"));
    fake.route("/inet_info/minus_word2.php", QStringLiteral("Минус слова сохранены."));
    TfUtil5 w;
    w.FormShow();
    EXPECT_EQ(w.mw->text(), "гараж");
    w.mw->setText("дача,\"ларек\",'киоск'");
    w.bbSaveClick();
    EXPECT_EQ(w.mw->text(), "дача,ларек,киоск");
    EXPECT_TRUE(fake.last("/inet_info/minus_word2.php").rawQuery.endsWith("&p1=%E4%E0%F7%E0%2C%EB%E0%F0%E5%EA%2C%EA%E8%EE%F1%EA"))
        << fake.last("/inet_info/minus_word2.php").rawQuery.toStdString();
    EXPECT_EQ(w.Label3->text(), "Минус слова сохранены.");
    EXPECT_TRUE(w.bbSave->isEnabled() && w.sbClose->isEnabled());

    ServerUrl = "http://127.0.0.1:1";
    w.mw->setText("дача");
    w.bbSaveClick();
    EXPECT_TRUE(ui->messageTexts().contains("Минус слова не сохранены. Отсутствует связь с сервером."));
    EXPECT_EQ(w.mw->text(), "дача");
    EXPECT_TRUE(w.bbSave->isEnabled());
}

TEST_F(OnlinePages, EmptyMinusWordsAskToFillAndSendNothing)
{
    fake.route("/inet_info/minus_word1.php", QByteArray());
    TfUtil5 w;
    w.FormShow();
    w.mw->setText("  ");
    w.bbSaveClick();
    EXPECT_TRUE(ui->messageTexts().contains("Заполните поля."));
    EXPECT_EQ(fake.count("/inet_info/minus_word2.php"), 0);
}

TEST_F(OnlinePages, EveryLoadOfTodaysPageHasANewCacheBreaker)
{
    TfALL_INFO w;
    w.btn1Click();
    w.btn1Click();
    TfALL_INFO_SPROS s;
    s.btn1Click();
    QStringList keys;
    for (const ExternalCall &c : ui->external) {
        ASSERT_EQ(c.kind, "url");
        const QUrlQuery q{QUrl(c.target)};
        keys << q.queryItemValue("AiKey");
        EXPECT_EQ(q.queryItemValue("SNUM"), "SN-7");
    }
    ASSERT_EQ(keys.size(), 3);
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_TRUE(ui->external[0].target.contains("/inet_info/info/info_zev_online_today.php?AiKey="));
    EXPECT_TRUE(ui->external[2].target.contains("/inet_info/info/info_zev_online_today_spros.php?AiKey="));
}
