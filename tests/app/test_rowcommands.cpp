// The commands on a list's current row where there is none: "Ред-ть" of
// every list answers as the window's other row commands do, and the commands
// on the chosen rows say what to choose before they ask anything.
#include "app/globals.h"
#include "app/mainform.h"
#include "clients/basketop.h"
#include "clients/clientcard.h"
#include "clients/clientop.h"
#include "clients/pokazi.h"
#include "companion/storecards.h"
#include "companion/storephotos.h"
#include "listings/filter1.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "listings/infoanalizspros.h"
#include "listings/infoanalizsutki.h"
#include "listings/portfel.h"
#include "objects/owncards.h"
#include "objects/ownbrowser.h"
#include "phones/ring.h"
#include "phones/ringzo.h"
#include "phones/telposrednik.h"
#include "sharing/cloudclients.h"
#include "sharing/cloudupload.h"
#include "sharing/cloudwindows.h"
#include "sharing/somutil.h"
#include "sharing/sppadd.h"
#include "support/cloud_service.h"
#include "support/control_walk.h"
#include "support/db_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSpinBox>
#include <functional>

namespace {

class RowCommands : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // The store's photographs need the companion program's store.
        const QString store = dir + QStringLiteral("Data/DU_ZAVO.GDB");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEMPLATE_STORE), store));
        QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
        QFile aliases(dir + QStringLiteral("aliases.ini"));
        ASSERT_TRUE(aliases.open(QIODevice::WriteOnly | QIODevice::Truncate));
        aliases.write(QStringLiteral("du_zavo=%1\n").arg(store).toUtf8());
        aliases.close();
        MainForm = main = new TMainForm;
        main->mAliasBDE.SetText(QStringLiteral("IBLOCAL\r\ndu_zavo"));
    }
    void TearDown() override
    {
        delete main;
        MainForm = nullptr;
        DbTest::TearDown();
    }
    TMainForm *main = nullptr;
};

// The names of the window's controls captioned "Ред-ть" (buttons and menu items).
QStringList editControls(QWidget *w)
{
    const QString edit = QStringLiteral("Ред-ть");
    QStringList out;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (b->text() == edit)
            out << (b->objectName().isEmpty() ? edit : b->objectName());
    QList<QWidget *> all = w->findChildren<QWidget *>();
    all << w;
    for (QWidget *o : std::as_const(all))
        for (QAction *a : o->actions())
            if (a->text() == edit && !out.contains(a->objectName()))
                out << (a->objectName().isEmpty() ? edit : a->objectName());
    return out;
}

} // namespace

// Every list with "Ред-ть", on an empty list (a list whose only row is the
// reserved one, for the calls of a number): "Ред-ть" says what the window's
// "Удалить" says there and opens nothing, or both wait, disabled, for a row.
TEST_F(RowCommands, EditOnAnEmptyListAnswersAsDeleteDoes)
{
    const struct {
        const char *window;
        std::function<QWidget *()> open;
        const char *remove;   // the window's "Удалить"
    } lists[] = {
        {"sale objects", [] { return fProdazhaOP = new TfProdazhaOP; }, "nDelOne"},
        {"rent objects", [] { return fArendaOP = new TfArendaOP; }, "nDelOne"},
        {"clients", [] { return fClientOP = new TfClientOP; }, "bbDel"},
        {"client's requirements",
         [this] {
             // A client without requirements, listed after the clients' list.
             sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (7, 'Иван', '0501112233', 0)"));
             auto *c = new TfClient;
             c->ID->setValue(7);
             c->eSrcForm->setText(QStringLiteral("fClientOP"));
             return c;
         },
         "bbDel"},
        {"showings", [] { return fPokaziOP = new TfPokaziOP; }, "N4"},
        {"portfolios", [] { return fPortfel = new TfPortfel; }, "BitBtn10"},
        {"filter templates", [] { return fFilter1 = new TfFilter1; }, "bbDel"},
        {"store object's photographs",
         [] {
             auto *f = new TfFoto;
             f->seID->setValue(43);
             return f;
         },
         "BitBtn5"},
        {"calls journal", [] { return fRingZO = new TfRingZO; }, "RxSpeedButton3"},
        {"calls of a number",
         [] {
             auto *r = new TfRing;
             r->t1->setText(QStringLiteral("0509990000"));
             return r;
         },
         "RxSpeedButton3"},
    };
    for (const auto &l : lists) {
        QPointer<QWidget> w = l.open();
        w->show();
        const QStringList edits = editControls(w);
        ASSERT_FALSE(edits.isEmpty()) << l.window;
        ControlWalk walk;
        walk.only = edits;
        walk.only << QString::fromLatin1(l.remove);
        walk.prepare = [&] {
            if (w && !w->isVisible())
                w->show();
        };
        ui->messages.clear();
        ui->dialogNames.clear();
        walk.silentControls(w, *ui);
        ASSERT_TRUE(walk.answers.contains(QString::fromLatin1(l.remove))) << l.window;
        const ControlWalk::Answer remove = walk.answers.value(QString::fromLatin1(l.remove));
        if (remove.enabled) {
            EXPECT_EQ(remove.said.size(), 1) << l.window << ": " << remove.said.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(remove.opened.isEmpty()) << l.window;
        }
        for (const QString &e : edits) {
            ASSERT_TRUE(walk.answers.contains(e)) << l.window << ": " << e.toStdString();
            const ControlWalk::Answer edit = walk.answers.value(e);
            EXPECT_EQ(edit.enabled, remove.enabled) << l.window << ": " << e.toStdString();
            EXPECT_EQ(edit.said, remove.said) << l.window << ": " << e.toStdString();
            EXPECT_TRUE(edit.opened.isEmpty()) << l.window << ": " << e.toStdString() << " opened "
                                               << edit.opened.join(QLatin1Char(',')).toStdString();
        }
        delete w;
    }
    // Nothing was written on the way.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE")).toInt(), 0);
}

