// The private-ads browser's rows: calculated fields, colours, marks, the
// comment and the history, deletions, intermediaries, and the windows its
// row actions fill.
#include <functional>
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "clients/basketadd.h"
#include "companion/fotomsg.h"
#include "listings/adcard.h"
#include "listings/adwindows.h"
#include "listings/filter1.h"
#include "listings/infoanaliz.h"
#include "objects/googlemap.h"
#include "objects/owncards.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"
#include "support/held_keys.h"
#include "platform/controls.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

// Drives the ads browser window against a test database and then checks the tables, the grid and
// whatever the ui recorder caught. The usual path is to insert rows with ad(), call open(), move
// to a row with at() and call a click handler, since the handlers work on the current row.
// Questions are answered from ui->answers and modal dialogs are played by the functions queued in
// ui->dialogs, so both have to be filled before the handler runs. CalculatedFields and CellColours
// need no window and read the rows through a model of their own. A test that needs the main form
// creates it before open().
class InfoRows : public DbTest {
protected:
    TfInfoAnaliz *w = nullptr;
    TMainForm *main = nullptr;
    // Yesterday noon is always in the past and leaves room to step back within one day: the last
    // of 200 ads a minute apart falls at 08:41. Tests subtract from it to fix the order of the
    // rows, and subtract days to put an ad outside the view.
    QDateTime newest = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));

    void SetUp() override
    {
        DbTest::SetUp();
        // Points at the local machine, so a request a window happens to make reaches no real
        // server. The map test puts its own address here before it checks the link.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        // The trailing slash matters: tests append folder names straight to PhotoPath.
        PhotoPath = dir + QStringLiteral("Photo/");
        // ad() draws its ids from this same generator, so they begin a hundred past its starting
        // value.
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
    }
    void TearDown() override
    {
        // The windows go while the database is still open, the browser before the main form, and
        // DbTest::TearDown comes last. Deleting a null pointer does nothing, so tests that never
        // opened a window, or closed it themselves, pass through here too.
        delete w;
        w = nullptr;
        // The map window is a global that outlives the handler which opened it.
        // MapAddressFromTheAd expects it to be null at its start, so it must not be carried from
        // one test to the next.
        if (fGoogleMap)
            delete fGoogleMap;
        delete main;
        main = nullptr;
        // The global would otherwise point at the form just deleted.
        MainForm = nullptr;
        DbTest::TearDown();
    }

    // Inserts one ad and returns its id. Numbers missing from tels are bound as null, and more
    // replaces a default by column name, but just for the columns looked up below: RAYON, ULICA,
    // DOM, CENA, VALUTA, ISOK, LINK and F. Another key is ignored without a word. DOM has no
    // default and stays null; AR is 0, PR is 1 and OLD is 0 whatever the caller passes.
    int ad(const QString &msg, const QDateTime &when, const QStringList &tels = {QStringLiteral("0501112233")},
           const QVariantMap &more = {})
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, TEL3, TEL4, DATEINP, RAYON, ULICA, DOM, AR, PR, PL, "
                           "CENA, VALUTA, ISOK, OLD, LINK, F, KOMNAT) values (?,?,?,?,?,?,?,?,?,?,0,1,'кв',?,?,?,0,?,?,'2')"),
            {id, msg, tels.value(0), tels.value(1), tels.value(2), tels.value(3), when,
             more.value(QStringLiteral("RAYON"), QStringLiteral("Центр")),
             more.value(QStringLiteral("ULICA"), QStringLiteral("Садовая")), more.value(QStringLiteral("DOM")),
             more.value(QStringLiteral("CENA"), 50000), more.value(QStringLiteral("VALUTA"), QStringLiteral("дол")),
             more.value(QStringLiteral("ISOK"), 0),
             more.value(QStringLiteral("LINK"), QStringLiteral("https://www.olx.ua/obyavlenie/1.html")),
             more.value(QStringLiteral("F"), QStringLiteral("1"))});
        return id;
    }

    // The ads should be in the table by now. A row inserted later appears when something makes the
    // view query again, as the second cbRieltor click does in
    // NumbersOntoTheIntermediariesListOnce.
    void open()
    {
        w = new TfInfoAnaliz;
        w->show();
        w->AskService();   // what the shown window asks next
    }

    // Sets the global the windows look at and the member TearDown deletes through.
    void withMainForm()
    {
        MainForm = main = new TMainForm;
    }

    // Makes the ad the current row and returns false when the view doesn't hold it. Tests assert
    // the result, because a handler called after a failed move would act on another ad.
    bool at(int id) { return w->dxDBGridInet->locate(QStringLiteral("ID"), id); }
    // n ads a minute apart, each with its own number, comment and call.
    QList<int> numberedAds(int n)
    {
        QList<int> ids;
        for (int i = 0; i < n; ++i) {
            // Pads the index to seven digits, so 12 gives 0500000012. The history is found by
            // phone number, and with no number shared, the pane of one ad can show no call
            // belonging to another.
            const QString tel = QStringLiteral("050%1").arg(i, 7, 10, QLatin1Char('0'));
            const int id = ad(QStringLiteral("объявление %1").arg(i), newest.addSecs(-60 * i), {tel});
            // ad() has no parameter for the comment, so it is written afterwards.
            sql(QStringLiteral("update INET set KOMM=? where ID=?"), {comment(id), id});
            sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (gen_id(GEN_RING_ID, 1), ?, ?, ?)"),
                {tel, call(id), newest});
            ids << id;
        }
        return ids;
    }
    // The comment and the call carry the ad's id in their text, so a text left over from another
    // row fails the comparison instead of passing unnoticed.
    static QString comment(qint64 id) { return QStringLiteral("комментарий %1").arg(id); }
    static QString call(qint64 id) { return QStringLiteral("звонок %1").arg(id); }
    // Reads the table and not the window, to tell what was saved from what is merely displayed.
    QString stored(qint64 id) { return scalar(QStringLiteral("select komm from inet where id=?"), {id}).toString(); }
    // The calls the history pane shows (the placeholder row 1 left out).
    QStringList historyShown() const
    {
        QStringList out;
        for (int r = 0; r < w->qRing->rowCount(); ++r)
            if (w->qRing->value(r, QStringLiteral("ID")).toInt() != 1)
                out << w->qRing->value(r, QStringLiteral("KOMM")).toString();
        return out;
    }
    int mark(int id) { return scalar(QStringLiteral("select isok from inet where id=?"), {id}).toInt(); }
    int count(const QString &sqlText, const QVariantList &values = {}) { return scalar(sqlText, values).toInt(); }
};

