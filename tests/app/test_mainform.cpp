// Main window: opening rules, menus, the upload at exit and the backup offer.
#include "app/backup.h"
#include "app/constants.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/servicewindows.h"
#include "listings/adcard.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "listings/infoanalizsutki.h"
#include "listings/onlinewindows.h"
#include "objects/owncards.h"
#include "phones/utilrayon.h"
#include "sharing/cloudclients.h"
#include "sharing/cloudwindows.h"
#include "phones/remember.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "platform/statuspanels.h"
#include "companion/storedb.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"
#include "support/fake_service.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QStatusTipEvent>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QImage>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
class MainWindow : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        CreateMissingConstants();
        ServerUrl = fake.url();
        SNUM = "1234567890";
        VersionText = "1.0.0.1";
        MainForm = form = new TMainForm;
        BackupFolderOverride = dir + "Backup_TAVO";
    }
    void TearDown() override
    {
        BackupFolderOverride.clear();
        delete fRemember;
        delete form;
        DbTest::TearDown();
    }
    void addOwnObjects(int n)
    {
        for (int i = 0; i < n; ++i)
            sql("insert into prodazha (id) values (gen_id(GEN_OBJ_ID, 1))");
    }
    FakeService fake;
    TMainForm *form = nullptr;
};
} // namespace

TEST_F(MainWindow, ConstantsOpenAnewTasksComeToTheFront)
{
    form->N36Click();
    form->N36Click();
    EXPECT_EQ(form->findChildren<TfConfig *>().size(), 2);
    form->N45Click();
    TfRemember *first = fRemember;
    form->N45Click();
    EXPECT_EQ(fRemember, first);
    EXPECT_EQ(form->findChildren<TfRemember *>().size(), 1);
    EXPECT_EQ(form->mdiArea->activeSubWindow()->widget(), first);
    // A closed window empties its global, and the next use creates it again.
    qobject_cast<QMdiSubWindow *>(first->parentWidget())->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fRemember, nullptr);
    form->N45Click();
    EXPECT_NE(fRemember, nullptr);
}

TEST_F(MainWindow, MenuTreeHasEveryItemAndNothingSilent)
{
    const QStringList names = {"N40", "N23", "N41", "N21", "N13", "N16", "N15", "N6", "N51", "N44", "N8", "N37",
                               "N5", "N45", "N17", "N18", "N29", "N58", "menuViber1", "N46", "N47", "N48", "N49",
                               "N20", "N38", "N54", "N57", "N27", "N28", "N30", "N26", "nMinusWord", "N53", "N42",
                               "N14", "N10", "N32", "N33", "N34", "Excell1", "WindowCascadeItem", "WindowTileItem",
                               "WindowTileItem2", "WindowMinimizeItem", "WindowArrangeItem", "N31", "N12", "N1",
                               "N24", "N25", "N36"};
    for (const QString &n : names)
        EXPECT_NE(form->action(n), nullptr) << n.toStdString();
    EXPECT_EQ(form->action("N36")->text(), "Константы");
    EXPECT_EQ(form->action("N40")->text(), "1. Продажа, Аренда от частных лиц");
    // Every enabled item does something: it has a receiver or a sub-menu.
    for (const QString &n : names) {
        QAction *a = form->action(n);
        if (a->isEnabled() && !a->menu())
            EXPECT_TRUE(a->property("handled").toBool()) << n.toStdString();
    }
    // A tool button follows its menu item.
    EXPECT_EQ(form->button("SpeedButton8")->isEnabled(), form->action("N13")->isEnabled());
    EXPECT_EQ(form->button("RxSpeedButton1")->isEnabled(), form->action("N40")->isEnabled());
}

TEST_F(MainWindow, HintsGoToPanelThree)
{
    QAction *a = form->action("WindowCascadeItem");
    a->hover();
    QStatusTipEvent tip(a->statusTip());
    QCoreApplication::sendEvent(form, &tip);
    EXPECT_EQ(form->StatusBar->panelText(3), "Каскадом");
}

TEST_F(MainWindow, UploadAtExitSendsAddedNumberAndRecentRows)
{
    fake.route("/inet_info/user_09post.php", QStringLiteral("ok"));
    IsOnline = true;
    const QDateTime now = QDateTime::currentDateTime();
    sql("insert into posrednik (tel, dateinp) values ('0501111111', ?)", {now});
    sql("insert into posrednik (tel, dateinp) values ('0502222222', ?)", {now.addSecs(-60)});
    sql("insert into posrednik (tel, dateinp) values ('0503333333', ?)", {now.addDays(-3)});
    addOwnObjects(2);
    form->mTelPosrAdd.Lines << "0501111111";
    form->close();
    ASSERT_EQ(fake.count("/inet_info/user_09post.php"), 1);
    const FakeRequest r = fake.last("/inet_info/user_09post.php");
    EXPECT_EQ(r.field("SNUM"), "1234567890");
    EXPECT_EQ(r.field("TEL"), "0501111111\r\n0501111111\r\n0502222222");
    EXPECT_EQ(r.field("KOLP"), "3");
    EXPECT_EQ(r.field("MYOBJ"), "2");
    EXPECT_EQ(r.field("VPROGR"), "1.0.0.1");
    ASSERT_NE(r.part("TEL"), nullptr);
    EXPECT_EQ(r.part("TEL")->encoding, "quoted-printable");
    QStringList order;
    for (const FakePart &p : r.parts)
        order << p.name;
    EXPECT_EQ(order, QStringList({"SNUM", "TEL", "KOLP", "MYOBJ", "VPROGR"}));
    // The portfolio id went back into the ini file.
    EXPECT_EQ(IniFile(dir + "velmora.ini").value("Key", "idPortfel"), "0");
}

