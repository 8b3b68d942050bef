// The no-commission browser: its views, the phone box that narrows the view,
// the same-phone switch, marks, delete, the items it shows, the print.
#include <functional>
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/adbrowsers.h"
#include "listings/adwindows.h"
#include "listings/district_grid.h"
#include "listings/infoanalizbk.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"
#include "support/sample_data.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

class InfoBK : public DbTest {
protected:
    TfInfoAnalizBK *w = nullptr;
    TMainForm *main = nullptr;
    QDateTime newest = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));

    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = QStringLiteral("http://127.0.0.1:1");   // the service does not answer
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
    }
    void TearDown() override
    {
        delete w;
        w = nullptr;
        delete main;
        main = nullptr;
        MainForm = nullptr;
        DbTest::TearDown();
    }

    int ad(const QString &msg, const QDateTime &when, const QStringList &tels = {QStringLiteral("0501112233")},
           const QVariantMap &more = {})
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET_BK (ID, MSG, TEL1, TEL2, TEL3, TEL4, DATEINP, RAYON, ULICA, AR, PR, PL, "
                           "CENA, VALUTA, ISOK, LINK, KOMNAT) values (?,?,?,?,?,?,?,?,?,0,1,'кв',?,?,?,?,'2')"),
            {id, msg, tels.value(0), tels.value(1), tels.value(2), tels.value(3), when,
             more.value(QStringLiteral("RAYON"), QStringLiteral("Центр")),
             more.value(QStringLiteral("ULICA"), QStringLiteral("Садовая")),
             more.value(QStringLiteral("CENA"), 50000), more.value(QStringLiteral("VALUTA"), QStringLiteral("дол")),
             more.value(QStringLiteral("ISOK"), 0),
             more.value(QStringLiteral("LINK"), QStringLiteral("https://www.olx.ua/obyavlenie/1.html"))});
        return id;
    }

    void open()
    {
        w = new TfInfoAnalizBK;
        w->show();
        w->AskService();   // what the shown window asks next
    }

    bool at(int id) { return w->dxDBGridInetBK->locate(QStringLiteral("ID"), id); }
    int mark(int id) { return scalar(QStringLiteral("select isok from inet_bk where id=?"), {id}).toInt(); }
    QString caption() const { return w->dxDBGridInetBK->bandCaption(0); }

    QList<int> shownIds() const
    {
        QList<int> out;
        w->qInet->fetchAll();
        for (int r = 0; r < w->qInet->rowCount(); ++r)
            out << w->qInet->value(r, QStringLiteral("ID")).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }

    void typingPause()
    {
        QElapsedTimer t;
        t.start();
        while (w->SearchRest->pending() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_FALSE(w->SearchRest->pending());
    }
};

TEST_F(InfoBK, OpensOnTheNewestDayWithIntermediariesShownAndTheCountInTheBand)
{
    const int a = ad(QStringLiteral("Продам квартиру"), newest, {QStringLiteral("0671112233")});
    const int b = ad(QStringLiteral("Сдам дом"), newest.addSecs(-600));
    ad(QStringLiteral("Давнее"), newest.addDays(-5));
    // Listed numbers do not hide anything here, in any view.
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0671112233')"));
    open();
    EXPECT_EQ(w->dInet1->date(), newest.date());
    EXPECT_EQ(w->dInet2->date(), newest.date());
    EXPECT_EQ(w->peMetka->count(), 9);
    EXPECT_EQ(w->peMetka->currentText(), QStringLiteral("Все"));
    EXPECT_EQ(shownIds(), (QList<int>{a, b}));
    EXPECT_EQ(caption(), QStringLiteral("Объявления от риелторов \"Без комиссионных\": [2]"));
    w->peMetka->setCurrentText(QStringLiteral("С комментарием"));
    EXPECT_EQ(shownIds(), QList<int>{});
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoBK, EmptyTableKeepsTodayAndCountsZero)
{
    open();
    EXPECT_EQ(w->dInet1->date(), QDate::currentDate());
    EXPECT_EQ(caption(), QStringLiteral("Объявления от риелторов \"Без комиссионных\": [0]"));
    EXPECT_TRUE(ui->messages.isEmpty());
}

