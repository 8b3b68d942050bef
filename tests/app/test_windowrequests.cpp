// The requests of a window's button are the window's own: closing the window
// while the service keeps it waiting ends them, nothing is said about it
// afterwards, and the requests of the other windows go on.
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/servicewindows.h"
#include "listings/adcard.h"
#include "listings/downloadinfo.h"
#include "phones/badtel.h"
#include "phones/proverkatel.h"
#include "sharing/cloudcard.h"
#include "sharing/cloudclients.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Longer than any test runs: a request the service holds this long is one
// it never answers.
constexpr int kNeverMs = 10 * 60 * 1000;
// Every request gives up after this here, in place of its real time-out
// (60 s and more): a window that went on waiting after it was closed would
// speak within the test.
constexpr int kTimeLimitMs = 15000;

class ButtonRequests : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        MainForm = main = new TMainForm;
        ServerUrl = fake.url();
        SNUM = QStringLiteral("SN-70");
        VersionText = QStringLiteral("1.0.0.1");
        IsOnline = true;
        // The service takes every request and never answers.
        FakeReply never(QStringLiteral("ok"));
        never.delayMs = kNeverMs;
        fake.setFallback([never](const FakeRequest &) { return never; });
        svc::SetTimeLimitForTests(kTimeLimitMs);
    }
    void TearDown() override
    {
        svc::SetTimeLimitForTests(0);
        delete main;
        MainForm = nullptr;
        DbTest::TearDown();
    }

    FakeService fake;
    TMainForm *main = nullptr;
};

// A window whose button asks the service: made and filled, its button
// pressed (returns once the button's work is over), and closed by the agent
// as it waits.
struct Case {
    const char *what;
    std::function<QWidget *()> make;
    std::function<void(QWidget *)> press;
    std::function<void(QWidget *)> close = [](QWidget *w) { w->close(); };
};

} // namespace

TEST_F(ButtonRequests, ClosedWhileTheServiceHoldsItsRequestTheWindowSaysNothingAndLeavesTheOthersWaiting)
{
    const QList<Case> cases = {
        {"поиск клиентов в облаке",
         [] {
             auto *d = new TfSearchWWWClient;
             d->pr->setChecked(true);
             d->komm->setText(QStringLiteral("у метро"));
             return d;
         },
         [](QWidget *w) { static_cast<TfSearchWWWClient *>(w)->BitBtn1Click(); }},
        {"жалоба на телефон (доска жалоб)",
         [] {
             auto *w = new TfBadTelZO;
             w->Tel1->setText(QStringLiteral("79161234567"));
             w->msg->setCurrentText(QStringLiteral("грубят"));
             w->cbPravda->setChecked(true);
             return w;
         },
         [](QWidget *w) { static_cast<TfBadTelZO *>(w)->BitBtn1Click(); }},
        {"жалоба из карточки объявления",
         [] {
             auto *d = new TfBadmsg;
             d->t1->setText(QStringLiteral("79161234567"));
             d->msg->setCurrentText(QStringLiteral("агент"));
             return d;
         },
         [](QWidget *w) { static_cast<TfBadmsg *>(w)->BitBtn1Click(); }},
        {"сообщение администратору",
         [] {
             auto *d = new TfMsgAdmin;
             d->mAdmin->setPlainText(QStringLiteral("Не открывается карточка"));
             d->email->setText(QStringLiteral("agent@mail.example"));
             return d;
         },
         [](QWidget *w) { static_cast<TfMsgAdmin *>(w)->BitBtn1Click(); }},
        {"запрос мобильного приложения",
         [] {
             auto *d = new TfMsgAdmin;
             d->rbMobilka->click();
             d->email->setText(QStringLiteral("agent@mail.example"));
             d->eMP1->setText(QStringLiteral("Анна"));
             d->eMP2->setText(QStringLiteral("Петровна"));
             d->eMP3->setText(QStringLiteral("0501234567"));
             return d;
         },
         [](QWidget *w) { static_cast<TfMsgAdmin *>(w)->BitBtn1Click(); }},
        {"новый сайт",
         [] {
             auto *w = new TfNewWWW;
             w->www->setText(QStringLiteral("realty.example"));
             return w;
         },
         [](QWidget *w) { static_cast<TfNewWWW *>(w)->bbSendClick(); }},
        {"сообщение в карточке облака",
         [] {
             auto *d = new TfOblakoCard;
             d->seID->setValue(15);
             d->eOP->setText(QStringLiteral("arenda"));
             d->mKOMM->setPlainText(QStringLiteral("Объект еще свободен?"));
             return d;
         },
         [](QWidget *w) { static_cast<TfOblakoCard *>(w)->sbSendMSGClick(); }},
        {"история номера в проверке телефона, закрыта кнопкой",
         [] {
             auto *d = new TfProverkaTel;
             d->eTel->setText(QStringLiteral("79161234567"));
             return d;
         },
         [](QWidget *w) {
             auto *d = static_cast<TfProverkaTel *>(w);
             d->PageControl1->setCurrentWidget(d->tbInet);   // asks the history
         },
         [](QWidget *w) { static_cast<TfProverkaTel *>(w)->BitBtn5Click(); }},
        {"загрузка новой информации, прервана кнопкой",
         [] {
             auto *w = new TfDownloadInfo;
             w->PumpIntervalMs = 0;
             return w;
         },
         [](QWidget *w) { static_cast<TfDownloadInfo *>(w)->bbReciveInetClick(); },
         [](QWidget *w) { static_cast<TfDownloadInfo *>(w)->sbCancelReciveClick(); }},
    };

    for (const Case &c : cases) {
        ui->messages.clear();
        fake.clearLog();
        QPointer<QWidget> w = c.make();
        w->show();
        QCoreApplication::processEvents();

        // Another window (a browser testing the service as it opens) waits
        // for the service all along.
        QWidget other;
        bool pressed = false, closed = false, otherWaiting = false, otherWaitingBefore = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            // Both requests are at the service, unanswered: the agent closes
            // the window.
            if (closed || !w || fake.pending() < 2)
                return;
            closed = true;
            otherWaitingBefore = svc::Busy(&other);
            c.close(w);
        });
        QTimer::singleShot(0, &other, [&] {
            look.start();
            c.press(w);
            pressed = true;
            look.stop();
            otherWaiting = svc::Busy(&other);
            svc::Abort(&other);
        });
        svc::Options mine;
        mine.owner = &other;
        svc::Get(svc::Query(QStringLiteral("/inet_info/www_test.php")), mine);

        EXPECT_TRUE(pressed) << c.what;
        EXPECT_TRUE(closed) << c.what << ": the button's request never reached the service";
        EXPECT_TRUE(otherWaitingBefore) << c.what;
        EXPECT_TRUE(otherWaiting) << c.what << ": another window's request was broken off";
        // The service sees every request let go ...
        EXPECT_TRUE(QTest::qWaitFor([&] { return fake.pending() == 0; }, kTimeLimitMs)) << c.what;
        // ... and nothing was said about the closed window.
        EXPECT_TRUE(ui->messages.isEmpty()) << c.what << ": " << ui->messageTexts().join(" | ").toStdString();
        EXPECT_FALSE(svc::Busy());
        delete w.data();
    }
}

