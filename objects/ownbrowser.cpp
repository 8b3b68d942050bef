/*
 * Shows the agent's own sale or rent objects in a child window: one class builds the toolbar,
 * list, detail pane and legend for both kinds, and two small subclasses give it its name and
 * title. Views, searches and filters end in Open, which rereads the limit and photo folders,
 * stores the statement, fills q2 and then updates the counter. A change of row fills the pane in
 * two steps, ShowRow from the row itself and ReadRow from the database. CalcField and StyleCell
 * supply calculated cells and colours from sets that Open has prepared. FormShow runs once after
 * the name and title are set, and FormClose saves the layouts once.
 */
#include "objects/ownbrowser.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/adwindows.h"
#include "objects/cardparts.h"
#include "objects/owncards.h"
#include "objects/ownsearchdlg.h"
#include "platform/colors.h"
#include "platform/controls.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"
#include "platform/ibreader.h"
#include "platform/seams.h"
#include "sharing/cloudupload.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScreen>
#include <QSplitter>
#include <QSqlQuery>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

// The open windows, null while one is closed. FormClose resets the pointer of its window, because
// the widget deletes itself on closing; CreateExtraWindow takes null as the sign to build a new
// one.
TfProdazhaOP *fProdazhaOP = nullptr;
TfProdazhaOP *fProdazhaOP1 = nullptr;
TfProdazhaOP *fProdazhaOP2 = nullptr;
TfProdazhaOP *fProdazhaOP3 = nullptr;
TfArendaOP *fArendaOP = nullptr;

using ownquery::Kind;
using ownquery::Statement;

namespace {

// The statement shown before the last quick search, at 0 for sale and 1 for rent. It is shared by
// the windows of a kind: a search in one sale window changes what the back button opens in
// another.
Statement g_previous[2];

const QString kDeleteForbidden =
    QStringLiteral("Удалять объекты можно только на компьютере, где хранится база данных (константа 18)");
// Kept apart from the statement because an empty Statement is a valid query (UpdateCounter takes
// an empty condition without filters as the whole table) and so cannot mean that nothing was
// saved.
bool g_hasPrevious[2] = {false, false};

// The colours of the legend and of the rows (0xBBGGRR).
constexpr int kSold = 0x757575, kNoAnswer = 0x808040, kBusy = 0xFF53FF, kPostponed = 0x00B3B3,
              kIntermediary = 0xA7A7A7, kExclusive = 0x66B3FF, kPartner = 0xFF9DCE, kReady = 0x5FBE3A,
              kDeposit = 0x31F906, kArchived = 0xCCDDCD, kFree = 0x14FB09, kFreeSoon = 0xFAE603, kLet = 0x3737FF;

// One row of the column tables below. The defaults allow short rows: {"GOROD", "Город", 90} is a
// visible, plain, left-aligned text column.
struct Col {
    const char *field;
    const char *caption;
    int width;
    bool visible = true;
    bool bold = false;
    // A colour as 0xBBGGRR; a negative value leaves the grid's own colour in place (see
    // BuildColumns).
    int color = -1;
    int bg = -1;
    GridColumn::Format format = GridColumn::Format::Text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

constexpr auto C = Qt::AlignCenter;
constexpr auto L = Qt::AlignLeft | Qt::AlignVCenter;
constexpr auto R = Qt::AlignRight | Qt::AlignVCenter;
using F = GridColumn::Format;

// The order of these rows is also the order of m_fields, which turns a header section back into a
// field name. A field must come from the list's query or from calcNames, with the same spelling.
const QList<Col> kSaleColumns = {
    {"ID", "ID", 56, true, false, -1, 0xE4E4E4, F::Text, C},
    {"KOMNAT", "Комн.", 62, true, true, -1, -1, F::Text, C},
    {"PLANIROVKA", "Тип", 56, true, true, -1, -1, F::Text, C},
    {"GOROD", "Город", 90},
    {"RAYON", "Район", 110, true, true},
    {"ULICA", "Улица", 150},
    {"DOM", "№ дома", 56},
    {"CENA", "Стоимость", 84, true, true, 0xD76B00, -1, F::Number, R},
    {"VALUTA", "Вал.", 40, true, true, 0xD76B00},
    {"ETAZH", "Этаж", 44, true, false, -1, -1, F::Text, C},
    {"ETAZHNOST", "Эт-сть", 50, true, false, -1, -1, F::Text, C},
    {"MATERIAL_DOMA", "Тип дома", 70},
    {"TEL", "Расп.комн.", 76},
    {"SANUZEL", "Санузел", 64},
    {"S1", "S общ.", 54},
    {"S2", "S жил.", 54},
    {"S3", "S кух.", 54},
    {"ZHK", "ЖК", 80},
    {"UCHASTOK", "Участок", 60},
    {"D04", "назн. уч.", 80},
    {"STATUS", "Статус", 100},
    {"DATEINP", "Дата +", 92, true, false, -1, -1, F::Date},
    {"CB_OBJ", "Клиентов", 64, true, true, 0x000080, 0xF3F3F3, F::Text, C},
    {"DATE_RING", "Дата звонка", 86, true, false, -1, -1, F::Date},
    {"TEL1", "Телефон 1", 96, true, true},
    {"TEL2", "Телефон 2", 90},
    {"TEL3", "Телефон 3", 90},
    {"KONTAKT", "Контакт", 100, false},
    {"isfoto", "Фото", 40, true, false, -1, -1, F::Text, C},
    {"PhotoPC", "Фото ПК", 58, true, false, -1, -1, F::Text, C},
    {"ISTRANSFER", "Получен", 60, true, false, -1, -1, F::Text, C},
    {"INTERES", "Интерес", 60, false},
    {"SNUMID", "SNUMID", 64, true, false, 0x808000},
    {"LINK", "Ссылка", 120},
    {"P00", "P00", 80, false},
    {"ARC", "Архив", 48, true, false, -1, -1, F::Text, C},
    {"oblako", "Облако", 54, true, false, -1, -1, F::Text, C},
    {"D01", "Состояние", 86},
    {"USERLOGIN", "Автор", 70},
};

// Unlike the sale table, this one has type_ar and osmotr, which are calculated for rent alone, and
// no CB_OBJ, since basket counts are read for the sale list.
const QList<Col> kRentColumns = {
    {"ID", "ID", 56, true, false, -1, 0xE4E4E4, F::Text, C},
    {"type_ar", "Вид", 36, true, false, -1, -1, F::Text, C},
    {"KOMNAT", "Комнатность", 104, true, true, -1, -1, F::Text, C},
    {"PLANIROVKA", "Тип", 56, true, true, -1, -1, F::Text, C},
    {"GOROD", "Город", 90},
    {"RAYON", "Район", 110, true, true},
    {"ULICA", "Улица", 150},
    {"DOM", "№ дома", 56, false},
    {"CENA", "Стоимость", 84, true, true, 0xD76B00, -1, F::Number, R},
    {"VALUTA", "Вал.", 40, true, true, 0xD76B00},
    {"ETAZH", "Этаж", 44, true, false, -1, -1, F::Text, C},
    {"ETAZHNOST", "Эт-сть", 50, true, false, -1, -1, F::Text, C},
    {"S", "S общ.", 54},
    {"STATUS", "Статус", 100},
    {"TEL1", "Телефон 1", 96, true, true},
    {"DATE_RING", "Дата прозвона", 100, true, false, -1, -1, F::Date},
    {"DATEINP", "Дата +", 92, true, false, -1, -1, F::Date},
    {"isfoto", "Фото", 40, true, false, -1, -1, F::Text, C},
    {"PhotoPC", "Фото ПК", 58, true, false, -1, -1, F::Text, C},
    {"SOST", "Состояние", 80},
    {"osmotr", "Осмотр", 56, true, false, -1, -1, F::Text, C},
    {"DATE_SVOB", "Свободен с", 84, true, false, -1, -1, F::Date},
    {"oblako", "Облако", 54, true, false, -1, -1, F::Text, C},
    {"DLYAKOGO", "Для кого", 90},
    {"INTERES", "Интерес", 60, false},
    {"USERLOGIN", "Автор", 70},
};

// The sale list's CB_OBJ comes last: a count read apart (ReadBasketCounts).
QStringList calcNames(Kind k)
{
    // The position in this list is the index CalcField receives, so the order here and the cases
    // there must change together. Index 4 means CB_OBJ for sale and osmotr for rent.
    if (k == Kind::Sale)
        return {QStringLiteral("isfoto"), QStringLiteral("PhotoPC"), QStringLiteral("ISTRANSFER"), QStringLiteral("oblako"),
                QStringLiteral("CB_OBJ")};
    return {QStringLiteral("isfoto"), QStringLiteral("PhotoPC"), QStringLiteral("ISTRANSFER"), QStringLiteral("oblako"),
            QStringLiteral("osmotr"), QStringLiteral("type_ar")};
}

QIcon stdIcon(QStyle::StandardPixmap p)
{
    return QApplication::style()->standardIcon(p);
}

// A coloured label for the legend under the list. The palette's Window colour shows only because
// autoFillBackground is on; without it the label would let its parent's background through.
QLabel *legend(const QString &name, const QString &text, int bgr, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAutoFillBackground(true);
    l->setMargin(2);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, ColorFromBgr(bgr));
    l->setPalette(p);
    return l;
}

} // namespace

