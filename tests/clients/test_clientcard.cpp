// The client card and the requirement editor, driven as an agent drives
// them: saving, duplicates, the key rule, the basket page and requirements.
#include "app/dm000.h"
#include "app/globals.h"
#include "clients/basketedit.h"
#include "clients/clientcard.h"
#include "clients/clientop.h"
#include "clients/clientpodbor.h"
#include "clients/clientreq.h"
#include "listings/adcard.h"
#include "listings/adwindows.h"
#include "objects/owncards.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/rest.h"
#include "platform/stepcontrols.h"
#include "support/colleague.h"
#include "app/cardrow.h"
#include "app/checknote.h"
#include "support/db_fixture.h"
#include "support/held_keys.h"
#include "support/modal.h"
#include "support/typed_numbers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

// Tests build a card through card() or take the one the program opens, drive its fields and slots
// directly, and read the outcome back from the database with scalar(). A window the card opens is
// answered by a handler put in ui->dialogs beforehand, a question by an entry in ui->answers, and
// boxes collect in ui->messages. The card under test is held in c, which TearDown deletes, so a
// test that deletes it midway must set c back to null before going on.
class ClientCard : public DbTest {
protected:
    // Owned by the fixture. card() overwrites it without deleting the old card, so a test that
    // needs a second card deletes the first one itself.
    TfClient *c = nullptr;
    void SetUp() override
    {
        DbTest::SetUp();
        // Moves the object id generator 1000 on, so the ids the program draws from it stay clear
        // of the small ids the tests insert by hand, and a drawn id can be told by being above
        // 1000.
        scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1000) from rdb$database"));
    }
    void TearDown() override
    {
        // The card goes before the base fixture is torn down. Deleting null does nothing, so tests
        // that used no card, or have already deleted it, pass through here too.
        delete c;
        c = nullptr;
        delete fClientOP;
        // A callback may hold a reference to a test's local variable, as the demand browser test
        // does with its counter, so it must not outlive the test.
        adwindows::clearCallbacks(QStringLiteral("fInfoAnalizSpros"));
        // A global that a test may have set; cleared so the next test does not save under that
        // login.
        UserLogin.clear();
        DbTest::TearDown();
    }
    // The id and the source window's name are set before show(), so the card already knows its
    // client when it appears. An id of 0 gives a card for a new client, and a non-zero id one for
    // a stored client. The returned pointer is the same as c and is not the caller's to delete.
    TfClient *card(qint64 id, const QString &src = QStringLiteral("fClientOP"))
    {
        c = new TfClient;
        c->ID->setValue(int(id));
        c->eSrcForm->setText(src);
        c->show();
        return c;
    }
};

TEST_F(ClientCard, NewClientFromTheRegisterIsFoundByItsId)
{
    UserLogin = QStringLiteral("agent");
    // An older client with the same name and number.
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (5, 'Тест', '0501112233', 0)"));
    // Not deleted in the test: the pointer goes into fClientOP, which TearDown deletes.
    auto *reg = new TfClientOP;
    fClientOP = reg;
    reg->show();
    qint64 saved = 0;
    // Queued before BitBtn4Click, because that call returns only after the card it opens has been
    // dealt with. The captured locals are alive for that whole time.
    ui->dialogs << [&](QDialog *d) {
        auto *k = qobject_cast<TfClient *>(d);
        // ASSERT macros return without a value and so do not compile in a lambda that returns int.
        // Hence the pair of an EXPECT and an early return, here and in the other handlers of this
        // form.
        EXPECT_NE(k, nullptr);
        if (!k)
            return 0;
        k->show();
        EXPECT_EQ(k->PageControl1->count(), 1);   // a new client has only its contacts
        k->fio->setText(QStringLiteral("Тест"));
        k->Tel1->setText(QStringLiteral("0501112233"));
        k->zakazchik->setChecked(true);
        k->bbSaveClick();
        // Copied out of the card, so the checks after BitBtn4Click do not have to touch the card
        // again.
        saved = k->SavedId;
        // saved, the new client stays open with its requirements and basket
        EXPECT_TRUE(k->isVisible());
        EXPECT_EQ(k->ID->value(), saved);
        EXPECT_EQ(k->PageControl1->count(), 3);
        k->PageControl1->setCurrentWidget(k->tsOrders);
        EXPECT_TRUE(k->bbAdd->isEnabled());
        k->bbClose->click();   // closed, it counts as saved
        return k->result();
    };
    reg->BitBtn4Click();
    // The id has to come from the generator moved on in SetUp. The checks below all use it as
    // their key, so the test stops here if the save gave none.
    ASSERT_GT(saved, 1000);
    // Two rows now share the name and the number, and the id alone tells them apart. If the
    // register looked for the saved client by name or number it could land on client 5, which the
    // last check rules out.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select ZAKAZCHIK from CLIENT where ID=?"), {saved}).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select USERLOGIN from CLIENT where ID=?"), {saved}).toString(), QStringLiteral("agent"));
    // The save time cannot be known exactly, so two minutes either way are allowed. qAbs covers a
    // database clock slightly ahead of the program's as well as one behind it.
    EXPECT_LT(qAbs(scalar(QStringLiteral("select DATEINP from CLIENT where ID=?"), {saved}).toDateTime().secsTo(
                  QDateTime::currentDateTime())),
              120);
    EXPECT_EQ(reg->CurrentId(), saved);
}

