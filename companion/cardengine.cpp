/*
 * Turns a Descriptor into a working dialog: build makes a widget for each described component and
 * connects the handlers, and the flat parameters tie widgets to columns. A load passes a row
 * through loadValue into the widgets and keeps it in m_held; a save passes the widgets through
 * valueOf into positional values for the stored procedure, merged over the row as it now stands.
 * The two directions mirror each other rule by rule, so a rule changed in one must be changed in
 * the other. In between, typing in the telephone fields starts a look-up of duplicates and
 * black-listed numbers. The id in seID sets the course: 0 is a new object, more than 0 a stored
 * one.
 */
#include "companion/cardengine.h"
#include "app/application.h"

#include "app/cardrow.h"
#include "app/checknote.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "companion/storedb.h"
#include "companion/storecards.h"
#include "listings/adwindows.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"

#include <optional>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStringDecoder>
#include <QUrl>
#include <QScrollArea>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>
#include <QStyle>
#include <QVBoxLayout>
#include <limits>

using namespace storecard;

// --- the date edit ---------------------------------------------------------------------

TDateEdit::TDateEdit(QWidget *parent) : QDateTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    // The minimum doubles as "no date": a Qt date edit shows its special text when it stands at
    // its minimum. The text is one space because Qt takes an empty one to mean that there is no
    // special text, and the card would then show 30.12.1899.
    setMinimumDateTime(dayZero());
    setSpecialValueText(QStringLiteral(" "));
    clearDate();
}

