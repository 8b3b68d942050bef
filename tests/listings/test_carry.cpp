// Carrying advertisements into own objects: the fill rules, one advertisement
// with its card, the bulk runs of the browsers and of the export dialog, the
// daily-rent town.
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/carry.h"
#include "listings/carrywindows.h"
#include "listings/exportdata.h"
#include "listings/infoanaliz.h"
#include "listings/infoanalizbk.h"
#include "listings/infoanalizsutki.h"
#include "listings/portfel.h"
#include "objects/owncards.h"
#include "objects/ownsave.h"
#include "platform/datagrid.h"
#include "platform/fbtransaction.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/import_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTextEdit>

using carry::Case;

namespace {

// A rent flat whose values steer the fill rules: the district starts with "~", the house is empty
// so the street text can be split, the area 45.5 is not whole, and there are no floor keys. Tests
// copy it and change single keys, so a changed default here shifts expectations in several tests.
QVariantMap adX()
{
    return {{"ID", 501},        {"AR", 1},          {"PR", 0},
            {"PL", "кв"},       {"RAYON", "~Петровка"}, {"ULICA", "Мира, 12"},
            {"DOM", ""},        {"KOMNAT", "2"},    {"S", "45.5"},
            {"S3", "8.5"},      {"CENA", 30000},    {"VALUTA", "грн"},
            {"TEL1", "0501234567"}, {"MSG", "Сдам"}, {"LINK", "l"},
            {"DATEINP", QDateTime(QDate(2026, 3, 4), QTime(10, 30))}};
}

// The user's town, an empty information line, and home rows in the form code|region|town. The
// order of the rows matters to DailyRentTown: YA stands after SV here, and so wins over it.
carry::Context ctx()
{
    return {QStringLiteral("Харьков"), QString(), {"SF|Крым|Симферополь", "SV|Крым|Севастополь", "YA|Крым|Ялта"}};
}

} // namespace

// With a "~" district the whole value, tilde included, goes to the town edit and the district edit
// stays empty. The street "Мира, 12" is cut at its comma into street and house because DOM is
// empty.
TEST(CarryRules, PrivateRentAdFillsTheRentCard)
{
    const carry::Fill f = carry::FillFor(Case::PrivateOne, adX(), ctx());
    EXPECT_EQ(f.card, carry::Card::Rent);
    EXPECT_EQ(f.value("eSRC").toString(), QStringLiteral("fInfoAnaliz"));
    EXPECT_EQ(f.value("gorod").toString(), QStringLiteral("~Петровка"));
    EXPECT_EQ(f.value("rayon").toString(), QString());
    EXPECT_EQ(f.value("ulica").toString(), QStringLiteral("Мира"));
    EXPECT_EQ(f.value("dom").toString(), QStringLiteral("12"));
    EXPECT_EQ(f.value("komnat").toInt(), 2);
    EXPECT_DOUBLE_EQ(f.value("s_kuhnya").toDouble(), 8.5);
    EXPECT_FALSE(f.has("s"));   // 45.5 is not a whole number
    EXPECT_EQ(f.value("cena").toInt(), 30000);
    EXPECT_EQ(f.value("valuta").toString(), QStringLiteral("грн"));
    EXPECT_EQ(f.value("LINK").toString(), QStringLiteral("l"));
    EXPECT_FALSE(f.has("dateinp"));   // the card shows today
    EXPECT_FALSE(f.has("P21"));
    EXPECT_FALSE(f.has("etazh"));     // no floor in the ad
}

// One sale advertisement is put through several cases, so the differences between the expected
// values come from the case alone.
TEST(CarryRules, WhatEachCaseWritesDiffers)
{
    QVariantMap sale = adX();
    sale["AR"] = 0;
    sale["PR"] = 1;
    sale["RAYON"] = "Центр";
    // The part areas are read as fractions while the total area needs a whole number: "30.5"
    // arrives in S2 as 30.5, and S is set to "45" here because 45.5 would be left out.
    sale["S2"] = "30.5";
    sale["S"] = "45";
    sale["SUCH"] = "6";
    sale["E1"] = 3;
    // An invalid value stands for a null column; the table expects no etazhnost edit from it,
    // rather than a zero.
    sale["E2"] = QVariant();
    struct Row {
        Case c;
        const char *edit;
        QVariant expected;   // invalid: not written
    };
    // The single no-commission case leaves the street unsplit and keeps the advertisement's
    // currency; the bulk one turns "грн" into "$", leaves out the link and keeps the
    // advertisement's date.
    const Row rows[] = {
        {Case::PrivateOne, "gorod", "Харьков"},
        {Case::PrivateOne, "rayon", "Центр"},
        {Case::PrivateOne, "S1", 45},
        {Case::PrivateOne, "S2", 30.5},
        {Case::PrivateOne, "UCHASTOK", 6},
        {Case::PrivateOne, "etazh", 3},
        {Case::PrivateOne, "etazhnost", QVariant()},
        {Case::NoCommissionOne, "valuta", "грн"},
        {Case::NoCommissionOne, "S2", QVariant()},
        {Case::NoCommissionOne, "dom", QVariant()},
        {Case::NoCommissionOne, "ulica", "Мира, 12"},
        {Case::NoCommissionAll, "valuta", "$"},
        {Case::NoCommissionAll, "LINK", QVariant()},
        {Case::NoCommissionAll, "dateinp", QDateTime(QDate(2026, 3, 4), QTime(10, 30))},
        {Case::PrivateAll, "LINK", "l"},
        {Case::PrivateAll, "eSRC", "fInfoAnaliz"},
    };
    for (const Row &r : rows) {
        const carry::Fill f = carry::FillFor(r.c, sale, ctx());
        EXPECT_EQ(f.card, carry::Card::Sale);
        // An edit that was not written reads back as an invalid QVariant, so one comparison covers
        // both written and unwritten edits. The case number and edit name are printed because the
        // loop would otherwise hide which row failed.
        EXPECT_EQ(f.value(QLatin1String(r.edit)), r.expected) << int(r.c) << " " << r.edit;
    }
}

