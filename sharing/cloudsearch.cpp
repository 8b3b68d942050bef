/*
 * Builds the cloud sale search form, gathers its settings and runs the search. The constructor
 * lays out the controls, and the first show fills the lists from the local prodazha table, the
 * main window's station list and the currency list. Ticking districts narrows the street list. A
 * search takes one snapshot through Criteria, turns it into a where text, opens or raises the list
 * window, posts the text to the cloud and hands the reply to that window. The local queries share
 * the statement dm1->qTemp, so each one is read to its end and finished before the next. Waiting
 * can close either window, so both are checked again after each wait.
 */
#include "sharing/cloudsearch.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/windowwait.h"
#include "objects/owncards.h"
#include "platform/seams.h"
#include "sharing/cloudwindows.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

// Null while no form exists. The constructor does not set it; the destructor clears it, so a
// closed form leaves no dangling pointer here.
TfPoisk1_oblako *fPoisk1_oblako = nullptr;

namespace {

// Makes a list of tickable rows, all unticked. Giving an item the list as its parent also appends
// it and passes its ownership to the list. The given parent is provisional for most lists: a group
// box, layout or tab page that takes the list in later becomes its parent.
QListWidget *CheckList(QWidget *parent, const char *name, const QStringList &items, int minHeight = 90)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumHeight(minHeight);
    for (const QString &t : items) {
        auto *it = new QListWidgetItem(t, l);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    return l;
}

// Replaces all rows of a list, so ticks set before are lost. Each new row raises itemChanged while
// its flags and tick are set, which is why a caller filling a list with a connected handler must
// hold m_filling. Sorting ignores case but does not merge: values differing only in case stay
// separate rows.
void Refill(QListWidget *l, const QStringList &items, bool sorted = false)
{
    QStringList v = items;
    if (sorted)
        v.sort(Qt::CaseInsensitive);
    l->clear();
    for (const QString &t : v) {
        auto *it = new QListWidgetItem(t, l);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
}

// Returns the texts of the ticked rows in list order, empty when none is ticked. The text is the
// only identity a row has, so what is shown is exactly what the criteria and the street query
// receive.
QStringList Ticked(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked)
            out << l->item(i)->text();
    return out;
}

// The range starts at 0 and so does the value, so an untouched pair of bounds reads as 0 and 0.
// The step affects only the arrows and the wheel; any whole number in the range can be typed.
QSpinBox *Spin(QWidget *parent, const char *name, int max, int step = 1)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, max);
    s->setSingleStep(step);
    return s;
}

QCheckBox *Check(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// The values of one column of the own sale objects (bound statement text is fixed).
QStringList Values(const QString &sql, bool keepEmpty = false)
{
    // Blank values, including NULL and text made of spaces, are dropped unless keepEmpty is set;
    // the others keep their spaces, since the text is later compared with stored values. On a
    // database error the message is shown and the values read so far are returned, so a caller
    // cannot tell a failure from a short or empty column.
    QStringList out;
    try {
        QSqlQuery &q = dm1->qTemp;
        Exec(q, sql);
        while (q.next()) {
            const QString v = q.value(0).toString();
            if (keepEmpty || !v.trimmed().isEmpty())
                out << v;
        }
        q.finish();
    } catch (const DbError &e) {
        ShowError(e);
    }
    return out;
}

} // namespace

