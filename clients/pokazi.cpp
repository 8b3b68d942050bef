/*
 * Shows the list of showings and meetings and edits one event at a time in a modal dialog. The
 * list fills its model with the statement of the chosen view and hands the editor an event id, 0
 * for a new or copied event. The editor reads that event when it is first shown, looks up the
 * object, client and day behind its controls, and saves through showings::SaveShowing. After a
 * save it reopens the list, provided its source tag names the list and fPokaziOP is set. Both
 * windows clear their global pointer when they go.
 */
#include "clients/pokazi.h"

#include "app/cardrow.h"
#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "clients/clientcard.h"
#include "clients/clientlinks.h"
#include "objects/googlemap.h"
#include "phones/ring.h"
#include "platform/colors.h"
#include "platform/datagrid.h"
#include "platform/seams.h"
#include "platform/stepcontrols.h"
#include "platform/windowfit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The open list and the open editor, or null. The editor reaches the list through the first one
// after a save, so a pointer left behind by a closed window would be followed there.
TfPokaziOP *fPokaziOP = nullptr;
TfPokaziADD *fPokaziADD = nullptr;

namespace {

// Serves both as the list's object name and as the source tag that OpenEditor puts into the
// editor. bbSaveClick compares against it to decide whether the list has to be reopened.
const QString kListTag = QStringLiteral("fPokaziOP");

// Builds a grid column from the parts that vary; alignment, format, summary and multiline are set
// by the caller on the returned copy. The band is an index into the list given to setBands, so 1
// is the object band of the main list.
GridColumn col(const char *name, const char *field, const QString &caption, int width, int band = 0, bool bold = false)
{
    GridColumn c;
    c.name = QString::fromLatin1(name);
    c.field = QString::fromLatin1(field);
    c.caption = caption;
    c.width = width;
    c.band = band;
    c.bold = bold;
    return c;
}

// A column that the grid holds but does not show. The name is joined from prefix and field, so
// "dxDBGrid1" and "HH" give "dxDBGrid1HH", the same pattern as the visible columns have.
GridColumn hidden(const char *prefix, const char *field)
{
    GridColumn c = col("", field, QString::fromLatin1(field), 30);
    c.name = QString::fromLatin1(prefix) + c.field;
    c.visible = false;
    return c;
}

// The status picture: a filled circle per status.
QIcon statusIcon(int status)
{
    // Each picture is drawn once, on first use, and then shared by both grids and the status
    // buttons. Slot 0 stays empty so that the status 1 to 3 is the index itself; other values,
    // such as 0 for no status, leave early with an empty icon.
    static QIcon icons[4];
    if (status < 1 || status > 3)
        return {};
    QIcon &icon = icons[status];
    if (icon.isNull()) {
        QPixmap pm(14, 14);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(showings::StatusImageColor(status));
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
        // The sign drawn over the circle tells the statuses apart without relying on colour: a
        // tick for held, a cross for not held. The remaining status keeps the plain circle.
        if (status == showings::Held) {
            p.setPen(QPen(Qt::white, 2));
            p.drawPolyline(QPolygonF({QPointF(4, 7), QPointF(6.5, 9.5), QPointF(10, 4.5)}));
        } else if (status == showings::NotHeld) {
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
            p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
        }
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}

// Gives the model a calculated HHMM field made from the row's HH and MM, which the time columns of
// both grids show. The query therefore has to deliver HH and MM even where the grid has no column
// for them.
void addHHMM(SqlRowsModel *rows)
{
    rows->setCalcFields({QStringLiteral("HHMM")}, [](const SqlRowsModel &m, int row, int) -> QVariant {
        return showings::HHMM(m.value(row, QStringLiteral("HH")), m.value(row, QStringLiteral("MM")));
    });
}

// The kind cell takes the event's colour.
void styleKind(const SqlRowsModel *rows, int row, CellStyle &s)
{
    // An event without a stored colour keeps the grid's own background. Converting the null would
    // give 0, which is black.
    const QVariant c = rows->value(row, QStringLiteral("COLOR"));
    if (!c.isNull())
        s.background = ColorFromBgr(c.toInt());
}

// Sets the three background roles together, so the colour shows whichever of them the widget
// paints with. The automatic fill is needed for a plain frame such as pnlOcenka, which would
// otherwise leave its background undrawn; MarkClick switches it off again for no colour.
void paintBackground(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// --- the list --------------------------------------------------------------------------

TfPokaziOP::TfPokaziOP(QWidget *parent) : QWidget(parent)
{
    setObjectName(kListTag);
    // Closing destroys the window, so nothing may use a pointer to it afterwards. This is why both
    // FormClose and the destructor reset fPokaziOP.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Показы, встречи"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);

    auto *bar = new QHBoxLayout;
    auto button = [this, bar](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *b = new QPushButton(style()->standardIcon(icon), caption, this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("Добавить"), QStyle::SP_FileIcon);
    bbEdit = button("bbEdit", QStringLiteral("Ред-ть"), QStyle::SP_FileDialogDetailedView);
    bbShow = button("bbShow", QStringLiteral("Показать"), QStyle::SP_FileDialogListView);
    pmView = new QMenu(this);
    pmView->setObjectName(QStringLiteral("pmView"));
    N1 = pmView->addAction(showings::ViewCaption(showings::View::All));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = pmView->addAction(showings::ViewCaption(showings::View::Today));
    N3->setObjectName(QStringLiteral("N3"));
    N2 = pmView->addAction(showings::ViewCaption(showings::View::Week));
    N2->setObjectName(QStringLiteral("N2"));
    bbShow->setMenu(pmView);
    bar->addStretch(1);
    BitBtn5 = button("BitBtn5", QStringLiteral("Закрыть"), QStyle::SP_DialogCloseButton);
    lay->addLayout(bar);

    q1 = new SqlRowsModel(this);
    addHHMM(q1);
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    QList<GridColumn> cols;
    GridColumn c = col("dxDBGrid1STATUS", "STATUS", QStringLiteral("Статус"), 45);
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGrid1DMR", "DMR", QStringLiteral("Дата"), 75, 0, true);
    c.format = GridColumn::Format::Date;
    c.summary = GridColumn::Summary::Count;
    c.summaryFormat = QStringLiteral("Кол-во: %1");
    cols << c;
    c = col("dxDBGrid1HHMM", "HHMM", QStringLiteral("Время"), 45, 0, true);
    c.align = Qt::AlignCenter;
    cols << c;
    cols << col("dxDBGrid1VID", "VID", QStringLiteral("Вид"), 80, 0, true);
    c = col("dxDBGrid1OCENKA", "OCENKA", QStringLiteral("Оценка"), 50);
    c.align = Qt::AlignCenter;
    cols << c;
    cols << col("dxDBGrid1ISTOCHNIK", "ISTOCHNIK", QStringLiteral("Источник"), 90);
    c = col("dxDBGrid1IDOBJ", "IDOBJ", QStringLiteral("ID объекта"), 70, 1, true);
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGrid1ADDRESS_OBJ", "ADDRESS_OBJ", QStringLiteral("Адрес"), 220, 1);
    c.multiline = true;
    cols << c;
    c = col("dxDBGrid1IDCLIENT", "IDCLIENT", QStringLiteral("ID клиента"), 70, 2, true);
    c.align = Qt::AlignCenter;
    cols << c;
    c = col("dxDBGrid1FIO_CLIENT", "FIO_CLIENT", QStringLiteral("Имя"), 160, 2);
    c.multiline = true;
    cols << c;
    c = col("dxDBGrid1OTV", "OTV", QStringLiteral("Ответственный"), 100, 3);
    c.color = ColorFromBgr(0x808000);   // teal
    cols << c;
    cols << col("dxDBGrid1USERLOGIN", "USERLOGIN", QStringLiteral("Автор"), 70, 3);
    // COLOR is read by the cell styler, HH and MM by the calculated time, and ID by CurrentId and
    // by the search in RefreshAndLocate.
    for (const char *f : {"ID", "HH", "MM", "COLOR"})
        cols << hidden("dxDBGrid1", f);
    dxDBGrid1->setColumns(cols);
    dxDBGrid1->setBands({QStringLiteral("Событие"), QStringLiteral("Объект"), QStringLiteral("Клиент"), QString()});
    dxDBGrid1->setModel(q1);
    // Rows grow to their text.
    dxDBGrid1->view()->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Colours the cells from the values of the row being drawn. It captures this and reaches into
    // q1 and the grid, so it must not outlive them; the destructor takes it off.
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &column, CellStyle &s) {
        const QString &f = column.field;
        if (f == QLatin1String("STATUS")) {
            // The status picture is set before the test for the selected row, so that row shows it
            // too. The number behind it is hidden but stays in the model.
            s.icon = statusIcon(q1->value(row, f).toInt());
            s.hideText = true;
        }
        // The selected row keeps the selection's colours.
        if (row == dxDBGrid1->currentRow())
            return;
        if (f == QLatin1String("VID")) {
            styleKind(q1, row, s);
        } else if (f == QLatin1String("OCENKA")) {
            // An event without a mark, or with a mark that has no colour, keeps the normal
            // background. The null test comes first because a null would convert to 0.
            const QVariant m = q1->value(row, f);
            if (!m.isNull() && showings::MarkColor(m.toInt()).isValid())
                s.background = showings::MarkColor(m.toInt());
        } else if (f == QLatin1String("DMR")) {
            // Today's events stand out in white on red, past ones in black on grey, and later ones
            // stay plain. The colours are written blue-green-red, so 0x0000FF is red. The validity
            // test matters because a missing date compares as earlier than today and would turn
            // grey.
            const QDate d = q1->value(row, f).toDate();
            const QDate today = QDate::currentDate();
            if (d == today) {
                s.background = ColorFromBgr(0x0000FF);
                s.foreground = Qt::white;
            } else if (d.isValid() && d < today) {
                s.background = ColorFromBgr(0xC0C0C0);
                s.foreground = Qt::black;
            }
        }
    });

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(dxDBGrid1);
    auto *bottom = new QWidget(split);
    auto *bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    DBMemo1 = new QPlainTextEdit(bottom);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    bl->addWidget(DBMemo1, 1);
    lblClock = new QLabel(bottom);
    lblClock->setObjectName(QStringLiteral("lblClock"));
    QFont big = lblClock->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    lblClock->setFont(big);
    lblClock->setAlignment(Qt::AlignCenter);
    // Room for the widest time plus a margin of 24 pixels. Without a fixed minimum the label could
    // change its width with the digits and shift the note beside it every second.
    lblClock->setMinimumWidth(lblClock->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 24);
    lblClock->setToolTip(QStringLiteral("Текущее время"));
    bl->addWidget(lblClock);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 1);
    lay->addWidget(split, 1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    auto tick = [this] { lblClock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); };
    connect(Timer1, &QTimer::timeout, this, tick);
    // Called once by hand so that the clock shows the time at once, not only after the timer's
    // first second.
    tick();
    Timer1->start();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N6 = PopupMenu1->addAction(QStringLiteral("Копировать"));
    N6->setObjectName(QStringLiteral("N6"));
    N4 = PopupMenu1->addAction(QStringLiteral("Удалить"));
    N4->setObjectName(QStringLiteral("N4"));
    N5 = PopupMenu1->addAction(QStringLiteral("Показать  объект на карте"));
    N5->setObjectName(QStringLiteral("N5"));

    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { windowfit::CloseWindowOf(this); });
    connect(N6, &QAction::triggered, this, [this] { N6Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { bbEditClick(); });
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] { RowChanged(); });
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { PopupMenu1->popup(p); });
    // No row is current yet, so this switches off the commands that need one until the first view
    // is opened.
    RowChanged();
}

