// The demand browser and its card: the default period and views, the deal
// and type groups, marks, a client made from an ad, the card's save and
// delete.
#include <functional>
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clientcard.h"
#include "listings/adcardspros.h"
#include "listings/adwindows.h"
#include "listings/infoanalizspros.h"
#include "platform/datagrid.h"
#include "platform/fbtransaction.h"
#include "listings/card_merge.h"
#include "support/colleague.h"
#include "support/db_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>

#include <utility>

class InfoSpros : public DbTest {
protected:
    TfInfoAnalizSpros *w = nullptr;
    QDateTime recent = QDateTime(QDate::currentDate().addDays(-3), QTime(12, 0));

    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
    }
    void TearDown() override
    {
        delete w;
        w = nullptr;
        DbTest::TearDown();
    }

    int ad(const QString &msg, const QDateTime &when, const QString &pl = QStringLiteral("кв"),
           const QString &tel1 = QStringLiteral("0501112233"), const QVariant &ar = 0, const QVariant &pr = 1,
           int isok = 0)
    {
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        sql(QStringLiteral("insert into SPROS (ID, MSG, TEL1, DATEINP, PL, AR, PR, ISOK, OLD, LINK) "
                           "values (?,?,?,?,?,?,?,?,0,'https://www.olx.ua/d/1.html')"),
            {id, msg, tel1, when, pl, ar, pr, isok});
        return id;
    }

    void open()
    {
        w = new TfInfoAnalizSpros;
        w->show();
        w->AskService();   // what the shown window asks next
    }

    bool at(int id) { return w->dxDBGridSpros->locate(QStringLiteral("ID"), id); }
    QList<int> shownIds() const
    {
        QList<int> out;
        w->qInet->fetchAll();
        for (int r = 0; r < w->qInet->rowCount(); ++r)
            out << w->qInet->value(r, QStringLiteral("ID")).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(InfoSpros, OpensOnTheLast30DaysWithIntermediariesUntilTheirViewHidesThem)
{
    const int own = ad(QStringLiteral("Куплю квартиру"), recent);
    const int agent = ad(QStringLiteral("Сниму дом"), recent.addSecs(-60), QStringLiteral("дом"), QStringLiteral("0671"));
    ad(QStringLiteral("Давно"), recent.addDays(-40));
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0671')"));
    open();
    EXPECT_EQ(w->dInet1->date(), QDate::currentDate().addDays(-30));
    EXPECT_EQ(w->dInet2->date(), QDate::currentDate());
    EXPECT_TRUE(w->rbInet1->isChecked());
    EXPECT_EQ(shownIds(), (QList<int>{own, agent}));
    EXPECT_EQ(w->dxDBGridSpros->footerText(QStringLiteral("dxDBGridSprosMSG")), QStringLiteral("Кол-во: 2"));
    w->rbInet4Click();
    EXPECT_EQ(shownIds(), QList<int>{own});
    w->rbInet1Click();
    EXPECT_EQ(shownIds().size(), 2);
    // An early date typed runs no query.
    const QVariantList values = w->QueryValues();
    w->dInet1->setDate(QDate(2011, 1, 1));
    EXPECT_EQ(w->QueryValues(), values);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoSpros, CommercialAndOtherTypesTogether)
{
    QHash<QString, int> ids;
    for (const char *pl : {"зд", "оф", "скл", "пом", "маг", "гар", "дача", "", "кв", "к", "дом", "уч", "гост"})
        ids.insert(QString::fromUtf8(pl), ad(QStringLiteral("x"), recent, QString::fromUtf8(pl)));
    open();
    w->cb6->click();
    w->cb5->click();
    QList<int> expected;
    for (const char *pl : {"зд", "оф", "скл", "пом", "маг", "гар", "дача", ""})
        expected << ids.value(QString::fromUtf8(pl));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shownIds(), expected);
    // The deal: "Прочее" alone keeps the rows of neither kind.
    w->cb6->click();
    w->cb5->click();
    const int neither = ad(QStringLiteral("Обмен"), recent, QStringLiteral("кв"), QStringLiteral("0509"), 0, 0);
    w->rbProchee->click();
    EXPECT_EQ(shownIds(), QList<int>{neither});
    // Words take effect at the next re-run, and a quote is taken literally.
    w->rbProchee->click();
    w->w1->setText(QStringLiteral("\""));
    EXPECT_EQ(shownIds().size(), 14);
    w->SpeedButton8Click();
    EXPECT_EQ(shownIds(), QList<int>{});
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(InfoSpros, MarksAndAClientMadeFromTheAd)
{
    const int a = ad(QStringLiteral("Сниму квартиру у метро"), recent, QStringLiteral("кв"), QStringLiteral("0505550000"));
    open();
    ASSERT_TRUE(at(a));
    // Plain calls, not member-function pointers: GCC 12 with the sanitizers
    // loses the fixture's `this` after a call through such a pointer.
    for (const auto &[handler, value] : QList<std::pair<std::function<void()>, int>>{
             {[&] { w->N15Click(); }, 1}, {[&] { w->N2Click(); }, 4}, {[&] { w->N5Click(); }, 5},
             {[&] { w->N6Click(); }, 6}, {[&] { w->N7Click(); }, 7}, {[&] { w->N9Click(); }, 8},
             {[&] { w->N10Click(); }, 10}, {[&] { w->N8Click(); }, 12},
             {[&] { w->N16Click(); }, 0}}) {
        handler();
        EXPECT_EQ(scalar(QStringLiteral("select isok from spros where id=?"), {a}).toInt(), value);
    }
    // Cancelled: no mark.
    ui->dialogs << [&](QDialog *) { return int(QDialog::Rejected); };
    w->N3Click();
    EXPECT_EQ(scalar(QStringLiteral("select isok from spros where id=?"), {a}).toInt(), 0);
    // Saved: the ad is a favourite.
    ui->dialogs << [&](QDialog *d) {
        auto *c = qobject_cast<TfClient *>(d);
        EXPECT_NE(c, nullptr);
        if (!c)
            return int(QDialog::Rejected);
        EXPECT_EQ(c->Tel1->text(), QStringLiteral("0505550000"));
        EXPECT_TRUE(c->zakazchik->isChecked());
        EXPECT_EQ(c->komm1->text(), QStringLiteral("Сниму квартиру у метро"));
        c->fio->setText(QStringLiteral("Из спроса"));
        c->bbSaveClick();
        c->reject();   // the new client stays open until closed
        return c->result();
    };
    w->N3Click();
    EXPECT_EQ(scalar(QStringLiteral("select isok from spros where id=?"), {a}).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client")).toInt(), 1);
}

// A colleague holds the demand when the client made from it is saved: the
// client stands, the box says the demand was not marked and why.
TEST_F(InfoSpros, AMarkRefusedAfterTheClientsSaveIsSaidAsTheMarkNotSet)
{
    const int a = ad(QStringLiteral("Сниму квартиру"), recent, QStringLiteral("кв"), QStringLiteral("0505550000"));
    open();
    ASSERT_TRUE(at(a));
    Colleague colleague(dm1->inData);
    ASSERT_TRUE(colleague.db().transaction());
    colleague.sql(QStringLiteral("update SPROS set KOMM='звоню' where ID=?"), {a});
    const NoLockWait noWait;   // the colleague's lock is said at once
    ui->dialogs << [](QDialog *d) {
        auto *c = qobject_cast<TfClient *>(d);
        EXPECT_NE(c, nullptr);
        if (!c)
            return int(QDialog::Rejected);
        c->show();
        c->fio->setText(QStringLiteral("Из спроса"));
        QTest::mouseClick(c->bbSave, Qt::LeftButton);
        c->reject();   // the new client stays open until closed
        return c->result();
    };
    w->N3Click();
    colleague.db().rollback();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from client")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select isok from spros where id=?"), {a}).toInt(), 0);
    ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    const QString said = ui->messages.at(0).text;
    EXPECT_TRUE(said.startsWith(QStringLiteral("Клиент сохранен, но объявление не отмечено:\nЭту запись изменяют"))) << said.toStdString();
}