// The phone box narrows the view: the period and the view still apply.
TEST_F(InfoBK, PhoneNarrowsTheCurrentView)
{
    const int in = ad(QStringLiteral("Квартира"), newest, {QStringLiteral("0501234"), QString()});
    const int second = ad(QStringLiteral("Дом"), newest.addSecs(-60), {QStringLiteral("0999999"), QStringLiteral("0501234")});
    ad(QStringLiteral("Давно"), newest.addDays(-3), {QStringLiteral("0501234")});
    ad(QStringLiteral("Другой"), newest.addSecs(-120), {QStringLiteral("0677777")});
    open();
    ASSERT_EQ(shownIds().size(), 3);
    w->findtel->setFocus();
    QTest::keyClicks(w->findtel, QStringLiteral("0501234"));
    typingPause();
    EXPECT_EQ(shownIds(), (QList<int>{in, second}));
    // Five characters do not narrow yet.
    w->findtel->clear();
    QTest::keyClicks(w->findtel, QStringLiteral("05012"));
    w->peMetkaChange();
    EXPECT_EQ(shownIds().size(), 3);
    // A typed quote never reaches the statement as text.
    w->findtel->setText(QStringLiteral("1\" or \"1\"=\"1"));
    w->peMetkaChange();
    EXPECT_EQ(shownIds(), QList<int>{});
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoBK, KeywordsMatchLiterallyAndLeaveTheStreetOut)
{
    const int odd = ad(QStringLiteral("Квартира a\"b% у парка"), newest);
    ad(QStringLiteral("Квартира ab у парка"), newest.addSecs(-1));
    const int district = ad(QStringLiteral("Дом"), newest.addSecs(-2), {}, {{QStringLiteral("RAYON"), QStringLiteral("Липки")}});
    ad(QStringLiteral("Дом"), newest.addSecs(-3), {}, {{QStringLiteral("ULICA"), QStringLiteral("Липки")}});
    open();
    w->w1->setText(QStringLiteral("a\"b%"));
    w->w1Change();
    EXPECT_EQ(shownIds(), QList<int>{odd});
    w->w1->setText(QStringLiteral("липки"));
    w->w1Change();
    EXPECT_EQ(shownIds(), QList<int>{district});
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoBK, SamePhoneSwitch)
{
    const QString p = QStringLiteral("0505550000");
    const int x1 = ad(QStringLiteral("X1"), newest, {p});
    const int x2 = ad(QStringLiteral("X2"), newest.addSecs(-60), {QStringLiteral("0931"), QString(), p});
    const int x3 = ad(QStringLiteral("X3"), newest.addSecs(-120), {QStringLiteral("0672223344")});
    const int x4 = ad(QStringLiteral("X4 другой день"), newest.addDays(-4), {p});
    open();
    ASSERT_EQ(shownIds(), (QList<int>{x1, x2, x3}));
    ASSERT_TRUE(at(x1));
    QTest::mouseClick(w->RxSwitch1, Qt::LeftButton);
    EXPECT_TRUE(w->RxSwitch1->isChecked());
    EXPECT_EQ(shownIds(), (QList<int>{x1, x2}));   // within the current period: not x4
    EXPECT_EQ(w->PhoneSwitchQueryId, x1);
    EXPECT_EQ(caption(), QStringLiteral("Объявления от риелторов \"Без комиссионных\": [2]"));

    // Off: the former list, the former row.
    QTest::mouseClick(w->RxSwitch1, Qt::LeftButton);
    EXPECT_FALSE(w->RxSwitch1->isChecked());
    EXPECT_EQ(shownIds(), (QList<int>{x1, x2, x3}));
    EXPECT_EQ(w->CurrentId(), x1);

    // On again, then the period changes: the statement is rebuilt from the
    // controls and the switch shows off.
    ASSERT_TRUE(at(x1));
    w->RxSwitch1On();
    ASSERT_TRUE(w->RxSwitch1->isChecked());
    w->dInet1->setDate(newest.date().addDays(-10));
    EXPECT_FALSE(w->RxSwitch1->isChecked());
    EXPECT_EQ(shownIds(), (QList<int>{x1, x2, x3, x4}));

    // An ad without a first number: the switch stays off and says why.
    sql(QStringLiteral("update inet_bk set tel1='' where id=?"), {x3});
    w->ReopenInet();
    ASSERT_TRUE(at(x3));
    QTest::mouseClick(w->RxSwitch1, Qt::LeftButton);
    EXPECT_FALSE(w->RxSwitch1->isChecked());
    EXPECT_EQ(shownIds().size(), 4);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("В объявлении нет телефона.")});
}

