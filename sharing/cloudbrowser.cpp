/*
 * Shows a list of shared records downloaded from a web service, with the telephone calls of the
 * current record below it, and lets the user sort, filter, open and delete records. The first show
 * leads through FormShow and OpeningDownload to bbDownloadClick, then LoadReply parses the reply,
 * Ordered sorts it and ShowRows puts it in the grid. m_all holds the whole list in the current
 * sort order, while q2 holds what is shown: all of it or the installation's own records. Requests
 * run events, and the window may be closed meanwhile, so code that follows one checks
 * windowwait::Gone before it touches the window again.
 */
#include "sharing/cloudbrowser.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/windowwait.h"
#include "clients/clientlinks.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "sharing/cloudcard.h"
#include "sharing/cloudupload.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The user agent of the list requests: a desktop browser's.
const QString kBrowserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/103.0.0.0 Safari/537.36");

// Colours are written blue, green, red from the high byte down: 0xFFDC93 is red 0x93, green 0xDC,
// blue 0xFF, a light blue, and 0x00FFFF is yellow. CellColor returns the same order.
constexpr int kMineColor = 0xFFDC93;
constexpr int kRecentColor = 0x00FFFF;

template <typename T>
int Cmp(const T &a, const T &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// Nulls first; values of one type compared directly (the list's fields each
// hold one type), others through QVariant.
int Compare(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    if (a.typeId() == b.typeId()) {
        switch (a.typeId()) {
        // The equal type ids make these casts valid. Reading the stored value in place spares the
        // conversions and copies that toString() or toDate() would cost on each comparison of a
        // large sort.
        case QMetaType::LongLong:
            return Cmp(*static_cast<const qint64 *>(a.constData()), *static_cast<const qint64 *>(b.constData()));
        case QMetaType::Double:
            return Cmp(*static_cast<const double *>(a.constData()), *static_cast<const double *>(b.constData()));
        case QMetaType::QString: {
            const int c = static_cast<const QString *>(a.constData())->compare(*static_cast<const QString *>(b.constData()));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case QMetaType::QDate:
            return Cmp(*static_cast<const QDate *>(a.constData()), *static_cast<const QDate *>(b.constData()));
        case QMetaType::QDateTime:
            return Cmp(*static_cast<const QDateTime *>(a.constData()), *static_cast<const QDateTime *>(b.constData()));
        default:
            break;
        }
    }
    // A pair that QVariant cannot order comes out as 0, the same as equal values.
    const QPartialOrdering o = QVariant::compare(a, b);
    return o == QPartialOrdering::Less ? -1 : o == QPartialOrdering::Greater ? 1 : 0;
}

} // namespace

// Counts today as day 1: a message of today gives 1 and one of six days ago gives 7, both recent;
// seven days ago gives 8 and tomorrow gives 0, both not. A null total converts to 0 and so is
// never recent.
bool RecentMessage(const QVariant &total, const QVariant &newest, const QDate &today)
{
    if (total.toLongLong() <= 0 || !newest.toDate().isValid())
        return false;
    const qint64 days = newest.toDate().daysTo(today) + 1;
    return days >= 1 && days <= 7;
}

// Builds the widgets and connections from the profile but asks for no data; the download waits for
// the first show. The profile's layout pointer is followed here and again in LoadReply, so the
// layout has to outlive the window.
TCloudBrowser::TCloudBrowser(CloudProfile profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(m_profile.formName);
    setWindowTitle(m_profile.caption);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_names = m_profile.layout->names();
    // An index is -1 when the layout has no such field. Both are worked out again after a list is
    // read, since the field order then comes from that reading.
    m_snumField = int(m_names.indexOf(QStringLiteral("SNUM")));
    m_idField = int(m_names.indexOf(QStringLiteral("ID")));

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    lblHeader = new QLabel(m_profile.header, this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont hf = lblHeader->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.3);
    lblHeader->setFont(hf);
    lblHeader->setStyleSheet(QStringLiteral("color: %1;").arg(ColorFromBgr(m_profile.headerColor).name()));
    auto *info = new QLabel(this);
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    info->setToolTip(QStringLiteral("Это общая база Вашего агентства, доступная всем пользователям \r\nподключенные под Вашу "
                                    "учетную запись. Какие объекты делать \r\nдоступными всем, Вы решаете сами. База "
                                    "наполняется из \"Мои объекты\""));
    bbDownload = new QPushButton(m_profile.downloadCaption, this);
    bbDownload->setObjectName(QStringLiteral("bbDownload"));
    bbDownload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    cbMyClient = new QCheckBox(m_profile.mineCaption, this);
    cbMyClient->setObjectName(QStringLiteral("cbMyClient"));
    cbMyClient->setAutoFillBackground(true);
    cbMyClient->setStyleSheet(QStringLiteral("QCheckBox { background: %1; padding: 4px; }").arg(ColorFromBgr(kMineColor).name()));
    delMyClient = new QToolButton(this);
    delMyClient->setObjectName(QStringLiteral("delMyClient"));
    delMyClient->setText(m_profile.deleteAllCaption);
    delMyClient->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    delMyClient->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *legend = new QLabel(this);
    legend->setFixedSize(18, 18);
    legend->setStyleSheet(QStringLiteral("background: %1; border: 1px solid gray;").arg(ColorFromBgr(0x80FFFF).name()));
    legend->setToolTip(QStringLiteral("Есть сообщения за последние 7 дней"));
    bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bbClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    top->addWidget(info);
    top->addWidget(lblHeader);
    top->addSpacing(12);
    top->addWidget(bbDownload);
    top->addWidget(cbMyClient);
    top->addWidget(delMyClient);
    top->addWidget(legend);
    m_extraButtons = top;
    top->addStretch(1);
    top->addWidget(bbClose);
    lay->addLayout(top);

    q2 = new SqlRowsModel(this);
    // The number handed to CalcField is the position in calcNames, so that list alone decides
    // which computed field is asked for.
    q2->setCalcFields(m_profile.calcNames, [this](const SqlRowsModel &, int row, int i) { return CalcField(row, i); });
    m_all.fields = m_names;
    q2->setRows(m_all);
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setColumns(m_profile.columns);
    dxDBGrid1->setModel(q2);
    dxDBGrid1->setBands(m_profile.bands);
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) { StyleCell(row, c, s); });

    qRing = new SqlRowsModel(this);
    // Read again for each row the agent stops at.
    qRing->setKeepPrepared(true);
    dxDBGridRing = new DataGrid(this);
    dxDBGridRing->setObjectName(QStringLiteral("dxDBGridRing"));
    auto ringCol = [](const char *name, const char *field, const QString &caption, int width) {
        GridColumn c;
        c.name = QLatin1String(name);
        c.field = QLatin1String(field);
        c.caption = caption;
        c.width = width;
        return c;
    };
    GridColumn rk = ringCol("colRingKomm", "KOMM", QStringLiteral("Содержание телефонного  разговора"), 420);
    GridColumn rd = ringCol("colRingDate", "DATEINP", QStringLiteral("Дата +"), 110);
    rd.format = GridColumn::Format::DateTime;
    GridColumn ri = ringCol("colRingID", "ID", QStringLiteral("ID"), 50);
    dxDBGridRing->setColumns({ri, rk, rd});
    dxDBGridRing->setModel(qRing);
    dxDBGridRing->setFooterVisible(false);
    // The mark shows the order the query in UpdateRing asks for (DATEINP descending); it does not
    // sort anything itself, so the two have to be changed together.
    dxDBGridRing->setSortMarks({}, {QStringLiteral("DATEINP")});

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(dxDBGrid1);
    split->addWidget(dxDBGridRing);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setCollapsible(0, false);
    split->setSizes({100000, 130});
    lay->addWidget(split, 1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->hide();
    Panel15 = new QFrame(this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setFrameShape(QFrame::Box);
    Panel15->setStyleSheet(QStringLiteral("QFrame#Panel15 { background: white; } QLabel { color: red; font-weight: bold; }"));
    auto *pl = new QVBoxLayout(Panel15);
    pl->setContentsMargins(20, 14, 20, 14);
    auto *wait = new QLabel(m_profile.waitText, Panel15);
    wait->setAlignment(Qt::AlignCenter);
    pl->addWidget(wait);
    Panel15->hide();
    pnlOblako = new cloud::CloudPanel(this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // A key of 0 means no shortcut. An action that sits only in a popup menu would not answer its
    // key while the menu is closed, so it is added to the window as well; the context limits the
    // key to this window and its children, so other open windows can use the same keys.
    auto item = [this](const char *name, const QString &caption, int key) {
        QAction *a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (key) {
            a->setShortcut(QKeySequence(key));
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    N3 = item("N3", QStringLiteral("Проверить телефон"), Qt::Key_F1);
    N2 = item("N2", QStringLiteral("История общения"), Qt::Key_F4);
    nDetOblako = item("nDetOblako", m_profile.kind == cloud::Kind::Client ? QStringLiteral("Карточка клиента (подробно)")
                                                                          : QStringLiteral("Карточка (подробно)"), 0);
    PopupMenu1->addSeparator();
    N1 = item("N1", QStringLiteral("Удалить"), 0);
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(nDetOblako, &QAction::triggered, this, [this] { nDetOblakoClick(); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });

    connect(bbDownload, &QPushButton::clicked, this, [this] { bbDownloadClick(); });
    // Inside an MDI area the frame is what has to close, or an empty subwindow would be left
    // behind; its closing passes on to this widget's closeEvent.
    connect(bbClose, &QPushButton::clicked, this, [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    connect(delMyClient, &QToolButton::clicked, this, [this] { delMyClientClick(); });
    connect(cbMyClient, &QCheckBox::toggled, this, [this] { cbMyClientClick(); });
    // The row's items at once; the calls of its numbers once it rests.
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] {
        qRing->close();
        UpdateRowItems();
    });
    connect(dxDBGrid1, &DataGrid::currentRowRested, this, [this] { UpdateRing(); });
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { nDetOblakoClick(); });
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) {
        dxDBGrid1ContextPopup();
        PopupMenu1->popup(p);
    });
    QHeaderView *header = dxDBGrid1->view()->horizontalHeader();
    header->setSectionsClickable(true);
    header->setToolTip(QStringLiteral("Щелчок: сортировка по столбцу"));
    // The section number is used as an index into the profile's columns, so both must stay in the
    // same order. A click on a new column sorts it ascending, and another click on the same column
    // turns the order round.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= m_profile.columns.size())
            return;
        const QString f = m_profile.columns.at(section).field;
        SortBy(f, f == m_sortField ? !m_sortDesc : false);
    });
    UpdateRowItems();
}

