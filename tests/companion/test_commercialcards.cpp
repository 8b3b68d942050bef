// The office, shop, warehouse and premises cards, and carrying own objects
// into the store: what each stores, the cross-table duplicates list and its
// menu, the warehouse's location group, and the transfer items.
#include "companion/storecards.h"
#include "platform/datagrid.h"
#include "store_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

// Each test plays the user on real card widgets and then checks the database. A card is created,
// FormShow prepares it, the widgets are filled, bbSaveClick stores the row, and the helpers read
// the row back with their own SQL. The duplicates test instead plants rows directly, then watches
// the list react to a typed number. Message answers and nested dialogs are scripted through ui
// before the click that needs them. OwnTransfer builds on the same helpers, starting from a row of
// the main program and following it into a card opened by a transfer item.
class CommercialCards : public StoreTest {
protected:
    QVariant col(const QString &table, const char *column, int id)
    {
        // Table and column names cannot be bound as SQL parameters, so they are joined into the
        // text; only the id is bound. A row that is gone gives an invalid QVariant, which the
        // deletion test relies on.
        return storeScalar(QStringLiteral("select ") + QLatin1String(column) + QStringLiteral(" from ") + table
                               + QStringLiteral(" where id=?"),
                           {id});
    }
    // Stands for "the row just saved", so it holds only while the saved card's id is the highest
    // in the table. An empty table yields NULL, which toInt turns into 0.
    int lastId(const QString &table) { return storeScalar(QStringLiteral("select max(id) from ") + table).toInt(); }
    int count(const QString &table) { return storeScalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    template <class Card> bool save(const std::function<void(Card *)> &fill)
    {
        auto *card = new Card;
        card->FormShow();
        fill(card);
        card->bbSaveClick();
        const bool ok = card->result() == QDialog::Accepted;
        delete card;
        return ok;
    }
    // A row of one of the three tables with the number in TEL1 (the
    // procedures would take a new id; the tests need chosen ones).
    void object(const char *table, int id, const QString &tel, const QString &type = QString())
    {
        // BEREG and S are the same in each planted row because the duplicates test reads them back
        // from the list: BEREG appears there as GOROD, and S as 40.
        storeSql(QStringLiteral("insert into ") + QLatin1String(table)
                     + QStringLiteral(" (id, tel1, bereg, street, numdom, s) values (?, ?, 'Киев', 'Садовая', '5', 40)"),
                 {id, tel});
        // The update goes to pomeshenie whatever table was passed, so a type belongs only with
        // that table; given with another, it would change the premises row of the same id.
        if (!type.isEmpty())
            storeSql(QStringLiteral("update pomeshenie set oborudovanie=? where id=?"), {type, id});
    }
    // Collects one column of the duplicates list from top to bottom, so comparing the result with
    // a fixed list checks the order of the rows as well as their content.
    QStringList listed(TStoreCard *card, const char *field)
    {
        QStringList out;
        for (int r = 0; r < card->qdubl->rowCount(); ++r)
            out << card->qdubl->value(r, QString::fromLatin1(field)).toString();
        return out;
    }
};

TEST_F(CommercialCards, OfficeFirstNumberAreasFeaturesAndDates)
{
    // Five characters are refused, whatever they are; a sixth blank passes.
    auto *card = new TfOfficeVidozov;
    card->FormShow();
    card->eTel1->setText(QStringLiteral("12345"));
    card->bbSaveClick();
    // A refused save marks the field, leaves the dialog unaccepted and writes no row. The same
    // card can then be corrected and saved again, as the next lines do.
    EXPECT_TRUE(card->isRed(QStringLiteral("eTel1")));
    EXPECT_NE(card->result(), QDialog::Accepted);
    EXPECT_EQ(count(QStringLiteral("office")), 0);
    card->eTel1->setText(QStringLiteral("12345 "));
    // The same 45.7 goes into the area and the price per metre to show that they are stored
    // differently: the area comes back as 45, the price with its fraction.
    card->seS->setValue(45.7);
    card->setValue(QStringLiteral("cena_ar_m2"), 45.7);
    card->get<QCheckBox>("cb10")->setChecked(true);
    card->get<QCheckBox>("cb41")->setChecked(true);
    // The two dates lie one day apart on purpose. The first, 1 January 2004, comes back as NULL,
    // while 2 January is stored as entered.
    card->get<TDateEdit>("deDatesvoboden")->setDate(QDate(2004, 1, 1));
    card->get<TDateEdit>("d1")->setDate(QDate(2004, 1, 2));
    // The apostrophe would end a string literal if the value were pasted into the SQL text, so the
    // text must come back with both kinds of quotes unchanged.
    card->eContactlico->setText(QStringLiteral("О'Нил \"Бюро\""));
    card->bbSaveClick();
    ASSERT_EQ(card->result(), QDialog::Accepted);
    delete card;
    const QString t = QStringLiteral("office");
    const int id = lastId(t);
    // The blank that got the number past the length check is not part of what is read back.
    EXPECT_EQ(col(t, "TEL1", id).toString(), QStringLiteral("12345"));
    EXPECT_EQ(col(t, "S", id).toInt(), 45);
    EXPECT_DOUBLE_EQ(col(t, "CENAAREMDIM2", id).toDouble(), 45.7);
    // The office keeps the trailing blanks of its captions. The shop stores the same caption
    // without them, so the two cards cannot share one expected text.
    EXPECT_EQ(col(t, "CB10", id).toString(), QStringLiteral("отдельно стоящее        "));
    EXPECT_EQ(col(t, "CB41", id).toString(), QStringLiteral("охрана "));
    // Unticked boxes do not all store alike here: CB9 and ARENDA are NULL, but FLAG4 is 0.
    EXPECT_TRUE(col(t, "CB9", id).isNull());
    EXPECT_TRUE(col(t, "ARENDA", id).isNull());
    EXPECT_EQ(col(t, "FLAG4", id).toInt(), 0);
    EXPECT_TRUE(col(t, "DATESVOBODEN", id).isNull());
    EXPECT_EQ(col(t, "D1", id).toDate(), QDate(2004, 1, 2));
    EXPECT_EQ(col(t, "CONTACTLICO", id).toString(), QStringLiteral("О'Нил \"Бюро\""));
    // The test never enters a login, so this value has to come from the save itself.
    EXPECT_EQ(col(t, "USERLOGIN", id).toString(), QStringLiteral("ivan"));

    // Loaded when shown: the boxes come back, the entry date is locked.
    auto *again = new TfOfficeVidozov;
    // Setting the id only chooses the row; the fields stay empty until FormShow loads them. Code
    // that reads a card before showing it would see blanks.
    again->seID->setValue(id);
    EXPECT_TRUE(again->eTel1->text().isEmpty());   // not before it is shown
    again->FormShow();
    EXPECT_EQ(again->eTel1->text(), QStringLiteral("12345"));
    EXPECT_TRUE(again->get<QCheckBox>("cb10")->isChecked());
    EXPECT_FALSE(again->get<QCheckBox>("cb9")->isChecked());
    EXPECT_FALSE(again->deDateInp->isEnabled());
    // Not white when opened from its own list.
    EXPECT_TRUE(again->styleSheet().isEmpty());
    delete again;
}

TEST_F(CommercialCards, ShopSavesWithoutANumberAndCutsItsCaptions)
{
    auto *card = new TfMagazinVidozov;
    // An old date is set before the card is shown so that the check below proves FormShow replaces
    // it, not merely that the field began with today's date.
    card->deDateInp->setDate(QDate(2020, 5, 5));
    card->FormShow();
    EXPECT_EQ(card->deDateInp->date(), QDate::currentDate());   // a new shop starts today
    EXPECT_EQ(card->bbSave->text(), QStringLiteral("OK"));
    // Stops the test here if the item was not created, since the lines below dereference it.
    ASSERT_TRUE(card->N3);
    EXPECT_EQ(card->N3->text(), QStringLiteral("Перенсти данные"));
    EXPECT_FALSE(card->N3->isEnabled());
    card->seS->setValue(45.7);
    card->setValue(QStringLiteral("seCenaaremdim2"), 45.7);
    card->get<QCheckBox>("cb10")->setChecked(true);
    card->bbSaveClick();
    ASSERT_EQ(card->result(), QDialog::Accepted);
    delete card;
    const QString t = QStringLiteral("magazin");
    const int id = lastId(t);
    // No number was typed, and the save was still accepted. The office card turns down a number
    // that is too short, so the length rule belongs to the card, not to saving in general.
    EXPECT_TRUE(col(t, "TEL1", id).toString().isEmpty());
    EXPECT_EQ(col(t, "S", id).toInt(), 45);
    EXPECT_DOUBLE_EQ(col(t, "CENAAREMDIM2", id).toDouble(), 45.7);
    EXPECT_EQ(col(t, "CB10", id).toString(), QStringLiteral("отдельно стоящее"));
    // Both checks are needed: a NULL also converts to an empty string, so only isNull shows that
    // the shop stores an empty text for an unticked box where the office stores NULL.
    EXPECT_FALSE(col(t, "CB9", id).isNull());
    EXPECT_EQ(col(t, "CB9", id).toString(), QString());
    EXPECT_TRUE(col(t, "CB50", id).isNull());   // no box of that number
}

TEST_F(CommercialCards, DuplicatesAcrossOfficeWarehouseAndPremises)
{
    const QString tel = QStringLiteral("0671112233");
    object("office", 101, tel);
    object("sklad", 102, tel);
    object("pomeshenie", 103, tel, QStringLiteral("цех"));
    // Kind 0 is the warehouse card and kind 1 the premises card; both must give the same list in
    // the same order.
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<TOfficeLikeCard> card(kind == 0 ? static_cast<TOfficeLikeCard *>(new TfSkladVidozov)
                                                        : new TfPomeshenieVidozov);
        // The planted rows hold the number in TEL1 but it is typed into the second phone field, so
        // the search is not tied to the matching column. The card has not been shown: the change
        // of text alone fills the list.
        card->eTel2->setText(tel);
        EXPECT_EQ(listed(card.get(), "TYPEOBJ"), (QStringList{"офис", "склад", "цех"})) << kind;
        EXPECT_EQ(listed(card.get(), "TBL"), (QStringList{"office", "sklad", "pomeshenie"})) << kind;
        EXPECT_EQ(card->qdubl->value(0, QStringLiteral("GOROD")).toString(), QStringLiteral("Киев"));
        EXPECT_EQ(card->qdubl->value(0, QStringLiteral("S")).toInt(), 40);
        // Five characters empty the list.
        card->eTel2->setText(QStringLiteral("06711"));
        EXPECT_EQ(card->qdubl->rowCount(), 0);
    }

