// A number typed digit by digit into each kind of store card, the card run
// by its exec() as the program runs it: the keys read nothing, the
// duplicates are looked up once the typing rests, "Сохранить" right after
// the last digit goes on a look-up made for the whole number, "Сохранить"
// after a look-up that failed makes it again, and a look-up made for
// numbers the fields no longer hold is never shown.
#include "app/checknote.h"
#include "companion/cardengine.h"
#include "companion/storecards.h"
#include "platform/datagrid.h"
#include "platform/dbbase.h"
#include "platform/dbmessage.h"
#include "platform/ibreader.h"
#include "store_fixture.h"
#include "support/modal.h"
#include "support/typed_numbers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Every kind of store card: each has six numbers.
const char *const kKinds[] = {"kv",     "dom",        "uchastok", "dachi",  "office",     "sklad",
                              "pomeshenie", "magazin", "kabare",   "salon",  "avtoservice"};

// A number of its own for each kind (the office, warehouse and premises
// cards look into one another's tables), ending in 0.
QString Whole(int kind)
{
    return QStringLiteral("067123%1").arg(kind * 10, 4, 10, QLatin1Char('0'));
}
// The same number with its last digit typed again as 8.
QString Other(int kind)
{
    return Whole(kind).left(9) + QLatin1Char('8');
}

// The ids the card's duplicates list shows, in order.
QList<int> Shown(const TStoreCard *card)
{
    QList<int> ids;
    for (int r = 0; r < card->qdubl->rowCount(); ++r)
        ids << card->qdubl->value(r, QStringLiteral("ID")).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class StoreCardNumbers : public StoreTest {
protected:
    // The keys of a test come in one go, with no loop between them: a short
    // rest changes nothing of what is seen, and spares the waits.
    int rest = restcall::TypingMs;
    void SetUp() override
    {
        StoreTest::SetUp();
        restcall::TypingMs = 20;
    }
    void TearDown() override
    {
        restcall::TypingMs = rest;
        StoreTest::TearDown();
    }
    // A stored object of the table with the number as its first telephone.
    int stored(const char *table, const QString &number)
    {
        const int id = storeScalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
        storeSql(QStringLiteral("insert into %1 (ID, TEL1) values (?, ?)").arg(QString::fromLatin1(table).toUpper()),
                 {id, number});
        return id;
    }
    int count(const char *table, const QString &number)
    {
        return storeScalar(QStringLiteral("select count(*) from %1 where TEL1=?").arg(QString::fromLatin1(table).toUpper()),
                           {number})
            .toInt();
    }
    // A new card of the kind, run by exec(); act types and clicks into it
    // (its first number field) while its loop runs.
    std::unique_ptr<TStoreCard> run(const char *kind, const std::function<void(TStoreCard *, QLineEdit *)> &act)
    {
        std::unique_ptr<TStoreCard> card(store::NewCard(QString::fromLatin1(kind)));
        if (!card)
            return card;
        QLineEdit *field = card->get<QLineEdit>(card->D.telComps[0]);
        EXPECT_NE(field, nullptr);
        RunModal(*ui, [&](QDialog *) {
            if (field)
                act(card.get(), field);
        });
        seams::execDialog(card.get());
        return card;
    }
};

TEST_F(StoreCardNumbers, EachDigitStaysInItsFieldAndTheStoreIsAskedOnceTheTypingRests)
{
    for (int k = 0; k < int(std::size(kKinds)); ++k) {
        const char *kind = kKinds[k];
        const QString kWhole = Whole(k);
        SCOPED_TRACE(kind);
        const int same = stored(kind, kWhole);
        int byKeys = -1, afterRest = -1;
        QString typed;
        QList<int> shown;
        auto card = run(kind, [&](TStoreCard *c, QLineEdit *field) {
            RestCall *check = NumbersCheckOf(c);
            const int before = check->LookUps();
            QTest::keyClicks(field, kWhole);
            byKeys = check->LookUps() - before;
            typed = field->text();
            WaitForRest(check);
            afterRest = check->LookUps() - before;
            shown = Shown(c);
        });
        ASSERT_TRUE(card);
        EXPECT_EQ(typed, kWhole);
        EXPECT_EQ(byKeys, 0);
        EXPECT_EQ(afterRest, 1);
        EXPECT_EQ(shown, QList<int>{same});
    }
}

// "Сохранить" pressed before the typing has rested: the look-up of the whole
// number is made before the object is written (made after, it would list
// the object just saved as its own duplicate).
TEST_F(StoreCardNumbers, ASaveRightAfterTheLastDigitGoesOnTheLookUpOfTheWholeNumber)
{
    for (int k = 0; k < int(std::size(kKinds)); ++k) {
        const char *kind = kKinds[k];
        const QString kWhole = Whole(k);
        SCOPED_TRACE(kind);
        const int same = stored(kind, kWhole);
        int lookUps = -1;
        auto card = run(kind, [&](TStoreCard *c, QLineEdit *field) {
            RestCall *check = NumbersCheckOf(c);
            const int before = check->LookUps();
            QTest::keyClicks(field, kWhole);
            QTest::mouseClick(c->bbSave, Qt::LeftButton);
            lookUps = check->LookUps() - before;
        });
        ASSERT_TRUE(card);
        EXPECT_EQ(card->result(), QDialog::Accepted);
        EXPECT_EQ(count(kind, kWhole), 2);   // saved
        EXPECT_EQ(lookUps, 1);
        EXPECT_EQ(Shown(card.get()), QList<int>{same});
    }
}

// A key that comes while the look-up waits on the store: what that look-up
// found belongs to the number before the key and is never shown; the
// number as it now stands is looked up once the typing rests again.
TEST_F(StoreCardNumbers, ALookUpForANumberNoLongerTypedIsNeverShown)
{
    for (int k = 0; k < int(std::size(kKinds)); ++k) {
        const char *kind = kKinds[k];
        const QString kWhole = Whole(k), kOther = Other(k);
        SCOPED_TRACE(kind);
        const int before = stored(kind, kWhole);
        const int now = stored(kind, kOther);
        QList<QList<int>> seen;
        QString typed;
        int lookUps = -1;
        auto card = run(kind, [&](TStoreCard *c, QLineEdit *field) {
            RestCall *check = NumbersCheckOf(c);
            QObject::connect(c->qdubl, &QAbstractItemModel::modelReset, c, [&seen, c] { seen << Shown(c); });
            // The first look-up, for the whole number, waits on the store
            // while the agent types its last digit again.
            check->AfterRead = [field, keyed = false]() mutable {
                if (std::exchange(keyed, true))
                    return;
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClick(field, Qt::Key_8);
            };
            const int first = check->LookUps();
            QTest::keyClicks(field, kWhole);
            WaitForRest(check);
            check->AfterRead = nullptr;
            typed = field->text();
            lookUps = check->LookUps() - first;
        });
        ASSERT_TRUE(card);
        EXPECT_EQ(typed, kOther);
        EXPECT_EQ(lookUps, 2);
        for (const QList<int> &ids : seen)
            EXPECT_FALSE(ids.contains(before)) << "shown for a number no longer typed";
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), QList<int>{now});
    }
}

