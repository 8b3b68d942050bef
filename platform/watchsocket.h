#pragma once
// The watch's looks at the socket of an attachment to a database server
// (platform/dbwatch.h), which send nothing.
//
// The watch keeps a duplicate of the socket the client library connected,
// made when the attachment is made and closed when it is forgotten: what it
// looks at or shuts is always that attachment's connection, never a number
// the library closed and another socket took meanwhile.
#include <QtGlobal>

#include <functional>

namespace watchsocket {

// A duplicate of a connected TCP socket (close-on-exec), or -1 when fd is
// not one.
int Duplicate(int fd);
// Closes the duplicate (-1 is passed over). While a duplicate is open, the
// connection stays open: it is released with its attachment.
void Release(int own);

// Whether the connection is closed: the server ended it (a restart) or it
// was reset. Looked at in the kernel's record of the socket; nothing is read.
bool Closed(int own);

// How long the connection's request has gone unacknowledged: bytes sent
// (or waiting to go) that the other end has not acknowledged, and no
// acknowledgement received for that long, in ms. 0 when nothing awaits
// its acknowledgement (the request received, e.g. by a server at work).
qint64 UnacknowledgedMs(int own);

// How long ago the connection last received data from the other end, in
// ms; -1 while it has received none (or nothing is known of it). A server
// that sent anything on a new connection answered it.
qint64 LastReceivedMs(int own);

// Ends the connection both ways: a call waiting on it returns at once.
void Shut(int own);

// For tests: what UnacknowledgedMs reads in place of the kernel's record
// (an empty function puts the kernel's back). Another thread may call
// UnacknowledgedMs meanwhile: set it while no watched call waits.
void SetUnacknowledgedForTests(std::function<qint64(int own)> read);

} // namespace watchsocket
