// The companion store: its schema against the cards' descriptors, the
// presence gate and the connection, and the flat card end to end on a store
// of its own.
#include "app/cardrow.h"
#include "app/checknote.h"
#include "companion/carddescr.h"
#include "companion/storecards.h"
#include "listings/adwindows.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "platform/fbtransaction.h"
#include "platform/rest.h"
#include "platform/stepcontrols.h"
#include "store_fixture.h"
#include "support/colleague.h"
#include "support/held_keys.h"
#include "support/modal.h"
#include "support/typed_numbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTest>


// Runs the flat's card against the store with the advertisement window replaced by a counter:
// SetUp registers a callback under the window's name, and a save that marks its advertisement
// raises marked. Tests that need the real window clear this callback first. Stored values are read
// back by SQL, past the card.
class FlatCard : public StoreTest {
protected:
    // How many times a save asked for its advertisement to be marked. Refused saves and cards
    // without a source tag must leave it at 0.
    int marked = 0;

    void SetUp() override
    {
        StoreTest::SetUp();
        // The callback captures this fixture, so it must not outlive the test; TearDown removes it
        // before the base class takes down the rest.
        adwindows::setCallback(QStringLiteral("fInfoAnaliz"), QStringLiteral("N15Click"), [this] { ++marked; });
    }
    void TearDown() override
    {
        adwindows::clearCallbacks(QStringLiteral("fInfoAnaliz"));
        StoreTest::TearDown();
    }
    // Only the id is bound; the column becomes part of the statement, so pass a literal column
    // name. A null column and an empty text differ here, which the isNull checks use.
    QVariant kv(const char *column, int id)
    {
        return storeScalar(QStringLiteral("select ") + QLatin1String(column) + QStringLiteral(" from kv where id=?"), {id});
    }
    // An empty flat straight through the procedure.
    void newFlat() { storeSql(QStringLiteral("execute procedure KV_IU(0,") + QStringLiteral("null,").repeated(120) + QStringLiteral("null)")); }
    // Gives 0 on an empty table, as max(id) is null there. saveNew can therefore use 0 for
    // "nothing saved".
    int lastId() { return storeScalar(QStringLiteral("select max(id) from kv")).toInt(); }
    int count(const QString &table) { return storeScalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    // Saves a new flat through the card with the fill given; returns its id (0 when none).
    int saveNew(const std::function<void(TfKvartiraVidozov *)> &fill)
    {
        auto *card = new TfKvartiraVidozov;
        card->FormShow();
        fill(card);
        card->bbSaveClick();
        // A refused save leaves the result other than Accepted. It has to be read before the card
        // is deleted.
        const bool saved = card->result() == QDialog::Accepted;
        delete card;
        return saved ? lastId() : 0;
    }
};

// The gate is a search for du_zavo anywhere in the list, whatever the case: "My_Du_Zavo2" passes,
// while "du_zav" lacks the last letter and fails. An empty list fails too.
TEST(StoreGate, AliasListDecides)
{
    EXPECT_TRUE(store::Installed(QStringLiteral("IBLOCAL\r\ndu_zavo")));
    EXPECT_TRUE(store::Installed(QStringLiteral("IBLOCAL\r\nMy_Du_Zavo2")));
    EXPECT_TRUE(store::Installed(QStringLiteral("DU_ZAVO")));
    EXPECT_FALSE(store::Installed(QStringLiteral("IBLOCAL\r\ndu_zav")));
    EXPECT_FALSE(store::Installed(QString()));
}

TEST(StoreQueries, DuplicateConditionBindsEveryNumber)
{
    // One fixed text: six slots, the sixth number compared with "like".
    const QString cond = store::DuplicateCondition();
    // Each of the six slots compares one typed number with six columns. Slots one to five take 6
    // places each, the sixth takes 7 because its last comparison uses two: 5 × 6 + 7 = 37.
    EXPECT_EQ(cond.count(QLatin1Char('?')), 37);
    EXPECT_TRUE(cond.endsWith(QStringLiteral(" or (tel1=? or tel2=? or tel3=? or tel4=? or tel5=? or "
                                             "(tel6 starting with ? and tel6 like ?)))")));
    QVariantList values;
    // The length counts after trimming: " 12345 " has seven characters as typed but five without
    // the spaces, which is too few. With no usable number the result is false and nothing is
    // bound.
    EXPECT_FALSE(store::DuplicateValues({QStringLiteral(" 12345 "), QString(), QStringLiteral("ab")}, values));
    EXPECT_TRUE(values.isEmpty());
    // Slots one and six are filled. The quotes and the "or" in the sixth text must arrive as part
    // of a bound value, unchanged, and not become part of the statement.
    ASSERT_TRUE(store::DuplicateValues(
        {QStringLiteral("0501234567"), QString(), QString(), QString(), QString(), QStringLiteral("\"x' or 1=1")}, values));
    ASSERT_EQ(values.size(), 37);
    EXPECT_EQ(values.at(0).toString(), QStringLiteral("0501234567"));
    EXPECT_EQ(values.at(5).toString(), QStringLiteral("0501234567"));
    // Places 6 to 29 belong to slots two to five. A comparison with null is not true in SQL, so
    // they add no rows.
    for (int i = 6; i < 30; ++i)
        EXPECT_TRUE(values.at(i).isNull()) << i;   // the empty slots match nothing
    EXPECT_EQ(values.at(35).toString(), QStringLiteral("\"x' or 1=1"));
    EXPECT_EQ(values.at(36).toString(), QStringLiteral("\"x' or 1=1"));
    // Emptied first, so that the size counted below comes from this call alone.
    values.clear();
    store::DuplicateValues({QString(), QString(), QString(), QString(), QString(), QStringLiteral("050_12%")}, values);
    ASSERT_EQ(values.size(), 37);
    // The prefix stops before the first wildcard: "050_12%" gives "050" for "starting with", which
    // can use an index, while "like" gets the whole pattern and decides the match.
    EXPECT_EQ(values.at(35).toString(), QStringLiteral("050"));
    EXPECT_EQ(values.at(36).toString(), QStringLiteral("050_12%"));

    // The card's search binds only the slots in use: an unused slot bound to
    // null still costs a look-up in each of its indexes.
    const QStringList tels{QStringLiteral("0501234567"), QStringLiteral("12345"), QString(), QString(), QString(),
                           QStringLiteral("050_12%")};
    // One bit per slot, the lowest for the first number: slot one gives 0x01, slot six 0x20,
    // together 0x21. "12345" in slot two is too short and sets no bit.
    const unsigned used = store::DuplicateSlots(tels);
    EXPECT_EQ(used, 0x21u);
    EXPECT_EQ(store::DuplicateSlots({QStringLiteral(" 12345 "), QStringLiteral("ab")}), 0u);
    // 0x3F has all six bits set, so the shortened form and the fixed one must agree there.
    EXPECT_EQ(store::DuplicateCondition(0x3F), store::DuplicateCondition());
    const QString two = store::DuplicateCondition(used);
    EXPECT_EQ(two, QStringLiteral("(id=-1 or (tel1=? or tel2=? or tel3=? or tel4=? or tel5=? or tel6=?) or (tel1=? or "
                                  "tel2=? or tel3=? or tel4=? or tel5=? or (tel6 starting with ? and tel6 like ?)))"));
    values.clear();
    // The mask has to be the one the condition was built with, or the values no longer line up
    // with the places. Here there are 6 + 7 = 13 of them.
    store::DuplicateValues(tels, used, values);
    ASSERT_EQ(values.size(), two.count(QLatin1Char('?')));
    // Places 0 to 5 take the first number for the six columns, 6 to 10 the sixth number for tel1
    // to tel5. The last two are the prefix and the pattern for tel6.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(values.at(i).toString(), i < 6 ? QStringLiteral("0501234567") : QStringLiteral("050_12%")) << i;
    EXPECT_EQ(values.at(11).toString(), QStringLiteral("050"));
    EXPECT_EQ(values.at(12).toString(), QStringLiteral("050_12%"));
}

TEST_F(StoreTest, EveryProcedureTakesItsCardsParametersInOrder)
{
    const QList<const storecard::Descriptor *> all = storecard::All();
    // A card added to or taken from the descriptors has to be entered here and in the counts
    // below.
    ASSERT_EQ(all.size(), 11);
    // The counts include the id. KV_IU's 122 is also what newFlat passes: 0, then 120 nulls and
    // one more null.
    const QMap<QString, int> counts = {{"KV_IU", 122},     {"DOM_IU", 129},       {"UCHASTOK_IU", 131},
                                       {"DACHI_IU", 144},  {"OFFICE_IU", 147},    {"SKLAD_IU", 183},
                                       {"POMESHENIE_IU", 160}, {"MAGAZIN_IU", 151}, {"KABARE_IU", 119},
                                       {"SALON_IU", 140},  {"AVTOSERVICE_IU", 109}};
    for (const storecard::Descriptor *d : all) {
        QStringList names;
        for (const auto &p : storecard::Expand(d->params))
            names << p.name;
        const QString proc = QString::fromLatin1(d->procedure);
        // A procedure missing from the map counts as 0 and fails here.
        EXPECT_EQ(names.size(), counts.value(proc)) << d->procedure;
        // Names are compared in order, not as a set: two parameters swapped in the descriptor
        // would put their values into each other's place.
        EXPECT_EQ(store::ProcedureParameters(store::Db(), proc), names) << d->procedure;
        // Every component a parameter names exists on the card.
        std::unique_ptr<TStoreCard> card(store::NewCard(QString::fromLatin1(d->table)));
        ASSERT_TRUE(card) << d->table;
        // Parameters without a component have nothing to look up, and Feature parameters are left
        // out of this check.
        for (const auto &p : storecard::Expand(d->params))
            if (!p.comp.isEmpty() && p.rule != storecard::R::Feature)
                EXPECT_NE(card->field(p.comp), nullptr) << d->table << " " << p.comp.toStdString();
    }
    // The photographs' procedure and the black list's generator.
    EXPECT_EQ(store::ProcedureParameters(store::Db(), QStringLiteral("FOTO_IU")),
              (QStringList{"ID", "IDOBJ", "FOTO", "WWW", "WWWNUM"}));
    // The insert works only if the store has the generator newclient. 'NOW' is Firebird's literal
    // for the current time.
    storeSql(QStringLiteral("insert into BLACK(ID,TEL1,DATEINP) values (gen_id(newclient,1),'0501112233','NOW')"));
    EXPECT_EQ(storeScalar(QStringLiteral("select count(*) from black")).toInt(), 1);
}

TEST_F(StoreTest, WithoutTheAliasNothingConnects)
{
    main->mAliasBDE.SetText(QStringLiteral("IBLOCAL"));
    bool filled = false;
    // The gate comes before everything else: the fill is not called, no card opens and no
    // connection is made. The user gets just the one message.
    EXPECT_FALSE(store::RequestNew(QStringLiteral("kv"), [&](TStoreCard *) { filled = true; }));
    EXPECT_FALSE(filled);
    EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("У Вас  не установлена программа Таво недвижимости.")});
    // Both states pass: no connection set up at all, or one that is set up but closed.
    EXPECT_FALSE(dm1->dbTavo.isValid() && dm1->dbTavo.isOpen());
    EXPECT_TRUE(ui->dialogNames.isEmpty());

    // A longer alias name passes the gate and names the store too.
    writeAliases(QStringLiteral("My_Du_Zavo2=") + storeFile + QLatin1Char('\n'));
    main->mAliasBDE.SetText(QStringLiteral("My_Du_Zavo2"));
    // The card is closed without saving. RequestNew still returns true, so its result says that a
    // card was opened and not that anything was stored.
    ui->dialogs = {[](QDialog *) { return int(QDialog::Rejected); }};
    EXPECT_TRUE(store::RequestNew(QStringLiteral("kv"), {}));
    EXPECT_TRUE(dm1->dbTavo.isOpen());
    EXPECT_EQ(ui->dialogNames, QStringList{QStringLiteral("fKvartiraVidozov")});
}

