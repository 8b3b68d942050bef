/*
 * Checks the clean-up of stored advertisements and seen telephones, the rules that read an
 * advertisement out of a line of free text, and the import that stores such lines. Database tests
 * fill the tables through the fixture's helpers or through an import, act by calling the working
 * functions or a window's click methods, and read the tables back with SQL. Answers to questions
 * are queued in ui->answers before a click, and the texts shown are read from ui->messages after
 * it. Imports called directly run on a cloned connection, so what dm1 counts afterwards is what
 * was committed. One import runs in a child process that is killed part way.
 */
#include "app/dm000.h"
#include "listings/importtxt.h"
#include "listings/utildelete.h"
#include "app/globals.h"
#include "support/db_fixture.h"
#include "support/import_sheets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QPointer>
#include <QProgressBar>

#include <QDateEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>

namespace {

QStringList RentLines(int n)
{
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("Сдам квартиру номер %1, тел. 067%2").arg(i).arg(1000000 + i * 7);
    return lines;
}

} // namespace

class DbUtils : public DbTest {
protected:
    void ad(const char *table, const QString &t1, const QString &t2, const QString &t3, const QDateTime &when)
    {
        // A table name cannot be bound as a parameter, so it is put into the text; the telephones
        // and the time are bound.
        sql(QStringLiteral("insert into %1 (ID, MSG, TEL1, TEL2, TEL3, DATEINP) values (gen_id(GEN_OBJ_ID,1), 'x', ?, ?, ?, ?)")
                .arg(QString::fromLatin1(table)),
            {t1, t2, t3, when});
    }
    void seen(const QString &tel, const QDateTime &when) { sql("insert into DUPLICAT (TEL, DATEINP) values (?, ?)", {tel, when}); }
    int count(const char *sqlText) { return scalar(QString::fromLatin1(sqlText)).toInt(); }
};

TEST_F(DbUtils, DeletionByCountKeepsBulkAdvertisers)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Uses are spread over the three telephone columns on purpose: 111111 occurs twice, 222222
    // three times and 333333 once. A count that looked at TEL1 alone would find 222222 only twice
    // and delete it.
    ad("INET", "111111", "", "", now);
    ad("INET", "", "111111", "", now);
    ad("INET", "222222", "", "", now);
    ad("INET", "222222", "", "", now);
    ad("INET", "", "222222", "333333", now);
    for (const char *t : {"111111", "222222", "333333"})
        seen(QString::fromLatin1(t), now);
    TfUtil2 w;
    EXPECT_EQ(w.seKol->value(), 3);
    // The refused question comes first and must leave all three numbers; it is also messages[0],
    // which is why the accepted one is read from messages[1] below.
    ui->answers = {QMessageBox::No};
    w.SpeedButton4Click();
    EXPECT_EQ(count("select count(*) from DUPLICAT"), 3);
    ui->answers = {QMessageBox::Yes};
    w.SpeedButton4Click();
    EXPECT_EQ(ui->messages[1].title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Вы настаиваете на удалении телефонов с которых давалось меньше 3 объявлений?"));
    // LIST joins the values with commas, so a bare 222222 proves that one row is left: three uses
    // are not fewer than 3, while two and one are.
    EXPECT_EQ(scalar("select list(TEL) from DUPLICAT").toString(), QStringLiteral("222222"));
    // The number left has three advertisements, so neither limit can reach it.
    EXPECT_EQ(DeletePhonesByCount(0), 0);
    EXPECT_EQ(DeletePhonesByCount(1), 0);
}

