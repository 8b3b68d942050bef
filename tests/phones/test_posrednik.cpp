// The intermediaries' numbers: the table, the paste import with its upload,
// the list window's search, deletions and comment, and the export.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "phones/telposrednik.h"
#include "platform/scratch.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QTableView>

namespace {

// A pasted line and the form in which it should be stored, both as UTF-8.
struct NormCase {
    const char *line;
    const char *stored;
};

// The length that decides on "+7" is taken after control characters are trimmed but before spaces
// and dashes go. "89161234567" has 11 characters and starts with 8, so the 8 becomes "+7"; "8 916
// 123-45-67" has 15 and only loses its separators.
const NormCase kNormCases[] = {
    // The four forms of one kind of number.
    {"89161234567", "+79161234567"},
    {"8 916 123-45-67", "89161234567"},     // longer than 11 before cleaning: keeps its "8"
    {"+380501234567", "0501234567"},
    {"0501234567", "0501234567"},
    // Control characters around the line go before the length test.
    {"\t 89161234567 \r", "+79161234567"},
    {"+7 916 123 45 67", "+79161234567"},
    {"050+38123", "050123"},                // "+38" inside the line goes too
    {"8916123456", "8916123456"},           // ten characters: left alone
    {"891612345678", "891612345678"},       // twelve characters: left alone
    {"(050) 123-45-67", "(050)1234567"},    // no check of digits follows
    {"", ""},
    {"   \t", ""},
    {" - - ", ""},                          // nothing left: not a number
};

} // namespace

TEST(PosrednikNumbers, NormalisationOfPastedLines)
{
    for (const NormCase &c : kNormCases)
        EXPECT_EQ(NormalizePosrednikPhone(QString::fromUtf8(c.line)), QString::fromUtf8(c.stored)) << c.line;
}

TEST(PosrednikNumbers, ListFileHoldsThePastedLinesAsWindows1251)
{
    // An empty line stays in the file as a bare CRLF, and the last line also ends with one. The
    // four bytes at the end are "Иван" in Windows-1251.
    EXPECT_EQ(PosrednikListBytes({QStringLiteral("8 916 123-45-67"), QString(), QStringLiteral("Иван")}),
              QByteArray("8 916 123-45-67\r\n\r\n\xC8\xE2\xE0\xED\r\n"));
}

// Gives the tests the posrednik table and helpers to fill it, read it and run an import. No main
// form is created here, so tests that need one make it themselves and leave it in form.
class Posrednik : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        SNUM = QStringLiteral("A1B2C3");
        VersionText = QStringLiteral("1.0.0.1");
    }

    void TearDown() override
    {
        // Windows are found by class name because the tests don't keep track of each one they
        // open. QPointer becomes null if deleting one window takes another with it, so no window
        // is deleted twice.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("TfTelPosrednik") || w->inherits("TfUtil3") || w->inherits("TfUtil4"))
                windows << w;
        qDeleteAll(windows);
        // The main form goes after the windows and before the database.
        delete form;
        form = nullptr;
        DbTest::TearDown();
    }

    // Without a valid date the column is left out of the insert, so that the table fills in
    // dateinp itself; passing an empty value would not test that.
    void add(const QString &tel, const QString &komm = QString(), const QDateTime &at = QDateTime())
    {
        if (at.isValid())
            sql("insert into posrednik (tel, komm, dateinp) values (?, ?, ?)", {tel, komm, at});
        else
            sql("insert into posrednik (tel, komm) values (?, ?)", {tel, komm});
    }

    // Sorted by number so that whole lists can be compared; in the expected lists "+" comes before
    // the digits.
    QStringList listed()
    {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select tel from posrednik order by tel"));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // Pastes text into a new import window and starts the import. The window
    // closes itself when done; it stays readable until events are processed.
    QPointer<TfUtil3> import(const QString &text)
    {
        // The first click takes the text from the clipboard and the second runs the import. The
        // QPointer returned lets a test read the results and later see that the window is gone.
        auto *w = new TfUtil3;
        w->show();
        QApplication::clipboard()->setText(text);
        w->SpeedButton1Click();
        w->BitBtn1Click();
        return w;
    }

    // Splits the text of a box with the same helper the service code offers, so the tests need not
    // care about line ends.
    QStringList lines(const QPlainTextEdit *box) { return svc::SplitLines(box->toPlainText()); }

    TfTelPosrednik *openList()
    {
        auto *w = new TfTelPosrednik;
        w->show();
        return w;
    }

    TMainForm *form = nullptr;
};

