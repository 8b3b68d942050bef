// A number typed digit by digit into a new own object's card (sale and
// rent), the card run by its exec() as the program runs it: the keys read
// nothing, the intermediaries and the objects that carry the number are
// looked up once the typing rests, "Сохранить" right after the last digit
// goes on a look-up made for the whole number, "Сохранить" after a look-up
// that failed makes it again, and a look-up made for numbers the fields no
// longer hold is never shown.
#include "app/dm000.h"
#include "app/globals.h"
#include "objects/owncards.h"
#include "platform/dbbase.h"
#include "platform/dbmessage.h"
#include "platform/ibreader.h"
#include "support/db_fixture.h"
#include "support/modal.h"
#include "support/typed_numbers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <utility>

namespace {

const QString kWhole = QStringLiteral("0671234560");
const QString kOther = QStringLiteral("0671234568");   // its last digit typed again as 8

struct Kind {
    const char *name;
    const char *table;
    std::function<TOwnObjectCard *()> make;
};
const Kind kKinds[] = {
    {"sale", "PRODAZHA", [] { return static_cast<TOwnObjectCard *>(new TfProdazhaAdd); }},
    {"rent", "ARENDA", [] { return static_cast<TOwnObjectCard *>(new TfArendaAdd); }},
};

// What the card shows of its numbers: the warning that objects carry them,
// and the first number red as an intermediary's.
QStringList Shown(const TOwnObjectCard *card)
{
    QStringList out;
    if (!card->lbAttention->isHidden())
        out << QStringLiteral("objects");
    if (card->Tel1->styleSheet().contains(QLatin1String("red")))
        out << QStringLiteral("intermediary");
    return out;
}

} // namespace

class OwnCardNumbers : public DbTest {
protected:
    // The keys of a test come in one go, with no loop between them: a short
    // rest changes nothing of what is seen, and spares the waits.
    int rest = restcall::TypingMs;
    void SetUp() override
    {
        DbTest::SetUp();
        restcall::TypingMs = 20;
        UserLogin = QStringLiteral("agent");
    }
    void TearDown() override
    {
        restcall::TypingMs = rest;
        UserLogin.clear();
        DbTest::TearDown();
    }
    // An object of the table with the number as its first telephone.
    void stored(const char *table, const QString &number)
    {
        sql(QStringLiteral("insert into %1 (ID, TEL1) values (gen_id(GEN_OBJ_ID, 1), ?)").arg(QLatin1String(table)), {number});
    }
    // How many objects of the table carry kWhole.
    int count(const char *table)
    {
        return scalar(QStringLiteral("select count(*) from %1 where TEL1=?").arg(QLatin1String(table)), {kWhole}).toInt();
    }
    // A new object's card of the kind run by exec(); act types and clicks
    // into it while its loop runs.
    std::unique_ptr<TOwnObjectCard> run(const Kind &kind, const std::function<void(TOwnObjectCard *, RestCall *)> &act)
    {
        std::unique_ptr<TOwnObjectCard> card(kind.make());
        RunModal(*ui, [&](QDialog *) { act(card.get(), NumbersCheckOf(card.get())); });
        seams::execDialog(card.get());
        return card;
    }
};

TEST_F(OwnCardNumbers, EachDigitStaysInItsFieldAndTheDatabaseIsAskedOnceTheTypingRests)
{
    sql(QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {kWhole});
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        stored(kind.table, kWhole);
        int byKeys = -1, afterRest = -1;
        QString typed;
        QStringList shown;
        run(kind, [&](TOwnObjectCard *c, RestCall *check) {
            const int before = check->LookUps();
            QTest::keyClicks(c->Tel1, kWhole);
            byKeys = check->LookUps() - before;
            typed = c->Tel1->text();
            WaitForRest(check);
            afterRest = check->LookUps() - before;
            shown = Shown(c);
        });
        EXPECT_EQ(typed, kWhole);
        EXPECT_EQ(byKeys, 0);
        EXPECT_EQ(afterRest, 1);
        EXPECT_EQ(shown, (QStringList{QStringLiteral("objects"), QStringLiteral("intermediary")}));
    }
}

