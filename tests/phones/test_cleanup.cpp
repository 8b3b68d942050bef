// Mass corrections and deletions: the replacements with their lists, the
// property type by phrase, the deletions by period, mark and site.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/utildelete.h"
#include "phones/badtel.h"
#include "phones/cleanup.h"
#include "phones/ring.h"
#include "platform/cp1251.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/import_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Each test puts its rows straight into the tables with SQL, keeps their ids, then either clicks
// through a window (TfUtil6, TfUtil7 and others) or calls a cleanup function directly, and reads
// the tables back. The boxes a window shows are gathered in ui->messages, and ui->answers holds
// the replies to give. The later part covers statements that do not finish: one stopped by a
// colleague's lock, and one killed halfway in a child process. The helpers fill every column a
// test later replaces, so a starting value changed here must be changed in the expectations too.
class Cleanup : public DbTest {
protected:
    // The id is drawn before the insert, so the test knows which row to look for afterwards. The
    // one-row system table makes the select give exactly one value.
    int nextId() { return scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt(); }
    // Street and currency are fixed, because the replacements are tested against exactly these
    // values. Without a district a null QString is bound.
    int rent(const QString &gorod, const QString &rayon = QString())
    {
        const int id = nextId();
        sql(QStringLiteral("insert into ARENDA (ID, GOROD, RAYON, ULICA, VALUTA, TEL1) values (?, ?, ?, 'Мира', 'грн', '0501')"),
            {id, gorod, rayon});
        return id;
    }
    // The table name goes in through arg(), since a table name cannot be a bound parameter; the
    // same columns therefore have to exist in INET_BK. Every row starts as type 'кв' in district
    // 'Центр', the values the tests compare with to see whether a row was changed.
    int ad(const QString &msg, const QDateTime &when, int ar, int pr, int isok = 0, const QString &link = QString(),
           const QString &table = QStringLiteral("INET"))
    {
        const int id = nextId();
        sql(QStringLiteral("insert into %1 (ID, MSG, TEL1, DATEINP, AR, PR, ISOK, LINK, PL, RAYON) "
                           "values (?, ?, '0501234567', ?, ?, ?, ?, ?, 'кв', 'Центр')")
                .arg(table),
            {id, msg, when, ar, pr, isok, link});
        return id;
    }
    // RING takes its ids from a generator of its own. The status is a QVariant so that a test can
    // store a null as well as an empty text.
    int call(int rering, const QVariant &status, const QDateTime &when, const QString &snum = QString())
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_RING_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into RING (ID, TEL1, DATEINP, RERING, STATUS, SNUM) values (?, '0501', ?, ?, ?, ?)"),
            {id, when, rering, status, snum});
        return id;
    }
    bool exists(const QString &table, int id)
    {
        return scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(table), {id}).toInt() == 1;
    }
    // Noon keeps a row well inside its day; the tests pass 0, 18 or 23 where the edge of a period
    // matters.
    static QDateTime at(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }
};

// The entries are returned in the order of the box, so comparing two lists checks sorting and
// repeated values at once.
QStringList items(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

// Five rows hold two equal cities, one other, one empty text and one null; the boxes must come out
// of that with three entries, the empty one given once.
TEST_F(Cleanup, ReplacingACityChangesEveryRowAndOffersEachValueOnce)
{
    rent(QStringLiteral("Киев"));
    rent(QStringLiteral("Киев"));
    rent(QStringLiteral("Одесса"));
    rent(QStringLiteral(""));
    sql(QStringLiteral("insert into ARENDA (ID, TEL1) values (?, '0502')"), {nextId()});   // a null city
    TfUtil6 w;
    w.FormShow();
    EXPECT_EQ(items(w.gorod1), (QStringList{QString(), QStringLiteral("Киев"), QStringLiteral("Одесса")}));
    EXPECT_EQ(items(w.gorod2), items(w.gorod1));

    w.gorod1->setCurrentText(QStringLiteral("Киев"));
    // The new value is not among the entries, so this relies on the box being editable: otherwise
    // setCurrentText would leave the choice as it was.
    w.gorod2->setCurrentText(QStringLiteral("Kyiv"));
    w.ReplaceClick(QStringLiteral("BitBtn1"));
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Автозамена произведена успешно.")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ARENDA where GOROD='Kyiv'")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ARENDA where GOROD='Киев'")).toInt(), 0);
    // The boxes have been filled again after the replacement: the old city is gone and the new one
    // stands in its sorted place.
    EXPECT_EQ(items(w.gorod1), (QStringList{QString(), QStringLiteral("Kyiv"), QStringLiteral("Одесса")}));

    // A value with quotes goes in as it is; the empty current value matches
    // the empty text only, never a null.
    w.gorod1->setCurrentText(QString());
    w.gorod2->setCurrentText(QStringLiteral("ул. \"Мира\" 'б'"));
    w.ReplaceClick(QStringLiteral("BitBtn1"));
    // The value is bound here, because its apostrophes would end a literal written into the
    // statement.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ARENDA where GOROD=?"), {QStringLiteral("ул. \"Мира\" 'б'")}).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ARENDA where GOROD is null")).toInt(), 1);
}

