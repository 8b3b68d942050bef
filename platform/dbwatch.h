#pragma once
// The watch over the program's attachments to database servers: one unit
// below the event dispatch, for every connection of the program's own (the
// shared one, a card's, the import's, the store's). Its rule:
//  - Every answer of a server is noted (a statement, a fetch, a commit, a
//    question, a new attachment): an attachment that answered within
//    QuietMs is not asked before an action, so a burst of keys and clicks
//    costs nothing. One that was quiet longer is asked once an action
//    begins, in a thread of its own; the action goes on, and its first call
//    on that attachment waits for the answer (it would wait behind it
//    anyway).
//  - An attachment whose server closed or reset its connection (a restart,
//    a cut) is seen on its socket, which sends nothing, and made again
//    before the action.
//  - Every call on an attachment (the question's among them) that has
//    waited MomentMs without its answer is watched while it waits, however
//    soon after the last answer it was sent: a new attachment to its server
//    is tried beside it (and again while it waits on). A call of the client
//    library that calls another of its entries is one call.
//  - Any answer of a server to a new attachment is an answer: it took it,
//    or refused it (a login, a shut database, a limit). A connection
//    attempt that nobody answered (timed out, however soon the system gave
//    it up; the host or its network unreachable) is silence, and so is a
//    connection the server took and said nothing on within the limit. A
//    connection refused by the server's computer is neither: nothing serves
//    there, and the action says so in its own words. Every connection
//    attempt of an attachment waits the limit at most (a trial's, a few
//    seconds).
//     - When the server answers nothing (neither that nor anything else)
//       within the limit (fbattach::ConnectLimitSeconds) of the call's
//       start, the call is given up: its socket is shut, so that the client
//       library returns, it ends with kDidNotAnswerText, and the server is
//       held silent: every later call on its attachments is answered at
//       once (kNotAnsweringText), and a new attachment to it refused at
//       once, until an attachment tried in the background gets its answer.
//       A new attachment of the program's own that met silence holds its
//       server silent the same way (a start while the network is down).
//       While it is held silent, attachments are tried in the background
//       one after another, at most a second apart, so that one gets
//       through within moments of the server's or the network's return.
//     - While the server answers, the call goes on waiting for as long as
//       its connection shows its request received: a slow link, a stall of
//       a few seconds or a long statement costs its time and is never cut.
//       Only a connection closed, reset or whose request has gone
//       unacknowledged past the limit (the kernel's record of the socket
//       says so) is let go: its path is dead, and the next action works on
//       a new attachment.
//  - An attachment is let go without waiting for it: its socket is shut,
//    every later call on it is answered at once, and its detach runs in the
//    background. On its server it may live on a while (until the server
//    sees its connection end, or for good behind a held link), and a
//    request already sent to it (a commit whose answer never came) may
//    still arrive there and be carried out: its number there is kept
//    (LeftOnServer) for the program to end it before it asks what such a
//    request did.
// It knows nothing of the application: callers hand it client handles.
// Its records are platform/watchhandles.h, its looks at a socket
// platform/watchsocket.h, and the client library's entries that feed it
// platform/watchentries.cpp.
#include <ibase.h>

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace dbwatch {

// How long an attachment that answered is taken to answer still, in ms.
extern int QuietMs;
// How long a call waits for its answer before it is watched (a new
// attachment tried beside it), in ms. Tests set both short, and the limit
// (fbattach::ConnectLimitSeconds) too.
extern int MomentMs;
// The limit in ms.
int LimitMs();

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

// The attachments to databaseName let go of so far, by their number on the
// server (MON$ATTACHMENT_ID, asked once as each was made; one whose number
// is not known is not among them). Ended(): the program ended them there.
std::vector<qint64> LeftOnServer(const QString &databaseName);
void EndedOnServer(const QString &databaseName, const std::vector<qint64> &ids);

// The engine-style text of a call answered by the watch because its server
// does not answer (in the message a failed call's status gives).
inline constexpr const char *kNotAnsweringText = "database server does not answer (velmora watch)";
// The same, for the call that waited the limit for it.
inline constexpr const char *kDidNotAnswerText = "database server did not answer within the limit (velmora watch)";

// How long the calling thread's last attachment attempt to a server took,
// in ms; whether the watch refused it at once (its server held silent); and
// whether nothing answered it (that, or its connection attempt timed out,
// its host or network could not be reached, or the server took the
// connection and said nothing within the limit): a server refused by its
// computer, or that refused the attachment itself, answered.
qint64 LastAttachMs();
bool LastAttachRefused();
bool LastAttachUnanswered();

// The program ends: every attachment to a server is asked at once, in
// parallel, and its server tried. Those that do not answer within ms and
// whose server does not answer either are let go; one whose server answers
// (busy with a call of another thread) is waited for while its server goes
// on answering, up to the limit (or ms, when longer) from the start of the
// end, and then let go too. False when one was let go: its detach goes on
// in the background, and the caller ends the process without the client
// library's clean-up.
bool Ending(int ms);

// After Ending: waits up to ms for the watch's threads (questions, trials,
// detaches in the background) to end; false when one still runs (the caller
// then ends without the client library's clean-up).
bool Settled(int ms);

// For tests and benchmarks.
struct Counts {
    quint64 questions = 0;          // questions asked of attachments
    quint64 waitsWithoutAnswer = 0; // calls given up: their server answered nothing within the limit
    quint64 letGo = 0;              // attachments let go
    quint64 deadPaths = 0;          // of them, connections whose server answered but that were dead
    quint64 trials = 0;             // new attachments tried beside a waiting call or a silent server
    quint64 attempts = 0;           // their attempts (a trial of a silent server tries again and again)
    quint64 answers = 0;            // answers of servers noted (calls, questions, trials)
    quint64 connections = 0;        // connection attempts of the program's own attachments (not the watch's)
};
Counts Count();

namespace testing {
// Called on the committing thread as a commit is handed to the client
// library (a test holds the link there), and after it answered: the status
// the commit ends with, the library's or one a test puts in its place (a
// commit that went through, said as failed). Empty: nothing. Set while no
// commit is under way.
extern std::function<void()> BeforeCommit;
extern std::function<ISC_STATUS(ISC_STATUS *status, ISC_STATUS result)> AfterCommit;
} // namespace testing

} // namespace dbwatch
