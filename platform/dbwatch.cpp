#include "platform/dbwatch.h"
#include "platform/fbattach.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <errno.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <vector>

// Defined beside the entries that use it, so that every program that names
// the limit has them.
int fbattach::ConnectLimitSeconds = 10;

namespace dbwatch {

int QuietMs = 3000;

namespace {

using H = FB_API_HANDLE;
using Clock = std::chrono::steady_clock;

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

int LimitMs()
{
    return (fbattach::ConnectLimitSeconds > 0 ? fbattach::ConnectLimitSeconds : 1) * 1000;
}

// How long a question waits before a new attachment is tried beside it.
constexpr int kTryNewAfterMs = 1000;

template <class Fn>
Fn Real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The threads of the watch's own: their calls are never held or refused.
thread_local bool t_own = false;
// An attachment under way on this thread: the socket it connects.
thread_local bool t_attaching = false;
thread_local int t_connected = -1;
thread_local qint64 t_lastAttachMs = 0;
thread_local bool t_lastAttachRefused = false;

// The server of a database name: "host", "host/port", "[::1]", "inet://host:port".
std::string ServerOf(const std::string &name)
{
    const size_t scheme = name.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = name.find('/', scheme + 3);
        return name.substr(0, slash);
    }
    if (!name.empty() && name[0] == '[') {
        const size_t close = name.find(']');
        return name.substr(0, close == std::string::npos ? name.size() : close + 1);
    }
    return name.substr(0, name.find(':'));
}

struct Question {
    std::mutex mutex;
    std::condition_variable done;
    int state = 0;   // 0 waiting, 1 answered, 2 the attachment is gone
    qint64 started = 0;
};

struct Socket {
    int fd = -1;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = 0, peerLen = 0;
};

struct Att {
    H db = 0;
    std::string name, server, dpb;
    Socket socket;
    std::atomic<qint64> lastAnswer{0};
    std::atomic<bool> letGo{false};
    std::atomic<bool> broken{false};
    // The question under way, and whether a call already waited it out.
    std::shared_ptr<Question> question;
    bool waitedOut = false;
};

// A new attachment to a server, tried in the background.
struct Trial {
    std::atomic<int> state{0};   // 0 under way, 1 answered, 2 refused at once, 3 no answer within the limit
    qint64 started = 0;
};

// What a call passes on to the client library (any other value: the status
// the call ends with, answered by the watch).
constexpr ISC_STATUS kGo = -1;

std::mutex g_mutex;
std::unordered_map<H, std::shared_ptr<Att>> g_atts;
std::unordered_map<H, H> g_tr, g_stmt, g_blob;
// Servers that did not answer within the limit, and their last trial.
std::unordered_map<std::string, std::shared_ptr<Trial>> g_trials;
std::unordered_map<std::string, qint64> g_down;   // since when (0: answers)
std::atomic<quint64> g_questions{0}, g_waitsWithoutAnswer{0}, g_letGo{0};
std::atomic<bool> g_ending{false};
// The watch's own threads under way (questions, trials, detaches).
std::atomic<int> g_threads{0};

// A wait for a server ended without its answer in the action under way:
// what that action is refused says so; the next action is refused at once.
std::atomic<bool> g_waitedInThisAction{false};

std::shared_ptr<Att> Find(std::unordered_map<H, H> *children, H h)
{
    if (!h)
        return {};
    std::lock_guard<std::mutex> lock(g_mutex);
    H db = h;
    if (children) {
        const auto it = children->find(h);
        if (it == children->end())
            return {};
        db = it->second;
    }
    const auto at = g_atts.find(db);
    return at == g_atts.end() ? nullptr : at->second;
}
std::shared_ptr<Att> OfDb(H h) { return Find(nullptr, h); }
std::shared_ptr<Att> OfTr(H h) { return Find(&g_tr, h); }
std::shared_ptr<Att> OfStmt(H h) { return Find(&g_stmt, h); }
std::shared_ptr<Att> OfBlob(H h) { return Find(&g_blob, h); }

void Child(std::unordered_map<H, H> &map, H child, H db)
{
    if (!child || !db)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_atts.count(db))
        map[child] = db;
}

void Forget(std::unordered_map<H, H> &map, H child)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    map.erase(child);
}