// Goes around the window: each case finds its entry in Replacements() by button name, replaces the
// starting value with "X" and reads the one column back by id. The city of ARENDA has no case, so
// it can serve at the end as the column that must not have moved.
TEST_F(Cleanup, EachButtonReplacesInItsOwnTableAndColumn)
{
    const int a = rent(QStringLiteral("Киев"), QStringLiteral("Центр"));
    const int p = nextId();
    sql(QStringLiteral("insert into PRODAZHA (ID, GOROD, RAYON, ULICA, VALUTA, TEL1) values (?, 'Киев', 'Центр', 'Мира', 'грн', '0501')"), {p});
    const int i = ad(QStringLiteral("Продам"), QDateTime::currentDateTime(), 0, 1);
    // The "from" texts must be the ones the rows above were given, or the replacement matches
    // nothing. No two cases share a table and column, so an earlier "X" never spoils a later case.
    struct Case { const char *button; const char *table; const char *column; const char *from; int id; } cases[] = {
        {"BitBtn2", "ARENDA", "RAYON", "Центр", a},     {"BitBtn3", "ARENDA", "ULICA", "Мира", a},
        {"BitBtn10", "ARENDA", "VALUTA", "грн", a},     {"BitBtn4", "PRODAZHA", "GOROD", "Киев", p},
        {"BitBtn5", "PRODAZHA", "RAYON", "Центр", p},   {"BitBtn6", "PRODAZHA", "ULICA", "Мира", p},
        {"BitBtn11", "PRODAZHA", "VALUTA", "грн", p},   {"BitBtn9", "INET", "RAYON", "Центр", i},
    };
    for (const Case &c : cases) {
        // A button without an entry runs nothing here; the row then keeps its old value and the
        // expectation below fails under that button's name.
        for (const cleanup::Replacement &r : cleanup::Replacements())
            if (QLatin1String(r.button) == QLatin1String(c.button))
                cleanup::Replace(r, QString::fromUtf8(c.from), QStringLiteral("X"));
        EXPECT_EQ(scalar(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(c.column), QLatin1String(c.table)), {c.id})
                      .toString(),
                  QStringLiteral("X"))
            << c.button;
    }
    // Each replacement touched its own column only.
    EXPECT_EQ(scalar(QStringLiteral("select GOROD from ARENDA where ID=?"), {a}).toString(), QStringLiteral("Киев"));
}

// The phrase "гараж" has to find both "ГАРАЖ" and "гараж", in a sale and in a rent advertisement
// alike, and leave the advertisement without it alone.
TEST_F(Cleanup, TypeByPhraseMatchesAsTypedAndInCapitalsLiterally)
{
    const QDateTime now = QDateTime::currentDateTime();
    const int upper = ad(QStringLiteral("Продам ГАРАЖ"), now, 0, 1);
    const int lower = ad(QStringLiteral("гараж 18м"), now, 1, 0);
    const int other = ad(QStringLiteral("Продам дом"), now, 0, 1);
    const int pct = ad(QStringLiteral("скидка 5% сегодня"), now, 0, 1);
    // The counterpart to the row above: were "%" a wildcard, the phrase "5%" would match this text
    // as well, since it has a 5 with more text after it.
    const int pctLike = ad(QStringLiteral("скидка 5 сегодня"), now, 0, 1);
    TfUtil6 w;
    w.PL->setCurrentText(QStringLiteral("гар"));
    w.w1->setText(QStringLiteral("гараж"));
    w.BitBtn8Click();
    // The question comes first and the report second. The size is asserted because both are read
    // by index below.
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_EQ(ui->messages[0].text,
              QStringLiteral("Вы точно хотите установить тип недвжимости \"гар\" для объявлений, в которых есть фраза \"гараж\"?"));
    EXPECT_EQ(ui->messages[0].title, QStringLiteral("Вопрос"));
    EXPECT_EQ(ui->messages[1].text,
              QStringLiteral("Установлен тип недвжимости \"гар\" для объявлений, в которых есть фраза \"гараж\""));
    for (int id : {upper, lower})
        EXPECT_EQ(scalar(QStringLiteral("select PL from INET where ID=?"), {id}).toString(), QStringLiteral("гар"));
    EXPECT_EQ(scalar(QStringLiteral("select PL from INET where ID=?"), {other}).toString(), QStringLiteral("кв"));

    // "%" is a character like any other.
    cleanup::SetTypeByPhrase(QStringLiteral("оф"), QStringLiteral("5%"));
    EXPECT_EQ(scalar(QStringLiteral("select PL from INET where ID=?"), {pct}).toString(), QStringLiteral("оф"));
    EXPECT_EQ(scalar(QStringLiteral("select PL from INET where ID=?"), {pctLike}).toString(), QStringLiteral("кв"));

    // "Нет" changes nothing.
    ui->answers << QMessageBox::No;
    // The phrase box still holds "гараж", so had the click gone on, the upper-case row would now
    // be "дом" and not "гар".
    w.PL->setCurrentText(QStringLiteral("дом"));
    w.BitBtn8Click();
    EXPECT_EQ(scalar(QStringLiteral("select PL from INET where ID=?"), {upper}).toString(), QStringLiteral("гар"));
}

