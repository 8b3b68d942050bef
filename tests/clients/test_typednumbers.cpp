// A number typed digit by digit into the client card, the card run by its
// exec() as the program runs it: the keys read nothing, the duplicates are
// looked up once the typing rests, "Сохранить" right after the last digit
// goes on a look-up made for the whole number, "Сохранить" after a look-up
// that failed makes it again, and a look-up made for numbers the fields no
// longer hold is never shown.
#include "app/checknote.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/clientcard.h"
#include "platform/datagrid.h"
#include "platform/dbbase.h"
#include "platform/dbmessage.h"
#include "platform/ibreader.h"
#include "support/db_fixture.h"
#include "support/modal.h"
#include "support/typed_numbers.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString kWhole = QStringLiteral("0671234560");
const QString kOther = QStringLiteral("0671234568");   // its last digit typed again as 8
const QString kThird = QStringLiteral("0671234569");

QList<int> Shown(const TfClient *card)
{
    QList<int> ids;
    for (int r = 0; r < card->mdDubl->rowCount(); ++r)
        ids << card->mdDubl->value(r, QStringLiteral("ID")).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class ClientCardNumbers : public DbTest {
protected:
    // The keys of a test come in one go, with no loop between them: a short
    // rest changes nothing of what is seen, and spares the waits.
    int rest = restcall::TypingMs;
    void SetUp() override
    {
        DbTest::SetUp();
        restcall::TypingMs = 20;
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Тот же', ?)"), {kWhole});
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (8, 'Другой', ?)"), {kOther});
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1000) from rdb$database"));
    }
    void TearDown() override
    {
        restcall::TypingMs = rest;
        DbTest::TearDown();
    }
    // A new client's card run by exec(); act types and clicks into it while
    // its loop runs.
    std::unique_ptr<TfClient> run(const std::function<void(TfClient *, RestCall *)> &act)
    {
        auto card = std::make_unique<TfClient>();
        card->ID->setValue(0);
        card->eSrcForm->setText(QStringLiteral("fClientOP"));
        RunModal(*ui, [&](QDialog *) { act(card.get(), NumbersCheckOf(card.get())); });
        seams::execDialog(card.get());
        return card;
    }
};

TEST_F(ClientCardNumbers, EachDigitStaysInItsFieldAndTheDatabaseIsAskedOnceTheTypingRests)
{
    int byKeys = -1, afterRest = -1;
    QString typed;
    QList<int> shown;
    run([&](TfClient *c, RestCall *check) {
        const int before = check->LookUps();
        QTest::keyClicks(c->tel5, kWhole);
        byKeys = check->LookUps() - before;
        typed = c->tel5->text();
        WaitForRest(check);
        afterRest = check->LookUps() - before;
        shown = Shown(c);
    });
    EXPECT_EQ(typed, kWhole);
    EXPECT_EQ(byKeys, 0);
    EXPECT_EQ(afterRest, 1);
    EXPECT_EQ(shown, QList<int>{7});
}

// "Сохранить" pressed before the typing has rested: the save has the
// duplicates of the whole number looked up, once.
TEST_F(ClientCardNumbers, ASaveRightAfterTheLastDigitGoesOnTheLookUpOfTheWholeNumber)
{
    int lookUps = -1;
    qint64 saved = 0;
    auto card = run([&](TfClient *c, RestCall *check) {
        QTest::keyClicks(c->fio, QStringLiteral("Ivan"));
        const int before = check->LookUps();
        QTest::keyClicks(c->Tel1, kWhole);
        QTest::mouseClick(c->bbSave, Qt::LeftButton);
        lookUps = check->LookUps() - before;
        saved = c->SavedId;
    });
    ASSERT_GT(saved, 0);
    EXPECT_EQ(scalar(QStringLiteral("select TEL1 from CLIENT where ID=?"), {saved}).toString(), kWhole);
    EXPECT_EQ(lookUps, 1);
    EXPECT_EQ(Shown(card.get()), QList<int>{7});
}

// A key that comes while the look-up waits on the database: what that
// look-up found belongs to the number before the key and is never shown;
// the number as it now stands is looked up once the typing rests again.
TEST_F(ClientCardNumbers, ALookUpForANumberNoLongerTypedIsNeverShown)
{
    QList<QList<int>> seen;
    QString typed;
    int lookUps = -1;
    run([&](TfClient *c, RestCall *check) {
        QObject::connect(c->mdDubl, &QAbstractItemModel::modelReset, c, [&seen, c] { seen << Shown(c); });
        check->AfterRead = [field = c->Tel2, keyed = false]() mutable {
            if (std::exchange(keyed, true))
                return;
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClick(field, Qt::Key_8);
        };
        const int first = check->LookUps();
        QTest::keyClicks(c->Tel2, kWhole);
        WaitForRest(check);
        check->AfterRead = nullptr;
        typed = c->Tel2->text();
        lookUps = check->LookUps() - first;
    });
    EXPECT_EQ(typed, kOther);
    EXPECT_EQ(lookUps, 2);
    for (const QList<int> &ids : seen)
        EXPECT_FALSE(ids.contains(7)) << "shown for a number no longer typed";
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), QList<int>{8});
}

// The database server does not answer while the agent types three numbers
// of existing clients into a new client's card: the card notes that they
// were not checked. "Сохранить" looks them up again, for the numbers as they
// stand: with the server back, the duplicates show and the note goes; with
// it still away, the note stays. The save goes on either way.
TEST_F(ClientCardNumbers, ASaveAfterAFailedLookUpMakesItAgain)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (9, 'Третий', ?)"), {kThird});
    const struct {
        const char *name;
        bool back;               // the server answers again before the save
        QList<int> shown;        // the duplicates the card shows after it
    } cases[] = {
        {"the server back", true, {7, 8, 9}},
        {"the server still away", false, {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        QString noteAway;
        bool noteAfter = false;
        int lookUps = -1;
        qint64 saved = 0;
        auto card = run([&](TfClient *c, RestCall *check) {
            QTest::keyClicks(c->fio, QStringLiteral("Ivan"));
            ibreader::SetReadGate([](const QSqlDatabase &) { throw DbError(kServerNotAnswering); });
            const auto answers = qScopeGuard([] { ibreader::SetReadGate({}); });
            QTest::keyClicks(c->Tel1, kWhole);
            QTest::keyClicks(c->Tel2, kOther);
            QTest::keyClicks(c->Tel3, kThird);
            WaitForRest(check);
            if (!c->lbDublFailed->isHidden())
                noteAway = c->lbDublFailed->text();
            if (k.back)
                ibreader::SetReadGate({});
            const int before = check->LookUps();
            QTest::mouseClick(c->bbSave, Qt::LeftButton);
            lookUps = check->LookUps() - before;
            noteAfter = !c->lbDublFailed->isHidden();
            saved = c->SavedId;
        });
        EXPECT_TRUE(noteAway.startsWith(QStringLiteral("Телефоны не проверены на дубли: Сервер базы данных не отвечает")))
            << noteAway.toStdString();
        EXPECT_EQ(lookUps, 1);
        EXPECT_EQ(noteAfter, !k.back);
        EXPECT_EQ(Shown(card.get()), k.shown);
        EXPECT_EQ(card->gbDublInfo->property("found").toBool(), k.back);
        ASSERT_GT(saved, 0);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT where TEL1=?"), {kWhole}).toInt(), 2);
        sql(QStringLiteral("delete from CLIENT where ID=?"), {saved});
    }
}
