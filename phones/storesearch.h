#pragma once
// The phone check's search in the companion program's store, as plain
// functions: the eleven kinds of object in the order searched, the condition
// over their six numbers (every number bound, compared as typed), and how a
// row of each kind becomes a row of the tab's list.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace storesearch {

struct StoreRow {
    QString typeObj;        // kind in words
    int id = 0;
    QDateTime dateinp;
    QString gorod, admrayon, street, dom;
    int komnat = 0;
    int arenda = 0, prodazha = 0;
    QString dateProzv;      // "Прозвон": year-month-day or day.month.year
    int excl = 0, partner = 0;
    QString s, sarenda;
    double cena = 0;
    QString valuta;
    int flag1 = 0;
    QString kommtext;
    QString tbl;            // the store table, lower case
    QString tel;            // the six numbers joined by blanks, whole
    QString contact;
    double cenam2 = 0;
    QString ee;
    int foto = 0;
    QString tels[6];        // each cut to 10 characters
};

// The store's tables in the order searched, lower case.
QStringList Tables();
// Whether the kind's rows get a photo count (salons do not).
bool CountsPhotos(const QString &tbl);
// "ID=-1 or tel1=? or ... or tel6=?" for every non-empty number as typed;
// the values appended. Numbers longer than the store's columns are left out.
QString Condition(const QStringList &numbers, QVariantList &values);
// A row of a table (columns in upper case) as the list shows it.
StoreRow FromRecord(const QString &tbl, const QVariantMap &record);
// The "Прозвон" text of a store date: empty for no date.
QString ProzvonText(const QVariant &date, bool yearFirst);

// Fields of the list's table, in the order Row gives them.
QStringList Fields();
// key: the row's own number in the list (ids of two tables can coincide).
QVariantList Row(const StoreRow &r, int key);

struct RowStyle {
    QColor background;      // invalid: the grid's
    QColor foreground;
};
// Colours of a row that is not selected: exclusive orange, no flag
// magenta, partner violet (a later rule wins).
RowStyle Style(const StoreRow &r);

} // namespace storesearch
