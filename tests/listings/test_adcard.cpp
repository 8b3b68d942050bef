// The advertisement cards: loading and saving, the call record of a price
// change, the clipboard number, deletion, the full text and the complaint.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adcard.h"
#include "listings/adcardrules.h"
#include "listings/adcardsutki.h"
#include "listings/adwindows.h"
#include "platform/cp1251.h"
#include "platform/rest.h"
#include "platform/stepcontrols.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/held_keys.h"

#include <QComboBox>
#include <QFile>
#include <QTest>
#include <functional>
#include <memory>
#include <QLabel>
#include "phones/ring.h"
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>

// These checks call the card's text rules directly, with no card and no store; the card tests
// further down meet several of the same rules again through the widgets.
TEST(AdCardRules, StreetClipboardTextAndRequests)
{
    // A street is split at its comma only while the house is empty and a street name stands before
    // the comma. "Ленина, 5" with no house gives "Ленина" and "5"; with house "7" already there it
    // stays whole, and so does ",5", which has no street name. Spaces around both parts go.
    const struct { const char *street, *house, *outStreet, *outHouse; } streets[] = {
        {"Ленина, 5", "", "Ленина", "5"},   {" Ленина ,5/2 ", "", "Ленина", "5/2"}, {"Ленина, 5", "7", "Ленина, 5", "7"},
        {",5", "", ",5", ""},               {"Ленина", "", "Ленина", ""},
    };
    // SplitStreet works in place: s and h are both its input and its result, so each case starts
    // from strings of its own.
    for (const auto &c : streets) {
        QString s = QString::fromUtf8(c.street), h = QString::fromUtf8(c.house);
        adcard::SplitStreet(s, h);
        EXPECT_EQ(s, QString::fromUtf8(c.outStreet)) << c.street;
        EXPECT_EQ(h, QString::fromUtf8(c.outHouse)) << c.street;
    }
    // Everything but the digits is dropped first. Twelve digits starting with 380 lose the 38, so
    // "380501234567" becomes "0501234567"; eleven digits starting with 8 or 7 become +7 and the
    // last ten. Seven digits are no full number and give an empty string.
    const struct { const char *text, *number; } phones[] = {
        {"+38 (050) 123-45-67", "0501234567"}, {"8 916 123-45-67", "+79161234567"}, {"1234567", ""},
        {"7 916 123 45 67", "+79161234567"},   {"380501234567", "0501234567"},     {"тел: 050-123-45-67", "0501234567"},
    };
    for (const auto &c : phones)
        EXPECT_EQ(adcard::ClipboardPhone(QString::fromUtf8(c.text)), QString::fromUtf8(c.number)) << c.text;
    // The result is the index of the first empty number field, here 1, since field 0 is taken. -1
    // stands for two different outcomes: the number is already in one of the fields, or all four
    // are full.
    EXPECT_EQ(adcard::ClipboardTarget("0501", {"0671", "", "", ""}), 1);
    EXPECT_EQ(adcard::ClipboardTarget("0501", {"0671", "0501", "", ""}), -1);
    EXPECT_EQ(adcard::ClipboardTarget("0501", {"1", "2", "3", "4"}), -1);

    // The new price and its currency come first, the old price and the old call date after them;
    // swapping the pairs would still read well but tell the change backwards. The saving test
    // below expects this same text in the KOMM of the call record.
    EXPECT_EQ(adcard::CallRecordText("48000", "дол", "50000", "дол", "01.02.2024", "кв", "Ленина", "5"),
              QStringLiteral("48000дол. Было-50000дол 01.02.2024 кв Ленина 5"));
    // Only the host is kept, and the scheme is always written as http, whether the link came with
    // https or with no scheme.
    EXPECT_EQ(adcard::SiteOf("https://www.olx.ua/obyavlenie/1.html"), QStringLiteral("http://www.olx.ua"));
    EXPECT_EQ(adcard::SiteOf("dom.ria.com"), QStringLiteral("http://dom.ria.com"));
    // A zero area gives an empty string, not "0", and a whole area loses its decimal part.
    EXPECT_EQ(adcard::AreaText(12.0, "12,0"), QStringLiteral("12"));
    EXPECT_EQ(adcard::AreaText(0, "0,0"), QString());
    // The flag says whether a blank price is accepted: " " with true passes and writes 0, "" with
    // false is refused. It does not loosen the rest, so "48000.5" is refused even with true.
    // Starting at -1 shows that the 0 was really written.
    int price = -1;
    EXPECT_TRUE(adcard::ParsePrice(" ", true, price));
    EXPECT_EQ(price, 0);
    EXPECT_FALSE(adcard::ParsePrice("", false, price));
    EXPECT_FALSE(adcard::ParsePrice("48000.5", true, price));
    EXPECT_TRUE(adcard::ParsePrice(" 48000 ", false, price));
    EXPECT_EQ(price, 48000);

    // Both globals are built into the request strings compared below, as SNUM=S and v=V, so they
    // must be set before the requests are made.
    SNUM = QStringLiteral("S");
    VersionText = QStringLiteral("V");
    // The text is escaped as Windows-1251, one byte a letter: "г" is %E3, where UTF-8 would give
    // two escapes. The space becomes "+" and the comma %2C. Empty telephones still keep their
    // parameters.
    EXPECT_EQ(adcard::ComplaintRequest("0501234567", "", "", "грубят, угрожают"),
              QStringLiteral("/inet_info/bad_msg.php?TEL1=0501234567&TEL2=&TEL3=&SNUM=S&v=V&text=%E3%F0%F3%E1%FF%F2%2C+%F3%E3%F0%EE%E6%E0%FE%F2"));
    EXPECT_EQ(adcard::ComplaintText(" a'b \"c\" "), QStringLiteral("ab c"));
    // The link is escaped whole. Left as they are, characters such as "?", "=" or "&" in it could
    // be taken for part of the request's own query.
    EXPECT_EQ(adcard::FullTextRequest("https://x.ua/a?b=1"),
              QStringLiteral("/inet_info/user_get_fullmsg.php?SNUM=S&v=V&LNK=https%3A%2F%2Fx.ua%2Fa%3Fb%3D1"));
}