TEST_F(ClientCard, EmptyNameOrNumberWritesNothingAndErrorsKeepTheCardOpen)
{
    card(0);
    // Name and number are both blank here, but this save complains of the name alone. The second
    // save, with the name filled in, gets as far as the number. Two saves therefore give two
    // messages in this order.
    c->bbSaveClick();
    c->fio->setText(QStringLiteral("Без номера"));
    c->bbSaveClick();
    EXPECT_TRUE(c->isVisible());
    // What is missing is said, one field at a time.
    EXPECT_EQ(ui->messageTexts(), (QStringList{QStringLiteral("Введите имя клиента."), QStringLiteral("Введите телефон клиента.")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 0);
    // Emptied so that the two refusals above cannot satisfy the later check that a failed save
    // left a message.
    ui->messages.clear();

    // Quotes are stored exactly.
    c->fio->setText(QStringLiteral("О\"Нил 'Мэри'"));
    c->Tel1->setText(QStringLiteral("0501112233"));
    c->komm1->setText(QStringLiteral("50% \"срочно\""));
    c->bbSaveClick();
    // Read without a condition, which works because this save made the first and so far the sole
    // client.
    EXPECT_EQ(scalar(QStringLiteral("select FIO from CLIENT")).toString(), QStringLiteral("О\"Нил 'Мэри'"));
    EXPECT_EQ(scalar(QStringLiteral("select KOMM1 from CLIENT")).toString(), QStringLiteral("50% \"срочно\""));
    delete c;
    c = nullptr;

    // A database error is shown and the card stays open.
    dm1->ExecDDL(QStringLiteral("ALTER TABLE CLIENT ADD CONSTRAINT CLIENT_NO_ERR CHECK (FIO <> 'Ошибка')"));
    card(0);
    // The one name the new constraint refuses. The client saved earlier has another name, so the
    // constraint can be added to the filled table, and the card's own checks pass this name,
    // leaving the refusal to the database.
    c->fio->setText(QStringLiteral("Ошибка"));
    c->Tel1->setText(QStringLiteral("0501112233"));
    c->bbSaveClick();
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().kind, seams::BoxKind::Error);
    EXPECT_TRUE(c->isVisible());
    // Still the one client with quotes in the name; the refused one left no row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT")).toInt(), 1);
}

TEST_F(ClientCard, DuplicatesWhileTyping)
{
    // The same number sits in a different field of each row: TEL2 of the rental, TEL1 of client 7
    // and TEL3 of client 8. A check that compared just one field would miss some of them.
    sql(QStringLiteral("insert into ARENDA (ID, DATEINP, PLANIROVKA, ULICA, DOM, CENA, VALUTA, TEL2, KONTAKT) "
                       "values (200, current_timestamp, 'кв', 'Лесная', '5', 700, 'дол', '0671234567', 'Пётр')"));
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, KOMM1) values (7, 'Сам', '0671234567', 'я')"));
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL3, KOMM1) values (8, 'Другой', '0671234567', 'он')"));
    card(7);
    // The card's own client is never listed; the other one and the object are.
    ASSERT_EQ(c->mdDubl->rowCount(), 2);
    // The value is in blue, green, red order, so 0x8080FF is full red with green and blue at 80: a
    // light red background that tells the agent duplicates were found.
    EXPECT_EQ(c->gbDublInfo->palette().color(QPalette::Window), ColorFromBgr(0x8080FF));
    delete c;
    c = nullptr;

    // A new client has no stored row to leave out, so the same number now gives three entries,
    // where the card of client 7 gave two.
    card(0);
    QTest::keyClicks(c->tel5, QStringLiteral("06712"));
    // The check runs once the typing has rested, not at each key. Without the wait the zero rows
    // below would prove nothing, as the list is empty before a check too.
    WaitForRest(c->NumbersCheck);
    EXPECT_EQ(c->mdDubl->rowCount(), 0);   // five digits search nothing
    EXPECT_FALSE(c->gbDublInfo->property("found").toBool());
    // The keys are added to what the field holds: 06712 and 34567 make 0671234567, the number
    // stored in all three rows.
    QTest::keyClicks(c->tel5, QStringLiteral("34567"));
    WaitForRest(c->NumbersCheck);
    ASSERT_EQ(c->mdDubl->rowCount(), 3);
    int rent = -1;
    // The order of the list is not part of what is tested, so the rental is looked up by its kind
    // in P1.
    for (int r = 0; r < 3; ++r)
        if (c->mdDubl->value(r, QStringLiteral("P1")).toString() == QStringLiteral("аренда"))
            rent = r;
    // Stops the test if no rental was found, so that row -1 is not read below.
    ASSERT_GE(rent, 0);
    EXPECT_EQ(c->mdDubl->value(rent, QStringLiteral("P2")).toString(), QStringLiteral("Пётр"));
    // Built from several columns of the rental: the layout, then street and house, then the price
    // with its currency set directly after it, so 700 and 'дол' become "ц.700дол".
    EXPECT_EQ(c->mdDubl->value(rent, QStringLiteral("P3")).toString(), QStringLiteral("кв, Лесная 5, ц.700дол"));
    EXPECT_EQ(c->gbDublInfo->palette().color(QPalette::Window), ColorFromBgr(0x8080FF));
}

// The database goes away while the agent types numbers into an open card:
// the duplicates check made once the typing rests says so in the card and
// not in a box (a box takes the keys typed after it), and every character
// typed stays in its field. Once a check works again the note goes.
TEST_F(ClientCard, NumbersTypedWhileTheDatabaseIsAwayAreKeptAndTheFailureSaidOnce)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (8, 'Другой', '0671234567')"));
    // The id of the program's own connection. It has to be asked for over that connection, and
    // before it is lost, since the colleague names it to cut it off.
    const qint64 attachment = scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    // Works on a separate connection, so it can end the program's connection and carry on itself.
    Colleague colleague(dm1->inData);
    QStringList typed;
    int boxesWhileTyping = -1;
    // Both flags start at the value that fails its check, as do the empty list of typed texts and
    // the count of -1 duplicates. If the handler never ran, the test could not pass on untouched
    // variables.
    bool noteWhileAway = false, noteAfter = true;
    QString note, hint;
    int duplicatesAfter = -1;
    ui->dialogs << [&](QDialog *d) {
        auto *k = qobject_cast<TfClient *>(d);
        EXPECT_NE(k, nullptr);
        if (!k)
            return 0;
        k->show();
        QTest::keyClicks(k->Tel1, QStringLiteral("050"));
        // The connection is lost: every statement on it fails from here on.
        colleague.sql(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID=?"), {attachment});
        // The number is split around the loss: 050 went in before it and 1112233 goes in after it.
        // The field must end up with 0501112233, with no key lost at the moment the connection
        // went.
        QTest::keyClicks(k->Tel1, QStringLiteral("1112233"));
        QTest::keyClicks(k->Tel2, QStringLiteral("+380671234567"));
        WaitForRest(k->NumbersCheck);
        typed = QStringList{k->Tel1->text(), k->Tel2->text()};
        // Counted before the connection is opened again, so it covers just the time the database
        // was away.
        boxesWhileTyping = int(ui->messages.size());
        noteWhileAway = k->lbDublFailed->isVisible();
        note = k->lbDublFailed->text();
        hint = k->lbDublFailed->toolTip();
        // Connected again: the next change is checked and the note goes.
        dm1->Open(LocalDatabaseFile());
        // This is the number of client 8, so a check that really reached the database lists one
        // duplicate. The change also starts the new check; reopening the connection is not relied
        // on to do so.
        QTest::keyClicks(k->tel4, QStringLiteral("0671234567"));
        WaitForRest(k->NumbersCheck);
        noteAfter = k->lbDublFailed->isVisible();
        duplicatesAfter = k->mdDubl->rowCount();
        return 0;
    };
    // Opens the card the way the program does, with id 0 for a new client. The call comes back
    // after the queued handler has run, which is why the recorded values can be checked from here
    // on.
    clients::OpenClientCard(nullptr, 0, QString());
    EXPECT_EQ(typed, (QStringList{QStringLiteral("0501112233"), QStringLiteral("+380671234567")}));
    EXPECT_LE(boxesWhileTyping, 1) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(noteWhileAway);
    // In the program's words; the engine's text only in the hint, for support.
    EXPECT_TRUE(note.startsWith("Телефоны не проверены на дубли: Потеряна связь с базой данных")) << note.toStdString();
    // The expected wording is purely Cyrillic, so a single Latin letter would mean the engine's
    // own text had slipped into the note.
    EXPECT_FALSE(note.contains(QRegularExpression("[A-Za-z]"))) << note.toStdString();
    EXPECT_TRUE(hint.contains("Текст ошибки для службы поддержки:")) << hint.toStdString();
    EXPECT_FALSE(noteAfter);
    EXPECT_EQ(duplicatesAfter, 1);
}

