// The own-object browsers and their statements.
#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "objects/ownquery.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "sharing/cloudproto.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/held_keys.h"
#include "support/modal.h"

#include <QAction>
#include <QFileInfo>
#include <QToolButton>
#include <functional>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QTableView>
#include <QPushButton>
#include <QTest>

using ownquery::Kind;
using ownquery::Statement;

namespace {

// Runs ReadLimit over a table of texts and checks both results: the number it returns and whether
// it filled the message. Text it can't use gives 5000 in place of a failure, so a caller has a
// limit to work with in every case listed.
TEST(OwnQuery, LimitIsAPositiveWholeNumber)
{
    // Spaces around a number are accepted. An empty text falls back to 5000 without a report,
    // while "0", "-5" and "1.5" fall back with one. "5 or 1=1" is refused as a whole: the leading
    // 5 isn't picked out, or the limit would be 5 and not 5000.
    const struct {
        const char *text;
        int limit;
        bool reported;
    } cases[] = {{"2", 2, false},     {" 100000 ", 100000, false}, {"0", 5000, true},  {"-5", 5000, true},
                 {"abc", 5000, true}, {"", 5000, false},            {"1.5", 5000, true}, {"5 or 1=1", 5000, true}};
    for (const auto &c : cases) {
        // Declared inside the loop so that a report from one case can't be taken for a report from
        // the next.
        QString message;
        EXPECT_EQ(ownquery::ReadLimit(QString::fromLatin1(c.text), &message), c.limit) << c.text;
        EXPECT_EQ(!message.isEmpty(), c.reported) << c.text;
        if (c.reported)
            EXPECT_TRUE(message.contains(QStringLiteral("Константа 20"))) << c.text;
    }
}

// Checks the statement in its parts, since the typed text must show up in the bound values and not
// in the where clause. A refused search returns false, and the message then tells bad input from
// merely blank input.
TEST(OwnQuery, QuickSearchNeverPutsTheTextIntoSql)
{
    Statement s;
    QString message;
    // Two numbers give two placeholders and two integers in the same order; the space after the
    // comma is dropped.
    ASSERT_TRUE(ownquery::QuickSearch(Kind::Sale, QStringLiteral("12, 15"), &s, &message));
    EXPECT_EQ(s.where, QStringLiteral(" where id in (?,?)"));
    EXPECT_EQ(s.values, (QVariantList{12, 15}));
    EXPECT_EQ(s.order, QStringLiteral(" ORDER BY ID DESC"));
    // One part that is not a number refuses the whole list; the 1 is not searched alone.
    EXPECT_FALSE(ownquery::QuickSearch(Kind::Sale, QStringLiteral("1,a"), &s, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(ownquery::QuickSearch(Kind::Rent, QStringLiteral("1,,2"), &s, &message));
    EXPECT_FALSE(ownquery::QuickSearch(Kind::Rent, QStringLiteral("  "), &s, &message));
    // The message was filled by "1,a" above, so finding it empty now shows that it was cleared,
    // not just left alone. Blank input is refused silently.
    EXPECT_TRUE(message.isEmpty());
    // Text that isn't a list of numbers is still a valid search. The letter x serves as the
    // marker: if it turned up in the where clause, the text would have been pasted into the SQL.
    // This form carries no order of its own, unlike the list of ids.
    ASSERT_TRUE(ownquery::QuickSearch(Kind::Rent, QStringLiteral("x\" or \"1\"=\"1"), &s, &message));
    EXPECT_FALSE(s.where.contains(QLatin1Char('x')));
    EXPECT_TRUE(s.order.isEmpty());
    EXPECT_EQ(ownquery::LikeContains(QStringLiteral("5%_\\")), QStringLiteral("%5\\%\\_\\\\%"));
}

// Gives the tests a database with helpers that write rows straight into the tables, past the
// cards. The browsers live in global pointers, so a test that opens one must store it there for
// TearDown to delete it. Rows have to be inserted before the window opens, or the list read again,
// to be seen.
class OwnBrowsers : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The remembered searches are kept apart from any window, so without this a search made in
        // one test could be offered as the previous query in the next.
        ClearPreviousQueries();
        // The objects below take fixed ids; new ones come after them.
        dm1->ExecDDL(QStringLiteral("SET GENERATOR GEN_OBJ_ID TO 100000"));
    }
    // Deletes the windows while the base fixture is still up, then lets it take down what they
    // work on.
    void TearDown() override
    {
        // A window that was never opened, or was closed and had its global reset, is null here,
        // and deleting null does nothing. The globals must be null again once their windows are
        // gone; a stale one would be deleted a second time by the next test in the same process.
        for (TOwnBrowser *b : std::initializer_list<TOwnBrowser *>{fProdazhaOP, fProdazhaOP1, fProdazhaOP2,
                                                                   fProdazhaOP3, fArendaOP})
            delete b;
        DbTest::TearDown();
    }
    // Works whether or not the constant already has a row, so a test can call it again to change a
    // value halfway through.
    void setConst(int id, const QString &value)
    {
        sql(QStringLiteral("update or insert into CONST (ID, ZN) values (?, ?) matching (ID)"), {id, value});
    }
    // The defaults make a plain active object: no codes in P00, SNUMID 0, not archived. The fixed
    // texts matter to some tests, which count rows by the status 'действует'.
    void sale(int id, const QString &tel1, const QString &p00 = {}, int snumid = 0, int arc = 0)
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, TEL1, P00, SNUMID, ARC, STATUS, KONTAKT, ULICA, RAYON, DATEINP) "
                           "values (?, ?, ?, ?, ?, 'действует', 'Анна', 'Садовая', 'Центр', current_timestamp)"),
            {id, tel1, p00, snumid, arc});
    }
    // With the last argument left out, the invalid QVariant is bound as NULL, so the object has no
    // date on which it becomes free.
    void rent(int id, const QString &tel1, const QVariant &free = {})
    {
        sql(QStringLiteral("insert into ARENDA (ID, TEL1, P00, DATE_SVOB, STATUS) values (?, ?, 'P20', ?, 'свободна')"),
            {id, tel1, free});
    }
    // Showing the window is enough to have the list read, so callers look at q2 straight after.
    // The window is owned through the global, not by the caller.
    TfProdazhaOP *openSale()
    {
        fProdazhaOP = new TfProdazhaOP;
        fProdazhaOP->show();
        return fProdazhaOP;
    }
    // Collects the ids of the rows read and sorts them, so a comparison says which objects are
    // listed and nothing about their order. Tests of the order look at q2 row by row.
    static QList<int> ids(TOwnBrowser *b)
    {
        QList<int> out;
        for (int r = 0; r < b->q2->rowCount(); ++r)
            out << b->q2->value(r, QStringLiteral("ID")).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(OwnBrowsers, LimitOfConstant20AndTheCounter)
{
    // Has to be set before the window opens, because the first read already applies it.
    setConst(20, QStringLiteral("2"));
    sale(1, QStringLiteral("111"));
    sale(2, QStringLiteral("222"));
    sale(3, QStringLiteral("333"));
    TfProdazhaOP *b = openSale();
    // With room for two of three rows, the highest ids stay and object 1 drops out. The counter
    // below still says 3, since it counts the table and not the rows read.
    EXPECT_EQ(ids(b), (QList<int>{2, 3}));
    EXPECT_EQ(b->lAllProdazhaCount->text(), QStringLiteral("Всего объектов продажа: 3 "));
    // The settings file is there while the window is still open, so it does not wait for closing.
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("IniFiles/fProdazhaOP.ini")));

    // Every view runs; the rent counter counts the matches without the limit.
    for (const ownquery::View &v : ownquery::Views(Kind::Sale))
        b->RunView(QString::fromLatin1(v.handler));
    rent(10, QStringLiteral("1"));
    rent(11, QStringLiteral("2"));
    rent(12, QStringLiteral("3"));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    for (const ownquery::View &v : ownquery::Views(Kind::Rent))
        fArendaOP->RunView(QString::fromLatin1(v.handler));
    // Run again by name so that the row count and the counter belong to a known view, not to
    // whichever one the loop ended with. Three objects match and two are read, hence 3/3 beside
    // two rows.
    fArendaOP->RunView(QStringLiteral("N1Click"));
    EXPECT_EQ(fArendaOP->q2->rowCount(), 2);
    EXPECT_EQ(fArendaOP->lAllProdazhaCount->text(), QStringLiteral("Найдено/Всего объектов: 3/3 "));
    EXPECT_TRUE(ui->messages.isEmpty());

    // A text that is not a number makes the limit 5000, so all three rows are read. The messages
    // were empty just before, so the one found afterwards comes from this read. The window picks
    // up the new value without being opened again.
    setConst(20, QStringLiteral("много"));
    b->RunView(QStringLiteral("MenuItem1Click"));
    EXPECT_EQ(b->q2->rowCount(), 3);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("Константа 20")));
}