// Returns the stored statement itself, so a caller can overwrite it. Writing does not set the
// matching flag: ceSearchButtonClick has to set both.
Statement &PreviousQuery(Kind kind)
{
    return g_previous[kind == Kind::Sale ? 0 : 1];
}

bool HasPreviousQuery(Kind kind)
{
    return g_hasPrevious[kind == Kind::Sale ? 0 : 1];
}

// Statement and flag are reset together: with a flag left set, the back button would open an empty
// statement, that is, the whole list.
void ClearPreviousQueries()
{
    g_previous[0] = g_previous[1] = {};
    g_hasPrevious[0] = g_hasPrevious[1] = false;
}

// --- the engine ------------------------------------------------------------------------------

TOwnBrowser::TOwnBrowser(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    const bool sale = kind == Kind::Sale;
    // Closing destroys the widget, so nothing may use a browser pointer after close(). The
    // destructor and closeEvent both call FormClose for this reason.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);

    // Top panel.
    auto *top = new QWidget(this);
    top->setAutoFillBackground(true);
    QPalette tp = top->palette();
    tp.setColor(QPalette::Window, ColorFromBgr(sale ? 0xA7ABF5 : 0xCDFDC1));
    top->setPalette(tp);
    auto *tl = new QHBoxLayout(top);
    BitBtn4 = new QPushButton(QStringLiteral("Поиск"), top);
    RxSpeedButton1 = new QToolButton(top);
    RxSpeedButton1->setText(QStringLiteral("Показать"));
    RxSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    PopupMenu1 = new QMenu(RxSpeedButton1);
    // Each view's item carries the name of its handler, and RunView turns that name into a
    // statement. The lambda copies the name, as it runs long after this loop has ended.
    for (const ownquery::View &v : ownquery::Views(kind)) {
        const QString h = QString::fromLatin1(v.handler);
        QAction *a = PopupMenu1->addAction(QString::fromUtf8(v.caption), this, [this, h] { RunView(h); });
        a->setObjectName(h);
    }
    if (sale) {
        PopupMenu1->addSeparator();
        PopupMenu1->addAction(QStringLiteral("Обновить данные"), this, &TOwnBrowser::N25Click)->setObjectName(
            QStringLiteral("N25Click"));
    }
    RxSpeedButton1->setMenu(PopupMenu1);
    BitBtn1 = new QPushButton(QStringLiteral("Добавить"), top);
    BitBtn2 = new QPushButton(QStringLiteral("Ред-ть"), top);
    RxSpeedButton2 = new QToolButton(top);
    RxSpeedButton2->setText(QStringLiteral("На печать"));
    RxSpeedButton2->setPopupMode(QToolButton::InstantPopup);
    PopupMenu2 = new QMenu(RxSpeedButton2);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    RxSpeedButton2->setMenu(PopupMenu2);
    auto *searchLabel = new QLabel(QStringLiteral("Быстрый поиск (ID, тел.)"), top);
    ceSearch = new QLineEdit(top);
    ceSearch->setObjectName(QStringLiteral("ceSearch"));
    ceSearch->setMaxLength(200);
    ceSearch->setMinimumWidth(150);
    ceSearchButton = new QToolButton(top);
    ceSearchButton->setObjectName(QStringLiteral("ceSearchButton"));
    ceSearchButton->setIcon(stdIcon(QStyle::SP_FileDialogContentsView));
    ceSearchButton->setToolTip(QStringLiteral("Найти"));
    ceSearchButton->setEnabled(false);   // until there is something to look for
    SpeedButton2 = new QToolButton(top);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIcon(stdIcon(QStyle::SP_ArrowBack));
    SpeedButton2->setToolTip(QStringLiteral("Предыдущий запрос"));
    RxSpeedButton3 = new QToolButton(top);
    RxSpeedButton3->setText(QStringLiteral("Утилиты"));
    RxSpeedButton3->setPopupMode(QToolButton::InstantPopup);
    PopupMenu4 = new QMenu(RxSpeedButton3);
    miDel = PopupMenu4->addAction(QStringLiteral("Удалить выделенные объекты"), this, &TOwnBrowser::miDelClick);
    miDel->setObjectName(QStringLiteral("miDel"));
    PopupMenu4->addAction(sale ? QStringLiteral("Передать выделенные  объекты в Продажа (облако)")
                               : QStringLiteral("Передать выделенные объекты в  Аренда (облако)"),
                          this, &TOwnBrowser::N32Click);
    if (sale) {
        XLMYandex1 = PopupMenu4->addAction(QStringLiteral("Экспорт в XML формат"), this, &TOwnBrowser::XLMYandex1Click);
        XLMYandex1->setObjectName(QStringLiteral("XLMYandex1"));
        PopupMenu4->addSeparator();
        // The object names of the three window items, in the order of their numbers.
        // CreateExtraWindow holds the same list and finds an item by it, so the two must stay
        // alike.
        const char *names[] = {"N33", "N210", "N34"};
        for (int n = 1; n <= 3; ++n) {
            QAction *a = PopupMenu4->addAction(QStringLiteral("Создать окно \"Продажа №%1\"").arg(n), this,
                                               [n] { TfProdazhaOP::CreateExtraWindow(n); });
            a->setObjectName(QString::fromLatin1(names[n - 1]));
        }
    }
    RxSpeedButton3->setMenu(PopupMenu4);
    BitBtn5 = new QPushButton(QStringLiteral("Закрыть"), top);
    for (QWidget *w : std::initializer_list<QWidget *>{BitBtn4, RxSpeedButton1, BitBtn1, BitBtn2, RxSpeedButton2})
        tl->addWidget(w);
    tl->addSpacing(16);
    tl->addWidget(searchLabel);
    tl->addWidget(ceSearch);
    tl->addWidget(ceSearchButton);
    tl->addWidget(SpeedButton2);
    tl->addStretch(1);
    tl->addWidget(RxSpeedButton3);
    tl->addWidget(BitBtn5);
    lay->addWidget(top);

    // The list.
    q2 = new SqlRowsModel(this);
    // The model asks for a calculated field by its position in calcNames, and the value is worked
    // out at that moment from the row and the sets read by Open.
    q2->setCalcFields(calcNames(kind), [this](const SqlRowsModel &, int row, int i) { return CalcField(row, i); });
    // The next result may have its fields at other positions, so the positions cached by FieldIx
    // are dropped before the model resets.
    connect(q2, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_ixValid = false; });
    if (kind == Kind::Sale)
        q2->setRowsReadHandler([this] {
            // Basket counts belong to one reading of the rows. Forgotten here, they are read again
            // in batches when the cells next ask for them.
            m_basket.clear();
            m_basketRead.clear();
        });
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    BuildColumns();
    dxDBGrid1->setModel(q2);
    dxDBGrid1->setBands({sale ? QStringLiteral("Мои объекты - ПРОДАЖА") : QStringLiteral("Мои объекты - АРЕНДА")});
    // Several rows can be marked with Ctrl or Shift; SelectedRows hands them to the commands that
    // work on a selection.
    dxDBGrid1->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) { StyleCell(row, c, s); });

    // Under the list.
    auto *bottom = new QWidget(this);
    auto *bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    auto *info = new QGridLayout;
    lKontakt = new QLabel(bottom);
    lKontakt->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    dt1 = new QLineEdit(bottom);
    dt2 = new QLineEdit(bottom);
    dt3 = new QLineEdit(bottom);
    eStatus = new QLineEdit(bottom);
    eStatus->setStyleSheet(QStringLiteral("color: red; background: %1;").arg(ColorFromBgr(0x80FF80).name()));
    eSrc = new QLineEdit(bottom);
    eSrc->setStyleSheet(QStringLiteral("background: %1;").arg(ColorFromBgr(0xFFFF80).name()));
    mKomm = new QPlainTextEdit(bottom);
    mKomm->setStyleSheet(QStringLiteral("background: %1;").arg(ColorFromBgr(0xDFFFFF).name()));
    for (QLineEdit *e : {dt1, dt2, dt3, eStatus, eSrc})
        e->setReadOnly(true);
    mKomm->setReadOnly(true);
    info->addWidget(lKontakt, 0, 0, 1, 3);
    info->addWidget(dt1, 1, 0);
    info->addWidget(dt2, 1, 1);
    info->addWidget(dt3, 1, 2);
    info->addWidget(eStatus, 2, 0, 1, 2);
    info->addWidget(eSrc, 2, 2);
    info->addWidget(mKomm, 0, 3, 3, 1);
    info->setColumnStretch(3, 1);
    bl->addLayout(info, 3);
    pcInfo = new QTabWidget(bottom);
    qRing = new SqlRowsModel(this);
    // Read again for each row the agent stops at.
    qRing->setKeepPrepared(true);
    m_sourceAd = new SqlRowsModel(this);
    m_sourceAd->setKeepPrepared(true);
    // Newest first, ordered here: the statement finds the few calls of the
    // numbers through their indexes instead of walking every call by date.
    qRing->setSortFields({{QStringLiteral("DATEINP"), true}});
    dxDBGridRing = new DataGrid(pcInfo);
    dxDBGridRing->setObjectName(QStringLiteral("dxDBGridRing"));
    GridColumn rd = MakeColumn(QStringLiteral("colRingDate"), QStringLiteral("DATEINP"), QStringLiteral("Дата +"), 110);
    rd.format = GridColumn::Format::DateTime;
    GridColumn rk = MakeColumn(QStringLiteral("colRingKomm"), QStringLiteral("KOMM"), QStringLiteral("Содержание телефонного  разговора"), 320);
    dxDBGridRing->setColumns({rd, rk});
    dxDBGridRing->setModel(qRing);
    dxDBGridRing->setFooterVisible(false);
    // The mark shows DATEINP as descending, to match the sort order given to qRing above.
    dxDBGridRing->setSortMarks({}, {QStringLiteral("DATEINP")});
    pcInfo->addTab(dxDBGridRing, QStringLiteral("Прозвонка"));
    mKommPrivat = new QPlainTextEdit(pcInfo);
    mKommPrivat->setReadOnly(true);
    mKommPrivat->setToolTip(QStringLiteral("Личное примечание"));
    mKommPrivat->setStyleSheet(QStringLiteral("background: %1;").arg(ColorFromBgr(0xE1F0FF).name()));
    pcInfo->addTab(mKommPrivat, QStringLiteral("Личное"));
    bl->addWidget(pcInfo, 2);
    bottom->setMaximumHeight(170);
    bottom->setMinimumHeight(110);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(dxDBGrid1);
    split->addWidget(bottom);
    // The list takes the height gained when the window grows, while the lower pane stays between
    // its 110 and 170 pixels. The list also cannot be dragged shut.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setCollapsible(0, false);
    split->setSizes({100000, 150});
    lay->addWidget(split, 1);

    // Legend and counter.
    auto *leg = new QHBoxLayout;
    // The legend names only part of the colours: StyleCell also paints kIntermediary for both
    // kinds and kArchived for sale, without a label here.
    if (sale) {
        leg->addWidget(legend(QStringLiteral("lProdano"), QStringLiteral("Продан"), kSold, this));
        leg->addWidget(legend(QStringLiteral("lNeDozvon"), QStringLiteral("Недозвон"), kNoAnswer, this));
        leg->addWidget(legend(QStringLiteral("lTelZanyat"), QStringLiteral("Тел.занят"), kBusy, this));
        leg->addWidget(legend(QStringLiteral("lOtlozhili"), QStringLiteral("Отложили"), kPostponed, this));
        leg->addWidget(legend(QStringLiteral("lEks"), QStringLiteral("Эксклюзив"), kExclusive, this));
        leg->addWidget(legend(QStringLiteral("lPartner"), QStringLiteral("Партнер"), kPartner, this));
        leg->addWidget(legend(QStringLiteral("lGotovSotr"), QStringLiteral("Готов сотрудничать"), kReady, this));
        leg->addWidget(legend(QStringLiteral("lZadatok"), QStringLiteral("Задаток"), kDeposit, this));
    } else {
        leg->addWidget(legend(QStringLiteral("lSvob"), QStringLiteral("Свободен"), kFree, this));
        leg->addWidget(legend(QStringLiteral("lSvob15"), QStringLiteral("Освободится через 15 суток"), kFreeSoon, this));
        leg->addWidget(legend(QStringLiteral("lSdana"), QStringLiteral("Сдана"), kLet, this));
        leg->addWidget(legend(QStringLiteral("lNeDozvon"), QStringLiteral("Недозвон"), kNoAnswer, this));
        leg->addWidget(legend(QStringLiteral("lTelZanyat"), QStringLiteral("Тел.занят"), kBusy, this));
        leg->addWidget(legend(QStringLiteral("lOtlozhili"), QStringLiteral("Отложили"), kPostponed, this));
    }
    leg->addStretch(1);
    lAllProdazhaCount = new QLabel(this);
    lAllProdazhaCount->setObjectName(QStringLiteral("lAllProdazhaCount"));
    QFont bf = lAllProdazhaCount->font();
    bf.setBold(true);
    lAllProdazhaCount->setFont(bf);
    leg->addWidget(lAllProdazhaCount);
    lay->addLayout(leg);

    // The print menu and the grid's context menu.
    BuildActionMenus();

    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) {
        dxDBGrid1ContextPopup();
        PopupMenu3Popup();
        PopupMenu3->popup(p);
    });
    // The row's own fields at once; the calls and what else is read for it
    // once it rests.
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] { ShowRow(); });
    connect(dxDBGrid1, &DataGrid::currentRowRested, this, [this] { ReadRow(); });
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { BitBtn2Click(); });
    // After an opening the pane is filled directly and not left to a row signal, since the same
    // row number may now hold another object.
    connect(q2, &SqlRowsModel::opened, this, [this] { dxDBGrid1ChangeNodeEx(); });
    // Sorting by a header click (Shift adds a column), a filter from the header's menu.
    QHeaderView *header = dxDBGrid1->view()->horizontalHeader();
    header->setSectionsClickable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setToolTip(QStringLiteral("Щелчок: сортировка (с Shift - по нескольким столбцам); правая кнопка: фильтр"));
    // QHeaderView reports the logical section, which does not change when the user drags columns
    // about, so it can serve as an index into m_fields.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < m_fields.size())
            SortByColumn(m_fields.at(section), QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    // A click to the right of the last column gives section -1, which HeaderMenu refuses.
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &p) {
        HeaderMenu(header->logicalIndexAt(p), header->mapToGlobal(p));
    });
    connect(ceSearchButton, &QToolButton::clicked, this, &TOwnBrowser::ceSearchButtonClick);
    connect(ceSearch, &QLineEdit::textChanged, this,
            [this](const QString &t) { ceSearchButton->setEnabled(!t.trimmed().isEmpty()); });
    connect(ceSearch, &QLineEdit::returnPressed, this, &TOwnBrowser::ceSearchButtonClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TOwnBrowser::SpeedButton2Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TOwnBrowser::BitBtn4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TOwnBrowser::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TOwnBrowser::BitBtn2Click);
    // In the main window the frame around this widget has to be closed; closing the widget alone
    // would leave the sub-window behind.
    connect(BitBtn5, &QPushButton::clicked, this, [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
}

// Covers a window deleted without a close event; after a normal close m_closed makes this call
// return at once. The child grids still exist here, because QWidget's destructor deletes them
// later, so their layouts can still be saved.
TOwnBrowser::~TOwnBrowser()
{
    FormClose();
}

// Turns the table of the kind into grid columns and fills m_fields alongside. It may run only once
// per window: m_fields is appended to and not cleared, and a second run would double it. Columns
// are named "col" plus the field, as in "colID", which FormShow uses.
void TOwnBrowser::BuildColumns()
{
    QList<GridColumn> cols;
    for (const Col &c : (m_kind == Kind::Sale ? kSaleColumns : kRentColumns)) {
        GridColumn g;
        g.name = QStringLiteral("col") + QString::fromLatin1(c.field);
        g.field = QString::fromLatin1(c.field);
        g.caption = QString::fromUtf8(c.caption);
        g.width = c.width;
        g.visible = c.visible;
        g.bold = c.bold;
        if (c.color >= 0)
            g.color = ColorFromBgr(c.color);
        g.format = c.format;
        g.align = c.align;
        // The footer count sits under the street column, one per grid.
        if (g.field == QLatin1String("ULICA")) {
            g.summary = GridColumn::Summary::Count;
            g.summaryFormat = QStringLiteral("Кол-во: %1");
        }
        cols << g;
        m_fields << g.field;
    }
    dxDBGrid1->setColumns(cols);
}

// True for a listed field that comes from the query, and for CB_OBJ as the one calculated
// exception. CENA can be sorted by, isfoto cannot, and a name outside the column table is refused.
bool TOwnBrowser::Sortable(const QString &field) const
{
    return m_fields.contains(field) && (field == QLatin1String("CB_OBJ") || !calcNames(m_kind).contains(field));
}

namespace {
QList<SqlRowsModel::SortField> modelSort(const QList<ownquery::SortKey> &keys)
{
    QList<SqlRowsModel::SortField> out;
    for (const ownquery::SortKey &k : keys)
        out.append({k.field, k.desc});
    return out;
}
} // namespace

// Splits m_sort by direction for the header marks. The opening order gives DATEINP in up and
// KOMNAT, PLANIROVKA and RAYON in down. Old marks are cleared first, so a dropped key loses its
// mark.
void TOwnBrowser::ApplySortMarks()
{
    QStringList up, down;
    for (const ownquery::SortKey &k : m_sort)
        (k.desc ? down : up) << k.field;
    dxDBGrid1->clearSortMarks();
    dxDBGrid1->setSortMarks(up, down);
}

// Replaces the sort order. Keys that cannot be sorted by are left out without a message, so the
// stored order can be shorter than the one passed in, or empty.
void TOwnBrowser::SetSortOrder(const QList<ownquery::SortKey> &keys)
{
    QList<ownquery::SortKey> out;
    for (const ownquery::SortKey &k : keys)
        if (Sortable(k.field))
            out << k;
    m_sort = out;
    ApplySortMarks();
    // The rows read are ordered again; the database is not asked.
    const int id = CurrentId();
    // The id was taken before this line, because sorting puts another object at the same row
    // number. If that object cannot be found again, the first row becomes current.
    q2->setSortFields(modelSort(m_sort));
    if (q2->isOpen() && !dxDBGrid1->locate(QStringLiteral("ID"), id))
        dxDBGrid1->setCurrentRow(0);
}

// A plain click makes the field the sole key, ascending, or flips it when it already leads. With
// add, an existing key flips in its place and a new one is appended. From DATEINP up, KOMNAT down:
// Shift and KOMNAT gives DATEINP up, KOMNAT up, whereas a plain click on KOMNAT gives KOMNAT up
// alone.
void TOwnBrowser::SortByColumn(const QString &field, bool add)
{
    if (!Sortable(field))
        return;
    QList<ownquery::SortKey> keys = add ? m_sort : QList<ownquery::SortKey>();
    bool found = false;
    for (ownquery::SortKey &k : keys) {
        if (k.field == field) {
            k.desc = !k.desc;
            found = true;
        }
    }
    // Without add, keys starts empty and the loop above finds nothing, so flipping the leading
    // field needs this case of its own.
    if (!add && !m_sort.isEmpty() && m_sort.first().field == field) {
        keys = {{field, !m_sort.first().desc}};
        found = true;
    }
    if (!found)
        keys << ownquery::SortKey{field, false};
    SetSortOrder(keys);
}

// The values offered in a column's filter menu, taken under the current statement and the filters
// of the other columns. The column's own filter is left out, or the menu would offer just the
// value already chosen: with GOROD and RAYON filtered, the RAYON menu still lists the districts of
// that town.
QVariantList TOwnBrowser::FilterValues(const QString &field)
{
    QVariantList out;
    if (!Sortable(field) || field == QLatin1String("CB_OBJ"))
        return out;
    QList<ownquery::Filter> others;
    for (const ownquery::Filter &f : m_filters)
        if (f.field != field)
            others << f;
    try {
        QVariantList values;
        QSqlQuery &q = dm1->qTemp3;
        Exec(q, ownquery::DistinctSql(m_kind, field, m_statement, others, &values), values);
        while (q.next())
            out << q.value(0);
        // qTemp3 is also used by UpdateCounter, so it is released as soon as the values are
        // copied.
        q.finish();
    } catch (const DbError &e) {
        ShowError(e);
    }
    return out;
}

// Keeps at most one filter per field: the old one is removed, then the new one added unless clear
// is set. The separate flag is needed because a null value is itself a filter, the "(Пустые)"
// entry.
void TOwnBrowser::SetFilter(const QString &field, const QVariant &value, bool clear)
{
    if (!Sortable(field) || field == QLatin1String("CB_OBJ"))
        return;
    // Runs backwards, so that removing an entry does not shift those still to be looked at.
    for (int i = int(m_filters.size()) - 1; i >= 0; --i)
        if (m_filters[i].field == field)
            m_filters.removeAt(i);
    if (!clear)
        m_filters << ownquery::Filter{field, value};
    if (Open(m_statement))
        dxDBGrid1->setCurrentRow(0);
}

void TOwnBrowser::ClearFilters()
{
    m_filters.clear();
    if (Open(m_statement))
        dxDBGrid1->setCurrentRow(0);
}

// Builds the filter menu of one column. Calculated columns, CB_OBJ included, get no menu, because
// the choices are read from the database and a filter becomes part of the SQL.
void TOwnBrowser::HeaderMenu(int section, const QPoint &globalPos)
{
    if (section < 0 || section >= m_fields.size())
        return;
    const QString field = m_fields.at(section);
    if (!Sortable(field) || field == QLatin1String("CB_OBJ"))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("(Все)"), this, [this, field] { SetFilter(field, {}, true); });
    if (!m_filters.isEmpty())
        menu.addAction(QStringLiteral("(Снять все фильтры)"), this, &TOwnBrowser::ClearFilters);
    menu.addSeparator();
    for (const QVariant &v : FilterValues(field)) {
        // The caption is for display; the filter gets the original value. A date shown to the
        // minute therefore still filters with its seconds.
        const QString caption = v.isNull() ? QStringLiteral("(Пустые)")
                                : v.typeId() == QMetaType::QDateTime
                                    ? v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"))
                                    : v.toString();
        // field and v are copied into the lambda: it runs from exec below, when the loop variable
        // is gone.
        QAction *a = menu.addAction(caption, this, [this, field, v] { SetFilter(field, v); });
        a->setCheckable(true);
        for (const ownquery::Filter &f : m_filters)
            if (f.field == field && f.value == v)
                a->setChecked(true);
    }
    menu.exec(globalPos);
}