// Each case empties the table and inserts one row with just the columns it names, so the columns
// it leaves out take the table's defaults. That is how a missing value is told from a zero or an
// empty string.
TEST_F(InfoRows, CalculatedFields)
{
    struct Case {
        QVariantMap fields;
        const char *name;
        QVariant expected;
    };
    // The less obvious rules: Sall trims its parts when it joins them (" 30 " becomes 30) but
    // returns a lone S untouched, and is empty without S even if S2 is filled. EE is empty for two
    // zeros, yet "/" when neither is given. A phone number beats the link in Tel1STR, and "youla"
    // in a link beats "olx". isfoto is 1 for a FOTO address with F at 0, 2 for F alone, and 0 for
    // both together.
    const QList<Case> cases = {
        {{{"S", "52"}, {"S2", " 30 "}, {"S3", ""}}, "Sall", "52/30/"},
        {{{"S", " 52 "}}, "Sall", " 52 "},
        {{{"S2", "30"}}, "Sall", ""},
        {{{"ULICA", "Мира"}, {"DOM", " 5 "}}, "UlicaDom", "Мира, 5"},
        {{{"ULICA", "Мира"}, {"DOM", "  "}}, "UlicaDom", "Мира"},
        {{{"E1", 0}, {"E2", 0}}, "EE", ""},
        {{{"E1", 3}, {"E2", 9}}, "EE", "3/9"},
        {{{"E1", 3}}, "EE", "3/"},
        {{}, "EE", "/"},
        {{{"OLD", 1}}, "povtor", "#"},
        {{{"OLD", 0}}, "povtor", ""},
        {{{"AR", 1}, {"PR", 0}}, "op", "Ар"},
        {{{"AR", 1}, {"PR", 1}}, "OP_REP", "ПРОДАМ"},
        {{{"AR", 0}}, "op", "-"},
        {{}, "OP_REP", "ОБМЕН"},
        {{{"TEL1", "0501"}, {"LINK", "olx"}}, "Tel1STR", "0501"},
        {{{"LINK", "https://www.olx.ua/x"}}, "Tel1STR", "См. на OLX"},
        {{{"LINK", "https://avito.ru/olx/youla"}}, "Tel1STR", "См. на YOULA"},
        {{{"LINK", "https://site.ru/"}}, "Tel1STR", ""},
        {{{"FOTO", "http://a/1.jpg"}, {"F", "0"}}, "isfoto", 1},
        {{{"F", "1"}}, "isfoto", 2},
        {{{"FOTO", "x"}, {"F", "1"}}, "isfoto", 0},
    };
    for (const Case &c : cases) {
        // The row has the fixed ID 1, so the previous case's row has to go first.
        sql(QStringLiteral("delete from INET"));
        QStringList cols{QStringLiteral("ID")};
        QVariantList values{1};
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it) {
            cols << it.key();
            values << it.value();
        }
        // Column names can't be bound, so they go into the statement's text, while the values pass
        // through one question mark apiece.
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        sql(QStringLiteral("insert into INET (%1) values (%2)").arg(cols.join(','), marks.join(',')), values);
        SqlRowsModel m;
        m.open(dm1->inData, QStringLiteral("select * from INET"));
        ASSERT_EQ(m.rowCount(), 1);
        EXPECT_EQ(InetCalcField(m, 0, QString::fromLatin1(c.name)), c.expected)
            << c.name << " " << QStringList(c.fields.keys()).join(',').toStdString();
    }
}

// The ages are counted from the same now that InetCellStyle receives, so a slow run can't push a
// row into the next colour. Ads of 60, 100, 300 and 1000 minutes give four different backgrounds
// in DATEINP.
TEST_F(InfoRows, CellColours)
{
    const QDateTime now = QDateTime::currentDateTime();
    const int fresh = ad("a", now.addSecs(-60 * 60));
    const int green = ad("b", now.addSecs(-100 * 60));
    const int yellow = ad("c", now.addSecs(-300 * 60));
    const int pale = ad("d", now.addSecs(-1000 * 60));
    const int old = ad("e", now.addDays(-3));
    const int called = ad("f", now.addDays(-3));
    // Three days old, as the next row is, but with a call date and earlier ads on its number: the
    // first decides the DATEINP colour and the second the MSG colour.
    sql(QStringLiteral("update INET set DATE_RING=?, OLD=1 where ID=?"), {now, called});
    // Gives the bookmarked row the other kind of deal, AR 1 and PR 0, where ad() writes 0 and 1.
    // Its op cell is expected in a colour different from both the maroon and that of the green
    // row.
    sql(QStringLiteral("update INET set ISOK=9, AR=1, PR=0 where ID=?"), {old});
    SqlRowsModel m;
    m.open(dm1->inData, QStringLiteral("select * from INET order by ID"));
    // Starts from an empty CellStyle on each call. A background the function doesn't set stays an
    // invalid colour, which is what the isValid() check relies on.
    auto style = [&](int id, const char *field) {
        CellStyle s;
        InetCellStyle(m, m.locate(QStringLiteral("ID"), id), QString::fromLatin1(field), now, s);
        return s;
    };
    EXPECT_EQ(style(fresh, "DATEINP").background, ColorFromBgr(255));
    EXPECT_EQ(style(green, "DATEINP").background, ColorFromBgr(32768));
    EXPECT_EQ(style(yellow, "DATEINP").background, ColorFromBgr(65535));
    EXPECT_EQ(style(pale, "DATEINP").background, ColorFromBgr(14548991));
    EXPECT_EQ(style(called, "DATEINP").background, ColorFromBgr(14102778));   // a call date whatever the age
    EXPECT_EQ(style(called, "MSG").background, ColorFromBgr(14540253));       // the number had ads before
    EXPECT_FALSE(style(green, "MSG").background.isValid());
    EXPECT_EQ(style(green, "op").background, ColorFromBgr(9093478));
    // The bookmark: maroon, white letters, except the deal marker.
    EXPECT_EQ(style(old, "MSG").background, ColorFromBgr(128));
    EXPECT_EQ(style(old, "MSG").foreground, QColor(Qt::white));
    EXPECT_EQ(style(old, "DATEINP").background, ColorFromBgr(128));
    EXPECT_EQ(style(old, "op").background, ColorFromBgr(10902440));
    EXPECT_FALSE(style(old, "ISOK").icon.isNull());
}