// Covers the choice of card from the two deal flags, the splitting of street and house, and the
// handling of blank, null and unreadable numbers.
TEST(CarryRules, CardChoiceStreetRoomsAndPrice)
{
    QVariantMap ad = adX();
    ad["PR"] = 1;   // rent and sale: rent first
    EXPECT_EQ(carry::ChooseCard(Case::PrivateOne, ad), carry::Card::Rent);
    ad["AR"] = 0;
    ad["PR"] = 0;
    // With neither flag set there is no card, and FillFor gives an empty list of edits instead of
    // throwing. The daily case ignores the flags and still picks the rent card.
    EXPECT_EQ(carry::ChooseCard(Case::PrivateOne, ad), carry::Card::None);
    EXPECT_TRUE(carry::FillFor(Case::PrivateOne, ad, ctx()).edits.isEmpty());
    EXPECT_EQ(carry::ChooseCard(Case::DailyOne, ad), carry::Card::Rent);

    // The split happens at the first comma only, so "Ленина,  5, корп. 2" keeps its second comma
    // in the house, and the blanks after the first comma are dropped.
    struct Street {
        const char *street, *house, *outStreet, *outHouse;
    } streets[] = {
        {"Мира, 12", "", "Мира", "12"},
        {"Юг, 3", "", "Юг, 3", ""},                      // comma at position 3
        {"Мира, 12", "7", "Мира, 12", "7"},              // a house suppresses the split
        {"Ленина,  5, корп. 2", "", "Ленина", "5, корп. 2"},
        {"Садовая", "", "Садовая", ""},
    };
    for (const Street &s : streets) {
        QString street = QString::fromUtf8(s.street), house = QString::fromUtf8(s.house);
        // Both arguments are changed in place, so each row needs its own fresh strings.
        carry::SplitStreet(street, house);
        EXPECT_EQ(street, QString::fromUtf8(s.outStreet));
        EXPECT_EQ(house, QString::fromUtf8(s.outHouse));
    }

    ad = adX();
    // A blank room count leaves the edit unwritten, while a null price is written as 0.
    ad["KOMNAT"] = " ";
    ad["CENA"] = QVariant();
    carry::Fill f = carry::FillFor(Case::NoCommissionAll, ad, ctx());
    EXPECT_FALSE(f.has("komnat"));
    EXPECT_EQ(f.value("cena"), QVariant(0));
    // Text that is neither blank nor a number throws; callers have to catch ConversionError or the
    // whole carry stops at such an advertisement.
    ad["KOMNAT"] = "2-3";
    EXPECT_THROW(carry::FillFor(Case::NoCommissionAll, ad, ctx()), carry::ConversionError);
}