// The key under which this window registers its callbacks and which OpenCard gives to the card. It
// is read from the title: "Продажа №2 от ..." gives fProdazhaOP2, a title without a number gives
// fProdazhaOP. FormClose picks the global pointer by it, so a changed title format must be
// followed here.
QString TOwnBrowser::Tag() const
{
    if (m_kind == Kind::Rent)
        return QStringLiteral("fArendaOP");
    const QString cap = windowTitle();
    for (int n = 1; n <= 3; ++n)
        if (cap.contains(QStringLiteral("№%1").arg(n)))
            return QStringLiteral("fProdazhaOP%1").arg(n);
    return QStringLiteral("fProdazhaOP");
}

// One file per object name, so each extra sale window keeps its own columns. The name must be
// final before the window is shown, or another window's layout would be loaded. ProgramPath is
// joined as it is and has to end with a separator.
QString TOwnBrowser::LayoutFile() const
{
    return ProgramPath + QStringLiteral("IniFiles/") + objectName() + QStringLiteral(".ini");
}

void TOwnBrowser::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events also come later, for instance after minimising; the flag limits the set-up to
    // the first. It also tells FormClose that there is a layout worth saving.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// The set-up that has to wait for the first showing: the subclasses and CreateExtraWindow set the
// object name and title after the base constructor, and both the layout file and the callback key
// depend on them. The order matters, since layout and sorting must stand before the first view is
// opened.
void TOwnBrowser::FormShow()
{
    // 2. Placement.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        if (QScreen *sc = QGuiApplication::primaryScreen()) {
            // The smaller of the screen less a margin and the main window's area. On a 1920 x 1080
            // screen with an area of 1700 x 850 the limits are 1860 x 900, so the window gets 1700
            // x 850.
            const QSize area = sub->mdiArea() ? sub->mdiArea()->viewport()->size() : sc->availableSize();
            sub->setGeometry(0, 0, std::min(sc->size().width() - 60, area.width()),
                             std::min(sc->size().height() - 180, area.height()));
        }
    }
    // 3. Layouts.
    const QString ini = LayoutFile();
    const QString section = QLatin1String(m_kind == Kind::Sale ? "ProdazhaOP" : "ArendaOP");
    // Without a layout file the columns keep the widths of the tables above, and MakeSettingsFile
    // is called for the name under which FormClose will save.
    if (QFileInfo::exists(ini)) {
        dxDBGrid1->loadLayout(ini, section);
        dxDBGridRing->loadLayout(ini, QStringLiteral("Ring"));
    } else {
        MakeSettingsFile(ini, MainForm ? MainForm->mEmpty.Text().toUtf8() : QByteArray(), ApplicationTitle);
    }
    // 4. Sorting: DATEINP up, then KOMNAT, PLANIROVKA, RAYON down.
    m_sort = {{QStringLiteral("DATEINP"), false},
              {QStringLiteral("KOMNAT"), true},
              {QStringLiteral("PLANIROVKA"), true},
              {QStringLiteral("RAYON"), true}};
    ApplySortMarks();
    // Given to the model before anything is open, so the first view already arrives in this order.
    q2->setSortFields(modelSort(m_sort));
    // 5.
    dxDBGrid1->setColumnVisible(QStringLiteral("colID"), true);
    // A saved layout may have hidden the ID column or made it very narrow; this runs after loading
    // and so overrides it.
    if (dxDBGrid1->columnWidth(QStringLiteral("colID")) < 50)
        dxDBGrid1->setColumnWidth(QStringLiteral("colID"), 50);
    // Adverts' registry: the card saved from here calls back.
    adwindows::setCallback(Tag(), QStringLiteral("CardSaved"), [this] { CardSaved(); });
    // A window that marked this browser's object: the list again, same row.
    adwindows::setCallback(Tag(), QStringLiteral("ReopenKeepPosition"),
                           [this] { dxDBGrid1->reopenKeepPosition([this] { Open(m_statement); }); });
    // 6. The first view.
    RunView(QLatin1String(m_kind == Kind::Sale ? "MenuItem1Click" : "N1Click"));
    // 7, 8. Delete permission and the MLS item.
    const bool mayDelete = DeleteAllowed();
    // Both delete commands stay visible but disabled, with the reason in the tooltip and the
    // status line, so the user can see why they do not respond.
    for (QAction *a : {miDel, nDelOne}) {
        a->setEnabled(mayDelete);
        const QString hint = mayDelete ? QString() : kDeleteForbidden;
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    // Shown for the exact value "1" alone; a constant that cannot be read comes back empty and
    // hides the item.
    SOMMLS1->setVisible(ConstantOrEmpty(21) == QLatin1String("1"));
}

