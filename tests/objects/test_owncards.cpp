// The own-object cards and the price-history window.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "objects/owncards.h"
#include "phones/proverkatel.h"
#include "phones/ring.h"
#include "platform/datagrid.h"
#include "support/colleague.h"
#include "support/db_fixture.h"
#include "support/modal.h"
#include "support/fake_service.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QTest>

namespace {

// Fixture that drives the cards through their own methods, mostly without putting them on screen.
// newSale makes a stored object by saving a fresh card, edit opens a second card on it and saves
// again, and the tests then read the tables directly, so what they compare is what reached the
// database and not what a card still holds in its fields.
class OwnCards : public DbTest {
protected:
    // The base set-up runs first so that the login set here is the one in force when the test
    // starts; the first test expects to find it in USERLOGIN of the saved row.
    void SetUp() override
    {
        DbTest::SetUp();
        UserLogin = QStringLiteral("agent");
    }
    // A null or missing value comes back as 0 through toInt, so a result of 0 does not tell an
    // empty table from a query that gave no row.
    int count(const QString &text, const QVariantList &values = {}) { return scalar(text, values).toInt(); }

    // A new sale object saved through the card without showing it.
    int newSale(const QString &tel1, int price, const QString &currency)
    {
        TfProdazhaAdd card;
        card.eSRC->setText(QStringLiteral("fProverkaTel"));
        card.Tel1->setText(tel1);
        card.cena->setValue(price);
        card.valuta->setCurrentText(currency);
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return without a value and so do
        // not compile in a method returning int. After a failed save the caller still gets
        // whatever SavedId holds.
        EXPECT_TRUE(card.bbSaveClick());
        return card.SavedId();
    }
    // Opens a card on an object as showing it would, and saves it.
    template <class Card> bool edit(int id, const std::function<void(Card &)> &change)
    {
        Card card;
        card.eSRC->setText(QStringLiteral("fRemember"));
        card.seID->setValue(id);
        // The id has to be in seID before this call, because it loads the row of that id; the
        // change comes after it, or the loaded values would overwrite what the test put into the
        // fields.
        card.FormShow();
        // Passing {} gives an empty std::function, and calling one throws std::bad_function_call;
        // here it stands for an open-and-save without any edit.
        if (change)
            change(card);
        return card.bbSaveClick();
    }
};

// Saves a card that was never shown and has no caller's tag, then follows the values into PRODAZHA
// and HISTORYCEN.
TEST_F(OwnCards, NewSaleObjectIsStoredWithItsFirstPriceRow)
{
    TfProdazhaAdd card;
    card.Tel1->setText(QStringLiteral("0501112233"));
    card.cena->setValue(50000);
    card.valuta->setCurrentText(QStringLiteral("дол"));
    // Saving rewrites the description: the percent sign becomes "проц." and the double quotes are
    // dropped. Both the field and the row must show the result, so the agent sees exactly what was
    // stored.
    card.komm->setPlainText(QStringLiteral("Скидка 5% \"срочно\""));
    // One box is reached by its code and the next one by its member; both must end up in the same
    // P00 value.
    card.featureBox(QStringLiteral("P01"))->setChecked(true);
    card.P08->setChecked(true);
    ASSERT_TRUE(card.bbSaveClick());
    const int id = card.SavedId();
    ASSERT_GT(id, 0);
    EXPECT_EQ(card.komm->toPlainText(), QStringLiteral("Скидка 5проц. срочно"));
    EXPECT_EQ(scalar(QStringLiteral("select KOMM from PRODAZHA where ID=?"), {id}).toString(),
              QStringLiteral("Скидка 5проц. срочно"));
    // The codes of the ticked boxes are joined without a separator, so P01 and P08 are stored as
    // "P01P08".
    EXPECT_EQ(scalar(QStringLiteral("select P00 from PRODAZHA where ID=?"), {id}).toString(), QStringLiteral("P01P08"));
    EXPECT_EQ(scalar(QStringLiteral("select SNUMID from PRODAZHA where ID=?"), {id}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select USERLOGIN from PRODAZHA where ID=?"), {id}).toString(), QStringLiteral("agent"));
    // A call date the agent never set must be stored as null and not as today's date.
    EXPECT_TRUE(scalar(QStringLiteral("select DATE_RING from PRODAZHA where ID=?"), {id}).isNull());
    // No filter on the object: a new sale adds exactly one row to the whole table, and the
    // unfiltered reads below depend on it being the only one.
    ASSERT_EQ(count(QStringLiteral("select count(*) from HISTORYCEN")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TBL from HISTORYCEN")).toString(), QStringLiteral("PRODAZHA"));
    EXPECT_EQ(scalar(QStringLiteral("select IDOBJ from HISTORYCEN")).toInt(), id);
    EXPECT_EQ(scalar(QStringLiteral("select CENA from HISTORYCEN")).toInt(), 50000);
    EXPECT_EQ(scalar(QStringLiteral("select ED from HISTORYCEN")).toString(), QStringLiteral("дол"));
    // A new object has no earlier price, so nothing follows "Старая:"; later rows carry both
    // prices.
    EXPECT_EQ(scalar(QStringLiteral("select KOMM from HISTORYCEN")).toString(), QStringLiteral("Новая: 50000дол. Старая:"));
    EXPECT_TRUE(ui->messages.isEmpty());
}

// Follows one object through three saves, and the row count tells which of them counted as a price
// event: unchanged leaves 1, a new call date gives 2, a new price gives 3.
TEST_F(OwnCards, HistoryRowOnlyWhenPriceCurrencyOrCallDateChange_UnofferedColumnsKept)
{
    const int id = newSale(QStringLiteral("0501112233"), 50000, QStringLiteral("дол"));
    // The value is put in by SQL, behind the card's back. If the card wrote columns it has no
    // field for, one of the saves below would blank it.
    sql(QStringLiteral("update PRODAZHA set MEBEL='есть' where ID=?"), {id});
    const QString rows = QStringLiteral("select count(*) from HISTORYCEN where IDOBJ=?");
    ASSERT_EQ(count(rows, {id}), 1);

    ASSERT_TRUE(edit<TfProdazhaAdd>(id, {}));
    EXPECT_EQ(count(rows, {id}), 1);
    ASSERT_TRUE(edit<TfProdazhaAdd>(id, [](TfProdazhaAdd &c) { c.DATE_RING->setDate(QDate::currentDate()); }));
    EXPECT_EQ(count(rows, {id}), 2);
    // Descending ID puts the newest row first, and that is the one scalar reads. The call date
    // alone made this row, so the old and the new price in its text are equal.
    EXPECT_EQ(scalar(QStringLiteral("select KOMM from HISTORYCEN where IDOBJ=? order by ID desc"), {id}).toString(),
              QStringLiteral("Новая: 50000дол. Старая: 50000дол"));
    ASSERT_TRUE(edit<TfProdazhaAdd>(id, [](TfProdazhaAdd &c) { c.cena->setValue(48000); }));
    EXPECT_EQ(count(rows, {id}), 3);
    EXPECT_EQ(scalar(QStringLiteral("select MEBEL from PRODAZHA where ID=?"), {id}).toString(), QStringLiteral("есть"));
    EXPECT_EQ(scalar(QStringLiteral("select CENA from PRODAZHA where ID=?"), {id}).toInt(), 48000);

    // The rent card leaves ZHK alone the same way, and reads its boxes back.
    TfArendaAdd rent;
    rent.Tel1->setText(QStringLiteral("0671234567"));
    rent.TEL->setChecked(true);
    rent.P20->setChecked(true);
    rent.featureBox(QStringLiteral("P26"))->setChecked(true);
    ASSERT_TRUE(rent.bbSaveClick());
    const int rid = rent.SavedId();
    sql(QStringLiteral("update ARENDA set ZHK='Жемчужина' where ID=?"), {rid});
    // The expectations sit inside the change function because it runs between loading and saving,
    // the one moment when the boxes show what was read from the row.
    ASSERT_TRUE(edit<TfArendaAdd>(rid, [](TfArendaAdd &c) {
        EXPECT_TRUE(c.TEL->isChecked());
        EXPECT_FALSE(c.TV->isChecked());
        EXPECT_TRUE(c.P20->isChecked());
        c.MEBEL->setChecked(true);
    }));
    EXPECT_EQ(scalar(QStringLiteral("select ZHK from ARENDA where ID=?"), {rid}).toString(), QStringLiteral("Жемчужина"));
    EXPECT_EQ(scalar(QStringLiteral("select P00 from ARENDA where ID=?"), {rid}).toString(), QStringLiteral("P20P26"));
    // A ticked box of this kind is stored as "+", an unticked one as null, which the TV check
    // below confirms.
    EXPECT_EQ(scalar(QStringLiteral("select MEBEL from ARENDA where ID=?"), {rid}).toString(), QStringLiteral("+"));
    EXPECT_TRUE(scalar(QStringLiteral("select TV from ARENDA where ID=?"), {rid}).isNull());
    // Still the one row of the first save: ticking MEBEL changes neither price, currency nor call
    // date.
    EXPECT_EQ(count(QStringLiteral("select count(*) from HISTORYCEN where TBL='ARENDA' and IDOBJ=?"), {rid}), 1);
}

TEST_F(OwnCards, PastedNumbersAreNormalised)
{
    // Expected results by example: 11 digits starting with 8 or 7 become +7 and the last ten
    // digits; a leading 38 before a ten-digit number is dropped; 9 digits are kept as they are; 7
    // digits are too few and give an empty string, as does empty input.
    const struct {
        const char *clip, *expected;
    } cases[] = {
        {"8 (916) 123-45-67", "+79161234567"}, {"+38 050 111 22 33", "0501112233"}, {"1234567", ""},
        {"79161234567", "+79161234567"},       {"050 111 22 3", "050111223"},      {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owncards::NormalizePastedPhone(QString::fromUtf8(c.clip)), QString::fromUtf8(c.expected)) << c.clip;

    TfProdazhaAdd card;
    // With Tel1 taken, the pasted number must go to the next free field, Tel2, and not replace
    // what is there.
    card.Tel1->setText(QStringLiteral("0441234567"));
    QApplication::clipboard()->setText(QStringLiteral("8 (916) 123-45-67"));
    card.SpeedButton5Click();
    EXPECT_EQ(card.Tel2->text(), QStringLiteral("+79161234567"));
    EXPECT_TRUE(ui->messages.isEmpty());
    // The clipboard still holds the number in its raw form "8 (916) 123-45-67", while Tel2 holds
    // "+79161234567", so the repeat can be recognised only after normalising.
    card.SpeedButton5Click();   // already there
    EXPECT_EQ(card.Tel3->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("1234567"));
    card.SpeedButton5Click();
    EXPECT_EQ(card.Tel3->text(), QString());
    // Filled by hand so that Tel1 to Tel3 are all taken; the next number is valid and new, which
    // leaves the lack of room as the sole reason to refuse it.
    card.Tel3->setText(QStringLiteral("0671234567"));
    QApplication::clipboard()->setText(QStringLiteral("0509998877"));
    card.SpeedButton5Click();   // no free field
    // Nothing written, and each time the reason.
    EXPECT_EQ(ui->messageTexts(),
              (QStringList{QStringLiteral("Номер +79161234567 уже есть в карточке."),
                           QStringLiteral("В буфере обмена нет номера телефона: скопируйте номер (не меньше 9 цифр)."),
                           QStringLiteral("Все поля телефонов заняты: номер 0509998877 не вставлен.")}));
}

TEST_F(OwnCards, ListedNumbersAreRedAndKnownNumbersRaiseTheWarning)
{
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0501112233')"));
    // The short number is listed too, exactly as it is typed below. That it stays unmarked is
    // therefore due to its length and not to its absence from the table.
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('05011122')"));
    TfProdazhaAdd card;
    card.Tel1->setText(QStringLiteral("0501112233"));
    EXPECT_TRUE(card.Tel1->styleSheet().contains(QStringLiteral("red")));
    card.Tel1->setText(QStringLiteral("05011122"));   // 8 characters: not looked up
    EXPECT_FALSE(card.Tel1->styleSheet().contains(QStringLiteral("red")));
    // isHidden is used and not isVisible, because the card itself is not on screen: isVisible
    // would be false for its children whatever the card decided.
    EXPECT_TRUE(card.lbAttention->isHidden());

    // Another object now holds this number, so typing it into the unsaved card must raise the
    // warning as soon as the text changes, without a save.
    newSale(QStringLiteral("0931112233"), 1000, QStringLiteral("дол"));
    card.Tel2->setText(QStringLiteral("0931112233"));
    EXPECT_FALSE(card.lbAttention->isHidden());
    // The handler must be queued before the click, since it runs in place of the user while the
    // dialog is open. It checks that the window was opened on the number that raised the warning,
    // taken from the second phone field.
    ui->dialogs << [](QDialog *d) {
        auto *p = qobject_cast<TfProverkaTel *>(d);
        EXPECT_EQ(p->eTel2->text(), QStringLiteral("0931112233"));
        return 0;
    };
    card.lbAttentionClick();
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fProverkaTel")});
    // The warning follows the text in both directions: with the number gone it must hide again at
    // once.
    card.Tel2->clear();
    EXPECT_TRUE(card.lbAttention->isHidden());
    // A number that holds a quote is only a value of the look-up.
    card.Tel2->setText(QStringLiteral("09\"' or 1=1"));
    EXPECT_TRUE(card.lbAttention->isHidden());
}

// Opens the same object twice under the same setting; what differs is ProgramPath, which points
// first to the folder with the database file and then to an empty one.
TEST_F(OwnCards, ContactsReadOnlyOnClientWorkstations)
{
    const int id = newSale(QStringLiteral("0501112233"), 1, QStringLiteral("дол"));
    // Firebird's update or insert with matching (ID) sets the row whether or not it already
    // exists, so the test does not depend on what the new database holds in CONST.
    sql(QStringLiteral("update or insert into CONST (ID, ZN) values (19, '1') matching (ID)"));
    auto openCard = [&](TfProdazhaAdd &c) {
        c.seID->setValue(id);
        c.FormShow();
    };
    {
        TfProdazhaAdd c;
        openCard(c);   // this workstation holds the database file
        EXPECT_FALSE(c.Tel1->isReadOnly());
    }
    // An empty folder stands for a workstation without the database file. It is declared before
    // the card so that it outlives it.
    QTemporaryDir other;
    // QTemporaryDir gives its path without a final slash, so one is added before the path is used
    // as a folder prefix.
    ProgramPath = other.path() + QLatin1Char('/');
    TfProdazhaAdd c;
    openCard(c);
    // The object was stored with Tel1 alone, so the filled field is locked while Tel2 and KONTAKT,
    // still empty, can be filled in.
    EXPECT_TRUE(c.Tel1->isReadOnly());
    EXPECT_FALSE(c.Tel2->isReadOnly());
    EXPECT_FALSE(c.KONTAKT->isReadOnly());
    // ProgramPath is a global, so it is set back to the fixture's folder before the test ends.
    ProgramPath = dir;
}

// Typing and pasting take different ways into the field: single keys are checked one by one and a
// refused one is explained, while a paste arrives whole and is tidied when saved.
TEST_F(OwnCards, KeyFilterRefusesLettersButPasteIsStoredTrimmed)
{
    TfProdazhaAdd card;
    card.show();
    QTest::keyClick(card.Tel1, Qt::Key_5);
    // The letter must leave the "5" alone and say once which characters are accepted.
    QTest::keyClick(card.Tel1, Qt::Key_A);
    EXPECT_EQ(card.Tel1->text(), QStringLiteral("5"));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("В телефоне доступны только символы +0123456789"));
    card.Tel1->clear();
    QApplication::clipboard()->setText(QStringLiteral(" 050\"1 "));
    // Ctrl+V must get through the key filter although V is a letter. The field then shows the
    // clipboard text unaltered, with its blanks and quote.
    QTest::keyClick(card.Tel1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(card.Tel1->text(), QStringLiteral(" 050\"1 "));
    ASSERT_TRUE(card.bbSaveClick());
    // Saving trims the blanks at both ends and keeps the inner quote, unlike the description
    // field, where quotes are dropped.
    EXPECT_EQ(scalar(QStringLiteral("select TEL1 from PRODAZHA where ID=?"), {card.SavedId()}).toString(),
              QStringLiteral("050\"1"));
    // Still the one message of the refused letter: neither the paste nor the save added another.
    EXPECT_EQ(ui->messages.size(), 1);
}

TEST_F(OwnCards, CallerIsCalledBackByItsTagOnly)
{
    int sale = 0, rent = 0;
    // A callback is registered under a window's tag and an event name; the card finds it through
    // the tag in its eSRC field. Both lambdas hold references to local counters, so they must be
    // removed before the test returns.
    adwindows::setCallback(QStringLiteral("fProdazhaOP2"), QStringLiteral("CardSaved"), [&] { ++sale; });
    adwindows::setCallback(QStringLiteral("fArendaOP"), QStringLiteral("CardSaved"), [&] { ++rent; });
    {
        TfProdazhaAdd c;
        c.eSRC->setText(QStringLiteral("fProdazhaOP2"));
        c.KONTAKT->setText(QStringLiteral("Анна"));
        c.Tel1->setText(QStringLiteral("0501112233"));   // an object says at least how to reach it
        ASSERT_TRUE(c.bbSaveClick());
        EXPECT_EQ(sale, 1);
        // Besides calling back, the save leaves a record in LastCardSave, from which the caller
        // can tell a new object from an edited one and find its id.
        EXPECT_TRUE(LastCardSave.isNew);
        EXPECT_EQ(LastCardSave.id, c.SavedId());
        EXPECT_EQ(LastCardSave.kontakt, QStringLiteral("Анна"));
    }
    // None of these may reach a counter from a sale card: "fArendaOP" has a callback, but for the
    // rent card; for the others nothing is registered. In each case the save itself must still
    // succeed.
    for (const char *tag : {"fArendaOP", "fProdazhaOP3", "fClient", ""}) {
        TfProdazhaAdd c;
        c.eSRC->setText(QString::fromLatin1(tag));
        c.Tel1->setText(QStringLiteral("0501112233"));
        EXPECT_TRUE(c.bbSaveClick()) << tag;
    }
    EXPECT_EQ(sale, 1);
    EXPECT_EQ(rent, 0);
    // The same tag that a sale card ignored above does call back when a rent card carries it, so
    // both the kind of card and the tag decide.
    TfArendaAdd r;
    r.eSRC->setText(QStringLiteral("fArendaOP"));
    r.Tel1->setText(QStringLiteral("0501112233"));
    ASSERT_TRUE(r.bbSaveClick());
    EXPECT_EQ(rent, 1);
    // The registry outlives this test while the counters do not; a callback left behind would
    // write through a dangling reference at the next save with this tag.
    adwindows::clearCallbacks(QStringLiteral("fProdazhaOP2"));
    adwindows::clearCallbacks(QStringLiteral("fArendaOP"));
}

// A refused write must leave the card as a place to correct and retry: still open, its edit kept,
// and neither table touched.
TEST_F(OwnCards, DatabaseErrorKeepsTheCardOpenAndWritesNoHistory)
{
    // The constraint lets the database itself refuse the row: 2000000 breaks CENA < 1000000, and
    // the 900000 of the second attempt passes.
    dm1->ExecDDL(QStringLiteral("ALTER TABLE PRODAZHA ADD CONSTRAINT CHK_TEST_CENA CHECK (CENA < 1000000)"));
    TfProdazhaAdd card;
    card.show();
    card.komm->setPlainText(QStringLiteral("100% \"дом\""));
    card.cena->setValue(2000000);
    EXPECT_FALSE(card.bbSaveClick());
    EXPECT_TRUE(card.isVisible());
    // The description was rewritten before the write was tried, and the rewritten text stays in
    // the field after the failure.
    EXPECT_EQ(card.komm->toPlainText(), QStringLiteral("100проц. дом"));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HISTORYCEN")), 0);
    card.cena->setValue(900000);
    EXPECT_TRUE(card.bbSaveClick());
    // One price row for two attempts: the failed save left none behind.
    EXPECT_EQ(count(QStringLiteral("select count(*) from HISTORYCEN")), 1);
}

// The pick lists of stored values hold what a select distinct of each column
// gives, in its order: Cyrillic after Latin (Windows-1251 bytes), one entry
// for values that differ only by trailing blanks, no nulls, and no blank
// entries where the card leaves them out.
TEST_F(OwnCards, PickListsHoldTheDistinctStoredValuesInTheDatabasesOrder)
{
    // Each row gives RAYON, ULICA, SRC, ORIENTIR, GOROD, MATERIAL_DOMA and ZHK in that order. The
    // values are picked for the edge cases: "Подол" with and without a trailing blank, "agent" and
    // "Agent" differing in case, empty and blank strings, typed nulls that bind as SQL null, and
    // Latin next to Cyrillic.
    const QList<QVariantList> rows = {
        {QStringLiteral("Подол"), QStringLiteral("Крещатик"), QStringLiteral("agent"), QStringLiteral("у метро"),
         QStringLiteral("Киев"), QStringLiteral("кирпич"), QStringLiteral("ЖК Днепр")},
        {QStringLiteral("Оболонь"), QStringLiteral("Kreschatik"), QStringLiteral(""), QStringLiteral("  "),
         QStringLiteral("Ирпень"), QStringLiteral(""), QVariant(QMetaType(QMetaType::QString))},
        {QStringLiteral("Подол "), QStringLiteral("ёлочная"), QStringLiteral("Agent"), QVariant(QMetaType(QMetaType::QString)),
         QStringLiteral("Киев"), QStringLiteral("панель"), QStringLiteral("ЖК Днепр")},
        {QStringLiteral("Ясная"), QStringLiteral("Яблочная"), QStringLiteral("olx"), QStringLiteral("Я"),
         QString(), QStringLiteral("Кирпич"), QStringLiteral("A")},
    };
    int id = 1000;
    // The id is put in front of the row's values, so their order must stay that of the columns
    // after ID in the insert; the first row gets 1001.
    for (const QVariantList &r : rows)
        sql(QStringLiteral("insert into PRODAZHA (ID, RAYON, ULICA, SRC, ORIENTIR, GOROD, MATERIAL_DOMA, ZHK) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?)"),
            QVariantList{++id} + r);
    sql(QStringLiteral("insert into ARENDA (ID, RAYON, ULICA, SRC, ORIENTIR) values (?, ?, ?, ?, ?)"),
        {++id, QStringLiteral("Троещина"), QStringLiteral("Драйзера"), QStringLiteral("viber"), QStringLiteral("рынок")});

    // What the database gives for a column, as the card lists it.
    auto distinct = [&](const QString &column, const QString &table, bool skipBlank) {
        // The expected list is asked of the same database and not written out, so it follows the
        // server's own collation in both order and equality. Nulls are dropped in each case, blank
        // entries just where the card drops them.
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select distinct %1 from %2").arg(column, table));
        QStringList out;
        while (q.next())
            if (!q.value(0).isNull() && !(skipBlank && q.value(0).toString().trimmed().isEmpty()))
                out << q.value(0).toString().trimmed();
        return out;
    };
    // Entries are trimmed here as in the expected list, so a difference in trailing blanks alone
    // does not count.
    auto items = [](const QComboBox *c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i).trimmed();
        return out;
    };
    TfProdazhaAdd s;
    s.FormShow();
    // The last value says whether the card leaves blank entries out: it does for SRC and ORIENTIR,
    // while the other five lists keep one if the column holds it.
    const QList<std::tuple<const char *, const QComboBox *, bool>> sale = {
        {"RAYON", s.rayon, false}, {"ULICA", s.ulica, false}, {"SRC", s.src, true}, {"ORIENTIR", s.orientir, true},
        {"GOROD", s.gorod, false}, {"MATERIAL_DOMA", s.MATERIAL_DOMA, false}, {"ZHK", s.ZHK, false}};
    for (const auto &[column, box, skip] : sale)
        EXPECT_EQ(items(box), distinct(QLatin1String(column), QStringLiteral("PRODAZHA"), skip)) << column;
    // Written out as well, so the result does not rest on the query alone: four rows give three
    // districts, because the two spellings of "Подол" are one entry.
    EXPECT_EQ(items(s.rayon), (QStringList{QStringLiteral("Оболонь"), QStringLiteral("Подол"), QStringLiteral("Ясная")}));
    EXPECT_EQ(items(s.ulica).first(), QStringLiteral("Kreschatik"));

    // The rent card: its own table's values, and the sale objects' towns.
    TfArendaAdd r;
    r.FormShow();
    // The four sale rows have districts of their own; none of them may appear in the rent card's
    // list.
    EXPECT_EQ(items(r.rayon), QStringList{QStringLiteral("Троещина")});
    EXPECT_EQ(items(r.orientir), QStringList{QStringLiteral("рынок")});
    // The rent row was stored without a town, so what the list holds here can come only from the
    // sale objects.
    EXPECT_EQ(items(r.gorod), distinct(QStringLiteral("GOROD"), QStringLiteral("PRODAZHA"), false));
}

TEST_F(OwnCards, AnEmptyObjectIsRefusedAndTheListsOfferWhatIsStored)
{
    TfProdazhaAdd empty;
    empty.FormShow();
    // The card was shown but nothing was filled in. The one message must name the fields that
    // would do: phone, price and street.
    EXPECT_FALSE(empty.bbSaveClick());
    ASSERT_EQ(ui->messages.size(), 1);
    for (const char *name : {"телефон", "цена", "улица"})
        EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(name))) << name;
    EXPECT_EQ(count(QStringLiteral("select count(*) from PRODAZHA")), 0);
    empty.ulica->setText(QStringLiteral("Садовая"));   // one of them is enough
    EXPECT_TRUE(empty.bbSaveClick());

    // A new database: the districts of the downloaded advertisements, the
    // agency's town and its region's towns from the settings.
    const auto items = [](QComboBox *box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    // One district is given twice and out of order. The rent list must show it once and sorted,
    // "Киевский" before "Центр".
    for (const char *district : {"Центр", "Киевский", "Центр"})
        sql(QStringLiteral("insert into INET (ID, RAYON) values (gen_id(GEN_OBJ_ID, 1), ?)"), {QString::fromUtf8(district)});
    UserCity = QStringLiteral("Ялта");
    TfArendaAdd rent;
    rent.FormShow();
    EXPECT_EQ(items(rent.rayon), (QStringList{QStringLiteral("Киевский"), QStringLiteral("Центр")}) ) << items(rent.rayon).join(QLatin1Char('|')).toStdString();
    const QStringList towns = items(rent.gorod);
    // The agency's town leads the list, and it must not come a second time among the towns of its
    // region.
    EXPECT_EQ(towns.value(0), QStringLiteral("Ялта"));
    EXPECT_TRUE(towns.contains(QStringLiteral("Симферополь")));
    EXPECT_EQ(towns.count(QStringLiteral("Ялта")), 1);
    // the objects' own districts and towns join them
    sql(QStringLiteral("insert into ARENDA (ID, GOROD, RAYON, TEL1) values (gen_id(GEN_OBJ_ID, 1), 'Алупка', 'Ливадия', '0501')"));
    TfArendaAdd again;
    again.FormShow();
    EXPECT_TRUE(items(again.gorod).contains(QStringLiteral("Алупка")));
    // Once the table has a district of its own, the list holds just that one: "Центр" and
    // "Киевский" from the advertisements are gone. The towns behave differently, there the stored
    // one is added.
    EXPECT_EQ(items(again.rayon), QStringList{QStringLiteral("Ливадия")});
    UserCity.clear();

    // Nothing stored at all: the service's list, as the browsers have it.
    sql(QStringLiteral("delete from ARENDA"));
    // With the rent objects and the advertisements both gone, no local source of districts is left
    // and the card has to turn to the service.
    sql(QStringLiteral("delete from INET"));
    FakeService fake;
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), QStringLiteral("Голосеевский\r\nДарницкий\r\n"));
    ServerUrl = fake.url();
    IsOnline = true;
    TfArendaAdd fresh;
    fresh.FormShow();   // asks the service next
    // The answer arrives through the event loop after FormShow may have returned, so the list is
    // polled. The minute is an upper limit; the wait ends as soon as both districts are there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return items(fresh.rayon).size() == 2; }, 60000));
    EXPECT_EQ(items(fresh.rayon), (QStringList{QStringLiteral("Голосеевский"), QStringLiteral("Дарницкий")}));
    // IsOnline is a global; it goes back to false so that cards opened later do not ask a service
    // that ended with this test.
    IsOnline = false;
}

// While the service's districts are awaited, the wait panel covers none of
// the fields the agent can fill meanwhile (rooms, floors and the rest), in
// either card, at the smallest screen the program is used on.
TEST_F(OwnCards, WaitForTheDistrictsCoversNoLiveField)
{
    FakeService fake;
    FakeReply slow(QStringLiteral("Центр"));
    // The reply is held for a minute so that the request is still open when the timer looks at the
    // card.
    slow.delayMs = 60 * 1000;
    fake.route(QStringLiteral("/inet_info/utils/rn.php"), slow);
    ServerUrl = fake.url();
    IsOnline = true;
    for (const bool sale : {true, false}) {
        std::unique_ptr<TOwnObjectCard> card;
        if (sale)
            card = std::make_unique<TfProdazhaAdd>();
        else
            card = std::make_unique<TfArendaAdd>();
        // The size is set before showing, so the layout under test is the one the wait panel
        // appears in.
        card->resize(1366, 720);
        // Looked at while the request waits (inside its event loop).
        QStringList covered;
        bool seen = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, card.get(), [&] {
            // Waits for the moment that matters: the panel on screen and the request really
            // pending. The seen flag makes the check run once, although the timer keeps firing.
            if (seen || !card->pnlWait->isVisible() || fake.pending() == 0)
                return;
            seen = true;
            // The panel and the fields may have different parents, so both rectangles are mapped
            // to the card's coordinates before they are compared.
            const QRect panel(card->pnlWait->mapTo(card.get(), QPoint(0, 0)), card->pnlWait->size());
            for (QWidget *w : card->findChildren<QWidget *>()) {
                const bool input = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
                    || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractButton *>(w)
                    || qobject_cast<QPlainTextEdit *>(w);
                // Hidden or disabled fields may lie under the panel, as the agent could not use
                // them anyway. The names of the others are collected for the failure text.
                if (input && w->isVisible() && w->isEnabled()
                    && panel.intersects(QRect(w->mapTo(card.get(), QPoint(0, 0)), w->size())))
                    covered << w->objectName();
            }
            card->close();   // breaks the request off
        });
        // The timer has to run before show is called, because showing the card may not return
        // until the request ends, and that is brought about by the timer's close.
        look.start();
        card->show();
        // Without this the test could pass for nothing: if the panel never came up, the list of
        // covered fields would be empty too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 60000)) << sale;
        EXPECT_TRUE(covered.isEmpty()) << (sale ? "sale: " : "rent: ") << covered.join(' ').toStdString();
    }
    IsOnline = false;
}

// Covers what showing a card decides by itself: which district file it reads, the currency order
// for the agency's town, and which box the kind of premises hides.
TEST_F(OwnCards, ShowingFillsListsAndAppliesTheRules)
{
    auto write = [&](const QString &name, const QStringList &lines) {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
    };
    write(QStringLiteral("rn.txt"), {QStringLiteral("Center")});
    // Both files exist and differ in length, so the count of 2 below proves that rn_my.txt is
    // taken in place of rn.txt and not added to it.
    write(QStringLiteral("rn_my.txt"), {QStringLiteral("Mine1"), QStringLiteral("Mine2")});
    {
        TfArendaAdd c;
        c.FormShow();
        ASSERT_EQ(c.rayon->count(), 2);
        EXPECT_EQ(c.rayon->itemText(0), QStringLiteral("Mine1"));
        EXPECT_EQ(c.dateinp->date(), QDate::currentDate());
    }
    TfProdazhaAdd s;
    // The currency is chosen before the card is shown. Showing refills the list, and the choice
    // must survive that.
    s.valuta->setCurrentText(QStringLiteral("грн"));
    ServerUrl = QStringLiteral("http://info.example.com");
    UserCity = QStringLiteral("Одесса");
    s.FormShow();
    EXPECT_EQ(s.valuta->itemText(0), QStringLiteral("грн"));
    EXPECT_EQ(s.valuta->currentText(), QStringLiteral("грн"));
    // The same service address gives a different first currency by town and by the last argument:
    // "руб" for Ялта with false, "грн" for Алушта with true.
    EXPECT_EQ(owncards::CardCurrencyItems(QStringLiteral("Ялта"), ServerUrl, false).first(), QStringLiteral("руб"));
    EXPECT_EQ(owncards::CardCurrencyItems(QStringLiteral("Алушта"), ServerUrl, true).first(), QStringLiteral("грн"));
    // The box is ticked again before each kind, so every pass proves two things: P13 is hidden,
    // and it is also unticked, so that no feature the agent can't see gets saved.
    for (const char *t : {"кв", "к", "дом"}) {
        s.P13->setChecked(true);
        s.planirovka->setCurrentText(QString::fromUtf8(t));
        EXPECT_TRUE(s.P13->isHidden()) << t;
        EXPECT_FALSE(s.P13->isChecked()) << t;
    }
    // Other kinds, and an empty one, bring the box back. The first pass starts from the hidden
    // state that "дом" left.
    for (const char *t : {"оф", "гостиница", ""}) {
        s.planirovka->setCurrentText(QString::fromUtf8(t));
        EXPECT_FALSE(s.P13->isHidden()) << t;
    }
}

// Two saves at 100 and 200 give two price rows; the window is then driven from inside its dialog
// handler, where one deletion is declined and one confirmed.
TEST_F(OwnCards, PriceHistoryWindowListsNewestFirstAndDeletesAfterTheQuestion)
{
    const int id = newSale(QStringLiteral("0501112233"), 100, QStringLiteral("дол"));
    ASSERT_TRUE(edit<TfProdazhaAdd>(id, [](TfProdazhaAdd &c) { c.cena->setValue(200); }));
    TfProdazhaAdd card;
    card.seID->setValue(id);
    ui->dialogs << [&](QDialog *d) {
        auto *h = qobject_cast<TfHistoryCen *>(d);
        h->FormShow();
        EXPECT_EQ(h->qHistory->rowCount(), 2);
        // Row 0 is the later price, so the newest row comes first.
        EXPECT_EQ(h->dxDBGrid1->cellText(0, QStringLiteral("colCena")), QStringLiteral("200"));
        // The answer has to be queued before N1Click, which asks its question at once. "No" must
        // leave both rows in place.
        ui->answers << QMessageBox::No;
        h->N1Click();
        EXPECT_EQ(h->qHistory->rowCount(), 2);
        ui->answers << QMessageBox::Yes;
        h->N1Click();
        EXPECT_EQ(h->qHistory->rowCount(), 1);
        return 0;
    };
    card.sbHistoryCenClick();
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fHistoryCen")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from HISTORYCEN where IDOBJ=?"), {id}), 1);
    // The row that is left has the first price, so the confirmed deletion took the newest row, the
    // one at the top of the list.
    EXPECT_EQ(scalar(QStringLiteral("select CENA from HISTORYCEN where IDOBJ=?"), {id}).toInt(), 100);
    EXPECT_EQ(ui->messages[0].title, QStringLiteral("Серьезный вопрос"));

    TfProdazhaAdd fresh;   // no id yet: the button waits for the save, its hint says so
    EXPECT_FALSE(fresh.sbHistoryCen->isEnabled());
    EXPECT_TRUE(fresh.sbHistoryCen->toolTip().contains(QStringLiteral("после сохранения")));
    // Called directly, past the disabled button: the method itself must also open nothing without
    // an id, so the number of dialogs stays at 1.
    fresh.sbHistoryCenClick();
    EXPECT_EQ(ui->dialogNames.size(), 1);
    // Setting the id is enough to enable the button; no save or reload is needed.
    fresh.seID->setValue(5);
    EXPECT_TRUE(fresh.sbHistoryCen->isEnabled());
}

