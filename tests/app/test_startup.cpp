// Start-up of the main window, constants, login and the single instance.
#include "app/backup.h"
#include "app/constants.h"
#include "app/dm000.h"
#include "app/service.h"
#include "app/globals.h"
#include "app/login.h"
#include "app/mainform.h"
#include "objects/owncards.h"
#include "objects/ownimportwindow.h"
#include "objects/ownsearchdlg.h"
#include "app/pagecache.h"
#include "app/singleinstance.h"
#include "listings/feed_lines.h"
#include "phones/remember.h"
#include "platform/cp1251.h"
#include "platform/fbtransaction.h"
#include "platform/scratch.h"
#include "platform/statuspanels.h"
#include "platform/webview.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"
#include "support/held_mark.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QPushButton>
#include <QSqlQuery>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <pwd.h>
#include <QUuid>
#include <future>
#include <thread>
#include <sys/stat.h>

namespace {
const QString kBase = QStringLiteral("База недвижимости Велмора. АРЕНДА, ПРОДАЖА, СПРОС + СПП + облако");

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGlobals();
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path() + QLatin1Char('/');
        MakeProgramFolder(dir, true, ini());
        ui = std::make_unique<ScriptedSeams>();
        dm1 = new Tdm1;
        MainForm = form = new TMainForm;
        fake.route("/inet_info/user_info_gorod.php", QStringLiteral("Московская обл.;Москва"));
        fake.route("/inet_info/user_info_metro.php", QStringLiteral("Арбатская\r\nСокол\r\n"));
        fake.route("/inet_info/agentstvo/an_user_id_oblako.php", QStringLiteral("101\r\n102"));
    }
    void TearDown() override
    {
        delete fRemember;
        delete form;
        delete dm1;
        dm1 = nullptr;
        ui.reset();
        ResetGlobals();
    }
    QString ini(const QString &extra = QString()) const
    {
        return QStringLiteral("[Data]\npath=%1\nServerUrl=%2\n[Key]\nidPortfel=7\n").arg(extra, fake.url());
    }
    void writeIni(const QString &text)
    {
        QFile f(dir + "velmora.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // Opens the template copy directly, to prepare data before the start-up.
    void prepare(const std::function<void()> &work)
    {
        Tdm1 *keep = dm1;
        dm1 = new Tdm1(nullptr, "prepare");
        dm1->Open(LocalDatabaseFile());
        work();
        delete dm1;
        dm1 = keep;
    }
    void run(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(dm1->inData);
        Exec(q, sql, values);
    }
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(dm1->inData);
        Exec(q, sql, values);
        return q.next() ? q.value(0) : QVariant();
    }

    FakeService fake;
    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<ScriptedSeams> ui;
    TMainForm *form = nullptr;
};
} // namespace

TEST_F(Startup, OpensTheDatabaseAndShowsTheCityAndStatusPanels)
{
    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui->messageTexts().join('|').toStdString();
    EXPECT_EQ(form->windowTitle(), kBase + " [Москва]");
    EXPECT_EQ(UserRegion, "Московская обл.");
    EXPECT_EQ(UserCity, "Москва");
    EXPECT_TRUE(IsOnline);
    EXPECT_EQ(dm1->DatabaseName(), dir + "Data/ZEV_INFO.ZEV");   // no host part
    EXPECT_EQ(form->StatusBar->panelText(0), "Код программы:");
    EXPECT_FALSE(SNUM.isEmpty());
    EXPECT_EQ(form->StatusBar->panelText(1), SNUM);
    EXPECT_EQ(form->StatusBar->panelText(5), "v" + VersionText);
    EXPECT_EQ(VersionText.count('.'), 3);
    EXPECT_EQ(form->StatusBar->panelText(6), "Хорошего настроения и успешных продаж!");
    EXPECT_EQ(form->StatusBar->panelText(7), "Веб-движок: нет");
    EXPECT_EQ(form->mMetro.Lines, QStringList({"Арбатская", "Сокол"}));
    EXPECT_EQ(form->mOblakoID.Lines, QStringList({"101", "102"}));
    EXPECT_EQ(idPortfel, 7);
    EXPECT_EQ(ShowSourceSites, "1");
    EXPECT_TRUE(QDir(dir + "IniFiles").exists());
    EXPECT_TRUE(QDir(dir + "Photo").exists());
    EXPECT_EQ(fake.last("/inet_info/user_info_gorod.php").query("SNUM"), SNUM);
    EXPECT_TRUE(ui->dialogNames.isEmpty()) << ui->dialogNames.join(',').toStdString();
    EXPECT_FALSE(form->menuViber1->isVisible());
    // The same code on the next start.
    const QString code = SNUM;
    delete form;
    MainForm = form = new TMainForm;
    form->FormShow();
    EXPECT_EQ(SNUM, code);
}

// The browser engine comes with the first web page, not with the start: the
// start-up maps nothing of it (nor of Qt Quick, which it brings) into the
// process, and the status bar names the engine without loading it.
TEST_F(Startup, LoadsNoBrowserEngine)
{
    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui->messageTexts().join('|').toStdString();
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char *lib : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml"})
        EXPECT_FALSE(mapped.contains(lib)) << lib;
    EXPECT_FALSE(WebView::engineLoaded());
}

TEST_F(Startup, CityReplyForms)
{
    struct Case { QString reply; QString region; QString city; QString caption; };
    const QList<Case> cases = {
        {"Область;Город;Район", "Область", "Город;Район", kBase + " [Город;Район]"},
        {"без точки с запятой", "", "", kBase},
        {"", "", "", kBase},
    };
    for (const Case &c : cases) {
        fake.route("/inet_info/user_info_gorod.php", c.reply);
        delete form;
        MainForm = form = new TMainForm;
        form->FormShow();
        EXPECT_EQ(UserRegion, c.region) << c.reply.toStdString();
        EXPECT_EQ(UserCity, c.city) << c.reply.toStdString();
        EXPECT_EQ(form->windowTitle(), c.caption) << c.reply.toStdString();
    }
}

TEST_F(Startup, EmptyRepliesDoNotStopTheRequestChainButAnErrorDoes)
{
    struct Case { const char *what; QString city; int cityStatus; QString metro; int metroStatus; int idsSent; };
    const QList<Case> cases = {
        {"empty metro reply", "Обл;Город", 200, "", 200, 1},
        {"empty city reply", "", 200, "Сокол", 200, 1},
        {"city and metro empty", "", 200, "", 200, 1},
        {"metro request fails", "Обл;Город", 200, "", 500, 0},
    };
    for (const Case &c : cases) {
        fake.clearLog();
        fake.route("/inet_info/user_info_gorod.php", c.city, c.cityStatus);
        fake.route("/inet_info/user_info_metro.php", c.metro, c.metroStatus);
        delete form;
        MainForm = form = new TMainForm;
        form->FormShow();
        EXPECT_EQ(fake.count("/inet_info/user_info_gorod.php"), 1) << c.what;
        EXPECT_EQ(fake.count("/inet_info/user_info_metro.php"), 1) << c.what;
        EXPECT_EQ(fake.count("/inet_info/agentstvo/an_user_id_oblako.php"), c.idsSent) << c.what;
        if (c.idsSent)
            EXPECT_EQ(form->mOblakoID.Lines, QStringList({"101", "102"})) << c.what;
        EXPECT_TRUE(ui->messages.isEmpty()) << c.what;
    }
}

