#pragma once
// The objects of the companion store that carry an advertisement's numbers:
// the search of ten store tables into one list (the fields the photographs
// window shows), and the table names a row may carry.
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

namespace storeobjects {

// The fields of a list row, in order.
QStringList Fields();

// Searches the store tables sklad, pomeshenie, office, magazin, uchastok,
// dachi, dom, kv, kabare, avtoservice (in that order) for objects with any of
// the numbers (as typed; empty ones skipped) in TEL1 to TEL6; one row per
// object found, filled as each table gives it. Throws DbError.
QList<QVariantList> Find(const QSqlDatabase &db, const QStringList &tels);

// The photographs stored for an object.
int CountObjectPhotos(const QSqlDatabase &db, int id);

// Deletes an object from the table a row names (one of the ten, any letter
// case); false, and nothing deleted, for any other name.
bool Delete(const QSqlDatabase &db, const QString &tbl, int id);

} // namespace storeobjects