TEST_F(OwnCards, HistoryAndCallOfTheFirstNumber)
{
    TfArendaAdd card;
    // No object with this id is stored here; the card hands over the id in its field, and the call
    // window must receive just that.
    card.seID->setValue(77);
    card.Tel1->setText(QStringLiteral("0501"));
    card.SpeedButton2Click();   // fewer than 5 characters: nothing, and both buttons wait for the number
    EXPECT_FALSE(card.SpeedButton2->isEnabled());
    EXPECT_FALSE(card.SpeedButton4->isEnabled());
    EXPECT_FALSE(card.SpeedButton3->isEnabled());   // no folder
    card.Tel1->setText(QStringLiteral("0501112233"));
    EXPECT_TRUE(card.SpeedButton2->isEnabled());
    EXPECT_TRUE(card.SpeedButton4->isEnabled());
    // Handlers are used in the order they were queued: this one serves the call history opened by
    // SpeedButton2, the next one the new call opened by SpeedButton4.
    ui->dialogs << [](QDialog *d) {
        auto *r = qobject_cast<TfRing *>(d);
        EXPECT_EQ(r->idmsg->text(), QStringLiteral("77"));
        EXPECT_TRUE(r->windowTitle().endsWith(QStringLiteral(" :: 0501112233")));
        return 0;
    };
    ui->dialogs << [](QDialog *d) {
        auto *r = qobject_cast<TfRingAdd *>(d);
        EXPECT_EQ(r->t1->text(), QStringLiteral("0501112233"));
        // The call window is told which card opened it, here the rent card's name.
        EXPECT_EQ(r->src->text(), QStringLiteral("fArendaAdd"));
        return 0;
    };
    card.SpeedButton2Click();
    card.SpeedButton4Click();
    // Two dialogs in all, which also shows that the early click with four characters opened none.
    EXPECT_EQ(ui->dialogNames.size(), 2);
    // The quotes are taken out of the path before it is opened while the blank inside stays, so
    // the target ends in "Kiev A". The request is recorded in ui->external, where the test can
    // read it.
    card.feFoto->setText(QStringLiteral("/srv/Photo/Kiev \"A\""));
    EXPECT_TRUE(card.SpeedButton3->isEnabled());
    card.SpeedButton3Click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].target, QStringLiteral("/srv/Photo/Kiev A"));
}

} // namespace