TEST_F(Startup, NothingOfTheMainWindowWorksBeforeTheLoginHasPassed)
{
    prepare([this] {
        CreateMissingConstants();
        run("update const set zn=? where id=23", {HashStartPassword("тайна")});
    });
    QToolButton *button = form->button("RxSpeedButton1");
    ASSERT_NE(button, nullptr);
    int tried = 0;
    auto tryEverything = [&] {
        ++tried;
        EXPECT_FALSE(form->GateOpen());
        EXPECT_FALSE(form->menuBar()->isEnabled());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_FALSE(form->mdiArea->isEnabled());
        form->action("N36")->trigger();   // "Константы"
        form->action("N40")->trigger();
        button->click();
        EXPECT_TRUE(form->mdiArea->subWindowList().isEmpty());
    };
    // While the login window is open (the start's requests to the service
    // come after it, with the menus open).
    ui->dialogs << [&](QDialog *d) {
        tryEverything();
        auto *f = qobject_cast<TfLoginForm *>(d);
        f->eUSERLOGIN->setText("Анна");
        f->meConst23->setText("тайна");
        f->BitBtn1Click();
        return f->result();
    };
    form->FormShow();
    EXPECT_EQ(tried, 1);
    EXPECT_TRUE(form->GateOpen());
    EXPECT_TRUE(form->menuBar()->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    form->action("N36")->trigger();
    EXPECT_EQ(form->findChildren<TfConfig *>().size(), 1);
}

// A service that takes the start's request and never answers: from the
// first turn of the event loop after the window is shown the status bar says
// what the start waits for, and the menus act while the request waits.
TEST_F(Startup, HungServiceKeepsNeitherTheMenusNorTheAgentWaiting)
{
    const QString connecting = QStringLiteral("Соединение с сервером…");
    FakeReply never(QStringLiteral("Обл;Город"));
    never.delayMs = 10 * 60 * 1000;
    fake.route("/inet_info/user_info_gorod.php", never);
    QString firstTurn = QStringLiteral("(not reached)");
    QString whileWaiting;
    bool waiting = false, requestOpen = false, menusEnabled = false;
    int windowsOpened = -1;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, form, [&] {
        if (waiting || fake.pending() == 0)
            return;
        // The start's request is at the service, unanswered: the agent
        // opens "Константы" from the menu.
        waiting = true;
        whileWaiting = form->StatusBar->panelText(3);
        menusEnabled = form->menuBar()->isEnabled() && form->button("RxSpeedButton1")->isEnabled();
        form->action("N36")->trigger();
        windowsOpened = int(form->findChildren<TfConfig *>().size());
        requestOpen = svc::Busy(form) && fake.pending() > 0;
        svc::Abort(form);   // in place of the request's time-out
    });
    look.start();
    form->show();   // the start runs from the first turn of the event loop
    QTimer::singleShot(0, form, [&] { firstTurn = form->StatusBar->panelText(3); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->GateOpen() && !svc::Busy(); }, 60000));
    look.stop();
    EXPECT_EQ(firstTurn, connecting);
    ASSERT_TRUE(waiting) << "the start's request never reached the service";
    EXPECT_EQ(whileWaiting, connecting);
    EXPECT_TRUE(menusEnabled);
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_TRUE(requestOpen);
    // The request over, the status bar says why nothing came; the start's
    // result is as without a service.
    EXPECT_EQ(form->StatusBar->panelText(3), QStringLiteral("Запрос прерван."));
    EXPECT_TRUE(UserCity.isEmpty());
    EXPECT_EQ(form->windowTitle(), kBase);
    EXPECT_TRUE(form->mMetro.Empty());
    EXPECT_TRUE(IsOnline);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

namespace {
QStringList itemsOf(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}
QStringList itemsOf(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}
} // namespace

// The service answers the city 3 s after it is asked. What the agent opens
// while the start waits for it is filled once it comes: the search window
// (an MDI child) when the start's answer is in, the card (modal: the start's
// answer cannot come while it is open) by its own request while it is open.
// A backup made then is named by the city.
TEST_F(Startup, WhatIsOpenedBeforeTheCityAnswerGetsTheCityOnceItComes)
{
    FakeReply late(QStringLiteral("Московская обл.;Москва"));
    late.delayMs = 3000;
    fake.route("/inet_info/user_info_gorod.php", late);
    BackupFolderOverride = dir + QStringLiteral("Backup_TAVO");
    auto restore = qScopeGuard([] { BackupFolderOverride.clear(); });
    QPointer<TfPoisk1> search;
    QStringList searchEarly, cardMetroEarly, cardMetro, cardTowns, backupLog;
    bool transportEarly = true, cardFilled = false, done = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, form, [&] {
        if (done || fake.pending() == 0)
            return;
        done = true;   // the start's city request is at the service, unanswered
        search = form->FrontOrCreate(fPoisk1);
        searchEarly = itemsOf(search->clbMetro);
        transportEarly = search->tabs->indexOf(search->clbMetro->parentWidget()) >= 0;

        TfProdazhaAdd card;
        card.show();
        cardMetroEarly = itemsOf(card.metro1);
        cardFilled = QTest::qWaitFor([&] { return card.metro1->count() == 2; }, 60000);
        cardMetro = itemsOf(card.metro1);
        cardTowns = itemsOf(card.gorod);
        card.close();

        TfBackupDB backup;
        backup.BitBtn1Click();
        for (int i = 0; i < backup.lbMsg->count(); ++i)
            backupLog << backup.lbMsg->item(i)->text();
    });
    look.start();
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && form->GateOpen() && !svc::Busy(); }, 60000));
    look.stop();
    ASSERT_EQ(UserCity, QStringLiteral("Москва"));

    EXPECT_TRUE(searchEarly.isEmpty());
    EXPECT_FALSE(transportEarly);
    ASSERT_FALSE(search.isNull());
    EXPECT_EQ(itemsOf(search->clbMetro), QStringList({"Арбатская", "Сокол"}));
    EXPECT_GE(search->tabs->indexOf(search->clbMetro->parentWidget()), 0);

    EXPECT_TRUE(cardMetroEarly.isEmpty());
    EXPECT_TRUE(cardFilled);
    EXPECT_EQ(cardMetro, QStringList({"Арбатская", "Сокол"}));
    EXPECT_EQ(cardTowns.value(0), QStringLiteral("Москва"));

    const QString archive = BackupFolder() + BackupArchiveName(QStringLiteral("Москва"), QDate::currentDate());
    EXPECT_TRUE(backupLog.contains(QStringLiteral("Копия: ") + archive)) << backupLog.join('\n').toStdString();
    EXPECT_TRUE(backupLog.contains(QStringLiteral("Копия успешно создана."))) << backupLog.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(archive).size() > 0);
    EXPECT_EQ(form->windowTitle(), kBase + " [Москва]");
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

// After a start whose requests failed, status panel 3 shows why, whole at
// 1366 pixels, and a menu hint shown over it gives way to it again.
TEST_F(Startup, ReasonOfAFailedStartIsShownWholeAndOutlastsMenuHints)
{
    FakeReply never(QStringLiteral("Обл;Город"));
    never.delayMs = 10 * 60 * 1000;
    fake.route("/inet_info/user_info_gorod.php", never);
    svc::SetTimeLimitForTests(500);
    auto unlimit = qScopeGuard([] { svc::SetTimeLimitForTests(0); });
    form->resize(1366, 740);
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->GateOpen() && !svc::Busy(); }, 60000));
    const QString reason = form->StatusBar->panelText(3);
    ASSERT_TRUE(reason.startsWith(QStringLiteral("Нет связи с сервером: "))) << reason.toStdString();
    auto *panel = form->StatusBar->findChild<QLabel *>(QStringLiteral("panel3"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), reason);

    QAction *item = form->action("WindowCascadeItem");
    for (const QString &tip : {item->statusTip(), QString()}) {
        QStatusTipEvent e(tip);
        QCoreApplication::sendEvent(form, &e);
    }
    EXPECT_EQ(form->StatusBar->panelText(3), reason);
    EXPECT_EQ(panel->text(), reason);
}

