/*
 * Keeps the user's own table of intermediaries' phone numbers: listing and searching it, editing
 * comments, deleting, importing pasted text, sending that text to the service, and exporting.
 * Plain functions at the top hold the SQL and file work, and the windows below call them and show
 * a DbError to the user. The changing functions go through the one transaction in dm1 and its
 * shared queries, so they finish a query before another use of it. The list window keeps its
 * current filter, and a reload reads the table again with that filter, after which the wanted row
 * has to be located anew.
 */
#include "phones/telposrednik.h"

#include "phones/proverkatel.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "app/windowwait.h"
#include "listings/adbrowsers.h"
#include "listings/infoquery.h"
#include "platform/cp1251.h"
#include "platform/flowlayout.h"
#include "platform/scratch.h"
#include "platform/seams.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// The list window constructed last, or null. The constructor sets it and the destructor clears it,
// and the comment dialog falls back on it when its own Owner is gone.
TfTelPosrednik *fTelPosrednik = nullptr;
// A replacement for the phone check dialog: while it holds a function, N1Click hands it the number
// and opens nothing itself. Empty by default, which makes N1Click build the dialog.
std::function<void(const QString &tel)> PosrednikPhoneCheck;

namespace {

const QString kQuestionTitle = QStringLiteral("Серьезный вопрос");
const QString kCount = QStringLiteral("Кол-во: ");

// A change in the shared transaction: started when not active, committed
// after the change; undone when the change fails and the transaction was
// started here.
template <class F>
void inSharedTransaction(F &&change)
{
    TIBTransaction &tr = dm1->IBTransaction;
    // Taken before StartTransaction, because afterwards a transaction opened here could not be
    // told from one that was already active.
    const bool started = !tr.InTransaction();
    tr.StartTransaction();
    try {
        change();
    } catch (...) {
        // A transaction that was active before the call is left to the caller, as a rollback here
        // would also drop the caller's earlier changes. The exception goes on either way.
        if (started)
            tr.Rollback();
        throw;
    }
    // Reached only when the change did not throw. The commit covers the whole shared transaction,
    // so changes a caller had pending in it are stored too.
    tr.CommitRetaining();
}

// True only for an explicit Yes; any other result of the box counts as a refusal, so a deletion
// cannot follow from merely dismissing the question.
bool askSerious(const QString &text)
{
    return seams::message(seams::BoxKind::Question, kQuestionTitle, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void plainMessage(const QString &text)
{
    seams::message(seams::BoxKind::Info, AppTitle, text, QMessageBox::Ok);
}

int lineCount(const QPlainTextEdit *box)
{
    return svc::SplitLines(box->toPlainText()).size();
}

// An MDI child closes its frame; a window on its own closes itself.
void closeWindow(QWidget *w)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        sub->close();
    else
        w->close();
}

void moveTopLeft(QWidget *w)
{
    // A window standing on its own keeps its place; only the frame of an MDI child is moved, since
    // the coordinates are those of the MDI area.
    if (qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        w->parentWidget()->move(0, 0);
}

// Dates of the list in the program's format.
class DateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Changes only the text that is painted. The model still holds a QDateTime, so sorting the
    // column goes by time and not by the day-first text, where 02.01.2024 would come after
    // 01.12.2024.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        return QStyledItemDelegate::displayText(value, locale);
    }
};

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// --- Numbers and SQL -------------------------------------------------------------

QString TrimControls(const QString &text)
{
    // Strips characters with codes below 33, that is blanks and control characters, from both ends
    // and leaves those inside. For "\t050 12\r" b stops at 1 and e at 7, giving "050 12". Text
    // made up of such characters alone lets b reach the end, and the result is empty. A no-break
    // space (code 160) stays, unlike with QString::trimmed.
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() < 33)
        ++b;
    while (e > b && text.at(e - 1).unicode() < 33)
        --e;
    return text.mid(b, e - b);
}

// Brings a typed line to the form stored in the key column, so that one number written in two ways
// meets the same key. "89161234567" becomes "+79161234567", and "+38 050 123-45-67" becomes
// "0501234567". Nothing checks that the rest are digits. The result can be empty, for instance for
// a line of hyphens, and callers must expect that.
QString NormalizePosrednikPhone(const QString &line)
{
    QString s = TrimControls(line);
    if (s.isEmpty())
        return s;
    if (s.size() == 11 && s.at(0) == QLatin1Char('8'))
        s = QStringLiteral("+7") + s.mid(1);
    // Blanks and hyphens go before the "+38", so that a prefix split by them, as in "+3-8", is
    // still found.
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('-'));
    s.remove(QStringLiteral("+38"));
    // Trimmed a second time because removing characters can bring a control character, such as a
    // tab after a leading hyphen, to the edge.
    return TrimControls(s);
}

