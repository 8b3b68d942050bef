// Search-filter templates: what a template stores, how it loads into the
// editor and the browser, and the list's buttons.
#include "app/dm000.h"
#include "app/globals.h"
#include "listings/adwindows.h"
#include "listings/district_grid.h"
#include "listings/filter1.h"
#include "listings/infoanaliz.h"
#include "platform/datagrid.h"
#include "support/db_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

void addDistricts(QListWidget *list, const QStringList &names)
{
    for (const QString &n : names) {
        auto *it = new QListWidgetItem(n, list);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box only for an item that holds check-state data, so the state is set
        // explicitly even though it starts as unchecked.
        it->setCheckState(Qt::Unchecked);
    }
}

// Compares the whole text, case included. A name that is not in the list changes nothing and
// raises no error, so a misspelt one shows up only in a later expectation.
void check(QListWidget *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == name)
            list->item(i)->setCheckState(Qt::Checked);
}

// Names come back in list order, not in the order they were checked, so expected lists must follow
// the order given to addDistricts.
QStringList checked(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// Makes two stored strings comparable whatever their order: "k2;cb1;" becomes {"cb1", "k2"}.
// SkipEmptyParts drops the empty piece after the closing ';'. Duplicates are kept, so a box stored
// twice would still fail the comparison.
QStringList tokens(const QString &stored)
{
    QStringList t = stored.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    t.sort();
    return t;
}

} // namespace

class FilterTemplateTest : public DbTest {
protected:
    void TearDown() override
    {
        // The windows go before the base teardown, so they are destroyed while the fixture's own
        // state is still in place. A pointer that is null needs no guard, as delete ignores it.
        delete fFilter1;
        delete fInfoAnaliz;
        DbTest::TearDown();
    }
    // Saves a template without going through the editor and returns the id that tests later use to
    // locate its row. With d1 and d2 left out the template holds no period; rb1 is set in every
    // one.
    qint64 store(const QString &name, const QString &rayon, const QString &cb, const QString &d1 = {},
                 const QString &d2 = {})
    {
        filtertpl::Template t;
        t.name = name;
        t.rayon = rayon;
        t.cb = cb;
        t.d1 = d1;
        t.d2 = d2;
        t.rb = QStringLiteral("rb1;");
        return filtertpl::Save(dm1->inData, t);
    }
};