void ForgetAttachment(H db)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_atts.erase(db);
    for (auto *map : {&g_tr, &g_stmt, &g_blob})
        for (auto it = map->begin(); it != map->end();)
            it = it->second == db ? map->erase(it) : std::next(it);
}

void SetStatus(ISC_STATUS *status, ISC_STATUS code, const char *text = nullptr)
{
    status[0] = isc_arg_gds;
    status[1] = code;
    if (text) {
        status[2] = isc_arg_string;
        status[3] = reinterpret_cast<ISC_STATUS>(text);
        status[4] = isc_arg_end;
    } else {
        status[2] = isc_arg_end;
    }
}
ISC_STATUS Ok(ISC_STATUS *status)
{
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    return 0;
}
ISC_STATUS Lost(ISC_STATUS *status)
{
    SetStatus(status, isc_net_read_err);
    return status[1];
}
ISC_STATUS NotAnswering(ISC_STATUS *status)
{
    SetStatus(status, isc_random, g_waitedInThisAction.load() ? kDidNotAnswerText : kNotAnsweringText);
    return status[1];
}
ISC_STATUS DidNotAnswer(ISC_STATUS *status)
{
    SetStatus(status, isc_random, kDidNotAnswerText);
    return status[1];
}

bool NetworkFault(const ISC_STATUS *status)
{
    switch (status[1]) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_net_connect_err:
    case isc_connect_reject:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
        return true;
    default:
        return false;
    }
}

// The socket is still the one the attachment connected (not closed and its
// number given to another).
bool SameSocket(const Socket &s)
{
    if (s.fd < 0)
        return false;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(s.fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0
        || getpeername(s.fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return false;
    return localLen == s.localLen && peerLen == s.peerLen && std::memcmp(&local, &s.local, localLen) == 0
        && std::memcmp(&peer, &s.peer, peerLen) == 0;
}

// Whether the server closed the attachment's connection (looked at here,
// nothing is sent).
bool Closed(Att &a)
{
    if (!SameSocket(a.socket))
        return false;
    char c;
    const ssize_t n = recv(a.socket.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void Answered(Att &a)
{
    a.lastAnswer.store(NowMs());
}

void After(const std::shared_ptr<Att> &a, const ISC_STATUS *status, ISC_STATUS result)
{
    if (!a)
        return;
    if (result == 0 || !NetworkFault(status))
        Answered(*a);
    else
        a->broken.store(true);
}

// Since when the server does not answer (0: it answers).
qint64 DownSince(const std::string &server)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_down.find(server);
    return it == g_down.end() ? 0 : it->second;
}
bool Down(const std::string &server)
{
    return DownSince(server) != 0;
}

using AttachFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, short, const ISC_SCHAR *, isc_db_handle *, short,
                                          const ISC_SCHAR *);
using StatusHandleFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, FB_API_HANDLE *);
using InfoFn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, short, const ISC_SCHAR *, short, ISC_SCHAR *);

AttachFn RealAttach()
{
    static const AttachFn fn = Real<AttachFn>("isc_attach_database");
    return fn;
}
StatusHandleFn RealDetach()
{
    static const StatusHandleFn fn = Real<StatusHandleFn>("isc_detach_database");
    return fn;
}
InfoFn RealInfo()
{
    static const InfoFn fn = Real<InfoFn>("isc_database_info");
    return fn;
}

// A new attachment to the server tried in the background (one at a time
// for a server); its answer clears the server's silence.
// A trial under way, or one that got its answer since `since`, is the one
// given.
std::shared_ptr<Trial> TryServer(const std::string &server, const std::string &name, const std::string &dpb,
                                 qint64 since)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::shared_ptr<Trial> &slot = g_trials[server];
    if (slot && (slot->state.load() == 0 || (slot->state.load() == 1 && slot->started >= since)))
        return slot;
    auto trial = std::make_shared<Trial>();
    trial->started = NowMs();
    slot = trial;
    ++g_threads;
    std::thread([trial, server, name, dpb] {
        const struct End { ~End() { --g_threads; } } end;
        t_own = true;
        const AttachFn attach = RealAttach();
        // Tried again and again while the server is silent, so that one is
        // under way whenever it comes back.
        for (;;) {
            ISC_STATUS_ARRAY status;
            isc_db_handle db = 0;
            const qint64 start = NowMs();
            const ISC_STATUS r = attach ? attach(status, short(name.size()), name.data(), &db, short(dpb.size()),
                                                 dpb.data())
                                        : 1;
            if (r == 0) {
                ISC_STATUS_ARRAY ignored;
                RealDetach()(ignored, &db);
            }
            const bool timedOut = r != 0 && NowMs() - start >= LimitMs() - 500;
            if (!timedOut) {
                // A server that answers, or that is away (refuses at once), is
                // no longer one that does not answer: its attachments are
                // tried again as usual.
                {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    g_down[server] = 0;
                }
                trial->state.store(r == 0 ? 1 : 2);
                return;
            }
            if (!Down(server) || g_ending.load()) {
                trial->state.store(3);
                return;
            }
        }
    }).detach();
    return trial;
}