namespace {

// What happens between the card's opening and its save, on both kinds of
// object: the colleague's statement (on the object's table, ? is its id) and
// the agent's edit of the open card.
struct Meanwhile {
    const char *name;
    // %1 is replaced by the table's name, so one statement serves both PRODAZHA and ARENDA.
    const char *colleague;
    // Takes the common base of both cards, so an edit may use only the fields that the two kinds
    // share.
    std::function<void(TOwnObjectCard &)> agent;
    bool saved;                 // the first save writes
    int price;                  // the row's price after the first save (-1: no row)
    const char *komm;           // the row's description after the first save
    const char *said;           // part of the one message said, or nullptr for none
    int historyRows;            // price-history rows the agent's saves add
};

// Plays one case on one kind of card. The order is what makes the conflict: the card loads the
// row, the colleague changes it, and only then does the agent edit and save, with the card still
// holding the values from before.
template <class Card> void runMeanwhile(const Meanwhile &m, int id, const QString &table, ScriptedSeams &ui)
{
    SCOPED_TRACE(std::string(m.name) + " / " + table.toStdString());
    Colleague colleague(dm1->inData);
    // Binds the object's id to each query, so a statement passed here needs exactly one question
    // mark.
    auto scalarOf = [&](const QString &sql) {
        QSqlQuery q(dm1->inData);
        Exec(q, sql, {id});
        return q.next() ? q.value(0) : QVariant();
    };
    // Creating the object has already written a price row, so the case is judged by the growth
    // from here and not by the total.
    const int history = scalarOf(QStringLiteral("select count(*) from HISTORYCEN where IDOBJ=?")).toInt();
    ui.messages.clear();
    Card card;
    card.eSRC->setText(QStringLiteral("fRemember"));
    card.seID->setValue(id);
    card.FormShow();
    // Must come after FormShow: run earlier, the change would simply be loaded with the row and
    // there would be nothing to reconcile.
    colleague.sql(QString::fromUtf8(m.colleague).arg(table), {id});
    // A box comes once the save let the object go.
    const RowFreeAtEachBox free(ui, colleague, QStringLiteral("update %1 set KOMM=KOMM where ID=?").arg(table), {id});
    m.agent(card);
    EXPECT_EQ(card.bbSaveClick(), m.saved);
    const bool exists = scalarOf(QStringLiteral("select count(*) from %1 where ID=?").arg(table)).toInt() == 1;
    // The expected price doubles as a flag: -1 means that the row must be gone, and then its price
    // and description are not read.
    EXPECT_EQ(exists, m.price >= 0);
    if (exists) {
        EXPECT_EQ(scalarOf(QStringLiteral("select CENA from %1 where ID=?").arg(table)).toInt(), m.price);
        EXPECT_EQ(scalarOf(QStringLiteral("select KOMM from %1 where ID=?").arg(table)).toString(),
                  QString::fromUtf8(m.komm));
    }
    if (m.said) {
        ASSERT_EQ(ui.messages.size(), 1) << ui.messageTexts().join('\n').toStdString();
        EXPECT_TRUE(ui.messages[0].text.contains(QString::fromUtf8(m.said))) << ui.messages[0].text.toStdString();
    } else {
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messageTexts().join('\n').toStdString();
    }
    // Reached when the save was refused but the row is still there, which is the same-field case.
    // The 72000 is the price set by reprice in the test below, so a new case of this sort has to
    // use the same price.
    if (!m.saved && exists) {
        // The card keeps the agent's edit; said once, a second save writes it.
        ui.messages.clear();
        EXPECT_EQ(card.cena->value(), 72000);
        EXPECT_TRUE(card.bbSaveClick());
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messageTexts().join('\n').toStdString();
        EXPECT_EQ(scalarOf(QStringLiteral("select CENA from %1 where ID=?").arg(table)).toInt(), 72000);
    }
    // Counts both saves together: in the same-field case the refused one adds no row and the
    // repeated one adds 1. The colleague's plain SQL update writes no price row, so it does not
    // disturb the count.
    EXPECT_EQ(scalarOf(QStringLiteral("select count(*) from HISTORYCEN where IDOBJ=?")).toInt() - history,
              m.historyRows);
}

} // namespace

