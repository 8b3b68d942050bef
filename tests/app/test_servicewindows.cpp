// Messages to the service, the news and the account page with the logo upload.
#include "app/globals.h"
#include "app/helpers.h"
#include "app/mainform.h"
#include "app/service.h"
#include "listings/onlinewindows.h"
#include "app/servicewindows.h"
#include "platform/scratch.h"
#include "platform/webview.h"
#include "sharing/spprules.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTextEdit>

// Drives the agent's service windows against a fake HTTP service and checks both sides of each
// action: the request that went out and the message or window the agent got. The fixture points
// the global server address, number and version at known values, so every test has to build its
// windows after that setup. Tests fill the fields and call the click handlers directly, then read
// the last request or the request count from the fake, and the recorded messages or dialog names
// from the interface stub. Some tests change globals or a hook along the way.
class ServiceWindows : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = fake.url();
        SNUM = "SN-9";
        VersionText = "1.0.0.1";
        fake.route("/inet_info/user_msg_for_admin.php", QStringLiteral("ok"));
    }
    FakeService fake;
};

TEST_F(ServiceWindows, MessageArrivesCleanedWithTheVersionLast)
{
    TfMsgAdmin w;
    w.BitBtn1Click();   // empty: nothing sent, the agent told to type
    EXPECT_EQ(fake.count("/inet_info/user_msg_for_admin.php"), 0);
    EXPECT_EQ(ui->messageTexts(), QStringList{"Введите текст сообщения."});
    ui->messages.clear();

    // Both kinds of quotes are dropped, not escaped: 'a' "b" arrives as a b. The e-mail follows
    // after a space, then the version in braces.
    w.mAdmin->setPlainText("Привет 'a' \"b\"");
    w.email->setText("x@y.ru");
    w.BitBtn1Click();
    const FakeRequest req = fake.last("/inet_info/user_msg_for_admin.php");
    EXPECT_EQ(req.query("text"), "Привет a b x@y.ru {1.0.0.1}");
    // The raw query pins what the decoded value can't show: text is the last parameter and is
    // encoded exactly as UrlEncode does it.
    EXPECT_TRUE(req.rawQuery.endsWith("&text=" + UrlEncode("Привет a b x@y.ru {1.0.0.1}")));
    EXPECT_EQ(req.query("SNUM"), "SN-9");
    EXPECT_TRUE(ui->messageTexts().contains("Сообщение отправлено."));

    // Not sent: the message says why below.
    ServerUrl = "http://127.0.0.1:1";
    ui->messages.clear();
    // Nothing is retyped here, so a successful send has to leave the text in the window; an empty
    // field would bring the request to type instead.
    w.BitBtn1Click();
    ASSERT_EQ(ui->messages.size(), 1);
    const QStringList lines = ui->messageTexts().first().split('\n');
    EXPECT_EQ(lines.first(), "Сообщение не отправлено.");
    // value(1) gives an empty string when there is no second line, so a missing reason fails the
    // check without reading past the list.
    EXPECT_TRUE(lines.value(1).startsWith(svc::kNoConnection)) << lines.value(1).toStdString();
}

TEST_F(ServiceWindows, MobileRequestChecksItsFieldsInOrder)
{
    TfMsgAdmin w;
    w.rbMobilka->click();
    // The window is never shown, so isVisible would be false for both panels; isVisibleTo tells
    // which one would appear with the window.
    EXPECT_FALSE(w.pMsg->isVisibleTo(&w));
    EXPECT_TRUE(w.pnlMobileLink->isVisibleTo(&w));
    struct Case {
        const char *email, *name, *patronymic, *phone;
        QLineEdit *TfMsgAdmin::*marked;
    };
    // Each row spoils one field and keeps the other three valid: an address with no dot after the
    // @, an empty name, an empty patronymic, a phone made of one space.
    const QList<Case> cases = {
        {"a@bru", "Иван", "Петрович", "0501234567", &TfMsgAdmin::email},
        {"a@b.ru", "", "Петрович", "0501234567", &TfMsgAdmin::eMP1},
        {"a@b.ru", "Иван", "", "0501234567", &TfMsgAdmin::eMP2},
        {"a@b.ru", "Иван", "Петрович", " ", &TfMsgAdmin::eMP3},
    };
    for (const Case &c : cases) {
        w.email->setText(c.email);
        w.eMP1->setText(c.name);
        w.eMP2->setText(c.patronymic);
        w.eMP3->setText(c.phone);
        w.BitBtn1Click();
        // All four fields are checked on each row, so a mark left from the row before fails too:
        // on the second row the e-mail must be unmarked again and the name marked.
        for (QLineEdit *e : {w.email, w.eMP1, w.eMP2, w.eMP3})
            EXPECT_EQ(TfMsgAdmin::IsMarked(e), e == w.*c.marked) << c.email << c.name << c.patronymic;
    }
    EXPECT_EQ(fake.count("/inet_info/user_msg_for_admin.php"), 0);
    w.eMP3->setText("0501234567");   // typing clears the mark
    EXPECT_FALSE(TfMsgAdmin::IsMarked(w.eMP3));
    w.BitBtn1Click();
    EXPECT_EQ(fake.last("/inet_info/user_msg_for_admin.php").query("text"),
              "ЗАПРОС МОБИЛЬНОГО ПРИЛОЖЕНИЯ. EMAIL:a@b.ru F:Иван M:Петрович TEL:0501234567 {1.0.0.1}");
}

