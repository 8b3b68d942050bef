// The phone check's other three tabs: the service's history of the numbers
// with its spreadsheet report, the complaints about them, and the companion
// store's objects that carry them. Each is filled when the agent turns to it.
#include "phones/proverkatel.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "companion/storecards.h"
#include "companion/storedb.h"
#include "companion/storephotos.h"
#include "objects/owncards.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/exportfile.h"
#include "platform/seams.h"
#include "platform/xlsxwriter.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Fills in what the columns of the three grids have in common; format, alignment, summary and band
// are set on the returned copy by the caller. The name and field are plain Latin-1 literals, while
// the caption is a QString because it holds Cyrillic.
GridColumn Col(const char *name, const char *field, const QString &caption, int width)
{
    GridColumn c;
    c.name = QString::fromLatin1(name);
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.width = width;
    return c;
}

// Starts hidden and takes no room in the layout until ShowState gives it a text.
QLabel *StateLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
    l->hide();
    return l;
}

// An empty text also hides the label, which is how the callers clear an earlier message.
void ShowState(QLabel *l, const QString &text)
{
    l->setText(text);
    l->setVisible(!text.isEmpty());
}

// Strips characters with codes up to 32 from both ends, so control characters go as well as
// blanks. A non-breaking space (code 160) stays, unlike with QString::trimmed. Blanks inside the
// number are left alone.
QString Trimmed(const QLineEdit *e)
{
    QString t = e->text();
    while (!t.isEmpty() && t.front().unicode() <= 32)
        t.remove(0, 1);
    while (!t.isEmpty() && t.back().unicode() <= 32)
        t.chop(1);
    return t;
}

// MainForm is tested first because the path to the companion store is read from its field.
bool CompanionInstalled()
{
    return MainForm && store::Installed(MainForm->mAliasBDE.Text());
}

} // namespace

// --- building -------------------------------------------------------------------------