    // The warehouse card of id 7 leaves out warehouse 7 and office 7, not premises 7.
    object("office", 7, tel);
    object("sklad", 7, tel);
    object("pomeshenie", 7, tel, QStringLiteral("цех"));
    auto *card = new TfSkladVidozov;
    // The id is set before the number because typing the number builds the list, and the card's
    // own id decides which rows are left out.
    card->seID->setValue(7);
    card->eTel1->setText(tel);
    const QStringList ids = listed(card, "ID");
    // Six rows now carry the number: 101, 102, 103 and three with id 7. Leaving out office 7 and
    // warehouse 7 gives four.
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids.mid(0, 2), (QStringList{"101", "102"}));
    // Premises 103 and premises 7 are only looked for, not placed, so this check does not depend
    // on their order.
    EXPECT_TRUE(ids.contains(QStringLiteral("7")) && ids.contains(QStringLiteral("103")));

    // Deleting the warehouse row: asked, gone from the list and from SKLAD only.
    card->dxDBGrid1->setCurrentRow(1);
    ui->answers = {QMessageBox::No};
    card->N2Click();
    // Answering No must leave all four rows in the list; the second click repeats the question and
    // gets Yes.
    EXPECT_EQ(card->qdubl->rowCount(), 4);
    ui->answers = {QMessageBox::Yes};
    card->N2Click();
    ASSERT_FALSE(ui->messages.isEmpty());
    EXPECT_EQ(ui->messages.last().title, QStringLiteral("Серьезный вопрос"));
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Вы точно хотите удалить запись?"));
    EXPECT_EQ(listed(card, "TBL"), (QStringList{"office", "pomeshenie", "pomeshenie"}));
    EXPECT_EQ(col(QStringLiteral("sklad"), "ID", 102), QVariant());
    // Warehouse 7 remains. Offices 101 and 7 and premises 103 and 7 are untouched, though they
    // share the number and some of them the id.
    EXPECT_EQ(count(QStringLiteral("sklad")), 1);
    EXPECT_EQ(count(QStringLiteral("office")), 2);
    EXPECT_EQ(count(QStringLiteral("pomeshenie")), 2);

    // "Подробно" opens the card of the row's kind: premises white without
    // duplicates, an office as usual.
    card->dxDBGrid1->setCurrentRow(1);
    // After the deletion row 1 is one of the two premises. Its id is read from the list because
    // their order is not assumed.
    const int premisesId = card->qdubl->value(1, QStringLiteral("ID")).toInt();
    // The handlers are used in the order the cards open: premises for row 1, then the office for
    // row 0. Each returns the dialog's result, and Rejected closes the card without saving.
    ui->dialogs = {[premisesId](QDialog *d) {
                       auto *c = qobject_cast<TfPomeshenieVidozov *>(d);
                       EXPECT_TRUE(c);
                       // EXPECT_TRUE records a failure but goes on, so the handler must return
                       // before a null card is dereferenced.
                       if (!c)
                           return int(QDialog::Rejected);
                       c->FormShow();
                       EXPECT_EQ(c->seID->value(), premisesId);
                       // The source field holds the name of the card that opened this one. Here it
                       // goes with the hidden duplicates box and the style sheet.
                       EXPECT_EQ(c->esrc->text(), QStringLiteral("fSkladVidozov"));
                       EXPECT_TRUE(c->gbDubl->isHidden());
                       EXPECT_FALSE(c->styleSheet().isEmpty());
                       return int(QDialog::Rejected);
                   },
                   [](QDialog *d) {
                       auto *c = qobject_cast<TfOfficeVidozov *>(d);
                       EXPECT_TRUE(c);
                       if (!c)
                           return int(QDialog::Rejected);
                       c->FormShow();
                       EXPECT_FALSE(c->gbDubl->isHidden());
                       EXPECT_TRUE(c->styleSheet().isEmpty());
                       return int(QDialog::Rejected);
                   }};
    card->N1Click();
    card->dxDBGrid1->setCurrentRow(0);
    card->N1Click();
    EXPECT_EQ(ui->dialogNames.size(), 2);
    delete card;

    // The premises card deletes nothing; an empty list asks nothing.
    auto *premises = new TfPomeshenieVidozov;
    // The menu item is disabled, yet the handler is called directly below with a row selected, so
    // it must refuse by itself and not lean on the menu.
    EXPECT_FALSE(premises->N2->isEnabled());
    premises->eTel1->setText(tel);
    premises->dxDBGrid1->setCurrentRow(0);
    const int asked = ui->messages.size();
    premises->N2Click();
    EXPECT_EQ(ui->messages.size(), asked);
    delete premises;
    auto *empty = new TfSkladVidozov;
    // No number was typed, so there is no row to delete, and the handler must leave before it
    // asks.
    empty->N2Click();
    EXPECT_EQ(ui->messages.size(), asked);
    delete empty;
}

