// The phone check: its statements, the list and the matches it shows for a
// set of numbers, the marks, deletions and cards of its menus, and what it
// refuses (keys, links, short numbers).
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "objects/owncards.h"
#include "phones/phonechecksql.h"
#include "phones/proverkatel.h"
#include "platform/datagrid.h"
#include "platform/webview.h"
#include "support/db_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QUrlQuery>

#include <functional>

using namespace phonecheck;

namespace {

// Turns bound values into plain text, so that a statement's values can be compared with string
// literals whatever type each QVariant holds.
QStringList Strings(const QVariantList &values)
{
    QStringList out;
    for (const QVariant &v : values)
        out << v.toString();
    return out;
}

} // namespace

// Two tables without a database. Forms gives the spellings under which a number may be stored, and
// Clean gives what remains of a pasted number.
TEST(PhoneCheckRules, FormsOfANumber)
{
    struct Case { const char *number; QStringList forms; };
    // QStringList compares by position, so the number as given has to come first and its other
    // spelling second. An empty number gives no form at all, not one empty form, so an empty edit
    // adds nothing to a search.
    const Case cases[] = {
        {"79161234567", {"79161234567", "+79161234567"}},      // 11 without "+": plus form
        {"+79161234567", {"+79161234567", "79161234567"}},     // with "+": stripped form only
        {"+380501234567", {"+380501234567", "380501234567"}},  // 13 with "+": stripped form
        {"7916+234567", {"7916+234567", "7916234567"}},        // "+" inside, 11 long: stripped only
        {"0501234567", {"0501234567"}},                        // 10 characters: itself
        {"\t0501234567\r", {"0501234567"}},                     // control characters dropped
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Forms(QString::fromUtf8(c.number)), c.forms) << c.number;
    // Pasted numbers: every blank goes; brackets and dashes are read as the
    // own-object card's paste button reads them.
    const struct { const char *pasted, *clean; } pasted[] = {
        {" 7916 123 45 67 ", "79161234567"},
        {"7916\u00a0123\u00a045\u00a067", "79161234567"},
        {"8 (916) 123-45-67", "+79161234567"},
        {"+7 (916) 123-45-67", "+79161234567"},
        {"050-123-45-67", "0501234567"},
        {"12-34-56", "123456"},
        {"+79161234567", "+79161234567"},
    };
    // The brackets and dashes matter beyond being dropped: "8 (916) 123-45-67" has its leading 8
    // turned into +7, while "7916 123 45 67" only loses its blanks and gains no plus. The second
    // row holds non-breaking blanks, two bytes each in UTF-8, hence fromUtf8.
    for (const auto &c : pasted)
        EXPECT_EQ(Clean(QString::fromUtf8(c.pasted)), QString::fromUtf8(c.clean)) << c.pasted;
}