// The table's count is made once and reused while the views change; "Обновить"
// counts again. The rent counter's matches are the rows read when the list
// stays below the limit, and counted when it reaches it.
TEST_F(OwnBrowsers, CountersAreMadeOnlyWhenTheyCanChange)
{
    setConst(20, QStringLiteral("2"));
    sale(1, QStringLiteral("111"));
    sale(2, QStringLiteral("222"), QStringLiteral("P08"));
    TfProdazhaOP *b = openSale();
    EXPECT_EQ(b->lAllProdazhaCount->text(), QStringLiteral("Всего объектов продажа: 2 "));
    sale(3, QStringLiteral("333"));   // another workstation adds one
    // The table holds three objects by now, yet the total stays at 2: changing the view takes the
    // stored number.
    b->RunView(QStringLiteral("N27Click"));
    EXPECT_EQ(b->q2->rowCount(), 1);
    EXPECT_EQ(b->lAllProdazhaCount->text(), QStringLiteral("Всего объектов продажа: 2 "));
    // N25Click is the refresh: it drops the stored total and finds the third object.
    b->N25Click();
    EXPECT_EQ(b->lAllProdazhaCount->text(), QStringLiteral("Всего объектов продажа: 3 "));

    rent(10, QStringLiteral("1"));
    rent(11, QStringLiteral("2"), QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)));
    // Objects 11 and 12 have dates in the past and object 10 has none, which gives the first two
    // views below two matches out of three.
    rent(12, QStringLiteral("3"), QDateTime(QDate::currentDate().addDays(-2), QTime(0, 0)));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    const struct {
        const char *handler;
        int rows;
        const char *counter;
    } views[] = {{"N7Click", 2, "Найдено/Всего объектов: 2/3 "},   // at the limit: counted
                 {"N31Click", 2, "Найдено/Всего объектов: 2/3 "},
                 {"N1Click", 2, "Найдено/Всего объектов: 3/3 "}};
    for (const auto &v : views) {
        fArendaOP->RunView(QString::fromLatin1(v.handler));
        EXPECT_EQ(fArendaOP->q2->rowCount(), v.rows) << v.handler;
        EXPECT_EQ(fArendaOP->lAllProdazhaCount->text(), QString::fromUtf8(v.counter)) << v.handler;
    }
    // Now the limit is above the result: one row read against a limit of 5 means nothing was cut
    // off, so the row count is itself the number of matches, shown as 1/3.
    setConst(20, QStringLiteral("5"));
    fArendaOP->ceSearch->setText(QStringLiteral("2"));
    fArendaOP->ceSearchButtonClick();
    EXPECT_EQ(fArendaOP->q2->rowCount(), 1);
    EXPECT_EQ(fArendaOP->lAllProdazhaCount->text(), QStringLiteral("Найдено/Всего объектов: 1/3 "));
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(OwnBrowsers, QuickSearchAndThePreviousQuery)
{
    // The rows are chosen so that 123 is found in three different places: as the id of the first,
    // in SNUMID of object 500, and inside the phone number 0671234567 of object 501.
    sale(123, QStringLiteral("0500000000"));
    sale(500, QStringLiteral("0500000001"), {}, 123);
    sale(501, QStringLiteral("0671234567"));
    sale(12, QStringLiteral("0990000000"));
    sale(15, QStringLiteral("0990000001"));
    sale(16, QStringLiteral("0990000002"));
    TfProdazhaOP *b = openSale();
    b->ceSearch->setText(QStringLiteral("123"));
    b->ceSearchButtonClick();
    EXPECT_EQ(ids(b), (QList<int>{123, 500, 501}));
    // A list of numbers is matched on the id alone, so 123, 500 and 501 are gone, and 16 shows
    // that neighbours aren't taken in.
    b->ceSearch->setText(QStringLiteral("12,15"));
    b->ceSearchButtonClick();
    EXPECT_EQ(ids(b), (QList<int>{12, 15}));
    b->SpeedButton2Click();
    EXPECT_EQ(ids(b), (QList<int>{123, 500, 501}));
    // A second press stays on the same result; the button does not swap back to "12,15".
    b->SpeedButton2Click();
    EXPECT_EQ(ids(b), (QList<int>{123, 500, 501}));

    // The quotes are searched for as plain characters. No row has them, so the list is empty and
    // no SQL error is shown.
    b->ceSearch->setText(QStringLiteral("x\" or \"1\"=\"1"));
    b->ceSearchButtonClick();
    EXPECT_EQ(b->q2->rowCount(), 0);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    // A refused search reports once and leaves the dataset open, so the window still has a list to
    // work with.
    b->ceSearch->setText(QStringLiteral("1,a"));
    b->ceSearchButtonClick();
    EXPECT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(b->q2->isOpen());
    // If the percent sign were not escaped, it would match any phone number and bring back rows.
    b->ceSearch->setText(QStringLiteral("%"));
    b->ceSearchButtonClick();
    EXPECT_EQ(b->q2->rowCount(), 0);
}