// A server that has just come back answers what waits for it within
// moments: an action at that moment is not refused for it.
bool AnswersAgainSoon(const std::string &server)
{
    for (int i = 0; i < 20; ++i) {
        if (!Down(server))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !Down(server);
}

void MarkDown(const Att &a)
{
    const qint64 now = NowMs();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_down[a.server])
            g_down[a.server] = now;
    }
    TryServer(a.server, a.name, a.dpb, now);
}

void LetGoAtt(const std::shared_ptr<Att> &a)
{
    if (!a || a->letGo.exchange(true))
        return;
    ++g_letGo;
    // The server sees the connection end and drops what it held for it; a
    // call waiting on it (the question) returns at once.
    if (SameSocket(a->socket))
        shutdown(a->socket.fd, SHUT_RDWR);
}

// The question to an attachment, in a thread of its own.
std::shared_ptr<Question> Ask(const std::shared_ptr<Att> &a)
{
    auto q = std::make_shared<Question>();
    q->started = NowMs();
    ++g_questions;
    ++g_threads;
    std::thread([a, q, db = a->db]() mutable {
        const struct End { ~End() { --g_threads; } } end;
        t_own = true;
        ISC_STATUS_ARRAY status;
        const char items[] = {isc_info_attachment_id, isc_info_end};
        char answer[32];
        const bool alive = !a->letGo.load()
            && RealInfo()(status, &db, short(sizeof items), items, short(sizeof answer), answer) == 0;
        if (alive) {
            Answered(*a);
            std::lock_guard<std::mutex> lock(g_mutex);
            g_down[a->server] = 0;
        } else {
            a->broken.store(true);
        }
        std::lock_guard<std::mutex> lock(q->mutex);
        q->state = alive ? 1 : 2;
        q->done.notify_all();
    }).detach();
    return q;
}

int StateOf(Question &q)
{
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.state;
}

// A call on an attachment whose question is under way waits for its answer
// (it would wait behind it anyway), up to the limit; a new attachment is
// tried beside it. kGo to go on, else the status it ends with.
ISC_STATUS Hold(const std::shared_ptr<Att> &a, ISC_STATUS *status)
{
    std::shared_ptr<Question> q;
    bool waitedOut = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        q = a->question;
        waitedOut = a->waitedOut;
    }
    if (!q)
        return kGo;
    if (const int state = StateOf(*q); state != 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (a->question == q) {
            a->question.reset();
            a->waitedOut = false;
        }
        return state == 1 ? kGo : Lost(status);
    }
    if (waitedOut || Down(a->server))
        return NotAnswering(status);
    std::shared_ptr<Trial> trial;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(q->mutex);
            q->done.wait_for(lock, std::chrono::milliseconds(50), [&q] { return q->state != 0; });
            if (q->state != 0) {
                const int state = q->state;
                lock.unlock();
                std::lock_guard<std::mutex> g(g_mutex);
                if (a->question == q) {
                    a->question.reset();
                    a->waitedOut = false;
                }
                return state == 1 ? kGo : Lost(status);
            }
        }
        const qint64 waited = NowMs() - q->started;
        if (!trial && waited >= kTryNewAfterMs)
            trial = TryServer(a->server, a->name, a->dpb, q->started);
        if (trial && trial->state.load() == 1) {
            // The server answers a new attachment: this one is let go, and
            // the next action makes it again.
            LetGoAtt(a);
            return Lost(status);
        }
        if (waited >= LimitMs() || Down(a->server)) {
            ++g_waitsWithoutAnswer;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                a->waitedOut = true;
            }
            MarkDown(*a);
            g_waitedInThisAction.store(true);
            return DidNotAnswer(status);
        }
    }
}