// Each builder returns SQL text together with the values to bind, or an empty statement when
// nothing it was given can be searched. Only that pair is examined here; no statement is run.
TEST(PhoneCheckRules, StatementsBindEveryNumberAndSkipWhatCannotMatch)
{
    // One list for several builders, each with its own rule. "12345" is too short for
    // advertisements but counts for own objects and intermediaries; the first number gets a plus
    // form everywhere except in the intermediaries' statement; the empty one is skipped by all of
    // them.
    const QStringList numbers{QStringLiteral("79161234567"), QStringLiteral("12345"), QStringLiteral(""), QStringLiteral("0501234567")};
    struct Case {
        const char *name;
        Statement st;
        QStringList values;   // each distinct value bound, in order of first use
        bool runs;
    };
    // The link carries a double quote and SQL words. It has to come back whole as a bound value,
    // and the quote check at the end of the loop would notice it in the text.
    const QString link = QStringLiteral("https://site/1\" or 1=1 --");
    // A table name cannot be a bound parameter and has to stand in the text, so an unknown name
    // must give an empty statement. In the clients row "+3805012345678" has 14 characters and is
    // left out, while its stripped form of 13 still fits and is bound.
    const Case cases[] = {
        // Advertisements: numbers from 6 characters on, the link whenever given.
        {"ads", AdStatement(numbers, link), {"79161234567", "+79161234567", "0501234567", link}, true},
        // A first number of 1-5 characters no longer breaks the statement.
        {"ads short first", AdStatement({QStringLiteral("12345")}, QString()), {}, false},
        {"ads link only", AdStatement({QString(), QStringLiteral("0501234567")}, link), {"0501234567", link}, true},
        // Own objects: any non-empty number; the link from 6 characters on.
        {"rent", OwnStatement(QStringLiteral("ARENDA"), numbers, link),
         {"79161234567", "+79161234567", "12345", "0501234567", link}, true},
        {"sale short link", OwnStatement(QStringLiteral("PRODAZHA"), {QStringLiteral("1")}, QStringLiteral("abc")), {"1"}, true},
        {"unknown table", OwnStatement(QStringLiteral("INET; drop table x"), numbers, link), {}, false},
        // Clients: only with a first number; numbers longer than the column are left out.
        {"clients", ClientStatement({QStringLiteral("79161234567"), QStringLiteral("+3805012345678")}),
         {"79161234567", "+79161234567", "3805012345678"}, true},
        {"clients without first", ClientStatement({QString(), QStringLiteral("0501234567")}), {}, false},
        // Intermediaries: the numbers as they stand.
        {"intermediaries", IntermediaryStatement(numbers), {"79161234567", "12345", "0501234567"}, true},
        {"intermediaries without first", IntermediaryStatement({QString(), QStringLiteral("0501234567")}), {}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(!c.st.empty(), c.runs) << c.name;
        // A value may be bound more than once, so repeats are folded in order of first use before
        // the comparison. The order is part of what is checked.
        QStringList distinct;
        for (const QString &v : Strings(c.st.values))
            if (!distinct.contains(v))
                distinct << v;
        EXPECT_EQ(distinct, c.values) << c.name;
        // Counted against all values, repeats included: one placeholder more or less than the
        // values would make the statement fail or shift every later value.
        EXPECT_EQ(c.st.sql.count(QLatin1Char('?')), c.st.values.size()) << c.name;
        // Only fixed text: no literal of a value.
        EXPECT_FALSE(c.st.sql.contains(QLatin1Char('\'')) || c.st.sql.contains(QLatin1Char('"'))) << c.name;
    }
    // The limits of starting a search: one character in the first number is enough, a second
    // number alone is not, and a link counts from 6 characters, so "http:" with 5 fails and
    // "http:/" with 6 passes.
    EXPECT_TRUE(SearchRuns({QStringLiteral("1")}, QString()));
    EXPECT_FALSE(SearchRuns({QString(), QStringLiteral("0501234567")}, QStringLiteral("http:")));
    EXPECT_TRUE(SearchRuns({QString()}, QStringLiteral("http:/")));
}

TEST(PhoneCheckRules, ListFieldsColoursAndLinks)
{
    // The second argument wins when both are 1. Two nulls give a dash, but values that are present
    // and not 1, such as 2 and 0, give an empty text.
    EXPECT_EQ(OpCode(1, 1), QStringLiteral("Пр"));
    EXPECT_EQ(OpCode(1, QVariant()), QStringLiteral("Ар"));
    EXPECT_EQ(OpCode(QVariant(), QVariant()), QStringLiteral("-"));
    EXPECT_EQ(OpCode(2, 0), QString());
    // The result has three values. 1 comes from the file names in the first argument; 2 needs an
    // empty first argument and "1" in the second. The last row shows that a first argument too
    // short to count still prevents the 2.
    EXPECT_EQ(IsFoto(QStringLiteral("a.jpg;b.jpg"), QString()), 1);
    EXPECT_EQ(IsFoto(QStringLiteral("a.jpg"), QStringLiteral("2")), 0);
    EXPECT_EQ(IsFoto(QString(), QStringLiteral("1")), 2);
    EXPECT_EQ(IsFoto(QStringLiteral("x"), QStringLiteral("1")), 0);   // one character is no address

    // Taken once and passed to AgeColor, so that the age does not drift while the table is worked
    // through.
    const QDateTime now = QDateTime::currentDateTime();
    struct Age { int minutes; QColor colour; };
    // Upper bounds belong to the younger colour: 90 minutes is still red and 91 green, 180 green
    // and 181 yellow, 1440 still pale and 1441 without any colour.
    const Age ages[] = {{0, QColor(255, 0, 0)}, {90, QColor(255, 0, 0)}, {91, QColor(0, 128, 0)},
                        {180, QColor(0, 128, 0)}, {181, QColor(255, 255, 0)}, {361, QColor(255, 255, 221)},
                        {1440, QColor(255, 255, 221)}, {1441, QColor()}};
    // The 5 extra seconds put each time just past its full minute. An age of 90 minutes and 5
    // seconds must still be red, so a started minute does not count.
    for (const Age &a : ages)
        EXPECT_EQ(AgeColor(now.addSecs(-60 * a.minutes - 5), now), a.colour) << a.minutes;
    // A missing date gives an invalid QColor, which stands for "no colour", and not the colour of
    // a very old or a fresh entry.
    EXPECT_FALSE(AgeColor(QDateTime(), now).isValid());
    EXPECT_EQ(OpColor(QStringLiteral("Пр")), QColor(102, 193, 138));
    EXPECT_EQ(OpColor(QStringLiteral("Ар")), QColor(168, 91, 166));
    EXPECT_EQ(OpColor(QStringLiteral("-")), QColor(0, 128, 192));
    EXPECT_FALSE(OpColor(QString()).isValid());

    // Each area brings its own unit, and zeros leave no text such as "0м2" behind.
    EXPECT_EQ(SaleArea(65, 6), QStringLiteral("65м2 6сот."));
    EXPECT_EQ(SaleArea(0, 0), QString());

    // Refused are other schemes, an address without a scheme, an empty text and a scheme without a
    // host. Blanks around a good address, as in the next check, do no harm.
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "olx.ua/1", "", "http://"})
        EXPECT_FALSE(OpenableLink(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(OpenableLink(QStringLiteral(" https://www.olx.ua/obyavlenie/1.html ")));
    // Both addresses have a query. The one made of a bare word counts as a search string; the one
    // with a name and a value does not.
    EXPECT_TRUE(SearchStringLink(QStringLiteral("site.ua?kvartira")));
    EXPECT_FALSE(SearchStringLink(QStringLiteral("site.ua?id=5")));

    // The values contain "+" and "&" on purpose. Left unescaped, "050&x=1" would cut TEL2 down to
    // "050" and add a parameter x, which the last check of this group rules out.
    const QUrl cloud(CloudUrl(QStringLiteral("http://srv"), QStringLiteral("A&B"), QStringLiteral("1.0"),
                              {QStringLiteral("+79161234567"), QStringLiteral("050&x=1")}));
    const QUrlQuery q(cloud);
    EXPECT_EQ(cloud.path(), QStringLiteral("/inet_info/agentstvo/s.php"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("SNUM"), QUrl::FullyDecoded), QStringLiteral("A&B"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("TEL1"), QUrl::FullyDecoded), QStringLiteral("+79161234567"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("TEL2"), QUrl::FullyDecoded), QStringLiteral("050&x=1"));
    EXPECT_FALSE(q.hasQueryItem(QStringLiteral("x")));

    // The result is optional so that a caller can tell "no number" from 0. Blanks around the
    // digits are accepted, but "2.5" is refused and not cut to 2.
    EXPECT_EQ(WholeNumber(QStringLiteral(" 3 ")), 3);
    EXPECT_FALSE(WholeNumber(QStringLiteral("2.5")).has_value());
    EXPECT_FALSE(WholeNumber(QString()).has_value());
}

namespace {

// Adds the main form and the window under test to the database fixture. The helpers write rows
// straight into the tables and read the window's lists back. Rows have to be in place before
// open() is given numbers, because opening already searches.
class PhoneCheck : public DbTest {
protected:
    // The window is created without a reference to the main form, so the global has to point to
    // this one before a test opens any window.
    void SetUp() override
    {
        DbTest::SetUp();
        MainForm = main = new TMainForm;
    }
    // The window goes first, while the main form and the database still exist. Deleting a null
    // pointer does nothing, so a test may delete the window itself, but it must then set w to
    // nullptr or the window would be deleted twice.
    void TearDown() override
    {
        delete w;
        w = nullptr;
        delete main;
        main = nullptr;
        MainForm = nullptr;
        DbTest::TearDown();
    }

    // Inserts an advertisement with defaults that `more` replaces by column name; a key that is
    // not read here, such as CENA, has no effect. The list may hold fewer than four numbers.
    // DATEINP lies id seconds back, so a higher id is an older entry: 103 is two seconds older
    // than 101.
    void ad(int id, const QStringList &tels, const QVariantMap &more = {})
    {
        sql(QStringLiteral("insert into INET (ID, MSG, TEL1, TEL2, TEL3, TEL4, DATEINP, AR, PR, PL, RAYON, KOMNAT, "
                           "ULICA, CENA, VALUTA, ISOK, LINK, S, SUCH, F) values (?,?,?,?,?,?,?,?,?,'кв',?,?,?,?,?,?,?,?,?,?)"),
            {id, QStringLiteral("Объявление %1").arg(id), tels.value(0), tels.value(1), tels.value(2), tels.value(3),
             QDateTime::currentDateTime().addSecs(-id), more.value(QStringLiteral("AR"), 0),
             more.value(QStringLiteral("PR"), 1), more.value(QStringLiteral("RAYON"), QStringLiteral("Центр")),
             more.value(QStringLiteral("KOMNAT"), QStringLiteral("2")), QStringLiteral("Садовая"), 50000,
             QStringLiteral("дол"), more.contains(QStringLiteral("ISOK")) ? more.value(QStringLiteral("ISOK")) : QVariant(0),
             more.value(QStringLiteral("LINK"), QStringLiteral("https://www.olx.ua/obyavlenie/%1.html").arg(id)),
             more.value(QStringLiteral("S"), QStringLiteral("45")), more.value(QStringLiteral("SUCH")),
             more.value(QStringLiteral("F"), QStringLiteral("0"))});
    }
    // Inserts an own object. The table name is joined into the text because it cannot be bound, so
    // callers pass fixed names only. An idInet of 0 means no source advertisement and is stored as
    // null.
    void own(const char *table, int id, const QStringList &tels, int idInet = 0)
    {
        sql(QStringLiteral("insert into ") + QLatin1String(table)
                + QStringLiteral(" (ID, TEL1, TEL2, TEL3, IDINET, GOROD, ULICA, CENA, VALUTA) values (?,?,?,?,?,'Киев','Садовая',1000,'дол')"),
            {id, tels.value(0), tels.value(1), tels.value(2), idInet ? QVariant(idInet) : QVariant()});
    }
    // Puts an object into the basket of client 1. The id may be that of an advertisement or of an
    // own object; the row does not tell them apart.
    void basket(int objId)
    {
        sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID) values (gen_id(GEN_CLIENT_BASKET_ID, 1), 1, ?)"), {objId});
    }
    int count(const QString &text, const QVariantList &values = {}) { return scalar(text, values).toInt(); }

    // The numbers and the link are filled in before show(), because showing the window runs the
    // search on what it finds there. At most four numbers fit the edits. The pointer is
    // overwritten, so an earlier window has to be deleted first.
    TfProverkaTel *open(const QStringList &numbers, const QString &link = {})
    {
        w = new TfProverkaTel;
        fProverkaTel = w;
        QLineEdit *edits[] = {w->eTel, w->eTel2, w->eTel3, w->eTel4};
        for (int i = 0; i < numbers.size(); ++i)
            edits[i]->setText(numbers.at(i));
        w->eLNK->setText(link);
        w->show();
        return w;
    }
    // Sorted, so that the tests depend on which advertisements are found and not on the order of
    // the list.
    QList<qint64> adIds() const
    {
        QList<qint64> ids;
        for (int r = 0; r < w->qInet->rowCount(); ++r)
            ids << w->qInet->value(r, QStringLiteral("ID")).toLongLong();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Gives "kind id" for each match in the order of the list. Unlike adIds() it does not sort, so
    // comparing the whole result also fixes the order of the kinds.
    QStringList matches() const
    {
        QStringList out;
        for (int r = 0; r < w->mtMyObj->rowCount(); ++r)
            out << w->mtMyObj->value(r, QStringLiteral("ARPR")).toString() + QLatin1Char(' ')
                    + w->mtMyObj->value(r, QStringLiteral("ID")).toString();
        return out;
    }
    // Makes the first match of a kind the current row, on which the menu handlers then act. When
    // there is none it returns false and leaves the current row alone, so callers assert the
    // result before going on.
    bool atMatch(const QString &kind)
    {
        for (int r = 0; r < w->mtMyObj->rowCount(); ++r)
            if (w->mtMyObj->value(r, QStringLiteral("ARPR")).toString() == kind) {
                w->dxDBGridMyObj->setCurrentRow(r);
                return true;
            }
        return false;
    }

    TMainForm *main = nullptr;
    // Owned by the fixture, and null while no window is open.
    TfProverkaTel *w = nullptr;
};

} // namespace

TEST_F(PhoneCheck, FindsAdvertisementsAndMatchesInEveryForm)
{
    // The searched number is stored with the plus in 101, and without it and in the second column
    // in 102. Advertisement 103 and sale object 6 have other numbers and must stay out of the
    // first search.
    ad(101, {QStringLiteral("+79161234567")});
    ad(102, {QStringLiteral("0001112233"), QStringLiteral("79161234567")});
    ad(103, {QStringLiteral("0501234567")});
    own("ARENDA", 5, {QString(), QString(), QStringLiteral("+79161234567")});
    own("PRODAZHA", 6, {QStringLiteral("0509999999")});
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL6, GOROD, KOMM1) values (5, 'Иван', '79161234567', 'Киев', 'ищет')"));
    sql(QStringLiteral("insert into POSREDNIK (TEL, KOMM) values ('79161234567', 'агентство')"));
    sql(QStringLiteral("insert into POSREDNIK (TEL, KOMM) values ('+79161234567', 'агентство')"));

    open({});
    EXPECT_EQ(w->qInet->rowCount(), 0);
    w->eTel->setText(QStringLiteral("7916 123 45 67"));
    QTest::keyClick(w->eTel, Qt::Key_Return);   // Enter runs the search
    // The blanks set by the test are gone from the edit itself after the search, not only from the
    // values that were searched.
    EXPECT_EQ(w->eTel->text(), QStringLiteral("79161234567"));
    EXPECT_EQ(adIds(), (QList<qint64>{101, 102}));
    // Two rows in POSREDNIK, one for each spelling, give a single match. Its 9090 also appears in
    // tests with other numbers, so it does not identify a row.
    EXPECT_EQ(matches(), (QStringList{QStringLiteral("Аренда 5"), QStringLiteral("Клиент 5"), QStringLiteral("Посредник 9090")}));
    // The rent object and the client share id 5: each match has its own key.
    ASSERT_TRUE(atMatch(QStringLiteral("Клиент")));
    ASSERT_NE(w->CurrentMatch(), nullptr);
    EXPECT_EQ(w->CurrentMatch()->kind, QStringLiteral("Клиент"));
    // Matches of different kinds share the grid's columns: for a client the district column shows
    // the name.
    EXPECT_EQ(w->dxDBGridMyObj->cellText(w->dxDBGridMyObj->currentRow(), QStringLiteral("colRAYON")), QStringLiteral("Иван"));
    ASSERT_TRUE(atMatch(QStringLiteral("Посредник")));
    EXPECT_FALSE(w->CurrentMatch()->gorod.isEmpty());   // the date it was listed
    // an intermediary has no rooms and no price: empty cells, not "0"
    for (const char *column : {"colKOMNAT", "colCENA"})
        EXPECT_EQ(w->dxDBGridMyObj->cellText(w->dxDBGridMyObj->currentRow(), QString::fromLatin1(column)), QString()) << column;

    // A second search keeps the matches as they are; a changed number empties both lists.
    w->sbPoiskClick();
    // A repeated search has to replace the matches; adding to them would give 6.
    EXPECT_EQ(matches().size(), 3);
    EXPECT_EQ(w->qInet->rowCount(), 2);
    // The lists are emptied by the edit alone, before any new search, so they cannot show results
    // for a number that is no longer there. The next search then finds sale object 6 through the
    // second number.
    w->eTel2->setText(QStringLiteral("0509999999"));
    EXPECT_EQ(w->qInet->rowCount(), 0);
    EXPECT_EQ(w->mtMyObj->rowCount(), 0);
    w->sbPoiskClick();
    EXPECT_TRUE(matches().contains(QStringLiteral("Продажа 6")));

    // Through the link alone: the advertisement with that link; no clients.
    delete w;
    w = nullptr;
    // ad() gave 103 a default link that ends in its id, and this is that link. The client search
    // needs a first number, so the client of the first part does not appear.
    open({}, QStringLiteral("https://www.olx.ua/obyavlenie/103.html"));
    EXPECT_EQ(adIds(), QList<qint64>{103});
    EXPECT_TRUE(matches().isEmpty());
}