TEST_F(CommercialCards, WarehouseLocationCaptionCutAndDates)
{
    auto *card = new TfSkladVidozov;
    card->FormShow();
    // isHidden looks at the widget's own state. isVisible would also be false whenever the window
    // around the group is not on screen, so it could not tell the two cases apart.
    EXPECT_TRUE(card->gbLocation->isHidden());
    // Editing the region is enough to show the group; no save or reload is needed.
    card->peGorod->setEditText(QStringLiteral("Киевская обл."));
    EXPECT_FALSE(card->gbLocation->isHidden());
    EXPECT_EQ(card->gbLocation->title(), QStringLiteral("Локация"));
    card->get<QRadioButton>("CBARENDA2")->setChecked(true);
    card->get<QCheckBox>("cb32")->setChecked(true);
    card->get<QCheckBox>("cb6")->setChecked(true);
    card->get<TDateEdit>("d1")->setDate(QDate(2003, 1, 1));
    // Five characters pass here, though the office card refuses the same text.
    card->eTel1->setText(QStringLiteral("12345"));
    card->bbSaveClick();
    ASSERT_EQ(card->result(), QDialog::Accepted);
    delete card;
    const QString t = QStringLiteral("sklad");
    const int id = lastId(t);
    EXPECT_EQ(col(t, "CBARENDA2", id).toInt(), 1);
    EXPECT_EQ(col(t, "CBARENDA1", id).toInt(), 0);
    // The caption is cut in the middle of a word at 30 characters: 7 for the first word, a blank,
    // and 22 of the second.
    EXPECT_EQ(col(t, "CB32", id).toString(), QStringLiteral("наличие погрузочно-разгрузочно"));
    EXPECT_EQ(col(t, "CB6", id).toString(), QStringLiteral("складские услуги"));
    EXPECT_EQ(col(t, "CB7", id).toString(), QString());
    // As in the shop, an unticked box is stored as an empty text and not as NULL.
    EXPECT_FALSE(col(t, "CB7", id).isNull());
    EXPECT_EQ(col(t, "D1", id).toDate(), QDate(2003, 1, 1));

    auto *again = new TfSkladVidozov;
    again->seID->setValue(id);
    again->FormShow();
    // The region is loaded with the row, so the group must reappear without anyone editing the
    // field.
    EXPECT_FALSE(again->gbLocation->isHidden());
    EXPECT_TRUE(again->get<QRadioButton>("CBARENDA2")->isChecked());
    // The box is ticked again although its stored caption was cut, so loading must not need the
    // full caption.
    EXPECT_TRUE(again->get<QCheckBox>("cb32")->isChecked());
    // Another region hides the group.
    again->peGorod->setEditText(QStringLiteral("Одесская обл."));
    EXPECT_TRUE(again->gbLocation->isHidden());
    delete again;

    // Premises: four characters refused, captions trimmed, unticked NULL,
    // the stored places after the two fixed ones.
    storeSql(QStringLiteral("insert into pomeshenie (id, bereg) values (gen_id(gen_obj_id, 1), 'Борисполь')"));
    auto *premises = new TfPomeshenieVidozov;
    premises->FormShow();
    EXPECT_EQ(premises->peBereg->itemText(0), QStringLiteral("Киев левый"));
    EXPECT_EQ(premises->peBereg->itemText(1), QStringLiteral("Киев правый"));
    EXPECT_EQ(premises->peBereg->itemText(2), QStringLiteral("Борисполь"));
    premises->eTel1->setText(QStringLiteral("1234"));
    premises->bbSaveClick();
    EXPECT_TRUE(premises->isRed(QStringLiteral("eTel1")));
    premises->eTel1->setText(QStringLiteral("12345"));
    premises->get<QCheckBox>("cb35")->setChecked(true);
    premises->get<TDateEdit>("d1")->setDate(QDate(2003, 1, 1));
    premises->bbSaveClick();
    ASSERT_EQ(premises->result(), QDialog::Accepted);
    delete premises;
    const int pid = lastId(QStringLiteral("pomeshenie"));
    EXPECT_EQ(col(QStringLiteral("pomeshenie"), "CB35", pid).toString(), QStringLiteral("автосервис"));
    EXPECT_TRUE(col(QStringLiteral("pomeshenie"), "CB36", pid).isNull());
    // The very date the warehouse stored as entered, 1 January 2003, comes back as NULL from the
    // premises. Which date counts as empty differs from card to card.
    EXPECT_TRUE(col(QStringLiteral("pomeshenie"), "D1", pid).isNull());
}