// Two workstations on one object: the card writes what its agent changed onto
// the row as the colleague left it; the same field changed on both is said
// with both values and nothing is overwritten until the agent saves again; a
// row deleted meanwhile is said, not made again.
TEST_F(OwnCards, SaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    const auto describe = [](TOwnObjectCard &c) { c.komm->setPlainText(QStringLiteral("Ремонт")); };
    const auto reprice = [](TOwnObjectCard &c) { c.cena->setValue(72000); };
    // Each object starts at 70000 with an empty description. In the first case the colleague's
    // 71000 stays beside the agent's "Ремонт", and no price row is written, since the agent did
    // not touch the price. In the second the agent's 72000 joins the colleague's description and
    // does add one.
    const Meanwhile cases[] = {
        {"different fields: both kept, no price row for the colleague's price",
         "update %1 set CENA=71000 where ID=?", describe, true, 71000, "Ремонт", nullptr, 0},
        {"the colleague's description and the agent's price", "update %1 set KOMM='Их описание' where ID=?",
         reprice, true, 72000, "Их описание", nullptr, 1},
        {"the same field: said with both values, then written on the second save",
         "update %1 set CENA=71000 where ID=?", reprice, false, 71000, "",
         "Цена: у вас 72 000, на другом рабочем месте 71 000", 1},
        {"deleted meanwhile: said, not made again", "delete from %1 where ID=?", describe, false, -1, "",
         "удален на другом рабочем месте", 0},
    };
    for (const Meanwhile &m : cases) {
        // Both tables are emptied for each case, while the price history is left to grow; the
        // comparison with the starting count allows for that.
        sql(QStringLiteral("delete from PRODAZHA"));
        sql(QStringLiteral("delete from ARENDA"));
        const int sale = newSale(QStringLiteral("0501112233"), 70000, QStringLiteral("дол"));
        runMeanwhile<TfProdazhaAdd>(m, sale, QStringLiteral("PRODAZHA"), *ui);
        // newSale makes sale objects only, so the rent object is saved through its own card at the
        // same starting price.
        TfArendaAdd rent;
        rent.Tel1->setText(QStringLiteral("0671234567"));
        rent.cena->setValue(70000);
        ASSERT_TRUE(rent.bbSaveClick());
        runMeanwhile<TfArendaAdd>(m, rent.SavedId(), QStringLiteral("ARENDA"), *ui);
    }
}