TEST_F(StoreTest, UnreachableStoreIsAnErrorAndNoCard)
{
    // The alias passes the gate, but the file it names does not exist. The failure therefore comes
    // from connecting and is shown as an error, before any card opens.
    writeAliases(QStringLiteral("du_zavo=") + dir + QStringLiteral("Data/missing.gdb\n"));
    EXPECT_FALSE(store::RequestNew(QStringLiteral("kv"), {}));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.at(0).kind, seams::BoxKind::Error);
    EXPECT_TRUE(ui->dialogNames.isEmpty());
}

TEST_F(FlatCard, FromAPrivateAdSavedAndTheAdMarked)
{
    // The advertisement offers both rent and sale with one price. The price has to land in the
    // sale's field and the rent's stay 0.
    const QVariantMap ad = {{"AR", 1},
                            {"PR", 1},
                            {"CENA", 50000},
                            {"VALUTA", QStringLiteral("дол")},
                            {"TEL1", QStringLiteral("0501234567")},
                            {"MSG", QStringLiteral("m")},
                            {"LINK", QStringLiteral("l")},
                            {"RAYON", QStringLiteral("Центр")},
                            {"ULICA", QStringLiteral("Садовая")},
                            {"DOM", QStringLiteral("5")},
                            {"KOMNAT", QStringLiteral(" 2 ")}};
    // The filled values are checked before FormShow, so they come from FillFromAd or the card's
    // own defaults. The store is read only after the dialog has closed.
    ui->dialogs = {[&](QDialog *d) {
        auto *card = qobject_cast<TfKvartiraVidozov *>(d);
        // While the card is open the global pointer leads to it; after RequestNew it has to be
        // null again.
        EXPECT_EQ(card, fKvartiraVidozov);
        EXPECT_TRUE(card->Arenda->isChecked());
        EXPECT_TRUE(card->PRODAZHA->isChecked());
        EXPECT_EQ(card->cena->value(), 50000);
        EXPECT_EQ(card->ed->currentText(), QStringLiteral("дол"));
        EXPECT_EQ(card->cena_ar->value(), 0);
        EXPECT_EQ(card->cb33->currentText(), QStringLiteral("Ольмарикон"));
        // The message and the link are joined by a line break into one comment.
        EXPECT_EQ(card->text(QStringLiteral("kommtext")), QStringLiteral("m\r\nl"));
        // The number of rooms arrives as text with spaces around it: " 2 " becomes 2.
        EXPECT_EQ(card->komnat->value(), 2);
        card->FormShow();
        card->bbSaveClick();
        return card->result();
    }};
    ASSERT_TRUE(store::RequestNew(QStringLiteral("kv"), [&](TStoreCard *c) {
        store::FillFromAd(c, ad, QStringLiteral("fInfoAnaliz"), true);
    }));
    EXPECT_EQ(fKvartiraVidozov, nullptr);
    ASSERT_EQ(count(QStringLiteral("kv")), 1);
    const int id = lastId();
    EXPECT_EQ(kv("ARENDA", id).toInt(), 1);
    EXPECT_EQ(kv("PRODAZHA", id).toInt(), 1);
    EXPECT_EQ(kv("CENA", id).toDouble(), 50000);
    EXPECT_EQ(kv("ED", id).toString(), QStringLiteral("дол"));
    EXPECT_EQ(kv("CENA_AR", id).toDouble(), 0);
    EXPECT_EQ(kv("TEL1", id).toString(), QStringLiteral("0501234567"));
    EXPECT_EQ(kv("CB33", id).toString(), QStringLiteral("Ольмарикон"));
    EXPECT_EQ(kv("KOMMTEXT", id).toString(), QStringLiteral("m\r\nl"));
    EXPECT_EQ(kv("USERLOGIN", id).toString(), QStringLiteral("ivan"));
    // The advertisement names no region, so this one does not come from it.
    EXPECT_EQ(kv("REGION", id).toString(), QStringLiteral("Киевская область"));
    EXPECT_EQ(kv("STREET", id).toString(), QStringLiteral("Садовая"));
    EXPECT_EQ(kv("ADMRAYON", id).toString(), QStringLiteral("Центр"));
    // FLAG4 holds the id of the flat's manager; 0 means none was chosen.
    EXPECT_EQ(kv("FLAG4", id).toInt(), 0);
    EXPECT_TRUE(kv("CB1", id).isNull());
    // One save, one mark: the tag fInfoAnaliz passed to FillFromAd leads the card to this
    // fixture's callback.
    EXPECT_EQ(marked, 1);
}

