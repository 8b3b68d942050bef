// The private-ads browser window: views, search controls, the count, the
// district shortcut, list files, print.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adbrowsers.h"
#include "listings/district_grid.h"
#include "listings/infoanaliz.h"
#include "listings/infoquery.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/held_keys.h"
#include "support/plain_account.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QSpinBox>
#include <QTest>
#include <QAbstractButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <QAction>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList lines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

void writeLines(const QString &file, const QStringList &list)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cp1251::encode(list.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

// Types text into an edit as the user would (any script).
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

} // namespace

class InfoAnalizTest : public DbTest {
protected:
    TfInfoAnaliz *w = nullptr;
    QDateTime newest = QDateTime(QDate::currentDate().addDays(-2), QTime(11, 30));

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
        DbTest::TearDown();
    }

    int ad(const QString &msg, const QString &tel1, const QDateTime &when, const QString &tel2 = QString(),
           const QString &rayon = QStringLiteral("Центр"))
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, DATEINP, RAYON, AR, PR, PL, CENA, VALUTA, ISOK, OLD) "
                           "values (?, ?, ?, ?, ?, ?, 0, 1, 'кв', 1000, 'дол', 0, 0)"),
            {id, msg, tel1, tel2, when, rayon});
        return id;
    }

    void open()
    {
        w = new TfInfoAnaliz;
        w->show();
        w->AskService();   // what the shown window asks next
    }

    QList<int> shownIds() const
    {
        QList<int> out;
        for (int r = 0; r < w->qInet->rowCount(); ++r)
            out << w->qInet->value(r, QStringLiteral("ID")).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }

    QString caption() const { return w->dxDBGridInet->bandCaption(0); }

    // An ad on the 15th of December last year and on the 15th of each of the
    // nine months before it, priced a thousand apart, the newest first: id,
    // day, price. (A date's month steps within its year: December leaves
    // room for seven steps down.)
    struct MonthlyAd {
        int id;
        QDate day;
        int price;
    };
    QList<MonthlyAd> monthlyAds()
    {
        const QDateTime december(QDate(QDate::currentDate().year() - 1, 12, 15), QTime(11, 30));
        QList<MonthlyAd> ads;
        for (int m = 0; m <= 9; ++m) {
            const QDateTime when = december.addMonths(-m);
            const int id = ad(QStringLiteral("Квартира %1").arg(m), QStringLiteral("05000000%1").arg(m), when);
            sql(QStringLiteral("update INET set CENA=? where ID=?"), {1000 * (m + 1), id});
            ads.append({id, when.date(), 1000 * (m + 1)});
        }
        return ads;
    }

    // Waits out the pause after typing, after which the query runs.
    void typingPause()
    {
        QElapsedTimer t;
        t.start();
        while (w->SearchRest->pending() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_FALSE(w->SearchRest->pending());
    }
};