// A row another workstation is writing (not yet committed) is waited for a
// short time, then the save says so and the card keeps its edit.
TEST_F(OwnCards, SaveOfARowHeldElsewhereEndsWithAMessage)
{
    const int id = newSale(QStringLiteral("0501112233"), 70000, QStringLiteral("дол"));
    TfProdazhaAdd card;
    card.seID->setValue(id);
    card.FormShow();
    Colleague colleague(dm1->inData);
    ASSERT_TRUE(colleague.db().transaction());
    QSqlQuery q(colleague.db());
    // Run inside the open transaction, so the row stays locked until the commit further down, and
    // the card's connection cannot see the 71000 yet.
    Exec(q, QStringLiteral("update PRODAZHA set CENA=71000 where ID=?"), {id});
    card.cena->setValue(72000);
    ui->messages.clear();
    EXPECT_FALSE(card.bbSaveClick());
    ASSERT_EQ(ui->messages.size(), 1);
    // The row held elsewhere, said as such: not a conflict, not a deletion.
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Эту запись изменяют или только что изменили")))
        << ui->messages[0].text.toStdString();
    // After the refusal the field still has the agent's price and not a reloaded one, so the same
    // card can simply be saved again.
    EXPECT_EQ(card.cena->value(), 72000);
    // Ends the lock and makes 71000 visible. From here the same edit is an ordinary conflict: the
    // next save reports the other price, and the one after it writes 72000.
    colleague.db().commit();
    ui->messages.clear();
    EXPECT_FALSE(card.bbSaveClick());   // now the colleague's price is seen
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].text.contains(QStringLiteral("на другом рабочем месте 71 000")));
    EXPECT_TRUE(card.bbSaveClick());
    EXPECT_EQ(scalar(QStringLiteral("select CENA from PRODAZHA where ID=?"), {id}).toInt(), 72000);
}

