#pragma once
// How every transaction of the program meets the database: read committed,
// the last committed version of a row is read (record versions), and a write
// to a row that another connection has changed and not yet committed waits at
// most LockTimeoutSeconds, then fails with a lock conflict (which the data
// module turns into a Russian message). Without this the SQL driver starts
// every transaction as a snapshot that waits without limit: a window would
// freeze on a row held by another workstation, and a list would keep showing
// the rows as they were when its query first ran.
//
// The SQL driver starts its transactions through the client library's
// isc_start_transaction without parameters; the program defines that entry
// itself (platform/fbtransaction.cpp) and gives such a start these parameters.
// A start that brings parameters of its own keeps them. Likewise its own
// isc_commit_transaction rolls back a transaction whose commit failed, which
// the driver would otherwise forget while it stays open.
#include <QByteArray>

namespace fbtx {
// Seconds a write waits for a row another transaction holds (0: no wait).
extern int LockTimeoutSeconds;
// The transaction parameters used for starts without parameters of their own.
QByteArray DefaultParameters();
// Read only, read committed, record versions, no wait: a transaction that
// only reads what is committed; the server keeps no old record versions for
// it, so it may stay open for as long as its reader needs.
QByteArray ReadOnlyParameters();
// How many transactions were started with these parameters so far (a check
// that the SQL driver reaches the program's entry).
int DefaultStarts();
} // namespace fbtx