// Code 9 in ISOK is the bookmark, and setting it has to take it away from whichever ad had it. The
// third ad is ten days old, so the view doesn't list it: clearing just the loaded rows would leave
// two bookmarks in the table.
TEST_F(InfoRows, BookmarkIsOnOneAdOnly)
{
    const int a = ad("a", newest);
    const int b = ad("b", newest.addSecs(-60));
    const int other = ad("c", newest.addDays(-10));
    sql(QStringLiteral("update INET set ISOK=9 where ID=?"), {other});
    open();
    ASSERT_TRUE(at(a));
    w->N37Click();
    EXPECT_EQ(mark(a), 9);
    EXPECT_EQ(mark(other), 0);   // outside the view, cleared as well
    ASSERT_TRUE(at(b));
    w->N37Click();
    EXPECT_EQ(mark(b), 9);
    EXPECT_EQ(mark(a), 0);
    // Counts over the whole table, so a second bookmark on any row would show.
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet where isok=9")), 1);
    // The grid shows it: the old row loses its maroon.
    EXPECT_EQ(w->dxDBGridInet->cellStyle(w->qInet->locate(QStringLiteral("ID"), b), QStringLiteral("dxDBGridInetMSG")).background,
              ColorFromBgr(128));
    EXPECT_FALSE(w->dxDBGridInet->cellStyle(w->qInet->locate(QStringLiteral("ID"), a), QStringLiteral("dxDBGridInetMSG"))
                     .background.isValid());
}

// Under the "Без меток" filter an ad leaves the list as soon as it is marked, and the focus has to
// land on a neighbour. With a, b, c listed, marking b leaves a and c with c current; marking c,
// now the last row, falls back to a.
TEST_F(InfoRows, MarkingInTheViewWithoutMarksMovesOn)
{
    const int a = ad("a", newest);
    const int b = ad("b", newest.addSecs(-60));
    const int c = ad("c", newest.addSecs(-120));
    open();
    w->peMetka->setCurrentText(QStringLiteral("Без меток"));
    ASSERT_EQ(w->RowCount(), 3);
    ASSERT_TRUE(at(b));
    w->N11Click();
    EXPECT_EQ(mark(b), 2);
    EXPECT_EQ(w->RowCount(), 2);
    EXPECT_EQ(w->CurrentId(), c);
    ASSERT_TRUE(at(c));
    w->N33Click();
    EXPECT_EQ(w->CurrentId(), a);   // the last one gone: the one before it
    struct M {
        std::function<void()> handler;
        int code;
    };
    // With the filter off a marked ad stays listed, so the focus must stay on it too. Each handler
    // overwrites the code the one before it wrote, and N16Click at the end returns it to 0.
    w->peMetka->setCurrentText(QStringLiteral("Все"));
    ASSERT_TRUE(at(a));
    // Plain calls, not member-function pointers: GCC 12 with the sanitizers
    // loses the fixture's `this` after a call through such a pointer.
    const M marks[] = {{[&] { w->N15Click(); }, 1}, {[&] { w->N23Click(); }, 5}, {[&] { w->N26Click(); }, 6},
                       {[&] { w->N35Click(); }, 7}, {[&] { w->N36Click(); }, 8}, {[&] { w->N38Click(); }, 10},
                       {[&] { w->N43Click(); }, 12}, {[&] { w->N48Click(); }, 13}, {[&] { w->N16Click(); }, 0}};
    for (const M &m : marks) {
        m.handler();
        EXPECT_EQ(mark(a), m.code);
        EXPECT_EQ(w->CurrentId(), a);
    }
}

TEST_F(InfoRows, CommentStoredExactlyAndShownAgain)
{
    const int a = ad("a", newest);
    const int b = ad("b", newest.addSecs(-60));
    open();
    ASSERT_TRUE(at(a));
    // Both kinds of quotes, a percent sign, a double dash and a backslash: characters that would
    // break or alter the text if it were pasted into a statement or a format string.
    const QString text = QStringLiteral("Звонил: \"хозяин\" 'думает'; 50% -- \\ и всё");
    w->komm->setPlainText(text);
    w->sbSAVE_KOMMClick();
    EXPECT_EQ(scalar(QStringLiteral("select komm from inet where id=?"), {a}).toString(), text);
    // Moving to an ad without a comment has to empty the box. After that, the text seen on coming
    // back to the first ad can't be what was simply left standing there.
    ASSERT_TRUE(at(b));
    EXPECT_TRUE(w->komm->toPlainText().isEmpty());
    ASSERT_TRUE(at(a));
    EXPECT_EQ(w->komm->toPlainText(), text);
    EXPECT_TRUE(ui->messages.isEmpty());
    // At most 190 characters.
    w->komm->setPlainText(QString(250, QChar(u'ж')));
    // The limit counts characters and not bytes: this letter takes two bytes in UTF-8, yet 190 of
    // them remain out of 250. It also holds for text set by code, not just for typing.
    EXPECT_EQ(w->komm->toPlainText().size(), 190);
}