TCloudBrowser::~TCloudBrowser()
{
    // The items and the call list follow the grid no more while the children go.
    dxDBGrid1->disconnect(this);
}

// ProgramPath is joined without a separator, so it has to end with one. The form name keeps the
// layouts of the different lists in separate files.
QString TCloudBrowser::LayoutFile() const
{
    return ProgramPath + QStringLiteral("IniFiles/") + m_profile.formName + QStringLiteral(".ini");
}

// Show events also come when a hidden window is shown again; the flag lets the set-up and the
// first download run once. It is set before the call so that a show event arriving during FormShow
// does not start it over, and FormClose uses it to know whether there is a layout to save.
void TCloudBrowser::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TCloudBrowser::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TCloudBrowser::FormShow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        if (QScreen *sc = QGuiApplication::primaryScreen()) {
            const QSize area = sub->mdiArea() ? sub->mdiArea()->viewport()->size() : sc->availableSize();
            // Takes the screen less a margin, but no more than the MDI area offers. On a 1920 by
            // 1080 screen with an area of 1900 by 950 this gives 1860 by 900.
            sub->setGeometry(0, 0, std::min(sc->size().width() - 60, area.width()),
                             std::min(sc->size().height() - 180, area.height()));
        }
    }
    const QString ini = LayoutFile();
    if (QFileInfo::exists(ini)) {
        dxDBGrid1->loadLayout(ini, m_profile.layoutSection);
        dxDBGridRing->loadLayout(ini, QStringLiteral("Ring"));
    } else {
        MakeSettingsFile(ini, MainForm ? MainForm->mEmpty.Text().toUtf8() : QByteArray(), ApplicationTitle);
    }
    // Done after the layout is loaded, since a saved layout could have hidden the ID column or
    // made it too narrow to read.
    dxDBGrid1->setColumnVisible(QStringLiteral("colID"), true);
    if (dxDBGrid1->columnWidth(QStringLiteral("colID")) < 50)
        dxDBGrid1->setColumnWidth(QStringLiteral("colID"), 50);
    if (dxDBGrid1->column(QStringLiteral("colPhotoPC")))
        dxDBGrid1->setColumnWidth(QStringLiteral("colPhotoPC"), 16);
    // The list is asked for once the window is on screen under its wait
    // panel: a service that does not answer keeps a window waiting, never
    // one that has not shown itself, and the agent can close it meanwhile.
    windowwait::ShowPanel(Panel15, true);
    m_opening = true;
    windowwait::AfterShown(this, [this] { OpeningDownload(); });
}