// A button that asks shows that it waits, and says why when the request fails.
TEST_F(ButtonRequests, ButtonShowsItsWaitAndAFailureSaysWhy)
{
    struct Sent {
        const char *what;
        std::function<QWidget *()> make;
        QAbstractButton *(*button)(QWidget *);
        std::function<void(QWidget *)> press;
        const char *failure;   // the first line of the failure's message
    };
    const QList<Sent> cases = {
        {"сообщение администратору",
         [] {
             auto *d = new TfMsgAdmin;
             d->mAdmin->setPlainText(QStringLiteral("Вопрос"));
             return d;
         },
         [](QWidget *w) -> QAbstractButton * { return static_cast<TfMsgAdmin *>(w)->BitBtn1; },
         [](QWidget *w) { static_cast<TfMsgAdmin *>(w)->BitBtn1Click(); }, "Сообщение не отправлено."},
        {"новый сайт",
         [] {
             auto *w = new TfNewWWW;
             w->www->setText(QStringLiteral("realty.example"));
             return w;
         },
         [](QWidget *w) -> QAbstractButton * { return static_cast<TfNewWWW *>(w)->bbSend; },
         [](QWidget *w) { static_cast<TfNewWWW *>(w)->bbSendClick(); }, "Информация не отправлена."},
        {"жалоба на телефон",
         [] {
             auto *w = new TfBadTelZO;
             w->Tel1->setText(QStringLiteral("79161234567"));
             w->msg->setCurrentText(QStringLiteral("грубят"));
             w->cbPravda->setChecked(true);
             return w;
         },
         [](QWidget *w) -> QAbstractButton * { return static_cast<TfBadTelZO *>(w)->BitBtn1; },
         [](QWidget *w) { static_cast<TfBadTelZO *>(w)->BitBtn1Click(); }, "Жалоба не отправлена."},
    };
    // The service answers after a while, with an error.
    FakeReply slowError(QStringLiteral("down"), 500);
    slowError.delayMs = 300;
    fake.setFallback([slowError](const FakeRequest &) { return slowError; });
    for (const Sent &c : cases) {
        ui->messages.clear();
        QPointer<QWidget> w = c.make();
        w->show();
        QCoreApplication::processEvents();
        QAbstractButton *button = c.button(w);
        const QString caption = button->text();
        QString whileWaiting;
        bool enabledWhileWaiting = true;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (whileWaiting.isEmpty() && fake.pending() > 0) {
                whileWaiting = button->text();
                enabledWhileWaiting = button->isEnabled();
            }
        });
        look.start();
        c.press(w);
        look.stop();
        EXPECT_TRUE(whileWaiting.startsWith(QStringLiteral("Идет"))) << c.what << ": " << whileWaiting.toStdString();
        EXPECT_FALSE(enabledWhileWaiting) << c.what;
        EXPECT_EQ(button->text(), caption) << c.what;
        EXPECT_TRUE(button->isEnabled()) << c.what;
        ASSERT_EQ(ui->messages.size(), 1) << c.what;
        const QStringList lines = ui->messageTexts().first().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.failure)) << c.what;
        EXPECT_EQ(lines.value(1), QStringLiteral("Сервер ответил ошибкой 500.")) << c.what;
        delete w.data();
    }
}
