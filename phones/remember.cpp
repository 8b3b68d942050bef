/*
 * Shows the tasks in a grid and lets the user narrow, mark and open them. A view choice becomes a
 * query that fills the model, and the model's opened signal then reapplies the status filter and
 * resets what the buttons and menu allow. Actions start from the grid's current row. Moving
 * between rows does just cheap enabling, while the database lookup for a task's linked object
 * waits until the cursor rests. That object is opened through a table of callbacks keyed by table
 * name, which other code can extend or cut down.
 */
#include "phones/remember.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "objects/owncards.h"
#include "phones/ring.h"
#include "platform/seams.h"
#include "platform/datagrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QFrame>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Cleared by the window's destructor when it still points to that window, so it does not dangle
// after the window deletes itself on close.
TfRemember *fRemember = nullptr;

// The own-object cards load an object by id; the advertisement cards
// register themselves.
template <class Card> static void openOwnCard(Card *&global, qint64 id, const QString &src)
{
    // The global is set before the dialog runs, so code executing while the card is open can reach
    // it. The source and id must also be filled in first, because the card is deleted as soon as
    // the dialog returns.
    auto *card = new Card;
    global = card;
    card->eSRC->setText(src);
    card->seID->setValue(int(id));
    seams::execDialog(card);
    delete card;
}

static QHash<QString, ObjectCardOpener> &cardOpeners()
{
    // Built on the first call, so a registration made during static initialisation elsewhere finds
    // a ready table whatever the order. It is returned by reference, so changes reach the one
    // shared table.
    static QHash<QString, ObjectCardOpener> openers = {
        {QStringLiteral("PRODAZHA"), [](qint64 id, const QString &src) { openOwnCard(fProdazhaAdd, id, src); }},
        {QStringLiteral("ARENDA"), [](qint64 id, const QString &src) { openOwnCard(fArendaAdd, id, src); }},
    };
    return openers;
}

void SetObjectCardOpener(const QString &table, ObjectCardOpener opener)
{
    // Registering a table name again replaces its opener, and an empty opener removes the entry.
    // After removal HasObjectCardOpener answers false, which is what keeps the object item
    // disabled.
    if (opener)
        cardOpeners().insert(table, std::move(opener));
    else
        cardOpeners().remove(table);
}

bool HasObjectCardOpener(const QString &table)
{
    return cardOpeners().contains(table);
}

static QVariantList todayBounds()
{
    // The end of the day comes first because the values bind by position to "d1<=? and d2>=?". On
    // 10 May they are 10 May 23:59:59 and 10 May 00:00, so a task starting at 15:00 that day
    // already counts in the morning, and one that ended on 9 May does not.
    const QDate today = QDate::currentDate();
    return {QDateTime(today, QTime(23, 59, 59)), QDateTime(today, QTime(0, 0))};
}

int CountDueTasks()
{
    // Borrows the data module's shared query, so finish() releases the result before the next user
    // runs it. A row with a null d1 or d2 fails the comparison and is not counted.
    QSqlQuery &q = dm1->qTemp;
    Exec(q, QStringLiteral("select count(id) as Total from ring where rering=1 and d1<=? and d2>=?"), todayBounds());
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

namespace {

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// A legend entry: a coloured square and its text.
QWidget *legend(const QColor &c, const QString &text, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 8, 0);
    auto *shape = new QFrame(w);
    shape->setFixedSize(16, 16);
    shape->setFrameShape(QFrame::Box);
    shape->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid gray; }").arg(c.name()));
    h->addWidget(shape);
    h->addWidget(new QLabel(text, w));
    return w;
}

} // namespace