TEST_F(InfoAnalizTest, IntermediariesHiddenUnlessAskedForAndPhoneSearchOnAnyDate)
{
    const int r1 = ad(QStringLiteral("Продам квартиру, посредник"), QStringLiteral("0671112233"), newest);
    const int r2 = ad(QStringLiteral("Продам квартиру, хозяин"), QStringLiteral("0502223344"), newest.addSecs(-60));
    const int old = ad(QStringLiteral("Сдам дом"), QStringLiteral("0505556677"), newest.addDays(-90));
    const int oldR = ad(QStringLiteral("Сдам дом, посредник"), QStringLiteral("0930001122"), newest.addDays(-91),
                        QStringLiteral("0671112233"));
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0671112233')"));
    open();

    // The period opens on the day of the newest advertisement.
    EXPECT_EQ(w->dInet1->date(), newest.date());
    EXPECT_EQ(w->dInet2->date(), newest.date());
    EXPECT_EQ(w->peMetka->currentText(), QStringLiteral("Все"));
    EXPECT_EQ(shownIds(), QList<int>{r2});
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [1]"));
    EXPECT_EQ(w->seKOLMSG->value(), 1);

    QTest::mouseClick(w->cbRieltor, Qt::LeftButton);
    ASSERT_TRUE(w->cbRieltor->isChecked());
    EXPECT_EQ(shownIds(), (QList<int>{r1, r2}));
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [2]"));

    // A number typed into the phone box: any date, intermediaries still hidden.
    w->findtel->setFocus();
    QTest::keyClicks(w->findtel, QStringLiteral("0505556677"));
    typingPause();
    EXPECT_EQ(shownIds(), QList<int>{old});
    w->findtel->clear();
    QTest::keyClicks(w->findtel, QStringLiteral("0930001122"));
    typingPause();
    EXPECT_EQ(shownIds(), QList<int>{});
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [0]"));
    (void)oldR;
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoAnalizTest, TypedKeywordsAreTakenLiterallyWithoutErrors)
{
    const int quote = ad(QStringLiteral("Квартира a\"b% у парка"), QStringLiteral("0501"), newest);
    const int drop = ad(QStringLiteral("Дом '; drop table inet; --"), QStringLiteral("0502"), newest);
    ad(QStringLiteral("Квартира ab у парка"), QStringLiteral("0503"), newest);
    open();
    QTest::keyClicks(w->w1, QStringLiteral("a\"b%"));
    typingPause();
    EXPECT_EQ(shownIds(), QList<int>{quote});
    w->w1->clear();
    // Seven keys in a row run the query once, after the pause.
    int queries = 0;
    QObject::connect(w->qInet, &SqlRowsModel::opened, w, [&] { ++queries; });
    QTest::keyClicks(w->w1, QStringLiteral("'; drop"));
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(w->SearchRest->pending());
    typingPause();
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(shownIds(), QList<int>{drop});
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet")).toInt(), 3);
}

TEST_F(InfoAnalizTest, EmptyTableKeepsTodayAndCountsZero)
{
    open();
    EXPECT_EQ(w->dInet1->date(), QDate::currentDate());
    EXPECT_EQ(w->RowCount(), 0);
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [0]"));
}

TEST_F(InfoAnalizTest, PhoneBoxTakesDigitsAndPlusOnly)
{
    open();
    w->findtel->setFocus();
    QTest::keyClicks(w->findtel, QStringLiteral("+38a0-5"));
    EXPECT_EQ(w->findtel->text(), QStringLiteral("+3805"));
    EXPECT_EQ(ui->messageTexts(), (QStringList{QStringLiteral("В телефоне доступны только символы +0123456789"),
                                               QStringLiteral("В телефоне доступны только символы +0123456789")}));
}

TEST_F(InfoAnalizTest, UncheckingFlatsHidesAndClearsTheRoomsPanel)
{
    ad(QStringLiteral("Квартира"), QStringLiteral("0501"), newest);
    open();
    QTest::mouseClick(w->cb1, Qt::LeftButton);
    EXPECT_TRUE(w->pKV->isVisible());
    QTest::mouseClick(w->k2, Qt::LeftButton);
    QTest::mouseClick(w->nn, Qt::LeftButton);
    EXPECT_TRUE(w->QueryText().contains(QStringLiteral("komnat='2'")));
    QTest::mouseClick(w->cb1, Qt::LeftButton);
    EXPECT_FALSE(w->pKV->isVisible());
    EXPECT_FALSE(w->k2->isChecked());
    EXPECT_FALSE(w->nn->isChecked());
    EXPECT_FALSE(w->QueryText().contains(QStringLiteral("komnat")));
    EXPECT_FALSE(w->QueryText().contains(QStringLiteral("новострой")));
}

TEST_F(InfoAnalizTest, NegativePriceBecomesZero)
{
    open();
    w->cena1->setValue(-5);
    EXPECT_EQ(w->cena1->value(), 0);
    w->cena1->setValue(2000);
    EXPECT_TRUE(w->QueryValues().contains(QVariant(2000)));
}

