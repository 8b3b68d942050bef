// The daily-rent browser and its card: the period and its date rule, views
// and filters, the same-phone switch, marks, comment and card saves on one
// row, the map's place, the service page.
#include <functional>
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adcardsutki.h"
#include "listings/adwindows.h"
#include "listings/district_grid.h"
#include "listings/infoanalizsutki.h"
#include "listings/infoquery.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "platform/webview.h"
#include "listings/card_merge.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/held_keys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QUrlQuery>

// Tests put their rows in with ad() first and call open() after, because the window picks its
// period from the newest row while it opens. From then on they drive the window through its
// controls and handlers, and read the outcome back from the list model or straight from the table.
class InfoSutki : public DbTest {
protected:
    // Owned by the fixture, not by a parent widget. A test that destroys the window itself, or
    // through the widget holding it, must set this to null, or TearDown deletes it a second time.
    TfInfoAnalizSutki *w = nullptr;
    // Yesterday, so a window that opens on it can be told from one that fell back to today. Noon
    // leaves room for the small steps back some tests take: 120 seconds earlier is 11:58 of the
    // same day.
    QDateTime newest = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));

    void SetUp() override
    {
        DbTest::SetUp();
        // Set anew for each test, so the address of a fake service used by one test does not carry
        // over into the next.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");   // the service does not answer
        // Moves the generator on by 100 before a row exists, so the ids that ad() hands out stay
        // clear of the low numbers.
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
    }
    void TearDown() override
    {
        // The window goes before the base teardown, so its list model does not outlive the
        // database set up for the test. Deleting null is harmless, which covers tests that opened
        // no window.
        delete w;
        w = nullptr;
        DbTest::TearDown();
    }

    // Inserts one advertisement and returns its id. Phones missing from the list are bound as null
    // strings. Only the eight columns looked up below can be overridden through the map; a key
    // with another name is dropped without an error.
    int ad(const QString &msg, const QDateTime &when, const QStringList &tels = {QStringLiteral("0501112233")},
           const QVariantMap &more = {})
    {
        // The id is drawn from the generator before the insert, so it can be returned without
        // reading the row back.
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET_SUTKI (ID, MSG, TEL1, TEL2, TEL3, TEL4, DATEINP, RAYON, ULICA, PL, CENA, "
                           "VALUTA, ISOK, OLD, LINK, KOMNAT) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
            {id, msg, tels.value(0), tels.value(1), tels.value(2), tels.value(3), when,
             more.value(QStringLiteral("RAYON"), QStringLiteral("Центр")),
             more.value(QStringLiteral("ULICA"), QStringLiteral("Садовая")),
             more.value(QStringLiteral("PL"), QStringLiteral("кв")), more.value(QStringLiteral("CENA"), 500),
             more.value(QStringLiteral("VALUTA"), QStringLiteral("грн")), more.value(QStringLiteral("ISOK"), 0),
             more.value(QStringLiteral("OLD"), 0), QStringLiteral("https://www.olx.ua/obyavlenie/1.html"),
             more.value(QStringLiteral("KOMNAT"), QStringLiteral("1"))});
        return id;
    }

    // Call it after the rows are inserted. It overwrites the pointer without freeing it, so a
    // second call in one test needs the first window deleted beforehand.
    void open()
    {
        w = new TfInfoAnalizSutki;
        w->show();
        w->AskService();   // what the shown window asks next
    }

    // Makes the advertisement the current row, which is the row the click handlers work on. It
    // gives false when the row is not listed, so tests assert it before they act.
    bool at(int id) { return w->dxDBGridInet->locate(QStringLiteral("ID"), id); }
    QString caption() const { return w->dxDBGridInet->bandCaption(0); }
    QList<int> shownIds() const
    {
        QList<int> out;
        // The model may hold just the first portion of the result, and rowCount() would then count
        // too few rows.
        w->qInet->fetchAll();
        for (int r = 0; r < w->qInet->rowCount(); ++r)
            out << w->qInet->value(r, QStringLiteral("ID")).toInt();
        // Sorting makes the comparison independent of the grid's order. Expected lists must
        // therefore be in ascending id order, which is the order of the ad() calls.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(InfoSutki, OpensOnTheNewestDayAndAnEmptyTableOnToday)
{
    open();
    EXPECT_EQ(w->dInet1->date(), QDate::currentDate());
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [0]"));
    EXPECT_TRUE(w->WebBrowser1->url().isEmpty());   // offline: no page
    // The period is chosen while a window opens, so the second half needs a new window.
    delete w;
    w = nullptr;
    const int a = ad(QStringLiteral("Сдам посуточно"), newest);
    // Three days before the newest row. Both ends of the period land on the newest day, so this
    // row stays out and the caption counts one.
    ad(QStringLiteral("Давно"), newest.addDays(-3));
    open();
    EXPECT_EQ(w->dInet1->date(), newest.date());
    EXPECT_EQ(w->dInet2->date(), newest.date());
    EXPECT_EQ(shownIds(), QList<int>{a});
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [1]"));
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoSutki, OnlineTheServicePageIsAskedForWithItsKeys)
{
    FakeService fake;
    // Must be set before open(), because the page is asked for during that call.
    ServerUrl = fake.url();
    SNUM = QStringLiteral("T-7");
    open();
    const QUrl url = w->WebBrowser1->url();
    // Only the end of the path is compared, since the host and port belong to the fake service.
    ASSERT_TRUE(url.path().endsWith(QStringLiteral("/inet_info/info/info_zev_online_sutki.php")))
        << url.toString().toStdString();
    const QUrlQuery q(url);
    bool ok = false;
    const qint64 key = q.queryItemValue(QStringLiteral("AiKey")).toLongLong(&ok);
    // A failed conversion yields 0, which would pass the range check below, so success is checked
    // on its own.
    EXPECT_TRUE(ok);
    EXPECT_GE(key, 0);
    EXPECT_LE(key, 99999999);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("SNUM")), SNUM);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("v")), VersionText);
}

