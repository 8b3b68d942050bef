#pragma once
// The companion program's object store: whether the program is installed,
// the connection dm1->dbTavo to its database, and the statements the object
// cards run there. Every value is bound; only fixed text (table and column
// names chosen by the code) is put into the SQL. Each statement commits by
// itself: no transaction is ever started on the store.
#include "platform/ibreader.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace store {

// The companion program counts as installed when the alias list of the main
// window, in upper case, contains "DU_ZAVO" anywhere.
bool Installed();
bool Installed(const QString &aliasListText);

// The database the alias names in the program folder's "aliases.ini": the value of
// the alias "du_zavo" (any letter case), else of the first alias whose name
// contains "DU_ZAVO"; empty when none.
QString DatabaseName();

// Connects dm1->dbTavo when it is not connected yet. Throws DbError.
void Connect();
// The store's connection, connected on demand. Throws DbError.
QSqlDatabase &Db();

// The duplicates condition over the six telephone texts: one fixed text with
// a slot for each of the six numbers (each slot matching its number in any of
// the six columns, the sixth number compared with "like" in the sixth column),
// so that one statement serves every search. DuplicateValues fills the slots:
// a text of more than 5 characters (trimmed) gives its number, any other a
// null that matches nothing. False, and no values, when no text qualifies.
QString DuplicateCondition();
bool DuplicateValues(const QStringList &tels, QVariantList &values);
// The same with only the slots of the numbers given (bit i: the (i+1)th
// text has more than 5 characters): a slot bound to null still costs the
// server a look-up in each of its indexes, so the card's search runs the
// text of the slots it uses (each such text prepared once). Slots 0x3F is
// the fixed text above.
unsigned DuplicateSlots(const QStringList &tels);
QString DuplicateCondition(unsigned used);
void DuplicateValues(const QStringList &tels, unsigned used, QVariantList &values);

// A select run again and again (a card's duplicates search, the black-list
// count): read through the kept cursor of its text (ibreader::ReadKept), or
// through the SQL driver on a connection the reader does not serve. Throws
// DbError.
class KeptSelect {
public:
    ibreader::Rows run(const QSqlDatabase &db, const QString &sql, const QVariantList &values);
};

// The kept select of a fixed statement text, shared by every card on the
// store's connection (prepared at its first run; ended when the connection
// closes).
KeptSelect &Kept(const QString &sql);

// Black-listed rows with this number (as typed); with a kept statement when given.
int BlackCount(const QSqlDatabase &db, const QString &tel, KeptSelect *kept = nullptr);
// Deletes one object of the table an office, warehouse or premises
// duplicates row names ("office", "sklad", "pomeshenie"); any other name
// deletes nothing and returns false.
bool DeleteDuplicate(const QSqlDatabase &db, const QString &tbl, int id);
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
// The id of the row of table that db's transaction inserted, 0 when none:
// the store's procedures give a new object's id back to no one.
int InsertedId(const QSqlDatabase &db, const QString &table);
// Deletes one object of a table.
void DeleteObject(const QSqlDatabase &db, const QString &table, int id);
// The input parameters of a procedure in their order (upper case).
QStringList ProcedureParameters(const QSqlDatabase &db, const QString &procedure);

} // namespace store
