// The complaints board and the web search of a number: the complaint sent
// and the inputs emptied, the key filter, the search address, and the
// intermediaries' insert with its report.
#include "app/dm000.h"
#include "app/globals.h"
#include "phones/badtel.h"
#include "platform/webview.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

namespace {

// Points the program's global service address at a local fake, so that tests can read back the
// requests the windows send. Both service pages answer "ok" by default; a test that needs a
// failure sets its own route.
class BadTel : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = QStringLiteral("S1");
        VersionText = QStringLiteral("1.0.0.1");
        fake.route(QStringLiteral("/inet_info/bad_msg.php"), QStringLiteral("ok"));
        fake.route(QStringLiteral("/inet_info/ins09user.php"), QStringLiteral("ok"));
    }
    // Picks the loads of the complaints board out of the recorded external calls. Comparing the
    // number before and after an action shows whether the board was loaded again.
    QStringList boardLoads() const
    {
        QStringList out;
        for (const ExternalCall &c : ui->external)
            if (c.target.contains(QLatin1String("/inet_info/bad_tel_zo.php")))
                out << c.target;
        return out;
    }
    FakeService fake;
};

} // namespace

TEST_F(BadTel, ComplaintIsSentCleanedAndTheInputsEmptied)
{
    auto *w = new TfBadTelZO;
    // The QPointer turns null if the window is destroyed along the way. The delete at the end then
    // does nothing, where a plain pointer would be deleted twice.
    QPointer<TfBadTelZO> guard(w);
    w->show();
    QApplication::processEvents();
    ASSERT_EQ(boardLoads().size(), 1);
    EXPECT_EQ(boardLoads().first(), ServerUrl + QStringLiteral("/inet_info/bad_tel_zo.php?SNUM=S1&v=1.0.0.1"));

    w->Tel1->setText(QStringLiteral("79161234567"));
    // The blanks and quotes around the word are there to be removed: the service must receive the
    // bare word, as checked on the request below.
    w->msg->setCurrentText(QStringLiteral(" 'грубят' "));

    // Not confirmed: a message and no request.
    w->BitBtn1Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Подтвердите достоверность информации.")});
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/bad_msg.php")), 0);

    w->cbPravda->setChecked(true);
    w->BitBtn1Click();
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/bad_msg.php")), 1);
    const FakeRequest r = fake.last(QStringLiteral("/inet_info/bad_msg.php"));
    EXPECT_EQ(r.query(QStringLiteral("TEL1")), QStringLiteral("79161234567"));
    // An empty second number is still sent as a parameter. This check tells an empty TEL2 from one
    // left out of the request.
    EXPECT_TRUE(r.hasQuery(QStringLiteral("TEL2")));
    EXPECT_EQ(r.query(QStringLiteral("TEL2")), QString());
    EXPECT_EQ(r.query(QStringLiteral("TEL3")), QString());
    EXPECT_EQ(r.query(QStringLiteral("SNUM")), QStringLiteral("S1"));
    EXPECT_EQ(r.query(QStringLiteral("v")), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(r.query(QStringLiteral("text")), QStringLiteral("грубят"));
    EXPECT_EQ(boardLoads().size(), 2);   // the page refreshed
    EXPECT_TRUE(w->Tel1->text().isEmpty());
    EXPECT_TRUE(w->msg->currentText().isEmpty());
    // Clearing the tick matters as much as clearing the texts: the next complaint has to be
    // confirmed anew.
    EXPECT_FALSE(w->cbPravda->isChecked());

    // A second click sends nothing until the inputs are filled again.
    w->BitBtn1Click();
    // The fake counts requests from the start of the test, so an unchanged 1 means that the second
    // click sent nothing.
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/bad_msg.php")), 1);
    delete guard.data();
}

// Each case breaks one condition and meets the others: five digits where six are the minimum, then
// a full number with no text. The tick is set beforehand so that the confirmation message does not
// come first.
TEST_F(BadTel, ComplaintNeedsANumberAndAText)
{
    TfBadTelZO w;
    w.cbPravda->setChecked(true);
    // Nothing is sent; the agent is told what to type.
    struct Case { const char *tel; const char *text; const char *told; } cases[] = {
        {"12345", "грубят", "Введите телефон (не менее 6 цифр) в первое поле."},
        {"0501234567", "", "Введите или выберите текст жалобы."}};
    for (const Case &c : cases) {
        w.Tel1->setText(QString::fromUtf8(c.tel));
        w.msg->setCurrentText(QString::fromUtf8(c.text));
        w.BitBtn1Click();
        // Reads the latest message. With none shown the index is -1, for which value() returns an
        // empty string, so the comparison fails cleanly and does not crash.
        EXPECT_EQ(ui->messageTexts().value(ui->messages.size() - 1), QString::fromUtf8(c.told)) << c.tel;
    }
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/bad_msg.php")), 0);
    // One message per case: the window stops at the first thing missing and does not report
    // several at once.
    EXPECT_EQ(ui->messages.size(), 2);
}

TEST_F(BadTel, FailingComplaintIsReportedAndTheInputsKept)
{
    // Replaces the "ok" route from SetUp() with an answer of status 500.
    fake.route(QStringLiteral("/inet_info/bad_msg.php"), QStringLiteral("down"), 500);
    TfBadTelZO w;
    w.Tel1->setText(QStringLiteral("+79161234567"));
    w.msg->setCurrentText(QStringLiteral("развод на деньги"));
    w.cbPravda->setChecked(true);
    w.BitBtn1Click();
    // The "+" reached the service as "+", not as a blank.
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/bad_msg.php")).query(QStringLiteral("TEL1")), QStringLiteral("+79161234567"));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Error);
    // The number and the tick stay after a failure, so the agent can send the complaint again
    // without retyping; the inputs are emptied only after a successful send.
    EXPECT_EQ(w.Tel1->text(), QStringLiteral("+79161234567"));
    EXPECT_TRUE(w.cbPravda->isChecked());
}

TEST_F(BadTel, NumberEditsTakeOnlyDigitsAndPlus)
{
    TfBadTelZO w;
    w.show();
    w.Tel1->setFocus();
    // Of the six keys, "a" and "-" are refused with a message each, which leaves "+791" and two
    // messages.
    QTest::keyClicks(w.Tel1, QStringLiteral("+7a9-1"));
    EXPECT_EQ(w.Tel1->text(), QStringLiteral("+791"));
    EXPECT_EQ(ui->messageTexts(),
              QStringList(2, QStringLiteral("В телефоне доступны только символы +0123456789")));
    // Backspace and Left produce no telephone character, yet the filter has to let them through.
    // Backspace takes off the 1, leaving "+79", and the message count stays at 2.
    QTest::keyClick(w.Tel1, Qt::Key_Backspace);
    QTest::keyClick(w.Tel1, Qt::Key_Left);
    EXPECT_EQ(w.Tel1->text(), QStringLiteral("+79"));
    EXPECT_EQ(ui->messages.size(), 2);
}

TEST(BadTelRules, SearchAddressAndNumbers)
{
    // This test runs without the fixture, so it sets the globals that SearchUrl() reads by itself
    // and clears the address again at the end.
    ServerUrl = QStringLiteral("http://svc");
    SNUM = QStringLiteral("S1");
    EXPECT_EQ(badtel::SearchUrl(QStringLiteral("0501234567"), 42),
              QStringLiteral("http://svc/inet_info/find_tel.php?SNUM=S1&kw=0501234567&ppp=42"));
    const int a = badtel::NextPpp();
    const int b = badtel::NextPpp();
    // Two draws in a row must differ, and both must lie between 0 and 9999.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a >= 0 && a <= 9999 && b >= 0 && b <= 9999);
    for (const char *n : {"0501234567", "9161234567"})
        EXPECT_TRUE(badtel::IsTenDigits(QString::fromLatin1(n))) << n;
    // Besides nine and eleven digits, the list has strings of exactly ten characters that are not
    // all digits, such as "050-123-45" and "+380501234". A check of the length alone would accept
    // them.
    for (const char *n : {"050123456", "05012345678", "050-123-45", "+380501234", "050123456a", ""})
        EXPECT_FALSE(badtel::IsTenDigits(QString::fromLatin1(n))) << n;
    ServerUrl.clear();
}

TEST_F(BadTel, SearchNeedsTenDigitsAndDrawsAFreshPpp)
{
    TfFindTelInet w;
    // Ten characters, the last one a letter: the search must refuse it with an error and open no
    // page.
    w.kw->setText(QStringLiteral("050123456x"));
    w.BitBtn1Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Error);
    EXPECT_EQ(ui->messages.first().text, QStringLiteral("Телефон должен состоять из 10 цифр."));
    EXPECT_TRUE(ui->external.isEmpty());

    w.kw->setText(QStringLiteral("0501234567"));
    w.BitBtn1Click();
    w.BitBtn1Click();
    QApplication::processEvents();
    ASSERT_EQ(ui->external.size(), 2);
    QStringList ppp;
    for (const ExternalCall &c : ui->external) {
        const QUrlQuery q(QUrl(c.target).query());
        EXPECT_EQ(QUrl(c.target).path(), QStringLiteral("/inet_info/find_tel.php"));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("kw")), QStringLiteral("0501234567"));
        ppp << q.queryItemValue(QStringLiteral("ppp"));
    }
    // The same number searched twice gives two different addresses, because each click draws a new
    // ppp.
    EXPECT_NE(ppp[0], ppp[1]);

    // A page that cannot be shown: the search failed.
    ui->externalResult = false;
    w.BitBtn1Click();
    // Events are processed before the message is looked for, as the outcome of opening the page
    // may arrive only through the event loop.
    QApplication::processEvents();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Поиск не удался. Повторите снова."));
}