QDateTime TDateEdit::dayZero()
{
    // The one value that stands for an empty date. isEmpty, clearDate, setValue and the
    // R::DateAlways rule all lean on it, so it has to stay equal to the minimum set in the
    // constructor.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool TDateEdit::isEmpty() const
{
    return dateTime() <= dayZero();
}

void TDateEdit::clearDate()
{
    setDateTime(dayZero());
}

void TDateEdit::setValue(const QVariant &v)
{
    // A null, something that is no date, and a date at or before day zero all end as the empty
    // date, so callers can pass a column's value as it comes.
    const QDateTime dt = v.isNull() ? QDateTime() : v.toDateTime();
    if (!dt.isValid() || dt <= dayZero())
        clearDate();
    else
        setDateTime(dt);
}

// --- building a card -------------------------------------------------------------------

namespace {


// A pick list kept in a text file of the program (windows-1251, one item a line).
QStringList ListFile(const QString &path)
{
    // A file that cannot be opened gives an empty list, not an error.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder dec("windows-1251");
    QString text = dec.decode(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList out = text.split(QLatin1Char('\n'));
    // Only the empty lines at the end go, such as the one a final line break leaves: "a\nb\n"
    // gives two items. An empty line in the middle stays as an empty choice.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// A null that still carries the type of its parameter. 'h' and 'i' both become int here, and a
// letter without a case of its own, 'b' among them, becomes a string.
QVariant nullOf(char type)
{
    switch (type) {
    case 'i':
    case 'h': return QVariant(QMetaType(QMetaType::Int));
    case 'f': return QVariant(QMetaType(QMetaType::Double));
    case 'd': return QVariant(QMetaType(QMetaType::QDateTime));
    default: return QVariant(QMetaType(QMetaType::QString));
    }
}

QVariant typed(char type, const QVariant &v)
{
    if (v.isNull())
        return nullOf(type);
    switch (type) {
    case 'i':
    case 'h': return v.toInt();
    case 'f': return v.toDouble();
    case 'd': return v.toDateTime();
    default: return v.toString();
    }
}

// Rows of a container: a caption and its widgets; captionless components
// join the row before them, check boxes share a row up to perRow.
class Rows {
public:
    // The layout is only borrowed. The object holds the state of the row being filled and can be
    // deleted once the last component is added; rows and widgets stay with the layout's parent.
    Rows(QVBoxLayout *lay, int perRow) : m_lay(lay), m_perRow(perRow) {}
    void add(const Comp &c, QWidget *w)
    {
        const bool check = c.kind == W::Check || c.kind == W::Radio;
        // Each row ends in a stretch, so a widget is inserted before the last item to stay beside
        // its neighbour. A captionless component that comes first has no row to join and goes on
        // to start one.
        if (c.caption == nullptr && m_row) {
            m_row->insertWidget(m_row->count() - 1, w);
            return;
        }
        // A long caption takes a row of its own.
        const bool wide = check && QString::fromUtf8(c.caption).size() > 28;
        // Check boxes go on sharing a row only while nothing else has started a new one: a
        // labelled field between two boxes resets m_checkRow. With perRow 2, five short boxes in a
        // group make rows of two, two and one.
        if (check && !wide && m_checkRow && m_checks < m_perRow) {
            m_checkRow->insertWidget(m_checkRow->count() - 1, w);
            ++m_checks;
            m_row = m_checkRow;
            return;
        }
        auto *row = new QHBoxLayout;
        if (!check && c.kind != W::Memo && c.caption && *c.caption) {
            auto *l = new QLabel(QString::fromUtf8(c.caption));
            l->setBuddy(w);
            // A long caption stands above its fields, so that the row (the
            // three areas) does not widen the whole card.
            if (l->text().size() > 40) {
                l->setWordWrap(true);
                m_lay->addWidget(l);
            } else {
                row->addWidget(l);
            }
        }
        row->addWidget(w, c.kind == W::Memo ? 1 : 0);
        row->addStretch(1);
        if (c.kind == W::Memo)
            row->setStretch(row->count() - 1, 0);
        m_lay->addLayout(row, c.kind == W::Memo ? 1 : 0);
        m_row = row;
        // A wide box does not offer its row to the next one, so «наличие торгового оборудования»
        // with its 30 characters stands alone and the box after it starts a new row.
        m_checkRow = check && !wide ? row : nullptr;
        m_checks = check ? 1 : 0;
    }

private:
    QVBoxLayout *m_lay;
    int m_perRow;
    QHBoxLayout *m_row = nullptr;
    QHBoxLayout *m_checkRow = nullptr;
    int m_checks = 0;
};

} // namespace

// The components are built here, in the base constructor, before any part of a derived card
// exists. What a kind of card adds comes later, and work that needs the whole card therefore waits
// for showEvent.
TStoreCard::TStoreCard(const Descriptor &d, QWidget *parent) : QDialog(parent), D(d)
{
    setObjectName(QString::fromLatin1(d.formName));
    setWindowTitle(QString::fromUtf8(d.caption));
    m_params = Expand(d.params);
    build();
}

TStoreCard::~TStoreCard() = default;

// Makes the widget for one component and enters it in m_fields under its name, which is how the
// parameters find it later. A new kind needs a case here: without one w stays null and is used
// right after the switch.
QWidget *TStoreCard::makeWidget(const Comp &c)
{
    const QString name = QString::fromLatin1(c.name);
    QWidget *w = nullptr;
    switch (c.kind) {
    case W::Id: {
        auto *s = new QSpinBox;
        // The default upper limit of a spin box is 99, and a larger id would be clamped to it
        // without a word. The lower limit keeps 0 for an object not stored yet.
        s->setRange(0, std::numeric_limits<int>::max());
        s->setReadOnly(true);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        s->setMinimumWidth(90);
        // Fires only when the number changes. A card left at 0 never comes through here, so what a
        // new object needs has to be done in FormShow.
        connect(s, &QSpinBox::valueChanged, this, [this] { seIDChange(); });
        w = s;
        break;
    }
    case W::Text: {
        auto *e = new QLineEdit;
        if (c.maxLength)
            e->setMaxLength(c.maxLength);
        e->setMinimumWidth(110);
        w = e;
        break;
    }
    case W::Pick: {
        // The agent's steps through a pick are told from the program's values.
        auto *b = new StepComboBox;
        // Editable, because a stored value need not be in the list and has to be shown and saved
        // all the same. NoInsert keeps Enter from adding typed text to the choices.
        b->setEditable(true);
        b->setInsertPolicy(QComboBox::NoInsert);
        if (c.items)
            b->addItems(QString::fromUtf8(c.items).split(QLatin1Char('|')));
        // The first item added to an empty combo box becomes the current one. Without this step a
        // new card would open with the first choice filled in and save it.
        b->setCurrentIndex(-1);
        b->setEditText(QString());
        if (c.maxLength)
            b->lineEdit()->setMaxLength(c.maxLength);
        // Wide enough for the longer list values ("Киевская область") to
        // show whole; the lists are filled from the store after the layout.
        b->setMinimumContentsLength(c.maxLength && c.maxLength <= 10 ? 6 : 15);
        b->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        w = b;
        break;
    }
    case W::Int: {
        auto *s = new QSpinBox;
        s->setRange(0, std::numeric_limits<int>::max());
        s->setMinimumWidth(60);
        w = s;
        break;
    }
    case W::Float: {
        auto *s = new QDoubleSpinBox;
        s->setRange(0, 1e12);
        s->setDecimals(2);
        // Prices run to seven digits and more: keep them whole.
        s->setMinimumWidth(s->fontMetrics().horizontalAdvance(QStringLiteral("99999999,99")) + 30);
        w = s;
        break;
    }
    case W::Check: w = new QCheckBox(QString::fromUtf8(c.caption)); break;
    case W::Radio: w = new QRadioButton(QString::fromUtf8(c.caption)); break;
    case W::Date: w = new TDateEdit; break;
    case W::Memo: {
        auto *m = new QPlainTextEdit;
        m->setMinimumHeight(70);
        w = m;
        break;
    }
    case W::Folder:
    case W::File: {
        auto *e = new QLineEdit;
        e->setMinimumWidth(200);
        w = e;
        break;
    }
    case W::Manager: {
        auto *b = new QComboBox;
        b->setMinimumWidth(160);
        // Kept apart from the other picks: its items carry the manager's id as data, and that id,
        // not the text, is loaded and saved.
        lbManager = b;
        w = b;
        break;
    }
    }
    w->setObjectName(name);
    if (c.hint)
        w->setToolTip(QString::fromUtf8(c.hint));
    m_fields.insert(name, w);
    return w;
}

void TStoreCard::build()
{
    // Lays the card out from top to bottom in a scroll area: the strip of ungrouped fields, three
    // columns of group boxes, then the tab pages beside the duplicates. The buttons are added to
    // the outer layout, so they stay in view while the rest scrolls.
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    scroll->setWidget(body);
    auto *bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(4, 4, 4, 4);
    outer->setContentsMargins(6, 6, 6, 6);

    auto *topBox = new QWidget;
    auto *topLay = new QVBoxLayout(topBox);
    topLay->setContentsMargins(0, 0, 0, 0);
    Rows top(topLay, 8);
    bodyLay->addWidget(topBox);

    constexpr int kColumns = 3;
    auto *columnsLay = new QHBoxLayout;
    columnsLay->setSpacing(4);
    QVBoxLayout *columns[kColumns];
    int heights[kColumns] = {};
    for (auto &c : columns) {
        c = new QVBoxLayout;
        columnsLay->addLayout(c, 1);
    }
    bodyLay->addLayout(columnsLay);

    struct Box { QVBoxLayout *lay; Rows *rows; };
    QHash<QString, Box> boxes;
    QList<Rows *> owned;
    QStringList groupOrder;
    // Count rows per group to balance the columns.
    QHash<QString, int> groupRows;
    // Estimates each group's height before any box is made, because a box has to choose its column
    // when its first component comes. A check box counts 1, as two share a row, any other
    // captioned component 2, and a captionless one nothing.
    for (const Comp &c : D.comps)
        if (c.caption != nullptr && *c.group && *c.group != '@')
            groupRows[QString::fromUtf8(c.group)] += (c.kind == W::Check) ? 1 : 2;

    for (const Comp &c : D.comps) {
        QWidget *w = makeWidget(c);
        const QString group = QString::fromUtf8(c.group);
        if (group.isEmpty()) {
            top.add(c, w);
            continue;
        }
        // The first component of a group makes its box or its page, so boxes and tabs appear in
        // the order in which the descriptor first names them.
        if (!boxes.contains(group)) {
            QVBoxLayout *lay;
            if (group.startsWith(QLatin1Char('@'))) {
                if (!pcKomm) {
                    pcKomm = new QTabWidget;
                    pcKomm->setObjectName(QStringLiteral("pcKomm"));
                    pcKomm->setMinimumHeight(150);
                }
                auto *page = new QWidget;
                page->setObjectName(group.mid(1));
                lay = new QVBoxLayout(page);
                pcKomm->addTab(page, group.mid(1));
            } else {
                auto *gb = new QGroupBox(group);
                lay = new QVBoxLayout(gb);
                // The box goes to the lowest column so far, the leftmost on a tie. In the café
                // card «Адрес» has seven captioned fields, 14 / 2 + 3 = 10, «Цена» comes to 11 and
                // «Контактная информация» to 8. They take the three columns in turn, and «Объект»
                // with 11 then goes under the contacts, at 8 the lowest.
                int best = 0;
                for (int i = 1; i < kColumns; ++i)
                    if (heights[i] < heights[best])
                        best = i;
                heights[best] += groupRows.value(group) / 2 + 3;
                columns[best]->addWidget(gb);
            }
            auto *rows = new Rows(lay, group.startsWith(QLatin1Char('@')) ? 4 : 2);
            owned << rows;
            boxes.insert(group, {lay, rows});
        }
        boxes[group].rows->add(c, w);
    }
    for (auto &c : columns)
        c->addStretch(1);
    // Only the helpers go; the layouts belong to their boxes and pages. The pointers in boxes are
    // dead from here on.
    qDeleteAll(owned);

    auto *bottom = new QHBoxLayout;
    if (pcKomm)
        bottom->addWidget(pcKomm, 1);
    gbDubl = new QGroupBox(QStringLiteral("Дубликаты"));
    gbDubl->setObjectName(QStringLiteral("gbDubl"));
    auto *dl = new QVBoxLayout(gbDubl);
    qdubl = new SqlRowsModel(this);
    qdubl->setObjectName(QStringLiteral("qdubl"));
    dxDBGrid1 = new DataGrid(gbDubl);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    QList<GridColumn> cols;
    for (const GridCol &g : D.dupColumns) {
        GridColumn col;
        col.name = QStringLiteral("col") + QString::fromLatin1(g.field);
        col.field = QString::fromLatin1(g.field);
        col.caption = QString::fromUtf8(g.caption);
        // As wide as the caption, but at least 60. A telephone column is widened further for ten
        // digits, so that a number shows whole under a short caption such as «Тел1».
        col.width = qMax(60, fontMetrics().horizontalAdvance(col.caption) + 18);
        if (col.field.startsWith(QLatin1String("TEL")))
            col.width = qMax(col.width, fontMetrics().horizontalAdvance(QStringLiteral("0501234567")) + 18);
        if (col.field.startsWith(QLatin1String("DATE")))
            col.format = GridColumn::Format::Date;
        cols << col;
    }
    dxDBGrid1->setColumns(cols);
    dxDBGrid1->setBands({QString::fromUtf8(D.dupBand)});
    dxDBGrid1->setModel(qdubl);
    dxDBGrid1->setMinimumHeight(140);
    lbDublFailed = new CheckNote(QStringLiteral("Телефоны не проверены на дубли"), gbDubl);
    lbDublFailed->setObjectName(QStringLiteral("lbDublFailed"));
    dl->addWidget(lbDublFailed);
    dl->addWidget(dxDBGrid1);
    bottom->addWidget(gbDubl, 1);
    bodyLay->addLayout(bottom, 1);

    auto *menu = new QMenu(this);
    N1 = menu->addAction(QStringLiteral("Подробно"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = menu->addAction(QStringLiteral("Удалить"));
    N2->setObjectName(QStringLiteral("N2"));
    // Three cases: with DetailsAndDelete the item is there and follows the current row, with
    // DeleteDisabled it is seen but stays grey with a hint that says so, otherwise it is hidden.
    N2->setVisible(D.dupMenu == DupMenu::DetailsAndDelete || D.dupMenu == DupMenu::DeleteDisabled);
    N2->setEnabled(D.dupMenu == DupMenu::DetailsAndDelete);
    if (D.dupMenu == DupMenu::DeleteDisabled)
        N2->setToolTip(QStringLiteral("Удаление дубликата здесь не предусмотрено"));
    if (D.extraMenuItem) {
        N3 = menu->addAction(QString::fromUtf8(D.extraMenuItem));
        N3->setObjectName(QStringLiteral("N3"));
        N3->setEnabled(false);
        N3->setToolTip(QStringLiteral("Действие не предусмотрено"));
    }
    menu->setToolTipsVisible(true);
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    // With DupMenu::None neither the menu nor the double click is connected, so the grid gives no
    // way into N1Click.
    if (D.dupMenu != DupMenu::None) {
        connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [menu](const QPoint &pos) { menu->popup(pos); });
        connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this](int) { N1Click(); });
    }
    // The items act on the current duplicate.
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] { UpdateDuplicateItems(); });
    connect(qdubl, &QAbstractItemModel::modelReset, this, [this] { UpdateDuplicateItems(); });
    connect(qdubl, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateDuplicateItems(); });
    UpdateDuplicateItems();

    // Not for the user: it carries the name of the form that opened the card. N1Click fills it,
    // FormShow compares it with the white tags, and bbSaveClick uses it to decide whether the
    // opener is told of the save.
    esrc = new QLineEdit(this);
    esrc->setObjectName(QStringLiteral("esrc"));
    esrc->hide();

    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(D.saveCaption ? QString::fromUtf8(D.saveCaption) : QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(BitBtn2);
    outer->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Each descriptor must have components named seID and kommtext. Other fields are looked up
    // with a test and may be missing, while seID is used from here on without one.
    seID = get<QSpinBox>("seID");
    kommtext = get<QPlainTextEdit>("kommtext");
    Q_ASSERT(seID && kommtext);

    // Change handlers, as typing runs them. A telephone takes what its
    // column holds.
    for (const char *t : D.telComps)
        if (auto *e = get<QLineEdit>(t))
            e->setMaxLength(30);
    // StepReads and NumbersCheck have to exist before the Watch calls below, and NumbersCheck also
    // before bbSaveClick and done, which use it without a test.
    StepReads = new steps::Reads(this);
    // The first function gives the texts the look-up depends on, the second makes the look-up and
    // returns what is to be shown. Both read the card's fields, so WatchedTexts has to cover
    // whatever ReadDuplicates goes by.
    NumbersCheck = new RestCall(this, [this] { return WatchedTexts(); },
                                [this](const QStringList &) { return ReadDuplicates(); });
    NumbersCheck->setObjectName(QStringLiteral("NumbersCheck"));
    for (const char *t : D.telComps)
        if (auto *e = get<QLineEdit>(t))
            NumbersCheck->Watch(e, [this, e] { Tel1Change(e); });
    // With dupOnEmail the address is watched like a telephone, and a change of it goes on the same
    // list of changed fields.
    if (D.dupOnEmail)
        if (auto *e = get<QLineEdit>("EMAIL"))
            NumbersCheck->Watch(e, [this, e] { Tel1Change(e); });
    if (D.districtComp)
        if (auto *b = qobject_cast<QComboBox *>(field(QString::fromLatin1(D.districtComp))))
            StepReads->Watch(b, [this] { ADMRAYONChange(); });
    // The buttons in the description's and the photo folder's fields open
    // what the field names; an empty field has nothing to open.
    auto opener = [this](QLineEdit *f, QStyle::StandardPixmap icon, const QString &hint, const QString &empty,
                         const std::function<void()> &open) {
        auto *a = f->addAction(style()->standardIcon(icon), QLineEdit::TrailingPosition);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, open);
        // Run once by hand below as well, since an edit that starts empty sends no signal and its
        // button would look usable.
        auto sync = [a, f, empty] { controls::setAvailable(a, !f->text().trimmed().isEmpty(), empty); };
        connect(f, &QLineEdit::textChanged, this, sync);
        sync();
    };
    if (auto *f = get<QLineEdit>("podrobno"))
        opener(f, QStyle::SP_FileIcon, QStringLiteral("Открыть описание"), QStringLiteral("файл описания не указан"),
               [this] { OpenDescriptionFile(); });
    for (const Toggle &t : D.toggles)
        if (auto *c = get<QCheckBox>(t.check))
            connect(c, &QCheckBox::toggled, this, [this] { ApplyToggles(); });
    // Sets the first state: a box that starts unchecked has sent no toggled signal, and its target
    // would otherwise be visible.
    ApplyToggles();
    if (auto *f = get<QLineEdit>("feFoto"))
        opener(f, QStyle::SP_DirOpenIcon, QStringLiteral("Открыть папку с фото"), QStringLiteral("папка с фото не указана"),
               [this] { SpeedButton3Click(); });
    // As large as the content wants, within the screen.
    const QSize want = body->sizeHint().expandedTo(body->minimumSizeHint()) + QSize(40, 80);
    const QRect avail = screen() ? screen()->availableGeometry() : QRect(0, 0, 1600, 1000);
    resize(qMin(want.width(), avail.width() - 20), qMin(want.height(), avail.height() - 40));
}