void TfProverkaTel::BuildHistoryTab()
{
    // The layout runs from top to bottom: waiting panel, state label, grid, progress bar, and a
    // strip with the export button and the link of the current advertisement. The first two stay
    // hidden until LoadHistory needs them.
    auto *lay = new QVBoxLayout(tbInet);
    lay->setContentsMargins(0, 0, 0, 0);
    Panel15 = new QFrame(tbInet);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setStyleSheet(QStringLiteral("QFrame#Panel15 { background: white; }"));
    auto *waitLay = new QHBoxLayout(Panel15);
    auto *picture = new QLabel(Panel15);
    picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    Label20 = new QLabel(QStringLiteral("Идет загрузка информации по телефону\nс единого сервера недвижимости. \nДождитесь окончания ...."),
                         Panel15);
    Label20->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    waitLay->addWidget(picture);
    waitLay->addWidget(Label20, 1);
    Panel15->hide();
    lay->addWidget(Panel15);
    lbInetState = StateLabel(tbInet);
    lay->addWidget(lbInetState);

    mtInet = new SqlRowsModel(this);
    mtInet->setObjectName(QStringLiteral("mtInet"));
    // The "op" field is not among the rows that ShowHistory stores; it is worked out from AR and
    // PR when read. Both fields must therefore stay in the list of names given to setMemoryRows.
    mtInet->setCalcFields({QStringLiteral("op")}, [](const SqlRowsModel &m, int row, int) {
        return QVariant(phonehistory::HistoryOp(m.value(row, QStringLiteral("AR")).toString(),
                                                m.value(row, QStringLiteral("PR")).toString()));
    });
    dxDBGrid2 = new DataGrid(tbInet);
    dxDBGrid2->setObjectName(QStringLiteral("dxDBGrid2"));
    GridColumn id = Col("colID", "ID", QStringLiteral("ID"), 40);
    id.visible = false;
    GridColumn op = Col("colop", "op", QStringLiteral("#"), 24);
    op.align = Qt::AlignCenter;
    GridColumn date = Col("colDATEINP", "DATEINP", QStringLiteral("Дата +"), 110);
    date.format = GridColumn::Format::DateTime;
    GridColumn msg = Col("colMSG", "MSG", QStringLiteral("Сообщение"), 380);
    msg.multiline = true;
    msg.summary = GridColumn::Summary::Count;
    msg.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn zt = Col("colZT", "ZT", QStringLiteral("Подменный номер"), 30);
    zt.align = Qt::AlignCenter;
    dxDBGrid2->setColumns({id, op, date, msg, Col("colFIO", "FIO", QStringLiteral("Имя"), 90),
                           Col("colTEL1", "TEL1", QStringLiteral("Тел1"), 90),
                           Col("colTEL2", "TEL2", QStringLiteral("Тел2"), 90), zt});
    dxDBGrid2->setDefaultRowHeight(36);
    dxDBGrid2->setModel(mtInet);
    // Runs for a cell being drawn. ZT shows a warning icon for "1" and otherwise stays blank,
    // because its raw text is hidden either way. The "#" colour is left off the current row so
    // that the selection remains visible there.
    dxDBGrid2->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        if (c.field == QLatin1String("ZT")) {
            s.hideText = true;
            if (mtInet->value(row, QStringLiteral("ZT")).toString() == QLatin1String("1"))
                s.icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);   // "защищен"
        } else if (c.field == QLatin1String("op") && row != dxDBGrid2->currentRow()) {
            s.background = phonecheck::OpColor(mtInet->value(row, QStringLiteral("op")).toString());
        }
    });
    lay->addWidget(dxDBGrid2, 1);
    pb1 = new QProgressBar(tbInet);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setTextVisible(false);
    pb1->setMaximumHeight(10);
    lay->addWidget(pb1);
    Panel3 = new QWidget(tbInet);
    auto *strip = new QHBoxLayout(Panel3);
    strip->setContentsMargins(2, 2, 2, 2);
    sbExcel = new QPushButton(QStringLiteral("Экспорт в Excel"), Panel3);
    sbExcel->setObjectName(QStringLiteral("sbExcel"));
    sbExcel->setAutoDefault(false);
    connect(sbExcel, &QPushButton::clicked, this, [this] { sbExcelClick(); });
    dxDBHyperLinkEdit1 = new QLabel(Panel3);
    dxDBHyperLinkEdit1->setObjectName(QStringLiteral("dxDBHyperLinkEdit1"));
    dxDBHyperLinkEdit1->setStyleSheet(QStringLiteral("background: silver; padding: 2px;"));
    dxDBHyperLinkEdit1->setTextFormat(Qt::RichText);
    dxDBHyperLinkEdit1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Only web addresses go to the desktop's browser.
    connect(dxDBHyperLinkEdit1, &QLabel::linkActivated, this, [](const QString &link) {
        // The address comes from the service's reply, so it is checked at the click and other
        // schemes are silently ignored.
        if (phonecheck::OpenableLink(link))
            seams::openOrSay(QUrl(link), ApplicationTitle);
    });
    strip->addWidget(sbExcel);
    strip->addWidget(dxDBHyperLinkEdit1, 1);
    lay->addWidget(Panel3);
    connect(dxDBGrid2, &DataGrid::currentRowChanged, this, [this](int row) {
        // The row is compared with m_history and not just with the model, because N21Click takes
        // the advertisement from that list by the same index.
        N21->setEnabled(row >= 0 && row < m_history.size());
        const QString link = mtInet->value(row, QStringLiteral("LINK")).toString();
        // The label shows rich text, so the link is escaped in both places. A quote or "&" in it
        // then stays part of the address instead of ending the attribute or starting an entity.
        dxDBHyperLinkEdit1->setText(link.isEmpty() ? QString()
                                                   : QStringLiteral("<a href=\"%1\">%2</a>")
                                                         .arg(link.toHtmlEscaped(), link.toHtmlEscaped()));
    });

    pmFullHistory = new QMenu(this);
    pmFullHistory->setObjectName(QStringLiteral("pmFullHistory"));
    N21 = pmFullHistory->addAction(QStringLiteral("Добавить в \"Мои объекты\""));
    N21->setObjectName(QStringLiteral("N21"));
    N21->setEnabled(false);
    connect(N21, &QAction::triggered, this, [this] { N21Click(); });
    connect(dxDBGrid2, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) {
        // The item's state is brought up to date just before the menu appears, so it matches the
        // row that is current at that moment.
        N21->setEnabled(dxDBGrid2->currentRow() >= 0);
        pmFullHistory->popup(p);
    });
}

