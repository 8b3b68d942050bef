// The statements of the own-object search dialogs.
#include "app/dm000.h"
#include "objects/ownquery.h"
#include "objects/ownbrowser.h"
#include "objects/ownsearch.h"
#include "objects/ownsearchdlg.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QSqlQuery>
#include <QTest>

using ownsearch::RentCriteria;
using ownsearch::SaleCriteria;

// Checks the statement builders on their own, without a database. Each case fills one criterion in
// a fresh object and compares the exact condition text and the bound values, whose order must
// follow the question marks.
TEST(OwnSearch, EachCriterionAddsItsBoundCondition)
{
    const QDate day(2026, 3, 5);
    // Some expected results need explaining. The period ends before midnight of the next day, so 5
    // March to 5 March covers that whole day. Room flags count from zero, and the last one is
    // open: rooms[1] means 2 rooms, rooms[3] means 4 or more. In the contact, % is escaped for the
    // LIKE but goes unchanged to the phone comparisons. "Not sold" names null explicitly, since <>
    // is not true for a null status.
    const struct {
        const char *name;
        std::function<void(SaleCriteria &)> fill;
        const char *condition;
        QVariantList values;
    } cases[] = {
        {"period", [&](SaleCriteria &c) { c.d1 = day; c.d2 = day; }, "and dateinp>=?\nand dateinp<?",
         {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))}},
        {"floors", [](SaleCriteria &c) { c.e1 = 2; c.et2 = 9; }, "and ETAZH>=?\nand ETAZHNOST<=?", {2, 9}},
        {"rooms", [](SaleCriteria &c) { c.rooms[1] = true; c.rooms[3] = true; }, "and (komnat=2 or komnat>=4)", {}},
        {"contact", [](SaleCriteria &c) { c.kontakt = QStringLiteral("05%0\""); },
         "and (kontakt like ? escape '\\' or tel1=? or tel2=? or tel3=?)",
         {QStringLiteral("%05\\%0\"%"), QStringLiteral("05%0\""), QStringLiteral("05%0\""), QStringLiteral("05%0\"")}},
        {"list", [](SaleCriteria &c) { c.districts = {QStringLiteral("Центр"), QString()}; }, "and (RAYON=? or RAYON=?)",
         {QStringLiteral("Центр"), QString()}},
        {"price in one currency", [](SaleCriteria &c) { c.priceFrom = {50000, QStringLiteral("дол"), 0, {}}; },
         "and (cena>=? and valuta=?)", {50000, QStringLiteral("дол")}},
        {"price in two currencies",
         [](SaleCriteria &c) { c.priceTo = {50000, QStringLiteral("дол"), 1000000, QStringLiteral("грн")}; },
         "and ((cena<=? and valuta=?) or (cena<=? and valuta=?))",
         {50000, QStringLiteral("дол"), 1000000, QStringLiteral("грн")}},
        // A negative second price keeps the first bound.
        {"negative second price", [](SaleCriteria &c) { c.priceFrom = {50000, {}, -5, QStringLiteral("грн")}; },
         "and cena>=?", {50000}},
        {"metro", [](SaleCriteria &c) { c.metro = {QStringLiteral("Вокзальная")}; },
         "and (METRO1=? or METRO2=? or METRO3=?)",
         {QStringLiteral("Вокзальная"), QStringLiteral("Вокзальная"), QStringLiteral("Вокзальная")}},
        {"not sold", [](SaleCriteria &c) { c.notSold = true; }, "and ((status<>? and status<>?) or status is null)",
         {QStringLiteral("продана"), QStringLiteral("продано")}},
        {"purpose", [](SaleCriteria &c) { c.purpose = QStringLiteral(" ИЖС "); }, "and D04=?", {QStringLiteral("ИЖС")}},
    };
    for (const auto &c : cases) {
        SaleCriteria criteria;
        c.fill(criteria);
        const ownquery::Statement s = ownsearch::SaleStatement(criteria);
        // The base condition is there with or without criteria, so each addition can simply begin
        // with "and".
        EXPECT_EQ(s.where, QStringLiteral(" where ID>0\n") + QString::fromUtf8(c.condition)) << c.name;
        EXPECT_EQ(s.values, c.values) << c.name;
        EXPECT_EQ(s.order, QStringLiteral(" ORDER BY ID DESC")) << c.name;
    }
    const ownquery::Statement none = ownsearch::SaleStatement(SaleCriteria());
    EXPECT_EQ(none.where, QStringLiteral(" where ID>0"));
    EXPECT_TRUE(none.values.isEmpty());

    RentCriteria rent;
    rent.longTerm = rent.daily = true;
    // A blank street is bound as "-1" in the rent statement, while the blank district in the sale
    // case above stays an empty string.
    rent.streets = {QString()};
    rent.features = {QStringLiteral("P03")};
    const ownquery::Statement r = ownsearch::RentStatement(rent);
    EXPECT_EQ(r.where, QStringLiteral(" where id<>-1\nand (P00 like ? or P00 like ?)\nand (ULICA=?)\nand P00 like ?"));
    EXPECT_EQ(r.values, (QVariantList{QStringLiteral("%P21%"), QStringLiteral("%P20%"), QStringLiteral("-1"),
                                      QStringLiteral("%P03%")}));
    // The rent statement brings no order of its own, unlike the sale one, which sorts by ID
    // descending.
    EXPECT_TRUE(r.order.isEmpty());
}