TEST_F(InfoSpros, CardKeepsTheMarkAndSavesTheDeal)
{
    const int a = ad(QStringLiteral("Куплю"), recent, QStringLiteral("кв"), QStringLiteral("0505550000"), 0, 1, 5);
    auto *c = new TfMsgCardSpros;
    c->id->setValue(a);
    c->eSrc->setText(QStringLiteral("fInfoAnalizSpros"));
    c->show();
    EXPECT_EQ(c->ISOK->value(), 5);
    c->rbPr->setChecked(false);
    c->rbAr->setChecked(true);
    c->komm->setPlainText(QStringLiteral(" x "));
    c->btnSaveClick();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select isok from spros where id=?"), {a}).toInt(), 5);
    EXPECT_EQ(scalar(QStringLiteral("select ar from spros where id=?"), {a}).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select pr from spros where id=?"), {a}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select komm from spros where id=?"), {a}).toString(), QStringLiteral("x"));
    delete c;
}

TEST_F(InfoSpros, CardDeletesItsOwnRowOnly)
{
    const int a = ad(QStringLiteral("a"), recent);
    const int b = ad(QStringLiteral("b"), recent.addSecs(-60));
    // With the browser open and standing on another row.
    open();
    ASSERT_TRUE(at(b));
    auto *c = new TfMsgCardSpros;
    c->id->setValue(a);
    c->eSrc->setText(QStringLiteral("fInfoAnalizSpros"));
    c->show();
    ui->answers = {QMessageBox::No};
    c->bbDelClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from spros")).toInt(), 2);
    EXPECT_TRUE(c->isVisible());
    ui->answers = {QMessageBox::Yes};
    c->bbDelClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from spros where id=?"), {a}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from spros where id=?"), {b}).toInt(), 1);
    EXPECT_EQ(w->RowCount(), 1);   // the browser was read again
    delete c;
    // With the browser closed.
    delete w;
    w = nullptr;
    c = new TfMsgCardSpros;
    c->id->setValue(b);
    c->show();
    ui->answers = {QMessageBox::Yes};
    c->bbDelClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from spros")).toInt(), 0);
    delete c;
}