TEST_F(Posrednik, TableListsANumberOnceAndFillsTheOtherColumns)
{
    // Two seconds of slack on either side keep small differences between the clock read here and
    // the time stored by the table from failing the test.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    // The advertisement browsers add a number with TEL alone.
    sql("insert into POSREDNIK(tel) values(?)", {QStringLiteral("0501112233")});
    QSqlQuery q(dm1->inData);
    // Run directly on the query because the insert is meant to fail: the number is already listed,
    // and the count after it must still be 1.
    EXPECT_FALSE(q.exec("insert into POSREDNIK(tel) values('0501112233')"));
    EXPECT_EQ(scalar("select count(*) from posrednik").toInt(), 1);
    EXPECT_EQ(scalar("select komm from posrednik").toString(), QString());
    const QDateTime at = scalar("select dateinp from posrednik").toDateTime();
    EXPECT_GE(at, before);
    EXPECT_LE(at, QDateTime::currentDateTime().addSecs(2));
    // Longer than the column: refused, not cut.
    EXPECT_FALSE(q.exec("insert into POSREDNIK(tel) values('123456789012345678901')"));
}

TEST_F(Posrednik, ImportOfTheFourFormsStoresListsAndUploads)
{
    FakeService fake;
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/user_upload_phone.php"), QByteArray());
    MainForm = form = new TMainForm;
    // A number put in beforehand shows whether the import touches this list; it must be the only
    // entry afterwards.
    form->mTelPosrAdd.Lines << QStringLiteral("0670000000");

    const QString pasted = QStringLiteral("89161234567\r\n8 916 123-45-67\r\n+380501234567\r\n0501234567\r\n");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    QPointer<TfUtil3> w = import(pasted);
    // The window has asked to be closed by now, but its deletion waits for the event queue, so its
    // boxes and labels can still be read.
    ASSERT_TRUE(w);

    // Three rows come from four lines, because "+380501234567" and "0501234567" both become
    // "0501234567".
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("+79161234567"), QStringLiteral("0501234567"),
                                     QStringLiteral("89161234567")}));
    EXPECT_GE(scalar("select min(dateinp) from posrednik").toDateTime(), before);
    // The fourth form is the third one again: not added.
    EXPECT_EQ(lines(w->re2), QStringList{QStringLiteral("0501234567")});
    EXPECT_EQ(w->Label6->text(), QStringLiteral("Кол-во: 1"));
    // All four pasted lines are counted, the repeated one included; the line break at the end of
    // the text adds no fifth.
    EXPECT_EQ(w->Label5->text(), QStringLiteral("Кол-во: 4"));
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Импортирование завершено.")});
    // Imported numbers are not added to the list sent at exit.
    EXPECT_EQ(form->mTelPosrAdd.Lines, QStringList{QStringLiteral("0670000000")});

    // One upload of the lines as pasted, as the file part "data".
    ASSERT_EQ(fake.count(), 1);
    const FakeRequest r = fake.last(QStringLiteral("/user_upload_phone.php"));
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.header("User-Agent"), QByteArray("Riradadi"));
    const FakePart *data = r.part(QStringLiteral("data"));
    // Stops the test if the part is missing, as the checks below use the pointer.
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->isFile);
    EXPECT_EQ(data->fileName, QStringLiteral("A1B2C3.zev"));
    EXPECT_EQ(data->contentType, QStringLiteral("application/octet-stream"));
    // The upload carries the text as it was pasted, with spaces, dashes and "+38" still in place,
    // not the forms stored in the table.
    EXPECT_EQ(data->bytes, QByteArray("89161234567\r\n8 916 123-45-67\r\n+380501234567\r\n0501234567\r\n"));
    // No list file is left behind (the mark this program holds in Tmp while
    // it runs is all there is).
    EXPECT_EQ(QDir(dir + QStringLiteral("Tmp")).entryList(QDir::Files),
              QStringList{QStringLiteral("velmora-") + scratch::RunName() + QStringLiteral(".run")});

    // The window closed itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletion is normally left to the event loop. With the queue flushed by hand, the
    // QPointer shows that the window really was destroyed.
    EXPECT_FALSE(w);
}