// The order of the codes in the line does not matter, only their order in the table: "LG KI" and
// "город KI, регион LG" both give "Луганск".
TEST(CarryRules, DailyRentTownFromTheInformationLine)
{
    // The home rows supply SF, SV and YA; KI, LG and PL are known without them. "SV PL" gives
    // "Полтава", so the home rows rank before PL.
    const QStringList home = ctx().homeRows;
    struct Row {
        const char *line, *town;
    } rows[] = {
        {"город KI, регион LG", "Луганск"},   // the later code of the table wins
        {"LG KI", "Луганск"},
        {"KI", "Киев"},
        {"ki lg", ""},                        // codes are case-sensitive
        {"", ""},
        {"SV", "Севастополь"},
        {"SV PL", "Полтава"},
        {"YA SV", "Ялта"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(carry::DailyRentTown(QString::fromUtf8(r.line), home), QString::fromUtf8(r.town)) << r.line;

    QVariantMap ad = adX();
    // Daily-rent advertisements carry no deal flags, as in the fixture's rows for INET_SUTKI, so
    // the fill must work without AR.
    ad.remove("AR");
    ad["RAYON"] = "Центр";
    carry::Context c = ctx();
    c.infoLine = QStringLiteral("KI LG");
    carry::Fill f = carry::FillFor(Case::DailyOne, ad, c);
    EXPECT_EQ(f.value("gorod").toString(), QStringLiteral("Луганск"));
    EXPECT_TRUE(f.value("P21").toBool());
    EXPECT_EQ(f.value("eSRC").toString(), QStringLiteral("fInfoAnalizSutki"));
    // With an empty information line the single daily carry leaves the town empty; it does not
    // fall back on the user's town, which the bulk case below does use.
    c.infoLine.clear();
    EXPECT_EQ(carry::FillFor(Case::DailyOne, ad, c).value("gorod").toString(), QString());
    // The bulk run takes the user's town; a "~" district wins in both.
    EXPECT_EQ(carry::FillFor(Case::DailyAll, ad, c).value("gorod").toString(), QStringLiteral("Харьков"));
    ad["RAYON"] = "~Орловка";
    EXPECT_EQ(carry::FillFor(Case::DailyOne, ad, c).value("gorod").toString(), QStringLiteral("~Орловка"));
}

// --- with the database -------------------------------------------------------------------

class Carry : public DbTest {
protected:
    TMainForm *main = nullptr;
    // Noon yesterday. Tests subtract seconds from it to give advertisements distinct times; the
    // largest step, 660 seconds, stays within the same day, so comparisons by date hold, and the
    // date differs from today's.
    QDateTime newest = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0));

    // The base SetUp has to come first because the generator call at the end needs the database.
    // The server address is a loopback one, so requests stay on this machine, and the globals
    // match the town and login that the tests expect.
    void SetUp() override
    {
        DbTest::SetUp();
        ServerUrl = QStringLiteral("http://127.0.0.1:1");
        UserCity = QStringLiteral("Харьков");
        UserLogin = QStringLiteral("ivan");
        // Moves the generator on by 100, which leaves a gap between ids handed out earlier and
        // those the test takes.
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 100) from rdb$database"));
    }
    // The form is deleted before the base closes down the database. MainForm points to the same
    // object as main, so it is cleared too; otherwise the next test would start with a dangling
    // global. Tests without a form delete a null pointer, which does nothing.
    void TearDown() override
    {
        delete main;
        main = nullptr;
        MainForm = nullptr;
        DbTest::TearDown();
    }

    // An ad of a table; more overrides the defaults (a rent flat).
    int ad(const QString &table, const QVariantMap &more = {})
    {
        // Advertisements take their ids from the same generator as the own objects inserted below,
        // so a mix-up between ID and IDINET cannot pass by equal numbers.
        const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        QVariantMap v = {{"ID", id},         {"MSG", "Сдам квартиру"}, {"TEL1", "0501112233"},
                         {"DATEINP", newest}, {"RAYON", "Центр"},      {"ULICA", "Садовая"},
                         {"PL", "кв"},        {"CENA", 300},           {"VALUTA", "дол"},
                         {"ISOK", 0},         {"LINK", "https://site/1"}, {"KOMNAT", "2"}};
        // Each key becomes a column of the insert, so the deal flags are added only for the tables
        // other than INET_SUTKI. A test that overrides a key must likewise name a real column.
        if (table != QLatin1String("INET_SUTKI")) {
            v["AR"] = 1;
            v["PR"] = 0;
        }
        for (auto it = more.begin(); it != more.end(); ++it)
            v[it.key()] = it.value();
        QStringList cols, marks;
        QVariantList values;
        // Names, placeholders and values are gathered in one pass over the map, which keeps the
        // three lists in step whatever order the keys sort in.
        for (auto it = v.begin(); it != v.end(); ++it) {
            cols << it.key();
            marks << QStringLiteral("?");
            values << it.value();
        }
        // Table and column names are put into the text because placeholders can stand only for
        // values; the values themselves are bound.
        sql(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(','), marks.join(',')), values);
        return id;
    }
    int mark(const QString &table, int id)
    {
        // A null mark reads as 0, the same as an unmarked advertisement. In these tests 2 is the
        // mark set by a carry.
        return scalar(QStringLiteral("select isok from %1 where id=?").arg(table), {id}).toInt();
    }
    int objects(const char *table, int idinet)
    {
        // IDINET in an own object holds the id of the advertisement it came from; this count is
        // how the tests tell carried once from carried twice or not at all.
        return scalar(QStringLiteral("select count(*) from %1 where idinet=?").arg(QLatin1String(table)), {idinet})
            .toInt();
    }
    QVariantMap row(const char *table, int idinet)
    {
        // Gives the first matching object with upper-case field names, or an empty map if there is
        // none. Numbers read from an empty map come out as 0, so a check for 0 needs a separate
        // check that the object exists.
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select * from %1 where idinet=?").arg(QLatin1String(table)), {idinet});
        QVariantMap out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out.insert(q.record().fieldName(i).toUpper(), q.value(i));
        return out;
    }
    // The card shown: saved as it stands.
    std::function<int(QDialog *)> saveCard(QString *tag = nullptr)
    {
        // The handler plays the agent for a card: it notes the source tag, runs the show step,
        // saves and hands back the card's result. The tag pointer is kept in the lambda, so the
        // string must live until the dialog has been handled.
        return [tag](QDialog *d) {
            auto *card = qobject_cast<TOwnObjectCard *>(d);
            if (tag)
                *tag = card->eSRC->text();
            card->FormShow();
            card->bbSaveClick();
            return card->result();
        };
    }
};

