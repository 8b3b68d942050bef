#pragma once
// The watch over the program's attachments to database servers: one unit
// below the event dispatch, for every connection of the program's own (the
// shared one, a card's, the import's, the store's, the service manager's).
// Every wait of the program on the network is one of its waits, and what a
// wait heard is decided here alone. Its rule:
//  - Every answer of a server is noted (a statement, a fetch, a commit, a
//    question, a new attachment taken or refused): an attachment that
//    answered within QuietMs is not asked before an action, so a burst of
//    keys and clicks costs nothing. One that was quiet longer is asked once
//    an action begins, in a thread of its own; the action goes on, and its
//    first call on that attachment waits for the answer (it would wait
//    behind it anyway).
//  - An attachment whose server closed or reset its connection (a restart,
//    a cut) is seen on its socket, which sends nothing, and made again
//    before the action.
//  - Every wait is watched: a new attachment (its connection attempt, the
//    protocol's first exchange and the attachment proper), a trial, the
//    question, a statement, a fetch, a statement's free, a commit and a
//    service manager's call. One that has waited MomentMs is looked at
//    while it waits, however soon after the last answer it was sent: a new
//    attachment to its server is tried beside it (and again while it waits
//    on). A call of the client library that calls another of its entries
//    is one wait.
//  - Any answer of a server to a new attachment is an answer: it took it,
//    or refused it (a login, a shut database, a limit). A connection
//    attempt that nobody answered (timed out, however soon the system gave
//    it up; the host or its network unreachable; its name's look-up
//    unanswered) is silence, and so is a connection the server took and
//    said nothing more on within the limit. A connection refused by the
//    server's computer, or a name that names nothing, is neither: nothing
//    serves there, and the action says so in its own words. The
//    connection attempt of a new attachment waits the limit at most (a
//    trial's, two seconds); a new attachment whose connection then hears
//    nothing for the limit is given up.
//     - When the server answers nothing (neither that nor anything else)
//       within the limit (fbattach::ConnectLimitSeconds) of the wait's
//       start, the wait is given up: its socket is shut, so that the client
//       library returns, it ends with the word Word::DidNotAnswer, and the
//       server is held silent: every later call on its attachments is
//       answered at once (Word::NotAnswering), and a new attachment to it
//       (the service manager's too) refused at once, until an attachment tried in the
//       background gets its answer: nothing the agent does meanwhile waits
//       on the network, nor for a trial under way. A wait whose connection is found dead
//       (closed, reset, its request unacknowledged) while nothing of its
//       server was heard since it began is silence too, once the limit
//       from its start has passed with nothing heard (a server that
//       answers a new attachment meanwhile makes it a lost connection). A
//       new attachment of the program's own that met silence holds its
//       server silent the same way (a start while the network is down).
//       While a server is held silent, a trial is always under way:
//       attachments are tried in the background one after another, at
//       most a second apart, so that one gets through within moments of
//       the server's or the network's return.
//     - While the server answers, a statement, a fetch or a commit goes on
//       waiting for as long as its connection shows its request received: a
//       slow link, a stall of a few seconds or a long statement costs its
//       time and is never cut. Only a connection closed, reset or whose
//       request has gone unacknowledged past the limit (the kernel's record
//       of the socket says so) is let go: its path is dead, and the next
//       action works on a new attachment. A call that its server answers
//       at once when it answers at all (the question, a free, the end of a
//       read-only transaction, a rollback, a detach, a service manager's
//       poll) is given up at the limit on an answering server too, unless
//       the server says it is at work for the attachment: the client
//       library reads a cursor's rows in batches, the server produces the
//       next batch once it sent one, and whatever the program asks next on
//       that attachment is answered once that batch is done; a server busy
//       producing rows (or with another thread's statement on the
//       attachment) is asked again a limit later, and the call waited for
//       while it says so. From the program's end on (EndBegins) every call
//       is given up at the limit.
//  - An attachment is let go without waiting for it: its socket is shut,
//    every later call on it is answered at once, and its detach runs in the
//    background. On its server it may live on a while (until the server
//    sees its connection end, or for good behind a held link), and a
//    request already sent to it (a commit whose answer never came) may
//    still arrive there and be carried out: what makes it unique there,
//    asked in its first transaction, is kept (Mark, LeftOnServer), and
//    once its server answers again the watch ends it there, it alone (as
//    the program's own user may), so that nothing it held keeps rows
//    locked or garbage uncollected; the program may end it itself before
//    it asks what such a request did (EndLeftOnServer).
// It knows nothing of the application: callers hand it client handles.
// Its records are platform/watchhandles.h, its looks at a socket
// platform/watchsocket.h, and the client library's entries that feed it
// platform/watchentries.cpp.
#include <ibase.h>