TEST_F(DbUtils, DeletionByPeriodTakesTheWholeLastDay)
{
    const QDate d(2024, 5, 10);
    // This advertisement and the next lie one second apart on either side of the period's end:
    // 23:59:59 on 10 May belongs to it, 00:00 on 11 May does not. A comparison with the bare end
    // date would miss the first.
    ad("INET", "1", "", "", QDateTime(d, QTime(23, 59, 59)));
    ad("INET", "2", "", "", QDateTime(d.addDays(1), QTime(0, 0)));
    ad("INET", "3", "", "", QDateTime(d.addDays(-5), QTime(0, 0)));
    ad("INET_BK", "4", "", "", QDateTime(d, QTime(12, 0)));
    seen("555555", QDateTime(d, QTime(23, 59, 59)));
    // A start after the end deletes nothing.
    EXPECT_EQ(DeleteByPeriod(PeriodTarget::PrivateAds, d.addDays(1), d), 0);
    TfUtil1 w;
    w.de1->setDate(d.addDays(-1));
    w.de2->setDate(d);
    // One answer for each of the three buttons pressed below; they clear INET, DUPLICAT and
    // INET_BK in that order, all for the same two dates.
    ui->answers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes};
    w.BitBtn2Click();
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Вы настаиваете на удалении объявлений добавленных за период 09.05.2024-10.05.2024?"));
    // Advertisements 2 and 3 remain, one just after the period and one four days before its start,
    // so the list splits into two parts.
    EXPECT_EQ(scalar("select list(TEL1) from INET").toString().split(',').size(), 2);
    EXPECT_EQ(count("select count(*) from INET where TEL1='1'"), 0);
    w.BitBtn1Click();
    EXPECT_EQ(count("select count(*) from DUPLICAT"), 0);
    w.BitBtn3Click();
    EXPECT_EQ(count("select count(*) from INET_BK"), 0);
    // A null start reads as the earliest date.
    EXPECT_EQ(DeleteByPeriod(PeriodTarget::PrivateAds, QDate(), d), 1);
    // With no lower limit, advertisement 3 of 5 May went; number 2, at midnight after the last
    // day, is still there.
    EXPECT_EQ(count("select count(*) from INET"), 1);
}

TEST(TxtImportRules, PhonesAndTypes)
{
    const struct { const char *line; const char *t1, *t2, *t3; } phones[] = {
        {"Продам 2к квартиру 3/5, тел. 8(067)123-45-67, 45000 грн", "0671234567", "", ""},
        {"дом 050-111-22-33 или 8(050)1112233", "0501112233", "0501112233", ""},
        {"цена 123456 тел 79161234567", "123456", "+79161234567", ""},
        {"*** коротко ***", "", "", ""},
        // A run wider than the telephone columns is no telephone.
        {"Продам дом, код 123456789012345678901, тел 0501112233", "0501112233", "", ""},
        {"счёт 12345678901234567890 тел 0501112233", "12345678901234567890", "0501112233", ""},
        // Only blanks and , / ; . and "8(" part words; a tab does not.
        {"тел.050-111-22-33;067.123.45.67", "0501112233", "", ""},
        {"88(050)1112233, 050\t1112233 или 8((067)1234567", "0501112233", "0501112233", "0671234567"},
        {"*7*-916-123-45-67*", "+79161234567", "", ""},
    };
    for (const auto &c : phones) {
        const TxtAdLine l = ParseTxtAdLine(QString::fromUtf8(c.line));
        EXPECT_EQ(l.phones[0], QString::fromUtf8(c.t1)) << c.line;
        EXPECT_EQ(l.phones[1], QString::fromUtf8(c.t2)) << c.line;
        EXPECT_EQ(l.phones[2], QString::fromUtf8(c.t3)) << c.line;
    }
    // The asterisks go and the blank at the end stays; of the two blanks then standing in front,
    // one is left.
    EXPECT_EQ(ParseTxtAdLine(" *** коротко ***").message, QStringLiteral(" коротко "));
    // Letter case matters: "дом, сад" is a house, "Дом, сад" has no type. So does what stands
    // around a word: "1/2 дома" is a house, but "2 эт. дома" makes a flat, and "2к 3/5" is a flat
    // without the word itself.
    const struct { const char *text; const char *type; } types[] = {
        {"Продам 2к 3/5", "кв"}, {"Дом, 2 эт. дома", "кв"}, {"дачный участок", "уч"}, {"дом, сад", "дом"},
        {"ИЖС, 10 соток", "уч"}, {"1/2 дома", "дом"}, {"Дом, сад", ""}, {"КВАРТИРА", ""},
    };
    for (const auto &c : types)
        EXPECT_EQ(DetectPropertyType(QString::fromUtf8(c.text)), QString::fromUtf8(c.type)) << c.text;
    // Leading, doubled and trailing separators give no empty parts.
    EXPECT_EQ(SplitByChar("  a  b ", ' '), QStringList({"a", "b"}));
    // Zeros are taken from the front only; the last one stays.
    EXPECT_EQ(TrimLeadingChar("00120", '0'), QStringLiteral("120"));
}