// Stores the lines one by one with a single prepared insert and one commit at the end. A number
// that fails does not stop the others: it lands in rejected and the loop goes on. Blank lines land
// in neither list, so added and rejected together can be fewer than the lines. Throws DbError when
// the insert cannot even be prepared.
PosrednikImportResult ImportPosrednikPhones(const QStringList &lines, const std::function<void(int)> &progress)
{
    PosrednikImportResult result;
    TIBTransaction &tr = dm1->IBTransaction;
    const bool started = !tr.InTransaction();
    tr.StartTransaction();
    QSqlQuery &q = dm1->qTemp;
    // qTemp is shared with the counting and deleting functions, so a result still open on it is
    // released before it is prepared anew.
    q.finish();
    if (!q.prepare(QStringLiteral("insert into POSREDNIK(tel,dateinp) values(?, 'now')"))) {
        // The error text is taken before the rollback, while the query still holds the error of
        // the failed prepare.
        const QString why = DbErrorMessage(q.lastError());
        if (started)
            tr.Rollback();
        throw DbError(why);
    }
    for (int i = 0; i < lines.size(); ++i) {
        // Called with the line's index before the line is looked at, so blank and rejected lines
        // count as progress too.
        if (progress)
            progress(i);
        const QString tel = NormalizePosrednikPhone(lines.at(i));
        if (tel.isEmpty())
            continue;
        q.bindValue(0, DbText(tel));
        // A number already listed fails on the key; so does one too long
        // for the column. Either way the number is reported, not stored.
        if (q.exec())
            result.added.append(tel);
        else
            result.rejected.append(tel);
    }
    q.finish();
    tr.CommitRetaining();
    return result;
}

// The list's select. Column order matters to the window: valueAt reads the number from 0 and the
// comment from 1, and the date delegate sits on 2. Before a search every row is listed; a search
// leaves out the row whose number is '1', even with an empty part.
QString PosrednikFilter::sql() const
{
    if (!searched)
        return QStringLiteral("select TEL, KOMM, DATEINP from posrednik order by tel");
    QString s = QStringLiteral("select TEL, KOMM, DATEINP from posrednik where tel<>'1'");
    // The cast gives the parameter a width of its own. Without it the server would take the type
    // from the column, and a pattern lengthened by percent signs and escapes might not fit.
    if (!part.isEmpty())
        s += QStringLiteral(" and tel like cast(? as varchar(250)) escape '\\'");
    return s + QStringLiteral(" order by tel");
}

// Must yield exactly as many values as sql() and countSql() have placeholders: one when a search
// has a part, otherwise none. A change to the condition in one of the three has to be made in all
// of them.
QVariantList PosrednikFilter::values() const
{
    // The part is cut to its limit before LikeLiteral sees it, so the cut cannot fall inside
    // something LikeLiteral adds. The percent signs come last and stay wildcards, which makes the
    // part match anywhere in the number.
    if (searched && !part.isEmpty())
        return {QStringLiteral("%") + infoquery::LikeLiteral(part.left(kMaxPosrednikPart)) + QStringLiteral("%")};
    return {};
}

// Repeats the conditions of sql() without the ordering, so the count agrees with the rows listed
// for the same filter.
QString PosrednikFilter::countSql() const
{
    if (!searched)
        return QStringLiteral("select count(*) as kol from posrednik");
    QString s = QStringLiteral("select count(*) as kol from posrednik where tel<>'1'");
    if (!part.isEmpty())
        s += QStringLiteral(" and tel like cast(? as varchar(250)) escape '\\'");
    return s;
}