// What every call on an attachment passes first: kGo to make the call, else
// the status it ends with. A release (a call that frees what it names) is
// never refused: when it cannot be made, the attachment is let go, and what
// it named goes with it.
ISC_STATUS Enter(const std::shared_ptr<Att> &a, ISC_STATUS *status, bool release)
{
    if (!a || t_own)
        return kGo;
    if (a->letGo.load()) {
        if (release)
            return Ok(status);
        return Down(a->server) ? NotAnswering(status) : Lost(status);
    }
    ISC_STATUS r = kGo;
    if (const qint64 since = DownSince(a->server)) {
        TryServer(a->server, a->name, a->dpb, since);
        r = NotAnswering(status);
    } else {
        r = Hold(a, status);
    }
    if (r != kGo && release) {
        LetGoAtt(a);
        return Ok(status);
    }
    return r;
}

} // namespace

void ActionBegins()
{
    g_waitedInThisAction.store(false);
}

Verdict BeforeUse(isc_db_handle db)
{
    const std::shared_ptr<Att> a = OfDb(db);
    if (!a)
        return Verdict::Use;
    if (a->letGo.load() || a->broken.load())
        return Verdict::Replace;
    if (Closed(*a)) {
        a->broken.store(true);
        return Verdict::Replace;
    }
    std::shared_ptr<Question> q;
    bool waitedOut = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        q = a->question;
        waitedOut = a->waitedOut;
    }
    if (q) {
        const int state = StateOf(*q);
        if (state != 0) {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (a->question == q) {
                    a->question.reset();
                    a->waitedOut = false;
                }
            }
            return state == 1 ? Verdict::Use : Verdict::Replace;
        }
        if (!waitedOut)
            return Verdict::Use;   // asked by an action just now: the first call waits for it
        {
            // A server that has just come back answers within moments.
            std::unique_lock<std::mutex> lock(q->mutex);
            q->done.wait_for(lock, std::chrono::milliseconds(100), [&q] { return q->state != 0; });
        }
        if (const int state = StateOf(*q); state != 0) {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (a->question == q) {
                a->question.reset();
                a->waitedOut = false;
            }
            return state == 1 ? Verdict::Use : Verdict::Replace;
        }
        const std::shared_ptr<Trial> trial = TryServer(a->server, a->name, a->dpb, q->started);
        if (trial->state.load() == 1) {
            LetGoAtt(a);
            return Verdict::Replace;
        }
        return Verdict::Refuse;
    }
    if (NowMs() - a->lastAnswer.load() < QuietMs)
        return Verdict::Use;
    if (const qint64 since = DownSince(a->server)) {
        // An attachment to the server waited out its question: this one is
        // not asked until the server answers a new one (or that question).
        const std::shared_ptr<Trial> trial = TryServer(a->server, a->name, a->dpb, since);
        if (trial->state.load() != 1 && !AnswersAgainSoon(a->server))
            return Verdict::Refuse;
    }
    const std::shared_ptr<Question> asked = Ask(a);
    std::lock_guard<std::mutex> lock(g_mutex);
    a->question = asked;
    a->waitedOut = false;
    return Verdict::Use;
}

bool Silent(const QString &databaseName)
{
    return Down(ServerOf(databaseName.toStdString()));
}

bool Watched(isc_db_handle db)
{
    return OfDb(db) != nullptr;
}

void LetGo(isc_db_handle db)
{
    LetGoAtt(OfDb(db));
}

qint64 LastAttachMs()
{
    return t_lastAttachMs;
}

bool LastAttachRefused()
{
    return t_lastAttachRefused;
}

bool Ending(int ms)
{
    g_ending.store(true);
    std::vector<std::shared_ptr<Att>> all;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto &[db, a] : g_atts)
            if (!a->letGo.load())
                all.push_back(a);
    }
    std::vector<std::shared_ptr<Question>> questions;
    for (const auto &a : all) {
        std::shared_ptr<Question> q;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            q = a->question;
        }
        if (!q || StateOf(*q) != 0)
            q = Ask(a);
        questions.push_back(q);
    }
    const qint64 deadline = NowMs() + ms;
    bool clean = true;
    for (size_t i = 0; i < all.size(); ++i) {
        Question &q = *questions[i];
        std::unique_lock<std::mutex> lock(q.mutex);
        q.done.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline - NowMs())),
                        [&q] { return q.state != 0; });
        if (q.state == 1)
            continue;
        lock.unlock();
        // Its detach goes on in the background: the client library's
        // clean-up at the end must not run beside it.
        clean = false;
        LetGoAtt(all[i]);
    }
    return clean;
}