// What the commands on the current row offer follows the row as the agent
// moves, without the context menu having been opened; on an empty list the
// commands on an object say to choose one and change nothing.
TEST_F(OwnBrowsers, CommandsFollowTheCurrentRow)
{
    sale(1, QStringLiteral("0501112233"));
    sale(2, QStringLiteral("0502223344"));
    // Puts object 2 in the cloud before the window opens; object 1 stays out for comparison.
    cloud::AddMember(cloud::Membership(), 2);
    TfProdazhaOP *b = openSale();
    // Moves by row number, as found by id, so the test doesn't depend on how the list is ordered.
    auto at = [b](int id) { b->dxDBGrid1->setCurrentRow(b->q2->locate(QStringLiteral("ID"), id)); };
    // Searching waits for a text, the previous query for a search.
    EXPECT_FALSE(b->ceSearchButton->isEnabled());
    EXPECT_FALSE(b->SpeedButton2->isEnabled());
    // Spaces alone don't count as a text to search for.
    b->ceSearch->setText(QStringLiteral("  "));
    EXPECT_FALSE(b->ceSearchButton->isEnabled());
    b->ceSearch->setText(QStringLiteral("1"));
    EXPECT_TRUE(b->ceSearchButton->isEnabled());
    b->ceSearchButton->click();
    EXPECT_TRUE(b->SpeedButton2->isEnabled());
    b->SpeedButton2->click();
    ASSERT_EQ(ids(b), (QList<int>{1, 2}));
    // "Удалить из Облака" on the object in the cloud only, both ways.
    for (int id : {2, 1, 2}) {
        // The order 2, 1, 2 makes the item appear, vanish and appear again, so a state that sticks
        // after the first move is caught in either direction.
        at(id);
        EXPECT_EQ(b->nDelOblako->isVisible(), id == 2) << id;
    }

    // An empty list: every command on an object says so and writes nothing.
    b->ceSearch->setText(QStringLiteral("999"));
    b->ceSearchButtonClick();
    ASSERT_EQ(b->q2->rowCount(), 0);
    // Clears what came before, so that the messages counted below belong to the commands.
    ui->messages.clear();
    const struct {
        const char *what;
        std::function<void()> run;
    } commands[] = {
        {"edit", [b] { b->BitBtn2Click(); }},
        {"status", [b] { b->SetStatus(QStringLiteral("продана")); }},
        {"portfolio", [b] { b->PortfolioClick(); }},
        {"basket", [b] { b->BasketClick(); }},
        {"clients holding it", [b] { b->N37Click(); }},
        {"to the intermediaries", [b] { b->PosrednikAddClick(); }},
        {"out of the intermediaries", [b] { b->PosrednikDelClick(); }},
        {"delete one", [b] { b->nDelOneClick(); }},
        {"photos on this computer", [b] { b->nSavePhotoPCClick(); }},
        {"to the cloud", [b] { b->N31Click(); }},
        {"out of the cloud", [b] { b->nDelOblakoClick(); }},
    };
    setConst(18, QStringLiteral("0"));
    b->nDelOne->setEnabled(true);
    // Taken before the commands run, so the check at the end does not assume that the table starts
    // out empty.
    const int intermediaries = scalar(QStringLiteral("select count(*) from POSREDNIK")).toInt();
    for (const auto &c : commands) {
        // Comparing with the size before the call proves one message per command. The ASSERT stops
        // the test if there is none, since last() would then read an older message or fail on an
        // empty list.
        const qsizetype before = ui->messages.size();
        c.run();
        ASSERT_EQ(ui->messages.size(), before + 1) << c.what;
        EXPECT_EQ(ui->messages.last().text, QStringLiteral("Выберите объект в списке")) << c.what;
        EXPECT_TRUE(ui->dialogNames.isEmpty()) << c.what;
    }
    // Both objects are still there with their old status, which covers the status command and the
    // delete command together.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PRODAZHA where STATUS='действует'")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POSREDNIK")).toInt(), intermediaries);
}

