/*
 * Builds the journal window in its constructor, fills it on first show and hands its actions on to
 * the shared call-record functions. The first show sizes the window, restores the grid layout,
 * sets the period and only then queries, because open() takes its dates from the two edits. Both
 * queries go through open(); later re-reads go through Refresh(), which reopens the model without
 * looking at the edits again. Adding and editing pass the tag "fRingZO" to the editor, while a
 * deletion is followed by a refresh here. Closing saves the grid layout before the widget is
 * destroyed.
 */
#include "phones/ringzo.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "phones/callrecords.h"
#include "phones/ring.h"
#include "platform/datagrid.h"
#include "platform/inifile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

// The constructor does not set this pointer; the destructor resets it, so it does not outlive the
// window it names.
TfRingZO *fRingZO = nullptr;

namespace {

// Loading and saving the layout must use the same section, or the stored columns would not be
// found again.
const QString kSection = QStringLiteral("RingZO");

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// A label used as a colour swatch. QColor::name() gives "#rrggbb", so QColor(128, 255, 128) enters
// the style sheet as "#80ff80"; an alpha value would be lost.
QLabel *legend(const QColor &c, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("QLabel { background: %1; padding: 2px 6px; }").arg(c.name()));
    return l;
}

} // namespace

TfRingZO::TfRingZO(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fRingZO"));
    // Closing destroys the window, so anything to be kept must be saved in closeEvent, and code
    // holding the pointer must go by fRingZO, which the destructor clears.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Журнал моих звонков"));
    auto *lay = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    RxSpeedButton3 = button(QStringLiteral("RxSpeedButton3"), QStringLiteral("Удалить"), this);
    d1 = new NullableDateEdit(this);
    d1->setObjectName(QStringLiteral("d1"));
    d2 = new NullableDateEdit(this);
    d2->setObjectName(QStringLiteral("d2"));
    RxSpeedButton1 = button(QStringLiteral("RxSpeedButton1"), QStringLiteral("Показать"), this);
    BitBtn1 = button(QStringLiteral("BitBtn1"), QStringLiteral("Добавить"), this);
    bbEdit = button(QStringLiteral("bbEdit"), QStringLiteral("Ред-ть"), this);
    top->addWidget(RxSpeedButton3);
    top->addSpacing(20);
    top->addWidget(new QLabel(QStringLiteral("Период с"), this));
    top->addWidget(d1);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    top->addWidget(d2);
    top->addWidget(RxSpeedButton1);
    top->addStretch(1);
    top->addWidget(BitBtn1);
    top->addWidget(bbEdit);
    lay->addLayout(top);

    qRing = new SqlRowsModel(this);
    // The ISTRANSFER column and the cell styler below both read this calculated field, so the
    // model needs it before rows are shown.
    AddTransferField(qRing);
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    // Column names identify the grid's columns apart from their captions; band is an index into
    // the list given to setBands below.
    auto col = [](const char *name, const char *field, const QString &caption, int width, int band,
                  GridColumn::Format f = GridColumn::Format::Text) {
        GridColumn c;
        c.name = QLatin1String(name);
        c.field = QLatin1String(field);
        c.caption = caption;
        c.width = width;
        c.band = band;
        c.format = f;
        return c;
    };
    GridColumn komm = col("dxDBGrid1KOMM", "KOMM", QStringLiteral("Содержание разговора"), 420, 0);
    komm.multiline = true;
    komm.summary = GridColumn::Summary::Count;
    komm.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn task = col("dxDBGrid1RERING", "RERING", QStringLiteral("Задание"), 62, 0);
    task.align = Qt::AlignCenter;
    GridColumn tel1 = col("dxDBGrid1TEL1", "TEL1", QStringLiteral("Тел 1"), 110, 1);
    GridColumn tel2 = col("dxDBGrid1TEL2", "TEL2", QStringLiteral("Тел 2"), 110, 1);
    // Both numbers share one look: bold dark green.
    tel1.color = tel2.color = QColor(0, 128, 0);
    tel1.bold = tel2.bold = true;
    dxDBGrid1->setColumns({col("dxDBGrid1DATEINP", "DATEINP", QStringLiteral("Дата"), 80, 0, GridColumn::Format::Date),
                           task, komm, col("dxDBGrid1FIO", "FIO", QStringLiteral("Имя"), 140, 0),
                           TransferColumn(QStringLiteral("dxDBGrid1ISTRANSFER"), 0), tel1, tel2,
                           col("dxDBGrid1D1", "D1", QStringLiteral("С"), 80, 2, GridColumn::Format::Date),
                           col("dxDBGrid1D2", "D2", QStringLiteral("По"), 80, 2, GridColumn::Format::Date)});
    // The order matters: bands 0, 1 and 2 are the indexes the columns above were given. Inserting
    // a band in front means renumbering them.
    dxDBGrid1->setBands({QStringLiteral("Содержание разговора"), QStringLiteral("Телефоны"), QStringLiteral("Период")});
    dxDBGrid1->setModel(qRing);
    dxDBGrid1->setDefaultRowHeight(36);
    dxDBGrid1->setFooterVisible(true);
    // Runs per cell with the row's values read from qRing. The clock is read at each call, so a
    // row that has aged gets its new date colour when it is next styled, without a new query.
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        if (c.field == QLatin1String("DATEINP")) {
            s.background = JournalDateColor(qRing->value(row, QStringLiteral("DATEINP")).toDateTime(),
                                            QDateTime::currentDateTime());
        } else if (c.field == QLatin1String("ISTRANSFER")) {
            StyleTransferCell(*qRing, row, s);
        } else if (c.field == QLatin1String("RERING")) {
            // The raw number is hidden in every row; a tick stands for 1, and 0 or null leaves the
            // cell blank.
            s.hideText = true;
            if (qRing->value(row, QStringLiteral("RERING")).toInt() == 1)
                s.icon = QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
        }
    });
    lay->addWidget(dxDBGrid1, 1);

    auto *bottom = new QHBoxLayout;
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("Проверить телефон"), this);
    SpeedButton2 = button(QStringLiteral("SpeedButton2"), QStringLiteral("История общения"), this);
    SpeedButton3 = button(QStringLiteral("SpeedButton3"), QStringLiteral("Открыть карточку"), this);
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("Закрыть"), this);
    bottom->addWidget(SpeedButton1);
    bottom->addWidget(SpeedButton2);
    bottom->addWidget(SpeedButton3);
    bottom->addSpacing(20);
    // These colours are literals of their own, not taken from JournalDateColor, so a change of the
    // date colours there has to be repeated here.
    bottom->addWidget(legend(QColor(128, 255, 128), QStringLiteral("- сегодня"), this));
    bottom->addWidget(legend(QColor(255, 128, 128), QStringLiteral("- 1-3 дня"), this));
    bottom->addWidget(legend(QColor(192, 192, 192), QStringLiteral("- 3 и более дней"), this));
    bottom->addStretch(1);
    bottom->addWidget(BitBtn5);
    lay->addLayout(bottom);

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("Проверить телефон"));
    N2 = PopupMenu1->addAction(QStringLiteral("История общения"));
    N3 = PopupMenu1->addAction(QStringLiteral("Открыть карточку"));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    N3->setObjectName(QStringLiteral("N3"));

    connect(RxSpeedButton1, &QPushButton::clicked, this, [this] { RxSpeedButton1Click(); });
    connect(RxSpeedButton3, &QPushButton::clicked, this, [this] { RxSpeedButton3Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    // The card button, its menu entry and "Ред-ть" all lead to the same editor.
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(N3, &QAction::triggered, this, [this] { bbEditClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(N1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(N2, &QAction::triggered, this, [this] { SpeedButton2Click(); });
    // A double click opens the history of the numbers, not the editor.
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { SpeedButton2Click(); });
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { PopupMenu1->popup(p); });
    // Inside an MDI area the parent is the frame, and it is the frame that must go. QMdiSubWindow
    // closes its inner widget in turn, so closeEvent still saves the layout. Without a frame the
    // widget closes itself.
    connect(BitBtn5, &QPushButton::clicked, this, [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    // Actions that need a record are enabled only while the current row has an id above 0;
    // "Показать" and "Добавить" stay available on an empty list.
    auto rowChanged = [this] {
        const bool row = CurrentId() > 0;
        for (QPushButton *b : {RxSpeedButton3, bbEdit, SpeedButton1, SpeedButton2, SpeedButton3})
            b->setEnabled(row);
        for (QAction *a : {N1, N2, N3})
            a->setEnabled(row);
    };
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, rowChanged);
    // Listening to the grid alone is not enough: after a re-read the current row may keep its
    // index while its record has changed or gone.
    connect(qRing, &SqlRowsModel::opened, this, rowChanged);
    // Sets the starting state, since no signal has come yet and the list is still empty.
    rowChanged();
    resize(1200, 600);
}

// The comparison protects a newer window that may already have taken over the global pointer.
TfRingZO::~TfRingZO()
{
    if (fRingZO == this)
        fRingZO = nullptr;
}

// The parts are joined without a separator, so ProgramPath must end with one.
QString TfRingZO::LayoutFile()
{
    return ProgramPath + QStringLiteral("IniFiles/fRingZO.ini");
}

// Qt sends a show event each time the window is shown again, for example after hiding. Only the
// first may run FormShow, or the period the user chose would be reset. The flag is set before the
// call so a nested show event cannot enter it twice.
void TfRingZO::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// The layout is saved first, while the grid still exists; accepting the close then leads to
// deletion.
void TfRingZO::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TfRingZO::FormShow()
{
    // Used only when Qt reports no primary screen.
    QRect screen(0, 0, 1280, 1024);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->availableGeometry();
    // In an MDI area the frame is what has to be moved and sized; standing alone, the widget is
    // its own frame.
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    // A 1280 x 1024 area gives 1220 x 844. The lower limits of 400 and 300 hold against the screen
    // only: a smaller MDI viewport still cuts the size below them.
    QSize size(qMax(400, screen.width() - 60), qMax(300, screen.height() - 180));
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (QMdiArea *area = sub->mdiArea())
            size = size.boundedTo(area->viewport()->size());
    frame->setGeometry(QRect(QPoint(0, 0), size));

    const QString ini = LayoutFile();
    // With no layout file yet, the grid keeps the columns and widths set in the constructor.
    if (QFileInfo::exists(ini))
        dxDBGrid1->loadLayout(ini, kSection);
    else
        MakeSettingsFile(ini, QByteArray(), ApplicationTitle);
    // addMonths keeps to real dates: from 31 March it goes to the last day of February. Both edits
    // must be filled before OpenQuery reads them.
    d1->setValue(QDate::currentDate().addMonths(-1));
    d2->setValue(QDate::currentDate());
    OpenQuery();
}

void TfRingZO::FormClose()
{
    // A save that cannot be made is said (once a run).
    IniFile ini(LayoutFile());
    // The layout goes into the ini object first; SaveSettings is then given that object, so the
    // order cannot be swapped.
    dxDBGrid1->saveLayout(ini, kSection);
    SaveSettings(ini, ApplicationTitle);
}

// Queries the period currently in the edits, with or without the automatic rows, and goes to the
// first row. A database error is shown here and does not reach the caller; the move to the first
// row is then skipped.
void TfRingZO::open(bool withoutAuto)
{
    m_withoutAuto = withoutAuto;
    const RingQuery q = RingJournalQuery(d1->value(), d2->value(), withoutAuto);
    try {
        qRing->open(dm1->inData, q.sql, q.values);
        dxDBGrid1->setCurrentRow(0);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfRingZO::OpenQuery()
{
    open(false);
}

void TfRingZO::RxSpeedButton1Click()
{
    open(true);
}

// A record just saved may land on another row, so it is sought by ID rather than by position.
// Dates changed in the edits take effect only through "Показать", not here.
void TfRingZO::Refresh(int locateId)
{
    try {
        if (locateId > 0) {
            qRing->reopen();
            dxDBGrid1->locate(QStringLiteral("ID"), locateId);
        } else {
            dxDBGrid1->reopenKeepPosition();
        }
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// 0 means no current record, also when ID is null; callers test for a value above 0.
int TfRingZO::CurrentId() const
{
    const int row = dxDBGrid1->currentRow();
    return row >= 0 ? qRing->value(row, QStringLiteral("ID")).toInt() : 0;
}

void TfRingZO::RxSpeedButton3Click()
{
    // Passes 0 to Refresh because the deleted row can no longer be located. Nothing is re-read
    // when the user declines.
    if (AskDeleteCallRecord(CurrentId()))
        Refresh(0);
}

// A new record starts with no numbers and "0" as its link. No refresh follows here, since the
// editor re-reads the journal by the tag.
void TfRingZO::BitBtn1Click()
{
    AddCallRecord(this, {}, QStringLiteral("0"), QStringLiteral("fRingZO"));
}

void TfRingZO::bbEditClick()
{
    // The journal hands the row's colour on too, so an edit here keeps it.
    if (CurrentId() > 0)
        EditCallRecord(this, *qRing, dxDBGrid1->currentRow(), QStringLiteral("fRingZO"), true);
}

// Passes the current row unchecked, relying on the button and menu entry being disabled when there
// is no record.
void TfRingZO::SpeedButton1Click()
{
    CheckRowPhones(this, *qRing, dxDBGrid1->currentRow());
}

void TfRingZO::SpeedButton2Click()
{
    ShowRowHistory(this, *qRing, dxDBGrid1->currentRow());
}