TEST_F(Startup, PasswordCellLeftWithoutTypingKeepsThePassword)
{
    prepare([this] {
        CreateMissingConstants();
        run("update const set zn=? where id=23", {HashStartPassword("тайна")});
    });
    auto login = [](QDialog *d) {
        auto *f = qobject_cast<TfLoginForm *>(d);
        f->eUSERLOGIN->setText("Анна");
        f->meConst23->setText("тайна");
        f->BitBtn1Click();
        return f->result();
    };
    ui->dialogs << login;
    form->FormShow();
    form->show();
    form->action("N36")->trigger();
    auto *w = form->findChild<TfConfig *>();
    ASSERT_NE(w, nullptr);
    w->PageControl1->setCurrentIndex(0);
    QTableView *grid = w->dxDBGrid1;
    QCoreApplication::processEvents();
    const QModelIndex cell = w->t1->index(w->t1->rowOfId(23), 2);
    grid->scrollTo(cell);
    // A double click on the password cell starts its edit (the entry comes up
    // and is left), then the current cell moves elsewhere.
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    QTest::qWait(50);
    grid->setCurrentIndex(w->t1->index(0, 2));
    QTest::qWait(50);
    EXPECT_EQ(ui->dialogNames, QStringList({"fLoginForm", "fStartPassword"}));
    EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit *>().isEmpty());   // never an editor in clear
    EXPECT_TRUE(CheckStartPassword("тайна", GetConst(23)));
    w->parentWidget()->close();

    // The next start still asks for the password.
    delete form;
    MainForm = form = new TMainForm;
    ui->dialogs << login;
    form->FormShow();
    EXPECT_EQ(ui->dialogNames.count("fLoginForm"), 2);
    EXPECT_EQ(UserLogin, "Анна");
}

TEST_F(Startup, BrandingFileInWindows1251)
{
    QFile f(dir + "zzz/info.data");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cp1251::encode(QStringLiteral("01#Агентство «Уют»\r\n02#+7 900\r\n03#uyut@example.ru\r\n04#\r\n05#\r\n06#\r\n07#\r\n")));
    f.close();
    form->FormShow();
    EXPECT_EQ(form->windowTitle(), "Агентство «Уют»");
    EXPECT_EQ(form->StatusBar->panelText(6), "Тел: +7 900, Почта: uyut@example.ru");
}

TEST_F(Startup, HandWrittenIniIsReadExactlyAndKeptByteForByte)
{
    const QByteArray text = QStringLiteral(
        "; рабочее место менеджера\r\n"
        "[DATA]\r\n"
        "; пусто: база в папке программы\r\n"
        "PATH=\r\n"
        "PrintInfo=No, never\r\n"
        "ServerUrl=%1\r\n"
        "[key]\r\n"
        "IDPORTFEL=3\r\n"
        "SNUM=5550001112\r\n").arg(fake.url()).toUtf8();
    writeIni(QString::fromUtf8(text));
    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed);
    EXPECT_EQ(PrintInfo, "No, never");
    EXPECT_EQ(idPortfel, 3);
    EXPECT_EQ(SNUM, "5550001112");
    idPortfel = 9;
    form->close();
    QFile f(dir + "velmora.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray expected = text;
    expected.replace("IDPORTFEL=3", "IDPORTFEL=9");
    EXPECT_EQ(f.readAll(), expected);
}

TEST_F(Startup, UnreachableServiceLeavesItOfflineQuickly)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();   // nothing listens there now
    writeIni(QStringLiteral("[Data]\npath=\nServerUrl=http://127.0.0.1:%1\n").arg(port));
    QElapsedTimer t;
    t.start();
    form->FormShow();
    // A refused connection returns at once; what must not happen is a
    // request waiting for its time-out. The bound covers the whole start-up
    // (opening the database, the first-run work), which on a machine loaded
    // fifty deep alone took 16.8 s, so it is set below the request time-out
    // rather than near the start-up's usual 2 s.
    EXPECT_LT(t.elapsed(), svc::kDefaultTimeoutMs * 3 / 4);
    EXPECT_FALSE(IsOnline);
    EXPECT_EQ(form->windowTitle(), kBase);
    EXPECT_TRUE(UserCity.isEmpty());
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

TEST_F(Startup, MissingIniEndsTheProgram)
{
    QFile::remove(dir + "velmora.ini");
    form->FormShow();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Error);
    EXPECT_EQ(ui->messages[0].text, "Не найден файл " + dir + "velmora.ini ! Аварийный выход");
    EXPECT_TRUE(form->TerminateRequested);
    EXPECT_NE(form->ExitStatus(), 0);
    EXPECT_FALSE(dm1->Connected());
    // The end is asked of the program's main loop; with none running (as
    // here) every later event loop of the process still runs to its own end,
    // so the windows tested after this one still get their replies.
    QCoreApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

// The settings file gone by the program's end: said, and the end is an
// emergency one too (a status other than 0); an orderly end is 0.
TEST_F(Startup, SettingsFileGoneAtTheEndIsAnEmergencyExit)
{
    form->FormShow();
    ASSERT_FALSE(form->TerminateRequested);
    EXPECT_EQ(form->ExitStatus(), 0);
    ui->messages.clear();
    QFile::remove(dir + "velmora.ini");
    form->FormClose();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, "Не найден файл " + dir + "velmora.ini ! Аварийный выход");
    EXPECT_NE(form->ExitStatus(), 0);
}

TEST_F(Startup, DatabaseThatCannotBeOpenedIsReportedAndTheWindowStays)
{
    writeIni(ini(dir + "nowhere/none.fdb"));
    form->FormShow();
    EXPECT_TRUE(form->DatabaseFailed);
    EXPECT_FALSE(form->TerminateRequested);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Error);
    // In Russian, naming the file and the ini key to check, the engine's text below.
    const QString text = ui->messages[0].text;
    EXPECT_TRUE(text.startsWith("Не удалось открыть базу данных " + dir + "nowhere/none.fdb.")) << text.toStdString();
    EXPECT_TRUE(text.contains("path")) << text.toStdString();
    EXPECT_TRUE(text.contains(dir + "velmora.ini")) << text.toStdString();
    EXPECT_GT(text.indexOf("\n\n"), 0);
    // The menu still answers instead of crashing.
    form->N36Click();
    EXPECT_EQ(ui->messages.size(), 2);
}

// A database the start could not open: every action on the own objects
// says the start's reason (the file, the key to check, the engine's text),
// as the main menu's windows do, not a bare "no connection".
TEST_F(Startup, EveryOwnObjectActionWithoutTheDatabaseSaysTheStartsReason)
{
    writeIni(ini(dir + "nowhere/none.fdb"));
    form->FormShow();
    ASSERT_TRUE(form->DatabaseFailed);
    ASSERT_EQ(ui->messages.size(), 1);
    const QString reason = ui->messages[0].text;
    ASSERT_TRUE(reason.startsWith("Не удалось открыть базу данных ")) << reason.toStdString();
    ASSERT_EQ(NoDatabaseText(), reason);
    const struct {
        const char *name;
        std::function<void()> act;
    } actions[] = {
        {"Мои объекты → Аренда", [this] { form->N17Click(); }},
        {"Мои объекты → Продажа", [this] { form->N18Click(); }},
        {"the sale card's save",
         [] {
             TfProdazhaAdd card;
             card.Tel1->setText("0501112233");
             card.bbSaveClick();
         }},
        {"the rent card's save",
         [] {
             TfArendaAdd card;
             card.Tel1->setText("0501112233");
             card.bbSaveClick();
         }},
        {"the import",
         [this] {
             TfImportExcell1 window;
             window.feXLS->setText(dir + "objects.xlsx");
             window.cbProdazha->setChecked(true);
             window.BitBtn1Click();
         }},
    };
    for (const auto &a : actions) {
        ui->messages.clear();
        a.act();
        ASSERT_EQ(ui->messages.size(), 1) << a.name << ": " << ui->messageTexts().join('|').toStdString();
        EXPECT_EQ(ui->messages[0].kind, seams::BoxKind::Error) << a.name;
        EXPECT_EQ(ui->messages[0].text, reason) << a.name;
    }
    EXPECT_EQ(form->mdiArea->subWindowList().size(), 0);
}

// A database server that takes the connection and never answers (stopped
// half-way, starting, overloaded) held the start for the engine's three-minute
// time-out; now the start waits the program's own limit and says why.
TEST_F(Startup, DatabaseServerThatNeverAnswersIsGivenUpWithinTheLimit)
{
    QTcpServer silent;   // the kernel completes the connections; nobody reads them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const int keep = pagecache::ConnectLimitSeconds;
    pagecache::ConnectLimitSeconds = 2;
    const QString name = QStringLiteral("127.0.0.1/%1:%2Data/ZEV_INFO.ZEV").arg(silent.serverPort()).arg(dir);
    writeIni(ini(name));
    QElapsedTimer t;
    t.start();
    form->FormShow();
    const qint64 ms = t.elapsed();
    pagecache::ConnectLimitSeconds = keep;
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 12000);
    EXPECT_TRUE(form->DatabaseFailed);
    ASSERT_EQ(ui->messages.size(), 1);
    const QString text = ui->messages[0].text;
    EXPECT_TRUE(text.startsWith("Не удалось открыть базу данных " + name + ".")) << text.toStdString();
    EXPECT_TRUE(text.contains("не ответил за 2 с")) << text.toStdString();
}