TEST_F(InfoSutki, EarlyDatesRunNoQuery)
{
    const int a = ad(QStringLiteral("a"), newest);
    open();
    ASSERT_EQ(shownIds(), QList<int>{a});
    // The statement text and its bound values are kept to compare with after the date changes; a
    // changed period shows in the values.
    const QString before = w->QueryText();
    const QVariantList values = w->QueryValues();
    w->dInet1->setDate(QDate(2011, 1, 1));
    EXPECT_EQ(w->QueryValues(), values);   // the list before stays
    EXPECT_EQ(w->QueryText(), before);
    // A date five days before the newest row is late enough to run. The values change, but the
    // list does not, as there is just one advertisement in the table.
    w->dInet1->setDate(newest.date().addDays(-5));
    EXPECT_NE(w->QueryValues(), values);
    EXPECT_EQ(shownIds(), QList<int>{a});

    // Typed by the agent, alike once the keys rest: a date left early runs
    // nothing, whatever was stepped before it; the whole date runs the list
    // once.
    const RowRestFor rest(1000);
    const QVariantList typedFrom = w->QueryValues();
    int queries = 0;
    // Connected after the earlier openings, so the counter starts at zero for the typed part.
    QObject::connect(w->qInet, &SqlRowsModel::opened, w, [&] { ++queries; });
    w->activateWindow();
    w->dInet1->setFocus();
    // Read before the month is stepped, to be typed back later.
    const int year = w->dInet1->date().year();
    w->dInet1->setSelectedSection(QDateTimeEdit::MonthSection);
    // January steps up and every other month steps down, so the month really changes and the year
    // stays the same.
    HoldKey(w->dInet1, w->dInet1->date().month() > 1 ? Qt::Key_Down : Qt::Key_Up, 1);   // a month that runs
    w->dInet1->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(w->dInet1, QStringLiteral("2011"));
    ASSERT_TRUE(RestedAfterKeys(w->SearchRest));
    EXPECT_EQ(w->dInet1->date().year(), 2011);
    // The month step alone would have given a period that runs. Nothing ran, so the date is judged
    // once, after the keys rest, and not at each change.
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(w->QueryValues(), typedFrom);
    w->dInet1->setSelectedSection(QDateTimeEdit::YearSection);
    // Typing four digits passes through unfinished years, yet a single query is expected at the
    // end.
    QTest::keyClicks(w->dInet1, QString::number(year));
    ASSERT_TRUE(RestedAfterKeys(w->SearchRest));
    EXPECT_EQ(queries, 1);
    // Building the statement again from the controls as they stand now shows that the one query
    // used the final date. The values still differ from those before typing because the stepped
    // month was kept.
    EXPECT_EQ(w->QueryValues(), infoquery::Build(*w->Profile().query, w->SearchState()).values);
    EXPECT_NE(w->QueryValues(), typedFrom);
}

