#pragma once
// Reads the rows of a select straight through the Firebird client library,
// on the attachment of a Qt connection, for the grids:
// it converts the values itself, which is several times cheaper per value
// than the SQL driver's per-row path.
//
// The statement runs in a short read-only transaction of its own
// (read committed, record versions, no wait), so it sees what is committed.
// The values come as the SQL driver gives them: text as QString, small and
// whole numbers as int, 64-bit ones as qlonglong, scaled numbers and floats
// as double, TIMESTAMP as a local QDateTime, DATE as QDate, TIME as QTime,
// and NULL as an empty QVariant (whatever the column's type).
#include "platform/dbbase.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace ibreader {

// Rows in blocks of kBlockRows, fields.size() values a row, row after row;
// the last block holds the rest. Blocks keep a large list from being copied
// as it grows and from holding unused room. The first block is made with
// room for kFirstRoom rows and doubles as rows come, so that a read of a few
// rows makes no room for thousands.
struct Rows {
    static constexpr int kBlockShift = 12;
    static constexpr int kBlockRows = 1 << kBlockShift;
    static constexpr int kFirstRoom = 16;
    QStringList fields;              // column names as the statement gives them (upper case)
    QList<QList<QVariant>> blocks;
    int rows = 0;

    const QVariant &at(int row, int field) const
    {
        return blocks.at(row >> kBlockShift).at(qsizetype(row & (kBlockRows - 1)) * fields.size() + field);
    }
    // Room for the next row; the caller sets its fields.size() values.
    QVariant *appendRow();
    // Takes back the row appendRow gave last (its values are cleared).
    void dropLastRow();
    // Gives back the unused room of the last block.
    void finish();
};

// Empties rows that are let go of (their fields stay). Many rows are freed
// by a worker thread, so that what comes next is not kept waiting while
// hundreds of thousands of values are given back; their values share data
// through atomic counts, so any thread may free them.
void Release(Rows &rows);

enum class Result { Done, NotHandled };

// Runs sql with the bound values (positional "?") and reads every row into
// out. NotHandled, with nothing run, when the connection is not a Firebird
// one with the UTF8 client character set or the statement returns a column
// type this reader does not convert (blobs, arrays); the caller then uses the
// SQL driver. Throws DbError on a database error, with the program's message
// made of the server's text (platform/dbmessage.h).
Result ReadAll(const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out);

class Cursor;
// The same on a cursor the caller keeps: with its statement kept prepared
// (Cursor::setKeepPrepared), a select run again and again is prepared once.
Result ReadAll(Cursor &cursor, const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out);

// A select read a block at a time: the statement stays open in a read-only
// read committed transaction of its own (which holds back no garbage
// collection on the server) until its last row is read or it is closed.
class Cursor {
public:
    Cursor();
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // Keeps the prepared statement and its read-only read committed
    // transaction after a run, so that the next open with the same text on
    // the same attachment runs it again without preparing it or starting a
    // transaction (read committed: each run sees what is committed by then).
    // CloseCursors ends it when the connection closes.
    void setKeepPrepared(bool keep);
    // Ends the run, the kept statement and its transaction.
    void end();
    // Runs the statement; NotHandled as for ReadAll. Throws DbError.
    Result open(const QSqlDatabase &db, const QString &sql, const QVariantList &values);
    // Appends up to maxRows rows to out (its fields set from the statement
    // when empty) and returns how many; at the end the cursor closes itself.
    // Throws DbError (the cursor is then closed).
    int fetch(int maxRows, Rows &out);
    void close();
    bool isOpen() const;
    bool atEnd() const;          // every row was read
    QStringList fields() const;

private:
    struct Impl;
    Impl *d;
    friend void CloseCursors(const QSqlDatabase &db);
};

// Every row of a select run again and again (a look-up of what is typed, a
// card's duplicates search), read through the kept cursor of its text: the
// first run on an attachment prepares it and starts its read-only read
// committed transaction, and each later run with the same text only runs it
// (one exchange with the server). Shared by every caller of the text; ended
// with its connection (CloseCursors). NotHandled as for ReadAll. Throws
// DbError.
Result ReadKept(const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out);

// Ends every open cursor of a connection; called before it closes, since the
// server refuses to detach while a transaction runs. The cursors' lists keep
// the rows they read.
void CloseCursors(const QSqlDatabase &db);

// A column name as the descriptor gives it (UTF-8, cut to its 31 bytes),
// decoded, in upper case; a character split by the cut is dropped.
QString ColumnName(const char *bytes, int size);
// The same for a name the SQL driver gave, which decodes the bytes as
// Latin-1: they are read again as UTF-8 when they form it.
QString ColumnName(const QString &driverName);

// Whether the caller's shared transaction on db holds changes not yet
// committed, which a list read in a transaction of its own would not see;
// the data module installs it. Without one: never.
void SetPendingWritesCheck(std::function<bool(const QSqlDatabase &db)> check);
bool PendingWrites(const QSqlDatabase &db);
// Asked before a list is read on db: it may refuse by throwing DbError (the
// data module refuses while the server does not answer its connection).
void SetReadGate(std::function<void(const QSqlDatabase &db)> gate);

} // namespace ibreader