// The calls are stored crosswise on purpose: the ad's TEL1 is found in the call's TEL3, and the
// ad's TEL3 in the call's TEL1. So a number has to be matched across the columns, while the call
// with the number 0000000 has to stay out.
TEST_F(InfoRows, HistoryPaneFollowsTheRow)
{
    const int a = ad("a", newest, {QStringLiteral("0501112233"), QString(), QStringLiteral("0679998877")});
    const int b = ad("b", newest.addSecs(-60), {QString()});
    auto ring = [&](const char *column, const QString &tel, const QString &text, const QDateTime &when) {
        const int id = scalar(QStringLiteral("select gen_id(GEN_RING_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into RING (ID, %1, KOMM, DATEINP) values (?, ?, ?, ?)").arg(QLatin1String(column)),
            {id, tel, text, when});
        return id;
    };
    const int today = ring("TEL3", QStringLiteral("0501112233"), QStringLiteral("звонок 1"), QDateTime::currentDateTime());
    const int before = ring("TEL1", QStringLiteral("0679998877"), QStringLiteral("звонок 2"),
                            QDateTime::currentDateTime().addDays(-2));
    ring("TEL1", QStringLiteral("0000000"), QStringLiteral("чужой"), QDateTime::currentDateTime());
    open();
    ASSERT_TRUE(at(a));
    QList<int> rows;
    for (int r = 0; r < w->qRing->rowCount(); ++r)
        rows << w->qRing->value(r, QStringLiteral("ID")).toInt();
    // The pane's order isn't under test. The id of today's call was drawn first, so after sorting
    // it stands between the placeholder 1 and the older call.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{1, today, before}));   // the placeholder row 1 comes with them
    const int two = w->qRing->locate(QStringLiteral("ID"), today), three = w->qRing->locate(QStringLiteral("ID"), before);
    // Today's call and one of two days ago get different backgrounds in the date column.
    EXPECT_EQ(w->dxDBGridRing->cellStyle(two, QStringLiteral("dxDBGridRingDATEINP")).background, ColorFromBgr(8454016));
    EXPECT_EQ(w->dxDBGridRing->cellStyle(three, QStringLiteral("dxDBGridRingDATEINP")).background, ColorFromBgr(8421631));
    ASSERT_TRUE(at(b));
    // Without numbers even the placeholder row is absent, so the count is 0 and not 1.
    EXPECT_EQ(w->qRing->rowCount(), 0);   // no numbers: no history
    EXPECT_EQ(w->dt1->text(), QString());
    ASSERT_TRUE(at(a));
    EXPECT_EQ(w->dt3->text(), QStringLiteral("0679998877"));
    EXPECT_TRUE(w->DBMemo2->toPlainText() == QStringLiteral("a"));

    // A call saved in the editor shows in the pane at once.
    auto *e = new TfRingAdd;
    e->t1->setText(QStringLiteral("0501112233"));
    e->idmsg->setText(QString::number(a));
    // The tag naming the browser as the opener, the same one CallbacksByTagOnlyWhileOpen passes to
    // adwindows::callback. The editor itself was created here and holds no link to w.
    e->src->setText(QStringLiteral("fInfoAnaliz"));
    e->komm->setPlainText(QStringLiteral("новый звонок"));
    e->bbSaveClick();
    delete e;
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    // The placeholder, the two earlier calls and the new one.
    EXPECT_EQ(w->qRing->rowCount(), 4);
    EXPECT_EQ(count(QStringLiteral("select count(*) from ring where IDMSG=? and KOMM='новый звонок'"), {a}), 1);
}

// A key held down a list of 200 ads reads the comment and the history once,
// for the ad where it stops, and they show that ad's.
TEST_F(InfoRows, AHeldKeyReadsOnlyTheAdWhereItStops)
{
    // The rest has to be long enough for the key presses to finish while the reading is still
    // pending; the checks before RestedAfterKeys depend on that.
    const RowRestFor rest(1000);
    numberedAds(200);
    open();
    DataGrid *grid = w->dxDBGridInet;
    const int first = grid->currentRow();
    ASSERT_GE(first, 0);
    // Counting starts here, after open(), so the reads of the list itself stay out of the sum.
    RecordReads reads(dm1->inData);
    HoldKey(grid, Qt::Key_Down, 40);
    // Passing rows shows their own fields and nothing read for another.
    ASSERT_EQ(grid->currentRow(), first + 40);
    // While the key is moving, what the grid row already holds, such as TEL1, is shown at once.
    // The comment and the history need a read of their own, so they are blank instead of showing
    // an ad already passed.
    const qint64 id = w->CurrentId();
    EXPECT_EQ(w->dt1->text(), w->Current("TEL1").toString());
    EXPECT_TRUE(w->komm->toPlainText().isEmpty());
    EXPECT_EQ(w->qRing->rowCount(), 0);
    ASSERT_TRUE(RestedAfterKeys(grid));
    // since() counts from its previous call: this takes the cost of the whole held key, and the
    // next one the cost of RowChanged alone.
    const qint64 held = reads.since();
    EXPECT_EQ(w->komm->toPlainText(), comment(id));
    EXPECT_EQ(historyShown(), QStringList{call(id)});
    // What reading that one ad costs the database.
    w->RowChanged();
    // The two costs are compared with each other and not with a fixed number, so the test survives
    // a change in how many queries one ad needs. The check above zero keeps two empty counts from
    // passing as equal.
    const qint64 one = reads.since();
    EXPECT_GT(one, 0);
    EXPECT_EQ(held, one);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// The agent who writes into the comment box before the ad's comment is read
// keeps what was written, and saves it onto that ad.
TEST_F(InfoRows, ACommentWrittenBeforeItsReadIsKept)
{
    const RowRestFor rest(1000);
    numberedAds(5);
    open();
    DataGrid *grid = w->dxDBGridInet;
    HoldKey(grid, Qt::Key_Down, 2);
    ASSERT_TRUE(grid->rowRestPending());
    const qint64 id = w->CurrentId();
    // Typed while the row's read is still pending. When the read comes it fills the history but
    // must leave the box alone, although the database holds another comment for this ad.
    TypeText(w->komm, QStringLiteral("перезвонить"));
    ASSERT_TRUE(RestedAfterKeys(grid));
    EXPECT_EQ(historyShown(), QStringList{call(id)});   // the row was read
    EXPECT_EQ(w->komm->toPlainText(), QStringLiteral("перезвонить"));
    ASSERT_TRUE(w->sbSAVE_KOMM->isEnabled());
    // A real click passes through the button's enabled state, which a direct call of the handler
    // would bypass.
    QTest::mouseClick(w->sbSAVE_KOMM, Qt::LeftButton);
    EXPECT_EQ(stored(id), QStringLiteral("перезвонить"));
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// A comment written on one ad is never saved onto the ad the agent moved to;
// one written after the move is saved onto that one, read or not.
TEST_F(InfoRows, ACommentIsSavedOntoItsOwnAdOnly)
{
    const RowRestFor rest(1000);
    numberedAds(5);
    open();
    DataGrid *grid = w->dxDBGridInet;
    // Lets the first ad's comment arrive before anything is typed over it.
    ASSERT_TRUE(RestedAfterKeys(grid));
    const qint64 a = w->CurrentId();
    ASSERT_EQ(w->komm->toPlainText(), comment(a));
    // Typing then replaces the loaded comment instead of adding to it.
    w->komm->selectAll();
    TypeText(w->komm, QStringLiteral("не наш"));
    HoldKey(grid, Qt::Key_Down, 1);
    const qint64 b = w->CurrentId();
    ASSERT_NE(b, a);
    ASSERT_TRUE(grid->rowRestPending());
    // Saving is tried twice, as a click that the button's state can stop and as a direct call that
    // it can't. Neither may write the text typed on the previous ad, whichever ad it would go to.
    QTest::mouseClick(w->sbSAVE_KOMM, Qt::LeftButton);
    w->sbSAVE_KOMMClick();
    EXPECT_EQ(stored(a), comment(a));
    EXPECT_EQ(stored(b), comment(b));
    ASSERT_TRUE(RestedAfterKeys(grid));
    // The unsaved text is dropped once the new row is read.
    EXPECT_EQ(w->komm->toPlainText(), comment(b));

    HoldKey(grid, Qt::Key_Down, 1);
    const qint64 c = w->CurrentId();
    ASSERT_TRUE(grid->rowRestPending());
    // The opposite case: here the text is typed after the move, so it belongs to this ad and can
    // be saved even though the ad's own comment hasn't been read yet.
    TypeText(w->komm, QStringLiteral("наш"));
    QTest::mouseClick(w->sbSAVE_KOMM, Qt::LeftButton);
    EXPECT_EQ(stored(c), QStringLiteral("наш"));
    EXPECT_EQ(stored(b), comment(b));
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// The ad has a rental and a sale made from it, tied by IDINET, and a client's basket holds all
// three. The answers are used in the order of the questions, so the ad and the rental go and the
// sale stays.
TEST_F(InfoRows, DeleteAsksForEachLinkedObject)
{
    const int a = ad("a", newest);
    const int b = ad("b", newest.addSecs(-60));
    sql(QStringLiteral("insert into ARENDA (ID, IDINET, TEL1) values (501, ?, '0501')"), {a});
    sql(QStringLiteral("insert into PRODAZHA (ID, IDINET, TEL1) values (502, ?, '0501')"), {a});
    sql(QStringLiteral("insert into CLIENT (ID, FIO, ARC) values (1, 'Клиент', 0)"));
    // One basket entry for the ad and one for either object, to show that an entry disappears
    // together with the object it points to and not with the ad alone.
    for (int obj : {a, 501, 502})
        sql(QStringLiteral("execute procedure CLIENT_BASKET_IU(0, 1, ?, current_timestamp, '', '')"), {obj});
    open();
    ASSERT_TRUE(at(a));
    ui->answers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::No};
    w->N18Click();
    EXPECT_EQ(ui->messageTexts(),
              (QStringList{QStringLiteral("Удалить объявление?"),
                           QStringLiteral("Данный объект есть в Мои объекты - АРЕНДА. Удалить из Мои объекты - АРЕНДА?"),
                           QStringLiteral("Данный объект есть в Мои объекты - ПРОДАЖА. Удалить из Мои объекты - ПРОДАЖА?")}));
    EXPECT_EQ(ui->messages.first().title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet where id=?"), {a}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from arenda")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from prodazha")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from client_basket where obj_id in (?, 501)"), {a}), 0);
    // The sale was kept by the last No, and its basket entry with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from client_basket where obj_id=502")), 1);
    EXPECT_EQ(w->CurrentId(), b);

    // No: nothing changes.
    ui->messages.clear();
    ui->answers = {QMessageBox::No};
    // A No to the first question ends the matter: the message count of 1 shows that no question
    // about linked objects follows.
    w->N18Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet where id=?"), {b}), 1);
    EXPECT_EQ(ui->messages.size(), 1);
}