// A key held on the card's district walks its list and reads the district's
// streets from the store once, where it stops: the street list then holds
// that district's streets. The street list clicked right after the keys,
// before they rested, holds them too.
TEST_F(FlatCard, AKeyHeldOnTheDistrictReadsItsStreetsOnceWhereItStops)
{
    const RowRestFor rest(1000);   // longer than any gap between the keys
    const QStringList districts = HeldKeyDistricts();
    // One flat per district, each with a street of its own, so the list shows which district was
    // read. The ids are written here and do not come from a generator.
    for (int i = 0; i < districts.size(); ++i)
        storeSql(QStringLiteral("insert into kv (ID, ADMRAYON, STREET) values (?, ?, ?)"),
                 {9100 + i, districts[i], QStringLiteral("Улица %1").arg(i)});
    TfKvartiraVidozov card;
    card.show();
    auto *district = card.get<QComboBox>("ADMRAYON");
    auto *street = card.get<QComboBox>("STREET");
    ASSERT_TRUE(district && street);
    // The helper gets both lists, the card's timer, the handler that reads the streets and the
    // connection on which the reads can be counted.
    ExpectStreetsReadOnceWhereKeysStop({district, street, card.StepReads, [&card] { card.ADMRAYONChange(); }},
                                       store::Db(), districts);
    EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('|').toStdString();
}