TEST_F(OwnBrowsers, StatusChangesOnlyTheCurrentRow)
{
    sale(1, QStringLiteral("111"));
    sale(2, QStringLiteral("222"));
    sale(3, QStringLiteral("333"));
    TfProdazhaOP *b = openSale();
    b->dxDBGrid1->locate(QStringLiteral("ID"), 2);
    // All three rows are selected on purpose: a status written to the selection would change three
    // objects, and the count below allows one.
    b->dxDBGrid1->view()->selectAll();
    EXPECT_EQ(b->SelectedRows().size(), 3);
    // Makes object 2 current again after selectAll, and the ASSERT confirms it before anything is
    // written.
    b->dxDBGrid1->setCurrentRow(b->q2->locate(QStringLiteral("ID"), 2));
    ASSERT_EQ(b->CurrentId(), 2);
    b->SetStatus(QStringLiteral("продана"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PRODAZHA where STATUS='продана'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select STATUS from PRODAZHA where ID=2")).toString(), QStringLiteral("продана"));
    EXPECT_EQ(scalar(QStringLiteral("select DATE_STATUS from PRODAZHA where ID=2")).toDate(), QDate::currentDate());
    // The same object is still current after the change, so a further command acts on the row the
    // agent chose.
    EXPECT_EQ(b->CurrentId(), 2);

    // "Сделать моим объектом" asks first.
    sale(4, QStringLiteral("444"), {}, 77);
    // Object 4 was inserted after the list was read, so it must be read again before the row can
    // be found.
    b->RunView(QStringLiteral("MenuItem1Click"));
    b->dxDBGrid1->locate(QStringLiteral("ID"), 4);
    // The answers are used in order. The first press gets No and leaves SNUMID at 77; the second
    // gets Yes and sets it to 0.
    ui->answers << QMessageBox::No << QMessageBox::Yes;
    b->NSINHRClick();
    EXPECT_EQ(scalar(QStringLiteral("select SNUMID from PRODAZHA where ID=4")).toInt(), 77);
    b->NSINHRClick();
    EXPECT_EQ(scalar(QStringLiteral("select SNUMID from PRODAZHA where ID=4")).toInt(), 0);
}

TEST_F(OwnBrowsers, RowColours)
{
    // The three rows share P08 and differ in one thing each: object 1 also has P07, object 2 is
    // archived, object 3 has nothing more. Three different colours show that P07 and the archive
    // mark both win over P08 alone.
    sale(1, QStringLiteral("111"), QStringLiteral("P07P08"));
    sale(2, QStringLiteral("222"), QStringLiteral("P08"), 0, 1);
    sale(3, QStringLiteral("333"), QStringLiteral("P08"));
    TfProdazhaOP *b = openSale();
    b->dxDBGrid1->view()->clearSelection();
    auto bg = [&](TOwnBrowser *w, int id, const char *col) {
        return w->dxDBGrid1->cellStyle(w->q2->locate(QStringLiteral("ID"), id), QString::fromLatin1(col)).background;
    };
    EXPECT_EQ(bg(b, 1, "colULICA"), ColorFromBgr(0xFF9DCE));
    EXPECT_EQ(bg(b, 2, "colULICA"), ColorFromBgr(0xCCDDCD));
    EXPECT_EQ(bg(b, 3, "colULICA"), ColorFromBgr(0x66B3FF));

    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // The dates fall on either side of the rules: already past gives one colour, ten days ahead
    // another, and twenty days ahead none, which is an invalid colour and not white.
    rent(10, QStringLiteral("1"), today.addDays(-1));
    rent(11, QStringLiteral("2"), today.addDays(10));
    rent(12, QStringLiteral("3"), today.addDays(20));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    fArendaOP->dxDBGrid1->view()->clearSelection();
    EXPECT_EQ(bg(fArendaOP, 10, "colDATE_SVOB"), ColorFromBgr(0x14FB09));
    EXPECT_EQ(bg(fArendaOP, 11, "colDATE_SVOB"), ColorFromBgr(0xFAE603));
    EXPECT_FALSE(bg(fArendaOP, 12, "colDATE_SVOB").isValid());
}

TEST_F(OwnBrowsers, ExtraWindowsKeepTheirOwnReferenceAndList)
{
    sale(1, QStringLiteral("111"));
    openSale();
    // The number picks the global that holds the window. Asking for the same number again, below,
    // returns the window already open and makes no second one.
    TfProdazhaOP *two = TfProdazhaOP::CreateExtraWindow(2);
    ASSERT_EQ(two, fProdazhaOP2);
    EXPECT_TRUE(two->windowTitle().startsWith(QStringLiteral("Продажа №2 от ")));
    // The tag ties the parts together: the card gets it as its source, the callback is registered
    // under it, and the settings file is named after it.
    EXPECT_EQ(two->Tag(), QStringLiteral("fProdazhaOP2"));
    EXPECT_EQ(TfProdazhaOP::CreateExtraWindow(2), two);

    // A card saved from "Продажа №2" re-reads that list and makes the new object current.
    ui->dialogs << [](QDialog *d) {
        auto *card = qobject_cast<TfProdazhaAdd *>(d);
        EXPECT_EQ(card->eSRC->text(), QStringLiteral("fProdazhaOP2"));
        card->KONTAKT->setText(QStringLiteral("Борис"));
        card->ulica->setText(QStringLiteral("Липовая"));
        card->Tel1->setText(QStringLiteral("0632223344"));
        return card->bbSaveClick() ? 1 : 0;
    };
    two->BitBtn1Click();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(two->q2->rowCount(), 2);
    EXPECT_EQ(two->dxDBGrid1->currentValue(QStringLiteral("KONTAKT")).toString(), QStringLiteral("Борис"));
    // The first window still has its old single row although the table has two: the save goes back
    // to the list the card was opened from.
    EXPECT_EQ(fProdazhaOP->q2->rowCount(), 1);

    // Closing resets the global to null and removes the callback, so a later save can't call into
    // a window that is gone. The first window keeps both.
    two->close();
    EXPECT_EQ(fProdazhaOP2, nullptr);
    EXPECT_NE(fProdazhaOP, nullptr);
    EXPECT_FALSE(adwindows::hasCallback(QStringLiteral("fProdazhaOP2"), QStringLiteral("CardSaved")));
    EXPECT_TRUE(adwindows::hasCallback(QStringLiteral("fProdazhaOP"), QStringLiteral("CardSaved")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("IniFiles/fProdazhaOP2.ini")));
}

TEST_F(OwnBrowsers, ColumnFiltersAndSortingGoThroughTheStatement)
{
    // Five objects against a limit of 3 leave 1 and 2 unread. Those two get their own district and
    // prices, so what follows can tell a filter in the statement from one over the rows in memory.
    setConst(20, QStringLiteral("3"));
    for (int i = 1; i <= 5; ++i)
        sale(i, QString::number(i));
    sql(QStringLiteral("update PRODAZHA set RAYON='Подол', CENA=ID*10 where ID in (1, 2)"));
    // The doubled quote is SQL's way to write one, so the stored value is Ко'зырь. It must pass
    // unharmed through the list of values and the filter.
    sql(QStringLiteral("update PRODAZHA set RAYON='Ко''зырь' where ID=3"));
    TfProdazhaOP *b = openSale();
    EXPECT_EQ(ids(b), (QList<int>{3, 4, 5}));
    // The drop-down offers the values of the whole statement, not of the rows read.
    const QVariantList values = b->FilterValues(QStringLiteral("RAYON"));
    EXPECT_TRUE(values.contains(QStringLiteral("Подол")));
    EXPECT_TRUE(values.contains(QStringLiteral("Ко'зырь")));
    // Neither object was among the rows read, so finding both shows that the filter applies before
    // the limit does.
    b->SetFilter(QStringLiteral("RAYON"), QStringLiteral("Подол"));
    EXPECT_EQ(ids(b), (QList<int>{1, 2}));
    b->SetFilter(QStringLiteral("RAYON"), QStringLiteral("Ко'зырь"));
    EXPECT_EQ(ids(b), (QList<int>{3}));
    // The last argument, set to true, takes the filter off the column; the empty value isn't
    // looked for.
    b->SetFilter(QStringLiteral("RAYON"), {}, true);
    EXPECT_EQ(b->q2->rowCount(), 3);
    b->SetFilter(QStringLiteral("RAYON"), QStringLiteral("Подол"));
    b->RunView(QStringLiteral("MenuItem1Click"));   // a view clears the filters
    EXPECT_TRUE(b->Filters().isEmpty());
    EXPECT_EQ(ids(b), (QList<int>{3, 4, 5}));

    b->SetFilter(QStringLiteral("RAYON"), QStringLiteral("Подол"));
    // The first sort on a column is ascending, so price 10 of object 1 leads. The same call again
    // turns it round, and price 20 of object 2 leads.
    b->SortByColumn(QStringLiteral("CENA"), false);
    EXPECT_EQ(b->q2->value(0, QStringLiteral("ID")).toInt(), 1);
    b->SortByColumn(QStringLiteral("CENA"), false);
    EXPECT_EQ(b->q2->value(0, QStringLiteral("ID")).toInt(), 2);
    EXPECT_EQ(b->dxDBGrid1->sortMark(QStringLiteral("colCENA")), QStringLiteral("down"));
    // Passing true adds the column to the current order, giving two; the calls with false above
    // replaced or turned the order.
    b->SortByColumn(QStringLiteral("ID"), true);
    EXPECT_EQ(b->SortOrder().size(), 2);
    b->SortByColumn(QStringLiteral("PhotoPC"), false);   // calculated: not sortable
    EXPECT_EQ(b->SortOrder().size(), 2);
    EXPECT_TRUE(ui->messages.isEmpty());
}

// CB_OBJ is read apart for the listed ids, in groups: every row gets its own
// count, across a group's edge too, and the column sorts like the others.
TEST_F(OwnBrowsers, BasketCountOfEveryRowAndTheRentCountAtTheLimit)
{
    // Five more than one group holds, so a second, partly filled group is needed.
    const int n = ownquery::kBasketSlots + 5;
    // One transaction spans all the inserts and is committed before the window opens, so the list
    // sees the complete table.
    dm1->IBTransaction.StartTransaction();
    QSqlQuery q(dm1->inData);
    q.prepare(QStringLiteral("insert into PRODAZHA (ID, TEL1, STATUS, DATEINP) values (?, ?, 'действует', current_timestamp)"));
    for (int id = 1; id <= n; ++id) {
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("050%1").arg(id, 7, 10, QLatin1Char('0')));
        ASSERT_TRUE(q.exec());
    }
    dm1->IBTransaction.Commit();
    // Counted by ascending id, a group ends at n - 5 and the next begins at n - 4. These two have
    // different counts, 1 and 3, so a count given to the wrong side of the edge would show. The
    // first and last objects cover the two ends.
    const QList<QPair<int, int>> basket = {{1, 2}, {n - 5, 1}, {n - 4, 3}, {n, 1}};   // object, clients
    int bid = 0;
    for (const auto &[obj, clients] : basket)
        for (int c = 1; c <= clients; ++c)
            sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP) values (?, ?, ?, current_timestamp)"),
                {++bid, c, obj});
    TfProdazhaOP *b = openSale();
    ASSERT_EQ(b->q2->rowCount(), n);
    // Objects 2, n - 6 and n - 1 have no basket rows and must read as 0, not take over a
    // neighbour's number.
    for (int id : {1, 2, n - 6, n - 5, n - 4, n - 1, n}) {
        int expected = 0;
        for (const auto &[obj, clients] : basket)
            if (obj == id)
                expected = clients;
        const int row = b->q2->locate(QStringLiteral("ID"), id);
        ASSERT_GE(row, 0) << id;
        EXPECT_EQ(b->q2->value(row, QStringLiteral("CB_OBJ")).toInt(), expected) << id;
    }
    b->SortByColumn(QStringLiteral("CB_OBJ"), false);
    // The second call turns the order to descending: object n - 4 with 3 clients comes first, then
    // object 1 with 2.
    b->SortByColumn(QStringLiteral("CB_OBJ"), false);
    EXPECT_EQ(b->q2->value(0, QStringLiteral("ID")).toInt(), n - 4);
    EXPECT_EQ(b->q2->value(1, QStringLiteral("ID")).toInt(), 1);
    // A basket row added later shows when the list is read again.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP) values (?, 9, 2, current_timestamp)"),
        {++bid});
    b->RunView(QStringLiteral("MenuItem1Click"));
    EXPECT_EQ(b->q2->value(b->q2->locate(QStringLiteral("ID"), 2), QStringLiteral("CB_OBJ")).toInt(), 1);

    // At the limit the rent count is the condition's, without the limit.
    setConst(20, QStringLiteral("2"));
    const QDateTime yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));
    rent(1000, QStringLiteral("1"), yesterday);
    rent(1001, QStringLiteral("2"), yesterday);
    rent(1002, QStringLiteral("3"), yesterday);
    // This one becomes free 19 days from now and falls outside the view, so matches and total
    // differ: two rows read, three matching, four in the table.
    rent(1003, QStringLiteral("4"), yesterday.addDays(20));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    fArendaOP->RunView(QStringLiteral("N7Click"));
    EXPECT_EQ(fArendaOP->q2->rowCount(), 2);
    EXPECT_EQ(fArendaOP->lAllProdazhaCount->text(), QStringLiteral("Найдено/Всего объектов: 3/4 "));
}

