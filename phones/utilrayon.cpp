/*
 * Runs the window in which the agent puts together a district list, and the reading and writing of
 * that list. The first show holds the controls and, once the window is on screen, runs FormShow,
 * which fills the agent's side from the file and then asks the service for the other side. The
 * edit handlers change only the lbRayonMy widget, which is the working copy; the file is touched
 * again only when btnSaveClick passes its rows to SaveMyList. UpdateButtons follows the signals of
 * both lists, so the handlers need not set button states themselves.
 */
#include "phones/utilrayon.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/service.h"
#include "app/windowwait.h"
#include "platform/cp1251.h"
#include "platform/filesave.h"

#include <QCollator>
#include <QFile>
#include <QFrame>
#include <QLocale>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

// The constructor does not set this pointer; the destructor clears it when it points at the window
// going away.
TfUtilRayon *fUtilRayon = nullptr;

namespace districts {

QString MyListFile()
{
    return ProgramPath + QStringLiteral("rn_my.txt");
}

// A failed request and an answer without names both return an empty list, so a caller has to tell
// them apart by the error text, as FormShow does.
QStringList ServiceList(QWidget *window, QString *error)
{
    svc::Options o;
    o.profile = svc::Profile::Browser;
    o.allowEmpty = true;
    o.timeoutMs = 15000;
    o.totalMs = 30000;
    // The limits above are passed in and the result replaces them, so they have to be set before
    // this call.
    if (window)
        o = windowwait::For(window, o);
    const svc::Reply r = svc::Get(svc::Query(QStringLiteral("/inet_info/utils/rn.php")), o);
    if (error)
        *error = r.error;
    if (!r.ok)
        return {};
    QStringList out;
    // Trimming matters beyond looks: Missing compares names exactly, so a trailing blank would
    // make the same district count as another one.
    for (const QString &l : r.lines())
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

// A file that cannot be opened reads as an empty list, which fits SaveMyList, where an empty list
// is stored as no file at all.
QStringList ReadMyList()
{
    QFile f(MyListFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &l : svc::SplitLines(cp1251::decodeText(f.readAll())))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

// Every name ends with CR LF, the last one too: "A" and "B" are written as "A\r\nB\r\n", and
// ReadMyList drops the blank piece after the last line end.
bool SaveMyList(const QStringList &list, QString *error)
{
    QString failed;
    if (list.isEmpty()) {
        // A file that is already absent (ENOENT) counts as deleted, so saving an empty list twice
        // succeeds both times.
        if (::unlink(QFile::encodeName(MyListFile()).constData()) != 0 && errno != ENOENT)
            failed = filesave::SystemText(errno);
    } else {
        // Replaced whole: whatever fails (a full disk), the system's reason,
        // and the list of before stays.
        failed = filesave::SaveWhole(MyListFile(), cp1251::encode(list.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    if (error)
        *error = failed;
    return failed.isEmpty();
}

// With `list` holding A and `from` holding A, B, B, the result is just B.
QStringList Missing(const QStringList &list, const QStringList &from)
{
    QSet<QString> have(list.begin(), list.end());
    QStringList out;
    for (const QString &d : from)
        if (!have.contains(d)) {
            // Remembering the name just taken is what keeps a repeat later in `from` out of the
            // result.
            have.insert(d);
            out << d;
        }
    return out;
}

} // namespace districts

namespace {
// The caption is mostly a sign such as ">>", so the hint carries the words that explain the
// button.
QToolButton *tool(const char *name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setMinimumSize(32, 28);
    return b;
}
} // namespace

TfUtilRayon::TfUtilRayon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtilRayon"));
    // Closing destroys the window, so code that waits while the agent can close it must check that
    // it still exists; FormShow does this with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Настройка раонов"));

    auto *gLeft = new QGroupBox(QStringLiteral("Районы предлагаемые программой"), this);
    lbRayon = new QListWidget(gLeft);
    lbRayon->setObjectName(QStringLiteral("lbRayon"));
    Label1 = new QLabel(QStringLiteral("0"), gLeft);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    // Label1 holds a count at first, but FormShow also puts the failure text here, which needs
    // several lines.
    Label1->setWordWrap(true);
    auto *ll = new QVBoxLayout(gLeft);
    ll->addWidget(lbRayon, 1);
    ll->addWidget(Label1);

    SpeedButton1 = tool("SpeedButton1", QStringLiteral(">>"), QStringLiteral("Добавить все районы программы"), this);
    SpeedButton2 = tool("SpeedButton2", QStringLiteral(">"), QStringLiteral("Добавить выбранный район"), this);
    auto *mid = new QVBoxLayout;
    mid->addStretch(1);
    mid->addWidget(SpeedButton1);
    mid->addWidget(SpeedButton2);
    mid->addStretch(1);

    auto *gRight = new QGroupBox(QStringLiteral("Районы, которые вы желаете использовать"), this);
    lbRayonMy = new QListWidget(gRight);
    lbRayonMy->setObjectName(QStringLiteral("lbRayonMy"));
    Label2 = new QLabel(QStringLiteral("0"), gRight);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setStyleSheet(QStringLiteral("color: green; font-weight: bold"));
    eRayonAdd = new QLineEdit(gRight);
    eRayonAdd->setObjectName(QStringLiteral("eRayonAdd"));
    SpeedButton5 = tool("SpeedButton5", QStringLiteral("+"), QStringLiteral("Добавить свое название района"), gRight);
    SpeedButton6 = tool("SpeedButton6", QStringLiteral("↑"), QStringLiteral("Переместить вверх"), gRight);
    SpeedButton7 = tool("SpeedButton7", QStringLiteral("↓"), QStringLiteral("Переместить вниз"), gRight);
    SpeedButton8 = tool("SpeedButton8", QStringLiteral("А-Я"), QStringLiteral("Отсортировать по алфавиту"), gRight);
    SpeedButton3 = tool("SpeedButton3", QStringLiteral("✕"), QStringLiteral("Удалить элемент"), gRight);
    SpeedButton4 = tool("SpeedButton4", QStringLiteral("Очистить"), QStringLiteral("Очистить весь список"), gRight);
    auto *rl = new QGridLayout(gRight);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(eRayonAdd, 1);
    addRow->addWidget(SpeedButton5);
    rl->addLayout(addRow, 0, 0);
    rl->addWidget(lbRayonMy, 1, 0);
    auto *side = new QVBoxLayout;
    for (QToolButton *b : {SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton3, SpeedButton4})
        side->addWidget(b);
    side->addStretch(1);
    rl->addLayout(side, 1, 1);
    rl->addWidget(Label2, 2, 0);

    auto *lists = new QHBoxLayout;
    lists->addWidget(gLeft, 1);
    lists->addLayout(mid);
    lists->addWidget(gRight, 1);

    auto *note = new QLabel(QStringLiteral("Внимание! Если Ваш список районов пуст, то используются районы программы."), this);
    note->setWordWrap(true);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    bbCancel = new QPushButton(QStringLiteral("Закрыть"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(note, 1);
    bottom->addWidget(btnSave);
    bottom->addWidget(bbCancel);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(lists, 1);
    lay->addLayout(bottom);

    connect(SpeedButton1, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton2Click);
    connect(lbRayon, &QListWidget::itemDoubleClicked, this, &TfUtilRayon::SpeedButton2Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton5Click);
    connect(eRayonAdd, &QLineEdit::returnPressed, this, &TfUtilRayon::SpeedButton5Click);
    // Takes away the red background that SpeedButton5Click sets for a blank name as soon as the
    // text changes.
    connect(eRayonAdd, &QLineEdit::textChanged, this, [this] { eRayonAdd->setStyleSheet(QString()); });
    connect(SpeedButton6, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton7Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton8Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton3Click);
    connect(lbRayonMy, &QListWidget::itemDoubleClicked, this, &TfUtilRayon::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TfUtilRayon::SpeedButton4Click);
    // The current row alone is not enough: with the last row current, a name added below makes
    // "down" possible although the current row stays the same. Clearing a list arrives as a model
    // reset, not as removed rows.
    for (QListWidget *l : {lbRayon, lbRayonMy}) {
        connect(l, &QListWidget::currentRowChanged, this, &TfUtilRayon::UpdateButtons);
        connect(l, &QListWidget::itemSelectionChanged, this, &TfUtilRayon::UpdateButtons);
        connect(l->model(), &QAbstractItemModel::rowsInserted, this, &TfUtilRayon::UpdateButtons);
        connect(l->model(), &QAbstractItemModel::rowsRemoved, this, &TfUtilRayon::UpdateButtons);
        connect(l->model(), &QAbstractItemModel::modelReset, this, &TfUtilRayon::UpdateButtons);
    }
    connect(btnSave, &QPushButton::clicked, this, &TfUtilRayon::btnSaveClick);
    connect(bbCancel, &QPushButton::clicked, this, &TfUtilRayon::bbCancelClick);
    pnlWait = windowwait::MakePanel(this, QStringLiteral("Идет загрузка списка районов.\nДождитесь окончания ...."));
    resize(760, 520);
    UpdateButtons();
}

// With three rows, row 0 can only go down, row 2 only up, and row 1 both ways; without a current
// row (-1) moving and deleting are off.
void TfUtilRayon::UpdateButtons()
{
    const QListWidgetItem *offered = lbRayon->currentItem();
    const int row = lbRayonMy->currentRow();
    const int count = lbRayonMy->count();
    SpeedButton1->setEnabled(lbRayon->count() > 0);
    // An item can be current without being selected, so both are asked, as in SpeedButton2Click.
    SpeedButton2->setEnabled(offered && offered->isSelected());
    SpeedButton6->setEnabled(row > 0);
    SpeedButton7->setEnabled(row >= 0 && row + 1 < count);
    SpeedButton3->setEnabled(row >= 0);
    SpeedButton8->setEnabled(count > 1);
    SpeedButton4->setEnabled(count > 0);
}

TfUtilRayon::~TfUtilRayon()
{
    // The lists empty themselves while they go: the buttons are gone by then.
    for (QListWidget *l : {lbRayon, lbRayonMy}) {
        l->disconnect(this);
        l->model()->disconnect(this);
    }
    // Another window may have been stored here meanwhile; its pointer must survive this one's end.
    if (fUtilRayon == this)
        fUtilRayon = nullptr;
}

void TfUtilRayon::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Show events come again whenever the window is hidden and shown; loading a second time would
    // replace unsaved changes with the file's content.
    if (!m_shown) {
        m_shown = true;
        // The service's list is asked for once the window is on screen.
        BeginWait();
        windowwait::AfterShown(this, [this] { FormShow(); });
    }
}

// Runs from showEvent and again from FormShow, so a direct call of FormShow holds the controls as
// well.
void TfUtilRayon::BeginWait()
{
    windowwait::ShowPanel(pnlWait, true);
    // Nothing is taken, written or saved before the lists are in.
    windowwait::Hold(this, {lbRayon, SpeedButton1, SpeedButton2}, windowwait::Until::Loaded);
    // Until FormShow has read the file the agent's list is empty on screen, and saving it then
    // would delete rn_my.txt. This group comes back when the request ends either way, the one
    // above only when the service's list was loaded.
    windowwait::Hold(this, {lbRayonMy, eRayonAdd, SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton3,
                            SpeedButton4, btnSave},
                     windowwait::Until::Ended);
}

void TfUtilRayon::counts()
{
    Label1->setText(QString::number(lbRayon->count()));
    Label2->setText(QString::number(lbRayonMy->count()));
}

// Gives the names in screen order, which is also the order they are saved in.
QStringList TfUtilRayon::MyItems() const
{
    QStringList out;
    for (int i = 0; i < lbRayonMy->count(); ++i)
        out << lbRayonMy->item(i)->text();
    return out;
}

void TfUtilRayon::FormShow()
{
    // Inside an MDI area the subwindow is the parent and carries the frame, so it is moved rather
    // than this widget.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->move(0, 0);
    const QPointer<TfUtilRayon> self(this);
    // The agent's own list is on screen while the service is asked.
    lbRayonMy->clear();
    lbRayonMy->addItems(districts::ReadMyList());
    BeginWait();
    counts();
    QString error;
    const QStringList offered = districts::ServiceList(this, &error);
    // The window may have been closed and destroyed during the request; no member may be touched
    // before this test.
    if (windowwait::Gone(self))
        return;
    windowwait::ShowPanel(pnlWait, false);
    lbRayon->clear();
    lbRayon->addItems(offered);
    // Must come before the failure text below, since counts() writes a number into Label1.
    counts();
    if (error.isEmpty()) {
        windowwait::Loaded(this);
    } else {
        // The agent's list still works; the service's stays empty, and why.
        windowwait::Failed(this);
        Label1->setText(QStringLiteral("Список районов программы не получен: ") + error);
    }
}

// Goes through Missing, so a second click adds nothing and the agent's own order stays, with new
// names at the end.
void TfUtilRayon::SpeedButton1Click()
{
    QStringList all;
    for (int i = 0; i < lbRayon->count(); ++i)
        all << lbRayon->item(i)->text();
    lbRayonMy->addItems(districts::Missing(MyItems(), all));
    counts();
}

void TfUtilRayon::SpeedButton2Click()
{
    QListWidgetItem *cur = lbRayon->currentItem();
    // A double click gets here without the button, so the button's condition is tested again.
    if (!cur || !cur->isSelected())
        return;
    if (!MyItems().contains(cur->text()))
        lbRayonMy->addItem(cur->text());
    counts();
}

void TfUtilRayon::SpeedButton5Click()
{
    const QString name = eRayonAdd->text().trimmed();
    if (name.isEmpty()) {
        eRayonAdd->setStyleSheet(QStringLiteral("background: #ff8080"));
        return;
    }
    lbRayonMy->addItem(name);
    eRayonAdd->clear();
    counts();
}

// Moves the current row by delta; a move past either end does nothing.
void TfUtilRayon::MoveRayonItem(int delta)
{
    const int row = lbRayonMy->currentRow();
    const int to = row + delta;
    // The row needs its own test: with no current row (-1) and delta +1 the target would be 0,
    // which looks valid.
    if (row < 0 || to < 0 || to >= lbRayonMy->count())
        return;
    QListWidgetItem *item = lbRayonMy->takeItem(row);
    // The target also fits the list without the item: moving A down in A, B, C leaves B, C, and
    // inserting at 1 gives B, A, C.
    lbRayonMy->insertItem(to, item);
    // Taking the item out moved the current row to a neighbour; setting it back lets repeated
    // clicks carry the same name on.
    lbRayonMy->setCurrentRow(to);
}

void TfUtilRayon::SpeedButton8Click()
{
    QStringList items = MyItems();
    QCollator byName(QLocale(QLocale::Russian, QLocale::Russia));
    byName.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as those differing only in letter case, keep their order
    // because the sort is stable.
    std::stable_sort(items.begin(), items.end(), [&byName](const QString &a, const QString &b) { return byName.compare(a, b) < 0; });
    lbRayonMy->clear();
    lbRayonMy->addItems(items);
}

void TfUtilRayon::SpeedButton3Click()
{
    const int row = lbRayonMy->currentRow();
    if (row < 0)
        return;
    // takeItem gives up ownership of the item, so it has to be deleted here.
    delete lbRayonMy->takeItem(row);
    counts();
}

// Empties only the screen list; the file goes when the empty list is saved.
void TfUtilRayon::SpeedButton4Click()
{
    lbRayonMy->clear();
    counts();
}

void TfUtilRayon::btnSaveClick()
{
    if (!btnSave->isEnabled())   // the lists are not in yet
        return;
    QString why;
    // On failure the window stays open with the list intact, so the agent can try again.
    if (!districts::SaveMyList(MyItems(), &why)) {
        ShowError(QStringLiteral("Не удалось сохранить список районов в файл ") + districts::MyListFile()
                  + QLatin1Char('\n') + why);
        return;
    }
    bbCancelClick();
}

// Closes the MDI subwindow when there is one, so that its frame goes too. It writes nothing
// itself; btnSaveClick calls it after a successful save.
void TfUtilRayon::bbCancelClick()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}
