// The companion-store items of the two advertisement browsers: the presence
// gate on every item, which card each item opens, and what the card gets.
#include "companion/storecards.h"
#include "listings/adwindows.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "platform/datagrid.h"
#include "store_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>

namespace {

// One table drives the checks: each row pairs the menu items of the two browsers with the card
// they must open and the price fields to read there. The fixture writes the same advertisement
// into both source tables, shows both browsers and selects the row; a test then finds an action by
// its object name and triggers it. A scripted dialog handler inspects the filled card and rejects
// it, so nothing is saved. The alias in the main window decides whether an item opens a card or
// only shows a message.
struct Item {
    // A null rentPrice marks a card whose rent price is not checked, as for the plot.
    const char *privateItem, *bkItem, *card, *salePrice, *rentPrice;
    // For an advertisement both let and sold: true when the card gets the price in its rent field
    // as well, false when that field stays 0.
    bool rentPriceAlsoWhenSold;
};
// The eleven cards in the menu's order.
const Item kItems[] = {
    {"N3", "N7", "fKvartiraVidozov", "cena", "cena_ar", false},
    {"N4", "N8", "fDomAdd", "cena", "cena_ar", false},
    {"N5", "N9", "fUchastokVidozov", "seCenaAll", nullptr, false},
    {"N29", "N10", "fDachiVidozov", "cena_pr", "cena_ar", true},
    {"N6", "N17", "fPomeshenieVidozov", "cenaprod", "cenaarendi", true},
    {"N7", "N20", "fOfficeVidozov", "cenaprod", "cenaarendi", true},
    {"N8", "N22", "fSkladVidozov", "cenaprod", "cenaarendi", true},
    {"N9", "N24", "fMagazinVidozov", "seCenaprod", "seCenaaremdiall", true},
    {"N10", "N25", "fKabareVidozov", "cenaprod", "cenaarendi", false},
    {"N39", "N29", "fAvtoService", "cenaprod", "cenaarendi", false},
    {"N40", "N30", "fSalonVidozov", "cenaprod", "CenaArendi", false},
};

// The cards mix whole-number and fractional spin boxes, so both kinds are tried and returned as
// double. An unknown name fails the test and gives -1, which no check expects.
double number(TStoreCard *card, const char *name)
{
    QWidget *w = card->field(QString::fromLatin1(name));
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return s->value();
    if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        return d->value();
    ADD_FAILURE() << "no number " << name;
    return -1;
}

bool ticked(TStoreCard *card, const char *name)
{
    auto *b = qobject_cast<QCheckBox *>(card->field(QString::fromLatin1(name)));
    // A missing box reads as unticked and, unlike in number(), records no failure.
    return b && b->isChecked();
}

} // namespace

