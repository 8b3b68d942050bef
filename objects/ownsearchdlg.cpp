/*
 * Shows the sale and rent search dialogs and sends what was filled in to a browser window.
 * TOwnSearch makes the shared controls, TfPoisk1 and TfPoisk add their own and lay them out, and
 * their FormShow then fills the lists from the main window and the database. On a search,
 * Criteria() reads the controls, ownsearch builds the statement and Show() hands it to the
 * browser. Global pointers keep track of the open dialogs; a dialog deletes itself when closed, so
 * Forget() must clear its pointer first.
 */
#include "objects/ownsearchdlg.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "objects/ownbrowser.h"
#include "objects/owncards.h"
#include "platform/ibreader.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

TfPoisk1 *fPoisk1 = nullptr;
// The slot is the browser number less one: the dialog of extra window 2 is in fPoisk1Extra[1]. An
// empty slot is null.
TfPoisk1 *fPoisk1Extra[3] = {nullptr, nullptr, nullptr};
TfPoisk *fPoisk = nullptr;

namespace {
// Stands for "no date": it is the lowest date of the date fields, which they show as a blank, and
// DateOf turns it into an invalid date.
const QDate kNoDate(1900, 1, 1);

// The returned widget takes both fields as its children, so a field can be put into one such row
// at most.
QWidget *pair(QWidget *a, QWidget *b)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("с")));
    l->addWidget(a, 1);
    l->addWidget(new QLabel(QStringLiteral("по")));
    l->addWidget(b, 1);
    return w;
}

QGroupBox *group(const QString &title, QWidget *content)
{
    auto *g = new QGroupBox(title);
    auto *l = new QVBoxLayout(g);
    l->setContentsMargins(4, 2, 4, 2);
    l->addWidget(content);
    return g;
}

// The object name is given at creation, as with the other controls, so that the control can be
// found by name later.
QCheckBox *box(const QString &name, const QString &caption)
{
    auto *c = new QCheckBox(caption);
    c->setObjectName(name);
    return c;
}

// The items of a check list, unticked. A sorted list is sorted once, after
// the items are in, not item by item as each goes in.
void setItems(QListWidget *list, const QStringList &items)
{
    const bool sorted = list->isSortingEnabled();
    list->setSortingEnabled(false);
    list->clear();
    for (const QString &t : items) {
        auto *it = new QListWidgetItem(t);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // The state is set before the item joins the list, so this does not raise the list's
        // itemChanged.
        it->setCheckState(Qt::Unchecked);
        list->addItem(it);
    }
    if (sorted)
        list->setSortingEnabled(true);
}

// The first column of a select as text, blank values left out when asked.
// Read through the client library (as the lists are) unless the shared
// transaction holds changes that only it sees. Throws DbError.
QStringList readColumn(const QString &sql, const QVariantList &values, bool skipEmpty)
{
    QStringList items;
    auto take = [&](const QVariant &v) {
        const QString t = v.toString();
        if (!(skipEmpty && t.trimmed().isEmpty()))
            items << t;
    };
    if (!ibreader::PendingWrites(dm1->inData)) {
        ibreader::Rows rows;
        // Nothing has been put into items when this read ends in another way, so going on to the
        // ordinary query cannot give doubled values.
        if (ibreader::ReadAll(dm1->inData, sql, values, rows) == ibreader::Result::Done) {
            for (int r = 0; r < rows.rows; ++r)
                take(rows.at(r, 0));
            return items;
        }
    }
    QSqlQuery q(dm1->inData);
    // The rows are read once from first to last, so the query need not keep earlier ones in
    // memory.
    q.setForwardOnly(true);
    Exec(q, sql, values);
    while (q.next())
        take(q.value(0));
    return items;
}
} // namespace

// --- shared ------------------------------------------------------------------------------