TEST_F(ClientCard, NumbersTakeOnlyDigitsAndPlus)
{
    card(0);
    QTest::keyClicks(c->Tel1, QStringLiteral("050"));
    // The letter is refused and the digits before it stay. The one message counted below belongs
    // to this key, as the three digits gave none.
    QTest::keyClick(c->Tel1, Qt::Key_A);
    EXPECT_EQ(c->Tel1->text(), QStringLiteral("050"));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("В телефоне доступны только символы +0123456789"));
    // Pasted text obeys the same rule.
    c->Tel2->insert(QStringLiteral("+38 (050) 111"));
    c->Tel2->textEdited(c->Tel2->text());
    // The space and the brackets are dropped, and the plus and the digits keep their order, so
    // "+38 (050) 111" becomes +38050111. Four characters were removed, yet the message count goes
    // up by just one, from 1 to 2.
    EXPECT_EQ(c->Tel2->text(), QStringLiteral("+38050111"));
    EXPECT_EQ(ui->messages.size(), 2);
    QTest::keyClicks(c->Tel3, QStringLiteral("+380"));
    EXPECT_EQ(c->Tel3->text(), QStringLiteral("+380"));
    // A plus typed by hand is allowed, so the count stays where the paste left it.
    EXPECT_EQ(ui->messages.size(), 2);
}

TEST_F(ClientCard, ContactsReadOnlyByConstant19OnAnotherWorkstation)
{
    // TEL2 is left null and EMAIL is an empty string. The test needs both kinds of blank, because
    // the lock falls on contacts that already hold something.
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, EMAIL) values (7, 'Иван', '0501112233', '')"));
    // Constant 19 with the value '1' turns the ban on. It is in force for both cards below, so
    // what differs between them is the workstation alone.
    sql(QStringLiteral("insert into const (id, n, zn) values (19, 'Запрет изменять контакты', '1')"));
    card(7);
    EXPECT_FALSE(c->fio->isReadOnly());   // the database's own machine
    delete c;
    c = nullptr;
    // Kept to be put back at the end, because ProgramPath is a global that later tests use as
    // well.
    const QString home = ProgramPath;
    QTemporaryDir other;
    // Pointing the program at an empty folder elsewhere makes it look like a workstation that does
    // not hold the database. The slash is added because file names are joined straight onto this
    // path.
    ProgramPath = other.path() + QLatin1Char('/');
    card(7);
    EXPECT_TRUE(c->fio->isReadOnly());
    EXPECT_TRUE(c->Tel1->isReadOnly());
    // A blank contact can still be filled in: Tel2 was null and the email empty, and both stay
    // open, while the filled name and first number are locked.
    EXPECT_FALSE(c->Tel2->isReadOnly());
    EXPECT_FALSE(c->email->isReadOnly());
    delete c;
    c = nullptr;
    // Reached even when a check above fails, since the checks are EXPECT and not ASSERT. An ASSERT
    // before this line could leave the changed path to the tests that follow.
    ProgramPath = home;
}

TEST_F(ClientCard, SavingFromTheDemandBrowserMarksItsAdvertisement)
{
    int marked = 0;
    // Registered under the same window name that the card is given as its source on the next line.
    // The save finds the callback by that name, so the two strings must agree.
    adwindows::setCallback(QStringLiteral("fInfoAnalizSpros"), QStringLiteral("N11Click"), [&] { ++marked; });
    card(0, QStringLiteral("fInfoAnalizSpros"));
    c->fio->setText(QStringLiteral("Из спроса"));
    c->Tel1->setText(QStringLiteral("0501112233"));
    c->bbSaveClick();
    // One save must mark the advertisement exactly once, so a second call would fail here just as
    // a missing one would.
    EXPECT_EQ(marked, 1);
}

