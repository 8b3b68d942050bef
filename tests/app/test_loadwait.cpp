// Windows that load from the service once they are on screen: nothing that
// writes or acts on what they load can be used before the load has ended
// well, a failed load leaves it so with the reason on screen, and a save the
// agent started is not dropped by closing the window.
#include "app/constants.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/servicewindows.h"
#include "app/windowwait.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "listings/infoanalizsutki.h"
#include "listings/onlinewindows.h"
#include "objects/owncards.h"
#include "phones/remember.h"
#include "phones/utilrayon.h"
#include "platform/cp1251.h"
#include "platform/datagrid.h"
#include "sharing/cloudbrowser.h"
#include "sharing/cloudclients.h"
#include "sharing/cloudupload.h"
#include "sharing/cloudwindows.h"
#include "support/db_fixture.h"
#include "support/cloud_service.h"
#include "support/fake_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// The window's frame: its MDI frame, or the window itself.
QWidget *FrameOf(QWidget *w)
{
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    return sub ? static_cast<QWidget *>(sub) : w;
}

void CloseWindow(QWidget *w)
{
    FrameOf(w)->close();
    if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->reject();
}

// Types text into a control as the keyboard would (letters QTest cannot name).
void Type(QWidget *control, const QString &text)
{
    for (const QChar ch : text)
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(control, &e);
        }
}

QString PanelText(QWidget *panel)
{
    const QLabel *label = panel->findChild<QLabel *>();
    return panel->isVisible() && label ? label->text() : QString();
}