TOwnSearch::TOwnSearch(ownquery::Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_table(kind == ownquery::Kind::Sale ? QStringLiteral("prodazha")
                                                                          : QStringLiteral("arenda"))
{
    // Closing deletes the dialog, so a pointer to it must not be used after that; the next opening
    // builds a new one with blank fields.
    setAttribute(Qt::WA_DeleteOnClose);
    // The controls are made without a parent and get one when a layout or a tab takes them. A
    // control added here must be placed by both dialogs, or it will have no owner to delete it.
    d1 = MakeDate(QStringLiteral("d1"));
    d2 = MakeDate(QStringLiteral("d2"));
    dRing1 = MakeDate(QStringLiteral("dRing1"));
    dRing2 = MakeDate(QStringLiteral("dRing2"));
    k1 = box(QStringLiteral("k1"), QStringLiteral("1"));
    k2 = box(QStringLiteral("k2"), QStringLiteral("2"));
    k3 = box(QStringLiteral("k3"), QStringLiteral("3"));
    k4 = box(QStringLiteral("k4"), QStringLiteral("4+"));
    kontakt = new QLineEdit;
    kontakt->setObjectName(QStringLiteral("kontakt"));
    komm = new QLineEdit;
    komm->setObjectName(QStringLiteral("komm"));
    // Left unsorted, so the items keep the order in which the query or the built-in list gives
    // them. The lists made with true are sorted by the control.
    cblPL = MakeList(QStringLiteral("cblPL"), false);
    ORIENTIR = MakeList(QStringLiteral("ORIENTIR"), false);
    lbRayon = MakeList(QStringLiteral("lbRayon"), true);
    lbUlica = MakeList(QStringLiteral("lbUlica"), true);
    clbMetro = MakeList(QStringLiteral("clbMetro"), true);
    cena1 = MakeSpin(QStringLiteral("cena1"), 999999999, 1000);
    cena2 = MakeSpin(QStringLiteral("cena2"), 999999999, 1000);
    cena3 = MakeSpin(QStringLiteral("cena3"), 999999999, 1000);
    cena4 = MakeSpin(QStringLiteral("cena4"), 999999999, 1000);
    valuta = new QComboBox;
    valuta->setObjectName(QStringLiteral("valuta"));
    valuta2 = new QComboBox;
    valuta2->setObjectName(QStringLiteral("valuta2"));
    // The flag beside each combo tells FillCurrencies whether to ask for the rent currencies. A
    // derived dialog may append its own combos, but must do so before its FormShow.
    for (QComboBox *c : {valuta, valuta2})
        m_currencies.append({c, kind == ownquery::Kind::Rent});
    s1 = MakeSpin(QStringLiteral("s1"), 499, 10);
    s2 = MakeSpin(QStringLiteral("s2"), 499, 10);
    s3 = MakeSpin(QStringLiteral("s3"), 99, 1);
    s4 = MakeSpin(QStringLiteral("s4"), 99, 1);
    src = new QComboBox;
    src->setObjectName(QStringLiteral("src"));
    src->setEditable(true);
    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    btnFind = new QPushButton(QStringLiteral("Найти (Enter)"));
    btnFind->setObjectName(QStringLiteral("btn1"));
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Placed in no layout, so it is given the dialog as its parent here. ForBrowser stores in it
    // the name of the form the search was opened from.
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();
    connect(btnFind, &QPushButton::clicked, this, [this] { Search(); });
    connect(BitBtn1, &QPushButton::clicked, this, &TOwnSearch::BitBtn1Click);
    // Opened while the start still asks the service for the city: the lists
    // that depend on it are filled once it comes.
    if (MainForm)
        connect(MainForm, &TMainForm::CityKnown, this, [this] {
            FillMetro();
            FillCurrencies();
        });

    auto *columns = new QHBoxLayout;
    // Left empty here for the derived dialogs to fill; the columns share the width 3 : 2 : 4 with
    // the tabs.
    m_left = new QVBoxLayout;
    m_middle = new QVBoxLayout;
    columns->addLayout(m_left, 3);
    columns->addLayout(m_middle, 2);
    columns->addWidget(tabs, 4);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->addLayout(columns, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnFind);
    buttons->addWidget(BitBtn1);
    top->addLayout(buttons);
}

QListWidget *TOwnSearch::MakeList(const QString &name, bool sorted)
{
    auto *l = new QListWidget;
    l->setObjectName(name);
    l->setSortingEnabled(sorted);
    l->setMinimumHeight(60);
    return l;
}

QDateEdit *TOwnSearch::MakeDate(const QString &name)
{
    auto *e = new QDateEdit;
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The minimum is also what makes the blank show, because Qt displays the special text when a
    // field is at its lowest value.
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));   // no date entered
    e->setDate(kNoDate);
    return e;
}

QSpinBox *TOwnSearch::MakeSpin(const QString &name, int max, int step)
{
    auto *s = new QSpinBox;
    s->setObjectName(name);
    // The range starts at 0, which is shown as a blank and which the statement builder takes as
    // "no bound".
    s->setRange(0, max);
    s->setSingleStep(step);
    s->setSpecialValueText(QStringLiteral(" "));
    return s;
}

// The invalid date returned for a blank field makes Where::period leave that side of the period
// open.
QDate TOwnSearch::DateOf(const QDateEdit *e)
{
    return e->date() == kNoDate ? QDate() : e->date();
}