TEST_F(Startup, CreatesMissingConstantsAndSuperconst)
{
    prepare([this] { dm1->ExecDDL("DROP TABLE SUPERCONST"); });
    form->FormShow();
    EXPECT_EQ(scalar("select count(*) from const").toInt(), 25);
    for (const ConstantRow &r : ProgramConstants()) {
        QSqlQuery q(dm1->inData);
        Exec(q, "select N, ZN from const where id=?", {r.id});
        ASSERT_TRUE(q.next()) << r.id;
        EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(r.caption));
        EXPECT_EQ(q.value(1).toString(), QString::fromUtf8(r.defaultValue));
    }
    EXPECT_EQ(GetConst(7), "0");
    EXPECT_EQ(GetConst(20), "5000");
    EXPECT_EQ(scalar("select count(*) from superconst where id between 1 and 10 and zn = ''").toInt(), 10);
    // A new SUPERCONST has no structure time: the update window asks for an update.
    EXPECT_EQ(ui->dialogNames, QStringList({"fUpdate"}));
}

TEST_F(Startup, RowsOneToFiveComeOnlyWithRowOne)
{
    prepare([this] {
        for (const ConstantRow &r : ProgramConstants())
            if (r.id != 3)
                run("insert into const (id, n, zn) values (?, ?, ?)",
                    {r.id, QString::fromUtf8(r.caption), r.id == 23 ? "" : "x"});
    });
    form->FormShow();
    EXPECT_EQ(scalar("select count(*) from const where id=3").toInt(), 0);
    EXPECT_EQ(GetConst(7), "x");   // existing values are kept
    EXPECT_TRUE(ui->dialogNames.isEmpty()) << ui->dialogNames.join(',').toStdString();   // the built database is current
}

namespace {
// Another program starting on the same database at the same moment, at its
// first fill of the constants: rows 1..5 inserted in its transaction (row 1
// with the name its agent typed at once), held until a statement of this
// program that inserts constants waits for them, or until let go; then
// committed or rolled back.
class OtherProgramsFirstFill {
public:
    enum End { CommitWhenWaitedFor, RollbackWhenWaitedFor, CommitWhenLetGo };
    OtherProgramsFirstFill(const QString &file, const QString &password, End end)
    {
        m_thread = std::thread([this, file, password, end] { run(file, password, end); });
    }
    ~OtherProgramsFirstFill()
    {
        letGo();
        m_thread.join();
    }
    // Empty once the rows are inserted, else what failed.
    QString inserted() { return m_inserted.get_future().get(); }
    void letGo()
    {
        if (!m_wentGo) {
            m_wentGo = true;
            m_letGo.set_value();
        }
    }

private:
    void run(const QString &file, const QString &password, End end)
    {
        const QString name = QStringLiteral("otherProgram"), watchName = QStringLiteral("otherProgramWatch");
        std::future<void> letGo = m_letGo.get_future();
        {
            auto open = [&](const QString &connection) {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
                db.setDatabaseName(file);
                db.setUserName(QStringLiteral("SYSDBA"));
                db.setPassword(password);
                db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
                db.open();
                return db;
            };
            QSqlDatabase db = open(name), watch = open(watchName);
            QString failed = !db.isOpen() ? db.lastError().text() : !watch.isOpen() ? watch.lastError().text() : QString();
            if (failed.isEmpty() && !db.transaction())
                failed = db.lastError().text();
            if (failed.isEmpty()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("insert into CONST (ID, N, ZN) values (?, ?, ?)"));
                for (int i = 0; i < 5 && failed.isEmpty(); ++i) {
                    const ConstantRow &r = ProgramConstants().at(i);
                    q.addBindValue(r.id);
                    q.addBindValue(QString::fromUtf8(r.caption));
                    q.addBindValue(r.id == 1 ? QStringLiteral("Агентство Дом") : QString::fromUtf8(r.defaultValue));
                    if (!q.exec())
                        failed = q.lastError().text();
                }
            }
            m_inserted.set_value(failed);
            if (end != CommitWhenLetGo) {
                // Until an insert into CONST of another attachment is under
                // way (it waits for these rows), or the test lets go.
                while (failed.isEmpty() && letGo.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                    watch.transaction();
                    QSqlQuery w(watch);
                    w.exec(QStringLiteral("select count(*) from MON$STATEMENTS s where s.MON$ATTACHMENT_ID <> "
                                          "CURRENT_CONNECTION and s.MON$STATE = 1 and s.MON$SQL_TEXT containing "
                                          "'insert into CONST'"));
                    const bool waiting = w.next() && w.value(0).toInt() > 0;
                    w.finish();
                    watch.commit();
                    if (waiting)
                        break;
                }
            } else {
                letGo.wait();
            }
            if (end == RollbackWhenWaitedFor)
                db.rollback();
            else
                db.commit();
            db.close();
            watch.close();
        }
        QSqlDatabase::removeDatabase(name);
        QSqlDatabase::removeDatabase(watchName);
    }

    std::promise<QString> m_inserted;
    std::promise<void> m_letGo;
    bool m_wentGo = false;
    std::thread m_thread;
};
} // namespace