TEST_F(Posrednik, ImportCommitsWhatItStored)
{
    FakeService fake;
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/user_upload_phone.php"), QByteArray());
    // Another change left the shared transaction open.
    dm1->IBTransaction.StartTransaction();
    import(QStringLiteral("0501234567\n0502345678\n"));
    // The import has to commit even though the transaction was already open when it began. Left
    // open, the new rows would stay invisible to other connections.
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());

    // A second connection sees the numbers.
    {
        // The connection and its query live in their own block because Qt requires both to be gone
        // before removeDatabase() is called for that name.
        QSqlDatabase other = dm1->CloneConnection(QStringLiteral("posrednik_reader"));
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("select count(*) from posrednik"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 2);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("posrednik_reader"));
}

TEST_F(Posrednik, NumberAlreadyListedKeepsItsRow)
{
    // A date far from today, so that a row replaced or stamped again by the import would be
    // noticed.
    const QDateTime old(QDate(2020, 5, 1), QTime(10, 0));
    add(QStringLiteral("0501234567"), QStringLiteral("агент Ира"), old);
    QPointer<TfUtil3> w = import(QStringLiteral("+380501234567\n0671234567"));

    EXPECT_EQ(listed(), (QStringList{QStringLiteral("0501234567"), QStringLiteral("0671234567")}));
    EXPECT_EQ(scalar("select komm from posrednik where tel='0501234567'").toString(), QStringLiteral("агент Ира"));
    EXPECT_EQ(scalar("select dateinp from posrednik where tel='0501234567'").toDateTime(), old);
    // The repeat is listed in its stored form, without the "+38" it was pasted with. Only the
    // number that was really inserted appears in LastImport.added.
    EXPECT_EQ(lines(w->re2), QStringList{QStringLiteral("0501234567")});
    EXPECT_EQ(w->LastImport.added, QStringList{QStringLiteral("0671234567")});
}

TEST_F(Posrednik, UploadOnlyForMoreThanTwoPastedLines)
{
    FakeService fake;
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/user_upload_phone.php"), QStringLiteral("ok"));

    import(QStringLiteral("0501111111\n0502222222\n"));
    EXPECT_EQ(listed().size(), 2);
    // Two lines stay under the limit, and the line break after the second does not make a third.
    EXPECT_EQ(fake.count(), 0);

    // Three lines, one of them empty: uploaded, the empty line included.
    import(QStringLiteral("0503333333\n\n0504444444"));
    // The limit looks at pasted lines, not at numbers: this paste holds only two numbers, yet its
    // blank line makes three and the list is sent.
    EXPECT_EQ(listed().size(), 4);
    ASSERT_EQ(fake.count(), 1);
    EXPECT_EQ(fake.last().part(QStringLiteral("data"))->bytes, QByteArray("0503333333\r\n\r\n0504444444\r\n"));
}