// Advertisements kept in the basket open as their cards, each kind its own.
TEST_F(ClientCard, BasketOpensAdvertisementCards)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Иван', '0501112233')"));
    // The ids tie three things together: object 401 gets basket entry 1 and object 402 gets entry
    // 2, each by taking 400 off. The last field says whether the card opened must be a
    // TfMsgCardBK.
    const struct {
        const char *table;
        int id;
        bool noCommission;
    } cases[] = {{"INET", 401, false}, {"INET_BK", 402, true}};
    for (const auto &k : cases) {
        // A table name cannot be passed as a bound value, so it is put into the text; it comes
        // from the fixed list above. The id stays a bound value.
        sql(QStringLiteral("insert into %1 (ID, PR, AR, PL, KOMNAT, CENA, VALUTA, DATEINP, MSG, TEL1) values "
                           "(?, 1, 0, 'кв', '2', 50000, 'дол', current_timestamp, 'объявление', '0671112233')")
                .arg(QLatin1String(k.table)),
            {k.id});
        // The entry is given the object's id and no table name, so the card has to work out from
        // the id which table the object is in.
        sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP) values (?, 7, ?, current_timestamp)"),
            {k.id - 400, k.id});
    }
    card(7);
    c->PageControl1->setCurrentWidget(c->tsBasket);
    ASSERT_EQ(c->qBasket->rowCount(), 2);
    for (const auto &k : cases) {
        // N1Click acts on the grid's current row, so the entry is made current first. It is looked
        // up by its id, as the order of the rows is not assumed.
        c->dxDBGridBasket->setCurrentRow(c->qBasket->locate(QStringLiteral("ID"), k.id - 400));
        // The checks inside the handler run only if a window opens. Without this flag a click that
        // opened nothing would pass unnoticed.
        bool seen = false;
        ui->dialogs << [&](QDialog *d) {
            auto *ad = qobject_cast<TAdCard *>(d);
            EXPECT_NE(ad, nullptr) << k.table;
            if (ad) {
                seen = true;
                EXPECT_EQ(ad->id->value(), k.id);
                // TfMsgCardBK passes as a TAdCard too, so the cast above succeeds for both kinds.
                // This second cast separates them: it must be null for INET and not null for
                // INET_BK.
                EXPECT_EQ(qobject_cast<TfMsgCardBK *>(d) != nullptr, k.noCommission) << k.table;
            }
            return 0;
        };
        c->N1Click();
        EXPECT_TRUE(seen) << k.table;
    }
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(ClientCard, BasketPage)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Иван', '0501112233')"));
    sql(QStringLiteral("insert into PRODAZHA (ID, DATEINP, PLANIROVKA, KOMNAT, GOROD, RAYON, ULICA, DOM, CENA, VALUTA, "
                       "ETAZH, ETAZHNOST, S1, UCHASTOK, TEL1, TEL2, KONTAKT, KOMM) values (300, current_timestamp, 'кв', 2, "
                       "'Киев', 'Оболонь', 'Героев Днепра', '12', 58000, 'дол', '3', '9', 54, 0, '0505556677', '', 'Олег', "
                       "'светлая')"));
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) values "
                       "(1, 7, 300, current_timestamp, 'показ', 'в субботу')"));
    // No object has the id 999. The entry must still be listed, with its own note and object id,
    // while whatever would come from the object stays blank.
    sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) values "
                       "(2, 7, 999, current_timestamp, '', 'удалён')"));
    card(7);
    c->PageControl1->setCurrentWidget(c->tsBasket);
    ASSERT_EQ(c->qBasket->rowCount(), 2);
    const int own = c->qBasket->locate(QStringLiteral("ID"), 1);
    const int gone = c->qBasket->locate(QStringLiteral("ID"), 2);
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("tbl")).toString(), QStringLiteral("PRODAZHA"));
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("AR_PR")).toString(), QStringLiteral("Продажа"));
    // Two columns in one cell: floor '3' and number of floors '9' give 3/9.
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("ETAZH")).toString(), QStringLiteral("3/9"));
    // The two spaces at the end are part of the expected value, though TEL2 is empty. Trimming the
    // text would break this check.
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("TEL")).toString(), QStringLiteral("0505556677  "));
    // Two notes meet in a basket row: komm is the object's own, here 'светлая', and KOMMBASKET is
    // the one kept in the basket entry, here 'в субботу'.
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("komm")).toString(), QStringLiteral("светлая"));
    // An entry starts out marked for printing; N7 takes the mark off further down.
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("PRINT")).toInt(), 1);
    EXPECT_EQ(c->BasketValue(gone, QStringLiteral("KOMMBASKET")).toString(), QStringLiteral("удалён"));
    EXPECT_EQ(c->BasketValue(gone, QStringLiteral("OBJ_ID")).toInt(), 999);
    EXPECT_TRUE(c->BasketValue(gone, QStringLiteral("tbl")).toString().isEmpty());
    EXPECT_TRUE(c->BasketValue(gone, QStringLiteral("RAYON")).toString().isEmpty());

    // The missing object opens nothing; the sale object opens its card.
    c->dxDBGridBasket->setCurrentRow(gone);
    c->N1Click();
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    c->dxDBGridBasket->setCurrentRow(own);
    ui->dialogs << [](QDialog *d) {
        auto *p = qobject_cast<TfProdazhaAdd *>(d);
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->seID->value(), 300);
            EXPECT_EQ(p->eSRC->text(), QStringLiteral("fClient"));
        }
        return 0;
    };
    c->N1Click();
    // Counts both clicks of N1: the one on the missing object added no window, so the total is
    // one.
    EXPECT_EQ(ui->dialogNames.size(), 1);

    // "СДЕЛКА": stored, and the row is green at once.
    c->N13->trigger();
    EXPECT_EQ(scalar(QStringLiteral("select STATUS from CLIENT_BASKET where ID=1")).toString(), QStringLiteral("СДЕЛКА"));
    // The row number found at the start is used again, so this also relies on the row keeping its
    // place after the status is stored.
    EXPECT_EQ(c->dxDBGridBasket->cellStyle(own, QStringLiteral("dxDBGridBasketRAYON")).background, ColorFromBgr(0x00FF00));
    c->N7->trigger();
    EXPECT_EQ(c->BasketValue(own, QStringLiteral("PRINT")).toInt(), 0);

    // Delete one, then all.
    c->dxDBGridBasket->setCurrentRow(c->qBasket->locate(QStringLiteral("ID"), 2));
    // Queued before the call, because the deletion asks its question and waits for the answer
    // inside it.
    ui->answers << QMessageBox::Yes;
    c->bbDelBasketClick();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить объект из корзины?"));
    EXPECT_EQ(c->qBasket->rowCount(), 1);
    // With one entry left the actions must still be on. This gives the disabled state after
    // clearing something to be compared with.
    EXPECT_TRUE(c->N1->isEnabled());
    EXPECT_TRUE(c->bbDelBasketall->isEnabled());
    ui->answers << QMessageBox::Yes;
    c->bbDelBasketallClick();
    EXPECT_EQ(c->qBasket->rowCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_BASKET")).toInt(), 0);
    // An empty basket: what acts on an entry, and clearing, wait for one.
    for (QAction *a : {c->N1, c->N2, c->N13, c->N14, c->N7, c->Email2})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // The common base type is written out because a braced list of pointers to different widget
    // classes would have no single type for the compiler to deduce.
    for (QWidget *b : std::initializer_list<QWidget *>{c->bbEditBasket, c->bbDelBasket, c->bbDelBasketall})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(c->N9->isEnabled());   // the sending window says itself what it sends
}