// What the window says on screen: the texts of its labels that show.
QStringList Says(QWidget *window)
{
    QStringList out;
    if (window)
        for (const QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                out << label->text();
    return out;
}

QStringList Disabled(const QList<QWidget *> &controls)
{
    QStringList out;
    for (QWidget *c : controls)
        out << (c->isEnabled() ? QStringLiteral("%1 enabled") : QStringLiteral("%1 disabled")).arg(c->objectName());
    return out;
}

class LoadWait : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        CreateMissingConstants();
        ServerUrl = fake.url();
        SNUM = "1234567890";
        VersionText = "1.0.0.1";
        ASSERT_NO_FATAL_FAILURE(newForm());
        // Whatever the windows save is answered at once (and logged); what
        // they load is as the test says.
        for (const char *save : {"/inet_info/minus_word2.php", "/inet_info/info/info_zev_online_search_rieltor.php"})
            fake.route(QLatin1String(save), QStringLiteral("Сохранено"));
        fake.setFallback([this](const FakeRequest &) { return load; });
    }
    void TearDown() override
    {
        delete fRemember;
        delete form;
        DbTest::TearDown();
    }

    // A main window started, its windows asking the test's service.
    void newForm()
    {
        delete form;
        MainForm = form = new TMainForm;
        form->resize(1366, 728);
        form->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->GateOpen());
        // The start has read its settings: the windows ask the test's service.
        ServerUrl = fake.url();
        IsOnline = true;
        ShowSourceSites = QStringLiteral("1");
    }

    QByteArray myList() const
    {
        QFile f(dir + QStringLiteral("rn_my.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    void writeMyList(const QString &lines)
    {
        QFile f(dir + QStringLiteral("rn_my.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cp1251::encode(lines));
    }
    // Requests of the window's own writing: none may go out before its load.
    int writes() const
    {
        int n = 0;
        for (const FakeRequest &r : fake.requests())
            n += r.path.contains(QLatin1String("minus_word2")) || r.path.contains(QLatin1String("search_rieltor"))
                         || r.method == QLatin1String("POST")
                     ? 1
                     : 0;
        return n;
    }

    struct Case {
        const char *what;
        std::function<void()> prepare;                       // the files the window finds
        std::function<QWidget *()> open;                     // opens it; the window (may be null until shown)
        std::function<QWidget *()> window;
        std::function<QList<QWidget *>(QWidget *)> writers;  // held while it waits
        std::function<void(QWidget *)> press;                // the agent's save or search, pressed
        std::function<QList<QWidget *>(QWidget *)> stayHeld; // after a failed load
        std::function<QString(QWidget *)> reason;            // where the failure says why
    };
    QList<Case> cases();

    FakeService fake;
    FakeReply load;
    TMainForm *form = nullptr;
    QPointer<QWidget> made;
};

QList<LoadWait::Case> LoadWait::cases()
{
    auto noFiles = [this] {
        for (const char *list : {"rn.txt", "rn_my.txt"})
            QFile::remove(dir + QLatin1String(list));
    };
    auto cloud = [](const char *what, std::function<void()> open, std::function<QWidget *()> window) {
        return Case{what,
                    [] {},
                    [open] {
                        open();
                        return nullptr;
                    },
                    window,
                    [](QWidget *w) -> QList<QWidget *> {
                        auto *b = static_cast<TCloudBrowser *>(w);
                        return {b->dxDBGrid1, b->cbMyClient, b->delMyClient, b->bbDownload};
                    },
                    [](QWidget *w) { static_cast<TCloudBrowser *>(w)->delMyClientClick(); },
                    [](QWidget *w) -> QList<QWidget *> {
                        auto *b = static_cast<TCloudBrowser *>(w);
                        return {b->dxDBGrid1, b->cbMyClient, b->delMyClient};
                    },
                    [](QWidget *w) { return PanelText(static_cast<TCloudBrowser *>(w)->Panel15); }};
    };
    auto adBrowser = [noFiles](const char *what, std::function<void()> open, std::function<QWidget *()> window,
                               bool sites) {
        auto lists = [sites](QWidget *w) -> QList<QWidget *> {
            auto *b = static_cast<TAdBrowser *>(w);
            QList<QWidget *> out{b->rayon};
            if (sites)
                out << static_cast<TfInfoAnaliz *>(w)->cbWWW;
            return out;
        };
        return Case{what, noFiles,
                    [open] {
                        open();
                        return nullptr;
                    },
                    window, lists, nullptr, lists,
                    [](QWidget *w) { return static_cast<TAdBrowser *>(w)->GroupBox8->title(); }};
    };
    return {
        cloud("Клиенты (облако)", [this] { form->N49Click(); }, [] { return fClientOP_Online; }),
        cloud("Продажа (облако)", [this] { form->N48Click(); }, [] { return fProdazhaOP_Online; }),
        cloud("Аренда (облако)", [this] { form->N47Click(); }, [] { return fArendaOP_Online; }),
        {"минус слова", [] {},
         [this] {
             form->nMinusWordClick();
             return nullptr;
         },
         [] { return fUtil5; },
         [](QWidget *w) -> QList<QWidget *> {
             auto *u = static_cast<TfUtil5 *>(w);
             return {u->mw, u->bbSave};
         },
         [](QWidget *w) {
             auto *u = static_cast<TfUtil5 *>(w);
             u->mw->setText(QStringLiteral("гараж"));   // typed in spite of the wait
             u->bbSaveClick();
         },
         [](QWidget *w) -> QList<QWidget *> {
             auto *u = static_cast<TfUtil5 *>(w);
             return {u->mw, u->bbSave};
         },
         [](QWidget *w) { return PanelText(static_cast<TfUtil5 *>(w)->pnlLoad); }},
        {"настройка районов", [this] { writeMyList(QStringLiteral("Мой район\r\n")); },
         [this] {
             form->N53Click();
             return nullptr;
         },
         [] { return fUtilRayon; },
         [](QWidget *w) -> QList<QWidget *> {
             auto *u = static_cast<TfUtilRayon *>(w);
             return {u->btnSave, u->SpeedButton4, u->SpeedButton3, u->lbRayonMy, u->eRayonAdd, u->SpeedButton5};
         },
         [](QWidget *w) { static_cast<TfUtilRayon *>(w)->btnSaveClick(); },
         // Without the service the agent's own list still works.
         [](QWidget *w) -> QList<QWidget *> {
             auto *u = static_cast<TfUtilRayon *>(w);
             return {u->lbRayon, u->SpeedButton1};
         },
         [](QWidget *w) { return static_cast<TfUtilRayon *>(w)->Label1->text(); }},
        {"поиск в предложениях риелторов", noFiles,
         [this] {
             form->N16Click();
             return nullptr;
         },
         [] { return fInfoAnaliz1; },
         [](QWidget *w) -> QList<QWidget *> {
             auto *u = static_cast<TfInfoAnaliz1 *>(w);
             return {u->rayon, u->btn1};
         },
         [](QWidget *w) { static_cast<TfInfoAnaliz1 *>(w)->btn1Click(); },
         [](QWidget *w) -> QList<QWidget *> { return {static_cast<TfInfoAnaliz1 *>(w)->rayon}; },
         [](QWidget *w) {
             auto *l = static_cast<TfInfoAnaliz1 *>(w)->rayon;
             return l->count() ? l->item(0)->text() : QString();
         }},
        adBrowser("частные объявления", [this] { form->N40Click(); }, [] { return fInfoAnaliz; }, true),
        adBrowser("объявления без комиссии", [this] { form->N23Click(); }, [] { return fInfoAnalizBK; }, false),
        adBrowser("посуточная аренда", [this] { form->N41Click(); }, [] { return fInfoAnalizSutki; }, false),
        {"новости", [] {},
         [this] {
             made = new TfNews(form);
             made->show();
             return made.data();
         },
         [this] { return made.data(); },
         [](QWidget *w) -> QList<QWidget *> { return {static_cast<TfNews *>(w)->sbPrint}; }, nullptr,
         [](QWidget *w) -> QList<QWidget *> { return {static_cast<TfNews *>(w)->sbPrint}; },
         [](QWidget *w) { return PanelText(static_cast<TfNews *>(w)->pnlWait); }},
        {"карточка аренды без районов", noFiles,
         [this] {
             made = new TfArendaAdd(form);
             made->show();
             return made.data();
         },
         [this] { return made.data(); },
         [](QWidget *w) -> QList<QWidget *> {
             auto *c = static_cast<TfArendaAdd *>(w);
             return {c->rayon, c->bbSave};
         },
         [](QWidget *w) { static_cast<TfArendaAdd *>(w)->bbSaveClick(); },
         // A district is typed then, and the card saved.
         [](QWidget *) -> QList<QWidget *> { return {}; },
         [](QWidget *w) { return static_cast<TfArendaAdd *>(w)->rayon->lineEdit()->placeholderText(); }},
    };
}

} // namespace

// Against a service that takes the connection and never answers: while each
// window waits, nothing that writes or acts on its load is enabled, and its
// save (or search) pressed meanwhile writes nothing: rn_my.txt stays, no
// request leaves, no row is stored. Closed then, the window says nothing.
TEST_F(LoadWait, NothingWritesWhileTheLoadWaits)
{
    load.delayMs = 10 * 60 * 1000;   // never, for the test
    load.body = "never";
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const QByteArray listBefore = myList();
        const QVariant rowsBefore = scalar(QStringLiteral("select count(*) from ARENDA"));
        ui->messages.clear();
        fake.clearLog();
        made.clear();
        QPointer<QWidget> window;
        QStringList during, afterPress;
        int writesAfterPress = -1;
        bool looked = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!window)
                window = c.window();
            // The window waits once its load's request is at the service.
            if (looked || !window || fake.pending() == 0)
                return;
            looked = true;
            during = Disabled(c.writers(window));
            if (c.press)
                c.press(window);
            afterPress = Disabled(c.writers(window));
            writesAfterPress = writes();
            CloseWindow(window);
        });
        look.start();
        c.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return looked && !svc::Busy(); }, 60000)) << "the window never waited";
        look.stop();
        for (const QStringList &state : {during, afterPress})
            for (const QString &s : state)
                EXPECT_TRUE(s.endsWith(QLatin1String("disabled"))) << s.toStdString();
        EXPECT_EQ(writesAfterPress, 0);
        EXPECT_EQ(myList(), listBefore);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from ARENDA")), rowsBefore);
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
        delete made.data();
    }
}