TEST_F(PhoneCheck, ShortOrMissingFirstNumberRaisesNoError)
{
    ad(103, {QStringLiteral("0501234567")});
    // The first number has 5 characters, one short of the limit for advertisements. It is left out
    // of that statement, and the second number still has to find 103.
    open({QStringLiteral("12345"), QStringLiteral("0501234567")});
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(adIds(), QList<qint64>{103});
    delete w;
    w = nullptr;
    // No first number, a link and a further number: both count.
    open({QString(), QStringLiteral("0501234567")}, QStringLiteral("https://elsewhere/1"));
    EXPECT_TRUE(ui->messages.isEmpty());
    // No advertisement has this link, so 103 can only have come from the second number.
    EXPECT_EQ(adIds(), QList<qint64>{103});
    delete w;
    w = nullptr;
    // No first number and no link: nothing is searched; opening says
    // nothing, the button says what to type.
    open({QString(), QStringLiteral("0501234567")});
    // A closed dataset shows that no search was run; an empty but open one would mean a search
    // without results.
    EXPECT_FALSE(w->qInet->isOpen());
    EXPECT_TRUE(ui->messages.isEmpty());
    w->sbPoisk->click();
    EXPECT_FALSE(w->qInet->isOpen());
    EXPECT_EQ(ui->messageTexts(),
              QStringList{QStringLiteral("Введите номер телефона (не менее 6 цифр) или ссылку объявления.")});
}

