#pragma once
// What the client library's entries (platform/watchentries.cpp,
// platform/fbattach.cpp) hand the watch's rule (platform/dbwatch.cpp), and
// what it answers: a call enters before the library is called and is
// watched while it waits; an attachment is being made, made, refused or
// let go. The rule itself is said in platform/dbwatch.h.
#include "platform/dbwatch.h"
#include "platform/watchhandles.h"

#include <ibase.h>

#include <functional>
#include <string>

namespace dbwatch::rule {

// What a call passes on to the client library (any other value: the status
// the call ends with, answered by the watch).
inline constexpr ISC_STATUS kGo = -1;

// Whether the calling thread is one of the watch's own (its calls are never
// held or refused, and are watched as calls answered at once).
bool OwnThread();
// A connection attempt of an attachment is made; a new attachment is asked
// for (counted for tests).
void NoteConnection();
void NoteAttach();
// How long an attachment made on the calling thread may take to have its
// connection, from its start: the look-up of its server's name and its
// connection attempts (one for each address the name gives) share it. The
// limit; a trial's, two seconds at most.
int ConnectMs();

// One call of the program on an attachment (null: one the watch does not
// know), from the calling thread, for as long as the object lives.
class Call {
public:
    // kind: what the wait is (WaitKind::Work or Prompt). release: a call
    // that frees what it names; it is never refused: when it cannot be
    // made, the attachment is let go, and what it named goes with it
    // (Refused() is then true and the status Ok).
    Call(AttachmentPtr a, ISC_STATUS *status, WaitKind kind, bool release = false);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Whether the watch answered the call; Status() is then its status.
    bool Refused() const { return m_verdict != kGo; }
    ISC_STATUS Status() const { return m_verdict; }
    // After the client library answered: the answer noted (or the fault
    // judged), and a call the watch gave up for its server's silence ends
    // with the watch's word.
    ISC_STATUS Done(ISC_STATUS result);
    // Whether the watch said its word (dbwatch::Word) of the call: its
    // status is then the watch's, never an answer of the server.
    bool Said() const;

private:
    AttachmentPtr m_a;
    ISC_STATUS *m_status;
    ISC_STATUS m_verdict = kGo;
    qint64 m_started = 0;   // 0: not among the waits under way
    bool m_counted = false; // counted among the thread's calls under way
    quint64 m_words = 0;    // the words said on the thread before it
};

// A new attachment to a server (the program's, a service manager's or a
// trial of the watch's own) is being made on the calling thread, one at a
// time a thread: its record (platform/watchhandles.h) is watched as a wait
// from here on. The look-up of its server's name and the TCP connection
// attempts the client library makes for it (the program's getaddrinfo and
// connect, platform/watchentries.cpp) end within connectMs of its start,
// all of them together; the connection made becomes the record's socket.
// How its look-up and its last connection attempt ended are kept for
// Ended().
class Attaching {
public:
    Attaching(const std::string &server, const std::string &name, const std::string &dpb, int connectMs);
    ~Attaching();
    Attaching(const Attaching &) = delete;
    Attaching &operator=(const Attaching &) = delete;

    const AttachmentPtr &Record() const { return m_a; }
    // Once the client library answered it: what it heard, decided here
    // alone, and, for a failure it heard silence or nothing serving in, the
    // status given the watch's word (the library's below it).
    Heard Ended(ISC_STATUS result, ISC_STATUS *status);

private:
    AttachmentPtr m_a;
    qint64 m_started = 0;
};

// A new attachment to a server: refused at once (true, the status set)
// while the server is held silent and does not answer again within moments.
bool RefuseAttach(const std::string &server, const std::string &name, const std::string &dpb, ISC_STATUS *status);

// A new attachment made through the program's entry (platform/watchentries.cpp:
// refused at once while its server is held silent, watched while it is
// made), and what it heard; a service manager's ("host:service_mgr", its
// parameter block given) the same way, *db then its handle. The watch's own
// threads make theirs this way. Detach: the one that ends what it made.
Heard AttachWatched(const std::string &name, const std::string &dpb, isc_db_handle *db, ISC_STATUS *status);
void DetachWatched(const std::string &name, isc_db_handle *db);
// Whether a name names a server's service manager.
bool IsServiceName(const std::string &name);

// An attachment of the program's own failed, having heard what it heard
// (status: the library's): silence holds the server silent, an answer is
// noted, and a database shut down has every attachment to it made again.
void AttachFailed(const Attaching &attaching, Heard heard, const ISC_STATUS *status);
// It was made (a database's, or a service manager's).
void Attached(const Attaching &attaching, Handle db);
void ServiceAttached(const Attaching &attaching, Handle svc);

// Lets the attachment go (its socket shut), said why.
void LetGo(const AttachmentPtr &a, GoneFor why);
// Its detach, in the background (it was let go); a service manager's too.
void DetachLater(Handle db, bool service);

// The server part of a database name.
std::string ServerOf(const std::string &name);
// Whether a call's status says the connection failed.
bool NetworkFault(const ISC_STATUS *status);

ISC_STATUS Ok(ISC_STATUS *status);
// A call answered at once for its server's silence: the word said, the
// status the client library's for a server not reached.
ISC_STATUS NotAnswering(ISC_STATUS *status, const Server &server);

} // namespace dbwatch::rule

// The client library's own entries, looked up once (platform/watchentries.cpp).
namespace dbwatch::library {
using AttachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, short, const ISC_SCHAR *, isc_db_handle *, short,
                                          const ISC_SCHAR *);
using DetachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *);
using InfoFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, short, const ISC_SCHAR *, short, ISC_SCHAR *);
using ServiceAttachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, unsigned short, const ISC_SCHAR *, isc_svc_handle *,
                                                 unsigned short, const ISC_SCHAR *);
using ServiceDetachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_svc_handle *);
AttachFn Attach();
DetachFn Detach();
InfoFn Info();
ServiceAttachFn ServiceAttach();
ServiceDetachFn ServiceDetach();
} // namespace dbwatch::library

// The thread-local state of an attachment being made, read by the
// program's connect and look-up (platform/watchentries.cpp).
namespace dbwatch::connecting {
struct State {
    qint64 until = 0;              // when its look-up and connection attempts are given up
                                   // (NowMs()); 0: no attachment is being made on this thread
    AttachmentPtr record;          // its record: the socket it connects goes there
    int connected = -1;            // the socket connected (-1: none yet)
    int connectError = 0;          // how the last connection attempt that failed ended (errno)
    int lookupError = 0;           // how the last look-up of its name ended (getaddrinfo's code;
                                   // EAI_AGAIN too for one given up at `until`)
};
State &Current();
} // namespace dbwatch::connecting