TEST_F(ClientCard, RequirementsAddCopyAndRefuse)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Иван', '0501112233')"));
    card(7);
    c->PageControl1->setCurrentWidget(c->tsOrders);
    EXPECT_TRUE(c->bbAdd->isEnabled());
    ui->dialogs << [](QDialog *d) {
        auto *r = qobject_cast<TfClient1 *>(d);
        EXPECT_NE(r, nullptr);
        if (!r)
            return 0;
        r->show();
        r->pl->setCurrentText(QStringLiteral("кв"));
        // The first save is refused because neither purchase nor rent is chosen. The editor has to
        // stay open with its contents, since the same window is filled in further and saved below.
        r->bbSaveClick();   // no deal kind: nothing
        EXPECT_TRUE(r->isVisible());
        r->pr->click();
        // Kept as text, so a list of room counts such as "1,2" is stored as it was typed and not
        // turned into a number.
        r->Komnat->setEditText(QStringLiteral("1,2"));
        r->cena2->setValue(50000);
        r->valuta->setEditText(QStringLiteral("дол"));
        r->bbSaveClick();
        return r->result();
    };
    c->bbAddClick();
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_ORDER")).toInt(), 1);
    const qint64 first = scalar(QStringLiteral("select ID from CLIENT_ORDER")).toLongLong();
    // CENA1 and ZHK were left alone in the editor. They read back as 0 and as empty text, which is
    // also how a null column would read here.
    EXPECT_EQ(scalar(QStringLiteral("select CENA1 from CLIENT_ORDER")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select ZHK from CLIENT_ORDER")).toString(), QString());
    EXPECT_EQ(scalar(QStringLiteral("select AR_PR from CLIENT_ORDER")).toString(), QStringLiteral("Покупка"));
    EXPECT_EQ(scalar(QStringLiteral("select KOMNAT from CLIENT_ORDER")).toString(), QStringLiteral("1,2"));
    // The new requirement becomes the current row. The copy below depends on this, because it
    // copies whatever row is current.
    EXPECT_EQ(c->dxDBGridOrder->currentValue(QStringLiteral("ID")).toLongLong(), first);

    // A copy saved unchanged adds a row and leaves the first.
    ui->dialogs << [](QDialog *d) {
        auto *r = qobject_cast<TfClient1 *>(d);
        r->show();
        EXPECT_TRUE(r->pr->isChecked());
        EXPECT_EQ(r->cena2->value(), 50000);
        // The copy brings over the values but not the id. With 0 the save adds a row; with the
        // first requirement's id it would write over that one.
        EXPECT_EQ(r->ID->value(), 0);
        r->bbSaveClick();
        return r->result();
    };
    c->bbCopyClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_ORDER where CENA2=50000 and VALUTA='дол'")).toInt(), 2);
    // Ids from the generator grow, so a larger id shows that the current row has moved on to the
    // copy.
    EXPECT_GT(c->dxDBGridOrder->currentValue(QStringLiteral("ID")).toLongLong(), first);
    EXPECT_EQ(c->qClientORDER->rowCount(), 2);
}

TEST_F(ClientCard, RequirementListsFromOwnObjectsAndDistrictFiles)
{
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(dir + QString::fromLatin1(name));
        // This ASSERT leaves only the lambda, not the test. It is allowed here because the lambda
        // returns nothing.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("rn.txt", "A\r\nB\r\nC\r\nD\r\n");
    write("rn_my.txt", "X\r\nY\r\nZ\r\n");
    // With no districts from the agency's own objects the flag chooses the file: true gives the
    // three lines of rn_my.txt, false the four of rn.txt. The line ends are carriage return and
    // line feed, and neither may remain in the names.
    EXPECT_EQ(clients::RequirementDistricts({}, true, dir), (QStringList{"X", "Y", "Z"}));
    EXPECT_EQ(clients::RequirementDistricts({}, false, dir), (QStringList{"A", "B", "C", "D"}));
    // A single district from own objects is too few to serve as the list, and the full rn.txt is
    // used even with the flag set. Three districts, as in the next line, are taken as they are and
    // no file replaces them.
    EXPECT_EQ(clients::RequirementDistricts({"Оболонь"}, true, dir), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(clients::RequirementDistricts({"1", "2", "3"}, true, dir), (QStringList{"1", "2", "3"}));

    sql(QStringLiteral("insert into ARENDA (ID, GOROD, RAYON, ULICA) values (200, 'Киев', 'Подол', 'Сагайдачного')"));
    // The doubled quotes store a district whose name itself holds quotes: x' or '1'='1. Its street
    // must not turn up among those of another district.
    sql(QStringLiteral("insert into ARENDA (ID, GOROD, RAYON, ULICA) values (201, 'Киев', 'x'' or ''1''=''1', 'Тайная')"));
    // Both rentals are in the same city, which must be listed once.
    EXPECT_EQ(clients::OwnObjectValues(dm1->inData, true, QStringLiteral("GOROD")), QStringList{"Киев"});
    EXPECT_EQ(clients::DistrictStreets(dm1->inData, true, QStringLiteral("Подол")), QStringList{"Сагайдачного"});
    // Put into the statement's text, this name would make the condition true for each row and
    // bring back both streets. Passed as a value it is just a name that no district has, so the
    // list is empty.
    EXPECT_EQ(clients::DistrictStreets(dm1->inData, true, QStringLiteral("' or '1'='1")), QStringList{});
}

// A key held on the requirement's district walks its list and reads the
// district's streets once, where it stops: the street list then holds that
// district's streets; a district typed reads once too. The street list
// clicked right after the keys, before they rested, holds them too.
TEST_F(ClientCard, AKeyHeldOnTheRequirementsDistrictReadsItsStreetsOnceWhereItStops)
{
    const RowRestFor rest(1000);   // longer than any gap between the keys
    const QStringList districts = HeldKeyDistricts();
    // One street for each district, numbered like it: the district with index 4 has object 304 and
    // "Улица 4". The street shown then tells which district was read.
    for (int i = 0; i < districts.size(); ++i)
        sql(QStringLiteral("insert into ARENDA (ID, RAYON, ULICA) values (?, ?, ?)"),
            {300 + i, districts[i], QStringLiteral("Улица %1").arg(i)});
    TfClient1 r;
    r.show();
    QTest::mouseClick(r.ar, Qt::LeftButton);   // a rent: the rent objects' districts
    // The helper gets the two lists, the object that delays the reads, and a direct call of
    // rayonChange to have the cost of one read for comparison.
    ExpectStreetsReadOnceWhereKeysStop({r.rayon, r.street, r.StepReads, [&r] { r.rayonChange(); }}, dm1->inData, districts);
    // A failed ASSERT inside the helper returns from the helper alone, so the test has to ask for
    // it and stop here itself.
    if (HasFatalFailure())
        return;

    // A district typed letter by letter reads once, for the whole name.
    RecordReads reads(dm1->inData);
    r.rayon->setEditText(QString());
    // Throws away what was counted so far, including reads caused by emptying the field, so that
    // the next count covers the typing alone.
    reads.since();
    TypeText(r.rayon, districts[4]);
    // Still nothing read after the last letter, because the keys have not rested yet.
    EXPECT_EQ(reads.since(), 0);
    ASSERT_TRUE(RestedAfterKeys(r.StepReads->Rest()));
    const qint64 typed = reads.since();
    EXPECT_EQ(r.rayon->currentText(), districts[4]);
    EXPECT_EQ(r.street->count(), 1);
    EXPECT_EQ(r.street->itemText(0), QStringLiteral("Улица 4"));
    // A direct call gives the number of records one read of this district takes. Comparing with it
    // proves a single read without fixing that number in the test.
    r.rayonChange();
    const qint64 one = reads.since();
    // Guards the comparison below: if neither way had read anything, 0 would equal 0 and prove
    // nothing.
    EXPECT_GT(one, 0);
    EXPECT_EQ(typed, one);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

TEST_F(ClientCard, TheBasketDocumentShowsItsPathWithoutADesktopProgram)
{
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (7, 'Иванов', '0501112233', 0)"));
    card(7);
    // Makes the attempt to open the file in a desktop program fail, which is the case in which the
    // card has to show the path.
    ui->externalResult = false;
    c->pmBezContactClick(QStringLiteral("Без контактов"));
    ASSERT_EQ(ui->shownFiles.size(), 1);
    // The card keeps the path in Qt's form with forward slashes, while the user is shown it with
    // the platform's own separators, so it is converted before comparing.
    EXPECT_EQ(ui->shownFiles[0].path, QDir::toNativeSeparators(c->LastDocumentFile));
    EXPECT_TRUE(QFileInfo(c->LastDocumentFile).size() > 0);
    EXPECT_TRUE(ui->shownFiles[0].note.startsWith(QStringLiteral("Документ сохранен в файл:")));
    EXPECT_TRUE(ui->shownFiles[0].note.contains(QStringLiteral("не найдена")));
}

// What the card and the matching write reaches the register's counts, short
// requirement and requirement pane at once, on the same client, without the
// register being read again by hand.
TEST_F(ClientCard, RegisterFollowsRequirementsAndBasketAtOnce)
{
    // The id is joined onto the number, so client 7 gets 0501112237. Three clients are made so
    // that client 7 has neighbours and is not simply the first row.
    for (const int id : {5, 7, 9})
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ARC) values (?, ?, '050111223' || ?, 0)"),
            {id, QStringLiteral("Клиент %1").arg(id), id});
    // Both objects have the layout and district of the requirement added below, which sets no
    // price or room count. The matching can therefore offer both, and the basket can reach two
    // entries.
    sql(QStringLiteral("insert into PRODAZHA (ID, DATEINP, PLANIROVKA, KOMNAT, CENA, VALUTA, RAYON) "
                       "values (300, current_timestamp, 'кв', 2, 58000, 'дол', 'Центр')"));
    sql(QStringLiteral("insert into PRODAZHA (ID, DATEINP, PLANIROVKA, KOMNAT, CENA, VALUTA, RAYON) "
                       "values (301, current_timestamp, 'кв', 1, 41000, 'дол', 'Центр')"));
    auto *reg = new TfClientOP;
    fClientOP = reg;
    reg->show();
    ASSERT_TRUE(reg->dxDBGridClient->locate(QStringLiteral("ID"), 7));
    const int row = reg->dxDBGridClient->currentRow();
    ASSERT_GT(row, 0);   // not the first row: the position is really kept
    // Reads the register's current row anew at each call. A register that had jumped to another
    // client would show that client's counts, so the checks cover the position as well.
    auto counts = [reg] {
        return std::pair{reg->Current(QStringLiteral("KOL_ORDER")).toInt(), reg->Current(QStringLiteral("KOL_BASKET")).toInt()};
    };
    EXPECT_EQ(counts(), (std::pair{0, 0}));
    EXPECT_EQ(reg->qClientORDER->rowCount(), 0);

    // The card, opened from the register: a requirement is added, then the
    // card is closed without saving the client.
    ui->dialogs << [&](QDialog *d) {
        auto *k = qobject_cast<TfClient *>(d);
        EXPECT_NE(k, nullptr);
        if (!k)
            return 0;
        k->show();
        k->PageControl1->setCurrentWidget(k->tsOrders);
        // Queued from inside the card's handler, since the requirement editor opens while the card
        // is still running. It has to be in place before bbAddClick, which waits for the editor to
        // finish.
        ui->dialogs << [](QDialog *d) {
            auto *r = qobject_cast<TfClient1 *>(d);
            EXPECT_NE(r, nullptr);
            if (!r)
                return 0;
            r->show();
            r->pr->click();
            r->pl->setCurrentText(QStringLiteral("кв"));
            r->rayon->setEditText(QStringLiteral("Центр"));
            r->bbSaveClick();
            return r->result();
        };
        k->bbAddClick();
        // The register shows it while the card is still open.
        EXPECT_EQ(reg->CurrentId(), 7);
        EXPECT_EQ(reg->dxDBGridClient->currentRow(), row);
        EXPECT_EQ(counts(), (std::pair{1, 0}));
        EXPECT_EQ(reg->qClientORDER->rowCount(), 1);
        EXPECT_EQ(reg->Current(QStringLiteral("T0")).toString(), QStringLiteral("кв"));
        EXPECT_EQ(reg->Current(QStringLiteral("T1")).toString(), QStringLiteral("Центр"));
        k->bbClose->click();
        return k->result();
    };
    reg->BitBtn6Click();
    EXPECT_EQ(reg->CurrentId(), 7);
    // Closing the card without saving the client does not take back the requirement, which was
    // stored by its own editor.
    EXPECT_EQ(counts(), (std::pair{1, 0}));

    // The matching, opened from the register, puts one object in the basket,
    // then the other.
    ui->dialogs << [&](QDialog *d) {
        auto *p = qobject_cast<TfClientPodbor *>(d);
        EXPECT_NE(p, nullptr);
        if (!p)
            return 0;
        p->show();
        p->bbSearchClick();
        // N2Click goes through the basket entry editor, so a handler that saves it stands ready.
        // N4Click is called with none queued.
        ui->dialogs << [](QDialog *d) {
            auto *e = qobject_cast<TfClient_basket_add *>(d);
            EXPECT_NE(e, nullptr);
            if (!e)
                return 0;
            e->show();
            e->BitBtn1Click();
            return e->result();
        };
        p->N2Click();
        EXPECT_EQ(counts(), (std::pair{1, 1}));
        p->N4Click();
        EXPECT_EQ(counts(), (std::pair{1, 2}));
        return 0;
    };
    reg->bbPodborClick();
    EXPECT_EQ(reg->CurrentId(), 7);
    EXPECT_EQ(counts(), (std::pair{1, 2}));

    // The card takes one entry out of the basket and deletes the requirement.
    ui->dialogs << [&](QDialog *d) {
        auto *k = qobject_cast<TfClient *>(d);
        EXPECT_NE(k, nullptr);
        if (!k)
            return 0;
        k->show();
        k->PageControl1->setCurrentWidget(k->tsBasket);
        EXPECT_EQ(k->qBasket->rowCount(), 2);
        ui->answers << QMessageBox::Yes;
        k->bbDelBasketClick();
        // Each deletion must change its own count and leave the other: (1, 2) becomes (1, 1) with
        // the basket entry gone and (0, 1) once the requirement is deleted.
        EXPECT_EQ(counts(), (std::pair{1, 1}));
        k->PageControl1->setCurrentWidget(k->tsOrders);
        ui->answers << QMessageBox::Yes;
        k->bbDelClick();
        EXPECT_EQ(counts(), (std::pair{0, 1}));
        EXPECT_EQ(reg->qClientORDER->rowCount(), 0);
        EXPECT_TRUE(reg->Current(QStringLiteral("T0")).toString().isEmpty());
        k->bbClose->click();
        return k->result();
    };
    reg->BitBtn6Click();
    EXPECT_EQ(reg->CurrentId(), 7);
    // The row number taken at the start still holds after two cards and a matching, so refreshing
    // the register did not move the selection or reorder the list.
    EXPECT_EQ(reg->dxDBGridClient->currentRow(), row);
}

// Two workstations on one client: the card writes what its agent changed onto
// the row as the colleague left it; the same field changed on both is said
// with both values, nothing is overwritten and the card stays open with the
// agent's edit until a second save writes it; a client deleted meanwhile is
// said, not made again.
TEST_F(ClientCard, SaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    // The agent's edit, the same in all cases. What differs is what the colleague did to the row
    // after the card had read it.
    const auto note = [](TfClient *k) { k->komm1->setText(QStringLiteral("мои")); };
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        const char *email, *komm1;   // the row after the first save; null: no row
        const char *said;
    } cases[] = {
        {"different fields: both kept", "update CLIENT set EMAIL='a@b.c' where ID=?", true, "a@b.c", "мои", nullptr},
        {"the same field: said, then written on the second save", "update CLIENT set KOMM1='их' where ID=?", false, "",
         "их", "Примечание: у вас «мои», на другом рабочем месте «их»"},
        {"deleted meanwhile: said, not made again", "delete from CLIENT where ID=?", false, nullptr, nullptr,
         "удален на другом рабочем месте"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // Each case starts from the same single client. The colleague's change or deletion from
        // the round before would otherwise carry over.
        sql(QStringLiteral("delete from CLIENT"));
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, EMAIL, KOMM1) values (7, 'Иван', '0501112233', '', '')"));
        ui->messages.clear();
        // The card must read the client before the colleague writes. In the other order it would
        // start from the colleague's values and there would be nothing to reconcile.
        card(7);
        Colleague colleague(dm1->inData);
        colleague.sql(QString::fromUtf8(t.colleague), {7});
        // A box comes once the save let the client go.
        const RowFreeAtEachBox free(*ui, colleague, QStringLiteral("update CLIENT set KOMM1=KOMM1 where ID=7"));
        note(c);
        c->bbSaveClick();
        // The card closes as accepted only when the save was written. In the other two cases it
        // has to remain unaccepted, with a message saying why.
        EXPECT_EQ(c->result() == QDialog::Accepted, t.saved);
        const int rows = scalar(QStringLiteral("select count(*) from CLIENT")).toInt();
        EXPECT_EQ(rows, t.email ? 1 : 0);
        if (t.email) {
            EXPECT_EQ(scalar(QStringLiteral("select EMAIL from CLIENT where ID=7")).toString(), QString::fromUtf8(t.email));
            EXPECT_EQ(scalar(QStringLiteral("select KOMM1 from CLIENT where ID=7")).toString(), QString::fromUtf8(t.komm1));
        }
        if (t.said) {
            ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
            EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(t.said))) << ui->messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
        }
        // Picks out the case of the same field changed on both sides, where the row still exists.
        // The agent has by now been told of «их», so the second save puts «мои» over it without
        // another box.
        if (!t.saved && t.email) {
            EXPECT_EQ(c->komm1->text(), QStringLiteral("мои"));
            ui->messages.clear();
            c->bbSaveClick();
            EXPECT_EQ(c->result(), QDialog::Accepted);
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
            EXPECT_EQ(scalar(QStringLiteral("select KOMM1 from CLIENT where ID=7")).toString(), QStringLiteral("мои"));
        }
        // Deleted at the end of each round, because the next round's card() would otherwise lose
        // this card. If an ASSERT ends the test earlier, TearDown deletes it.
        delete c;
        c = nullptr;
    }
}