TEST_F(MainWindow, NothingIsPostedWithoutAddedNumbersOrOffline)
{
    fake.route("/inet_info/user_09post.php", QStringLiteral("ok"));
    sql("insert into posrednik (tel) values ('0502222222')");
    IsOnline = true;
    form->close();
    EXPECT_EQ(fake.count(), 0);

    delete form;
    MainForm = form = new TMainForm;
    IsOnline = false;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    ServerUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    form->mTelPosrAdd.Lines << "0501111111";
    QElapsedTimer t;
    t.start();
    form->close();
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(fake.count(), 0);
}

TEST_F(MainWindow, BackupOfferConditions)
{
    struct Case {
        const char *what;
        int objects;
        const char *const11;
        QString caption;
        QString city;
        bool archiveToday;
        bool offered;
    };
    const QString withCity = "База недвижимости Велмора. АРЕНДА, ПРОДАЖА, СПРОС + СПП + облако [Москва]";
    const QList<Case> cases = {
        {"all hold", 41, "1", withCity, "Москва", false, true},
        {"40 objects", 40, "1", withCity, "Москва", false, false},
        {"constant 11 is 0", 41, "0", withCity, "Москва", false, false},
        {"today's archive exists", 41, "1", withCity, "Москва", true, false},
        {"branding caption without [", 41, "1", "Агентство Дом", "Москва", false, false},
        {"closing for an update", 41, "1", withCity + " обновление", "Москва", false, false},
        {"no city", 41, "1", withCity, "", false, false},
        {"constant 11 with blanks", 41, " 1 ", withCity, "Москва", false, true},
    };
    int have = 0;
    for (const Case &c : cases) {
        if (have < c.objects) {
            addOwnObjects(c.objects - have);
            have = c.objects;
        } else if (have > c.objects) {
            sql("delete from prodazha where id in (select first 1 id from prodazha)");
            have = c.objects;
        }
        sql("update const set zn=? where id=11", {QString::fromLatin1(c.const11)});
        UserCity = c.city;
        QDir(dir + "Backup_TAVO").removeRecursively();
        if (c.archiveToday) {
            QDir().mkpath(BackupFolder());
            QFile f(BackupFileForToday());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        delete form;
        MainForm = form = new TMainForm;
        form->setWindowTitle(c.caption);
        ui->dialogNames.clear();
        EXPECT_EQ(form->BackupOfferDue(), c.offered) << c.what;
        form->close();
        EXPECT_EQ(ui->dialogNames.contains("fBackUpCloseForm"), c.offered) << c.what;
    }
    EXPECT_EQ(BackupArchiveName("Москва", QDate(2024, 3, 5)), "baza_mos_2024-03-05.arc");
    EXPECT_EQ(BackupArchiveName("Kiev", QDate(2024, 3, 5)), "baza_kie_2024-03-05.arc");
}

TEST_F(MainWindow, ProgramFolderWithABlankGetsNoOffer)
{
    addOwnObjects(41);
    UserCity = "Москва";
    form->setWindowTitle("x [Москва]");
    EXPECT_TRUE(form->BackupOfferDue());
    ProgramPath = "/tmp/with blank/";
    EXPECT_FALSE(form->BackupOfferDue());
}

TEST_F(MainWindow, ChildWindowsCloseWithTheMainWindow)
{
    form->N36Click();
    form->N45Click();
    EXPECT_EQ(form->mdiArea->subWindowList().size(), 2);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->mdiArea->subWindowList().size(), 0);
    EXPECT_EQ(fRemember, nullptr);
}

TEST_F(MainWindow, ExitItemRunsTheSameShutDown)
{
    fake.route("/inet_info/user_09post.php", QStringLiteral("ok"));
    IsOnline = true;
    form->mTelPosrAdd.Lines << "0501111111";
    form->action("N51")->trigger();
    EXPECT_TRUE(form->ShutdownDone());
    EXPECT_EQ(fake.count("/inet_info/user_09post.php"), 1);
}