// Runs the opening download if it is still due. The flag is cleared first, so a second call, or
// one made while the download runs, does not start another. True also means that nothing was
// pending, not that a list is loaded.
bool TCloudBrowser::OpeningDownload()
{
    if (!m_opening)
        return true;
    m_opening = false;
    return bbDownloadClick();
}

// Can be called more than once; the first call does the work. A window that was never shown has
// not loaded its layout, so saving it would replace the stored one with the defaults.
void TCloudBrowser::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // The layouts of the window shown, saved together; a save that cannot
    // be made is said.
    if (m_shown) {
        IniFile ini(LayoutFile());
        dxDBGrid1->saveLayout(ini, m_profile.layoutSection);
        dxDBGridRing->saveLayout(ini, QStringLiteral("Ring"));
        SaveSettings(ini, ApplicationTitle);
    }
}

QString TCloudBrowser::ListName() const
{
    switch (m_profile.kind) {
    case cloud::Kind::Sale:
        return QStringLiteral("Продажа (облако)");
    case cloud::Kind::Rent:
        return QStringLiteral("Аренда (облако)");
    case cloud::Kind::Client:
        break;
    }
    // Reached by Client, and by any value the switch does not name.
    return QStringLiteral("Клиенты (облако)");
}

void TCloudBrowser::Say(const QString &text)
{
    // Titled as the program's other boxes.
    seams::message(seams::BoxKind::Info, ApplicationTitle.isEmpty() ? AppTitle : ApplicationTitle, text);
}