TEST_F(FlatCard, FirstNumberNeedsFiveCharactersAsTyped)
{
    // The source tag is set on purpose: without it marked would stay 0 whether or not the save was
    // refused.
    EXPECT_EQ(saveNew([](TfKvartiraVidozov *c) {
                  c->esrc->setText(QStringLiteral("fInfoAnaliz"));
                  c->Tel1->setText(QStringLiteral("1234"));
              }),
              0);
    EXPECT_EQ(count(QStringLiteral("kv")), 0);
    EXPECT_EQ(marked, 0);
    // This card is kept after the refusal to look at its colour, then corrected and saved, so a
    // refusal must not spoil the next attempt.
    auto *card = new TfKvartiraVidozov;
    card->Tel1->setText(QStringLiteral("1234"));
    card->bbSaveClick();
    EXPECT_TRUE(card->isRed(QStringLiteral("Tel1")));
    EXPECT_TRUE(card->Tel1->styleSheet().contains(QStringLiteral("red")));
    card->Tel1->setText(QStringLiteral("12345"));
    // The colour goes as soon as the text is long enough, before the next save.
    EXPECT_FALSE(card->isRed(QStringLiteral("Tel1")));
    card->bbSaveClick();
    EXPECT_EQ(card->result(), QDialog::Accepted);
    delete card;
    EXPECT_EQ(count(QStringLiteral("kv")), 1);
    EXPECT_EQ(marked, 0);   // no source tag, nothing marked
}

TEST_F(FlatCard, DuplicatesAndTheBlackList)
{
    newFlat();
    const int other = lastId();
    // The number is stored as the fifth telephone and typed below as the second; a search of the
    // same field alone would miss it.
    storeSql(QStringLiteral("update kv set tel1='0509999999', tel5='0671112233', street='Лесная' where id=?"), {other});
    auto *card = new TfKvartiraVidozov;
    card->Tel2->setText(QStringLiteral("0671112233"));
    ASSERT_TRUE(card->qdubl->isOpen());
    ASSERT_EQ(card->qdubl->rowCount(), 1);
    EXPECT_EQ(card->qdubl->value(0, QStringLiteral("ID")).toInt(), other);
    EXPECT_EQ(card->dxDBGrid1->cellText(0, QStringLiteral("colSTREET")), QStringLiteral("Лесная"));
    // A duplicate alone does not colour the field; that is kept for the black list.
    EXPECT_FALSE(card->isRed(QStringLiteral("Tel2")));
    // On the black list: the edit typed in turns red, the others stay.
    storeSql(QStringLiteral("insert into BLACK(ID,TEL1,DATEINP) values (gen_id(newclient,1),'0671112233','NOW')"));
    // QLineEdit reports a change only when the text differs, so setting the same number again
    // would start no search. The detour over another number makes it look again after the black
    // list has changed.
    card->Tel2->setText(QStringLiteral("0671112234"));
    card->Tel2->setText(QStringLiteral("0671112233"));
    EXPECT_TRUE(card->isRed(QStringLiteral("Tel2")));
    EXPECT_FALSE(card->isRed(QStringLiteral("Tel1")));
    // Five characters: the grid empties, the colour goes back.
    card->Tel2->setText(QStringLiteral("06711"));
    EXPECT_FALSE(card->isRed(QStringLiteral("Tel2")));
    EXPECT_EQ(card->qdubl->rowCount(), 0);
    // An e-mail of 6 characters with no telephone: no search.
    card->EMAIL->setText(QStringLiteral("a@b.cd"));
    EXPECT_EQ(card->qdubl->rowCount(), 0);
    // The object itself is not its own duplicate.
    card->seID->blockSignals(true);
    // Setting the id normally loads the object into the card. With the signals blocked just the
    // number changes, so the search is tested and not the loading.
    card->seID->setValue(other);
    card->seID->blockSignals(false);
    // The row found at the start is now the card's own and has to be left out.
    card->Tel2->setText(QStringLiteral("0671112233"));
    EXPECT_EQ(card->qdubl->rowCount(), 0);
    delete card;
}