TEST_F(InfoRows, DeleteEveryFoundAd)
{
    ad("a", newest);
    ad("b", newest.addSecs(-60));
    // Five days old and so outside the view. The handler is to delete the found ads, not the whole
    // table.
    const int kept = ad("c", newest.addDays(-5));
    open();
    ASSERT_EQ(w->RowCount(), 2);
    ui->answers = {QMessageBox::No};
    w->N45Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet")), 3);
    ui->answers = {QMessageBox::Yes};
    w->N45Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Удалить ВСЕ найденные объявления?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet where id=?"), {kept}), 1);
    EXPECT_EQ(w->RowCount(), 0);
}

TEST_F(InfoRows, NumbersOntoTheIntermediariesListOnce)
{
    withMainForm();
    // The ad's second number is already on the list. So the question names just the first one, and
    // the count for the second must still be 1 afterwards.
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0672223344')"));
    const int a = ad("a", newest, {QStringLiteral("0501112233"), QStringLiteral("0672223344")});
    const int b = ad("b", newest.addSecs(-60), {QStringLiteral("0939990000")});
    open();
    // The ad of a listed number shows with "+ риелторы".
    QTest::mouseClick(w->cbRieltor, Qt::LeftButton);
    ASSERT_TRUE(at(a));
    ui->answers = {QMessageBox::Yes};
    w->N20Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("0501112233 добавить в посредниики?")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from posrednik where tel='0501112233'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from posrednik where tel='0672223344'")), 1);
    // The main form collects the numbers added during the session; the one that was listed before
    // isn't among them.
    EXPECT_EQ(main->mTelPosrAdd.Lines, QStringList{QStringLiteral("0501112233")});
    EXPECT_EQ(w->CurrentId(), b);   // the focus went on

    // In the ordinary view the new intermediary's ads leave the list.
    const int c = ad("c", newest.addSecs(-120), {QStringLiteral("0631234567")});
    // Shares its number with the ad above, so putting that one number on the list has to remove
    // two rows, from 3 down to 1.
    const int d = ad("d", newest.addSecs(-180), {QStringLiteral("0631234567")});
    // The second click switches the intermediaries off again and queries anew, which brings in the
    // two ads just inserted and hides the first ad, whose number is now listed.
    QTest::mouseClick(w->cbRieltor, Qt::LeftButton);
    ASSERT_EQ(w->RowCount(), 3);   // b, c, d
    ASSERT_TRUE(at(c));
    ui->answers = {QMessageBox::Yes};
    w->N20Click();
    EXPECT_EQ(w->RowCount(), 1);
    EXPECT_EQ(w->CurrentId(), b);
    EXPECT_EQ(main->mTelPosrAdd.Lines, (QStringList{QStringLiteral("0501112233"), QStringLiteral("0631234567")}));
    (void)d;
}

