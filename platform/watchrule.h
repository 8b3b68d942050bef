#pragma once
// What the client library's entries (platform/watchentries.cpp) hand the
// watch's rule (platform/dbwatch.cpp), and what it answers: a call enters
// before the library is called and is watched while it waits; an
// attachment is made, refused or let go. The rule itself is said in
// platform/dbwatch.h.
#include "platform/watchhandles.h"

#include <ibase.h>

#include <functional>
#include <string>

namespace dbwatch::rule {

// What a call passes on to the client library (any other value: the status
// the call ends with, answered by the watch).
inline constexpr ISC_STATUS kGo = -1;

// Whether the calling thread is one of the watch's own (its calls are never
// held, refused or watched).
bool OwnThread();
// A connection attempt of an attachment is made (counted for tests).
void NoteConnection();

// One call of the program on an attachment (null: one the watch does not
// know), from the calling thread, for as long as the object lives.
class Call {
public:
    // release: a call that frees what it names; it is never refused: when it
    // cannot be made, the attachment is let go, and what it named goes with
    // it (Refused() is then true and the status Ok).
    Call(AttachmentPtr a, ISC_STATUS *status, bool release);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Whether the watch answered the call; Status() is then its status.
    bool Refused() const { return m_verdict != kGo; }
    ISC_STATUS Status() const { return m_verdict; }
    // After the client library answered: the answer noted (or the fault),
    // and a call the watch gave up for its server's silence ends with the
    // watch's word.
    ISC_STATUS Done(ISC_STATUS result);

private:
    AttachmentPtr m_a;
    ISC_STATUS *m_status;
    ISC_STATUS m_verdict = kGo;
    qint64 m_started = 0;   // 0: not among the calls under way
    bool m_counted = false; // counted among the thread's calls under way
};

// A new attachment to a server: refused at once (true, the status set)
// while the server is held silent and does not answer again within moments.
bool RefuseAttach(const std::string &server, const std::string &name, const std::string &dpb, ISC_STATUS *status);

// What a new attachment to a server (the program's, the service manager's
// or a trial of the watch's own) heard, once the client library has
// answered it. Only the first is the server's answer; the last is silence.
enum class Heard {
    Answer,    // the server answered: it took the attachment or refused it (a login, a shut database, a limit)
    Away,      // the server's computer answered that nothing serves there (the connection refused, or
               // closed at once), or the name names nothing: the server is not there, but not silent
    Silence,   // nothing answered: the connection attempt timed out, the host or its network cannot be
               // reached, or the server took the connection and said nothing within the limit
};

// While an attachment to a server is being made on the calling thread (one
// at a time a thread), the TCP connections the client library opens for it
// are looked at (platform/watchentries.cpp, the program's connect): each
// connection attempt waits at most boundMs for its answer, and how the
// attempts ended is kept for Ended().
class Attaching {
public:
    // connected: called with each socket an attempt connects (on this
    // thread, before the client library goes on with it).
    explicit Attaching(int boundMs, std::function<void(int fd)> connected = {});
    ~Attaching();
    Attaching(const Attaching &) = delete;
    Attaching &operator=(const Attaching &) = delete;

    // The socket a connection attempt made (-1: none was made).
    int Connected() const;
    // What the attempt heard: the client library's result and status, and
    // how long it took.
    Heard Ended(ISC_STATUS result, const ISC_STATUS *status, qint64 ms) const;

private:
    std::function<void(int fd)> m_connected;
};

// An attachment of the program's own failed after ms, having heard what it
// heard: silence holds the server silent, a refusal of the server's own is
// its answer.
void AttachFailed(const std::string &server, const std::string &name, const std::string &dpb, Heard heard);
// It was made; fd: the socket it connected (-1: not known).
void Attached(Handle db, const std::string &name, const std::string &server, const std::string &dpb, int fd);

// Lets the attachment go (its socket shut), said why.
void LetGo(const AttachmentPtr &a, GoneFor why);
// Its detach, in the background (it was let go).
void DetachLater(Handle db);

// The server part of a database name.
std::string ServerOf(const std::string &name);
// Whether a call's status says the connection failed.
bool NetworkFault(const ISC_STATUS *status);
// Whether a status is one the watch itself put in place of the server's
// answer (the call refused or given up): never an answer of the server.
bool WatchsOwn(const ISC_STATUS *status);

ISC_STATUS Ok(ISC_STATUS *status);
ISC_STATUS NotAnswering(ISC_STATUS *status);

} // namespace dbwatch::rule

// The client library's own entries, looked up once (platform/watchentries.cpp).
namespace dbwatch::library {
using AttachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, short, const ISC_SCHAR *, isc_db_handle *, short,
                                          const ISC_SCHAR *);
using DetachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *);
using InfoFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, short, const ISC_SCHAR *, short, ISC_SCHAR *);
AttachFn Attach();
DetachFn Detach();
InfoFn Info();
} // namespace dbwatch::library