TEST_F(OwnBrowsers, CallsPaneBindsTheNumbers)
{
    sale(1, QStringLiteral("0501112233"));
    // The same number is placed in TEL1, TEL2 and TEL3 of three calls, and the call with another
    // number must stay out. The ids start at 2, so the loop below can pass over a row with ID 1
    // without losing one of these.
    sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (2, '0501112233', 'звонил', current_timestamp)"));
    sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (3, '0990000000', 'другой', current_timestamp)"));
    sql(QStringLiteral("insert into RING (ID, TEL2, KOMM, DATEINP) values (4, '0501112233', 'раньше', current_timestamp - 5)"));
    sql(QStringLiteral("insert into RING (ID, TEL3, KOMM, DATEINP) values (5, '0501112233', 'позже', current_timestamp + 1)"));
    TfProdazhaOP *b = openSale();
    EXPECT_EQ(b->dt1->text(), QStringLiteral("0501112233"));
    // The number's calls, newest first.
    QStringList calls;
    for (int r = 0; r < b->qRing->rowCount(); ++r)
        if (b->qRing->value(r, QStringLiteral("ID")).toInt() != 1)
            calls << b->qRing->value(r, QStringLiteral("KOMM")).toString();
    // The dates are a day ahead, now and five days back, so the expected order differs from that
    // of the ids 2, 4, 5.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("позже"), QStringLiteral("звонил"), QStringLiteral("раньше")}));
}

