/*
 * Bulk edits and deletions in the advertisement, object and call tables, and the two windows that
 * start them. The namespace cleanup holds the SQL. Its functions that change rows go through
 * run(), which commits one statement on the shared transaction and returns the row count, and most
 * of those bound to a period return 0 without touching the database when a date is missing. The
 * windows check their input, mostly ask for confirmation, and call these functions inside
 * guarded(), which turns a DbError into an error box. TfUtil6 is tied to the replacement table by
 * the object names of its widgets, so both must change together.
 */
#include "phones/cleanup.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "listings/infoquery.h"
#include "phones/ring.h"
#include "platform/cp1251.h"
#include "platform/seams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QVBoxLayout>

// The window's destructor sets its pointer back to null, so a closed window, which Qt deletes,
// leaves no dangling pointer here.
TfUtil6 *fUtil6 = nullptr;
TfUtil7 *fUtil7 = nullptr;

namespace {
// A plain message box titled with the application's title.
void inform(const QString &text)
{
    seams::message(seams::BoxKind::Info, ApplicationTitle, text);
}
// Shown by the handlers whose deletion needs both dates, before any question is asked.
const QString kNoPeriod = QStringLiteral("Укажите период: обе даты.");
} // namespace

namespace cleanup {
namespace {

// One statement on the shared transaction, committed; rolled back when it
// fails (a colleague's row it meets, a lost connection).
int run(const QString &sql, const QVariantList &values)
{
    // The guard lives until the function returns: an exception from Exec leaves before Commit, and
    // the guard's destructor then ends the transaction without keeping the change.
    TIBTransactionGuard tr(dm1->IBTransaction);
    QSqlQuery &q = dm1->qTemp;
    // qTemp is shared, so a result still open from an earlier user is released before the new
    // statement is prepared.
    q.finish();
    Exec(q, sql, values);
    // The count has to be read before finish(): an inactive QSqlQuery reports -1 rows affected.
    const int n = q.numRowsAffected();
    q.finish();
    tr.Commit();
    return n;
}

// An empty text is the empty string for the database, never a null.
QVariant text(const QString &s)
{
    // In SQL a comparison with null is never true, so a null bound into "where GOROD=?" would
    // match no row at all. Binding '' lets an empty old value find the rows that hold an empty
    // string, and an empty new value writes one.
    return s.isEmpty() ? QVariant(QStringLiteral("")) : DbText(s);
}

// Both bounds are compared inclusively with dateinp, which carries a time of day. A period of 1 to
// 31 March therefore runs from 1 March 00:00:00 to 31 March 23:59:59; with midnight as the upper
// bound, the rows entered during 31 March would be left out.
QDateTime from(const QDate &d) { return QDateTime(d, QTime(0, 0)); }
QDateTime upTo(const QDate &d) { return QDateTime(d, QTime(23, 59, 59)); }

// Pairs the name of a "current value" box with the query for its values. The names must equal the
// current field of Replacements(), because fillLists() passes that field to DistinctValues().
struct ListQuery {
    const char *list;
    const char *sql;
};
const ListQuery kLists[] = {
    {"gorod1", "select distinct GOROD as P from ARENDA ORDER BY GOROD"},
    {"gorod11", "select distinct GOROD as P from PRODAZHA ORDER BY GOROD"},
    {"valuta1", "select distinct valuta as P from ARENDA"},
    {"valuta11", "select distinct valuta as P from PRODAZHA"},
    {"rayon1", "select distinct RAYON as P from ARENDA ORDER BY RAYON"},
    {"rayon11", "select distinct RAYON as P from PRODAZHA ORDER BY RAYON"},
    {"rayon31", "select distinct RAYON as P from INET WHERE RAYON<>'' and RAYON not like '~%' ORDER BY RAYON"},
    {"street1", "select distinct ULICA as P from ARENDA ORDER BY ULICA"},
    {"street11", "select distinct ULICA as P from PRODAZHA ORDER BY ULICA"},
};

} // namespace

// Values come back in the order of the query; an unknown list name gives an empty list, not an
// error. A failing query throws DbError, which the window catches in guarded().
QStringList DistinctValues(const QString &listName)
{
    QStringList out;
    for (const ListQuery &l : kLists) {
        if (listName != QLatin1String(l.list))
            continue;
        QSqlQuery q(dm1->inData);
        // Qt wants forward-only mode set before the query is executed; the rows are read once from
        // first to last, so nothing needs to be cached.
        q.setForwardOnly(true);
        Exec(q, QString::fromLatin1(l.sql));
        // "distinct" keeps null and '' as two rows, but both turn into equal empty QStrings. The
        // set drops the second one, while the list keeps the order of the query, which a QSet
        // alone would lose.
        QSet<QString> seen;
        while (q.next()) {
            const QString v = q.value(0).toString();
            if (!seen.contains(v)) {
                seen.insert(v);
                out << v;
            }
        }
    }
    return out;
}

// One entry ties a button to the table and column it changes and to the two boxes with the old and
// new value. A new entry needs widgets with exactly these object names in TfUtil6, since they are
// looked up by name and used without a null check, and a query in kLists. The list is static, so
// the returned reference stays valid.
const QList<Replacement> &Replacements()
{
    static const QList<Replacement> list = {
        {"BitBtn1", "ARENDA", "GOROD", "gorod1", "gorod2"},
        {"BitBtn2", "ARENDA", "RAYON", "rayon1", "rayon2"},
        {"BitBtn3", "ARENDA", "ULICA", "street1", "street2"},
        {"BitBtn10", "ARENDA", "Valuta", "valuta1", "valuta2"},
        {"BitBtn4", "PRODAZHA", "GOROD", "gorod11", "gorod22"},
        {"BitBtn5", "PRODAZHA", "RAYON", "rayon11", "rayon22"},
        {"BitBtn6", "PRODAZHA", "ULICA", "street11", "street22"},
        {"BitBtn11", "PRODAZHA", "VALUTA", "valuta11", "valuta22"},
        {"BitBtn9", "INET", "RAYON", "rayon31", "rayon32"},
    };
    return list;
}

// Table and column names cannot be bound as parameters, so they are joined into the text and must
// come from the fixed entries of Replacements(), never from user input. The two values are bound,
// the new one first, as "set" precedes "where". Returns the number of rows changed.
int Replace(const Replacement &r, const QString &from, const QString &to)
{
    const QString table = QString::fromLatin1(r.table);
    const QString column = QString::fromLatin1(r.column);
    // For BitBtn2 this gives "update ARENDA set RAYON=? where RAYON=?". The whole column value has
    // to equal the old one; a part of it is not replaced.
    return run(QStringLiteral("update ") + table + QStringLiteral(" set ") + column + QStringLiteral("=? where ") + column
                   + QStringLiteral("=?"),
               {text(to), text(from)});
}

int SetTypeByPhrase(const QString &type, const QString &phrase)
{
    // The first pattern compares upper case with upper case, the second takes the phrase as typed;
    // either match is enough. Both are wrapped in percent signs, so the phrase may stand anywhere
    // in the text. There is no check for an empty phrase here, the caller must refuse it.
    return run(QStringLiteral("update INET set PL=? where UPPER(msg) like ? escape '\\' or msg like ? escape '\\'"),
               {DbText(type), DbText(QLatin1Char('%') + infoquery::LikeLiteral(phrase.toUpper()) + QLatin1Char('%')),
                DbText(QLatin1Char('%') + infoquery::LikeLiteral(phrase) + QLatin1Char('%'))});
}

int DeleteForeignCalls()
{
    // The condition is true only for a non-empty SNUM: rows with '' fail it, and rows with null
    // fail it too, because null<>'' is unknown. Both kinds stay.
    return run(QStringLiteral("delete from RING where SNUM<>''"), {});
}

// rent and sale choose the rows by AR and PR. With both set, an advertisement needs only one of
// the two marks; with neither, nothing is deleted.
int DeleteAds(const QDate &d1, const QDate &d2, bool rent, bool sale)
{
    if (!d1.isValid() || !d2.isValid() || (!rent && !sale))
        return 0;
    QString sql = QStringLiteral("delete from INET where dateinp>=? and dateinp<=?\n");
    // The brackets keep the "or" inside the period. Without them, "and" would bind tighter and
    // every row with PR=1 would go, whatever its date.
    if (rent && sale)
        sql += QStringLiteral("and (AR=1 or PR=1)");
    else if (rent)
        sql += QStringLiteral("and AR=1");
    else
        sql += QStringLiteral("and PR=1");
    return run(sql, {from(d1), upTo(d2)});
}

int DeleteGarbage(const QDate &d1, const QDate &d2)
{
    if (!d1.isValid() || !d2.isValid())
        return 0;
    // Only rows carrying the garbage mark, isOK=8, within the period are removed; other
    // advertisements of the same days stay.
    return run(QStringLiteral("delete from INET where isOK=8 and dateinp>=? and dateinp<=?"), {from(d1), upTo(d2)});
}

int ClearPrintMark(const QDate &d1, const QDate &d2)
{
    // Unlike the deletions, this one works without a period: unless both dates are valid, the mark
    // is cleared in the whole table, and a single date is ignored. Rows are kept, only their ISOK
    // goes from 10 to 0.
    if (d1.isValid() && d2.isValid())
        return run(QStringLiteral("update INET set ISOK=0 where isOK=10\nand dateinp>=? and dateinp<=?"),
                   {from(d1), upTo(d2)});
    return run(QStringLiteral("update INET set ISOK=0 where isOK=10"), {});
}

int DeleteNoCommissionAds(const QDate &d1, const QDate &d2)
{
    if (!d1.isValid() || !d2.isValid())
        return 0;
    return run(QStringLiteral("delete from INET_BK where dateinp>=? and dateinp<=?"), {from(d1), upTo(d2)});
}

int DeleteOpenTasks(const QDate &d1, const QDate &d2)
{
    if (!d1.isValid() || !d2.isValid())
        return 0;
    // The explicit "status is null" is needed because null<>'Выполнено' is unknown, not true, and
    // would drop tasks that never got a status. New, running and postponed tasks all count as
    // open. The two bound words must stay equal to TaskStatus::Done and TaskStatus::Cancelled;
    // rering=1 spares the plain call records.
    return run(QStringLiteral("delete from ring where rering=1  and ((status<>? and status<>?)or(status is null)) "
                              "and dateinp>=? and dateinp<=?"),
               {DbText(QStringLiteral("Выполнено")), DbText(QStringLiteral("Отменено")), from(d1), upTo(d2)});
}

// Either date may be missing, which leaves that side of the period open; with neither,
// advertisements of any date are deleted. An empty site list returns early, as it would otherwise
// produce "and ()", which is not valid SQL.
int DeleteBySites(const QStringList &sites, const QDate &d1, const QDate &d2)
{
    if (sites.isEmpty())
        return 0;
    // The condition on ID gives the statement a "where", so that each later part can simply begin
    // with "and".
    QString sql = QStringLiteral("delete from inet where ID>0\n");
    // Values are appended in step with the question marks. With only d1 and two sites the order is
    // d1, first site, second site; a new condition must add its text and its value at the same
    // point.
    QVariantList values;
    if (d1.isValid()) {
        sql += QStringLiteral("and dateinp>=?\n");
        values << from(d1);
    }
    if (d2.isValid()) {
        sql += QStringLiteral("and dateinp<=?\n");
        values << upTo(d2);
    }
    // The site conditions are joined with "or" inside brackets, so the dates apply to each site
    // and not just to the first.
    sql += QStringLiteral("and (");
    for (int i = 0; i < sites.size(); ++i) {
        sql += i == 0 ? QStringLiteral("link like ? escape '\\'\n") : QStringLiteral("or link like ? escape '\\'\n");
        // A site matches when its text occurs anywhere in the link, so a short entry also takes in
        // longer addresses containing it. A blank entry would match every link; ReadSites() drops
        // such lines.
        values << DbText(QLatin1Char('%') + infoquery::LikeLiteral(sites.at(i).trimmed()) + QLatin1Char('%'));
    }
    sql += QLatin1Char(')');
    return run(sql, values);
}

QStringList ReadSites(const QString &file)
{
    // A file that cannot be opened and one with only blank lines give the same empty list; the
    // caller cannot tell them apart by the result.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &l : cp1251::decodeText(f.readAll()).split(QLatin1Char('\n'))) {
        // The file is opened without text mode, so Windows line ends keep their carriage return
        // after the split; trimming removes it along with outer spaces.
        const QString t = l.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace cleanup

namespace {

// True only for Yes; closing the box or answering No both count as a refusal.
bool ask(const QString &text, const QString &title = QStringLiteral("Вопрос"))
{
    return seams::message(seams::BoxKind::Question, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Setting and restoring the cursor is tied to the object's lifetime, so the override is undone
// even when the operation throws. Qt stacks override cursors, and each set needs its restore.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Runs one operation; a database error is shown and nothing else follows.
template <class F> bool guarded(F &&f)
{
    // Only DbError is handled; any other exception passes on to the caller. The result tells
    // whether f ran to its end, not whether it changed a row.
    try {
        WaitCursor wait;   // gone before the error box shows
        f();
        return true;
    } catch (const DbError &e) {
        ShowError(e);
        return false;
    }
}

QComboBox *combo(const char *name, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setMinimumWidth(170);
    // Text typed by the user stays in the edit field and is read by currentText(), but pressing
    // Enter does not add it to the list of database values.
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

NullableDateEdit *dateEdit(const char *name, QWidget *parent)
{
    auto *d = new NullableDateEdit(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setMinimumWidth(110);
    return d;
}

void placeTopLeft(QWidget *w)
{
    // Does nothing when the window is not inside an MDI subwindow. The size only grows: a hint of
    // 900x500 and a present size of 600x700 give 900x700.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
        sub->resize(sub->sizeHint().expandedTo(sub->size()));
        sub->move(0, 0);
    }
}

} // namespace

// --- TfUtil6 ---------------------------------------------------------------------

TfUtil6::TfUtil6(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil6"));
    // Closing deletes the window, so the next opening starts with fresh widgets and freshly read
    // lists.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Массовые операции с объектами"));
    PageControl1 = new QTabWidget(this);

    // Page 1: replacements.
    auto *p1 = new QWidget(PageControl1);
    auto *l1 = new QVBoxLayout(p1);
    auto *warn = new QLabel(QStringLiteral("Будьте внимательны с автозаменой! Не замените правильное на не правильное."), p1);
    warn->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    l1->addWidget(warn);

    // Builds a box with one grid row per replacement, below a header in row 0. The caller places
    // the returned box in a layout.
    auto group = [p1](const QString &caption, const QList<std::tuple<QString, QComboBox *, QComboBox *, QPushButton *>> &rows) {
        auto *g = new QGroupBox(caption, p1);
        auto *grid = new QGridLayout(g);
        grid->addWidget(new QLabel(QStringLiteral("Текущее значение"), g), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Новое значение"), g), 0, 2);
        int r = 1;
        for (const auto &[label, cur, wanted, btn] : rows) {
            // The widgets were created as children of the page; here they move into the group box,
            // which then owns them. Their object names stay, and findChild() searches nested
            // children, so the later lookups still find them.
            cur->setParent(g);
            wanted->setParent(g);
            btn->setParent(g);
            grid->addWidget(new QLabel(label, g), r, 0);
            grid->addWidget(cur, r, 1);
            grid->addWidget(wanted, r, 2);
            grid->addWidget(btn, r, 3);
            ++r;
        }
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        return g;
    };
    const QString replace = QStringLiteral("Заменить");
    gorod1 = combo("gorod1", p1);
    gorod2 = combo("gorod2", p1);
    rayon1 = combo("rayon1", p1);
    rayon2 = combo("rayon2", p1);
    street1 = combo("street1", p1);
    street2 = combo("street2", p1);
    valuta1 = combo("valuta1", p1);
    valuta2 = combo("valuta2", p1);
    BitBtn1 = button("BitBtn1", replace, p1);
    BitBtn2 = button("BitBtn2", replace, p1);
    BitBtn3 = button("BitBtn3", replace, p1);
    BitBtn10 = button("BitBtn10", replace, p1);
    gorod11 = combo("gorod11", p1);
    gorod22 = combo("gorod22", p1);
    rayon11 = combo("rayon11", p1);
    rayon22 = combo("rayon22", p1);
    street11 = combo("street11", p1);
    street22 = combo("street22", p1);
    valuta11 = combo("valuta11", p1);
    valuta22 = combo("valuta22", p1);
    BitBtn4 = button("BitBtn4", replace, p1);
    BitBtn5 = button("BitBtn5", replace, p1);
    BitBtn6 = button("BitBtn6", replace, p1);
    BitBtn11 = button("BitBtn11", replace, p1);
    auto *pair = new QHBoxLayout;
    pair->addWidget(group(QStringLiteral("Аренда"), {{QStringLiteral("Город"), gorod1, gorod2, BitBtn1},
                                                      {QStringLiteral("Район"), rayon1, rayon2, BitBtn2},
                                                      {QStringLiteral("Улица"), street1, street2, BitBtn3},
                                                      {QStringLiteral("Валюта"), valuta1, valuta2, BitBtn10}}));
    pair->addWidget(group(QStringLiteral("Продажа"), {{QStringLiteral("Город"), gorod11, gorod22, BitBtn4},
                                                       {QStringLiteral("Район"), rayon11, rayon22, BitBtn5},
                                                       {QStringLiteral("Улица"), street11, street22, BitBtn6},
                                                       {QStringLiteral("Валюта"), valuta11, valuta22, BitBtn11}}));
    l1->addLayout(pair);

    auto *gType = new QGroupBox(QStringLiteral("Установка типа недвижимости по ключевой фразе"), p1);
    auto *lt = new QGridLayout(gType);
    PL = new QComboBox(gType);
    PL->setObjectName(QStringLiteral("PL"));
    PL->addItems({QStringLiteral("кв"), QStringLiteral("гар"), QStringLiteral("дом"), QStringLiteral("к"),
                  QStringLiteral("оф"), QStringLiteral("скл"), QStringLiteral("пом"), QStringLiteral("зд"),
                  QStringLiteral("уч"), QStringLiteral("маг")});
    w1 = new QLineEdit(gType);
    w1->setObjectName(QStringLiteral("w1"));
    BitBtn8 = button("BitBtn8", QStringLiteral("Установить"), gType);
    lt->addWidget(new QLabel(QStringLiteral("Установить"), gType), 0, 0);
    lt->addWidget(PL, 0, 1);
    lt->addWidget(new QLabel(QStringLiteral("для объявлений,  в которых есть фраза"), gType), 0, 2);
    lt->addWidget(w1, 0, 3);
    lt->addWidget(BitBtn8, 0, 4);
    lt->addWidget(new QLabel(QStringLiteral("Фраза должна быть точной: она ищется в тексте объявления как есть "
                                            "и заглавными буквами."),
                             gType),
                  1, 0, 1, 5);
    lt->setColumnStretch(3, 1);
    l1->addWidget(gType);

    rayon31 = combo("rayon31", p1);
    rayon32 = combo("rayon32", p1);
    BitBtn9 = button("BitBtn9", replace, p1);
    l1->addWidget(group(QStringLiteral("Замена районов в объявлениях"), {{QStringLiteral("Район"), rayon31, rayon32, BitBtn9}}));
    l1->addStretch(1);
    PageControl1->addTab(p1, QStringLiteral("Автозамена"));

    // Page 2: cleaning.
    auto *p2 = new QWidget(PageControl1);
    auto *l2 = new QVBoxLayout(p2);
    BitBtn7 = button("BitBtn7",
                     QStringLiteral("Удалить из \"Журнал моих звонков\"  все запись полученные при\n"
                                    "синхронизации от других пользователй. Оставить только мои звонки."),
                     p2);
    l2->addWidget(BitBtn7);
    // Makes a titled row of optional widgets, two dates and a button, and adds it to the page
    // itself, so the order of the calls is the order on the page.
    auto periodGroup = [p2, l2](const QString &caption, QList<QWidget *> before, NullableDateEdit *a, NullableDateEdit *b,
                                QPushButton *btn) {
        auto *g = new QGroupBox(caption, p2);
        auto *h = new QHBoxLayout(g);
        for (QWidget *w : before) {
            w->setParent(g);
            h->addWidget(w);
        }
        a->setParent(g);
        b->setParent(g);
        btn->setParent(g);
        h->addWidget(new QLabel(QStringLiteral("Период"), g));
        h->addWidget(a);
        h->addWidget(new QLabel(QStringLiteral("-"), g));
        h->addWidget(b);
        h->addStretch(1);
        h->addWidget(btn);
        l2->addWidget(g);
    };
    cbAR = new QCheckBox(QStringLiteral("Аренда"), p2);
    cbAR->setObjectName(QStringLiteral("cbAR"));
    cbPR = new QCheckBox(QStringLiteral("Продажа"), p2);
    cbPR->setObjectName(QStringLiteral("cbPR"));
    de1 = dateEdit("de1", p2);
    de2 = dateEdit("de2", p2);
    Button1 = button("Button1", QStringLiteral("Удалить"), p2);
    periodGroup(QStringLiteral("Удалить из базы объявлений информацию за период"), {cbAR, cbPR}, de1, de2, Button1);
    de11 = dateEdit("de11", p2);
    de21 = dateEdit("de21", p2);
    Button2 = button("Button2", QStringLiteral("Удалить"), p2);
    periodGroup(QStringLiteral("Удалить объявления с меткой \"Мусор\" за период"), {}, de11, de21, Button2);
    de12 = dateEdit("de12", p2);
    de22 = dateEdit("de22", p2);
    SpeedButton1 = button("SpeedButton1", QStringLiteral("Очистить метку\n\"На печать\""), p2);
    periodGroup(QStringLiteral("Очистить метку \"На печать\""), {}, de12, de22, SpeedButton1);
    deBK1 = dateEdit("deBK1", p2);
    deBK2 = dateEdit("deBK2", p2);
    Button3 = button("Button3", QStringLiteral("Удалить"), p2);
    periodGroup(QStringLiteral("Удалить из базы объявлений БЕЗ КОМИССИОННЫХ информацию за период"), {}, deBK1, deBK2, Button3);
    deZ1 = dateEdit("deZ1", p2);
    deZ2 = dateEdit("deZ2", p2);
    btnDelZ = button("btnDelZ", QStringLiteral("Удалить"), p2);
    periodGroup(QStringLiteral("Удалить НЕ ВЫПОЛНЕННЫЕ ЗАДАНИЯ за период"), {}, deZ1, deZ2, btnDelZ);
    l2->addStretch(1);
    PageControl1->addTab(p2, QStringLiteral("Чистака базы"));

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(PageControl1);

    // This loop has to come after all the widgets are created, since the buttons are found by
    // name. The name is captured by value because it ends with each pass of the loop.
    for (const cleanup::Replacement &r : cleanup::Replacements()) {
        const QString name = QString::fromLatin1(r.button);
        connect(findChild<QPushButton *>(name), &QPushButton::clicked, this, [this, name] { ReplaceClick(name); });
    }
    connect(BitBtn8, &QPushButton::clicked, this, &TfUtil6::BitBtn8Click);
    connect(BitBtn7, &QPushButton::clicked, this, &TfUtil6::BitBtn7Click);
    connect(Button1, &QPushButton::clicked, this, &TfUtil6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfUtil6::Button2Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfUtil6::SpeedButton1Click);
    connect(Button3, &QPushButton::clicked, this, &TfUtil6::Button3Click);
    connect(btnDelZ, &QPushButton::clicked, this, &TfUtil6::btnDelZClick);
}

TfUtil6::~TfUtil6()
{
    // The comparison matters when the pointer already refers to another window: the closing one
    // must not clear it.
    if (fUtil6 == this)
        fUtil6 = nullptr;
}

void TfUtil6::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A window can receive several show events, for instance after being hidden and shown again.
    // The flag limits the loading to the first one, so later ones do not wipe what the user has
    // entered.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

QComboBox *TfUtil6::list(const QString &name) const
{
    return findChild<QComboBox *>(name);
}

void TfUtil6::fillLists()
{
    for (const cleanup::Replacement &r : cleanup::Replacements()) {
        const QStringList values = cleanup::DistinctValues(QString::fromLatin1(r.current));
        // Both boxes get the same values: the new value is often one that already exists, and a
        // different one can be typed in.
        for (QComboBox *c : {list(QString::fromLatin1(r.current)), list(QString::fromLatin1(r.wanted))}) {
            c->clear();
            c->addItems(values);
            // Adding items to an empty box selects the first one. The text is cleared so that no
            // replacement starts with a value the user did not choose.
            c->setCurrentText(QString());
        }
    }
}

// Runs at the first show and again after each replacement. A database error stops the filling
// midway; boxes filled before it keep their new lists.
void TfUtil6::FormShow()
{
    placeTopLeft(this);
    guarded([this] { fillLists(); });
}

void TfUtil6::ReplaceClick(const QString &button)
{
    for (const cleanup::Replacement &r : cleanup::Replacements()) {
        if (button != QLatin1String(r.button))
            continue;
        // Both texts are read before the update, since the reload below clears the boxes. No
        // question is asked first: the click changes the table at once.
        const QString from = list(QString::fromLatin1(r.current))->currentText();
        const QString to = list(QString::fromLatin1(r.wanted))->currentText();
        if (!guarded([&] { cleanup::Replace(r, from, to); }))
            return;
        // All lists are read again, so a replaced value disappears from the choice and a newly
        // typed one appears. The change is already committed at this point.
        FormShow();
        inform(QStringLiteral("Автозамена произведена успешно."));
        return;
    }
}

void TfUtil6::BitBtn8Click()
{
    const QString type = PL->currentText();
    const QString phrase = w1->text();
    // An empty phrase would give every advertisement the type.
    if (phrase.trimmed().isEmpty()) {
        inform(QStringLiteral("Введите фразу, по которой найти объявления."));
        return;
    }
    // The phrase is used untrimmed, so spaces at its ends are part of the search: "дом " does not
    // match a text ending in "дом".
    if (!ask(QStringLiteral("Вы точно хотите установить тип недвжимости \"%1\" для объявлений, в которых есть фраза \"%2\"?")
                 .arg(type, phrase)))
        return;
    if (guarded([&] { cleanup::SetTypeByPhrase(type, phrase); }))
        inform(QStringLiteral("Установлен тип недвжимости \"%1\" для объявлений, в которых есть фраза \"%2\"")
                            .arg(type, phrase));
}

void TfUtil6::BitBtn7Click()
{
    if (!ask(QStringLiteral("Вы точно хотите удалить все звонки, кроме своих?")))
        return;
    if (guarded([] { cleanup::DeleteForeignCalls(); }))
        inform(QStringLiteral("Записи с чужой прозвонкой удалены."));
}

void TfUtil6::Button1Click()
{
    // DeleteAds() would silently return 0 for a missing date or no mark, and the success message
    // would still appear. These checks tell the user what is missing instead.
    if (de1->isEmpty() || de2->isEmpty()) {
        inform(kNoPeriod);
        return;
    }
    if (!cbAR->isChecked() && !cbPR->isChecked()) {
        inform(QStringLiteral("Отметьте, какие объявления удалить: \"Аренда\", \"Продажа\" или обе."));
        return;
    }
    if (!ask(QStringLiteral("Вы точно хотите удалить объявления за период?")))
        return;
    // The row count is ignored, so the message also appears when no advertisement fell into the
    // period.
    if (guarded([this] { cleanup::DeleteAds(de1->value(), de2->value(), cbAR->isChecked(), cbPR->isChecked()); }))
        inform(QStringLiteral("Объявления удалены."));
}

void TfUtil6::Button2Click()
{
    if (de11->isEmpty() || de21->isEmpty()) {
        inform(kNoPeriod);
        return;
    }
    if (!ask(QStringLiteral("Вы точно хотите удалить объявления с меткой МУСОР за период?")))
        return;
    if (guarded([this] { cleanup::DeleteGarbage(de11->value(), de21->value()); }))
        inform(QStringLiteral("Объявления я с меткой Мусор удалены."));
}

void TfUtil6::SpeedButton1Click()
{
    // No check of the dates here, because an empty period is allowed and means all marked
    // advertisements.
    if (!ask(QStringLiteral("Вы точно хотите очистить метку НА ПЕЧАТЬ?")))
        return;
    if (guarded([this] { cleanup::ClearPrintMark(de12->value(), de22->value()); }))
        inform(QStringLiteral("Метка изменена."));
}

void TfUtil6::Button3Click()
{
    if (deBK1->isEmpty() || deBK2->isEmpty()) {
        inform(kNoPeriod);
        return;
    }
    if (!ask(QStringLiteral("Вы точно хотите удалить объявления БЕЗ КОМИССИОННЫХ за период?")))
        return;
    if (guarded([this] { cleanup::DeleteNoCommissionAds(deBK1->value(), deBK2->value()); }))
        inform(QStringLiteral("Объявления удалены."));
}

void TfUtil6::btnDelZClick()
{
    // Both dates are required, matching the test in DeleteOpenTasks(), which would otherwise do
    // nothing.
    if (deZ1->isEmpty() || deZ2->isEmpty()) {
        inform(kNoPeriod);
        return;
    }
    if (!ask(QStringLiteral("Вы точно хотите удалить все НЕ ВЫПОЛНЕННЫЕ ЗАДАНИЯ за период?")))
        return;
    if (guarded([this] { cleanup::DeleteOpenTasks(deZ1->value(), deZ2->value()); }))
        inform(QStringLiteral("НЕ ВЫПОЛНЕННЫЕ ЗАДАНИЯ за период ") + deZ1->text() + QStringLiteral("-")
                        + deZ2->text() + QStringLiteral(" удалены."));
}

// --- TfUtil7 ---------------------------------------------------------------------

TfUtil7::TfUtil7(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fUtil7"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Удаление объявлений с сайтов"));
    de1 = dateEdit("de1", this);
    de2 = dateEdit("de2", this);
    cbWWW = new QListWidget(this);
    cbWWW->setObjectName(QStringLiteral("cbWWW"));
    cbWWW->setSortingEnabled(true);
    cbWWW->setMinimumSize(360, 300);
    BitBtn2 = button("BitBtn2", QStringLiteral("Удалить объявления удовлетворяющих\nзаданным параметрам"), this);
    auto *lay = new QVBoxLayout(this);
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Период"), this));
    period->addWidget(de1);
    period->addWidget(new QLabel(QStringLiteral("-"), this));
    period->addWidget(de2);
    period->addStretch(1);
    lay->addLayout(period);
    lay->addWidget(cbWWW, 1);
    lay->addWidget(BitBtn2);
    connect(BitBtn2, &QPushButton::clicked, this, &TfUtil7::BitBtn2Click);
}

TfUtil7::~TfUtil7()
{
    // Same rule as for fUtil6: only the window the pointer refers to may clear it.
    if (fUtil7 == this)
        fUtil7 = nullptr;
}

void TfUtil7::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Reading the file again on a later show event would rebuild the list and lose the ticks, so
    // it happens once per window.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfUtil7::FormShow()
{
    placeTopLeft(this);
    cbWWW->clear();
    for (const QString &site : cleanup::ReadSites(ProgramPath + QStringLiteral("www.txt"))) {
        auto *item = new QListWidgetItem(site, cbWWW);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so the state is set explicitly
        // even though it is unticked.
        item->setCheckState(Qt::Unchecked);
    }
}

void TfUtil7::BitBtn2Click()
{
    // Only ticked sites count; a row that is merely selected is not taken.
    QStringList sites;
    for (int i = 0; i < cbWWW->count(); ++i)
        if (cbWWW->item(i)->checkState() == Qt::Checked)
            sites << cbWWW->item(i)->text();
    if (sites.isEmpty()) {
        inform(cbWWW->count() == 0 ? QStringLiteral("Список сайтов пуст: нет файла www.txt в папке программы.")
                                   : QStringLiteral("Отметьте сайты, объявления которых удалить."));
        return;
    }
    if (!ask(QStringLiteral("Вы настаиваете на удалении объявлений?"), QStringLiteral("Серьезный вопрос")))
        return;
    // The dates are passed without a check, as the period is optional here: two empty dates delete
    // the ticked sites' advertisements of any age.
    if (guarded([&] { cleanup::DeleteBySites(sites, de1->value(), de2->value()); }))
        inform(QStringLiteral("Объявления удалены."));
}