// The rows sit around the end of the period: with an upper date of 31 January the sale at 18:00
// that day must go, while the one at 00:00 on 1 February must stay.
TEST_F(Cleanup, DeletingAdsByPeriodKeepsTheOtherKindAndNeedsDatesAndABox)
{
    const int sale = ad(QStringLiteral("Продам"), at(2025, 1, 31, 18), 0, 1);
    const int rentAd = ad(QStringLiteral("Сдам"), at(2025, 1, 31, 18), 1, 0);
    const int later = ad(QStringLiteral("Продам"), at(2025, 2, 1, 0), 0, 1);
    TfUtil6 w;
    w.cbPR->setChecked(true);
    w.de1->setValue(QDate(2025, 1, 1));
    w.Button1Click();   // no upper date: nothing asked, the reason said
    w.de2->setValue(QDate(2025, 1, 31));
    w.cbPR->setChecked(false);
    w.Button1Click();   // no box ticked: the same
    EXPECT_EQ(ui->messageTexts(),
              (QStringList{QStringLiteral("Укажите период: обе даты."),
                           QStringLiteral("Отметьте, какие объявления удалить: \"Аренда\", \"Продажа\" или обе.")}));
    // Both refused clicks have left all three rows in place.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), 3);
    // Emptied so that the next comparison sees only the question and the report of the click that
    // works.
    ui->messages.clear();

    w.cbPR->setChecked(true);
    w.Button1Click();
    EXPECT_EQ(ui->messageTexts(), (QStringList{QStringLiteral("Вы точно хотите удалить объявления за период?"),
                                               QStringLiteral("Объявления удалены.")}));
    EXPECT_FALSE(exists(QStringLiteral("INET"), sale));
    EXPECT_TRUE(exists(QStringLiteral("INET"), rentAd));
    EXPECT_TRUE(exists(QStringLiteral("INET"), later));

    // With the upper date moved to 1 February the midnight row falls inside, and both flags take
    // both kinds, so the two rows left above go together.
    cleanup::DeleteAds(QDate(2025, 1, 1), QDate(2025, 2, 1), true, true);
    EXPECT_FALSE(exists(QStringLiteral("INET"), rentAd));
    EXPECT_FALSE(exists(QStringLiteral("INET"), later));
}