QString TOwnBrowser::ConstantOrEmpty(int id)
{
    // A constant that cannot be read (the list's opening has said why) is
    // taken as absent.
    try {
        return GetConst(id);
    } catch (const DbError &e) {
        qWarning("%s", qPrintable(e.text()));
        return QString();
    }
}

void TOwnBrowser::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

// Reached from closeEvent and again from the destructor; m_closed makes the second call do
// nothing.
void TOwnBrowser::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // The layouts of the window shown, saved together; a save that cannot
    // be made is said.
    if (m_shown) {
        // A window that was never shown has not loaded its layout, and saving it would replace the
        // user's widths with the defaults.
        IniFile ini(LayoutFile());
        dxDBGrid1->saveLayout(ini, QLatin1String(m_kind == Kind::Sale ? "ProdazhaOP" : "ArendaOP"));
        dxDBGridRing->saveLayout(ini, QStringLiteral("Ring"));
        SaveSettings(ini, ApplicationTitle);
    }
    const QString tag = Tag();
    // The registered callbacks hold this window's address, so they must go before the window does.
    adwindows::clearCallbacks(tag);
    if (m_kind == Kind::Rent) {
        if (fArendaOP == this)
            fArendaOP = nullptr;
        return;
    }
    TfProdazhaOP **refs[] = {&fProdazhaOP, &fProdazhaOP1, &fProdazhaOP2, &fProdazhaOP3};
    // "fProdazhaOP" selects entry 0 and "fProdazhaOP2" entry 2, by its last digit. The comparison
    // with this keeps a window from clearing a pointer that belongs to another one.
    const int n = tag == QLatin1String("fProdazhaOP") ? 0 : tag.right(1).toInt();
    if (*refs[n] == this)
        *refs[n] = nullptr;
}

