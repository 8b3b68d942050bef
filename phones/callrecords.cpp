/*
 * Stores and changes rows of the ring table, builds the statements that list them and picks the
 * colours of their cells. Whole records are saved through the procedure RING_IU in a transaction
 * of their own, on a separate connection unless the caller brings one; deletions and status
 * changes go through the shared transaction of dm1. The list functions return SQL with its values
 * in the order of the question marks and leave the running to the caller. The row with id 1 is
 * special throughout: it cannot be changed or deleted here, and the journal leaves it out.
 */
#include "phones/callrecords.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "platform/seams.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

QStringList TaskStatus::All()
{
    return {New, InWork, Done, Postponed, Cancelled};
}

// Anything but the two closing states counts as open, an empty status included, which agrees with
// the "status is null" test in TaskListQuery.
bool TaskStatus::IsOpen(const QString &status)
{
    return status != Done && status != Cancelled;
}

// --- saving --------------------------------------------------------------------------

static QVariant dateOrNull(const QDate &d)
{
    // Dates are stored as midnight of their day, the form the list statements compare with; an
    // invalid date becomes a typed null.
    return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant(QMetaType(QMetaType::QDateTime));
}

// An empty text is stored as "", never as null.
static QVariant text(const QString &s)
{
    return DbText(s.isNull() ? QString::fromLatin1("") : s);
}

static QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : DbText(s);
}