TEST_F(InfoSutki, ViewsFiltersAndKeywords)
{
    const int plain = ad(QStringLiteral("Квартира \"у моря\""), newest, {QStringLiteral("0501")},
                         {{QStringLiteral("KOMNAT"), QStringLiteral("2")}});
    const int seen = ad(QStringLiteral("Дом у леса"), newest.addSecs(-60), {QStringLiteral("0502")},
                        {{QStringLiteral("ISOK"), 1}, {QStringLiteral("PL"), QStringLiteral("дом")}});
    // Its phone goes into the POSREDNIK table below, so none of the views in this test lists it.
    // The three rows differ in mark, type and phone, so each filter can be seen to pick one out.
    const int agent = ad(QStringLiteral("Комната"), newest.addSecs(-120), {QStringLiteral("0671")},
                         {{QStringLiteral("PL"), QStringLiteral("к")}, {QStringLiteral("OLD"), 1}});
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0671')"));
    open();
    EXPECT_EQ(shownIds(), (QList<int>{plain, seen}));
    // This view keeps rows whose ISOK is 1, which here is the second advertisement alone.
    w->rbInet5Click();
    EXPECT_EQ(shownIds(), QList<int>{seen});
    w->rbInet1Click();
    QTest::mouseClick(w->rbNoMetka, Qt::LeftButton);
    EXPECT_EQ(shownIds(), QList<int>{plain});
    // A second click on the same button lifts the filter, which is why both rows are back in the
    // next check.
    QTest::mouseClick(w->rbNoMetka, Qt::LeftButton);
    // Words filter nothing until "и" or "или" is chosen.
    w->w1->setText(QStringLiteral("\"у моря\""));
    w->w1Change();
    EXPECT_EQ(shownIds(), (QList<int>{plain, seen}));
    w->rb1->click();
    // The quotes are part of the text looked for, and only the first advertisement has them around
    // these words.
    EXPECT_EQ(shownIds(), QList<int>{plain});
    w->w1->clear();
    w->w1Change();
    // Rooms follow the flat box; the phone narrows the view.
    w->cb1->click();
    w->k2->click();
    EXPECT_EQ(shownIds(), QList<int>{plain});
    w->cb1->click();
    // Unticking the box also clears the room choice under it, so no hidden filter is left behind.
    EXPECT_FALSE(w->k2->isChecked());
    w->findtel->setText(QStringLiteral("0502"));
    w->w1Change();
    EXPECT_EQ(shownIds(), (QList<int>{plain, seen}));   // four characters narrow nothing
    // Long enough to narrow the list, unlike the four characters before. The quotes are compared
    // as characters of a phone, so no row matches; read as a condition, the text would let every
    // row through.
    w->findtel->setText(QStringLiteral("1\" or \"1\"=\"1"));
    w->w1Change();
    EXPECT_EQ(shownIds(), QList<int>{});
    w->findtel->clear();
    w->w1Change();
    // Sorting by price keeps the count right.
    w->orderCENA->click();
    EXPECT_EQ(caption(), QStringLiteral("Объявления: [2]"));
    (void)agent;
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoSutki, SamePhoneSwitchWhileSortedByType)
{
    const QString p = QStringLiteral("0505550000");
    const int x1 = ad(QStringLiteral("X1"), newest, {p});
    // The shared number sits in the fourth phone column here and in the first column of the other
    // row, so the search has to look further than TEL1.
    const int x2 = ad(QStringLiteral("X2"), newest.addSecs(-60), {QStringLiteral("0931"), QString(), QString(), p});
    ad(QStringLiteral("X3"), newest.addSecs(-120), {QStringLiteral("0672")});
    open();
    // Sorting is turned on first so that the switch has an ORDER BY to leave out.
    w->orderPL->click();
    ASSERT_TRUE(at(x1));
    QTest::mouseClick(w->RxSwitch1, Qt::LeftButton);
    EXPECT_EQ(shownIds(), (QList<int>{x1, x2}));
    EXPECT_FALSE(w->QueryText().contains(QStringLiteral("ORDER BY")));
    QTest::mouseClick(w->RxSwitch1, Qt::LeftButton);
    EXPECT_EQ(shownIds().size(), 3);
    // Switching off brings all three rows back and returns to the row the search started from.
    EXPECT_EQ(w->CurrentId(), x1);
    EXPECT_TRUE(ui->messages.isEmpty());
}