// A service that answers the load with an error: what acts on the load
// stays disabled, and the window says why where the list would be.
TEST_F(LoadWait, AFailedLoadKeepsThemDisabledWithItsReason)
{
    load = FakeReply(QByteArray("broken"), 500);
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        c.prepare();
        fake.clearLog();
        made.clear();
        c.open();
        QPointer<QWidget> window = c.window();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake.count() > 0 && !svc::Busy(); }, 60000));
        QTest::qWait(20);
        window = c.window();
        ASSERT_TRUE(window);
        for (const QString &s : Disabled(c.stayHeld(window)))
            EXPECT_TRUE(s.endsWith(QLatin1String("disabled"))) << s.toStdString();
        EXPECT_TRUE(c.reason(window).contains(QLatin1String("500"))) << c.reason(window).toStdString();
        CloseWindow(window);
        QTest::qWait(20);
        delete made.data();
    }
}

// Closing the minus words by the title bar while they are being saved does
// not drop the save: the words typed after "Сохранить" are never taken by
// the field, the close is refused with a word, the save is done, and the
// window closes after it. A save that fails keeps the window open with its
// message and the words, which take typing again.
TEST_F(LoadWait, MinusWordsSaveOutlivesAClose)
{
    load = FakeReply(QStringLiteral("дача"));
    FakeReply slow(QStringLiteral("Минус слова сохранены"));
    slow.delayMs = 300;
    fake.route(QStringLiteral("/inet_info/minus_word2.php"), slow);
    form->nMinusWordClick();
    QPointer<TfUtil5> w = fUtil5;
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->bbSave->isEnabled());
    EXPECT_EQ(w->mw->text(), QStringLiteral("дача"));
    w->mw->setText(QStringLiteral("дача, гараж"));
    QString word, shown;
    bool refused = false;
    // The agent types more words and closes the window while the save is
    // at the service.
    QTimer close;
    close.setInterval(5);
    QObject::connect(&close, &QTimer::timeout, [&] {
        if (fake.pending() == 0 || !w)
            return;
        close.stop();
        Type(w->mw, QStringLiteral(", баня"));
        shown = w->mw->text();
        refused = !FrameOf(w)->close();
        word = PanelText(w->Panel15);
    });
    close.start();
    w->bbSaveClick();
    EXPECT_EQ(shown, QStringLiteral("дача, гараж"));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(word.contains(QStringLiteral("Окно закроется после сохранения"))) << word.toStdString();
    ASSERT_EQ(fake.count(QStringLiteral("/inet_info/minus_word2.php")), 1);
    EXPECT_EQ(fake.last(QStringLiteral("/inet_info/minus_word2.php")).query(QStringLiteral("p1")),
              QStringLiteral("дача, гараж"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 60000)) << "the window stayed after its save";
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();

    // The save fails: the window stays, and says so; behind the message
    // nothing promises the close any more.
    FakeReply failing(QByteArray("no"), 500);
    failing.delayMs = 300;
    fake.route(QStringLiteral("/inet_info/minus_word2.php"), failing);
    form->nMinusWordClick();
    w = fUtil5;
    ASSERT_TRUE(w);
    refused = false;
    QStringList behind;
    ui->onMessage = [&](const ShownMessage &) { behind = Says(w); };
    close.start();
    w->bbSaveClick();
    ui->onMessage = nullptr;
    EXPECT_TRUE(refused);
    EXPECT_TRUE(behind.contains(QStringLiteral("Не сохранено: окно не закроется."))) << behind.join(" | ").toStdString();
    EXPECT_FALSE(behind.join(" ").contains(QStringLiteral("закроется после сохранения")))
        << behind.join(" | ").toStdString();
    EXPECT_TRUE(Says(w).filter(QStringLiteral("закроется")).isEmpty()) << Says(w).join(" | ").toStdString();
    QTest::qWait(50);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(FrameOf(w)->isVisible());
    EXPECT_TRUE(ui->messageTexts().contains(QStringLiteral("Минус слова не сохранены. Отсутствует связь с сервером.")));
    EXPECT_EQ(shown, QStringLiteral("дача"));
    Type(w->mw, QStringLiteral(", баня"));
    EXPECT_EQ(w->mw->text(), QStringLiteral("дача, баня"));
    FrameOf(w)->close();
}

