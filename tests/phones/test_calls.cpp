// Call records and tasks: RING_IU, the editor's save and dialling, the
// history, the calls journal and the task list.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "objects/owncards.h"
#include "phones/callrecords.h"
#include "phones/remember.h"
#include "phones/ring.h"
#include "phones/ringzo.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"
#include "support/modal.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// Midnight at the start of the day that lies daysAgo days back. A negative argument reaches
// forward, so day(-2) is the day after tomorrow. The zero time lets the result be compared
// directly with dates that are saved without a time of day.
QDateTime day(int daysAgo)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(0, 0));
}

} // namespace

// Fixture for the call tests. Its helpers write and read RING with plain SQL, past the editor and
// RING_IU, so a test can set up rows with old dates or ready statuses and check what the program
// stored without relying on the code under test.
class Calls : public DbTest {
protected:
    // The windows are deleted before the base class tears down, while the database fixture still
    // stands. Deleting a null pointer does nothing, so tests that open no window need no care. A
    // test that points one of these globals at a window on its own stack must reset it to nullptr
    // before it ends, or this would delete a stack object.
    void TearDown() override
    {
        delete fRingZO;
        delete fRemember;
        delete fRing;
        DbTest::TearDown();
    }

    // A row of RING written directly; returns its id.
    int ring(const QString &tel1, const QString &komm, const QDateTime &when, const QVariantMap &more = {})
    {
        // The id is drawn from the generator before the insert, so the same value can key the row,
        // drive the updates below and be returned to the test.
        const int id = scalar(QStringLiteral("select gen_id(GEN_RING_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP, RERING, SNUM, SNUMID) values (?, ?, ?, ?, 0, '', 0)"),
            {id, tel1, komm, when});
        // Each extra column gets its own update. The column name is put into the SQL text because
        // an identifier cannot be a bound parameter; the value is still bound. An entry may
        // overwrite a default of the insert, as SNUMID and SNUM do in the journal test.
        for (auto it = more.begin(); it != more.end(); ++it)
            sql(QStringLiteral("update RING set %1=? where ID=?").arg(it.key()), {it.value(), id});
        return id;
    }
    QVariant field(int id, const QString &column)
    {
        // The column name becomes part of the statement, so an expression would work here as well
        // as a plain column; the id is bound.
        return scalar(QStringLiteral("select %1 from RING where ID=?").arg(column), {id});
    }
    int count(const QString &where = QStringLiteral("1=1"))
    {
        // The condition is appended as it stands. The default counts the whole table with the
        // reserved row 1, which is why tests that count saved records pass "ID>1".
        return scalar(QStringLiteral("select count(*) from RING where ") + where).toInt();
    }
    // A softphone file in a folder named by constant 22.
    void installSoftphone()
    {
        const QString folder = dir + QStringLiteral("phoner/");
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("PhonerLite.exe"));
        // A failed ASSERT leaves only this helper, not the test that called it. The file stays
        // empty: the tests look at which program would be started and never run it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The folder is stored with blanks around it on purpose. The dialling test expects the
        // exact path of the program, so the code that reads the constant has to trim it.
        sql(QStringLiteral("insert into CONST (ID, N, ZN) values (22, 'softphone', ?)"), {QStringLiteral("  ") + folder + QStringLiteral(" ")});
    }
};

// --- RING_IU -----------------------------------------------------------------------------

TEST_F(Calls, EditorSavesOneExactRow)
{
    // Set before the save, because the stored row is expected to carry this login in USERLOGIN.
    UserLogin = QStringLiteral("agent");
    const int year = QDate::currentDate().year();
    TfRingAdd e;
    e.t1->setText(QStringLiteral("79161234567"));
    e.fio->setText(QStringLiteral("Иван"));
    // Both kinds of quotes must come back unchanged, which shows that the content reaches the
    // database as a value and not as a piece of SQL.
    e.komm->setPlainText(QStringLiteral("a \"b\" 'c'"));
    e.rering->setChecked(true);
    // isHidden() tells whether the group itself was hidden. isVisible() would be false here in
    // either case, since the dialog is never put on the screen.
    EXPECT_FALSE(e.gbRering->isHidden());
    e.d1->setValue(QDate(year, 1, 10));
    e.d2->setValue(QDate(year, 1, 12));
    e.ColorBoxRING->setSelected(QColor(255, 0, 0));
    e.FormShow();
    // The slot is called directly, without an event loop. The outcome can then be read from the
    // message list, result() and the table.
    e.btnSaveClick();
    ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    // ID>1 leaves out the reserved row, so exactly one record came from this save.
    ASSERT_EQ(count(QStringLiteral("ID>1")), 1);
    // SavedId is how the editor tells its caller which row was written; every field below is read
    // through it.
    const int id = e.SavedId;
    EXPECT_GT(id, 1);
    EXPECT_EQ(field(id, "TEL1").toString(), QStringLiteral("79161234567"));
    EXPECT_EQ(field(id, "FIO").toString(), QStringLiteral("Иван"));
    EXPECT_EQ(field(id, "KOMM").toString(), QStringLiteral("a \"b\" 'c'"));
    EXPECT_EQ(field(id, "RERING").toInt(), 1);
    EXPECT_EQ(field(id, "D1").toDateTime(), QDateTime(QDate(year, 1, 10), QTime(0, 0)));
    EXPECT_EQ(field(id, "D2").toDateTime(), QDateTime(QDate(year, 1, 12), QTime(0, 0)));
    // The entry date is stored as today at midnight, without the time of the save.
    EXPECT_EQ(field(id, "DATEINP").toDateTime(), day(0));
    // toString() gives an empty string for NULL too, so the next line is needed to prove that SNUM
    // holds an empty string and not NULL.
    EXPECT_EQ(field(id, "SNUM").toString(), QString());
    EXPECT_FALSE(field(id, "SNUM").isNull());
    EXPECT_EQ(field(id, "SNUMID").toInt(), 0);
    EXPECT_TRUE(field(id, "STATUS").isNull());
    EXPECT_EQ(field(id, "USERLOGIN").toString(), QStringLiteral("agent"));
    // The colour is stored with red in the lowest byte: pure red is 255, pure green 255 * 256 =
    // 65280, and pure blue 0xFF0000.
    EXPECT_EQ(field(id, "COLOR").toInt(), 255);
}