// Adds the menu side to the card helpers: builds the transfer submenu as a browser would and
// triggers one item, while the test's scripted dialog examines the card that opens.
class OwnTransfer : public CommercialCards {
protected:
    // Triggers a transfer item of a submenu built for the row of a table.
    void trigger(bool rent, const char *item, int id)
    {
        // Owner and menu live only for this call, which is enough because trigger runs the item's
        // handler, dialog included, before it returns.
        QWidget owner;
        QMenu menu;
        // The lambda stands in for the browser's current row and gives the id the item should
        // transfer.
        QAction *sub = store::AddTransferMenu(&menu, rent, [id] { return id; }, &owner);
        // A failed ASSERT leaves only this helper, not the test that called it, so the callers
        // check the count of opened dialogs as well.
        ASSERT_TRUE(sub && sub->menu());
        EXPECT_EQ(sub->menu()->objectName(), QLatin1String(rent ? "N23" : "N19"));
        EXPECT_EQ(sub->text(), QStringLiteral("Передать в Таво (источник Ольмарикон)"));
        // The search is confined to the submenu because names repeat: N23 is the submenu itself
        // for rent but an item inside the one for sale.
        QAction *a = sub->menu()->findChild<QAction *>(QLatin1String(item));
        ASSERT_TRUE(a) << item;
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
    }
};