TEST_F(FilterTemplateTest, EditorStoresTheSearchAsOneRow)
{
    TfFilter1_Add d;
    // The list is filled before FormShow here and again for the second editor, where FormShow has
    // to find the district rows in place to check the stored ones.
    addDistricts(d.rayon, {QStringLiteral("Центр"), QStringLiteral("Левый берег"), QStringLiteral("Правый берег")});
    d.FormShow();
    d.dInet1->setDate(QDate(2024, 5, 1));
    d.dInet2->setDate(QDate(2024, 5, 31));
    check(d.rayon, QStringLiteral("Центр"));
    check(d.rayon, QStringLiteral("Левый берег"));
    d.peMetka->setCurrentText(QStringLiteral("Избранное"));
    // rbPr is a QCheckBox in spite of its prefix, so it is expected in CB with the other boxes,
    // while RB holds only the chosen radio button.
    for (QCheckBox *b : {d.cbFoto, d.rbPr, d.cb1, d.k2})
        b->setChecked(true);
    d.w1->setText(QStringLiteral("ремонт"));
    d.rb2->setChecked(true);
    d.cena1->setValue(10000);
    d.cena2->setValue(50000);
    d.valuta->setCurrentText(QStringLiteral("дол"));
    d.e1->setValue(2);
    d.e2->setValue(9);
    d.eFilterName->setText(QStringLiteral("Тест1"));
    d.btnSaveClick();

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE")).toInt(), 1);
    // The query stays on the saved row to the end of the test; its ID value is what the second
    // editor loads.
    QSqlQuery q(dm1->inData);
    Exec(q, QStringLiteral("select * from FILTER_SAVE"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("N").toString(), QStringLiteral("Тест1"));
    // One column carries both the checked districts, in list order, and the peMetka view after
    // them. "Правый берег" was left unchecked and so is absent.
    EXPECT_EQ(q.value("RAYON").toString(), QStringLiteral("Центр;Левый берег;Избранное;"));
    EXPECT_EQ(tokens(q.value("CB").toString()),
              tokens(QStringLiteral("cbFoto;rbPr;cb1;k2;")));
    EXPECT_EQ(q.value("RB").toString(), QStringLiteral("rb2;"));
    EXPECT_EQ(q.value("D1").toString(), QStringLiteral("01.05.2024"));
    EXPECT_EQ(q.value("D2").toString(), QStringLiteral("31.05.2024"));
    EXPECT_EQ(q.value("KW1").toString(), QStringLiteral("ремонт"));
    EXPECT_EQ(q.value("VALUTA").toString(), QStringLiteral("дол"));
    EXPECT_EQ(q.value("CENA1").toInt(), 10000);
    EXPECT_EQ(q.value("CENA3").toInt(), 50000);
    EXPECT_EQ(q.value("E1").toInt(), 2);
    EXPECT_EQ(q.value("E2").toInt(), 9);
    // The editor's cena2 value is stored in CENA3, so CENA2 stays null although an upper price was
    // entered. S1 and S2 are null because the test never fills those fields.
    for (const char *f : {"CENA2", "S1", "S2"})
        EXPECT_TRUE(q.value(f).isNull()) << f;
    EXPECT_FALSE(q.value("DATEINP").isNull());
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // loaded again for editing, everything comes back
    TfFilter1_Add e;
    addDistricts(e.rayon, {QStringLiteral("Центр"), QStringLiteral("Левый берег"), QStringLiteral("Правый берег")});
    // The id must be set before FormShow, which loads the template with that id; the expectations
    // below read the fields straight after it.
    e.id->setValue(q.value("ID").toInt());
    e.FormShow();
    EXPECT_EQ(e.eFilterName->text(), QStringLiteral("Тест1"));
    EXPECT_EQ(checked(e.rayon), (QStringList{QStringLiteral("Центр"), QStringLiteral("Левый берег")}));
    EXPECT_EQ(e.peMetka->currentText(), QStringLiteral("Избранное"));
    EXPECT_TRUE(e.k2->isChecked());
    EXPECT_TRUE(e.rb2->isChecked());
    EXPECT_EQ(e.dInet1->date(), QDate(2024, 5, 1));
    EXPECT_EQ(e.cena2->value(), 50000);
    // The dialog is never shown here, so isVisible would be false in any case. isHidden tells
    // whether the panel itself was hidden.
    EXPECT_FALSE(e.pKV->isHidden());
}

TEST_F(FilterTemplateTest, BlankNameIsRefusedAndTypingClearsTheMark)
{
    TfFilter1_Add d;
    d.FormShow();
    // Three spaces make a non-empty string, so a plain isEmpty check on the name would let this
    // through.
    d.eFilterName->setText(QStringLiteral("   "));
    d.btnSaveClick();
    EXPECT_TRUE(d.NameMarked());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE")).toInt(), 0);
    EXPECT_NE(d.result(), QDialog::Accepted);
    // setText emits textChanged but not textEdited, so the mark has to be cleared by a reaction
    // that also covers text set from code.
    d.eFilterName->setText(QStringLiteral("Дома"));
    EXPECT_FALSE(d.NameMarked());
}

// Works on Search and Template values alone, with no window or database, hence TEST and not the
// fixture.
TEST(FilterTemplateRules, LoadingAddsAndKeepsWhatTheTemplateDoesNotHold)
{
    filtertpl::Search s;
    s.d1 = QDate(2024, 6, 1);
    s.d2 = QDate(2024, 6, 2);
    s.districts = {QStringLiteral("Центр"), QStringLiteral("Берег"), QStringLiteral("Левый берег"), QStringLiteral("Сады")};
    // Runs parallel to districts by index: the fourth flag belongs to "Сады".
    s.districtChecked = {false, false, false, true};
    s.markViews = filtertpl::EditorMarkViews();
    s.markView = QStringLiteral("Все");
    s.boxes = {QStringLiteral("cb1")};

    filtertpl::Template t;
    t.rayon = QStringLiteral("Левый берег;Общение через сайт;");
    t.cb = QStringLiteral("k0;cb3;");
    t.rb = QStringLiteral("rb2;");
    t.d1 = QStringLiteral("1.5.2024");   // not a whole date: the period stays
    filtertpl::Apply(t, s);

    EXPECT_EQ(s.d1, QDate(2024, 6, 1));
    EXPECT_EQ(s.d2, QDate(2024, 6, 2));
    // "Берег" is not checked (case-sensitive), "Сады" stays checked
    EXPECT_EQ(s.districtChecked, (QList<bool>{false, false, true, true}));
    // the editor's picker has no "Общение через сайт": it keeps its view
    EXPECT_EQ(s.markView, QStringLiteral("Все"));
    // The template's k0 and cb3 join the cb1 that was already there. Sorting keeps the order in
    // which Apply adds them out of the check.
    QStringList boxes = s.boxes;
    boxes.sort();
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("cb1"), QStringLiteral("cb3"), QStringLiteral("k0")}));
    EXPECT_TRUE(s.rb2);
    EXPECT_FALSE(s.rb1);

    // a district whose name ends another stored one is checked too
    filtertpl::Search e;
    // districtChecked is left empty, yet two flags are expected, so Apply must size it to
    // districts. Splitting the stored text at ';' and comparing whole names would give false for
    // "берег"; the expected true comes from the end of "Левый берег".
    e.districts = {QStringLiteral("берег"), QStringLiteral("Левый берег")};
    filtertpl::Template u;
    u.rayon = QStringLiteral("Левый берег;Все;");
    filtertpl::Apply(u, e);
    EXPECT_EQ(e.districtChecked, (QList<bool>{true, true}));

    // saving writes the boxes in the stored order, the view always
    filtertpl::Search c;
    // The boxes are given in reverse on purpose: {nn, cbFoto} must come out as "cbFoto;nn;". The
    // view is trimmed, so " Все " is stored as "Все;", and with no districts it is the whole of
    // rayon.
    c.boxes = {QStringLiteral("nn"), QStringLiteral("cbFoto")};
    c.rb1 = true;
    c.markView = QStringLiteral(" Все ");
    const filtertpl::Template saved = filtertpl::Capture(c, QStringLiteral("x"));
    EXPECT_EQ(saved.cb, QStringLiteral("cbFoto;nn;"));
    EXPECT_EQ(saved.rayon, QStringLiteral("Все;"));
    EXPECT_EQ(saved.rb, QStringLiteral("rb1;"));
    EXPECT_TRUE(saved.d1.isEmpty());
}