TEST_F(Calls, OlderCallersGiveFourteenInputsAndUpdatesKeepTheStatus)
{
    // The first argument 0 asks the procedure for a new row, whose id comes back as NEW_ID. The
    // call stops after the fourteenth input, so the status, its date, the login and the colour are
    // left to their defaults, and the loop below expects NULL in each of them.
    const int id = scalar(QStringLiteral("select NEW_ID from RING_IU(0, '0501', '', '', '', '', 'старый', ?, 1, null, null, 5, '', 0)"),
                          {day(0)}).toInt();
    EXPECT_GT(id, 1);
    for (const char *c : {"STATUS", "STATUSDATE", "USERLOGIN", "COLOR"})
        EXPECT_TRUE(field(id, c).isNull()) << c;
    // The status is set outside RING_IU, so that the following update has something it could
    // wrongly erase.
    ASSERT_TRUE(SetTaskStatus(id, TaskStatus::Done, QDate::currentDate()));
    // An update without status keeps it; one with a status sets it.
    CallRecord r;
    // A non-zero id turns the save into an update, and SaveCallRecord returns the same id. The
    // status of r is not touched yet, which stands for "leave the stored one alone".
    r.id = id;
    r.tel1 = QStringLiteral("0501");
    r.komm = QStringLiteral("правка");
    r.rering = true;
    EXPECT_EQ(SaveCallRecord(r), id);
    EXPECT_EQ(field(id, "STATUS").toString(), TaskStatus::Done);
    EXPECT_EQ(field(id, "STATUSDATE").toDateTime(), day(0));
    EXPECT_EQ(field(id, "KOMM").toString(), QStringLiteral("правка"));
    r.status = TaskStatus::InWork;
    SaveCallRecord(r);
    EXPECT_EQ(field(id, "STATUS").toString(), TaskStatus::InWork);
    // The reserved row is never written, deleted or given a status.
    r.id = 1;
    // Row 1 is refused with an exception on this path, whereas deleting it or setting its status
    // reports false.
    EXPECT_THROW(SaveCallRecord(r), DbError);
    {
        QSqlQuery q(dm1->inData);
        // The same refusal is tried on the procedure itself, so it also holds for a caller that
        // does not go through SaveCallRecord.
        EXPECT_THROW(Exec(q, QStringLiteral("execute procedure RING_IU(1, 'x', '', '', '', '', 'x', null, 0, null, null, 0, '', 0)")),
                     DbError);
    }
    EXPECT_FALSE(DeleteCallRecord(1));
    EXPECT_FALSE(SetTaskStatus(1, TaskStatus::Done, QDate::currentDate()));
    // One check covers both attempts: the row is still there and still has no status.
    EXPECT_EQ(count(QStringLiteral("ID=1 and STATUS is null")), 1);
}

// --- the editor's bad input, refreshes and dialling -------------------------------------------

TEST_F(Calls, BadInputSavesNothingAndKeepsTheDialogOpen)
{
    TfRingAdd e;
    e.komm->setPlainText(QStringLiteral("без номера"));
    // Blanks alone count as no number, so the content by itself is not enough to save.
    e.t1->setText(QStringLiteral("   "));
    e.btnSaveClick();
    // Zero is the value a dialog starts with and also QDialog::Rejected, so this shows that the
    // save did not accept the dialog.
    EXPECT_EQ(e.result(), 0);
    ASSERT_EQ(ui->messages.size(), 1);   // says which field is missing
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("телефон")));
    // A ticked reminder needs its dates.
    ui->messages.clear();
    e.t1->setText(QStringLiteral("0501"));
    e.rering->setChecked(true);
    // Only the first date is given. One of the two is not enough for a ticked reminder.
    e.d1->setValue(QDate::currentDate());
    e.btnSaveClick();
    EXPECT_EQ(e.result(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("когда напомнить")));
    // Without this the next save would stop at the missing date and never get as far as the
    // database.
    e.rering->setChecked(false);
    ui->messages.clear();
    // A database error: shown, nothing written, the dialog stays.
    e.t1->setText(QStringLiteral("0501"));
    // Id 1 passes the editor's own checks and is refused further down by RING_IU. That makes it an
    // easy way to get a real database error into the dialog.
    e.id->setValue(1);
    e.btnSaveClick();
    EXPECT_EQ(e.result(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Error);
    // None of the three refused saves left a record behind.
    EXPECT_EQ(count(QStringLiteral("ID>1")), 0);
    // Keys other than digits and "+" are dropped with the message.
    ui->messages.clear();
    e.t2->setFocus();
    // Of the six keys, "a" and "-" are refused, which leaves "+791" and gives one message for each
    // refused key, two in all.
    QTest::keyClicks(e.t2, QStringLiteral("+7a9-1"));
    EXPECT_EQ(e.t2->text(), QStringLiteral("+791"));
    EXPECT_EQ(ui->messageTexts(), QStringList(2, QStringLiteral("В телефоне доступны только символы +0123456789")));
    // The content is cut at 250 characters.
    e.komm->setPlainText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(e.komm->toPlainText().size(), 250);
}