TfRemember::TfRemember(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fRemember"));
    // Closing destroys the window, so a pointer kept elsewhere is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Список заданий"));
    auto *lay = new QVBoxLayout(this);

    auto *filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Статус задания:"), this));
    cbStatusFilter = new QComboBox(this);
    cbStatusFilter->setObjectName(QStringLiteral("cbStatusFilter"));
    // applyStatusFilter relies on these positions: index 0 shows everything, index 1 shows tasks
    // without a status, and from index 2 on the item's text is compared with STATUS. Keep the two
    // fixed entries first.
    cbStatusFilter->addItem(QStringLiteral("(Все)"));
    cbStatusFilter->addItem(QStringLiteral("(Пустые)"));
    cbStatusFilter->addItems(TaskStatus::All());
    filter->addWidget(cbStatusFilter);
    filter->addStretch(1);
    lay->addLayout(filter);

    qRing = new SqlRowsModel(this);
    // Newest first, ordered here: the engine would sort the rows whole.
    qRing->setSortFields({{QStringLiteral("DATEINP"), true}});
    AddTransferField(qRing);
    dxDBGrid1 = new DataGrid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    // The band number is an index into the list given to setBands below: 0 is the description, 1
    // the period, 2 the phones and 3 the status. Reordering the bands means renumbering the
    // columns.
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
    GridColumn komm = col("dxDBGrid1KOMM", "KOMM", QStringLiteral("Содержание"), 380, 0);
    komm.multiline = true;
    komm.summary = GridColumn::Summary::Count;
    komm.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn tel1 = col("dxDBGrid1TEL1", "TEL1", QStringLiteral("Тел 1"), 110, 2);
    GridColumn tel2 = col("dxDBGrid1TEL2", "TEL2", QStringLiteral("Тел 2"), 110, 2);
    tel1.color = tel2.color = QColor(0, 128, 0);
    tel1.bold = tel2.bold = true;
    dxDBGrid1->setColumns({col("dxDBGrid1DATEINP", "DATEINP", QStringLiteral("Дата"), 80, 0, GridColumn::Format::Date),
                           komm, col("dxDBGrid1FIO", "FIO", QStringLiteral("Имя"), 130, 0),
                           TransferColumn(QStringLiteral("dxDBGrid1ISTRANSFER"), 0),
                           col("dxDBGrid1D1", "D1", QStringLiteral("С"), 80, 1, GridColumn::Format::Date),
                           col("dxDBGrid1D2", "D2", QStringLiteral("По"), 80, 1, GridColumn::Format::Date), tel1, tel2,
                           col("dxDBGrid1STATUS", "STATUS", QStringLiteral("Статус"), 90, 3),
                           col("dxDBGrid1STATUSDATE", "STATUSDATE", QStringLiteral("Дата"), 80, 3, GridColumn::Format::Date)});
    dxDBGrid1->setBands({QStringLiteral("Описание задания"), QStringLiteral("Срок выполнения"), QStringLiteral("Телефоны"),
                         QStringLiteral("Статус задания")});
    dxDBGrid1->setModel(qRing);
    dxDBGrid1->setDefaultRowHeight(36);
    dxDBGrid1->setFooterVisible(true);
    // Colours are worked out from today's date each time a cell is styled, not stored with the
    // row. D1 and D2 take the same pair of colours, since these describe the period as a whole.
    // The DATEINP branch passes empty period dates because it uses just the entry-date colour.
    dxDBGrid1->setCellStyler([this](int row, const GridColumn &c, CellStyle &s) {
        auto day = [&](const char *f) { return qRing->value(row, QLatin1String(f)).toDateTime().date(); };
        if (c.field == QLatin1String("D1") || c.field == QLatin1String("D2")) {
            const TaskCellColors t = TaskColors(day("D1"), day("D2"), day("DATEINP"), QDate::currentDate());
            s.background = t.period;
            s.foreground = t.periodText;
        } else if (c.field == QLatin1String("DATEINP")) {
            s.background = TaskColors({}, {}, day("DATEINP"), QDate::currentDate()).dateinp;
        } else if (c.field == QLatin1String("KOMM")) {
            s.background = RowColor(*qRing, row);
        } else if (c.field == QLatin1String("ISTRANSFER")) {
            StyleTransferCell(*qRing, row, s);
        }
    });
    lay->addWidget(dxDBGrid1, 1);

    auto *bottom = new QHBoxLayout;
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("Проверить телефон"), this);
    SpeedButton2 = button(QStringLiteral("SpeedButton2"), QStringLiteral("История общения"), this);
    SpeedButton3 = button(QStringLiteral("SpeedButton3"), QStringLiteral("Открыть карточку"), this);
    sbAdd = button(QStringLiteral("sbAdd"), QStringLiteral("Добавить\nзадание"), this);
    sbAdd->setToolTip(QStringLiteral("Сохранить информацию о звонке"));
    sbSearch = new QToolButton(this);
    sbSearch->setObjectName(QStringLiteral("sbSearch"));
    sbSearch->setText(QStringLiteral("Показать"));
    sbSearch->setPopupMode(QToolButton::InstantPopup);
    sbSearch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pmViews = new QMenu(this);
    for (TaskView v : {TaskView::ActiveAll, TaskView::DueNow, TaskView::All}) {
        QAction *a = pmViews->addAction(TaskViewCaption(v));
        // The view is captured by value because the loop variable is gone by the time the item is
        // triggered.
        connect(a, &QAction::triggered, this, [this, v] { ShowView(v); });
    }
    sbSearch->setMenu(pmViews);
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("Закрыть"), this);
    for (QWidget *w : {static_cast<QWidget *>(SpeedButton1), static_cast<QWidget *>(SpeedButton2),
                       static_cast<QWidget *>(SpeedButton3), static_cast<QWidget *>(sbAdd),
                       static_cast<QWidget *>(sbSearch)})
        bottom->addWidget(w);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn5);
    auto *legends = new QHBoxLayout;
    legends->addWidget(legend(QColor(255, 0, 0), QStringLiteral("Наступил срок выполнения"), this));
    legends->addWidget(legend(QColor(128, 255, 255), QStringLiteral("В течении 3-х дней наступит срок выполения"), this));
    legends->addWidget(legend(QColor(192, 192, 192), QStringLiteral("Прошел срок выполнения (подсвечиватся 7 дней)"), this));
    legends->addWidget(legend(QColor(130, 255, 130), QStringLiteral("Добавлено сегодня задание"), this));
    legends->addStretch(1);
    lay->addLayout(bottom);
    lay->addLayout(legends);
    // The caption of sbAdd has two lines, so the tool button is raised to match its height.
    sbSearch->setMinimumHeight(sbAdd->sizeHint().height());

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("Проверить телефон"));
    N2 = PopupMenu1->addAction(QStringLiteral("История общения"));
    N3 = PopupMenu1->addAction(QStringLiteral("Открыть карточку задания"));
    N4 = PopupMenu1->addAction(QStringLiteral("Открыть карточку объекта"));
    N5 = PopupMenu1->addMenu(QStringLiteral("Статус задания"));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    N3->setObjectName(QStringLiteral("N3"));
    N4->setObjectName(QStringLiteral("N4"));
    N5->setObjectName(QStringLiteral("N5"));
    for (const QString &st : TaskStatus::All()) {
        QAction *a = N5->addAction(st);
        StatusItems << a;
        connect(a, &QAction::triggered, this, [this, st] { N6Click(st); });
    }

    // Buttons and their menu twins call the same methods, so a change in a method covers both ways
    // in.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(N1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(N2, &QAction::triggered, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(N3, &QAction::triggered, this, [this] { SpeedButton3Click(); });
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { SpeedButton3Click(); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(); });
    connect(sbAdd, &QPushButton::clicked, this, [this] { sbAddClick(); });
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { PopupMenu1->popup(p); });
    connect(cbStatusFilter, &QComboBox::currentIndexChanged, this, [this] { applyStatusFilter(); });
    // Inside an MDI area the surrounding frame has to be closed, and that closes this widget too.
    // Without a frame the widget closes itself.
    connect(BitBtn5, &QPushButton::clicked, this, [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    // The two signals split the work: rowChanged runs on every move and touches no database, while
    // ReadRowItems queries for the linked object and so waits for the cursor to rest.
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] { rowChanged(); });
    connect(dxDBGrid1, &DataGrid::currentRowRested, this, [this] { ReadRowItems(); });
    // Hidden rows are remembered by the view by position, not by task, so after a reload the
    // filter must be applied again to the new rows. The item states are recomputed for the same
    // reason.
    connect(qRing, &SqlRowsModel::opened, this, [this] {
        applyStatusFilter();
        rowChanged();
        ReadRowItems();
    });
    // No list is loaded yet, so this starts the window with its row actions disabled.
    rowChanged();
    ReadRowItems();
    resize(1100, 520);
}

