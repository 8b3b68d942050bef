/*
 * Runs the client register: a list with search, card, delete, matching and cloud commands, and
 * below it the phones, note, requirements and call history of the current client. Moving to
 * another row fills the simple fields from data already loaded and empties the two lower lists;
 * only when the row rests are those lists queried. Opening, refreshing and searching all end in
 * ClientChanged, which does both steps at once, so the panes follow the list. Commands that act on
 * a client check ClientChosen first, then open another window or, for a delete, write through dm1.
 * Other windows reach the open register through fClientOP and RegisterChanged.
 */
#include "clients/clientop.h"
#include "sharing/cloudupload.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "clients/clientcard.h"
#include "clients/clientlinks.h"
#include "clients/clientpodbor.h"
#include "clients/clientsearch.h"
#include "clients/pokazi.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/seams.h"
#include "platform/windowfit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

TfClientOP *fClientOP = nullptr;
// The list's statement and values from before the last quick search. It is not a member, so it
// survives closing the register and can be called back from the next one.
clients::Statement ClientPreviousQuery;

namespace {

// Serves as object name, as name of the settings file and as the caller's tag given to the client
// card. The card acts on this very text after a save, so changing it would stop the register from
// being re-read.
const QString kFormName = QStringLiteral("fClientOP");
const QString kGridSection = QStringLiteral("ClientOP");

// A ticked or empty check box, drawn as the style draws one.
QIcon checkIcon(bool ticked)
{
    // Each state is drawn once and kept, because the cell styler asks for an icon in four columns
    // of every row it styles.
    static QIcon icons[2];
    QIcon &icon = icons[ticked ? 1 : 0];
    if (icon.isNull()) {
        QPixmap pm(14, 14);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QStyleOptionButton o;
        o.rect = QRect(0, 0, 14, 14);
        o.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p);
        // The painter has to release the pixmap before an icon is made from it.
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}

// The cloud picture of the image column.
QIcon cloudIcon()
{
    static QIcon icon;
    if (icon.isNull()) {
        QPixmap pm(18, 12);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 130, 220));
        // Three overlapping ellipses make the top of the cloud, and the rectangle fills the gaps
        // between them at the base.
        p.drawEllipse(QRectF(1, 4, 8, 7));
        p.drawEllipse(QRectF(5, 1, 8, 9));
        p.drawEllipse(QRectF(9, 4, 8, 7));
        p.drawRect(QRectF(5, 7, 8, 4));
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}

// The band is an index into the list given to setBands: 0 is "Клиент" and 3 is "Требования
// кратко" in the client grid.
GridColumn col(const char *name, const char *field, const QString &caption, int width, int band = 0)
{
    GridColumn c;
    c.name = QString::fromLatin1(name);
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.width = width;
    c.band = band;
    return c;
}

} // namespace