TEST_F(OwnTransfer, RentFlatIntoTheFlatCard)
{
    sql(QStringLiteral("insert into ARENDA (ID, KOMM, LINK, S, S_KUHNYA, CENA, VALUTA, KOMNAT, GOROD, TEL1) "
                       "values (501, 'abc', 'xyz', 40, 8, 300, 'дол', 2, 'Киев', '0501112233')"));
    ui->dialogs = {[](QDialog *d) {
        auto *c = qobject_cast<TfKvartiraVidozov *>(d);
        EXPECT_TRUE(c);
        if (!c)
            return int(QDialog::Rejected);
        // A row from ARENDA ticks the rent box and fills the rent price, 300, with its currency;
        // the sale box and the sale price stay empty.
        EXPECT_TRUE(c->Arenda->isChecked());
        EXPECT_FALSE(c->PRODAZHA->isChecked());
        EXPECT_DOUBLE_EQ(c->cena_ar->value(), 300);
        EXPECT_EQ(c->ed_ar->currentText(), QStringLiteral("дол"));
        EXPECT_DOUBLE_EQ(c->cena->value(), 0);
        EXPECT_DOUBLE_EQ(c->s1->value(), 40);
        EXPECT_DOUBLE_EQ(c->s2->value(), 0);
        EXPECT_DOUBLE_EQ(c->s3->value(), 8);
        EXPECT_EQ(c->komnat->value(), 2);
        EXPECT_EQ(c->cb33->currentText(), QStringLiteral("Ольмарикон"));
        EXPECT_TRUE(c->REGION->currentText().isEmpty());
        EXPECT_EQ(c->GOROD->currentText(), QStringLiteral("Киев"));
        // KOMM and LINK are joined by a line break into the one comment text.
        EXPECT_EQ(c->text(QStringLiteral("kommtext")), QStringLiteral("abc\r\nxyz"));
        EXPECT_TRUE(c->esrc->text().isEmpty());
        // FormShow runs after the transferred values are in place and must not wipe them; the
        // saved row checked below shows that they survive.
        c->FormShow();
        c->bbSaveClick();
        return c->result();
    }};
    trigger(true, "N24", 501);
    ASSERT_EQ(ui->dialogNames.size(), 1);
    const int id = lastId(QStringLiteral("kv"));
    EXPECT_EQ(col(QStringLiteral("kv"), "ARENDA", id).toInt(), 1);
    EXPECT_EQ(col(QStringLiteral("kv"), "PRODAZHA", id).toInt(), 0);
    EXPECT_EQ(col(QStringLiteral("kv"), "KOMMTEXT", id).toString(), QStringLiteral("abc\r\nxyz"));
    // The rent browser has no plot item.
    QWidget owner;
    QMenu menu;
    QAction *sub = store::AddTransferMenu(&menu, true, [] { return 0; }, &owner);
    EXPECT_EQ(sub->menu()->actions().size(), 3);
}