// The advertisement items act on the current advertisement and the marks for
// all on the list: each is enabled only while it has something to act on.
TEST_F(PhoneCheck, AdvertisementItemsFollowTheList)
{
    ad(301, {QStringLiteral("0501112233")});
    open({});
    const QList<QAction *> rowItems = {w->N1, w->N11, w->N7, w->nGetPhotoInet, w->N9, w->N8, w->N10, w->N19, w->N13};
    const QList<QAction *> allItems = {w->N16, w->N17, w->N18, w->N20};
    // The steps run in order in one window, and each starts from what the step before left behind,
    // so they cannot be reordered or run alone.
    struct Step { const char *what; std::function<void()> act; bool row, any; };
    const Step steps[] = {
        {"opened without numbers", [] {}, false, false},
        {"a number with an advertisement", [&] { w->eTel->setText(QStringLiteral("0501112233")); w->sbPoiskClick(); }, true, true},
        {"the number edited", [&] { w->eTel->setText(QStringLiteral("050111223")); }, false, false},
        {"a number without advertisements", [&] { w->eTel->setText(QStringLiteral("0509999999")); w->sbPoiskClick(); }, false, false},
    };
    for (const Step &s : steps) {
        // The third step only removes the last digit and does not search. The items still have to
        // be disabled at once, because the edit has already emptied the list.
        s.act();
        for (QAction *a : rowItems)
            EXPECT_EQ(a->isEnabled(), s.row) << s.what << ' ' << a->objectName().toStdString();
        for (QAction *a : allItems)
            EXPECT_EQ(a->isEnabled(), s.any) << s.what << ' ' << a->objectName().toStdString();
    }
}