TEST_F(InfoRows, PhoneCheckFilledAndItsMarksReread)
{
    const int a = ad("a", newest, {QStringLiteral("0501112233"), QStringLiteral("0672223344")});
    open();
    ASSERT_TRUE(at(a));
    // Runs in place of the modal dialog once the handler opens it, and its return value becomes
    // the dialog's result.
    ui->dialogs << [&](QDialog *d) {
        auto *p = qobject_cast<TfProverkaTel *>(d);
        // EXPECT_NE with a return, because ASSERT_NE leaves with a plain return and doesn't
        // compile in a function that returns int.
        EXPECT_NE(p, nullptr);
        if (!p)
            return 0;
        EXPECT_EQ(p->eTel->text(), QStringLiteral("0501112233"));
        EXPECT_EQ(p->eTel2->text(), QStringLiteral("0672223344"));
        EXPECT_EQ(p->eLNK->text(), QStringLiteral("https://www.olx.ua/obyavlenie/1.html"));
        p->show();   // the search runs when it shows
        EXPECT_EQ(p->qInet->rowCount(), 1);
        p->SetMark(2);
        return int(QDialog::Accepted);
    };
    // Cleared first, so a true afterwards can come from nothing but this dialog's mark.
    ProverkaTelChanged = false;
    w->N19Click();
    EXPECT_TRUE(ProverkaTelChanged);
    EXPECT_EQ(mark(a), 2);
    // The table alone isn't enough: the browser must have reread the row it already holds.
    EXPECT_EQ(w->qInet->value(w->dxDBGridInet->currentRow(), QStringLiteral("ISOK")).toInt(), 2);
}

TEST_F(InfoRows, WebPageAndPhotoFoldersOnlyWhereSafe)
{
    const int page = ad("a", newest);
    const int script = ad("b", newest.addSecs(-1), {QStringLiteral("0502")},
                          {{QStringLiteral("LINK"), QStringLiteral("javascript:alert(1)")}});
    const int noPage = ad("c", newest.addSecs(-2), {QStringLiteral("0503")},
                          {{QStringLiteral("LINK"), QStringLiteral("site.ru/?id")}});
    // A number with path parts in it. Used as a folder name it would lead out of PhotoPath, so the
    // photo button is expected to stay hidden for this ad.
    const int odd = ad("d", newest.addSecs(-3), {QStringLiteral("../../etc")});
    open();
    ASSERT_TRUE(at(page));
    w->N13Click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external.first().kind, QStringLiteral("url"));
    EXPECT_EQ(ui->external.first().target, QStringLiteral("https://www.olx.ua/obyavlenie/1.html"));
    ASSERT_TRUE(at(script));
    w->N13Click();
    // Still the one page from the first ad: the script link produces an error message and opens
    // nothing.
    EXPECT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
    ASSERT_TRUE(at(noPage));
    w->N13Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Объявление без ссылки с сайта: site.ru/?id"));

    // Saved photographs: the number's folder and the ad's "ID_" folder.
    ui->external.clear();
    QDir(PhotoPath).mkpath(QStringLiteral("0501112233"));
    QDir(PhotoPath).mkpath(QStringLiteral("ID_%1").arg(page));
    // Lies beside the Photo folder, not inside it, and serves below as the target of the link.
    QDir(dir).mkpath(QStringLiteral("etc"));
    ASSERT_TRUE(at(script));   // the row changes: its folders are looked up again
    ASSERT_TRUE(at(page));
    EXPECT_TRUE(w->sbSavePhotoPC->isVisibleTo(w));
    w->nSavePhotoPCClick();
    ASSERT_EQ(ui->external.size(), 2);
    EXPECT_TRUE(ui->external.at(0).target.endsWith(QStringLiteral("/Photo/0501112233")));
    EXPECT_TRUE(ui->external.at(1).target.endsWith(QStringLiteral("/Photo/ID_%1").arg(page)));
    ui->external.clear();
    ASSERT_TRUE(at(odd));
    EXPECT_FALSE(w->sbSavePhotoPC->isVisibleTo(w));
    w->nSavePhotoPCClick();
    EXPECT_TRUE(ui->external.isEmpty());
    // A link that leads out of the photo folder is not followed.
    QFile::link(dir + QStringLiteral("etc"), PhotoPath + QStringLiteral("0503"));
    // This ad's number is 0503, the name of the link just made, so the lookup does find an entry
    // by that name and has to judge it by where it leads.
    ASSERT_TRUE(at(noPage));
    w->nSavePhotoPCClick();
    EXPECT_TRUE(ui->external.isEmpty());
}

TEST_F(InfoRows, ContextMenuShowsWhatApplies)
{
    withMainForm();
    const int withPhotos = ad("a", newest);
    const int noPhotos = ad("b", newest.addSecs(-1), {QStringLiteral("0502")}, {{QStringLiteral("F"), QStringLiteral("0")}});
    open();
    ASSERT_TRUE(at(withPhotos));
    // Refreshes the menu for the current row without opening it, so isVisible() tells what the
    // agent would see.
    w->dxDBGridInetContextPopup();
    EXPECT_FALSE(w->N2->isVisible());
    EXPECT_FALSE(w->N32->isVisible());
    EXPECT_TRUE(w->nGetPhotoInet->isVisible());
    EXPECT_FALSE(w->nSavePhotoPC->isVisible());
    EXPECT_TRUE(w->N24->isEnabled());   // the advertisement card registers its opener
    // N2 and N32 were hidden before and are expected once this alias, the region and the city are
    // set.
    main->mAliasBDE.SetText(QStringLiteral("IBLOCAL\r\ndu_zavo"));
    UserRegion = QStringLiteral("Киевская область");
    UserCity = QStringLiteral("Киев");
    bool opened = false;
    // The function holds references to local variables, so it must not stay registered after the
    // test ends.
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N24Click"), [&](QWidget *b) { opened = b == w; });
    ASSERT_TRUE(at(noPhotos));
    w->dxDBGridInetContextPopup();
    EXPECT_TRUE(w->N2->isVisible());
    EXPECT_TRUE(w->N32->isVisible());
    EXPECT_FALSE(w->nGetPhotoInet->isVisible());
    EXPECT_TRUE(w->N24->isEnabled());
    w->N24Click();
    EXPECT_TRUE(opened);
    adcard::RegisterWindows();   // the card's own opener back for the tests after this one
}