TEST_F(BadTel, IntermediaryIsCommittedReportedAndNotAddedToTheSessionList)
{
    // Reporting to the service depends on this flag; storing the number in POSREDNIK does not, as
    // the off-line part at the end shows.
    IsOnline = true;
    TfFindTelInet w;
    w.kw->setText(QStringLiteral("050123456"));
    w.SpeedButton1Click();   // nine digits: refused, as the search refuses them
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Телефон должен состоять из 10 цифр.")});
    // Without a path the count covers requests to any page, so a refused number has caused no
    // traffic at all.
    EXPECT_EQ(fake.count(), 0);
    // Emptied so that the comparison of the whole message list below sees just what the next click
    // shows.
    ui->messages.clear();

    w.kw->setText(QStringLiteral("0501234567"));
    w.SpeedButton1Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Телефоны добавлены в \"посредники\"")});
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());   // committed
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POSREDNIK where tel='0501234567' and dateinp is not null")).toInt(), 1);
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/ins09user.php")), 1);
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/ins09user.php")).query(QStringLiteral("T1")), QStringLiteral("0501234567"));
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/ins09user.php")).query(QStringLiteral("SNUM")), QStringLiteral("S1"));

    // Again: already listed, said so, still reported.
    w.SpeedButton1Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Этот телефон уже есть в базе \"посредников\"."));
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/ins09user.php")), 2);

    // Off line: no report.
    IsOnline = false;
    w.kw->setText(QStringLiteral("0679998877"));
    w.SpeedButton1Click();
    EXPECT_EQ(fake.count(QStringLiteral("/inet_info/ins09user.php")), 2);
    // The number is stored although the report was skipped, so working off line loses the report
    // but not the entry.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POSREDNIK where tel='0679998877'")).toInt(), 1);
}