TEST_F(FilterTemplateTest, AppliedToTheBrowserAddsToItsSearchAndRunsIt)
{
    const qint64 id = store(QStringLiteral("Дома в центре"), QStringLiteral("Центр;Все;"), QStringLiteral("cb3;"));
    fInfoAnaliz = new TfInfoAnaliz;
    fInfoAnaliz->show();
    TfInfoAnaliz *b = fInfoAnaliz;
    addDistricts(b->rayon, {QStringLiteral("Центр"), QStringLiteral("Сады")});
    b->cb1->setChecked(true);
    // The stored template has no dates, so the browser's own period is noted here to prove that
    // applying it leaves both ends alone.
    const QDate from = b->dInet1->date(), to = b->dInet2->date();
    const QString before = b->QueryText();
    const QVariantList beforeValues = b->QueryValues();

    fFilter1 = new TfFilter1;
    fFilter1->show();
    // The search button acts on the current row, so the template has to be located first.
    ASSERT_TRUE(fFilter1->dxDBGridFilter->locate(QStringLiteral("ID"), id));
    fFilter1->sbSearchClick();

    EXPECT_TRUE(b->cb3->isChecked());
    EXPECT_TRUE(b->cb1->isChecked());
    EXPECT_EQ(checked(b->rayon), QStringList{QStringLiteral("Центр")});
    EXPECT_EQ(b->dInet1->date(), from);
    EXPECT_EQ(b->dInet2->date(), to);
    EXPECT_EQ(b->peMetka->currentText(), QStringLiteral("Все"));
    // the query was built anew from the changed panel
    EXPECT_TRUE(b->QueryText() != before || b->QueryValues() != beforeValues);
    EXPECT_TRUE(b->QueryValues().contains(QStringLiteral("Центр")) || b->QueryText().contains(QStringLiteral("Центр")));
}

TEST_F(FilterTemplateTest, BrowserSearchCopiedIntoANewEditor)
{
    fInfoAnaliz = new TfInfoAnaliz;
    fInfoAnaliz->show();
    TfInfoAnaliz *b = fInfoAnaliz;
    addDistricts(b->rayon, {QStringLiteral("Центр"), QStringLiteral("Сады")});
    check(b->rayon, QStringLiteral("Сады"));
    b->cbFoto->setChecked(true);
    b->w2->setText(QStringLiteral("евро"));
    b->peMetka->setCurrentText(QStringLiteral("Общение через сайт"));
    // name receives the text of w2, not a template's name.
    QString name, view;
    QStringList districts;
    bool foto = false;
    // The handler must be queued before N41Click, which opens the editor. It copies what it sees
    // into locals, as the dialog is within reach only while the handler runs, and returns Rejected
    // so that nothing is saved.
    ui->dialogs << [&](QDialog *dlg) {
        auto *d = qobject_cast<TfFilter1_Add *>(dlg);
        d->FormShow();
        foto = d->cbFoto->isChecked();
        districts = checked(d->rayon);
        view = d->peMetka->currentText();
        name = d->w2->text();
        // A zero id marks a new template; a row's own id would make the editor load that row.
        EXPECT_EQ(d->id->value(), 0);
        EXPECT_TRUE(d->eSRC->text().isEmpty());
        return int(QDialog::Rejected);
    };
    b->N41Click();
    EXPECT_TRUE(foto);
    EXPECT_EQ(districts, QStringList{QStringLiteral("Сады")});
    EXPECT_EQ(name, QStringLiteral("евро"));
    // The browser stands on "Общение через сайт", which the editor's picker does not offer, so the
    // editor keeps "Все".
    EXPECT_EQ(view, QStringLiteral("Все"));
}