class FromAds : public StoreTest {
protected:
    // Both stay null until open() creates the browsers; deleting a null pointer in TearDown is
    // harmless.
    TfInfoAnaliz *priv = nullptr;
    TfInfoAnalizBK *bk = nullptr;
    QDateTime when = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));

    void SetUp() override
    {
        StoreTest::SetUp();
        // Points the program at a port on the local machine, so the browsers opened here do not
        // turn to a real server.
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        store::RegisterOpeners();
    }
    void TearDown() override
    {
        // The browsers go before the base class takes down what they were opened on.
        delete priv;
        delete bk;
        StoreTest::TearDown();
    }
    // One ad in each browser: let and sold, with a floor in its text.
    void open(const QVariantMap &more = {})
    {
        QVariantMap v = {{"AR", 1}, {"PR", 1}, {"CENA", 50000}, {"VALUTA", "дол"}, {"MSG", "Продам 2к кв 3/9 эт"},
                         {"LINK", "L"}, {"TEL1", "0501234567"}, {"TEL4", "0504444444"}, {"RAYON", "~Петровка"},
                         {"ULICA", "Садовая"}, {"KOMNAT", "2"}, {"S", "60"}};
        // Values passed by the test replace the defaults of the same key; the rest stay, so a test
        // names only what it changes.
        for (auto it = more.begin(); it != more.end(); ++it)
            v[it.key()] = it.value();
        for (const char *table : {"INET", "INET_BK"}) {
            const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
            const bool inet = QLatin1String(table) == QLatin1String("INET");
            // Only INET gets the three extra columns, among them the house number 5. The other
            // fourteen values are bound in the order of the column list, so a new column needs its
            // place in both.
            sql(QStringLiteral("insert into %1 (ID, DATEINP, ISOK, PL, AR, PR, CENA, VALUTA, MSG, LINK, TEL1, TEL4, "
                               "RAYON, ULICA, KOMNAT, S%2) values (?,?,0,'кв',?,?,?,?,?,?,?,?,?,?,?,?%3)")
                    .arg(QLatin1String(table), inet ? QStringLiteral(", DOM, OLD, F") : QString(),
                         inet ? QStringLiteral(",'5',0,'1'") : QString()),
                {id, when, v["AR"], v["PR"], v["CENA"], v["VALUTA"], v["MSG"], v["LINK"], v["TEL1"], v["TEL4"],
                 v["RAYON"], v["ULICA"], v["KOMNAT"], v["S"]});
        }
        // The browsers are created after the rows are written, so the advertisement is there when
        // they first read their tables.
        priv = new TfInfoAnaliz;
        priv->show();
        bk = new TfInfoAnalizBK;
        bk->show();
        // The items work on the current row, so one is selected in each grid.
        priv->dxDBGridInet->setCurrentRow(0);
        bk->dxDBGridInetBK->setCurrentRow(0);
    }
    QAction *item(QWidget *browser, const char *name)
    {
        for (QAction *a : browser->findChildren<QAction *>())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }
};

TEST_F(FromAds, WithoutTheAliasEveryItemShowsTheMessage)
{
    open();
    // Changed after the browsers are open: the alias counts at the moment an item is triggered,
    // not when the menu is built.
    main->mAliasBDE.SetText(QStringLiteral("IBLOCAL"));
    for (const Item &it : kItems) {
        for (auto [browser, name] : {std::pair<QWidget *, const char *>{priv, it.privateItem}, {bk, it.bkItem}}) {
            // Emptied each time, so that the comparison below demands exactly one message per
            // item.
            ui->messages.clear();
            QAction *a = item(browser, name);
            ASSERT_NE(a, nullptr) << name;
            a->trigger();
            EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("У Вас  не установлена программа Таво недвижимости.")})
                << name;
        }
    }
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    // A refused item must stop before the store's connection is opened, not just before the card
    // appears.
    EXPECT_FALSE(dm1->dbTavo.isValid() && dm1->dbTavo.isOpen());
}