// A reminder whose "с" is after its "по" is refused with a message, for a new
// task and for an edited one; nothing reaches the database, as a second
// connection sees. The same day for both is a one-day reminder and is saved.
TEST_F(Calls, ReversedReminderPeriodIsRefused)
{
    const QDate today = QDate::currentDate();
    const int task = ring(QStringLiteral("0501112233"), QStringLiteral("позвонить"), day(1),
                          {{QStringLiteral("RERING"), 1}, {QStringLiteral("D1"), day(0)}, {QStringLiteral("D2"), day(-2)}});
    // A separate connection has its own transaction and sees only what was committed, so the
    // comparison cannot be satisfied by pending work of the main connection.
    QSqlDatabase second = dm1->CloneConnection(QStringLiteral("second"));
    ASSERT_TRUE(second.open());
    // Runs a select on the second connection and returns the first column of the first row as
    // text, or an empty string when there is no row. The query is local, so it is gone before the
    // connection is closed.
    auto seen = [&second](const QString &select) {
        QSqlQuery q(second);
        Exec(q, select);
        return q.next() ? q.value(0).toString() : QString();
    };
    // Number of rows, dates and content in one string, so a single comparison notices an insert as
    // well as an update. The row written above has all three columns filled; a NULL among them
    // would turn the whole concatenation into NULL.
    const QString before = seen(QStringLiteral("select count(*) || ':' || max(D1) || ':' || max(D2) || ':' || max(KOMM) from RING where ID>1"));
    // Id 0 goes the way of a new task, the other id the way of an edit; both must meet the same
    // check.
    for (const int id : {0, task}) {
        TfRingAdd e;
        e.id->setValue(id);
        e.t1->setText(QStringLiteral("0501112233"));
        e.komm->setPlainText(QStringLiteral("перепутаны даты"));
        e.rering->setChecked(true);
        // The period runs from five days ahead back to today, so it is reversed whatever day the
        // test runs on.
        e.d1->setValue(today.addDays(5));
        e.d2->setValue(today);
        ui->messages.clear();
        e.btnSaveClick();
        EXPECT_EQ(e.result(), 0) << id;
        EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Дата напоминания \"с\" (%1) позже даты \"по\" (%2): исправьте период.")
                                                      .arg(today.addDays(5).toString(QStringLiteral("dd.MM.yyyy")),
                                                           today.toString(QStringLiteral("dd.MM.yyyy")))})
            << id;
        EXPECT_EQ(seen(QStringLiteral("select count(*) || ':' || max(D1) || ':' || max(D2) || ':' || max(KOMM) from RING where ID>1")),
                  before)
            << id;
    }
    // The boundary case: equal dates pass. The task written at the start has different dates, so
    // the count of 1 below can only come from this save.
    TfRingAdd e;
    e.t1->setText(QStringLiteral("0501112233"));
    e.rering->setChecked(true);
    e.d1->setValue(today);
    e.d2->setValue(today);
    e.btnSaveClick();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(seen(QStringLiteral("select count(*) from RING where ID>1 and D1=D2 and RERING=1")), QStringLiteral("1"));
    second.close();
    // removeDatabase() expects that no QSqlDatabase object still refers to the connection.
    // Assigning an empty one drops this reference first.
    second = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("second"));
}

TEST_F(Calls, UntickingTheReminderClearsTheDatesAndOldDatesLoadEmpty)
{
    // The row has a first date from 2013, a second one still ahead and pure green (65280), so the
    // load of each can be told apart.
    const int id = ring(QStringLiteral("0501"), QStringLiteral("задача"), day(3),
                        {{QStringLiteral("RERING"), 1}, {QStringLiteral("D1"), QDateTime(QDate(2013, 5, 1), QTime(0, 0))},
                         {QStringLiteral("D2"), day(-2)}, {QStringLiteral("COLOR"), 65280}});
    TfRemember list;
    // The editor's save finds the open task list through this global. It points to a stack object
    // here and is cleared at the end of the test, before TearDown deletes what it holds.
    fRemember = &list;
    list.ShowView(TaskView::All);
    TfRingAdd e;
    // The editor is filled from the list's query, not from the table, so the row has to be located
    // in the rows already read.
    e.FillFromRow(*list.qRing, list.qRing->locate(QStringLiteral("ID"), id), true);
    EXPECT_EQ(e.id->value(), id);
    EXPECT_TRUE(e.rering->isChecked());
    EXPECT_FALSE(e.gbRering->isHidden());
    // The old first date is shown as empty while the tick stays. The user has to choose a new date
    // before the task can be saved.
    EXPECT_TRUE(e.d1->isEmpty());
    EXPECT_EQ(e.d2->value(), day(-2).date());
    EXPECT_EQ(e.ColorBoxRING->selected(), QColor(0, 255, 0));
    // the reminder stays ticked without its first date: refused, nothing changed
    e.btnSaveClick();
    EXPECT_EQ(e.result(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    // The refused save left the old date in the table: loading it as empty changes nothing until a
    // save succeeds.
    EXPECT_EQ(field(id, "D1").toDateTime().date(), QDate(2013, 5, 1));
    e.d1->setValue(day(-1).date());
    e.btnSaveClick();
    EXPECT_EQ(field(id, "D1").toDateTime().date(), day(-1).date());
    // The colour made the round trip through the editor although the user did not touch it.
    EXPECT_EQ(field(id, "COLOR").toInt(), 65280);

    TfRingAdd again;
    again.FillFromRow(*list.qRing, list.qRing->locate(QStringLiteral("ID"), id), true);
    // Unticking hides the group and empties its dates at once. The save then writes NULL, so no
    // date is left behind on a record that is no longer a reminder.
    again.rering->setChecked(false);
    EXPECT_TRUE(again.gbRering->isHidden());
    EXPECT_TRUE(again.d2->isEmpty());
    again.btnSaveClick();
    EXPECT_EQ(field(id, "RERING").toInt(), 0);
    EXPECT_TRUE(field(id, "D2").isNull());
    fRemember = nullptr;
}

TEST_F(Calls, DiallingThroughTheSoftphone)
{
    // The limits: an optional single "+" and then 6 to 20 digits. "12345" has five digits and
    // fails. "+" with 20 digits passes, while 21 digits without "+" fail although both are 21
    // characters long, so the sign is not counted.
    struct Case {
        const char *number;
        bool dialable;
    } cases[] = {{"123456", true}, {"+79161234567", true}, {"12345", false}, {"++123456", false},
                 {"123 456", false}, {"123456789012345678901", false}, {"+12345678901234567890", true}};
    for (const Case &c : cases)
        EXPECT_EQ(DialableNumber(QString::fromLatin1(c.number)), c.dialable) << c.number;

    // No softphone: the buttons stay disabled, a click says so.
    {
        TfRingAdd e;
        // The number itself could be dialled, so the disabled button below is due to the missing
        // softphone alone.
        e.t1->setText(QStringLiteral("123456"));
        e.FormShow();
        EXPECT_FALSE(e.sb1->isEnabled());
        // Dial is called past the disabled button to reach its own check, which tells the user
        // what is missing and starts nothing.
        e.Dial(0);
        EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("У вас не установлена программа PhonerLite")});
        EXPECT_TRUE(ui->external.isEmpty());
    }
    ui->messages.clear();
    installSoftphone();
    // A new editor is needed because the softphone is looked for when the editor is shown.
    TfRingAdd e;
    e.t1->setText(QStringLiteral("12345"));
    e.t2->setText(QStringLiteral("123456"));
    e.FormShow();
    EXPECT_FALSE(e.sb1->isEnabled());
    EXPECT_TRUE(e.sb2->isEnabled());
    // A number that is too short is dropped silently: no question, no message, nothing started.
    e.Dial(0);
    EXPECT_TRUE(ui->messages.isEmpty());
    // The answers are used up in order, so the first call is declined and the second confirmed.
    ui->answers = {QMessageBox::No, QMessageBox::Yes};
    e.Dial(1);
    EXPECT_TRUE(ui->external.isEmpty());
    e.Dial(1);
    EXPECT_EQ(ui->messageTexts(), QStringList(2, QStringLiteral("Позвонить по телефону: 123456 ?")));
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].kind, QStringLiteral("program"));
    EXPECT_EQ(ui->external[0].target, dir + QStringLiteral("phoner/PhonerLite.exe"));
    // The number goes to the program as one "callto:" argument.
    EXPECT_EQ(ui->external[0].args, QStringList{QStringLiteral("callto:123456")});
    // Typing more makes a number diallable.
    e.t1->setText(QStringLiteral("123457"));
    EXPECT_TRUE(e.sb1->isEnabled());
}