TEST_F(InfoRows, MapAddressFromTheAd)
{
    // The address is built from region, city, street and house. In the second ad the "~" before
    // the district marks a settlement that takes the city's place, and the empty house leaves no
    // trailing comma. An ordinary district, such as the default one here, doesn't appear in the
    // address at all.
    const int town = ad("a", newest, {QStringLiteral("0501")}, {{QStringLiteral("DOM"), QStringLiteral("5")}});
    const int village = ad("b", newest.addSecs(-1), {QStringLiteral("0502")},
                           {{QStringLiteral("RAYON"), QStringLiteral("~Бровары")}, {QStringLiteral("ULICA"), QStringLiteral("Лесная")}});
    open();
    ASSERT_TRUE(at(town));
    w->N32Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Недостаточно данных для построения карты")});
    // Too little data must not leave an empty window behind.
    EXPECT_EQ(fGoogleMap, nullptr);
    UserRegion = QStringLiteral("Киевская область");
    UserCity = QStringLiteral("Киев");
    w->N32Click();
    ASSERT_NE(fGoogleMap, nullptr);
    EXPECT_EQ(fGoogleMap->MemoAddress->toPlainText(), QStringLiteral("Киевская область, Киев, Садовая, 5"));
    TfGoogleMap *map = fGoogleMap;
    ASSERT_TRUE(at(village));
    w->N32Click();
    EXPECT_EQ(fGoogleMap, map);   // the same window
    EXPECT_EQ(map->MemoAddress->toPlainText(), QStringLiteral("Киевская область, Бровары, Лесная"));
    // Changed after the window was opened, so the link has to take the server's address at the
    // moment it is built. The timer's handler is called directly to avoid waiting for it.
    ServerUrl = QStringLiteral("http://maps.example:8080");
    map->tmr1Timer();
    ASSERT_FALSE(ui->external.isEmpty());
    EXPECT_TRUE(ui->external.last().target.startsWith(QStringLiteral("http://maps.example:8080/ym.php?address=")));
}

TEST_F(InfoRows, CallHistoryPhotosAndBasketDialogsFilled)
{
    const int a = ad("Квартира у парка", newest, {QStringLiteral("0501112233"), QStringLiteral("0672223344")});
    sql(QStringLiteral("insert into CLIENT (ID, FIO, ARC) values (7, 'Покупатель', 0)"));
    // ARC is 1 here, so of the two clients the basket dialog is expected to offer just the other.
    sql(QStringLiteral("insert into CLIENT (ID, FIO, ARC) values (8, 'В архиве', 1)"));
    open();
    ASSERT_TRUE(at(a));
    ui->dialogs << [&](QDialog *d) {
        auto *r = qobject_cast<TfRing *>(d);
        EXPECT_NE(r, nullptr);
        if (r) {
            EXPECT_EQ(r->t1->text(), QStringLiteral("0501112233"));
            EXPECT_EQ(r->t2->text(), QStringLiteral("0672223344"));
            EXPECT_EQ(r->idmsg->text(), QString::number(a));
            EXPECT_TRUE(r->windowTitle().endsWith(QStringLiteral(" :: 0501112233")));
        }
        return 0;
    };
    w->N34Click();
    ui->dialogs << [&](QDialog *d) {
        auto *f = qobject_cast<TfFotoMsg *>(d);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(f->eURL->text(), QStringLiteral("https://www.olx.ua/obyavlenie/1.html"));
            EXPECT_EQ(f->tel2->text(), QStringLiteral("0672223344"));
            EXPECT_EQ(f->idMSGinet->value(), a);
        }
        return 0;
    };
    w->nGetPhotoInetClick();
    // The one dialog of the three that is carried through: it is shown so that its client list is
    // read, saved with a note, and the row is then looked for in CLIENT_BASKET.
    ui->dialogs << [&](QDialog *d) {
        auto *b = qobject_cast<TfClient_Basket_Add1 *>(d);
        EXPECT_NE(b, nullptr);
        if (!b)
            return 0;
        EXPECT_EQ(b->idOBJ->value(), a);
        EXPECT_EQ(b->eSRC->text(), QStringLiteral("fInfoAnaliz"));
        EXPECT_EQ(b->mObj->toPlainText(), QStringLiteral("Квартира у парка"));
        b->show();
        EXPECT_EQ(b->q1->rowCount(), 1);   // the archived client is not offered
        b->komm->setText(QStringLiteral("показать в субботу"));
        b->BitBtn1Click();
        return b->result();
    };
    w->N44Click();
    EXPECT_EQ(ui->dialogNames, (QStringList{QStringLiteral("fRing"), QStringLiteral("fFotoMsg"),
                                            QStringLiteral("fClient_Basket_Add1")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from client_basket where client_id=7 and obj_id=? and "
                                   "komm='показать в субботу'"), {a}),
              1);
}

