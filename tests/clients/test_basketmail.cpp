// Sending a basket by e-mail: the basket file, the post to the service, the
// calls-journal note and the refusals.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketmail.h"
#include "clients/basketsend.h"
#include "clients/clientcardsql.h"
#include "platform/cp1251.h"
#include "support/basket_service.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace {

// Builds one basket row in the shape BasketXml and the window's BasketRows take. Every name from
// BasketFieldNames gets a null value first, so a field that is not set below is present but empty.
// The basket entry's ID is kept apart from the object's number, so Row(5, 1) has ID 1005 and
// OBJ_ID 5, and mixing up the two would show. The email argument is the mark that decides whether
// the row goes into the letter.
QVariantMap Row(qint64 obj, int email, const QString &komm = QStringLiteral("описание"))
{
    QVariantMap r;
    for (const QString &f : clients::BasketFieldNames())
        r.insert(f, QVariant());
    r[QStringLiteral("ID")] = obj + 1000;
    r[QStringLiteral("OBJ_ID")] = obj;
    r[QStringLiteral("PLANIROVKA")] = QStringLiteral("кв");
    r[QStringLiteral("KOMNAT")] = 2;
    // A number 0 and the string "00" stand side by side on purpose: the file test expects CENA to
    // be left out and DOM to be written.
    r[QStringLiteral("CENA")] = 0;
    r[QStringLiteral("DOM")] = QStringLiteral("00");
    r[QStringLiteral("komm")] = komm;
    r[QStringLiteral("KOMMBASKET")] = QStringLiteral("заметка");
    r[QStringLiteral("EMAIL")] = email;
    r[QStringLiteral("PRINT")] = 1;
    return r;
}

} // namespace

TEST(BasketMailText, CleaningAndFileName)
{
    // Traced through the sample: the quote entities and "&8372;" vanish, "&nbsp" becomes a space
    // with or without its semicolon, and any other "&" is dropped alone, so "&amp;" leaves "amp;".
    // The angle brackets come out as entities with their ampersands intact, so escaping them has
    // to come after the ampersands are removed.
    EXPECT_EQ(clients::CleanBasketText(QStringLiteral("&ldquo;Дом&rdquo; 5&8372;&nbsp;м&nbspк &amp; x<y>")),
              QStringLiteral("Дом 5 м к amp; x&lt;y&gt;"));
    EXPECT_EQ(clients::BasketFileName(QStringLiteral("AB12"), 7), QStringLiteral("basketAB12_7.xml"));
    // Dots, slashes and spaces in the number are dropped, so "../x/y z" gives "xyz" and the name
    // cannot lead out of its folder.
    EXPECT_EQ(clients::BasketFileName(QStringLiteral("../x/y z"), 7), QStringLiteral("basketxyz_7.xml"));
}

