#pragma once
// The companion program's object store: whether the program is installed,
// the connection dm1->dbTavo to its database, and the statements the object
// cards run there. Every value is bound; only fixed text (table and column
// names chosen by the code) is put into the SQL. Each statement commits by
// itself: no transaction is ever started on the store.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace store {

// The companion program counts as installed when the alias list of the main
// window, in upper case, contains "DU_ZAVO" anywhere.
bool Installed();
bool Installed(const QString &aliasListText);

// The database the alias names in ProgramPath + "aliases.ini": the value of
// the alias "du_zavo" (any letter case), else of the first alias whose name
// contains "DU_ZAVO"; empty when none.
QString DatabaseName();

// Connects dm1->dbTavo when it is not connected yet. Throws DbError.
void Connect();
// The store's connection, connected on demand. Throws DbError.
QSqlDatabase &Db();

// The duplicates condition over the six telephone texts (each trimmed; a text
// of more than 5 characters adds a clause matching it in any of the six
// columns, the sixth column compared with "like"). Empty when no text qualifies;
// else "(id=-1 or (...) or (...))" with its values appended to values.
QString DuplicateCondition(const QStringList &tels, QVariantList &values);
// Black-listed rows with this number (as typed).
int BlackCount(const QSqlDatabase &db, const QString &tel);
// The values of the first column of a fixed statement, nulls as "".
QStringList Column(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
// Streets of a district (all streets when it is empty), from a table.
QStringList Streets(const QSqlDatabase &db, const QString &table, const QString &district);
// The managers (ID, NAME) ordered by name; the password column is never read.
QList<QPair<int, QString>> Managers(const QSqlDatabase &db);
// One object by id as column -> value (columns in upper case); empty when none.
QVariantMap LoadObject(const QSqlDatabase &db, const QString &table, int id);
// House data of a flat's street and house: STENI, OHRANA, ETAZHNOST, GOD,
// KOMM2 of the first flat there that has them; empty when none.
QVariantMap HouseData(const QSqlDatabase &db, const QString &street, const QString &dom);
// Runs a procedure with its parameters in order (a null QVariant is null).
void Execute(const QSqlDatabase &db, const QString &procedure, const QVariantList &values);
// Deletes one object of a table.
void DeleteObject(const QSqlDatabase &db, const QString &table, int id);
// The input parameters of a procedure in their order (upper case).
QStringList ProcedureParameters(const QSqlDatabase &db, const QString &procedure);

} // namespace store