// The grid here is for reading only: it has no menu, and no copy of the complaints is kept beside
// the model. LoadComplaints fills mtBad straight from the parsed reply.
void TfProverkaTel::BuildComplaintsTab()
{
    auto *lay = new QVBoxLayout(tsBad);
    lay->setContentsMargins(0, 0, 0, 0);
    lbBadState = StateLabel(tsBad);
    lay->addWidget(lbBadState);
    mtBad = new SqlRowsModel(this);
    mtBad->setObjectName(QStringLiteral("mtBad"));
    dxDBGridBad = new DataGrid(tsBad);
    dxDBGridBad->setObjectName(QStringLiteral("dxDBGridBad"));
    GridColumn id = Col("colID", "ID", QStringLiteral("ID"), 40);
    id.visible = false;
    GridColumn date = Col("colDATEINP", "DATEINP", QStringLiteral("Дата +"), 110);
    date.format = GridColumn::Format::DateTime;
    GridColumn msg = Col("colMSG", "MSG", QStringLiteral("Сообщение"), 420);
    msg.multiline = true;
    msg.summary = GridColumn::Summary::Count;
    msg.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn t1 = Col("colTEL1", "TEL1", QStringLiteral("Тел1"), 90);
    GridColumn t2 = Col("colTEL2", "TEL2", QStringLiteral("Тел2"), 90);
    GridColumn t3 = Col("colTEL3", "TEL3", QStringLiteral("Тел3"), 90);
    // The band number is a position in the list given to setBands, so 1 puts the three numbers
    // under the second heading, "Телефоны".
    t1.band = t2.band = t3.band = 1;
    dxDBGridBad->setColumns({id, date, msg, t1, t2, t3});
    dxDBGridBad->setBands({QStringLiteral("Тексты жалоб"), QStringLiteral("Телефоны")});
    dxDBGridBad->setBandStyle(QColor(0, 128, 192), Qt::black, true);
    dxDBGridBad->setDefaultRowHeight(36);
    dxDBGridBad->setModel(mtBad);
    lay->addWidget(dxDBGridBad, 1);
}