bool Settled(int ms)
{
    g_ending.store(true);
    const qint64 deadline = NowMs() + ms;
    while (g_threads.load() > 0 && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_threads.load() == 0;
}

Counts Count()
{
    return {g_questions.load(), g_waitsWithoutAnswer.load(), g_letGo.load()};
}

} // namespace dbwatch

// --- the client library's entries --------------------------------------------

using namespace dbwatch;

namespace {

// The program's connect: the socket an attachment to a server connects is
// noted for the watch (which looks at it without sending anything).
using ConnectFn = int (*)(int, const sockaddr *, socklen_t);

// Whether a parameter block (version 1: a tag, a length byte and the value
// each) already gives the tag.
bool Gives(const char *dpb, int length, char tag)
{
    if (!dpb || length <= 0)
        return false;
    for (int i = 1; i + 1 < length;) {
        if (dpb[i] == tag)
            return true;
        i += 2 + static_cast<unsigned char>(dpb[i + 1]);
    }
    return false;
}

// The parameter block with the connect limit where it brings none.
QByteArray Limited(const char *dpb, int length)
{
    const bool versionOne = length <= 0 || !dpb || dpb[0] == isc_dpb_version1;
    QByteArray block = length > 0 && dpb ? QByteArray(dpb, length) : QByteArray(1, char(isc_dpb_version1));
    if (!versionOne || Gives(dpb, length, char(isc_dpb_connect_timeout)))
        return block;
    const int seconds = fbattach::ConnectLimitSeconds > 0 ? fbattach::ConnectLimitSeconds : 1;
    block += char(isc_dpb_connect_timeout);
    block += char(4);
    for (int i = 0; i < 4; ++i)
        block += char((seconds >> (8 * i)) & 0xFF);
    return block.size() > 32767 ? QByteArray(dpb, length) : block;
}

template <class Fn>
Fn Entry(const char *name)
{
    return Real<Fn>(name);
}

ISC_STATUS Missing(ISC_STATUS *status)
{
    SetStatus(status, isc_unavailable);
    return status[1];
}

// A detach in the background: the attachment was let go.
void DetachLater(H db)
{
    ++g_threads;
    std::thread([db]() mutable {
        const struct End { ~End() { --g_threads; } } end;
        t_own = true;
        ISC_STATUS_ARRAY status;
        if (StatusHandleFn detach = RealDetach())
            detach(status, &db);
    }).detach();
}

// A call on an attachment that frees nothing: through the watch, and its
// answer noted.
template <class Fn, class... Args>
ISC_STATUS Pass(Fn real, const std::shared_ptr<Att> &a, ISC_STATUS *status, Args... args)
{
    if (!real)
        return Missing(status);
    if (const ISC_STATUS r = Enter(a, status, false); r != kGo)
        return r;
    const ISC_STATUS r = real(status, args...);
    After(a, status, r);
    return r;
}

} // namespace