// A search control the agent holds a key on (a period date's month, the
// last date's day, a price's arrows, the sort picker) re-runs the list once,
// when the key rests, for the value where it stopped; nothing runs while the
// keys come. A change the program makes re-runs it at once.
TEST_F(InfoAnalizTest, AKeyHeldOnASearchControlRerunsTheListOnceWhereItStops)
{
    const RowRestFor rest(1000);   // longer than any gap between the keys
    const QList<MonthlyAd> ads = monthlyAds();
    // The ads in the period as the window's controls give it, priced from cena1 on.
    auto expected = [&] {
        QList<int> ids;
        for (const MonthlyAd &a : ads)
            if (a.day >= w->dInet1->date() && a.day <= w->dInet2->date() && a.price >= w->cena1->value())
                ids << a.id;
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    auto wholeYear = [&] {
        w->dInet1->setDate(ads.first().day.addMonths(-11));   // the program's change: at once
        ASSERT_EQ(shownIds(), expected());
    };
    struct Case {
        const char *name;
        std::function<QWidget *()> control;
        std::function<void()> before;   // the period and the focus the keys find
        Qt::Key key;
        int times;
        int shown;   // the ads the list shows then
    };
    const QList<Case> cases = {
        {"the first date's month", [&] { return w->dInet1; },
         [&] {
             w->dInet1->setFocus();
             w->dInet1->setCurrentSection(QDateTimeEdit::MonthSection);
         },
         Qt::Key_Down, 7, 8},
        {"the last date's day", [&] { return w->dInet2; },
         [&] {
             wholeYear();
             w->dInet2->setFocus();
             w->dInet2->setCurrentSection(QDateTimeEdit::DaySection);
         },
         Qt::Key_Down, 3, 9},
        {"the price's lower bound", [&] { return w->cena1; }, wholeYear, Qt::Key_Up, 5, 6},
        {"the sort picker", [&] { return w->peSORT; }, wholeYear, Qt::Key_Down, 2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete w;
        open();
        c.before();
        const QString sqlBefore = w->QueryText();
        const QVariantList valuesBefore = w->QueryValues();
        const QList<int> before = shownIds();
        int queries = 0;
        const QMetaObject::Connection counted =
            QObject::connect(w->qInet, &SqlRowsModel::opened, w, [&] { ++queries; });
        HoldKey(c.control(), c.key, c.times);
        // The keys were taken (the control moved on) and ran nothing.
        EXPECT_EQ(queries, 0);
        EXPECT_EQ(w->QueryValues(), valuesBefore);
        EXPECT_EQ(shownIds(), before);
        ASSERT_TRUE(RestedAfterKeys(w->SearchRest));
        EXPECT_EQ(queries, 1);
        // The list is the query for the values where the keys stopped.
        const infoquery::Statement st = infoquery::Build(*w->Profile().query, w->SearchState());
        EXPECT_EQ(w->QueryText(), st.sql);
        EXPECT_EQ(w->QueryValues(), st.values);
        EXPECT_TRUE(w->QueryText() != sqlBefore || w->QueryValues() != valuesBefore);
        EXPECT_EQ(shownIds(), expected());
        EXPECT_EQ(shownIds().size(), c.shown);
        QObject::disconnect(counted);
    }
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
}

// What acts on the list right after the keys (the print, a key on the list)
// acts on the list of the value where they stopped, re-run once, never on
// the list of a value passed on the way.
TEST_F(InfoAnalizTest, AnActionRightAfterHeldKeysActsOnTheirLastValue)
{
    const RowRestFor rest(600000);   // the rest never ends by itself here
    // The seven months' ads, and those of them from 5000 on.
    QList<int> sevenMonths, dear;
    const QList<MonthlyAd> ads = monthlyAds();
    for (int m = 0; m <= 7; ++m) {
        sevenMonths << ads.at(m).id;
        if (m >= 4)
            dear << ads.at(m).id;
    }
    PrintInfo = QString();
    open();
    int queries = 0;
    QObject::connect(w->qInet, &SqlRowsModel::opened, w, [&] { ++queries; });
    w->activateWindow();
    w->dInet1->setFocus();
    w->dInet1->setCurrentSection(QDateTimeEdit::MonthSection);
    HoldKey(w->dInet1, Qt::Key_Down, 7);
    ASSERT_TRUE(w->SearchRest->pending());
    ASSERT_EQ(queries, 0);
    // The print button (it takes no focus) pressed: the print reads the
    // seven months' ads.
    QList<int> printed;
    ui->dialogs << [&](QDialog *) {
        printed = shownIds();
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(w->sbPrintInfo, Qt::LeftButton);
    EXPECT_EQ(printed, sevenMonths);
    EXPECT_EQ(queries, 1);

    // The price stepped up, then a key on the list: it moves on the list of
    // the last price (the dearer ads, newest first).
    HoldKey(w->cena1, Qt::Key_Up, 5);
    ASSERT_TRUE(w->SearchRest->pending());
    HoldKey(w->dxDBGridInet, Qt::Key_Down, 1);
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(shownIds(), dear);
    EXPECT_EQ(w->CurrentId(), dear.at(1));   // the second newest (the ids grow with the age)
    EXPECT_FALSE(w->SearchRest->pending());

    // Stepped up two more, then "delete every ad found" from the window's
    // menu: the two dearest of the seven months go, no other.
    HoldKey(w->cena1, Qt::Key_Up, 2);
    ASSERT_TRUE(w->SearchRest->pending());
    ui->answers = {QMessageBox::Yes};
    QTimer::singleShot(0, w, [&] {
        w->N45->trigger();   // chosen from the open menu
        w->pmDop->close();
    });
    QTest::mouseClick(w->RxSpeedButton2, Qt::LeftButton);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Удалить ВСЕ найденные объявления?")});
    const QList<int> gone = dear.mid(2);
    for (const int id : sevenMonths)
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet where id=?"), {id}).toInt(), gone.contains(id) ? 0 : 1)
            << id;
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet")).toInt(), 8);
}

TEST_F(InfoAnalizTest, DistrictShortcutAndReturn)
{
    writeLines(dir + QStringLiteral("rn.txt"), {QStringLiteral("Центр"), QStringLiteral("Подол"), QStringLiteral("Оболонь")});
    const int a = ad(QStringLiteral("Квартира 1"), QStringLiteral("0501"), newest, {}, QStringLiteral("Подол"));
    const int b = ad(QStringLiteral("Квартира 2"), QStringLiteral("0502"), newest.addSecs(-10), {}, QStringLiteral("Центр"));
    const int c = ad(QStringLiteral("Квартира 3"), QStringLiteral("0503"), newest.addSecs(-20), {}, QStringLiteral("Лес"));
    open();
    ASSERT_EQ(w->rayon->count(), 3);
    type(w->w2, QStringLiteral("Квартира"));
    typingPause();
    const QString before = w->QueryText();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), b));

    w->dxDBGridInetContextPopup();
    EXPECT_FALSE(w->N31->isVisible());
    EXPECT_TRUE(w->N30->isVisible());
    EXPECT_EQ(w->N30->text(), QStringLiteral("Установить фильтр \"Район=Центр\""));
    w->N30Click();
    EXPECT_EQ(shownIds(), QList<int>{b});
    EXPECT_TRUE(w->w2->text().isEmpty());
    EXPECT_EQ(w->rayon->item(0)->checkState(), Qt::Checked);
    // The caption already names the district: the item stays hidden.
    w->dxDBGridInetContextPopup();
    EXPECT_FALSE(w->N30->isVisible());
    EXPECT_TRUE(w->N31->isVisible());

    w->N31Click();
    EXPECT_EQ(w->QueryText(), before);
    EXPECT_EQ(shownIds(), (QList<int>{a, b, c}));
    EXPECT_EQ(w->CurrentId(), b);
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [3]"));
    w->dxDBGridInetContextPopup();
    EXPECT_FALSE(w->N31->isVisible());

    // A district not in the list goes into the first keyword.
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), c));
    w->N30Click();
    EXPECT_EQ(w->w1->text(), QStringLiteral("Лес"));
    EXPECT_EQ(shownIds(), QList<int>{c});

    // The query to return to goes with its window: a browser opened later
    // does not offer it.
    delete w;
    w = nullptr;
    open();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), a));
    w->dxDBGridInetContextPopup();
    EXPECT_FALSE(w->N31->isVisible());
}