TfPokaziOP::~TfPokaziOP()
{
    // Tests for itself because another list may have been opened since and hold the pointer.
    if (fPokaziOP == this)
        fPokaziOP = nullptr;
    // A window of its own closes in QWidget's destructor, after this one: its
    // rows, grown to their text, are measured once more as they are hidden,
    // and the styler must not reach into what is already gone by then.
    dxDBGrid1->setCellStyler({});
}

void TfPokaziOP::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Qt sends a show event each time the window becomes visible again. The flag keeps FormShow to
    // the first time, so a list hidden and shown again keeps its view, size and position.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfPokaziOP::closeEvent(QCloseEvent *e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TfPokaziOP::FormShow()
{
    // Stands in when there is no primary screen. With an available area of 1920 by 1040 the window
    // becomes 1860 by 860; on a very small screen it does not go below 400 by 300.
    QRect screen(0, 0, 1280, 1024);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->availableGeometry();
    // Inside an MDI area the frame around this widget has to be sized, since the widget only fills
    // it. Outside of one, the list is its own window.
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    frame->setGeometry(0, 0, qMax(400, screen.width() - 60), qMax(300, screen.height() - 180));
    N1Click();
}

// Runs before the window is destroyed: the clock stops and the global pointer is cleared at once,
// so an editor that saves in between does not reopen a closing list.
void TfPokaziOP::FormClose()
{
    Timer1->stop();
    if (fPokaziOP == this)
        fPokaziOP = nullptr;
}