TEST_F(MainWindow, WritingTheIniKeepsItsMode)
{
    // Agencies share the file: the mode they gave it stays.
    const QString ini = dir + "velmora.ini";
    for (QFile::Permissions mode : {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
                                    QFile::ReadOwner | QFile::WriteOwner}) {
        ASSERT_TRUE(QFile::setPermissions(ini, mode));
        delete form;
        MainForm = form = new TMainForm;
        idPortfel = 5;
        form->close();
        EXPECT_EQ(IniFile(ini).value(QStringLiteral("Key"), QStringLiteral("idPortfel")).toInt(), 5);
        EXPECT_EQ(QFile::permissions(ini) & QFile::Permissions(0x7077), mode);   // owner, group, others
    }
}

// Every enabled menu item and tool button of the main window opens a
// window, asks or shows something, or calls a seam.
TEST_F(MainWindow, NoEnabledControlIsSilent)
{
    form->show();
    ControlWalk walk;
    walk.prepare = [&] {
        if (!form->isVisible())
            form->show();
    };
    const QStringList silent = walk.silentControls(form, *ui);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    EXPECT_GE(walk.ran.size(), 8);
}

// Every window the main menu opens, walked control by control with a row in
// each list, and one level down every window their controls open (once for
// each window that opens it), and the basket's dialogs and the store's
// photographs below those: every enabled item of its menus and pop-up menus
// and every button shows or changes something, none leaves an empty frame,
// and no text promises a later version of the program.
TEST_F(MainWindow, EveryWindowOfTheMenuAnswersEveryControl)
{
    // A row in each list (the own objects' rows stay listed by every view of
    // the browsers' menus, the last of which the row commands meet), and what
    // the windows one level down act on: the advertisement's photo folder and
    // photo page, a client with a requirement the sale object meets and a
    // basket of two entries, a client without one, a price history, and a
    // flat of the companion store with the advertisement's number and a
    // photograph.
    const QString photos = dir + QStringLiteral("Photo/0501112233");
    ASSERT_TRUE(QDir().mkpath(photos));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(photos + QStringLiteral("/1.jpg")));
    const QString ad = QStringLiteral(
        "insert into %1 (ID, MSG, TEL1, DATEINP, PL, CENA, VALUTA, ISOK, PR, AR, RAYON, KOMNAT, LINK%2) values "
        "(gen_id(GEN_OBJ_ID, 1), 'Квартира у метро', '0501112233', current_timestamp, 'кв', 50000, 'дол', 0, 1, 0, "
        "'Оболонь', '2', 'http://ads.example/1?id=1'%3)");
    sql(ad.arg(QStringLiteral("INET"), QStringLiteral(", FOTO"), QStringLiteral(", ?")), {photos});
    sql(ad.arg(QStringLiteral("INET_BK"), QString(), QString()));
    sql(QStringLiteral("insert into INET_SUTKI (ID, MSG, TEL1, DATEINP, PL, CENA, VALUTA, ISOK, RAYON, KOMNAT) values "
                       "(gen_id(GEN_OBJ_ID, 1), 'Посуточно', '0502223344', current_timestamp, 'кв', 500, 'грн', 0, 'Оболонь', '1')"));
    sql(QStringLiteral("insert into SPROS (ID, MSG, TEL1, DATEINP, PL, ISOK, PR, AR) values "
                       "(gen_id(GEN_OBJ_ID, 1), 'Куплю квартиру', '0503334455', current_timestamp, 'кв', 0, 1, 0)"));
    sql(QStringLiteral("insert into PRODAZHA (ID, DATEINP, PLANIROVKA, KOMNAT, RAYON, ULICA, CENA, VALUTA, TEL1, FOTO, IDINET, LINK, ARC, "
                       "KOMM, P00) values (gen_id(GEN_OBJ_ID, 1), current_timestamp, 'кв', 2, 'Оболонь', 'Героев Днепра', 58000, "
                       "'дол', '0505556677', ?, (select max(ID) from INET), 'http://ads.example/1?id=1', 0, 'Квартира у метро', "
                       "'P07P08')"),
        {photos});
    sql(QStringLiteral("insert into ARENDA (ID, DATEINP, PLANIROVKA, KOMNAT, RAYON, ULICA, CENA, VALUTA, TEL1, P00, DATE_SVOB) values "
                       "(gen_id(GEN_OBJ_ID, 1), current_timestamp, 'кв', 1, 'Оболонь', 'Героев Днепра', 400, 'дол', '0505556678', "
                       "'P20', current_timestamp)"));
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, EMAIL, ARC) values "
                       "(gen_id(GEN_CLIENT_ID, 1), 'Иван', '0507778899', 'ivan@example.com', 0)"));
    sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, DATEINP, AR_PR, PL, KOMNAT, CENA2, VALUTA, STATUS) values "
                       "(gen_id(GEN_CLIENT_ORDER_ID, 1), (select max(ID) from CLIENT), current_timestamp, 'Покупка', 'кв', "
                       "'2', 60000, 'дол', 'действует')"));
    for (const char *table : {"PRODAZHA", "INET"})
        sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS) values "
                           "(gen_id(GEN_CLIENT_BASKET_ID, 1), (select max(ID) from CLIENT), (select max(ID) from %1), "
                           "current_timestamp, 'думает')").arg(QLatin1String(table)));
    // A client without a basket, whom the basket dialogs offer.
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (gen_id(GEN_CLIENT_ID, 1), 'Пётр', '0673334455', 0)"));
    sql(QStringLiteral("insert into HISTORYCEN (ID, IDOBJ, TBL, DATEINP, CENA, ED, KOMM) values "
                       "(gen_id(GEN_HISTORYCEN_ID, 1), (select max(ID) from PRODAZHA), 'PRODAZHA', current_timestamp, "
                       "60000, 'дол', 'Новая: 60000дол. Старая:')"));
    sql(QStringLiteral("insert into posrednik (tel, komm) values ('0672223344', 'агентство')"));
    sql(QStringLiteral("insert into RING (ID, TEL1, KOMM, DATEINP, RERING, D1, D2, STATUS) values "
                       "(gen_id(GEN_RING_ID, 1), '0501112233', 'перезвонить', current_timestamp, 1, current_timestamp, "
                       "current_timestamp, 'действует')"));
    // The service's page of the advertisement's photographs.
    fake.route(QStringLiteral("/inet_info/user_get_photo_html.php"),
               QStringLiteral("<html><body><img src=\"%1/photo/1.jpg\"></body></html>").arg(fake.url()));
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        fake.route(QStringLiteral("/photo/1.jpg"), jpeg);
    }
    const QString storeFile = dir + QStringLiteral("Data/DU_ZAVO.GDB");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEMPLATE_STORE), storeFile));
    QFile::setPermissions(storeFile, QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile aliases(dir + QStringLiteral("aliases.ini"));
        ASSERT_TRUE(aliases.open(QIODevice::WriteOnly | QIODevice::Truncate));
        aliases.write(QStringLiteral("du_zavo=%1\n").arg(storeFile).toUtf8());
    }
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "JPG"));
        QSqlQuery q(store::Db());
        Exec(q, QStringLiteral("insert into KV (ID, GOROD, STREET, DOM, KOMNAT, TEL1, CENA, ED, FLAG1, PRODAZHA, ARENDA) "
                               "values (501, 'Киев', 'Героев Днепра', '5', 2, '0501112233', 50000, 'дол', 1, 1, 0)"));
        Exec(q, QStringLiteral("insert into FOTO (ID, IDOBJ, FOTO, WWW, WWWNUM) values (900, 501, ?, 1, 1)"), {jpeg});
    }

    // 1366x768 less the desktop's panel.
    form->resize(1366, 728);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->GateOpen());
    const QSize area = form->mdiArea->viewport()->size();
    // The start read the service's address from the ini file; the fake
    // service answers instead, and the companion store is installed.
    ServerUrl = fake.url();
    form->mAliasBDE.SetText(QStringLiteral("IBLOCAL\r\ndu_zavo"));

    QStringList faults;
    // 0 while a menu item runs; 1 while a window of the menu is walked; 2
    // while a window one of those opened is walked; 3 below that.
    int depth = 0;
    QString item;
    QStringList path;                // where the walk stands, for the faults
    QList<ControlWalk *> walks;      // the walks under way, outermost first
    QSet<QString> walkedBelow;       // "opener>window" walked below the menu's windows (once each)
    // Windows two levels down that are walked too: the basket's dialogs of
    // the client card and the matching window, and the store's photographs
    // of the phone check's store tab and of the advertisement photographs.
    const QStringList deeper = {"TfClient_basket_add", "TfClientBasket_SendEmail", "TfFoto"};
    std::function<void(QWidget *)> walkWindow;
    // A window a walked control opened: walked the first time its kind opens
    // from a kind of window, with the outer walk's answers kept.
    auto walkBelow = [&](QWidget *w) {
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        if (depth < 1 || depth > 2 || (depth == 2 && !deeper.contains(cls)))
            return;
        const QString key = path.last().section(QLatin1Char('/'), -1) + QLatin1Char('>') + cls;
        if (walkedBelow.contains(key))
            return;
        // Qt's print preview: its page setup and printing are Qt's own
        // dialogs, outside the dialog seam (its "PDF" item is tested with
        // the reports).
        if (w->inherits("QPrintPreviewDialog"))
            return;
        walkedBelow << key;
        const auto answers = ui->answers;
        walkWindow(w);
        ui->answers = answers;
    };
    walkWindow = [&](QWidget *w) {
        ++depth;
        QPointer<QWidget> guard(w);
        ControlWalk walk;
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        // Check boxes that only set the conditions of the window's search or
        // confirm what its button sends; in the cards, the search dialogs and
        // the editors every check box and choice is a field of what they
        // save or search for.
        static const QHash<QString, QStringList> options = {
            {QStringLiteral("TfInfoAnaliz1"), {"rbPr", "rbAr", "cb1", "cb2", "cb3", "cb4", "cb5", "cb6"}},
            {QStringLiteral("TfBadTelZO"), {"cbPravda"}},
            {QStringLiteral("TfUtil6"), {"cbAR", "cbPR"}},
        };
        static const char *const forms[] = {
            "TAdCard", "TfMsgCardSpros", "TfMsgCardSutki", "TOwnObjectCard", "TStoreCard", "TfClient", "TfPoisk",
            "TfPoisk1", "TfPoisk1_oblako", "TfClientSearch", "TfSearchWWWClient", "TfFilter1_Add", "TfExportData",
            "TfPokaziADD", "TfClientPodbor", "TfClientBasket_SendEmail", "TfFOTOADD", "TfPresentationCardPrint", "TfSPP_Add"};
        const bool form = std::any_of(std::begin(forms), std::end(forms), [w](const char *f) { return w->inherits(f); });
        walk.options = form ? QStringList{QStringLiteral("*")} : options.value(cls);
        walk.prepare = [&] {
            if (!guard)
                return;
            if (auto *sub = qobject_cast<QMdiSubWindow *>(guard->parentWidget()); sub && !sub->isVisible())
                sub->show();
            if (!guard->isVisible())
                guard->show();
            for (QAbstractItemView *v : guard->findChildren<QAbstractItemView *>())
                if (v->model() && v->model()->rowCount() > 0 && !v->currentIndex().isValid())
                    v->setCurrentIndex(v->model()->index(0, 0));
        };
        walk.opened = [&](QWidget *next) { walkBelow(next); };
        // What a window one level down does to the window that opened it
        // (a search fills its browser, a card's save refreshes its list).
        for (const ControlWalk *outer : std::as_const(walks))
            walk.alsoSeen << outer->root;
        // Not walked: a double click on lists that only show or choose (a
        // click chooses the row, nothing opens from it).
        static const QHash<QString, QStringList> onlyShow = {
            {QStringLiteral("TfPortfel"), {"dxDBGridInet double click"}},           // the portfolios: a click shows its entries
            {QStringLiteral("TfClient_Basket_Add1"), {"dxDBGrid1 double click"}},   // the clients: a click chooses one
            {QStringLiteral("TfClientPodbor"), {"dxDBGrid1 double click"}},         // the requirements searched for
            {QStringLiteral("TfAvtoService"), {"dxDBGrid1 double click"}},          // duplicates, without a menu
            {QStringLiteral("TfProdazhaOP"), {"dxDBGridRing double click"}},        // the current object's calls
            {QStringLiteral("TfArendaOP"), {"dxDBGridRing double click"}},
            {QStringLiteral("TfClientOP"), {"dxDBGridRing double click", "dxDBGridOrder double click"}},   // the client's calls, requirements
        };
        walk.skip = onlyShow.value(cls);
        path << (walks.isEmpty() ? item : walks.last()->current) + QLatin1Char('/') + cls;
        const QString where = path.join(QLatin1Char('/'));
        // It fits: the frame's area (an MDI child, less its frame), else the screen less a title bar.
        const QSize room = qobject_cast<QMdiSubWindow *>(w->parentWidget()) ? area - QSize(8, 30) : QSize(1366 - 8, 728 - 30);
        const QSize need = w->minimumSizeHint();
        if (need.width() > room.width() || need.height() > room.height())
            faults << where + QStringLiteral(" needs %1x%2").arg(need.width()).arg(need.height());
        for (const QString &t : ControlWalk::laterTexts(w))
            faults << where + QStringLiteral(" says: ") + t;
        walk.prepare();
        walks << &walk;
        for (const QString &s : walk.silentControls(w, *ui))
            faults << where + QStringLiteral(" silent: ") + s;
        walks.removeLast();
        path.removeLast();
        --depth;
    };
    // Every dialog is recorded as the scripted seams do; one the menu opens is
    // walked, and one a walked control of it opens is walked too (once for
    // each kind); deeper ones are rejected.
    seams::setDialogHook([&](QDialog *d) {
        ui->dialogNames << (d->objectName().isEmpty() ? QString::fromLatin1(d->metaObject()->className()) : d->objectName());
        if (depth == 0)
            walkWindow(d);
        else
            walkBelow(d);
        d->hide();
        return int(QDialog::Rejected);
    });

    // Not walked: leaving the program, and the window arrangement.
    const QStringList notWalked = {"N51", "WindowCascadeItem", "WindowTileItem", "WindowTileItem2",
                                   "WindowMinimizeItem", "WindowArrangeItem"};
    QList<QAction *> items;
    for (QAction *a : form->findChildren<QAction *>())
        if (a->property("handled").toBool() && !notWalked.contains(a->objectName()) && !items.contains(a))
            items << a;
    ASSERT_GE(items.size(), 40);
    int windows = 0;
    for (QAction *a : std::as_const(items)) {
        item = a->objectName();
        QSet<QMdiSubWindow *> subsBefore;
        for (QMdiSubWindow *s : form->mdiArea->subWindowList())
            subsBefore << s;
        QSet<QWidget *> topsBefore;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible())
                topsBefore << t;
        const qsizetype dialogsBefore = ui->dialogNames.size();
        a->trigger();
        QCoreApplication::processEvents();
        windows += int(ui->dialogNames.size() - dialogsBefore);
        for (QMdiSubWindow *s : form->mdiArea->subWindowList()) {
            if (subsBefore.contains(s))
                continue;
            ++windows;
            QPointer<QMdiSubWindow> sub(s);
            if (sub->widget())
                walkWindow(sub->widget());
            if (sub)
                sub->close();
        }
        for (QWidget *t : QApplication::topLevelWidgets()) {
            if (!t->isVisible() || topsBefore.contains(t) || t == form)
                continue;
            ++windows;
            QPointer<QWidget> top(t);
            walkWindow(t);
            if (top)
                top->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GE(windows, 40);
    // One level down: the cards, the client card, the matching, the basket
    // dialogs, the photo windows and (its photographs) the phone check's
    // store tab were reached from the windows that open them.
    for (const char *key : {"TfInfoAnaliz>TfMsgCard", "TfInfoAnalizBK>TfMsgCardBK", "TfInfoAnalizSpros>TfMsgCardSpros",
                            "TfInfoAnalizSutki>TfMsgCardSutki", "TfProdazhaOP>TfProdazhaAdd", "TfArendaOP>TfArendaAdd",
                            "TfClientOP>TfClient", "TfClientOP>TfClientPodbor", "TfInfoAnaliz>TfClient_Basket_Add1",
                            "TfProdazhaOP>TfClient_Basket_OP", "TfClient>TfClient_basket_add", "TfClientPodbor>TfClient_basket_add",
                            "TfClient>TfClientBasket_SendEmail", "TfInfoAnaliz>TfFotoMsg", "TfFotoMsg>TfFoto",
                            "TfProverkaTel>TfFoto"})
        EXPECT_TRUE(walkedBelow.contains(QLatin1String(key))) << key;
    // A silent control, a text about a later version or a window too large.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// One placement rule for the windows of the frame, at 1366x768 less the
// desktop's panel: a window opens whole inside the visible area, also with
// other windows open; over a maximised window it opens maximised and covers
// the area exactly.
TEST_F(MainWindow, WindowsOpenInsideTheVisibleArea)
{
    form->resize(1366, 728);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->GateOpen());
    const QRect visible = form->mdiArea->viewport()->rect();
    ASSERT_GT(visible.height(), 400);
    auto opened = [&](const char *item) {
        const QList<QMdiSubWindow *> before = form->mdiArea->subWindowList();
        form->action(QString::fromLatin1(item))->trigger();
        QCoreApplication::processEvents();
        for (QMdiSubWindow *s : form->mdiArea->subWindowList())
            if (!before.contains(s))
                return s;
        return static_cast<QMdiSubWindow *>(nullptr);
    };
    // Three windows, then the backup window: each whole inside.
    for (const char *item : {"N29", "N58", "N45", "N33", "N34"}) {
        QMdiSubWindow *s = opened(item);
        ASSERT_NE(s, nullptr) << item;
        EXPECT_TRUE(visible.contains(s->geometry())) << item << " at " << s->geometry().x() << ","
                                                     << s->geometry().y() << " " << s->width() << "x" << s->height();
    }
    // Over a maximised window: maximised, exactly the area.
    form->mdiArea->activeSubWindow()->showMaximized();
    QCoreApplication::processEvents();
    for (const char *item : {"N17", "N36", "N44"}) {
        QMdiSubWindow *s = opened(item);
        ASSERT_NE(s, nullptr) << item;
        EXPECT_TRUE(s->isMaximized()) << item;
        EXPECT_EQ(s->geometry(), visible) << item;
        EXPECT_EQ(form->mdiArea->activeSubWindow(), s) << item;
    }
}