extern "C" {

int connect(int fd, const sockaddr *address, socklen_t length)
{
    static const ConnectFn real = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
    const int r = real(fd, address, length);
    if (t_attaching && address && (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
        int type = 0;
        socklen_t len = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM)
            t_connected = fd;
    }
    return r;
}

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS *status, short nameLength, const ISC_SCHAR *name,
                                          isc_db_handle *db, short dpbLength, const ISC_SCHAR *dpb)
{
    const AttachFn real = RealAttach();
    if (!real)
        return Missing(status);
    t_lastAttachRefused = false;
    t_lastAttachMs = 0;
    if (!fbattach::IsServerName(name, nameLength))
        return real(status, nameLength, name, db, dpbLength, dpb);
    const std::string dbName(name, nameLength > 0 ? size_t(nameLength) : std::strlen(name));
    const std::string server = ServerOf(dbName);
    const QByteArray block = Limited(dpb, dpbLength);
    if (const qint64 since = t_own ? 0 : DownSince(server)) {
        // The server did not answer within the limit: no attachment waits for
        // it again until one tried in the background has its answer.
        TryServer(server, dbName, block.toStdString(), since);
        if (!AnswersAgainSoon(server)) {
            t_lastAttachRefused = true;
            return NotAnswering(status);
        }
    }
    t_attaching = true;
    t_connected = -1;
    const qint64 start = NowMs();
    const ISC_STATUS r = real(status, nameLength, name, db, short(block.size()), block.constData());
    t_attaching = false;
    t_lastAttachMs = NowMs() - start;
    if (t_own)
        return r;
    if (r != 0) {
        if (NetworkFault(status) && t_lastAttachMs >= LimitMs() - 500) {
            const qint64 now = NowMs();
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (!g_down[server])
                    g_down[server] = now;
            }
            TryServer(server, dbName, block.toStdString(), now);
        }
        return r;
    }
    auto a = std::make_shared<Att>();
    a->db = *db;
    a->name = dbName;
    a->server = server;
    a->dpb = block.toStdString();
    if (t_connected >= 0) {
        Socket &s = a->socket;
        s.localLen = sizeof s.local;
        s.peerLen = sizeof s.peer;
        if (getsockname(t_connected, reinterpret_cast<sockaddr *>(&s.local), &s.localLen) == 0
            && getpeername(t_connected, reinterpret_cast<sockaddr *>(&s.peer), &s.peerLen) == 0)
            s.fd = t_connected;
    }
    Answered(*a);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_down[server] = 0;
    g_atts[*db] = a;
    return r;
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS *status, isc_db_handle *db)
{
    static const auto real = RealDetach();
    if (!real)
        return Missing(status);
    const std::shared_ptr<Att> a = db ? OfDb(*db) : nullptr;
    if (a && a->letGo.load() && !t_own) {
        ForgetAttachment(a->db);
        DetachLater(a->db);
        *db = 0;
        return Ok(status);
    }
    if (Enter(a, status, true) != kGo) {
        // Its server does not answer: the attachment is let go, not waited for.
        ForgetAttachment(a->db);
        DetachLater(a->db);
        *db = 0;
        return Ok(status);
    }
    const H handle = db ? *db : 0;
    const ISC_STATUS r = real(status, db);
    if (a && (r == 0 || NetworkFault(status)))
        ForgetAttachment(handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS *status, isc_db_handle *db, short itemLength,
                                        const ISC_SCHAR *items, short bufferLength, ISC_SCHAR *buffer)
{
    static const auto real = RealInfo();
    return Pass(real, db ? OfDb(*db) : nullptr, status, db, itemLength, items, bufferLength, buffer);
}

ISC_STATUS ISC_EXPORT isc_start_multiple(ISC_STATUS *status, isc_tr_handle *tr, short count, void *vector)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, short, void *);
    static const Fn real = Entry<Fn>("isc_start_multiple");
    if (!real)
        return Missing(status);
    struct Teb {
        isc_db_handle *database;
        int tpbLength;
        const char *tpb;
    };
    const Teb *tebs = static_cast<const Teb *>(vector);
    const std::shared_ptr<Att> a = count == 1 && tebs && tebs[0].database ? OfDb(*tebs[0].database) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, tr, count, vector);
    if (r == 0 && a && tr)
        Child(g_tr, *tr, a->db);
    return r;
}

// A commit the database refuses (a commit trigger's exception, a write it
// cannot finish) leaves the transaction open, and the SQL driver forgets it
// all the same: it would hold its rows locked, and its connection could not
// be closed, until the program ends. The program's own commit ends such a
// transaction by a rollback and reports the commit's error.
ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS *status, isc_tr_handle *tr)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *);
    static const Fn real = Entry<Fn>("isc_commit_transaction");
    if (!real) {
        SetStatus(status, isc_bad_trans_handle);
        return status[1];
    }
    const H handle = tr ? *tr : 0;
    const std::shared_ptr<Att> a = OfTr(handle);
    if (const ISC_STATUS refused = Enter(a, status, false); refused != kGo) {
        // Not committed: what it held goes with the attachment, let go.
        if (a && !a->letGo.load())
            LetGoAtt(a);
        Forget(g_tr, handle);
        *tr = 0;
        return refused;
    }
    const ISC_STATUS r = real(status, tr);
    After(a, status, r);
    if (r && tr && *tr) {
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, tr);
    }
    if (!tr || !*tr)
        Forget(g_tr, handle);
    return r;
}