TEST_F(PhoneCheck, KeyFilterOfTheNumbers)
{
    open({});
    // Only the letter is refused, with one message; the keys after it still arrive. Backspace then
    // takes the plus away.
    QTest::keyClicks(w->eTel, QStringLiteral("05a0+"));
    EXPECT_EQ(w->eTel->text(), QStringLiteral("050+"));
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("В телефоне доступны только символы +0123456789")});
    QTest::keyClick(w->eTel, Qt::Key_Backspace);
    QTest::keyClick(w->eTel, Qt::Key_Left);
    EXPECT_EQ(w->eTel->text(), QStringLiteral("050"));
    // Still the one message from the letter: editing and cursor keys have to pass the filter
    // without being taken for wrong characters.
    EXPECT_EQ(ui->messages.size(), 1);
    QTest::keyClick(w->eTel, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// A number pasted as it is written elsewhere is cleaned as it is pasted, not
// cut at the edit's limit first; typing still stops at 15 characters.
TEST_F(PhoneCheck, PastedNumbersAreCleanedBeforeTheLimit)
{
    ad(601, {QStringLiteral("+79161234567")});
    ad(602, {QStringLiteral("0935325268")});
    open({});
    // The edit's own context menu (it pops up and stays), its paste item chosen.
    auto menuPaste = [this] {
        // A context menu opened this way does not block, so the test can go on and find it as the
        // active popup.
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->eTel->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w->eTel, &e);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // ASSERT_NE leaves only the lambda and not the test. The comparison of the edit's text
        // after the paste runs in either case.
        ASSERT_NE(menu, nullptr);
        // The item that carries the paste shortcut.
        const QString key = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        // Looked up by the shortcut after the tab, because the words of the item depend on the
        // language.
        QAction *paste = nullptr;
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->text().endsWith(QLatin1Char('\t') + key))
                paste = a;
        ASSERT_NE(paste, nullptr);
        EXPECT_TRUE(paste->isEnabled());
        paste->trigger();
        menu->close();
    };
    // "+38 (093) 532-52-68" has 19 characters. Cut at 15 it would be "+38 (093) 532-5" and the
    // last digits would be lost, so cleaning has to come first. The last row pastes the same text
    // through the menu, which must give the same result as the shortcut.
    const struct {
        const char *clipboard, *shown;
        qint64 ad;
        bool byMenu;
    } cases[] = {
        {"8 (916) 123-45-67", "+79161234567", 601, false},
        {"+38 (093) 532-52-68", "0935325268", 602, false},
        {"Звоните: +7 916 123-45-67, Ирина\n", "+79161234567", 601, false},
        {"+38 (093) 532-52-68", "0935325268", 602, true},
    };
    for (const auto &c : cases) {
        w->eTel->clear();
        QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        w->eTel->setFocus();
        if (c.byMenu)
            menuPaste();
        else
            QTest::keyClick(w->eTel, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(w->eTel->text(), QString::fromUtf8(c.shown)) << c.clipboard;
        // Searching after each paste shows that the cleaned number also finds the stored one.
        QTest::keyClick(w->eTel, Qt::Key_Return);
        EXPECT_EQ(adIds(), QList<qint64>{c.ad}) << c.clipboard;
    }
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();

    // Text that is not taken leaves the edit as it was, and the window says
    // why: no number in it, more than one number, or a number that does not
    // fit beside the one already there.
    const struct {
        const char *clipboard;
        bool whole;          // the paste replaces the edit's text (else it is added at the end)
        const char *said;    // the start of the message
    } refused[] = {
        {"Ирина, риелтор", true, "Вставленный текст не является номером телефона."},
        {"+38 (093) 532-52-68, +38 (067) 111-22-33", true, "Вставленный текст длиннее номера телефона"},
        {"3805012345678901234", true, "Вставленный текст длиннее номера телефона"},
        {"+38 (093) 532-52-68", false, "В поле уже есть номер: вместе со вставленным"},
        {"0671112233", false, "В поле уже есть номер: вместе со вставленным"},
    };
    // For the last two rows the cursor stands at the end of the 10 digits already there. Another
    // 10 would make 20, over the limit of 15, although each number fits alone.
    for (const auto &c : refused) {
        ui->messages.clear();
        w->eTel->setText(QStringLiteral("0501234567"));
        QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        QApplication::setActiveWindow(w);
        w->eTel->setFocus();
        if (c.whole)
            w->eTel->selectAll();
        else
            w->eTel->end(false);
        QTest::keyClick(w->eTel, Qt::Key_V, Qt::ControlModifier);
        // Lets anything queued by the paste run first, so that a delayed message is counted, and a
        // second one would be noticed.
        QCoreApplication::processEvents();
        // In the rows that select everything, a refused paste must not delete the selection
        // either.
        EXPECT_EQ(w->eTel->text(), QStringLiteral("0501234567")) << c.clipboard;
        ASSERT_EQ(ui->messages.size(), 1) << c.clipboard;
        EXPECT_TRUE(ui->messages[0].text.startsWith(QString::fromUtf8(c.said)))
            << c.clipboard << ": " << ui->messages[0].text.toStdString();
    }

    // A caller's text that is no number stays as the caller wrote it; Enter
    // in it searches and says nothing about pasting.
    ui->messages.clear();
    // setText() is not a paste, so neither the cleaning nor its messages apply.
    w->eTel2->setText(QStringLiteral("Ирина"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(w->eTel2->text(), QStringLiteral("Ирина"));
    w->eTel->setText(QStringLiteral("0935325268"));
    w->eTel2->setFocus();
    QTest::keyClick(w->eTel2, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join(QStringLiteral("; ")).toStdString();
    // The text in the second edit does not stop the search: the number in the first one still
    // finds 602.
    EXPECT_EQ(adIds(), QList<qint64>{602});

    // Typing stops at 15 characters.
    w->eTel->clear();
    QTest::keyClicks(w->eTel, QStringLiteral("12345678901234567"));
    EXPECT_EQ(w->eTel->text(), QStringLiteral("123456789012345"));
}

TEST_F(PhoneCheck, MarksOnOneAndOnAll)
{
    // Three starting values, 0, 2 and null, show which rows a mark for all may touch.
    ad(201, {QStringLiteral("0501112233")}, {{QStringLiteral("ISOK"), 0}});
    ad(202, {QStringLiteral("0501112233")}, {{QStringLiteral("ISOK"), 2}});
    sql(QStringLiteral("insert into INET (ID, TEL1, DATEINP, ISOK) values (203, '0501112233', current_timestamp, null)"));
    // Reads the table and not the list, so the checks see what was stored.
    auto isok = [&](int id) { return scalar(QStringLiteral("select isok from inet where id=?"), {id}); };
    open({QStringLiteral("0501112233")});
    ASSERT_EQ(w->qInet->rowCount(), 3);
    ProverkaTelChanged = false;
    w->N16Click();
    EXPECT_TRUE(ProverkaTelChanged);
    // Only the 0 becomes 1. The 2 stays, and so does the null, so a mark already set is not
    // overwritten. N20Click in contrast puts the 2 back to 0 as well.
    EXPECT_EQ(isok(201).toInt(), 1);
    EXPECT_EQ(isok(202).toInt(), 2);
    EXPECT_TRUE(isok(203).isNull());
    w->N20Click();
    EXPECT_EQ(isok(201).toInt(), 0);
    EXPECT_EQ(isok(202).toInt(), 0);

    // One advertisement: the current one, and nothing without one.
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 202));
    w->N19Click();
    EXPECT_EQ(isok(202).toInt(), 7);
    // Storing the mark must not move the list to another row, or the next action would hit a
    // different advertisement.
    EXPECT_EQ(w->CurrentAdId(), 202);
    // With an empty list, both the handler for one and the handler for all must do nothing: no
    // change flag and no message.
    w->eTel->setText(QStringLiteral("0000000000"));
    w->sbPoiskClick();
    ASSERT_EQ(w->qInet->rowCount(), 0);
    ProverkaTelChanged = false;
    w->N9Click();
    w->N16Click();
    EXPECT_FALSE(ProverkaTelChanged);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(PhoneCheck, DeletingAnAdvertisementAndItsOwnObjects)
{
    // Both rounds differ only in the answer to the second question. They use the same ids, so the
    // tables are emptied at the start of each.
    for (const bool keepRent : {false, true}) {
        sql(QStringLiteral("delete from inet"));
        sql(QStringLiteral("delete from arenda"));
        sql(QStringLiteral("delete from client_basket"));
        ad(500, {QStringLiteral("0507770000")}, {{QStringLiteral("AR"), 1}, {QStringLiteral("PR"), 0}});
        // Object 77 shares the number and names advertisement 500 in IDINET. Both get a basket
        // row, so the checks can tell whose basket entry was removed.
        own("ARENDA", 77, {QStringLiteral("0507770000")}, 500);
        basket(500);
        basket(77);
        open({QStringLiteral("0507770000")});
        ASSERT_EQ(matches(), QStringList{QStringLiteral("Аренда 77")});
        // Answers are used up in the order of the boxes: the first deletes the advertisement, the
        // second decides about the rent object.
        ui->answers = {QMessageBox::Yes, keepRent ? QMessageBox::No : QMessageBox::Yes};
        w->N13Click();
        EXPECT_EQ(ui->messageTexts(),
                  (QStringList{QStringLiteral("Удалить объявление?"),
                               QStringLiteral("Данный объект есть в Мои объекты - АРЕНДА. Удалить из Мои объекты - АРЕНДА?")}));
        EXPECT_EQ(count(QStringLiteral("select count(*) from inet where id=500")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from client_basket where obj_id=500")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from arenda where id=77")), keepRent ? 1 : 0) << keepRent;
        // The basket row of 77 shares the fate of its object, while that of the advertisement goes
        // in both rounds.
        EXPECT_EQ(count(QStringLiteral("select count(*) from client_basket where obj_id=77")), keepRent ? 1 : 0) << keepRent;
        // The matches are brought up to date by the deletion itself; no new search is run here.
        EXPECT_EQ(matches().size(), keepRent ? 1 : 0);
        EXPECT_EQ(w->qInet->rowCount(), 0);
        // The next round compares the complete list of messages, so those of this round must not
        // remain.
        ui->messages.clear();
        delete w;
        w = nullptr;
    }
    // No: nothing goes.
    ad(501, {QStringLiteral("0507770001")});
    open({QStringLiteral("0507770001")});
    // One answer is enough, because a refusal ends the deletion before anything else is asked.
    ui->answers = {QMessageBox::No};
    w->N13Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from inet where id=501")), 1);
}

TEST_F(PhoneCheck, MatchesOpenAndOnlyOwnObjectsAreDeleted)
{
    own("PRODAZHA", 61, {QStringLiteral("0501110000")});
    basket(61);
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (62, 'Петр', '0501110000')"));
    sql(QStringLiteral("insert into POSREDNIK (TEL) values ('0501110000')"));
    open({QStringLiteral("0501110000")});
    ASSERT_EQ(matches().size(), 3);

    // A null dialog name means that opening this kind of match shows no window.
    struct Case { const char *kind; const char *dialog; };
    const Case cases[] = {{"Продажа", "fProdazhaAdd"}, {"Клиент", "fClient"}, {"Посредник", nullptr}};
    for (const Case &c : cases) {
        ui->dialogNames.clear();
        ASSERT_TRUE(atMatch(QString::fromUtf8(c.kind)));
        w->N6Click();
        EXPECT_EQ(ui->dialogNames, c.dialog ? QStringList{QString::fromLatin1(c.dialog)} : QStringList()) << c.kind;
    }
    // A client or an intermediary is not deleted from here: nothing is asked.
    ui->messages.clear();
    ASSERT_TRUE(atMatch(QStringLiteral("Клиент")));
    w->N14Click();
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_EQ(matches().size(), 3);
    ASSERT_TRUE(atMatch(QStringLiteral("Продажа")));
    ui->answers = {QMessageBox::Yes};
    w->N14Click();
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Удалить объект из мои объекты?")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from prodazha where id=61")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from client_basket where obj_id=61")), 0);
    // Only the deleted object leaves the list. The client and the intermediary with the same
    // number stay, in their order.
    EXPECT_EQ(matches(), (QStringList{QStringLiteral("Клиент 62"), QStringLiteral("Посредник 9090")}));
}