TEST_F(Posrednik, FailedUploadIsReportedAndLeavesNoFile)
{
    FakeService fake;
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/user_upload_phone.php"), QStringLiteral("error"), 500);

    QPointer<TfUtil3> w = import(QStringLiteral("0501111111\n0502222222\n0503333333"));
    // The upload error comes first and the completion message after it: a failed upload does not
    // stop the import from finishing.
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Error);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("список не отправлен на сервер")));
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("500")));
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Импортирование завершено."));
    // The numbers are stored all the same, and the list file is gone.
    EXPECT_EQ(listed().size(), 3);
    EXPECT_FALSE(w->LastUpload.ok);
    EXPECT_FALSE(QFile::exists(PosrednikListFile()));

    // No service at all: reported too.
    ui->messages.clear();
    {
        // The service lives only inside this block. Afterwards ServerUrl points to an address
        // where nothing answers, which gives a failed connection instead of an error reply.
        FakeService gone;
        ServerUrl = gone.url();
    }
    import(QStringLiteral("0504444444\n0505555555\n0506666666"));
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("Нет связи с сервером")));
    EXPECT_FALSE(QFile::exists(PosrednikListFile()));
}

TEST_F(Posrednik, ImportOfSeveralHundredLines)
{
    FakeService fake;
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/user_upload_phone.php"), QByteArray());
    add(QStringLiteral("0500000007"));

    QStringList pasted;
    // Every fourth number is written as "8 050 000-0008". That is longer than 11 characters before
    // cleaning, so it keeps its 8 and is stored as "80500000008". The other 300 are plain
    // ten-digit numbers.
    for (int i = 0; i < 400; ++i)
        pasted << (i % 4 == 0 ? QStringLiteral("8 050 000-%1").arg(i, 4, 10, QLatin1Char('0'))
                              : QStringLiteral("050000%1").arg(i, 4, 10, QLatin1Char('0')));
    pasted << QStringLiteral("0500000001") << QString() << QStringLiteral("  ");   // a repeat, blanks
    QPointer<TfUtil3> w = import(pasted.join(QStringLiteral("\r\n")));

    // 400 numbers, "0500000007" already listed, "0500000001" pasted twice.
    EXPECT_EQ(scalar("select count(*) from posrednik").toInt(), 400);
    // The 400 generated numbers are all different, and "0500000007" was in the table beforehand,
    // so 399 are new. The two blank lines count neither as added nor as repeated.
    EXPECT_EQ(w->LastImport.added.size(), 399);
    EXPECT_EQ(lines(w->re2), (QStringList{QStringLiteral("0500000007"), QStringLiteral("0500000001")}));
    EXPECT_EQ(w->Label6->text(), QStringLiteral("Кол-во: 2"));
    EXPECT_EQ(scalar("select count(*) from posrednik where tel='80500000008'").toInt(), 1);
    // However long the list, it goes out in a single request.
    EXPECT_EQ(fake.count(), 1);
    EXPECT_TRUE(w->Panel15->isHidden());
}

TEST_F(Posrednik, ImportedNumbersHideTheirAdvertisements)
{
    FakeService fake;
    ServerUrl = fake.url();
    fake.route(QStringLiteral("/user_upload_phone.php"), QByteArray());
    // Each row is an advertisement's id followed by its four numbers. The third one matches only
    // through its last number, and only once "+38" has been removed from the pasted line.
    const char *ads[][5] = {
        {"1", "89161234567", "", "", ""},        // the number as pasted: not the one stored
        {"2", "+79161234567", "", "", ""},
        {"3", "0671111111", "", "", "0501234567"},
        {"4", "0672222222", "0503333333", "", ""},
    };
    for (const auto &a : ads)
        sql("insert into inet (id, tel1, tel2, tel3, tel4) values (?, ?, ?, ?, ?)",
            {QString::fromLatin1(a[0]).toInt(), QString::fromLatin1(a[1]), QString::fromLatin1(a[2]),
             QString::fromLatin1(a[3]), QString::fromLatin1(a[4])});
    import(QStringLiteral("89161234567\n+380501234567\n"));

    QSqlQuery q(dm1->inData);
    // A match in any of the four columns hides the advertisement. Empty columns match nothing
    // because blank lines are not stored as numbers. Advertisement 1 stays visible, since
    // "89161234567" was stored as "+79161234567".
    Exec(q, QStringLiteral("select id from inet x where not exists (select 1 from POSREDNIK p where p.TEL = x.TEL1 "
                           "or p.TEL = x.TEL2 or p.TEL = x.TEL3 or p.TEL = x.TEL4) order by id"));
    QList<int> shown;
    while (q.next())
        shown << q.value(0).toInt();
    EXPECT_EQ(shown, (QList<int>{1, 4}));
}