TEST_F(InfoAnalizTest, ListFilesReadAndWritten)
{
    writeLines(dir + QStringLiteral("rn.txt"), {QStringLiteral("Центр"), QStringLiteral("Подол")});
    writeLines(dir + QStringLiteral("rn_my.txt"), {QStringLiteral("Мой район"), QStringLiteral("~Село")});
    writeLines(dir + QStringLiteral("www.txt"), {QStringLiteral("olx.ua"), QStringLiteral("avito.ru")});
    ShowSourceSites = QStringLiteral("1");
    open();
    ASSERT_EQ(w->rayon->count(), 2);
    EXPECT_EQ(w->rayon->item(0)->text(), QStringLiteral("Мой район"));
    EXPECT_EQ(w->cbWWW->count(), 2);
    EXPECT_TRUE(w->pnlSRC_WWW->isVisible());
    w->close();
    w = nullptr;
    EXPECT_EQ(fInfoAnaliz, nullptr);
    // Files present are never rewritten.
    EXPECT_EQ(lines(dir + QStringLiteral("rn.txt")), (QStringList{QStringLiteral("Центр"), QStringLiteral("Подол")}));
}

TEST_F(InfoAnalizTest, ListsFetchedFromTheServiceAreSavedAtCloseWhenMissing)
{
    FakeService fake;
    ServerUrl = fake.url();
    SNUM = QStringLiteral("T-1");
    ShowSourceSites = QStringLiteral("1");
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), QStringLiteral("Центр\r\nПодол\r\nОболонь\r\n~Ирпень\r\n"));
    fake.route(QStringLiteral("/inet_info/user_www.php"), QStringLiteral("olx.ua\r\navito.ru\r\nlun.ua\r\n"));
    open();
    EXPECT_EQ(w->rayon->count(), 4);
    EXPECT_EQ(w->cbWWW->count(), 3);
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/utils/rn.php")).query(QStringLiteral("SNUM")), SNUM);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("rn.txt")));
    w->close();
    w = nullptr;
    EXPECT_EQ(lines(dir + QStringLiteral("rn.txt")),
              (QStringList{QStringLiteral("Центр"), QStringLiteral("Подол"), QStringLiteral("Оболонь"),
                           QStringLiteral("~Ирпень")}));
    EXPECT_EQ(lines(dir + QStringLiteral("www.txt")).size(), 3);
}