// The store goes away while the agent types numbers into a flat's card: the
// duplicates look-up made once the typing rests says so in the card and not
// in a box (a box takes the keys typed after it), and every character typed
// stays. Once a look-up works again the note goes.
TEST_F(FlatCard, NumbersTypedWhileTheStoreIsAwayAreKeptAndTheFailureSaidOnce)
{
    newFlat();
    storeSql(QStringLiteral("update kv set tel5='0671112233' where id=?"), {lastId()});
    // The id is asked on the store's own connection while it still works; the colleague needs it
    // later to end exactly this one.
    const qint64 attachment = storeScalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    Colleague colleague(store::Db());
    QStringList typed;
    int boxesWhileTyping = -1, duplicatesAfter = -1;
    // Both flags start at the opposite of what is expected, so the test fails if the queued
    // function does not run.
    bool noteWhileAway = false, noteAfter = true;
    QString note, hint;
    ui->dialogs = {[&](QDialog *d) {
        auto *card = qobject_cast<TfKvartiraVidozov *>(d);
        EXPECT_NE(card, nullptr);
        if (!card)
            return 0;
        card->show();
        // The store's connection is lost: every statement on it fails from here on.
        colleague.sql(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID=?"), {attachment});
        // Typed key by key, because the look-up waits for a pause. WaitForRest lets that pause
        // pass, and the failure is looked for after it.
        QTest::keyClicks(card->Tel1, QStringLiteral("0501112233"));
        QTest::keyClicks(card->Tel2, QStringLiteral("0671112233"));
        WaitForRest(card->NumbersCheck);
        // Everything is copied out of the card here, as it is no longer available once RequestNew
        // returns.
        typed = QStringList{card->Tel1->text(), card->Tel2->text()};
        boxesWhileTyping = int(ui->messages.size());
        noteWhileAway = card->lbDublFailed->isVisible();
        note = card->lbDublFailed->text();
        hint = card->lbDublFailed->toolTip();
        // Connected again at the store's next use: the next change is looked up.
        ibreader::CloseCursors(dm1->dbTavo);
        // The dead connection is closed by hand, so the next use of the store opens a new one.
        dm1->dbTavo.close();
        // Deleting the last digit and typing it again leaves the same number but counts as a
        // change, which starts a new look-up.
        QTest::keyClick(card->Tel2, Qt::Key_Backspace);
        QTest::keyClicks(card->Tel2, QStringLiteral("3"));
        WaitForRest(card->NumbersCheck);
        noteAfter = card->lbDublFailed->isVisible();
        duplicatesAfter = card->qdubl->rowCount();
        return 0;
    }};
    ASSERT_TRUE(store::RequestNew(QStringLiteral("kv"), {}));
    EXPECT_EQ(typed, (QStringList{QStringLiteral("0501112233"), QStringLiteral("0671112233")}));
    EXPECT_LE(boxesWhileTyping, 1) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(noteWhileAway);
    // In the program's words; the engine's text only in the hint, for support.
    EXPECT_TRUE(note.startsWith("Телефоны не проверены на дубли: Потеряна связь с базой данных")) << note.toStdString();
    // A Latin letter in the note would mean that the engine's English text had slipped in.
    EXPECT_FALSE(note.contains(QRegularExpression("[A-Za-z]"))) << note.toStdString();
    EXPECT_TRUE(hint.contains("Текст ошибки для службы поддержки:")) << hint.toStdString();
    EXPECT_FALSE(noteAfter);
    // The stored flat has the number as tel5, so the look-up after reconnecting finds it from
    // Tel2.
    EXPECT_EQ(duplicatesAfter, 1);
}

TEST_F(FlatCard, ReloadedAndSavedByAnotherUserKeepsTheLogin)
{
    const int id = saveNew([](TfKvartiraVidozov *c) {
        // The quotation mark, the space and the apostrophes below must come back exactly as typed.
        c->Tel1->setText(QStringLiteral("12\"34 56"));
        c->cb1->setChecked(true);
        c->ADMRAYON->setEditText(QStringLiteral("Печерский"));
        c->STREET->setEditText(QStringLiteral("Лесная 'угол'"));
    });
    ASSERT_GT(id, 0);
    EXPECT_EQ(kv("TEL1", id).toString(), QStringLiteral("12\"34 56"));
    EXPECT_EQ(kv("CB1", id).toString(), QStringLiteral("торг"));
    EXPECT_EQ(kv("STREET", id).toString(), QStringLiteral("Лесная 'угол'"));
    // A date nobody entered stays null and has to load as an empty field, while the date of entry
    // is set without the user.
    EXPECT_TRUE(kv("DATEPROZV", id).isNull());
    EXPECT_FALSE(kv("DATEINP", id).isNull());

    UserLogin = QStringLiteral("petr");
    ui->dialogs = {[&](QDialog *d) {
        auto *card = qobject_cast<TfKvartiraVidozov *>(d);
        EXPECT_EQ(card->Tel1->text(), QStringLiteral("12\"34 56"));
        EXPECT_TRUE(card->cb1->isChecked());
        EXPECT_FALSE(card->field(QStringLiteral("DATEINP"))->isEnabled());
        EXPECT_TRUE(qobject_cast<TDateEdit *>(card->field(QStringLiteral("DATEPROZV")))->isEmpty());
        EXPECT_EQ(qobject_cast<TDateEdit *>(card->field(QStringLiteral("DATEPROZV")))->text().trimmed(), QString());
        // The streets of the loaded district.
        EXPECT_EQ(card->STREET->count(), 1);
        // The box and the area are changed before FormShow, so the stored values also show that
        // FormShow does not undo them.
        card->cb1->setChecked(false);
        card->s1->setValue(45.5);
        card->FormShow();
        card->bbSaveClick();
        return card->result();
    }};
    ASSERT_TRUE(store::OpenExisting(QStringLiteral("kv"), id));
    EXPECT_EQ(count(QStringLiteral("kv")), 1);
    EXPECT_EQ(kv("USERLOGIN", id).toString(), QStringLiteral("ivan"));
    // An unticked feature goes back to null; the old caption must not stay behind.
    EXPECT_TRUE(kv("CB1", id).isNull());
    EXPECT_DOUBLE_EQ(kv("S1", id).toDouble(), 45.5);
    EXPECT_EQ(kv("TEL1", id).toString(), QStringLiteral("12\"34 56"));
}

TEST_F(FlatCard, ARefusedValueKeepsTheCardOpenAndMarksNothing)
{
    auto *card = new TfKvartiraVidozov;
    // The tag is set so that a mark made in spite of the failed save would be counted.
    card->esrc->setText(QStringLiteral("fInfoAnaliz"));
    card->Tel1->setText(QStringLiteral("0501234567"));
    // The card lets this text through and the store refuses it, so the error appears during the
    // save. The card must then not count as accepted, and no row may remain.
    card->ed->setEditText(QStringLiteral("долларов США"));   // longer than the column
    card->bbSaveClick();
    EXPECT_NE(card->result(), QDialog::Accepted);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_EQ(ui->messages.at(0).kind, seams::BoxKind::Error);
    EXPECT_EQ(count(QStringLiteral("kv")), 0);
    EXPECT_EQ(marked, 0);
    delete card;
}

TEST_F(FlatCard, ManagersStreetsAndHouseData)
{
    storeSql(QStringLiteral("insert into manager (id, login, psw, name) values (7, 'olga', 'secret', 'Ольга')"));
    // Anna has the higher id but comes first in the list, which shows that it is sorted by name.
    storeSql(QStringLiteral("insert into manager (id, login, psw, name) values (8, 'anna', 'secret', 'Анна')"));
    newFlat();
    const int a = lastId();
    storeSql(QStringLiteral("update kv set admrayon='Печерский', street='Лесная', dom='5', steni='Кирпич', "
                            "ohrana='Сталинка', etazhnost=9, god=1956, komm2='у парка', flag4=7 where id=?"),
             {a});
    auto *card = new TfKvartiraVidozov;
    card->FormShow();
    // Two managers and one entry ahead of them; that is why Anna stands at index 1.
    ASSERT_EQ(card->lbManager->count(), 3);
    EXPECT_EQ(card->lbManager->itemText(1), QStringLiteral("Анна"));
    EXPECT_TRUE(card->lbManager->isEnabled());
    // A district written by the caller refills the streets.
    card->ADMRAYON->setEditText(QStringLiteral("Оболонский"));
    EXPECT_EQ(card->STREET->count(), 0);
    card->ADMRAYON->setEditText(QStringLiteral("Печерский"));
    ASSERT_EQ(card->STREET->count(), 1);
    EXPECT_EQ(card->STREET->itemText(0), QStringLiteral("Лесная"));
    // House data fills only what is empty.
    card->STREET->setEditText(QStringLiteral("Лесная"));
    card->dom->setText(QStringLiteral("5"));
    // The stored house has 1956. The year already entered must survive, while the empty walls,
    // floors and note are filled from the store.
    card->god->setValue(1960);
    card->domButtonClick();
    EXPECT_EQ(card->steni->currentText(), QStringLiteral("Кирпич"));
    EXPECT_EQ(card->ohrana->currentText(), QStringLiteral("Сталинка"));
    EXPECT_EQ(card->etazhnost->value(), 9);
    EXPECT_EQ(card->god->value(), 1960);
    EXPECT_EQ(card->komm2->text(), QStringLiteral("у парка"));
    delete card;
    // An object assigned to a manager shows it and keeps it.
    card = new TfKvartiraVidozov;
    // Setting the id loads the flat, and its flag4 of 7 selects Olga. The list is then locked, so
    // the manager cannot be changed from here.
    card->seID->setValue(a);
    EXPECT_EQ(card->lbManager->currentText(), QStringLiteral("Ольга"));
    EXPECT_FALSE(card->lbManager->isEnabled());
    // Counted from 0, place 88 carries the manager. Even with the list disabled the save has to
    // pass on 7, or the flat would lose its manager.
    EXPECT_EQ(card->ParameterValues().at(88).toInt(), 7);
    delete card;
}

// The house-data arrow answers every time: without a street or a house, or
// with no stored flat of that house to take the data from, it says why.
TEST_F(FlatCard, TheHouseDataArrowSaysWhyItFilledNothing)
{
    newFlat();
    storeSql(QStringLiteral("update kv set street='Лесная', dom='5', steni='Кирпич', ohrana='Сталинка', "
                            "etazhnost=9, god=1956 where id=?"),
             {lastId()});
    auto *card = new TfKvartiraVidozov;
    card->FormShow();
    // The texts are compared by their beginning. The colon in "Укажите улицу:" keeps it apart from
    // the text that asks for both street and house, and a house of one space counts as empty.
    const struct {
        const char *street, *house;
        const char *said;   // nullptr: filled, nothing said
    } cases[] = {
        {"", "5", "Укажите улицу:"},
        {"Лесная", "", "Укажите номер дома:"},
        {"", " ", "Укажите улицу и номер дома"},
        {"Лесная", "7", "В базе нет данных о доме Лесная, 7"},
        {"Лесная", "5", nullptr},
    };
    // One card goes through all the cases, so the one that fills the fields has to stay last: the
    // others expect the walls still empty.
    for (const auto &c : cases) {
        ui->messages.clear();
        card->STREET->setEditText(QString::fromUtf8(c.street));
        card->dom->setText(QString::fromUtf8(c.house));
        card->domButtonClick();
        if (!c.said) {
            EXPECT_TRUE(ui->messages.isEmpty()) << c.street << "/" << c.house;
            EXPECT_EQ(card->steni->currentText(), QStringLiteral("Кирпич"));
            continue;
        }
        ASSERT_EQ(ui->messages.size(), 1) << c.street << "/" << c.house;
        EXPECT_TRUE(ui->messages[0].text.startsWith(QString::fromUtf8(c.said))) << ui->messages[0].text.toStdString();
        EXPECT_TRUE(card->steni->currentText().isEmpty());
    }
    delete card;
}

TEST_F(FlatCard, DuplicateDetailsOpenWhiteWithoutTheGroup)
{
    newFlat();
    const int other = lastId();
    storeSql(QStringLiteral("update kv set tel1='0671112233', komnat=3 where id=?"), {other});
    auto *card = new TfKvartiraVidozov;
    card->Tel1->setText(QStringLiteral("0671112233"));
    ASSERT_EQ(card->qdubl->rowCount(), 1);
    // N1Click opens the current row of the grid, so one has to be chosen first.
    card->dxDBGrid1->setCurrentRow(0);
    // The details are a second card of the same class, tagged with the first one's name. Its own
    // group of duplicates is hidden.
    ui->dialogs = {[&](QDialog *d) {
        auto *details = qobject_cast<TfKvartiraVidozov *>(d);
        details->FormShow();
        EXPECT_EQ(details->esrc->text(), QStringLiteral("fKvartiraVidozov"));
        EXPECT_EQ(details->seID->value(), other);
        EXPECT_EQ(details->komnat->value(), 3);
        EXPECT_TRUE(details->gbDubl->isHidden());
        return int(QDialog::Rejected);
    }};
    card->N1Click();
    EXPECT_EQ(ui->dialogNames.size(), 1);
    // The photo folder goes to the desktop as stored.
    card->feFoto->setText(QStringLiteral("/srv/Photo/Kv 1"));
    card->SpeedButton3Click();
    ASSERT_EQ(ui->external.size(), 1);
    EXPECT_EQ(ui->external.at(0).target, QStringLiteral("/srv/Photo/Kv 1"));
    // Where nothing opens it, or no folder is given, the card says so.
    ui->messages.clear();
    // From here the desktop refuses to open anything; the flag is set back below.
    ui->externalResult = false;
    card->SpeedButton3Click();
    card->feFoto->setText(QString());
    card->SpeedButton3Click();
    ui->externalResult = true;
    // Two attempts, the one that worked and the one that failed. With an empty folder the card
    // speaks up without trying.
    EXPECT_EQ(ui->external.size(), 2);
    ASSERT_EQ(ui->messages.size(), 2);
    EXPECT_TRUE(ui->messages[0].text.startsWith(QStringLiteral("Не удалось открыть папку /srv/Photo/Kv 1\n")));
    EXPECT_EQ(ui->messages[1].text, QStringLiteral("Папка с фото не указана."));
    // Toggles.
    card->Partner->setChecked(true);
    EXPECT_FALSE(card->EXCL1->isHidden());
    card->cb27->setChecked(true);
    // The value is entered while the box is ticked. Unticking has to clear it as well as hide it,
    // or a number the user cannot see would stay in the card.
    card->komnat_all->setValue(4);
    card->cb27->setChecked(false);
    EXPECT_EQ(card->komnat_all->value(), 0);
    EXPECT_TRUE(card->komnat_all->isHidden());
    delete card;
}

TEST_F(FlatCard, TheBrowsersItemOpensTheCardAndTheSaveMarksTheAd)
{
    // The fixture's counter is removed, so that the mark reaches the real window and the
    // advertisement's row can be checked.
    adwindows::clearCallbacks(QStringLiteral("fInfoAnaliz"));
    const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
    sql(QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, RAYON, ULICA, DOM, AR, PR, PL, CENA, VALUTA, ISOK, OLD, "
                       "LINK, F, KOMNAT) values (?, 'Продам 2к, 5 этаж 9-этажного дома', '0501234567', ?, 'Центр', "
                       "'Садовая', '5', 0, 1, 'кв', 50000, 'дол', 0, 0, 'l', '0', '2')"),
        {id, QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0))});
    // Connects the window's menu items to the cards. The opener used here is taken out again at
    // the end, so later tests do not meet it.
    store::RegisterOpeners();
    auto *w = new TfInfoAnaliz;
    w->show();
    // The menu works on the current row, so the advertisement has to be found before the menu is
    // prepared.
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), id));
    // Called in place of a right click; it sets which items are shown and enabled.
    w->dxDBGridInetContextPopup();
    EXPECT_TRUE(w->N2->isVisible());
    EXPECT_TRUE(w->N3->isEnabled());
    for (QAction *a : {w->N6, w->N7, w->N8, w->N9})   // premises, office, warehouse, shop
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    ui->dialogs = {[&](QDialog *d) {
        auto *card = qobject_cast<TfKvartiraVidozov *>(d);
        EXPECT_EQ(card->esrc->text(), QStringLiteral("fInfoAnaliz"));
        EXPECT_EQ(card->STREET->currentText(), QStringLiteral("Садовая"));
        card->FormShow();
        card->bbSaveClick();
        return card->result();
    }};
    w->N3Click();
    EXPECT_EQ(count(QStringLiteral("kv")), 1);
    EXPECT_EQ(kv("CENA", lastId()).toDouble(), 50000);
    // The mark is in the advertisements' database and the flat in the store, so each is read with
    // its own helper.
    EXPECT_EQ(scalar(QStringLiteral("select isok from inet where id=?"), {id}).toInt(), 1);
    delete w;
    adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N3Click"), {});
}