int CountPosrednikRows(const PosrednikFilter &filter)
{
    // Runs on the shared qTemp and finishes it before and after, so no open result is left in the
    // way of the next user. A query that gives no row counts as 0.
    QSqlQuery &q = dm1->qTemp;
    q.finish();
    Exec(q, filter.countSql(), filter.values());
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

// Expects the number exactly as stored, since the comparison is by equality and nothing is
// normalised here. A number that is not in the table deletes nothing and raises no error.
void DeletePosrednikPhone(const QString &tel)
{
    inSharedTransaction([&] {
        Exec(dm1->qTemp, QStringLiteral("delete from posrednik where tel=?"), {tel});
        dm1->qTemp.finish();
    });
}

// Empties the whole table, whatever filter the list window has at the time. The question to the
// user is asked by the window, not here.
void DeleteAllPosrednikPhones()
{
    inSharedTransaction([&] {
        Exec(dm1->qTemp, QStringLiteral("delete from posrednik"));
        dm1->qTemp.finish();
    });
}

// Changes only the comment; the date stays as it was. A number no longer in the table matches no
// row, so nothing is added for it.
void SavePosrednikComment(const QString &tel, const QString &komm)
{
    inSharedTransaction([&] {
        Exec(dm1->qTemp1, QStringLiteral("update posrednik set komm=? where tel=?"), {komm, tel});
        dm1->qTemp1.finish();
    });
}

QStringList ExportPosrednikPhones()
{
    // A query of its own, so the shared ones are left alone. Forward-only spares Qt from caching
    // rows that are read just once. The numbers come in whatever order the database gives them, as
    // no ordering is asked for.
    QSqlQuery q(dm1->inData);
    q.setForwardOnly(true);
    Exec(q, QStringLiteral("select tel from posrednik"));
    QStringList out;
    while (q.next())
        out.append(TrimControls(q.value(0).toString()));
    return out;
}

// Builds the path of the file to send, under Tmp in the program's folder. A code such as "12/34"
// gives "12_34.zev"; an empty code or one made of just one or two dots gives "phones.zev".
QString PosrednikListFile()
{
    QString name = SNUM;
    // The installation code names the file; keep it inside the folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("phones");
    return ProgramPath + QStringLiteral("Tmp/") + name + QStringLiteral(".zev");
}

// One line per entry in the cp1251 encoding, each ended by CR LF, the last one too. An empty list
// gives no bytes at all.
QByteArray PosrednikListBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines) {
        out += cp1251::encode(l);
        out += "\r\n";
    }
    return out;
}

// Writes the lines to a file and posts it. The lines go out as they are given, with no normalising
// and no blank ones dropped. With a window the request runs with the options windowwait makes for
// it, and the caller must then check whether the window is still there.
svc::Reply UploadPosrednikList(const QStringList &lines, QWidget *window)
{
    svc::Reply r;
    const QString path = PosrednikListFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file's name is sent with it: made new and put at its name once
    // whole, held until it is sent, so that an emptying of Tmp meanwhile (a
    // placement in the catalogue, here or on another workstation) leaves
    // it; removed once sent.
    scratch::File file;
    const QByteArray bytes = PosrednikListBytes(lines);
    // Create, write and place depend on one another in this order, and the first failure ends the
    // upload with the file's own error text, before any request is made.
    if (!file.createFor(QFileInfo(path).absolutePath(), QFileInfo(path).fileName()) || !file.write(bytes) || !file.place()) {
        r.error = file.errorString();
        return r;
    }
    // Declared after the file, so it is destroyed first and works on a live object. The reply of
    // Post is built before local objects are destroyed, so the file exists for the whole request
    // and goes whether or not the request succeeded.
    struct RemoveFile {
        scratch::File &file;
        ~RemoveFile() { file.remove(); }
    } removeFile{file};

    svc::Form form;
    form.file(QStringLiteral("data"), file, QStringLiteral("application/octet-stream"));
    svc::Options o;
    o.allowEmpty = true;   // the service's reply is not read
    o.userAgent = QStringLiteral("Riradadi");
    return svc::Post(QStringLiteral("/user_upload_phone.php"), form, window ? windowwait::For(window, o) : o);
}

// --- The list window ------------------------------------------------------------