namespace {

// An object imported without a floor (ETAZH empty), which the card shows as
// 0: a colleague's card saved unchanged (on its own connection) writes 0,
// which changes nothing the agent could see, so the agent's floor is written
// without a word; a floor the colleague gave is said with both values.
TEST_F(OwnCards, AnEmptyNumberSavedAs0ByAColleagueIsNoConflict)
{
    // In the first case null becomes 0 in the row, the agent's 5 goes in and nothing is said. In
    // the second the row holds 3, so the agent's 5 is refused with both values and 3 stays.
    const struct {
        const char *name;
        int theirs;          // the floor the colleague's card is given (0: left as shown)
        const char *said;    // the agent's first save's message, or nullptr
        int stored;          // the floor after the agent's first save
    } cases[] = {
        {"the colleague's card saved unchanged", 0, nullptr, 5},
        {"the colleague's card gave a floor", 3, "Этаж: у вас 5, на другом рабочем месте 3", 3},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const int id = newSale(QStringLiteral("0501112233"), 70000, QStringLiteral("дол"));
        // The nulls are set by SQL after the card has created the object, because a card writes
        // its number fields as numbers and could not leave them empty.
        sql(QStringLiteral("update PRODAZHA set ETAZH=null, ETAZHNOST=null, KOMNAT=null where ID=?"), {id});
        ui->messages.clear();
        // Filled inside the dialog's script and checked after the dialog has ended, when the card
        // can no longer be asked.
        QStringList said;
        bool open = false;
        // The script has to be registered before execDialog further down, which runs it while the
        // agent's card is open.
        RunModal(*ui, [&](QDialog *d) {
            auto *card = qobject_cast<TfProdazhaAdd *>(d);
            ASSERT_NE(card, nullptr);
            {
                // The colleague's card is opened after the agent's has loaded the row, and its
                // block closes it before the agent saves. So the agent's card still holds the old
                // state.
                TfProdazhaAdd theirs;
                theirs.eSRC->setText(QStringLiteral("fRemember"));
                theirs.seID->setValue(id);
                theirs.show();
                if (t.theirs)
                    theirs.etazh->setValue(t.theirs);
                // A real click on the button and not a call to bbSaveClick, because closing the
                // card after a good save is part of what is checked here and for the agent's card.
                QTest::mouseClick(theirs.bbSave, Qt::LeftButton);
                EXPECT_FALSE(theirs.isVisible());
            }
            EXPECT_EQ(scalar(QStringLiteral("select ETAZH from PRODAZHA where ID=?"), {id}).toInt(), t.theirs);
            card->etazh->setValue(5);
            QTest::mouseClick(card->bbSave, Qt::LeftButton);
            said = ui->messageTexts();
            open = card->isVisible();
        });
        TfProdazhaAdd card;
        card.eSRC->setText(QStringLiteral("fRemember"));
        card.seID->setValue(id);
        seams::execDialog(&card);
        if (t.said) {
            ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
            EXPECT_TRUE(said[0].contains(QString::fromUtf8(t.said))) << said[0].toStdString();
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        }
        // The card stays open exactly when the save had something to say; a save without a message
        // closes it.
        EXPECT_EQ(open, t.said != nullptr);
        EXPECT_EQ(scalar(QStringLiteral("select ETAZH from PRODAZHA where ID=?"), {id}).toInt(), t.stored);
    }
}

} // namespace