TEST_F(Carry, OnePrivateAdIntoTheRentCardAndNotTwice)
{
    const int x = ad("INET", {{"RAYON", "~Петровка"}, {"ULICA", "Мира, 12"}, {"DOM", ""}, {"S", "45.5"},
                              {"S3", "8.5"}, {"CENA", 30000}, {"OLD", 0}, {"F", "1"}});
    auto *w = new TfInfoAnaliz;
    w->show();
    // The menu action works on the current row, so the grid has to stand on the advertisement
    // before the click.
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), x));
    QString tag;
    ui->dialogs = {saveCard(&tag)};
    w->N25Click();
    EXPECT_EQ(tag, QStringLiteral("fInfoAnaliz"));
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from arenda")).toInt(), 1);
    const QVariantMap r = row("ARENDA", x);
    EXPECT_EQ(r.value("GOROD").toString(), QStringLiteral("~Петровка"));
    EXPECT_EQ(r.value("RAYON").toString(), QString());
    EXPECT_EQ(r.value("ULICA").toString(), QStringLiteral("Мира"));
    EXPECT_EQ(r.value("DOM").toString(), QStringLiteral("12"));
    EXPECT_EQ(r.value("KOMNAT").toInt(), 2);
    EXPECT_DOUBLE_EQ(r.value("S_KUHNYA").toDouble(), 8.5);
    // The area 45.5 was not written to the card, so the stored value reads as 0. A null column
    // would read the same.
    EXPECT_DOUBLE_EQ(r.value("S").toDouble(), 0);
    EXPECT_EQ(r.value("CENA").toInt(), 30000);
    EXPECT_EQ(mark("INET", x), 2);
    // The global pointer to the rent card must be back to null after the save, so that later code
    // does not reach a closed card.
    EXPECT_EQ(fArendaAdd, nullptr);

    // A second time: refused before any card.
    ui->dialogs.clear();
    // With the handlers and the names cleared, an empty dialogNames afterwards shows that the
    // refusal came before a card was opened.
    ui->dialogNames.clear();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), x));
    w->N25Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Объявление уже в базе \"Аренда\"")});
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from arenda")).toInt(), 1);
    delete w;
}

// A colleague holds the advertisement when the own object made from it is
// saved ("Сохранить" clicked as the agent clicks it): the object stands, the
// mark is not set, and the box says just that and why, not that a list was
// not read again.
TEST_F(Carry, AMarkRefusedAfterTheObjectsSaveIsSaidAsTheMarkNotSet)
{
    const int x = ad("INET", {{"OLD", 0}, {"F", "1"}});
    auto *w = new TfInfoAnaliz;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), x));
    // The second connection updates the row and leaves its transaction open, so this program's
    // attempt to set the mark runs into a lock while the insert into ARENDA does not.
    Colleague colleague(dm1->inData);
    ASSERT_TRUE(colleague.db().transaction());
    colleague.sql(QStringLiteral("update INET set KOMM='звоню' where ID=?"), {x});
    const NoLockWait noWait;   // the colleague's lock is said at once
    ui->dialogs = {[](QDialog *d) {
        auto *card = qobject_cast<TOwnObjectCard *>(d);
        EXPECT_NE(card, nullptr);
        if (!card)
            return 0;
        // The card is shown and its button clicked with the mouse, unlike in saveCard, so the save
        // passes through the button's own signal.
        card->show();
        QTest::mouseClick(card->bbSave, Qt::LeftButton);
        return card->result();
    }};
    w->N25Click();
    // The colleague's change is undone before the checks, so the mark read below can only have
    // come from the carry. The object was saved apart from the mark and therefore survives.
    colleague.db().rollback();
    EXPECT_EQ(objects("ARENDA", x), 1);
    EXPECT_EQ(mark("INET", x), 0);
    ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    const QString said = ui->messages.at(0).text;
    EXPECT_TRUE(said.startsWith(QStringLiteral("Объект сохранен, но объявление не отмечено:\nЭту запись изменяют"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("список не обновлен"))) << said.toStdString();
    delete w;
}