// The cards are filled and saved without being shown. eSRC names the browser and IDINET the ad,
// and through these two the save finds its way back and sets mark 2 on the ad.
TEST_F(InfoRows, OwnObjectCardsSavedSilentlyMarkTheAd)
{
    const int a = ad("a", newest);
    const int b = ad("b", newest.addSecs(-60));
    open();
    ASSERT_TRUE(at(a));
    fProdazhaAdd = new TfProdazhaAdd;
    fProdazhaAdd->eSRC->setText(QStringLiteral("fInfoAnaliz"));
    fProdazhaAdd->IDINET->setValue(a);
    fProdazhaAdd->ulica->setText(QStringLiteral("Садовая \"угол\""));
    fProdazhaAdd->Tel1->setText(QStringLiteral("0501112233"));
    fProdazhaAdd->cena->setValue(50000);
    fProdazhaAdd->valuta->setCurrentText(QStringLiteral("дол"));
    fProdazhaAdd->S1->setValue(45.3);
    fProdazhaAdd->bbSaveClick();
    const int saleId = fProdazhaAdd->SavedId();
    // Deleting the card also clears the global pointer, which the next line checks.
    delete fProdazhaAdd;
    EXPECT_EQ(fProdazhaAdd, nullptr);
    ASSERT_GT(saleId, 0);
    EXPECT_EQ(scalar(QStringLiteral("select IDINET from PRODAZHA where ID=?"), {saleId}).toInt(), a);
    EXPECT_EQ(scalar(QStringLiteral("select ULICA from PRODAZHA where ID=?"), {saleId}).toString(),
              QStringLiteral("Садовая \"угол\""));
    // A new object writes its first price into the history as well, with nothing after "Старая:"
    // because there was no earlier one.
    EXPECT_EQ(scalar(QStringLiteral("select KOMM from HISTORYCEN where TBL='PRODAZHA' and IDOBJ=?"), {saleId}).toString(),
              QStringLiteral("Новая: 50000дол. Старая:"));
    EXPECT_EQ(mark(a), 2);
    EXPECT_EQ(w->CurrentId(), a);

    ASSERT_TRUE(at(b));
    fArendaAdd = new TfArendaAdd;
    fArendaAdd->eSRC->setText(QStringLiteral("fInfoAnaliz"));
    fArendaAdd->IDINET->setValue(b);
    fArendaAdd->P21->setChecked(true);
    fArendaAdd->Tel1->setText(QStringLiteral("0672223344"));   // an own object says how to reach its owner
    fArendaAdd->bbSaveClick();
    const int rentId = fArendaAdd->SavedId();
    delete fArendaAdd;
    // The choice is stored as the name of the checked button: P21 checked gives the text "P21" in
    // P00.
    EXPECT_EQ(scalar(QStringLiteral("select P00 from ARENDA where ID=?"), {rentId}).toString(), QStringLiteral("P21"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from HISTORYCEN where TBL='ARENDA' and IDOBJ=?"), {rentId}), 1);
    EXPECT_EQ(mark(b), 2);
    EXPECT_TRUE(ui->messages.isEmpty());
}

// Other windows reach the browser by its tag and a handler's name. The call returns true when an
// open browser took it, and false once the browser is closed.
TEST_F(InfoRows, CallbacksByTagOnlyWhileOpen)
{
    const int a = ad("a", newest);
    open();
    ASSERT_TRUE(at(a));
    EXPECT_TRUE(adwindows::callback(QStringLiteral("fInfoAnaliz"), QStringLiteral("N15Click")));
    EXPECT_EQ(mark(a), 1);
    ui->answers = {QMessageBox::Yes};
    EXPECT_TRUE(adwindows::callback(QStringLiteral("fInfoAnaliz"), QStringLiteral("N18Click")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet")), 0);
    w->close();
    // The window has been closed, so the pointer is given up and TearDown has nothing left to
    // delete.
    w = nullptr;
    EXPECT_FALSE(adwindows::callback(QStringLiteral("fInfoAnaliz"), QStringLiteral("N11Click")));
}

// Here the number comes from the phone check window and not from the browser, yet the browser
// standing open behind it has to drop the ad and move on to the next.
TEST_F(InfoRows, PhoneCheckPutsNumbersOnTheListAndMovesTheBrowserOn)
{
    withMainForm();
    // Expected to leave N3DeleteTavo disabled when the window shows.
    DeleteTavo = QStringLiteral("No");
    const int a = ad("a", newest, {QStringLiteral("0505550000")});
    const int b = ad("b", newest.addSecs(-60), {QStringLiteral("0939990000")});
    open();
    ASSERT_TRUE(at(a));
    auto *p = new TfProverkaTel;
    fProverkaTel = p;
    p->eTel->setText(QStringLiteral("0505550000"));
    p->show();
    EXPECT_FALSE(p->N3DeleteTavo->isEnabled());
    EXPECT_EQ(p->qInet->rowCount(), 1);
    // With No nothing is written; the same button is then pressed again with Yes.
    ui->answers = {QMessageBox::No};
    p->SpeedButton1Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from posrednik")), 0);
    ui->answers = {QMessageBox::Yes};
    p->SpeedButton1Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Телефоны добавлены в \"посредники\""));
    EXPECT_EQ(count(QStringLiteral("select count(*) from posrednik where tel='0505550000'")), 1);
    EXPECT_EQ(main->mTelPosrAdd.Lines, QStringList{QStringLiteral("0505550000")});
    EXPECT_EQ(w->RowCount(), 1);
    EXPECT_EQ(w->CurrentId(), b);
    delete p;
    EXPECT_EQ(fProverkaTel, nullptr);
}

// Every enabled control of the browser does something the agent sees; the
// ones whose windows come later are disabled with a hint saying so.
TEST_F(InfoRows, NoEnabledControlIsSilent)
{
    withMainForm();
    ad("Квартира у парка", newest);
    ad("Дом у леса", newest.addSecs(-60), {QStringLiteral("0672223344")});
    open();
    ASSERT_GT(w->RowCount(), 0);
    ControlWalk walk;
    // The template list opens in the main window's area, which the walk does
    // not watch: checked below.
    walk.skip << QStringLiteral("N42");
    // Folding the search panel hides the controls still to walk; the call
    // history beside it only shows.
    walk.skip << QStringLiteral("sbFoldSearch") << QStringLiteral("dxDBGridRing double click");
    // Gives the controls a like starting point: a current row to work on, a menu brought up to
    // date, and no search waiting from the control before.
    walk.prepare = [&] {
        if (w->dxDBGridInet->currentRow() < 0)
            w->dxDBGridInet->setCurrentRow(0);
        w->dxDBGridInetContextPopup();
        w->SearchRest->cancel();
    };
    const QStringList silent = walk.silentControls(w, *ui);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    // Guards against a walk that finds no controls and so reports no silent ones.
    EXPECT_GT(walk.ran.size(), 25);
    // The template list left out of the walk is checked by hand, as a child window of the main
    // form.
    w->N42->trigger();
    ASSERT_NE(fFilter1, nullptr);
    EXPECT_NE(qobject_cast<QMdiSubWindow *>(fFilter1->parentWidget()), nullptr);   // a child of the main window
    delete fFilter1;
    // A control whose opener is not registered is disabled.
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N25Click"), {});
    // An empty function counts as no opener, and the refresh makes the controls take that in.
    controls::refresh(w);
    EXPECT_FALSE(w->N25->isEnabled());
    // A window registering its opener enables its controls.
    int opened = 0;
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N25Click"), [&](QWidget *) { ++opened; });
    w->dxDBGridInetContextPopup();
    controls::refresh(w);
    EXPECT_TRUE(w->N25->isEnabled());
    w->N25->trigger();
    EXPECT_EQ(opened, 1);
    // The opener holds a reference to the local counter, so it is removed before the counter goes
    // out of scope.
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N25Click"), {});
}