// "Сохранить" pressed before the typing has rested: the number is looked up
// whole, once, before the object is written (made after, the object would
// no longer be a new one, and the warning would not be looked up).
TEST_F(OwnCardNumbers, ASaveRightAfterTheLastDigitGoesOnTheLookUpOfTheWholeNumber)
{
    sql(QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {kWhole});
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        stored(kind.table, kWhole);
        int lookUps = -1;
        auto card = run(kind, [&](TOwnObjectCard *c, RestCall *check) {
            const int before = check->LookUps();
            QTest::keyClicks(c->Tel1, kWhole);
            QTest::mouseClick(c->bbSave, Qt::LeftButton);
            lookUps = check->LookUps() - before;
        });
        EXPECT_EQ(card->result(), QDialog::Accepted);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1 where TEL1=?").arg(QLatin1String(kind.table)), {kWhole}).toInt(), 2);
        EXPECT_EQ(lookUps, 1);
        EXPECT_EQ(Shown(card.get()), (QStringList{QStringLiteral("objects"), QStringLiteral("intermediary")}));
    }
}

// A key that comes while the look-up waits on the database: what that
// look-up found (an intermediary's number) belongs to the number before the
// key and is never shown; the number as it now stands (an object's) is
// looked up once the typing rests again.
TEST_F(OwnCardNumbers, ALookUpForANumberNoLongerTypedIsNeverShown)
{
    sql(QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {kWhole});
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        stored(kind.table, kOther);
        QList<QStringList> seen;
        QString typed;
        int lookUps = -1;
        run(kind, [&](TOwnObjectCard *c, RestCall *check) {
            check->AfterRead = [field = c->Tel1, keyed = false]() mutable {
                if (std::exchange(keyed, true))
                    return;
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClick(field, Qt::Key_8);
            };
            const int first = check->LookUps();
            QTest::keyClicks(c->Tel1, kWhole);
            WaitForRest(check, [&] { seen << Shown(c); });
            check->AfterRead = nullptr;
            typed = c->Tel1->text();
            lookUps = check->LookUps() - first;
        });
        EXPECT_EQ(typed, kOther);
        EXPECT_EQ(lookUps, 2);
        for (const QStringList &s : seen)
            EXPECT_FALSE(s.contains(QStringLiteral("intermediary"))) << "shown for a number no longer typed";
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), QStringList{QStringLiteral("objects")});
    }
}

// The database server does not answer while the agent types a number: the
// look-up colours nothing. "Сохранить" looks it up again, before the object
// is written: with the server back, the warning and the intermediary's
// colour show; with it still away, nothing does. The save goes on either way.
TEST_F(OwnCardNumbers, ASaveAfterAFailedLookUpMakesItAgain)
{
    sql(QStringLiteral("insert into POSREDNIK (TEL) values (?)"), {kWhole});
    const struct {
        const char *name;
        bool back;   // the server answers again before the save
        QStringList shown;
    } cases[] = {
        {"the server back", true, {QStringLiteral("objects"), QStringLiteral("intermediary")}},
        {"the server still away", false, {}},
    };
    for (const Kind &kind : kKinds) {
        stored(kind.table, kWhole);
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + k.name);
            const int objects = count(kind.table);
            QStringList shownAway;
            int bySave = -1;
            auto card = run(kind, [&](TOwnObjectCard *c, RestCall *check) {
                ibreader::SetReadGate([](const QSqlDatabase &) { throw DbError(kServerNotAnswering); });
                const auto answers = qScopeGuard([] { ibreader::SetReadGate({}); });
                QTest::keyClicks(c->Tel1, kWhole);
                WaitForRest(check);
                shownAway = Shown(c);
                if (k.back)
                    ibreader::SetReadGate({});
                const int before = check->LookUps();
                QTest::mouseClick(c->bbSave, Qt::LeftButton);
                bySave = check->LookUps() - before;
            });
            EXPECT_EQ(shownAway, QStringList{});   // the look-up failed
            EXPECT_EQ(bySave, 1);
            EXPECT_EQ(Shown(card.get()), k.shown);
            EXPECT_EQ(card->result(), QDialog::Accepted);
            EXPECT_EQ(count(kind.table), objects + 1);   // saved
        }
    }
}