TEST_F(DbUtils, ImportStoresEveryLongLine)
{
    TfImportTXT w;
    w.d1->setDate(QDate(2024, 5, 1));
    w.memo1->setPlainText(QStringLiteral("Продам 2к квартиру 3/5, тел. 8(067)123-45-67, 45000 грн\nкоротко 0501112233\n"
                                         "Дом, договор 123456789012345678901, тел 0502223344"));
    // Calling the click method directly gets past the disabled button, so the method's own check
    // is tested: the date is set but no type is chosen, and nothing may be stored.
    w.SpeedButton1Click();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Укажите дату и тип объявлений."));
    EXPECT_EQ(count("select count(*) from INET"), 0);
    // The button itself waits for the type.
    EXPECT_FALSE(w.SpeedButton1->isEnabled());
    w.pr->setChecked(true);
    EXPECT_TRUE(w.SpeedButton1->isEnabled());
    w.SpeedButton1Click();
    // Two of the three lines are stored; "коротко 0501112233" is too short to be an advertisement.
    EXPECT_EQ(count("select count(*) from INET"), 2);
    // The line with a 21-digit run is stored, the run left out of its phones.
    EXPECT_EQ(scalar("select TEL1 || '|' || coalesce(TEL2, '') from INET where MSG starting with 'Дом, договор'").toString(),
              QStringLiteral("0502223344|"));
    QSqlQuery q(dm1->inData);
    Exec(q, "select TEL1, PL, PR, AR, DATEINP, OLD from INET where TEL1='0671234567'");
    ASSERT_TRUE(q.next());
    // The sale button set PR to 1 and left AR at 0, the type came from the text, and the date is
    // the chosen day at midnight, not the time of the import.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0671234567"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("кв"));
    EXPECT_EQ(q.value(2).toInt(), 1);
    EXPECT_EQ(q.value(3).toInt(), 0);
    EXPECT_EQ(q.value(4).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    // The line that was not stored is still listed, with the telephone found in it after the #.
    // The three blanks at the end are part of the text.
    EXPECT_EQ(w.lst1->item(1)->text(), QStringLiteral("коротко 0501112233#0501112233   "));
    EXPECT_EQ(count("select count(*) from DUPLICAT where TEL='0671234567'"), 1);
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fShowMessage"));
}

// A line is marked old when one of its numbers advertised in the last four
// months, in either of the first two telephone columns; each of its numbers
// is recorded as seen. Looked up for every line of a run, across its commits
// (numbers of their own in each round, so no line meets an earlier one).
TEST_F(DbUtils, ImportMarksNumbersSeenInTheLastFourMonths)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Seeded through ad() alone, so DUPLICAT gets no row from here and the counts of seen numbers
    // at the end come from the import.
    ad("INET", "0671112233", "", "", now.addMonths(-1));
    ad("INET", "", "0672223344", "", now.addDays(-10));
    const int rounds = 100;   // 600 lines: past the commit after every 500
    // A four-digit prefix and six digits make a ten-digit number, from 0673111111 in round 0 to
    // 0673111210 in round 99.
    auto number = [](const char *prefix, int round) {
        return QString::fromLatin1(prefix) + QString::number(111111 + round);   // no "000": that is no number
    };
    QStringList lines;
    for (int r = 0; r < rounds; ++r) {
        ad("INET", number("0673", r), "", "", now.addMonths(-6));
        ad("INET", "", "", number("0674", r), now);   // the third column is not looked at
        // Six lines a round. The last has a new number first and 0671112233 second, so it is old
        // through its second telephone although TEL1 was never seen.
        for (const QString &phones : {QStringLiteral("0671112233"), QStringLiteral("0672223344"), number("0673", r),
                                      number("0674", r), number("0675", r), number("0676", r) + QStringLiteral(", 0671112233")})
            lines << QStringLiteral("Продам квартиру, строка %1, тел. %2").arg(r).arg(phones);
    }
    QSqlDatabase db = dm1->CloneConnection("importOld");
    const TxtImportResult r = ImportTxtLines(db, lines, QDate::currentDate(), false);
    db.close();
    // The handle must be let go before removeDatabase, or Qt still counts the connection as in
    // use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("importOld");
    ASSERT_EQ(r.stored, lines.size());
    const struct { const char *tel1; int old; } cases[] = {
        {"0671112233", 1}, {"0672223344", 1}, {"0673", 0}, {"0674", 0}, {"0675", 0}, {"0676", 1},
    };
    // The date condition keeps out the seeded advertisements of earlier months, such as those of
    // 0673 from six months back, so each case counts just its 100 imported lines.
    for (const auto &c : cases)
        EXPECT_EQ(scalar("select count(*) from INET where DATEINP>=? and TEL1 starting with ? and OLD=?",
                         {QDateTime(QDate::currentDate(), QTime(0, 0)), QString::fromLatin1(c.tel1), c.old})
                      .toInt(),
                  rounds)
            << c.tel1;
    // Twice a round: once on its own line and once as the second number of the 0676 line.
    EXPECT_EQ(count("select count(*) from DUPLICAT where TEL='0671112233'"), 2 * rounds);
    EXPECT_EQ(count("select count(*) from DUPLICAT where TEL starting with '0675'"), rounds);
}