// Events are run once so that the panel is painted before the work that follows. User input is
// left out, so a click or key cannot start another action from inside this call.
void TCloudBrowser::ShowWait(bool on)
{
    windowwait::ShowPanel(Panel15, on);
    if (on)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Probes the connection, requests the list and passes the reply to LoadReply; true means the list
// was read without an error. The failure paths return without ShowWait(false), because the wait
// panel stays up to show the reason.
bool TCloudBrowser::bbDownloadClick()
{
    // Closing the window breaks off the probe and the request; nothing is
    // said for a window that is gone. Until the list is in, nothing acts on
    // the rows (a failed download leaves none: the list says it was not
    // read, and the panel why).
    const QPointer<TCloudBrowser> self(this);
    ShowWait(true);
    windowwait::Hold(this, {dxDBGrid1, dxDBGridRing, cbMyClient, delMyClient}, windowwait::Until::Loaded);
    // Tied to the end of the attempt and not to its success, so that after a failure the list can
    // be asked for again while the controls above are still held.
    windowwait::Hold(this, {bbDownload}, windowwait::Until::Ended);
    const bool online = windowwait::Probe(this);
    // Checked before any member is used: the probe runs events, and the window may have been
    // closed in them. The same check follows the request below.
    if (windowwait::Gone(self))
        return false;
    if (!online) {
        // The old rows are taken away before the message appears, so they cannot be seen or acted
        // on while it is open.
        ListFailed(cloud::kNoServer);
        windowwait::Failed(this);
        windowwait::ShowReason(Panel15, cloud::kNoServer);
        Say(ListName() + QStringLiteral(": список не загружен.\n") + cloud::kNoServer);
        return false;
    }
    Memo1->clear();
    svc::Options opt;
    opt.userAgent = kBrowserAgent;
    // Declared before the reply and alive to the end of the function, so whatever it provides for
    // the request is still there while LoadReply reads the result.
    cloud::ListScratch scratch;
    const svc::Reply reply =
        svc::Get(svc::Query(cloud::Path(m_profile.infoPage)), windowwait::For(this, scratch.options(opt)));
    if (windowwait::Gone(self))
        return false;
    if (!reply.ok) {
        ListFailed(reply.error);
        windowwait::Failed(this);
        windowwait::ShowReason(Panel15, QStringLiteral("Список не загружен.\n") + reply.error);
        ShowError(ListName() + QStringLiteral(": список не загружен.\n") + reply.error);
        return false;
    }
    const bool ok = LoadReply(reply);
    ShowWait(false);
    return ok;
}

bool TCloudBrowser::LoadReply(const svc::Reply &reply)
{
    return LoadReply(reply, *m_profile.layout);
}

// Replaces the list with the one in the reply, keeping the current record selected if it is still
// there. A reading error does not discard the rows before it: if the 501st line is bad, the 500
// before it are sorted and shown, marked as incomplete, and the result is false.
bool TCloudBrowser::LoadReply(const svc::Reply &reply, const cloud::LineLayout &layout)
{
    // Taken before the rows are cleared, as the grid has no current record afterwards.
    const qint64 keep = CurrentId();
    Memo1->setPlainText(QString());
    // The list before is let go of first, so that a large list is never held
    // twice while the new one is read.
    ibreader::Rows empty;
    empty.fields = m_names;
    // The model may share its rows with m_all, so both have to let go before the memory is freed.
    m_all = empty;
    q2->setRows(empty);
    ibreader::Rows rows;
    const cloud::ListRead read = cloud::ReadReply(layout, reply, rows);
    // The names are copied out before rows is moved from. The failure text and the field indexes
    // are set before ShowRows, which uses them to mark a partial list and to filter it.
    m_names = rows.fields;
    m_all = Ordered(std::move(rows));
    m_allFailure = read.error;
    m_snumField = int(m_names.indexOf(QStringLiteral("SNUM")));
    m_idField = int(m_names.indexOf(QStringLiteral("ID")));
    ShowRows(keep);
    // The rows read are there to act on (those before a bad line, too).
    windowwait::Loaded(this);
    if (!read.error.isEmpty()) {
        // The reading is over: its wait panel does not stay over the message.
        Panel15->hide();
        ShowError(read.error);
    }
    return read.error.isEmpty();
}

// The reason is kept in m_allFailure as well as given to the model, so that a later filter change
// or sort, which goes through ShowRows, marks the list as failed again instead of showing it as
// merely empty.
void TCloudBrowser::ListFailed(const QString &why)
{
    // The list before is not shown as this one: the grid says this one was
    // not read, with no rows and no count.
    ibreader::Rows empty;
    empty.fields = m_names;
    m_all = empty;
    m_allFailure = why;
    q2->fail(why);
}

// The filter works on the rows already in m_all; ticking or clearing the box sends no request.
void TCloudBrowser::cbMyClientClick()
{
    ShowRows(CurrentId());
}

// The choice is remembered and applied to later downloads too. Sorting m_all rather than the shown
// rows means the filter can be switched afterwards without sorting again.
void TCloudBrowser::SortBy(const QString &field, bool descending)
{
    m_sortField = field;
    m_sortDesc = descending;
    const qint64 keep = CurrentId();
    m_all = Ordered(m_all);
    ShowRows(keep);
}

// Returns the rows sorted by m_sortField, equal values staying in the order they had. A field the
// list does not have leaves the rows as they came.
ibreader::Rows TCloudBrowser::Ordered(ibreader::Rows rows) const
{
    const int f = int(rows.fields.indexOf(m_sortField));
    if (f < 0 || rows.rows < 2)
        return rows;
    // The row numbers are sorted, then the rows moved once into that order.
    // A list that comes in the order asked (or strictly the other way, as a
    // list by ascending ID shown newest first) needs no sort.
    const bool desc = m_sortDesc;
    // One scan finds out which orders the list is already in and stops once both are ruled out. A
    // list whose values are all equal counts as ascending and descending alike.
    bool ascending = true, strictlyAscending = true, descending = true;
    for (int r = 1; r < rows.rows && (ascending || descending); ++r) {
        const int c = Compare(rows.at(r - 1, f), rows.at(r, f));
        if (c > 0)
            ascending = strictlyAscending = false;
        else if (c < 0)
            descending = false;
        else
            strictlyAscending = false;
    }
    if (desc ? descending : ascending)
        return rows;
    std::vector<int> order(static_cast<size_t>(rows.rows));
    // Reversal is right only without equal neighbours. For 1a, 1b, 2 shown descending, a stable
    // sort gives 2, 1a, 1b, while a reversal would give 2, 1b, 1a and change the order of the
    // equal rows. Here order[i] is the old number of the row that goes to place i, so filling from
    // the back gives 2, 1, 0 for three rows.
    if (desc && strictlyAscending) {
        std::iota(order.rbegin(), order.rend(), 0);
    } else {
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&rows, f, desc](int a, int b) {
            const int c = Compare(rows.at(a, f), rows.at(b, f));
            return desc ? c > 0 : c < 0;
        });
        if (std::is_sorted(order.begin(), order.end()))
            return rows;
    }
    // The rows moved into that order in place, cycle by cycle: no second copy
    // of a large list is ever held. A value is relocatable, so a row moves as
    // its bytes.
    static_assert(QTypeInfo<QVariant>::isRelocatable);
    const int cols = int(rows.fields.size());
    const size_t rowBytes = sizeof(QVariant) * size_t(cols);
    // Finds a row in the block storage; the mask requires kBlockRows to be a power of two that
    // matches kBlockShift. If blocks held 8 rows, row 21 of a 10-column list would be in block 2,
    // row 5, at value 50.
    auto row = [&rows, cols](int r) {
        return static_cast<void *>(rows.blocks[r >> ibreader::Rows::kBlockShift].data()
                                   + qsizetype(r & (ibreader::Rows::kBlockRows - 1)) * cols);
    };
    std::vector<unsigned char> held(rowBytes);
    std::vector<bool> placed(order.size(), false);
    // Follows each cycle of the permutation once. With rows A, B, C and order 2, 0, 1: A is held,
    // C goes to place 0, B to place 2, and the held A to place 1, giving C, A, B. Rows already in
    // place, or moved in an earlier cycle, are skipped.
    for (int start = 0; start < rows.rows; ++start) {
        if (placed[size_t(start)] || order[size_t(start)] == start)
            continue;
        // The bytes are moved without constructors or destructors. Halfway through a cycle one row
        // exists twice and another only in held, so the loop must run to its end: leaving it early
        // would release one value twice and lose another.
        std::memcpy(held.data(), row(start), rowBytes);
        int at = start;
        for (;;) {
            placed[size_t(at)] = true;
            const int from = order[size_t(at)];
            if (from == start) {
                std::memcpy(row(at), held.data(), rowBytes);
                break;
            }
            std::memcpy(row(at), row(from), rowBytes);
            at = from;
        }
    }
    return rows;
}