// Constant 18 set to "0" permits deleting on every workstation; with another value, or when it
// cannot be read, the computer must hold the database itself.
bool TOwnBrowser::DeleteAllowed()
{
    return ConstantOrEmpty(18).trimmed() == QLatin1String("0") || HoldsLocalDatabase();
}

// Prepares what CalcField looks up for each cell: the ids stored in the cloud and the names of the
// photo folders. Reading them once per opening spares a disk access for each cell drawn.
void TOwnBrowser::ReadPhotoFolders()
{
    // Stands before the early return below, so the cloud ids are refreshed even when the photo
    // folder has not changed.
    m_cloudIds = cloud::Membership().Text();
    // A folder added or removed below it changes the photo folder's own
    // time: until then the names read last time stand.
    const QFileInfo info(PhotoPath);
    const QDateTime stamp = info.exists() ? info.lastModified() : QDateTime();
    // A missing folder gives an invalid time and is looked at again each time, so a drive
    // connected later is noticed at the next opening.
    if (PhotoPath == m_photoRead && stamp == m_photoStamp && stamp.isValid())
        return;
    m_photoFolders.clear();
    m_photoRead = PhotoPath;
    m_photoStamp = stamp;
    const QDir d(PhotoPath);
    if (!PhotoPath.isEmpty() && d.exists())
        for (const QString &n : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            m_photoFolders.insert(n);
}

// Gives the position of a field in the current result. The positions are looked up together at the
// first request after a reset, which keeps name searches out of the drawing of cells.
int TOwnBrowser::FieldIx(Ix which) const
{
    if (!m_ixValid) {
        // These names stand in the order of the Ix values and must be as many as ixCount; a new
        // field goes to the same place in both.
        static const char *const names[ixCount] = {"ID",     "STATUS", "P00",       "INTERES",    "ARC",
                                                   "FOTO",   "TEL1",   "TEL2",      "TEL3",       "SNUMID",
                                                   "DATE_SVOB", "isfoto", "PhotoPC", "ISTRANSFER", "oblako",
                                                   "osmotr", "type_ar"};
        for (int i = 0; i < ixCount; ++i)
            m_ix[size_t(i)] = q2->fieldIndex(QLatin1String(names[i]));
        m_ixValid = true;
    }
    return m_ix[size_t(which)];
}

// Works out a calculated field; index is its place in calcNames. Flags go out as the numbers 1 and
// 0 for sale and as text for rent, so the styler compares most of them as text, which fits both.
QVariant TOwnBrowser::CalcField(int row, int index) const
{
    const bool sale = m_kind == Kind::Sale;
    auto v = [&](Ix f) { return q2->value(row, FieldIx(f)); };
    auto out = [&](bool b) { return sale ? QVariant(b ? 1 : 0) : QVariant(QLatin1String(b ? "1" : "0")); };
    // Has to come before the switch, where 4 means osmotr. The first row whose count is missing
    // reads a whole batch; an object without a row in the answer, or a read that failed, shows 0.
    if (sale && index == 4) {
        const int id = v(ixID).toInt();
        if (!m_basketRead.contains(id))
            ReadBasketCounts(row);
        return m_basket.value(id, 0);
    }
    switch (index) {
    case 0:
        // A FOTO value of a single character counts as no photograph; two characters or more set
        // the flag.
        return out(v(ixFOTO).toString().size() > 1);
    case 1: {
        // The folder must bear exactly the text of one of the three numbers; the first match
        // decides.
        for (Ix f : {ixTEL1, ixTEL2, ixTEL3}) {
            const QString t = v(f).toString();
            if (!t.isEmpty() && m_photoFolders.contains(t))
                return out(true);
        }
        return out(false);
    }
    case 2:
        // Returned as a number for both kinds, not through out(); StyleCell and ShowRowItems read
        // it with toInt.
        return v(ixSNUMID).toInt() >= 1 ? 1 : 0;
    case 3:
        // The id is sought together with its dots, so that 12 is not found inside ".112.".
        return out(m_cloudIds.contains(QLatin1Char('.') + v(ixID).toString() + QLatin1Char('.')));
    case 4:
        return out(v(ixP00).toString().contains(QLatin1String("P19")));
    case 5: {
        const QString p00 = v(ixP00).toString();
        // P21 is tested first and wins when both marks are present; with neither the result is
        // "1".
        if (p00.contains(QLatin1String("P21")))
            return QStringLiteral("3");
        if (p00.contains(QLatin1String("P20")))
            return QStringLiteral("2");
        return QStringLiteral("1");
    }
    }
    return {};
}

namespace {
// The standard pictures of the picture columns, made once.
const QIcon &cachedIcon(QStyle::StandardPixmap p)
{
    static auto *icons = new QHash<int, QIcon>;   // never freed: no icon may outlive the application
    auto it = icons->find(int(p));
    if (it == icons->end())
        it = icons->insert(int(p), stdIcon(p));
    return *it;
}

struct StatusColour {
    QString status;
    int bgr;
};
} // namespace

// Sets icon and background of one cell. Later assignments replace earlier ones, so the order of
// the tests is the order of precedence.
void TOwnBrowser::StyleCell(int row, const GridColumn &c, CellStyle &s) const
{
    // Asked for every role of every cell drawn: fields by index, the
    // selection only where a colour depends on it.
    auto selected = [&] {
        return dxDBGrid1->view()->selectionModel() &&
               dxDBGrid1->view()->selectionModel()->isRowSelected(row, QModelIndex());
    };
    auto v = [&](Ix f) { return q2->value(row, FieldIx(f)); };
    const QString &f = c.field;
    // Pictures and check boxes in place of 0/1.
    auto picture = [&](bool on, QStyle::StandardPixmap p) {
        // The text is hidden for off as well as for on, so an unset flag gives an empty cell and
        // not a 0.
        s.hideText = true;
        if (on)
            s.icon = cachedIcon(p);
    };
    if (f == QLatin1String("isfoto"))
        picture(v(ixIsfoto).toString() == QLatin1String("1"), QStyle::SP_FileDialogContentsView);
    else if (f == QLatin1String("PhotoPC"))
        picture(v(ixPhotoPC).toString() == QLatin1String("1"), QStyle::SP_DriveHDIcon);
    else if (f == QLatin1String("ISTRANSFER"))
        picture(v(ixISTRANSFER).toInt() == 1, QStyle::SP_ArrowDown);
    else if (f == QLatin1String("oblako"))
        picture(v(ixOblako).toString() == QLatin1String("1"), QStyle::SP_DriveNetIcon);
    else if (f == QLatin1String("osmotr"))
        picture(v(ixOsmotr).toString() == QLatin1String("1"), QStyle::SP_DialogYesButton);
    else if (f == QLatin1String("ARC"))
        picture(v(ixARC).toInt() == 1, QStyle::SP_DialogApplyButton);
    else if (f == QLatin1String("type_ar")) {
        const QString t = v(ixTypeAr).toString();
        // Kind "1" also loses its text but gets no icon, so its cell is blank.
        s.hideText = true;
        if (t == QLatin1String("2"))
            s.icon = cachedIcon(QStyle::SP_BrowserReload);
        else if (t == QLatin1String("3"))
            s.icon = cachedIcon(QStyle::SP_MediaPlay);
    }

    if (f == QLatin1String("ID") && c.visible)
        s.background = ColorFromBgr(0xE4E4E4);
    if (f == QLatin1String("CB_OBJ"))
        s.background = ColorFromBgr(0xF3F3F3);
    auto statusColour = [&](const std::initializer_list<StatusColour> &colours) {
        // The status must equal the listed text in full, case included; another wording leaves the
        // cell uncoloured.
        const QString status = v(ixSTATUS).toString();
        for (const StatusColour &sc : colours)
            if (status == sc.status)
                s.background = ColorFromBgr(sc.bgr);
    };
    auto interest = [&] {
        if (f == QLatin1String("PLANIROVKA") && !selected()) {
            // In this blue-green-red notation 0x0000FF is full red, for interest 5, and 0xA8A8FF a
            // paler red, for 4. Other values leave the cell as it was.
            const QString interes = v(ixINTERES).toString().trimmed();
            if (interes == QLatin1String("5"))
                s.background = ColorFromBgr(0x0000FF);
            else if (interes == QLatin1String("4"))
                s.background = ColorFromBgr(0xA8A8FF);
        }
    };
    if (m_kind == Kind::Sale) {
        if (f == QLatin1String("STATUS") && !selected()) {
            // Static, so that the texts are built once and not for each cell drawn.
            static const StatusColour sold{QStringLiteral("продана"), kSold},
                noAnswer{QStringLiteral("недозвон"), kNoAnswer}, busy{QStringLiteral("тел. занят"), kBusy},
                intermediary{QStringLiteral("посредник???"), kIntermediary},
                postponed{QStringLiteral("отложили"), kPostponed}, deposit{QStringLiteral("задаток"), kDeposit};
            statusColour({sold, noAnswer, busy, intermediary, postponed, deposit});
        }
        // P08 and P07 colour the whole row, covering the status colour set just above; with both
        // marks P07 wins. P10 then colours the ID cell alone.
        const QString p00 = v(ixP00).toString();
        if (p00.contains(QLatin1String("P08")))
            s.background = ColorFromBgr(kExclusive);
        if (p00.contains(QLatin1String("P07")))
            s.background = ColorFromBgr(kPartner);
        if (f == QLatin1String("ID") && p00.contains(QLatin1String("P10")) && !selected())
            s.background = ColorFromBgr(kReady);
        interest();
        // Tested last, so the archive colour replaces the others set so far, in each cell of the
        // row.
        const QVariant arc = v(ixARC);
        if (!arc.isNull() && arc.toInt() == 1)
            s.background = ColorFromBgr(kArchived);
        return;
    }
    if (f == QLatin1String("STATUS") && !selected()) {
        static const StatusColour free{QStringLiteral("свободна"), kFree}, let{QStringLiteral("сдана"), kLet},
            noAnswer{QStringLiteral("недозвон"), kNoAnswer}, busy{QStringLiteral("тел. занят"), kBusy},
            intermediary{QStringLiteral("посредник???"), kIntermediary},
            postponed{QStringLiteral("отложили"), kPostponed};
        statusColour({free, let, noAnswer, busy, intermediary, postponed});
    }
    if (f == QLatin1String("DATE_SVOB") && !selected()) {
        const QVariant d = v(ixDATE_SVOB);
        if (!d.isNull() && d.toDateTime().isValid()) {
            const QDateTime free = d.toDateTime();
            const QDateTime now = QDateTime::currentDateTime();
            // For a flat free from 20 March at midnight: on 4 March no colour, from just after
            // midnight on 5 March kFreeSoon, and from 20 March kFree.
            if (free <= now)
                s.background = ColorFromBgr(kFree);
            else if (now > free.addDays(-15))
                s.background = ColorFromBgr(kFreeSoon);
        }
    }
    interest();
}

// Opens the list for a statement with the current limit and filters; false when the database
// refuses. It leaves the choice of the current row to the caller.
bool TOwnBrowser::Open(const Statement &s)
{
    // The limit of the constant when it answers; else the last one stays
    // (the list's own opening then says why).
    QString constant;
    if (ReadLimitConstant(&constant)) {
        QString message;
        m_limit = ownquery::ReadLimit(constant, &message);
        // Reported once for each bad value, not at every opening.
        if (!message.isEmpty() && message != m_limitMessage)
            seams::message(seams::BoxKind::Warning, ApplicationTitle, message);
        // Stored even when empty: after a good value in between, the same bad value is reported
        // again.
        m_limitMessage = message;
    }
    // Has to precede q2->open, because the calculated columns of the new rows look into these
    // sets. The statement is stored before the read too, so after a failure a refresh tries the
    // new one again.
    ReadPhotoFolders();
    m_statement = s;
    try {
        QVariantList values;
        // GridSql also fills values, in the order of the placeholders it writes, so text and
        // values must be used as a pair.
        const QString sql = ownquery::GridSql(m_kind, m_limit, s, m_filters, &values);
        q2->open(dm1->inData, sql, values);
    } catch (const DbError &e) {
        // Said once: the counter, which would fail the same way, is cleared.
        lAllProdazhaCount->clear();
        ShowError(e);
        return false;
    }
    // Comes after the opening because the rent counter may take its number from the rows of q2.
    UpdateCounter();
    return true;
}

// Reads basket counts for up to kBasketSlots objects in one statement, where asking row by row
// would cost a query for each cell drawn. It is const because cells are drawn through const
// methods, and it fills m_basket and m_basketRead as caches.
void TOwnBrowser::ReadBasketCounts(int row) const
{
    const int idField = q2->fieldIndex(QStringLiteral("ID"));
    const int rows = q2->rowCount();
    if (idField < 0 || row < 0 || row >= rows)
        return;
    // The rows from this one on (those drawn below it, or the next ones a
    // sort or a print asks for) whose count is not read yet.
    QVariantList ids;
    QSet<int> asked;
    for (int r = row; r < rows && ids.size() < ownquery::kBasketSlots; ++r) {
        const QVariant id = q2->value(r, idField);
        const int n = id.toInt();
        // Skips ids whose count is already known and ids met twice in this batch, so each takes up
        // one slot.
        if (!m_basketRead.contains(n) && !asked.contains(n)) {
            asked.insert(n);
            ids << id;
        }
    }
    for (int n : asked)
        m_basketRead.insert(n);   // asked once, even when the read fails
    // The list is padded with nulls to one of two fixed widths; a null equals no id and adds no
    // count. With just two statement texts, each can stay prepared in a cursor of its own.
    const int width = ids.size() <= ownquery::kBasketFewSlots ? ownquery::kBasketFewSlots : ownquery::kBasketSlots;
    while (ids.size() < width)
        ids << QVariant(QMetaType(QMetaType::Int));
    const QString sql = ownquery::BasketCountSql(width);
    std::unique_ptr<ibreader::Cursor> &cursor = width == ownquery::kBasketSlots ? m_basketCursor : m_basketCursorFew;
    // Uncommitted changes of the shared transaction are seen only through it.
    const bool driver = ibreader::PendingWrites(dm1->inData);
    if (!cursor) {
        cursor = std::make_unique<ibreader::Cursor>();
        cursor->setKeepPrepared(true);
    }
    try {
        ibreader::Rows counts;
        // With pending writes, or when the cursor does not finish with Done, the same statement
        // runs as an ordinary query on the shared connection.
        if (!driver && cursor->open(dm1->inData, sql, ids) == ibreader::Result::Done) {
            cursor->fetch(std::numeric_limits<int>::max(), counts);
            cursor->close();
            for (int r = 0; r < counts.rows; ++r)
                m_basket.insert(counts.at(r, 0).toInt(), counts.at(r, 1).toInt());
        } else {
            QSqlQuery q(dm1->inData);
            Exec(q, sql, ids);
            while (q.next())
                m_basket.insert(q.value(0).toInt(), q.value(1).toInt());
        }
    } catch (const DbError &e) {
        qWarning("%s", qPrintable(e.text()));   // the counts read so far stay
    }
}

// Returns false for a database error alone, and Open then keeps its last limit. A missing row
// counts as read and gives an empty string. When the cursor answers with something other than
// Done, control falls through to GetConst.
bool TOwnBrowser::ReadLimitConstant(QString *value)
{
    // Read at every opening (another workstation may change it); the kept
    // statement costs no prepare and no transaction start.
    static const QString sql = QStringLiteral("select zn from const where id=20");
    if (!ibreader::PendingWrites(dm1->inData)) {
        if (!m_constCursor) {
            m_constCursor = std::make_unique<ibreader::Cursor>();
            m_constCursor->setKeepPrepared(true);
        }
        try {
            ibreader::Rows rows;
            if (m_constCursor->open(dm1->inData, sql, {}) == ibreader::Result::Done) {
                m_constCursor->fetch(std::numeric_limits<int>::max(), rows);
                m_constCursor->close();
                *value = rows.rows > 0 ? rows.at(0, 0).toString() : QString();
                return true;
            }
        } catch (const DbError &e) {
            qWarning("%s", qPrintable(e.text()));
            return false;
        }
    }
    try {
        *value = GetConst(20);
        return true;
    } catch (const DbError &e) {
        qWarning("%s", qPrintable(e.text()));
        return false;
    }
}

// Writes the counter: the table's total for sale, found and total for rent. A failure clears the
// label, so that no old number stands beside a new list.
void TOwnBrowser::UpdateCounter()
{
    try {
        QSqlQuery &q = dm1->qTemp3;
        // The total is counted again when it is marked unknown (-1) or older than kTotalMaxAgeMs.
        // Filtering and changing views in between reuse it.
        if (m_total < 0 || !m_totalAge.isValid() || m_totalAge.elapsed() > kTotalMaxAgeMs) {
            Exec(q, ownquery::TotalSql(m_kind));
            m_total = q.next() ? q.value(0).toInt() : 0;
            q.finish();
            m_totalAge.start();
        }
        const int total = m_total;
        if (m_kind == Kind::Sale) {
            lAllProdazhaCount->setText(QStringLiteral("Всего объектов продажа: %1 ").arg(total));
            return;
        }
        // A list below the limit holds every match: its rows are the count.
        int found = 0;
        // With a limit of 1,000, a list of 240 fully fetched rows is complete and 240 is the
        // answer. With 1,000 rows more may have been cut off, and while rows are still to be
        // fetched rowCount is too low, so both cases go on to the tests below.
        if (q2->isOpen() && q2->allFetched() && q2->rowCount() < m_limit) {
            found = q2->rowCount();
        } else if (m_statement.where.trimmed().isEmpty() && m_filters.isEmpty()) {
            found = total;   // the whole table: its count is at hand
        } else {
            QVariantList values;
            Exec(q, ownquery::CountSql(m_kind, m_statement, m_filters, &values), values);
            found = q.next() ? q.value(0).toInt() : 0;
            q.finish();
        }
        lAllProdazhaCount->setText(QStringLiteral("Найдено/Всего объектов: %1/%2 ").arg(found).arg(total));
    } catch (const DbError &e) {
        lAllProdazhaCount->clear();
        ShowError(e);
    }
}

// Opens one of the menu's views by its handler name. A name ViewStatement does not know leaves the
// list unchanged.
void TOwnBrowser::RunView(const QString &handler)
{
    Statement s;
    if (!ownquery::ViewStatement(m_kind, handler, QDate::currentDate(), &s))
        return;
    // A new view starts without column filters, except the rent view N1Click, which keeps those in
    // force.
    if (!(m_kind == Kind::Rent && handler == QLatin1String("N1Click")))
        m_filters.clear();
    if (Open(s))
        dxDBGrid1->setCurrentRow(0);
}

// Shows a statement handed in ready-made. Unlike RunView it leaves the column filters in place, so
// they narrow the new result as well.
bool TOwnBrowser::SetStatement(const Statement &s)
{
    const bool ok = Open(s);
    if (ok)
        dxDBGrid1->setCurrentRow(0);
    return ok;
}

void TOwnBrowser::N25Click()
{
    // Taken before the reopening, which replaces the rows. An object that has been deleted or no
    // longer fits within the limit is not found, and the first row is chosen.
    const int id = CurrentId();
    m_total = -1;   // "Обновить" counts again
    Open(m_statement);
    if (!dxDBGrid1->locate(QStringLiteral("ID"), id))
        dxDBGrid1->setCurrentRow(0);
}

// Searches by the text of the quick-search box. Text that QuickSearch rejects leaves the list
// alone, with a message box when there is something to say.
void TOwnBrowser::ceSearchButtonClick()
{
    Statement s;
    QString message;
    if (!ownquery::QuickSearch(m_kind, ceSearch->text(), &s, &message)) {
        if (!message.isEmpty())
            seams::message(seams::BoxKind::Warning, ApplicationTitle, message);
        return;
    }
    // The statement on screen is saved before Open replaces it, and each search overwrites the
    // last one saved. After view A and searches B and C, the back button opens B, and opens B
    // again when pressed twice. The column filters are not saved with it.
    PreviousQuery(m_kind) = m_statement;
    g_hasPrevious[m_kind == Kind::Sale ? 0 : 1] = true;
    SpeedButton2->setEnabled(true);
    Open(s);
}

void TOwnBrowser::BitBtn4Click()
{
    if (m_kind == Kind::Sale) {
        TfPoisk1::ForBrowser(objectName());
        return;
    }
    // The rent search window is created at first use and then reused; the two fields below tell it
    // which browser asked and which table to search.
    if (!fPoisk) {
        fPoisk = new TfPoisk;
        if (MainForm)
            MainForm->AddChild(fPoisk);
    }
    fPoisk->eSRC->setText(objectName());
    fPoisk->eTbl->setText(QStringLiteral("arenda"));
    if (MainForm) {
        MainForm->ShowChild(fPoisk);
        fPoisk->Centre();
    } else {
        fPoisk->show();
    }
}

void TOwnBrowser::SpeedButton2Click()
{
    if (!HasPreviousQuery(m_kind))
        return;
    // The id is remembered so that the same object is current again if the previous query contains
    // it.
    const int id = CurrentId();
    Open(PreviousQuery(m_kind));
    if (id > 0)
        dxDBGrid1->locate(QStringLiteral("ID"), id);
}

// A missing value converts to 0, so callers test for an id above 0 before they use it.
int TOwnBrowser::CurrentId() const
{
    return dxDBGrid1->currentValue(QStringLiteral("ID")).toInt();
}

bool TOwnBrowser::ObjectChosen() const
{
    return RowChosen(*q2, CurrentId() > 0);
}

QList<int> TOwnBrowser::SelectedRows() const
{
    QList<int> rows;
    if (auto *sm = dxDBGrid1->view()->selectionModel())
        for (const QModelIndex &i : sm->selectedRows())
            rows << i.row();
    // The selection model lists rows in the order they were marked; sorting brings back the order
    // of the list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Writes the status together with today's date at midnight, so date_status carries no time of day.
// When the update fails the list is not read again.
void TOwnBrowser::SetStatus(const QString &value)
{
    if (!ObjectChosen())
        return;
    const int id = CurrentId();
    if (!cardparts::ExecShared(QStringLiteral("update %1 set status=?, date_status=? where id=?")
                                   .arg(QLatin1String(m_kind == Kind::Sale ? "prodazha" : "arenda")),
                               {value, QDateTime(QDate::currentDate(), QTime(0, 0)), id}))
        return;
    dxDBGrid1->reopenKeepPosition();
}

// Makes an object received by synchronising the user's own, after a question. ISTRANSFER is
// calculated from SNUMID being 1 or more, so setting it to 0 clears the arrow in the list and
// hides this menu item.
void TOwnBrowser::NSINHRClick()
{
    if (!ObjectChosen())
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"),
                       QStringLiteral("Данный объект поступил к Вам при синхронизации. Вы точно желаете сдалеть его "
                                      "своим личным?"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const int id = CurrentId();
    if (!cardparts::ExecShared(QStringLiteral("update %1 set SNUMID=0, SNUM='' where id=?")
                                   .arg(QLatin1String(m_kind == Kind::Sale ? "prodazha" : "arenda")),
                               {id}))
        return;
    dxDBGrid1->reopenKeepPosition();
}

// Opens the card for an object, or an empty one for id 0. The card gets the window's tag before it
// runs, because that is the key under which FormShow registered CardSaved. The dialog runs to its
// end before the card is deleted.
void TOwnBrowser::OpenCard(int id)
{
    TOwnObjectCard *card = nullptr;
    if (m_kind == Kind::Sale) {
        fProdazhaAdd = new TfProdazhaAdd(this);
        card = fProdazhaAdd;
    } else {
        fArendaAdd = new TfArendaAdd(this);
        card = fArendaAdd;
    }
    card->eSRC->setText(Tag());
    card->seID->setValue(id);
    seams::execDialog(card);
    delete card;
}

void TOwnBrowser::BitBtn1Click()
{
    OpenCard(0);
}

void TOwnBrowser::BitBtn2Click()
{
    if (ObjectChosen())
        OpenCard(CurrentId());
}

void TOwnBrowser::CardSaved()
{
    // LastCardSave describes what the card wrote. An edited object keeps its row and the total
    // stands; for a new one the list is searched by content, as its id is not used here.
    const OwnCardSave &c = LastCardSave;
    if (!c.isNew) {
        dxDBGrid1->reopenKeepPosition([this] { Open(m_statement); });
        return;
    }
    m_total = -1;   // one more object
    Open(m_statement);
    // The new object: the first row with its contact (rent: first number),
    // street and district.
    const QString first = m_kind == Kind::Sale ? QStringLiteral("KONTAKT") : QStringLiteral("TEL1");
    const QString firstValue = m_kind == Kind::Sale ? c.kontakt : c.tel1;
    for (int r = 0; r < q2->rowCount(); ++r) {
        if (q2->value(r, first).toString() == firstValue && q2->value(r, QStringLiteral("ULICA")).toString() == c.ulica &&
            q2->value(r, QStringLiteral("RAYON")).toString() == c.rayon) {
            dxDBGrid1->setCurrentRow(r);
            return;
        }
    }
    // Reached when the new object is not among the rows, for instance because a filter or the
    // limit leaves it out.
    dxDBGrid1->setCurrentRow(0);
}

// Copies the current row into the pane. ReadRow takes the phone numbers from dt1, dt2 and dt3 and
// not from the grid, so this has to run first.
void TOwnBrowser::ShowCurrent()
{
    auto v = [&](const char *f) { return dxDBGrid1->currentValue(QLatin1String(f)).toString(); };
    lKontakt->setText(v("KONTAKT"));
    dt1->setText(v("TEL1"));
    dt2->setText(v("TEL2"));
    dt3->setText(v("TEL3"));
    eStatus->setText(v("STATUS"));
    eSrc->setText(v("SRC"));
    mKomm->setPlainText(v("KOMM"));
    mKommPrivat->setPlainText(v("KOMMPRIVAT"));
}

// Both steps at once, for an opened list or a changed cloud state, without waiting for the row to
// rest.
void TOwnBrowser::dxDBGrid1ChangeNodeEx()
{
    ShowRow();
    ReadRow();
}

// The quick step while the user moves through the list: it fills fields and menu items from the
// row in memory and leaves database reads to ReadRow.
void TOwnBrowser::ShowRow()
{
    ShowCurrent();
    ShowRowItems(false);
    // The calls read for the row before are another row's now.
    qRing->close();
}

// Reads what needs the database: the source advertisement and the calls of the object's numbers. A
// row without an id or without numbers leaves the calls pane empty.
void TOwnBrowser::ReadRow()
{
    ReadSourceAd();
    qRing->close();
    if (CurrentId() <= 0)
        return;
    QString sql = QStringLiteral("select * from ring where id=1");
    QVariantList values;
    for (QLineEdit *e : {dt1, dt2, dt3}) {
        const QString n = e->text();
        if (n.isEmpty())
            continue;
        // Each number is compared with the three number fields of a call, so two filled numbers
        // add two groups and six values.
        sql += QStringLiteral(" or (TEL1=? or TEL2=? or TEL3=?)");
        values << n << n << n;
    }
    if (values.isEmpty())
        return;
    const quint64 row = dxDBGrid1->rowSerial();
    try {
        qRing->open(dm1->inData, sql, values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // While a failure is said, other events run (a re-read of the list may
    // move the row): another row's pane stays empty.
    if (dxDBGrid1->rowSerial() != row)
        qRing->close();
    else if (qRing->rowCount() > 0)
        dxDBGridRing->setCurrentRow(0);
}

void TOwnBrowser::UpdateRowItems()
{
    ShowRowItems(true);
}

// Sets which commands fit the current row. With readSourceAd false it makes no database query,
// which keeps moving through the list quick.
void TOwnBrowser::ShowRowItems(bool readSourceAd)
{
    // "Предыдущий запрос" once a quick search has saved one (in any window of the kind).
    SpeedButton2->setEnabled(HasPreviousQuery(m_kind));
    // The companion-store submenu needs the companion program.
    if (!(MainForm && MainForm->mAliasBDE.Text().toUpper().contains(QStringLiteral("DU_ZAVO"))))
        TavoMenu->setVisible(false);
    NSINHR->setVisible(dxDBGrid1->currentValue(QStringLiteral("ISTRANSFER")).toInt() != 0);
    // The photo folders on this computer: one named after a number, else after the advertisement.
    const int idinet = dxDBGrid1->currentValue(QStringLiteral("IDINET")).toInt();
    bool folder = false;
    for (const char *f : {"TEL1", "TEL2", "TEL3"}) {
        const QString t = dxDBGrid1->currentValue(QLatin1String(f)).toString();
        // Looks on the disk itself, not in the names cached by Open, so a folder made since then
        // is found. PhotoPath is joined directly and must end with a separator.
        if (!folder && !t.isEmpty() && !PhotoPath.isEmpty() && QFileInfo(PhotoPath + t).isDir())
            folder = true;
    }
    if (!folder && idinet > 0 && !PhotoPath.isEmpty())
        folder = QFileInfo(PhotoPath + QStringLiteral("ID_") + QString::number(idinet)).isDir();
    nSavePhotoPC->setVisible(folder);
    // The source advertisement's page, for an own object made from one; its
    // photographs once the advertisement is read (ReadSourceAd).
    N26->setVisible(false);
    // The page is offered when the object has a source advertisement and SNUMID is 0, that is,
    // when it did not come by synchronising.
    WebItem->setVisible(idinet > 0 && dxDBGrid1->currentValue(QStringLiteral("SNUMID")).toInt() == 0);
    nDelOblako->setVisible(dxDBGrid1->currentValue(QStringLiteral("oblako")).toString() == QLatin1String("1"));
    if (readSourceAd)
        ReadSourceAd();
}

void TOwnBrowser::ReadSourceAd()
{
    // "Фото объекта с интернет" when the source advertisement has photographs.
    N26->setVisible(false);
    const int idinet = dxDBGrid1->currentValue(QStringLiteral("IDINET")).toInt();
    if (idinet <= 0 || dxDBGrid1->currentValue(QStringLiteral("SNUMID")).toInt() != 0)
        return;
    // Showing an error lets other events run, and the current row may change meanwhile. Comparing
    // the serial afterwards keeps this answer from switching the item for another row.
    const quint64 row = dxDBGrid1->rowSerial();
    bool photos = false;
    try {
        m_sourceAd->open(dm1->inData, QStringLiteral("select F from INET where ID=?"), {idinet});
        photos = m_sourceAd->value(0, 0).toString() == QLatin1String("1");
        m_sourceAd->close();
    } catch (const DbError &e) {
        ShowError(e);
    }
    if (dxDBGrid1->rowSerial() == row)
        N26->setVisible(photos);
}

// --- the agency cloud ---------------------------------------------------------------------

void TOwnBrowser::CloudColumnChanged()
{
    // The ids are otherwise reread by Open alone. With the new set in place a repaint is enough,
    // since the cloud column is calculated as it is drawn; the last call brings the row's menu
    // items up to date.
    m_cloudIds = cloud::Membership().Text();
    dxDBGrid1->view()->viewport()->update();
    dxDBGrid1ChangeNodeEx();
}

void TOwnBrowser::N31Click()
{
    if (!ObjectChosen())
        return;
    const cloud::Kind kind = m_kind == Kind::Sale ? cloud::Kind::Sale : cloud::Kind::Rent;
    if (cloud::UploadOne(kind, CurrentId(), pnlOblako))
        CloudColumnChanged();
}

void TOwnBrowser::N32Click()
{
    QList<qint64> ids;
    // Row numbers are turned into ids before the upload starts, in the order of the list.
    for (int row : SelectedRows())
        ids << q2->value(row, QStringLiteral("ID")).toLongLong();
    const cloud::Kind kind = m_kind == Kind::Sale ? cloud::Kind::Sale : cloud::Kind::Rent;
    if (!cloud::UploadSelected(kind, ids, pnlOblako).isEmpty())
        CloudColumnChanged();
}

void TOwnBrowser::nDelOblakoClick()
{
    if (!ObjectChosen())
        return;
    // The item is hidden for such a row, but the state is tested again here, and the user is told
    // that the object is not in the cloud.
    if (dxDBGrid1->currentValue(QStringLiteral("oblako")).toString() != QLatin1String("1")) {
        RowChosen(false, cloud::kNotInCloud);
        return;
    }
    const cloud::Kind kind = m_kind == Kind::Sale ? cloud::Kind::Sale : cloud::Kind::Rent;
    if (cloud::DeleteOne(kind, CurrentId(), pnlOblako))
        CloudColumnChanged();
}

// --- the two profiles ---------------------------------------------------------------------

TfProdazhaOP::TfProdazhaOP(QWidget *parent) : TOwnBrowser(Kind::Sale, parent)
{
    // This name selects the layout file and tells the search windows which browser asked;
    // CreateExtraWindow replaces it for the numbered windows.
    setObjectName(QStringLiteral("fProdazhaOP"));
    setWindowTitle(QStringLiteral("Продажа"));
}

// Opens extra sale window n, 1 to 3, or brings it forward if it is open; another n gives a null
// pointer. Each window has its own list, filters and layout file, but shares the saved previous
// query with the others.
TfProdazhaOP *TfProdazhaOP::CreateExtraWindow(int n)
{
    TfProdazhaOP **refs[] = {&fProdazhaOP1, &fProdazhaOP2, &fProdazhaOP3};
    if (n < 1 || n > 3)
        return nullptr;
    // A reference to the global pointer itself, so the assignment below registers the window and a
    // second call finds it.
    TfProdazhaOP *&ref = *refs[n - 1];
    if (!ref) {
        ref = new TfProdazhaOP;
        // Name and title must be set before the window is shown: FormShow loads the layout by the
        // name, and Tag reads the number from the title.
        ref->setObjectName(QStringLiteral("fProdazhaOP%1").arg(n));
        ref->setWindowTitle(QStringLiteral("Продажа №%1 от ").arg(n) +
                            QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        // Its own item would only bring it to the front where it stands.
        const char *items[] = {"N33", "N210", "N34"};
        if (QAction *self = ref->findChild<QAction *>(QString::fromLatin1(items[n - 1])))
            controls::setAvailable(self, false, QStringLiteral("это окно"));
        if (MainForm)
            MainForm->AddChild(ref);
    }
    if (MainForm) {
        MainForm->ShowChild(ref);
    } else {
        ref->show();
    }
    return ref;
}

TfArendaOP::TfArendaOP(QWidget *parent) : TOwnBrowser(Kind::Rent, parent)
{
    setObjectName(QStringLiteral("fArendaOP"));
    setWindowTitle(QStringLiteral("Аренда"));
}

// --- the main menu's items ----------------------------------------------------------------

void TMainForm::N17Click()
{
    // Without a database the window is not built, as its first showing reads constants and opens a
    // view straight away.
    if (!HaveDatabase())
        return;
    FrontOrCreate(fArendaOP);
}

void TMainForm::N18Click()
{
    if (!HaveDatabase())
        return;
    FrontOrCreate(fProdazhaOP);
}
