/*
 * Puts together SELECT texts with a parallel list of values, and runs a few short statements on
 * the caller's query or connection. The client lists start from ClientListSelect, append their
 * conditions and end in the same order clause, which lets ClientListCount turn such a text into a
 * count. Values are matched to the ? marks by position, so text and list must grow in step. Basket
 * entries are written by WriteBasketEntry, with AddBasketEntry counting the pair before it. No
 * transaction is started or committed here; that stays with the caller.
 */
#include "clients/clientsql.h"

#include "app/dm000.h"
#include "app/helpers.h"

#include <QSqlQuery>
#include <algorithm>

namespace clients {

namespace {

const char *const kTelColumns[] = {"TEL1", "TEL2", "TEL3", "TEL4", "TEL5", "TEL6"};

// The six numbers containing a value: "(CLIENT.TEL1 like ? escape '\' or ...)".
QString telLikeClause(QVariantList &values, const QString &pattern)
{
    // Binds the pattern once per column, six values for one call, so the clause must be placed in
    // the SQL after the marks whose values are already in the list. The result has no brackets of
    // its own: callers add them, since "or" binds weaker than "and".
    QStringList parts;
    for (const char *c : kTelColumns) {
        parts << QStringLiteral("CLIENT.%1 like ? escape '\\'").arg(QLatin1String(c));
        values << pattern;
    }
    return parts.join(QStringLiteral(" or "));
}

QDateTime dayStart(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

// Lower bound ">= the day", upper bound "< the next day": the whole last day
// counts.
void addDateRange(QString &sql, QVariantList &values, const char *column, const QDate &from, const QDate &to)
{
    if (from.isValid()) {
        sql += QStringLiteral("\nand CLIENT.%1>=?").arg(QLatin1String(column));
        values << dayStart(from);
    }
    if (to.isValid()) {
        sql += QStringLiteral("\nand CLIENT.%1<?").arg(QLatin1String(column));
        values << dayStart(to.addDays(1));
    }
}

} // namespace

namespace {
// The clients with their first requirement (at most one row a client), up to
// and including "where ".
const QString kClientListFrom = QStringLiteral(
    "from CLIENT left join CLIENT_ORDER R on R.ID=(select first 1 O.ID from CLIENT_ORDER O "
    "where O.CLIENT_ID=CLIENT.ID order by O.CLIENT_ID, O.ID) where ");
// ClientListCount strips exactly this text from the end of a list. The list builders spell it out
// themselves, so a change here must be made in each of them too, or the ordering stays in the
// count statement.
const QString kClientListOrder = QStringLiteral("order by CLIENT.ID");
} // namespace

QString ClientListSelect()
{
    return QStringLiteral(
        "select CLIENT.*,"
        "(select count(*) from client_basket where client_basket.client_id=CLIENT.id) as KOL_BASKET,"
        "(select count(*) from client_order where client_order.client_id=CLIENT.id) as KOL_ORDER,"
        "R.PL as T0, R.RAYON as T1, R.CENA2 as T2, R.VALUTA as T3 ") + kClientListFrom;
}

QString ClientListCount(const QString &listSql)
{
    // The select part holds no ? mark, so dropping it leaves the marks of the conditions and their
    // values in step. The prefix must match to the letter; for example "where CLIENT.ARC=0 order
    // by CLIENT.ID" becomes "where CLIENT.ARC=0".
    const QString select = ClientListSelect();
    if (!listSql.startsWith(select))
        return QString();
    QString conditions = listSql.mid(select.size()).trimmed();
    if (conditions.endsWith(kClientListOrder))
        conditions.chop(kClientListOrder.size());
    return QStringLiteral("select count(*) ") + kClientListFrom + conditions;
}

Statement DefaultClientList()
{
    return {ClientListSelect() + QStringLiteral("CLIENT.ARC=0 order by CLIENT.ID"), {}};
}

QString LikeContains(const QString &text)
{
    // The backslash has to be doubled first; done later, it would also double the ones put before
    // % and _. The text 5%_ becomes %5\%\_%.
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

QuickSearch QuickSearchStatement(const QString &text)
{
    QuickSearch r;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return r;
    Statement &st = r.statement;
    // A comma anywhere selects the id list. Empty parts are dropped, so "12," looks for client 12
    // alone, while "," leaves no mark and gives the hint. One bad part refuses the whole text, and
    // the values gathered so far stay without SQL.
    if (t.contains(QLatin1Char(','))) {
        QStringList marks;
        for (const QString &part : t.split(QLatin1Char(','))) {
            const QString p = part.trimmed();
            if (p.isEmpty())
                continue;
            bool ok = false;
            const qint64 id = p.toLongLong(&ok);
            // Ids are held to the int range, so 3000000000 is refused here although it fits in
            // qint64.
            if (!IsDigitsOnly(p) || !ok || id > std::numeric_limits<int>::max()) {
                r.error = kQuickSearchHint;
                return r;
            }
            marks << QStringLiteral("?");
            st.values << id;
        }
        if (marks.isEmpty()) {
            r.error = kQuickSearchHint;
            return r;
        }
        st.sql = ClientListSelect() + QStringLiteral("CLIENT.ID in (%1) order by CLIENT.ID").arg(marks.join(QLatin1Char(',')));
        return r;
    }
    if (IsDigitsOnly(t)) {
        bool ok = false;
        const qint64 id = t.toLongLong(&ok);
        QString cond;
        // A number too large for an id, such as 3000000000, is still looked up as part of a phone
        // number; only the id condition falls away. For 380 the id is bound first and the six
        // patterns "%380%" after it, in the order of the marks.
        if (ok && id <= std::numeric_limits<int>::max()) {
            cond = QStringLiteral("CLIENT.ID=? or ");
            st.values << id;
        }
        cond += telLikeClause(st.values, LikeContains(t));
        st.sql = ClientListSelect() + QLatin1Char('(') + cond + QStringLiteral(") order by CLIENT.ID");
        return r;
    }
    // A part of a number may carry "+"; digits mixed with anything else are
    // neither a number nor a name.
    const bool hasDigit = std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
    // isDigit also accepts digits of other scripts, whereas this test takes ASCII digits and "+"
    // only. So "+380" goes on to the phone search, "12a" gives the hint, and a text with no digit
    // at all is also compared with the phone columns.
    const bool numberChars =
        std::all_of(t.begin(), t.end(), [](QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'); });
    if (hasDigit && !numberChars) {
        r.error = kQuickSearchHint;
        return r;
    }
    st.sql = ClientListSelect() + QLatin1Char('(') + telLikeClause(st.values, LikeContains(t))
             + QStringLiteral(") order by CLIENT.ID");
    return r;
}

Statement SearchStatement(const ClientSearch &s)
{
    Statement st;
    QString &sql = st.sql;
    QVariantList &v = st.values;
    // A condition true for positive ids, so that every later one can begin with "and" whether or
    // not others precede it.
    sql = ClientListSelect() + QStringLiteral("CLIENT.ID>0");
    addDateRange(sql, v, "DATEINP", s.d1, s.d2);
    if (!s.fio.trimmed().isEmpty()) {
        sql += QStringLiteral("\nand CLIENT.FIO like ? escape '\\'");
        v << LikeContains(s.fio.trimmed());
    }
    // The whole number must be equal here, unlike the quick search, which finds a part of it. The
    // brackets keep the six alternatives together among the "and" conditions.
    if (!s.tel.trimmed().isEmpty()) {
        QStringList parts;
        for (const char *c : kTelColumns) {
            parts << QStringLiteral("CLIENT.%1=?").arg(QLatin1String(c));
            v << s.tel.trimmed();
        }
        sql += QStringLiteral("\nand (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (!s.status.trimmed().isEmpty()) {
        sql += QStringLiteral("\nand CLIENT.STATUS=?");
        v << s.status.trimmed();
    }
    if (s.zakazchik)
        sql += QStringLiteral("\nand CLIENT.ZAKAZCHIK=1");
    if (s.hozyain)
        sql += QStringLiteral("\nand CLIENT.HOZYAIN=1");
    if (s.posrednik)
        sql += QStringLiteral("\nand CLIENT.POSREDNIK=1");
    if (!s.komm.trimmed().isEmpty()) {
        sql += QStringLiteral("\nand CLIENT.KOMM1 like ? escape '\\'");
        v << LikeContains(s.komm.trimmed());
    }
    // Without the flag nothing is added, so the result then holds archived and current clients
    // alike.
    if (s.arc)
        sql += QStringLiteral("\nand CLIENT.ARC=1");
    addDateRange(sql, v, "DATESTATUS", s.dStatus1, s.dStatus2);
    addDateRange(sql, v, "DATEEND", s.dateEnd1, s.dateEnd2);
    if (!s.districts.isEmpty()) {
        // ID=-1 only opens the list, so that each district can follow as "or RAYON=?". One
        // requirement in one of the districts is enough for a client to be found.
        QString sub = QStringLiteral("select distinct CLIENT_ID from CLIENT_ORDER where ID=-1");
        for (const QString &d : s.districts) {
            sub += QStringLiteral(" or RAYON=?");
            v << d;
        }
        sql += QStringLiteral("\nand CLIENT.ID in (") + sub + QLatin1Char(')');
    }
    sql += QStringLiteral("\norder by CLIENT.ID");
    return st;
}

Statement RequirementsOf(qint64 clientId)
{
    return {QStringLiteral("select * from client_order where client_id=? order by id"), {clientId}};
}

Statement HistoryOf(const QStringList &numbers)
{
    Statement st;
    // The row with id 1 also serves as the first condition, to which each number adds an "or"
    // group with four marks and the same value four times. With no usable number the statement
    // still stands and returns that row alone.
    st.sql = QStringLiteral("select * from ring where id=1");
    for (const QString &n : numbers) {
        const QString t = n.trimmed();
        if (t.isEmpty())
            continue;
        st.sql += QStringLiteral("\nor (TEL1=? or TEL2=? or TEL3=? or TEL4=?)");
        st.values << t << t << t << t;
    }
    st.sql += QStringLiteral("\norder by DATEINP desc");
    return st;
}

QStringList DistrictsInRequirements(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    Exec(q, QStringLiteral("select distinct rayon as p1 from client_order"));
    QStringList out;
    while (q.next()) {
        const QString d = q.value(0).toString().trimmed();
        // Trimming can make two distinct database values equal, so duplicates are checked again
        // here. That check is case-sensitive, so spellings differing in case both stay and the
        // sort puts them side by side.
        if (!d.isEmpty() && !out.contains(d))
            out << d;
    }
    out.sort(Qt::CaseInsensitive);
    return out;
}

bool ClientDeleteAllowed(const QString &const18, bool holdsDatabase)
{
    return const18.trimmed() == QLatin1String("0") || holdsDatabase;
}

void DeleteClient(QSqlQuery &q, qint64 id)
{
    Exec(q, QStringLiteral("delete from client where id=?"), {id});
    q.finish();
}

Deadline DeadlineFor(const QDate &today, const QDateTime &dateEnd)
{
    if (!dateEnd.isValid())
        return Deadline::Plain;
    // Only calendar days count, not the time of day. With today the 10th, a deadline on the 10th
    // to the 13th is red, the 14th and 15th green, the 16th to 18th yellow; the 19th and any past
    // day are plain.
    const qint64 d = today.daysTo(dateEnd.date());
    if (d < 0)
        return Deadline::Plain;
    if (d <= 3)
        return Deadline::Red;
    if (d <= 5)
        return Deadline::Green;
    if (d <= 8)
        return Deadline::Yellow;
    return Deadline::Plain;
}

bool IsBasketPairViolation(const QString &error)
{
    // Relies on the name CLIENT_BASKET_PAIR appearing in the error text; renaming it in the
    // database would turn duplicates into thrown errors.
    return error.contains(QLatin1String("CLIENT_BASKET_PAIR"), Qt::CaseInsensitive);
}

int CountBasketPair(QSqlQuery &q, qint64 clientId, qint64 objId)
{
    Exec(q, QStringLiteral("select count(*) from client_basket where client_id=? and obj_id=?"), {clientId, objId});
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

BasketAdd WriteBasketEntry(QSqlQuery &q, qint64 entryId, qint64 clientId, qint64 objId, const QDateTime &date,
                           const QString &status, const QString &komm, qint64 *newId)
{
    try {
        Exec(q, QStringLiteral("execute procedure CLIENT_BASKET_IU(?,?,?,?,?,?)"),
             {entryId, clientId, objId, date, DbText(status), DbText(komm)});
    } catch (const DbError &e) {
        // The query is released before either way out, so the caller can use it again after a
        // Duplicate or a caught error. On both ways newId is left untouched.
        q.finish();
        if (IsBasketPairViolation(e.text()))
            return BasketAdd::Duplicate;
        throw;
    }
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    if (newId)
        *newId = id;
    return BasketAdd::Added;
}

BasketAdd AddBasketEntry(QSqlQuery &q, qint64 clientId, qint64 objId, const QDateTime &date, const QString &status,
                         const QString &komm)
{
    // The count settles the usual case without provoking a database error. An entry made by
    // another connection after the count is still reported as Duplicate by WriteBasketEntry.
    if (CountBasketPair(q, clientId, objId) != 0)
        return BasketAdd::Duplicate;
    return WriteBasketEntry(q, 0, clientId, objId, date, status, komm);
}

QString CarryOverCondition(const QString &table)
{
    // A row is kept when no row of the same pair has a larger id: of ids 5 and 9 for one pair, 9
    // is carried and 5 is not. A null client or object equals nothing, so such rows are all kept.
    if (table.compare(QLatin1String("CLIENT_BASKET"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("not exists (select 1 from CLIENT_BASKET N where N.CLIENT_ID=T.CLIENT_ID "
                              "and N.OBJ_ID=T.OBJ_ID and N.ID>T.ID)");
    return QString();
}

} // namespace clients
