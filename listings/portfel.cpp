/*
 * Keeps named portfolios of advertisements in the local database and shows them in a two-pane
 * window: portfolios on the left, the chosen one's entries on the right. A resting row or a
 * changed search text leads through dxDBGridInetChangeNodeEx to ReopenEntries, which runs the
 * query and restores the position. The dialogs write inside a transaction and then ask the window
 * to read again, so the grids show what the database holds. The global idPortfel carries the last
 * portfolio between windows, and m_shownPortfolio says whose entries are loaded, -1 meaning none.
 * At start-up the end of the file hooks the add dialog into the advertisement browsers.
 */
#include "listings/portfel.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "listings/adwindows.h"
#include "listings/infoanaliz.h"
#include "phones/proverkatel.h"
#include "platform/datagrid.h"
#include "platform/exportfile.h"
#include "platform/seams.h"
#include "platform/webview.h"
#include "reports/htmlreport.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

// The portfolio window on screen, or null. Both closeEvent and the destructor clear it, and
// TfMsgPortfel tests it before asking for a refresh after a save.
TfPortfel *fPortfel = nullptr;

namespace {

// Serves twice: as the window's object name and as the mark BitBtn5Click leaves in eSRC, by which
// TfMsgPortfel::btnSaveClick knows the entry was added from this window.
const QString kWindowTag = QStringLiteral("fPortfel");

// Invisible spin boxes carry record keys into the dialogs. A new one holds 0, which the save code
// reads as "not stored yet".
QSpinBox *hiddenSpin(const char *name, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // A QSpinBox stops at 99 by default and would silently cut a key such as 1500 down to 99, so
    // the range is opened to the largest int.
    s->setRange(0, std::numeric_limits<int>::max());
    s->hide();
    return s;
}

// Captions are Cyrillic literals and go through fromUtf8, while the object names are plain Latin.
QPushButton *button(const char *name, const char *caption, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QToolButton *toolButton(const char *name, const char *caption, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// The multi-line edits take at most n characters.
void limitText(QPlainTextEdit *e, int n)
{
    // setPlainText fires textChanged again from inside this handler. With n = 250, a paste of 300
    // characters is cut to 250, and the nested call sees 250, which is not above the limit, so it
    // ends there. Resetting the text also sends the cursor to the start, hence the move to the
    // end.
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [e, n] {
        const QString t = e->toPlainText();
        if (t.size() > n) {
            e->setPlainText(t.left(n));
            e->moveCursor(QTextCursor::End);
        }
    });
}

} // namespace

// --- the window -------------------------------------------------------------------

TfPortfel::TfPortfel(QWidget *parent) : QWidget(parent)
{
    setObjectName(kWindowTag);
    // Closing destroys the window, so anything kept for the next opening has to live outside it,
    // as idPortfel does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Портфель"));
    auto *main = new QHBoxLayout(this);

    auto *left = new QGroupBox(QStringLiteral("Портфели"), this);
    auto *leftLay = new QVBoxLayout(left);
    auto *leftButtons = new QHBoxLayout;
    SpeedButton1 = toolButton("SpeedButton1", "Создать", left);
    SpeedButton1->setToolTip(QStringLiteral("Создать портфель"));
    SpeedButton2 = toolButton("SpeedButton2", "Изменить", left);
    SpeedButton2->setToolTip(QStringLiteral("Редактировать портфель"));
    SpeedButton3 = toolButton("SpeedButton3", "Удалить", left);
    SpeedButton3->setToolTip(QStringLiteral("Удалить портфель"));
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3})
        leftButtons->addWidget(b);
    leftButtons->addStretch(1);
    leftLay->addLayout(leftButtons);
    qPortfel = new SqlRowsModel(this);
    dxDBGridInet = new DataGrid(left);
    dxDBGridInet->setObjectName(QStringLiteral("dxDBGridInet"));
    dxDBGridInet->setColumns({MakeColumn(QStringLiteral("colNAME"), QStringLiteral("NAME"), QStringLiteral("Название"), 180)});
    dxDBGridInet->setBands({QStringLiteral("Портфели")});
    dxDBGridInet->setModel(qPortfel);
    leftLay->addWidget(dxDBGridInet, 1);
    left->setMaximumWidth(280);
    main->addWidget(left);

    auto *right = new QGroupBox(QStringLiteral("Предложения"), this);
    auto *rightLay = new QVBoxLayout(right);
    auto *bar = new QHBoxLayout;
    BitBtn5 = button("BitBtn5", "Добавить", right);
    BitBtn6 = button("BitBtn6", "Ред-ть", right);
    BitBtn10 = button("BitBtn10", "Удалить", right);
    eSearchPortfel = new QLineEdit(right);
    eSearchPortfel->setObjectName(QStringLiteral("eSearchPortfel"));
    eSearchPortfel->setPlaceholderText(QStringLiteral("Поиск в портфеле"));
    eSearchPortfel->setToolTip(QStringLiteral("Поиск в портфеле"));
    BitBtn11 = button("BitBtn11", "Excell", right);
    BitBtn1 = button("BitBtn1", "Печать", right);
    for (QWidget *w : {static_cast<QWidget *>(BitBtn5), static_cast<QWidget *>(BitBtn6), static_cast<QWidget *>(BitBtn10)})
        bar->addWidget(w);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Поиск в портфеле"), right));
    bar->addWidget(eSearchPortfel, 1);
    bar->addWidget(BitBtn11);
    bar->addWidget(BitBtn1);
    rightLay->addLayout(bar);

    qSelMsg = new SqlRowsModel(this);
    // Read again for each portfolio the agent stops at.
    qSelMsg->setKeepPrepared(true);
    // PL is worked out for each row from the text in MSG by the classifier, so the type column
    // follows the advertisement's wording and is not stored on its own.
    qSelMsg->setCalcFields({QStringLiteral("PL")}, [](const SqlRowsModel &m, int row, int) {
        return QVariant(portfel::AdTypeClassifier(m.value(row, QStringLiteral("MSG")).toString()));
    });
    dxDBGrid1 = new DataGrid(right);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setKeyField(QStringLiteral("AIKEY"));
    GridColumn colPL = MakeColumn(QStringLiteral("colPL"), QStringLiteral("PL"), QStringLiteral("Тип"), 40);
    GridColumn colMSG = MakeColumn(QStringLiteral("colMSG"), QStringLiteral("MSG"), QStringLiteral("Объявление"), 520);
    colMSG.multiline = true;
    colMSG.summary = GridColumn::Summary::Count;
    colMSG.summaryFormat = QStringLiteral("Кол-во: %1");
    GridColumn colTel1 = MakeColumn(QStringLiteral("colTEL1"), QStringLiteral("TEL1"), QStringLiteral("Тел1"), 90);
    GridColumn colTel2 = MakeColumn(QStringLiteral("colTEL2"), QStringLiteral("TEL2"), QStringLiteral("Тел2"), 90);
    GridColumn colDate = MakeColumn(QStringLiteral("colDATEINPPORTFEL"), QStringLiteral("DATEINPPORTFEL"), QStringLiteral("Дата занесения в портфель"), 170);
    colDate.format = GridColumn::Format::DateTime;
    dxDBGrid1->setColumns({colPL, colMSG, colTel1, colTel2, colDate});
    dxDBGrid1->setBands({QStringLiteral("Объявления")});
    dxDBGrid1->setFooterVisible(true);
    dxDBGrid1->setSortMarks({}, {QStringLiteral("DATEINPPORTFEL")});
    dxDBGrid1->setModel(qSelMsg);
    // Several rows can be marked for deletion in BitBtn10Click; the other commands work on the
    // current row alone.
    dxDBGrid1->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dxDBGrid1->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    rightLay->addWidget(dxDBGrid1, 1);
    rightLay->addWidget(new QLabel(QStringLiteral("Примечание"), right));
    DBMemo1 = new QPlainTextEdit(right);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    DBMemo1->setMaximumHeight(70);
    rightLay->addWidget(DBMemo1);
    main->addWidget(right, 1);

    pmInet = new QMenu(this);
    pmInet->setObjectName(QStringLiteral("pmInet"));
    N1 = pmInet->addAction(QStringLiteral("Карточка объявления"));
    N19 = pmInet->addAction(QStringLiteral("Посмотреть объявления с телефонов"));
    Web1 = pmInet->addAction(QStringLiteral("Открыть Web-страничку оригинал"));
    pmInet->addSeparator();
    N18 = pmInet->addAction(QStringLiteral("Удалить объявление"));
    connect(dxDBGrid1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { pmInet->popup(p); });

    // Another portfolio's entries go at once; the current one's are read
    // once the row rests.
    connect(dxDBGridInet, &DataGrid::currentRowChanged, this, [this] {
        // Moving from portfolio 5 to 7 closes the list and sets -1, so entries of 5 are not shown
        // beside the name of 7. If the signal comes while the same portfolio stays current, the
        // list is left alone.
        if (CurrentPortfolioId() != m_shownPortfolio) {
            m_shownPortfolio = -1;
            qSelMsg->close();
        }
        UpdateCommands();
    });
    connect(dxDBGridInet, &DataGrid::currentRowRested, this, [this] { dxDBGridInetChangeNodeEx(); });
    // DBMemo1 is not bound to the model, so the comment has to be copied in on each change of row;
    // ReopenEntries does the same after a fresh read.
    connect(dxDBGrid1, &DataGrid::currentRowChanged, this, [this] {
        DBMemo1->setPlainText(dxDBGrid1->currentValue(QStringLiteral("KOMM1")).toString());
        UpdateCommands();
    });
    connect(dxDBGrid1, &DataGrid::rowDoubleClicked, this, [this] { BitBtn6Click(); });
    // The query runs again on each change of the text. The portfolio stays the same, so the
    // current entry keeps the focus if it still matches.
    connect(eSearchPortfel, &QLineEdit::textChanged, this, [this] { eSearchPortfelChange(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    connect(BitBtn10, &QPushButton::clicked, this, [this] { BitBtn10Click(); });
    connect(BitBtn11, &QPushButton::clicked, this, [this] { BitBtn11Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N19, &QAction::triggered, this, [this] { N19Click(); });
    connect(Web1, &QAction::triggered, this, [this] { Web1Click(); });
    // The menu item and the button share one handler, so both ask for confirmation and both take
    // the whole selection.
    connect(N18, &QAction::triggered, this, [this] { BitBtn10Click(); });
    UpdateCommands();
    resize(1100, 600);
}

// Matches the buttons and menu items to the current rows. It has to be called after anything that
// moves a row or opens or closes a list. Adding an entry stays enabled without a portfolio,
// because the dialog has its own portfolio box.
void TfPortfel::UpdateCommands()
{
    const bool portfolio = CurrentPortfolioId() > 0;
    for (QToolButton *b : {SpeedButton2, SpeedButton3})
        b->setEnabled(portfolio);
    const bool entry = CurrentEntryKey() > 0;
    for (QPushButton *b : {BitBtn6, BitBtn10})
        b->setEnabled(entry);
    for (QAction *a : {N1, N19, Web1, N18})
        a->setEnabled(entry);
    // An open list with no rows can still be printed; only a closed one disables the button.
    BitBtn1->setEnabled(qSelMsg->isOpen());
}

// Covers a window destroyed without being closed, for example along with its parent. The
// comparison keeps a newer window's pointer from being wiped.
TfPortfel::~TfPortfel()
{
    if (fPortfel == this)
        fPortfel = nullptr;
}

void TfPortfel::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events come again when a hidden window returns. The flag keeps the later ones from
    // resizing the frame and reading the portfolios anew.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfPortfel::closeEvent(QCloseEvent *e)
{
    // With WA_DeleteOnClose the object is deleted later, from the event loop. Clearing the pointer
    // now keeps a dialog from refreshing a window that is already closed.
    if (fPortfel == this)
        fPortfel = nullptr;
    QWidget::closeEvent(e);
}

// Sets the flag itself as well, so a direct call before the first show is not repeated by
// showEvent.
void TfPortfel::FormShow()
{
    m_shown = true;
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 1366, 768);
        // The frame takes the screen less a margin, but at least 600 by 400. The fallback of 1366
        // by 768 gives 1266 by 578.
        frame->setGeometry(0, 0, qMax(600, screen.width() - 100), qMax(400, screen.height() - 190));
    }
    ReopenPortfolios(idPortfel);
}

// Reads the portfolios and returns to the one with the given id. With ids 3, 7, 9 in name order,
// id 7 gives row 1; an id that is gone, or 0, gives the first row, and an empty table gives -1.
// When the read fails, the error is shown and the rest is skipped.
void TfPortfel::ReopenPortfolios(qint64 id)
{
    try {
        qPortfel->open(dm1->inData, QStringLiteral("select * from portfel order by name"));
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    const int row = id > 0 ? qPortfel->locate(QStringLiteral("ID"), id) : -1;
    // Must come before the row is set: with -1 the entries count as not loaded, so they are read
    // anew and an entry key of the earlier list is not carried over.
    m_shownPortfolio = -1;
    dxDBGridInet->setCurrentRow(row >= 0 ? row : (qPortfel->rowCount() > 0 ? 0 : -1));
    // Called directly so that the entries appear at once, without waiting for the row to rest.
    dxDBGridInetChangeNodeEx();
}

qint64 TfPortfel::CurrentPortfolioId() const
{
    // A missing or null value converts to 0, and callers take 0 or less as "no portfolio".
    // CurrentEntryKey follows the same rule.
    return dxDBGridInet->currentValue(QStringLiteral("ID")).toLongLong();
}

qint64 TfPortfel::CurrentEntryKey() const
{
    return dxDBGrid1->currentValue(QStringLiteral("AIKEY")).toLongLong();
}

// Loads the entries of the current portfolio and remembers it in idPortfel. It is reached from the
// resting row, the search box and the code that has just changed data, so it has to bear being
// called repeatedly for the same portfolio.
void TfPortfel::dxDBGridInetChangeNodeEx()
{
    const qint64 id = CurrentPortfolioId();
    if (id <= 0) {
        // The entries are closed only when no portfolio is left at all. If there are portfolios
        // but none is current, the list stays as it is.
        if (qPortfel->rowCount() == 0)
            qSelMsg->close();
        UpdateCommands();
        return;
    }
    idPortfel = int(id);
    // The focused entry is kept only when the open list belongs to this same portfolio. After a
    // switch 0 is passed, and ReopenEntries goes to the first row.
    ReopenEntries(qSelMsg->isOpen() && id == m_shownPortfolio ? CurrentEntryKey() : 0);
}

void TfPortfel::eSearchPortfelChange() { dxDBGridInetChangeNodeEx(); }

// Reads the current portfolio's entries, narrowed by the search text, and goes to the entry with
// the given key. A key that is 0, deleted or filtered out by the search gives the first row; an
// empty result gives no row.
void TfPortfel::ReopenEntries(qint64 aikey)
{
    const qint64 id = CurrentPortfolioId();
    if (id <= 0)
        return;
    const portfel::Statement s = portfel::EntryQuery(id, eSearchPortfel->text());
    try {
        qSelMsg->open(dm1->inData, s.sql, s.values);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    // Set only after the read succeeded, so a failed one is not taken for a loaded list.
    m_shownPortfolio = id;
    const int row = aikey > 0 ? qSelMsg->locate(QStringLiteral("AIKEY"), aikey) : -1;
    dxDBGrid1->setCurrentRow(row >= 0 ? row : (qSelMsg->rowCount() > 0 ? 0 : -1));
    DBMemo1->setPlainText(dxDBGrid1->currentValue(QStringLiteral("KOMM1")).toString());
    UpdateCommands();
}

void TfPortfel::SpeedButton1Click()
{
    // The id is left at 0, which makes the dialog create a portfolio. Through Owner it makes this
    // window read its list again after a save.
    auto *d = new TfPortfelOP(this);
    d->Owner = this;
    seams::execDialog(d);
    delete d;
}

void TfPortfel::SpeedButton2Click()
{
    const qint64 id = CurrentPortfolioId();
    if (id < 1)
        return;
    auto *d = new TfPortfelOP(this);
    d->Owner = this;
    // Has to be set before the dialog runs: its FormShow fetches the present name by this id, and
    // a value above 0 makes the save a rename.
    d->id->setValue(int(id));
    seams::execDialog(d);
    delete d;
}

void TfPortfel::SpeedButton3Click()
{
    const qint64 id = CurrentPortfolioId();
    // The question is asked only when a portfolio is current, since the test on id comes first.
    if (id <= 0
        || seams::message(seams::BoxKind::Question, ApplicationTitle, QStringLiteral("Вы настаиваете на удалении Портфеля?"),
                          QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    try {
        portfel::DeletePortfolio(dm1->inData, id);
    } catch (const DbError &e) {
        ShowError(e);
    }
    // Runs after a failed deletion too, so the lists show what is really stored. Setting
    // m_shownPortfolio to -1 then forces the entries to be read for whichever portfolio is now
    // current.
    dxDBGridInet->reopenKeepPosition();
    m_shownPortfolio = -1;
    if (qPortfel->rowCount() == 0)
        qSelMsg->close();
    dxDBGridInetChangeNodeEx();
}

void TfPortfel::BitBtn5Click()
{
    auto *d = new TfMsgPortfel(this);
    // Tells the dialog where it was opened from, so that after saving it moves this window to the
    // chosen portfolio and the new entry.
    d->eSRC->setText(kWindowTag);
    seams::execDialog(d);
    delete d;
}

// Opens the current entry for editing. A filled seID makes the save an update, and since eSRC
// stays unset, the window is afterwards only refreshed in place.
void TfPortfel::BitBtn6Click()
{
    const qint64 key = CurrentEntryKey();
    if (key <= 0)
        return;
    auto *d = new TfMsgPortfel(this);
    d->seID->setValue(int(key));
    d->IDMSG->setValue(dxDBGrid1->currentValue(QStringLiteral("IDMSG")).toInt());
    d->MSG->setPlainText(dxDBGrid1->currentValue(QStringLiteral("MSG")).toString());
    d->tel1->setText(dxDBGrid1->currentValue(QStringLiteral("TEL1")).toString());
    d->tel2->setText(dxDBGrid1->currentValue(QStringLiteral("TEL2")).toString());
    d->komm1->setPlainText(dxDBGrid1->currentValue(QStringLiteral("KOMM1")).toString());
    d->dateinp->setDateTime(dxDBGrid1->currentValue(QStringLiteral("DATEINP")).toDateTime());
    // Filling the box here selects the entry's own portfolio. The dialog's FormShow finds it
    // filled and does not select idPortfel instead.
    d->LoadPortfolios(dxDBGrid1->currentValue(QStringLiteral("IDPORTFEL")).toLongLong());
    seams::execDialog(d);
    delete d;
}

// Deletes the selected entries, or the current one when nothing is selected, after one question
// for them all.
void TfPortfel::BitBtn10Click()
{
    QList<qint64> keys;
    for (const QModelIndex &i : dxDBGrid1->view()->selectionModel()->selectedRows())
        keys << qSelMsg->value(i.row(), QStringLiteral("AIKEY")).toLongLong();
    if (keys.isEmpty() && CurrentEntryKey() > 0)
        keys << CurrentEntryKey();
    if (keys.isEmpty())
        return;
    if (seams::message(seams::BoxKind::Question, ApplicationTitle,
                       QStringLiteral("Вы настаиваете на удалении объявления из Портфеля?"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // the row after the current one keeps the focus
    const int cur = dxDBGrid1->currentRow();
    // With keys 11, 12, 13, 14, the current row on 12 and both 12 and 13 being deleted, next
    // becomes 14. If no row below survives it stays 0, and ReopenEntries takes the first row.
    qint64 next = 0;
    for (int r = cur + 1; r < qSelMsg->rowCount(); ++r) {
        const qint64 k = qSelMsg->value(r, QStringLiteral("AIKEY")).toLongLong();
        if (!keys.contains(k)) {
            next = k;
            break;
        }
    }
    try {
        // An error ends the loop at that entry. The list is read again either way, so the entries
        // still stored remain visible.
        for (qint64 k : keys)
            portfel::DeleteEntry(dm1->inData, k);
    } catch (const DbError &e) {
        ShowError(e);
    }
    ReopenEntries(next);
}

// Passes on all four phone fields of the row, though the grid shows just two of them.
void TfPortfel::N19Click()
{
    if (CurrentEntryKey() <= 0)
        return;
    auto *p = new TfProverkaTel(this);
    fProverkaTel = p;
    p->eTel->setText(dxDBGrid1->currentValue(QStringLiteral("TEL1")).toString());
    p->eTel2->setText(dxDBGrid1->currentValue(QStringLiteral("TEL2")).toString());
    p->eTel3->setText(dxDBGrid1->currentValue(QStringLiteral("TEL3")).toString());
    p->eTel4->setText(dxDBGrid1->currentValue(QStringLiteral("TEL4")).toString());
    seams::execDialog(p);
    delete p;
}

void TfPortfel::Web1Click()
{
    if (CurrentEntryKey() <= 0)
        return;
    QString link;
    try {
        // The link is looked up by IDMSG, the advertisement's own id, and not by AIKEY, which is
        // the key of the portfolio entry.
        link = portfel::SourceLink(dm1->inData, dxDBGrid1->currentValue(QStringLiteral("IDMSG")).toLongLong());
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    if (link.isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Объявление без ссылки."));
        return;
    }
    // Only web addresses go on to the page window; other text is shown to the user as it stands.
    if (!portfel::IsWebLink(link)) {
        ShowError(QStringLiteral("Ссылка объявления не является адресом веб-страницы:\n%1").arg(link));
        return;
    }
    auto *w = new TfWWWExplorer(this);
    w->eWWW->setText(link);
    w->setWindowTitle(QStringLiteral("Web: ") + dxDBGrid1->currentValue(QStringLiteral("MSG")).toString().left(30)
                      + QStringLiteral("..."));
    seams::execDialog(w);
    delete w;
}

// Built from the loaded rows, so the search text narrows the printout as it narrows the grid.
QString TfPortfel::PrintHtml() const { return portfel::PrintHtml(*qSelMsg); }

void TfPortfel::BitBtn1Click()
{
    if (!ListRead(*qSelMsg) || !qSelMsg->isOpen())
        return;
    report::Report r;
    r.title = QStringLiteral("Отчет");
    r.pageHeader = dxDBGridInet->currentValue(QStringLiteral("NAME")).toString();
    r.html = PrintHtml();
    report::Preview(r, this);
}

// Writes the loaded entries to a new .xlsx in the Export folder under ProgramPath and returns its
// path. An empty string means no file was made; BitBtn11Click then does nothing further.
QString TfPortfel::ExportWorkbook()
{
    if (!ListRead(*qSelMsg))
        return {};
    QString error;
    const QString file = exportfile::NewFile(ProgramPath + QStringLiteral("Export"), QStringLiteral("Portfel"),
                                             QStringLiteral(".xlsx"), &error);
    if (file.isEmpty()) {
        ShowError(error);
        return {};
    }
    // Input is blocked while the rows are being written. The window is enabled again before the
    // result is looked at, so a failed export does not leave it locked.
    setEnabled(false);
    const bool ok = portfel::WriteWorkbook(file, dxDBGridInet->currentValue(QStringLiteral("NAME")).toString(), *qSelMsg,
                                           &error);
    setEnabled(true);
    if (!ok) {
        ShowError(error);
        return {};
    }
    return file;
}

void TfPortfel::BitBtn11Click()
{
    const QString file = ExportWorkbook();
    if (!file.isEmpty())
        exportfile::Finish(this, file);
}

// --- creating and renaming ---------------------------------------------------------

TfPortfelOP::TfPortfelOP(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fPortfelOP"));
    setWindowTitle(QStringLiteral("Портфели"));
    auto *main = new QVBoxLayout(this);
    main->addWidget(new QLabel(QStringLiteral("Название портфеля"), this));
    eName = new QLineEdit(this);
    eName->setObjectName(QStringLiteral("eName"));
    eName->setMaxLength(60);
    eName->setMinimumWidth(320);
    main->addWidget(eName);
    // 0 means a new portfolio; a higher value is the id of the one to rename.
    id = hiddenSpin("id", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = button("btnSave", "Сохранить", this);
    bbCancel = button("bbCancel", "Отменить", this);
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    main->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfPortfelOP::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// For a rename the name is read from the database and not taken from the caller's grid. For a new
// portfolio the box stays empty.
void TfPortfelOP::FormShow()
{
    m_shown = true;
    if (id->value() > 0) {
        try {
            eName->setText(portfel::PortfolioName(dm1->inData, id->value()));
        } catch (const DbError &e) {
            ShowError(e);
        }
    }
}

void TfPortfelOP::btnSaveClick()
{
    // A save said to have failed may have gone through all the same: the
    // window then goes on from it, renaming the portfolio it made.
    try {
        // Comes before id is read below, because settling an earlier doubtful save may put the new
        // portfolio's id there and so turn this save into a rename.
        m_doubt.Resolve(dm1->inData);
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    try {
        const qint64 portfolio = id->value();
        dm1->IBTransaction.StartTransaction();
        if (portfolio > 0) {
            portfel::RenamePortfolio(dm1->inData, portfolio, eName->text());
        } else {
            const qint64 made = portfel::CreatePortfolio(dm1->inData, eName->text());
            // Noted before the commit, since a commit can report an error after the data went in.
            // Only creation needs it: repeating a rename writes the same name, while repeating a
            // creation would make a second portfolio.
            m_doubt.Saving(QStringLiteral("PORTFEL"), made, true, [this, made] { id->setValue(int(made)); });
        }
        dm1->IBTransaction.CommitRetaining();
        m_doubt.Committed();
    } catch (const DbError &e) {
        // The dialog stays open with the typed name, so the user can press save again.
        dm1->IBTransaction.Rollback();
        ShowError(e);
        return;
    }
    if (Owner)
        Owner->ReopenPortfolios(id->value());
    accept();
}

// --- an entry ------------------------------------------------------------------------

TfMsgPortfel::TfMsgPortfel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fMsgPortfel"));
    setWindowTitle(QStringLiteral("Добавление объявления в \"Мой портфель\""));
    auto *main = new QVBoxLayout(this);
    main->addWidget(new QLabel(QStringLiteral("Объявление"), this));
    MSG = new QPlainTextEdit(this);
    MSG->setObjectName(QStringLiteral("MSG"));
    MSG->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f0f0e0; }"));
    MSG->setTabChangesFocus(true);
    // Tab passes over the text and the phones, which usually come filled in, and stops at the
    // comment; they can still be edited after a click.
    MSG->setFocusPolicy(Qt::ClickFocus);
    MSG->setMinimumSize(480, 100);
    limitText(MSG, 250);
    main->addWidget(MSG);
    auto *phones = new QHBoxLayout;
    phones->addWidget(new QLabel(QStringLiteral("Телефоны"), this));
    tel1 = new QLineEdit(this);
    tel1->setObjectName(QStringLiteral("tel1"));
    tel2 = new QLineEdit(this);
    tel2->setObjectName(QStringLiteral("tel2"));
    for (QLineEdit *t : {tel1, tel2}) {
        t->setMaxLength(12);
        t->setFocusPolicy(Qt::ClickFocus);
        phones->addWidget(t);
    }
    phones->addStretch(1);
    main->addLayout(phones);
    main->addWidget(new QLabel(QStringLiteral("Ваш комментарий к объявлению"), this));
    komm1 = new QPlainTextEdit(this);
    komm1->setObjectName(QStringLiteral("komm1"));
    komm1->setTabChangesFocus(true);
    komm1->setMaximumHeight(70);
    limitText(komm1, 250);
    main->addWidget(komm1);
    auto *pick = new QHBoxLayout;
    pick->addWidget(new QLabel(QStringLiteral("Портфель:"), this));
    cbPortfel = new QComboBox(this);
    cbPortfel->setObjectName(QStringLiteral("cbPortfel"));
    cbPortfel->setMinimumWidth(250);
    pick->addWidget(cbPortfel, 1);
    main->addLayout(pick);
    // The hidden fields carry what the user does not edit. seID is the stored entry's key, 0 for a
    // new one; IDMSG is the source advertisement's id, 0 when the text was typed by hand.
    seID = hiddenSpin("seID", this);
    IDMSG = hiddenSpin("IDMSG", this);
    VIPUSK = hiddenSpin("VIPUSK", this);
    RUBRIKA = hiddenSpin("RUBRIKA", this);
    dateinp = new QDateTimeEdit(this);
    dateinp->setObjectName(QStringLiteral("dateinp"));
    dateinp->hide();
    eSRC = new QLineEdit(this);
    eSRC->setObjectName(QStringLiteral("eSRC"));
    eSRC->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = button("btnSave", "Сохранить", this);
    bbCancel = button("bbCancel", "Отменить", this);
    buttons->addWidget(btnSave);
    buttons->addWidget(bbCancel);
    main->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfMsgPortfel::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfMsgPortfel::FormShow()
{
    m_shown = true;
    // Fills the box only if the caller has not done so already, so a portfolio chosen before the
    // dialog opened is kept.
    if (cbPortfel->count() == 0)
        LoadPortfolios(idPortfel);
}

// Lists the portfolios by name, each with its id as item data, and selects the given one. An
// unknown id selects the first; with no portfolios the index is -1, ChosenPortfolio gives 0 and
// the save is refused.
void TfMsgPortfel::LoadPortfolios(qint64 select)
{
    cbPortfel->clear();
    try {
        QSqlQuery q(dm1->inData);
        Exec(q, QStringLiteral("select id, name from portfel order by name"));
        while (q.next())
            cbPortfel->addItem(q.value(1).toString(), q.value(0).toLongLong());
    } catch (const DbError &e) {
        ShowError(e);
    }
    const int i = cbPortfel->findData(select);
    cbPortfel->setCurrentIndex(i >= 0 ? i : (cbPortfel->count() > 0 ? 0 : -1));
}

qint64 TfMsgPortfel::ChosenPortfolio() const { return cbPortfel->currentData().toLongLong(); }

// Stores the entry in a fixed order: a portfolio must be chosen, an earlier doubtful save is
// settled, duplicates and empty fields are turned away, and only then does the transaction begin.
// Each refusal leaves the dialog open with its contents.
void TfMsgPortfel::btnSaveClick()
{
    const qint64 portfolio = ChosenPortfolio();
    if (portfolio <= 0) {
        ShowError(QStringLiteral("Выберите портфель (или создайте его в окне \"Портфель\")."));
        return;
    }
    // A save said to have failed may have gone through all the same: the
    // window then goes on from it, as a window of the entry it stored.
    try {
        m_doubt.Resolve(dm1->inData);
    } catch (const DbError &err) {
        ShowError(err);
        return;
    }
    portfel::Entry e;
    // Read after Resolve, which may have set seID to the key of an entry whose save seemed to
    // fail; the entry is then updated and not added twice.
    e.aikey = seID->value();
    e.idMsg = IDMSG->value();
    e.msg = MSG->toPlainText();
    e.tel1 = tel1->text();
    e.tel2 = tel2->text();
    e.komm1 = komm1->toPlainText();
    e.dateinp = dateinp->dateTime();
    e.portfolioId = portfolio;
    try {
        // Only new entries with a source advertisement are checked. Hand-typed ones have no id to
        // compare, and an entry already stored would find itself here.
        if (e.aikey == 0 && e.idMsg > 0 && portfel::InPortfolio(dm1->inData, portfolio, e.idMsg)) {
            seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Данное объявление уже есть у Вас в портфеле."));
            return;
        }
        if (e.msg.isEmpty() || e.tel1.isEmpty()) {
            seams::message(seams::BoxKind::Info, ApplicationTitle,
                           e.msg.isEmpty() ? QStringLiteral("Введите текст объявления.")
                                           : QStringLiteral("Введите телефон объявления."));
            return;
        }
        dm1->IBTransaction.StartTransaction();
        const qint64 key = portfel::SaveEntry(dm1->inData, e);
        // For a new entry the key is noted so that a failed commit can be checked later. For an
        // existing one 0 and false are passed, since saving it again adds no second row.
        m_doubt.Saving(QStringLiteral("MSG_PORTFEL"), e.aikey == 0 ? key : 0, e.aikey == 0,
                       [this, key] { seID->setValue(int(key)); }, QStringLiteral("AIKEY"));
        dm1->IBTransaction.CommitRetaining();
        m_doubt.Committed();
        e.aikey = key;
    } catch (const DbError &err) {
        dm1->IBTransaction.Rollback();
        ShowError(err);
        return;
    }
    // The next add dialog offers this portfolio first.
    idPortfel = int(portfolio);
    if (eSRC->text() == kWindowTag && fPortfel) {
        // The order matters: the first call moves to the portfolio and puts the focus on its first
        // entry, the second then finds the saved entry by key. If the search text hides that
        // entry, the first row stays current.
        fPortfel->ReopenPortfolios(portfolio);
        fPortfel->ReopenEntries(e.aikey);
    } else if (fPortfel) {
        fPortfel->dxDBGridInetChangeNodeEx();   // an open portfolio window shows the new entry too
    }
    accept();
}

// Opens the add dialog filled from an advertisement and returns once it is closed. seID stays 0,
// so a new entry is made, and the portfolio offered is the last one used.
void PortfolioAddRequest(QWidget *parent, qint64 idMsg, const QString &msg, const QString &tel1, const QString &tel2,
                         const QDateTime &dateinp)
{
    auto *d = new TfMsgPortfel(parent);
    d->IDMSG->setValue(int(idMsg));
    d->VIPUSK->setValue(0);
    d->RUBRIKA->setValue(0);
    // Cut to the same 250 characters that the dialog's own limit allows.
    d->MSG->setPlainText(msg.left(250));
    d->tel1->setText(tel1);
    d->tel2->setText(tel2);
    d->dateinp->setDateTime(dateinp);
    seams::execDialog(d);
    delete d;
}

// --- the source page -----------------------------------------------------------------

TfWWWExplorer::TfWWWExplorer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fWWWExplorer"));
    setWindowTitle(QStringLiteral("WWW explorer"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *main = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    eWWW = new QLineEdit(this);
    eWWW->setObjectName(QStringLiteral("eWWW"));
    eWWW->setMaxLength(250);
    // Shows the address without letting the user change it; both the page load and the browser
    // button read it from here, so the caller must set it before the dialog runs.
    eWWW->setEnabled(false);
    SpeedButton1 = toolButton("SpeedButton1", "Открыть  в браузере", this);
    SpeedButton1->setToolTip(QStringLiteral("Открыть в  браузере "));
    BitBtn5 = button("BitBtn5", "Закрыть", this);
    top->addWidget(eWWW, 1);
    top->addWidget(SpeedButton1);
    top->addWidget(BitBtn5);
    main->addLayout(top);
    WebBrowser1 = new WebView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setLinkRule(WebView::LinkRule::Anywhere);   // the source site is browsed in place
    main->addWidget(WebBrowser1, 1);
    tmr1 = new QTimer(this);
    // One shot per showing: the window appears first and the page is requested 700 ms later.
    tmr1->setSingleShot(true);
    tmr1->setInterval(700);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::accept);
}

// There is no first-show flag here, unlike the other windows, so each show sizes the window again
// and reloads the page.
void TfWWWExplorer::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TfWWWExplorer::FormShow()
{
    if (const QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        // Takes three quarters of the free screen each way: 1920 by 1040 gives 1440 by 780.
        resize(g.width() - qRound(g.width() / 4.0), g.height() - qRound(g.height() / 4.0));
    }
    tmr1->start();
}

void TfWWWExplorer::tmr1Timer()
{
    tmr1->stop();
    const QString link = eWWW->text().trimmed();
    // The address is checked here as well, so a caller that did not test it gets an empty view and
    // no load.
    if (link.isEmpty() || !portfel::IsWebLink(link))
        return;
    WebBrowser1->load(QUrl(link));
    WebBrowser1->setFocus();
}

// Opens the address in eWWW, not the page the user may have reached by following links in the
// view.
void TfWWWExplorer::SpeedButton1Click()
{
    const QString link = eWWW->text().trimmed();
    if (portfel::IsWebLink(link))
        seams::openOrSay(QUrl(link), ApplicationTitle);
}

// The browsers' items that put an advertisement into a portfolio.
namespace {
// The value itself is of no interest: initialising it runs the lambda while the program's static
// objects are being built, before main, so the menu items have their opener by the time a browser
// window exists.
const bool registered = [] {
    // The private-ads and the daily-rent browsers alike.
    for (const char *item : {"TfInfoAnaliz.N22Click", "TfInfoAnalizSutki.N22Click"})
        adwindows::setOpener(QLatin1String(item), [](QWidget *w) {
            // The opener receives a plain widget; one that is not an advertisement browser, or a
            // browser with no current record, is passed over silently.
            auto *b = qobject_cast<TAdBrowser *>(w);
            if (!b || b->CurrentId() <= 0)
                return;
            PortfolioAddRequest(b, b->CurrentId(), b->Current("MSG").toString(), b->Current("TEL1").toString(),
                                b->Current("TEL2").toString(), b->Current("DATEINP").toDateTime());
        });
    return true;
}();
}