// The requirement editor on a requirement a colleague saves meanwhile: both
// changes kept, or the same field said with both values and written only by
// a second save, or a requirement deleted meanwhile said.
TEST_F(ClientCard, RequirementSaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    // In the first case the stored row must mix both sides: 60000 from the colleague and «звонить»
    // from the agent. In the second the price stays 50000 and the note stays the colleague's until
    // the second save.
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        int cena2;            // after the first save; -1: no row
        const char *komm;
        const char *said;
    } cases[] = {
        {"different fields: both kept", "update CLIENT_ORDER set CENA2=60000 where ID=?", true, 60000, "звонить", nullptr},
        {"the same field: said, then written on the second save", "update CLIENT_ORDER set KOMM='их' where ID=?", false,
         50000, "их", "Примечание: у вас «звонить», на другом рабочем месте «их»"},
        {"deleted meanwhile: said, not made again", "delete from CLIENT_ORDER where ID=?", false, -1, "",
         "удалено на другом рабочем месте"},
    };
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Иван', '0501112233')"));
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        sql(QStringLiteral("delete from CLIENT_ORDER"));
        sql(QStringLiteral("insert into CLIENT_ORDER (ID, CLIENT_ID, AR_PR, PL, CENA2, VALUTA, KOMM) "
                           "values (70, 7, 'Покупка', 'кв', 50000, 'дол', '')"));
        ui->messages.clear();
        // A fresh editor for each case, on the stack, so it also goes away if an ASSERT leaves the
        // test. As with the client card, the ids are set before it is shown.
        TfClient1 r;
        r.clientid->setValue(7);
        r.ID->setValue(70);
        r.show();
        Colleague colleague(dm1->inData);
        colleague.sql(QString::fromUtf8(t.colleague), {70});
        // The update sets KOMM to itself, so it alters no data but still needs the row. If the
        // save still held the requirement while its box was up, the colleague's update could not
        // go through.
        const RowFreeAtEachBox free(*ui, colleague, QStringLiteral("update CLIENT_ORDER set KOMM=KOMM where ID=70"));
        r.komm->setText(QStringLiteral("звонить"));
        r.bbSaveClick();
        EXPECT_EQ(r.result() == QDialog::Accepted, t.saved);
        // A negative price in the table stands for a requirement that must be gone, so here it
        // turns into an expected count of 0 and skips the reading of columns below.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from CLIENT_ORDER")).toInt(), t.cena2 < 0 ? 0 : 1);
        if (t.cena2 >= 0) {
            EXPECT_EQ(scalar(QStringLiteral("select CENA2 from CLIENT_ORDER where ID=70")).toInt(), t.cena2);
            EXPECT_EQ(scalar(QStringLiteral("select KOMM from CLIENT_ORDER where ID=70")).toString(),
                      QString::fromUtf8(t.komm));
        }
        if (t.said) {
            ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
            EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(t.said))) << ui->messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
        }
        if (!t.saved && t.cena2 >= 0) {
            ui->messages.clear();
            r.bbSaveClick();
            EXPECT_EQ(r.result(), QDialog::Accepted);
            EXPECT_EQ(scalar(QStringLiteral("select KOMM from CLIENT_ORDER where ID=70")).toString(),
                      QStringLiteral("звонить"));
        }
    }
}