// The editor finds the softphone once, when it is shown: the keys of a
// number read nothing, and its dial button follows them at once.
TEST_F(Calls, TheKeysOfANumberReadNothing)
{
    installSoftphone();
    TfRingAdd e;
    // Both start with the opposite of what is expected, so the test also fails if the dialog never
    // opens and the keys are never typed.
    bool atFive = true, atSix = false;
    // The callback has to be handed over before execDialog, which does not return until the dialog
    // is closed. It types into the dialog while that is running.
    RunModal(*ui, [&](QDialog *) {
        // From here on constant 22 names a folder without the softphone: a
        // key that read it would find none.
        sql(QStringLiteral("update CONST set ZN=? where ID=22"), {dir + QStringLiteral("elsewhere/")});
        // Five digits are still too short; the sixth typed below reaches the minimum and must
        // enable the button by itself.
        QTest::keyClicks(e.t1, QStringLiteral("12345"));
        atFive = e.sb1->isEnabled();
        QTest::keyClick(e.t1, Qt::Key_6);
        atSix = e.sb1->isEnabled();
    });
    seams::execDialog(&e);
    EXPECT_FALSE(atFive);
    EXPECT_TRUE(atSix);
}

// --- the history ------------------------------------------------------------------------

TEST_F(Calls, HistoryListsRowOneAndTheRowsOfEitherNumber)
{
    const int a = ring(QStringLiteral("0501"), QStringLiteral("a"), day(1));
    // This row matches only through its fourth number, while the window has that number in its
    // third field. The position of a number on either side does not matter.
    const int b = ring(QStringLiteral("x"), QStringLiteral("b"), day(2), {{QStringLiteral("TEL4"), QStringLiteral("0672")}});
    ring(QStringLiteral("0999"), QStringLiteral("other"), day(1), {{QStringLiteral("IDMSG"), 77}});
    TfRing h;
    h.t1->setText(QStringLiteral("0501"));
    h.t3->setText(QStringLiteral("0672"));
    h.idmsg->setText(QStringLiteral("77"));   // does not widen the list
    h.FormShow();
    QList<int> ids;
    for (int r = 0; r < h.qRing->rowCount(); ++r)
        ids << h.qRing->value(r, QStringLiteral("ID")).toInt();
    // Newest first.
    EXPECT_LT(ids.indexOf(a), ids.indexOf(b));
    // Sorting makes the comparison of the set simple but destroys the order, so the order had to
    // be checked before it.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{1, a, b}));
    EXPECT_EQ(h.dxDBGridRing->footerText(QStringLiteral("dxDBGridRingKOMM")), QStringLiteral("Кол-во: 3"));

    // Row 1 is listed but neither edited nor deleted.
    ASSERT_TRUE(h.dxDBGridRing->locate(QStringLiteral("ID"), 1));
    EXPECT_FALSE(h.bbEdit->isEnabled());
    EXPECT_FALSE(h.RxSpeedButton3->isEnabled());
    // A Yes is ready in case the question is asked. Row 1 would then be deleted, and the count
    // below would show it.
    ui->answers = {QMessageBox::Yes};
    h.RxSpeedButton3Click();
    h.bbEditClick();
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(count(QStringLiteral("ID=1")), 1);
    // A double click on it says why nothing opens.
    ui->messages.clear();
    // The signal is emitted by hand in place of a real double click, with the row the grid
    // currently stands on.
    emit h.dxDBGridRing->rowDoubleClicked(h.dxDBGridRing->currentRow());
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Эта строка служебная: изменить можно только записи звонков и заданий.")});

    // Another row: asked, deleted, the list re-read.
    ASSERT_TRUE(h.dxDBGridRing->locate(QStringLiteral("ID"), a));
    EXPECT_TRUE(h.bbEdit->isEnabled());
    // The same button is pressed twice: No leaves the row, Yes deletes it.
    ui->answers = {QMessageBox::No, QMessageBox::Yes};
    h.RxSpeedButton3Click();
    EXPECT_EQ(count(QStringLiteral("ID=") + QString::number(a)), 1);
    h.RxSpeedButton3Click();
    EXPECT_EQ(count(QStringLiteral("ID=") + QString::number(a)), 0);
    EXPECT_EQ(ui->messages.last().title, QStringLiteral("Вопрос"));
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить запись?"));
    // Row 1 and the row found by its fourth number remain.
    EXPECT_EQ(h.qRing->rowCount(), 2);

    // No number: no rows, and "Добавить" still works.
    TfRing empty;
    // Without a number even row 1 is left out, unlike in the window above.
    empty.FormShow();
    EXPECT_EQ(empty.qRing->rowCount(), 0);
    // The handler is queued before the click that opens the dialog. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value, and the "if" keeps a wrong dialog type from
    // being dereferenced. Returning 0 closes the editor as cancelled.
    ui->dialogs << [](QDialog *d) {
        auto *e = qobject_cast<TfRingAdd *>(d);
        EXPECT_NE(e, nullptr);
        if (e)
            EXPECT_EQ(e->src->text(), QStringLiteral("fRing"));
        return 0;
    };
    empty.BitBtn1Click();
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fRingAdd")});
}