// Minimised (or maximised) while they load or save, the minus words are
// not closed: the MDI area hides the frame and shows it again at once,
// which is no close. The load is not broken off; the window stays after
// the save with the service's answer; a close after it closes it as ever.
// The wait panel stays up; maximised, the window shows it in its middle.
TEST_F(LoadWait, MinusWordsMinimisedWhileTheyLoadOrSaveStay)
{
    FakeReply slow(QStringLiteral("Минус слова сохранены"));
    slow.delayMs = 300;
    fake.route(QStringLiteral("/inet_info/minus_word2.php"), slow);
    const struct {
        const char *what;
        void (QWidget::*change)();
        bool (QWidget::*changed)() const;
        bool onScreen;   // the window, and so its panel
    } cases[] = {
        {"minimised", &QWidget::showMinimized, &QWidget::isMinimized, false},
        {"maximised", &QWidget::showMaximized, &QWidget::isMaximized, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The frame changed once the request is at the service: which wait
        // panel is up in the window then, whether it is on screen, and how
        // far it stands from the window's middle.
        bool changed = false;
        QWidget *up = nullptr;
        bool onScreen = false;
        int offMiddle = -1;
        QTimer change;
        change.setInterval(5);
        QObject::connect(&change, &QTimer::timeout, [&] {
            auto *sub = fUtil5 ? qobject_cast<QMdiSubWindow *>(fUtil5->parentWidget()) : nullptr;
            if (fake.pending() == 0 || !sub)
                return;
            change.stop();
            (sub->*c.change)();
            changed = (sub->*c.changed)();
            up = nullptr;
            for (QWidget *panel : {static_cast<QWidget *>(fUtil5->pnlLoad), fUtil5->Panel15})
                if (panel->isVisibleTo(fUtil5))
                    up = panel;
            onScreen = up && up->isVisible();
            offMiddle = onScreen ? qAbs(up->geometry().center().x() - fUtil5->width() / 2) : -1;
        });
        // The panel of what runs is up, on screen when the window is, and
        // there in the window's middle.
        const auto panelUp = [&](QWidget *panel) {
            EXPECT_EQ(up, panel);
            EXPECT_EQ(onScreen, c.onScreen);
            if (c.onScreen) {
                EXPECT_GE(offMiddle, 0);
                EXPECT_LE(offMiddle, 2);
            }
        };

        load = FakeReply(QStringLiteral("дача"));
        load.delayMs = 300;
        change.start();
        form->nMinusWordClick();
        change.stop();
        EXPECT_TRUE(changed) << "while it loads";
        QPointer<TfUtil5> w = fUtil5;
        ASSERT_TRUE(w);
        {
            SCOPED_TRACE("the load's panel");
            panelUp(w->pnlLoad);
        }
        QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        ASSERT_TRUE(sub);
        EXPECT_TRUE(fake.count(QStringLiteral("/inet_info/minus_word1.php")) > 0);
        sub->showNormal();
        EXPECT_FALSE(w->pnlLoad->isVisible());
        EXPECT_EQ(w->mw->text(), QStringLiteral("дача"));
        EXPECT_TRUE(w->bbSave->isEnabled());

        w->mw->setText(QStringLiteral("дача, гараж"));
        changed = false;
        change.start();
        w->bbSaveClick();
        change.stop();
        EXPECT_TRUE(changed) << "while it saves";
        {
            SCOPED_TRACE("the save's panel");
            panelUp(w->Panel15);
        }
        QTest::qWait(50);
        if (w.isNull()) {
            ADD_FAILURE() << "closed after its save";
            continue;
        }
        EXPECT_FALSE(windowwait::Closed(w));
        EXPECT_TRUE(sub->isVisible());
        EXPECT_TRUE((sub->*c.changed)());
        EXPECT_EQ(fake.last(QStringLiteral("/inet_info/minus_word2.php")).query(QStringLiteral("p1")),
                  QStringLiteral("дача, гараж"));
        sub->showNormal();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->Label3->text(), QStringLiteral("Минус слова сохранены"));
        EXPECT_EQ(w->mw->text(), QStringLiteral("дача, гараж"));
        EXPECT_TRUE(w->bbSave->isEnabled());
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
        sub->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 60000)) << "a close after the save";
    }
}