TfRemember::~TfRemember()
{
    // The check keeps an older window from clearing the pointer when another instance has been
    // registered since.
    if (fRemember == this)
        fRemember = nullptr;
}

void TfRemember::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events come again when a window is hidden and shown. The flag limits the setup to the
    // first one, so the user's size, position and chosen view survive.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfRemember::FormShow()
{
    // Top left, as wide as the frame allows.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // The size is cut in each direction separately: in an area of 1100 by 700 the window
        // becomes 1100 by 620.
        QSize size(1300, 620);
        if (QMdiArea *area = sub->mdiArea())
            size = size.boundedTo(area->viewport()->size());
        sub->setGeometry(QRect(QPoint(0, 0), size));
    }
    ShowView(TaskView::ActiveAll);
}

void TfRemember::ShowView(TaskView view)
{
    // Stored before the query runs, so Refresh can try the same view again even if opening it
    // fails.
    m_view = view;
    sbSearch->setText(QStringLiteral("Показать: ") + TaskViewCaption(view));
    const RingQuery q = TaskListQuery(view, QDate::currentDate());
    try {
        qRing->open(dm1->inData, q.sql, q.values);
        dxDBGrid1->setCurrentRow(0);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfRemember::Refresh(int locateId)
{
    // A list that never had a query gets the remembered view first. Execution then goes on, so a
    // requested task is still located in the same call.
    if (!qRing->isOpen() && qRing->sql().isEmpty()) {
        ShowView(m_view);
    }
    try {
        // A positive id moves the cursor to that task after the reload. Otherwise the grid reloads
        // and keeps its place.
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

int TfRemember::CurrentId() const
{
    // Returns 0 when there is no current row or the id is null, and callers treat anything not
    // above 0 as "no task".
    const int row = dxDBGrid1->currentRow();
    return row >= 0 ? qRing->value(row, QStringLiteral("ID")).toInt() : 0;
}

void TfRemember::applyStatusFilter()
{
    const int choice = cbStatusFilter->currentIndex();
    const QString wanted = cbStatusFilter->currentText();
    QTableView *v = dxDBGrid1->view();
    for (int r = 0; r < qRing->rowCount(); ++r) {
        const QString st = qRing->value(r, QStringLiteral("STATUS")).toString();
        // An index of -1, meaning nothing is selected, counts as "show everything". Rows are
        // hidden in the view and stay in the model, so row numbers mean the same with or without a
        // filter.
        const bool show = choice <= 0 || (choice == 1 ? st.isEmpty() : st == wanted);
        v->setRowHidden(r, !show);
    }
}

QString TfRemember::CurrentObjectTable() const
{
    const int row = dxDBGrid1->currentRow();
    if (row < 0 || CurrentId() <= 0)
        return {};
    const qint64 idmsg = qRing->value(row, QStringLiteral("IDMSG")).toLongLong();
    try {
        // A linked table counts only if an opener is registered for it; otherwise the result is
        // empty, as for no task. A database error also gives an empty result without a message,
        // because this runs while the user merely browses. N4Click does report it.
        const QString table = ProbeLinkedTable(idmsg);
        return HasObjectCardOpener(table) ? table : QString();
    } catch (const DbError &) {
        return {};
    }
}

void TfRemember::rowChanged()
{
    const bool row = CurrentId() > 0;
    for (QPushButton *b : {SpeedButton1, SpeedButton2, SpeedButton3})
        b->setEnabled(row);
    for (QAction *a : {N1, N2, N3})
        a->setEnabled(row);
    N5->setEnabled(row);
    // Switched off at once so that the previous row's answer cannot be used for the new row.
    // ReadRowItems turns it on again if the lookup succeeds.
    N4->setEnabled(false);   // until the task's object is looked up
    N4->setToolTip(QString());
}

void TfRemember::ReadRowItems()
{
    const bool card = CurrentId() > 0 && !CurrentObjectTable().isEmpty();
    N4->setEnabled(card);
    N4->setToolTip(card ? QString() : QStringLiteral("Объект этого задания не найден в базе"));
}

void TfRemember::N6Click(const QString &status)
{
    const int id = CurrentId();
    if (id <= 0)
        return;
    try {
        // On failure the error is shown and the list is left as it was. On success it is reloaded
        // with the cursor kept in place.
        SetTaskStatus(id, status, QDate::currentDate());
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    Refresh(0);
}

void TfRemember::N4Click()
{
    const int row = dxDBGrid1->currentRow();
    if (row < 0 || CurrentId() <= 0)
        return;
    const qint64 idmsg = qRing->value(row, QStringLiteral("IDMSG")).toLongLong();
    QString table;
    try {
        // Looked up afresh instead of relying on the item's enabled state, since the link or the
        // registered openers may have changed since the cursor rested. Without a table or an
        // opener nothing happens, which also avoids calling an empty callback.
        table = ProbeLinkedTable(idmsg);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (table.isEmpty() || !HasObjectCardOpener(table))
        return;
    cardOpeners().value(table)(idmsg, QStringLiteral("fRemember"));
}

void TfRemember::SpeedButton1Click()
{
    CheckRowPhones(this, *qRing, dxDBGrid1->currentRow());
}

void TfRemember::SpeedButton2Click()
{
    ShowRowHistory(this, *qRing, dxDBGrid1->currentRow());
}

void TfRemember::SpeedButton3Click()
{
    // A double click arrives here too and does not depend on the button being enabled, so the row
    // is checked again.
    if (CurrentId() > 0)
        EditCallRecord(this, *qRing, dxDBGrid1->currentRow(), QStringLiteral("fRemember"), true);
}

void TfRemember::sbAddClick()
{
    AddCallRecord(this, {}, QStringLiteral("0"), QStringLiteral("fRemember"));
}