TEST_F(InfoAnalizTest, FailedListDownloadHidesTheLists)
{
    FakeService fake;
    ServerUrl = fake.url();
    ShowSourceSites = QStringLiteral("1");
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), FakeReply(QByteArray("err"), 500));
    fake.route(QStringLiteral("/inet_info/user_www.php"), FakeReply(QByteArray("err"), 500));
    open();
    EXPECT_FALSE(w->rayon->isVisible());
    EXPECT_FALSE(w->pnlSRC_WWW->isVisible());
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoAnalizTest, GridLayoutKeptAcrossOpenings)
{
    open();
    EXPECT_TRUE(QFile::exists(w->GridIniFile()));
    // The currency right behind the price.
    EXPECT_EQ(w->dxDBGridInet->visualIndex(QStringLiteral("dxDBGridInetValuta")),
              w->dxDBGridInet->visualIndex(QStringLiteral("dxDBGridInetCENA")) + 1);
    // The price and the currency whole on one line in the grid's font.
    QFont bold = w->dxDBGridInet->view()->font();
    bold.setBold(true);
    EXPECT_GT(w->dxDBGridInet->columnWidth(QStringLiteral("dxDBGridInetCENA")),
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("5 000 000")));
    EXPECT_GT(w->dxDBGridInet->columnWidth(QStringLiteral("dxDBGridInetValuta")),
              QFontMetrics(w->dxDBGridInet->view()->font()).horizontalAdvance(QStringLiteral("Валюта")));
    w->dxDBGridInet->setColumnWidth(QStringLiteral("dxDBGridInetMSG"), 401);
    w->dxDBGridInet->setColumnWidth(QStringLiteral("dxDBGridInetCENA"), 123);
    w->dxDBGridInet->moveColumnBehind(QStringLiteral("dxDBGridInetRAYON"), QStringLiteral("dxDBGridInetMSG"));
    w->dxDBGridInet->moveColumnBehind(QStringLiteral("dxDBGridInetValuta"), QStringLiteral("dxDBGridInetID"));
    w->peSORT->setCurrentIndex(1);
    const QString sort = w->peSORT->currentText();
    w->close();
    open();
    // The user's widths, order and sort, not the design's.
    EXPECT_EQ(w->dxDBGridInet->columnWidth(QStringLiteral("dxDBGridInetMSG")), 401);
    EXPECT_EQ(w->dxDBGridInet->columnWidth(QStringLiteral("dxDBGridInetCENA")), 123);
    EXPECT_EQ(w->dxDBGridInet->visualIndex(QStringLiteral("dxDBGridInetValuta")),
              w->dxDBGridInet->visualIndex(QStringLiteral("dxDBGridInetID")) + 1);
    EXPECT_EQ(w->peSORT->currentText(), sort);
    EXPECT_EQ(w->dxDBGridInet->visualIndex(QStringLiteral("dxDBGridInetRAYON")),
              w->dxDBGridInet->visualIndex(QStringLiteral("dxDBGridInetMSG")) + 1);
    // Two lines of the list's text a row.
    EXPECT_EQ(w->dxDBGridInet->defaultRowHeight(), 2 * QFontMetrics(w->dxDBGridInet->view()->font()).lineSpacing() + 2);
    EXPECT_FALSE(w->dxDBGridInet->footerVisible());
}