#include <QByteArray>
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

// What makes an attachment unique on its server, as the server reported it
// (asked once, in the first transaction the attachment began: one that
// never began one holds nothing there; platform/watchmark.h): its number
// there, its start, the process and the address (with its port) the server
// knows it by, and when the database itself was made. Numbers start anew
// in a database made anew (a restore), and process numbers repeat across
// computers and containers: no part alone names one attachment of one
// program. Not known (id 0) when the server could not be asked.
struct Mark {
    qint64 id = 0;             // MON$ATTACHMENT_ID
    ISC_TIMESTAMP started{};   // MON$TIMESTAMP
    qint64 process = 0;        // MON$REMOTE_PID
    QByteArray address;        // MON$REMOTE_ADDRESS (empty: none)
    ISC_TIMESTAMP created{};   // MON$DATABASE's MON$CREATION_DATE
    bool known() const { return id > 0; }
};
bool operator==(const Mark &a, const Mark &b);

// The attachments to databaseName let go of so far and not yet ended on
// their server, by their number there (one whose mark is not known is not
// among them).
std::vector<qint64> LeftOnServer(const QString &databaseName);
// Every attachment let go of and not yet ended on its server, of every
// database, with its mark: what the program records as it changes, and
// hands its next start (NoteLeftEarlier), so that the next start ends there
// what an end during an outage let go of. An attachment of the program's
// own to a database with such attachments ends them there, in the
// background, once it is made.
struct Left {
    QString database;
    Mark mark;
};
std::vector<Left> AllLeftOnServer();
void NoteLeftEarlier(const std::vector<Left> &left);
// Called, on whichever thread changed it (never under the watch's locks),
// each time what AllLeftOnServer gives changes: a record kept of it stays
// current, so that a program killed meanwhile leaves it for its next start.
void OnLeftChanged(std::function<void()> changed);
// Ends them on the server through the attachment db (to that database),
// as the program's own user may end its own attachments: each only where
// every part of its mark still holds there (the database's creation among
// them), so an attachment of another program, or one of a database made
// anew since, is never ended; one that no longer matches is forgotten. False
// when the server refused or did not answer (they stay noted, for the next
// try), with why in failure (the program's message). The watch calls it
// itself once their server answers; a caller that must know them ended
// before it asks what one of them did calls it first.
bool EndLeftOnServer(isc_db_handle db, QString *failure = nullptr);

// What the watch said of a failed call, decided in one place for each way a
// wait ends, and handed on as a value: the call's status holds only the
// client library's codes (what the library said; for a call the watch
// answered without it, isc_network_error naming the server's host), and whoever
// makes the call's message reads the word instead of its text.
enum class Word {
    None,           // nothing: the status is the server's or the client library's own
    NotAnswering,   // its server is held silent: answered at once, with no wait
    DidNotAnswer,   // it waited the limit for its server (or an earlier call of the same action did)
    NotTaken,       // a new attachment: nothing serves where it was sent
    Lost,           // its connection was lost while its server answers
    Shutdown,       // its database was shut down on its server by its administrator
};
// The word said of the calling thread's last failed call, taken (read and
// cleared) by whoever makes that call's message, right after the call. A
// watched call or a new attachment begun on the thread clears it, and so
// does a new action of the agent on the GUI thread; a call that frees what
// it names does not (it follows a failed call, and says nothing of it).
Word TakeWord();

// What a wait heard of its server (the watch decides it, in one place):
// its answer (a refusal of its own, such as a login refused or a shut
// database, is one), that nothing serves where it was sent (the connection
// refused by the server's computer, a name that names nothing), silence,
// or a connection lost while its server answers others.
enum class Heard { Answer, NotTaken, Silence, Lost };

// From the program's end on (its main window closing, then the end of the
// process): every call of the agent's actions is given up at the limit,
// whatever its server does. Ends its own: a main window closed in a test.
void EndBegins();
class EndScope {
public:
    EndScope();
    ~EndScope();
    EndScope(const EndScope &) = delete;
    EndScope &operator=(const EndScope &) = delete;
};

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
// detaches in the background, ends on the server) to end; false when one
// still runs (the caller then ends without the client library's clean-up).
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
    quint64 calls = 0;              // calls of the client library watched (one whose entry calls another is one)
    quint64 endedOnServer = 0;      // attachments let go that the watch ended on their server (or found gone there)
    quint64 attaches = 0;           // new attachments the program asked for, refused at once or not (not the watch's)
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