// Only builds controls and connections; no database is touched here. Lists created empty, and the
// status and currency boxes, get their entries in FormShow. Some type lists start with built-in
// entries that FormShow may replace; the walls and heating lists keep theirs for good.
TfPoisk1_oblako::TfPoisk1_oblako(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fPoisk1_oblako"));
    setWindowTitle(QStringLiteral("Облако. Поиск продажа"));
    // Every caption whole: the criteria and the lists side by side.
    setMinimumSize(1180, 600);
    auto *lay = new QHBoxLayout(this);
    auto *left = new QGridLayout;
    int row = 0;
    auto label = [this](const QString &t) { return new QLabel(t, this); };

    d1 = new QLineEdit(this);
    d1->setObjectName(QStringLiteral("d1"));
    d2 = new QLineEdit(this);
    d2->setObjectName(QStringLiteral("d2"));
    for (QLineEdit *d : {d1, d2}) {
        // The mask makes every digit optional, so a date may be left blank or half typed. Criteria
        // sorts out the blank case.
        d->setInputMask(QStringLiteral("00.00.0000;_"));
        d->setMaximumWidth(100);
    }
    auto *dates = new QHBoxLayout;
    dates->addWidget(d1);
    dates->addWidget(label(QStringLiteral("-")));
    dates->addWidget(d2);
    dates->addStretch(1);
    // A caption and its field share one grid row, so the counter moves on only with the second
    // call. Every later block relies on this, and adding a block means keeping the same pattern.
    left->addWidget(label(QStringLiteral("Период добавления в облако")), row, 0);
    left->addLayout(dates, row++, 1);
    cbMyClient = Check(this, "cbMyClient", QStringLiteral("Мой объект"));
    cbNotMyClient = Check(this, "cbNotMyClient", QStringLiteral("Исключить \"Мои объекты\""));
    auto *mine = new QHBoxLayout;
    mine->addWidget(cbMyClient);
    mine->addWidget(cbNotMyClient);
    mine->addStretch(1);
    left->addLayout(mine, row++, 1);

    auto *rooms = new QHBoxLayout;
    k1 = Check(this, "k1", QStringLiteral("1"));
    k2 = Check(this, "k2", QStringLiteral("2"));
    k3 = Check(this, "k3", QStringLiteral("3"));
    k4 = Check(this, "k4", QStringLiteral("4+"));
    for (QCheckBox *k : {k1, k2, k3, k4})
        rooms->addWidget(k);
    rooms->addStretch(1);
    left->addWidget(label(QStringLiteral("Комнат")), row, 0);
    left->addLayout(rooms, row++, 1);

    // Uses the shared row counter by reference, so the order of the calls is the order on screen.
    // The optional extra widget stands after the second bound, as the edge-floor box does on the
    // floor line.
    auto pair = [&](const QString &caption, QSpinBox *a, QSpinBox *b, QWidget *extra = nullptr) {
        auto *h = new QHBoxLayout;
        h->addWidget(a);
        h->addWidget(label(QStringLiteral("-")));
        h->addWidget(b);
        if (extra)
            h->addWidget(extra);
        h->addStretch(1);
        left->addWidget(label(caption), row, 0);
        left->addLayout(h, row++, 1);
    };
    s1 = Spin(this, "s1", 499, 10);
    s2 = Spin(this, "s2", 499, 10);
    pair(QStringLiteral("S общая, м2"), s1, s2);
    s3 = Spin(this, "s3", 99);
    s4 = Spin(this, "s4", 99);
    pair(QStringLiteral("S кухни, м2"), s3, s4);
    e1 = Spin(this, "e1", 30);
    e2 = Spin(this, "e2", 30);
    cbKray = Check(this, "cbKray", QStringLiteral("Не крайние этажи"));
    pair(QStringLiteral("Этаж"), e1, e2, cbKray);
    et1 = Spin(this, "et1", 30);
    et2 = Spin(this, "et2", 30);
    pair(QStringLiteral("Этажность"), et1, et2);
    SUCH1 = Spin(this, "SUCH1", 100000, 10);
    SUCH2 = Spin(this, "SUCH2", 100000, 10);
    D04 = new QComboBox(this);
    D04->setObjectName(QStringLiteral("D04"));
    // The entries are suggestions only: the box is editable, and Criteria takes whatever text
    // stands in it.
    D04->setEditable(true);
    D04->addItems({QString(), QStringLiteral("ИЖС"), QStringLiteral("сад и огород"), QStringLiteral("земля с/х назн."),
                   QStringLiteral("земля пром. назн.")});
    auto *plot = new QHBoxLayout;
    plot->addWidget(SUCH1);
    plot->addWidget(label(QStringLiteral("-")));
    plot->addWidget(SUCH2);
    plot->addWidget(label(QStringLiteral("Назн.")));
    plot->addWidget(D04);
    plot->addStretch(1);
    left->addWidget(label(QStringLiteral("Для участков: S, сот.")), row, 0);
    left->addLayout(plot, row++, 1);

    cena1 = Spin(this, "cena1", 999999999, 1000);
    cena2 = Spin(this, "cena2", 999999999, 1000);
    cena3 = Spin(this, "cena3", 999999999, 1000);
    cena4 = Spin(this, "cena4", 999999999, 1000);
    valuta = new QComboBox(this);
    valuta->setObjectName(QStringLiteral("valuta"));
    valuta2 = new QComboBox(this);
    valuta2->setObjectName(QStringLiteral("valuta2"));
    for (QSpinBox *c : {cena1, cena2, cena3, cena4})
        c->setMinimumWidth(110);
    auto prices = [&](QSpinBox *a, QSpinBox *b, QComboBox *v) {
        auto *h = new QHBoxLayout;
        h->addWidget(label(QStringLiteral("с")));
        h->addWidget(a);
        h->addWidget(label(QStringLiteral("по")));
        h->addWidget(b);
        h->addWidget(v);
        h->addStretch(1);
        return h;
    };
    left->addWidget(label(QStringLiteral("Цена")), row, 0);
    left->addLayout(prices(cena1, cena2, valuta), row++, 1);
    left->addWidget(label(QStringLiteral("---------или в другой валюте---------")), row++, 1);
    left->addLayout(prices(cena3, cena4, valuta2), row++, 1);

    kontakt = new QLineEdit(this);
    kontakt->setObjectName(QStringLiteral("kontakt"));
    left->addWidget(label(QStringLiteral("Контактный телефон")), row, 0);
    left->addWidget(kontakt, row++, 1);
    komm = new QLineEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    left->addWidget(label(QStringLiteral("Комментарий")), row, 0);
    left->addWidget(komm, row++, 1);
    status = new QComboBox(this);
    status->setObjectName(QStringLiteral("status"));
    left->addWidget(label(QStringLiteral("Статус")), row, 0);
    left->addWidget(status, row++, 1);
    auto *flags = new QHBoxLayout;
    // Mind the numbers: p12 is "not a corner flat" and p11 is "a corner flat", and they are shown
    // in that order.
    p05 = Check(this, "p05", QStringLiteral("Новостройка"));
    p12 = Check(this, "p12", QStringLiteral("не угл."));
    p12->setToolTip(QStringLiteral("Квартира не угловая"));
    p11 = Check(this, "p11", QStringLiteral("угл."));
    p11->setToolTip(QStringLiteral("Квартира угловая"));
    p13 = Check(this, "p13", QStringLiteral("Кадастр. номер"));
    p13->setToolTip(QStringLiteral("Есть кадастровый номер"));
    for (QCheckBox *c : {p05, p12, p11, p13})
        flags->addWidget(c);
    flags->addStretch(1);
    left->addLayout(flags, row++, 1);

    btn1 = new QPushButton(QStringLiteral("Найти (Enter)"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    BitBtn1 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btn1);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    left->addLayout(buttons, row++, 0, 1, 2);
    // By now the counter names the first unused row. Giving it the stretch sends spare height
    // below the buttons instead of spreading the criteria apart.
    left->setRowStretch(row, 1);
    lay->addLayout(left, 3);

    // The lists.
    auto *lists = new QGridLayout;
    auto group = [this](const QString &caption, QListWidget *l) {
        auto *g = new QGroupBox(caption, this);
        auto *gl = new QVBoxLayout(g);
        gl->setContentsMargins(2, 2, 2, 2);
        gl->addWidget(l);
        return g;
    };
    cblPL = CheckList(this, "cblPL", {QStringLiteral("кв"), QStringLiteral("к"), QStringLiteral("гост"), QStringLiteral("дом"),
                                      QStringLiteral("ч/д"), QStringLiteral("оф"), QStringLiteral("пом"), QStringLiteral("скл"),
                                      QStringLiteral("маг"), QStringLiteral("кафе"), QStringLiteral("тпл"), QStringLiteral("сто"),
                                      QStringLiteral("уч"), QStringLiteral("дача")});
    d08 = CheckList(this, "d08", {QStringLiteral("Кирпич"), QStringLiteral("Монолит"), QStringLiteral("Дерево"),
                                  QStringLiteral("Панель"), QStringLiteral("Шлакоблок"), QStringLiteral("Газобетон"),
                                  QStringLiteral("Ракушняк"), QStringLiteral("Пенобетон")});
    MATERIAL_DOMA = CheckList(this, "MATERIAL_DOMA", {});
    sostoyanie = CheckList(this, "sostoyanie", {QStringLiteral("хорошее"), QStringLiteral("отличное"),
                                                QStringLiteral("нормальное"), QStringLiteral("плохое"), QStringLiteral("ремонт")});
    d07 = CheckList(this, "d07", {QStringLiteral("индивидуальное"), QStringLiteral("центральное"), QStringLiteral("счетчик")});
    remont = CheckList(this, "remont", {QStringLiteral("евро"), QStringLiteral("дизайнерский"), QStringLiteral("черновая отделка"),
                                        QStringLiteral("требует ремонта"), QStringLiteral("частичный ремонт"),
                                        QStringLiteral("с отделкой"), QStringLiteral("хороший")});
    lists->addWidget(group(QStringLiteral("Тип недвижимости"), cblPL), 0, 0);
    lists->addWidget(group(QStringLiteral("Стены"), d08), 0, 1);
    lists->addWidget(group(QStringLiteral("Тип дома"), MATERIAL_DOMA), 0, 2);
    lists->addWidget(group(QStringLiteral("Состояние"), sostoyanie), 1, 0);
    lists->addWidget(group(QStringLiteral("Отопление"), d07), 1, 1);
    lists->addWidget(group(QStringLiteral("Ремонт"), remont), 1, 2);

    pages = new QTabWidget(this);
    auto *streets = new QWidget(pages);
    auto *sl = new QHBoxLayout(streets);
    lbRayon = CheckList(streets, "lbRayon", {}, 140);
    lbUlica = CheckList(streets, "lbUlica", {}, 140);
    sl->addWidget(group(QStringLiteral("Районы"), lbRayon));
    sl->addWidget(group(QStringLiteral("Улицы"), lbUlica));
    pages->addTab(streets, QStringLiteral("Районы, улицы"));
    ORIENTIR = CheckList(pages, "ORIENTIR", {});
    pages->addTab(ORIENTIR, QStringLiteral("Ориентиры"));
    clbMetro = CheckList(pages, "clbMetro", {});
    pages->addTab(clbMetro, QStringLiteral("Транспорт"));
    ZHK = CheckList(pages, "ZHK", {});
    pages->addTab(ZHK, QStringLiteral("ЖК"));
    lists->addWidget(pages, 2, 0, 1, 3);
    lists->setRowStretch(2, 1);
    lay->addLayout(lists, 4);

    mSQL = new QPlainTextEdit(this);
    mSQL->setObjectName(QStringLiteral("mSQL"));
    mSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    mSQL->hide();
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();

    act1 = new QAction(this);
    act1->setObjectName(QStringLiteral("act1"));
    act1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // The Enter keys work from any field or list of this form, but not while the focus is in
    // another window. Both keys are needed: Return is the main one, Enter the one on the number
    // pad.
    act1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(act1);
    connect(act1, &QAction::triggered, this, [this] { btn1Click(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // Inside the MDI area the form sits in a subwindow, and it is that frame which has to be
        // closed. Shown on its own, the form closes itself.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    // One click on a district reloads the streets. While FormShow fills the list, the same signal
    // comes for every row added, and without the flag each would run a street query.
    connect(lbRayon, &QListWidget::itemChanged, this, [this] {
        if (!m_filling)
            lbRayonClickCheck();
    });
}

TfPoisk1_oblako::~TfPoisk1_oblako()
{
    // Compared first, so that destroying one form does not clear the pointer to another one that
    // has taken its place.
    if (fPoisk1_oblako == this)
        fPoisk1_oblako = nullptr;
}

void TfPoisk1_oblako::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The filling runs on the first show only. Later shows, for example after minimizing, keep the
    // ticks and typed values, and the station rows, which are appended without clearing, are not
    // doubled.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfPoisk1_oblako::FormShow()
{
    // Held until the end, so that filling the districts does not start street queries. A new early
    // return here would have to reset it, or ticking a district would stop having an effect.
    m_filling = true;
    if (MainForm)
        for (const QString &m : MainForm->mMetro.Lines) {
            auto *it = new QListWidgetItem(m, clbMetro);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    Refill(ORIENTIR, Values(QStringLiteral("select distinct Orientir as p1 from prodazha WHERE Orientir<>'' ORDER BY Orientir")));
    // For these four lists the stored values replace the built-in ones whole, they are not merged:
    // if the table holds only "кв", the fourteen property types shrink to that one row. When the
    // column has no values or the query fails before its first row, the built-in entries stay.
    const std::pair<QListWidget *, const char *> keep[] = {
        {cblPL, "select distinct PLANIROVKA as p1 from prodazha WHERE PLANIROVKA<>'' ORDER BY PLANIROVKA"},
        {MATERIAL_DOMA, "select distinct MATERIAL_DOMA as p1 from prodazha WHERE MATERIAL_DOMA<>'' ORDER BY MATERIAL_DOMA"},
        {sostoyanie, "select distinct D01 as p1 from prodazha WHERE D01<>'' ORDER BY D01"},
        {remont, "select distinct D02 as p1 from prodazha WHERE D02<>'' ORDER BY D02"}};
    for (const auto &[list, sql] : keep) {
        const QStringList v = Values(QLatin1String(sql));
        if (!v.isEmpty())
            Refill(list, v);
    }
    status->clear();
    status->addItem(QString());
    // Blank rows are asked for here, then the empty ones are dropped, because the box already
    // starts with an empty entry. The difference from the other lists is a status made only of
    // spaces: it stays selectable.
    for (const QString &s : Values(QStringLiteral("select distinct status as p1 from prodazha"), true))
        if (!s.isEmpty())
            status->addItem(s);
    Refill(ZHK, Values(QStringLiteral("select distinct ZHK as p1 from prodazha")), true);
    Refill(lbRayon, Values(QStringLiteral("select distinct rayon as p1 from prodazha")), true);
    Refill(lbUlica, Values(QStringLiteral("select distinct ulica as p1 from prodazha")), true);
    const QStringList currencies = owncards::CardCurrencyItems(UserCity, ServerUrl, false);
    // Each box starts with an empty entry, so no currency is chosen until the user picks one.
    for (QComboBox *v : {valuta, valuta2}) {
        v->clear();
        v->addItem(QString());
        v->addItems(currencies);
    }
    // Without stations the transport page would be blank, so its tab goes. Removing a tab does not
    // delete the list: clbMetro stays valid and Criteria still reads it, as nothing ticked. The
    // index is looked up rather than fixed, so the tabs can be reordered.
    if (clbMetro->count() == 0) {
        const int t = pages->indexOf(clbMetro);
        if (t >= 0)
            pages->removeTab(t);
    }
    pages->setCurrentIndex(0);
    m_filling = false;
}

// Limits the street list to the ticked districts; with none ticked, every street comes back. The
// streets are gathered first and the list is replaced only after the query succeeds, so an error
// leaves the old rows and their ticks. A success unticks all streets, even those present before
// and after.
void TfPoisk1_oblako::lbRayonClickCheck()
{
    const QStringList ticked = Ticked(lbRayon);
    QString sql = QStringLiteral("select distinct ulica as p1 from prodazha");
    QVariantList values;
    if (!ticked.isEmpty()) {
        // The constant condition opens the chain, so every district can be added in the same "or"
        // form. Two ticks give WHERE RAYON='-1' or RAYON=? or RAYON=?, with two values bound in
        // the same order. Binding keeps quotes in a district's name out of the statement.
        sql += QStringLiteral("\n WHERE RAYON='-1' ");
        for (const QString &d : ticked) {
            sql += QStringLiteral(" or RAYON=?");
            values << d;
        }
    }
    QStringList streets;
    try {
        QSqlQuery &q = dm1->qTemp;
        Exec(q, sql, values);
        while (q.next()) {
            const QString v = q.value(0).toString();
            if (!v.trimmed().isEmpty())
                streets << v;
        }
        q.finish();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    m_filling = true;
    Refill(lbUlica, streets, true);
    m_filling = false;
}

// Copies the controls' present state and changes nothing, so a search works from one consistent
// set of values. Texts and numbers pass as they stand, with no check that a lower bound is below
// its upper one; only blank dates are normalized.
cloudsearch::SaleCriteria TfPoisk1_oblako::Criteria() const
{
    cloudsearch::SaleCriteria c;
    // With a mask, an untouched field does not read as empty: its text is "..", the separators
    // without digits. Testing for a digit turns that into an empty text. A half-typed date such as
    // "01.02." contains digits and is passed on as it stands.
    auto date = [](const QLineEdit *e) { return e->text().contains(QRegularExpression(QStringLiteral("\\d"))) ? e->text() : QString(); };
    c.d1 = date(d1);
    c.d2 = date(d2);
    c.mine = cbMyClient->isChecked();
    c.notMine = cbNotMyClient->isChecked();
    c.snum = SNUM;
    c.e1 = e1->value();
    c.e2 = e2->value();
    c.et1 = et1->value();
    c.et2 = et2->value();
    c.notEdgeFloors = cbKray->isChecked();
    c.p05 = p05->isChecked();
    c.p11 = p11->isChecked();
    c.p12 = p12->isChecked();
    c.p13 = p13->isChecked();
    c.k1 = k1->isChecked();
    c.k2 = k2->isChecked();
    c.k3 = k3->isChecked();
    c.k4 = k4->isChecked();
    c.kontakt = kontakt->text();
    c.komm = komm->text();
    c.pl = Ticked(cblPL);
    c.orientir = Ticked(ORIENTIR);
    c.rayon = Ticked(lbRayon);
    c.zhk = Ticked(ZHK);
    c.ulica = Ticked(lbUlica);
    c.cena1 = cena1->value();
    c.cena2 = cena2->value();
    c.cena3 = cena3->value();
    c.cena4 = cena4->value();
    c.valuta = valuta->currentText();
    c.valuta2 = valuta2->currentText();
    c.sostoyanie = Ticked(sostoyanie);
    c.remont = Ticked(remont);
    c.material = Ticked(MATERIAL_DOMA);
    c.d07 = Ticked(d07);
    c.d08 = Ticked(d08);
    // Kept apart from the ticks, because an empty metro list alone could mean either that no
    // station is ticked or that the main window has no stations at all.
    c.metroKnown = MainForm && !MainForm->mMetro.Empty();
    c.metro = Ticked(clbMetro);
    c.status = status->currentText();
    c.s1 = s1->value();
    c.s2 = s2->value();
    c.s3 = s3->value();
    c.s4 = s4->value();
    c.such1 = SUCH1->value();
    c.such2 = SUCH2->value();
    c.d04 = D04->currentText();
    return c;
}

// Runs one search and returns true only when the list window reports the reply as loaded. A closed
// window, a failed probe and a failed request each return false and leave that window's rows from
// before the request. The where text is made before any waiting, so changes to the form during the
// wait do not affect this search.
bool TfPoisk1_oblako::btn1Click()
{
    // The text goes as it is built: its lines end in CR LF, which the memo would not keep.
    const QString where = cloudsearch::BuildWhere(Criteria());
    mSQL->setPlainText(where);
    // A guarded pointer, because the list window can be destroyed during the waits below; it then
    // becomes null by itself. An existing window is reused and brought forward. Without a main
    // window a new one is shown on its own.
    QPointer<TfProdazhaOP_Online> browser = fProdazhaOP_Online;
    if (!browser) {
        if (MainForm) {
            browser = MainForm->FrontOrCreate(fProdazhaOP_Online);
        } else {
            browser = fProdazhaOP_Online = new TfProdazhaOP_Online;
            browser->show();
        }
    } else if (MainForm) {
        MainForm->ShowChild(browser);
    }
    // A list just opened is downloaded whole first; the search's rows follow.
    // Either window may be closed while it waits: nothing more is done then.
    const QPointer<TfPoisk1_oblako> self(this);
    browser->OpeningDownload();
    // If the form itself was destroyed in the wait, even reading a member would be invalid, so
    // this test must come before anything that uses this.
    if (!self || !browser)
        return false;
    // The probe before the request: a reply that arrives is always read.
    if (!windowwait::Probe(this)) {
        // The probe waits too, so the form may be gone by now. The message needs its title and is
        // shown only while the form is still there.
        if (!windowwait::Gone(self))
            seams::message(seams::BoxKind::Warning, windowTitle(), cloud::kNoServer);
        return false;
    }
    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("SQL_WHERE"), where);
    // The reply may lie in this scratch file, which is removed with the object. It therefore has
    // to live until LoadReply has finished; moving it into a narrower scope would take the file
    // away before it is read.
    cloud::ListScratch scratch;
    const svc::Reply reply =
        svc::Post(cloud::Path(QStringLiteral("an_pr_info.php")), form, windowwait::For(this, scratch.options()));
    if (windowwait::Gone(self) || !browser)
        return false;
    if (!reply.ok) {
        // A failed search is not "nothing found": the list stays as it was.
        seams::message(seams::BoxKind::Warning, windowTitle(), QStringLiteral("Поиск не выполнен: ") + reply.error);
        return false;
    }
    browser->Panel15->show();
    // Lets the panel be painted before the loading starts. User input is held back, so a click or
    // key cannot close a window or start a second search between here and the load.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool ok = browser->LoadReply(reply);
    browser->Panel15->hide();
    return ok;
}