TEST(BasketMailText, FileCarriesMarkedObjectsAndChosenNotes)
{
    clients::BasketLetter l;
    l.emailTo = QStringLiteral(" a@b.c ");
    l.emailFrom = QStringLiteral("ag@x.y");
    l.nFrom = QStringLiteral("Агентство & Ко");
    l.kommBegin = QStringLiteral("Добрый день!\nСтрока");
    l.withKomm = false;
    l.withKommBasket = true;
    // Starts at a value no count can have, so the 1 expected below must have been written by
    // BasketXml. It counts the marked rows, not the two handed in.
    int n = -1;
    const QByteArray bytes = clients::BasketXml(QStringLiteral("AB12"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), l,
                                                {Row(5, 1, QStringLiteral("x<y")), Row(6, 0)}, &n);
    EXPECT_EQ(n, 1);
    const QString text = cp1251::decode(bytes);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                               "<info snum=\"AB12\" date=\"02.01.2026 03:04:05\">\r\n<client>\r\n"
                                               "  <email_to>a@b.c</email_to>\r\n")));
    // Finds a line feed with no carriage return before it. The greeting above has a bare "\n", so
    // this fails if line ends inside field texts are not converted along with those of the markup.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    EXPECT_TRUE(text.contains(QStringLiteral("<n_from>Агентство &amp; Ко</n_from>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<komm_begin>Добрый день!\r\nСтрока</komm_begin>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<OBJ_ID>5</OBJ_ID>")));
    EXPECT_FALSE(text.contains(QStringLiteral("<OBJ_ID>6</OBJ_ID>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<DOM>00</DOM>")));   // "00" is written, "0" is not
    EXPECT_FALSE(text.contains(QStringLiteral("<CENA>")));
    // The two note switches work separately: with withKomm off the description "x<y" stays out,
    // while the basket note of the same row is still written.
    EXPECT_FALSE(text.contains(QStringLiteral("<komm>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<KOMMBASKET>заметка</KOMMBASKET>")));
    // What the service reads back.
    fakemail::BasketLetter parsed;
    QString error;
    ASSERT_TRUE(fakemail::ParseBasketXml(bytes, parsed, error)) << error.toStdString();
    // The "&" that was written as "&amp;" has to come back as a plain "&", which shows that the
    // text was escaped exactly once.
    EXPECT_EQ(parsed.nFrom, QStringLiteral("Агентство & Ко"));
    ASSERT_EQ(parsed.objects.size(), 1);
    EXPECT_FALSE(fakemail::BasketEml(parsed, QDateTime::currentDateTimeUtc()).isEmpty());
    // With the description: "x<y" is written escaped.
    l.withKomm = true;
    const QString with = cp1251::decode(
        clients::BasketXml(QStringLiteral("AB12"), QDateTime::currentDateTime(), l, {Row(5, 1, QStringLiteral("x<y"))}, &n));
    EXPECT_TRUE(with.contains(QStringLiteral("<komm>x&lt;y</komm>")));
    // A malformed file is refused by the service.
    EXPECT_FALSE(fakemail::ParseBasketXml("<info><client></info>", parsed, error));
    // The message is checked as well as the refusal, because a reply that begins with "error" is
    // what the sending window is tested against further down.
    EXPECT_TRUE(error.startsWith(QStringLiteral("error")));
}