// "2-" cannot be read as a room count, so the fill fails before a card exists: one error box, no
// dialog, no object and no mark.
TEST_F(Carry, BadRoomsOnOneAdIsAnErrorWithoutACard)
{
    const int x = ad("INET_BK", {{"KOMNAT", "2-"}, {"AR", 0}, {"PR", 1}});
    auto *w = new TfInfoAnalizBK;
    w->show();
    ASSERT_TRUE(w->dxDBGridInetBK->locate(QStringLiteral("ID"), x));
    w->N34Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.at(0).kind, seams::BoxKind::Error);
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from prodazha")).toInt(), 0);
    EXPECT_EQ(mark("INET_BK", x), 0);
    delete w;
}

// The view hides marked rows, so advertisements drop out of it as they are carried. A run that
// walked the live list by position could skip rows; the six advertisements, a minute apart, would
// show that.
TEST_F(Carry, NoCommissionBulkCarriesEachRowOnceAlsoWhenTheViewHidesTheMark)
{
    const int rent = ad("INET_BK", {{"VALUTA", "грн"}});
    const int sale = ad("INET_BK", {{"AR", 0}, {"PR", 1}, {"DATEINP", newest.addSecs(-60)}, {"VALUTA", "грн"}});
    const int neither = ad("INET_BK", {{"AR", 0}, {"PR", 0}, {"DATEINP", newest.addSecs(-120)}});
    const int carried = ad("INET_BK", {{"DATEINP", newest.addSecs(-180)}});
    const int bad = ad("INET_BK", {{"DATEINP", newest.addSecs(-240)}, {"KOMNAT", "2-"}});
    const int last = ad("INET_BK", {{"DATEINP", newest.addSecs(-300)}});
    // Gives one advertisement an own object in advance while its mark stays 0, so only the test on
    // IDINET can keep it from being carried again.
    sql(QStringLiteral("insert into ARENDA (ID, IDINET) values (gen_id(GEN_OBJ_ID, 1), ?)"), {carried});
    auto *w = new TfInfoAnalizBK;
    w->show();
    w->peMetka->setCurrentText(QStringLiteral("Без меток"));
    ASSERT_EQ(w->RowCount(), 6);
    w->dxDBGridInetBK->setCurrentRow(0);
    w->N26Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Перенос данных в Мои объекты завершен.")});
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(objects("ARENDA", rent), 1);
    EXPECT_EQ(objects("PRODAZHA", sale), 1);
    EXPECT_EQ(objects("ARENDA", neither) + objects("PRODAZHA", neither), 0);
    EXPECT_EQ(objects("ARENDA", carried), 1);
    EXPECT_EQ(objects("ARENDA", bad), 0);   // passed over, the run goes on
    EXPECT_EQ(objects("ARENDA", last), 1);
    // Four objects in all: the one inserted beforehand plus those made from rent, sale and last.
    // This also catches an object written with a wrong IDINET.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from arenda")).toInt() +
                  scalar(QStringLiteral("select count(*) from prodazha")).toInt(),
              4);
    for (int id : {rent, sale, last})
        EXPECT_EQ(mark("INET_BK", id), 2) << id;
    // Passed-over advertisements stay unmarked, including the one that already had an object, so
    // they remain visible in the view without marks.
    for (int id : {neither, carried, bad})
        EXPECT_EQ(mark("INET_BK", id), 0) << id;
    const QVariantMap r = row("ARENDA", rent);
    EXPECT_EQ(r.value("VALUTA").toString(), QStringLiteral("$"));
    // The object keeps the advertisement's date, which is yesterday; today's date here would mean
    // that the bulk fill had dropped it.
    EXPECT_EQ(r.value("DATEINP").toDateTime().date(), newest.date());
    EXPECT_EQ(r.value("LINK").toString(), QString());
    EXPECT_EQ(row("PRODAZHA", sale).value("VALUTA").toString(), QStringLiteral("$"));
    // a price-history row for each new object
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from historycen")).toInt(), 3);
    // the list was re-read: the marked rows left the view
    EXPECT_EQ(w->RowCount(), 3);
    EXPECT_TRUE(w->dxDBGridInetBK->isEnabled());
    delete w;
}