// Runs the built statements against real rows, to show that the conditions select what their text
// promises.
class OwnSearchRows : public DbTest {
protected:
    void sale(int id, int cena, const QString &valuta, int arc = 0, const QString &komm = {})
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, CENA, VALUTA, ARC, KOMM, STATUS) values (?, ?, ?, ?, ?, 'действует')"),
            {id, cena, valuta, arc, komm});
    }
    // Returns the IDs in the order the query delivers them, unsorted, so a comparison also checks
    // the ORDER BY. The values are bound in the order in which the statement lists them.
    QList<int> found(const ownquery::Statement &s, ownquery::Kind kind = ownquery::Kind::Sale)
    {
        QSqlQuery q(dm1->inData);
        Exec(q, ownquery::ListSql(kind, 5000, s), s.values);
        QList<int> ids;
        while (q.next())
            ids << q.value(QStringLiteral("ID")).toInt();
        return ids;
    }
};

TEST_F(OwnSearchRows, PricesInTwoCurrenciesArchivesAndTypedQuotes)
{
    sale(1, 60000, QStringLiteral("дол"));
    sale(2, 1200000, QStringLiteral("грн"));
    // The last argument puts this row into the archive.
    sale(3, 40000, QStringLiteral("дол"), 1);
    // The amount alone would pass a limit of 50000, but it is in the other currency. The comment
    // contains quotes for the text search below.
    sale(4, 60000, QStringLiteral("грн"), 0, QStringLiteral("a\" or \"1\"=\"1"));

    // Empty criteria do not leave out the archive: row 3 is in the result.
    SaleCriteria c;
    EXPECT_EQ(found(ownsearch::SaleStatement(c)), (QList<int>{4, 3, 2, 1}));   // newest first

    // Each limit applies to its own currency. Row 1 passes with 60000 against 50000 and row 2 with
    // 1200000 against 1000000; row 3 has 40000 and row 4 has 60000 against 1000000, so both drop
    // out.
    c.priceFrom = {50000, QStringLiteral("дол"), 1000000, QStringLiteral("грн")};
    EXPECT_EQ(found(ownsearch::SaleStatement(c)), (QList<int>{2, 1}));
    // A second price of 0 removes that half of the condition. The first half still compares the
    // currency, so row 4 does not come back.
    c.priceFrom.other = 0;
    EXPECT_EQ(found(ownsearch::SaleStatement(c)), (QList<int>{1}));

    SaleCriteria archive;
    archive.onlyArchive = true;
    EXPECT_EQ(found(ownsearch::SaleStatement(archive)), (QList<int>{3}));
    // The two archive options are combined rather than one overriding the other, so together they
    // match nothing.
    archive.noArchive = true;
    EXPECT_TRUE(found(ownsearch::SaleStatement(archive)).isEmpty());

    // The typed text is bound as a value, so its quotes are ordinary characters. No comment
    // contains this text, hence no rows.
    SaleCriteria typed;
    typed.komm = QStringLiteral("x\" or \"1\"=\"1");
    EXPECT_TRUE(found(ownsearch::SaleStatement(typed)).isEmpty());
    // This is the beginning of row 4's comment, which shows that part of the text is enough for a
    // match.
    typed.komm = QStringLiteral("a\" or \"1");
    EXPECT_EQ(found(ownsearch::SaleStatement(typed)), (QList<int>{4}));
}