// Builds the grid of the companion store's objects, the note below it and the context menu. The
// grid shows mtBasket, while the actions and the row colours use the StoreRow entries in m_store,
// so the two must be filled together, as ShowStore does.
void TfProverkaTel::BuildStoreTab()
{
    auto *lay = new QVBoxLayout(tsTavo);
    lay->setContentsMargins(0, 0, 0, 0);
    lbTavoState = StateLabel(tsTavo);
    lay->addWidget(lbTavoState);
    mtBasket = new SqlRowsModel(this);
    mtBasket->setObjectName(QStringLiteral("mtBasket"));
    dxDBGrid3 = new DataGrid(tsTavo);
    dxDBGrid3->setObjectName(QStringLiteral("dxDBGrid3"));
    // NKEY is the object's place in m_store counted from 1. CurrentStoreRow relies on it to get
    // from the grid back to the entry; the object's own id would not do, since ids from two tables
    // can coincide.
    dxDBGrid3->setKeyField(QStringLiteral("NKEY"));
    GridColumn cena = Col("colCENA", "CENA", QStringLiteral("Цена за\nобъект"), 70);
    cena.format = GridColumn::Format::Number;
    cena.fit = QStringLiteral("5 000 000");
    GridColumn foto = Col("colfoto", "foto", QStringLiteral("Фото"), 36);
    foto.align = Qt::AlignCenter;
    GridColumn date = Col("coldateinp", "dateinp", QStringLiteral("Дата+"), 70);
    date.format = GridColumn::Format::Date;
    QList<GridColumn> cols{Col("colid", "id", QStringLiteral("ID"), 45), Col("coltype_obj", "type_obj", QStringLiteral("Тип"), 70),
                           Col("colkomnat", "komnat", QStringLiteral("Комнат"), 45), date,
                           Col("colgorod", "gorod", QStringLiteral("Город"), 80),
                           Col("coladmrayon", "admrayon", QStringLiteral("Админ.\nрайон"), 80),
                           Col("colstreet", "street", QStringLiteral("Улица"), 100), Col("coldom", "dom", QStringLiteral("Дом"), 35),
                           Col("colee", "ee", QStringLiteral("Эт-сть"), 40), Col("cols", "s", QStringLiteral("S объекта"), 90),
                           cena, Col("colVALUTA", "VALUTA", QStringLiteral("Валюта"), 45), foto,
                           Col("colarenda", "arenda", QStringLiteral("Ар."), 28), Col("colprodazha", "prodazha", QStringLiteral("Пр."), 28),
                           Col("colDATEPROZV", "DATEPROZV", QStringLiteral("Прозвон"), 70),
                           Col("colCONTACTLICO", "CONTACTLICO", QStringLiteral("Контактное\nлицо"), 90)};
    for (int i = 1; i <= 6; ++i) {
        // The first number's field is spelled "TEL1" and the others "tel2" to "tel6", which gives
        // the column names colTEL1, coltel2 and so on.
        const QString field = i == 1 ? QStringLiteral("TEL1") : QStringLiteral("tel%1").arg(i);
        GridColumn t;
        t.name = QStringLiteral("col") + field;
        t.field = field;
        t.caption = QStringLiteral("Тел %1").arg(i);
        t.width = 80;
        cols << t;
    }
    dxDBGrid3->setColumns(cols);
    dxDBGrid3->setFooterVisible(false);
    dxDBGrid3->setModel(mtBasket);
    // The order matters here. The flag icons and the price background apply to the current row
    // too, then the function stops for that row. For the others a valid colour from
    // storesearch::Style comes last and so replaces the price background.
    dxDBGrid3->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        if (c.field == QLatin1String("arenda") || c.field == QLatin1String("prodazha")) {
            s.hideText = true;
            s.icon = mtBasket->value(row, c.field).toInt() == 1 ? style()->standardIcon(QStyle::SP_DialogApplyButton) : QIcon();
        }
        if (c.field == QLatin1String("CENA"))
            s.background = QColor(236, 255, 236);
        // The row also has to lie inside m_store, because at() requires a valid index and the
        // styler may be asked while the model and the list differ in length.
        if (row == dxDBGrid3->currentRow() || row < 0 || row >= m_store.size())
            return;
        const storesearch::RowStyle st = storesearch::Style(m_store.at(row));
        if (st.background.isValid())
            s.background = st.background;
        if (st.foreground.isValid())
            s.foreground = st.foreground;
    });
    lay->addWidget(dxDBGrid3, 1);
    DBMemo1 = new QPlainTextEdit(tsTavo);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    DBMemo1->setFixedHeight(66);
    DBMemo1->setStyleSheet(QStringLiteral("background: rgb(255,255,225);"));
    lay->addWidget(DBMemo1);
    // The note and the menu items both follow the current object, so they are refreshed together
    // here.
    connect(dxDBGrid3, &DataGrid::currentRowChanged, this, [this](int row) {
        DBMemo1->setPlainText(mtBasket->value(row, QStringLiteral("kommtext")).toString());
        UpdateStoreItems();
    });

    pmTavo = new QMenu(this);
    pmTavo->setObjectName(QStringLiteral("pmTavo"));
    N2 = pmTavo->addAction(QStringLiteral("Открыть карточку объекта"));
    N2->setObjectName(QStringLiteral("N2"));
    N5 = pmTavo->addAction(QStringLiteral("Фото в \"Таво\""));
    N5->setObjectName(QStringLiteral("N5"));
    pmTavo->addSeparator();
    N3DeleteTavo = pmTavo->addAction(QStringLiteral("Удалить объект из \"Таво\""));
    N3DeleteTavo->setObjectName(QStringLiteral("N3DeleteTavo"));
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(N3DeleteTavo, &QAction::triggered, this, [this] { N3DeleteTavoClick(); });
    connect(dxDBGrid3, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) {
        UpdateStoreItems();
        pmTavo->popup(p);
    });
    // Sets the starting state of the menu items. It has to come after the three actions are
    // created, because UpdateStoreItems uses their pointers without testing them.
    UpdateStoreItems();
    // A double click goes the same way as the first menu item; N2Click itself does nothing when
    // there is no current object.
    connect(dxDBGrid3, &DataGrid::rowDoubleClicked, this, [this] { N2Click(); });
}

// --- the tabs ------------------------------------------------------------------------

void TfProverkaTel::CloseServiceTabs()
{
    // Drops the results of the three tabs together with the two "open" flags. Without resetting
    // the flags PageControl1Change would take the old answers for current ones and not ask the
    // service about the new numbers.
    m_history.clear();
    m_historyOpen = false;
    mtInet->close();
    ShowState(lbInetState, QString());
    m_badOpen = false;
    mtBad->close();
    ShowState(lbBadState, QString());
    m_store.clear();
    mtBasket->close();
    DBMemo1->clear();
    N21->setEnabled(false);
    UpdateStoreItems();
}

