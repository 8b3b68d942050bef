#pragma once
// The watch's records (platform/dbwatch.h): the servers the program's
// attachments reach, each attachment, and the client library's handles of
// what an attachment holds (transactions, statements, blobs), by which a
// call is traced to its attachment. Records are kept for as long as anyone
// holds them; the maps only name them.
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
    // While its attachment is being made: the watch's duplicate of the
    // connection it made (-1: none yet), under socketMutex; and whether the
    // server has answered on it already (a server that delays its refusal
    // of a login has answered: the trial has told the watch what it could).
    std::mutex socketMutex;
    int socket = -1;
    std::atomic<bool> serverAnswered{false};
};

// A server ("host", "host/port", "[::1]", "inet://host:port").
struct Server {
    std::string key;
    // When it last answered anything (a call on any of its attachments, a
    // question, a trial); since when it has not answered within the limit
    // (0: it answers).
    std::atomic<qint64> heard{0};
    std::atomic<qint64> down{0};
    // The last trial (under the maps' lock).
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
    DeadPath,  // its server answers, but this connection is closed or its request unacknowledged
    Asked,     // the program let it go (a connection made again, the end)
};

struct Attachment {
    Handle db = 0;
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
    std::atomic<int> goneFor{int(GoneFor::Nothing)};
    // Its number on the server (MON$ATTACHMENT_ID; 0: not known).
    std::atomic<qint64> serverId{0};
    // Under the maps' lock: the question under way, and the starts of the
    // calls under way on it (the question's among them).
    std::shared_ptr<Question> question;
    std::vector<qint64> calls;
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
std::vector<AttachmentPtr> All();

enum class Kind { Transaction, Statement, Blob };
// What the attachment holds: named when made, forgotten when ended.
void AddChild(Kind kind, Handle child, Handle db);
void ForgetChild(Kind kind, Handle child);
// The attachment and everything it held are forgotten; its socket's
// duplicate is released.
void ForgetAttachment(Handle db);

} // namespace handles
} // namespace dbwatch