TEST_F(Posrednik, ListWindowOpensWithEveryRowAndSearches)
{
    // The row "1" is special: the list shows it on opening, but searches leave it out. The last
    // number added here contains "%" and a backslash to try characters that SQL patterns treat
    // specially.
    add(QStringLiteral("1"));
    add(QStringLiteral("0501234567"), QStringLiteral("агент"));
    add(QStringLiteral("0671234567"));
    add(QStringLiteral("+79161234567"));
    add(QStringLiteral("050%12\\34"));
    TfTelPosrednik *w = openList();

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Телефоны посредников (формируется в ручную пользоватем)"));
    EXPECT_EQ(w->RowCount(), 5);
    EXPECT_EQ(w->Label1->text(), QStringLiteral("5"));
    // The list is ordered by number, so it stands on "+79161234567" although that was added
    // fourth.
    EXPECT_EQ(w->CurrentTel(), QStringLiteral("+79161234567"));
    QAbstractItemModel *m = w->dxDBGrid5->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Телефон"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Комментарий"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Дата"));
    EXPECT_GE(w->dxDBGrid5->columnWidth(0), 100);
    EXPECT_GE(w->dxDBGrid5->columnWidth(2), 100);
    EXPECT_GE(w->width(), 500);

    // An empty search lists all but "1", and the count drops with it.
    w->SpeedButton1Click();
    EXPECT_EQ(w->RowCount(), 4);
    EXPECT_EQ(w->Label1->text(), QStringLiteral("4"));

    // Each text is looked up anywhere in the number. "1" occurs in all five rows but finds 4, as
    // the row "1" is left out. "05_1" would match "0501234567" if "_" were a wildcard; taken
    // literally it finds nothing.
    struct Search {
        QString text;
        int rows;
    } searches[] = {
        {QStringLiteral("1234567"), 3},
        {QStringLiteral("067"), 1},
        {QStringLiteral("1\" or \"1\"=\"1"), 0},
        {QStringLiteral("1' or '1'='1"), 0},
        {QStringLiteral("0501234567 but much longer than any number"), 0},
        {QStringLiteral("1"), 4},
        // "%", "_" and "\\" are taken as typed, not as patterns.
        {QStringLiteral("_"), 0},
        {QStringLiteral("%"), 1},
        {QStringLiteral("0%1"), 1},
        {QStringLiteral("05_1"), 0},
        {QStringLiteral("2\\3"), 1},
        {QStringLiteral("\\"), 1},
        {QString(300, QLatin1Char('%')), 0},
    };
    for (const Search &s : searches) {
        w->eTel->setText(s.text);
        w->SpeedButton1Click();
        EXPECT_EQ(w->RowCount(), s.rows) << s.text.toStdString();
        EXPECT_EQ(w->Label1->text(), QString::number(s.rows)) << s.text.toStdString();
    }
    // No message box appeared, so neither the quotes nor the 300-character text led to a reported
    // error, and the table still holds its five rows.
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(scalar("select count(*) from posrednik").toInt(), 5);
}