TEST_F(DbUtils, ImportOfManyLinesCommitsThemAll)
{
    QSqlDatabase db = dm1->CloneConnection("importTest");
    TxtImportResult r = ImportTxtLines(db, RentLines(1200), QDate::currentDate(), true);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("importTest");
    EXPECT_EQ(r.stored, 1200);
    // The last argument, true, marks the lines as rent: AR is 1 and PR is 0.
    EXPECT_EQ(count("select count(*) from INET where AR=1 and PR=0"), 1200);
}

// A line that fails is listed; the others are stored and committed.
TEST_F(DbUtils, ImportGoesOnAfterAFailingLine)
{
    dm1->ExecDDL("CREATE EXCEPTION BAD_LINE 'bad line'");
    // The trigger makes the server itself refuse one line, so the failure arises in the insert and
    // not while the text is read.
    dm1->ExecDDL("CREATE TRIGGER INET_REFUSE FOR INET BEFORE INSERT AS BEGIN "
                 "IF (NEW.MSG CONTAINING 'ОТКАЗ') THEN EXCEPTION BAD_LINE; END");
    QSqlDatabase db = dm1->CloneConnection("importTest");
    TxtImportResult r = ImportTxtLines(db, {"первая строка объявления 0671111111", "строка ОТКАЗ объявления 0672222222",
                                            "третья строка объявления 0673333333"},
                                       QDate::currentDate(), false);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("importTest");
    EXPECT_EQ(r.stored, 2);
    EXPECT_TRUE(r.messages.filter(QStringLiteral("Ошибка:строка ОТКАЗ")).size() == 1) << r.messages.join('\n').toStdString();
    EXPECT_EQ(count("select count(*) from INET"), 2);
}

// The message list gives all its items one size (tens of thousands are laid
// out at once): every line still shows whole in it, however long or wide its
// letters, and an error's text stands on one line.
TEST_F(DbUtils, ImportMessageListShowsEveryLineWhole)
{
    dm1->ExecDDL("CREATE EXCEPTION BAD_LINE 'bad line'");
    dm1->ExecDDL("CREATE TRIGGER INET_REFUSE FOR INET BEFORE INSERT AS BEGIN "
                 "IF (NEW.MSG CONTAINING 'ОТКАЗ') THEN EXCEPTION BAD_LINE; END");
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Сдам квартиру %1, тел. 0671234567").arg(i);
    // The widest line and the one with the most characters are different lines: 120 wide letters
    // against 240 narrow ones. Later positions count the lines inserted before them, so keep the
    // inserts in rising order.
    lines.insert(100, QString(120, QChar(0x0428)) + QStringLiteral(" 0501112233"));   // wide letters
    lines.insert(200, QString(240, QLatin1Char('i')) + QStringLiteral(" 0502223344"));   // many narrow ones
    lines.insert(250, QStringLiteral("строка ОТКАЗ объявления 0673333333"));
    lines.insert(260, QStringLiteral("квартира\tс\tтабуляцией 0504445566"));
    TfImportTXT w;
    w.resize(500, 400);
    w.show();
    w.d1->setDate(QDate::currentDate());
    w.pr->setChecked(true);
    w.memo1->setPlainText(lines.join(QLatin1Char('\n')));
    w.SpeedButton1Click();
    ASSERT_EQ(w.lst1->count(), w.LastImport.messages.size());
    EXPECT_EQ(w.lst1->findItems(QStringLiteral("Ошибка:строка ОТКАЗ"), Qt::MatchStartsWith).size(), 1);
    // A plain delegate works out the size each item would need by itself, to compare with the
    // common size the list gives it.
    QStyledItemDelegate plain;
    QStyleOptionViewItem option;
    option.initFrom(w.lst1);
    // initFrom takes over the font metrics but not the view item's font, so it is set separately.
    option.font = w.lst1->font();
    for (int i = 0; i < w.lst1->count(); ++i) {
        QListWidgetItem *item = w.lst1->item(i);
        EXPECT_FALSE(item->text().contains(QLatin1Char('\n'))) << i;
        const QSize need = plain.sizeHint(option, w.lst1->model()->index(i, 0));
        const QRect shown = w.lst1->visualItemRect(item);
        EXPECT_GE(shown.width(), need.width()) << i << " " << item->text().toStdString();
        EXPECT_GE(shown.height(), need.height()) << i;
    }
}

