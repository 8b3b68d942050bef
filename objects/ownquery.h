#pragma once
// The statements of the own-object browsers, as plain functions of their
// inputs: the views, the quick search, the counters and the limit of
// constant 20. Every value is bound; only fixed text and the limit (a
// checked whole number) are written into the SQL.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace ownquery {

enum class Kind { Sale, Rent };

// One list of a browser: the condition (" where ..." or empty), its bound
// values and the order (" ORDER BY ..." or empty).
struct Statement {
    QString where;
    QVariantList values;
    QString order;
    bool operator==(const Statement &) const = default;
};

// The grid's column filters and sort order, applied through the statement:
// a filter is a bound condition inside the list's condition (so the limit
// applies after it), the sort an ORDER BY around the limited list. Fields
// are column names the browser offers, never typed text.
struct Filter {
    QString field;
    QVariant value;     // null: the column is empty (null)
};
struct SortKey {
    QString field;
    bool desc = false;
};
// The list's condition with the filters added (their values appended).
QString ComposeWhere(const Statement &s, const QList<Filter> &filters, QVariantList *values);
// The list as the grid reads it (the grid's own sort is applied to the rows
// read, in memory: see SqlRowsModel::setSortFields).
QString GridSql(Kind kind, int limit, const Statement &s, const QList<Filter> &filters, QVariantList *values);
// The distinct values of a column under the list's condition and the other
// filters, at most 500, for the column's filter drop-down.
QString DistinctSql(Kind kind, const QString &field, const Statement &s, const QList<Filter> &otherFilters,
                    QVariantList *values);
// The count of the list's rows under its condition and filters, without the limit.
QString CountSql(Kind kind, const Statement &s, const QList<Filter> &filters, QVariantList *values);

// The head of a list: "select first N PRODAZHA.* from PRODAZHA" or
// "select first N Arenda.* from Arenda". The sale list's basket count
// CB_OBJ is read apart, for the listed ids (BasketCountSql).
QString Head(Kind kind, int limit);
// The basket counts of up to `width` objects: rows (OBJ_ID, count) for the
// ids bound (unused slots bound as null). kBasketSlots for a list's rows,
// kBasketFewSlots when only a few are left to read.
constexpr int kBasketSlots = 200;
constexpr int kBasketFewSlots = 8;
QString BasketCountSql(int width = kBasketSlots);
// The whole statement of a list.
QString ListSql(Kind kind, int limit, const Statement &s);
// The number of rows the list's condition selects, without the limit.
QString CountSql(Kind kind, const Statement &s);
// The number of objects of the table.
QString TotalSql(Kind kind);

// Constant 20 as the list limit: a positive whole number; an absent
// constant gives its default 5000; anything else gives 5000 and a message
// naming the constant (empty when the value is good).
int ReadLimit(const QString &const20, QString *message);

// The views of the "Показать" menu, by handler name ("MenuItem1Click",
// "N2Click" ...); today is the current date.
struct View {
    const char *handler;
    const char *caption;
};
QList<View> Views(Kind kind);
// The statement of a view; false for an unknown handler.
bool ViewStatement(Kind kind, const QString &handler, const QDate &today, Statement *out);

// The quick search. A text with commas is a list of whole numbers (ids);
// digits search ID, SNUMID and the three numbers; other text is a LIKE
// value on the three numbers with "%" and "_" taken literally. Returns
// false with a message for a list that is not whole numbers, and for an
// empty text (with no message).
bool QuickSearch(Kind kind, const QString &text, Statement *out, QString *message);

// The text as a LIKE pattern "%text%" with its "%", "_" and "\" escaped by "\".
QString LikeContains(const QString &text);

} // namespace ownquery