// Loads a tab when it is turned to. Complaints need a first number of at least 6 characters, while
// the history also accepts a link of that length. Both are asked for once, until their flag is
// reset. The store tab has no such flag and is searched again at each call, which
// N3DeleteTavoClick uses to refresh the grid.
void TfProverkaTel::PageControl1Change()
{
    QWidget *page = PageControl1->currentWidget();
    if (page == tsBad && eTel->text().size() >= 6) {
        if (!m_badOpen)
            LoadComplaints();
        if (mtBad->rowCount() > 0)
            dxDBGridBad->setCurrentRow(0);
    }
    // The current page is read afresh, since waiting for the complaints can outlast a change of
    // tab.
    if (PageControl1->currentWidget() == tbInet && !m_historyOpen
        && (eTel->text().size() >= 6 || eLNK->text().size() >= 6))
        LoadHistory();
    if (PageControl1->currentWidget() == tsTavo && CompanionInstalled())
        SearchStore();
}

// Copies m_history into the grid's model in the same order, because N21Click uses the grid row as
// an index into that list. The values must follow the order of the field names below. LINK has no
// column of its own but feeds the link label, and an invalid date is stored as null.
void TfProverkaTel::ShowHistory()
{
    QList<QVariantList> rows;
    for (const phonehistory::HistoryRow &r : m_history)
        rows << QVariantList{r.id, r.tel1, r.tel2, r.tel3, r.tel4, r.link,
                             r.dateinp.isValid() ? QVariant(r.dateinp) : QVariant(), r.msg, r.ar, r.pr, r.fio, r.zt};
    mtInet->setMemoryRows({QStringLiteral("ID"), QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"),
                           QStringLiteral("TEL4"), QStringLiteral("LINK"), QStringLiteral("DATEINP"), QStringLiteral("MSG"),
                           QStringLiteral("AR"), QStringLiteral("PR"), QStringLiteral("FIO"), QStringLiteral("ZT")},
                          rows);
    dxDBGrid2->setCurrentRow(rows.isEmpty() ? -1 : 0);
    N21->setEnabled(!rows.isEmpty() && dxDBGrid2->currentRow() >= 0);
}

// Fetches the history with one POST and shows it. The flag is raised before the request and
// lowered again when the request fails or the window goes away, so an unsuccessful visit does not
// block the next one. Lines with unreadable dates are reported, but the rest is still shown.
void TfProverkaTel::LoadHistory()
{
    m_historyOpen = true;   // a page change meanwhile does not ask twice
    // The old rows leave the grid before the request, so they are not taken for the answer about
    // the new numbers while waiting.
    m_history.clear();
    ShowHistory();
    ShowState(lbInetState, QString());
    Panel15->show();
    // Lets the waiting panel be painted before the request starts. User input is held back, so a
    // click or key press cannot start something else at this point.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM)
        .field(QStringLiteral("TEL1"), Trimmed(eTel))
        .field(QStringLiteral("TEL2"), Trimmed(eTel2))
        .field(QStringLiteral("TEL3"), Trimmed(eTel3))
        .field(QStringLiteral("TEL4"), Trimmed(eTel4))
        .field(QStringLiteral("URL"), eLNK->text().trimmed());
    svc::Options options;
    options.profile = svc::Profile::Browser;
    options.allowEmpty = true;
    // The window's closing breaks the request off; nothing is shown after it.
    const QPointer<TfProverkaTel> self(this);
    const svc::Reply reply =
        svc::Post(QStringLiteral("/inet_info/tel_find_post.php"), form, windowwait::For(this, options));
    // The window may be closed but still exist, or be destroyed already. The flag is a member, so
    // it is touched only after the guarded pointer shows that the object is still there.
    if (windowwait::Gone(self)) {
        if (self)
            m_historyOpen = false;
        return;
    }
    if (!reply.ok) {
        // Nothing is kept: the next visit asks again.
        m_historyOpen = false;
        Panel15->hide();
        ShowState(lbInetState, QStringLiteral("История не получена: ") + reply.error);
        return;
    }
    const QStringList lines = phonehistory::ReplyLines(reply.body);
    // A range of 0 to 0 would turn the bar into Qt's endless busy indicator, hence at least 1.
    // With 40 lines of which 35 are kept, the bar reaches 35 of 40 and is set back to 0 once the
    // grid is filled.
    pb1->setRange(0, qMax(1, int(lines.size())));
    const phonehistory::HistoryResult result = phonehistory::ParseHistory(lines);
    pb1->setValue(int(result.rows.size()));
    m_history = result.rows;
    ShowHistory();
    pb1->setValue(0);
    Panel15->hide();
    if (result.skipped > 0)
        ShowState(lbInetState, QStringLiteral("Пропущено строк с неверной датой: %1").arg(result.skipped));
}