void TfPokaziOP::N1Click() { ShowView(showings::View::All); }
void TfPokaziOP::N3Click() { ShowView(showings::View::Today); }
void TfPokaziOP::N2Click() { ShowView(showings::View::Week); }

// Switches the list to a view and stands on its first row. The date is taken at the moment of the
// call, so choosing the view again after midnight moves it to the new day. The view is remembered
// before the query, so that RefreshAndLocate can try it again if nothing was opened.
void TfPokaziOP::ShowView(showings::View view)
{
    CurrentView = view;
    const showings::Statement st = showings::ViewStatement(view, QDate::currentDate());
    try {
        q1->open(dm1->inData, st.sql, st.values);
    } catch (const DbError &e) {
        ShowError(e);
    }
    bbShow->setText(QStringLiteral("Показать: ") + showings::ViewCaption(view));
    if (q1->rowCount() > 0)
        dxDBGrid1->setCurrentRow(0);
    // Called directly because an empty result selects no row, and the note and the buttons would
    // still belong to the earlier list.
    RowChanged();
}

// Used after a new event was stored. If no statement has been set in the model, the current view
// is opened first; otherwise the open one is read again. The new event may not belong to the view
// shown, for example one for next month while today's are listed, and then the list stands on its
// first row.
void TfPokaziOP::RefreshAndLocate(qint64 id)
{
    try {
        if (q1->sql().isEmpty())
            ShowView(CurrentView);
        else
            q1->reopen();
    } catch (const DbError &e) {
        ShowError(e);
    }
    if (!dxDBGrid1->locate(QStringLiteral("ID"), id) && q1->rowCount() > 0)
        dxDBGrid1->setCurrentRow(0);
    RowChanged();
}

// Used after an edit or a deletion, where the agent should stay at the same place in the list.
// RefreshAndLocate is the counterpart for an event the list does not have yet.
void TfPokaziOP::ReopenKeepPosition()
{
    try {
        dxDBGrid1->reopenKeepPosition();
    } catch (const DbError &e) {
        ShowError(e);
    }
    RowChanged();
}

// Returns 0 when no row is current. The callers take 0 as nothing to work on, which also covers a
// double click that finds no row.
qint64 TfPokaziOP::CurrentId() const
{
    return dxDBGrid1->currentRow() < 0 ? 0 : dxDBGrid1->currentValue(QStringLiteral("ID")).toLongLong();
}

QVariant TfPokaziOP::Current(const QString &field) const
{
    return dxDBGrid1->currentValue(field);
}

// Brings the buttons, the menu commands and the note in line with the current row. It is connected
// to the grid's signal and also called after each opening of the list, since the row number can
// stay the same while the event under it changes.
void TfPokaziOP::RowChanged()
{
    // The commands on an event wait for one.
    const bool row = dxDBGrid1->currentRow() >= 0;
    for (QAction *a : {N6, N4, N5})
        a->setEnabled(row);
    bbEdit->setEnabled(row);
    // KOMM has no grid column; it is taken from the row by its field name, so the view statements
    // have to deliver it.
    DBMemo1->setPlainText(dxDBGrid1->currentRow() < 0 ? QString() : Current(QStringLiteral("KOMM")).toString());
    // The styler leaves the current row uncoloured, so moving the selection changes the look of
    // two rows: the one left gets its colours back and the one entered loses them.
    dxDBGrid1->refreshCells();
}

// Runs the editor as a modal dialog. The fill function is called after the controls exist and
// before the dialog is shown, so FormShow already finds the id and the values it sets. The editor
// is deleted here when the dialog ends, and its destructor then clears fPokaziADD.
void TfPokaziOP::OpenEditor(const std::function<void(TfPokaziADD *)> &fill)
{
    auto *e = new TfPokaziADD(this);
    fPokaziADD = e;
    e->src->setText(kListTag);
    fill(e);
    seams::execDialog(e);
    delete e;
}

void TfPokaziOP::BitBtn1Click()
{
    // Nothing is filled in: seID stays at 0, which makes the editor one for a new event.
    OpenEditor([](TfPokaziADD *) {});
}

void TfPokaziOP::bbEditClick()
{
    const qint64 id = CurrentId();
    if (id < 1)
        return;
    // Only the id is handed over. FormShow reads the event itself from the database, so the editor
    // starts from what is stored now and not from the row the list read earlier.
    OpenEditor([id](TfPokaziADD *e) { e->seID->setValue(int(id)); });
}

void TfPokaziOP::N6Click()
{
    if (CurrentId() <= 0)
        return;
    // Opens a new event prefilled from the current row. With seID at 0, FormShow reads no event
    // over these values and the save adds a record. Date, time, status and mark are not carried
    // over, so the agent has to give a date before the copy can be saved.
    OpenEditor([this](TfPokaziADD *e) {
        auto s = [this](const char *f) { return Current(QString::fromLatin1(f)).toString(); };
        e->seID->setValue(0);
        e->KOMM->setPlainText(s("KOMM"));
        e->vid->setEditText(s("VID"));
        e->IDOBJ->setValue(Current(QStringLiteral("IDOBJ")).toInt());
        e->IDCLIENT->setValue(Current(QStringLiteral("IDCLIENT")).toInt());
        // The stored copies over what the two ids loaded.
        e->ADDRESS_OBJ->setText(s("ADDRESS_OBJ"));
        e->FIO_OBJ->setText(s("FIO_OBJ"));
        e->TEL1_OBJ->setText(s("TEL1_OBJ"));
        e->TEL2_OBJ->setText(s("TEL2_OBJ"));
        e->TEL3_OBJ->setText(s("TEL3_OBJ"));
        e->otv->setEditText(s("OTV"));
        e->FIO_CLIENT->setText(s("FIO_CLIENT"));
        e->TEL1_CLIENT->setText(s("TEL1_CLIENT"));
        e->TEL2_CLIENT->setText(s("TEL2_CLIENT"));
        e->TEL3_CLIENT->setText(s("TEL3_CLIENT"));
    });
}