// Two programs starting together on a database without constants: each fills
// what is missing, neither tells its agent the engine's refusal of a row the
// other has just inserted, and a value the other program wrote stays.
TEST_F(Startup, TwoProgramsStartingTogetherBothFillTheConstants)
{
    const int lockWait = fbtx::LockTimeoutSeconds;
    const auto restore = qScopeGuard([lockWait] { fbtx::LockTimeoutSeconds = lockWait; });
    using Other = OtherProgramsFirstFill;
    const struct {
        const char *what;
        Other::End end;
        int lockWait;       // seconds this start waits for a row the other holds
        const char *name;   // constant 1 after both
    } cases[] = {
        {"the other commits while this start waits for its rows", Other::CommitWhenWaitedFor, 120, "Агентство Дом"},
        {"the other rolls back while this start waits", Other::RollbackWhenWaitedFor, 120, ""},
        {"the other commits after this start stopped waiting", Other::CommitWhenLetGo, 1, "Агентство Дом"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prepare([this] { run("delete from CONST"); });
        delete form;
        MainForm = form = new TMainForm;
        ui->messages.clear();
        fbtx::LockTimeoutSeconds = c.lockWait;
        {
            Other other(LocalDatabaseFile(), dm1->Password, c.end);
            ASSERT_EQ(other.inserted(), QString());
            form->FormShow();
            other.letGo();
        }
        fbtx::LockTimeoutSeconds = lockWait;
        EXPECT_FALSE(form->DatabaseFailed);
        EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
        EXPECT_EQ(scalar("select count(*) from CONST").toInt(), 25);
        EXPECT_EQ(GetConst(1), QString::fromUtf8(c.name));
        EXPECT_EQ(GetConst(20), "5000");
    }
}

TEST_F(Startup, ClientWorkstationCreatesNothingButCountsTasks)
{
    // The database lies elsewhere, reached through the ini path.
    const QString elsewhere = tmp.path() + "/server/ZEV.FDB";
    QDir().mkpath(tmp.path() + "/server");
    ASSERT_TRUE(QFile::rename(dir + "Data/ZEV_INFO.ZEV", elsewhere));
    writeIni(ini(elsewhere));
    Tdm1 *keep = dm1;
    dm1 = new Tdm1(nullptr, "prepare");
    dm1->Open(elsewhere);
    {
        QSqlQuery q(dm1->inData);
        Exec(q, "insert into ring (id, rering, d1, d2, komm) values (2, 1, ?, ?, 'x')",
             {QDateTime(QDate::currentDate(), QTime(0, 0)), QDateTime(QDate::currentDate(), QTime(0, 0))});
        dm1->ExecDDL("DROP TABLE SUPERCONST");
    }
    delete dm1;
    dm1 = keep;
    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed);
    EXPECT_EQ(scalar("select count(*) from const").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from rdb$relations where rdb$relation_name='SUPERCONST'").toInt(), 0);
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_NE(fRemember, nullptr);
}

TEST_F(Startup, DueTasksOpenTheTaskList)
{
    struct Case { int fromDays; int toDays; bool opens; };
    const QList<Case> cases = {{0, 0, true}, {-1, -1, false}, {-3, 2, true}, {1, 3, false}};
    for (const Case &c : cases) {
        prepare([&] {
            run("delete from ring where id > 1");
            const QDate d = QDate::currentDate();
            run("insert into ring (id, rering, d1, d2, komm) values (5, 1, ?, ?, 'x')",
                {QDateTime(d.addDays(c.fromDays), QTime(0, 0)), QDateTime(d.addDays(c.toDays), QTime(0, 0))});
        });
        delete fRemember;
        delete form;
        MainForm = form = new TMainForm;
        form->FormShow();
        EXPECT_EQ(fRemember != nullptr, c.opens) << c.fromDays << ".." << c.toDays;
    }
}

TEST_F(Startup, LoginWhenTheStartPasswordIsSet)
{
    prepare([this] {
        CreateMissingConstants();
        run("update const set zn=? where id=23", {HashStartPassword("Секрет 1")});
    });
    ui->dialogs << [](QDialog *d) {
        auto *f = qobject_cast<TfLoginForm *>(d);
        EXPECT_NE(f, nullptr);
        f->eUSERLOGIN->setText("Ан");
        f->BitBtn1Click();
        EXPECT_TRUE(f->nameIsRed());
        f->eUSERLOGIN->setText("  Анна ");
        EXPECT_FALSE(f->nameIsRed());
        f->meConst23->setText("секрет 1");
        f->BitBtn1Click();
        EXPECT_TRUE(f->windowIsRed());
        EXPECT_TRUE(f->isVisible() || f->result() == 0);
        f->meConst23->setText("Секрет 1");
        f->BitBtn1Click();
        return f->result();
    };
    form->FormShow();
    EXPECT_EQ(ui->dialogNames, QStringList({"fLoginForm"}));
    EXPECT_EQ(UserLogin, "Анна");
    EXPECT_FALSE(form->TerminateRequested);
}

TEST_F(Startup, LoginExitEndsTheProgramAndBlankPasswordAsksNothing)
{
    prepare([this] {
        CreateMissingConstants();
        run("update const set zn='   ' where id=23");
    });
    form->FormShow();
    EXPECT_TRUE(ui->dialogNames.isEmpty());

    prepare([this] { run("update const set zn=? where id=23", {HashStartPassword("x")}); });
    delete form;
    MainForm = form = new TMainForm;
    ui->dialogs << [](QDialog *d) {
        auto *f = qobject_cast<TfLoginForm *>(d);
        f->BitBtn2Click();
        return f->result();
    };
    form->FormShow();
    EXPECT_TRUE(form->TerminateRequested);
    EXPECT_TRUE(UserLogin.isEmpty());
}

TEST_F(Startup, BrandingFileReplacesTitleAndContacts)
{
    QFile f(dir + "zzz/info.data");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("01#Агентство Дом\n02#+7 900 000-00-00\n03#dom@example.ru\n04#nologo.png\n05#clSilver\n06#noicon.ico\n07#65280\n");
    f.close();
    form->FormShow();
    EXPECT_EQ(form->windowTitle(), "Агентство Дом");   // the city is not appended
    EXPECT_EQ(form->StatusBar->panelText(6), "Тел: +7 900 000-00-00, Почта: dom@example.ru");
    EXPECT_EQ(form->N1->text(), "Написать сообщение руководителю");
    EXPECT_FALSE(form->N24->isVisible());
    EXPECT_TRUE(form->lbl1->text().startsWith("Сегодня:\n"));
    EXPECT_TRUE(form->mEmpty.Empty());
}

TEST(ConstantsWindow, ContactPhoneRule)
{
    struct Case { QString value; bool ok; };
    const QList<Case> cases = {
        {"+123456789012", false},   // 13 characters
        {"050-123-45-67", false},   // hyphens
        {"0501234567", true},
        {"+380501234567", false},
        {"+38050123456", true},
        {"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidContactPhone(c.value), c.ok) << c.value.toStdString();
}

TEST(StartPassword, HashIsSaltedAndChecked)
{
    const QString a = HashStartPassword("пароль");
    const QString b = HashStartPassword("пароль");
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains("пароль"));
    EXPECT_LE(a.size(), 100);
    EXPECT_TRUE(CheckStartPassword("пароль", a));
    EXPECT_FALSE(CheckStartPassword("Пароль", a));
    EXPECT_FALSE(CheckStartPassword("пароль ", a));
    EXPECT_TRUE(HashStartPassword("   ").isEmpty());
    EXPECT_TRUE(a.startsWith("$p2$600000$"));
    EXPECT_FALSE(StartPasswordNeedsRehash(a));

    // Values of earlier versions: one salted SHA-256 of "salt:password", and
    // a clear value. Both are accepted and marked for storing again.
    const QString sha = "$s1$0123456789abcdef$"
        + QCryptographicHash::hash(QString("0123456789abcdef:пароль").toUtf8(), QCryptographicHash::Sha256).toHex();
    struct Case { QString stored; QString typed; bool ok; bool rehash; };
    const QList<Case> cases = {
        {sha, "пароль", true, true},
        {sha, "Пароль", false, true},
        {"пароль", "пароль", true, true},
        {"пароль", "пароль1", false, true},
        {"", "", true, false},
        // Damaged or hostile stored values never let a password through.
        {"$p2$600000$", "", false, false},
        {"$p2$1$AAAA$" + a.section('$', 4, 4), "пароль", false, true},
        {"$p2$600000$" + a.section('$', 3, 3) + "$AAAA", "пароль", false, false},
        {"$p2$99999999999$" + a.section('$', 3, 4), "пароль", false, true},
        {"$s1$x", "пароль", false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CheckStartPassword(c.typed, c.stored), c.ok) << c.stored.toStdString();
        EXPECT_EQ(StartPasswordNeedsRehash(c.stored), c.rehash) << c.stored.toStdString();
    }
}

TEST_F(Startup, LoginStoresAnEarlierPasswordFormAgain)
{
    const QString sha = "$s1$00ff00ff00ff00ff$"
        + QCryptographicHash::hash(QString("00ff00ff00ff00ff:Секрет").toUtf8(), QCryptographicHash::Sha256).toHex();
    prepare([&] {
        CreateMissingConstants();
        run("update const set zn=? where id=23", {sha});
    });
    ui->dialogs << [](QDialog *d) {
        auto *f = qobject_cast<TfLoginForm *>(d);
        f->eUSERLOGIN->setText("Анна");
        f->meConst23->setText("Секрет");
        f->BitBtn1Click();
        return f->result();
    };
    form->FormShow();
    EXPECT_EQ(UserLogin, "Анна");
    const QString stored = GetConst(23);
    EXPECT_TRUE(stored.startsWith("$p2$")) << stored.toStdString();
    EXPECT_TRUE(CheckStartPassword("Секрет", stored));
    EXPECT_FALSE(CheckStartPassword("секрет", stored));
    EXPECT_FALSE(stored.contains("Секрет"));
}

class ConstantsEdit : public DbTest {};

// A double click on a constant's number or caption opens the editor of its
// value (those columns are read-only).
TEST_F(ConstantsEdit, DoubleClickEditsTheValue)
{
    CreateMissingConstants();
    for (int column : {0, 1}) {
        TfConfig w;
        w.show();
        QCoreApplication::processEvents();
        emit w.dxDBGrid1->doubleClicked(w.t1->index(2, column));
        QCoreApplication::processEvents();
        const QList<QLineEdit *> editors = w.dxDBGrid1->viewport()->findChildren<QLineEdit *>();
        ASSERT_EQ(editors.size(), 1) << column;
        EXPECT_TRUE(w.dxDBGrid1->visualRect(w.t1->index(2, 2)).contains(editors[0]->geometry().center())) << column;
    }
}

TEST_F(ConstantsEdit, PhoneRowsRefuseBadValuesAndPasswordIsHidden)
{
    CreateMissingConstants();
    TfConfig w;
    EXPECT_EQ(w.t1->rowCount(), 25);
    EXPECT_TRUE(w.postValue(13, "+123456789012"));
    EXPECT_EQ(GetConst(13), "");
    EXPECT_TRUE(w.postValue(14, "050-123-45-67"));
    EXPECT_EQ(GetConst(14), "");
    EXPECT_EQ(ui->messageTexts(), QStringList(2, "Длина телефона не более 12 символов и только символы +0123456789"));
    EXPECT_TRUE(w.postValue(15, "0501234567"));
    EXPECT_EQ(GetConst(15), "0501234567");
    EXPECT_TRUE(w.postValue(12, QString(100, QChar(u'я'))));
    EXPECT_EQ(GetConst(12).size(), 100);
    EXPECT_TRUE(w.postValue(1, "Агентство \"Дом\" 'Уют'"));
    EXPECT_EQ(GetConst(1), "Агентство \"Дом\" 'Уют'");

    // The password never goes through the grid's editor ...
    EXPECT_FALSE(w.postValue(23, "тайна"));
    EXPECT_EQ(GetConst(23), "");
    // ... but through its entry: typed twice, masked.
    struct Entry { QString first, second; int button; bool accepted; };   // 0 save, 1 remove, 2 cancel
    const QList<Entry> entries = {
        {"тайна", "тайна", 0, true},
        {"другая", "другой", 0, false},   // the two do not match: nothing stored
        {"", "", 0, false},               // nothing typed
        {"x", "x", 2, false},             // cancelled
    };
    for (const Entry &e : entries) {
        ui->dialogs << [&](QDialog *d) {
            auto *p = qobject_cast<TfStartPassword *>(d);
            EXPECT_EQ(p->ePassword->echoMode(), QLineEdit::Password);
            EXPECT_EQ(p->eRepeat->echoMode(), QLineEdit::Password);
            p->ePassword->setText(e.first);
            p->eRepeat->setText(e.second);
            (e.button == 0 ? p->bSave : e.button == 1 ? p->bRemove : p->bCancel)->click();
            if (p->result() != QDialog::Accepted)
                p->reject();
            return p->result();
        };
        w.EditStartPassword();
        EXPECT_TRUE(CheckStartPassword("тайна", GetConst(23))) << e.first.toStdString();
    }
    const QString stored = GetConst(23);
    EXPECT_FALSE(stored.contains("тайна"));
    const QModelIndex cell = w.t1->index(w.t1->rowOfId(23), 2);
    EXPECT_EQ(w.t1->data(cell, Qt::DisplayRole).toString(), "********");
    EXPECT_EQ(w.t1->data(cell, Qt::EditRole).toString(), "");
    ui->dialogs << [](QDialog *d) {
        qobject_cast<TfStartPassword *>(d)->bRemove->click();
        return d->result();
    };
    w.EditStartPassword();
    EXPECT_EQ(GetConst(23), "");
    EXPECT_EQ(ui->messages.size(), 2);
    // Captions and numbers are not editable.
    EXPECT_FALSE(w.t1->flags(w.t1->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(w.t1->flags(w.t1->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ConstantsEdit, ConstantsWindowOpensAnewEachTime)
{
    TMainForm form;
    MainForm = &form;
    form.N36Click();
    form.N36Click();
    EXPECT_EQ(form.findChildren<TfConfig *>().size(), 2);
}

TEST(SingleInstanceLock, SecondStartFailsAndWakesTheFirst)
{
    const QString key = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(key);
    ASSERT_TRUE(first.tryAcquire());
    int woken = 0;
    QObject::connect(&first, &SingleInstance::wakeRequested, [&] { ++woken; });
    bool acquired = true, answered = false;
    std::thread second([&] {
        SingleInstance other(key);
        acquired = other.tryAcquire();
        answered = other.wakeOther(3000);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return woken == 1; }, 60000));
    second.join();
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(answered);
}

// The account's folders from the environment: a relative XDG folder is
// ignored, and an unset, empty or relative HOME gives the account's own home
// (never the current folder, nor "//"): the agent's own folder (which holds
// the server's password), the backups and the run folder, the program's and
// the scripts' alike.
TEST(AccountFolders, RelativeOrMissingHomeAndXdgFoldersAreNotTaken)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString account = QDir::cleanPath(QFile::decodeName(pw->pw_dir));
    const QString home = tmp.path();
    const char *names[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
    QHash<QByteArray, QByteArray> saved;
    for (const char *n : names)
        if (qEnvironmentVariableIsSet(n))
            saved.insert(n, qgetenv(n));
    const QString override = BackupFolderOverride;
    const auto restore = qScopeGuard([&] {
        for (const char *n : names)
            if (saved.contains(n))
                qputenv(n, saved.value(n));
            else
                qunsetenv(n);
        BackupFolderOverride = override;
    });
    BackupFolderOverride.clear();
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray unset = QByteArrayLiteral("<unset>");
    const struct {
        QByteArray home, data, cache;
        QString expectedHome, expectedData, expectedCache;
    } cases[] = {
        {home.toUtf8(), unset, unset, home, home + "/.local/share", home + "/.cache"},
        {home.toUtf8(), home.toUtf8() + "/data", home.toUtf8() + "/c", home, home + "/data", home + "/c"},
        {home.toUtf8(), "rel/data", "rel/cache", home, home + "/.local/share", home + "/.cache"},
        {"rel/home", unset, unset, account, account + "/.local/share", account + "/.cache"},
        {"", unset, unset, account, account + "/.local/share", account + "/.cache"},
        {unset, unset, unset, account, account + "/.local/share", account + "/.cache"},
    };
    auto put = [&](const char *name, const QByteArray &value) {
        if (value == unset)
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    for (const auto &c : cases) {
        const std::string what = "HOME=" + c.home.toStdString() + " XDG_DATA_HOME=" + c.data.toStdString();
        put("HOME", c.home);
        put("XDG_DATA_HOME", c.data);
        put("XDG_CACHE_HOME", c.cache);
        // A program folder the account cannot write (none there at all).
        EXPECT_EQ(ResolveProgramPath(home + "/none/velmora"), c.expectedData + "/velmora/") << what;
        EXPECT_EQ(BackupFolder(), c.expectedHome + "/Backup_TAVO/") << what;
        if (c.expectedCache.startsWith(home)) {
            // (Only made in the test's own folder.)
            EXPECT_EQ(SingleInstance::runtimeFolder(), c.expectedCache + "/velmora-run") << what;
            QProcess script;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("FIREBIRD_LOCK"));
            script.setProcessEnvironment(env);
            script.start(QStringLiteral("/bin/bash"),
                         {QStringLiteral("-c"), QStringLiteral(". " VELMORA_SOURCE_DIR "/tools/enginelock.sh && velmora_runtime_dir")});
            ASSERT_TRUE(script.waitForFinished(30000));
            EXPECT_EQ(QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed(), c.expectedCache + "/velmora-run")
                << what << ": " << script.readAllStandardError().toStdString();
        }
    }
    // The script's home for a HOME that is not a path is the account's too.
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("rel/home"));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral(". " VELMORA_SOURCE_DIR "/tools/enginelock.sh && velmora_home")});
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed(), account);
}

TEST(SingleInstanceLock, LockAndSocketLiveInAPrivateFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldCache = qgetenv("XDG_CACHE_HOME");
    const QString runtime = tmp.filePath("run"), open = tmp.filePath("open"), cache = tmp.filePath("cache");
    QDir().mkpath(runtime);
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    auto mode = [](const QString &path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    struct Case { QString runtimeDir; QString expected; };
    const QList<Case> cases = {
        {runtime, runtime + "/velmora"},
        {open, cache + "/velmora-run"},          // others may write there
        {QString(), cache + "/velmora-run"},
        {"relative/path", cache + "/velmora-run"},
    };
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    for (const Case &c : cases) {
        if (c.runtimeDir.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtimeDir));
        EXPECT_EQ(SingleInstance::runtimeFolder(), c.expected) << c.runtimeDir.toStdString();
        EXPECT_EQ(mode(c.expected), 0700);
        // The program gives the embedded engine the lock folder below it, and
        // the set-up's scripts the same.
        const QByteArray engineLock = qgetenv("FIREBIRD_LOCK");
        qunsetenv("FIREBIRD_LOCK");
        EXPECT_EQ(SingleInstance::useEngineLockFolder(), c.expected + "/firebird");
        EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), c.expected + "/firebird");
        if (engineLock.isNull())
            qunsetenv("FIREBIRD_LOCK");
        else
            qputenv("FIREBIRD_LOCK", engineLock);
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("/bin/bash"),
                     {QStringLiteral("-c"), QStringLiteral(". " VELMORA_SOURCE_DIR "/tools/enginelock.sh && echo \"$FIREBIRD_LOCK\"")});
        ASSERT_TRUE(script.waitForFinished(30000));
        EXPECT_EQ(QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed(), c.expected + "/firebird")
            << c.runtimeDir.toStdString() << ": " << script.readAllStandardError().toStdString();
        EXPECT_EQ(mode(c.expected + "/firebird"), 0700);
    }
    // A fall-back folder left open is closed again before use.
    ::chmod(QFile::encodeName(cache + "/velmora-run").constData(), 0755);
    EXPECT_EQ(SingleInstance::runtimeFolder(), cache + "/velmora-run");
    EXPECT_EQ(mode(cache + "/velmora-run"), 0700);

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    {
        const QString key = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        SingleInstance first(key);
        ASSERT_TRUE(first.tryAcquire());
        const QStringList files = QDir(runtime + "/velmora").entryList(QDir::Files | QDir::System);
        EXPECT_EQ(files.filter(".lock").size(), 1) << files.join(' ').toStdString();
        EXPECT_EQ(files.filter(".sock").size(), 1) << files.join(' ').toStdString();
        SingleInstance second(key);
        EXPECT_FALSE(second.tryAcquire());
    }
    if (oldRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR"); else qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldCache.isNull()) qunsetenv("XDG_CACHE_HOME"); else qputenv("XDG_CACHE_HOME", oldCache);
}