TEST_F(FilterTemplateTest, DeleteAsksAndEditingNewTemplateStandsOnIt)
{
    store(QStringLiteral("Первый"), QStringLiteral("Все;"), QString());
    const qint64 second = store(QStringLiteral("Второй"), QStringLiteral("Все;"), QString());
    fFilter1 = new TfFilter1;
    fFilter1->show();
    EXPECT_TRUE(fFilter1->bbDel->isEnabled());   // the database is on this computer
    EXPECT_EQ(fFilter1->qFilter->rowCount(), 2);

    ASSERT_TRUE(fFilter1->dxDBGridFilter->locate(QStringLiteral("ID"), second));
    // Each answer is queued before the click that asks for it. No must leave both rows, Yes
    // removes the located one.
    ui->answers << QMessageBox::No;
    fFilter1->bbDelClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE")).toInt(), 2);
    ui->answers << QMessageBox::Yes;
    fFilter1->bbDelClick();
    EXPECT_EQ(ui->messages.last().text, QStringLiteral("Удалить шаблон фильтра?"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE where id=?"), {second}).toInt(), 0);

    ui->dialogs << [](QDialog *dlg) {
        auto *d = qobject_cast<TfFilter1_Add *>(dlg);
        d->FormShow();
        // The name repeats that of the remaining template, so names need not be unique and the new
        // row can be told apart only by its id.
        d->eFilterName->setText(QStringLiteral("Первый"));
        d->btnSaveClick();
        return d->result();
    };
    fFilter1->BitBtn1Click();
    // Two rows again: the one left after the deletion plus the new one.
    EXPECT_EQ(fFilter1->qFilter->rowCount(), 2);
    const qint64 newest = scalar(QStringLiteral("select max(id) from FILTER_SAVE")).toLongLong();
    EXPECT_EQ(fFilter1->CurrentId(), newest);
}

// With templates listed but none chosen, "Ред-ть" says what "Удалить" and
// the search say and opens no editor ("Добавить" makes a new template).
TEST_F(FilterTemplateTest, EditingWithoutAChosenTemplateSaysSo)
{
    store(QStringLiteral("Первый"), QStringLiteral("Все;"), QString());
    fFilter1 = new TfFilter1;
    fFilter1->show();
    ASSERT_EQ(fFilter1->qFilter->rowCount(), 1);
    // An invalid index leaves the grid with a row but no current one, and CurrentId then gives 0.
    // That is also the id of a new template, so editing has to stop before it opens an editor.
    fFilter1->dxDBGridFilter->view()->setCurrentIndex(QModelIndex());
    ASSERT_EQ(fFilter1->CurrentId(), 0);
    // The casts give the braced list a single element type. click() does nothing on a disabled
    // button, so the expected message also proves that each button is enabled.
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(fFilter1->bbEdit), static_cast<QAbstractButton *>(fFilter1->bbDel),
                               static_cast<QAbstractButton *>(fFilter1->sbSearch)}) {
        // Cleared on each pass, so every button must produce exactly one message of its own.
        ui->messages.clear();
        b->click();
        EXPECT_EQ(ui->messageTexts(), QStringList{QStringLiteral("Выберите шаблон фильтра в списке")}) << b->text().toStdString();
    }
    EXPECT_TRUE(ui->dialogNames.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FILTER_SAVE")).toInt(), 1);
}

// The editor's district list stands in four columns whatever the dialog's
// width, from the narrowest it allows up, and no box reaches under the next
// column's boxes. The keys stay the list's: Tab leaves it for the next field.
TEST_F(FilterTemplateTest, EditorDistrictsStandInFourColumns)
{
    // The district file is written before the editor is created, so that the dialog fills its list
    // from these 16 names.
    adui::writeList(dir + QStringLiteral("rn.txt"), LongDistrictNames(16));
    TfFilter1_Add d;
    d.show();
    ASSERT_EQ(d.rayon->count(), 16);
    for (const int width : {d.minimumSizeHint().width(), 1000, 1366}) {
        d.resize(width, d.height());
        // Lets the event loop run, so the resize and the new layout are done before the grid is
        // measured.
        QTest::qWait(20);
        const DistrictGridLook l = LookAtDistricts(d.rayon);
        EXPECT_EQ(l.columns, 4) << width << ": " << l.say();
        EXPECT_TRUE(l.overrun.isEmpty()) << width << ": " << l.say();
    }
    d.rayon->setFocus();
    // Without this the Tab check could pass merely because the list never had the focus.
    // focusWidget works within the dialog, whether or not its window is active.
    ASSERT_EQ(d.focusWidget(), d.rayon);
    QTest::keyClick(d.rayon, Qt::Key_Tab);
    EXPECT_NE(d.focusWidget(), d.rayon);
}
