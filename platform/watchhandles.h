#pragma once
// The watch's records (platform/dbwatch.h): the servers the program's
// attachments reach, each attachment (one being made, one made, a service
// manager's), the waits under way on them, and the client library's handles
// of what an attachment holds (transactions, statements, blobs), by which a
// call is traced to its attachment. Records are kept for as long as anyone
// holds them; the maps only name them.
#include "platform/dbwatch.h"

#include <ibase.h>

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace dbwatch {

using Handle = FB_API_HANDLE;

qint64 NowMs();

// A new attachment to a server, tried in the background.
struct Trial {
    enum State { UnderWay, Answered, Refused, NoAnswer };
    std::atomic<int> state{UnderWay};
    qint64 started = 0;
};

// A server ("host", "host/port", "[::1]", "inet://host:port").
struct Server {
    std::string key;
    // When it last answered anything (a call on any of its attachments, a
    // question, a new attachment taken or refused); since when it is held
    // silent (0: it is not).
    std::atomic<qint64> heard{0};
    std::atomic<qint64> down{0};
    // When a trial whose connection the server had answered last heard
    // nothing more for its bound (0: never): a server that answers the
    // protocol's first exchange and then nothing.
    std::atomic<qint64> trialStalled{0};
    // The trial under way or the last one (under the maps' lock).
    std::shared_ptr<Trial> trial;
};

// The question to an attachment after a quiet spell.
struct Question {
    enum State { Waiting, Answered, Gone };
    std::mutex mutex;
    std::condition_variable done;
    int state = Waiting;
    qint64 started = 0;
};

// Why the watch let an attachment go.
enum class GoneFor {
    Nothing,
    Silence,   // its server answered nothing within the limit while a call waited
    DeadPath,  // its server answers, but this connection is closed, its request unacknowledged, or a
               // call that its server answers at once went unanswered
    Asked,     // the program let it go (a connection made again, the end)
};

// What a wait under way is.
enum class WaitKind {
    Work,     // a statement, a fetch, a commit: waited for while its server answers
    Prompt,   // answered at once when answered at all (the question, a free, the end of a read-only
              // transaction, a rollback, a detach, a service's poll): given up at the limit
    Attach,   // a new attachment being made: given up once its connection heard nothing for the limit
};

// One wait of a thread on a server.
struct Wait {
    qint64 start = 0;
    WaitKind kind = WaitKind::Work;
    bool own = false;     // a wait of the watch's own (never refused; given up as prompt)
    int bound = 0;        // an attachment's: how long its connection may hear nothing, in ms
};

struct Attachment {
    Handle db = 0;   // 0 while it is being made; a service manager's handle for a service
    bool service = false;
    bool own = false;   // the watch's own (a trial's, an end on the server's)
    std::string name, dpb;
    std::shared_ptr<Server> server;
    // The watch's own duplicate of its socket (-1: none known, or released),
    // under socketMutex: looked at, shut and released under it, so never
    // another socket that took its number.
    std::mutex socketMutex;
    int socket = -1;
    std::atomic<qint64> lastAnswer{0};
    std::atomic<bool> letGo{false};
    std::atomic<bool> broken{false};
    // Its connection found lost while its server answers, and said why
    // (LostFor): its later calls are answered so at once, not asked again.
    std::atomic<int> lostFor{0};
    std::atomic<int> goneFor{int(GoneFor::Nothing)};
    // Its number on the server (MON$ATTACHMENT_ID; 0: not known), and what
    // makes it unique there (Mark), both asked once, in its first
    // transaction (mark null: not asked yet; one not known(): asked, no
    // answer yet or none).
    std::atomic<qint64> serverId{0};
    std::atomic<std::shared_ptr<const Mark>> mark;
    // Whether its server is at work for it, asked beside a call of it that
    // went unanswered past the limit: when the last question began, and
    // when the server last said it is at work, or not (0: never).
    std::atomic<bool> askingWork{false};
    std::atomic<qint64> workAsked{0};
    std::atomic<qint64> atWork{0};
    std::atomic<qint64> notAtWork{0};
    // Under the maps' lock: the question under way, and the waits under way
    // on it (the question's among them).
    std::shared_ptr<Question> question;
    std::vector<Wait> waits;
};
using AttachmentPtr = std::shared_ptr<Attachment>;

namespace handles {

// The lock of every map and of the fields said to be under it.
std::mutex &Lock();

// The record of a server, made at its first use.
std::shared_ptr<Server> ServerNamed(const std::string &key);
std::shared_ptr<Server> FindServer(const std::string &key);

void AddAttachment(const AttachmentPtr &a);
AttachmentPtr OfDb(Handle db);
AttachmentPtr OfTransaction(Handle tr);
AttachmentPtr OfStatement(Handle stmt);
AttachmentPtr OfBlob(Handle blob);
// The attachments made (not those being made, nor services).
std::vector<AttachmentPtr> All();
// Every record a wait may be under way on: those made, those being made, the services.
std::vector<AttachmentPtr> Looked();

// An attachment being made (its record until it is made or has failed).
void AddPending(const AttachmentPtr &a);
void ForgetPending(const AttachmentPtr &a);

// A service manager's attachment.
void AddService(Handle svc, const AttachmentPtr &a);
AttachmentPtr OfService(Handle svc);
void ForgetService(Handle svc);

enum class Kind { Transaction, Statement, Blob };
// What the attachment holds: named when made, forgotten when ended.
void AddChild(Kind kind, Handle child, Handle db);
void ForgetChild(Kind kind, Handle child);
// A transaction started read-only: its end is answered at once.
void NoteReadOnly(Handle tr);
bool ReadOnly(Handle tr);
// The attachment and everything it held are forgotten; its socket's
// duplicate is released.
void ForgetAttachment(Handle db);
// The watch's duplicate of an attachment's socket released.
void ReleaseSocket(Attachment &a);

} // namespace handles
} // namespace dbwatch