// Three period operations over one set of rows: garbage is told by ISOK 8 and the print mark by
// ISOK 10, while the row with ISOK 2 must come through all of them unchanged.
TEST_F(Cleanup, GarbageNoCommissionAndPrintMarkByPeriod)
{
    const int junkIn = ad(QStringLiteral("a"), at(2025, 3, 10), 0, 1, 8);
    const int junkOut = ad(QStringLiteral("b"), at(2025, 4, 10), 0, 1, 8);
    const int keep = ad(QStringLiteral("c"), at(2025, 3, 10), 0, 1, 2);
    // An hour before the end of the last day: a period that stopped at the midnight beginning 31
    // March would miss this row.
    const int printIn = ad(QStringLiteral("d"), at(2025, 3, 31, 23), 0, 1, 10);
    const int printOut = ad(QStringLiteral("e"), at(2025, 5, 1), 0, 1, 10);
    // These two are in INET_BK, the table the last deletion works on; their March and June dates
    // put one inside the period and one outside.
    const int bkIn = ad(QStringLiteral("f"), at(2025, 3, 5), 0, 1, 0, QString(), QStringLiteral("INET_BK"));
    const int bkOut = ad(QStringLiteral("g"), at(2025, 6, 5), 0, 1, 0, QString(), QStringLiteral("INET_BK"));

    cleanup::DeleteGarbage(QDate(2025, 3, 1), QDate(2025, 3, 31));
    EXPECT_FALSE(exists(QStringLiteral("INET"), junkIn));
    EXPECT_TRUE(exists(QStringLiteral("INET"), junkOut));
    EXPECT_TRUE(exists(QStringLiteral("INET"), keep));

    auto mark = [this](int id) { return scalar(QStringLiteral("select ISOK from INET where ID=?"), {id}).toInt(); };
    cleanup::ClearPrintMark(QDate(2025, 3, 1), QDate(2025, 3, 31));   // the last day included
    EXPECT_EQ(mark(printIn), 0);
    EXPECT_EQ(mark(printOut), 10);
    cleanup::ClearPrintMark(QDate(), QDate());   // no period: every one
    EXPECT_EQ(mark(printOut), 0);
    EXPECT_EQ(mark(keep), 2);

    cleanup::DeleteNoCommissionAds(QDate(2025, 3, 1), QDate(2025, 3, 31));
    EXPECT_FALSE(exists(QStringLiteral("INET_BK"), bkIn));
    EXPECT_TRUE(exists(QStringLiteral("INET_BK"), bkOut));
}

// A row with RERING 1 counts as a task and one with 0 as a plain call. Of the tasks within the
// period, those with status "Новое" or no status go; "Выполнено" and "Отменено" stay.
TEST_F(Cleanup, OpenTasksGoAndDoneCancelledAndPlainCallsStay)
{
    const QDateTime d = at(2025, 2, 10);
    const int open = call(1, QStringLiteral("Новое"), d);
    // A null text, not an empty one. In SQL comparing null with a status gives neither true nor
    // false, so a condition built only on "not equal" would pass this row by.
    const int noStatus = call(1, QVariant(QMetaType(QMetaType::QString)), d);
    const int done = call(1, QStringLiteral("Выполнено"), d);
    const int cancelled = call(1, QStringLiteral("Отменено"), d);
    const int plain = call(0, QVariant(QMetaType(QMetaType::QString)), d);
    const int outside = call(1, QStringLiteral("Новое"), at(2025, 3, 10));
    TfUtil6 w;
    w.deZ1->setValue(QDate(2025, 2, 1));
    w.deZ2->setValue(QDate(2025, 2, 28));
    w.btnDelZClick();
    // Only the closing message is compared; it repeats the period as the user reads it, day first.
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("НЕ ВЫПОЛНЕННЫЕ ЗАДАНИЯ за период 01.02.2025-28.02.2025 удалены."));
    for (int id : {open, noStatus})
        EXPECT_FALSE(exists(QStringLiteral("RING"), id)) << id;
    for (int id : {done, cancelled, plain, outside})
        EXPECT_TRUE(exists(QStringLiteral("RING"), id)) << id;
}

// The call given no SNUM counts as one's own, the one marked "OTHER" as foreign.
TEST_F(Cleanup, ForeignCallsGoMineStay)
{
    const int mine = call(0, QStringLiteral(""), at(2025, 2, 10));
    const int theirs = call(0, QStringLiteral(""), at(2025, 2, 10), QStringLiteral("OTHER"));
    TfUtil6 w;
    w.BitBtn7Click();
    EXPECT_EQ(ui->messageTexts(), (QStringList{QStringLiteral("Вы точно хотите удалить все звонки, кроме своих?"),
                                               QStringLiteral("Записи с чужой прозвонкой удалены.")}));
    EXPECT_TRUE(exists(QStringLiteral("RING"), mine));
    EXPECT_TRUE(exists(QStringLiteral("RING"), 1));   // the reserved row
    EXPECT_FALSE(exists(QStringLiteral("RING"), theirs));
}