// The program closed while a window saves: the main window stays until the
// save is over (the saving window says so), the service gets the whole
// save and its answer is taken (nothing broken off), and the program closes
// after it; a save that fails keeps the program open with the window, and
// says which.
TEST_F(LoadWait, TheProgramClosesAfterASaveNotUnderIt)
{
    const QString del = cloud::Path(QStringLiteral("an_pr_del.php"));
    fakecloud::AgencyCloud store;
    store.install(fake);
    const qint64 mine = store.put(cloud::Kind::Sale, SNUM, {{QStringLiteral("SNUMID"), QStringLiteral("41")},
                                                          {QStringLiteral("DATEINP"), QStringLiteral("01.02.2024")}});
    cloud::Pauses() = {0, 0};
    const auto pauses = qScopeGuard([] {
        cloud::Pauses() = {};
        cloud::Membership().Clear();
    });
    auto slow = [](const QByteArray &body, int status) {
        FakeReply r(body, status);
        r.delayMs = 400;
        return r;
    };
    const auto openMinusWords = [this]() -> QWidget * {
        load = FakeReply(QStringLiteral("дача"));
        form->nMinusWordClick();
        fUtil5->mw->setText(QStringLiteral("дача, гараж"));
        return fUtil5;
    };
    const auto saveMinusWords = [](QWidget *w) { static_cast<TfUtil5 *>(w)->bbSaveClick(); };
    const auto minusWordsPanel = [](QWidget *w) -> QWidget * { return static_cast<TfUtil5 *>(w)->Panel15; };
    struct Case {
        const char *what;
        QString path;
        FakeReply reply;
        std::function<QWidget *()> open;     // the window, ready to save
        std::function<void(QWidget *)> save;
        std::function<QWidget *(QWidget *)> panel;
        std::function<bool()> answerTaken;   // what the save's answer left behind
        bool closes;
        QString behindError;   // what the window says behind the save's error (when one is shown)
    };
    const QList<Case> cases = {
        {"минус слова", QStringLiteral("/inet_info/minus_word2.php"), slow("Сохранено", 200),
         openMinusWords, saveMinusWords, minusWordsPanel,
         [this] {
             return fake.last(QStringLiteral("/inet_info/minus_word2.php")).query(QStringLiteral("p1"))
                    == QStringLiteral("дача, гараж");
         },
         true},
        {"удаление в облаке", del, slow("success", 200),
         [this, mine]() -> QWidget * {
             cloud::Membership().SetText(QStringLiteral(".41."));
             form->N48Click();
             if (!QTest::qWaitFor([] { return fProdazhaOP_Online && fProdazhaOP_Online->q2->rowCount() == 1; }, 60000))
                 return nullptr;
             fProdazhaOP_Online->dxDBGrid1->locate(QStringLiteral("ID"), mine);
             return fProdazhaOP_Online;
         },
         [](QWidget *w) { static_cast<TCloudBrowser *>(w)->N1Click(); },
         [](QWidget *w) -> QWidget * { return static_cast<TCloudBrowser *>(w)->pnlOblako; },
         [] { return cloud::Membership().Text().isEmpty(); },
         true},
        {"минус слова не сохранены", QStringLiteral("/inet_info/minus_word2.php"), slow("no", 500),
         openMinusWords, saveMinusWords, minusWordsPanel,
         [] { return fUtil5 && fUtil5->mw->text() == QStringLiteral("дача, гараж") && fUtil5->isVisible(); },
         false, QStringLiteral("Не сохранено: программа не закроется.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(newForm());
        ui->messages.clear();
        fake.route(c.path, c.reply);
        QPointer<QWidget> w = c.open();
        ASSERT_TRUE(w);
        fake.clearLog();
        bool refused = false;
        QString word;
        QStringList behind;   // at the first box
        bool boxed = false;
        ui->onMessage = [&](const ShownMessage &) {
            if (!boxed)
                behind = Says(w);
            boxed = true;
        };
        const auto noHook = qScopeGuard([this] { ui->onMessage = nullptr; });
        QTimer close;
        close.setInterval(5);
        QObject::connect(&close, &QTimer::timeout, [&] {
            if (fake.pending() == 0)
                return;
            close.stop();
            refused = !form->close();
            word = PanelText(c.panel(w));
        });
        close.start();
        c.save(w);
        close.stop();
        EXPECT_TRUE(refused);
        EXPECT_TRUE(word.contains(QStringLiteral("Программа закроется после сохранения"))) << word.toStdString();
        EXPECT_EQ(fake.count(c.path), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->ShutdownDone() == c.closes; }, 60000));
        QTest::qWait(50);
        EXPECT_EQ(form->ShutdownDone(), c.closes);
        EXPECT_NE(form->isVisible(), c.closes);
        EXPECT_TRUE(c.answerTaken());
        if (!c.behindError.isEmpty()) {
            EXPECT_EQ(ui->messages.value(0).kind, seams::BoxKind::Error);
            EXPECT_TRUE(behind.contains(c.behindError)) << behind.join(" | ").toStdString();
            EXPECT_FALSE(behind.join(" ").contains(QStringLiteral("закроется после сохранения")))
                << behind.join(" | ").toStdString();
        }
        if (c.closes) {
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
        } else {
            EXPECT_EQ(ui->messageTexts().value(1),
                      QStringLiteral("Программа не закрыта: не сохранено в окне «Управление \"Минус словами\"»."))
                << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
            EXPECT_TRUE(form->close()) << "with nothing saving the program closes";
        }
    }
}