// Where no program opens web pages, each link of the window says so.
TEST_F(PhoneCheck, ALinkNothingOpensIsSaid)
{
    ad(311, {QStringLiteral("0503331111")}, {{QStringLiteral("LINK"), QStringLiteral("https://doska.example/311.html")}});
    // The lower-case table name works because unquoted SQL names ignore case. own() takes no link,
    // so the update that follows sets it.
    own("prodazha", 312, {QStringLiteral("0503331111")});
    sql(QStringLiteral("update prodazha set link='https://doska.example/312.html' where id=312"));
    open({QStringLiteral("0503331111")});
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 311));
    ASSERT_TRUE(atMatch(QStringLiteral("Продажа")));
    // Makes each attempt to open a page report failure, which is the condition all three cases
    // need.
    ui->externalResult = false;
    const struct {
        const char *name;
        std::function<void()> act;
        const char *link;
    } cases[] = {
        {"Открыть оригинал", [&] { w->N1Click(); }, "https://doska.example/311.html"},
        {"Открыть Web-страницу оригинал", [&] { w->Web1Click(); }, "https://doska.example/312.html"},
        {"the history's link", [&] { emit w->dxDBHyperLinkEdit1->linkActivated(QStringLiteral("https://doska.example/9.html")); },
         "https://doska.example/9.html"},
    };
    for (const auto &c : cases) {
        ui->messages.clear();
        ui->external.clear();
        c.act();
        // One attempt and one message for each link: a failure is neither tried again nor reported
        // twice.
        ASSERT_EQ(ui->external.size(), 1) << c.name;
        ASSERT_EQ(ui->messages.size(), 1) << c.name;
        EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Не удалось открыть страницу ") + QString::fromUtf8(c.link)))
            << c.name << ": " << ui->messages[0].text.toStdString();
    }
}