// The store does not answer while the agent types a number: the card notes
// that it was not checked. "Сохранить" looks it up again, before the object
// is written: with the store back, the duplicate shows and the note goes;
// with it still away, the note stays. The save goes on either way.
TEST_F(StoreCardNumbers, ASaveAfterAFailedLookUpMakesItAgain)
{
    const struct {
        const char *name;
        bool back;   // the store answers again before the save
    } cases[] = {{"the store back", true}, {"the store still away", false}};
    for (int k = 0; k < int(std::size(kKinds)); ++k) {
        const char *kind = kKinds[k];
        const QString kWhole = Whole(k);
        const int same = stored(kind, kWhole);
        for (const auto &way : cases) {
            SCOPED_TRACE(std::string(kind) + ", " + way.name);
            const int objects = count(kind, kWhole);
            QString noteAway;
            bool noteAfter = false;
            int bySave = -1;
            auto card = run(kind, [&](TStoreCard *c, QLineEdit *field) {
                RestCall *check = NumbersCheckOf(c);
                ibreader::SetReadGate([](const QSqlDatabase &) { throw DbError(kServerNotAnswering); });
                const auto answers = qScopeGuard([] { ibreader::SetReadGate({}); });
                QTest::keyClicks(field, kWhole);
                WaitForRest(check);
                if (!c->lbDublFailed->isHidden())
                    noteAway = c->lbDublFailed->text();
                if (way.back)
                    ibreader::SetReadGate({});
                const int before = check->LookUps();
                QTest::mouseClick(c->bbSave, Qt::LeftButton);
                bySave = check->LookUps() - before;
                noteAfter = !c->lbDublFailed->isHidden();
            });
            ASSERT_TRUE(card);
            EXPECT_TRUE(noteAway.startsWith(QStringLiteral("Телефоны не проверены на дубли: Сервер базы данных не отвечает")))
                << noteAway.toStdString();
            EXPECT_EQ(bySave, 1);
            EXPECT_EQ(noteAfter, !way.back);
            EXPECT_EQ(Shown(card.get()), way.back ? QList<int>{same} : QList<int>{});
            EXPECT_EQ(card->result(), QDialog::Accepted);
            EXPECT_EQ(count(kind, kWhole), objects + 1);   // saved
        }
    }
}