// A colleague holds the advertisement when the flat made from it is saved
// ("Сохранить" clicked): the flat stands, the box says the advertisement was
// not marked and why.
TEST_F(FlatCard, AMarkRefusedAfterTheSaveIsSaidAsTheMarkNotSet)
{
    adwindows::clearCallbacks(QStringLiteral("fInfoAnaliz"));
    const int id = scalar(QStringLiteral("select gen_id(GEN_OBJ_ID, 1) from rdb$database")).toInt();
    sql(QStringLiteral("insert into INET (ID, MSG, TEL1, DATEINP, ULICA, AR, PR, PL, CENA, VALUTA, ISOK, OLD, F, KOMNAT) "
                       "values (?, 'Продам 2к', '0501234567', ?, 'Садовая', 0, 1, 'кв', 50000, 'дол', 0, 0, '0', '2')"),
        {id, QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0))});
    store::RegisterOpeners();
    // A failed ASSERT leaves the function at once; the guard removes the opener on that way out
    // too.
    const auto openers = qScopeGuard([] { adwindows::setOpener(QStringLiteral("TfInfoAnaliz.N3Click"), {}); });
    auto *w = new TfInfoAnaliz;
    w->show();
    ASSERT_TRUE(w->dxDBGridInet->locate(QStringLiteral("ID"), id));
    // This connection goes to the advertisements' database, so the flat can be stored while the
    // advertisement is locked.
    Colleague colleague(dm1->inData);
    // The transaction stays open after the update, which keeps the row locked until the rollback
    // below.
    ASSERT_TRUE(colleague.db().transaction());
    colleague.sql(QStringLiteral("update INET set KOMM='звоню' where ID=?"), {id});
    const NoLockWait noWait;   // the colleague's lock is said at once
    ui->dialogs = {[](QDialog *d) {
        auto *card = qobject_cast<TfKvartiraVidozov *>(d);
        EXPECT_NE(card, nullptr);
        if (!card)
            return 0;
        // The card is shown and its button clicked, so the save takes the way a user takes and not
        // a direct call.
        card->show();
        QTest::mouseClick(card->bbSave, Qt::LeftButton);
        return card->result();
    }};
    w->N3Click();
    // Both the save and the refused mark are over by now. Releasing the row has to leave isok at
    // 0: the mark is not made later.
    colleague.db().rollback();
    EXPECT_EQ(count(QStringLiteral("kv")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select isok from inet where id=?"), {id}).toInt(), 0);
    ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join(QLatin1Char('|')).toStdString();
    const QString said = ui->messages.at(0).text;
    EXPECT_TRUE(said.startsWith(QStringLiteral("Объект сохранен, но объявление не отмечено:\nЭту запись изменяют"))) << said.toStdString();
    delete w;
}

TEST_F(FlatCard, TheKeptSearchSeesWhatWasSavedSinceItsLastRun)
{
    // This card stays open while another one saves, so its second search must not repeat the first
    // one's empty result.
    auto *card = new TfKvartiraVidozov;
    card->Tel2->setText(QStringLiteral("0671112233"));
    EXPECT_EQ(card->qdubl->rowCount(), 0);
    // Saved by another card meanwhile, and black-listed.
    ASSERT_NE(saveNew([](TfKvartiraVidozov *c) { c->Tel1->setText(QStringLiteral("0671112233")); }), 0);
    storeSql(QStringLiteral("insert into BLACK(ID,TEL1,DATEINP) values (gen_id(newclient,1),'0671112233','NOW')"));
    // Taking one digit off and putting it back makes the card search again; the same text set
    // twice would not.
    card->Tel2->setText(QStringLiteral("067111223"));
    card->Tel2->setText(QStringLiteral("0671112233"));
    EXPECT_EQ(card->qdubl->rowCount(), 1);
    EXPECT_TRUE(card->isRed(QStringLiteral("Tel2")));
    delete card;
}

// Two workstations on one flat of the store: the card writes what its user
// changed onto the row as the colleague left it; the same field changed on
// both is said with both values and written only by a second save; a flat
// deleted meanwhile is said, not made again.
TEST_F(FlatCard, SaveKeepsWhatAnotherWorkstationSavedMeanwhile)
{
    // The values describe the row after the first save. In the second case the first save is
    // refused, so the area is still the colleague's 50 and not the user's 45.5.
    const struct {
        const char *name;
        const char *colleague;
        bool saved;
        double s1;             // the row's area after the first save; < 0: no row
        const char *tel2;
        const char *said;
    } cases[] = {
        {"different fields: both kept", "update kv set TEL2='0509998877' where id=?", true, 45.5, "0509998877", nullptr},
        {"the same field: said, then written on the second save", "update kv set S1=50 where id=?", false, 50, "",
         "у вас 45,50, на другом рабочем месте 50"},
        {"deleted meanwhile: said, not made again", "delete from kv where id=?", false, -1, "",
         "удалена на другом рабочем месте"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // The cases share one store, and the count below expects at most one flat.
        storeSql(QStringLiteral("delete from kv"));
        const int id = saveNew([](TfKvartiraVidozov *c) { c->Tel1->setText(QStringLiteral("0501112233")); });
        ASSERT_GT(id, 0);
        ui->messages.clear();
        auto *card = new TfKvartiraVidozov;
        // The flat is loaded before the colleague changes it; the card has to notice that the row
        // no longer is what it read.
        card->seID->setValue(id);
        card->FormShow();
        Colleague colleague(store::Db());
        colleague.sql(QString::fromUtf8(t.colleague), {id});
        // A box comes once the save let the flat go.
        const RowFreeAtEachBox free(*ui, colleague, QStringLiteral("update kv set TEL1=TEL1 where id=?"), {id});
        // The user changes the area alone. TEL2 is therefore free for the colleague in the first
        // case, while S1 collides in the second.
        card->s1->setValue(45.5);
        card->bbSaveClick();
        EXPECT_EQ(card->result() == QDialog::Accepted, t.saved);
        EXPECT_EQ(count(QStringLiteral("kv")), t.s1 < 0 ? 0 : 1);
        if (t.s1 >= 0) {
            EXPECT_DOUBLE_EQ(kv("S1", id).toDouble(), t.s1);
            EXPECT_EQ(kv("TEL2", id).toString().trimmed(), QString::fromUtf8(t.tel2));
            EXPECT_EQ(kv("TEL1", id).toString(), QStringLiteral("0501112233"));
        }
        if (t.said) {
            ASSERT_EQ(ui->messages.size(), 1) << ui->messageTexts().join('\n').toStdString();
            EXPECT_TRUE(ui->messages[0].text.contains(QString::fromUtf8(t.said))) << ui->messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
        }
        // This is the collision alone. The typed 45.5 stays in the card, and saving again, now
        // that the user has been told, writes it over the 50 without another box.
        if (!t.saved && t.s1 >= 0) {
            EXPECT_DOUBLE_EQ(card->s1->value(), 45.5);
            ui->messages.clear();
            card->bbSaveClick();
            EXPECT_EQ(card->result(), QDialog::Accepted);
            EXPECT_TRUE(ui->messages.isEmpty()) << ui->messageTexts().join('\n').toStdString();
            EXPECT_DOUBLE_EQ(kv("S1", id).toDouble(), 45.5);
        }
        delete card;
    }
}

// A card opened on a flat another workstation deleted since its list was
// read says so once and closes before the user can type into it.
TEST_F(FlatCard, ACardOfAFlatDeletedMeanwhileSaysSoAndCloses)
{
    const int id = saveNew([](TfKvartiraVidozov *c) { c->Tel1->setText(QStringLiteral("0501112233")); });
    ASSERT_GT(id, 0);
    // The temporary colleague is gone at the end of the statement, so the deletion is complete
    // before the card asks for the flat.
    Colleague(store::Db()).sql(QStringLiteral("delete from kv where id=?"), {id});
    ui->messages.clear();
    bool typedInto = false;
    // Would run if the card opened for input; the flag staying false shows that it did not get
    // that far.
    RunModal(*ui, [&](QDialog *) { typedInto = true; });
    TfKvartiraVidozov card;
    // The flat is already gone when the card tries to load it. Loading and opening together must
    // give a single message.
    card.seID->setValue(id);
    EXPECT_EQ(seams::execDialog(&card), int(QDialog::Rejected));
    EXPECT_FALSE(typedInto);
    EXPECT_EQ(ui->messageTexts(), QStringList{cardrow::GoneText(id)});
    EXPECT_EQ(count(QStringLiteral("kv")), 0);
}