static ISC_STATUS EndTransaction(const char *name, ISC_STATUS *status, isc_tr_handle *tr, bool retaining)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *);
    const Fn real = Entry<Fn>(name);
    if (!real)
        return Missing(status);
    const H handle = tr ? *tr : 0;
    const std::shared_ptr<Att> a = OfTr(handle);
    if (const ISC_STATUS refused = Enter(a, status, !retaining); refused != kGo) {
        if (a && !a->letGo.load())
            LetGoAtt(a);
        if (!retaining) {
            Forget(g_tr, handle);
            *tr = 0;
            return Ok(status);
        }
        return refused;
    }
    const ISC_STATUS r = real(status, tr);
    After(a, status, r);
    if (!tr || !*tr)
        Forget(g_tr, handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS *status, isc_tr_handle *tr)
{
    return EndTransaction("isc_rollback_transaction", status, tr, false);
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS *status, isc_tr_handle *tr)
{
    return EndTransaction("isc_commit_retaining", status, tr, true);
}

ISC_STATUS ISC_EXPORT isc_rollback_retaining(ISC_STATUS *status, isc_tr_handle *tr)
{
    return EndTransaction("isc_rollback_retaining", status, tr, true);
}

static ISC_STATUS Allocate(const char *name, ISC_STATUS *status, isc_db_handle *db, isc_stmt_handle *stmt)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_stmt_handle *);
    const std::shared_ptr<Att> a = db ? OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(Entry<Fn>(name), a, status, db, stmt);
    if (r == 0 && a && stmt)
        Child(g_stmt, *stmt, a->db);
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS *status, isc_db_handle *db, isc_stmt_handle *stmt)
{
    return Allocate("isc_dsql_allocate_statement", status, db, stmt);
}

ISC_STATUS ISC_EXPORT isc_dsql_alloc_statement2(ISC_STATUS *status, isc_db_handle *db, isc_stmt_handle *stmt)
{
    return Allocate("isc_dsql_alloc_statement2", status, db, stmt);
}

ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short option)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short);
    static const Fn real = Entry<Fn>("isc_dsql_free_statement");
    if (!real)
        return Missing(status);
    const H handle = stmt ? *stmt : 0;
    const std::shared_ptr<Att> a = OfStmt(handle);
    if (Enter(a, status, true) != kGo) {
        if (option == DSQL_drop) {
            Forget(g_stmt, handle);
            *stmt = 0;
        }
        return Ok(status);
    }
    const ISC_STATUS r = real(status, stmt, option);
    After(a, status, r);
    if (option == DSQL_drop)
        Forget(g_stmt, handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                       unsigned short length, const ISC_SCHAR *sql, unsigned short dialect,
                                       XSQLDA *sqlda)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, XSQLDA *);
    static const Fn real = Entry<Fn>("isc_dsql_prepare");
    return Pass(real, OfStmt(stmt ? *stmt : 0), status, tr, stmt, length, sql, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                       unsigned short dialect, const XSQLDA *in)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *);
    static const Fn real = Entry<Fn>("isc_dsql_execute");
    return Pass(real, OfStmt(stmt ? *stmt : 0), status, tr, stmt, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS *status, isc_tr_handle *tr, isc_stmt_handle *stmt,
                                        unsigned short dialect, const XSQLDA *in, const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *, const XSQLDA *);
    static const Fn real = Entry<Fn>("isc_dsql_execute2");
    return Pass(real, OfStmt(stmt ? *stmt : 0), status, tr, stmt, dialect, in, out);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                                 unsigned short length, const ISC_SCHAR *sql,
                                                 unsigned short dialect, const XSQLDA *in)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, unsigned short,
                                        const ISC_SCHAR *, unsigned short, const XSQLDA *);
    static const Fn real = Entry<Fn>("isc_dsql_execute_immediate");
    return Pass(real, db ? OfDb(*db) : nullptr, status, db, tr, length, sql, dialect, in);
}

ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                     const XSQLDA *out)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short, const XSQLDA *);
    static const Fn real = Entry<Fn>("isc_dsql_fetch");
    return Pass(real, OfStmt(stmt ? *stmt : 0), status, stmt, dialect, out);
}