// Every list window on an empty list (the client card: a client without
// requirements or basket), each control run with every question answered
// "Нет": none is silent; a command on the chosen rows, or on every listed
// one, says the window's own "choose a row" message, asks nothing and opens
// nothing; no
// other control asks either, but those that act whatever the list shows
// (all the intermediaries' numbers, all of this installation's records in
// the cloud). Their question is then the only thing they show.
TEST_F(RowCommands, CommandsOnTheChosenRowsSayWhatToChooseBeforeAsking)
{
    FakeService fake;
    fakecloud::AgencyCloud cloudStore;
    cloudStore.install(fake);
    const QString url = ServerUrl, snum = SNUM;
    const bool online = IsOnline;
    const auto restore = qScopeGuard([&] {
        ServerUrl = url;
        SNUM = snum;
        IsOnline = online;
        cloud::Pauses() = {};
    });
    ServerUrl = fake.url();
    SNUM = QStringLiteral("S-TEST-3");
    IsOnline = true;
    // The items the start enables (the companion store's, the catalogues'):
    // the windows are walked as the program has them, whichever test ran
    // before in this process.
    store::RegisterOpeners();
    mls::RegisterOpeners();
    spp::RegisterOpeners();
    cloud::Pauses() = {0, 0};

    const QString object = QStringLiteral("Выберите объект в списке");
    const QString ad = QStringLiteral("Выберите объявление в списке.");
    const struct {
        const char *window;
        std::function<QWidget *()> open;
        QStringList chosen;   // the commands on the chosen (or every listed) row
        QString choose;       // what they say
        QStringList beyond;   // those that ask whatever the list shows
    } lists[] = {
        {"sale objects", [] { return fProdazhaOP = new TfProdazhaOP; },
         {"miDel", "N32", "Передать выделенные  объекты в Продажа (облако)", "XLMYandex1"}, object, {}},
        {"rent objects", [] { return fArendaOP = new TfArendaOP; },
         {"miDel", "N32", "Передать выделенные объекты в  Аренда (облако)"}, object, {}},
        {"private ads", [] { return fInfoAnaliz = new TfInfoAnaliz; }, {"N45", "N18"}, ad, {}},
        {"no-commission ads", [] { return new TfInfoAnalizBK; }, {"N23"}, ad, {}},
        {"daily rent ads", [] { return new TfInfoAnalizSutki; }, {"N23", "N29"}, ad, {}},
        {"demand ads", [] { return new TfInfoAnalizSpros; }, {"N23"}, ad, {}},
        {"clients", [] { return fClientOP = new TfClientOP; }, {}, {}, {}},
        {"client card",
         [this] {
             // After the clients' list, which stays empty.
             sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (7, 'Иван', '0501112233', 0)"));
             auto *c = new TfClient;
             c->ID->setValue(7);
             c->eSrcForm->setText(QStringLiteral("fClientOP"));
             return c;
         },
         {}, {}, {}},
        {"object's baskets",
         [] {
             auto *b = new TfClient_Basket_OP;
             b->idobj->setValue(501);
             b->eSRC->setText(QStringLiteral("fInfoAnaliz"));
             return b;
         },
         {}, {}, {}},
        {"showings", [] { return fPokaziOP = new TfPokaziOP; }, {}, {}, {}},
        {"portfolios", [] { return fPortfel = new TfPortfel; }, {}, {}, {}},
        {"filter templates", [] { return fFilter1 = new TfFilter1; }, {}, {}, {}},
        {"calls journal", [] { return fRingZO = new TfRingZO; }, {}, {}, {}},
        {"calls of a number",
         [] {
             auto *r = new TfRing;
             r->t1->setText(QStringLiteral("0509990000"));
             return r;
         },
         {}, {}, {}},
        {"intermediaries", [] { return fTelPosrednik = new TfTelPosrednik; }, {}, {}, {"SpeedButton2"}},
        {"price history",
         [] {
             auto *h = new TfHistoryCen;
             h->eTBL->setText(QStringLiteral("PRODAZHA"));
             h->idobj->setValue(5);
             return h;
         },
         {}, {}, {}},
        {"cloud sale", [] { return fProdazhaOP_Online = new TfProdazhaOP_Online; }, {}, {}, {"delMyClient"}},
        {"cloud rent", [] { return fArendaOP_Online = new TfArendaOP_Online; }, {}, {}, {"delMyClient"}},
        {"cloud clients", [] { return fClientOP_Online = new TfClientOP_Online; }, {}, {}, {"delMyClient"}},
    };
    for (const auto &l : lists) {
        QPointer<QWidget> w = l.open();
        w->show();
        QCoreApplication::processEvents();   // what a shown window does next (a cloud list downloads)
        ControlWalk walk;
        // Not run: the sale browser's further windows of its own.
        walk.skip = QStringList{"N33", "N210", "N34"};
        walk.prepare = [&] {
            if (w && !w->isVisible())
                w->show();
        };
        // Silence is the failure: every control answers on the empty list
        // (a message, a question, a window), or waits disabled.
        QStringList silent = walk.silentControls(w, *ui);
        // Not row commands, and answered where this fixture cannot see it:
        // the search and the templates open windows of the main frame, which
        // the window walked alone has not; an empty grid has no row to
        // double-click; the client card's ticks are fields of its record.
        for (const char *other : {"Поиск", "N42", "BitBtn1", "dxDBGridRing double click", "zakazchik", "hozyain",
                                  "posrednik", "arc"})
            silent.removeAll(QString::fromUtf8(other));
        EXPECT_TRUE(silent.isEmpty()) << l.window << ": silent " << silent.join(QLatin1Char('|')).toStdString();
        for (const QString &c : l.chosen) {
            ASSERT_TRUE(walk.answers.contains(c)) << l.window << ": " << c.toStdString();
            const ControlWalk::Answer a = walk.answers.value(c);
            EXPECT_TRUE(a.enabled) << l.window << ": " << c.toStdString();
            EXPECT_EQ(a.said, QStringList{l.choose}) << l.window << ": " << c.toStdString();
            EXPECT_TRUE(a.opened.isEmpty()) << l.window << ": " << c.toStdString();
        }
        for (auto it = walk.answers.cbegin(); it != walk.answers.cend(); ++it)
            if (!l.beyond.contains(it.key()))
                EXPECT_TRUE(it->asked.isEmpty()) << l.window << ": " << it.key().toStdString() << " asked "
                                                 << it->asked.join(QLatin1Char('|')).toStdString();
        for (const QString &c : l.beyond)
            EXPECT_EQ(walk.answers.value(c).asked.size(), 1) << l.window << ": " << c.toStdString();
        delete w;
    }
    // Commands whose items wait hidden or disabled for a row: called as they
    // are, they ask nothing either.
    ui->messages.clear();
    ui->answers.clear();
    {
        TfProdazhaOP sale;
        sale.show();
        sale.NSINHRClick();   // "Сделать моим объектом"
        TfPortfel portfolios;
        portfolios.show();
        portfolios.SpeedButton3Click();   // the portfolio's "Удалить"
    }
    for (const ShownMessage &m : std::as_const(ui->messages))
        EXPECT_NE(m.kind, seams::BoxKind::Question) << m.text.toStdString();
}