// Puts the list, filtered if the box is ticked, into the grid and chooses the current row. It
// sends no request, and runs after anything that changes m_all, the sort or the filter.
void TCloudBrowser::ShowRows(qint64 keepId)
{
    // Read again from disk before the rows are set, because CalcField looks up the photograph
    // folders when a row's computed fields are asked for.
    m_photoFolders.clear();
    const QDir d(PhotoPath);
    if (!PhotoPath.isEmpty() && d.exists())
        for (const QString &n : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            m_photoFolders.insert(n);
    // A list without an SNUM field cannot be filtered and is shown whole, even with the box
    // ticked.
    if (!cbMyClient->isChecked() || m_snumField < 0) {
        q2->setRows(m_all);   // shared, not copied
    } else {
        ibreader::Rows shown;
        shown.fields = m_all.fields;
        const int cols = int(m_all.fields.size());
        for (int r = 0; r < m_all.rows; ++r) {
            if (m_all.at(r, m_snumField).toString() != SNUM)
                continue;
            QVariant *dst = shown.appendRow();
            for (int c = 0; c < cols; ++c)
                dst[c] = m_all.at(r, c);
        }
        shown.finish();
        q2->setRows(std::move(shown));
    }
    // Rows before a line that could not be read are only part of the list.
    if (!m_allFailure.isEmpty())
        q2->failRest(m_allFailure);
    dxDBGrid1->setSortMarks(m_sortDesc ? QStringList() : QStringList{m_sortField},
                            m_sortDesc ? QStringList{m_sortField} : QStringList());
    // The kept record may have been filtered out or be missing from the new list; then the first
    // row becomes current. A keepId of 0 skips the search.
    if (keepId > 0 && dxDBGrid1->locate(QStringLiteral("ID"), keepId))
        return;
    if (q2->rowCount() > 0)
        dxDBGrid1->setCurrentRow(0);
    // Needed for an empty list too: with no current row, it closes the call pane and disables the
    // menu items that need a record.
    dxDBGrid1ChangeNodeEx();
}

int TCloudBrowser::CurrentRow() const
{
    return dxDBGrid1->currentRow();
}

QVariant TCloudBrowser::Current(const QString &field) const
{
    return dxDBGrid1->currentValue(field);
}

// A value that is null or not a number gives 0, which the callers treat as no record.
qint64 TCloudBrowser::CurrentId() const
{
    return Current(QStringLiteral("ID")).toLongLong();
}

// The row counts within q2, the rows shown. While the filter is on it is not an index into m_all,
// which is why the deletion below finds its record by ID.
QVariant TCloudBrowser::Value(int row, const char *field) const
{
    return q2->value(row, QLatin1String(field));
}

// The empty check matters: without it, an installation with no SNUM would count records with a
// blank SNUM as its own and offer to delete them.
bool TCloudBrowser::IsMine(int row) const
{
    return row >= 0 && !SNUM.isEmpty() && Value(row, "SNUM").toString() == SNUM;
}

// Gives one entry for each phone field, in the profile's order, blank ones included; callers that
// want real numbers have to skip the blanks.
QStringList TCloudBrowser::Phones(int row) const
{
    QStringList out;
    for (const QString &f : m_profile.phoneFields)
        out << q2->value(row, f).toString().trimmed();
    return out;
}

void TCloudBrowser::dxDBGrid1ChangeNodeEx()
{
    UpdateRing();
    UpdateRowItems();
}

// Checking numbers needs just a row; the history and the card need a record ID; deletion needs an
// own record and no deletion in progress. As that last condition changes without the row moving,
// DeletionBegins and DeletionEnds call this too.
void TCloudBrowser::UpdateRowItems()
{
    const int row = CurrentRow();
    N3->setEnabled(row >= 0);
    N2->setEnabled(row >= 0 && CurrentId() > 0);
    nDetOblako->setEnabled(row >= 0 && CurrentId() > 0);
    N1->setEnabled(IsMine(row) && !windowwait::Saving(this));
    UpdateOwnItems(row);
}

// Looks for the current record's numbers in the call table and fills the lower pane. The pane is
// closed first, so any early return leaves it empty rather than showing another record's calls.
void TCloudBrowser::UpdateRing()
{
    qRing->close();
    const int row = CurrentRow();
    if (row < 0 || CurrentId() <= 0 || !dm1 || !dm1->Connected())
        return;
    // The ID condition gives the or-clauses something to follow, and calls with that ID are part
    // of any result. Two numbers and a blank give two clauses: six values with three phone
    // columns, eight with four. Placeholders and values must be added in step, since they are
    // matched by position.
    QString sql = QStringLiteral("select * from RING where ID=1");
    QVariantList values;
    const QStringList phones = Phones(row);
    for (const QString &n : phones) {
        if (n.isEmpty())
            continue;
        sql += QStringLiteral("\nor (TEL1=? or TEL2=? or TEL3=?");
        values << n << n << n;
        if (m_profile.ringColumns > 3) {
            sql += QStringLiteral(" or TEL4=?");
            values << n;
        }
        sql += QLatin1Char(')');
    }
    // Without numbers the query would find just the fixed ID; the profile says whether that is
    // wanted.
    if (values.isEmpty() && !m_profile.ringWithoutNumbers)
        return;
    const quint64 serial = dxDBGrid1->rowSerial();
    try {
        qRing->open(dm1->inData, sql + QStringLiteral("\norder by DATEINP desc"), values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // While a failure is said, other events run (a re-read of the list may
    // move the row): another row's pane stays empty.
    if (dxDBGrid1->rowSerial() != serial)
        qRing->close();
}

void TCloudBrowser::dxDBGrid1ContextPopup()
{
    UpdateRowItems();
}

void TCloudBrowser::N3Click()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    clients::CheckPhones(this, Phones(row));
}

void TCloudBrowser::N2Click()
{
    const int row = CurrentRow();
    if (row < 0 || CurrentId() <= 0)
        return;
    clients::ShowCallHistory(this, CurrentId(), Phones(row));
}

// A double click on a row comes here directly, whether or not the menu item is enabled, so the ID
// is checked again.
void TCloudBrowser::nDetOblakoClick()
{
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    OpenCloudCard(this, id, m_profile.cardKind);
}

// False means nothing was started and the caller must simply return. After true, the caller has to
// reach DeletionEnds if the window is still there, or the held controls would not be released.
bool TCloudBrowser::DeletionBegins()
{
    // One deletion at a time: what would start another (or reload the rows
    // under it) is held until it ends; closing the window waits for it.
    if (!windowwait::SaveBegins(this, pnlOblako, {delMyClient, bbDownload}))
        return false;
    UpdateRowItems();
    return true;
}

void TCloudBrowser::DeletionEnds(bool deleted)
{
    // Ends the saving state first, as UpdateRowItems reads it to decide whether deletion can be
    // offered again.
    windowwait::SaveEnds(this, deleted);
    UpdateRowItems();
}

// Deletes the current record on the server and then drops it from the list in memory, without a
// new download.
void TCloudBrowser::N1Click()
{
    const int row = CurrentRow();
    if (!IsOnline || row < 0 || CurrentId() <= 0 || !IsMine(row) || windowwait::Saving(this))
        return;
    // Both ids are read before the request: events run while it waits, and the current row may be
    // another one by the time it returns. IDDEL carries the shared list's ID, while SNUMID is what
    // the membership list is searched by.
    const qint64 storeId = CurrentId();
    const qint64 ownId = Current(QStringLiteral("SNUMID")).toLongLong();
    if (!DeletionBegins())
        return;
    pnlOblako->ShowLook(cloud::CloudPanel::Look::Waiting,
                        QStringLiteral("Ожидайте. Идет подготовка к удалению объекта в облаке..."));
    svc::Form form;
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("IDDEL"), QString::number(storeId));
    const QPointer<TCloudBrowser> self(this);
    const svc::Reply reply = svc::Post(cloud::Path(m_profile.deletePage), form, windowwait::For(this));
    // Worked out from the local reply before the window is checked, since the result is needed
    // even when the window is gone.
    const bool deleted = cloud::Succeeded(reply);
    if (windowwait::Gone(self)) {
        // The window went with the program: a deletion that did not go
        // through is still said.
        if (!deleted)
            Say(QStringLiteral("Ошибка удаления. Повторите позже."));
        return;
    }
    if (deleted) {
        pnlOblako->ShowLook(cloud::CloudPanel::Look::Success, QStringLiteral("Объект удален из облака Агентства"));
        cloud::Pause(cloud::Pauses().success);
        // The row goes; the membership list loses this record's own entry.
        ibreader::Rows kept;
        kept.fields = m_all.fields;
        const int cols = int(m_all.fields.size());
        for (int r = 0; r < m_all.rows; ++r) {
            if (m_all.at(r, m_idField).toLongLong() == storeId)
                continue;
            QVariant *dst = kept.appendRow();
            for (int c = 0; c < cols; ++c)
                dst[c] = m_all.at(r, c);
        }
        kept.finish();
        m_all = std::move(kept);
        // The deleted record was the one to return to, so 0 is passed and the first row becomes
        // current.
        ShowRows(0);
        if (ownId > 0)
            cloud::RemoveMember(cloud::Membership(), ownId);
    } else {
        pnlOblako->ShowLook(cloud::CloudPanel::Look::Failure, QStringLiteral("Ошибка удаления. Повторите позже."));
        cloud::Pause(cloud::Pauses().failure);
    }
    pnlOblako->hide();
    DeletionEnds(deleted);
}

// Deletes all the installation's records with one request, then downloads the list and the
// membership ids afresh instead of editing them in memory. The question comes before
// DeletionBegins, so answering No leaves nothing to undo.
void TCloudBrowser::delMyClientClick()
{
    if (!delMyClient->isEnabled())   // the list is not in, or a deletion runs
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Серьезный вопрос"), m_profile.deleteAllQuestion,
                       QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes
        || !DeletionBegins())
        return;
    pnlOblako->ShowLook(cloud::CloudPanel::Look::Waiting,
                        QStringLiteral("Ожидайте. Идет подготовка к удалению объекта в облаке..."));
    svc::Form form;
    // The same page serves single deletions; here IDDEL is 0 and the ALLdel field asks for all of
    // them.
    form.field(QStringLiteral("SNUM"), SNUM).field(QStringLiteral("IDDEL"), QStringLiteral("0"));
    form.field(QStringLiteral("ALLdel"), QStringLiteral("ALL"),
               m_profile.deleteAllQuotedPrintable ? svc::Encoding::QuotedPrintable : svc::Encoding::EightBit);
    const QPointer<TCloudBrowser> self(this);
    const svc::Reply reply = svc::Post(cloud::Path(m_profile.deletePage), form, windowwait::For(this));
    const bool deleted = cloud::Succeeded(reply);
    if (windowwait::Gone(self)) {
        if (!deleted)
            Say(QStringLiteral("Ошибка удаления. Повторите позже."));
        return;
    }
    if (deleted) {
        pnlOblako->ShowLook(cloud::CloudPanel::Look::Success, m_profile.deletedAllNotice);
        cloud::Pause(cloud::Pauses().success);
        pnlOblako->hide();
        // A close asked for during the deletion is done now.
        DeletionEnds(true);
        if (windowwait::Gone(self))
            return;
        // Comes after DeletionEnds, which releases the hold on reloading. The download runs events
        // too, so the window is checked once more before the next request.
        bbDownloadClick();
        if (windowwait::Gone(self))
            return;
        svc::Options opt;
        // After everything is deleted no ids may be left, so an empty reply has to count as a
        // valid answer. If the request fails, the membership list stays as it was.
        opt.allowEmpty = true;
        const svc::Reply ids =
            svc::Get(svc::Query(cloud::Path(QStringLiteral("an_user_id_oblako.php"))), windowwait::For(this, opt));
        if (windowwait::Gone(self))
            return;
        if (ids.ok)
            cloud::Membership().SetText(ids.text());
    } else {
        pnlOblako->ShowLook(cloud::CloudPanel::Look::Failure, QStringLiteral("Ошибка удаления. Повторите позже."));
        cloud::Pause(cloud::Pauses().failure);
        DeletionEnds(false);
    }
    pnlOblako->hide();
}