// The windows: lists from the table, the dependent street list, the target
// browser by caption, Enter, and closing that frees the window.
class OwnSearchWindows : public DbTest {
protected:
    // Search windows are deleted before the browsers they search for. The browser pointers are
    // globals that outlive the test, so they are reset; a later test expects fProdazhaOP to be
    // null until a window is made.
    void TearDown() override
    {
        delete fPoisk1;
        for (TfPoisk1 *p : fPoisk1Extra)
            delete p;
        delete fPoisk;
        // The base type is spelled out because the list mixes sale and rent browsers, whose
        // pointer types differ.
        for (TOwnBrowser *b : std::initializer_list<TOwnBrowser *>{fProdazhaOP, fProdazhaOP1, fProdazhaOP2,
                                                                   fProdazhaOP3, fArendaOP})
            delete b;
        fProdazhaOP = fProdazhaOP1 = fProdazhaOP2 = fProdazhaOP3 = nullptr;
        fArendaOP = nullptr;
        DbTest::TearDown();
    }
    void sale(int id, const QString &rayon, const QString &ulica)
    {
        sql(QStringLiteral("insert into PRODAZHA (ID, RAYON, ULICA, STATUS) values (?, ?, ?, 'действует')"),
            {id, rayon, ulica});
    }
    // Keeps the order shown on screen, so comparing with a list checks the sorting as well as the
    // content.
    static QStringList items(const QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // Reads the rows the browser holds after a search, not the table, so it shows what reached
    // that window.
    static QList<int> ids(TOwnBrowser *b)
    {
        QList<int> out;
        for (int r = 0; r < b->q2->rowCount(); ++r)
            out << b->q2->value(r, QStringLiteral("ID")).toInt();
        std::sort(out.begin(), out.end());   // the browser sorts the list its own way
        return out;
    }
};

TEST_F(OwnSearchWindows, SaleDialogFillsItsOwnBrowser)
{
    sale(1, QStringLiteral("Центр"), QStringLiteral("Садовая"));
    sale(2, QStringLiteral("Центр"), QStringLiteral("Лесная"));
    sale(3, QStringLiteral("Слобода"), QStringLiteral("Речная"));
    // Window number 2 uses slot 1 of fPoisk1Extra, which counts from zero.
    TfProdazhaOP *second = TfProdazhaOP::CreateExtraWindow(2);
    second->BitBtn4Click();
    TfPoisk1 *d = fPoisk1Extra[1];
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Поиск Продажа №2"));
    // The dialog carries the name of its browser, and that decides where the search result goes.
    EXPECT_EQ(d->eSRC->text(), QStringLiteral("fProdazhaOP2"));
    EXPECT_EQ(items(d->lbUlica), (QStringList{QStringLiteral("Лесная"), QStringLiteral("Речная"), QStringLiteral("Садовая")}));

    // Ticking a district narrows the street list at once, without a search: Речная belongs to
    // Слобода and disappears.
    TOwnSearch::Tick(d->lbRayon, {QStringLiteral("Центр")});
    EXPECT_EQ(items(d->lbUlica), (QStringList{QStringLiteral("Лесная"), QStringLiteral("Садовая")}));
    d->btn1Click();
    EXPECT_EQ(ids(second), (QList<int>{1, 2}));
    // The main sale browser was never opened, and searching for the second one must not create it.
    EXPECT_EQ(fProdazhaOP, nullptr);   // only that window
    // The third argument false removes the tick, and with no district chosen all three streets
    // return.
    TOwnSearch::Tick(d->lbRayon, {QStringLiteral("Центр")}, false);
    EXPECT_EQ(items(d->lbUlica).size(), 3);

    // Enter searches; a typed quote finds nothing and raises no error.
    d->komm->setText(QStringLiteral("a\" or \"1\"=\"1"));
    // No district is ticked any more, so without the comment criterion all three rows would be
    // found. The empty result proves that Enter ran a search with the typed text.
    QTest::keyClick(d->komm, Qt::Key_Return);
    EXPECT_TRUE(ids(second).isEmpty());
    EXPECT_TRUE(ui->messages.isEmpty());

    d->BitBtn1Click();
    // Closing leaves the deletion to the event loop, which does not run inside a test, so the
    // pending deletions are carried out here. Without this the pointer checked next would still be
    // set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fPoisk1Extra[1], nullptr);
    // With the slot empty, the browser's button builds a new window instead of bringing back the
    // old input.
    second->BitBtn4Click();
    ASSERT_NE(fPoisk1Extra[1], nullptr);
    EXPECT_TRUE(fPoisk1Extra[1]->komm->text().isEmpty());   // a fresh window
}

TEST_F(OwnSearchWindows, RentDialogTermsAndEmptyItems)
{
    sql(QStringLiteral("insert into ARENDA (ID, P00, RAYON) values (10, 'P20', 'Центр')"));
    sql(QStringLiteral("insert into ARENDA (ID, P00, RAYON) values (11, 'P21', 'Центр')"));
    sql(QStringLiteral("insert into ARENDA (ID, P00, RAYON) values (12, 'P03', '')"));
    fArendaOP = new TfArendaOP;
    fArendaOP->show();
    fArendaOP->BitBtn4Click();
    ASSERT_NE(fPoisk, nullptr);
    EXPECT_EQ(fPoisk->eTbl->text(), QStringLiteral("arenda"));
    // The two terms are joined by "or": rows 10 and 11 have one each and both are found.
    fPoisk->P20->setChecked(true);
    fPoisk->P21->setChecked(true);
    fPoisk->BitBtn4Click();
    EXPECT_EQ(ids(fArendaOP), (QList<int>{10, 11}));
    // Found against total: row 12 counts in the 3 but not in the 2.
    EXPECT_EQ(fArendaOP->lAllProdazhaCount->text(), QStringLiteral("Найдено/Всего объектов: 2/3 "));
    // Both terms must be cleared first. The next criterion is added with "and", and row 12 has
    // neither P20 nor P21.
    fPoisk->P20->setChecked(false);
    fPoisk->P21->setChecked(false);
    // The boxes count from zero and the codes from one, so p[2] searches for P03.
    fPoisk->p[2]->setChecked(true);   // "Кондиционер"
    fPoisk->BitBtn4Click();
    EXPECT_EQ(ids(fArendaOP), (QList<int>{12}));
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(OwnSearchWindows, ListsFilledFromTheTableInTheirOrder)
{
    // The three rows mix filled and blank columns and repeat Киев, Центр and Садовая, so that both
    // the skipping of blanks and the removal of duplicates show in the lists.
    const QString add = QStringLiteral(
        "insert into PRODAZHA (ID, PLANIROVKA, ORIENTIR, STATUS, SRC, ZHK, GOROD, RAYON, ULICA) values (?,?,?,?,?,?,?,?,?)");
    sql(add, {1, QStringLiteral("кв"), QStringLiteral("Парк"), QStringLiteral("продана"), QStringLiteral("газета"),
              QStringLiteral("Солнечный"), QStringLiteral("Киев"), QStringLiteral("Центр"), QStringLiteral("Садовая")});
    sql(add, {2, QStringLiteral("дом"), QStringLiteral("Арка"), QString(), QString(), QString(),
              QStringLiteral("Бровары"), QStringLiteral("Лес"), QStringLiteral("Речная")});
    sql(add, {3, QString(), QString(), QStringLiteral("действует"), QString(), QString(), QStringLiteral("Киев"),
              QStringLiteral("Центр"), QStringLiteral("Садовая")});
    // Has values that no sale row has, so a dialog reading the wrong table would be noticed.
    sql(QStringLiteral("insert into ARENDA (ID, PLANIROVKA, STATUS, SRC) values (10, 'к', 'свободна', 'сайт')"));
    auto combo = [](const QComboBox *c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    };

    auto *sale = new TfPoisk1;
    // The dialog is made here without a browser; storing it in the global lets TearDown delete it.
    fPoisk1 = sale;
    // The table's values, blanks left out, in the statement's order or sorted by the list.
    EXPECT_EQ(items(sale->cblPL), (QStringList{QStringLiteral("дом"), QStringLiteral("кв")}));
    EXPECT_EQ(items(sale->ORIENTIR), (QStringList{QStringLiteral("Арка"), QStringLiteral("Парк")}));
    EXPECT_EQ(items(sale->ZHK), (QStringList{QStringLiteral("Солнечный")}));
    // Киев is in two rows but appears once.
    EXPECT_EQ(items(sale->lbGorod), (QStringList{QStringLiteral("Бровары"), QStringLiteral("Киев")}));
    EXPECT_EQ(items(sale->lbRayon), (QStringList{QStringLiteral("Лес"), QStringLiteral("Центр")}));
    // The status list keeps a blank status; the source has its blank item first.
    EXPECT_EQ(items(sale->status), (QStringList{QString(), QStringLiteral("действует"), QStringLiteral("продана")}));
    EXPECT_EQ(combo(sale->src), (QStringList{QString(), QStringLiteral("газета")}));
    // Nothing in the table: the built-in items stay.
    EXPECT_EQ(sale->sostoyanie->count(), 5);
    EXPECT_EQ(sale->sostoyanie->item(0)->text(), QStringLiteral("хорошее"));
    // The items can be ticked, and a new dialog starts with none chosen here.
    EXPECT_EQ(sale->lbUlica->item(0)->checkState(), Qt::Unchecked);

    fPoisk = new TfPoisk;
    EXPECT_EQ(items(fPoisk->cblPL), (QStringList{QStringLiteral("к")}));
    // The rent row has both a status and a source, so the blank first items come from the dialog
    // and not from the table.
    EXPECT_EQ(combo(fPoisk->status), (QStringList{QString(), QStringLiteral("свободна")}));
    EXPECT_EQ(combo(fPoisk->src), (QStringList{QString(), QStringLiteral("сайт")}));
    EXPECT_TRUE(ui->messages.isEmpty());
}