TEST_F(Calls, HistoryEditKeepsTheColourAndShowsItInTheContentCell)
{
    const int a = ring(QStringLiteral("0501"), QStringLiteral("a"), day(1), {{QStringLiteral("COLOR"), 255}});
    TfRing h;
    // As with the task list above, the global points to a stack object and must be cleared before
    // TearDown.
    fRing = &h;
    h.t1->setText(QStringLiteral("0501"));
    h.FormShow();
    ASSERT_TRUE(h.dxDBGridRing->locate(QStringLiteral("ID"), a));
    EXPECT_EQ(h.dxDBGridRing->cellStyle(h.dxDBGridRing->currentRow(), QStringLiteral("dxDBGridRingKOMM")).background,
              QColor(255, 0, 0));
    // The handler acts as the user inside the modal editor: it changes only the content, saves,
    // and passes the editor's own result back to the window that opened it.
    ui->dialogs << [](QDialog *d) {
        auto *e = static_cast<TfRingAdd *>(d);
        EXPECT_EQ(e->ColorBoxRING->selected(), QColor(255, 0, 0));
        e->komm->setPlainText(QStringLiteral("изменено"));
        e->btnSaveClick();
        return e->result();
    };
    h.bbEditClick();
    EXPECT_EQ(field(a, "KOMM").toString(), QStringLiteral("изменено"));
    EXPECT_EQ(field(a, "COLOR").toInt(), 255);
    // After the save the history has read its rows again and still stands on the edited one.
    EXPECT_EQ(h.qRing->value(h.dxDBGridRing->currentRow(), QStringLiteral("KOMM")).toString(), QStringLiteral("изменено"));
    fRing = nullptr;
}

// --- the journal ------------------------------------------------------------------------