TEST_F(FromAds, EachItemOpensItsCardWithTheDealAndItsPrices)
{
    open();
    main->mAliasBDE.SetText(QStringLiteral("DU_ZAVO"));
    for (const Item &it : kItems) {
        for (bool fromPrivate : {true, false}) {
            QWidget *browser = fromPrivate ? static_cast<QWidget *>(priv) : bk;
            const char *name = fromPrivate ? it.privateItem : it.bkItem;
            ui->dialogNames.clear();
            // Set inside the handler. If no dialog opened, the checks in there would never run and
            // nothing would fail, so the flag is tested after the trigger.
            bool seen = false;
            ui->dialogs = {[&](QDialog *d) {
                auto *card = qobject_cast<TStoreCard *>(d);
                seen = card != nullptr;
                if (!card)
                    return int(QDialog::Rejected);
                EXPECT_EQ(card->esrc->text(), QLatin1String(fromPrivate ? "fInfoAnaliz" : "fInfoAnalizBK")) << name;
                EXPECT_EQ(number(card, it.salePrice), 50000) << it.card;
                // The advertisement is both let and sold at 50000. The sale field always gets the
                // price; the rent field gets 50000 or 0, as the table says for the card.
                if (it.rentPrice)
                    EXPECT_EQ(number(card, it.rentPrice), it.rentPriceAlsoWhenSold ? 50000 : 0) << it.card;
                EXPECT_EQ(card->text(QStringLiteral("kommtext")), QStringLiteral("Продам 2к кв 3/9 эт\r\nL")) << it.card;
                if (QLatin1String(it.card) == QLatin1String("fKvartiraVidozov")) {
                    EXPECT_TRUE(ticked(card, "Arenda"));
                    EXPECT_TRUE(ticked(card, "PRODAZHA"));
                    // Both numbers are read from the message text: "3/9 эт" is floor 3 of 9.
                    EXPECT_EQ(number(card, "etazh"), 3);
                    EXPECT_EQ(number(card, "etazhnost"), 9);
                    EXPECT_EQ(number(card, "komnat"), 2);
                    EXPECT_EQ(card->text(QStringLiteral("ADMRAYON")), QStringLiteral("~Петровка"));
                    EXPECT_EQ(card->text(QStringLiteral("tel4")), QStringLiteral("0504444444"));
                    // The no-commission ads carry no street and no house.
                    EXPECT_EQ(card->text(QStringLiteral("STREET")), fromPrivate ? QStringLiteral("Садовая") : QString());
                    EXPECT_EQ(card->text(QStringLiteral("dom")), fromPrivate ? QStringLiteral("5") : QString());
                }
                if (QLatin1String(it.card) == QLatin1String("fPomeshenieVidozov"))
                    EXPECT_EQ(number(card, "seS"), fromPrivate ? 60 : 0);
                return int(QDialog::Rejected);
            }};
            QAction *a = item(browser, name);
            ASSERT_NE(a, nullptr) << name;
            a->trigger();
            EXPECT_TRUE(seen) << name;
            EXPECT_EQ(ui->dialogNames, QStringList{QLatin1String(it.card)}) << name;
        }
    }
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(FromAds, RentOnlyAndNeitherAndAFractionalArea)
{
    open({{"PR", 0}, {"S", "45.5"}});
    // Lower case here, upper case in the test before: the alias is accepted either way.
    main->mAliasBDE.SetText(QStringLiteral("du_zavo"));
    // The first handler serves the flat card, the second the premises card, in the order of the
    // two triggers below.
    ui->dialogs = {[&](QDialog *d) {
                       auto *card = qobject_cast<TStoreCard *>(d);
                       EXPECT_FALSE(ticked(card, "PRODAZHA"));
                       EXPECT_TRUE(ticked(card, "Arenda"));
                       EXPECT_EQ(number(card, "cena"), 0);
                       // With the sale flag off, the same 50000 moves to the rent field and the
                       // sale field stays 0.
                       EXPECT_EQ(number(card, "cena_ar"), 50000);
                       EXPECT_EQ(card->text(QStringLiteral("ed_ar")), QStringLiteral("дол"));
                       return int(QDialog::Rejected);
                   },
                   [&](QDialog *d) {
                       auto *card = qobject_cast<TStoreCard *>(d);
                       EXPECT_EQ(number(card, "seS"), 0);   // 45.5 is left as the card has it
                       EXPECT_EQ(number(card, "cenaarendi"), 50000);
                       return int(QDialog::Rejected);
                   }};
    item(priv, "N3")->trigger();
    item(priv, "N6")->trigger();
    EXPECT_EQ(ui->dialogNames, (QStringList{QStringLiteral("fKvartiraVidozov"), QStringLiteral("fPomeshenieVidozov")}));
    // Neither let nor sold: both boxes cleared and no price.
    sql(QStringLiteral("update INET_BK set AR=0, PR=0"));
    // The update goes past the open browser, so it has to read its table again before the item
    // sees the cleared flags.
    bk->ReopenInet();
    ui->dialogs = {[&](QDialog *d) {
        auto *card = qobject_cast<TStoreCard *>(d);
        EXPECT_FALSE(ticked(card, "Arenda"));
        EXPECT_FALSE(ticked(card, "PRODAZHA"));
        // The row still holds the price of 50000; without either flag it goes to neither field.
        EXPECT_EQ(number(card, "cena"), 0);
        EXPECT_EQ(number(card, "cena_ar"), 0);
        return int(QDialog::Rejected);
    }};
    item(bk, "N8")->trigger();
    // The names have piled up since the start of this test, so only the last one is compared.
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fDomAdd"));
}