// --- values ------------------------------------------------------------------------------

QString TStoreCard::text(const QString &name) const
{
    // Covers only the widgets that hold text; a check box, number or date gives an empty string.
    // Rules that need those go to the widget itself in valueOf.
    QWidget *w = field(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *b = qobject_cast<QComboBox *>(w))
        return b->currentText();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        // A memo's lines end in CR LF, as the store's other programs write them.
        QString t = m->toPlainText();
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return t;
    }
    return {};
}

void TStoreCard::setValue(const QString &name, const QVariant &v)
{
    QWidget *w = field(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(v.toString());
    else if (auto *b = qobject_cast<QComboBox *>(w)) {
        // The manager is found by id, not by text. An id that is not in the list selects the first
        // entry, the blank one.
        if (b == lbManager) {
            const int i = b->findData(v.toInt());
            b->setCurrentIndex(i < 0 ? 0 : i);
        } else {
            b->setEditText(v.isNull() ? QString() : v.toString());
        }
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(v.toString());
    else if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(v.toInt());
    else if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
        s->setValue(v.toDouble());
    else if (auto *c = qobject_cast<QCheckBox *>(w))
        c->setChecked(v.toBool());
    else if (auto *r = qobject_cast<QRadioButton *>(w)) {
        // A button of a group: selected when its column is 1; the group
        // keeps one selected at most.
        if (!v.isNull() && v.toInt() == 1)
            r->setChecked(true);
    } else if (auto *d = qobject_cast<TDateEdit *>(w))
        d->setValue(v);
}

void TStoreCard::paintRed(QWidget *w, bool red)
{
    if (!w)
        return;
    // The property, not the style sheet, is the record of the mark: isRed and Tel1Change read it,
    // so a field coloured in another way would not count as red.
    w->setProperty("red", red);
    w->setStyleSheet(red ? QStringLiteral("background: red;") : QString());
}

bool TStoreCard::isRed(const QString &name) const
{
    QWidget *w = field(name);
    return w && w->property("red").toBool();
}

QVariant TStoreCard::valueOf(const FlatParam &p) const
{
    // Turns one field into the value its parameter sends, by the parameter's rule. A parameter
    // without a component or whose widget is missing mostly ends as a null of its type, so the
    // number of values does not depend on which fields exist.
    QWidget *w = p.comp.isEmpty() ? nullptr : field(p.comp);
    auto checked = [&] {
        if (auto *c = qobject_cast<QCheckBox *>(w))
            return c->isChecked();
        if (auto *r = qobject_cast<QRadioButton *>(w))
            return r->isChecked();
        return false;
    };
    // An empty date edit comes back as an invalid QDateTime here, so that day zero does not slip
    // out as a real date. The three date rules below then choose what to send in its place.
    auto date = [&]() -> QDateTime {
        auto *d = qobject_cast<TDateEdit *>(w);
        return d && !d->isEmpty() ? d->dateTime() : QDateTime();
    };
    switch (p.rule) {
    case R::Null: return nullOf(p.type);
    case R::Trim: return w ? typed(p.type, text(p.comp).trimmed()) : nullOf(p.type);
    case R::Typed: return w ? typed(p.type, text(p.comp)) : nullOf(p.type);
    // A field with decimals is cut toward zero, not rounded: 1250.75 gives 1250.
    case R::Whole:
        if (auto *s = qobject_cast<QSpinBox *>(w))
            return s->value();
        if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
            return static_cast<int>(s->value());
        return nullOf(p.type);
    case R::Number:
        if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
            return typed(p.type, s->value());
        if (auto *s = qobject_cast<QSpinBox *>(w))
            return typed(p.type, s->value());
        return nullOf(p.type);
    case R::Flag:
    case R::FlagGt0: return w ? QVariant(checked() ? 1 : 0) : nullOf(p.type);
    // Unchecked is null here, where R::Flag above sends 0. The difference shows in queries that
    // compare the column with 0.
    case R::FlagOrNull: return checked() ? QVariant(1) : nullOf(p.type);
    case R::Text10: return checked() ? QStringLiteral("1") : QStringLiteral("0");
    case R::Date0: {
        const QDateTime d = date();
        return d.isValid() ? QVariant(d) : nullOf('d');
    }
    // The limit itself is shut out: midnight of 1 January 2004 gives null, one minute later
    // passes.
    case R::Date2004: {
        const QDateTime d = date();
        return d.isValid() && d > QDateTime(QDate(2004, 1, 1), QTime(0, 0)) ? QVariant(d) : nullOf('d');
    }
    // The column never gets a null by this rule: an empty field sends day zero, which setValue
    // shows as empty again on the next load.
    case R::DateAlways: {
        const QDateTime d = date();
        return d.isValid() ? d : TDateEdit::dayZero();
    }
    // A stored object keeps the login that was read with it, null if there was none. Only a new
    // object, with id 0, gets the login of the present user.
    case R::Login: return seID->value() > 0 ? typed('s', LoadedLogin.isNull() ? QVariant() : QVariant(LoadedLogin))
                                             : QVariant(UserLogin);
    case R::Manager: {
        // No manager is sent as 0, not as null, and loadValue takes 0 back as nobody.
        if (!lbManager || lbManager->currentText().trimmed().isEmpty())
            return typed(p.type, 0);
        return typed(p.type, lbManager->currentData().toInt());
    }
    // Stores the box's caption as the value. Unchecked is null in two of the modes and an empty
    // text in Cut30OrEmpty; a load treats both as unchecked.
    case R::Feature: {
        auto *c = qobject_cast<QCheckBox *>(w);
        if (!c)
            return nullOf(p.type);
        switch (D.features) {
        case Features::TrimOrNull: return c->isChecked() ? QVariant(c->text().trimmed()) : nullOf('s');
        case Features::TypedOrNull: return c->isChecked() ? QVariant(c->text()) : nullOf('s');
        case Features::Cut30OrEmpty: return c->isChecked() ? c->text().left(30).trimmed() : QString(QLatin1String(""));
        }
        return nullOf('s');
    }
    // Two buttons share one column: 1 for k1, 2 for k2, 0 when neither is chosen.
    case R::Komis: {
        auto *k1 = get<QRadioButton>("k1");
        auto *k2 = get<QRadioButton>("k2");
        return k1 && k1->isChecked() ? 1 : k2 && k2->isChecked() ? 2 : 0;
    }
    }
    return nullOf(p.type);
}

QVariantList TStoreCard::ParameterValues() const
{
    // One value for each flat parameter, nulls included, in the order of m_params. The procedure
    // takes them by position, so no entry may be skipped here.
    QVariantList out;
    out.reserve(m_params.size());
    for (const FlatParam &p : m_params)
        out << valueOf(p);
    return out;
}

void TStoreCard::loadValue(const FlatParam &p, const QVariant &v)
{
    // The login has no field on the card. It is only remembered, for valueOf to send back
    // unchanged with a later save.
    if (p.rule == R::Login) {
        LoadedLogin = v.isNull() ? QString() : v.toString();
        return;
    }
    // The id is what the load was asked for and is already in its field. Columns sent as null are
    // not shown anywhere either.
    if (p.comp.isEmpty() || p.comp == QLatin1String("seID") || p.rule == R::Null)
        return;
    QWidget *w = field(p.comp);
    if (!w)
        return;
    // The reverse of the rules in valueOf. The general case wants exactly 1, so a stored 2 leaves
    // the box unchecked, while R::FlagGt0 accepts it.
    if (auto *c = qobject_cast<QCheckBox *>(w)) {
        switch (p.rule) {
        case R::Feature: c->setChecked(!v.toString().isEmpty()); break;
        case R::FlagGt0: c->setChecked(v.toInt() > 0); break;
        case R::Text10: c->setChecked(v.toString() == QLatin1String("1")); break;
        default: c->setChecked(!v.isNull() && v.toInt() == 1); break;
        }
        return;
    }
    // An id that is not in the list leaves the pick as it stands, unlike setValue, which falls
    // back to the blank entry.
    if (w == lbManager) {
        if (v.toInt() > 0) {
            const int i = lbManager->findData(v.toInt());
            if (i >= 0)
                lbManager->setCurrentIndex(i);
        }
        return;
    }
    setValue(p.comp, v);
}

// --- the steps --------------------------------------------------------------------------

void TStoreCard::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A dialog can be hidden and shown again; the filling and loading in FormShow must happen
    // once, or a second showing would write over what the user typed.
    if (!m_shown) {
        m_shown = true;
        // The card is whole now, what a kind adds to it too.
        QList<QWidget *> streets;
        if (D.districtComp)
            if (QWidget *street = field(QString::fromLatin1(D.streetComp ? D.streetComp : "STREET")))
                streets << street;
        StepReads->SettleBeforeActions(this, streets);
        cardrow::ShowCard(this, m_held, seID->value(), [this] { FormShow(); });
    }
}

void TStoreCard::FormShow()
{
    // The order matters: lists first, so that loaded values find their entries, then the entry
    // date, then the object, whose stored date replaces the one just set. A database error in the
    // lists is reported and the card goes on; one from the load leaves this function for its
    // caller.
    try {
        QSqlDatabase &db = store::Db();
        if (lbManager) {
            // The list is rebuilt with signals held back and the choice put back by id, since an
            // id-driven load may have chosen a manager before the card was shown.
            const QSignalBlocker block(lbManager);
            const int current = lbManager->currentData().toInt();
            lbManager->clear();
            lbManager->addItem(QString(), 0);
            for (const auto &m : store::Managers(db))
                lbManager->addItem(m.second, m.first);
            const int i = lbManager->findData(current);
            lbManager->setCurrentIndex(i < 0 ? 0 : i);
        }
        for (const PickFill &p : D.picks) {
            auto *b = qobject_cast<QComboBox *>(field(QString::fromLatin1(p.comp)));
            if (!b)
                continue;
            QStringList items;
            // The text file wins when it exists, even if it is empty; the query is used only when
            // no file is named or none is there.
            const QString file = p.file ? ProgramFolder() + QStringLiteral("TxtFiles/") + QString::fromLatin1(p.file) : QString();
            if (!file.isEmpty() && QFileInfo::exists(file))
                items = ListFile(file);
            else
                items = store::Column(db, QString::fromLatin1(p.sql));
            const QSignalBlocker block(b);
            // Clearing the box would lose the text of an object loaded before the showing, so it
            // is kept and put back, whether or not it is among the new items.
            const QString keep = b->currentText();
            b->clear();
            if (p.keepItems) {
                for (const Comp &c : D.comps)
                    if (c.items && QLatin1String(c.name) == QLatin1String(p.comp))
                        b->addItems(QString::fromUtf8(c.items).split(QLatin1Char('|')));
            }
            b->addItems(items);
            b->setCurrentIndex(-1);
            b->setEditText(keep);
        }
    } catch (const DbError &e) {
        cardrow::PickListUnread(seID->value(), e);
    }
    if (auto *d = qobject_cast<TDateEdit *>(field(QString::fromLatin1(D.entryDate)))) {
        // IfEmpty looks at the field, WhenNew at the id. Neither touches a stored date that was
        // already loaded, while Always does.
        const bool now = D.entryDateRule == EntryDate::Always
                         || (D.entryDateRule == EntryDate::IfEmpty && d->isEmpty())
                         || (D.entryDateRule == EntryDate::WhenNew && seID->value() == 0);
        if (now)
            d->setDateTime(QDateTime::currentDateTime());
    }
    // A card that loads on its id's change and could not reads it again.
    if (seID->value() > 0 && (!D.loadOnIdChange || !m_held.IsHeld()))
        LoadObject();
    if (D.layoutLoad && D.layoutSection)
        dxDBGrid1->loadLayout(ProgramPath + QStringLiteral("zedude.ini"), QString::fromLatin1(D.layoutSection));
    const QStringList white = D.whiteTags ? QString::fromLatin1(D.whiteTags).split(QLatin1Char('|'), Qt::SkipEmptyParts)
                                          : QStringList{QString::fromLatin1(D.formName)};
    // Without tags of its own a card answers to its own form name. Opened by N1Click from a card
    // of the same kind, it therefore turns white and hides its list of duplicates, so one
    // duplicate does not lead on to the next.
    if (white.contains(esrc->text())) {
        setStyleSheet(QStringLiteral("QDialog, QWidget#body { background: white; }"));
        gbDubl->hide();
    }
    // An object already assigned cannot be given to another manager here; the pick is open only
    // while it is blank.
    if (lbManager)
        lbManager->setEnabled(lbManager->currentText().trimmed().isEmpty());
    AfterShow();
}

void TStoreCard::seIDChange()
{
    if (!D.loadOnIdChange)
        return;
    // Set before the load, so that the date stored with the object replaces it. For an id of 0 the
    // present time stays.
    if (auto *d = qobject_cast<TDateEdit *>(field(QString::fromLatin1(D.entryDate))))
        d->setDateTime(QDateTime::currentDateTime());
    if (seID->value() > 0) {
        try {
            LoadObject();
        } catch (const DbError &e) {
            // A card not on screen yet reads it again when shown, and says
            // it then.
            if (m_shown)
                ShowError(e);
        }
    }
    if (lbManager && D.manageManagerOnLoad)
        lbManager->setEnabled(lbManager->currentText().trimmed().isEmpty());
}

void TStoreCard::LoadObject()
{
    QVariantMap row;
    {
        QSqlDatabase &db = store::Db();
        // When the id is set before the showing, the list is still empty, and loadValue could not
        // find the manager's id in it. FormShow fills it again later and keeps the choice.
        if (lbManager && lbManager->count() == 0) {
            const QSignalBlocker block(lbManager);
            lbManager->addItem(QString(), 0);
            for (const auto &m : store::Managers(db))
                lbManager->addItem(m.second, m.first);
        }
        row = store::LoadObject(db, QString::fromLatin1(D.table), seID->value());
    }
    // No such row: the fields stay as they are and nothing is held.
    if (row.isEmpty())
        return;
    m_loading = true;
    // Goes by the columns the row has, so a parameter that is no column of the table leaves its
    // field alone.
    for (const FlatParam &p : m_params)
        if (row.contains(p.name))
            loadValue(p, row.value(p.name));
    m_loading = false;
    // The entry date belongs to the first save and cannot be edited on a stored object.
    if (auto *d = field(QString::fromLatin1(D.entryDate)))
        d->setEnabled(false);
    // Needed although the boxes have a handler: a box that was unchecked and is loaded unchecked
    // sends no signal.
    ApplyToggles();
    AfterLoad(row);
    if (D.districtComp)
        ADMRAYONChange();
    // The object as read and as the card shows it, for the save to find what
    // this user changed and what another workstation saved meanwhile.
    m_held.Hold(row, ParameterMap());
}

QVariantMap TStoreCard::ParameterMap() const
{
    // The keys are in capitals, and bbSaveClick looks the merged values up in the same form; the
    // two must not drift apart.
    QVariantMap out;
    for (const FlatParam &p : m_params)
        out.insert(p.name.toUpper(), valueOf(p));
    return out;
}

QMap<QString, QString> TStoreCard::Captions() const
{
    // Gives each column the caption the user knows it by, for MergeOntoRow. Fields without a
    // caption, such as Tel2 or ed_pr, get no entry.
    QMap<QString, QString> out;
    for (const FlatParam &p : m_params) {
        for (const storecard::Comp &c : D.comps)
            if (QString::fromLatin1(c.name).compare(p.comp, Qt::CaseInsensitive) == 0 && c.caption && *c.caption)
                out.insert(p.name.toUpper(), QString::fromUtf8(c.caption).remove(QLatin1Char('&')).trimmed());
    }
    return out;
}

namespace {
// The tables of the office, warehouse and premises list, in its order.
const char *const kCrossTables[3] = {"office", "sklad", "pomeshenie"};
// The fields of that list.
QStringList CrossFields()
{
    // searchCross appends its values in exactly this order, and N1Click and N2Click read TBL by
    // name. A field added here needs its value there at the same place.
    return {QStringLiteral("ID"),       QStringLiteral("TYPEOBJ"), QStringLiteral("GOROD"),
            QStringLiteral("ADMRAYON"), QStringLiteral("STREET"),  QStringLiteral("DOM"),
            QStringLiteral("S"),        QStringLiteral("TBL")};
}
} // namespace

void TStoreCard::Tel1Change(QWidget *changed)
{
    auto *edit = qobject_cast<QLineEdit *>(changed);
    if (!edit)
        return;
    // The colour was the verdict on the old number; the new one is judged by the next look-up.
    if (edit->property("red").toBool())
        paintRed(edit, false);
    // Taken out and put at the end, so the list stays free of repeats and ordered by the latest
    // change. After typing in Tel1, Tel2 and Tel1 again it is Tel2, Tel1, and the search goes by
    // Tel1.
    m_telChanged.removeAll(edit);
    m_telChanged << edit;
}

QStringList TStoreCard::WatchedTexts() const
{
    QStringList out;
    for (const char *t : D.telComps)
        out << text(QString::fromLatin1(t));
    if (D.dupOnEmail)
        out << text(QStringLiteral("EMAIL"));
    return out;
}

RestCall::Show TStoreCard::ReadDuplicates()
{
    // Works in two parts: this body reads the fields and the database, and the function it returns
    // puts the result on the card. The returned part carries its results with it, so the fields
    // may have moved on by then.
    const QList<QLineEdit *> changed = m_telChanged;
    QStringList tels;
    for (const char *t : D.telComps)
        tels << text(QString::fromLatin1(t));
    // A set of bits, one for each telephone that takes part. The same set builds the condition and
    // picks the values, which keeps the number of placeholders and of values equal.
    const unsigned used = store::DuplicateSlots(tels);
    auto searched = [this](const QLineEdit *e) {
        // Counts characters as typed. «123-45-67» has nine: searched under AtLeast6, passed over
        // where only 6, 7 and 10 count.
        const int n = int(e->text().size());
        return D.dupLength == DupLength::AtLeast6 ? n >= 6 : (n == 6 || n == 7 || n == 10);
    };
    // The list follows the field changed last; each changed field long
    // enough is looked up on the black list, as when each was looked up
    // on its own change.
    const bool search = !changed.isEmpty() && searched(changed.last()) && used;
    QList<QLineEdit *> looked;
    if (used)
        for (QLineEdit *e : changed)
            if (searched(e))
                looked << e;
    // Nothing long enough to search: the old list no longer belongs to the numbers, so it is
    // emptied instead of left standing.
    if (!search && looked.isEmpty()) {
        return [this] {
            m_telChanged.clear();
            qdubl->close();
        };
    }
    // The card's own id goes first, for the "id<>?" that heads the condition and keeps the object
    // from being its own duplicate. For a new object it is 0.
    QVariantList values{seID->value()};
    store::DuplicateValues(tels, used, values);
    // Shared pointers, because the returned function may be copied and all copies have to reach
    // the same rows.
    auto rows = std::make_shared<ibreader::Rows>();
    auto cross = std::make_shared<QList<QVariantList>>();
    QList<QLineEdit *> red;
    std::optional<DbError> failed;
    try {
        QSqlDatabase &db = store::Db();
        if (search) {
            if (D.crossDuplicates) {
                *cross = searchCross(db, values, used);
            } else {
                const QString sql = DuplicateStatement(QString(), used);
                *rows = store::Kept(sql).run(db, sql, values);
            }
        }
        static const QString black = QStringLiteral("select count(*) as kol from black where tel1=?");
        for (QLineEdit *e : looked)
            if (store::BlackCount(db, e->text(), &store::Kept(black)) > 0)
                red << e;
    } catch (const DbError &e) {
        // Said in the card: the keys stay with the field. A save looks the
        // numbers up again.
        failed = e;
        NumbersCheck->Failed();
    }
    return [this, search, rows, cross, red, failed] {
        if (failed) {
            // The numbers changed stay to be looked up.
            qdubl->close();
            lbDublFailed->Failed(*failed);
            return;
        }
        // Cleared only after a look-up that went through. After a failure the fields stay on the
        // list and are tried again next time.
        m_telChanged.clear();
        if (!search)
            qdubl->close();
        else if (D.crossDuplicates)
            qdubl->setMemoryRows(CrossFields(), *cross);
        else
            qdubl->setRows(std::move(*rows));
        for (QLineEdit *e : red)
            paintRed(e, true);
        lbDublFailed->Passed();
    };
}

QString TStoreCard::DuplicateStatement(const QString &crossTable) const
{
    // 0x3F is the low six bits set, one for each telephone: the condition as it is when all six
    // numbers take part.
    return DuplicateStatement(crossTable, 0x3F);
}

QString TStoreCard::DuplicateStatement(const QString &crossTable, unsigned used) const
{
    if (crossTable.isEmpty()) {
        // ID always comes first and is not repeated when the descriptor lists it too. The
        // own-table statement always has "id<>?" before the telephones, so its values must start
        // with the id.
        QStringList cols{QStringLiteral("ID")};
        for (const GridCol &g : D.dupColumns)
            if (!cols.contains(QLatin1String(g.field)))
                cols << QString::fromLatin1(g.field);
        return QStringLiteral("select ") + cols.join(QLatin1Char(',')) + QStringLiteral(" from ")
               + QString::fromLatin1(D.table) + QStringLiteral(" where id<>? and ") + store::DuplicateCondition(used);
    }
    // The warehouse card lists premises of its own id too.
    const bool own = crossTable != QLatin1String("pomeshenie") || qstrcmp(D.table, "POMESHENIE") == 0;
    // searchCross reads these columns by position: s is number 5, and oborudovanie is number 6
    // only for pomeshenie. A new column has to go at the end or the reader must follow.
    return QStringLiteral("select id,bereg,admrayon,street,numdom,s") +
           (crossTable == QLatin1String("pomeshenie") ? QStringLiteral(",oborudovanie") : QString())
           + QStringLiteral(" from ") + crossTable + QStringLiteral(" where ") + (own ? QStringLiteral("id<>? and ") : QString())
           + store::DuplicateCondition(used);
}

QList<QVariantList> TStoreCard::searchCross(const QSqlDatabase &db, const QVariantList &values, unsigned used)
{
    // The first two tables have a fixed kind. The null for the third means that the kind is taken
    // from the row's own column 6.
    static const char *const kinds[3] = {"офис", "склад", nullptr};
    QList<QVariantList> list;
    for (int t = 0; t < 3; ++t) {
        const QString table = QString::fromLatin1(kCrossTables[t]);
        const QString sql = DuplicateStatement(table, used);
        // A statement without "id<>?" has one placeholder less, so the id at the head of the
        // values is left out; otherwise each number would go to the wrong place.
        const QVariantList v = sql.contains(QLatin1String("id<>?")) ? values : values.mid(1);
        const ibreader::Rows rows = store::Kept(sql).run(db, sql, v);
        for (int r = 0; r < rows.rows; ++r) {
            // The area is shown without its fraction, 45.7 as 45, but an unknown area stays null
            // and does not turn into 0.
            const QVariant s = rows.at(r, 5);
            list.append({rows.at(r, 0),
                         kinds[t] ? QVariant(QString::fromUtf8(kinds[t])) : rows.at(r, 6),
                         rows.at(r, 1), rows.at(r, 2), rows.at(r, 3), rows.at(r, 4),
                         s.isNull() ? s : QVariant(int(s.toDouble())), table});
        }
    }
    return list;
}

void TStoreCard::ADMRAYONChange()
{
    if (!D.districtComp || !D.streetsTable)
        return;
    auto *street = qobject_cast<QComboBox *>(field(QString::fromLatin1(D.streetComp ? D.streetComp : "STREET")));
    if (!street)
        return;
    try {
        // Read before the list is touched: if the query fails, the old streets and the typed text
        // are still there.
        const QStringList items =
            store::Streets(store::Db(), QString::fromLatin1(D.streetsTable), text(QString::fromLatin1(D.districtComp)));
        // The new list is put in silently and the street kept, even if it is not among the streets
        // of the district, so changing the district does not lose what was typed.
        const QSignalBlocker block(street);
        const QString keep = street->currentText();
        street->clear();
        street->addItems(items);
        street->setCurrentIndex(-1);
        street->setEditText(keep);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TStoreCard::bbSaveClick()
{
    // The duplicates and colours the card shows are those of the numbers as
    // typed, also when the save comes before the typing has rested or after
    // a look-up that failed.
    NumbersCheck->Flush();
    if (auto *first = get<QLineEdit>(D.firstTel)) {
        // Checked after the look-up, so that its colours do not wipe the red set here. The card
        // stays open with the cursor in the field.
        if (first->text().size() < D.firstTelMin) {
            paintRed(first, true);
            first->setFocus();
            return;
        }
    }
    QSqlDatabase &db = store::Db();
    // A save said to have failed may have gone through all the same: the card
    // then goes on from it, as a card of the object it stored.
    try {
        m_doubt.Resolve(db);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // The object is written onto the row as it is now (read again, locked,
    // in this transaction): what this user changed goes over it, what
    // another workstation saved since the card read it stays.
    const int id = seID->value();
    try {
        // Reading the row again, the procedure and the commit form one transaction; an exception
        // at any point rolls all of it back and leaves the card open with its contents.
        if (!db.transaction())
            throw DbErrorOf(db.lastError());
        QVariantList values = ParameterValues();
        // A new object, or one with nothing held to compare, goes out with the card's values as
        // they are. False from the merge means nothing may be written, so the transaction is
        // undone and the card stays.
        if (id > 0 && m_held.Merging()) {
            QSqlQuery q(db);
            rowmerge::Outcome merged;
            if (!cardrow::MergeOntoRow(q, m_held, QString::fromLatin1(D.table), id, ParameterMap(), Captions(),
                                       QStringLiteral("Запись ID %1 удалена на другом рабочем месте, пока карточка была "
                                                      "открыта. Она не сохранена и не создана заново.").arg(id),
                                       merged)) {
                db.rollback();
                return;
            }
            // The merged values are keyed by column, while the procedure wants them by position,
            // so the list is made again in the order of m_params.
            values.clear();
            for (const FlatParam &p : m_params)
                values << merged.values.value(p.name.toUpper());
        }
        store::Execute(db, QString::fromLatin1(D.procedure), values);
        // A new object as stored, taken on once the commit went through or
        // found to have gone through by the next save.
        const QString table = QString::fromLatin1(D.table);
        const int written = id > 0 ? id : store::InsertedId(db, table);
        const QVariantMap saved = id == 0 && written > 0 ? store::LoadObject(db, table, written) : QVariantMap();
        // For a new object the card's map still has the id 0; the written id replaces it so that
        // what is held matches the stored row.
        QVariantMap shown = ParameterMap();
        if (shown.contains(QStringLiteral("ID")))
            shown.insert(QStringLiteral("ID"), written);
        // Told before the commit, because a commit that reports an error may still have gone
        // through. The next save settles that first, and the function given here then turns the
        // card into one of the stored object instead of inserting it twice.
        m_doubt.Saving(table, id == 0 ? written : 0, id == 0, [this, written, saved, shown] {
            // The id alone: the card shows what it saved, not a load of it.
            const QSignalBlocker quiet(seID);
            seID->setValue(written);
            if (!saved.isEmpty())
                m_held.Hold(saved, shown);
        });
        if (!db.commit())
            throw DbErrorOf(db.lastError());
        m_doubt.Committed();
        dbnet::NoteSaved();
    } catch (const DbError &e) {
        db.rollback();
        ShowError(e);
        return;
    }
    // Only these two openers are told; for any other tag the card just closes.
    const QString tag = esrc->text();
    if (tag == QLatin1String("fInfoAnaliz") || tag == QLatin1String("fInfoAnalizBK"))
        adwindows::callbackAfterSave(tag, QStringLiteral("N15Click"), QStringLiteral("Объект сохранен"));
    accept();
}

void TStoreCard::UpdateDuplicateItems()
{
    // An empty list or a row without a real id leaves both items disabled. Runs at each change of
    // row, reset and removal, so the items do not point at a row that is gone.
    const bool row = dxDBGrid1->currentRow() >= 0 && dxDBGrid1->currentValue(QStringLiteral("ID")).toInt() >= 1;
    // Without a menu the list only shows.
    N1->setEnabled(row && D.dupMenu != DupMenu::None);
    N2->setEnabled(row && D.dupMenu == DupMenu::DetailsAndDelete);
}

void TStoreCard::N1Click()
{
    const int row = dxDBGrid1->currentRow();
    const int id = row < 0 ? 0 : dxDBGrid1->currentValue(QStringLiteral("ID")).toInt();
    if (id < 1)
        return;
    // The office, warehouse and premises list opens the card of the row's kind.
    TStoreCard *card = D.crossDuplicates ? store::NewCard(dxDBGrid1->currentValue(QStringLiteral("TBL")).toString(), parentWidget())
                                         : NewSameCard();
    // No card for that table: nothing is opened.
    if (!card)
        return;
    card->esrc->setText(QString::fromLatin1(D.formName));
    // Starts the load at once in a card with loadOnIdChange; the others read the object in
    // FormShow when execDialog shows them.
    card->seID->setValue(id);
    seams::execDialog(card);
    delete card;
}

void TStoreCard::N2Click()
{
    if (!N2->isEnabled() || qdubl->rowCount() == 0 || dxDBGrid1->currentRow() < 0)
        return;
    // Row and id are taken before the question is asked, so what is deleted is the row the user
    // was asked about.
    const int row = dxDBGrid1->currentRow();
    const int id = dxDBGrid1->currentValue(QStringLiteral("ID")).toInt();
    if (id < 1)
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"),
                       QStringLiteral("Вы точно хотите удалить запись?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        if (D.crossDuplicates) {
            // The row's own table, from the names the search put there; the
            // row leaves the list without a new search.
            if (store::DeleteDuplicate(store::Db(), dxDBGrid1->currentValue(QStringLiteral("TBL")).toString(), id))
                qdubl->removeRowAt(row);
        } else {
            store::DeleteObject(store::Db(), QString::fromLatin1(D.table), id);
            // Reached only when the delete raised no error, so a row that could not be deleted
            // stays in the list.
            qdubl->removeRowAt(row);
        }
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TStoreCard::SpeedButton3Click()
{
    const QString folder = text(QStringLiteral("feFoto")).trimmed();
    // The button in the field is unavailable while it is empty; this answers a call that comes by
    // another way.
    if (folder.isEmpty()) {
        seams::message(seams::BoxKind::Info, windowTitle(), QStringLiteral("Папка с фото не указана."));
        return;
    }
    seams::openFolderOrSay(folder, windowTitle());
}

void TStoreCard::ApplyToggles()
{
    for (const Toggle &t : D.toggles) {
        auto *c = get<QCheckBox>(t.check);
        if (!c)
            continue;
        const bool on = c->isChecked();
        // A target is first sought as a field and then as a group box by its title, so one check
        // box can show or hide a whole group.
        QWidget *target = field(QString::fromLatin1(t.target));
        if (!target)
            for (QGroupBox *g : findChildren<QGroupBox *>())
                if (g->title() == QString::fromUtf8(t.target))
                    target = g;
        if (!target)
            continue;
        target->setVisible(on);
        // A label is tied to its field only as its buddy. Left visible it would stand alone before
        // an empty place.
        for (QLabel *l : findChildren<QLabel *>())
            if (l->buddy() == target)
                l->setVisible(on);
        // Hidden fields are still saved. Where the toggle asks for it, a whole number is set to 0
        // so that a value no longer seen is not stored.
        if (!on && t.zero)
            if (auto *s = qobject_cast<QSpinBox *>(target))
                s->setValue(0);
    }
}

void TStoreCard::OpenDescriptionFile()
{
    const QString name = text(QStringLiteral("podrobno")).trimmed();
    if (name.isEmpty())
        return;
    const QFileInfo fi(name);
    // A missing file and a folder both end here. A relative name is taken from the program's
    // current folder.
    if (!fi.isFile()) {
        ShowError(QStringLiteral("Файл не найден: ") + name);
        return;
    }
    // Opening a program would run it, and this field is meant for a document, so the name is
    // refused with a message.
    if (fi.isExecutable()) {
        ShowError(QStringLiteral("Файл описания не открывается: это программа.\n") + name);
        return;
    }
    seams::openOrSay(QUrl::fromLocalFile(fi.absoluteFilePath()), windowTitle());
}

void TStoreCard::done(int r)
{
    // Every way of closing the dialog, saved or not, comes through here. The pending look-up is
    // stopped first, before the fields it reads and shows on go away.
    NumbersCheck->Cancel();
    FormClose();
    // Needs both the flag and a section name, so a card without a section leaves the file alone.
    if (D.layoutSave && D.layoutSection) {
        // A save that cannot be made is said (once a run).
        IniFile ini(ProgramPath + QStringLiteral("zedude.ini"));
        dxDBGrid1->saveLayout(ini, QString::fromLatin1(D.layoutSection));
        SaveSettings(ini, ApplicationTitle);
    }
    QDialog::done(r);
}