// Builds the letter with the test service's BasketEml, saves it and lets Python's email package
// take it apart, so the check does not rest on code that shares the writer's assumptions. Without
// python3 the test is skipped, not failed.
TEST(BasketMailText, TheDemonstrationLetterReadsBackInAMailReader)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed: the letter is not read back";
    struct Case {
        QString nFrom, emailFrom, nClient, subject;
    };
    // Each case strains another part of the headers. The first has quotes and commas, which would
    // split an address list if left unquoted. The second has Cyrillic and an emoji, which need
    // encoded words, in a subject too long for one line. The third has a backslash and brackets in
    // a name, no client name at all, and a plain ASCII subject that must be folded.
    const Case cases[] = {
        {QStringLiteral("Agency \"Best\", Ltd"), QStringLiteral("x@agency.test"), QStringLiteral("Jones, Ann"),
         QStringLiteral("Basket")},
        {QStringLiteral("Агентство «Дом» и партнеры"), QStringLiteral("ag@x.test"), QStringLiteral("Иван Петров"),
         QStringLiteral("Корзина с объектами для обсуждения: квартиры в центре, дома за городом и участки у реки 😀")},
        {QStringLiteral("Back\\slash (note)"), QStringLiteral("b@x.test"), QString(),
         QStringLiteral("A plain subject that is long enough to be folded somewhere before the seventy-eighth column of it")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Read as RFC 2047 says (whitespace between encoded words is not text),
    // with the standard library's address and header decoding.
    const QString script = QStringLiteral(
        "import sys, json, email\n"
        "from email import policy\n"
        "from email.header import decode_header, make_header\n"
        "from email.utils import getaddresses\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "m = email.message_from_bytes(raw, policy=policy.compat32)\n"
        "text = lambda h: str(make_header(decode_header(h.replace('\\r\\n', '').replace('\\n', ''))))\n"
        "(fn, fa), = getaddresses([m['From']])\n"
        "(tn, ta), = getaddresses([m['To']])\n"
        "body = m.get_payload(decode=True).decode(m.get_content_charset())\n"
        "print(json.dumps({'fromName': text(fn), 'from': fa, 'toName': text(tn), 'to': ta,\n"
        "  'subject': text(m['Subject']), 'longest': max(len(l) for l in raw.split(b'\\r\\n')),\n"
        "  'body': body}))\n");
    // The script splits the addresses before it decodes the names, so a comma inside an encoded
    // name cannot be taken for a separator. Its one-element unpacking raises an error unless From
    // and To hold exactly one address each, which then shows up as a non-zero exit code.
    for (const Case &c : cases) {
        fakemail::BasketLetter l;
        l.nFrom = c.nFrom;
        l.emailFrom = c.emailFrom;
        l.nClient = c.nClient;
        l.emailTo = QStringLiteral("client@x.test");
        l.subject = c.subject;
        l.kommBegin = QStringLiteral("Добрый день!");
        const QString file = dir.filePath(QStringLiteral("letter.eml"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(fakemail::BasketEml(l, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)));
        // Closing flushes the buffered bytes, without which Python could read a short or empty
        // file.
        f.close();
        QProcess p;
        p.start(python, {QStringLiteral("-c"), script, file});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const std::string name = c.nFrom.toStdString();
        EXPECT_EQ(o.value(QStringLiteral("fromName")).toString(), c.nFrom) << name;
        EXPECT_EQ(o.value(QStringLiteral("from")).toString(), c.emailFrom) << name;
        // In the third case the name is a null QString while the JSON gives an empty one; Qt
        // compares the two as equal.
        EXPECT_EQ(o.value(QStringLiteral("toName")).toString(), c.nClient) << name;
        EXPECT_EQ(o.value(QStringLiteral("to")).toString(), QStringLiteral("client@x.test"));
        EXPECT_EQ(o.value(QStringLiteral("subject")).toString(), c.subject);
        // The script splits the raw letter at CRLF, so the 78 leaves out the line end. Body lines
        // are measured together with the headers.
        EXPECT_LE(o.value(QStringLiteral("longest")).toInt(), 78) << name;
        EXPECT_TRUE(o.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("Добрый день!")));
    }
}

// Opens the sending window against a fake service that really parses the posted basket and answers
// as fakemail::BasketReply decides. The tests fill BasketRows, press the send button's handler,
// and then look at the message boxes, the log, the file in Tmp, the requests received and the RING
// table.
class BasketSend : public DbTest {
protected:
    FakeService fake;
    TfClientBasket_SendEmail *w = nullptr;
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = QStringLiteral("AB12");
        // Stands until a test replaces it with fake.route for the same path, as the refusal test
        // does to make the service fail.
        fake.handle(clients::kBasketMailPath, [](const FakeRequest &req) { return fakemail::BasketReply(req); });
        w = new TfClientBasket_SendEmail;
        fClientBasket_SendEmail = w;
        w->EMAIL_TO->setText(QStringLiteral("a@b.c"));
        w->N_CLIENT->setText(QStringLiteral("Клиент"));
        w->ID->setText(QStringLiteral("7"));
        w->TEL1->setText(QStringLiteral("0501112233"));
        w->show();
        // Set after show(), so the tests' sender stands whatever the window puts into this field
        // while opening.
        w->EMAIL_FROM->setText(QStringLiteral("agency@x.y"));
    }
    void TearDown() override
    {
        // The window goes first, while the base fixture it was opened on is still in place.
        delete w;
        DbTest::TearDown();
    }
    int calls() { return scalar(QStringLiteral("select count(*) from RING")).toInt(); }
    // The name comes from the SNUM and client ID given in SetUp, AB12 and 7. A test that changes
    // either must look for another file.
    QString file() const { return dir + QStringLiteral("Tmp/basketAB12_7.xml"); }
};

