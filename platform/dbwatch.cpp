// The watch's rule (platform/dbwatch.h): the calls under way and the one
// thread that watches them, the questions after a quiet spell, the new
// attachments tried beside a waiting call or a silent server, and what an
// action is told. The client library's entries that feed it are
// platform/watchentries.cpp.
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/watchrule.h"
#include "platform/watchsocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// Defined beside the entries that use it, so that every program that names
// the limit has them.
int fbattach::ConnectLimitSeconds = 10;

namespace dbwatch {

int QuietMs = 3000;
int MomentMs = 1000;

int LimitMs()
{
    return (fbattach::ConnectLimitSeconds > 0 ? fbattach::ConnectLimitSeconds : 1) * 1000;
}

namespace {

using namespace rule;

// The watch's own threads: their calls are never held, refused or watched.
thread_local bool t_own = false;
// The watched calls under way on this thread (one, or none).
thread_local int t_callsUnderWay = 0;

std::atomic<quint64> g_questions{0}, g_waitsWithoutAnswer{0}, g_letGo{0}, g_deadPaths{0}, g_trials{0}, g_attempts{0},
    g_answers{0}, g_connections{0};
std::atomic<bool> g_ending{false};
// The watch's own threads under way (questions, trials, detaches).
std::atomic<int> g_threads{0};
// A wait for a server ended without its answer in the action under way:
// what that action is refused says so; the next action is refused at once.
std::atomic<bool> g_waitedInThisAction{false};

// The attachments let go of, by database name: their numbers on the server.
// A few at most (each is one the watch gave up or let go); the oldest go
// past a bound.
std::mutex g_leftMutex;
std::map<std::string, std::vector<qint64>> g_left;
constexpr size_t kLeftKept = 64;

void NoteLeft(const Attachment &a)
{
    const qint64 id = a.serverId.load();
    if (id <= 0)
        return;
    std::lock_guard<std::mutex> lock(g_leftMutex);
    std::vector<qint64> &ids = g_left[a.name];
    ids.push_back(id);
    if (ids.size() > kLeftKept)
        ids.erase(ids.begin(), ids.begin() + std::ptrdiff_t(ids.size() - kLeftKept));
}

// A thread of the watch's own.
template <class Fn>
void Spawn(Fn fn)
{
    ++g_threads;
    std::thread([fn = std::move(fn)]() mutable {
        const struct End {
            ~End() { --g_threads; }
        } end;
        t_own = true;
        fn();
    }).detach();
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
ISC_STATUS Lost(ISC_STATUS *status)
{
    SetStatus(status, isc_net_read_err);
    return status[1];
}
ISC_STATUS DidNotAnswer(ISC_STATUS *status)
{
    SetStatus(status, isc_random, kDidNotAnswerText);
    return status[1];
}

// An answer of the server (its refusal too), heard at the time at (now when
// not given; an earlier answer does not put back a later one).
void NoteAnswer(Server &server, qint64 at = NowMs())
{
    if (at > server.heard.load())
        server.heard.store(at);
    ++g_answers;
}
void NoteAnswer(Attachment &a, qint64 at = NowMs())
{
    if (at > a.lastAnswer.load())
        a.lastAnswer.store(at);
    NoteAnswer(*a.server, at);
}

// --- the socket, looked at through the attachment's own duplicate -------------

// A call that began at since has ended well: what its connection received
// during it is the server's answer. A call the client library answered
// itself (a deferred request, rows it holds already) is none.
void NoteReceived(Attachment &a, qint64 since)
{
    qint64 ago = -1;
    {
        std::lock_guard<std::mutex> lock(a.socketMutex);
        if (a.socket < 0) {
            // Its connection not known: taken for an answer, as it may be.
            ago = 0;
        } else {
            ago = watchsocket::LastReceivedMs(a.socket);
        }
    }
    if (ago < 0)
        return;
    const qint64 at = NowMs() - ago;
    // (The kernel keeps the time in its own ticks, of a few ms.)
    if (since > 0 && at < since - 5)
        return;
    NoteAnswer(a, at);
}

bool SocketClosed(Attachment &a)
{
    std::lock_guard<std::mutex> lock(a.socketMutex);
    return watchsocket::Closed(a.socket);
}

qint64 SocketUnacknowledgedMs(Attachment &a)
{
    std::lock_guard<std::mutex> lock(a.socketMutex);
    return a.socket >= 0 ? watchsocket::UnacknowledgedMs(a.socket) : 0;
}

void ShutSocket(Attachment &a)
{
    std::lock_guard<std::mutex> lock(a.socketMutex);
    watchsocket::Shut(a.socket);
}

// --- trials -----------------------------------------------------------------------

// How long a trial's connection attempt waits for its answer (the limit,
// when shorter), and how soon after the start of one the next begins while
// the server is held silent, in ms: a network back is found within about a
// second of its return, and a server or a network that refuses at once is
// not asked more than once a second.
constexpr int kTrialConnectMs = 2000;
constexpr int kTrialPaceMs = 1000;

// A new attachment to the server tried in the background: one at a time for
// a server; one under way is the one given. What it hears is the server's
// answer (an acceptance or a refusal), silence, or the server away (its
// computer refused the connection): only silence keeps the server silent.
// While the server is held silent it is tried again and again, so that one
// is under way whenever the server or the network comes back.
std::shared_ptr<Trial> TryServer(const std::shared_ptr<Server> &server, const std::string &name,
                                 const std::string &dpb)
{
    std::lock_guard<std::mutex> lock(handles::Lock());
    if (server->trial && server->trial->state.load() == Trial::UnderWay && !server->trial->serverAnswered.load())
        return server->trial;
    auto trial = std::make_shared<Trial>();
    trial->started = NowMs();
    server->trial = trial;
    ++g_trials;
    Spawn([trial, server, name, dpb] {
        const library::AttachFn attach = library::Attach();
        for (;;) {
            ISC_STATUS_ARRAY status;
            isc_db_handle db = 0;
            const qint64 start = NowMs();
            ++g_attempts;
            ISC_STATUS r = 1;
            Heard heard = Heard::Away;
            if (attach) {
                // The watch looks at what the connection receives meanwhile.
                const Attaching attaching(std::min(LimitMs(), kTrialConnectMs), [&trial](int fd) {
                    std::lock_guard<std::mutex> lock(trial->socketMutex);
                    watchsocket::Release(trial->socket);
                    trial->socket = watchsocket::Duplicate(fd);
                });
                r = attach(status, short(name.size()), name.data(), &db, short(dpb.size()), dpb.data());
                heard = attaching.Ended(r, status, NowMs() - start);
                std::lock_guard<std::mutex> lock(trial->socketMutex);
                watchsocket::Release(trial->socket);
                trial->socket = -1;
            }
            if (r == 0) {
                ISC_STATUS_ARRAY ignored;
                library::Detach()(ignored, &db);
            }
            if (heard != Heard::Silence) {
                if (heard == Heard::Answer)
                    NoteAnswer(*server);
                server->down.store(0);
                trial->state.store(r == 0 ? Trial::Answered : Trial::Refused);
                return;
            }
            if (!server->down.load() || g_ending.load()) {
                trial->state.store(Trial::NoAnswer);
                return;
            }
            while (NowMs() - start < kTrialPaceMs && server->down.load() && !g_ending.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    return trial;
}

// A trial whose connection the server has answered (with anything: the
// server that delays its refusal of a login has answered): the server
// answers, and the next trial wanted need not wait for that one's end.
void HeardThroughTrial(Server &server)
{
    std::shared_ptr<Trial> trial;
    {
        std::lock_guard<std::mutex> lock(handles::Lock());
        trial = server.trial;
    }
    if (!trial || trial->state.load() != Trial::UnderWay || trial->serverAnswered.load())
        return;
    qint64 ago = -1;
    {
        std::lock_guard<std::mutex> lock(trial->socketMutex);
        ago = watchsocket::LastReceivedMs(trial->socket);
    }
    if (ago < 0 || trial->serverAnswered.exchange(true))
        return;
    NoteAnswer(server, NowMs() - ago);
}

// The server answered nothing within the limit: held silent (see the header).
void HoldSilent(const std::shared_ptr<Server> &server, const std::string &name, const std::string &dpb)
{
    qint64 expected = 0;
    server->down.compare_exchange_strong(expected, NowMs());
    TryServer(server, name, dpb);
}

// A server that has just come back answers what waits for it within
// moments: an action at that moment is not refused for it.
bool AnswersAgainSoon(const Server &server)
{
    for (int i = 0; i < 20; ++i) {
        if (!server.down.load())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !server.down.load();
}

// --- the calls under way, and the thread that watches them ------------------------------

struct Monitor {
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool idle = false;
};
Monitor &M()
{
    static Monitor *monitor = new Monitor;   // never destroyed: its thread outlives main()
    return *monitor;
}
std::atomic<int> g_callsUnderWay{0};

void Look();

void RunMonitor()
{
    Monitor &m = M();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m.mutex);
            if (g_callsUnderWay.load() == 0) {
                m.idle = true;
                m.wake.wait(lock, [] { return g_callsUnderWay.load() > 0; });
                m.idle = false;
            }
        }
        // A call is of interest only once it has waited a moment: looked at
        // often enough that the limit is kept to a tenth of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(MomentMs / 4, 10, 100)));
        Look();
    }
}

void CallBegins(Attachment &a, qint64 start)
{
    {
        std::lock_guard<std::mutex> lock(handles::Lock());
        a.calls.push_back(start);
    }
    if (g_callsUnderWay.fetch_add(1) == 0) {
        Monitor &m = M();
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.started) {
            m.started = true;
            // Not one of the threads Settled waits for: it calls nothing of
            // the client library itself.
            std::thread(RunMonitor).detach();
        }
        if (m.idle)
            m.wake.notify_all();
    }
}

void CallEnds(Attachment &a, qint64 start)
{
    {
        std::lock_guard<std::mutex> lock(handles::Lock());
        const auto it = std::find(a.calls.begin(), a.calls.end(), start);
        if (it != a.calls.end())
            a.calls.erase(it);
    }
    --g_callsUnderWay;
}

void LetGoFor(const AttachmentPtr &a, GoneFor why)
{
    if (!a || a->letGo.exchange(true))
        return;
    a->goneFor.store(int(why));
    ++g_letGo;
    NoteLeft(*a);
    // The server sees the connection end and drops what it held for it; a
    // call waiting on it returns at once.
    ShutSocket(*a);
}

// The calls under way that have waited a moment, each attachment by its
// oldest (see the header for the rule).
void Look()
{
    const qint64 now = NowMs();
    for (const AttachmentPtr &a : handles::All()) {
        qint64 oldest = 0;
        {
            std::lock_guard<std::mutex> lock(handles::Lock());
            if (a->calls.empty())
                continue;
            oldest = *std::min_element(a->calls.begin(), a->calls.end());
        }
        if (a->letGo.load())
            continue;
        const qint64 waited = now - oldest;
        if (waited < MomentMs)
            continue;
        Server &server = *a->server;
        HeardThroughTrial(server);
        const qint64 heard = server.heard.load();
        // A new attachment beside it: once nothing was heard of the server
        // since the call began, and again while it waits on an answering
        // server, so that a server gone silent meanwhile is seen.
        if (heard < oldest || now - heard >= LimitMs() / 2) {
            bool recent = false;
            {
                std::lock_guard<std::mutex> lock(handles::Lock());
                recent = server.trial && now - server.trial->started < MomentMs;
            }
            if (!recent)
                TryServer(a->server, a->name, a->dpb);
        }
        if (waited < LimitMs())
            continue;
        if (now - server.heard.load() >= LimitMs()) {
            // Nothing of the server within the limit: the call is given up.
            ++g_waitsWithoutAnswer;
            HoldSilent(a->server, a->name, a->dpb);
            LetGoFor(a, GoneFor::Silence);
            qWarning("a call waited %lld ms for the database server and was given up: %s", waited,
                     server.key.c_str());
        } else if (SocketClosed(*a) || SocketUnacknowledgedMs(*a) >= LimitMs()) {
            // The server answers; this connection's path is dead.
            ++g_deadPaths;
            LetGoFor(a, GoneFor::DeadPath);
            qWarning("a connection to the database server whose request went unacknowledged was let go: %s",
                     server.key.c_str());
        }
    }
}

// --- questions --------------------------------------------------------------------

// The question to an attachment, in a thread of its own, watched as any
// call under way.
std::shared_ptr<Question> Ask(const AttachmentPtr &a)
{
    auto q = std::make_shared<Question>();
    q->started = NowMs();
    ++g_questions;
    CallBegins(*a, q->started);
    Spawn([a, q, db = a->db]() mutable {
        ISC_STATUS_ARRAY status;
        const char items[] = {isc_info_attachment_id, isc_info_end};
        char answer[32];
        const bool alive = !a->letGo.load()
            && library::Info()(status, &db, short(sizeof items), items, short(sizeof answer), answer) == 0;
        CallEnds(*a, q->started);
        if (alive) {
            NoteAnswer(*a);
            a->server->down.store(0);
        } else {
            a->broken.store(true);
        }
        std::lock_guard<std::mutex> lock(q->mutex);
        q->state = alive ? Question::Answered : Question::Gone;
        q->done.notify_all();
    });
    return q;
}

int StateOf(Question &q)
{
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.state;
}

// The question, when it has ended, is forgotten; its state.
int TakeEnded(Attachment &a, const std::shared_ptr<Question> &q)
{
    const int state = StateOf(*q);
    if (state != Question::Waiting) {
        std::lock_guard<std::mutex> lock(handles::Lock());
        if (a.question == q)
            a.question.reset();
    }
    return state;
}

std::shared_ptr<Question> QuestionOf(Attachment &a)
{
    std::lock_guard<std::mutex> lock(handles::Lock());
    return a.question;
}

// What a call says of an attachment let go: its server's silence, or a lost
// connection.
ISC_STATUS GoneStatus(Attachment &a, ISC_STATUS *status)
{
    if (a.server->down.load())
        return NotAnswering(status);
    return Lost(status);
}

// A call on an attachment whose question is under way waits for its answer
// (it would wait behind it anyway); the question is watched as any call.
ISC_STATUS Hold(const AttachmentPtr &a, ISC_STATUS *status)
{
    const std::shared_ptr<Question> q = QuestionOf(*a);
    if (!q)
        return kGo;
    {
        std::unique_lock<std::mutex> lock(q->mutex);
        while (q->state == Question::Waiting)
            q->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (TakeEnded(*a, q) == Question::Answered)
        return kGo;
    if (a->goneFor.load() == int(GoneFor::Silence)) {
        // This call waited the limit with it.
        g_waitedInThisAction.store(true);
        return DidNotAnswer(status);
    }
    return GoneStatus(*a, status);
}

} // namespace

// --- what the entries hand the rule ---------------------------------------------------

namespace rule {

bool OwnThread()
{
    return t_own;
}

void NoteConnection()
{
    if (!t_own)
        ++g_connections;
}

ISC_STATUS Ok(ISC_STATUS *status)
{
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    return 0;
}

ISC_STATUS NotAnswering(ISC_STATUS *status)
{
    SetStatus(status, isc_random, g_waitedInThisAction.load() ? kDidNotAnswerText : kNotAnsweringText);
    return status[1];
}

bool WatchsOwn(const ISC_STATUS *status)
{
    if (status[0] != isc_arg_gds || status[1] != isc_random || status[2] != isc_arg_string)
        return false;
    const char *text = reinterpret_cast<const char *>(status[3]);
    return text == kNotAnsweringText || text == kDidNotAnswerText;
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

Call::Call(AttachmentPtr attachment, ISC_STATUS *status, bool release)
    : m_a(std::move(attachment)), m_status(status)
{
    if (!m_a || t_own)
        return;
    if (t_callsUnderWay > 0) {
        // An entry of the client library called by another under way on
        // this thread (isc_dsql_execute calls isc_dsql_execute2): part of
        // that call, which is the one watched.
        m_a.reset();
        return;
    }
    ++t_callsUnderWay;
    m_counted = true;
    Attachment &a = *m_a;
    if (a.letGo.load()) {
        m_verdict = release ? Ok(status) : GoneStatus(a, status);
        return;
    }
    if (a.server->down.load()) {
        TryServer(a.server, a.name, a.dpb);
        m_verdict = NotAnswering(status);
    } else {
        m_verdict = Hold(m_a, status);
    }
    if (m_verdict != kGo) {
        if (release) {
            LetGoFor(m_a, GoneFor::Asked);
            m_verdict = Ok(status);
        }
        return;
    }
    m_started = NowMs();
    CallBegins(a, m_started);
}

Call::~Call()
{
    if (m_started)
        CallEnds(*m_a, m_started);
    if (m_counted)
        --t_callsUnderWay;
}

ISC_STATUS Call::Done(ISC_STATUS result)
{
    if (!m_a || t_own)
        return result;
    const qint64 began = m_started;
    if (m_started) {
        CallEnds(*m_a, m_started);
        m_started = 0;
    }
    if (result == 0 || !NetworkFault(m_status)) {
        // What the watch said in the server's place is no answer of it, nor
        // what the client library answered itself.
        if (!WatchsOwn(m_status) && !m_a->letGo.load())
            NoteReceived(*m_a, began);
        return result;
    }
    m_a->broken.store(true);
    if (m_a->goneFor.load() == int(GoneFor::Silence)) {
        // Given up while it waited: its server answered nothing within the limit.
        g_waitedInThisAction.store(true);
        return DidNotAnswer(m_status);
    }
    return result;
}

bool RefuseAttach(const std::string &serverKey, const std::string &name, const std::string &dpb,
                  ISC_STATUS *status)
{
    if (t_own)
        return false;
    const std::shared_ptr<Server> server = handles::FindServer(serverKey);
    if (!server || !server->down.load())
        return false;
    // The server did not answer within the limit: no attachment waits for
    // it again until one tried in the background has its answer.
    TryServer(server, name, dpb);
    if (AnswersAgainSoon(*server))
        return false;
    NotAnswering(status);
    return true;
}

void AttachFailed(const std::string &serverKey, const std::string &name, const std::string &dpb, Heard heard)
{
    if (t_own)
        return;
    if (heard == Heard::Silence)
        HoldSilent(handles::ServerNamed(serverKey), name, dpb);
    else if (heard == Heard::Answer)
        NoteAnswer(*handles::ServerNamed(serverKey));
}

void Attached(Handle db, const std::string &name, const std::string &serverKey, const std::string &dpb, int fd)
{
    auto a = std::make_shared<Attachment>();
    a->db = db;
    a->name = name;
    a->dpb = dpb;
    a->server = handles::ServerNamed(serverKey);
    a->socket = watchsocket::Duplicate(fd);
    NoteAnswer(*a);
    a->server->down.store(0);
    handles::AddAttachment(a);
}

void LetGo(const AttachmentPtr &a, GoneFor why)
{
    LetGoFor(a, why);
}

void DetachLater(Handle db)
{
    Spawn([db]() mutable {
        ISC_STATUS_ARRAY status;
        if (const library::DetachFn detach = library::Detach())
            detach(status, &db);
    });
}

} // namespace rule

// --- the public side -------------------------------------------------------------------

void ActionBegins()
{
    g_waitedInThisAction.store(false);
}

Verdict BeforeUse(isc_db_handle db)
{
    const AttachmentPtr a = handles::OfDb(db);
    if (!a)
        return Verdict::Use;
    if (a->letGo.load() || a->broken.load())
        return Verdict::Replace;
    if (SocketClosed(*a)) {
        a->broken.store(true);
        return Verdict::Replace;
    }
    if (const std::shared_ptr<Question> q = QuestionOf(*a)) {
        const int state = TakeEnded(*a, q);
        if (state == Question::Waiting)
            return Verdict::Use;   // asked by an action just now: the first call waits for it
        return state == Question::Answered ? Verdict::Use : Verdict::Replace;
    }
    if (NowMs() - a->lastAnswer.load() < QuietMs)
        return Verdict::Use;
    if (a->server->down.load()) {
        // An attachment to the server was given up: this one is not asked
        // until the server answers a new one.
        TryServer(a->server, a->name, a->dpb);
        if (!AnswersAgainSoon(*a->server))
            return Verdict::Refuse;
    }
    const std::shared_ptr<Question> asked = Ask(a);
    std::lock_guard<std::mutex> lock(handles::Lock());
    a->question = asked;
    return Verdict::Use;
}

bool Silent(const QString &databaseName)
{
    const std::shared_ptr<Server> server = handles::FindServer(rule::ServerOf(databaseName.toStdString()));
    return server && server->down.load();
}

bool Watched(isc_db_handle db)
{
    return handles::OfDb(db) != nullptr;
}

void LetGo(isc_db_handle db)
{
    LetGoFor(handles::OfDb(db), GoneFor::Asked);
}

std::vector<qint64> LeftOnServer(const QString &databaseName)
{
    std::lock_guard<std::mutex> lock(g_leftMutex);
    const auto it = g_left.find(databaseName.toStdString());
    return it == g_left.end() ? std::vector<qint64>() : it->second;
}

void EndedOnServer(const QString &databaseName, const std::vector<qint64> &ids)
{
    std::lock_guard<std::mutex> lock(g_leftMutex);
    const auto it = g_left.find(databaseName.toStdString());
    if (it == g_left.end())
        return;
    std::vector<qint64> &left = it->second;
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](qint64 id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }),
               left.end());
    if (left.empty())
        g_left.erase(it);
}

bool Ending(int ms)
{
    g_ending.store(true);
    const qint64 begin = NowMs();
    std::vector<AttachmentPtr> all;
    for (const AttachmentPtr &a : handles::All())
        if (!a->letGo.load())
            all.push_back(a);
    std::vector<std::shared_ptr<Question>> questions;
    for (const AttachmentPtr &a : all) {
        std::shared_ptr<Question> q = QuestionOf(*a);
        if (!q || StateOf(*q) != Question::Waiting)
            q = Ask(a);
        TryServer(a->server, a->name, a->dpb);
        questions.push_back(q);
    }
    const qint64 deadline = begin + ms;
    // However long a busy attachment's server goes on answering (a long
    // statement, or a connection whose answer never comes while new ones
    // pass): the program ends within seconds.
    const qint64 busyDeadline = begin + std::max<qint64>(ms, LimitMs());
    bool clean = true;
    for (size_t i = 0; i < all.size(); ++i) {
        Question &q = *questions[i];
        std::unique_lock<std::mutex> lock(q.mutex);
        q.done.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline - NowMs())),
                        [&q] { return q.state != Question::Waiting; });
        // Not answered in time, but its server answers (a call of another
        // thread under way on it): waited for while the server goes on
        // answering, up to the end's own bound; the watch gives the call up
        // once the server does not answer.
        while (q.state == Question::Waiting && all[i]->server->heard.load() >= begin && !all[i]->letGo.load()
               && NowMs() < busyDeadline)
            q.done.wait_for(lock, std::chrono::milliseconds(100));
        if (q.state == Question::Answered)
            continue;
        lock.unlock();
        // Its detach goes on in the background: the client library's
        // clean-up at the end must not run beside it.
        clean = false;
        LetGoFor(all[i], GoneFor::Asked);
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
    return {g_questions.load(), g_waitsWithoutAnswer.load(), g_letGo.load(), g_deadPaths.load(), g_trials.load(),
            g_attempts.load(), g_answers.load(), g_connections.load()};
}

} // namespace dbwatch