// The single carry takes the town from the information line and the bulk one takes the user's
// town; both tick the daily box and leave the advertisement's mark as it was.
TEST_F(Carry, DailyRentOneAndAllTickDailyAndKeepTheMark)
{
    MainForm = main = new TMainForm;
    // The line holds both KI and LG, and LG wins, so the card must show "Луганск". The bulk run
    // later sees the same line and still uses "Харьков".
    main->user_info_str->setText(QStringLiteral("Город: KI; область: LG"));
    // The mark starts at 1 so that a carry which set 2 or reset it to 0 would be noticed.
    const int one = ad("INET_SUTKI", {{"ISOK", 1}, {"E1", 4}});
    auto *w = new TfInfoAnalizSutki;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), one));
    QString tag;
    ui->dialogs = {[&](QDialog *d) {
        auto *card = qobject_cast<TfArendaAdd *>(d);
        EXPECT_NE(card, nullptr);
        tag = card->eSRC->text();
        EXPECT_TRUE(card->P21->isChecked());
        EXPECT_EQ(card->gorod->text(), QStringLiteral("Луганск"));
        EXPECT_EQ(card->etazh->value(), 4);
        card->FormShow();
        card->bbSaveClick();
        return card->result();
    }};
    w->N25Click();
    EXPECT_EQ(tag, QStringLiteral("fInfoAnalizSutki"));
    EXPECT_EQ(row("ARENDA", one).value("GOROD").toString(), QStringLiteral("Луганск"));
    EXPECT_EQ(mark("INET_SUTKI", one), 1);
    // A second time the rent test refuses it.
    w->N25Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Объявление уже в базе \"Аренда\""));

    // Added while the window is already open. The first advertisement is still in the table, so
    // the bulk run must also refuse to double it.
    const int two = ad("INET_SUTKI", {{"DATEINP", newest.addSecs(-60)}});
    w->RadioButton3Click();
    ui->messages.clear();
    w->N26Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Перенос данных в Мои объекты завершен.")});
    const QVariantMap r = row("ARENDA", two);
    // The daily tick is stored as the name P21 inside the text of P00, not in a column of its own.
    EXPECT_TRUE(r.value("P00").toString().contains(QStringLiteral("P21")));
    EXPECT_EQ(r.value("GOROD").toString(), QStringLiteral("Харьков"));
    EXPECT_EQ(r.value("VALUTA").toString(), QStringLiteral("дол"));
    EXPECT_EQ(mark("INET_SUTKI", two), 0);
    EXPECT_EQ(objects("ARENDA", one), 1);
    delete w;
}

// The advertisements are a minute apart, with the failing one in the middle: the sale before it
// stays carried and marked, and the sale after it is not reached. Unlike an unreadable room count,
// a database error ends the run.
TEST_F(Carry, ADatabaseErrorEndsTheRunKeepingWhatWasCarried)
{
    const int sale = ad("INET_BK", {{"AR", 0}, {"PR", 1}});
    const int rent = ad("INET_BK", {{"DATEINP", newest.addSecs(-60)}});
    const int after = ad("INET_BK", {{"AR", 0}, {"PR", 1}, {"DATEINP", newest.addSecs(-120)}});
    // Saving a rent object needs this procedure, while sale objects do not, so dropping it makes
    // only the rent advertisement fail.
    dm1->ExecDDL(QStringLiteral("DROP PROCEDURE ARENDA_IU"));
    auto *w = new TfInfoAnalizBK;
    w->show();
    ASSERT_EQ(w->RowCount(), 3);
    w->N26Click();
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.at(0).kind, seams::BoxKind::Error);
    EXPECT_EQ(objects("PRODAZHA", sale), 1);
    EXPECT_EQ(mark("INET_BK", sale), 2);
    EXPECT_EQ(mark("INET_BK", rent), 0);
    EXPECT_EQ(objects("PRODAZHA", after), 0);
    // The grid is disabled during a run and must be enabled again on the error path too, or the
    // window would stay unusable.
    EXPECT_TRUE(w->dxDBGridInetBK->isEnabled());
    EXPECT_EQ(w->RowCount(), 3);
    delete w;
}

// The bulk runs save without a card: what they store must be what a card,
// filled alike and saved unseen, stores.
TEST_F(Carry, PlainSaveStoresWhatTheUnseenCardStores)
{
    // Values on which two ways of saving could differ: quotes and a percent sign, long texts, a
    // phone with blanks around it, and numbers held as text.
    QVariantMap a = adX();
    a["S"] = "45";
    a["E1"] = 3;
    a["E2"] = 9;
    a["MSG"] = QStringLiteral("Текст \"в кавычках\" 5%, ") + QString(300, QLatin1Char('x'));
    a["ULICA"] = QString(70, QLatin1Char('u'));
    a["TEL2"] = "  0671234567 ";
    a["SUCH"] = "12";
    for (Case c : {Case::NoCommissionAll, Case::PrivateAll, Case::DailyAll}) {
        for (int deal : {0, 1}) {
            // Exactly one flag is set each time: deal 0 gives a sale, deal 1 a rent.
            a["AR"] = deal;
            a["PR"] = 1 - deal;
            const carry::Fill f = carry::FillFor(c, a, ctx());
            ASSERT_NE(f.card, carry::Card::None);
            const bool sale = f.card == carry::Card::Sale;
            // The casts give both branches of the conditional the common base type, which the
            // language requires here.
            TOwnObjectCard *card = sale ? static_cast<TOwnObjectCard *>(new TfProdazhaAdd)
                                        : static_cast<TOwnObjectCard *>(new TfArendaAdd);
            carry::ApplyFill(card, f);
            ASSERT_TRUE(card->bbSaveClick());
            const int byCard = card->SavedId();
            delete card;
            // WriteObject runs on the caller's query, so the caller opens and commits the
            // transaction around it.
            ASSERT_TRUE(dm1->inData.transaction());
            QSqlQuery q(dm1->inData);
            const int byPlain = owncards::WriteObject(q, sale, carry::ObjectValues(f, UserLogin));
            ASSERT_TRUE(dm1->inData.commit());
            // Ids rise with the generator, so a greater id shows that a second object was written
            // and the first was not updated.
            ASSERT_GT(byPlain, byCard);
            const char *table = sale ? "PRODAZHA" : "ARENDA";
            auto read = [&](int id) {
                QSqlQuery r(dm1->inData);
                Exec(r, QStringLiteral("select * from %1 where id=?").arg(QLatin1String(table)), {id});
                QVariantMap out;
                if (r.next())
                    for (int i = 0; i < r.record().count(); ++i)
                        out.insert(r.record().fieldName(i).toUpper(), r.value(i));
                // The id is the one column that must differ between the two objects.
                out.remove(QStringLiteral("ID"));
                return out;
            };
            const QVariantMap x = read(byCard), y = read(byPlain);
            // Without this check an empty first row would make the comparison loop run zero times
            // and pass.
            ASSERT_FALSE(x.isEmpty());
            for (auto it = x.begin(); it != x.end(); ++it)
                EXPECT_EQ(it.value(), y.value(it.key())) << table << " " << it.key().toStdString() << " case " << int(c);
            if (c == Case::DailyAll)
                break;   // always rent
        }
    }
}