// Without a row the actions on a row ask nothing, open nothing and say what
// to do instead.
TEST_F(InfoSpros, RowActionsWithoutARowAskNothingAndSaySo)
{
    open();
    ASSERT_EQ(w->qInet->rowCount(), 0);
    // Plain calls, not member-function pointers (see above).
    const std::pair<const char *, std::function<void()>> actions[] = {
        {"N18 delete", [&] { w->N18Click(); }}, {"N20 intermediaries", [&] { w->N20Click(); }},
        {"N3 client", [&] { w->N3Click(); }},   {"N12 complaint", [&] { w->N12Click(); }},
        {"N4", [&] { w->N4Click(); }},
    };
    for (const auto &[what, action] : actions) {
        ui->messages.clear();
        action();
        EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Выберите объявление в списке.")}) << what;
        EXPECT_TRUE(ui->dialogNames.isEmpty()) << what;
    }
}

TEST_F(InfoSpros, BuyingWinsOverRentingInTheMarkerAndThePrint)
{
    ad(QStringLiteral("Куплю или сниму"), recent, QStringLiteral("кв"), QStringLiteral("0505"), 1, 1);
    open();
    ASSERT_EQ(w->qInet->rowCount(), 1);
    EXPECT_EQ(DemandDealField(*w->qInet, 0, QStringLiteral("op")).toString(), QStringLiteral("Пр"));
    EXPECT_EQ(TfInfoAnalizSpros::PrintRow(*w->qInet, 0).value(QStringLiteral("FIRST")), QStringLiteral("КУПЛЮ"));
}

// The demand card on an advertisement a colleague saves meanwhile: both
// changes kept, or the same field said with both values and written only by
// a second save, or an advertisement deleted meanwhile said.
TEST_F(InfoSpros, CardSaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    ExpectCardSaveKeepsAColleaguesSave<TfMsgCardSpros>(
        QStringLiteral("SPROS"), [this] { return ad(QStringLiteral("Куплю"), recent); },
        [this](const QString &text, const QVariantList &values) { return scalar(text, values); }, *ui);
}