namespace {
const char *kLayoutChildVariable = "VELMORA_LAYOUT_CHILD";
}

// The agent's side of the test below, in the program folder given (the
// database in it is the agent's): the window's layout file in IniFiles/,
// which the agent may not write into.
TEST(InfoAnalizLayoutChild, Run)
{
    const QString prog = qEnvironmentVariable(kLayoutChildVariable);
    if (prog.isEmpty())
        GTEST_SKIP() << "started by the plain-account layout test only";
    ResetGlobals();
    MakeProgramFolder(prog, false);
    ScriptedSeams ui;
    dm1 = new Tdm1;
    QPointer<TfInfoAnaliz> w;
    const auto cleanUp = qScopeGuard([&w] {
        delete w;
        delete dm1;
        dm1 = nullptr;
        ResetGlobals();
    });
    ASSERT_NO_THROW(dm1->Open(LocalDatabaseFile()));
    ServerUrl = QStringLiteral("http://127.0.0.1:1");   // the service does not answer
    const QByteArray iniFiles = QFile::encodeName(ProgramPath + QStringLiteral("IniFiles"));
    // The window closed (and gone), then opened again.
    auto reopen = [&w] {
        if (w) {
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(w.isNull());
        }
        w = new TfInfoAnaliz;
        w->show();
        w->AskService();
    };

    // The layout file the window made, in a folder the agent then may not
    // write into: saved in place, the sort and a width kept.
    reopen();
    const QString ini = w->GridIniFile();
    ASSERT_TRUE(QFileInfo::exists(ini));
    ASSERT_EQ(::chmod(iniFiles.constData(), 0555), 0);
    reopen();
    w->peSORT->setCurrentIndex(2);
    const QString sort = w->peSORT->currentText();
    w->dxDBGridInet->setColumnWidth(QStringLiteral("dxDBGridInetMSG"), 377);
    reopen();
    EXPECT_EQ(w->peSORT->currentText(), sort);
    EXPECT_EQ(w->dxDBGridInet->columnWidth(QStringLiteral("dxDBGridInetMSG")), 377);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messageTexts().join(QLatin1Char('|')).toStdString();

    // No layout file, and the folder takes none: said once, naming the
    // file with the reason, however often the window opens and closes.
    ASSERT_EQ(::chmod(iniFiles.constData(), 0755), 0);
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_EQ(::chmod(iniFiles.constData(), 0555), 0);
    reopen();
    w->peSORT->setCurrentIndex(3);
    reopen();
    reopen();
    w->close();
    EXPECT_EQ(ui.messageTexts(), QStringList{QStringLiteral("Не удалось сохранить настройки окна в файл ") + ini
                                             + QStringLiteral(": Отказано в доступе")});
    if (!ui.messages.isEmpty()) {
        EXPECT_EQ(ui.messages.first().kind, seams::BoxKind::Error);
        EXPECT_EQ(ui.messages.first().title, ApplicationTitle);
    }
    EXPECT_FALSE(QFileInfo::exists(ini));
    ::chmod(iniFiles.constData(), 0755);
    std::printf("LAYOUT CHILD DONE\n");
    std::fflush(stdout);
}

