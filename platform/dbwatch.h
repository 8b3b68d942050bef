#pragma once
// The watch over the program's attachments to database servers: one unit
// below the event dispatch, for every connection of the program's own (the
// shared one, a card's, the import's, the store's).
//
// The program defines the client library's entries that the SQL driver and
// its own code call (attach, detach, transactions, statements, blobs): each
// goes through the watch, which
//  - notes every answer of the server on the attachment (a statement, a
//    fetch, a commit, a question): an attachment that answered within
//    QuietMs is not asked, so a burst of keys and clicks costs nothing;
//  - finds an attachment whose server closed its connection (a restart) by
//    looking at its socket, which sends nothing;
//  - asks an attachment that was quiet longer once an action begins, in a
//    thread of its own: the action goes on, and its first call on that
//    attachment waits for the answer, up to the connect limit; meanwhile a
//    new attachment to the same server is tried in the background, and when
//    that answers first, the old attachment is let go;
//  - after a wait that ended without an answer, answers every later call on
//    that server's attachments at once ("does not answer"), and refuses new
//    attachments to it at once, until an attachment tried in the background
//    gets its answer: no action waits for the same server twice;
//  - lets go of an attachment without waiting for it: its socket is shut,
//    every later call on it is answered at once, and its detach runs in the
//    background.
// It knows nothing of the application: callers hand it client handles.
#include <ibase.h>

#include <QString>
#include <QtGlobal>

namespace dbwatch {

// How long an attachment that answered is taken to answer still, in ms.
extern int QuietMs;

enum class Verdict {
    Use,       // go on with it
    Replace,   // it is gone or let go: make it again (a new attachment)
    Refuse,    // its server does not answer: the action is not done
};

// Before an action uses the attachment (the thread that uses it). Never
// waits for the server: a question it starts is waited for by the first
// call that needs the answer. A handle the watch does not know (a local
// file, a closed connection) is Use.
Verdict BeforeUse(isc_db_handle db);

// Whether the server of a database name did not answer within the limit
// and has not answered since (a new attachment to it is refused at once).
bool Silent(const QString &databaseName);

// A new action of the agent begins (the dispatcher): a wait that ended
// without an answer is said as such in the action that waited, and what
// later actions are refused says the server does not answer.
void ActionBegins();

// Whether the handle is a watched attachment to a server.
bool Watched(isc_db_handle db);

// Lets go of the attachment now (see above).
void LetGo(isc_db_handle db);

// The engine-style text of a call answered by the watch because its server
// does not answer (in the message a failed call's status gives).
inline constexpr const char *kNotAnsweringText = "database server does not answer (velmora watch)";
// The same, for the call that waited the limit for it.
inline constexpr const char *kDidNotAnswerText = "database server did not answer within the limit (velmora watch)";

// How long the calling thread's last attachment attempt to a server took,
// in ms, and whether the watch refused it at once.
qint64 LastAttachMs();
bool LastAttachRefused();

// The program ends: every attachment to a server is asked at once, in
// parallel, and those whose server does not answer within ms are let go.
// False when one was let go: its detach goes on in the background, and the
// caller ends the process without the client library's clean-up.
bool Ending(int ms);

// After Ending: waits up to ms for the watch's threads (questions, trials,
// detaches in the background) to end; false when one still runs (the caller
// then ends without the client library's clean-up).
bool Settled(int ms);

// For tests and benchmarks.
struct Counts {
    quint64 questions = 0;          // questions asked of attachments
    quint64 waitsWithoutAnswer = 0; // waits that ended without the server's answer
    quint64 letGo = 0;              // attachments let go
};
Counts Count();

} // namespace dbwatch