// The basket entry, opened from the client card's basket by "Ред-ть корзину",
// on an entry a colleague saves meanwhile: the colleague's status stays
// beside the agent's note (in the database and in the card's basket row);
// the same field changed on both is said with both values, once the entry is
// let go, and written by a second "Сохранить"; an entry deleted meanwhile
// (its client removed) is said and nothing is written.
TEST_F(ClientCard, BasketEntryKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    // The object is made once and stays through all the rounds, which replace just the client and
    // its basket entry.
    sql(QStringLiteral("insert into PRODAZHA (ID, PLANIROVKA, ULICA, CENA, VALUTA, TEL1) "
                       "values (300, 'кв', 'Ленина', 58000, 'дол', '0505556677')"));
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        const char *status, *komm;   // the entry after the first save; null: no entry
        const char *said;
    } cases[] = {
        {"another field: the colleague's status kept", "update CLIENT_BASKET set STATUS='думает' where ID=1", true,
         "думает", "мой", nullptr},
        {"the same field: said, then written on the second save", "update CLIENT_BASKET set KOMM='их' where ID=1",
         false, "показ", "их", "Примечание: у вас «мой», на другом рабочем месте «их»"},
        {"the client removed with its entries: said, nothing written", "delete from CLIENT where ID=7", false, nullptr,
         nullptr, "Запись корзины ID 1 удалена на другом рабочем месте"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // Removing the clients takes their basket entries along, so entry 1 can be inserted again
        // in each round. The third case relies on the same thing when the colleague deletes client
        // 7.
        sql(QStringLiteral("delete from CLIENT"));
        sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (7, 'Иван', '0501112233')"));
        sql(QStringLiteral("insert into CLIENT_BASKET (ID, CLIENT_ID, OBJ_ID, DATEINP, STATUS, KOMM) values "
                           "(1, 7, 300, ?, 'показ', 'в субботу')"),
            {QDateTime(QDate(2026, 3, 4), QTime(10, 0))});
        ui->messages.clear();
        card(7);
        c->PageControl1->setCurrentWidget(c->tsBasket);
        c->dxDBGridBasket->setCurrentRow(c->qBasket->locate(QStringLiteral("ID"), 1));
        Colleague colleague(dm1->inData);
        const RowFreeAtEachBox free(*ui, colleague, QStringLiteral("update CLIENT_BASKET set KOMM=KOMM where ID=1"));
        QStringList first, second;
        bool openAfterFirst = false, openAfterSecond = true;
        // Set up before the edit button is clicked, since that click runs the editor to its end.
        // This handler returns nothing, which is why an ASSERT can be used in it.
        RunModal(*ui, [&](QDialog *d) {
            auto *e = qobject_cast<TfClient_basket_add *>(d);
            ASSERT_NE(e, nullptr);
            // By now the editor has read the entry, so this change comes between its reading and
            // its save.
            colleague.sql(QString::fromUtf8(t.colleague));
            e->komm->setText(QStringLiteral("мой"));
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
            first = ui->messageTexts();
            ui->messages.clear();
            openAfterFirst = e->isVisible();
            // The second click is for an entry that still exists. When the client was removed
            // there is nothing left to write, and the round ends after the first refusal.
            if (openAfterFirst && t.komm) {
                QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
                second = ui->messageTexts();
                openAfterSecond = e->isVisible();
            }
        });
        QTest::mouseClick(c->bbEditBasket, Qt::LeftButton);
        // The editor stays open in both refused cases, including the one in which the entry is
        // gone, and closes when the save was written.
        EXPECT_EQ(openAfterFirst, !t.saved);
        if (t.said) {
            ASSERT_EQ(first.size(), 1) << first.join('\n').toStdString();
            EXPECT_TRUE(first[0].contains(QString::fromUtf8(t.said))) << first[0].toStdString();
        } else {
            EXPECT_TRUE(first.isEmpty()) << first.join('\n').toStdString();
        }
        const int entries = scalar(QStringLiteral("select count(*) from CLIENT_BASKET")).toInt();
        EXPECT_EQ(entries, t.komm ? 1 : 0);
        // With the entry gone there are no columns to compare. The card still has to be deleted on
        // this way out of the round, as the next one builds its own.
        if (!t.komm) {
            delete c;
            c = nullptr;
            continue;
        }
        if (!t.saved) {
            // Said once; the second save wrote the agent's note and closed.
            EXPECT_TRUE(second.isEmpty()) << second.join('\n').toStdString();
            EXPECT_FALSE(openAfterSecond);
            EXPECT_EQ(scalar(QStringLiteral("select KOMM from CLIENT_BASKET where ID=1")).toString(), QStringLiteral("мой"));
        } else {
            EXPECT_EQ(scalar(QStringLiteral("select KOMM from CLIENT_BASKET where ID=1")).toString(),
                      QString::fromUtf8(t.komm));
        }
        EXPECT_EQ(scalar(QStringLiteral("select STATUS from CLIENT_BASKET where ID=1")).toString(),
                  QString::fromUtf8(t.status));
        // The card's basket row shows the entry as written.
        const int row = c->qBasket->locate(QStringLiteral("ID"), 1);
        EXPECT_EQ(c->BasketValue(row, QStringLiteral("status")).toString(), QString::fromUtf8(t.status));
        // The agent's note is in the row in both remaining cases: after the first save where the
        // colleague changed the status, after the second where both changed the note.
        EXPECT_EQ(c->BasketValue(row, QStringLiteral("KOMMBASKET")).toString(), QStringLiteral("мой"));
        delete c;
        c = nullptr;
    }
}