// A key held down a list of 200 objects reads the calls and the source
// advertisement once, for the object where it stops, and the pane and the
// items show that object's.
TEST_F(OwnBrowsers, AHeldKeyReadsOnlyTheObjectWhereItStops)
{
    // A long rest keeps the forty key steps below from being taken for a stop, which would read
    // the calls too early.
    const RowRestFor rest(1000);
    for (int id = 1; id <= 200; ++id) {
        const QString tel = QStringLiteral("067%1").arg(id, 7, 10, QLatin1Char('0'));
        sale(id, tel);
        // Odd objects get F = 1 and even ones 0. The visibility of N26 follows this, so the check
        // below can tell whose advertisement was read.
        sql(QStringLiteral("insert into INET (ID, F) values (?, ?)"),
            {500000 + id, QLatin1String(id % 2 ? "1" : "0")});
        sql(QStringLiteral("update PRODAZHA set IDINET=? where ID=?"), {500000 + id, id});
        sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP) values (?, ?, ?, current_timestamp)"),
            {1000 + id, tel, QStringLiteral("звонок %1").arg(id)});
    }
    TfProdazhaOP *b = openSale();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
    QCoreApplication::processEvents();   // drawn: what the list's cells read is read
    DataGrid *grid = b->dxDBGrid1;
    const int first = grid->currentRow();
    ASSERT_GE(first, 0);
    auto callsShown = [b] {
        QStringList out;
        for (int r = 0; r < b->qRing->rowCount(); ++r)
            if (b->qRing->value(r, QStringLiteral("ID")).toInt() != 1)
                out << b->qRing->value(r, QStringLiteral("KOMM")).toString();
        return out;
    };
    // Starts counting once the window is drawn, so the reads for opening and painting the list
    // stay out of the comparison.
    RecordReads reads(dm1->inData);
    HoldKey(grid, Qt::Key_Down, 40);
    ASSERT_EQ(grid->currentRow(), first + 40);
    const int id = b->CurrentId();
    EXPECT_EQ(b->dt1->text(), b->Current("TEL1").toString());
    // While the key is held, the phone already follows the row but the calls pane is empty, so it
    // can't show calls of an object the agent has left.
    EXPECT_EQ(b->qRing->rowCount(), 0);   // nothing of a row passed
    ASSERT_TRUE(RestedAfterKeys(grid));
    // Each call to since() has to start a new count for the comparison below to hold: the first
    // covers the held key and the rest after it, the second the single reading.
    const qint64 held = reads.since();
    EXPECT_EQ(callsShown(), QStringList{QStringLiteral("звонок %1").arg(id)});
    EXPECT_EQ(b->N26->isVisible(), id % 2 == 1);
    // What reading that one object costs the database.
    b->dxDBGrid1ChangeNodeEx();
    const qint64 one = reads.since();
    // Without this check the comparison would also pass with 0 against 0, when nothing had been
    // counted at all.
    EXPECT_GT(one, 0);
    EXPECT_EQ(held, one);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

} // namespace

