#pragma once
// Every attachment of the program to a database server, and what it asks of
// a server that may have gone away.
//  - The program defines the client library's isc_attach_database itself
//    (platform/watchentries.cpp): an attachment to a server (the SQL driver's, a
//    window's own, the store's) gets a limit on the server's answer,
//    ConnectLimitSeconds, where the engine's own is three minutes. The same
//    for isc_service_attach, the service manager's attachment (backup,
//    restore, shut-down). An attachment that brings a
//    limit of its own keeps it; a file the engine opens itself (and the
//    local engine's service manager) needs none. The limit holds for the
//    connection attempt too, which the client library would leave to the
//    system (two minutes and more where nobody answers it).
//  - Whether an open attachment still answers is the watch's
//    (platform/dbwatch.h).
#include <ibase.h>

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

} // namespace fbattach