// The comment is committed at once, so the card's save of the same row does
// not wait on its lock.
TEST_F(InfoSutki, CommentThenCardOfTheSameRowBothStored)
{
    const int a = ad(QStringLiteral("Сдам"), newest);
    open();
    ASSERT_TRUE(at(a));
    w->komm->setPlainText(QStringLiteral("звонил"));
    w->sbSAVE_KOMMClick();
    bool saved = false;
    // The handler below opens the card as a modal dialog and does not return until it closes, so
    // the agent's actions are queued beforehand. The returned number stands for the dialog's
    // result.
    ui->dialogs << [&](QDialog *d) {
        auto *c = qobject_cast<TfMsgCardSutki *>(d);
        EXPECT_NE(c, nullptr);
        // A dialog of another kind is turned down, so the test fails on the check above instead of
        // using a null pointer.
        if (!c)
            return int(QDialog::Rejected);
        // The card has to be shown before its fields are compared with the row.
        c->show();
        EXPECT_EQ(c->msg->toPlainText(), QStringLiteral("Сдам"));
        c->msg->setPlainText(QStringLiteral("Сдам посуточно у моря"));
        c->cena->setText(QStringLiteral("700"));
        c->btnSaveClick();
        saved = c->result() == QDialog::Accepted;
        return c->result();
    };
    w->N24Click();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
    // The card changed the text and the price of this row; the comment stored before it must
    // survive that save.
    EXPECT_EQ(scalar(QStringLiteral("select komm from inet_sutki where id=?"), {a}).toString(), QStringLiteral("звонил"));
    EXPECT_EQ(scalar(QStringLiteral("select msg from inet_sutki where id=?"), {a}).toString(),
              QStringLiteral("Сдам посуточно у моря"));
    EXPECT_EQ(scalar(QStringLiteral("select cena from inet_sutki where id=?"), {a}).toInt(), 700);
    // The browser was read again after the save.
    EXPECT_EQ(w->Current("MSG").toString(), QStringLiteral("Сдам посуточно у моря"));
}

TEST_F(InfoSutki, CardPhoneTakesDigitsOnly)
{
    const int a = ad(QStringLiteral("a"), newest);
    auto *c = new TfMsgCardSutki;
    // The card learns its row from this field, so it is filled before the card is shown.
    c->id->setValue(a);
    c->show();
    c->TEL2->setFocus();
    QTest::keyClicks(c->TEL2, QStringLiteral("a"));
    EXPECT_TRUE(c->TEL2->text().isEmpty());
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("В телефоне доступны только символы +0123456789"));
    // A leading plus and digits pass, so the refused letter left neither text nor a block on
    // further typing.
    QTest::keyClicks(c->TEL2, QStringLiteral("+380"));
    EXPECT_EQ(c->TEL2->text(), QStringLiteral("+380"));
    delete c;
}

TEST_F(InfoSutki, MarksAndDeleteTouchTheirRowOnly)
{
    const int a = ad(QStringLiteral("a"), newest);
    const int b = ad(QStringLiteral("b"), newest.addSecs(-60));
    open();
    ASSERT_TRUE(at(a));
    // Plain calls, not member-function pointers: GCC 12 with the sanitizers
    // loses the fixture's `this` after a call through such a pointer.
    for (const auto &[handler, value] : QList<std::pair<std::function<void()>, int>>{
             {[&] { w->N15Click(); }, 1}, {[&] { w->N11Click(); }, 2},
             {[&] { w->N33Click(); }, 4}, {[&] { w->N16Click(); }, 0}}) {
        // The row starts at 0 and the values run 1, 2, 4, 0, so each call has to change what the
        // one before it stored. Placing 0 last keeps that step from passing by doing nothing.
        handler();
        EXPECT_EQ(scalar(QStringLiteral("select isok from inet_sutki where id=?"), {a}).toInt(), value);
    }
    // Deleting asks for confirmation, so the answer is queued before the call.
    ui->answers = {QMessageBox::Yes};
    w->N18Click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from inet_sutki")).toInt(), 1);
    // The grid settles on the remaining row, so later handlers have a valid current row.
    EXPECT_EQ(w->CurrentId(), b);
}

