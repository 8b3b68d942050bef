/*
 * Finds objects that fit a client's stored requirements and lets the agent put the hits in that
 * client's basket. OpenMatching sets the client number in ID and runs the dialog; the first show
 * reads the requirements, and a search turns them into match conditions and keeps the result in
 * m_hits. That list is the real data: the hit grid holds only row numbers, and its cells are
 * looked up in m_hits. So whatever changes m_hits must call ShowHits afterwards, which renumbers
 * the grid and refreshes the remark and the menu. The commands take their object from m_hits by
 * the grid's current row.
 */
#include "clients/clientpodbor.h"

#include "app/dm000.h"
#include "clients/basketedit.h"
#include "clients/clientcardsql.h"
#include "clients/clientlinks.h"
#include "clients/clientop.h"
#include "platform/datagrid.h"
#include "platform/seams.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

// Set by OpenMatching before the dialog runs and cleared by the destructor.
TfClientPodbor *fClientPodbor = nullptr;

namespace {

GridColumn col(const char *name, const char *field, const QString &caption, int width)
{
    GridColumn c;
    c.name = QString::fromLatin1(name);
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.width = width;
    return c;
}

// The rows of the hit list: a statement that yields the numbers 0..n-1,
// the hit's fields come from the window (calculated fields).
const QString kRowNumbers = QStringLiteral(
    "with recursive N (I) as (select 0 from rdb$database union all select I+1 from N where I+1<?) "
    "select I as ROWNO from N where I<?");

} // namespace