TEST_F(Calls, JournalShowsTheLastMonthAndColoursByAge)
{
    const int y = ring(QStringLiteral("0501"), QStringLiteral("вчера"), day(1));
    // A content of this form, with a new price, "Было-", the old price and a date, counts as an
    // automatic row, which "Показать" leaves out further down.
    const int two = ring(QStringLiteral("0502"), QStringLiteral("48000дол. Было-50000дол 01.02.2024 кв"), day(2));
    // The SNUMID of 3 makes this row a transfer: ISTRANSFER is 1 for it and 0 for the row where
    // ring() left SNUMID at 0.
    const int four = ring(QStringLiteral("0503"), QStringLiteral("четыре"), day(4), {{QStringLiteral("SNUMID"), 3},
                                                                                      {QStringLiteral("SNUM"), QStringLiteral("X")}});
    // Forty days is longer than any month, so this row lies outside the default period on every
    // day of the year.
    ring(QStringLiteral("0504"), QStringLiteral("давно"), day(40));
    // Created on the heap and left in the global, so TearDown deletes it.
    fRingZO = new TfRingZO;
    TfRingZO *j = fRingZO;
    j->FormShow();
    EXPECT_EQ(j->d1->value(), QDate::currentDate().addMonths(-1));
    EXPECT_EQ(j->d2->value(), QDate::currentDate());
    EXPECT_EQ(j->qRing->rowCount(), 3);   // row 1 and the old row left out
    EXPECT_EQ(j->dxDBGrid1->footerText(QStringLiteral("dxDBGrid1KOMM")), QStringLiteral("Кол-во: 3"));
    // One day old is green, two days red, four days grey. The exact limits are checked in
    // CallColours.
    const struct { int id; QColor color; } colours[] = {
        {y, QColor(128, 255, 128)}, {two, QColor(255, 128, 128)}, {four, QColor(192, 192, 192)}};
    for (const auto &c : colours)
        EXPECT_EQ(j->dxDBGrid1->cellStyle(j->qRing->locate(QStringLiteral("ID"), c.id), QStringLiteral("dxDBGrid1DATEINP")).background,
                  c.color);
    EXPECT_EQ(j->qRing->value(j->qRing->locate(QStringLiteral("ID"), four), QStringLiteral("ISTRANSFER")).toInt(), 1);
    EXPECT_EQ(j->qRing->value(j->qRing->locate(QStringLiteral("ID"), y), QStringLiteral("ISTRANSFER")).toInt(), 0);

    j->RxSpeedButton1Click();   // "Показать": without the automatic rows
    EXPECT_EQ(j->qRing->rowCount(), 2);
    EXPECT_EQ(j->qRing->locate(QStringLiteral("ID"), two), -1);

    // A new row from the journal is found at once; an edit keeps the colour.
    ui->dialogs << [](QDialog *d) {
        auto *e = static_cast<TfRingAdd *>(d);
        EXPECT_EQ(e->src->text(), QStringLiteral("fRingZO"));
        EXPECT_EQ(e->idmsg->text(), QStringLiteral("0"));
        e->t1->setText(QStringLiteral("0777"));
        e->komm->setPlainText(QStringLiteral("новый"));
        e->btnSaveClick();
        return e->result();
    };
    j->BitBtn1Click();
    EXPECT_EQ(j->qRing->value(j->dxDBGrid1->currentRow(), QStringLiteral("KOMM")).toString(), QStringLiteral("новый"));
    // 65535 is red 255 plus green 65280, that is yellow. The value is written past the journal, so
    // the journal has to read its rows again before the edit.
    sql(QStringLiteral("update RING set COLOR=65535 where ID=?"), {y});
    j->Refresh(0);
    ASSERT_TRUE(j->dxDBGrid1->locate(QStringLiteral("ID"), y));
    // Saved without a change, so any difference in the colour would come from loading and saving
    // alone.
    ui->dialogs << [](QDialog *d) {
        static_cast<TfRingAdd *>(d)->btnSaveClick();
        return d->result();
    };
    j->bbEditClick();
    EXPECT_EQ(field(y, "COLOR").toInt(), 65535);

    // Delete asks; history and phone check get the row's numbers.
    ui->answers = {QMessageBox::Yes};
    j->RxSpeedButton3Click();
    EXPECT_EQ(count(QStringLiteral("ID=") + QString::number(y)), 0);
    // After the delete the journal must stand on another real record. Ids from 2 up exclude the
    // reserved row, and the steps below need a current row to take numbers from.
    ASSERT_GE(j->CurrentId(), 2);
    // Read before the dialog opens, so the handler compares the history's number with the row it
    // was opened from.
    const QString tel = j->qRing->value(j->dxDBGrid1->currentRow(), QStringLiteral("TEL1")).toString();
    ui->dialogs << [&](QDialog *d) {
        auto *h = qobject_cast<TfRing *>(d);
        EXPECT_NE(h, nullptr);
        if (h) {
            EXPECT_EQ(h->t1->text(), tel);
            EXPECT_EQ(h->idmsg->text(), QStringLiteral("0"));
        }
        return 0;
    };
    j->SpeedButton2Click();
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fRing"));
    j->SpeedButton1Click();
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fProverkaTel"));

    // The layout file is made on opening and filled on closing.
    EXPECT_TRUE(QFileInfo::exists(TfRingZO::LayoutFile()));
    // Called directly to make the journal write its layout, which is then looked for in the file
    // by its section name.
    j->FormClose();
    QFile f(TfRingZO::LayoutFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[RingZO]"));
}

// --- the task list ----------------------------------------------------------------------

TEST_F(Calls, TaskListViewsStatusAndColours)
{
    const QDate today = QDate::currentDate();
    // Writes a reminder whose period is given in days from today. RERING, D1 and D2 are inserted
    // last and win over the same keys in more. The entry date is always five days ago, so these
    // tasks differ only by period and status.
    auto task = [&](const QString &komm, int fromDays, int toDays, const QVariantMap &more = {}) {
        QVariantMap m = more;
        m.insert(QStringLiteral("RERING"), 1);
        m.insert(QStringLiteral("D1"), QDateTime(today.addDays(fromDays), QTime(0, 0)));
        m.insert(QStringLiteral("D2"), QDateTime(today.addDays(toDays), QTime(0, 0)));
        return ring(QStringLiteral("0501"), komm, day(5), m);
    };
    // The periods are chosen at the edges: one contains today, one starts in two days, one ended
    // eight days ago and one seven. The cancelled one contains today too, so only its status can
    // keep it out of a view.
    const int due = task(QStringLiteral("сейчас"), -1, 0);
    const int soon = task(QStringLiteral("скоро"), 2, 5);
    const int past = task(QStringLiteral("прошло"), -20, -8);
    const int week = task(QStringLiteral("неделю назад"), -10, -7);
    const int closed = task(QStringLiteral("отменено"), -1, 1, {{QStringLiteral("STATUS"), TaskStatus::Cancelled}});
    // A call without the reminder mark. None of the task views may count it.
    ring(QStringLiteral("0501"), QStringLiteral("звонок"), day(0));
    // Entered later than the other tasks but with the oldest period, so its place at the top shows
    // that the list is ordered by entry date and not by the dates of the reminder.
    QVariantMap later{{QStringLiteral("RERING"), 1},
                      {QStringLiteral("D1"), QDateTime(today.addDays(-30), QTime(0, 0))},
                      {QStringLiteral("D2"), QDateTime(today.addDays(-25), QTime(0, 0))}};
    const int newest = ring(QStringLiteral("0502"), QStringLiteral("записано позже"), day(1), later);
    TfRemember list;
    fRemember = &list;
    list.FormShow();
    // The opening view holds five tasks: the cancelled one and the plain call are left out.
    EXPECT_EQ(list.qRing->rowCount(), 5);
    // Newest first.
    EXPECT_EQ(list.qRing->value(0, QStringLiteral("ID")).toInt(), newest);
    list.ShowView(TaskView::DueNow);
    // Two tasks have a period that contains today, but the cancelled one is not due.
    EXPECT_EQ(list.qRing->rowCount(), 1);
    list.ShowView(TaskView::All);
    // All six tasks, the cancelled one included, but still not the plain call.
    EXPECT_EQ(list.qRing->rowCount(), 6);
    EXPECT_EQ(list.qRing->value(0, QStringLiteral("ID")).toInt(), newest);
    EXPECT_NE(list.qRing->locate(QStringLiteral("ID"), closed), -1);

    // Style of one cell, found by record id, because the row number changes each time the list is
    // read again.
    auto style = [&](int id, const char *col) {
        return list.dxDBGrid1->cellStyle(list.qRing->locate(QStringLiteral("ID"), id), QLatin1String(col));
    };
    EXPECT_EQ(style(due, "dxDBGrid1D1").background, QColor(255, 0, 0));
    EXPECT_EQ(style(due, "dxDBGrid1D2").foreground, QColor(255, 255, 0));
    EXPECT_EQ(style(soon, "dxDBGrid1D1").background, QColor(128, 255, 255));
    // Seven days after its end a task is still grey; after eight the colour is gone, as the next
    // line shows.
    EXPECT_EQ(style(week, "dxDBGrid1D2").background, QColor(192, 192, 192));
    EXPECT_FALSE(style(past, "dxDBGrid1D2").background.isValid());
    EXPECT_FALSE(style(due, "dxDBGrid1DATEINP").background.isValid());

    // "Выполнено": its date today, gone from "Действующие все", kept by an edit.
    list.ShowView(TaskView::ActiveAll);
    ASSERT_TRUE(list.dxDBGrid1->locate(QStringLiteral("ID"), due));
    list.N6Click(TaskStatus::Done);
    EXPECT_EQ(field(due, "STATUS").toString(), TaskStatus::Done);
    EXPECT_EQ(field(due, "STATUSDATE").toDateTime(), day(0));
    // The menu action read the list again by itself, and a task that is done no longer belongs to
    // this view.
    EXPECT_EQ(list.qRing->locate(QStringLiteral("ID"), due), -1);
    list.ShowView(TaskView::All);
    ASSERT_TRUE(list.dxDBGrid1->locate(QStringLiteral("ID"), due));
    ui->dialogs << [](QDialog *d) {
        auto *e = static_cast<TfRingAdd *>(d);
        EXPECT_EQ(e->src->text(), QStringLiteral("fRemember"));
        e->komm->setPlainText(QStringLiteral("сделано"));
        e->btnSaveClick();
        return e->result();
    };
    list.SpeedButton3Click();
    // The editor passed no new status, so the stored one survived the save, and the list still
    // stands on the same task afterwards.
    EXPECT_EQ(field(due, "STATUS").toString(), TaskStatus::Done);
    EXPECT_EQ(list.CurrentId(), due);
    EXPECT_EQ(list.qRing->value(list.dxDBGrid1->currentRow(), QStringLiteral("KOMM")).toString(), QStringLiteral("сделано"));

    // The status filter hides the other rows.
    list.cbStatusFilter->setCurrentText(TaskStatus::Done);
    // The filter hides rows in the grid and leaves the query as it is, which is why locate() still
    // finds the hidden task.
    EXPECT_FALSE(list.dxDBGrid1->view()->isRowHidden(list.qRing->locate(QStringLiteral("ID"), due)));
    EXPECT_TRUE(list.dxDBGrid1->view()->isRowHidden(list.qRing->locate(QStringLiteral("ID"), soon)));
    list.cbStatusFilter->setCurrentIndex(0);

    // A save from another window re-reads the open task list.
    const int before = list.qRing->rowCount();
    CallRecord r;
    TfRingAdd e;
    e.t1->setText(QStringLiteral("0888"));
    // The record has to be a complete reminder, or it would be saved without appearing in the task
    // list.
    e.rering->setChecked(true);
    e.d1->setValue(QDate::currentDate());
    e.d2->setValue(QDate::currentDate());
    e.src->setText(QStringLiteral("MainForm"));
    e.btnSaveClick();
    // Nothing here calls the list: the save itself reached it through fRemember, although the
    // editor carries the main window's name.
    EXPECT_EQ(list.qRing->rowCount(), before + 1);
    fRemember = nullptr;
}

TEST_F(Calls, ObjectProbeFindsTheFirstTableAndClientsShareTheObjectIds)
{
    // Moves the generator well past the ids 900 to 902 used by hand below, so a generated id
    // cannot collide with them.
    scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1000) from rdb$database"));
    sql(QStringLiteral("insert into PRODAZHA (ID, TEL1) values (900, '0501')"));
    sql(QStringLiteral("insert into INET (ID, TEL1) values (900, '0501')"));
    sql(QStringLiteral("insert into INET (ID, TEL1) values (901, '0501')"));
    // Id 900 exists in both tables and PRODAZHA is found first; 901 is only in INET. An id found
    // nowhere, and 0 for "no object", both give an empty name.
    EXPECT_EQ(ProbeLinkedTable(900), QStringLiteral("PRODAZHA"));
    EXPECT_EQ(ProbeLinkedTable(901), QStringLiteral("INET"));
    EXPECT_EQ(ProbeLinkedTable(902), QString());
    EXPECT_EQ(ProbeLinkedTable(0), QString());

    // A client without an id takes the next object id.
    const qint64 next = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 0) from rdb$database")).toLongLong();
    sql(QStringLiteral("insert into CLIENT (FIO, ARC) values ('Новый', 0)"));
    EXPECT_EQ(scalar(QStringLiteral("select ID from CLIENT where FIO='Новый'")).toLongLong(), next + 1);

    // The card of a task's object: disabled without an opener, opened with one.
    const int t = ring(QStringLiteral("0501"), QStringLiteral("задача"), day(0),
                       {{QStringLiteral("RERING"), 1}, {QStringLiteral("IDMSG"), 901}});
    const int lost = ring(QStringLiteral("0501"), QStringLiteral("без объекта"), day(1),
                          {{QStringLiteral("RERING"), 1}, {QStringLiteral("IDMSG"), 902}});
    TfRemember list;
    list.ShowView(TaskView::All);
    ASSERT_TRUE(list.dxDBGrid1->locate(QStringLiteral("ID"), lost));
    // Object 902 exists in no table, so there is no card to open and the menu item stays off.
    EXPECT_FALSE(list.N4->isEnabled());
    ASSERT_TRUE(list.dxDBGrid1->locate(QStringLiteral("ID"), t));
    qint64 opened = 0;
    QString tag;
    // The opener stays registered until it is replaced and refers to local variables of this test.
    // It is therefore taken back below, before those go out of scope.
    SetObjectCardOpener(QStringLiteral("INET"), [&](qint64 id, const QString &src) {
        opened = id;
        tag = src;
    });
    // The list is read again and the task located anew, so that the menu item is worked out with
    // the opener now in place.
    list.ShowView(TaskView::All);
    ASSERT_TRUE(list.dxDBGrid1->locate(QStringLiteral("ID"), t));
    EXPECT_TRUE(list.N4->isEnabled());
    list.N4Click();
    EXPECT_EQ(opened, 901);
    EXPECT_EQ(tag, QStringLiteral("fRemember"));
    SetObjectCardOpener(QStringLiteral("INET"), {});

    // An id held by an own sale object and an advertisement opens the sale card.
    const int s = ring(QStringLiteral("0501"), QStringLiteral("показ"), day(0),
                       {{QStringLiteral("RERING"), 1}, {QStringLiteral("IDMSG"), 900}});
    list.ShowView(TaskView::All);
    ASSERT_TRUE(list.dxDBGrid1->locate(QStringLiteral("ID"), s));
    EXPECT_TRUE(list.N4->isEnabled());
    ui->dialogs << [](QDialog *d) {
        auto *card = qobject_cast<TfProdazhaAdd *>(d);
        EXPECT_NE(card, nullptr);
        if (card) {
            EXPECT_EQ(card->seID->value(), 900);
            EXPECT_EQ(card->eSRC->text(), QStringLiteral("fRemember"));
        }
        return 0;
    };
    list.N4Click();
    // One dialog in all: the earlier card went through the registered opener and not through a
    // dialog.
    EXPECT_EQ(ui->dialogNames.size(), 1);
}