// The item's text is the result and is later compared with the column for equality, so an item
// must read exactly as the database holds the value.
QStringList TOwnSearch::Ticked(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// Items are matched by their text. Texts the list does not have are passed over, and items not
// named keep their state.
void TOwnSearch::Tick(QListWidget *list, const QStringList &items, bool on)
{
    for (int i = 0; i < list->count(); ++i)
        if (items.contains(list->item(i)->text()))
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TOwnSearch::FillList(QListWidget *list, const QString &sql, bool skipEmpty, bool keepWhenNone)
{
    QStringList items;
    try {
        items = readColumn(sql, {}, skipEmpty);
    } catch (const DbError &e) {
        // After a failed read the list keeps the items it had, and the dialog stays usable.
        ShowError(e);
        return;
    }
    // Leaves the built-in items that the constructor put in when the table has no values yet.
    if (items.isEmpty() && keepWhenNone)
        return;
    // Signals are held back while the items change, so that filling the towns or districts does
    // not set off the handlers that refill the lists depending on them.
    const QSignalBlocker quiet(list);
    setItems(list, items);
}

void TOwnSearch::FillCombo(QComboBox *combo, const QString &sql, bool skipEmpty)
{
    QStringList items;
    try {
        items = readColumn(sql, {}, skipEmpty);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // The empty first item is the "any" choice, selected at the start; for src it adds no
    // condition to the search.
    items.prepend(QString());
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(0);
}

void TOwnSearch::FillFromTable()
{
    // Controls are looked up by object name among the dialog's children, so this must run after
    // the layout has taken them in. A name that is not found, or that belongs to another type of
    // control, is skipped silently.
    for (const ownsearch::ListSource &l : ownsearch::DialogLists(m_kind)) {
        QWidget *w = findChild<QWidget *>(l.control);
        if (auto *list = qobject_cast<QListWidget *>(w))
            FillList(list, l.sql, l.skipEmpty, l.keepWhenNone);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            FillCombo(combo, l.sql, l.skipEmpty);
    }
}

// The field is the column to restrict by, and target decides what is read: lbUlica gets streets,
// another list gets districts. Two towns ticked in the sale dialog give "select distinct ulica as
// p1 from prodazha where GOROD=? or GOROD=?"; with none ticked the whole table is read. The items
// are replaced, so ticks already made in target are lost.
void TOwnSearch::RefillStreets(const QString &field, const QStringList &ticked, QListWidget *target)
{
    const QString what = target == lbUlica ? QStringLiteral("ulica") : QStringLiteral("rayon");
    QString sql = QStringLiteral("select distinct %1 as p1 from %2").arg(what, m_table);
    QVariantList values;
    if (!ticked.isEmpty()) {
        QStringList ors;
        for (const QString &t : ticked) {
            ors << field + QStringLiteral("=?");
            values << t;
        }
        sql += QStringLiteral(" where ") + ors.join(QStringLiteral(" or "));
    }
    QStringList items;
    try {
        items = readColumn(sql, values, true);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Without this a refill of the districts could start their own handler, which reads the
    // streets again.
    const QSignalBlocker quiet(target);
    setItems(target, items);
}

// The lower bound is made of cena1 and cena3, the upper one of cena2 and cena4. Both use the same
// two currency combos, valuta for the first value and valuta2 for the second.
void TOwnSearch::ReadPrices(ownsearch::PriceBound &from, ownsearch::PriceBound &to) const
{
    from = {cena1->value(), valuta->currentText(), cena3->value(), valuta2->currentText()};
    to = {cena2->value(), valuta->currentText(), cena4->value(), valuta2->currentText()};
}

void TOwnSearch::FinishLayout()
{
    // The stretch takes up the spare height below the fields, so it has to be added after them.
    m_left->addStretch();
}

// Runs at the opening and again when the city becomes known, so it must cope with a tab already
// taken out and with ticks already made. It can run only after the list is in its tab page, as the
// page is found as the list's parent.
void TOwnSearch::FillMetro()
{
    QWidget *page = clbMetro->parentWidget();
    // The place is noted once, while the tab is still there: 3 in the sale dialog and 1 in the
    // rent one. After removeTab the page has no index from which it could be learned.
    if (m_metroTab < 0)
        m_metroTab = tabs->indexOf(page);
    // Read before setItems clears the list; the ticks are put back by text, so a station missing
    // from the new list loses its tick.
    const QStringList ticked = Ticked(clbMetro);
    {
        const QSignalBlocker quiet(clbMetro);
        setItems(clbMetro, MainForm ? MainForm->mMetro.Lines : QStringList());
        Tick(clbMetro, ticked);
    }
    // Without a metro list the tab has nothing to offer.
    const int at = tabs->indexOf(page);
    // removeTab takes the page off the tabs without deleting it, which is why the same page can be
    // inserted again below.
    if (clbMetro->count() == 0 && at >= 0)
        tabs->removeTab(at);
    else if (clbMetro->count() > 0 && at < 0)
        tabs->insertTab(m_metroTab, page, QStringLiteral("Транспорт"));
}

void TOwnSearch::FillCurrencies()
{
    for (const auto &[combo, rent] : m_currencies) {
        // The choice is kept over the refill if the new list has it. Otherwise findText gives -1,
        // which qMax turns into 0, the empty item.
        const QString keep = combo->currentText();
        combo->clear();
        combo->addItem(QString());
        combo->addItems(owncards::CardCurrencyItems(UserCity, ServerUrl, rent));
        combo->setCurrentIndex(qMax(0, combo->findText(keep)));
    }
}

void TOwnSearch::Show(TOwnBrowser *browser, const ownquery::Statement &s)
{
    if (!browser)
        return;
    if (MainForm)
        MainForm->ShowChild(browser);
    else
        browser->show();
    // The browser is given the whole statement, replacing the one it had, and adds the head with
    // the limit itself.
    browser->SetStatement(s);
}

// Works only when the dialog sits in an MDI frame, whose parent is the area to centre in;
// otherwise it returns at once. For an area of 1000 x 700 and a wanted size of 1200 x 640, the
// frame becomes 1000 x 640 and is placed at (0, 30).
void TOwnSearch::Centre()
{
    // Centred in the main window's work area, and no larger than it.
    QWidget *frame = parentWidget();
    if (!frame || !frame->inherits("QMdiSubWindow") || !frame->parentWidget())
        return;
    const QSize area = frame->parentWidget()->size();
    const QSize want = frame->sizeHint().expandedTo(frame->size());
    const QSize size(qMin(want.width(), area.width()), qMin(want.height(), area.height()));
    frame->resize(size);
    frame->move(qMax(0, (area.width() - size.width()) / 2), qMax(0, (area.height() - size.height()) / 2));
}

// In the main window the frame is what has to be closed: it closes the dialog inside it, so
// closeEvent still runs. Without a frame the dialog closes itself.
void TOwnSearch::BitBtn1Click()
{
    if (auto *sub = qobject_cast<QWidget *>(parentWidget()); sub && sub->inherits("QMdiSubWindow"))
        sub->close();
    else
        close();
}

void TOwnSearch::keyPressEvent(QKeyEvent *e)
{
    // Enter anywhere runs the search (the fields pass it on).
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Search();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TOwnSearch::closeEvent(QCloseEvent *e)
{
    // The deletion asked for by WA_DeleteOnClose happens later, from the event loop. Clearing the
    // pointer now keeps ForBrowser from bringing back a dialog that is about to go.
    Forget();
    e->accept();
}

namespace {
// Makes the content a child of the new page. FillMetro relies on this when it takes the parent of
// clbMetro as the tab page.
QWidget *tabPage(QWidget *content)
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(content);
    return page;
}

// The first three controls are the range and currency of the main price, the last three those of
// the alternative one.
QWidget *priceTab(QSpinBox *a, QSpinBox *b, QComboBox *c1, QSpinBox *x, QSpinBox *y, QComboBox *c2)
{
    auto *page = new QWidget;
    auto *f = new QFormLayout(page);
    f->addRow(QString(), pair(a, b));
    f->addRow(QStringLiteral("Валюта"), c1);
    f->addRow(new QLabel(QStringLiteral("или в другой валюте")));
    f->addRow(QString(), pair(x, y));
    f->addRow(QStringLiteral("Валюта"), c2);
    return page;
}
} // namespace

// --- sale ----------------------------------------------------------------------------------

TfPoisk1::TfPoisk1(QWidget *parent) : TOwnSearch(ownquery::Kind::Sale, parent)
{
    // ForBrowser changes this name and the title for the numbered dialogs.
    setObjectName(QStringLiteral("fPoisk1"));
    setWindowTitle(QStringLiteral("Поиск продажа"));
    e1 = MakeSpin(QStringLiteral("e1"), 30, 1);
    e2 = MakeSpin(QStringLiteral("e2"), 30, 1);
    et1 = MakeSpin(QStringLiteral("et1"), 30, 1);
    et2 = MakeSpin(QStringLiteral("et2"), 30, 1);
    cbKray = box(QStringLiteral("cbKray"), QStringLiteral("Не крайние этажи"));
    cbFoto = box(QStringLiteral("cbFoto"), QStringLiteral("Папка с фото"));
    p05 = box(QStringLiteral("p05"), QStringLiteral("Новостройка"));
    p10 = box(QStringLiteral("p10"), QStringLiteral("Готов сотрудничать"));
    p11 = box(QStringLiteral("p11"), QStringLiteral("угл."));
    p12 = box(QStringLiteral("p12"), QStringLiteral("не угл."));
    P13 = box(QStringLiteral("P13"), QStringLiteral("Действ.бизнес"));
    arc = box(QStringLiteral("arc"), QStringLiteral("Искать только в архиве"));
    arc_no = box(QStringLiteral("arc_no"), QStringLiteral("Исключить архивные объекты"));
    cbProdano = box(QStringLiteral("cbProdano"), QStringLiteral("Исключить объекты статус \"продана\""));
    lbGorod = MakeList(QStringLiteral("lbGorod"), true);
    ZHK = MakeList(QStringLiteral("ZHK"), true);
    sostoyanie = MakeList(QStringLiteral("sostoyanie"), false);
    remont = MakeList(QStringLiteral("remont"), false);
    MATERIAL_DOMA = MakeList(QStringLiteral("MATERIAL_DOMA"), false);
    d07 = MakeList(QStringLiteral("d07"), false);
    d08 = MakeList(QStringLiteral("d08"), false);
    status = MakeList(QStringLiteral("status"), true);
    cena1_m2 = MakeSpin(QStringLiteral("cena1_m2"), 99999999, 100);
    cena2_m2 = MakeSpin(QStringLiteral("cena2_m2"), 99999999, 100);
    cena3_m2 = MakeSpin(QStringLiteral("cena3_m2"), 99999999, 100);
    cena4_m2 = MakeSpin(QStringLiteral("cena4_m2"), 99999999, 100);
    valuta_m2 = new QComboBox;
    valuta_m2->setObjectName(QStringLiteral("valuta_m2"));
    valuta2_m2 = new QComboBox;
    valuta2_m2->setObjectName(QStringLiteral("valuta2_m2"));
    // These join the combos of the base class, so FillCurrencies in FormShow fills and refreshes
    // all four alike.
    for (QComboBox *c : {valuta_m2, valuta2_m2})
        m_currencies.append({c, false});
    // The purposes are fixed here and not read from the table, but the combo is editable, so
    // another one can be typed.
    D04 = new QComboBox;
    D04->setObjectName(QStringLiteral("D04"));
    D04->setEditable(true);
    D04->addItems({QString(), QStringLiteral("ИЖС"), QStringLiteral("сад и огород"), QStringLiteral("земля с/х назн."),
                   QStringLiteral("земля пром. назн.")});
    SUCH1 = MakeSpin(QStringLiteral("SUCH1"), 100000, 10);
    SUCH2 = MakeSpin(QStringLiteral("SUCH2"), 100000, 10);

    // Built-in items, kept when the table holds none.
    setItems(cblPL, {QStringLiteral("кв"), QStringLiteral("к"), QStringLiteral("гост"), QStringLiteral("дом"),
                     QStringLiteral("ч/д"), QStringLiteral("оф"), QStringLiteral("пом"), QStringLiteral("скл"),
                     QStringLiteral("маг"), QStringLiteral("кафе"), QStringLiteral("тпл"), QStringLiteral("сто"),
                     QStringLiteral("уч"), QStringLiteral("дача")});
    setItems(sostoyanie, {QStringLiteral("хорошее"), QStringLiteral("отличное"), QStringLiteral("нормальное"),
                          QStringLiteral("плохое"), QStringLiteral("ремонт")});
    setItems(remont, {QStringLiteral("евро"), QStringLiteral("дизайнерский"), QStringLiteral("черновая отделка"),
                      QStringLiteral("требует ремонта"), QStringLiteral("частичный ремонт"),
                      QStringLiteral("с отделкой"), QStringLiteral("хороший")});
    // The lists d07 and d08 have no entry in DialogLists, so these items stay as they are. Their
    // texts go into the condition and must be spelled as in the database.
    setItems(d07, {QStringLiteral("индивидуальное"), QStringLiteral("центральное"), QStringLiteral("счетчик")});
    setItems(d08, {QStringLiteral("Кирпич"), QStringLiteral("Монолит"), QStringLiteral("Дерево"), QStringLiteral("Панель"),
                   QStringLiteral("Шлакоблок"), QStringLiteral("Газобетон"), QStringLiteral("Ракушняк"),
                   QStringLiteral("Пенобетон")});

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Период поступления"), pair(d1, d2));
    form->addRow(QStringLiteral("Период прозвона"), pair(dRing1, dRing2));
    form->addRow(QStringLiteral("Этаж"), pair(e1, e2));
    form->addRow(QStringLiteral("Этажность"), pair(et1, et2));
    form->addRow(QStringLiteral("S общая, м2"), pair(s1, s2));
    form->addRow(QStringLiteral("S кухни, м2"), pair(s3, s4));
    auto *roomRow = new QWidget;
    auto *rooms = new QHBoxLayout(roomRow);
    rooms->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox *k : {k1, k2, k3, k4})
        rooms->addWidget(k);
    rooms->addStretch();
    form->addRow(QStringLiteral("Комнат"), roomRow);
    form->addRow(QStringLiteral("Контактный телефон"), kontakt);
    form->addRow(QStringLiteral("Комментарий"), komm);
    form->addRow(QStringLiteral("Источник"), src);
    m_left->addLayout(form);
    auto *flags = new QWidget;
    auto *fl = new QVBoxLayout(flags);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(1);
    auto *row1 = new QHBoxLayout;
    for (QCheckBox *c : {cbKray, cbFoto})
        row1->addWidget(c);
    auto *row2 = new QHBoxLayout;
    for (QCheckBox *c : {p05, p10, p11, p12, P13})
        row2->addWidget(c);
    fl->addLayout(row1);
    fl->addLayout(row2);
    for (QCheckBox *c : {arc, arc_no, cbProdano})
        fl->addWidget(c);
    m_left->addWidget(flags);
    auto *plot = new QWidget;
    auto *pf = new QFormLayout(plot);
    pf->setContentsMargins(0, 0, 0, 0);
    pf->addRow(QStringLiteral("S, сот."), pair(SUCH1, SUCH2));
    pf->addRow(QStringLiteral("Назн."), D04);
    m_left->addWidget(group(QStringLiteral("Для участков"), plot));

    m_middle->addWidget(group(QStringLiteral("Тип недвижимости"), cblPL), 2);
    m_middle->addWidget(group(QStringLiteral("Статус"), status), 2);
    m_middle->addWidget(group(QStringLiteral("Состояние"), sostoyanie), 1);
    m_middle->addWidget(group(QStringLiteral("Ремонт"), remont), 1);

    auto *places = new QWidget;
    auto *pl = new QHBoxLayout(places);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(group(QStringLiteral("Город"), lbGorod), 1);
    pl->addWidget(group(QStringLiteral("Районы"), lbRayon), 1);
    pl->addWidget(group(QStringLiteral("Улицы"), lbUlica), 1);
    tabs->addTab(places, QStringLiteral("Районы, улицы"));
    tabs->addTab(tabPage(ORIENTIR), QStringLiteral("Ориентиры"));
    tabs->addTab(tabPage(ZHK), QStringLiteral("ЖК"));
    tabs->addTab(tabPage(clbMetro), QStringLiteral("Транспорт"));
    tabs->addTab(priceTab(cena1, cena2, valuta, cena3, cena4, valuta2), QStringLiteral("Цена"));
    tabs->addTab(priceTab(cena1_m2, cena2_m2, valuta_m2, cena3_m2, cena4_m2, valuta2_m2),
                 QStringLiteral("Цена за 1 кв.м."));
    auto *house = new QWidget;
    auto *hl = new QHBoxLayout(house);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(group(QStringLiteral("Тип дома"), MATERIAL_DOMA), 1);
    hl->addWidget(group(QStringLiteral("Отопление"), d07), 1);
    hl->addWidget(group(QStringLiteral("Стены"), d08), 1);
    tabs->addTab(house, QStringLiteral("Дом"));

    // Connected before FormShow, which is harmless because FillList blocks the lists' signals
    // while it puts the items in.
    connect(lbGorod, &QListWidget::itemChanged, this, [this] { lbGorodClickCheck(); });
    connect(lbRayon, &QListWidget::itemChanged, this, [this] { lbRayonClickCheck(); });
    // Has to follow the layout: FillFromTable finds the controls as children of the dialog, and
    // FillMetro needs the Транспорт tab to be there.
    FormShow();
    resize(1180, 640);
}

TfPoisk1::~TfPoisk1()
{
    // Covers a dialog that is deleted without being closed first. After a normal close the
    // pointers are already clear and nothing happens.
    Forget();
}

void TfPoisk1::Forget()
{
    // The pointer is compared first, because by the time this dialog is destroyed a newer one may
    // already be in the slot.
    if (fPoisk1 == this)
        fPoisk1 = nullptr;
    // Taken by reference, so that the array entry itself is set to null and not a copy of it.
    for (TfPoisk1 *&p : fPoisk1Extra)
        if (p == this)
            p = nullptr;
}

void TfPoisk1::FormShow()
{
    FillMetro();
    FillCurrencies();
    FillFromTable();
    FinishLayout();
    tabs->setCurrentIndex(0);
}

// A change of town reads both streets and districts anew. The district ticks are lost, which fits
// the streets being chosen by town alone; the districts are filled with signals blocked, so
// lbRayonClickCheck does not run on top of this.
void TfPoisk1::lbGorodClickCheck()
{
    const QStringList towns = Ticked(lbGorod);
    RefillStreets(QStringLiteral("GOROD"), towns, lbUlica);
    RefillStreets(QStringLiteral("GOROD"), towns, lbRayon);
}

void TfPoisk1::lbRayonClickCheck()
{
    RefillStreets(QStringLiteral("RAYON"), Ticked(lbRayon), lbUlica);
}

// Blank fields pass through as 0, an empty text or an invalid date, and the statement builder
// leaves those out; nothing is checked here.
ownsearch::SaleCriteria TfPoisk1::Criteria() const
{
    ownsearch::SaleCriteria c;
    c.d1 = DateOf(d1);
    c.d2 = DateOf(d2);
    c.dRing1 = DateOf(dRing1);
    c.dRing2 = DateOf(dRing2);
    c.e1 = e1->value();
    c.e2 = e2->value();
    c.et1 = et1->value();
    c.et2 = et2->value();
    c.notEdgeFloors = cbKray->isChecked();
    c.photoFolder = cbFoto->isChecked();
    // Ties each box to its code in P00. SaleStatement looks for these same five codes, so a new
    // box needs its code there as well.
    const QList<QPair<QCheckBox *, const char *>> features = {
        {p05, "P05"}, {p10, "P10"}, {p11, "P11"}, {p12, "P12"}, {P13, "P13"}};
    for (const auto &[b, code] : features)
        if (b->isChecked())
            c.features << QLatin1String(code);
    c.rooms[0] = k1->isChecked();
    c.rooms[1] = k2->isChecked();
    c.rooms[2] = k3->isChecked();
    c.rooms[3] = k4->isChecked();
    c.kontakt = kontakt->text();
    c.komm = komm->text();
    c.onlyArchive = arc->isChecked();
    c.noArchive = arc_no->isChecked();
    c.types = Ticked(cblPL);
    c.landmarks = Ticked(ORIENTIR);
    c.towns = Ticked(lbGorod);
    c.districts = Ticked(lbRayon);
    c.complexes = Ticked(ZHK);
    c.streets = Ticked(lbUlica);
    ReadPrices(c.priceFrom, c.priceTo);
    // The order is value, currency, second value, second currency, as PriceBound declares them. As
    // with the main price, spin boxes 1 and 3 are lower bounds, 2 and 4 upper ones.
    c.m2From = {cena1_m2->value(), valuta_m2->currentText(), cena3_m2->value(), valuta2_m2->currentText()};
    c.m2To = {cena2_m2->value(), valuta_m2->currentText(), cena4_m2->value(), valuta2_m2->currentText()};
    c.condition = Ticked(sostoyanie);
    c.repair = Ticked(remont);
    c.houseType = Ticked(MATERIAL_DOMA);
    c.heating = Ticked(d07);
    c.walls = Ticked(d08);
    // Without a metro list in the main window the criterion stays empty and adds no condition.
    if (MainForm && !MainForm->mMetro.Empty())
        c.metro = Ticked(clbMetro);
    c.status = Ticked(status);
    c.s1 = s1->value();
    c.s2 = s2->value();
    c.s3 = s3->value();
    c.s4 = s4->value();
    c.notSold = cbProdano->isChecked();
    c.src = src->currentText();
    c.plot1 = SUCH1->value();
    c.plot2 = SUCH2->value();
    c.purpose = D04->currentText();
    return c;
}

// The window title decides where the result goes: "Поиск Продажа №2" leads to extra browser 2, a
// title without such a number to the main sale browser. Changing the titles set in ForBrowser
// would therefore send the results elsewhere.
TOwnBrowser *TfPoisk1::Target()
{
    const QString caption = windowTitle();
    for (int n = 1; n <= 3; ++n)
        if (caption.contains(QStringLiteral("№%1").arg(n)))
            return TfProdazhaOP::CreateExtraWindow(n);
    if (MainForm)
        return MainForm->FrontOrCreate(fProdazhaOP);
    if (!fProdazhaOP)
        fProdazhaOP = new TfProdazhaOP;
    return fProdazhaOP;
}

void TfPoisk1::btn1Click()
{
    Show(Target(), ownsearch::SaleStatement(Criteria()));
}

// Returns the dialog that belongs to a browser and makes it on first use. A dialog already open is
// brought up again with its fields as they were.
TfPoisk1 *TfPoisk1::ForBrowser(const QString &formName)
{
    int n = 0;
    // "fProdazhaOP" has 11 characters, so a length of 12 means one more at the end: "fProdazhaOP2"
    // gives 2. A last character that is not a digit gives 0, which leads to the main dialog, as do
    // numbers above 3.
    if (formName.startsWith(QLatin1String("fProdazhaOP")) && formName.size() == 12)
        n = formName.right(1).toInt();
    // A reference to the slot itself, so the assignment below also stores the new dialog where
    // Target's counterpart Forget will look for it.
    TfPoisk1 *&ref = n >= 1 && n <= 3 ? fPoisk1Extra[n - 1] : fPoisk1;
    if (!ref) {
        ref = new TfPoisk1;
        if (n >= 1 && n <= 3) {
            ref->setObjectName(QStringLiteral("fPoisk1_%1").arg(n));
            ref->setWindowTitle(QStringLiteral("Поиск Продажа №%1").arg(n));
        }
        ref->eSRC->setText(formName);
        if (MainForm)
            MainForm->AddChild(ref);
    }
    if (MainForm) {
        MainForm->ShowChild(ref);
        // Comes after ShowChild, as centring needs the dialog to have its frame in the main
        // window.
        ref->Centre();
    } else {
        ref->show();
    }
    return ref;
}

// --- rent ----------------------------------------------------------------------------------

TfPoisk::TfPoisk(QWidget *parent) : TOwnSearch(ownquery::Kind::Rent, parent)
{
    setObjectName(QStringLiteral("fPoisk"));
    setWindowTitle(QStringLiteral("Поиск аренда"));
    P20 = box(QStringLiteral("P20"), QStringLiteral("Долгосрочно"));
    P21 = box(QStringLiteral("P21"), QStringLiteral("Посуточно"));
    cbSdana = box(QStringLiteral("cbSdana"), QStringLiteral("Исключить объекты статус \"сдана\""));
    // The names of the first three boxes follow the database columns and not the captions: TEL is
    // the fridge, TV the boiler, HOLOD the television. Criteria reads them in this sense.
    TEL = box(QStringLiteral("TEL"), QStringLiteral("Холодильник"));
    TV = box(QStringLiteral("TV"), QStringLiteral("Бойлер"));
    HOLOD = box(QStringLiteral("HOLOD"), QStringLiteral("Телевизор"));
    MEBEL = box(QStringLiteral("MEBEL"), QStringLiteral("Мебель"));
    // The position gives the code: the first caption belongs to P01, the last to P16. A caption
    // moved to another place would search for a different feature.
    const char *captions[16] = {"Стиральная автомат", "СВЧ", "Кондиционер", "Автономка", "Встроенная кухня", "Студия",
                                "Интернет", "Комн. раздельные", "Пол ламинат", "Стеклопакеты",
                                "Металлическая дверь", "Кафель", "Подогрев полов", "Шкаф-купе", "Без мебели",
                                "Нет бытовой техники"};
    for (int i = 0; i < 16; ++i)
        p[i] = box(QStringLiteral("p%1").arg(i + 1, 2, 10, QLatin1Char('0')), QString::fromUtf8(captions[i]));
    // A combo here, where the sale dialog has a check list. Its text may be typed and is matched
    // as a part of the status.
    status = new QComboBox;
    status->setObjectName(QStringLiteral("status"));
    status->setEditable(true);
    eTbl = new QLineEdit(this);
    eTbl->setObjectName(QStringLiteral("eTbl"));
    eTbl->hide();
    // Shown when the rent table holds no types of its own; FillFromTable replaces them otherwise.
    setItems(cblPL, {QStringLiteral("кв"), QStringLiteral("к"), QStringLiteral("гост"), QStringLiteral("дом"),
                     QStringLiteral("ч/д"), QStringLiteral("оф"), QStringLiteral("пом")});

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Период поступления"), pair(d1, d2));
    form->addRow(QStringLiteral("Период прозвона"), pair(dRing1, dRing2));
    auto *term = new QWidget;
    auto *tl = new QHBoxLayout(term);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(P20);
    tl->addWidget(P21);
    tl->addStretch();
    form->addRow(QStringLiteral("Срок"), term);
    auto *roomRow = new QWidget;
    auto *rooms = new QHBoxLayout(roomRow);
    rooms->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox *k : {k1, k2, k3, k4})
        rooms->addWidget(k);
    rooms->addStretch();
    form->addRow(QStringLiteral("Комнат"), roomRow);
    form->addRow(QStringLiteral("S, м2"), pair(s1, s2));
    form->addRow(QStringLiteral("S кухни, м2"), pair(s3, s4));
    form->addRow(QStringLiteral("Контактный телефон"), kontakt);
    form->addRow(QStringLiteral("Комментарий"), komm);
    form->addRow(QStringLiteral("Статус"), status);
    form->addRow(QStringLiteral("Источник"), src);
    m_left->addLayout(form);
    m_left->addWidget(cbSdana);
    m_middle->addWidget(group(QStringLiteral("Тип недвижимости"), cblPL), 1);
    m_middle->addWidget(group(QStringLiteral("Ориентиры"), ORIENTIR), 1);

    auto *places = new QWidget;
    auto *pl = new QHBoxLayout(places);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(group(QStringLiteral("Районы"), lbRayon), 1);
    pl->addWidget(group(QStringLiteral("Улицы"), lbUlica), 1);
    tabs->addTab(places, QStringLiteral("Районы, улицы"));
    tabs->addTab(tabPage(clbMetro), QStringLiteral("Транспорт"));
    tabs->addTab(priceTab(cena1, cena2, valuta, cena3, cena4, valuta2), QStringLiteral("Цена"));
    auto *extra = new QWidget;
    auto *grid = new QGridLayout(extra);
    const QList<QCheckBox *> equipment = {TEL, TV, HOLOD, MEBEL};
    for (int i = 0; i < 4; ++i)
        grid->addWidget(equipment[i], i / 2, i % 2);
    // The four equipment boxes fill rows 0 and 1, so these start at row 2, two in a row: box 16
    // has i = 15 and goes to row 9, column 1. Row 10 below takes the spare height.
    for (int i = 0; i < 16; ++i)
        grid->addWidget(p[i], 2 + i / 2, i % 2);
    grid->setRowStretch(10, 1);
    tabs->addTab(extra, QStringLiteral("Дополнительно"));

    for (QListWidget *l : {lbRayon, lbUlica}) {
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        // The list is captured by value because the loop variable is gone when the menu is asked
        // for. The point is given in the coordinates of the list's viewport, hence the mapping
        // through it.
        connect(l, &QWidget::customContextMenuRequested, this, [this, l](const QPoint &at) {
            QMenu menu;
            if (l == lbRayon)
                menu.addAction(QStringLiteral("Снять все галки с районов"), this, &TfPoisk::N1Click);
            else
                menu.addAction(QStringLiteral("Снять все галки с улиц"), this, &TfPoisk::N2Click);
            menu.exec(l->viewport()->mapToGlobal(at));
        });
    }
    connect(lbRayon, &QListWidget::itemChanged, this, [this] { lbRayonClickCheck(); });
    // As in the sale dialog, this comes last because it needs the controls in place and the metro
    // tab added.
    FormShow();
    resize(1100, 600);
}

TfPoisk::~TfPoisk()
{
    Forget();
}

// Also called from closeEvent, so the check against this keeps a late destructor from clearing the
// pointer to a newer dialog.
void TfPoisk::Forget()
{
    if (fPoisk == this)
        fPoisk = nullptr;
}

void TfPoisk::FormShow()
{
    FillMetro();
    FillCurrencies();
    FillFromTable();
    FinishLayout();
    tabs->setCurrentIndex(0);
}

void TfPoisk::lbRayonClickCheck()
{
    RefillStreets(QStringLiteral("RAYON"), Ticked(lbRayon), lbUlica);
}

void TfPoisk::N1Click()
{
    {
        // Without the blocker each district losing its tick would start lbRayonClickCheck, with a
        // query every time. The inner block ends the hold, and the streets are then read once;
        // with no district ticked, that means all the streets of the table.
        const QSignalBlocker quiet(lbRayon);
        for (int i = 0; i < lbRayon->count(); ++i)
            lbRayon->item(i)->setCheckState(Qt::Unchecked);
    }
    lbRayonClickCheck();
}

// Needs no blocker, as this dialog connects nothing to the changes of lbUlica.
void TfPoisk::N2Click()
{
    for (int i = 0; i < lbUlica->count(); ++i)
        lbUlica->item(i)->setCheckState(Qt::Unchecked);
}

ownsearch::RentCriteria TfPoisk::Criteria() const
{
    ownsearch::RentCriteria c;
    c.d1 = DateOf(d1);
    c.d2 = DateOf(d2);
    c.dRing1 = DateOf(dRing1);
    c.dRing2 = DateOf(dRing2);
    // P20 stands for long-term and P21 for daily letting. Both may be ticked, and RentStatement
    // then accepts either.
    c.longTerm = P20->isChecked();
    c.daily = P21->isChecked();
    c.rooms[0] = k1->isChecked();
    c.rooms[1] = k2->isChecked();
    c.rooms[2] = k3->isChecked();
    c.rooms[3] = k4->isChecked();
    c.kontakt = kontakt->text();
    c.komm = komm->text();
    c.types = Ticked(cblPL);
    c.districts = Ticked(lbRayon);
    c.landmarks = Ticked(ORIENTIR);
    c.streets = Ticked(lbUlica);
    if (MainForm && !MainForm->mMetro.Empty())
        c.metro = Ticked(clbMetro);
    c.status = status->currentText();
    ReadPrices(c.priceFrom, c.priceTo);
    c.s1 = s1->value();
    c.s2 = s2->value();
    c.s3 = s3->value();
    c.s4 = s4->value();
    c.notLet = cbSdana->isChecked();
    c.src = src->currentText();
    c.fridge = TEL->isChecked();
    c.boiler = TV->isChecked();
    c.tv = HOLOD->isChecked();
    c.furniture = MEBEL->isChecked();
    // The index starts at 0 and the codes at 1, so p[0] gives "P01" and p[15] gives "P16".
    for (int i = 0; i < 16; ++i)
        if (p[i]->isChecked())
            c.features << QStringLiteral("P%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    return c;
}

// Runs the rent search. The browser is fetched or created first, through the main window if there
// is one, and gets the statement built from the fields as they are at this moment.
void TfPoisk::BitBtn4Click()
{
    TOwnBrowser *b = nullptr;
    if (MainForm) {
        b = MainForm->FrontOrCreate(fArendaOP);
    } else {
        if (!fArendaOP)
            fArendaOP = new TfArendaOP;
        b = fArendaOP;
    }
    Show(b, ownsearch::RentStatement(Criteria()));
}