// Advertisements a broken download left staged reach their table during the
// start-up, before the menus open (no window that reads them can be opened
// earlier); the caption comes first.
TEST_F(Startup, StagedAdvertisementsReachTheirTableBeforeTheMenusOpen)
{
    prepare([] {
        ASSERT_GT(feedlines::StageLineOfABrokenRun(dm1->CloneConnection(QStringLiteral("brokenRun"))), 0);
        QSqlDatabase::database(QStringLiteral("brokenRun"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("brokenRun"));
    });
    struct Seen {
        bool captionSet = false;
        int inet = -1, staged = -1;
    } atGate;
    // What the tables hold when the menu bar is first enabled.
    class GateWatch : public QObject {
    public:
        explicit GateWatch(std::function<void()> opened) : m_opened(std::move(opened)) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *bar = qobject_cast<QMenuBar *>(o);
            if (e->type() == QEvent::EnabledChange && bar && bar->isEnabled())
                m_opened();
            return false;
        }
        std::function<void()> m_opened;
    } watch([&] {
        if (atGate.inet >= 0)
            return;
        atGate.captionSet = form->windowTitle().contains(QStringLiteral("облако"));
        atGate.inet = scalar(QStringLiteral("select count(*) from INET where TEL1 = '0501234567'")).toInt();
        atGate.staged = scalar(QStringLiteral("select count(*) from INET_STAGE_BATCH")).toInt();
    });
    form->menuBar()->installEventFilter(&watch);
    form->FormShow();
    form->menuBar()->removeEventFilter(&watch);
    ASSERT_FALSE(form->DatabaseFailed) << ui->messageTexts().join('|').toStdString();
    EXPECT_TRUE(form->GateOpen());
    EXPECT_TRUE(atGate.captionSet);
    EXPECT_EQ(atGate.inet, 1);
    EXPECT_EQ(atGate.staged, 0);
}