TEST_F(Calls, MainMenuOpensTheJournalAndTheToolButtonTheEditor)
{
    // The form lives on the heap so that the test can delete it at a chosen moment and look at
    // what happens to the journal.
    auto *form = new TMainForm;
    MainForm = form;
    QAction *n5 = form->action(QStringLiteral("N5"));
    ASSERT_NE(n5, nullptr);
    EXPECT_TRUE(n5->isEnabled());
    n5->trigger();
    ASSERT_NE(fRingZO, nullptr);
    TfRingZO *first = fRingZO;
    // A second click on the menu item must bring back the open journal and not create another.
    n5->trigger();
    EXPECT_EQ(fRingZO, first);
    EXPECT_TRUE(form->button(QStringLiteral("SpeedButton1"))->isEnabled());
    ui->dialogs << [](QDialog *d) {
        auto *e = qobject_cast<TfRingAdd *>(d);
        EXPECT_NE(e, nullptr);
        if (e) {
            EXPECT_EQ(e->src->text(), QStringLiteral("MainForm"));
            EXPECT_EQ(e->idmsg->text(), QStringLiteral("0"));
        }
        return 0;
    };
    form->button(QStringLiteral("SpeedButton1"))->click();
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fRingAdd")});
    // Deleting the main form takes the journal with it, and fRingZO is null afterwards. TearDown
    // relies on this, since it would otherwise delete the journal a second time.
    delete form;
    MainForm = nullptr;
    EXPECT_EQ(fRingZO, nullptr);
}