// An agent whose IniFiles/ takes no new file of its own (a folder it may not
// write into): the layout file it has there is written in place, so the
// window's sort and widths are kept from one opening to the next; without
// a layout file there, the window says once that it cannot save its
// settings, with the file and the reason, and goes on.
TEST(InfoAnalizLayout, ALayoutTheFolderTakesNoNewFileForIsKeptOrSaidOnce)
{
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);   // the account's home lies below
    PlainAccount agent(tmp.path());
    ASSERT_TRUE(agent.made() && !agent.home().isEmpty());
    const struct passwd *pw = ::getpwnam(agent.name().toLocal8Bit().constData());
    ASSERT_NE(pw, nullptr);
    // The agent's program folder with a database of its own.
    const QString prog = agent.home() + QStringLiteral("/program");
    for (const QString &folder : {prog, prog + QStringLiteral("/Data")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), pw->pw_uid, pw->pw_gid), 0);
    }
    const QString db = prog + QStringLiteral("/Data/ZEV_INFO.ZEV");
    ASSERT_TRUE(QFile::copy(TemplateDatabase(), db));
    ASSERT_EQ(::chown(QFile::encodeName(db).constData(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0600), 0);
    QString out;
    EXPECT_EQ(agent.runTest(QStringLiteral("InfoAnalizLayoutChild.Run"), kLayoutChildVariable, prog, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("LAYOUT CHILD DONE"))) << out.toStdString();
}

TEST_F(InfoAnalizTest, DownloadRereadsTheOpenBrowserKeepingTheRow)
{
    const int a = ad(QStringLiteral("Квартира 1"), QStringLiteral("0501"), newest);
    const int b = ad(QStringLiteral("Квартира 2"), QStringLiteral("0502"), newest.addSecs(-10));
    open();
    EXPECT_TRUE(adbrowsers::isOpen(adbrowsers::Feed::Private));
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), b));
    const int c = ad(QStringLiteral("Квартира 3"), QStringLiteral("0503"), newest.addSecs(30));
    EXPECT_TRUE(adbrowsers::refresh(adbrowsers::Feed::Private));
    EXPECT_EQ(shownIds(), (QList<int>{a, b, c}));
    EXPECT_EQ(w->CurrentId(), b);
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [3]"));
    w->close();
    w = nullptr;
    EXPECT_FALSE(adbrowsers::isOpen(adbrowsers::Feed::Private));
}

TEST_F(InfoAnalizTest, PrintShowsThePreviewAndSavesPdf)
{
    for (int i = 0; i < 60; ++i)
        ad(QStringLiteral("Продам квартиру номер %1 с балконом и ремонтом, рядом метро").arg(i),
           QStringLiteral("05011%1").arg(i, 5, 10, QLatin1Char('0')), newest.addSecs(-i));
    PrintInfo = QStringLiteral("");
    open();
    const QString pdf = dir + QStringLiteral("Export/report.pdf");
    ui->files << pdf;
    bool sawPreview = false;
    ui->dialogs << [&](QDialog *d) {
        sawPreview = qobject_cast<QPrintPreviewDialog *>(d) != nullptr;
        QAction *save = d->findChild<QAction *>(QStringLiteral("actSavePdf"));
        EXPECT_NE(save, nullptr);
        if (save)
            save->trigger();
        return int(QDialog::Rejected);
    };
    w->sbPrintInfoClick();
    EXPECT_TRUE(sawPreview);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2);   // more than one page
}

TEST_F(InfoAnalizTest, PrintAndExportSwitchedOffByTheIni)
{
    PrintInfo = QStringLiteral("No");
    ExportInfo = QStringLiteral("No");
    open();
    EXPECT_FALSE(w->sbPrintInfo->isEnabled());
    EXPECT_FALSE(w->sbExportInfo->isEnabled());
    EXPECT_FALSE(w->sbPrintInfo->isHidden());
}

