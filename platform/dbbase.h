#pragma once
// What the database layers below the application share: the error they throw
// and where a re-read list puts its current row back.
#include <QString>
#include <functional>
#include <stdexcept>

// Database conflicts and failures the user can act on.
enum class DbFault {
    Other,            // anything else
    UpdateConflict,   // "update conflicts with concurrent update", deadlock
    LockConflict,     // "lock conflict on no wait transaction"
    LockTimeout,      // "lock time-out on wait transaction"
    ConnectionLost,   // the connection or the server went away
    NotAnswering,     // the server does not answer (the watch's word: it is held silent)
    DidNotAnswer,     // the server did not answer within the limit while the action waited (the watch's word)
    NotTaken,         // nothing serves there: the connection refused, or a name that names nothing
    Shutdown,         // the database shut down on its server by its administrator
    DiskFull,         // no space left for the database file
};

// A database error passed to the caller, as a message the user can read,
// with the fault it tells of. Made where a failed call is turned into its
// message (platform/dbmessage.h: DbErrorOf), the fault given; a message made
// elsewhere has the fault its head names (FaultOf).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &text);
    DbError(const QString &text, DbFault fault)
        : std::runtime_error(text.toStdString()), m_text(text), m_fault(fault) {}
    QString text() const { return m_text; }
    DbFault fault() const { return m_fault; }
private:
    QString m_text;
    DbFault m_fault;
};

// The row to focus after a list was re-read: the row with the key cur; else,
// when there was a next row, the row with its key; else the previous row's;
// else the first row. locate gives a key's row or -1.
int RowAfterReopen(qint64 cur, qint64 prev, qint64 next, const std::function<int(qint64)> &locate);