// A client imported with its flags empty, saved unchanged on another
// workstation (whose card writes them unticked, 0): the agent's tick is no
// conflict with it, and is written.
TEST_F(ClientCard, FlagsSavedUntickedByAColleagueAreNoConflict)
{
    // The flags are null, not 0. The card shows them unticked, which is the same state that the
    // colleague's card will later store as 0.
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1, ZAKAZCHIK, HOZYAIN, POSREDNIK, ARC) "
                       "values (7, 'Иван', '0501112233', null, null, null, null)"));
    Colleague colleague(dm1->inData);
    QStringList said;
    bool open = true;
    RunModal(*ui, [&](QDialog *d) {
        auto *k = qobject_cast<TfClient *>(d);
        ASSERT_NE(k, nullptr);
        // Turns the nulls into zeros while the card is open. Compared as raw values, ZAKAZCHIK
        // would have gone from null to 0 here and to 1 on the card, and look like a conflict. Null
        // and 0 must count as the same unticked flag.
        colleague.sql(QStringLiteral("update CLIENT set ZAKAZCHIK=0, HOZYAIN=0, POSREDNIK=0, ARC=0 where ID=7"));
        QTest::mouseClick(k->zakazchik, Qt::LeftButton);
        QTest::mouseClick(k->bbSave, Qt::LeftButton);
        said = ui->messageTexts();
        open = k->isVisible();
    });
    // Built by hand instead of through card(), because it has to run as a modal window for the
    // handler above to act on it. Storing it in c leaves the deletion to TearDown.
    c = new TfClient;
    c->ID->setValue(7);
    c->eSrcForm->setText(QStringLiteral("fClientOP"));
    seams::execDialog(c);
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
    EXPECT_FALSE(open);
    EXPECT_EQ(scalar(QStringLiteral("select ZAKAZCHIK from CLIENT where ID=7")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select HOZYAIN from CLIENT where ID=7")).toInt(), 0);
}

// "Ред-ть" on a client, a requirement or a basket entry another workstation
// deleted since the list was read: the card says so once and closes before
// the agent can type into it; nothing is written.
TEST_F(ClientCard, ACardOfARowDeletedMeanwhileSaysSoAndCloses)
{
    // Client 8 exists so that the requirement and the basket entry belong to a live client, and
    // their own missing row is what closes the card. Client 7, requirement 70 and entry 5 are
    // never inserted.
    sql(QStringLiteral("insert into CLIENT (ID, FIO, TEL1) values (8, 'Петр', '0501112244')"));
    // Each function makes a card with its ids filled in but does not show it, and passes ownership
    // to the caller. The id is listed again because the expected message names it.
    const struct {
        const char *name;
        std::function<QDialog *()> open;   // the card as its list fills it
        qint64 id;
        const char *count;
    } cases[] = {
        {"client", [] {
             auto *k = new TfClient;
             k->ID->setValue(7);
             k->eSrcForm->setText(QStringLiteral("fClientOP"));
             return static_cast<QDialog *>(k);
         }, 7, "select count(*) from CLIENT where ID=7"},
        {"requirement", [] {
             auto *r = new TfClient1;
             r->clientid->setValue(8);
             r->ID->setValue(70);
             return static_cast<QDialog *>(r);
         }, 70, "select count(*) from CLIENT_ORDER"},
        {"basket entry", [] {
             auto *e = new TfClient_basket_add;
             e->IDclient->setValue(8);
             e->idOBJ->setValue(300);
             e->id->setValue(5);
             e->eSRC->setText(QStringLiteral("fClient"));
             return static_cast<QDialog *>(e);
         }, 5, "select count(*) from CLIENT_BASKET"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        ui->messages.clear();
        bool typedInto = false;
        // This handler would run if the card came up ready for typing, so the flag must still be
        // false afterwards.
        RunModal(*ui, [&](QDialog *) { typedInto = true; });
        std::unique_ptr<QDialog> d(t.open());
        // The card has to end by itself with a rejection. The message list below must then hold
        // exactly one text, so saying it twice would fail too.
        EXPECT_EQ(seams::execDialog(d.get()), int(QDialog::Rejected));
        EXPECT_FALSE(typedInto);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(ui->messageTexts(), QStringList{cardrow::GoneText(t.id)});
        // Shows that the card did not make the missing row again under way.
        EXPECT_EQ(scalar(QString::fromLatin1(t.count)).toInt(), 0);
    }
}