// Each test stores rows with ad(), drives a card by calling its handlers directly, and reads the
// result back from the table with col(), so what is checked is what was written and not what the
// widgets show.
class AdCard : public DbTest {
protected:
    // Stores one advertisement and returns its id, drawn from the store's generator so that rows
    // made in one test do not collide. Tests rely on the fixed values: price 50000 дол, TEL1 and
    // TEL2 filled, TEL3 and TEL4 left out.
    int ad(const QString &ulica, const QString &dom, const QVariant &dateRing, const QString &table = "INET")
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into %1 (ID, MSG, TEL1, TEL2, PL, ULICA, CENA, VALUTA, DATEINP, PR, AR, RAYON) "
                           "values (?, 'Продам', '0501234567', '0671112233', 'кв', ?, 50000, 'дол', current_timestamp, 1, 0, 'Центр')")
                .arg(table),
            {id, ulica});
        // The house, the call date and the landmark go into INET only. For another table the dom
        // and dateRing arguments have no effect.
        if (table == QLatin1String("INET"))
            sql(QStringLiteral("update INET set DOM=?, DATE_RING=?, ORIENTIR='у рынка' where ID=?"), {dom, dateRing, id});
        return id;
    }
    // Table and column names cannot be bound as parameters, so they are put into the text; the id
    // is bound.
    QVariant col(const QString &table, int id, const QString &c)
    {
        return scalar(QStringLiteral("select %1 from %2 where ID=?").arg(c, table), {id});
    }
};