void TfPokaziOP::N4Click()
{
    // The id is taken before the question is asked, so the answer applies to the event that was
    // current when the command was chosen.
    const qint64 id = CurrentId();
    if (id <= 0)
        return;
    if (seams::message(seams::BoxKind::Question, QStringLiteral("Вопрос"), QStringLiteral("Вы точно хотите удалить запись?"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        showings::DeleteShowing(id);
    } catch (const DbError &e) {
        // After a failed deletion the list is left as it is, with the event still in it.
        ShowError(e);
        return;
    }
    ReopenKeepPosition();
}

void TfPokaziOP::N5Click()
{
    // A row without an object gives 0 here, since an empty value converts to it. That case gets a
    // message, while having no row at all ends silently.
    const qint64 id = Current(QStringLiteral("IDOBJ")).toLongLong();
    if (dxDBGrid1->currentRow() < 0 || id <= 0) {
        if (dxDBGrid1->currentRow() >= 0)
            ShowError(showings::kNoMapData);
        return;
    }
    QString address;
    try {
        address = showings::MapAddress(dm1->inData, id, UserRegion);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // An object can have an id and still yield no address to look for; the agent then gets the
    // same message as for an event without an object.
    if (address.isEmpty()) {
        ShowError(showings::kNoMapData);
        return;
    }
    OpenMap(address);
}

// --- the editor ------------------------------------------------------------------------

TfPokaziADD::TfPokaziADD(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fPokaziADD"));
    setWindowTitle(QStringLiteral("Добавить/Редактировать показ, встречу"));
    auto *lay = new QVBoxLayout(this);

    // Hidden, and not part of the event: it carries the tag of the form that opened the editor,
    // which bbSaveClick reads.
    src = new QLineEdit(this);
    src->setObjectName(QStringLiteral("src"));
    src->hide();
    // Hidden, and holds the id of the edited event, with 0 for one not stored yet. Its value
    // decides whether FormShow reads an event and whether the save adds one. It is an int, so the
    // callers narrow their 64-bit ids to fit.
    seID = new QSpinBox(this);
    seID->setObjectName(QStringLiteral("seID"));
    seID->setRange(0, std::numeric_limits<int>::max());
    seID->hide();

    auto line = [this](const char *name, int maxLength) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    auto tool = [this](const char *name, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        return b;
    };

    // The event.
    auto *top = new QHBoxLayout;
    auto *ev = new QGroupBox(QStringLiteral("Событие"), this);
    auto *eg = new QGridLayout(ev);
    dmy = new NullableDateEdit(ev);
    dmy->setObjectName(QStringLiteral("dmy"));
    HH = new QSpinBox(ev);
    HH->setObjectName(QStringLiteral("HH"));
    HH->setRange(0, showings::kMaxHour);
    // Stepping past either end goes on at the other: one step up from the last hour gives 0, one
    // step down from 0 gives the last hour.
    HH->setWrapping(true);
    MM = new QSpinBox(ev);
    MM->setObjectName(QStringLiteral("MM"));
    MM->setRange(0, showings::kMaxMinute);
    MM->setSingleStep(showings::kMinuteStep);
    MM->setWrapping(true);
    vid = new QComboBox(ev);
    vid->setObjectName(QStringLiteral("vid"));
    vid->setEditable(true);
    vid->addItems(showings::Kinds());
    // Adding items to an empty combo box selects the first one. Taking the selection back leaves
    // the kind blank, so a new event does not get a kind that nobody chose; bbSaveClick insists on
    // one.
    vid->setCurrentIndex(-1);
    vid->lineEdit()->setMaxLength(50);
    ColorBoxPOKAZ = new ColorBox(ev);
    ColorBoxPOKAZ->setObjectName(QStringLiteral("ColorBoxPOKAZ"));
    ColorBoxPOKAZ->setToolTip(QStringLiteral("Цвет события в списке"));
    ISTOCHNIK = new QComboBox(ev);
    ISTOCHNIK->setObjectName(QStringLiteral("ISTOCHNIK"));
    ISTOCHNIK->setEditable(true);
    ISTOCHNIK->lineEdit()->setMaxLength(49);
    otv = new QComboBox(ev);
    otv->setObjectName(QStringLiteral("otv"));
    otv->setEditable(true);
    otv->lineEdit()->setMaxLength(30);
    eg->addWidget(new QLabel(QStringLiteral("Дата"), ev), 0, 0);
    eg->addWidget(dmy, 0, 1);
    eg->addWidget(new QLabel(QStringLiteral("Время"), ev), 0, 2);
    auto *time = new QHBoxLayout;
    time->addWidget(HH);
    time->addWidget(new QLabel(QStringLiteral(":"), ev));
    time->addWidget(MM);
    eg->addLayout(time, 0, 3);
    eg->addWidget(new QLabel(QStringLiteral("Вид"), ev), 1, 0);
    eg->addWidget(vid, 1, 1);
    eg->addWidget(new QLabel(QStringLiteral("Цвет"), ev), 1, 2);
    eg->addWidget(ColorBoxPOKAZ, 1, 3);
    eg->addWidget(new QLabel(QStringLiteral("Источник"), ev), 2, 0);
    eg->addWidget(ISTOCHNIK, 2, 1);
    eg->addWidget(new QLabel(QStringLiteral("Ответственный"), ev), 2, 2);
    eg->addWidget(otv, 2, 3);
    top->addWidget(ev, 3);

    gbStatus = new QGroupBox(QStringLiteral("Статус"), this);
    gbStatus->setObjectName(QStringLiteral("gbStatus"));
    auto *sl = new QVBoxLayout(gbStatus);
    m_status = new QButtonGroup(this);
    // Addresses of the member pointers, so the loop can create the buttons and still assign st1 to
    // st3. The button's id in the group is the stored status, i + 1, and Status and SetStatus need
    // no table between them.
    QRadioButton **statusButtons[] = {&st1, &st2, &st3};
    for (int i = 0; i < 3; ++i) {
        auto *r = new QRadioButton(showings::StatusCaption(i + 1), gbStatus);
        r->setObjectName(QStringLiteral("st%1").arg(i + 1));
        r->setIcon(statusIcon(i + 1));
        const QColor c = showings::StatusCaptionColor(i + 1);
        if (c.isValid()) {
            QPalette p = r->palette();
            p.setColor(QPalette::WindowText, c);
            r->setPalette(p);
        }
        m_status->addButton(r, i + 1);
        sl->addWidget(r);
        *statusButtons[i] = r;
    }
    top->addWidget(gbStatus, 1);

    gbOcenka = new QGroupBox(QStringLiteral("Оценка успешности"), this);
    gbOcenka->setObjectName(QStringLiteral("gbOcenka"));
    auto *ol = new QVBoxLayout(gbOcenka);
    auto *marks = new QHBoxLayout;
    m_marks = new QButtonGroup(this);
    // Built like the status buttons: the ids 1 to 5 are the marks themselves.
    QRadioButton **markButtons[] = {&o1, &o2, &o3, &o4, &o5};
    for (int i = 0; i < 5; ++i) {
        auto *r = new QRadioButton(gbOcenka);
        r->setObjectName(QStringLiteral("o%1").arg(i + 1));
        r->setToolTip(QString::number(i + 1));
        m_marks->addButton(r, i + 1);
        marks->addWidget(r);
        *markButtons[i] = r;
        const int mark = i + 1;
        // The clicked signal comes from the user's click and not from setChecked. SetMark
        // therefore has to call MarkClick itself to colour the panel for a mark that was read.
        connect(r, &QRadioButton::clicked, this, [this, mark] { MarkClick(mark); });
    }
    ol->addLayout(marks);
    pnlOcenka = new QFrame(gbOcenka);
    pnlOcenka->setObjectName(QStringLiteral("pnlOcenka"));
    pnlOcenka->setFrameShape(QFrame::StyledPanel);
    pnlOcenka->setMinimumHeight(18);
    ol->addWidget(pnlOcenka);
    top->addWidget(gbOcenka, 1);
    lay->addLayout(top);

    // The object and the client.
    auto *parties = new QHBoxLayout;
    auto *obj = new QGroupBox(QStringLiteral("Объект"), this);
    auto *og = new QGridLayout(obj);
    IDOBJ = new StepSpinBox(obj);
    IDOBJ->setObjectName(QStringLiteral("IDOBJ"));
    IDOBJ->setRange(0, std::numeric_limits<int>::max());
    // The value counts as changed when the entry is finished, not at each digit. Typing 1234 would
    // otherwise also look up the objects 1, 12 and 123. The client number below is set the same
    // way.
    IDOBJ->setKeyboardTracking(false);
    ADDRESS_OBJ = line("ADDRESS_OBJ", 150);
    FIO_OBJ = line("FIO_OBJ", 150);
    TEL1_OBJ = line("TEL1_OBJ", 15);
    TEL2_OBJ = line("TEL2_OBJ", 15);
    TEL3_OBJ = line("TEL3_OBJ", 15);
    SpeedButton1 = tool("SpeedButton1", QStringLiteral("Открыть карточку объекта"), QStyle::SP_FileDialogDetailedView);
    SpeedButton3 = tool("SpeedButton3", QStringLiteral("Проверка телефонов по объекту"), QStyle::SP_FileDialogInfoView);
    og->addWidget(new QLabel(QStringLiteral("ID объекта"), obj), 0, 0);
    og->addWidget(IDOBJ, 0, 1);
    og->addWidget(SpeedButton1, 0, 2);
    og->addWidget(SpeedButton3, 0, 3);
    og->addWidget(new QLabel(QStringLiteral("Адрес"), obj), 1, 0);
    og->addWidget(ADDRESS_OBJ, 1, 1, 1, 3);
    og->addWidget(new QLabel(QStringLiteral("Контакт"), obj), 2, 0);
    og->addWidget(FIO_OBJ, 2, 1, 1, 3);
    auto *otels = new QHBoxLayout;
    otels->addWidget(TEL1_OBJ);
    otels->addWidget(TEL2_OBJ);
    otels->addWidget(TEL3_OBJ);
    og->addWidget(new QLabel(QStringLiteral("Телефоны"), obj), 3, 0);
    og->addLayout(otels, 3, 1, 1, 3);
    og->setColumnStretch(1, 1);
    parties->addWidget(obj);

    auto *cl = new QGroupBox(QStringLiteral("Клиент"), this);
    auto *cg = new QGridLayout(cl);
    IDCLIENT = new StepSpinBox(cl);
    IDCLIENT->setObjectName(QStringLiteral("IDCLIENT"));
    IDCLIENT->setRange(0, std::numeric_limits<int>::max());
    IDCLIENT->setKeyboardTracking(false);
    FIO_CLIENT = line("FIO_CLIENT", 150);
    TEL1_CLIENT = line("TEL1_CLIENT", 15);
    TEL2_CLIENT = line("TEL2_CLIENT", 15);
    TEL3_CLIENT = line("TEL3_CLIENT", 15);
    SpeedButton2 = tool("SpeedButton2", QStringLiteral("Открыть карточку клиента"), QStyle::SP_FileDialogDetailedView);
    SpeedButton4 = tool("SpeedButton4", QStringLiteral("Проверка телефонов клиента"), QStyle::SP_FileDialogInfoView);
    cg->addWidget(new QLabel(QStringLiteral("ID клиента"), cl), 0, 0);
    cg->addWidget(IDCLIENT, 0, 1);
    cg->addWidget(SpeedButton2, 0, 2);
    cg->addWidget(SpeedButton4, 0, 3);
    cg->addWidget(new QLabel(QStringLiteral("Имя"), cl), 1, 0);
    cg->addWidget(FIO_CLIENT, 1, 1, 1, 3);
    auto *ctels = new QHBoxLayout;
    ctels->addWidget(TEL1_CLIENT);
    ctels->addWidget(TEL2_CLIENT);
    ctels->addWidget(TEL3_CLIENT);
    cg->addWidget(new QLabel(QStringLiteral("Телефоны"), cl), 2, 0);
    cg->addLayout(ctels, 2, 1, 1, 3);
    cg->setColumnStretch(1, 1);
    parties->addWidget(cl);
    lay->addLayout(parties);

    lay->addWidget(new QLabel(QStringLiteral("Примечание"), this));
    KOMM = new QPlainTextEdit(this);
    KOMM->setObjectName(QStringLiteral("KOMM"));
    KOMM->setMaximumHeight(70);
    lay->addWidget(KOMM);

    gbDay = new QGroupBox(QStringLiteral("События на дату "), this);
    gbDay->setObjectName(QStringLiteral("gbDay"));
    auto *dl = new QVBoxLayout(gbDay);
    q1 = new SqlRowsModel(this);
    addHHMM(q1);
    dxDBGrid1 = new DataGrid(gbDay);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGridDay"));
    QList<GridColumn> cols;
    GridColumn c = col("dxDBGridDayDMR", "DMR", QStringLiteral("Дата"), 75);
    c.format = GridColumn::Format::Date;
    cols << c;
    c = col("dxDBGridDayHHMM", "HHMM", QStringLiteral("Время"), 45, 0, true);
    c.align = Qt::AlignCenter;
    cols << c;
    cols << col("dxDBGridDayVID", "VID", QStringLiteral("Вид"), 80);
    cols << col("dxDBGridDayUSERLOGIN", "USERLOGIN", QStringLiteral("Автор"), 70);
    cols << col("dxDBGridDayIDOBJ", "IDOBJ", QStringLiteral("ID объекта"), 70);
    cols << col("dxDBGridDayIDCLIENT", "IDCLIENT", QStringLiteral("ID клиента"), 70);
    c = col("dxDBGridDaySTATUS", "STATUS", QStringLiteral("Статус"), 45);
    c.align = Qt::AlignCenter;
    cols << c;
    // COLOR is there for styleKind, which paints the kind cell of this grid as in the main list.
    for (const char *f : {"ID", "COLOR"})
        cols << hidden("dxDBGridDay", f);
    dxDBGrid1->setColumns(cols);
    dxDBGrid1->setBands({QStringLiteral("Другие события этого дня")});
    dxDBGrid1->setModel(q1);
    dxDBGrid1->setFooterVisible(false);
    // Unlike in the main list, the current row is not exempt here, so its kind keeps the event's
    // colour.
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &column, CellStyle &s) {
        if (column.field == QLatin1String("STATUS")) {
            s.icon = statusIcon(q1->value(row, column.field).toInt());
            s.hideText = true;
        } else if (column.field == QLatin1String("VID")) {
            styleKind(q1, row, s);
        }
    });
    dxDBGrid1->setMinimumHeight(110);
    dl->addWidget(dxDBGrid1);
    lay->addWidget(gbDay, 1);

    auto *buttons = new QHBoxLayout;
    bbSave = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    BitBtn5 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(BitBtn5);
    lay->addLayout(buttons);

    StepReads = new steps::Reads(this);
    // Each watched control has two functions: one that reads what belongs to its new value, and
    // one that removes what was read for the old value. In between, the editor does not show the
    // address or phones of one object beside the number of another.
    StepReads->Watch(dmy, [this] { dmyChange(); }, [this] { DayUnread(); });
    StepReads->Watch(IDOBJ, [this] { IDOBJChange(); }, [this] { ObjectUnread(); });
    StepReads->Watch(IDCLIENT, [this] { IDCLIENTChange(); }, [this] { ClientUnread(); });
    connect(ColorBoxPOKAZ, &ColorBox::colorChanged, this, [this] { ColorBoxPOKAZChange(); });
    connect(KOMM, &QPlainTextEdit::textChanged, this, [this] {
        // The note holds at most 249 characters: what goes beyond is not taken.
        const QString t = KOMM->toPlainText();
        if (t.size() <= showings::kNoteLength)
            return;
        QTextCursor cur = KOMM->textCursor();
        // The cursor has to be remembered because setPlainText moves it to the start. A cursor
        // within the kept text returns to its place; one beyond the limit goes to the end of the
        // kept text.
        const int pos = qMin(cur.position(), showings::kNoteLength);
        // setPlainText would emit textChanged again and enter this same handler; the block keeps
        // the shortening to a single pass.
        const QSignalBlocker block(KOMM);
        KOMM->setPlainText(t.left(showings::kNoteLength));
        cur = KOMM->textCursor();
        cur.setPosition(pos);
        KOMM->setTextCursor(cur);
    });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    // Paints the kind box in the colour box's starting colour, since no change has been signalled
    // so far.
    ColorBoxPOKAZChange();
    StepReads->SettleBeforeActions(this, {dxDBGrid1});
    resize(900, 620);
}

TfPokaziADD::~TfPokaziADD()
{
    if (fPokaziADD == this)
        fPokaziADD = nullptr;
}

void TfPokaziADD::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Only the first showing reads the event. Reading it again at a later show event would replace
    // what the agent has typed in the meantime.
    if (!m_shown) {
        m_shown = true;
        cardrow::ShowCard(this, m_held, seID->value(), [this] { FormShow(); });
    }
}