// Both statements of the add fail (the table is gone here; on a server, the
// connection lost between them): the window says so, and the shared
// transaction ends with them, so the next add works on it.
TEST_F(BadTel, AnIntermediaryWhoseLookUpFailsTooLeavesNoTransactionOpen)
{
    IsOnline = false;
    // With the table gone, the insert fails and so does the look-up that would tell whether the
    // number is already listed.
    dm1->ExecDDL(QStringLiteral("DROP TABLE POSREDNIK"));
    TfFindTelInet w;
    w.show();
    w.kw->setText(QStringLiteral("0501234567"));
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Error);
    // Only the first line of the message is fixed here; the text after the line break may vary
    // with the error.
    EXPECT_TRUE(ui->messages.first().text.startsWith(QStringLiteral("Телефон не добавлен в базу посредников.\n")))
        << ui->messages.first().text.toStdString();
    // A transaction left open by the failure would still be there for the next user of the shared
    // transaction object.
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());
    ui->messages.clear();

    dm1->ExecDDL(QStringLiteral("CREATE TABLE POSREDNIK (TEL VARCHAR(20) NOT NULL PRIMARY KEY, "
                                "DATEINP TIMESTAMP, KOMM VARCHAR(200))"));
    // The same window is clicked again without filling in the number, so the field must have kept
    // it through the failure. The add now goes through and ends its transaction like any other.
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Телефоны добавлены в \"посредники\"")});
    EXPECT_FALSE(dm1->IBTransaction.InTransaction());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POSREDNIK where TEL='0501234567'")).toInt(), 1);
}