TEST_F(AdCard, LoadsSplitsSavesAndWritesTheCallRecord)
{
    // The house is left empty and the number put into the street, so that loading the card has
    // something to split. The old call date is needed later for the text of the call record.
    const int a = ad(QStringLiteral("Ленина, 5"), QString(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    TfMsgCard card;
    card.id->setValue(a);
    card.eSrc->setText(QStringLiteral("fClient"));
    card.FormShow();
    EXPECT_EQ(card.street->currentText(), QStringLiteral("Ленина"));
    EXPECT_EQ(card.dom->text(), QStringLiteral("5"));
    EXPECT_EQ(card.cena->text(), QStringLiteral("50000"));
    EXPECT_EQ(card.date_ring_old->text(), QStringLiteral("01.02.2024"));
    EXPECT_EQ(card.lbl8->text(), QStringLiteral("http://"));
    // The price change, 50000 to 48000, and the new call date together lead to the call record;
    // the second card below changes the price without a date and gets none.
    card.cena->setText(QStringLiteral("48000"));
    card.DATE_RING->setValue(QDate(2024, 2, 5));
    // Both kinds of quotes must reach the table unchanged, unlike in a complaint, where
    // ComplaintText strips them.
    card.komm->setPlainText(QStringLiteral("a \"b\" 'c'"));
    card.btnSaveClick();
    ASSERT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(card.result(), QDialog::Accepted);
    EXPECT_EQ(col("INET", a, "ULICA").toString(), QStringLiteral("Ленина"));
    EXPECT_EQ(col("INET", a, "DOM").toString(), QStringLiteral("5"));
    EXPECT_EQ(col("INET", a, "CENA").toInt(), 48000);
    EXPECT_EQ(col("INET", a, "KOMM").toString(), QStringLiteral("a \"b\" 'c'"));
    EXPECT_EQ(col("INET", a, "ORIENTIR").toString(), QStringLiteral("у рынка"));   // kept
    // With exactly one such record, the next query needs no other condition to find it.
    EXPECT_EQ(scalar("select count(*) from RING where ID>1").toInt(), 1);
    const int r = scalar("select ID from RING where ID>1").toInt();
    EXPECT_EQ(col("RING", r, "RERING").toInt(), 0);
    EXPECT_EQ(col("RING", r, "IDMSG").toInt(), a);
    // The record is dated with the call date typed into the card, 5 February, at midnight. The
    // earlier date, 1 February, survives only in the record's text.
    EXPECT_EQ(col("RING", r, "DATEINP").toDateTime(), QDateTime(QDate(2024, 2, 5), QTime(0, 0)));
    EXPECT_EQ(col("RING", r, "KOMM").toString(), QStringLiteral("48000дол. Было-50000дол 01.02.2024 кв Ленина 5"));

    // Without a call date: the change is saved, no call record.
    const int b = ad(QStringLiteral("Садовая"), QStringLiteral("1"), QVariant(QMetaType(QMetaType::QDateTime)));
    TfMsgCard other;
    other.id->setValue(b);
    other.FormShow();
    other.cena->setText(QStringLiteral("1"));
    other.btnSaveClick();
    EXPECT_EQ(col("INET", b, "CENA").toInt(), 1);
    // Still the one record left by the first card.
    EXPECT_EQ(scalar("select count(*) from RING where ID>1").toInt(), 1);

    // A card with id 0 saves nothing.
    TfMsgCard none;
    none.FormShow();
    none.cena->setText(QStringLiteral("5"));
    none.btnSaveClick();
    // 0 is also the value of QDialog::Rejected, so this line shows only that the card was not
    // accepted; Saved() is asked as well.
    EXPECT_EQ(none.result(), 0);
    EXPECT_FALSE(none.Saved());
}

// A key held on a card's district walks its list and reads the district's
// streets once, where it stops: the street list then holds that district's
// streets. The street list clicked right after the keys, before they
// rested, holds them too.
TEST_F(AdCard, AKeyHeldOnTheDistrictReadsItsStreetsOnceWhereItStops)
{
    const RowRestFor rest(1000);   // longer than any gap between the keys
    const QStringList districts = HeldKeyDistricts();
    {
        // The file is closed at the end of this block, so its whole text is on disk before the
        // first card is made.
        QFile f(dir + QStringLiteral("rn.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cp1251::encode(districts.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // The counter runs on through all three tables, so no id repeats. District i gets the single
    // street "Улица i" in each table, which lets a street list tell which district it was read
    // for.
    int id = 9100;
    for (const char *table : {"INET", "INET_BK", "INET_SUTKI"})
        for (int i = 0; i < districts.size(); ++i)
            sql(QStringLiteral("insert into %1 (ID, RAYON, ULICA) values (?, ?, ?)").arg(QLatin1String(table)),
                {++id, districts[i], QStringLiteral("Улица %1").arg(i)});
    // The box holds pointers to the dialog's widgets and a callback into the dialog, so it may be
    // used only while the dialog beside it is alive.
    struct Card {
        std::unique_ptr<QDialog> dialog;
        DistrictBox box;
    };
    const auto adCard = [](TAdCard *c) {
        return Card{std::unique_ptr<QDialog>(c), {c->RAYON, c->street, c->StepReads, [c] { c->RAYONChange(); }}};
    };
    // The cases hold functions, not cards: each card is made in its own turn of the loop, after
    // the district file and the streets are in place, and is destroyed before the next one.
    const struct {
        const char *name;
        std::function<Card()> make;
    } cases[] = {
        {"private", [&] { return adCard(new TfMsgCard); }},
        {"no commission", [&] { return adCard(new TfMsgCardBK); }},
        {"daily rent", [] {
             auto *c = new TfMsgCardSutki;
             return Card{std::unique_ptr<QDialog>(c), {c->RAYON, c->street, c->StepReads, [c] { c->RAYONChange(); }}};
         }},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const Card c = t.make();
        c.dialog->show();
        ExpectStreetsReadOnceWhereKeysStop(c.box, dm1->inData, districts);
    }
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

TEST_F(AdCard, NoCommissionPriceMustBeWholeAndClipboardFillsAFreeNumber)
{
    const int a = ad(QStringLiteral("Ленина, 5"), QString(), QVariant(), QStringLiteral("INET_BK"));
    TfMsgCardBK card;
    card.id->setValue(a);
    card.FormShow();
    EXPECT_EQ(card.street->currentText(), QStringLiteral("Ленина, 5"));   // not split
    card.cena->setText(QStringLiteral("48 000,5"));
    card.btnSaveClick();
    // The refused price leaves the card unaccepted, with one message and the row still at 50000.
    // The same card is then corrected and saved.
    EXPECT_EQ(card.result(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(col("INET_BK", a, "CENA").toInt(), 50000);
    card.cena->setText(QStringLiteral("47000"));
    // ad() fills the first two numbers, so the first free field is TEL3.
    card.SpeedButton5Click(QStringLiteral("+38 (050) 999-88-77"));
    EXPECT_EQ(card.TEL3->text(), QStringLiteral("0509998877"));
    card.SpeedButton5Click(QStringLiteral("050 999 88 77"));   // already there: said, nothing written
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Номер 0509998877 уже есть в карточке."));
    EXPECT_EQ(card.TEL4->text(), QString());
    card.btnSaveClick();
    EXPECT_EQ(col("INET_BK", a, "CENA").toInt(), 47000);
    EXPECT_EQ(col("INET_BK", a, "TEL3").toString(), QStringLiteral("0509998877"));
    // The price went from 50000 to 47000, yet this save leaves no call record.
    EXPECT_EQ(scalar("select count(*) from RING where ID>1").toInt(), 0);
}

TEST_F(AdCard, DeleteTakesTheCardsOwnAdWithTheBrowserClosed)
{
    const int a = ad(QStringLiteral("Ленина"), QString(), QVariant());
    const int b = ad(QStringLiteral("Садовая"), QString(), QVariant());
    // The rent object is tied to the advertisement through IDINET; that tie is what brings up the
    // second question.
    sql(QStringLiteral("insert into ARENDA (ID, IDINET, TEL1) values (9001, ?, '0501')"), {a});
    TfMsgCard card;
    card.id->setValue(a);
    card.eSrc->setText(QStringLiteral("fInfoAnaliz"));   // not open
    card.FormShow();
    // The answers are used in the order the questions come: Yes deletes the advertisement, No
    // keeps the rent object made from it.
    ui->answers = {QMessageBox::Yes, QMessageBox::No};
    card.bbDelClick();
    EXPECT_EQ(ui->messageTexts(), (QStringList{QStringLiteral("Удалить объявление?"),
                                               QStringLiteral("Данный объект есть в Мои объекты - АРЕНДА. Удалить из Мои объекты - АРЕНДА?")}));
    EXPECT_EQ(scalar("select count(*) from INET where ID=?", {a}).toInt(), 0);
    // The second advertisement is there to show that the deletion goes by the card's own id.
    EXPECT_EQ(scalar("select count(*) from INET where ID=?", {b}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from ARENDA where ID=9001").toInt(), 1);
}

TEST_F(AdCard, ComplaintAndFullTextTalkToTheService)
{
    FakeService fake;
    ServerUrl = fake.url();
    SNUM = QStringLiteral("S");
    VersionText = QStringLiteral("V");
    fake.route(QStringLiteral("/inet_info/bad_msg.php"), QStringLiteral("ok"));
    fake.route(QStringLiteral("/inet_info/user_get_fullmsg.php"),
               QStringLiteral("<html><body><p>Полный текст</p><img src=\"file:///etc/passwd\"></body></html>"));
    // One dialog serves all three tries: a number too short, then a good number with a reason of
    // nothing but quotes and spaces, which is empty once cleaned, and at last a complaint that can
    // be sent.
    TfBadmsg d;
    d.t1->setText(QStringLiteral("05012"));
    d.msg->setCurrentText(QStringLiteral("грубят, угрожают"));
    d.BitBtn1Click();
    d.t1->setText(QStringLiteral("0501234567"));
    d.msg->setCurrentText(QStringLiteral(" '\" "));
    d.BitBtn1Click();
    // Neither is sent; each says why.
    EXPECT_EQ(fake.count(), 0);
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(ui->messageTexts(),
              (QStringList{QStringLiteral("У объявления нет номера телефона, на который можно пожаловаться."),
                           QStringLiteral("Выберите причину жалобы из списка или напишите свою.")}));
    d.msg->setCurrentText(QStringLiteral("грубят, угрожают"));
    d.BitBtn1Click();
    // One request in all, so neither refused try reached the service.
    ASSERT_EQ(fake.count(), 1);
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/bad_msg.php")).rawQuery,
              QStringLiteral("TEL1=0501234567&TEL2=&TEL3=&SNUM=S&v=V&text=%E3%F0%F3%E1%FF%F2%2C+%F3%E3%F0%EE%E6%E0%FE%F2"));
    EXPECT_EQ(d.result(), QDialog::Accepted);

    TfMsgCardFullInfo f;
    f.eWWW->setText(QStringLiteral("https://www.olx.ua/1.html"));
    f.FormShow();
    EXPECT_TRUE(f.WebBrowser1->toPlainText().contains(QStringLiteral("Полный текст")));
    EXPECT_TRUE(QFile::exists(ProgramPath + QStringLiteral("Tmp/msgfull.html")));
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/user_get_fullmsg.php")).query(QStringLiteral("LNK")),
              QStringLiteral("https://www.olx.ua/1.html"));

    // No service: the red line and its reason, the window stays.
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    TfMsgCardFullInfo g;
    g.FormShow();
    // An assertion that stops the test, since item(1) would be null in a shorter list.
    ASSERT_EQ(g.cbMsg->count(), 2);
    EXPECT_TRUE(g.cbMsg->item(0)->text().contains(QStringLiteral("не может соединиться")));
    EXPECT_TRUE(g.cbMsg->item(1)->text().contains(QStringLiteral("Нет связи с сервером")));

    // A failure that is not the connection's (here a reply past the size
    // cap; a full Tmp alike): its reason alone, no word of the connection.
    ServerUrl = fake.url();
    FakeReply endless(QByteArray(64 * 1024, 'x'));
    endless.endless = true;
    fake.route(QStringLiteral("/inet_info/user_get_fullmsg.php"), endless);
    TfMsgCardFullInfo h;
    h.FormShow();
    ASSERT_EQ(h.cbMsg->count(), 1);
    EXPECT_TRUE(h.cbMsg->item(0)->text().contains(QStringLiteral("Ответ сервера больше допустимых")))
        << h.cbMsg->item(0)->text().toStdString();
}

// Only the service's success sends a complaint: an error page, a reply cut
// short or no answer leave the dialog open with the complaint, and say why.
TEST(AdComplaint, AnythingButSuccessIsNotSentAndKeepsTheDialog)
{
    ScriptedSeams ui;
    FakeService fake;
    SNUM = QStringLiteral("S");
    VersionText = QStringLiteral("V");
    // The body reads like a success, so only the broken transfer can make this case a failure.
    FakeReply cut(QStringLiteral("принято, спасибо"));
    cut.cutAfter = 3;
    const struct {
        const char *what;
        QString server;
        FakeReply reply;
        const char *reason;
    } cases[] = {
        {"500", fake.url(), FakeReply(QStringLiteral("Internal Server Error"), 500), "Сервер ответил ошибкой 500."},
        {"404", fake.url(), FakeReply(QStringLiteral("Not Found"), 404), "Сервер ответил ошибкой 404."},
        {"reply cut short", fake.url(), cut, "Связь с сервером прервалась"},
        {"no service", QStringLiteral("http://127.0.0.1:1"), FakeReply(), "Нет связи с сервером"},
    };
    for (const auto &c : cases) {
        // The message list is shared by all the cases; without clearing it, the count of one below
        // would fail from the second case on.
        ui.messages.clear();
        fake.route(QStringLiteral("/inet_info/bad_msg.php"), c.reply);
        ServerUrl = c.server;
        TfBadmsg d;
        d.t1->setText(QStringLiteral("0501234567"));
        d.msg->setCurrentText(QStringLiteral("грубят, угрожают"));
        // The dialog must be shown first, or isVisible() could not tell one that stayed open from
        // one never opened.
        d.show();
        d.BitBtn1Click();
        EXPECT_TRUE(d.isVisible()) << c.what;
        EXPECT_NE(d.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(d.msg->currentText(), QStringLiteral("грубят, угрожают")) << c.what;
        ASSERT_EQ(ui.messages.size(), 1) << c.what;
        // The first line is the same for each failure and the second gives the reason. value(1)
        // returns an empty string when there is no second line, so the check fails instead of
        // reading past the end.
        const QStringList lines = ui.messages.first().text.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.first(), QStringLiteral("Жалоба не отправлена.")) << c.what;
        EXPECT_TRUE(lines.value(1).startsWith(QString::fromUtf8(c.reason))) << c.what << ": " << lines.value(1).toStdString();
    }
}

// Two workstations on one advertisement (private and no-commission cards):
// the card writes what its agent changed onto the row as the colleague left
// it; the same field changed on both is said with both values and written only
// by a second save; an advertisement deleted meanwhile is said.
TEST_F(AdCard, SaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    // In each statement %1 takes the table's name, so one case serves both tables. A null in the
    // last column means that the save must say nothing.
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        int price;            // the row's price after the first save; -1: no row
        const char *tel2;
        const char *said;
    } cases[] = {
        {"different fields: both kept", "update %1 set TEL2='0509998877' where ID=?", true, 48000, "0509998877",
         nullptr},
        {"the same field: said, then written on the second save", "update %1 set CENA=49000 where ID=?", false, 49000,
         "0671112233", "Цена: у вас 48 000, на другом рабочем месте 49 000"},
        {"deleted meanwhile: said, not made again", "delete from %1 where ID=?", false, -1, "",
         "удалено на другом рабочем месте"},
    };
    for (const QString table : {QStringLiteral("INET"), QStringLiteral("INET_BK")}) {
        for (const auto &t : cases) {
            SCOPED_TRACE(std::string(t.name) + " / " + table.toStdString());
            const int a = ad(QStringLiteral("Ленина"), QStringLiteral("5"), QVariant(QMetaType(QMetaType::QDateTime)),
                             table);
            ui->messages.clear();
            std::unique_ptr<TAdCard> card;
            if (table == QLatin1String("INET"))
                card.reset(new TfMsgCard);
            else
                card.reset(new TfMsgCardBK);
            card->id->setValue(a);
            // The card has to read the row before the colleague changes it: the save can tell the
            // agent's change from the colleague's only against the values loaded here.
            card->FormShow();
            {
                Colleague colleague(dm1->inData);
                colleague.sql(QString::fromUtf8(t.colleague).arg(table), {a});
            }
            // The agent changes the price alone. From the loaded 50000, a colleague's new TEL2
            // does not clash with it, while a colleague's 49000 against the agent's 48000 does.
            card->cena->setText(QStringLiteral("48000"));
            card->btnSaveClick();
            EXPECT_EQ(card->result() == QDialog::Accepted, t.saved);
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(table), {a}).toInt(),
                      t.price < 0 ? 0 : 1);
            if (t.price >= 0) {
                EXPECT_EQ(col(table, a, "CENA").toInt(), t.price);
                EXPECT_EQ(col(table, a, "TEL2").toString().trimmed(), QString::fromUtf8(t.tel2));
            }
            if (t.said) {
                ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
                EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(t.said)))
                    << ui->messages[0].text.toStdString();
            } else {
                EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
            }
            // Only the clash over one field comes here: not saved, but the row still exists. The
            // agent has now been told of the 49000, so the second save writes 48000 over it
            // without another message.
            if (!t.saved && t.price >= 0) {
                ui->messages.clear();
                card->btnSaveClick();
                EXPECT_EQ(card->result(), QDialog::Accepted);
                EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
                EXPECT_EQ(col(table, a, "CENA").toInt(), 48000);
            }
        }
    }
}