// What runs that stopped left in Tmp goes at the start: their scratch files
// and folders, then their marks, and the files of a run whose mark is gone.
// The files of a run whose mark is held (a program still running, here or on
// another workstation) stay, and so does every name of another form; a link
// goes itself, never what it points to.
TEST_F(Startup, ScratchFilesOfStoppedRunsAreRemovedAndThoseOfARunningOneKept)
{
    const QString tmpDir = dir + QStringLiteral("Tmp/");
    const QString stopped = QStringLiteral("velmora-00000000000000d1");
    const QString running = QStringLiteral("velmora-00000000000000a2");
    const QString markless = QStringLiteral("velmora-00000000000000b3");
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString kept = outside.filePath(QStringLiteral("kept.txt"));
    auto make = [](const QString &file) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("scratch");
    };
    for (const QString &f : {stopped + ".run", stopped + "-feed-a1b2c3", stopped + "-list-q9w8e7/list.txt",
                             running + "-reply-z1x2c3", markless + "-feed-k4l5m6",
                             QStringLiteral("velmora-notes.txt"), QStringLiteral("velmora-0123456789abcdeg-feed-1"),
                             QStringLiteral("z.txt")})
        make(tmpDir + f);
    make(kept);
    ASSERT_TRUE(QFile::link(outside.path(), tmpDir + stopped + "-link-1"));
    const HeldMark mark(tmpDir + running + ".run");
    ASSERT_TRUE(mark.held());

    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui->messageTexts().join('|').toStdString();
    QStringList left = QDir(tmpDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // What this process made there itself during the start is its own.
    left.removeIf([](const QString &n) { return n.startsWith(QStringLiteral("velmora-") + scratch::RunName()); });
    EXPECT_EQ(left, (QStringList{running + "-reply-z1x2c3", running + ".run", QStringLiteral("velmora-0123456789abcdeg-feed-1"),
                                 QStringLiteral("velmora-notes.txt"), QStringLiteral("z.txt")}));
    EXPECT_TRUE(QFile::exists(kept));
}

