#pragma once
// Read-only access to an SQLite database that another program owns (the
// desktop messenger's message store), through Qt's QSQLITE driver.
//
//   QSqlDatabase db = sqlitedb::OpenReadOnly("viber", file, tmpFolder);
//   ... QSqlQuery q(db) ...
//   sqlitedb::Close("viber");
//
// The file is opened with QSQLITE_OPEN_READONLY and never written. When its
// owner holds it locked (a read reports the database busy or locked), the
// file is copied into a folder of the run's own in the scratch folder and
// the copy is read instead. On
// every connection opened here "like" folds the letter case of every
// alphabet (SQLite's own folds only Latin letters), so "Куплю" matches
// "%куплю%"; "%" and "_" are the wildcards and ESCAPE works as usual.
#include "platform/dbbase.h"
#include "platform/ibreader.h"
#include "platform/scratch.h"

#include <QHash>

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>
#include <memory>

namespace sqlitedb {

// Opens file read-only on the named connection (replacing one of that name).
// copyFolder: where a copy of a locked file is made. usedFile, when given,
// receives the file actually read (the original or the copy). Throws DbError
// with a message for the user when the file is missing or unreadable.
QSqlDatabase OpenReadOnly(const QString &connection, const QString &file, const QString &copyFolder,
                          QString *usedFile = nullptr);
// Closes and removes the named connection.
void Close(const QString &connection);

// Copies file (and its write-ahead log, when there is one) for reading into
// a folder of this run's own made new in copyFolder (scratch::RunFolder,
// mode 0700): <folder>/<name>.copy, each file made new (mode 0600) and
// written through its descriptor. The files the engine makes beside the copy
// as it reads it (-wal, -shm, -journal) lie in that folder too, where no
// other account can put a name. The folder goes, with what it holds, when the
// returned object goes (OpenReadOnly keeps it while its connection reads the
// copy; a killed run's goes at the next start). Null on failure; *copy is
// the copy's path.
std::unique_ptr<scratch::RunFolder> CopyForReading(const QString &file, const QString &copyFolder, QString *copy);

// Whether a database error text says the file is held by another writer.
bool IsLockError(const QString &errorText);
// The engine's error text told in Russian for the user: a damaged file, a
// file of another structure, a file held by another program. The program's
// own (Russian) texts pass unchanged; an engine text not known here becomes
// a plain "Ошибка чтения базы сообщений.", never English on screen.
QString UserText(const QString &errorText);
// The same for an error of Qt's driver: its database half (the engine's
// text) and its driver half (Qt's, translated or not) are read each on its
// own, then the engine's code; never the two joined.
QString UserText(const QSqlError &error);

// Runs sql with the bound values (positional "?") straight through the
// SQLite library on the connection and reads every row into out (field
// names upper case; INTEGER as qlonglong, REAL as double, TEXT as QString,
// NULL as an empty QVariant); the statement is finished before returning,
// so no read stays open on the file. shared maps a column to a key column
// whose value decides it (a contact's name by the contact's id): such a
// value is converted once per key and shared by every row with that key.
// Throws DbError with SQLite's message (a locked file: see IsLockError).
void ReadAll(const QSqlDatabase &db, const QString &sql, const QVariantList &values, ibreader::Rows &out,
             const QHash<QString, QString> &shared = {});

// Runs sql (no bound values) and hands each row's columns, read as whole
// numbers, to row. For a pass over many rows that keeps nothing of them.
// Throws DbError.
void ScanIntegers(const QSqlDatabase &db, const QString &sql, const std::function<void(const qint64 *values, int n)> &row);

// Replaces "like" on an open QSQLITE connection with the case-folding one.
// False when the connection is not an open SQLite one.
bool InstallFoldingLike(const QSqlDatabase &db);

// The matching rule of that "like": pattern ("%" any run, "_" one
// character, escape the character that makes the next one literal, or null
// for none) against text, letter case folded.
bool LikeMatches(const QString &pattern, const QString &text, QChar escape = QChar());

} // namespace sqlitedb