// Fills the pick lists, then the event with its id in seID, then the other events of the day. A
// database error from the pick lists or the day is handled on the way, but one from reading the
// event itself is not caught here and passes to whoever runs this function.
void TfPokaziADD::FormShow()
{
    // Stays empty for a new event and also when no record has the id any more. In both cases
    // nothing is held at the end for the save to compare with.
    QVariantMap read;   // the event as read
    try {
        // Adding the items selects the first one and puts it into the edit field. The texts are
        // kept and put back, since N6Click may already have set the responsible person, and a new
        // event should otherwise start blank.
        const QString istochnik = ISTOCHNIK->currentText(), responsible = otv->currentText();
        ISTOCHNIK->addItems(showings::PickList(dm1->inData, QStringLiteral("ISTOCHNIK")));
        otv->addItems(showings::PickList(dm1->inData, QStringLiteral("OTV")));
        ISTOCHNIK->setEditText(istochnik);
        otv->setEditText(responsible);
    } catch (const DbError &e) {
        cardrow::PickListUnread(seID->value(), e);
    }
    {
        if (seID->value() > 0) {
            QSqlQuery q(dm1->inData);
            Exec(q, QStringLiteral("select * from POKAZI where ID=?"), {seID->value()});
            if (q.next()) {
                const QSqlRecord r = q.record();
                // Field names are stored in upper case, so looking a value up does not depend on
                // the case in which the driver reports them.
                for (int i = 0; i < r.count(); ++i)
                    read.insert(r.fieldName(i).toUpper(), q.value(i));
                auto v = [&q](const char *f) { return q.value(QString::fromLatin1(f)); };
                auto s = [&q](const char *f) { return q.value(QString::fromLatin1(f)).toString(); };
                dmy->setValue(v("DMR").toDate());
                HH->setValue(v("HH").toInt());
                MM->setValue(v("MM").toInt());
                // An event without a colour is shown as white, because a null converted to a
                // number would give black.
                const QColor colour = v("COLOR").isNull() ? QColor(Qt::white) : ColorFromBgr(v("COLOR").toInt());
                ColorBoxPOKAZ->setSelected(colour);
                vid->setEditText(s("VID"));
                // Both ids are set before the names and phones, since a change of id clears and
                // rereads those fields. In the other order the stored copies would be lost.
                IDOBJ->setValue(v("IDOBJ").toInt());
                IDCLIENT->setValue(v("IDCLIENT").toInt());
                ISTOCHNIK->setEditText(s("ISTOCHNIK"));
                // The stored copies, not what the object or client holds now.
                ADDRESS_OBJ->setText(s("ADDRESS_OBJ"));
                FIO_OBJ->setText(s("FIO_OBJ"));
                TEL1_OBJ->setText(s("TEL1_OBJ"));
                TEL2_OBJ->setText(s("TEL2_OBJ"));
                TEL3_OBJ->setText(s("TEL3_OBJ"));
                FIO_CLIENT->setText(s("FIO_CLIENT"));
                TEL1_CLIENT->setText(s("TEL1_CLIENT"));
                TEL2_CLIENT->setText(s("TEL2_CLIENT"));
                TEL3_CLIENT->setText(s("TEL3_CLIENT"));
                otv->setEditText(s("OTV"));
                KOMM->setPlainText(s("KOMM"));
                // A null status or mark converts to 0, for which there is no button, so the group
                // ends up with nothing checked.
                SetStatus(v("STATUS").toInt());
                SetMark(v("OCENKA").toInt());
            }
        }
    }
    // Called directly so that the title and the grid are also right for a new event, whose date
    // has not changed since the dialog was built.
    dmyChange();
    // The event as read and as the editor shows it, for the save to find
    // what this agent changed and what another workstation saved meanwhile.
    if (!read.isEmpty())
        m_held.Hold(read, showings::ShowingColumns(CardShowing()));
}