// Follows the same course as LoadHistory, but with a GET request and without the waiting panel.
// The first row is selected by PageControl1Change afterwards, not here.
void TfProverkaTel::LoadComplaints()
{
    m_badOpen = true;
    // Empties the grid before the request, so that complaints about earlier numbers are not shown
    // during the wait or after a failure.
    mtBad->setMemoryRows({}, {});
    ShowState(lbBadState, QString());
    svc::Query q(QStringLiteral("/inet_info/bad_tel_find.php"));
    q.v().add(QStringLiteral("TEL1"), eTel->text()).add(QStringLiteral("TEL2"), eTel2->text())
        .add(QStringLiteral("TEL3"), eTel3->text()).add(QStringLiteral("TEL4"), eTel4->text());
    svc::Options options;
    options.profile = svc::Profile::Browser;
    options.allowEmpty = true;
    const QPointer<TfProverkaTel> self(this);
    const svc::Reply reply = svc::Get(q, windowwait::For(this, options));
    if (windowwait::Gone(self)) {
        if (self)
            m_badOpen = false;
        return;
    }
    if (!reply.ok) {
        // With the flag lowered, the next visit to the tab sends the request again.
        m_badOpen = false;
        ShowState(lbBadState, QStringLiteral("Жалобы не получены: ") + reply.error);
        return;
    }
    const phonehistory::ComplaintResult result = phonehistory::ParseComplaints(phonehistory::ReplyLines(reply.body));
    QList<QVariantList> rows;
    // The values stand in the order of the field names passed to setMemoryRows below; a change in
    // one list needs the same change in the other.
    for (const phonehistory::ComplaintRow &r : result.rows)
        rows << QVariantList{r.id, r.tel1, r.tel2, r.tel3, r.dateinp.isValid() ? QVariant(r.dateinp) : QVariant(), r.msg};
    mtBad->setMemoryRows({QStringLiteral("ID"), QStringLiteral("TEL1"), QStringLiteral("TEL2"), QStringLiteral("TEL3"),
                          QStringLiteral("DATEINP"), QStringLiteral("MSG")},
                         rows);
    if (result.skipped > 0)
        ShowState(lbBadState, QStringLiteral("Пропущено строк с неверной датой: %1").arg(result.skipped));
}

// Opens a new own-object card filled from the current advertisement. The flags choose between the
// rent and the sale card, and both are then filled through their common base class. Nothing is
// stored here; the card is shown as a dialog and deleted when it returns.
void TfProverkaTel::N21Click()
{
    const int row = dxDBGrid2->currentRow();
    // ParseHistory numbers its rows from 1, so an id of 0 or less means an entry that did not come
    // from a reply.
    if (row < 0 || row >= m_history.size() || m_history.at(row).id <= 0)
        return;
    const phonehistory::HistoryRow h = m_history.at(row);
    // An empty or unreadable flag is neither rent nor sale.
    bool okAr = false, okPr = false;
    const int ar = h.ar.toInt(&okAr);
    const int pr = h.pr.toInt(&okPr);
    TOwnObjectCard *card = nullptr;
    // One assignment sets both the global pointer of the card's kind and the local one, which is
    // used from here on.
    if (okAr && ar == 1)
        card = fArendaAdd = new TfArendaAdd(this);
    else if (okPr && pr == 1)
        card = fProdazhaAdd = new TfProdazhaAdd(this);
    else {
        seams::message(seams::BoxKind::Info, ApplicationTitle,
                       QStringLiteral("В объявлении не указано, продажа это или аренда."));
        return;
    }
    card->eSRC->setText(QStringLiteral("fProverkaTel"));
    card->gorod->setText(UserCity);
    card->Tel1->setText(h.tel1);
    card->Tel2->setText(h.tel2);
    card->Tel3->setText(h.tel3);
    card->komm->setPlainText(h.msg);
    card->LINK->setText(h.link);
    seams::execDialog(card);
    // The global is cleared only while it still points to this card, so a pointer to another card
    // is left alone. This comes before the delete, or the global would be left pointing to freed
    // memory.
    if (fArendaAdd == card)
        fArendaAdd = nullptr;
    if (fProdazhaAdd == card)
        fProdazhaAdd = nullptr;
    delete card;
}