// Saves one record and returns the id the procedure gives back. beforeCommit runs inside the same
// transaction with that id, so whatever it throws undoes the record as well.
int SaveCallRecord(QSqlDatabase db, const CallRecord &r, const std::function<void(int)> &beforeCommit)
{
    // Id 0 is let through to the procedure; 1 and negative ids are refused before a transaction is
    // opened.
    if (r.id == 1 || r.id < 0)
        throw DbError(QStringLiteral("Запись %1 журнала звонков не изменяется").arg(r.id));
    if (!db.transaction())
        throw DbErrorOf(db.lastError());
    try {
        QSqlQuery q(db);
        Exec(q, QStringLiteral("execute procedure RING_IU(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {r.id, text(r.tel1), text(r.tel2), text(r.tel3), text(r.tel4), text(r.fio), text(r.komm),
              r.dateinp.isValid() ? QVariant(r.dateinp) : QVariant(QMetaType(QMetaType::QDateTime)),
              r.rering ? 1 : 0, dateOrNull(r.d1), dateOrNull(r.d2), r.idmsg, text(r.snum), r.snumid,
              textOrNull(r.status), dateOrNull(r.statusdate), textOrNull(r.userlogin),
              r.color.isValid() && !r.color.isNull() ? QVariant(r.color.toInt()) : QVariant(QMetaType(QMetaType::Int))});
        const int id = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        // No row or an id of zero or less means nothing was stored; the throw leads to the
        // rollback below.
        if (id <= 0)
            throw DbError(QStringLiteral("Запись журнала звонков не сохранена"));
        if (beforeCommit)
            beforeCommit(id);
        if (!db.commit())
            throw DbErrorOf(db.lastError());
        return id;
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Opens a connection for this one save and removes it again whether the save succeeds or throws.
int SaveCallRecord(const CallRecord &r, const std::function<void(int)> &beforeCommit)
{
    const QString name = QStringLiteral("ring_writer");
    int id = 0;
    {
        QSqlDatabase db = dm1->CloneConnection(name);
        try {
            id = SaveCallRecord(db, r, beforeCommit);
        } catch (...) {
            db.close();
            // removeDatabase must not find a QSqlDatabase still holding the connection, so the
            // handle is emptied first. On success the end of the inner block does the same.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return id;
}

// --- statements ------------------------------------------------------------------------

RingQuery RingHistoryQuery(const QStringList &numbers)
{
    RingQuery out;
    // The condition starts with id=1, so each number can be added with "or" and that row is in
    // every result. Two numbers give two such lines and eight values.
    QStringList lines{QStringLiteral("select * from ring where id=1")};
    for (const QString &n : numbers) {
        const QString t = n.trimmed();
        if (t.isEmpty())
            continue;
        lines << QStringLiteral("or (TEL1=? or TEL2=? or TEL3=? or TEL4=?)");
        out.values << t << t << t << t;
    }
    // With nothing but blank numbers the query stays empty instead of listing row 1 alone.
    if (out.values.isEmpty())
        return {};
    // No order: the rows are found through the numbers' indexes, and the
    // window's model puts them newest first (ordered by the date column the
    // engine walked the whole date index; sorted by it, it sorts whole rows).
    out.sql = lines.join(QLatin1Char('\n'));
    return out;
}

RingQuery RingJournalQuery(const QDate &from, const QDate &to, bool withoutAuto)
{
    RingQuery out;
    // "not like" is not true for a null KOMM, so such a row would drop out; SaveCallRecord
    // therefore writes an empty text instead of null.
    QStringList lines{withoutAuto ? QStringLiteral("select * from ring where id>1 and KOMM not like '%Было-%'")
                                  : QStringLiteral("select * from ring where id>1")};
    if (from.isValid()) {
        lines << QStringLiteral("and dateinp>=?");
        out.values << QDateTime(from, QTime(0, 0));
    }
    if (to.isValid()) {
        lines << QStringLiteral("and dateinp<=?");
        // The last second of the day, so that calls made during the final day of the period are
        // included.
        out.values << QDateTime(to, QTime(23, 59, 59));
    }
    lines << QStringLiteral("order by DATEINP desc");
    out.sql = lines.join(QLatin1Char('\n'));
    return out;
}

QString TaskViewCaption(TaskView view)
{
    switch (view) {
    case TaskView::ActiveAll:
        return QStringLiteral("Действующие все");
    case TaskView::DueNow:
        return QStringLiteral("Срок выполнения сейчас");
    case TaskView::All:
        break;
    }
    return QStringLiteral("Все");
}

RingQuery TaskListQuery(TaskView view, const QDate &today)
{
    RingQuery out;
    QStringList lines;
    if (view == TaskView::All) {
        lines << QStringLiteral("select * from ring where rering=1");
    } else {
        // A comparison with null is not true in SQL, so tasks without a status need their own test
        // to count as open.
        lines << QStringLiteral("select * from ring where rering=1 and ((status<>? and status<>?)or(status is null))");
        out.values << TaskStatus::Done << TaskStatus::Cancelled;
        if (view == TaskView::DueNow) {
            lines << QStringLiteral("and d1<=?") << QStringLiteral("and d2>=?");
            // Both ends are stored as midnight, so a task whose d1 and d2 are both today is due;
            // one lacking either date is left out.
            out.values << QDateTime(today, QTime(0, 0)) << QDateTime(today, QTime(0, 0));
        }
    }
    // No order: the tasks are found through their own index and the window's
    // model puts them newest first, as the history's rows.
    out.sql = lines.join(QLatin1Char('\n'));
    return out;
}

// --- single changes --------------------------------------------------------------------

static void execShared(const QString &sql, const QVariantList &values)
{
    dm1->IBTransaction.StartTransaction();
    try {
        QSqlQuery &q = dm1->qTemp;
        Exec(q, sql, values);
        q.finish();
        // Commits but keeps the transaction's context, so that queries open in it can go on.
        dm1->IBTransaction.CommitRetaining();
    } catch (const DbError &) {
        dm1->IBTransaction.Rollback();
        throw;
    }
}

bool DeleteCallRecord(int id)
{
    if (id <= 1)
        return false;
    execShared(QStringLiteral("delete from ring where id=?"), {id});
    // True says that the statement ran, not that a row with this id existed.
    return true;
}

bool SetTaskStatus(int id, const QString &status, const QDate &today)
{
    if (id <= 1)
        return false;
    execShared(QStringLiteral("update ring set status=?, statusdate=? where id=?"),
               {DbText(status), QDateTime(today, QTime(0, 0)), id});
    return true;
}

// Returns the first table, in the order listed, that has exactly one row with the id, and an empty
// text if none has. An id present in two tables is therefore credited to the earlier one.
QString ProbeLinkedTable(qint64 idmsg)
{
    if (idmsg <= 0)
        return {};
    QSqlQuery q(dm1->inData);
    for (const char *table : {"PRODAZHA", "ARENDA", "INET", "INET_BK"}) {
        // The table name is one of the fixed four.
        Exec(q, QStringLiteral("select count(*) from %1 where id=?").arg(QLatin1String(table)), {idmsg});
        const int n = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (n == 1)
            return QLatin1String(table);
    }
    return {};
}

// --- colours ---------------------------------------------------------------------------

QColor JournalDateColor(const QDateTime &dateinp, const QDateTime &now)
{
    if (!dateinp.isValid())
        return {};
    // Whole days, rounded down, whichever of the two times is later: 47 hours give 1 and the first
    // colour, 49 hours give 2 and the second, and the last begins at 4 days.
    const qint64 days = qAbs(dateinp.secsTo(now)) / 86400;
    if (days <= 1)
        return QColor(128, 255, 128);
    if (days <= 3)
        return QColor(255, 128, 128);
    return QColor(192, 192, 192);
}

TaskCellColors TaskColors(const QDate &d1, const QDate &d2, const QDate &dateinp, const QDate &today)
{
    TaskCellColors c;
    if (d1.isValid() && d2.isValid()) {
        // Both ends count as inside. With today the 10th, a start on the 13th is 3 days ahead and
        // still coloured, the 14th is not; an end on the 3rd is 7 days past and coloured, the 2nd
        // is not.
        if (d1 <= today && today <= d2) {
            c.period = QColor(255, 0, 0);
            c.periodText = QColor(255, 255, 0);
        } else if (d1 > today && today.daysTo(d1) <= 3) {
            c.period = QColor(128, 255, 255);
        } else if (d2 < today && d2.daysTo(today) <= 7) {
            c.period = QColor(192, 192, 192);
        }
    }
    if (dateinp.isValid() && dateinp == today)
        c.dateinp = QColor(130, 255, 130);
    return c;
}

// Red goes into the lowest byte, the reverse of Qt's own rgb value: (255, 128, 0) gives 255 + 128
// * 256 = 33023.
int ColorToBgr(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// --- dialling --------------------------------------------------------------------------

QString SoftphoneFile()
{
    // The constant is joined to the file name as it stands, so it has to end with a path
    // separator.
    const QString path = GetConst(22).trimmed() + QStringLiteral("PhonerLite.exe");
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile() ? path : QString();
}

bool DialableNumber(const QString &number)
{
    // Built once and reused. An optional plus sign and 6 to 20 digits must fill the text:
    // "+123456" passes, while "12345" and "123-456" do not.
    static const QRegularExpression re(QStringLiteral("^\\+?[0-9]{6,20}$"));
    return re.match(number).hasMatch();
}