// What the window's own code asks of a held control while it is held (its
// buttons follow its lists) is not lost: the control stays disabled, and
// comes back as the window last asked when the load ends; a failed load
// lets go only what waited for its end.
TEST(WindowWaitHold, ControlsComeBackAsTheWindowLastAskedThem)
{
    struct Step {
        const char *what;
        bool askedWhileHeld;   // the window's last word on the control during the wait
        bool failed;
        bool loadedControl, endedControl;   // enabled after the load
    };
    const Step steps[] = {
        {"enabled meanwhile, loaded", true, false, true, true},
        {"disabled meanwhile, loaded", false, false, false, false},
        {"enabled meanwhile, failed", true, true, false, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        QWidget window;
        QWidget panel(&window);
        auto *onLoad = new QPushButton(&panel);
        auto *onEnd = new QPushButton(&window);
        windowwait::Hold(&window, {onLoad}, windowwait::Until::Loaded);
        windowwait::Hold(&window, {onEnd}, windowwait::Until::Ended);
        for (QPushButton *b : {onLoad, onEnd}) {
            b->setEnabled(true);
            b->setEnabled(s.askedWhileHeld);
            EXPECT_FALSE(b->isEnabled());
        }
        panel.setEnabled(false);   // a parent that comes back does not let it go
        panel.setEnabled(true);
        EXPECT_FALSE(onLoad->isEnabled());
        if (s.failed)
            windowwait::Failed(&window);
        else
            windowwait::Loaded(&window);
        EXPECT_EQ(onLoad->isEnabled(), s.loadedControl);
        EXPECT_EQ(onEnd->isEnabled(), s.endedControl);
    }
}
