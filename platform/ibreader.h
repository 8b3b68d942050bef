#pragma once
// Reads every row of a select straight through the Firebird client library,
// on the attachment of a Qt connection, for the grids that hold whole lists:
// it converts the values itself, which is several times cheaper per value
// than the SQL driver's per-row path.
//
// The statement runs in a short read-only transaction of its own
// (read committed, record versions, no wait), so it sees what is committed.
// The values come as the SQL driver gives them: text as QString, small and
// whole numbers as int, 64-bit ones as qlonglong, scaled numbers and floats
// as double, TIMESTAMP as a local QDateTime, DATE as QDate, TIME as QTime,
// and NULL as an empty QVariant (whatever the column's type).
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace ibreader {

// Rows in blocks of kBlockRows, fields.size() values a row, row after row;
// the last block holds the rest. Blocks keep a large list from being copied
// as it grows and from holding unused room.
struct Rows {
    static constexpr int kBlockShift = 12;
    static constexpr int kBlockRows = 1 << kBlockShift;
    QStringList fields;              // column names as the statement gives them (upper case)
    QList<QList<QVariant>> blocks;
    int rows = 0;

    const QVariant &at(int row, int field) const
    {
        return blocks.at(row >> kBlockShift).at(qsizetype(row & (kBlockRows - 1)) * fields.size() + field);
    }
    // Room for the next row; the caller sets its fields.size() values.
    QVariant *appendRow();
    // Gives back the unused room of the last block.
    void finish();
};

enum class Result { Done, NotHandled };

// Runs sql with the bound values (positional "?") and reads every row into
// out. NotHandled, with nothing run, when the connection is not a Firebird
// one with the UTF8 client character set or the statement returns a column
// type this reader does not convert (blobs, arrays); the caller then uses the
// SQL driver. Throws DbError with the server's message on a database error.
Result ReadAll(const QSqlDatabase &db, const QString &sql, const QVariantList &values, Rows &out);

} // namespace ibreader