TEST_F(OwnTransfer, SalePlotPremisesEmptyRowAndTheGate)
{
    sql(QStringLiteral("insert into PRODAZHA (ID, UCHASTOK, CENA, VALUTA, ULICA, DOM, TEL1) "
                       "values (601, 12, 9000, 'дол', 'Садовая', '7', '0501112233')"));
    // Three handlers for the three triggers below, in the same order: plot, premises, then a flat
    // for id 0.
    ui->dialogs = {[](QDialog *d) {
                       auto *c = qobject_cast<TfUchastokVidozov *>(d);
                       EXPECT_TRUE(c);
                       if (c) {
                           // The plot's area comes from UCHASTOK, 12. The premises card opened
                           // from the same row does not take it.
                           EXPECT_DOUBLE_EQ(c->seS->value(), 12);
                           EXPECT_EQ(c->seCenaAll->value(), 9000);
                           EXPECT_TRUE(c->cbProdazha->isChecked());
                           EXPECT_EQ(c->get<QLineEdit>("eNumdom")->text(), QStringLiteral("7"));
                       }
                       return int(QDialog::Rejected);
                   },
                   [](QDialog *d) {
                       auto *c = qobject_cast<TfPomeshenieVidozov *>(d);
                       EXPECT_TRUE(c);
                       if (c) {
                           EXPECT_DOUBLE_EQ(c->cenaprod->value(), 9000);
                           EXPECT_EQ(c->cb33->currentText(), QStringLiteral("Ольмарикон"));
                           EXPECT_EQ(c->peStreet->currentText(), QStringLiteral("Садовая"));
                           EXPECT_DOUBLE_EQ(c->seS->value(), 0);   // no area is carried
                       }
                       return int(QDialog::Rejected);
                   },
                   // An empty browser: empty texts, zero prices.
                   [](QDialog *d) {
                       auto *c = qobject_cast<TfKvartiraVidozov *>(d);
                       EXPECT_TRUE(c);
                       if (c) {
                           EXPECT_TRUE(c->PRODAZHA->isChecked());
                           EXPECT_DOUBLE_EQ(c->cena->value(), 0);
                           EXPECT_TRUE(c->Tel1->text().isEmpty());
                           // With no row both parts are empty, and only the line break between
                           // them is left.
                           EXPECT_EQ(c->text(QStringLiteral("kommtext")), QStringLiteral("\r\n"));
                       }
                       return int(QDialog::Rejected);
                   }};
    trigger(false, "N22", 601);
    trigger(false, "N23", 601);
    trigger(false, "N20", 0);
    EXPECT_EQ(ui->dialogNames.size(), 3);
    // Counts cannot be negative, so a sum of 0 proves both tables empty.
    EXPECT_EQ(count(QStringLiteral("uchastok")) + count(QStringLiteral("kv")), 0);   // the transfer writes nothing

    // Without the alias: the message and no card.
    main->mAliasBDE.SetText(QStringLiteral("IBLOCAL"));
    const int shown = ui->messages.size();
    // The scripted handlers are used up by now. Four refused items must add four messages and
    // leave the number of opened dialogs at three.
    for (const char *item : {"N20", "N21", "N22", "N23"})
        trigger(false, item, 601);
    EXPECT_EQ(ui->dialogNames.size(), 3);
    ASSERT_EQ(ui->messages.size(), shown + 4);
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("У Вас  не установлена программа Таво недвижимости."));
}