// "Закрыть" of the register windows closes the window, not only its form:
// nothing is left in the "Окна" list.
TEST_F(MainWindow, CloseButtonsCloseTheWindow)
{
    form->show();
    QCoreApplication::processEvents();
    for (const char *item : {"N29", "N58"}) {
        form->action(QString::fromLatin1(item))->trigger();
        QCoreApplication::processEvents();
        QMdiSubWindow *s = form->mdiArea->activeSubWindow();
        ASSERT_NE(s, nullptr) << item;
        auto *close = s->widget()->findChild<QAbstractButton *>(QStringLiteral("BitBtn5"));
        ASSERT_NE(close, nullptr) << item;
        close->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form->mdiArea->subWindowList().isEmpty()) << item;
    }
}

// The news and message buttons stand at the right edge of the tool panel.
TEST_F(MainWindow, RightToolGroupStandsAtTheRightEdge)
{
    for (int width : {1366, 1600}) {
        form->resize(width, 700);
        form->show();
        QCoreApplication::processEvents();
        QToolButton *q = form->button(QStringLiteral("sbQ"));
        ASSERT_NE(q, nullptr);
        const int right = q->mapTo(form->Panel18, QPoint(q->width(), 0)).x();
        EXPECT_GE(right, form->Panel18->width() - 12) << width;
        QToolButton *news = form->button(QStringLiteral("sbUpdatePr"));
        EXPECT_GT(news->mapTo(form->Panel18, QPoint(0, 0)).x(), form->Panel18->width() / 2) << width;
    }
}