// Builds the widgets, grids and menu, then the connections, and ends with ShowHits so that the
// window starts in its empty state. No client is known yet at this point, so the requirements are
// not read here but on first show.
TfClientPodbor::TfClientPodbor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fClientPodbor"));
    setWindowTitle(QStringLiteral("Подбор объектов под требования клиента"));
    auto *root = new QVBoxLayout(this);

    // Hidden holder of the client number. The range is widened because a QSpinBox stops at 99 by
    // default and would clamp larger numbers; 0 means no client.
    ID = new QSpinBox(this);
    ID->setObjectName(QStringLiteral("ID"));
    ID->setRange(0, std::numeric_limits<int>::max());
    ID->hide();

    // The search.
    auto *top = new QHBoxLayout;
    auto *stores = new QVBoxLayout;
    cbMyObj = new QCheckBox(QStringLiteral("Искать в \"Мои объекты\""), this);
    cbMyObj->setObjectName(QStringLiteral("cbMyObj"));
    cbMyObj->setChecked(true);
    cbInet = new QCheckBox(QStringLiteral("Искать в  \"Частных объявлениях\""), this);
    cbInet->setObjectName(QStringLiteral("cbInet"));
    cbInetBK = new QCheckBox(QStringLiteral("Искать в  \"Без комиссионных\""), this);
    cbInetBK->setObjectName(QStringLiteral("cbInetBK"));
    stores->addWidget(cbMyObj);
    stores->addWidget(cbInet);
    stores->addWidget(cbInetBK);
    top->addLayout(stores);
    auto *period = new QGroupBox(QStringLiteral("Период для подбора (с..по)"), this);
    auto *pl = new QHBoxLayout(period);
    d1 = new QLineEdit(period);
    d1->setObjectName(QStringLiteral("d1"));
    d2 = new QLineEdit(period);
    d2->setObjectName(QStringLiteral("d2"));
    for (QLineEdit *e : {d1, d2}) {
        e->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
        // Measured on a text one digit longer than a date, plus 16 pixels, so that a full date
        // fits in whatever font is in use.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 16);
        pl->addWidget(e);
    }
    top->addWidget(period);
    bbSearch = new QPushButton(QStringLiteral("Начать\nподбор"), this);
    bbSearch->setObjectName(QStringLiteral("bbSearch"));
    bbSearch->setMinimumHeight(48);
    top->addWidget(bbSearch);
    bbOper = new QPushButton(QStringLiteral("Операции \nс объектами"), this);
    bbOper->setObjectName(QStringLiteral("bbOper"));
    bbOper->setMinimumHeight(48);
    top->addWidget(bbOper);
    top->addStretch();
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    top->addWidget(bbClose);
    root->addLayout(top);

    // The hits.
    mdPodbor = new SqlRowsModel(this);
    const QStringList names = clients::MatchFieldNames();
    // Each cell is fetched from m_hits by the row's ROWNO, and names is captured by value so that
    // index i keeps meaning the same field. The range check matters while m_hits has already
    // changed but the model still has its old rows: such cells come out empty. HitValue uses the
    // grid's row itself as the index, so rows must stay in ROWNO order for the cells and the
    // commands to mean the same hit.
    mdPodbor->setCalcFields(names, [this, names](const SqlRowsModel &m, int row, int i) -> QVariant {
        const int n = m.value(row, QStringLiteral("ROWNO")).toInt();
        return n >= 0 && n < m_hits.size() ? m_hits.at(n).value(names.at(i)) : QVariant();
    });
    dxDBGrid2 = new DataGrid(this);
    dxDBGrid2->setObjectName(QStringLiteral("dxDBGrid2"));
    QList<GridColumn> cols;
    GridColumn c = col("dxDBGrid2DATEINP", "DATEINP", QStringLiteral("Дата"), 110);
    c.format = GridColumn::Format::DateTime;
    cols << c;
    // col returns a fresh column, so the format, bold or alignment set on c for one column does
    // not carry over to the next.
    c = col("dxDBGrid2ID", "ID", QStringLiteral("ID"), 50);
    c.visible = false;
    cols << c;
    c = col("dxDBGrid2SRC", "SRC", QStringLiteral("Источник"), 130);
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    cols << c;
    cols << col("dxDBGrid2AR_PR", "AR_PR", QStringLiteral("Операция"), 70);
    c = col("dxDBGrid2PLANIROVKA", "PLANIROVKA", QStringLiteral("Тип"), 45);
    c.bold = true;
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGrid2KOMNAT", "KOMNAT", QStringLiteral("Комнат"), 55);
    c.align = Qt::AlignCenter;
    cols << c;
    cols << col("dxDBGrid2GOROD", "GOROD", QStringLiteral("Город"), 90);
    cols << col("dxDBGrid2RAYON", "RAYON", QStringLiteral("Район"), 110);
    cols << col("dxDBGrid2ULICA", "ULICA", QStringLiteral("Улица"), 130);
    cols << col("dxDBGrid2DOM", "DOM", QStringLiteral("Дом"), 45);
    cols << col("dxDBGrid2S1", "S1", QStringLiteral("S общая,м2"), 80);
    c = col("dxDBGrid2CENA", "CENA", QStringLiteral("Цена"), 80);
    c.bold = true;
    c.format = GridColumn::Format::Number;
    cols << c;
    cols << col("dxDBGrid2VALUTA", "VALUTA", QStringLiteral("Валюта"), 55);
    cols << col("dxDBGrid2ETAZH", "ETAZH", QStringLiteral("Этаж"), 45);
    cols << col("dxDBGrid2ETAZHNOST", "ETAZHNOST", QStringLiteral("Эт-сть"), 50);
    cols << col("dxDBGrid2UCHASTOK", "UCHASTOK", QStringLiteral("Участок"), 60);
    cols << col("dxDBGrid2STATUS", "STATUS", QStringLiteral("Статус"), 100);
    dxDBGrid2->setColumns(cols);
    dxDBGrid2->setFooterVisible(true);
    dxDBGrid2->setModel(mdPodbor);
    // The colour value in the note below runs blue, green, red from its high byte down, while
    // QColor takes red first: DD, FF, FF becomes FF, FF, DD, a pale yellow.
    dxDBGrid2->setCellStyler([](int, const GridColumn &column, CellStyle &s) {
        if (column.field == QLatin1String("CENA") || column.field == QLatin1String("VALUTA"))
            s.background = QColor(0xFF, 0xFF, 0xDD);   // the colour value 0xDDFFFF
    });
    mKomm = new QPlainTextEdit(this);
    mKomm->setObjectName(QStringLiteral("mKomm"));
    mKomm->setReadOnly(true);
    mKomm->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #E8E8E8; }"));
    mKomm->setMinimumHeight(fontMetrics().height() * 3);

    // The requirements.
    auto *req = new QGroupBox(QStringLiteral("Требования клиента"), this);
    auto *rl = new QVBoxLayout(req);
    qClientORDER = new SqlRowsModel(this);
    dxDBGrid1 = new DataGrid(req);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    cols.clear();
    c = col("dxDBGrid1DATEINP", "DATEINP", QStringLiteral("Дата+"), 80);
    c.format = GridColumn::Format::Date;
    cols << c;
    c = col("dxDBGrid1AR_PR", "AR_PR", QStringLiteral("Операция"), 70);
    c.bold = true;
    c.color = QColor(128, 0, 128);
    cols << c;
    c = col("dxDBGrid1PL", "PL", QStringLiteral("Тип"), 40);
    c.bold = true;
    cols << c;
    // Grid name, field and caption of the columns that need no special format. The captions are
    // Cyrillic and go through fromUtf8; names and fields are plain Latin text.
    const char *plain[][3] = {{"dxDBGrid1KOMNAT", "KOMNAT", "Комнат"}, {"dxDBGrid1GOROD", "GOROD", "Город"},
                              {"dxDBGrid1RAYON", "RAYON", "Район"},   {"dxDBGrid1STREET", "STREET", "Улица"},
                              {"dxDBGrid1ETAZH1", "ETAZH1", "Этаж с"}, {"dxDBGrid1ETAZH2", "ETAZH2", "Этаж по"},
                              {"dxDBGrid1CENA1", "CENA1", "Цена от"}, {"dxDBGrid1CENA2", "CENA2", "Цена до"},
                              {"dxDBGrid1VALUTA", "VALUTA", "Валюта"}, {"dxDBGrid1SUCH1", "SUCH1", "Участок от"},
                              {"dxDBGrid1SUCH2", "SUCH2", "Участок до"}, {"dxDBGrid1S1", "S1", "S1 объекта"},
                              {"dxDBGrid1S2", "S2", "S2 объекта"},   {"dxDBGrid1STATUS", "STATUS", "Статус"}};
    for (const auto &p : plain) {
        const QString cap = QString::fromUtf8(p[2]);
        // At least 55 pixels, more when the caption needs it: a caption 30 pixels wide gives 46
        // and is raised to 55, one of 60 gives 76.
        cols << col(p[0], p[1], cap, qMax(55, fontMetrics().horizontalAdvance(cap) + 16));
    }
    dxDBGrid1->setColumns(cols);
    dxDBGrid1->setBands({QStringLiteral("Требования")});
    dxDBGrid1->setModel(qClientORDER);
    rl->addWidget(dxDBGrid1);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(dxDBGrid2);
    split->addWidget(mKomm);
    split->addWidget(req);
    // The requirements show three rows at least; the hits take what the
    // window gains.
    req->setMinimumHeight(fontMetrics().height() * 13);
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setStretchFactor(2, 0);
    // Starting heights in text lines: with a font 16 pixels high they are 480, 64 and 208. The
    // splitter scales them to the height it really gets.
    split->setSizes({fontMetrics().height() * 30, fontMetrics().height() * 4, fontMetrics().height() * 13});
    root->addWidget(split, 1);

    // The hits' menu, also the drop-down of "Операции с объектами".
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char *name, const QString &caption) {
        QAction *a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N2 = item("N2", QStringLiteral("Добавить в корзину клиенту"));
    nOpenCard = item("nOpenCard", QStringLiteral("Открыть карточку объекта"));
    Web1 = item("Web1", QStringLiteral("Открыть Web-страничку оригинал"));
    N1 = item("N1", QStringLiteral("Удалить из подбора"));
    PopupMenu1->addSeparator();
    N4 = item("N4", QStringLiteral("Добавить все в корзину"));
    PopupMenu1->setToolTipsVisible(true);
    bbOper->setMenu(PopupMenu1);

    connect(bbSearch, &QPushButton::clicked, this, [this] { bbSearchClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(nOpenCard, &QAction::triggered, this, [this] { nOpenCardClick(); });
    connect(Web1, &QAction::triggered, this, [this] { Web1Click(); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    // A direct call does not pass through the menu action, so its disabled state would not stop
    // it; the same condition is therefore asked here.
    connect(dxDBGrid2, &DataGrid::rowDoubleClicked, this, [this] {
        if (CardAvailable())
            nOpenCardClick();
    });
    connect(dxDBGrid2, &DataGrid::contextMenuRequested, this, [this](const QPoint &pos) { PopupMenu1->popup(pos); });
    connect(dxDBGrid2, &DataGrid::currentRowChanged, this, [this] { CurrentChanged(); });
    // Must come after the menu actions and mKomm exist, because it ends in CurrentChanged, which
    // uses them all.
    ShowHits();
    // Within the screen's free area (a 1366x768 screen has less than the
    // window would like).
    QSize size(1280, 760);
    // With a free area of 1366x728 the limit is 1350x688, so the window becomes 1280x688.
    if (const QScreen *sc = screen()) {
        const QRect free = sc->availableGeometry();
        size = size.boundedTo(QSize(free.width() - 16, free.height() - 40));
    }
    resize(size);
}

// Clears the global pointer only when it still points to this dialog, so that a pointer to another
// instance survives.
TfClientPodbor::~TfClientPodbor()
{
    if (fClientPodbor == this)
        fClientPodbor = nullptr;
}

// Qt can send a show event more than once in a window's life; m_shown lets FormShow run only at
// the first.
void TfClientPodbor::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Reads the client's requirements once. Without a client number nothing is opened, and a database
// error is shown; bbSearchClick therefore asks ListRead before it relies on the list.
void TfClientPodbor::FormShow()
{
    if (ID->value() <= 0)
        return;
    try {
        // All fields are selected, not just those in the grid, because bbSearchClick hands the
        // whole row to RequirementFromRow by field name.
        qClientORDER->open(dm1->inData, QStringLiteral("select * from client_order where client_id=? order by id"),
                           {ID->value()});
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// A row outside the list, such as -1 for no current row, gives an empty QVariant, and so does an
// unknown field. Callers build on this: converted to a number it is 0, which they treat as no
// object.
QVariant TfClientPodbor::HitValue(int row, const QString &field) const
{
    return row >= 0 && row < m_hits.size() ? m_hits.at(row).value(field) : QVariant();
}

// Brings the grid in line with m_hits and keeps the current position where it can. The row is
// noted before the model is reopened, since reopening may move it. CurrentChanged is called
// outright because the row number may stay the same while another hit now stands there.
void TfClientPodbor::ShowHits()
{
    const int row = dxDBGrid2->currentRow();
    try {
        // The first value ends the recursion, the second filters the outcome. With 3 hits the
        // numbers are 0, 1, 2; with none the recursion still yields its starting 0, and I<0 drops
        // it.
        mdPodbor->open(dm1->inData, kRowNumbers, {qMax<int>(1, m_hits.size()), int(m_hits.size())});
    } catch (const DbError &e) {
        ShowError(e);
    }
    // When the last of 5 hits is removed, row 4 is held to 3; with no row before, -1 becomes 0. An
    // empty list is left out because the upper bound would be -1, below the lower one.
    if (!m_hits.isEmpty())
        dxDBGrid2->setCurrentRow(qBound(0, row, int(m_hits.size()) - 1));
    CurrentChanged();
}

// The card is opened by the object's number, so a hit without a positive ID has none to open.
bool TfClientPodbor::CardAvailable() const
{
    return HitValue(dxDBGrid2->currentRow(), QStringLiteral("ID")).toLongLong() > 0;
}

// Follows the current hit: shows its remark and enables the commands that apply. Adding everything
// depends on the whole list, not on the current row, and the card also needs a positive ID.
void TfClientPodbor::CurrentChanged()
{
    const int row = dxDBGrid2->currentRow();
    mKomm->setPlainText(HitValue(row, QStringLiteral("KOMM")).toString());
    const bool any = row >= 0 && row < m_hits.size();
    for (QAction *a : {N2, Web1, N1})
        a->setEnabled(any);
    N4->setEnabled(!m_hits.isEmpty());
    nOpenCard->setEnabled(CardAvailable());
}

// Checks the requirements and both dates before touching m_hits, so a mistyped date leaves the
// earlier hits on screen. After that the old hits are dropped, the match is run with the ticked
// stores and the period, and the new ones are shown.
void TfClientPodbor::bbSearchClick()
{
    // The search is made of the client's requirements: none read is not none.
    if (!ListRead(*qClientORDER))
        return;
    QDate from, to;
    // Both fields go through the same check, each writing to its own date. A field left empty
    // keeps its date null, and it is passed to RunMatch like that.
    for (auto [edit, date] : {std::pair{d1, &from}, std::pair{d2, &to}}) {
        const QString t = edit->text().trimmed();
        if (t.isEmpty())
            continue;
        *date = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        // Catches impossible dates as well as wrong formats: 31.02.2024 is refused. The focus goes
        // to the field at fault and the search is not started.
        if (!date->isValid()) {
            seams::message(seams::BoxKind::Warning, windowTitle(),
                           QStringLiteral("Неверная дата периода: ") + t + QStringLiteral(" (нужно дд.мм.гггг)."));
            edit->setFocus();
            return;
        }
    }
    QList<clients::MatchRequirement> reqs;
    const QStringList fields = qClientORDER->fieldNames();
    // Each grid row becomes a map keyed by field name, so the conversion does not depend on the
    // order of the table's columns.
    for (int r = 0; r < qClientORDER->rowCount(); ++r) {
        QVariantMap row;
        for (int f = 0; f < fields.size(); ++f)
            row[fields.at(f)] = qClientORDER->value(r, f);
        reqs << clients::RequirementFromRow(row);
    }
    m_hits.clear();
    // Nothing to search for: the list is emptied as by any search, and the
    // agent is told why it stays empty.
    if (std::none_of(reqs.cbegin(), reqs.cend(), clients::Matchable)) {
        ShowHits();
        seams::message(seams::BoxKind::Info, windowTitle(), clients::kMatchNoRequirements);
        return;
    }
    const clients::MatchResult res = clients::RunMatch(dm1->inData, ID->value(), reqs, cbMyObj->isChecked(),
                                                       cbInet->isChecked(), cbInetBK->isChecked(), from, to);
    // Hits are taken over even when the result also carries an error. The notices come after
    // ShowHits, so the list is already filled when they appear.
    m_hits = res.hits;
    ShowHits();
    if (res.capped)
        seams::message(seams::BoxKind::Info, windowTitle(), clients::kMatchTooMany);
    if (!res.error.isEmpty())
        ShowError(res.error);
}

// Puts the current object in the basket through the entry dialog. The pair of client and object is
// counted first, so an object already in the basket gets a notice instead of a form to fill in.
void TfClientPodbor::N2Click()
{
    const qint64 obj = HitValue(dxDBGrid2->currentRow(), QStringLiteral("ID")).toLongLong();
    if (obj <= 0)
        return;
    int n = 0;
    try {
        n = clients::CountBasketPair(dm1->qTemp, ID->value(), obj);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (n != 0) {
        seams::message(seams::BoxKind::Info, windowTitle(), clients::kBasketDuplicate);
        return;
    }
    auto *e = new TfClient_basket_add(this);
    fClient_basket_add = e;
    e->IDclient->setValue(ID->value());
    e->idOBJ->setValue(int(obj));
    e->id->setValue(0);
    seams::execDialog(e);
    delete e;
}

// Adds all hits at once, without the entry dialog. With hits 7, 9, 7 and 0 the list to add is 7,
// 9; if 9 was in the basket before, one is added and the message says 1 and 1.
void TfClientPodbor::N4Click()
{
    // An object that fits two requirements is listed twice: the basket and
    // the message count objects, each once.
    QList<qint64> ids;
    // The set only answers whether a number was met already; the list beside it keeps the objects
    // in the order of the hits.
    QSet<qint64> seen;
    for (const QVariantMap &h : std::as_const(m_hits))
        if (const qint64 id = h.value(QStringLiteral("ID")).toLongLong(); id > 0 && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    if (ids.isEmpty()) {
        seams::message(seams::BoxKind::Info, windowTitle(), QStringLiteral("Нет подобранных объектов: сначала нажмите \"Начать подбор\"."));
        return;
    }
    int added = 0;
    try {
        added = clients::AddAllToBasket(dm1->qTemp, dm1->IBTransaction, ID->value(), ids, QDate::currentDate());
    } catch (const DbError &e) {
        // The exception takes the count of added entries with it, so the register is refreshed
        // here without knowing whether anything was written.
        ShowError(e);
        clients::RegisterChanged();   // what was committed before the error
        return;
    }
    if (added > 0)
        clients::RegisterChanged();
    seams::message(seams::BoxKind::Info, windowTitle(),
                   QStringLiteral("Добавлено в корзину: %1.\nУже были в корзине: %2.").arg(added).arg(ids.size() - added));
}

// The hit's number alone does not say which card to open: ObjectTable first looks up the table
// that holds the object, and a database error there ends the command.
void TfClientPodbor::nOpenCardClick()
{
    const qint64 obj = HitValue(dxDBGrid2->currentRow(), QStringLiteral("ID")).toLongLong();
    if (obj <= 0)
        return;
    QString table;
    try {
        table = clients::ObjectTable(dm1->qTemp, obj);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    clients::OpenObjectCard(this, table, obj, QStringLiteral("fClientPodbor"));
}

// Works on any listed hit, even one without a positive ID, so the row is checked instead of the
// number.
void TfClientPodbor::Web1Click()
{
    const int row = dxDBGrid2->currentRow();
    if (row < 0 || row >= m_hits.size())
        return;
    QUrl url;
    // An empty message means that url has been filled in and can be opened; otherwise the message
    // is shown and nothing is opened.
    const QString msg = clients::CheckSourceLink(HitValue(row, QStringLiteral("LINK")).toString(), &url);
    if (!msg.isEmpty())
        seams::message(seams::BoxKind::Info, windowTitle(), msg);
    else
        seams::openOrSay(url, windowTitle());
}

// Takes the hit off the list only; the basket and the database are not touched, and a new search
// may bring it back. The ID check also proves that row is within m_hits, which removeAt requires.
void TfClientPodbor::N1Click()
{
    const int row = dxDBGrid2->currentRow();
    if (HitValue(row, QStringLiteral("ID")).toLongLong() <= 0)
        return;
    m_hits.removeAt(row);
    // Renumbers the rows: after row 1 of 4 is removed, the former hits 2 and 3 are found under 1
    // and 2.
    ShowHits();
}

namespace clients {

// Runs the dialog for one client and returns when it is over; a number of 0 or less does nothing.
// The number must be set before the dialog is shown, because FormShow reads it just once, and it
// has to fit an int, the type a QSpinBox holds.
void OpenMatching(QWidget *parent, qint64 clientId)
{
    if (clientId <= 0)
        return;
    auto *p = new TfClientPodbor(parent);
    fClientPodbor = p;
    p->ID->setValue(int(clientId));
    seams::execDialog(p);
    // Deleting the dialog also resets fClientPodbor through the destructor.
    delete p;
}

} // namespace clients