TEST_F(BasketSend, TwoMarkedObjectsAreSentAndNoted)
{
    const int before = calls();
    // Two of the three rows are marked, so the count in the journal note must be 2, not 3.
    w->BasketRows = {Row(5, 1), Row(6, 1), Row(8, 0)};
    w->bbSendEmailClick();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"));
    ASSERT_EQ(fake.count(clients::kBasketMailPath), 1);
    const FakeRequest req = fake.last(clients::kBasketMailPath);
    EXPECT_EQ(req.field(QStringLiteral("SNUM")), QStringLiteral("AB12"));
    EXPECT_EQ(req.part(QStringLiteral("SNUM"))->encoding, QStringLiteral("quoted-printable"));
    // Has to be an ASSERT, since the lines after it dereference the part. Those compare the upload
    // with the bytes read from disk, so the file kept in Tmp is the very one that was sent.
    ASSERT_NE(req.part(QStringLiteral("tavo[]")), nullptr);
    EXPECT_EQ(req.part(QStringLiteral("tavo[]"))->bytes, bytes);
    EXPECT_EQ(req.part(QStringLiteral("tavo[]"))->fileName, QStringLiteral("basketAB12_7.xml"));
    EXPECT_EQ(calls(), before + 1);
    // The match is exact, including the two spaces before the address.
    EXPECT_EQ(scalar(QStringLiteral("select KOMM from RING where TEL1='0501112233'")).toString(),
              QStringLiteral("Отпр. корз. на  a@b.c Объектов 2"));
    EXPECT_TRUE(w->bbSendEmail->isEnabled());
    EXPECT_TRUE(w->bbClose->isEnabled());
    // the state beside the progress bar, which stays in view
    EXPECT_EQ(w->lbStatus->text(), QStringLiteral("Done"));
    EXPECT_FALSE(w->pbDownload->isHidden());
    EXPECT_EQ(w->pbDownload->value(), 100);   // the finished state
}

// The log shows its lines as written: quotes, brackets and ampersands are
// not turned into entities, and every line stands on its own.
TEST_F(BasketSend, LogLinesReadAsWritten)
{
    // The whole text of the log is compared below, so anything written to it while the window
    // opened has to go first.
    w->cbMsg->clear();
    w->Log(QStringLiteral("задайте их в меню \"О программе\" → \"Константы\""));
    w->Log(QStringLiteral("<b>ответ</b> & ещё"));
    EXPECT_EQ(w->cbMsg->toPlainText(),
              QStringLiteral("задайте их в меню \"О программе\" → \"Константы\"\n<b>ответ</b> & ещё"));
}

// An address that is missing or has no "@" turns its field red and says
// which field and what is wrong; nothing is written or sent.
TEST_F(BasketSend, AMissingAddressIsNamed)
{
    w->BasketRows = {Row(5, 1)};
    // The toRed flag tells which of the two fields must turn red. The row of spaces shows that
    // blanks count as not filled in, and not as an address lacking its "@".
    const struct {
        const char *to, *from;
        const char *said;
        bool toRed;
    } cases[] = {
        {"", "agency@x.y", "Корзина не отправлена: поле \"E-mail клиента\" не заполнено.", true},
        {"   ", "agency@x.y", "Корзина не отправлена: поле \"E-mail клиента\" не заполнено.", true},
        {"client.example", "agency@x.y",
         "Корзина не отправлена: в поле \"E-mail клиента\" не адрес электронной почты (нет знака @): client.example", true},
        {"a@b.c", "", "Корзина не отправлена: поле \"Ваш -email\" не заполнено.", false},
        {"a@b.c", "agency", "Корзина не отправлена: в поле \"Ваш -email\" не адрес электронной почты (нет знака @): agency",
         false},
    };
    for (const auto &c : cases) {
        ui->messages.clear();
        w->cbMsg->clear();
        // Removed before every click, so a file found afterwards can only come from this one.
        QFile::remove(file());
        w->EMAIL_TO->setText(QString::fromUtf8(c.to));
        w->EMAIL_FROM->setText(QString::fromUtf8(c.from));
        w->bbSendEmailClick();
        ASSERT_EQ(ui->messages.size(), 1) << c.to << "/" << c.from;
        EXPECT_TRUE(ui->messages[0].text.startsWith(QString::fromUtf8(c.said))) << ui->messages[0].text.toStdString();
        EXPECT_TRUE(w->cbMsg->toPlainText().contains(QString::fromUtf8(c.said)));
        QLineEdit *red = c.toRed ? w->EMAIL_TO : w->EMAIL_FROM;
        EXPECT_TRUE(red->styleSheet().contains(QStringLiteral("red"))) << c.to << "/" << c.from;
        EXPECT_TRUE(w->bbSendEmail->isEnabled());
        EXPECT_FALSE(QFile::exists(file()));
    }
    // Checked once after the loop: the count without a path covers every request, so one stray
    // post in any case fails the test.
    EXPECT_EQ(fake.count(), 0);
}