TEST_F(InfoBK, MarksCommentAndDelete)
{
    const int a = ad(QStringLiteral("a"), newest);
    const int b = ad(QStringLiteral("b"), newest.addSecs(-60));
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (1, 7, ?)"), {a});
    open();
    ASSERT_TRUE(at(a));
    // Plain calls, not member-function pointers: GCC 12 with the sanitizers
    // loses the fixture's `this` after a call through such a pointer.
    const QList<std::pair<std::function<void()>, int>> marks = {
        {[&] { w->N15Click(); }, 1}, {[&] { w->N11Click(); }, 2}, {[&] { w->N2Click(); }, 4},
        {[&] { w->N31Click(); }, 5}, {[&] { w->N33Click(); }, 6}, {[&] { w->N5Click(); }, 8},
        {[&] { w->N32Click(); }, 10}, {[&] { w->N16Click(); }, 0},
    };
    for (const auto &[handler, value] : marks) {
        handler();
        EXPECT_EQ(mark(a), value);
        EXPECT_EQ(w->CurrentId(), a);
    }
    // The bookmark is on one ad only.
    w->N35Click();
    ASSERT_TRUE(at(b));
    w->N35Click();
    EXPECT_EQ(mark(a), 0);
    EXPECT_EQ(mark(b), 9);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet_bk where isok=9")).toInt(), 1);
    // The card marks back through the tag.
    EXPECT_TRUE(adwindows::callback(QStringLiteral("fInfoAnalizBK"), QStringLiteral("N11Click")));
    EXPECT_EQ(mark(b), 2);

    // The comment is stored, bound as typed.
    ASSERT_TRUE(at(a));
    w->komm->setPlainText(QStringLiteral("звонил'; --"));
    w->sbSAVE_KOMMClick();
    EXPECT_EQ(scalar(QStringLiteral("select komm from inet_bk where id=?"), {a}).toString(),
              QStringLiteral("звонил'; --"));

    // Delete: the question, then the INET_BK row alone.
    ui->answers = {QMessageBox::No};
    w->N18Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet_bk")).toInt(), 2);
    ASSERT_TRUE(at(a));
    ui->answers = {QMessageBox::Yes};
    w->N18Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet_bk where id=?"), {a}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_BASKET where OBJ_ID=?"), {a}).toInt(), 1);
    EXPECT_EQ(w->RowCount(), 1);
}

TEST_F(InfoBK, ItemsShownByConstantAndCompanion)
{
    MainForm = main = new TMainForm;
    ad(QStringLiteral("a"), newest);
    open();
    EXPECT_FALSE(w->SOMMLS1->isVisible());
    w->dxDBGridInetBKContextPopup();
    EXPECT_FALSE(w->N6->isVisible());
    EXPECT_FALSE(w->N4->isVisible());
    main->mAliasBDE.SetText(QStringLiteral("IBLOCAL\r\nDu_Zavo"));
    w->dxDBGridInetBKContextPopup();
    EXPECT_TRUE(w->N6->isVisible());
    EXPECT_TRUE(w->N4->isVisible());
    delete w;
    w = nullptr;

    sql(QStringLiteral("update or insert into CONST (ID, ZN) values (21, '1') matching (ID)"));
    open();
    EXPECT_TRUE(w->SOMMLS1->isVisible());
    // The card opens by the no-commission tag.
    EXPECT_TRUE(w->N1->isEnabled());
}

TEST_F(InfoBK, PrintShowsTheAdsCurrency)
{
    ad(QStringLiteral("a"), newest, {}, {{QStringLiteral("CENA"), 8000}, {QStringLiteral("VALUTA"), QStringLiteral("грн")}});
    open();
    const report::Fields row = TfInfoAnalizBK::PrintRow(*w->qInet, 0);
    EXPECT_TRUE(row.value(QStringLiteral("FIRST")).endsWith(QStringLiteral("8000 грн")))
        << row.value(QStringLiteral("FIRST")).toStdString();
    EXPECT_FALSE(row.value(QStringLiteral("FIRST")).contains(QLatin1Char('$')));
}

TEST_F(InfoBK, DownloadRereadsItAndCloseClearsTheGlobal)
{
    const int a = ad(QStringLiteral("a"), newest);
    open();
    EXPECT_EQ(fInfoAnalizBK, w);
    ASSERT_TRUE(at(a));
    const int b = ad(QStringLiteral("b"), newest.addSecs(60));
    EXPECT_TRUE(adbrowsers::refresh(adbrowsers::Feed::NoCommission));
    EXPECT_EQ(w->RowCount(), 2);
    EXPECT_EQ(w->CurrentId(), a);
    (void)b;
    w->close();
    w = nullptr;
    EXPECT_EQ(fInfoAnalizBK, nullptr);
    EXPECT_FALSE(adbrowsers::isOpen(adbrowsers::Feed::NoCommission));
    EXPECT_FALSE(adwindows::callback(QStringLiteral("fInfoAnalizBK"), QStringLiteral("N11Click")));
}