// Removes what belongs to the earlier date: the red warning left by bbSaveClick, the date in the
// title and the rows of the grid. The normal background is taken from the dialog's palette,
// because that of dmy may be the one painted red.
void TfPokaziADD::DayUnread()
{
    QPalette p = dmy->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Base));
    dmy->setPalette(p);
    const QDate d = dmy->value();
    gbDay->setTitle(QStringLiteral("События на дату ") + (d.isValid() ? d.toString(QString::fromLatin1(kShortDateFormat)) : QString()));
    q1->close();
}

// Clears first and then reads, so an empty date or a failed query leaves an empty grid instead of
// the events of another day. The editor's own id goes into the statement because the grid is for
// the other events of the day.
void TfPokaziADD::dmyChange()
{
    DayUnread();
    const QDate d = dmy->value();
    if (!d.isValid())
        return;
    const showings::Statement st = showings::DayEvents(d, seID->value());
    try {
        q1->open(dm1->inData, st.sql, st.values);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

// Empties the copies of the object's data as soon as its number changes, so that they cannot be
// taken for those of the new number before it has been read.
void TfPokaziADD::ObjectUnread()
{
    for (QLineEdit *e : {ADDRESS_OBJ, FIO_OBJ, TEL1_OBJ, TEL2_OBJ, TEL3_OBJ})
        e->clear();
}

void TfPokaziADD::ClientUnread()
{
    for (QLineEdit *e : {FIO_CLIENT, TEL1_CLIENT, TEL2_CLIENT, TEL3_CLIENT})
        e->clear();
}

void TfPokaziADD::IDOBJChange()
{
    showings::ObjectInfo o;
    try {
        o = showings::LookupObject(dm1->inData, IDOBJ->value());
    } catch (const DbError &e) {
        ShowError(e);
        // The fields are left untouched after a failed read, so a database error does not put
        // empty values over what they hold.
        return;
    }
    ADDRESS_OBJ->setText(o.address);
    FIO_OBJ->setText(o.contact);
    TEL1_OBJ->setText(o.tel1);
    TEL2_OBJ->setText(o.tel2);
    TEL3_OBJ->setText(o.tel3);
}

void TfPokaziADD::IDCLIENTChange()
{
    showings::ClientInfo c;
    try {
        c = showings::LookupClient(dm1->inData, IDCLIENT->value());
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    FIO_CLIENT->setText(c.fio);
    TEL1_CLIENT->setText(c.tel1);
    TEL2_CLIENT->setText(c.tel2);
    TEL3_CLIENT->setText(c.tel3);
}

// Shows the event's colour on the kind, as the lists do. The combo box is editable, so its text is
// drawn by a line edit inside it, which needs the same palette.
void TfPokaziADD::ColorBoxPOKAZChange()
{
    QPalette p = vid->palette();
    p.setColor(QPalette::Base, ColorBoxPOKAZ->selected());
    p.setColor(QPalette::Button, ColorBoxPOKAZ->selected());
    vid->setPalette(p);
    vid->lineEdit()->setPalette(p);
}

// Colours the panel for a mark. A mark without a colour, such as 0 for none, turns the filling
// off, so the colour of an earlier mark does not stay behind.
void TfPokaziADD::MarkClick(int mark)
{
    const QColor c = showings::MarkColor(mark);
    if (c.isValid())
        paintBackground(pnlOcenka, c);
    else
        pnlOcenka->setAutoFillBackground(false);
}

int TfPokaziADD::Status() const
{
    // With nothing checked the group reports -1, which is turned into 0, the value that stands for
    // no status here. Mark does the same.
    return qMax(0, m_status->checkedId());
}

int TfPokaziADD::Mark() const
{
    return qMax(0, m_marks->checkedId());
}

// Checks the button with this id, or clears the group when there is none. An exclusive group does
// not let its checked button be unchecked, so exclusivity is lifted for the loop and restored
// after it. For example, a stored status of 0 finds no button, all three are cleared, and Status
// then returns 0.
static void checkInGroup(QButtonGroup *g, int id)
{
    if (QAbstractButton *b = g->button(id)) {
        b->setChecked(true);
        return;
    }
    g->setExclusive(false);
    for (QAbstractButton *b : g->buttons())
        b->setChecked(false);
    g->setExclusive(true);
}

void TfPokaziADD::SetStatus(int status)
{
    checkInGroup(m_status, status);
}

void TfPokaziADD::SetMark(int mark)
{
    checkInGroup(m_marks, mark);
    // Uses the mark that is really checked, not the argument. A value outside 1 to 5 checks
    // nothing, Mark gives 0, and the panel shows no colour.
    MarkClick(Mark());
}

// Whether the date is marked as missing. The background itself is the state: bbSaveClick paints it
// in this colour and DayUnread takes it off.
bool TfPokaziADD::DateMarked() const
{
    return dmy->palette().color(QPalette::Base) == ColorFromBgr(0x0000FF);
}

// Collects the event from the controls. Both the save and the held state use it, so the values
// compared later have gone through the same controls and conversions. A field added to the event
// has to be added here as well as in FormShow.
showings::Showing TfPokaziADD::CardShowing() const
{
    showings::Showing s;
    s.id = seID->value();
    s.dmr = dmy->value();
    s.hh = HH->value();
    s.mm = MM->value();
    s.vid = vid->currentText();
    s.komm = KOMM->toPlainText();
    s.color = ColorToBgr(ColorBoxPOKAZ->selected());
    s.idobj = IDOBJ->value();
    s.otv = otv->currentText();
    s.istochnik = ISTOCHNIK->currentText();
    s.addressObj = ADDRESS_OBJ->text();
    s.fioObj = FIO_OBJ->text();
    s.tel1Obj = TEL1_OBJ->text();
    s.tel2Obj = TEL2_OBJ->text();
    s.tel3Obj = TEL3_OBJ->text();
    s.idclient = IDCLIENT->value();
    s.fioClient = FIO_CLIENT->text();
    s.tel1Client = TEL1_CLIENT->text();
    s.tel2Client = TEL2_CLIENT->text();
    s.tel3Client = TEL3_CLIENT->text();
    s.status = Status();
    s.ocenka = Mark();
    // The login of the agent working now, not the author read with the event.
    s.userlogin = UserLogin;
    return s;
}

// Settles the pending reads, checks the required fields, stores the event, updates the list and
// closes the dialog. A missing field, a database error or a refused save returns early, so the
// dialog stays open with what was typed.
void TfPokaziADD::bbSaveClick()
{
    // The object, the client and the day as read for the values the agent
    // stopped at, also when the save comes before the steps have rested.
    StepReads->Settle();
    if (!showings::DateGiven(dmy->value())) {
        QPalette p = dmy->palette();
        p.setColor(QPalette::Base, ColorFromBgr(0x0000FF));
        // The red background stays until the date changes or is read again, when DayUnread
        // restores the normal one.
        dmy->setPalette(p);
        dmy->setFocus();
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Укажите \"Дата\" события: без неё событие не сохраняется."));
        return;
    }
    // A kind made of blanks counts as missing.
    if (vid->currentText().trimmed().isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Укажите \"Вид\" события: без него событие не сохраняется."));
        vid->setFocus();
        return;
    }
    bool made = false;   // the event is news to the list
    try {
        // A save said to have failed may have gone through all the same: the
        // editor then goes on from it, as an editor of the event it stored.
        m_doubt.Resolve(dm1->inData);
        // Taken after Resolve, which can find that the earlier save did go through and move seID
        // to the stored event. The id is then no longer 0, and this save changes that event
        // instead of adding a second one.
        const showings::Showing s = CardShowing();
        // The function passed in receives the event's id and its values as saved. It does not
        // change the editor itself, but hands m_doubt the step that does.
        const qint64 id = showings::SaveShowing(s, &m_held, [this, &s](qint64 written, const QVariantMap &saved) {
            showings::Showing shown = s;
            shown.id = written;
            // For a new event stored as 57 this passes 57 and true; for a change to event 57 it
            // passes 0 and false. The inner function copies its values because it may run at a
            // later save, when s and the arguments are gone.
            m_doubt.Saving(QStringLiteral("POKAZI"), s.id == 0 ? written : 0, s.id == 0, [this, written, saved, shown] {
                SavedId = written;
                // From here on the editor is one for the stored event, and the state held is the
                // one just saved, so a further save is compared with that and not with what was
                // read at the start.
                seID->setValue(int(written));
                m_held.Hold(saved, showings::ShowingColumns(shown));
            });
        });
        if (id == 0)
            return;   // said; the editor keeps what was typed
        made = m_doubt.Committed();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // An editor opened from elsewhere has another tag and leaves the list alone. The pointer is
    // tested too, since the list may have been closed.
    if (src->text() == kListTag && fPokaziOP) {
        // A new event: the list stands on it, found by its id.
        if (made)
            fPokaziOP->RefreshAndLocate(SavedId);
        else
            fPokaziOP->ReopenKeepPosition();
    }
    // Reached only after the event was stored; the close button ends the dialog with reject
    // instead.
    accept();
}