TEST_F(ServiceWindows, NewSiteAndNews)
{
    auto *site = new TfNewWWW;
    site->bbSendClick();   // empty: nothing sent, the agent told to type
    EXPECT_EQ(fake.count("/inet_info/user_msg_for_admin.php"), 0);
    EXPECT_EQ(ui->messageTexts(), QStringList{"Введите адрес сайта."});
    site->www->setText(" http://doska.example ");
    site->bbSendClick();
    // The address is sent without its outer spaces, and unlike the messages above this text has no
    // version at the end.
    EXPECT_EQ(fake.last("/inet_info/user_msg_for_admin.php").query("text"), "New WWW (3 day): http://doska.example");

    fake.route("/update_file/tavo_news.txt", QStringLiteral("Версия 2\n<b>x</b>"));
    TfNews news;
    EXPECT_TRUE(news.LoadNews());
    // The tags come through as typed, so the news must be shown as plain text, not as HTML.
    EXPECT_EQ(news.reMSG->toPlainText(), "Версия 2\n<b>x</b>");
}

TEST_F(ServiceWindows, LogoIsSentAt300PixelsAndNoTemporaryFileStays)
{
    // What stays in Tmp but the mark this program holds there while it runs.
    const auto leftInTmp = [this] {
        // The folder is read anew on each call. A missing folder gives an empty list as well.
        QStringList files = QDir(dir + "Tmp").entryList(QDir::Files);
        files.removeAll(QStringLiteral("velmora-") + scratch::RunName() + QStringLiteral(".run"));
        return files;
    };
    // The sides are 3 to 1, so a width of 300 gives a height of 400 * 300 / 1200 = 100.
    QImage img(1200, 400, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString logo = dir + "logo.jpg";
    ASSERT_TRUE(img.save(logo, "JPG"));
    QDir(dir + "Tmp").removeRecursively();   // created when missing
    fake.route("/inet_info/user_load_logo.php", QStringLiteral("success"));

    TfMyRegData w;
    w.fLogoSelect->setText(logo);
    ASSERT_TRUE(w.SpeedButton1Click());
    const FakeRequest req = fake.last("/inet_info/user_load_logo.php");
    EXPECT_EQ(req.query("SNUM"), "SN-9");
    // The number travels twice, in the address and as a form field.
    EXPECT_EQ(req.field("SNUM"), "SN-9");
    const FakePart *pic = req.part("pictures[]");
    ASSERT_NE(pic, nullptr);
    const QImage sent = QImage::fromData(pic->bytes);
    EXPECT_EQ(sent.size(), QSize(300, 100));
    EXPECT_EQ(leftInTmp(), QStringList());
    EXPECT_TRUE(w.WebBrowser1->url().toString().contains("/inet_info/info_user_reg.php?SNUM=SN-9&v=1.0.0.1"));

    fake.route("/inet_info/user_load_logo.php", QStringLiteral("error"));
    w.SpeedButton1Click();
    EXPECT_TRUE(ui->messageTexts().contains("Логотип не загрузился. Повторите еще раз."));
    // A refused upload must remove its temporary picture just as a successful one does.
    EXPECT_EQ(leftInTmp(), QStringList());

    // Tmp emptied between the picture's scaling and its sending (a placement
    // in the catalogue ends then, here or on another workstation): the
    // picture stays and goes whole; a file nobody uses goes.
    fake.route("/inet_info/user_load_logo.php", QStringLiteral("success"));
    QFile old(dir + "Tmp/a.html");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    QList<int> emptied;
    // The hook runs inside the click, once the scaled picture exists and before it is sent.
    JpegResized = [&](const QString &) { emptied << spp::EmptyTmp(ProgramPath); };
    // The hook captures a local list by reference, so it is cleared on every way out, including an
    // early return from a failed ASSERT.
    const auto unhook = qScopeGuard([] { JpegResized = nullptr; });
    ui->messages.clear();
    ASSERT_TRUE(w.SpeedButton1Click());
    // One entry means the hook ran once; its value 1 accounts for a.html alone, so the scaled
    // picture was passed over.
    EXPECT_EQ(emptied, QList<int>{1});
    EXPECT_FALSE(old.exists());
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
    const FakePart *again = fake.last("/inet_info/user_load_logo.php").part("pictures[]");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(QImage::fromData(again->bytes).size(), QSize(300, 100));
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(ServiceWindows, MenuItemsOpenTheirWindows)
{
    auto *form = new TMainForm;
    MainForm = form;
    form->N31Click();
    form->N1Click();
    form->N12Click();
    EXPECT_EQ(ui->dialogNames, QStringList({"fNews", "fMsgAdmin", "fUpdate"}));
    auto *news = new TfNews;   // a child of the main window
    news->SpeedButton1Click();   // the news lead to the program update
    EXPECT_EQ(ui->dialogNames.last(), "fUpdate");

    form->N24Click();
    form->N16Click();
    form->N15Click();
    form->N6Click();
    form->nMinusWordClick();
    form->N25Click();
    QStringList children;
    for (QMdiSubWindow *s : form->mdiArea->subWindowList())
        children << s->widget()->objectName();
    // Six clicks give five inner windows, because the new site window opens on its own. The list
    // is in creation order, so it also pins which item opens what.
    EXPECT_EQ(children, QStringList({"fMyRegData", "fInfoAnaliz1", "fALL_INFO", "fALL_INFO_SPROS", "fUtil5"}));
    ASSERT_NE(fNewWWW, nullptr);
    EXPECT_TRUE(fNewWWW->isWindow());
    // Front-or-create: a second use brings the open window back.
    TfALL_INFO *first = fALL_INFO;
    form->N15Click();
    EXPECT_EQ(fALL_INFO, first);
    // The inner windows go with the form that owns them. The global is reset straight after, or it
    // would point at a deleted form.
    delete form;
    MainForm = nullptr;
}