// Every enabled control does something the agent sees; the ones whose
// windows come later are disabled with a hint saying so.
TEST_F(InfoBK, NoEnabledControlIsSilent)
{
    MainForm = main = new TMainForm;
    ad(QStringLiteral("Квартира у парка"), newest);
    ad(QStringLiteral("Дом у леса"), newest.addSecs(-60), {QStringLiteral("0672223344")});
    open();
    ControlWalk walk;
    // Folding the search panel hides the controls still to walk; the call
    // history beside it only shows.
    walk.skip << QStringLiteral("sbFoldSearch") << QStringLiteral("dxDBGridRing double click");
    walk.prepare = [&] {
        if (w->dxDBGridInetBK->currentRow() < 0)
            w->dxDBGridInetBK->setCurrentRow(0);
        w->dxDBGridInetBKContextPopup();
        w->SearchRest->cancel();
    };
    const QStringList silent = walk.silentControls(w, *ui);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(walk.ran.size(), 15);
    // The exports and the carrying into own objects are built.
    EXPECT_TRUE(w->Excell1->isEnabled());
    EXPECT_TRUE(w->N26->isEnabled());
    EXPECT_TRUE(w->N34->isEnabled());
}

TEST_F(InfoBK, HeaderClickSortsByTheColumnAndTurnsRound)
{
    const int cheap = ad(QStringLiteral("a"), newest, {}, {{QStringLiteral("CENA"), 100}});
    const int dear = ad(QStringLiteral("b"), newest.addSecs(-60), {}, {{QStringLiteral("CENA"), 900}});
    const int middle = ad(QStringLiteral("c"), newest.addSecs(-120), {}, {{QStringLiteral("CENA"), 500}});
    open();
    auto order = [&] {
        QList<int> ids;
        for (int r = 0; r < w->qInet->rowCount(); ++r)
            ids << w->qInet->value(r, QStringLiteral("ID")).toInt();
        return ids;
    };
    ASSERT_EQ(order(), (QList<int>{cheap, dear, middle}));
    w->SortByColumn(QStringLiteral("CENA"));
    EXPECT_EQ(order(), (QList<int>{cheap, middle, dear}));
    EXPECT_EQ(w->dxDBGridInetBK->sortMark(QStringLiteral("dxDBGridInetBKCENA")), QStringLiteral("up"));
    w->SortByColumn(QStringLiteral("CENA"));
    EXPECT_EQ(order(), (QList<int>{dear, middle, cheap}));
    EXPECT_EQ(caption(), QStringLiteral("Объявления от риелторов \"Без комиссионных\": [3]"));
    // A calculated column or a name that is not a column changes nothing.
    w->SortByColumn(QStringLiteral("op"));
    w->SortByColumn(QStringLiteral("CENA; drop table inet_bk"));
    EXPECT_EQ(order(), (QList<int>{dear, middle, cheap}));
    // Rebuilding from the controls returns to the chosen sort order.
    w->SpeedButton8Click();
    EXPECT_EQ(order(), (QList<int>{cheap, dear, middle}));
    EXPECT_TRUE(ui->messages.isEmpty());
}

// The district list fills the middle of the panel in four columns at every
// width of the window (screens of 1600x1000 and 1366x768, narrowed to 1000
// pixels, maximised and restored): no strip is left for a fifth column that
// never comes, and no box reaches under the next column's boxes.
TEST_F(InfoBK, DistrictsStandInFourColumnsAtEveryWidth)
{
    adui::writeList(dir + QStringLiteral("rn.txt"), sample::Districts());
    const QSize frames[] = {{1540, 820}, {1306, 588}, {1000, 588}};
    for (const QSize &frame : frames) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()).toStdString());
        QMdiArea area;
        QMdiSubWindow *sub = ShowBrowserIn(area, w, frame, sample::Districts().size());
        // The four columns take the list's width: what is left over is the
        // scroll bar's room, far from a column's width.
        const int cell = w->rayon->gridSize().width();
        EXPECT_LT(w->rayon->viewport()->width() - 4 * cell, cell / 4);
        const DistrictGridLook restored = ExpectColumnsThroughMaximise(sub, w->rayon, 4);
        EXPECT_TRUE(restored.cut.isEmpty()) << "the town's names are whole: " << restored.say();
        delete sub;   // the window with it, before the frame goes
        w = nullptr;
    }
}