TEST(InfoAnalizHelpers, DistrictListLayout)
{
    struct Case {
        int n, screen, factor, columns, growth;
    };
    const Case cases[] = {
        {10, 1024, 1, 1, 0}, {15, 1920, 1, 1, 0}, {16, 1920, 2, 2, 1}, {20, 1024, 2, 2, 1}, {25, 1920, 2, 3, 1},
        {30, 1920, 2, 3, 1}, {40, 1200, 2, 3, 1}, {40, 1280, 3, 4, 2},
    };
    for (const Case &c : cases) {
        const DistrictLayout l = LayoutForDistricts(c.n, c.screen);
        EXPECT_EQ(l.widthFactor, c.factor) << c.n << " " << c.screen;
        EXPECT_EQ(l.columns, c.columns) << c.n << " " << c.screen;
        EXPECT_EQ(l.groupGrowth, c.growth) << c.n << " " << c.screen;
    }
    EXPECT_TRUE(RoubleRegion(QStringLiteral("Ялта"), QStringLiteral("http://x.ua")));
    EXPECT_TRUE(RoubleRegion(QStringLiteral("Киев"), QStringLiteral("http://info.velmora.ru")));
    EXPECT_FALSE(RoubleRegion(QStringLiteral("Киев"), QStringLiteral("http://info.example.ua")));
}

// In the frame at 1366x768 less the panel, maximised, about fifteen rows of
// the list show (the search panel folds while there is no room for both); the
// panel, shown, keeps every caption whole and its groups apart from 800
// pixels of width up.
TEST_F(InfoAnalizTest, ListKeepsItsRowsAndThePanelItsCaptions)
{
    for (int i = 0; i < 20; ++i)
        ad(QStringLiteral("Квартира %1").arg(i), QStringLiteral("050111%1").arg(1000 + i), newest.addSecs(-60 * i));
    QMdiArea area;
    area.resize(1366, 612);   // the frame's area of a maximised main window
    area.show();
    w = new TfInfoAnaliz;
    QMdiSubWindow *sub = area.addSubWindow(w);
    sub->showMaximized();
    QTest::qWait(50);
    const int rows = w->dxDBGridInet->view()->viewport()->height() / w->dxDBGridInet->defaultRowHeight();
    EXPECT_GE(rows, 14);
    EXPECT_FALSE(w->PanelSearch->isVisible());

    w->N27Click();   // the agent shows the panel: it stays
    for (int width : {800, 1024, 1366, 1600}) {
        area.resize(width, 612);
        QTest::qWait(50);
        ASSERT_TRUE(w->PanelSearch->isVisible()) << width;
        QList<QWidget *> groups;
        for (QWidget *g : w->PanelSearch->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (g->isVisible())
                groups << g;
        for (int i = 0; i < groups.size(); ++i)
            for (int j = i + 1; j < groups.size(); ++j)
                EXPECT_FALSE(groups[i]->geometry().intersects(groups[j]->geometry()))
                    << width << ": " << groups[i]->objectName().toStdString() << " / "
                    << groups[j]->objectName().toStdString();
        for (QAbstractButton *b : w->PanelSearch->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                EXPECT_GE(b->width(), b->sizeHint().width()) << width << ": " << b->text().toStdString();
    }
    delete sub;   // the window with it, before the frame goes
    w = nullptr;
}

// The district list takes the columns its count and the screen give it (one
// up to 15 districts, two up to 24, three up to 30, then four on a screen
// wider than 1200 pixels) at every width of the window, maximised and
// restored; no box reaches under the next column's boxes, however long the
// names.
TEST_F(InfoAnalizTest, DistrictColumnsKeepTheirBoxesApart)
{
    const int screen = QGuiApplication::primaryScreen()->geometry().width();
    const struct {
        int districts, columns;
    } counts[] = {{10, 1}, {20, 2}, {28, 3}, {40, screen > 1200 ? 4 : 3}};
    const QSize frames[] = {{1540, 820}, {1000, 588}};
    for (const auto &c : counts)
        for (const QSize &frame : frames) {
            SCOPED_TRACE(QStringLiteral("%1 districts, %2x%3").arg(c.districts).arg(frame.width()).arg(frame.height())
                             .toStdString());
            writeLines(dir + QStringLiteral("rn.txt"), LongDistrictNames(c.districts));
            QMdiArea area;
            QMdiSubWindow *sub = ShowBrowserIn(area, w, frame, c.districts);
            ExpectColumnsThroughMaximise(sub, w->rayon, c.columns);
            delete sub;
            w = nullptr;
        }
}