TEST_F(PhoneCheck, LinksOpenOnlyOverTheWeb)
{
    // Three links that must be treated differently: a local file, the default web address, and a
    // search string on an advertisement that also has F set to "1".
    ad(301, {QStringLiteral("0503330000")}, {{QStringLiteral("LINK"), QStringLiteral("file:///etc/passwd")}});
    ad(302, {QStringLiteral("0503330000")});
    ad(303, {QStringLiteral("0503330000")}, {{QStringLiteral("LINK"), QStringLiteral("site.ua?kvartira")}, {QStringLiteral("F"), QStringLiteral("1")}});
    open({QStringLiteral("0503330000")});
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 301));
    w->N1Click();
    // The file link never reaches the program that opens pages; the user is told that there is no
    // link.
    EXPECT_TRUE(ui->external.isEmpty());
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Объявление без ссылки."));
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 302));
    w->N1Click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external[0].target, QStringLiteral("https://www.olx.ua/obyavlenie/302.html"));

    // The photo item shows only for advertisements with photographs on the site.
    w->dxDBGridInetContextPopup();
    EXPECT_FALSE(w->nGetPhotoInet->isVisible());
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 303));
    // The handler decides the visibility for the current row, so it has to be called again after
    // each change of row.
    w->dxDBGridInetContextPopup();
    EXPECT_TRUE(w->nGetPhotoInet->isVisible());
    w->nGetPhotoInetClick();
    // Being visible is not enough for the photo item: the link of 303 is a search string, so the
    // handler refuses it and names it.
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Объявление без ссылки и без фото с сайта: site.ua?kvartira"));
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 302));
    w->nGetPhotoInetClick();
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fFotoMsg"));
    w->N11Click();
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fMsgCard"));
}

