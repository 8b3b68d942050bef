#pragma once
// A transaction and prepared statements of our own on the attachment of a
// Qt connection, straight through the Firebird client library.
//
// The SQL driver ties a prepared statement to the transaction it was
// prepared in, so a writer that commits every thousand rows would prepare
// its statements again after every commit. Here a statement is prepared once
// and run in whichever transaction is current; it stays prepared across
// commits until it is freed (or the connection ends).
//
// Values are bound and read as platform/fbvalues.h says. Every call throws
// DbError with the program's message made of the server's text
// (platform/dbmessage.h).
#include "platform/dbbase.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace fbsql {

class Statement;

// One transaction at a time on a connection's attachment.
class Transaction {
public:
    // The connection's attachment; a connection that is not an open
    // Firebird one gives a transaction that cannot start.
    explicit Transaction(const QSqlDatabase &db);
    ~Transaction();   // rolls back what is not committed
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Starts one with these parameters (a transaction parameter buffer);
    // empty: the program's defaults (platform/fbtransaction.h).
    void start(const QByteArray &parameters = QByteArray());
    void commit();
    void rollback();   // never throws
    bool active() const;
    // Whether the connection this was made from is still open.
    bool connected() const;

    struct Impl;   // opaque

private:
    friend class Statement;
    std::unique_ptr<Impl> d;
};

class Statement {
public:
    Statement();
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Prepares sql (positional "?") on the transaction's attachment, in the
    // transaction (started when none is active).
    void prepare(Transaction &tr, const QString &sql);
    bool prepared() const;
    // Runs the statement in the transaction with the values; rows, when the
    // statement gives any, are then read with next(). An open cursor of the
    // previous run is closed first. A QByteArray bound to a blob input is
    // written into a new blob of the transaction.
    void execute(Transaction &tr, const QVariantList &values);
    // The next row; false at the end (the cursor is then closed).
    bool next();
    QVariant value(int column) const;
    int columns() const;
    // The content of a blob column of the current row (empty for null).
    QByteArray blob(int column) const;
    // Closes an open cursor; the statement stays prepared.
    void close();
    // Releases the statement.
    void free();

    struct Impl;   // opaque

private:
    std::unique_ptr<Impl> d;
};

} // namespace fbsql
