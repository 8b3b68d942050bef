#pragma once
// The page cache of the database. The engine keeps a database's pages in a
// cache whose size the database file itself records (as gfix -buffers sets
// it); too small a cache makes the download read the numbers' index pages
// again and again on a large database. db/build.sh sets it on the files it
// builds; an existing database gets it the first time the program opens it.
#include <QString>

namespace pagecache {

// 16 KB pages: 96 MB, enough to keep the index pages of a database of a
// million advertisements in memory, well below the program's 300 MB.
inline constexpr int kPageBuffers = 6144;

// The cache the database records (0: the engine's default), read on an
// attachment of its own; -1 when the database cannot be reached.
int Recorded(const QString &database, const QString &user, const QString &password);
// Records `pages` as the database's cache, as gfix -buffers does; takes
// effect when the engine next opens the file. False when refused (the
// reason goes to the debug log); nothing else changes then.
bool Record(const QString &database, const QString &user, const QString &password, int pages = kPageBuffers);
// Gives a database that records no cache of its own (the engine's default)
// the program's; a size recorded by gfix -buffers or an earlier start is
// left as it is, so an agency may set a smaller or larger one.
void Provide(const QString &database, const QString &user, const QString &password);

} // namespace pagecache
