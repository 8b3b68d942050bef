#pragma once
// Every attachment of the program to a database server, and what it asks of
// a server that may have gone away.
//  - The program defines the client library's isc_attach_database itself
//    (as it does isc_start_transaction, platform/fbtransaction.cpp): an
//    attachment to a server (the SQL driver's, a window's own, the store's)
//    gets a limit on the server's answer, ConnectLimitSeconds, where the
//    engine's own is three minutes. The same for isc_service_attach, the
//    service manager's attachment (backup, restore, shut-down). An attachment
//    that brings a limit of its own keeps it; a file the engine opens itself
//    (and the local engine's service manager) needs none.
//  - Whether an open attachment still answers, asked with a limit on the
//    wait: a server that takes the question and does not answer (stopped
//    half-way, a cut network) never holds the caller longer than the limit.
#include <ibase.h>
#include <memory>

class QSqlDatabase;

namespace fbattach {

// The longest wait for a server to answer a new attachment, in seconds.
extern int ConnectLimitSeconds;

// Whether a database name names a server ("host:file", "host/port:file",
// "inet://..."), rather than a file the engine opens itself.
bool IsServerName(const char *name, int length);

// The client library's handle of an open connection of the SQL driver (0
// when closed).
isc_db_handle HandleOf(const QSqlDatabase &db);

enum class Answer {
    Alive,     // the attachment answered
    Dead,      // the attachment is gone (the server restarted, the handle closed)
    Waiting,   // no answer yet
};

// One question to an open attachment, asked in a thread of its own, so that
// its caller waits only as long as it chooses. A question that got no answer
// goes on by itself until the server answers or the connection breaks; its
// answer can be taken later.
class Probe {
public:
    static std::shared_ptr<Probe> Start(isc_db_handle db);
    // The answer, waiting up to ms for it (Waiting when there is none yet).
    Answer Wait(int ms);
    Answer Now() { return Wait(0); }
    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Asks once and waits up to ms: the answer, or Waiting.
Answer Ask(isc_db_handle db, int ms);

} // namespace fbattach