namespace {

// A service that takes every connection and never answers, as a stopped
// server whose port still accepts. It keeps the connections, so a test sees
// when the program lets one go.
class SilentService {
public:
    SilentService()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                held << s;
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    // Connections the program still holds open (a probe's is let go at once).
    int open() const
    {
        int n = 0;
        for (const QPointer<QTcpSocket> &s : held)
            n += s && s->state() == QAbstractSocket::ConnectedState && s->bytesAvailable() > 0 ? 1 : 0;
        return n;
    }

    QTcpServer server;
    QList<QPointer<QTcpSocket>> held;
};

// Whether a wait panel is on the screen: its red text on white where the
// panel stands, in what the window system was last given to show.
bool PanelOnScreen(QWidget *panel)
{
    if (!panel->isVisible())
        return false;
    QWidget *top = panel->window();
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QRect at(panel->mapTo(top, QPoint(0, 0)) * ratio, panel->size() * ratio);
    int red = 0, white = 0;
    for (int y = at.top(); y <= at.bottom() && y < shot.height(); ++y)
        for (int x = at.left(); x <= at.right() && x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            white += c.red() > 240 && c.green() > 240 && c.blue() > 240 ? 1 : 0;
        }
    return red > 20 && white > at.width() * at.height() / 3;
}

// Whether a window is on the screen as it draws itself: what the window
// system was last given where the window stands against the window drawn
// afresh (a window still opening shows what was there before it).
bool WindowOnScreen(QWidget *frame)
{
    QWidget *top = frame->window();
    const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
    const QImage drawn = frame->grab().toImage().convertToFormat(shot.format());
    const qreal ratio = shot.devicePixelRatio();
    const QPoint at = frame->mapTo(top, QPoint(0, 0)) * ratio;
    if (drawn.isNull() || shot.isNull())
        return false;
    qint64 differ = 0, all = 0;
    for (int y = 0; y < drawn.height() && at.y() + y < shot.height(); y += 2)
        for (int x = 0; x < drawn.width() && at.x() + x < shot.width(); x += 2) {
            ++all;
            differ += drawn.pixel(x, y) != shot.pixel(at.x() + x, at.y() + y) ? 1 : 0;
        }
    return all > 0 && differ * 20 < all;
}

// Which widgets are inside their own showing: between their show event and
// the word that the showing is over (a window that waits in there has not
// reached the screen whole: under a window system it shows what was there
// before it).
class Showing : public QObject {
public:
    Showing() { qApp->installEventFilter(this); }
    ~Showing() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            return false;
        if (e->type() == QEvent::Show) {
            inside.insert(w, w);
        } else if (e->type() == QEvent::ShowToParent) {
            // The widget's children were shown inside its showing.
            for (auto it = inside.begin(); it != inside.end();)
                it = it.value().isNull() || w == it.value() || w->isAncestorOf(it.value()) ? inside.erase(it)
                                                                                           : std::next(it);
        }
        return false;
    }
    bool contains(QWidget *w) const { return inside.contains(w) && !inside.value(w).isNull(); }
    QHash<QWidget *, QPointer<QWidget>> inside;   // a widget gone meanwhile counts no more
};

} // namespace