// Computes a field the downloaded list does not carry. PhotoPC is 1 when a folder in PhotoPath is
// named exactly like one of the record's trimmed numbers; hidekontakt is 1 when the contact text
// contains an asterisk. An index or name not known here gives a null value.
QVariant TCloudBrowser::CalcField(int row, int index) const
{
    const QString name = m_profile.calcNames.value(index);
    if (name == QLatin1String("isfoto"))
        return 0;   // the list carries no photograph names
    if (name == QLatin1String("PhotoPC")) {
        for (const QString &t : Phones(row))
            if (!t.isEmpty() && m_photoFolders.contains(t))
                return 1;
        return 0;
    }
    if (name == QLatin1String("hidekontakt"))
        return Value(row, "KONTAKT").toString().contains(QLatin1Char('*')) ? 1 : 0;
    return QVariant();
}

// Later steps override earlier ones: the column greys, then StyleRow, then the colours for own
// records and recent messages. Those last two are left out on a selected row.
void TCloudBrowser::StyleCell(int row, const GridColumn &c, CellStyle &s) const
{
    const bool selected = dxDBGrid1->view()->selectionModel()
                          && dxDBGrid1->view()->selectionModel()->isRowSelected(row, QModelIndex());
    const QString &f = c.field;
    auto picture = [&](bool on, QStyle::StandardPixmap p) {
        // The text is hidden in both cases, so that a cell without a picture stays blank instead
        // of showing 0.
        s.hideText = true;
        if (on)
            s.icon = style()->standardIcon(p);
    };
    if (f == QLatin1String("isfoto"))
        picture(Value(row, "isfoto").toInt() == 1, QStyle::SP_FileDialogContentsView);
    else if (f == QLatin1String("PhotoPC"))
        picture(Value(row, "PhotoPC").toInt() == 1, QStyle::SP_DriveHDIcon);
    else if (f == QLatin1String("hidekontakt"))
        picture(Value(row, "hidekontakt").toInt() == 1, QStyle::SP_FileDialogInfoView);
    if (f == QLatin1String("ID"))
        s.background = ColorFromBgr(0xE4E4E4);
    if (f == QLatin1String("TotalMSG") || f == QLatin1String("MaxDateMSG"))
        s.background = ColorFromBgr(0xF2F4F4);
    StyleRow(row, c, s, selected);
    // The installation's own records, and fresh messages.
    if (!selected && IsMine(row) && (f == QLatin1String("ID") || f == QLatin1String("SNUMID")))
        s.background = ColorFromBgr(kMineColor);
    if (!selected && f == QLatin1String("TotalMSG")
        && RecentMessage(Value(row, "TotalMSG"), Value(row, "MaxDateMSG"), QDate::currentDate()))
        s.background = ColorFromBgr(kRecentColor);
}

void TCloudBrowser::StyleRow(int, const GridColumn &, CellStyle &, bool) const {}

// Runs the same styling as the grid and packs the background as blue, green, red, so an own
// record's ID cell gives 0xFFDC93 when not selected. An unknown field and a cell without a
// background both give 0, which is also the value of black.
int TCloudBrowser::CellColor(int row, const QString &field) const
{
    for (const GridColumn &c : m_profile.columns)
        if (c.field == field) {
            CellStyle s;
            StyleCell(row, c, s);
            return s.background.isValid() ? (s.background.blue() << 16) | (s.background.green() << 8) | s.background.red()
                                          : 0;
        }
    return 0;
}