// What another account puts in a shared Tmp neither holds the start up nor
// leads its clean-up elsewhere: a FIFO at a run's mark (nothing waits on it,
// and that run's file goes: only a file is a mark), and a stopped run's
// folder swapped for a link to a folder only root may enter once Tmp is
// listed (the link goes, what it leads to stays).
TEST_F(Startup, AFifoAtAMarkAndAFolderSwappedForALinkNeitherHoldNorMisleadTheStart)
{
    const QString tmpDir = dir + QStringLiteral("Tmp/");
    const QString swapped = tmpDir + QStringLiteral("velmora-00000000000000d1-list-q9w8e7");
    const QString feed = tmpDir + QStringLiteral("velmora-00000000000000f1-feed-a1b2c3");
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("rootonly"));
    auto make = [](const QString &file, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    make(swapped + QStringLiteral("/list.txt"), "scratch");
    make(feed, "scratch");
    make(target + QStringLiteral("/list.txt"), "root's list");
    make(target + QStringLiteral("/inner/kept.txt"), "root's file");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    const FifoAtMark fifo(tmpDir + QStringLiteral("velmora-00000000000000f1.run"));
    ASSERT_TRUE(fifo.made());
    bool swappedOnce = false;
    scratch::AfterListing = [&] {
        if (swappedOnce)
            return;
        swappedOnce = true;
        ASSERT_TRUE(QDir(swapped).removeRecursively());
        ASSERT_TRUE(QFile::link(target, swapped));
    };
    const auto unhook = qScopeGuard([] { scratch::AfterListing = nullptr; });

    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui->messageTexts().join('|').toStdString();
    EXPECT_TRUE(swappedOnce);
    EXPECT_FALSE(fifo.blocked());
    EXPECT_FALSE(QFileInfo(swapped).isSymLink() || QFileInfo::exists(swapped));
    EXPECT_FALSE(QFileInfo::exists(feed));
    QFile list(target + QStringLiteral("/list.txt")), kept(target + QStringLiteral("/inner/kept.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), "root's list");
    EXPECT_EQ(kept.readAll(), "root's file");
}

// What killed programs left outside Tmp goes at the start too: the
// temporary archive of a backup killed while writing (as large as the
// database), and the scratch files of a killed run in the account's own
// folder below the system's temporary folder. A backup still writing keeps
// its file, a running program its scratch files; archives and names of
// another form stay, the agent's own copies beside the archives among them
// whatever their suffix.
TEST_F(Startup, KilledBackupsAndEarlyScratchFilesGoAtTheStart)
{
    QTemporaryDir system;
    ASSERT_TRUE(system.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(system.path()));
    BackupFolderOverride = dir + QStringLiteral("Backup_TAVO");
    const auto restore = qScopeGuard([&] {
        BackupFolderOverride.clear();
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    });
    auto make = [](const QString &file) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    };
    const QString backups = BackupFolder();
    const QStringList kept = {QStringLiteral("baza_mos_2026-01-05.arc"), QStringLiteral("baza_mos_2026-01-05.arc.check"),
                              QStringLiteral(".velmora-baza_mos_2026-01-06.arc.Qw12Er"), QStringLiteral("baza_mos_2026-01-05.arc.old"),
                              QStringLiteral("baza_mos_2026-01-05.arc.backup"), QStringLiteral("baza_mos_2026-01-05.arc.copy01"),
                              QStringLiteral("baza_mos_2026-01-05.arc.check.old001"), QStringLiteral("baza_mos_2026-01-05.arc.Ab12Cd"),
                              QStringLiteral("baza_mos_2026-01-05.arc.check.x1Y2z3")};
    for (const QString &f : kept)
        make(backups + f);
    for (const QString &f : {QStringLiteral(".velmora-baza_mos_2026-01-05.arc.Ab12Cd"),
                             QStringLiteral(".velmora-baza_mos_2026-01-05.arc.check.x1Y2z3")})
        make(backups + f);
    const HeldMark writing(backups + QStringLiteral(".velmora-baza_mos_2026-01-06.arc.Qw12Er"));
    ASSERT_TRUE(writing.held());

    const QString own = scratch::FallbackFolder();
    ASSERT_EQ(QFileInfo(own).absolutePath(), QFileInfo(system.path()).absoluteFilePath());
    ASSERT_TRUE(QDir().mkpath(own));
    QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString running = QStringLiteral("velmora-00000000000000a2");
    for (const QString &f : {QStringLiteral("velmora-00000000000000d1-reply-a1b2c3"), running + QStringLiteral("-reply-z1x2c3")})
        make(own + QLatin1Char('/') + f);
    const HeldMark mark(own + QLatin1Char('/') + running + QStringLiteral(".run"));
    ASSERT_TRUE(mark.held());

    form->FormShow();
    ASSERT_FALSE(form->DatabaseFailed) << ui->messageTexts().join('|').toStdString();
    QStringList sortedKept = kept;
    sortedKept.sort();
    EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden, QDir::Name), sortedKept);
    QStringList left = QDir(own).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    left.removeIf([](const QString &n) { return n.startsWith(QStringLiteral("velmora-") + scratch::RunName()); });
    EXPECT_EQ(left, (QStringList{running + QStringLiteral("-reply-z1x2c3"), running + QStringLiteral(".run")}));
}

TEST_F(Startup, MessengerDatabaseNamedInTheIniFile)
{
    // The key names the file (relative to the program folder) over the
    // messenger's own folder; a file that is not there hides the item.
    for (const bool present : {true, false}) {
        QDir(dir).mkpath("Data/ViberPC");
        QFile::remove(dir + "Data/ViberPC/viber.db");
        if (present) {
            QFile f(dir + "Data/ViberPC/viber.db");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        writeIni(ini("\nViberDb=Data/ViberPC/viber.db"));
        delete form;
        MainForm = form = new TMainForm;
        form->FormShow();
        EXPECT_EQ(ViberDbPath, present ? dir + "Data/ViberPC/viber.db" : QString());
        EXPECT_EQ(form->menuViber1->isVisible(), present);
        EXPECT_EQ(form->menuViber1->text(), "Мой Viber ");
        EXPECT_TRUE(form->menuViber1->property("handled").toBool());
    }
}

// tools/demo.sh (./run.sh --demo) with a stand-in for the program that asks
// the service for the city the moment it starts, as the start-up does: the
// service tells its address before its sample data are made, so the early
// request must wait for them rather than find no route; the program finds
// the service's address and the messenger's database published in the
// program folder, the ini file is never touched, and the published values
// go with the service.
TEST(DemoStart, FirstRequestIsAnsweredAndTheIniFileIsLeftAlone)
{
    const QString root = QStringLiteral(VELMORA_SOURCE_DIR);
    for (const char *tool : {"velmora-fake-service"})
        if (!QFileInfo::exists(root + "/build/tools/" + tool))
            GTEST_SKIP() << "build/tools/" << tool << " is not built in " << root.toStdString();
    // The service alone: asked the moment its address is out.
    {
        QProcess service;
        service.start(root + "/build/tools/velmora-fake-service", {"--quiet"});
        ASSERT_TRUE(service.waitForStarted(10000));
        QByteArray first;
        while (!first.contains('\n') && service.waitForReadyRead(20000))
            first += service.readAllStandardOutput();
        const quint16 port = quint16(QString::fromLatin1(first.trimmed()).section(QLatin1Char(':'), -1).toInt());
        ASSERT_GT(port, 0) << first.toStdString();
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write("GET /inet_info/user_info_gorod.php?SNUM=1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        while (s.waitForReadyRead(20000))
            reply += s.readAll();
        reply += s.readAll();
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.left(200).toStdString();
        service.terminate();
        service.waitForFinished(5000);
    }

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + '/';
    for (const char *sub : {"Data/ViberPC", "Update", "Tmp"})
        QDir(dir).mkpath(sub);
    // The companion store and the messenger's chats are there already (the
    // first run builds them beside the program); no reference structure, so
    // no update release is packed.
    for (const char *f : {"Data/DU_ZAVO.GDB", "Data/ViberPC/viber.db"}) {
        QFile file(dir + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray ini = "; kept\n[Data]\npath=\nServerUrl=http://old.example\n\n[Key]\nidPortfel=7\n";
    {
        QFile f(dir + "velmora.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        QFile p(dir + "velmora");
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write("#!/usr/bin/env bash\n"
                "dir=$(cd \"$(dirname \"$0\")\" && pwd)\n"
                "cp \"$dir/Demo/service.ini\" \"$dir/seen.ini\"\n"
                "url=$(sed -n 's/^ServerUrl=//p' \"$dir/Demo/service.ini\")\n"
                "port=${url##*:}\n"
                "exec 3<>\"/dev/tcp/127.0.0.1/$port\" || exit 3\n"
                "printf 'GET /inet_info/user_info_gorod.php?SNUM=1 HTTP/1.0\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' >&3\n"
                "timeout 40 cat <&3 >\"$dir/reply.txt\"\n");
        p.close();
        p.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_PROGRAM_DIR", tmp.path());
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(root + "/tools/demo.sh", {});
    ASSERT_TRUE(demo.waitForFinished(90000)) << demo.readAll().toStdString();
    const QString output = QString::fromUtf8(demo.readAll());
    EXPECT_EQ(demo.exitCode(), 0) << output.toStdString();

    auto read = [&dir](const char *name) {
        QFile f(dir + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray seen = read("seen.ini");
    EXPECT_TRUE(seen.contains("ServerUrl=http://127.0.0.1:")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("ViberDb=Data/ViberPC/viber.db")) << seen.toStdString();
    const QByteArray reply = read("reply.txt");
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.left(200).toStdString();
    const QString city = cp1251::decode(reply.mid(reply.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(city.contains(';')) << city.toStdString();

    // The service has stopped with the program, its values are gone, and the
    // ini file is as it was.
    const QString port = QString::fromLatin1(seen).section("ServerUrl=http://127.0.0.1:", 1).section('\n', 0, 0);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port.toInt()));
    EXPECT_FALSE(probe.waitForConnected(2000));
    EXPECT_EQ(read("velmora.ini"), ini);
    EXPECT_FALSE(QFileInfo::exists(dir + "Demo/service.ini"));
}