// Every window that asks the service as it opens, against a service that
// takes the connection and never answers: the window is on screen with its
// wait panel painted, then its request waits, the agent closes it, and the
// close breaks the request off (it does not run on to its own time-out),
// with no message box and no crash. What is checked is that order, not how long
// each step took.
TEST_F(MainWindow, WindowsThatAskAsTheyOpenShowTheirWaitAndCloseDuringIt)
{
    form->resize(1366, 728);
    form->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->GateOpen());
    SilentService silent;
    ASSERT_TRUE(silent.server.isListening());
    ServerUrl = silent.url();
    IsOnline = true;
    ShowSourceSites = QStringLiteral("1");
    for (const char *list : {"rn.txt", "rn_my.txt"})
        QFile::remove(dir + QLatin1String(list));

    struct Case {
        const char *what;
        std::function<void()> open;
        std::function<QWidget *()> window;    // the window being opened, once it exists
        std::function<QWidget *(QWidget *)> panel;
    };
    QPointer<QWidget> made;   // a dialog the case makes itself
    Showing showing;
    auto frameOf = [](QWidget *w) -> QWidget * {
        auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        return sub ? static_cast<QWidget *>(sub) : w;
    };
    auto cloudPanel = [](QWidget *w) -> QWidget * { return static_cast<TCloudBrowser *>(w)->Panel15; };
    auto adPanel = [](QWidget *w) -> QWidget * { return static_cast<TAdBrowser *>(w)->pnlAsk; };
    const Case cases[] = {
        {"Клиенты (облако)", [&] { form->N49Click(); }, [] { return fClientOP_Online; }, cloudPanel},
        {"Продажа (облако)", [&] { form->N48Click(); }, [] { return fProdazhaOP_Online; }, cloudPanel},
        {"Аренда (облако)", [&] { form->N47Click(); }, [] { return fArendaOP_Online; }, cloudPanel},
        {"минус слова", [&] { form->nMinusWordClick(); }, [] { return fUtil5; },
         [](QWidget *w) -> QWidget * { return static_cast<TfUtil5 *>(w)->pnlLoad; }},
        {"настройка районов", [&] { form->N53Click(); }, [] { return fUtilRayon; },
         [](QWidget *w) -> QWidget * { return static_cast<TfUtilRayon *>(w)->pnlWait; }},
        {"поиск в предложениях риелторов", [&] { form->N16Click(); }, [] { return fInfoAnaliz1; },
         [](QWidget *w) -> QWidget * { return static_cast<TfInfoAnaliz1 *>(w)->pnlLoad; }},
        {"частные объявления", [&] { form->N40Click(); }, [] { return fInfoAnaliz; }, adPanel},
        {"объявления без комиссии", [&] { form->N23Click(); }, [] { return fInfoAnalizBK; }, adPanel},
        {"посуточная аренда", [&] { form->N41Click(); }, [] { return fInfoAnalizSutki; }, adPanel},
        {"новости", [&] { made = new TfNews(form); made->show(); }, [&] { return made.data(); },
         [](QWidget *w) -> QWidget * { return static_cast<TfNews *>(w)->pnlWait; }},
        {"полный текст объявления",
         [&] {
             auto *f = new TfMsgCardFullInfo(form);
             f->eWWW->setText(QStringLiteral("https://ads.example/1.html"));
             made = f;
             f->show();
         },
         [&] { return made.data(); }, [](QWidget *w) -> QWidget * { return static_cast<TfMsgCardFullInfo *>(w)->pnlWait; }},
        {"карточка аренды без районов", [&] { made = new TfArendaAdd(form); made->show(); }, [&] { return made.data(); },
         [](QWidget *w) -> QWidget * { return static_cast<TfArendaAdd *>(w)->pnlWait; }},
    };
    for (const Case &c : cases) {
        ui->messages.clear();
        made.clear();
        QStringList events;   // what the agent saw, in order
        QPointer<QWidget> window;
        QString seen;   // what the agent saw last, for the failure's text
        bool closed = false;
        // Looks at the screen as the agent would, from inside whatever the
        // window is waiting in.
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            const bool asking = svc::Busy() || silent.open() > 0;
            if (closed) {
                if (!asking && !events.contains(QLatin1String("ended")))
                    events << QStringLiteral("ended");
                return;
            }
            if (!window)
                window = c.window();
            if (!window)
                return;
            QWidget *panel = c.panel(window);
            const bool onScreen = frameOf(window)->isVisible() && PanelOnScreen(panel) && WindowOnScreen(frameOf(window))
                                  && !showing.contains(frameOf(window)) && !showing.contains(window);
            seen = QStringLiteral("frame %1, panel %2, on screen %3, busy %4, requests %5")
                       .arg(frameOf(window)->isVisible())
                       .arg(panel->isVisible())
                       .arg(onScreen)
                       .arg(svc::Busy())
                       .arg(silent.open());
            if (onScreen && !events.contains(QLatin1String("on screen")))
                events << QStringLiteral("on screen");
            // The window's own request waits (one made for it, which its
            // close is to break off).
            const bool waiting = svc::Busy(window) && silent.open() > 0;
            if (waiting && !events.contains(QLatin1String("waiting")))
                events << QStringLiteral("waiting");
            if (onScreen && waiting) {
                const QObject *owner = window.data();
                frameOf(window)->close();   // the agent closes it while it waits
                if (auto *dialog = qobject_cast<QDialog *>(window.data()))
                    dialog->reject();
                // The close itself breaks the request off: a request left to
                // run on would end only by its own time-out, and is still
                // asking for the window here.
                events << (svc::Busy(owner) ? QStringLiteral("closed, its request still asking")
                                            : QStringLiteral("closed"));
                closed = true;
            }
        });
        look.start();
        c.open();
        // Whether the close broke the request off is seen as it closes
        // (above); the limit only keeps a broken window from hanging the
        // test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.contains(QLatin1String("ended")); }, 60000))
            << c.what << ": the request has not ended since the close";
        look.stop();
        EXPECT_EQ(events, (QStringList{QStringLiteral("on screen"), QStringLiteral("waiting"), QStringLiteral("closed"),
                                       QStringLiteral("ended")}))
            << c.what << ": " << seen.toStdString();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isNull() || !window->isVisible()) << c.what;
        EXPECT_TRUE(ui->messages.isEmpty()) << c.what << ": " << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
        delete made.data();
    }
}
