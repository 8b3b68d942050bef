#pragma once
// The page cache of the database. The engine keeps a database's pages in a
// cache whose size the database file itself records (as gfix -buffers sets
// it); too small a cache makes the download read the numbers' index pages
// again and again on a large database. db/build.sh sets it on the files it
// builds; an existing database gets it the first time the program opens it.
#include "platform/dbbase.h"
#include "platform/fbattach.h"

#include <QString>
#include <ibase.h>

#include <optional>

namespace pagecache {

// 16 KB pages: 32 MB. On a database of a million advertisements the
// download writes as many pages with it as with 96 MB (the feed's lines
// reach the indexes in one transaction when the feed ends), and the
// program stays some 64 MB smaller. An agency may record another size
// with gfix -buffers; the program keeps it.
inline constexpr int kPageBuffers = 2048;

// The cache the database records (0: the engine's default), read on an
// attachment of its own; -1 when the database cannot be reached.
int Recorded(const QString &database, const QString &user, const QString &password);
// The same, asked on an attachment already open; -1 when it does not answer.
int RecordedOn(isc_db_handle db);
// A file the engine opens itself (no server in its name): its attachment
// needs no limit on a server's answer.
bool IsLocalFile(const QString &database);
// Records `pages` as the database's cache, as gfix -buffers does (0: the
// engine's default); takes effect when the engine next opens the file. False when refused (the
// reason goes to the debug log); nothing else changes then.
bool Record(const QString &database, const QString &user, const QString &password, int pages = kPageBuffers);
// The longest wait for a database server to answer an attachment, in
// seconds. The engine's own limit (ConnectionTimeout) is three minutes: a
// server that takes the connection and does not answer (stopped, starting,
// overloaded) would hold the program's start that long. Every attachment to
// a server has it (platform/fbattach.h).
inline int &ConnectLimitSeconds = fbattach::ConnectLimitSeconds;
// Gives a database that records no cache of its own (the engine's default)
// the program's; a size recorded by gfix -buffers or an earlier start is
// left as it is, so an agency may set a smaller or larger one. Its first
// attachment is watched as every attachment to a server (platform/dbwatch.h):
// when it did not reach the server (silence, nothing serving there, a
// connection lost, a database shut down), the error: the reason in the
// program's words (the engine's text below) and its fault; none otherwise,
// also when the attachment failed for another reason (the caller's own
// attachment says why).
// With held, the attachment stays open until held is released (or goes):
// the engine then keeps the database open for the caller's own attachment
// instead of closing it and reading it again (a tenth of a start).
struct Held {
    isc_db_handle db = 0;
    Held() = default;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() { release(); }
    void release();
};
std::optional<DbError> Provide(const QString &database, const QString &user, const QString &password,
                               Held *held = nullptr);

} // namespace pagecache