TfTelPosrednik::TfTelPosrednik(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fTelPosrednik"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Телефоны посредников (формируется в ручную пользоватем)"));
    fTelPosrednik = this;

    // The strip wraps rather than cut a caption in a narrow window.
    auto *strip = new QWidget(this);
    auto *top = new FlowLayout(strip);
    top->setContentsMargins(0, 0, 0, 0);
    auto *lSearch = new QLabel(QStringLiteral("Телефон или его часть"), this);
    eTel = new QLineEdit(this);
    eTel->setObjectName(QStringLiteral("eTel"));
    eTel->setFixedWidth(150);
    lSearch->setBuddy(eTel);
    SpeedButton1 = new QPushButton(QStringLiteral("Найти"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    sbDel = new QPushButton(QStringLiteral("Удалить телефон"), this);
    sbDel->setObjectName(QStringLiteral("sbDel"));
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    SpeedButton2->setToolTip(QStringLiteral("Удаление всех телефонов посредников."));
    top->addWidget(LabelledGroup(strip, QString(), {lSearch, eTel, SpeedButton1}));
    top->addWidget(LabelledGroup(strip, QString(), {sbDel, SpeedButton2}));
    top->addStretch();
    Label1 = new QLabel(QStringLiteral("0"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumWidth(50);
    top->addWidget(LabelledGroup(strip, QString(), {boldLabel(QStringLiteral("Телефонов в базе:"), this), Label1}));

    auto *band = new QLabel(QStringLiteral("Посредники"), this);
    band->setAlignment(Qt::AlignCenter);
    band->setFrameShape(QFrame::StyledPanel);
    band->setStyleSheet(QStringLiteral("QLabel { background: #D4D0C8; padding: 2px; }"));

    qTel = new QSqlQueryModel(this);
    qTel->setObjectName(QStringLiteral("qTel"));
    // Clicks on a header sort in this proxy and do not query again. Row numbers in the view are
    // therefore the proxy's and must not be used on qTel directly.
    qTelSorted = new QSortFilterProxyModel(this);
    qTelSorted->setSourceModel(qTel);
    dxDBGrid5 = new QTableView(this);
    dxDBGrid5->setObjectName(QStringLiteral("dxDBGrid5"));
    dxDBGrid5->setModel(qTelSorted);
    dxDBGrid5->setSelectionBehavior(QAbstractItemView::SelectRows);
    dxDBGrid5->setSelectionMode(QAbstractItemView::SingleSelection);
    dxDBGrid5->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dxDBGrid5->setAlternatingRowColors(true);
    dxDBGrid5->verticalHeader()->hide();
    dxDBGrid5->verticalHeader()->setDefaultSectionSize(dxDBGrid5->fontMetrics().height() + 6);
    dxDBGrid5->setItemDelegateForColumn(2, new DateDelegate(dxDBGrid5));
    QHeaderView *h = dxDBGrid5->horizontalHeader();
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(true);
    // Section -1 means no column is sorted, so the rows first appear in the query's own order by
    // number. It is set before the connection below, so it starts no sort.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    connect(h, &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) { qTelSorted->sort(section, order); });
    dxDBGrid5->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("Просмотреть объявления с номера телефона"));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = PopupMenu1->addAction(QStringLiteral("Редактировать комментарий"));
    N3->setObjectName(QStringLiteral("N3"));
    PopupMenu1->addSeparator();
    N2 = PopupMenu1->addAction(QStringLiteral("Удалить телефон из посредников"));
    N2->setObjectName(QStringLiteral("N2"));
    // The actions work on the current row, and with no rows there is nothing for them to act on.
    // The position comes in the viewport's coordinates, hence the mapping through the viewport and
    // not through the table.
    connect(dxDBGrid5, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const bool any = RowCount() > 0;
        N1->setEnabled(any);
        N3->setEnabled(any);
        N2->setEnabled(any);
        PopupMenu1->popup(dxDBGrid5->viewport()->mapToGlobal(pos));
    });

    connect(SpeedButton1, &QPushButton::clicked, this, &TfTelPosrednik::SpeedButton1Click);
    connect(eTel, &QLineEdit::returnPressed, this, &TfTelPosrednik::SpeedButton1Click);
    connect(sbDel, &QPushButton::clicked, this, &TfTelPosrednik::sbDelClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfTelPosrednik::SpeedButton2Click);
    connect(N1, &QAction::triggered, this, &TfTelPosrednik::N1Click);
    connect(N3, &QAction::triggered, this, &TfTelPosrednik::N3Click);
    // A double click on a number edits its comment.
    connect(dxDBGrid5, &QTableView::doubleClicked, this, [this] { N3Click(); });
    connect(N2, &QAction::triggered, this, &TfTelPosrednik::sbDelClick);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(4);
    lay->addWidget(strip);
    lay->addWidget(band);
    lay->addWidget(dxDBGrid5, 1);
    resize(680, 520);
}

TfTelPosrednik::~TfTelPosrednik()
{
    // A newer window may have taken the pointer over already; in that case it must stay as it is.
    if (fTelPosrednik == this)
        fTelPosrednik = nullptr;
}

void TfTelPosrednik::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Qt sends a show event at each showing, not just the first. Without the flag, hiding and
    // showing the window would throw away the search and move the window again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfTelPosrednik::FormShow()
{
    moveTopLeft(this);
    m_filter = PosrednikFilter();
    try {
        showCount(m_filter);
        Reopen();
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfTelPosrednik::showCount(const PosrednikFilter &filter)
{
    Label1->setText(QString::number(CountPosrednikRows(filter)));
}

// Reads the table again with m_filter and puts the first row under the cursor, so a caller that
// wants another row calls Locate afterwards. If Exec throws, setQuery is not reached and the old
// rows stay on view; catching the DbError is left to the caller.
void TfTelPosrednik::Reopen()
{
    QSqlQuery q(dm1->inData);
    Exec(q, m_filter.sql(), m_filter.values());
    qTel->setQuery(std::move(q));
    // The model loads its rows in portions. All are fetched here, because the proxy sorts, counts
    // and searches only rows already loaded, and Locate could otherwise miss a number further
    // down.
    while (qTel->canFetchMore())
        qTel->fetchMore();
    qTel->setHeaderData(0, Qt::Horizontal, QStringLiteral("Телефон"));
    qTel->setHeaderData(1, Qt::Horizontal, QStringLiteral("Комментарий"));
    qTel->setHeaderData(2, Qt::Horizontal, QStringLiteral("Дата"));
    QHeaderView *h = dxDBGrid5->horizontalHeader();
    // A resize mode may only be set on a section that exists, so the widths wait until the three
    // columns are there.
    if (h->count() == 3) {
        h->setSectionResizeMode(1, QHeaderView::Stretch);
        dxDBGrid5->setColumnWidth(0, 140);
        dxDBGrid5->setColumnWidth(2, 120);
    }
    if (qTelSorted->rowCount() > 0)
        dxDBGrid5->setCurrentIndex(qTelSorted->index(0, 0));
}

int TfTelPosrednik::RowCount() const
{
    return qTelSorted->rowCount();
}

// Row and column are those on the screen, after sorting. A row outside the list gives an empty
// string, which lets callers ask without checking for an empty list first.
QString TfTelPosrednik::valueAt(int row, int column) const
{
    if (row < 0 || row >= qTelSorted->rowCount())
        return {};
    return qTelSorted->data(qTelSorted->index(row, column)).toString();
}

// With no current cell the first row stands in; for an empty list valueAt turns that into an empty
// string.
QString TfTelPosrednik::CurrentTel() const
{
    const QModelIndex cur = dxDBGrid5->currentIndex();
    return valueAt(cur.isValid() ? cur.row() : 0, 0);
}

QString TfTelPosrednik::CurrentKomm() const
{
    const QModelIndex cur = dxDBGrid5->currentIndex();
    return valueAt(cur.isValid() ? cur.row() : 0, 1);
}

// Looks through the rows as displayed for an exact match and makes it current. When the number is
// missing, the cursor goes to the first row and the result is false.
bool TfTelPosrednik::Locate(const QString &tel)
{
    for (int row = 0; row < qTelSorted->rowCount(); ++row)
        if (valueAt(row, 0) == tel) {
            const QModelIndex idx = qTelSorted->index(row, 0);
            dxDBGrid5->setCurrentIndex(idx);
            dxDBGrid5->scrollTo(idx);
            return true;
        }
    if (qTelSorted->rowCount() > 0)
        dxDBGrid5->setCurrentIndex(qTelSorted->index(0, 0));
    return false;
}

// Replaces the filter as a whole. It is kept in m_filter, so reloads after a deletion or an edited
// comment stay within the same search. An empty field still counts as a search and lists all
// numbers but '1'.
void TfTelPosrednik::SpeedButton1Click()
{
    PosrednikFilter f;
    f.searched = true;
    f.part = eTel->text();
    m_filter = f;
    try {
        Reopen();
        showCount(f);
    } catch (const DbError &e) {
        ShowError(e);
    }
}

void TfTelPosrednik::sbDelClick()
{
    if (RowCount() == 0 || CurrentTel().trimmed().isEmpty()) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, QStringLiteral("Выберите в списке телефон, который нужно удалить из посредников."));
        return;
    }
    const QString tel = CurrentTel();
    if (!askSerious(QStringLiteral("Вы точно хотите удалить телефон ") + tel + QStringLiteral(" из посредников?")))
        return;
    const QModelIndex cur = dxDBGrid5->currentIndex();
    const int row = cur.isValid() ? cur.row() : 0;
    // The neighbour is read before the deletion, while the rows are still in place. With A, B, C
    // shown, deleting B leads to C. Deleting C, the last, leaves next as C itself, which Locate no
    // longer finds, so the cursor goes to A.
    const QString next = row + 1 < RowCount() ? valueAt(row + 1, 0) : tel;
    try {
        DeletePosrednikPhone(tel);
        Reopen();
    } catch (const DbError &e) {
        ShowError(e);
        // After an error there is no Locate, so the cursor is not moved on from the number that
        // was to be deleted.
        return;
    }
    Locate(next);
}

void TfTelPosrednik::SpeedButton2Click()
{
    if (!askSerious(QStringLiteral("Вы точно хотите удалить ВСЕ телефоны посредников?")))
        return;
    try {
        DeleteAllPosrednikPhones();
        Reopen();
    } catch (const DbError &e) {
        ShowError(e);
    }
}

bool TfTelPosrednik::PhoneChosen()
{
    return RowChosen(RowCount() > 0 && !CurrentTel().trimmed().isEmpty(), QStringLiteral("Выберите телефон в списке"));
}

void TfTelPosrednik::N1Click()
{
    if (!PhoneChosen())
        return;
    if (PosrednikPhoneCheck) {
        PosrednikPhoneCheck(CurrentTel());
        return;
    }
    // The phone check of the number, as from the browsers.
    auto *p = new TfProverkaTel(this);
    p->eTel->setText(CurrentTel());
    seams::execDialog(p);
    delete p;
    Reopen();
}

// Opens the comment dialog for the current number. Numbers shorter than 5 characters are passed
// over without a message; the dialog makes the same test again before saving.
void TfTelPosrednik::N3Click()
{
    if (!PhoneChosen())
        return;
    const QString tel = CurrentTel();
    if (tel.size() < 5)
        return;
    QWidget *owner = MainForm ? static_cast<QWidget *>(MainForm) : window();
    TfTelPosrednikEdit dlg(owner);
    // Tells the dialog which list to reload after saving, as its parent is normally the main form
    // and not this window.
    dlg.Owner = this;
    dlg.lTEL->setText(tel);
    dlg.komm->setText(CurrentKomm());
    seams::execDialog(&dlg);
}

// --- The comment dialog ----------------------------------------------------------

TfTelPosrednikEdit::TfTelPosrednikEdit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fTelPosrednikEdit"));
    setWindowTitle(QStringLiteral("Комментарий"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    lTEL = new QLabel(this);
    lTEL->setObjectName(QStringLiteral("lTEL"));
    lTEL->setStyleSheet(QStringLiteral("QLabel { color: gray; font-weight: bold; }"));
    auto *lKomm = new QLabel(QStringLiteral("Комментарий к телефону"), this);
    komm = new QLineEdit(this);
    komm->setObjectName(QStringLiteral("komm"));
    // Limits the comment to 50 characters while it is being typed, before it reaches the update.
    komm->setMaxLength(50);
    lKomm->setBuddy(komm);
    BitBtn1 = new QPushButton(QStringLiteral("Сохранить"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TfTelPosrednikEdit::BitBtn1Click);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(lTEL);
    lay->addWidget(lKomm);
    lay->addWidget(komm);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(BitBtn1);
    lay->addLayout(row);
    resize(380, 140);
}

void TfTelPosrednikEdit::BitBtn1Click()
{
    // The label serves as the key of the update, so its text must remain the bare number as
    // stored.
    const QString tel = lTEL->text();
    if (tel.size() < 5)
        return;
    try {
        SavePosrednikComment(tel, komm->text());
    } catch (const DbError &e) {
        ShowError(e);
        // When saving fails the dialog stays open with the typed comment. An error in the reload
        // further down is only shown, and the dialog still closes, because by then the comment is
        // stored.
        return;
    }
    // The list given by N3Click comes first; if it is gone, the window constructed last is used,
    // and with neither there is simply nothing to reload.
    TfTelPosrednik *list = Owner ? Owner.data() : fTelPosrednik;
    if (list) {
        try {
            list->Reopen();
            list->Locate(tel);
        } catch (const DbError &e) {
            ShowError(e);
        }
    }
    accept();
}

// --- The import ----------------------------------------------------------------

TfUtil3::TfUtil3(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Добавление телефонов посредников"));

    // Left: the instruction and the sample.
    auto *left = new QVBoxLayout;
    auto *lSample = new QLabel(QStringLiteral("Образец!\n"
                                              "В поле справа необходимо\n"
                                              "вставить из буфера обмена\n"
                                              "список Ваших телефонов в\n"
                                              "следующем виде\n"
                                              "(т.е. каждый телефон с новой строчки)"),
                               this);
    lSample->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setPlainText(QStringLiteral("0501234567\n0672345678\n0933456789\n0964567890\n0445678901"));
    // The sample is only to be looked at: BitBtn1Click reads re1 alone.
    Memo1->setEnabled(false);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFixedSize(200, 110);
    left->addWidget(lSample);
    left->addWidget(Memo1);
    left->addStretch(1);

    // Right: the paste box, the rejected numbers, the buttons.
    auto *lPaste = new QLabel(QStringLiteral("Вставьте Ваш список телефонов, по образцу\n"
                                             "указанному слева и нажмите кнопку\n"
                                             "\"Начать Импортирование\""),
                              this);
    re1 = new QPlainTextEdit(this);
    re1->setObjectName(QStringLiteral("re1"));
    re1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label5 = new QLabel(QStringLiteral("Кол-во:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    auto *pasteCol = new QVBoxLayout;
    pasteCol->addWidget(re1, 1);
    pasteCol->addWidget(Label5);

    GroupBox1 = new QGroupBox(QStringLiteral("Не добавленные телефоны"), this);
    re2 = new QPlainTextEdit(GroupBox1);
    re2->setObjectName(QStringLiteral("re2"));
    re2->setLineWrapMode(QPlainTextEdit::NoWrap);
    re2->setReadOnly(true);
    Label6 = new QLabel(QStringLiteral("Кол-во:"), GroupBox1);
    Label6->setObjectName(QStringLiteral("Label6"));
    auto *g = new QVBoxLayout(GroupBox1);
    g->addWidget(re2, 1);
    g->addWidget(Label6);

    auto *boxes = new QHBoxLayout;
    boxes->addLayout(pasteCol, 3);
    boxes->addWidget(GroupBox1, 2);

    SpeedButton1 = new QPushButton(QStringLiteral("1. Вставить из буфера"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    BitBtn1 = new QPushButton(QStringLiteral("2. Начать Импортирование"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);

    auto *right = new QVBoxLayout;
    right->addWidget(lPaste);
    right->addLayout(boxes, 1);
    right->addLayout(buttons);

    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->addLayout(left);
    lay->addSpacing(8);
    lay->addLayout(right, 1);

    // Shown over the window while the numbers are stored.
    Panel15 = new QFrame(this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setFrameShape(QFrame::Box);
    Panel15->setAutoFillBackground(true);
    Panel15->setStyleSheet(QStringLiteral("QFrame#Panel15 { background: white; }"));
    Animate1 = new QProgressBar(Panel15);
    // Equal limits make QProgressBar a busy indicator without a percentage.
    Animate1->setRange(0, 0);
    Animate1->setTextVisible(false);
    auto *lWait = new QLabel(QStringLiteral("Идет загрузка телефонов в базу посредников.\nДождитесь окончания ...."),
                             Panel15);
    lWait->setAlignment(Qt::AlignCenter);
    lWait->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    auto *p = new QVBoxLayout(Panel15);
    p->addWidget(Animate1);
    p->addWidget(lWait);
    Panel15->resize(360, 100);
    Panel15->hide();

    connect(SpeedButton1, &QPushButton::clicked, this, &TfUtil3::SpeedButton1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfUtil3::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfUtil3::BitBtn2Click);
    connect(re1, &QPlainTextEdit::textChanged, this, [this] {
        Label5->setText(kCount + QString::number(lineCount(re1)));
    });
    resize(760, 480);
}

void TfUtil3::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfUtil3::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placePanel();
}

void TfUtil3::placePanel()
{
    Panel15->move((width() - Panel15->width()) / 2, (height() - Panel15->height()) / 2);
}

void TfUtil3::FormShow()
{
    moveTopLeft(this);
}

void TfUtil3::showCounts()
{
    Label5->setText(kCount + QString::number(lineCount(re1)));
    Label6->setText(kCount + QString::number(lineCount(re2)));
}

void TfUtil3::SpeedButton1Click()
{
    // Pasting starts a new round: the rejected numbers of the last import go, and the clipboard
    // replaces the box's text instead of being added to it.
    re2->clear();
    re1->clear();
    re1->paste();
    showCounts();
}

// Runs the whole import: locks the controls, stores the numbers, shows the rejected ones,
// refreshes the browsers, uploads the list and closes the window. A database failure ends it early
// with the controls usable again, while a failed upload is only reported, since the numbers are
// already stored.
void TfUtil3::BitBtn1Click()
{
    // Read once, before any events are processed, so the import and the upload work on the same
    // lines.
    const QStringList lines = svc::SplitLines(re1->toPlainText());
    for (QWidget *w : {static_cast<QWidget *>(SpeedButton1), static_cast<QWidget *>(BitBtn1),
                       static_cast<QWidget *>(BitBtn2), static_cast<QWidget *>(re1)})
        w->setEnabled(false);
    placePanel();
    Panel15->show();
    Panel15->raise();
    // Lets the panel be painted before the work blocks the event loop. User input is held back, so
    // no click can start a second action in the middle.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    QString dbError;
    LastImport = PosrednikImportResult();
    try {
        LastImport = ImportPosrednikPhones(lines, [](int i) {
            // Index 0 counts as well: 120 lines give the loop a turn at 0, 50 and 100. Doing so
            // for each line would only slow the import down.
            if (i % 50 == 0)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const DbError &e) {
        // The exception leaves LastImport as the empty result set above, so the rejected box gets
        // nothing and the steps after storing are skipped.
        dbError = e.text();
    }

    for (const QString &tel : LastImport.rejected)
        re2->appendPlainText(tel);
    showCounts();

    if (dbError.isEmpty()) {
        // Imported numbers reach the service through the upload below, not
        // through the list that is sent at exit.
        // The open advertisement browsers hide the new numbers' advertisements now.
        if (!LastImport.added.isEmpty())
            for (auto feed : {adbrowsers::Feed::Private, adbrowsers::Feed::NoCommission,
                              adbrowsers::Feed::DailyRent, adbrowsers::Feed::Demand})
                adbrowsers::refresh(feed);
        // Needs at least three lines, counted as pasted: blank and rejected lines count and are
        // sent along. Two lines are stored but not sent.
        Uploaded = lines.size() > 2;
        if (Uploaded) {
            // Closing the window breaks the upload off; what was stored stays.
            const QPointer<TfUtil3> self(this);
            LastUpload = UploadPosrednikList(lines, this);
            // The wait lets the window be closed and destroyed. From here on a member may be
            // touched only if it still exists, so this test must directly follow the upload.
            if (windowwait::Gone(self))
                return;
        }
    }

    Panel15->hide();
    for (QWidget *w : {static_cast<QWidget *>(SpeedButton1), static_cast<QWidget *>(BitBtn1),
                       static_cast<QWidget *>(BitBtn2), static_cast<QWidget *>(re1)})
        w->setEnabled(true);

    if (!dbError.isEmpty()) {
        // Nothing was stored: the pasted list stays for another try.
        ShowError(QStringLiteral("Телефоны не добавлены в базу посредников.\n") + dbError);
        return;
    }
    if (Uploaded && !LastUpload.ok) {
        qWarning().noquote() << "upload of the intermediaries' list failed:" << LastUpload.error;
        ShowError(QStringLiteral("Телефоны добавлены в базу, но список не отправлен на сервер.\n") + LastUpload.error);
    }
    // The window closes right after this message, so the rejected numbers in re2 can be read only
    // until it is answered.
    plainMessage(QStringLiteral("Импортирование завершено."));
    closeWindow(this);
}

void TfUtil3::BitBtn2Click()
{
    closeWindow(this);
}

// --- The export ----------------------------------------------------------------

TfUtil4::TfUtil4(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil4"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Добавление телефонов посредников"));

    BitBtn1 = new QPushButton(QStringLiteral("Начать Экспорт"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    re1 = new QPlainTextEdit(this);
    re1->setObjectName(QStringLiteral("re1"));
    re1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label5 = new QLabel(QStringLiteral("Кол-во:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    SpeedButton1 = new QPushButton(QStringLiteral("Копировать в буфер"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));

    auto *top = new QHBoxLayout;
    top->addWidget(BitBtn1);
    top->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label5);
    bottom->addStretch(1);
    bottom->addWidget(SpeedButton1);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->addLayout(top);
    lay->addWidget(re1, 1);
    lay->addLayout(bottom);

    connect(BitBtn1, &QPushButton::clicked, this, &TfUtil4::BitBtn1Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfUtil4::SpeedButton1Click);
    resize(340, 460);
}

void TfUtil4::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfUtil4::FormShow()
{
    moveTopLeft(this);
}

// Loads all numbers, one per line, replacing what the box held. When reading fails the box and the
// count stay as they were, and the closing message does not appear.
void TfUtil4::BitBtn1Click()
{
    QStringList tels;
    try {
        tels = ExportPosrednikPhones();
    } catch (const DbError &e) {
        ShowError(e);
        return;
    }
    re1->setPlainText(tels.join(QLatin1Char('\n')));
    Label5->setText(kCount + QString::number(lineCount(re1)));
    plainMessage(QStringLiteral("Экспорт завершен."));
}

void TfUtil4::SpeedButton1Click()
{
    // The selection only shows the user what was taken. The clipboard gets the box's present text,
    // including changes typed into it, as this box is not read-only.
    re1->selectAll();
    QApplication::clipboard()->setText(re1->toPlainText());
}