// ApplyFill works by edit names, so a renamed widget would break the link at run time and not at
// compile time. All six cases are tried with both deals, with floors, areas and plot filled in to
// bring out as many edits as possible.
TEST_F(Carry, EveryEditTheFillWritesIsOnTheCard)
{
    QVariantMap a = adX();
    a["E1"] = 2;
    a["E2"] = 5;
    a["S"] = "40";
    a["S2"] = "20";
    a["SUCH"] = "3";
    for (Case c : {Case::PrivateOne, Case::NoCommissionOne, Case::DailyOne, Case::NoCommissionAll, Case::DailyAll,
                   Case::PrivateAll})
        for (int deal : {0, 1}) {
            a["AR"] = deal;
            a["PR"] = 1 - deal;
            const carry::Fill f = carry::FillFor(c, a, ctx());
            std::unique_ptr<TOwnObjectCard> card(f.card == carry::Card::Sale
                                                     ? static_cast<TOwnObjectCard *>(new TfProdazhaAdd)
                                                     : static_cast<TOwnObjectCard *>(new TfArendaAdd));
            // The first part of an edit is looked up as the Qt object name of a child widget.
            for (const auto &e : f.edits)
                EXPECT_NE(card->findChild<QWidget *>(e.first), nullptr) << e.first.toStdString();
        }
}

TEST_F(Carry, ExportDialogCarriesLogsDoublesAndKeepsToTheLimit)
{
    // An own object with the number: the phone test refuses the ad of its type.
    sql(QStringLiteral("insert into PRODAZHA (ID, TEL1, PLANIROVKA) values (gen_id(GEN_OBJ_ID, 1), '0679990000', 'кв')"));
    // A rent advertisement whose number belongs to a sale object of the same type "кв": the phone
    // test refuses it although the deals differ.
    const int twin = ad("INET", {{"TEL1", "0679990000"}, {"TEL2", "2"}, {"TEL3", "3"}, {"OLD", 0}, {"F", "1"}});
    const int fresh = ad("INET", {{"TEL1", "0501234000"}, {"AR", 0}, {"PR", 1}, {"OLD", 0}, {"F", "1"},
                                  {"DATEINP", newest.addSecs(-60)}});
    // A number as short as "12345" does not keep an advertisement out; it is carried like the
    // others.
    const int shortPhone = ad("INET", {{"TEL1", "12345"}, {"OLD", 0}, {"F", "1"}, {"DATEINP", newest.addSecs(-90)}});
    fInfoAnaliz = new TfInfoAnaliz;
    fInfoAnaliz->show();
    ASSERT_EQ(fInfoAnaliz->RowCount(), 3);
    auto *d = new TfExportData(fInfoAnaliz);
    EXPECT_TRUE(d->rb6->isEnabled());
    d->rb6->setChecked(true);
    d->bbExportClick();
    EXPECT_EQ(objects("ARENDA", twin), 0);
    EXPECT_EQ(objects("PRODAZHA", fresh), 1);
    EXPECT_EQ(objects("ARENDA", shortPhone), 1);
    EXPECT_EQ(mark("INET", fresh), 2);
    EXPECT_EQ(mark("INET", twin), 0);
    // The whole log is compared, so an extra line fails too. The double is reported by its type
    // and all three phones, hence "кв 0679990000 2 3".
    const QStringList log = d->LogText().split('\n');
    EXPECT_EQ(log, (QStringList{QStringLiteral("Дубль:кв 0679990000 2 3"),
                                QStringLiteral("Перенос данных в Мои объекты завершен.")}));
    EXPECT_FALSE(d->Running());
    EXPECT_TRUE(d->bbExport->isEnabled());

    // Above 250 listed ads nothing is carried.
    ui->messages.clear();
    // The table holds only three advertisements, so it is this field's value that trips the limit:
    // 251 is one above the maximum.
    fInfoAnaliz->seKOLMSG->setValue(251);
    d->cbMsg->clear();
    // Removes the objects made by the first run. Otherwise their IDINET could stop a second carry,
    // and the zero count below would prove nothing about the limit.
    sql(QStringLiteral("delete from arenda"));
    sql(QStringLiteral("delete from prodazha where tel1<>'0679990000'"));
    d->bbExportClick();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral(
                                      "Очень много записей для разового экспорта в Мои объекты. Максимум 250 записей.")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from arenda")).toInt(), 0);
    // The dialog was built on the window, so it goes first.
    delete d;
    delete fInfoAnaliz;
}