// "Ред-ть" on an object another workstation deleted since the list was read:
// the card says so once and closes before the agent can type into it; the
// object is not made again.
TEST_F(OwnBrowsers, EditOfAnObjectDeletedMeanwhileSaysSoAndClosesTheCard)
{
    // One object per table, so that after the delete the table must be empty and a card that saved
    // the object again would be seen.
    sale(7, QStringLiteral("0501112233"));
    rent(8, QStringLiteral("0671234567"));
    const struct {
        const char *name;
        std::function<TOwnBrowser *()> open;
        int id;
        const char *table;
    } cases[] = {
        {"sale", [this] { return openSale(); }, 7, "PRODAZHA"},
        {"rent", [] {
             fArendaOP = new TfArendaOP;
             fArendaOP->show();
             return static_cast<TOwnBrowser *>(fArendaOP);
         }, 8, "ARENDA"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        TOwnBrowser *b = t.open();
        ASSERT_TRUE(b->dxDBGrid1->locate(QStringLiteral("ID"), t.id));
        // Deletes the row after the list was read, so the browser still shows an object that the
        // database no longer has.
        Colleague(dm1->inData).sql(QStringLiteral("delete from %1 where ID=?").arg(QLatin1String(t.table)), {t.id});
        ui->messages.clear();
        bool typedInto = false;
        // The function runs if the card gets as far as waiting for the agent. The flag staying
        // false, along with one dialog name recorded, means that the card was opened and closed by
        // itself.
        RunModal(*ui, [&](QDialog *) { typedInto = true; });
        QTest::mouseClick(b->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(ui->dialogNames.size(), 1);
        // Emptied so that the next pass of the loop counts its own card.
        ui->dialogNames.clear();
        EXPECT_FALSE(typedInto);
        EXPECT_EQ(ui->messageTexts(), QStringList{cardrow::GoneText(t.id)});
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(t.table))).toInt(), 0);
    }
}