TEST(InfoSutkiMap, PlaceFromTheInformationLineAndTheDistrict)
{
    // Each entry is code, region and town, parted by bars. The SF case below takes its answer from
    // here.
    const QStringList home = {QStringLiteral("SF|Крым|Симферополь")};
    // The codes stand between the braces of the information line. A district starting with "~"
    // replaces the town while the region still follows the code: OD with "~Затока" gives Затока in
    // the Odesa region. Without a code both results are empty.
    struct Case {
        const char *info;
        const char *district;
        const char *region;
        const char *town;
    } cases[] = {
        {"{KI}", "Центр", "Украина, Киевская область", "Киев"},
        {"{KI LG}", "Центр", "Украина, Луганская область", "Луганск"},   // the last found wins
        {"{SF}", "Центр", "Крым", "Симферополь"},
        {"{OD}", "~Затока", "Украина, Одесская область", "Затока"},
        {"{}", "Центр", "", ""},
    };
    for (const Case &c : cases) {
        const MapPlace p = DailyRentMapPlace(QString::fromUtf8(c.info), QString::fromUtf8(c.district), home);
        EXPECT_EQ(p.region, QString::fromUtf8(c.region)) << c.info;
        EXPECT_EQ(p.town, QString::fromUtf8(c.town)) << c.info;
    }
}

TEST_F(InfoSutki, PrintShowsTheAdsCurrency)
{
    ad(QStringLiteral("a"), newest, {}, {{QStringLiteral("CENA"), 800}, {QStringLiteral("VALUTA"), QStringLiteral("грн")}});
    open();
    // PrintRow is static and works from the model and a row number, so the text can be checked
    // without printing. Row 0 is the sole advertisement.
    const report::Fields row = TfInfoAnalizSutki::PrintRow(*w->qInet, 0);
    EXPECT_TRUE(row.value(QStringLiteral("FIRST")).endsWith(QStringLiteral("800 грн")));
    EXPECT_FALSE(row.value(QStringLiteral("FIRST")).contains(QLatin1Char('$')));
}

// The district list takes the columns its count gives, as in the private-ads
// browser, in a window of 1366x768's size and narrowed to 1000 pixels,
// maximised and restored; no box reaches under the next column's boxes.
TEST_F(InfoSutki, DistrictColumnsKeepTheirBoxesApart)
{
    const struct {
        // The expected number of columns for each length of list: 12 names fit in one, 20 take two
        // and 28 take three. The same numbers hold for both window widths.
        int districts, columns;
    } counts[] = {{12, 1}, {20, 2}, {28, 3}};
    const QSize frames[] = {{1306, 588}, {1000, 588}};
    for (const auto &c : counts)
        for (const QSize &frame : frames) {
            // Names the combination in a failure message, as six of them run through the same
            // checks.
            SCOPED_TRACE(QStringLiteral("%1 districts, %2x%3").arg(c.districts).arg(frame.width()).arg(frame.height())
                             .toStdString());
            // Written before the browser is created, so the window finds the list of this round
            // when it fills its districts.
            adui::writeList(dir + QStringLiteral("rn.txt"), LongDistrictNames(c.districts));
            QMdiArea area;
            QMdiSubWindow *sub = ShowBrowserIn(area, w, frame, c.districts);
            ExpectColumnsThroughMaximise(sub, w->rayon, c.columns);
            // The subwindow takes the browser inside it along, so the pointer is cleared for the
            // next round and for TearDown.
            delete sub;
            w = nullptr;
        }
}

// The daily-rent card on an advertisement a colleague saves meanwhile: both
// changes kept, or the same field said with both values and written only by
// a second save, or an advertisement deleted meanwhile said.
TEST_F(InfoSutki, CardSaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    // The checks are shared through a template; this test supplies the card type, the table, a way
    // to make a fresh advertisement and a way to read stored values.
    ExpectCardSaveKeepsAColleaguesSave<TfMsgCardSutki>(
        QStringLiteral("INET_SUTKI"), [this] { return ad(QStringLiteral("Сдам"), newest); },
        [this](const QString &text, const QVariantList &values) { return scalar(text, values); }, *ui);
}