void TfPokaziADD::SpeedButton1Click()
{
    const qint64 id = IDOBJ->value();
    if (id <= 0) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Укажите \"ID объекта\": карточка открывается по номеру объекта."));
        IDOBJ->setFocus();
        return;
    }
    QString table;
    try {
        // Own objects are kept in more than one table, and the card needs the right one along with
        // the number. An empty name means that the number was not found.
        table = showings::ObjectTable(dm1->inData, id);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (table.isEmpty())
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объект с ID %1 не найден среди своих объектов.").arg(id));
    else
        clients::OpenOwnObjectCard(this, table, id, objectName());
}

void TfPokaziADD::SpeedButton2Click()
{
    const qint64 id = IDCLIENT->value();
    if (id <= 0) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Укажите \"ID клиента\": карточка открывается по номеру клиента."));
        IDCLIENT->setFocus();
        return;
    }
    bool exists = false;
    try {
        // Asked before opening, so that a mistyped number gives a message instead of a card for a
        // client who does not exist.
        exists = showings::ClientExists(dm1->inData, id);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (exists)
        clients::OpenClientCard(this, id, objectName());
    else
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Клиент с ID %1 не найден.").arg(id));
}

void TfPokaziADD::SpeedButton3Click()
{
    // Checks the phones as they stand in the editor now, including changes not saved yet.
    clients::CheckPhones(this, {TEL1_OBJ->text(), TEL2_OBJ->text(), TEL3_OBJ->text()});
}

void TfPokaziADD::SpeedButton4Click()
{
    clients::CheckPhones(this, {TEL1_CLIENT->text(), TEL2_CLIENT->text(), TEL3_CLIENT->text()});
}

namespace clients {

// Opens the editor for a new event from another form, with the client, the object or both filled
// in. An id of 0 or less leaves that side empty. seID stays at 0, so FormShow reads no event over
// these values. The list is refreshed after the save only if srcForm is the list's own tag.
void PlanShowing(QWidget *parent, const QString &srcForm, qint64 clientId, qint64 objectId)
{
    auto *e = new TfPokaziADD(parent);
    fPokaziADD = e;
    e->src->setText(srcForm);
    if (clientId > 0)
        e->IDCLIENT->setValue(int(clientId));
    if (objectId > 0)
        e->IDOBJ->setValue(int(objectId));
    seams::execDialog(e);
    delete e;
}

} // namespace clients