TEST_F(BasketSend, RefusalsSendNothingAndNoteNothing)
{
    const int before = calls();
    // More than 30 marked objects: the message with the count in its word
    // form, the label, no post.
    const struct {
        // 31 is the first count over the limit, and the three counts need three Russian forms: 31
        // объект, 34 объекта, 35 объектов. The last digit chooses the form here, so a rule that
        // only tells one from many would fail at 34.
        int marked;
        const char *said;
    } over[] = {{31, "У Вас в корзине 31 объект."}, {34, "У Вас в корзине 34 объекта."}, {35, "У Вас в корзине 35 объектов."}};
    for (const auto &c : over) {
        w->cbMsg->clear();
        w->BasketRows.clear();
        for (int i = 0; i < c.marked; ++i)
            w->BasketRows << Row(100 + i, 1);
        w->bbSendEmailClick();
        EXPECT_TRUE(w->cbMsg->toPlainText().contains(
            QStringLiteral("Корзина не отправлена. Более 30 объектов отправлять невозможно. ") + QString::fromUtf8(c.said)))
            << c.marked << ": " << w->cbMsg->toPlainText().toStdString();
        EXPECT_FALSE(w->lb30max->isHidden());
    }
    EXPECT_EQ(fake.count(), 0);

    // No object marked for the letter: said so, no post.
    w->BasketRows = {Row(5, 0), Row(6, 0)};
    ui->messages.clear();
    w->bbSendEmailClick();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Отметьте объекты для отправки")));
    EXPECT_EQ(fake.count(), 0);
    ui->messages.clear();

    // An address without "@": red, no file; a corrected one loses the red.
    QFile::remove(file());
    w->EMAIL_TO->setText(QStringLiteral("client.example"));
    w->bbSendEmailClick();
    EXPECT_TRUE(w->EMAIL_TO->styleSheet().contains(QStringLiteral("red")));
    EXPECT_FALSE(QFile::exists(file()));
    w->EMAIL_TO->setText(QStringLiteral("a@b.c"));
    // No click comes between the new text and this check, so changing the text must clear the red
    // by itself.
    EXPECT_FALSE(w->EMAIL_TO->styleSheet().contains(QStringLiteral("red")));
    ui->messages.clear();

    // The service fails (500), answers something else, or the Tmp folder is
    // missing: an error box, the window idle, no call record.
    w->BasketRows = {Row(5, 1)};
    // Three clicks fail in three ways: a 500 status, a normal status whose body begins with
    // "error", and a basket file that cannot be written. The last one stops before the post, hence
    // three boxes but only two requests.
    fake.route(clients::kBasketMailPath, QStringLiteral("Internal error"), 500);
    w->bbSendEmailClick();
    fake.route(clients::kBasketMailPath, QStringLiteral("error: no basket file"));
    w->bbSendEmailClick();
    QDir(dir + QStringLiteral("Tmp")).removeRecursively();
    w->bbSendEmailClick();
    ASSERT_EQ(ui->messages.size(), 3);
    for (const ShownMessage &m : ui->messages)
        EXPECT_EQ(m.kind, seams::BoxKind::Error) << m.text.toStdString();
    EXPECT_EQ(fake.count(), 2);
    EXPECT_EQ(calls(), before);
    EXPECT_TRUE(w->bbSendEmail->isEnabled());
    EXPECT_TRUE(w->pLoad->isHidden());

    // No marked object: no post.
    QDir().mkpath(dir + QStringLiteral("Tmp"));
    // The Tmp folder is back by now, so the missing mark alone must hold the post; the count stays
    // at the two requests of the failed sends.
    w->BasketRows = {Row(5, 0)};
    w->bbSendEmailClick();
    EXPECT_EQ(fake.count(), 2);
}