TEST_F(PhoneCheck, OwnObjectFromTheAdvertisement)
{
    // Set before the card is opened, because the card is expected to show this city.
    UserCity = QStringLiteral("Киев");
    ad(401, {QStringLiteral("0504440000")}, {{QStringLiteral("AR"), 1}, {QStringLiteral("PR"), 0}, {QStringLiteral("KOMNAT"), QStringLiteral("2.")}});
    ad(402, {QStringLiteral("0504440000")}, {{QStringLiteral("KOMNAT"), QStringLiteral("3")}, {QStringLiteral("SUCH"), QStringLiteral("6")}, {QStringLiteral("RAYON"), QStringLiteral("Буча~Ирпень")}});
    // Object 90 has a different number and is tied to 402 only through IDINET. The refusal below
    // therefore rests on that reference and not on the telephone.
    own("PRODAZHA", 90, {QStringLiteral("0509990000")}, 402);
    open({QStringLiteral("0504440000")});
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 402));
    w->N7Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Объявление уже в базе \"Продажа\""));
    EXPECT_TRUE(ui->dialogNames.isEmpty());

    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), 401));
    // Starts at -1, a value the check does not expect, so the 0 compared later proves that the
    // card was read.
    int komnat = -1;
    QString tel, gorod, tag;
    // Runs while the card is open. The values are copied into locals there, because the card may
    // no longer exist once N7Click() returns.
    ui->dialogs << [&](QDialog *d) {
        auto *c = qobject_cast<TfArendaAdd *>(d);
        EXPECT_NE(c, nullptr);
        if (c) {
            komnat = c->komnat->value();
            tel = c->Tel1->text();
            gorod = c->gorod->text();
            tag = c->eSRC->text();
            EXPECT_EQ(c->IDINET->value(), 401);
            EXPECT_EQ(c->s->value(), 45);
        }
        return 0;
    };
    w->N7Click();
    EXPECT_EQ(ui->dialogNames.last(), QStringLiteral("fArendaAdd"));
    EXPECT_EQ(komnat, 0);   // "2." is no whole number: left unset
    EXPECT_EQ(tel, QStringLiteral("0504440000"));
    EXPECT_EQ(gorod, QStringLiteral("Киев"));
    EXPECT_EQ(tag, QStringLiteral("fProverkaTel"));
}

TEST_F(PhoneCheck, NumbersGoOnTheIntermediariesList)
{
    open({QStringLiteral("0505550000"), QStringLiteral("0505550001")});
    ui->answers = {QMessageBox::Yes};
    w->SpeedButton1Click();
    // The text ends in two blanks: all four edits are joined with a blank between them, and the
    // last two are empty.
    EXPECT_EQ(ui->messageTexts(), (QStringList{QStringLiteral("Добавить в базу посредников телефоны: 0505550000 0505550001  "),
                                               QStringLiteral("Телефоны добавлены в \"посредники\"")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from posrednik where tel in ('0505550000','0505550001')")), 2);
    EXPECT_EQ(main->mTelPosrAdd.Lines, (QStringList{QStringLiteral("0505550000"), QStringLiteral("0505550001")}));
    ui->messages.clear();
    ui->answers = {QMessageBox::Yes};
    // The same numbers again: nothing is added to the table, and the main form's list stays at two
    // entries.
    w->SpeedButton1Click();
    EXPECT_EQ(ui->messageTexts().last(), QStringLiteral("Эти телефоны уже есть в базе \"посредников\"."));
    EXPECT_EQ(main->mTelPosrAdd.Lines.size(), 2);
}

// "Добавить в посредники" without a number says what the search says
// without one: nothing is asked, listed or remembered for the service.
TEST_F(PhoneCheck, IntermediariesWithoutANumberSayWhatToType)
{
    // Compared with the count at the end, so the test does not rely on the table being empty at
    // the start.
    const int listed = count(QStringLiteral("select count(*) from posrednik"));
    const struct {
        const char *what;
        QStringList numbers;
        QString link;
    } cases[] = {
        {"four empty numbers", {}, {}},
        {"blanks only", {QStringLiteral("  "), QString(), QStringLiteral(" ")}, {}},
        {"a link but no number", {}, QStringLiteral("https://www.olx.ua/obyavlenie/1.html")},
    };
    for (const auto &c : cases) {
        open({}, c.link);
        // The numbers are set after opening, so the edits hold their blanks when the button is
        // clicked.
        QLineEdit *edits[] = {w->eTel, w->eTel2, w->eTel3, w->eTel4};
        for (int i = 0; i < c.numbers.size(); ++i)
            edits[i]->setText(c.numbers.at(i));
        ui->messages.clear();
        ui->answers = {QMessageBox::Yes};   // a question would be answered "Да"
        w->SpeedButton1->click();
        // The answer must remain unused; clearing it keeps it from answering a box in the next
        // case.
        ui->answers.clear();
        EXPECT_EQ(ui->messageTexts(),
                  QStringList{QStringLiteral("Введите номер телефона (не менее 6 цифр) или ссылку объявления.")})
            << c.what;
        ASSERT_EQ(ui->messages.size(), 1) << c.what;
        EXPECT_EQ(ui->messages.first().kind, seams::BoxKind::Info) << c.what;
        EXPECT_TRUE(ui->dialogNames.isEmpty()) << c.what;
        delete w;
        w = nullptr;
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from posrednik")), listed);
    EXPECT_TRUE(main->mTelPosrAdd.Lines.isEmpty());
}

TEST_F(PhoneCheck, TabsAndTheCloudPage)
{
    // The address and the agency's code are set before the window opens, since the cloud page's
    // address is built from them.
    ServerUrl = QStringLiteral("http://127.0.0.1:1");
    SNUM = QStringLiteral("A1B2");
    open({QStringLiteral("+79161234567")});
    // Without the companion program there is no "Таво" tab.
    QStringList tabs;
    for (int i = 0; i < w->PageControl1->count(); ++i)
        tabs << w->PageControl1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Загруженные"), QStringLiteral("Полная история"), QStringLiteral("Жалобы")}));
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tbLocal);

    // Choosing the tab is what loads the page. Exactly one call afterwards also shows that opening
    // the window did not load it already.
    w->pcMyObj->setCurrentWidget(w->tsOblako);
    ASSERT_EQ(ui->external.size(), 1);   // no browser engine here: the desktop's browser shows it
    const QUrl url(ui->external[0].target);
    EXPECT_EQ(url.path(), QStringLiteral("/inet_info/agentstvo/s.php"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("TEL1"), QUrl::FullyDecoded), QStringLiteral("+79161234567"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("SNUM")), QStringLiteral("A1B2"));
    // The page view keeps the address even though the page is shown outside the window.
    EXPECT_EQ(w->wbOblako->url(), url);
}