TfClientOP::TfClientOP(QWidget *parent) : QWidget(parent)
{
    setObjectName(kFormName);
    // Closing destroys the window, so code that runs after a close must not touch it; the
    // destructor takes care of fClientOP.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Клиенты"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);

    // Tool bar.
    auto *bar = new QHBoxLayout;
    // Each call appends to the tool bar, so the order of the calls is the order on screen.
    // "Закрыть" is created after the stretch and therefore stands at the right edge.
    auto button = [this, bar](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *b = new QPushButton(style()->standardIcon(icon), caption, this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    BitBtn4 = button("BitBtn4", QStringLiteral("Добавить"), QStyle::SP_FileIcon);
    BitBtn6 = button("BitBtn6", QStringLiteral("Ред-ть"), QStyle::SP_FileDialogDetailedView);
    bbDel = button("bbDel", QStringLiteral("Удалить"), QStyle::SP_TrashIcon);
    bbPodbor = button("bbPodbor", QStringLiteral("Побор объектов под клиента"), QStyle::SP_FileDialogContentsView);
    bbFind = button("bbFind", QStringLiteral("Поиск"), QStyle::SP_FileDialogInfoView);
    bar->addSpacing(16);
    bar->addWidget(new QLabel(QStringLiteral("Быстрый поиск (ID, тел.)"), this));
    ceSearch = new QLineEdit(this);
    ceSearch->setObjectName(QStringLiteral("ceSearch"));
    ceSearch->setMinimumWidth(170);
    ceSearch->setToolTip(clients::kQuickSearchHint);
    QAction *go = ceSearch->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QLineEdit::TrailingPosition);
    go->setObjectName(QStringLiteral("ceSearchButton"));
    go->setToolTip(QStringLiteral("Найти"));
    go->setEnabled(false);   // until there is something to look for
    connect(ceSearch, &QLineEdit::textChanged, go, [go](const QString &t) { go->setEnabled(!t.trimmed().isEmpty()); });
    bar->addWidget(ceSearch);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    SpeedButton2->setToolTip(QStringLiteral("Предыдущий запрос"));
    SpeedButton2->setEnabled(!ClientPreviousQuery.sql.isEmpty());   // once a quick search saved one
    bar->addWidget(SpeedButton2);
    bar->addStretch(1);
    BitBtn5 = button("BitBtn5", QStringLiteral("Закрыть"), QStyle::SP_DialogCloseButton);
    lay->addLayout(bar);

    pnlOblako = new cloud::CloudPanel(this);

    // Must come before the layout below, which places the three grids created there.
    BuildGrids();

    auto *split = new QSplitter(Qt::Vertical, this);
    auto *top = new QWidget(split);
    auto *tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(dxDBGridClient, 1);
    auto *info = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        dbTEL[i] = new QLineEdit(top);
        dbTEL[i]->setObjectName(QStringLiteral("dbTEL%1").arg(i + 1));
        dbTEL[i]->setReadOnly(true);
        // Two rows of three pairs: the fifth number (i = 4) goes to row 1, with its label in
        // column 2 and its field in column 3.
        info->addWidget(new QLabel(QStringLiteral("Тел. %1").arg(i + 1), top), i / 3, (i % 3) * 2);
        info->addWidget(dbTEL[i], i / 3, (i % 3) * 2 + 1);
    }
    dbKOMM1 = new QLabel(top);
    dbKOMM1->setObjectName(QStringLiteral("dbKOMM1"));
    dbKOMM1->setWordWrap(true);
    dbKOMM1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = dbKOMM1->font();
    bold.setBold(true);
    dbKOMM1->setFont(bold);
    // Column 6 is the first one free after the three pairs. The note spans both rows there and
    // takes all the spare width.
    info->addWidget(dbKOMM1, 0, 6, 2, 1);
    info->setColumnStretch(6, 1);
    tl->addLayout(info);
    auto *bottom = new QSplitter(Qt::Horizontal, split);
    auto *orders = new QWidget(bottom);
    auto *olay = new QVBoxLayout(orders);
    olay->setContentsMargins(0, 0, 0, 0);
    olay->addWidget(new QLabel(QStringLiteral("<b>Требования клиента к недвижимости</b>"), orders));
    olay->addWidget(dxDBGridOrder, 1);
    auto *ring = new QWidget(bottom);
    auto *rlay = new QVBoxLayout(ring);
    rlay->setContentsMargins(0, 0, 0, 0);
    rlay->addWidget(new QLabel(QStringLiteral("<b>История общения с клиентом</b>"), ring));
    rlay->addWidget(dxDBGridRing, 1);
    bottom->setStretchFactor(0, 3);
    bottom->setStretchFactor(1, 2);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    lay->addWidget(split, 1);

    // The grid's menu.
    client = new QMenu(this);
    client->setObjectName(QStringLiteral("client"));
    auto item = [this](const char *name, const QString &caption) {
        QAction *a = client->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N3 = item("N3", QStringLiteral("Открыть карточку клиента"));
    N1 = item("N1", QStringLiteral("Подбор объектов под клиента"));
    client->addSeparator();
    N2 = item("N2", QStringLiteral("Проверить телефоны"));
    N4 = item("N4", QStringLiteral("История общения с клиентом"));
    N4->setShortcut(QKeySequence(Qt::Key_F4));
    // An action that sits only in a popup menu would not answer its key reliably, so it is also
    // added to the window. This context limits F4 to the register and its children, leaving the
    // key free for other windows.
    N4->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(N4);
    N6 = item("N6", QStringLiteral("Запланировать показ/встречу"));
    client->addSeparator();
    N5 = item("N5", QStringLiteral("Добавить/Обновить в облаке"));
    N5->setShortcut(QKeySequence(Qt::Key_F5));
    N5->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(N5);
    nDelOblako = item("nDelOblako", QStringLiteral("Удалить из Облака"));

    client->setToolTipsVisible(true);

    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    connect(N3, &QAction::triggered, this, [this] { BitBtn6Click(); });
    connect(bbPodbor, &QPushButton::clicked, this, [this] { bbPodborClick(); });
    connect(N1, &QAction::triggered, this, [this] { bbPodborClick(); });
    connect(dxDBGridClient, &DataGrid::rowDoubleClicked, this, [this] { BitBtn6Click(); });
    connect(bbDel, &QPushButton::clicked, this, [this] { bbDelClick(); });
    connect(bbFind, &QPushButton::clicked, this, [this] { bbFindClick(); });
    connect(go, &QAction::triggered, this, [this] { ceSearchButtonClick(); });
    connect(ceSearch, &QLineEdit::returnPressed, this, [this] { ceSearchButtonClick(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { windowfit::CloseWindowOf(this); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(nDelOblako, &QAction::triggered, this, [this] { nDelOblakoClick(); });
    connect(N6, &QAction::triggered, this, [this] { N6Click(); });
    // The work is split in two: each step of the row shows what is already loaded, and the queries
    // wait until the row rests. Holding an arrow key through the list therefore does not query the
    // database for every client passed.
    connect(dxDBGridClient, &DataGrid::currentRowChanged, this, [this] { ShowClient(); });
    connect(dxDBGridClient, &DataGrid::currentRowRested, this, [this] { ReadClient(); });
    connect(dxDBGridClient, &DataGrid::contextMenuRequested, this, [this](const QPoint &pos) {
        // Worked out again as the menu opens, because an upload or a removal may have changed the
        // mark since the row was chosen.
        nDelOblako->setVisible(Current(QStringLiteral("oblako")).toInt() == 1);
        client->popup(pos);
    });
    nDelOblako->setVisible(false);   // offered on a client in the cloud (ClientChanged)
}

void TfClientOP::N5Click()
{
    if (!ClientChosen())
        return;
    // A repaint is enough after an upload: the cloud mark is a calculated field and not part of
    // the client query, so the list need not be read again.
    if (cloud::UploadOne(cloud::Kind::Client, CurrentId(), pnlOblako))
        dxDBGridClient->view()->viewport()->update();
}

void TfClientOP::nDelOblakoClick()
{
    if (!ClientChosen())
        return;
    // The menu hides this command for a client outside the cloud, but the check is made again here
    // so that the method can be called from anywhere.
    if (Current(QStringLiteral("oblako")).toInt() != 1) {
        RowChosen(false, cloud::kNotInCloud);
        return;
    }
    if (cloud::DeleteOne(cloud::Kind::Client, CurrentId(), pnlOblako))
        dxDBGridClient->view()->viewport()->update();
}

TfClientOP::~TfClientOP()
{
    // Clears the pointer only while it is still this window's, so a register opened in the
    // meantime keeps its own.
    if (fClientOP == this)
        fClientOP = nullptr;
}

// Creates the three models with their grids but opens none of them. The client list gets its
// statement in FormShow, the other two in ReadClient.
void TfClientOP::BuildGrids()
{
    q1 = new SqlRowsModel(this);
    // A large agency's register holds tens of thousands of clients: the list
    // reads them a block at a time as it is scrolled (a search by id reads on
    // until it finds the client), the count below it comes from the database.
    q1->setBlockRows(kGridBlockRows);
    // The field is not in the query: it is 1 when the row's id is found in the membership text and
    // 0 otherwise. The text is asked for at each evaluation, so no copy is held here that could go
    // stale.
    q1->setCalcFields({QStringLiteral("oblako")}, [](const SqlRowsModel &m, int row, int) -> QVariant {
        return cloud::IsMember(cloud::Membership().Text(), m.value(row, QStringLiteral("ID")).toLongLong()) ? 1 : 0;
    });
    dxDBGridClient = new DataGrid(this);
    dxDBGridClient->setObjectName(QStringLiteral("dxDBGridClient"));
    QList<GridColumn> cols;
    GridColumn c = col("dxDBGridClientID", "ID", QStringLiteral("ID"), 45);
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGridClientFIO", "FIO", QStringLiteral("Имя"), 200);
    c.bold = true;
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    cols << c;
    cols << col("dxDBGridClientGOROD", "GOROD", QStringLiteral("Город"), 90);
    c = col("dxDBGridClientGRUPPA", "GRUPPA", QStringLiteral("Группа"), 80);
    c.color = QColor(0, 128, 0);
    cols << c;
    c = col("dxDBGridClientDATEINP", "DATEINP", QStringLiteral("Дата +"), 88);
    c.format = GridColumn::Format::Date;
    cols << c;
    c = col("dxDBGridClientDATEEND", "DATEEND", QStringLiteral("Дата -"), 88);
    c.format = GridColumn::Format::Date;
    cols << c;
    cols << col("dxDBGridClientSRC", "SRC", QStringLiteral("Источник"), 90);
    cols << col("dxDBGridClientSTATUS", "STATUS", QStringLiteral("Статус"), 125);
    c = col("dxDBGridClientoblako", "oblako", QStringLiteral("Облако"), 50);
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGridClientKOL_ORDER", "KOL_ORDER", QStringLiteral("Т"), 30, 1);
    c.align = Qt::AlignCenter;
    c.color = Qt::gray;
    cols << c;
    c = col("dxDBGridClientKOL_BASKET", "KOL_BASKET", QStringLiteral("К"), 30, 1);
    c.align = Qt::AlignCenter;
    c.color = QColor(128, 0, 0);
    c.bold = true;
    cols << c;
    const char *checks[][3] = {{"dxDBGridClientZAKAZCHIK", "ZAKAZCHIK", "Заказчик"},
                               {"dxDBGridClientHOZYAIN", "HOZYAIN", "Хозяин"},
                               {"dxDBGridClientPOSREDNIK", "POSREDNIK", "Посредник"},
                               {"dxDBGridClientARC", "ARC", "Архив"}};
    for (const auto &k : checks) {
        // The caption is Cyrillic in a plain literal and must be decoded as UTF-8; the two names
        // are plain ASCII and go through col as Latin-1.
        c = col(k[0], k[1], QString::fromUtf8(k[2]), 72, 2);
        c.align = Qt::AlignCenter;
        cols << c;
    }
    c = col("dxDBGridClientT0", "T0", QStringLiteral("Тип"), 40, 3);
    c.bold = true;
    cols << c;
    cols << col("dxDBGridClientT1", "T1", QStringLiteral("Район"), 110, 3);
    c = col("dxDBGridClientT2", "T2", QStringLiteral("Цена"), 70, 3);
    c.format = GridColumn::Format::Number;
    c.align = Qt::AlignRight | Qt::AlignVCenter;
    cols << c;
    cols << col("dxDBGridClientT3", "T3", QStringLiteral("Валюта"), 55, 3);
    cols << col("dxDBGridClientUSERLOGIN", "USERLOGIN", QStringLiteral("Автор"), 70, 4);
    dxDBGridClient->setColumns(cols);
    dxDBGridClient->setBands({QStringLiteral("Клиент"), QStringLiteral("Т/К"), QStringLiteral("Тип клиента"),
                              QStringLiteral("Требования  кратко"), QStringLiteral("Автор")});
    dxDBGridClient->setModel(q1);
    // Called for each cell. The flag and cloud columns show a picture in place of their 0 or 1, so
    // their text is hidden even when there is no icon.
    dxDBGridClient->setCellStyler([this](int row, const GridColumn &column, CellStyle &s) {
        const QString &f = column.field;
        if (f == QLatin1String("ZAKAZCHIK") || f == QLatin1String("HOZYAIN") || f == QLatin1String("POSREDNIK")
            || f == QLatin1String("ARC")) {
            s.icon = checkIcon(q1->value(row, f).toInt() == 1);
            s.hideText = true;
        } else if (f == QLatin1String("oblako")) {
            if (q1->value(row, f).toInt() == 1)
                s.icon = cloudIcon();
            s.hideText = true;
        } else if (f == QLatin1String("ID")) {
            s.background = QColor(0xC0, 0xC0, 0xC0);
        } else if (f == QLatin1String("DATEEND")) {
            // Compared with today's date at each styling, so the colours move on with the calendar
            // without a new query. The colour numbers are in blue-green-red order: 0x0000FF is red
            // and 0x00FFFF yellow.
            switch (clients::DeadlineFor(QDate::currentDate(), q1->value(row, f).toDateTime())) {
            case clients::Deadline::Red: s.background = ColorFromBgr(0x0000FF); break;
            case clients::Deadline::Green: s.background = ColorFromBgr(0x008000); break;
            case clients::Deadline::Yellow: s.background = ColorFromBgr(0x00FFFF); break;
            case clients::Deadline::Plain: break;
            }
        }
        // Comes last on purpose: the archive colour replaces the grey of the ID column and the
        // deadline colours, so an archived client looks the same across the row.
        if (q1->value(row, QStringLiteral("ARC")).toInt() == 1)
            s.background = ColorFromBgr(0xCCDDCD);
    });

    qClientORDER = new SqlRowsModel(this);
    // Read again for each row the agent stops at.
    qClientORDER->setKeepPrepared(true);
    dxDBGridOrder = new DataGrid(this);
    dxDBGridOrder->setObjectName(QStringLiteral("dxDBGridOrder"));
    QList<GridColumn> oc;
    c = col("dxDBGridOrderDATEINP", "DATEINP", QStringLiteral("Дата+"), 85);
    c.format = GridColumn::Format::Date;
    oc << c;
    c = col("dxDBGridOrderAR_PR", "AR_PR", QStringLiteral("Операция"), 70);
    c.color = QColor(128, 0, 128);
    c.bold = true;
    oc << c;
    c = col("dxDBGridOrderPL", "PL", QStringLiteral("Тип"), 40);
    c.bold = true;
    oc << c;
    oc << col("dxDBGridOrderKOMNAT", "KOMNAT", QStringLiteral("Комнат"), 55);
    oc << col("dxDBGridOrderGOROD", "GOROD", QStringLiteral("Город"), 80);
    c = col("dxDBGridOrderRAYON", "RAYON", QStringLiteral("Район"), 100);
    c.bold = true;
    oc << c;
    c = col("dxDBGridOrderCENA2", "CENA2", QStringLiteral("Цена по"), 70);
    c.format = GridColumn::Format::Number;
    c.align = Qt::AlignRight | Qt::AlignVCenter;
    c.color = ColorFromBgr(0xF07800);
    c.bold = true;
    oc << c;
    c = col("dxDBGridOrderVALUTA", "VALUTA", QStringLiteral("Валюта"), 55);
    c.color = ColorFromBgr(0xF07800);
    c.bold = true;
    oc << c;
    oc << col("dxDBGridOrderSTREET", "STREET", QStringLiteral("Улица"), 90);
    oc << col("dxDBGridOrderSUCH2", "SUCH2", QStringLiteral("S уч. по"), 60);
    oc << col("dxDBGridOrderS2", "S2", QStringLiteral("S2 объекта"), 75);
    dxDBGridOrder->setColumns(oc);
    dxDBGridOrder->setBands({QStringLiteral("Требования")});
    dxDBGridOrder->setBandStyle(ColorFromBgr(0xFF8000), Qt::yellow, true);
    dxDBGridOrder->setModel(qClientORDER);
    dxDBGridOrder->setFooterVisible(false);

    qRing = new SqlRowsModel(this);
    // Read again for each row the agent stops at.
    qRing->setKeepPrepared(true);
    dxDBGridRing = new DataGrid(this);
    dxDBGridRing->setObjectName(QStringLiteral("dxDBGridRing"));
    QList<GridColumn> rc;
    c = col("dxDBGridRingDATEINP", "DATEINP", QStringLiteral("Дата"), 125);
    c.format = GridColumn::Format::DateTime;
    rc << c;
    c = col("dxDBGridRingKOMM", "KOMM", QStringLiteral("Содержание телефонного  разговора"), 260);
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    rc << c;
    rc << col("dxDBGridRingFIO", "FIO", QStringLiteral("Контакт"), 100);
    for (const char *hidden : {"ID", "TEL1", "TEL2", "TEL3", "TEL4", "RERING", "IDMSG"}) {
        c = col(hidden, hidden, QString::fromLatin1(hidden), 40);
        // The loop passes the bare field name, so the prefix is added afterwards: "TEL1" becomes
        // "dxDBGridRingTEL1", in line with the visible columns.
        c.name = QStringLiteral("dxDBGridRing") + c.name;
        c.visible = false;
        rc << c;
    }
    dxDBGridRing->setColumns(rc);
    dxDBGridRing->setBands({QStringLiteral("История общения с клиентом")});
    dxDBGridRing->setModel(qRing);
    dxDBGridRing->setSortMarks({}, {QStringLiteral("DATEINP")});
}

// Relies on ProgramPath ending with a separator, as the folder name is simply appended.
QString TfClientOP::GridIniFile() const
{
    return ProgramPath + QStringLiteral("IniFiles/") + kFormName + QStringLiteral(".ini");
}

void TfClientOP::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A window gets a show event each time it is shown again, but the list must be opened only
    // once. The flag is set before the call, because an error message inside FormShow lets other
    // events run.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfClientOP::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TfClientOP::FormShow()
{
    // Used only when no primary screen is reported. With this size the window becomes 1280 - 60 =
    // 1220 wide and 1024 - 180 = 844 high; below 400 x 300 it does not go.
    QRect screen(0, 0, 1280, 1024);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->availableGeometry();
    // Inside an MDI area the sub-window is the frame that has to be sized; standing alone, the
    // register sizes itself.
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    frame->setGeometry(0, 0, qMax(400, screen.width() - 60), qMax(300, screen.height() - 180));

    const QString ini = GridIniFile();
    // On the first run there is no layout to load: the file is created and the grid keeps the
    // widths from BuildGrids.
    if (!QFileInfo::exists(ini))
        MakeSettingsFile(ini, QByteArray(), ApplicationTitle);
    else
        dxDBGridClient->loadLayout(ini, kGridSection);
    // Set after loading, so a saved layout cannot hide or resize the ID column.
    dxDBGridClient->setColumnVisible(QStringLiteral("dxDBGridClientID"), true);
    dxDBGridClient->setColumnWidth(QStringLiteral("dxDBGridClientID"), 45);

    OpenList(clients::DefaultClientList());
    // Decided once, when the window opens. bbDelClick relies on the state of the button and does
    // not ask for the constant again.
    bbDel->setEnabled(clients::ClientDeleteAllowed(GetConst(18), HoldsLocalDatabase()));
    if (!bbDel->isEnabled())
        bbDel->setToolTip(QStringLiteral("Удаление клиентов запрещено на этом рабочем месте (константа 18)"));
}

void TfClientOP::FormClose()
{
    if (m_closed)
        return;
    // Set before the save, so that a second close event arriving during an error message does not
    // save again.
    m_closed = true;
    // The layout of the window shown; a save that cannot be made is said.
    if (!m_shown)
        return;
    IniFile ini(GridIniFile());
    dxDBGridClient->saveLayout(ini, kGridSection);
    SaveSettings(ini, ApplicationTitle);
}

void TfClientOP::OpenList(const clients::Statement &st)
{
    try {
        // Built from the same SQL as the list, so the footer counts the rows of this list and not
        // of the one before.
        q1->setCountStatement(clients::ClientListCount(st.sql));
        q1->open(dm1->inData, st.sql, st.values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // Choose the first client if the grid has no current row, since the commands and the lower
    // panes work on the current one. After a failed open this and the next step still run, so the
    // panes match whatever the model now holds.
    if (q1->rowCount() > 0 && dxDBGridClient->currentRow() < 0)
        dxDBGridClient->setCurrentRow(0);
    ClientChanged();
}

void TfClientOP::RefreshAndLocate(qint64 id)
{
    try {
        // An empty statement means the list was never opened, so there is nothing to repeat and
        // the default list is read.
        if (q1->sql().isEmpty()) {
            const QString sql = clients::DefaultClientList().sql;
            q1->setCountStatement(clients::ClientListCount(sql));
            q1->open(dm1->inData, sql);
        } else
            q1->reopen();
    } catch (const DbError &e) {
        ShowError(e);
    }
    // The id may be missing because the client was deleted or does not match the current search;
    // then the first row is taken.
    if (!dxDBGridClient->locate(QStringLiteral("ID"), id) && q1->rowCount() > 0)
        dxDBGridClient->setCurrentRow(0);
    ClientChanged();
}

void TfClientOP::ReopenKeepPosition()
{
    try {
        dxDBGridClient->reopenKeepPosition();
    } catch (const DbError &e) {
        ShowError(e);
    }
    ClientChanged();
}

namespace clients {
void RegisterChanged()
{
    // Nothing needs doing without an open register, because it reads the list afresh when it
    // opens.
    if (fClientOP)
        fClientOP->ReopenKeepPosition();
}
} // namespace clients

qint64 TfClientOP::CurrentId() const
{
    return dxDBGridClient->currentValue(QStringLiteral("ID")).toLongLong();
}

bool TfClientOP::ClientChosen() const
{
    // The callers simply return on false; kChooseClient is the text handed over for a missing
    // choice.
    return RowChosen(*q1, CurrentId() > 0, kChooseClient);
}

QVariant TfClientOP::Current(const QString &field) const
{
    return dxDBGridClient->currentValue(field);
}

// Returns exactly count entries and keeps the empty ones, so position 0 is always TEL1 and the
// numbers land in the matching fields of the window they are passed to. The columns go up to TEL6.
QStringList TfClientOP::CurrentPhones(int count) const
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << Current(QStringLiteral("TEL%1").arg(i)).toString().trimmed();
    return out;
}

void TfClientOP::ClientChanged()
{
    // The order matters: ShowClient closes the requirements and the history, and ReadClient opens
    // them again. The other way round both panes would end up empty.
    ShowClient();
    ReadClient();
}

// Uses only values of the row itself and starts no query of its own, so it can run at each step
// through the list.
void TfClientOP::ShowClient()
{
    const int row = dxDBGridClient->currentRow();
    for (int i = 0; i < 6; ++i)
        dbTEL[i]->setText(row < 0 ? QString() : Current(QStringLiteral("TEL%1").arg(i + 1)).toString());
    dbKOMM1->setText(row < 0 ? QString() : Current(QStringLiteral("KOMM1")).toString());
    nDelOblako->setVisible(row >= 0 && Current(QStringLiteral("oblako")).toInt() == 1);
    // What was read for the row before is another client's now.
    qClientORDER->close();
    qRing->close();
}

void TfClientOP::ReadClient()
{
    const int row = dxDBGridClient->currentRow();
    const qint64 id = row < 0 ? 0 : CurrentId();
    // Remembers which row the queries are made for; it is compared again at the end.
    const quint64 serial = dxDBGridClient->rowSerial();
    try {
        qClientORDER->close();
        // Without a client the requirements stay closed from the line above.
        if (id > 0) {
            const clients::Statement st = clients::RequirementsOf(id);
            qClientORDER->open(dm1->inData, st.sql, st.values);
        }
        // The history is looked up by the client's first four numbers and not by the id, so a
        // change of phone changes what is found. Without a row an empty list of numbers is passed.
        const clients::Statement h = clients::HistoryOf(row < 0 ? QStringList() : CurrentPhones(4));
        qRing->open(dm1->inData, h.sql, h.values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // While a failure is said, other events run (a re-read of the list may
    // move the row): another client's panes stay empty.
    if (dxDBGridClient->rowSerial() != serial) {
        qClientORDER->close();
        qRing->close();
    }
}

void TfClientOP::BitBtn4Click()
{
    // Id 0 asks for a new client. The result is not needed, since the card itself re-reads the
    // register on the saved client when it finds this tag.
    clients::OpenClientCard(this, 0, kFormName);
}


void TfClientOP::BitBtn6Click()
{
    if (ClientChosen())
        clients::OpenClientCard(this, CurrentId(), kFormName);
}

void TfClientOP::bbDelClick()
{
    if (!bbDel->isEnabled() || !ClientChosen())
        return;
    // Taken before the question, so the client deleted is the one the question was asked about
    // even if the row moves meanwhile.
    const qint64 id = CurrentId();
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"), QStringLiteral("Вы точно хотите удалить запись?"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The client after it (itself when it is the last: then the first row).
    const int row = dxDBGridClient->currentRow();
    // Rows are read in blocks: with 200 read and the cursor on index 199, row 200 may exist
    // without being known yet, and the client would wrongly count as the last.
    if (row + 1 >= q1->rowCount())
        q1->fetchRows(1);   // the next client may not be read yet
    const qint64 next = row + 1 < q1->rowCount() ? q1->value(row + 1, QStringLiteral("ID")).toLongLong() : id;
    try {
        dm1->IBTransaction.StartTransaction();
        clients::DeleteClient(dm1->qTemp, id);
        // Commits the delete but keeps the transaction context open for further work.
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &e) {
        // Rolled back before the message, so the transaction does not stay open while the message
        // waits for an answer. The list is left as it was.
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    RefreshAndLocate(next);
}

void TfClientOP::bbPodborClick()
{
    if (ClientChosen())
        clients::OpenMatching(this, CurrentId());
}

void TfClientOP::bbFindClick()
{
    auto *s = new TfClientSearch(this);
    fClientSearch = s;
    if (seams::execDialog(s) == QDialog::Accepted) {
        // The old list is closed first, so its rows do not pass for the search result if the new
        // statement fails.
        q1->close();
        // The statement is taken while the search window still exists. This search does not fill
        // ClientPreviousQuery; only the quick search does.
        OpenList(s->Statement());
    }
    delete s;
}

void TfClientOP::ceSearchButtonClick()
{
    const clients::QuickSearch qs = clients::QuickSearchStatement(ceSearch->text());
    if (!qs.error.isEmpty()) {
        seams::message(seams::BoxKind::Info, windowTitle(), qs.error);
        return;
    }
    // No error and no SQL means there is nothing to look for, so the list stays.
    if (qs.statement.sql.isEmpty())
        return;
    // Saved before OpenList replaces the statement in the model. After two quick searches in a row
    // the previous query is the first search, not the list before it.
    ClientPreviousQuery = {q1->sql(), q1->values()};
    SpeedButton2->setEnabled(true);
    OpenList(qs.statement);
}

void TfClientOP::SpeedButton2Click()
{
    if (ClientPreviousQuery.sql.isEmpty())
        return;
    const qint64 id = CurrentId();
    // The saved query is not exchanged for the current one, so pressing the button again brings
    // back the same list.
    OpenList(ClientPreviousQuery);
    // OpenList has already filled the panes for the row it chose; when the earlier client is found
    // in the restored list, they are filled again for that client.
    if (id > 0 && dxDBGridClient->locate(QStringLiteral("ID"), id))
        ClientChanged();
}

void TfClientOP::N2Click()
{
    if (!ClientChosen())
        return;
    // Four numbers, because the phone check has four fields; TEL5 and TEL6 are not passed on.
    clients::CheckPhones(this, CurrentPhones(4));
}

void TfClientOP::N4Click()
{
    if (!ClientChosen())
        return;
    clients::ShowCallHistory(this, CurrentId(), CurrentPhones(4));
}

void TfClientOP::N6Click()
{
    if (!ClientChosen())
        return;
    // The register knows a client but no object, so 0 is passed in the last place.
    clients::PlanShowing(this, kFormName, CurrentId(), 0);
}