// The child of DbUtils.KilledImportKeepsWhatItCommitted: imports 2,000 lines
// and stops to be killed at line 1,250, with 249 lines written since the
// last commit.
TEST(ImportChild, FreeTextImportUntilBlocked)
{
    if (!ChildRun(QStringLiteral("txt")))
        GTEST_SKIP() << "run as a child by DbUtils.KilledImportKeepsWhatItCommitted";
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("child"));
    TxtImportHooks hooks;
    hooks.committed = [](int n) { ReportCommitted(n); };
    hooks.progress = [](int i) {
        if (i == 1250)
            BlockUntilKilled();
        return true;
    };
    ImportTxtLines(db, RentLines(2000), QDate::currentDate(), true, hooks);
    FAIL() << "the import was not stopped";
}

// Killed in the middle, the import leaves exactly the lines it had
// committed (after lines 1, 501 and 1001), and their seen numbers.
TEST_F(DbUtils, KilledImportKeepsWhatItCommitted)
{
    QString log;
    // Runs the test above in a child process and returns the last line count the child reported as
    // committed.
    const int committed = InterruptChild(QStringLiteral("ImportChild.FreeTextImportUntilBlocked"), QStringLiteral("txt"),
                                         QString(), &log);
    ASSERT_EQ(committed, 1001) << log.toStdString();
    EXPECT_EQ(count("select count(*) from INET"), 1001);
    EXPECT_EQ(scalar("select MSG from INET order by ID desc rows 1").toString(),
              QStringLiteral("Сдам квартиру номер 1000, тел. 0671007000"));
    // The seen numbers of those lines (phones with "000" are none).
    EXPECT_EQ(count("select count(*) from DUPLICAT"), 857);
}

// Closing the window while it imports stops the import after a commit; the
// window goes once the import has ended and the lines written stay.
TEST_F(DbUtils, ClosingTheWindowDuringAnImportKeepsItsLines)
{
    // Made with new because the window deletes itself after closing; the QPointer shows when that
    // has happened.
    auto *w = new TfImportTXT;
    fImportTXT = w;
    QPointer<TfImportTXT> alive(w);
    w->show();
    w->d1->setDate(QDate::currentDate());
    w->ar->setChecked(true);
    w->memo1->setPlainText(RentLines(1200).join(QLatin1Char('\n')));
    // Closed at the bar's first step past line 700 (it moves in steps).
    bool refusedWhileRunning = false;
    int closedAt = 0;
    QObject::connect(w->ProgressBar1, &QProgressBar::valueChanged, w, [&](int v) {
        if (v < 700 || closedAt)
            return;
        // Remembered before closing, so that later steps of the bar do not close the window again.
        closedAt = v;
        w->close();
        refusedWhileRunning = alive && w->isVisible() && w->Running();
    });
    w->SpeedButton1Click();
    EXPECT_TRUE(refusedWhileRunning);
    ASSERT_GE(closedAt, 700);
    ASSERT_LT(closedAt, 1200);
    // Copied while the window still exists: its deletion is only posted, and the next line carries
    // it out, since no event loop runs here to do so.
    const TxtImportResult r = w->LastImport;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(fImportTXT, nullptr);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.done, closedAt);
    // The stop commits what was written so far, even between two regular commits, so lines done,
    // lines committed and rows in the table all agree.
    EXPECT_EQ(r.committed, closedAt);
    EXPECT_EQ(count("select count(*) from INET"), closedAt);
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fShowMessage"));
}