TEST_F(Carry, DailyRentPortfolioItemOpensTheDialogWithTheAd)
{
    const int one = ad("INET_SUTKI", {{"MSG", "Посуточно у моря"}, {"TEL2", "0672223344"}});
    auto *w = new TfInfoAnalizSutki;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), one));
    // The popup handler is called before the item is checked and clicked, as it would be when the
    // agent opens the menu.
    w->dxDBGridInetContextPopup();
    EXPECT_TRUE(w->N22->isEnabled());
    QString msg, tel2;
    int id = 0;
    ui->dialogs = {[&](QDialog *dlg) {
        auto *d = qobject_cast<TfMsgPortfel *>(dlg);
        msg = d->MSG->toPlainText();
        tel2 = d->tel2->text();
        id = d->IDMSG->value();
        // The dialog is rejected after its fields are read, so the test looks only at what was
        // filled in.
        return int(QDialog::Rejected);
    }};
    w->N22Click();
    EXPECT_EQ(msg, QStringLiteral("Посуточно у моря"));
    EXPECT_EQ(tel2, QStringLiteral("0672223344"));
    EXPECT_EQ(id, one);
    delete w;
}

// The child of Carry.KilledBulkCarryKeepsTheRowsItCarried: carries the
// no-commission advertisements and stops to be killed after the seventh.
TEST(ImportChild, BulkCarryUntilBlocked)
{
    // In an ordinary run of all tests this one is skipped; it does its work only when the parent
    // test starts it in a process of its own.
    if (!ChildRun(QStringLiteral("carry")))
        GTEST_SKIP() << "run as a child by Carry.KilledBulkCarryKeepsTheRowsItCarried";
    // The same column list builds the select and the map keys, so position i means the same column
    // in both.
    const QStringList cols = carry::AdColumns(Case::NoCommissionAll);
    QList<QVariantMap> rows;
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select %1 from INET_BK order by ID").arg(cols.join(QLatin1Char(','))));
    while (q.next()) {
        QVariantMap ad;
        for (int i = 0; i < cols.size(); ++i)
            ad.insert(cols[i], q.value(i));
        rows << ad;
    }
    // The carry runs on a connection of its own, apart from the one that read the rows.
    QSqlDatabase db = dm1->CloneConnection(QStringLiteral("child"));
    carry::RunOptions o;
    o.c = Case::NoCommissionAll;
    o.ctx = ctx();
    o.userLogin = QStringLiteral("ivan");
    int done = 0;
    o.afterRow = [&] {
        // The count is reported before the block, so the parent knows of the seventh advertisement
        // when it kills the process. The counter is captured by reference and outlives the run.
        ReportCommitted(++done);
        if (done == 7)
            BlockUntilKilled();
    };
    carry::CarryAll(db, rows, o);
    // Reached only if CarryAll returns, which would mean that fewer than seven advertisements got
    // through.
    FAIL() << "the carry was not stopped";
}

// Killed in the middle, a bulk carry leaves each advertisement it carried
// whole (object, price history, mark) and nothing of the others.
TEST_F(Carry, KilledBulkCarryKeepsTheRowsItCarried)
{
    // Twelve advertisements, so five are still waiting when the child stops after seven. The
    // padded index gives distinct phones, from 0501110000 to 0501110011.
    for (int i = 0; i < 12; ++i)
        ad("INET_BK", {{"TEL1", QStringLiteral("05011100%1").arg(i, 2, 10, QLatin1Char('0'))},
                       {"DATEINP", newest.addSecs(-60 * i)}});
    QString log;
    const int committed =
        InterruptChild(QStringLiteral("ImportChild.BulkCarryUntilBlocked"), QStringLiteral("carry"), QString(), &log);
    ASSERT_EQ(committed, 7) << log.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ARENDA")).toInt(), 7);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HISTORYCEN")).toInt(), 7);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET_BK where ISOK=2")).toInt(), 7);
    // Three separate counts of 7 could belong to different advertisements; the join shows that the
    // marked ones are those that have an object.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INET_BK b join ARENDA a on a.IDINET=b.ID where b.ISOK=2"))
                  .toInt(),
              7);
}