TEST_F(Posrednik, DeleteOneNumberAsksAndMovesOn)
{
    TfTelPosrednik *w = openList();
    // An empty list: it says what to select.
    w->sbDelClick();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Выберите в списке телефон")));
    ui->messages.clear();
    // The window loaded an empty table, so it is replaced by a new one after the four numbers are
    // added.
    delete w;
    for (const char *t : {"0501111111", "0502222222", "0503333333", "0504444444"})
        add(QString::fromLatin1(t));
    w = openList();

    // No: nothing happens.
    ui->answers << QMessageBox::No;
    // The list stands on its first row, so the question must name "0501111111".
    w->sbDelClick();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("Вы точно хотите удалить телефон 0501111111 из посредников?"));
    EXPECT_EQ(listed().size(), 4);

    // Yes: gone, and the list stands on the row that followed.
    ui->answers << QMessageBox::Yes;
    w->sbDelClick();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("0502222222"), QStringLiteral("0503333333"),
                                     QStringLiteral("0504444444")}));
    EXPECT_EQ(w->CurrentTel(), QStringLiteral("0502222222"));
    // The deletion is committed at once and leaves no transaction open.
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());

    // The last row: the list goes back to its first row.
    ASSERT_TRUE(w->Locate(QStringLiteral("0504444444")));
    ui->answers << QMessageBox::Yes;
    w->sbDelClick();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("0502222222"), QStringLiteral("0503333333")}));
    // No row followed the deleted one, so the first of the two remaining rows becomes current.
    EXPECT_EQ(w->CurrentTel(), QStringLiteral("0502222222"));

    // A search stays in force after a deletion.
    add(QStringLiteral("0671111111"));
    add(QStringLiteral("0672222222"));
    w->eTel->setText(QStringLiteral("067"));
    w->SpeedButton1Click();
    // The search lists the two "067" numbers and stands on the first. After the deletion one of
    // them is left in the window, while the table still holds three numbers.
    ui->answers << QMessageBox::Yes;
    w->sbDelClick();
    EXPECT_EQ(w->RowCount(), 1);
    EXPECT_EQ(w->CurrentTel(), QStringLiteral("0672222222"));
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(Posrednik, DeleteAllAsksFirst)
{
    add(QStringLiteral("0501111111"));
    add(QStringLiteral("0502222222"));
    TfTelPosrednik *w = openList();
    ui->answers << QMessageBox::No;
    w->SpeedButton2Click();
    EXPECT_EQ(listed().size(), 2);
    // The wording differs from the question about one number, so the agent can tell that the whole
    // list is at stake.
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить ВСЕ телефоны посредников?"));

    ui->answers << QMessageBox::Yes;
    w->SpeedButton2Click();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(w->RowCount(), 0);
    // With nothing listed there is nothing to ask about: it says what to select.
    w->sbDelClick();
    // Two questions, one answered No and one Yes, and then the hint: three messages in all.
    ASSERT_EQ(ui->messages.size(), 3);
    EXPECT_TRUE(ui->messages.last().text.startsWith(QStringLiteral("Выберите в списке телефон")));
}

TEST_F(Posrednik, CommentKeepsWhatTheAgentTyped)
{
    add(QStringLiteral("0501111111"), QStringLiteral("старый"));
    add(QStringLiteral("0502222222"));
    add(QStringLiteral("1234"));
    TfTelPosrednik *w = openList();
    ASSERT_TRUE(w->Locate(QStringLiteral("0502222222")));

    // Quotes, a comment mark and a semicolon have to be stored as plain text. At 41 characters it
    // fits the limit of 50, so nothing is cut.
    const QString typed = QStringLiteral("АН \"Дом\", 'Ира' -- ; drop table posrednik");
    // Runs while N3Click() is waiting for the dialog. It presses the dialog's own button and
    // passes on the dialog's result, so the caller sees what it would after a real click.
    ui->dialogs << [&](QDialog *d) {
        auto *dlg = qobject_cast<TfTelPosrednikEdit *>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Комментарий"));
        EXPECT_EQ(dlg->lTEL->text(), QStringLiteral("0502222222"));
        EXPECT_EQ(dlg->komm->text(), QString());
        EXPECT_EQ(dlg->komm->maxLength(), 50);
        dlg->komm->setText(typed);
        dlg->BitBtn1Click();
        return dlg->result();
    };
    w->N3Click();
    EXPECT_EQ(scalar("select komm from posrednik where tel='0502222222'").toString(), typed);
    // The other number keeps its old comment, which shows that the update was limited to the
    // selected one.
    EXPECT_EQ(scalar("select komm from posrednik where tel='0501111111'").toString(), QStringLiteral("старый"));
    // The list shows it, standing on the same number.
    EXPECT_EQ(w->CurrentTel(), QStringLiteral("0502222222"));
    EXPECT_EQ(w->CurrentKomm(), typed);
    EXPECT_TRUE(ui->messages.isEmpty());

    // Numbers shorter than five characters get no comment.
    ASSERT_TRUE(w->Locate(QStringLiteral("1234")));
    w->N3Click();
    // Still one dialog in total, the earlier one: for "1234" none was opened.
    EXPECT_EQ(ui->dialogNames.size(), 1);
    // The dialog is also used directly, without the list window, to show that it refuses a short
    // number itself and not only through the caller's check.
    TfTelPosrednikEdit dlg;
    dlg.lTEL->setText(QStringLiteral("1234"));
    dlg.komm->setText(QStringLiteral("x"));
    dlg.BitBtn1Click();
    EXPECT_EQ(scalar("select komm from posrednik where tel='1234'").toString(), QString());
}