// Writes the history to a new workbook in the Export folder under the program's path. The rows
// come from m_history and not from the grid, so the report keeps the order of the reply. Each
// failure is shown and ends the export before m_lastReport changes.
void TfProverkaTel::sbExcelClick()
{
    QString error;
    const QString file = exportfile::NewFile(ProgramPath + QStringLiteral("Export"), QStringLiteral("proverka_tel"),
                                             QStringLiteral(".xlsx"), &error);
    if (file.isEmpty()) {
        ShowError(error);
        return;
    }
    xlsx::Writer w(file, QStringLiteral("Отчет"));
    if (!w.isOpen()) {
        ShowError(w.errorText());
        return;
    }
    // Seven widths for columns 0 to 6, in the order of the headers below. A new column needs a
    // width, a header, a value in the loop and a wider frame.
    const double widths[] = {4, 10, 120, 20, 12, 12, 70};
    for (int c = 0; c < 7; ++c)
        w.setColumnWidth(c, widths[c]);
    w.setColumnText(0);
    w.setRowFont(0, {true, QColor(0, 0, 255), 14});
    w.setRowFont(1, {true, QColor(), 0});
    w.text(0, 1, QStringLiteral("Проверка телефона ") + eTel->text() + QLatin1Char(' ') + eTel2->text() + QLatin1Char(' ')
                     + eTel3->text() + QLatin1Char(' ') + eTel4->text());
    // Borders and the row height from the header row down to the last row.
    w.setFrame(2, 0, 6, 45);
    const QStringList headers{QStringLiteral("#"), QStringLiteral("Дата"), QStringLiteral("Объявление"),
                              QStringLiteral("Имя"), QStringLiteral("Тел1"), QStringLiteral("Тел2"), QStringLiteral("Link")};
    for (int c = 0; c < headers.size(); ++c)
        w.text(2, c, headers.at(c));
    const xlsx::CellStyle text{true, 0};
    // Rows count from 0: the title is in row 0, row 1 stays empty and the headers are in row 2.
    // Five advertisements therefore fill rows 3 to 7.
    int row = 3;
    for (const phonehistory::HistoryRow &h : m_history) {
        w.text(row, 0, phonehistory::HistoryOp(h.ar, h.pr), text);
        w.text(row, 1, phonehistory::ReportDate(h.dateinp), text);
        w.text(row, 2, xlsx::Wrap(h.msg, 100), text);
        w.text(row, 3, h.fio, text);
        w.text(row, 4, h.tel1, text);
        w.text(row, 5, h.tel2, text);
        w.text(row, 6, h.link, text);
        ++row;
    }
    // The file counts as a report only after closing succeeds, so it is remembered and handed on
    // below this check.
    if (!w.close()) {
        ShowError(w.errorText());
        return;
    }
    m_lastReport = file;
    exportfile::Finish(this, file);
}

// --- the companion store -------------------------------------------------------------

void TfProverkaTel::ShowStore()
{
    QList<QVariantList> rows;
    // The second argument is the key, the index plus one, which leaves 0 free to mean "no current
    // row" in CurrentStoreRow.
    for (int i = 0; i < m_store.size(); ++i)
        rows << storesearch::Row(m_store.at(i), i + 1);
    mtBasket->setMemoryRows(storesearch::Fields(), rows);
    dxDBGrid3->setCurrentRow(rows.isEmpty() ? -1 : 0);
    // The note and the menu items are set directly, so they are right even if the current row
    // number stays 0 from one result to the next.
    DBMemo1->setPlainText(rows.isEmpty() ? QString() : m_store.first().kommtext);
    UpdateStoreItems();
}