static ISC_STATUS Describe(const char *name, ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                           XSQLDA *sqlda)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, unsigned short, XSQLDA *);
    return Pass(Entry<Fn>(name), OfStmt(stmt ? *stmt : 0), status, stmt, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                        XSQLDA *sqlda)
{
    return Describe("isc_dsql_describe", status, stmt, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe_bind(ISC_STATUS *status, isc_stmt_handle *stmt, unsigned short dialect,
                                             XSQLDA *sqlda)
{
    return Describe("isc_dsql_describe_bind", status, stmt, dialect, sqlda);
}

ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS *status, isc_stmt_handle *stmt, short itemLength,
                                        const ISC_SCHAR *items, short bufferLength, ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_stmt_handle *, short, const ISC_SCHAR *, short,
                                        ISC_SCHAR *);
    static const Fn real = Entry<Fn>("isc_dsql_sql_info");
    return Pass(real, OfStmt(stmt ? *stmt : 0), status, stmt, itemLength, items, bufferLength, buffer);
}

ISC_STATUS ISC_EXPORT isc_open_blob2(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                     isc_blob_handle *blob, ISC_QUAD *id, ISC_USHORT length, const ISC_UCHAR *bpb)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, isc_blob_handle *,
                                        ISC_QUAD *, ISC_USHORT, const ISC_UCHAR *);
    static const Fn real = Entry<Fn>("isc_open_blob2");
    const std::shared_ptr<Att> a = db ? OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, db, tr, blob, id, length, bpb);
    if (r == 0 && a && blob)
        Child(g_blob, *blob, a->db);
    return r;
}

ISC_STATUS ISC_EXPORT isc_create_blob2(ISC_STATUS *status, isc_db_handle *db, isc_tr_handle *tr,
                                       isc_blob_handle *blob, ISC_QUAD *id, short length, const ISC_SCHAR *bpb)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_db_handle *, isc_tr_handle *, isc_blob_handle *,
                                        ISC_QUAD *, short, const ISC_SCHAR *);
    static const Fn real = Entry<Fn>("isc_create_blob2");
    const std::shared_ptr<Att> a = db ? OfDb(*db) : nullptr;
    const ISC_STATUS r = Pass(real, a, status, db, tr, blob, id, length, bpb);
    if (r == 0 && a && blob)
        Child(g_blob, *blob, a->db);
    return r;
}

ISC_STATUS ISC_EXPORT isc_get_segment(ISC_STATUS *status, isc_blob_handle *blob, unsigned short *length,
                                      unsigned short bufferLength, ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_blob_handle *, unsigned short *, unsigned short,
                                        ISC_SCHAR *);
    static const Fn real = Entry<Fn>("isc_get_segment");
    return Pass(real, OfBlob(blob ? *blob : 0), status, blob, length, bufferLength, buffer);
}

ISC_STATUS ISC_EXPORT isc_put_segment(ISC_STATUS *status, isc_blob_handle *blob, unsigned short length,
                                      const ISC_SCHAR *buffer)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_blob_handle *, unsigned short, const ISC_SCHAR *);
    static const Fn real = Entry<Fn>("isc_put_segment");
    return Pass(real, OfBlob(blob ? *blob : 0), status, blob, length, buffer);
}

static ISC_STATUS EndBlob(const char *name, ISC_STATUS *status, isc_blob_handle *blob)
{
    using Fn = ISC_STATUS(ISC_EXPORT *)(ISC_STATUS *, isc_blob_handle *);
    const Fn real = Entry<Fn>(name);
    if (!real)
        return Missing(status);
    const H handle = blob ? *blob : 0;
    const std::shared_ptr<Att> a = OfBlob(handle);
    if (Enter(a, status, true) != kGo) {
        Forget(g_blob, handle);
        *blob = 0;
        return Ok(status);
    }
    const ISC_STATUS r = real(status, blob);
    After(a, status, r);
    Forget(g_blob, handle);
    return r;
}

ISC_STATUS ISC_EXPORT isc_close_blob(ISC_STATUS *status, isc_blob_handle *blob)
{
    return EndBlob("isc_close_blob", status, blob);
}

ISC_STATUS ISC_EXPORT isc_cancel_blob(ISC_STATUS *status, isc_blob_handle *blob)
{
    return EndBlob("isc_cancel_blob", status, blob);
}

} // extern "C"