TEST_F(Posrednik, PhoneCheckOfTheCurrentNumber)
{
    add(QStringLiteral("0501111111"));
    TfTelPosrednik *w = openList();
    QStringList asked;
    // The hook is global and the lambda holds a reference to a local list, so it is reset right
    // after the click and cannot be called once that list is gone.
    PosrednikPhoneCheck = [&](const QString &tel) { asked << tel; };
    w->N1Click();
    PosrednikPhoneCheck = nullptr;
    EXPECT_EQ(asked, QStringList{QStringLiteral("0501111111")});
}

TEST_F(Posrednik, ExportListsEveryNumber)
{
    add(QStringLiteral("0501111111"));
    add(QStringLiteral("+79161234567"));
    auto *w = new TfUtil4;
    w->show();
    w->BitBtn1Click();
    QStringList got = lines(w->re1);
    // The order of the export is not part of this test, so the lines are sorted before they are
    // compared.
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("+79161234567"), QStringLiteral("0501111111")}));
    EXPECT_EQ(w->Label5->text(), QStringLiteral("Кол-во: 2"));
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Экспорт завершен.")});
    w->SpeedButton1Click();
    // The button copies the text exactly as it stands in the box, in its unsorted order.
    EXPECT_EQ(QApplication::clipboard()->text(), w->re1->toPlainText());
}

TEST_F(Posrednik, WindowsAsMdiChildren)
{
    add(QStringLiteral("0501111111"));
    // The main window's list of added numbers; the window itself is not
    // shown (that would run the start-up).
    MainForm = form = new TMainForm;
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    // The frame is set to delete itself on close, so a QPointer to it shows whether a window
    // really closed or was only hidden.
    auto addChild = [&](QWidget *w) {
        QMdiSubWindow *sub = area.addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        return sub;
    };

    // Each window loads itself when shown and stands in the top left corner.
    auto *list = new TfTelPosrednik;
    QPointer<QMdiSubWindow> listSub = addChild(list);
    listSub->move(40, 40);
    listSub->show();
    // The frame was moved to (40, 40) before being shown, so only the window's own handling on
    // show can have brought it back to the corner.
    EXPECT_EQ(listSub->pos(), QPoint(0, 0));
    EXPECT_EQ(list->RowCount(), 1);
    EXPECT_EQ(list->Label1->text(), QStringLiteral("1"));

    // The import closes its frame when done.
    auto *imp = new TfUtil3;
    QPointer<QMdiSubWindow> impSub = addChild(imp);
    impSub->show();
    QApplication::clipboard()->setText(QStringLiteral("0502222222"));
    imp->SpeedButton1Click();
    imp->BitBtn1Click();
    // No event loop runs in the test, so pending deletions are carried out here. The import's
    // frame must be gone and the list's frame must remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(impSub);
    EXPECT_TRUE(listSub);
    EXPECT_TRUE(form->mTelPosrAdd.Lines.isEmpty());

    listSub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(listSub);
    // The global pointer must be cleared when the window is destroyed, or later code would use a
    // deleted window.
    EXPECT_EQ(fTelPosrednik, nullptr);
}