// Four links cover the choices: a ticked site inside the period, the same site a year earlier, a
// site left unticked, and a link that differs from a listed site only by a hyphen where the list
// has an underscore.
TEST_F(Cleanup, DeletingBySitesTakesTheTickedSitesLiterallyWithinThePeriod)
{
    const int olxIn = ad(QStringLiteral("a"), at(2025, 1, 10), 0, 1, 0, QStringLiteral("https://www.olx.ua/d/1.html"));
    const int olxOld = ad(QStringLiteral("b"), at(2024, 1, 10), 0, 1, 0, QStringLiteral("https://www.olx.ua/d/2.html"));
    const int ria = ad(QStringLiteral("c"), at(2025, 1, 10), 0, 1, 0, QStringLiteral("https://dom.ria.com/3.html"));
    const int underscore = ad(QStringLiteral("d"), at(2025, 1, 10), 0, 1, 0, QStringLiteral("https://my-site.ua/4.html"));
    // The list of sites has to be on disk before FormShow, which fills the check boxes from it. It
    // is written in cp1251 with Windows line ends.
    QFile f(dir + QStringLiteral("www.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cp1251::encode(QStringLiteral("olx.ua\r\ndom.ria.com\r\nmy_site.ua\r\n\r\n")));
    // Closing writes out what QFile still holds in its buffer; the window opens the file
    // separately.
    f.close();

    TfUtil7 w;
    w.FormShow();
    // The file ends in a blank line, which must not become a fourth site.
    ASSERT_EQ(w.cbWWW->count(), 3);
    EXPECT_EQ(w.cbWWW->item(0)->text(), QStringLiteral("dom.ria.com"));   // sorted
    w.BitBtn2Click();   // none ticked: nothing asked, the agent told to tick
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Отметьте сайты, объявления которых удалить.")});
    ui->messages.clear();

    // Ticks everything but one site, so the underscore name is really among those deleted by and
    // its row below proves something.
    for (int i = 0; i < w.cbWWW->count(); ++i)
        if (w.cbWWW->item(i)->text() != QLatin1String("dom.ria.com"))
            w.cbWWW->item(i)->setCheckState(Qt::Checked);
    // Only the lower date is set: a period open at the top is accepted here, and it still keeps
    // the 2024 row.
    w.de1->setValue(QDate(2025, 1, 1));
    w.BitBtn2Click();
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_EQ(ui->messages[0].title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Объявления удалены."));
    EXPECT_FALSE(exists(QStringLiteral("INET"), olxIn));
    EXPECT_TRUE(exists(QStringLiteral("INET"), olxOld));     // before the period
    EXPECT_TRUE(exists(QStringLiteral("INET"), ria));        // not ticked
    EXPECT_TRUE(exists(QStringLiteral("INET"), underscore)); // "_" is no wildcard

    // Without dates: every date.
    cleanup::DeleteBySites({QStringLiteral(" olx.ua ")}, QDate(), QDate());
    EXPECT_FALSE(exists(QStringLiteral("INET"), olxOld));
}

TEST_F(Cleanup, DatabaseErrorIsShownAndNoSuccessFollows)
{
    rent(QStringLiteral("Киев"));
    TfUtil6 w;
    w.FormShow();
    w.gorod1->setCurrentText(QStringLiteral("Киев"));
    w.gorod2->setCurrentText(QString(60, QLatin1Char('x')));   // longer than the column
    w.ReplaceClick(QStringLiteral("BitBtn1"));
    // Exactly one box: the error, with no report of success after it.
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Error);
    // The table holds a single row, so the select needs no condition.
    EXPECT_EQ(scalar(QStringLiteral("select GOROD from ARENDA")).toString(), QStringLiteral("Киев"));
}

// --- A colleague's lock -------------------------------------------------------------

// A statement that meets a row a colleague is changing fails, and the window
// says so; the shared transaction it ran in ends with it: nothing this
// program changed stays locked, and the agent's next action on the shared
// connection works (the same click once the colleague is done, with no
// error box).
TEST_F(Cleanup, AStatementMeetingAColleaguesLockLeavesNoTransactionOpen)
{
    const QString number = QStringLiteral("0501234567");
    const int mine = call(0, QStringLiteral(""), at(2025, 2, 10));
    const int theirs1 = call(0, QStringLiteral(""), at(2025, 2, 10), QStringLiteral("OTHER"));
    // The colleague holds this second foreign call while the first stays free, so the deletion may
    // already have touched one row when it meets the lock.
    const int theirs2 = call(0, QStringLiteral(""), at(2025, 2, 11), QStringLiteral("OTHER"));
    const int ad1 = ad(QStringLiteral("первое"), at(2025, 3, 1), 1, 0);
    const int ad2 = ad(QStringLiteral("второе"), at(2025, 3, 2), 1, 0);
    TfUtil6 cleanupWindow;
    TfUtil1 upkeep;
    upkeep.de1->setDate(QDate(2025, 3, 1));
    upkeep.de2->setDate(QDate(2025, 3, 2));
    TfFindTelInet search;
    search.kw->setText(number);
    cleanupWindow.show();
    upkeep.show();
    search.show();
    // Drops whatever opening the windows may have shown; from here on only boxes caused by the
    // clicks count.
    ui->messages.clear();
    const NoLockWait noWait;

    // The statements of a case belong together: "write" must cover the rows the click could have
    // changed, not only the held one, and "left" must return one value, compared as text. In the
    // POSREDNIK case no existing row is held: the colleague has inserted the same number without
    // committing it. The RING query skips ID 1, the reserved row.
    const struct {
        const char *name;
        QPushButton *button;
        QString held;            // the colleague's change, uncommitted while the agent clicks
        QVariantList heldValues;
        QString failed;          // how the window's box begins
        QString write;           // a write over every row the click touched
        QVariantList writeValues;
        QString left;            // what the click leaves once it has worked: one value
        QVariantList leftValues;
        QString leftValue;
    } cases[] = {
        {"Удалить все звонки, кроме своих", cleanupWindow.BitBtn7,
         QStringLiteral("update RING set TEL1='0502' where ID=?"), {theirs2},
         QStringLiteral("Эту запись изменяют"),
         QStringLiteral("update RING set TEL1='0503' where ID in (?, ?, ?)"), {mine, theirs1, theirs2},
         QStringLiteral("select list(ID) from RING where ID>1"), {}, QString::number(mine)},
        {"Удалить объявления АРЕНДА, ПРОДАЖА от частных лиц", upkeep.BitBtn2,
         QStringLiteral("update INET set KOMM='звонил' where ID=?"), {ad2},
         QStringLiteral("Эту запись изменяют"),
         QStringLiteral("update INET set KOMM='нет' where ID in (?, ?)"), {ad1, ad2},
         QStringLiteral("select count(*) from INET where ID in (?, ?)"), {ad1, ad2}, QStringLiteral("0")},
        {"В посредники", search.SpeedButton1,
         QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {number},
         QStringLiteral("Телефон не добавлен в базу посредников."),
         QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {number},
         QStringLiteral("select count(*) from POSREDNIK where TEL=?"), {number}, QStringLiteral("1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Lives only to the end of this block, so its uncommitted change is gone before the
            // check that follows.
            Colleague holder(dm1->inData);
            ASSERT_TRUE(holder.db().transaction());
            holder.sql(c.held, c.heldValues);
            // Assigned and not appended, so a reply left unused by one click cannot answer the
            // next one.
            ui->answers = {QMessageBox::Yes};
            QTest::mouseClick(c.button, Qt::LeftButton);
            // Asserted because last() on an empty list is undefined.
            ASSERT_FALSE(ui->messages.isEmpty());
            EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
            EXPECT_TRUE(ui->messages.last().text.startsWith(c.failed)) << ui->messages.last().text.toStdString();
            ui->messages.clear();
            EXPECT_FALSE(dm1->IBTransaction.InTransaction());
        }   // the colleague lets its change go
        // A temporary connection, gone at the end of the statement, so it holds nothing when the
        // second click comes.
        EXPECT_TRUE(Colleague(dm1->inData).writesAtOnce(c.write, c.writeValues));

        ui->answers = {QMessageBox::Yes};
        QTest::mouseClick(c.button, Qt::LeftButton);
        // Takes the messages out and leaves the list empty for the next case in one step.
        for (const ShownMessage &m : std::exchange(ui->messages, {}))
            EXPECT_NE(m.kind, seams::BoxKind::Error) << m.text.toStdString();
        EXPECT_FALSE(dm1->IBTransaction.InTransaction());
        EXPECT_EQ(scalar(c.left, c.leftValues).toString(), c.leftValue);
    }
}

// --- Interrupted corrections -------------------------------------------------------

namespace {

constexpr int kAds = 20000;     // advertisements the corrections go over
// Halfway on purpose: a correction that kept its partial work would leave some 10000 rows changed,
// a count that can be taken neither for none nor for all.
constexpr int kStallAt = 10000; // the row at which the stopped correction stalls

// The corrections and the upkeep's deletions that are stopped in their
// middle, each one statement over a table: the child runs one after a whole
// one (the district replaced), and the parent checks what each did.
struct Stopped {
    // Names the case on the child's command line and also forms its district, so it must differ
    // between entries.
    const char *kind;
    std::function<int()> run;
    const char *untouched;   // rows in this state: all of them when nothing was changed
};
// The order matters: the killed-correction test runs the entries again by index, 0 to 3. The list
// is built once and lives on, so a pointer to an entry stays valid. "type" comes first because the
// deletions that follow would leave it no rows in that last run.
const QList<Stopped> &StoppedCorrections()
{
    static const QList<Stopped> list = {
        {"type", [] { return cleanup::SetTypeByPhrase(QStringLiteral("дом"), QStringLiteral("квартиру")); },
         "select count(*) from INET where PL='кв'"},
        {"ads", [] { return cleanup::DeleteAds(QDate(2025, 1, 1), QDate(2025, 12, 31), true, false); },
         "select count(*) from INET"},
        // The upkeep's deletions.
        {"period", [] { return DeleteByPeriod(PeriodTarget::PrivateAds, QDate(2025, 3, 1), QDate(2025, 3, 1)); },
         "select count(*) from INET"},
        {"seen", [] { return DeletePhonesByCount(1); }, "select count(*) from DUPLICAT"},
    };
    return list;
}

// The district the whole correction before the stopped one gives every row.
QString DistrictOf(const QString &kind)
{
    return QStringLiteral("Район ") + kind;
}

} // namespace

// The child of Cleanup.KilledCorrectionChangesAllRowsOrNone: replaces the
// district of every advertisement (reported committed), then runs the
// correction of its kind, which a trigger stalls at row kStallAt; a second
// connection of its own sees the mark the trigger leaves and says "blocked".
TEST(CleanupChild, CorrectionUntilBlocked)
{
    // No arguments means an ordinary run of all the tests; the test then skips itself, since
    // without a parent nobody would kill it.
    const std::optional<QStringList> args = ChildRun(QStringLiteral("cleanup"));
    if (!args)
        GTEST_SKIP() << "run as a child by Cleanup.KilledCorrectionChangesAllRowsOrNone";
    const QString kind = args->value(0);
    // The district the rows carry now: "Центр" for the first child, the previous child's district
    // after that. A wrong value would change no rows and fail the count below.
    const QString from = args->value(1);
    const Stopped *stopped = nullptr;
    for (const Stopped &s : StoppedCorrections())
        if (kind == QLatin1String(s.kind))
            stopped = &s;
    ASSERT_NE(stopped, nullptr) << kind.toStdString();
    // Relies on the district of INET being the last replacement; the next line stops the test if
    // the order ever changes.
    const cleanup::Replacement &district = cleanup::Replacements().last();
    ASSERT_STREQ(district.table, "INET");
    ASSERT_EQ(cleanup::Replace(district, from, DistrictOf(kind)), kAds);
    ReportCommitted(1);

    // The name is taken here and copied into the thread, because a QSqlDatabase may be used only
    // in the thread that created it; the thread makes its own clone from the name.
    const QString connection = dm1->inData.connectionName();
    // The watcher has to be running before the correction starts, since this thread will then be
    // stuck inside the statement. It is detached because it ends only with the process.
    std::thread([connection] {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(connection, QStringLiteral("watch"));
        if (!db.open())
            return;
        for (;;) {
            QSqlQuery q(db);
            // The trigger commits its mark in a transaction of its own, so the mark is visible
            // here while the correction is still open.
            if (q.exec(QStringLiteral("select count(*) from STALL_MARK")) && q.next() && q.value(0).toInt() > 0)
                BlockUntilKilled();
            q.finish();
            QThread::msleep(20);
        }
    }).detach();
    // The flag belongs to this session only and is set after the district has been replaced, so
    // that whole correction passes the trigger freely and just the next statement stalls.
    QSqlQuery on(dm1->inData);
    // The value is set when its row is fetched.
    ASSERT_TRUE(on.exec(QStringLiteral("select rdb$set_context('USER_SESSION', 'STALL', 1) from rdb$database")) && on.next());
    on.finish();
    // Not expected to return: the parent kills the process while the trigger loops.
    stopped->run();
    FAIL() << "the correction was not stopped";
}

// Killed in the middle of its one statement, a correction or deletion (of the
// mass corrections or of the database upkeep) leaves every row as it was; the
// whole correction before it stays whole, the database opens, and the same
// correction run again changes every row.
TEST_F(Cleanup, KilledCorrectionChangesAllRowsOrNone)
{
    dm1->ExecDDL(QStringLiteral("CREATE TABLE STALL_MARK (N INTEGER)"));
    // Without the session flag the trigger leaves at once. With it, it counts rows in the
    // transaction's context, from 1; at 10000 it commits a mark separately and loops for ever,
    // flipping n between values. Being a BEFORE trigger, it stops with 9999 rows changed and the
    // 10000th not yet.
    for (const char *table : {"INET", "DUPLICAT"})
        dm1->ExecDDL(QStringLiteral(
                         "CREATE TRIGGER %1_STALL FOR %1 BEFORE UPDATE OR DELETE AS "
                         "DECLARE n INTEGER; "
                         "BEGIN "
                         "  IF (RDB$GET_CONTEXT('USER_SESSION', 'STALL') IS NULL) THEN EXIT; "
                         "  n = COALESCE(CAST(RDB$GET_CONTEXT('USER_TRANSACTION', 'ROWS') AS INTEGER), 0) + 1; "
                         "  RDB$SET_CONTEXT('USER_TRANSACTION', 'ROWS', n); "
                         "  IF (n = %2) THEN "
                         "  BEGIN "
                         "    IN AUTONOMOUS TRANSACTION DO INSERT INTO STALL_MARK (N) VALUES (:n); "
                         "    WHILE (1 = 1) DO n = 1 - n; "
                         "  END "
                         "END")
                         .arg(QLatin1String(table))
                         .arg(kStallAt));
    // One block on the server fills both tables, which spares 40000 separate inserts. Each
    // advertisement contains "квартиру", has AR 1 and the date 1 March 2025, so every correction
    // in the list applies to all of them; the phones run from "070" to "0719999", each different.
    dm1->ExecDDL(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN "
                                "WHILE (i < %1) DO BEGIN "
                                "  INSERT INTO INET (ID, MSG, TEL1, DATEINP, AR, PR, ISOK, PL, RAYON) "
                                "  VALUES (GEN_ID(GEN_OBJ_ID, 1), 'Сдам квартиру ' || :i, '0501234567', "
                                "          '2025-03-01 12:00:00', 1, 0, 10, 'кв', 'Центр'); "
                                "  INSERT INTO DUPLICAT (TEL) VALUES ('07' || :i); "
                                "  i = i + 1; "
                                "END END")
                     .arg(kAds));
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), kAds);
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from DUPLICAT")).toInt(), kAds);

    QString district = QStringLiteral("Центр");
    for (const Stopped &s : StoppedCorrections()) {
        SCOPED_TRACE(s.kind);
        QString log;
        // The child gets its kind and the current district, joined by "|". The result must be the
        // 1 it reported once the district was replaced.
        const int committed = InterruptChild(QStringLiteral("CleanupChild.CorrectionUntilBlocked"),
                                             QStringLiteral("cleanup"),
                                             QString::fromLatin1(s.kind) + QLatin1Char('|') + district, &log);
        ASSERT_EQ(committed, 1) << log.toStdString();
        // Moved on only after the child has committed it; the next child starts from this value.
        district = DistrictOf(QString::fromLatin1(s.kind));
        // A new connection after the kill also shows that the database still opens.
        QSqlDatabase second = dm1->CloneConnection(QStringLiteral("second"));
        {
            auto count = [&second](const QString &text) {
                QSqlQuery q(second);
                if (q.exec(text) && q.next())
                    return q.value(0).toInt();
                ADD_FAILURE() << text.toStdString() << ": " << q.lastError().text().toStdString();
                // No expectation below is negative, so a failed query cannot pass for a count.
                return -1;
            };
            // Proves that the child got to row 10000. Without it, untouched rows could simply mean
            // that the correction never started.
            EXPECT_EQ(count(QStringLiteral("select count(*) from STALL_MARK")), 1);
            EXPECT_EQ(count(QStringLiteral("select count(*) from INET where RAYON='%1'").arg(district)), kAds);
            EXPECT_EQ(count(QString::fromUtf8(s.untouched)), kAds);
        }
        second.close();
        // Qt wants no live copy of a connection when it is removed, so the handle is emptied
        // first; the block above has already ended the queries.
        second = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("second"));
        // A mark left behind would make the next child's watcher report "blocked" before its
        // correction had reached the stall.
        sql(QStringLiteral("delete from STALL_MARK"));
    }
    // Run again whole, each changes every row (the second deletion of the
    // advertisements finds none left).
    EXPECT_EQ(StoppedCorrections()[0].run(), kAds);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET where PL='дом'")).toInt(), kAds);
    EXPECT_EQ(StoppedCorrections()[1].run(), kAds);
    EXPECT_EQ(StoppedCorrections()[2].run(), 0);
    EXPECT_EQ(StoppedCorrections()[3].run(), kAds);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DUPLICAT")).toInt(), 0);
}
