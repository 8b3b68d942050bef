/*
 * Builds the SQL text of the own-object lists and keeps the values to bind apart from it. A
 * Statement comes from ViewStatement for a menu view or from QuickSearch for typed text. ListSql,
 * GridSql, DistinctSql and the two CountSql then wrap it into a full query, the filtered ones by
 * way of ComposeWhere. The pieces are simply joined, so a condition and an order bring their own
 * leading space, and the values must stay in the order of their question marks.
 */
#include "objects/ownquery.h"

#include <QDateTime>
#include <QRegularExpression>

namespace ownquery {

namespace {

QString table(Kind k)
{
    return QLatin1String(k == Kind::Sale ? "PRODAZHA" : "ARENDA");
}

QVariant day(const QDate &d)
{
    // Midnight is the earliest time of a day, so ">=" against this value takes in the whole of day
    // d.
    return QDateTime(d, QTime(0, 0));
}

// One month back keeps the day and falls back to the last day of a shorter month.
QDate monthBack(const QDate &d)
{
    return d.addMonths(-1);
}

// TEL<>'' keeps a blank number in POSREDNIK from matching objects whose own numbers are blank. The
// table name replaces all three %1 marks and ties the subquery to the row of the outer list.
QString intermediaries(Kind k)
{
    const QString t = table(k);
    return QStringLiteral(" where exists (select TEL from POSREDNIK where TEL<>'' and (TEL=%1.TEL1 or TEL=%1.TEL2 "
                          "or TEL=%1.TEL3))")
        .arg(t);
}

const QString kDesc = QStringLiteral(" ORDER BY ID DESC");

} // namespace

QString Head(Kind kind, int limit)
{
    if (kind == Kind::Sale)
        return QStringLiteral("select first %1 PRODAZHA.* from PRODAZHA").arg(limit);
    return QStringLiteral("Select first %1 Arenda.* from Arenda").arg(limit);
}

// Width 3 gives "in (?,?,?)". The width must be at least 1, since "in ()" is not valid SQL. An id
// with no basket rows gets no result row, because the grouping has nothing to count for it.
QString BasketCountSql(int width)
{
    QStringList marks;
    for (int i = 0; i < width; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("select OBJ_ID, count(*) from CLIENT_BASKET where OBJ_ID in (") + marks.join(QLatin1Char(','))
           + QStringLiteral(") group by OBJ_ID");
}

QString ListSql(Kind kind, int limit, const Statement &s)
{
    return Head(kind, limit) + s.where + s.order;
}

QString CountSql(Kind kind, const Statement &s)
{
    return QStringLiteral("select count(*) from ") + table(kind) + s.where;
}

// The condition " where date_ring>=?" with the filters KOMNAT = 2 and ZHK = null becomes " where
// (date_ring>=?) and KOMNAT=? and ZHK is null", and 2 is added after the date in values. The null
// filter binds nothing, because "=?" with a bound null would match no row. The values pointer is
// written unchecked, so it must not be null.
QString ComposeWhere(const Statement &s, const QList<Filter> &filters, QVariantList *values)
{
    *values = s.values;
    QStringList conds;
    for (const Filter &f : filters) {
        if (f.value.isNull()) {
            conds << f.field + QStringLiteral(" is null");
        } else {
            conds << f.field + QStringLiteral("=?");
            *values << f.value;
        }
    }
    if (conds.isEmpty())
        return s.where;
    const QString extra = conds.join(QStringLiteral(" and "));
    QString w = s.where.trimmed();
    if (w.isEmpty())
        return QStringLiteral(" where ") + extra;
    // Every condition the browsers make starts with "where".
    w = w.mid(5).trimmed();
    // The brackets hold together a condition made with "or", such as the quick search. Without
    // them the filters would apply to its last alternative alone.
    return QStringLiteral(" where (") + w + QStringLiteral(") and ") + extra;
}

QString GridSql(Kind kind, int limit, const Statement &s, const QList<Filter> &filters, QVariantList *values)
{
    return Head(kind, limit) + ComposeWhere(s, filters, values) + s.order;
}

// The caller leaves the column's own filter out of otherFilters, or the drop-down would shrink to
// the value already chosen. "order by 1" sorts by the selected column.
QString DistinctSql(Kind kind, const QString &field, const Statement &s, const QList<Filter> &otherFilters,
                    QVariantList *values)
{
    return QStringLiteral("select first 500 distinct ") + field + QStringLiteral(" from ") + table(kind) +
           ComposeWhere(s, otherFilters, values) + QStringLiteral(" order by 1");
}

QString CountSql(Kind kind, const Statement &s, const QList<Filter> &filters, QVariantList *values)
{
    return QStringLiteral("select count(*) from ") + table(kind) + ComposeWhere(s, filters, values);
}

QString TotalSql(Kind kind)
{
    return QStringLiteral("select count(*) from ") + table(kind);
}

int ReadLimit(const QString &const20, QString *message)
{
    bool ok = false;
    const QString t = const20.trimmed();
    const int n = t.toInt(&ok);
    // toInt also accepts a sign, so the pattern is what turns away "+50". "0" fails on n > 0, and
    // "3000000000" does not fit an int and leaves ok false.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // An absent constant has its default.
    if (t.isEmpty() || (ok && n > 0 && digits.match(t).hasMatch())) {
        if (message)
            message->clear();
        return t.isEmpty() ? 5000 : n;
    }
    if (message)
        *message = QStringLiteral("Константа 20 \"Max кол-во записей в Мои объекты загружаемые за раз\" должна быть "
                                  "целым положительным числом (сейчас \"%1\"). Использовано значение 5000.")
                       .arg(t);
    return 5000;
}

// The handler names are the keys ViewStatement compares with, so a new entry needs a branch there
// too. A view may have another name in the other kind: the intermediaries are N5Click for sale and
// N6Click for rent.
QList<View> Views(Kind kind)
{
    if (kind == Kind::Sale)
        return {
            {"MenuItem1Click", "Показать все"},
            {"N2Click", "Прозвоненные за последний месяц"},
            {"N3Click", "Поступившие за последний месяц"},
            {"VLADELEC1Tex1Click", "Статус \"Действует\""},
            {"N5Click", "Объекты от посредников"},
            {"N27Click", "Эксклюзивы"},
            {"N28Click", "Партнерство"},
        };
    return {
        {"N1Click", "Все"},
        {"N2Click", "Прозвоненные за последний месяц"},
        {"N35Click", "Поступившие за неделю"},
        {"N3Click", "Поступившие за последний месяц"},
        {"N6Click", "Объекты от посредников"},
        {"N7Click", "Свободные объекты для долгосрочной аренды"},
        {"N31Click", "Освобождаются  сегодня + - 3 дня"},
    };
}

// The result is built in a local Statement and copied at the end, so an unknown handler, or one
// belonging to the other kind, leaves *out as it was.
bool ViewStatement(Kind kind, const QString &h, const QDate &today, Statement *out)
{
    Statement s;
    const bool sale = kind == Kind::Sale;
    if (sale && h == QLatin1String("MenuItem1Click")) {
        s.order = kDesc;
    } else if (h == QLatin1String("N2Click")) {
        s.where = QStringLiteral(" where date_ring>=?");
        // With today at 31 March 2025 the bound is 28 February 2025, 00:00.
        s.values = {day(monthBack(today))};
        if (sale)
            s.order = kDesc;
    } else if (h == QLatin1String("N3Click")) {
        s.where = QStringLiteral(" where dateinp>=?");
        s.values = {day(monthBack(today))};
        if (sale)
            s.order = QStringLiteral(" ORDER BY ID");
    } else if (sale && h == QLatin1String("VLADELEC1Tex1Click")) {
        s.where = QStringLiteral(" WHERE (ARC=0 or ARC is null) and STATUS=?");
        s.values = {QStringLiteral("действует")};
        s.order = kDesc;
    } else if ((sale && h == QLatin1String("N5Click")) || (!sale && h == QLatin1String("N6Click"))) {
        s.where = intermediaries(kind);
        if (sale)
            s.order = kDesc;
    } else if (sale && (h == QLatin1String("N27Click") || h == QLatin1String("N28Click"))) {
        s.where = QStringLiteral(" where P00 like ?");
        s.values = {h == QLatin1String("N27Click") ? QStringLiteral("%P08%") : QStringLiteral("%P07%")};
    } else if (!sale && h == QLatin1String("N1Click")) {
        // every object
    } else if (!sale && h == QLatin1String("N35Click")) {
        s.where = QStringLiteral(" where dateinp>=?");
        s.values = {day(today.addDays(-7))};
    } else if (!sale && h == QLatin1String("N7Click")) {
        s.where = QStringLiteral(" where P00 like ? and date_svob is not null and date_svob<=?");
        s.values = {QStringLiteral("%P20%"), day(today)};
    } else if (!sale && h == QLatin1String("N31Click")) {
        s.where = QStringLiteral(" where P00 like ? and date_svob is not null and date_svob>=? and date_svob<=?");
        // With today at 10 May the bounds are 7 May 00:00 and 13 May 00:00, both included.
        s.values = {QStringLiteral("%P20%"), day(today.addDays(-3)), day(today.addDays(3))};
    } else {
        return false;
    }
    *out = s;
    return true;
}

QString LikeContains(const QString &text)
{
    QString t = text;
    // The backslash goes first; done later, it would double the ones put before "%" and "_". The
    // text 5%_a becomes %5\%\_a%, which works as meant only in a LIKE with escape '\'.
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('%'), QLatin1String("\\%"));
    t.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

// On false the message tells the two cases apart: it is empty for a blank text and filled for a
// bad id list. *out is written only on success.
bool QuickSearch(Kind kind, const QString &text, Statement *out, QString *message)
{
    if (message)
        message->clear();
    const QString q = text.trimmed();
    if (q.isEmpty())
        return false;
    Statement s;
    if (q.contains(QLatin1Char(','))) {
        QStringList marks;
        for (const QString &part : q.split(QLatin1Char(','))) {
            const QString p = part.trimmed();
            bool ok = false;
            const qlonglong id = p.toLongLong(&ok);
            // One bad part refuses the whole list, and so does a stray comma: "12,,15" has an
            // empty part. The number is read as 64 bits so that a value above the int range is
            // caught here and not cut by int(id) below.
            if (!ok || p.isEmpty() || id < 0 || id > std::numeric_limits<int>::max() || p.startsWith(QLatin1Char('+'))) {
                if (message)
                    *message = QStringLiteral("Список ID через запятую может содержать только целые числа: \"%1\".")
                                   .arg(p);
                return false;
            }
            marks << QStringLiteral("?");
            s.values << int(id);
        }
        s.where = QStringLiteral(" where id in (%1)").arg(marks.join(QLatin1Char(',')));
    } else {
        const QString like = LikeContains(q);
        const QString tels = QStringLiteral("tel1 like ? escape '\\' or tel2 like ? escape '\\' or tel3 like ? escape '\\'");
        bool digits = true;
        for (QChar c : q)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool small = false;
        const qlonglong n = q.toLongLong(&small);
        // Digits beyond the int range, such as 3000000000, cannot be bound as an id, so they are
        // looked for in the three phone columns alone.
        if (digits && small && n <= std::numeric_limits<int>::max()) {
            s.where = QStringLiteral(" where snumid=? or id=? or ") + tels;
            s.values = {int(n), int(n), like, like, like};
        } else {
            s.where = QStringLiteral(" where ") + tels;
            s.values = {like, like, like};
        }
    }
    if (kind == Kind::Sale)
        s.order = kDesc;
    *out = s;
    return true;
}

} // namespace ownquery