// Looks for the numbers in each of the companion store's tables with the same condition, then
// counts the photos. The objects are gathered in a local list, and m_store is replaced only after
// the whole search has succeeded, so a database error halfway leaves the list and the grid
// matching each other.
void TfProverkaTel::SearchStore()
{
    ShowState(lbTavoState, QString());
    QList<storesearch::StoreRow> found;
    QString error;
    try {
        QSqlDatabase &db = store::Db();
        QVariantList values;
        // The condition and its values belong together: both are made once and used unchanged for
        // every table.
        const QString condition = storesearch::Condition(Numbers(), values);
        QSqlQuery q(db);
        QSqlQuery photos(db);
        for (const QString &tbl : storesearch::Tables()) {
            // Qt wants this set before the query is executed. The rows are read once from first to
            // last, so they need not be cached.
            q.setForwardOnly(true);
            Exec(q, QStringLiteral("select * from ") + tbl + QStringLiteral(" where ") + condition, values);
            while (q.next()) {
                const QSqlRecord rec = q.record();
                QVariantMap m;
                // Column names are put in upper case, so the lookup does not depend on the case in
                // which the driver reports them.
                for (int i = 0; i < rec.count(); ++i)
                    m.insert(rec.fieldName(i).toUpper(), rec.value(i));
                found << storesearch::FromRecord(tbl, m);
            }
            // Releases the finished result before the same query object is used for the next
            // table.
            q.finish();
        }
        // The reference is needed, because the count is written into the entry in found. Kinds for
        // which CountsPhotos is false keep the value FromRecord gave them.
        for (storesearch::StoreRow &r : found) {
            if (!storesearch::CountsPhotos(r.tbl))
                continue;
            Exec(photos, QStringLiteral("select count(*) from FOTO where idobj=?"), {r.id});
            r.foto = photos.next() ? photos.value(0).toInt() : 0;
            photos.finish();
        }
    } catch (const DbError &e) {
        error = e.text();
    }
    if (!error.isEmpty()) {
        // The tab keeps what it showed.
        ShowState(lbTavoState, QStringLiteral("Ошибка базы \"Таво\": ") + error);
        return;
    }
    m_store = found;
    ShowStore();
}

void TfProverkaTel::UpdateStoreItems()
{
    // The items act on the current object; deleting obeys the ini's DeleteTavo.
    const bool row = CurrentStoreRow() != nullptr;
    N2->setEnabled(row);
    N5->setEnabled(row);
    // Just the exact text "No" forbids deleting; an empty or different setting allows it.
    N3DeleteTavo->setEnabled(row && DeleteTavo != QLatin1String("No"));
}

// Finds the entry through the key in the grid's current row: key 3 gives m_store.at(2). A missing
// or non-numeric value reads as 0 and gives null. The pointer leads into m_store and is valid only
// until that list is changed, so it must not be kept.
const storesearch::StoreRow *TfProverkaTel::CurrentStoreRow() const
{
    const int key = dxDBGrid3->currentValue(QStringLiteral("NKEY")).toInt();
    if (key <= 0 || key > m_store.size())
        return nullptr;
    return &m_store.at(key - 1);
}

void TfProverkaTel::N2Click()
{
    const storesearch::StoreRow *r = CurrentStoreRow();
    if (!r)
        return;
    // The table goes along with the id, because the id alone does not tell which kind of object is
    // meant.
    store::OpenExisting(r->tbl.toUpper(), r->id, this);
}

void TfProverkaTel::N5Click()
{
    const storesearch::StoreRow *r = CurrentStoreRow();
    if (!r)
        return;
    store::OpenPhotos(r->id, r->tbl.toUpper(), this);
}

// Deletes the current object from the companion store after a question. A database error is shown
// and leaves the grid as it was; otherwise the tab is searched again.
void TfProverkaTel::N3DeleteTavoClick()
{
    const storesearch::StoreRow *r = CurrentStoreRow();
    // The setting is tested here as well as in UpdateStoreItems, so the rule does not hang on the
    // menu item being disabled.
    if (!r || DeleteTavo == QLatin1String("No"))
        return;
    if (!AskYesNo(QStringLiteral("Удалить объект из Таво?")))
        return;
    // Only from the table the row came from: the ids of two kinds can coincide.
    const QString tbl = r->tbl;
    // A table name cannot be bound as a value and is joined into the statement, so it must be one
    // of the known tables. The id is bound.
    if (!storesearch::Tables().contains(tbl))
        return;
    int deleted = 0;
    try {
        QSqlQuery q(store::Db());
        Exec(q, QStringLiteral("delete from ") + tbl + QStringLiteral(" where id=?"), {r->id});
        // This is 0 when the object was no longer in the table, for instance because it was
        // deleted elsewhere after the search.
        deleted = q.numRowsAffected();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (deleted <= 0)
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объект в \"Таво\" не найден: ничего не удалено."));
    // With the store tab still current this runs SearchStore again. That also happens when nothing
    // was deleted, so a row whose object is already gone disappears from the grid.
    PageControl1Change();
}