// The colour rules get the current day as an argument, so this test needs no database and can use
// a fixed date.
TEST(CallColours, TaskAndJournalRules)
{
    const QDate t(2024, 3, 10);
    // Offsets in days from the fixed date. A period containing the day is red, a start one to
    // three days ahead blue, an end one to seven days back grey. The pairs 3 and 4, and -7 and -8,
    // stand on either side of the limits; beyond them there is no colour.
    const struct { int d1, d2; QColor period; } cases[] = {
        {0, 0, QColor(255, 0, 0)},   {-3, 0, QColor(255, 0, 0)},  {1, 4, QColor(128, 255, 255)},
        {3, 9, QColor(128, 255, 255)}, {4, 9, QColor()},          {-9, -1, QColor(192, 192, 192)},
        {-9, -7, QColor(192, 192, 192)}, {-9, -8, QColor()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TaskColors(t.addDays(c.d1), t.addDays(c.d2), {}, t).period, c.period) << c.d1 << ".." << c.d2;
    // An end date alone gives no period colour, even when it is the current day.
    EXPECT_EQ(TaskColors({}, t, {}, t).period, QColor());
    // The entry date is coloured separately from the period: entered on the current day, it gets
    // its own green although the task has no dates.
    EXPECT_EQ(TaskColors({}, {}, t, t).dateinp, QColor(130, 255, 130));
    const QDateTime now(t, QTime(15, 0));
    EXPECT_EQ(JournalDateColor(QDateTime(t, QTime(9, 0)), now), QColor(128, 255, 128));
    // Three days back is still red and four days back is grey, which closes the gap between the
    // two- and four-day rows of the journal test.
    EXPECT_EQ(JournalDateColor(QDateTime(t.addDays(-3), QTime(16, 0)), now), QColor(255, 128, 128));
    EXPECT_EQ(JournalDateColor(QDateTime(t.addDays(-4), QTime(0, 0)), now), QColor(192, 192, 192));
    EXPECT_FALSE(JournalDateColor({}, now).isValid());
    EXPECT_EQ(ColorToBgr(QColor(255, 0, 0)), 255);
    // Blue lands in the highest of the three bytes, the mirror image of the usual RGB notation.
    EXPECT_EQ(ColorToBgr(QColor(0, 0, 255)), 0xFF0000);
}
