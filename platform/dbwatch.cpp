// The watch's rule (platform/dbwatch.h): the waits under way and the one
// thread that watches them, the questions after a quiet spell, the new
// attachments tried beside a waiting call or a silent server, what a wait
// heard, what an action is told, and the attachments let go that are ended
// on their server. The client library's entries that feed it are
// platform/watchentries.cpp.
#include "platform/dbwatch.h"
#include "platform/fbattach.h"
#include "platform/fbstatus.h"
#include "platform/watchmark.h"
#include "platform/watchrule.h"
#include "platform/watchsocket.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netdb.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

// The watch's own threads: their calls are never held or refused.
thread_local bool t_own = false;
// The watched calls under way on this thread (one, or none).
thread_local int t_callsUnderWay = 0;

std::atomic<quint64> g_questions{0}, g_waitsWithoutAnswer{0}, g_letGo{0}, g_deadPaths{0}, g_trials{0}, g_attempts{0},
    g_answers{0}, g_connections{0}, g_calls{0}, g_endedOnServer{0}, g_attaches{0};
// The process ends: trials stop, and every call is given up at the limit.
std::atomic<bool> g_ending{false};
// A main window closing: every call is given up at the limit.
std::atomic<int> g_endScopes{0};
// The watch's own threads under way (questions, trials, detaches, ends on
// the server).
std::atomic<int> g_threads{0};
// A wait for a server ended without its answer in the action under way:
// what that action is refused says so; the next action is refused at once.
std::atomic<bool> g_waitedInThisAction{false};

// What the watch said of the thread's last failed call (TakeWord), and how
// many words it said on the thread (a call knows whether one was said
// during it).
thread_local Word t_word = Word::None;
thread_local quint64 t_words = 0;

void Say(Word word)
{
    t_word = word;
    ++t_words;
}

bool Ends()
{
    return g_ending.load() || g_endScopes.load() > 0;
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

// A status of the client library's own codes, with the string its text
// names (one that lives as long as the program).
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
// The host a server's key names, as the client library names it in its
// texts ("host/port", "inet://host:port" and "[::1]" give the host alone):
// kept for as long as the program runs, as a status's string must be.
const char *HostOf(const Server &server)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> hosts;
    std::lock_guard<std::mutex> lock(mutex);
    std::string &host = hosts[server.key];
    if (host.empty()) {
        std::string key = server.key;
        if (const size_t scheme = key.find("://"); scheme != std::string::npos) {
            key = key.substr(scheme + 3);
            if (!key.empty() && key[0] != '[')
                key = key.substr(0, key.find(':'));
        }
        if (!key.empty() && key[0] == '[')
            key = key.substr(1, key.find(']') == std::string::npos ? std::string::npos : key.find(']') - 1);
        host = key.substr(0, key.find('/'));
        if (host.empty())
            host = server.key;
    }
    return host.c_str();
}

// A call the watch answered without the client library, its server not
// reached: in the library's words, "Unable to complete network request to
// host" and the server's host.
ISC_STATUS Unreached(ISC_STATUS *status, const Server &server)
{
    SetStatus(status, isc_network_error, HostOf(server));
    return status[1];
}
// A call that waited the limit for its server (this one, or an earlier one
// of the same action), answered by the watch.
ISC_STATUS DidNotAnswer(ISC_STATUS *status, const Server &server)
{
    Say(Word::DidNotAnswer);
    return Unreached(status, server);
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

// When the attachment's connection last received anything (-1: nothing, or
// nothing known of it).
qint64 LastReceivedAt(Attachment &a, qint64 now)
{
    std::lock_guard<std::mutex> lock(a.socketMutex);
    if (a.socket < 0)
        return -1;
    const qint64 ago = watchsocket::LastReceivedMs(a.socket);
    return ago < 0 ? -1 : now - ago;
}

// A call that began at since has ended well: what its connection received
// during it is the server's answer. A call the client library answered
// itself (a deferred request, rows it holds already) is none.
void NoteReceived(Attachment &a, qint64 since)
{
    qint64 at = -1;
    {
        std::lock_guard<std::mutex> lock(a.socketMutex);
        // Its connection not known: taken for an answer, as it may be.
        at = a.socket < 0 ? NowMs() : -1;
    }
    if (at < 0)
        at = LastReceivedAt(a, NowMs());
    if (at < 0)
        return;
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

bool SocketKnown(Attachment &a)
{
    std::lock_guard<std::mutex> lock(a.socketMutex);
    return a.socket >= 0;
}

void ShutSocket(Attachment &a)
{
    std::lock_guard<std::mutex> lock(a.socketMutex);
    watchsocket::Shut(a.socket);
}

// --- what the program let go of, ended on its server --------------------------------

// The attachments let go of, by database name: their marks on the server,
// with what attaches to that database. A few at most (each is one the watch
// gave up or let go); the oldest go past a bound.
struct LeftOn {
    std::string server, dpb;
    std::vector<Mark> marks;
    bool ending = false;   // an end on the server under way
};
std::mutex g_leftMutex;
std::map<std::string, LeftOn> g_left;
constexpr size_t kLeftKept = 64;

void EndLeftSoon(const std::string &name);

// Who is told of a change of what was let go (OnLeftChanged).
std::mutex g_leftChangedMutex;
std::function<void()> g_leftChanged;

void LeftChanged()
{
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> lock(g_leftChangedMutex);
        changed = g_leftChanged;
    }
    if (changed)
        changed();
}

void NoteLeft(const Attachment &a)
{
    const std::shared_ptr<const Mark> mark = a.mark.load();
    if (!mark || !mark->known())
        return;
    {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        LeftOn &left = g_left[a.name];
        left.server = a.server->key;
        left.dpb = a.dpb;
        left.marks.push_back(*mark);
        if (left.marks.size() > kLeftKept)
            left.marks.erase(left.marks.begin(), left.marks.begin() + std::ptrdiff_t(left.marks.size() - kLeftKept));
    }
    LeftChanged();
    if (!a.server->down.load())
        EndLeftSoon(a.name);
}

// The names of the databases of a server with attachments left there.
std::vector<std::string> LeftOnServerOf(const std::string &serverKey)
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(g_leftMutex);
    for (const auto &[name, left] : g_left)
        if (left.server == serverKey && !left.marks.empty())
            names.push_back(name);
    return names;
}

// --- trials -----------------------------------------------------------------------

// How long a trial's connection attempt waits for its answer (the limit,
// when shorter), and how soon after the start of one the next begins while
// the server is held silent, in ms: a network back is found within about a
// second of its return, and a server or a network that refuses at once is
// not asked more than once a second.
constexpr int kTrialConnectMs = 2000;
constexpr int kTrialPaceMs = 1000;

void StartTrialLocked(const std::shared_ptr<Server> &server, const std::string &name, const std::string &dpb);

// A new attachment to the server tried in the background: one at a time for
// a server (one under way is the one given). What it hears is the server's
// answer (an acceptance or a refusal), silence, or nothing serving there:
// only silence keeps the server silent. While the server is held silent it
// is tried again and again, so that one is under way whenever the server or
// the network comes back; whether it tries again is decided under the same
// lock as the server is held silent, so a server is never held silent with
// no trial under way.
std::shared_ptr<Trial> TryServer(const std::shared_ptr<Server> &server, const std::string &name,
                                 const std::string &dpb)
{
    std::lock_guard<std::mutex> lock(handles::Lock());
    StartTrialLocked(server, name, dpb);
    return server->trial;
}

void RunTrial(const std::shared_ptr<Trial> &trial, const std::shared_ptr<Server> &server, const std::string &name,
              const std::string &dpb)
{
    for (;;) {
        const qint64 start = NowMs();
        ++g_attempts;
        ISC_STATUS_ARRAY status;
        isc_db_handle db = 0;
        const Heard heard = AttachWatched(name, dpb, &db, status);
        if (db) {
            // What the program let go of on this database goes first.
            if (!IsServiceName(name))
                EndLeftOnServer(db);
            DetachWatched(name, &db);
        }
        bool answered = false;
        {
            std::lock_guard<std::mutex> lock(handles::Lock());
            if (heard == Heard::Answer || heard == Heard::NotTaken) {
                if (heard == Heard::Answer)
                    NoteAnswer(*server);
                server->down.store(0);
                trial->state.store(heard == Heard::Answer && status[1] == 0 ? Trial::Answered : Trial::Refused);
                answered = heard == Heard::Answer;
            } else if (!server->down.load() || g_ending.load()) {
                trial->state.store(Trial::NoAnswer);
                return;
            }
        }
        if (trial->state.load() != Trial::UnderWay) {
            // Its other databases' attachments left there go too.
            if (answered)
                for (const std::string &other : LeftOnServerOf(server->key))
                    if (other != name)
                        EndLeftSoon(other);
            return;
        }
        while (NowMs() - start < kTrialPaceMs && server->down.load() && !g_ending.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void StartTrialLocked(const std::shared_ptr<Server> &server, const std::string &name, const std::string &dpb)
{
    if (server->trial && server->trial->state.load() == Trial::UnderWay)
        return;
    auto trial = std::make_shared<Trial>();
    trial->started = NowMs();
    server->trial = trial;
    ++g_trials;
    Spawn([trial, server, name, dpb] { RunTrial(trial, server, name, dpb); });
}

// The server answered nothing within the limit: held silent (see the header),
// with a trial under way.
void HoldSilent(const std::shared_ptr<Server> &server, const std::string &name, const std::string &dpb)
{
    std::lock_guard<std::mutex> lock(handles::Lock());
    qint64 expected = 0;
    server->down.compare_exchange_strong(expected, NowMs());
    StartTrialLocked(server, name, dpb);
}

// Whether a trial of the server is under way whose connection the server
// has answered already, and that may still end with its answer (within its
// bound): a server that delays its refusal of a login is heard once the
// refusal comes. Not while a trial that the server answered so heard nothing
// more for its bound lately: a server that answers only the protocol's first
// exchange does not answer.
bool TrialHearing(const Server &server, qint64 now)
{
    if (const qint64 stalled = server.trialStalled.load(); stalled && now - stalled < LimitMs())
        return false;
    for (const AttachmentPtr &a : handles::Looked()) {
        if (a->db || a->server.get() != &server || a->letGo.load())
            continue;
        std::vector<Wait> waits;
        {
            std::lock_guard<std::mutex> lock(handles::Lock());
            waits = a->waits;
        }
        for (const Wait &w : waits)
            if (w.kind == WaitKind::Attach && w.own && now - w.start < w.bound && LastReceivedAt(*a, now) >= w.start)
                return true;
    }
    return false;
}

// Whether the server answered within the limit (or may be answering).
bool Answers(const Server &server, qint64 now)
{
    return now - server.heard.load() < LimitMs() || TrialHearing(server, now);
}

// --- the waits under way, and the thread that watches them ------------------------------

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
std::atomic<int> g_waitsUnderWay{0};

void Look();

void RunMonitor()
{
    Monitor &m = M();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m.mutex);
            if (g_waitsUnderWay.load() == 0) {
                m.idle = true;
                m.wake.wait(lock, [] { return g_waitsUnderWay.load() > 0; });
                m.idle = false;
            }
        }
        // A wait is of interest only once it has waited a moment: looked at
        // often enough that the limit is kept to a tenth of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(MomentMs / 4, 10, 100)));
        Look();
    }
}

// A wait begins: its start, unique among the waits of the attachment (they
// are told apart by it), chosen under the same lock as it is added.
qint64 WaitBegins(Attachment &a, WaitKind kind, bool own, int bound)
{
    qint64 start = NowMs();
    {
        std::lock_guard<std::mutex> lock(handles::Lock());
        while (std::any_of(a.waits.begin(), a.waits.end(), [start](const Wait &w) { return w.start == start; }))
            --start;
        a.waits.push_back(Wait{start, kind, own, bound});
    }
    if (g_waitsUnderWay.fetch_add(1) == 0) {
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
    return start;
}

void WaitEnds(Attachment &a, qint64 start)
{
    {
        std::lock_guard<std::mutex> lock(handles::Lock());
        const auto it = std::find_if(a.waits.begin(), a.waits.end(), [start](const Wait &w) { return w.start == start; });
        if (it != a.waits.end())
            a.waits.erase(it);
    }
    --g_waitsUnderWay;
}

void LetGoFor(const AttachmentPtr &a, GoneFor why)
{
    if (!a || a->letGo.exchange(true))
        return;
    a->goneFor.store(int(why));
    ++g_letGo;
    // The server sees the connection end and drops what it held for it; a
    // call waiting on it returns at once.
    ShutSocket(*a);
    if (a->db && !a->service)
        NoteLeft(*a);
}

// --- a call behind the server's work for its attachment -------------------------------

// Whether the server is at work for the attachment whose number there is
// id (a request of it running: the next batch of a cursor's rows it
// produces, a statement of another thread), asked on the watch's own
// attachment db: 1 at work, 0 not (or no such attachment), -1 no answer.
int AttachmentAtWork(isc_db_handle db, qint64 id)
{
    static const char sql[] = "select MON$STATE from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?";
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &db, short(sizeof tpb), tpb))
        return -1;
    QByteArray inArea(XSQLDA_LENGTH(1), '\0'), outArea(XSQLDA_LENGTH(1), '\0');
    auto *in = reinterpret_cast<XSQLDA *>(inArea.data());
    auto *out = reinterpret_cast<XSQLDA *>(outArea.data());
    ISC_INT64 number = id;
    short state = 0, stateNull = -1;
    in->version = out->version = SQLDA_VERSION1;
    in->sqln = in->sqld = out->sqln = out->sqld = 1;
    in->sqlvar[0].sqltype = SQL_INT64;
    in->sqlvar[0].sqllen = sizeof number;
    in->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR *>(&number);
    out->sqlvar[0].sqltype = SQL_SHORT + 1;
    out->sqlvar[0].sqllen = sizeof state;
    out->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR *>(&state);
    out->sqlvar[0].sqlind = &stateNull;
    const ISC_STATUS r = isc_dsql_exec_immed2(status, &db, &tr, 0, sql, 3, in, out);
    ISC_STATUS_ARRAY ignored;
    isc_rollback_transaction(ignored, &tr);
    if (r != 0 && r != 100 && status[1] != 0)
        return -1;
    return stateNull == 0 && state == 1 ? 1 : 0;
}

// The server asked, in the background, whether it is at work for the
// attachment (one question at a time for it).
void AskAtWork(const AttachmentPtr &a, qint64 now)
{
    if (a->askingWork.exchange(true))
        return;
    a->workAsked.store(now);
    Spawn([a] {
        ISC_STATUS_ARRAY status;
        isc_db_handle db = 0;
        int atWork = -1;
        if (AttachWatched(a->name, a->dpb, &db, status) == Heard::Answer && db) {
            atWork = AttachmentAtWork(db, a->serverId.load());
            DetachWatched(a->name, &db);
        }
        if (atWork == 1)
            a->atWork.store(NowMs());
        else if (atWork == 0)
            a->notAtWork.store(NowMs());
        a->askingWork.store(false);
    });
}

// Whether a call of the program's own that its server answers at once, on
// an answering server, went unanswered past the limit because the server is
// at work for its attachment (see the header): waited for while the server
// says so, asked about once a limit; given up once the server says it is
// not, or says nothing within a limit of the question.
bool WaitedForWork(const AttachmentPtr &a, const Wait &w, qint64 now)
{
    if (a->serverId.load() <= 0 || a->service)
        return false;
    const qint64 asked = a->workAsked.load();
    const bool saidAtWork = a->atWork.load() >= asked;
    if (asked < w.start || (saidAtWork && now - asked >= LimitMs())) {
        AskAtWork(a, now);
        return true;
    }
    if (saidAtWork)
        return true;
    if (a->notAtWork.load() >= asked)
        return false;
    return now - asked < LimitMs();
}

// A wait of the program's own was given up for its server's silence: the
// server is held silent.
void GivenUpForSilence(const AttachmentPtr &a, qint64 waited)
{
    ++g_waitsWithoutAnswer;
    HoldSilent(a->server, a->name, a->dpb);
    LetGoFor(a, GoneFor::Silence);
    qWarning("a call waited %lld ms for the database server and was given up: %s", waited, a->server->key.c_str());
}

// The waits under way that have waited a moment, each by the rule of its
// kind (see the header).
void Look()
{
    const qint64 now = NowMs();
    const int limit = LimitMs();
    const bool ending = Ends();
    for (const AttachmentPtr &a : handles::Looked()) {
        std::vector<Wait> waits;
        {
            std::lock_guard<std::mutex> lock(handles::Lock());
            waits = a->waits;
        }
        if (waits.empty() || a->letGo.load())
            continue;
        Server &server = *a->server;
        const auto oldest = std::min_element(waits.begin(), waits.end(),
                                             [](const Wait &x, const Wait &y) { return x.start < y.start; });
        // A new attachment beside the program's own wait: once nothing was
        // heard of the server since it began, and again while it waits on
        // an answering server, so that a server gone silent meanwhile is
        // seen.
        if (!oldest->own && now - oldest->start >= MomentMs) {
            const qint64 heard = server.heard.load();
            if (heard < oldest->start || now - heard >= limit / 2) {
                bool recent = false;
                {
                    std::lock_guard<std::mutex> lock(handles::Lock());
                    recent = server.trial && now - server.trial->started < MomentMs;
                }
                if (!recent)
                    TryServer(a->server, a->name, a->dpb);
            }
        }
        for (const Wait &w : waits) {
            const qint64 waited = now - w.start;
            if (waited < MomentMs)
                continue;
            if (w.kind == WaitKind::Attach) {
                // Its own connection heard nothing for its bound (since it
                // began, or since what it heard last): given up, once it has
                // one (its connection attempt has a bound of its own).
                if (!SocketKnown(*a))
                    continue;
                const qint64 received = LastReceivedAt(*a, now);
                const qint64 quietSince = std::max(w.start, received);
                if (now - quietSince < w.bound)
                    continue;
                if (w.own && received >= w.start)
                    server.trialStalled.store(now);
                // Its own connection heard as much as a trial's would: only
                // an answer of the server's counts against silence.
                const bool silent = now - server.heard.load() >= limit;
                if (silent && !w.own)
                    ++g_waitsWithoutAnswer;
                else if (!silent)
                    ++g_deadPaths;
                LetGoFor(a, silent ? GoneFor::Silence : GoneFor::DeadPath);
                qWarning("a new attachment heard nothing for %lld ms and was given up: %s", now - quietSince,
                         server.key.c_str());
                break;
            }
            if (waited < limit)
                continue;
            if (!Answers(server, now)) {
                // Nothing of the server within the limit: given up.
                if (w.own)
                    LetGoFor(a, GoneFor::Silence);
                else
                    GivenUpForSilence(a, waited);
                break;
            }
            if (w.kind == WaitKind::Prompt || w.own) {
                // The server answers, this connection not what it answers at
                // once: but for the server at work for it, its path is dead.
                if (!w.own && !ending && WaitedForWork(a, w, now))
                    continue;
                ++g_deadPaths;
                LetGoFor(a, GoneFor::DeadPath);
                qWarning("a call its database server answers at once went unanswered for %lld ms and was given up: %s",
                         waited, server.key.c_str());
                break;
            }
            if (SocketClosed(*a) || SocketUnacknowledgedMs(*a) >= limit) {
                // The server answers; this connection's path is dead.
                ++g_deadPaths;
                LetGoFor(a, GoneFor::DeadPath);
                qWarning("a connection to the database server whose request went unacknowledged was let go: %s",
                         server.key.c_str());
                break;
            }
            if (ending) {
                LetGoFor(a, GoneFor::Asked);
                qWarning("a call waited %lld ms at the program's end and was given up: %s", waited, server.key.c_str());
                break;
            }
        }
    }
}

// --- a connection found dead ------------------------------------------------------------

// What a wait that began at since heard, its connection found dead (closed,
// reset, its request unacknowledged) with no word of the watch's: a lost
// connection when its server answers (anything since the wait began, a
// trial's answer, or a computer that says nothing serves there); silence
// when nothing of the server is heard until the limit from the wait's start
// has passed. Decided on the waiting thread, within that limit.
Heard Judge(const AttachmentPtr &a, qint64 since)
{
    Server &server = *a->server;
    const qint64 until = since + LimitMs();
    for (;;) {
        if (server.heard.load() >= since)
            return Heard::Lost;
        if (server.down.load())
            return Heard::Silence;
        std::shared_ptr<Trial> trial;
        {
            std::lock_guard<std::mutex> lock(handles::Lock());
            trial = server.trial;
        }
        if (trial && trial->started >= since) {
            const int state = trial->state.load();
            if (state == Trial::Answered || state == Trial::Refused)
                return Heard::Lost;
        }
        const qint64 now = NowMs();
        if (now >= until && !TrialHearing(server, now))
            return Heard::Silence;
        if (!trial || trial->state.load() != Trial::UnderWay || trial->started < since)
            TryServer(a->server, a->name, a->dpb);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// --- questions --------------------------------------------------------------------

// The question to an attachment, in a thread of its own, watched as a call
// answered at once.
std::shared_ptr<Question> Ask(const AttachmentPtr &a)
{
    auto q = std::make_shared<Question>();
    q->started = WaitBegins(*a, WaitKind::Prompt, false, 0);
    ++g_questions;
    Spawn([a, q, db = a->db]() mutable {
        ISC_STATUS_ARRAY status;
        const char items[] = {isc_info_attachment_id, isc_info_end};
        char answer[32];
        const bool alive = !a->letGo.load()
            && library::Info()(status, &db, short(sizeof items), items, short(sizeof answer), answer) == 0;
        WaitEnds(*a, q->started);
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

// Why a connection was found lost (Attachment::lostFor).
enum LostFor { NotLost = 0, LostConnection = 1, DatabaseShut = 2 };

// A call's status: the database shut down by its administrator, in the
// server's own words ("database … shutdown").
ISC_STATUS ShutStatus(ISC_STATUS *status, const std::string &words)
{
    Say(Word::Shutdown);
    static thread_local std::string database;
    database = words;
    SetStatus(status, isc_shutdown);
    status[2] = isc_arg_string;
    status[3] = reinterpret_cast<ISC_STATUS>(database.c_str());
    status[4] = isc_arg_end;
    return status[1];
}

// What a call says of an attachment let go: its server's silence, or a lost
// connection.
ISC_STATUS GoneStatus(Attachment &a, ISC_STATUS *status)
{
    if (a.lostFor.load() == DatabaseShut)
        return ShutStatus(status, a.name);
    if (a.server->down.load())
        return NotAnswering(status, *a.server);
    Say(Word::Lost);
    return Lost(status);
}

// A call whose connection was lost while its server answers (the server
// ended its attachment, or closed or reset its connection; the watch found
// its path dead): a new attachment says why, in the one place that says it
// for every such call, at once or within the limit as every new one. A
// database shut down by its administrator is said as such in the call's
// status (the server's own words), whatever the call itself met ("connection
// shutdown", a connection read or written no more), and every attachment to
// it is made again before the next action (whatever it would wait for
// meanwhile); else the call says the lost connection it met.
ISC_STATUS WhyLost(const AttachmentPtr &a, ISC_STATUS *status, ISC_STATUS result)
{
    a->broken.store(true);
    // From the program's end on nothing more is asked: nobody is told.
    if (Ends()) {
        a->lostFor.store(LostConnection);
        Say(Word::Lost);
        return result;
    }
    ISC_STATUS_ARRAY probe;
    isc_db_handle db = 0;
    const Heard heard = AttachWatched(a->name, a->dpb, &db, probe);
    if (db) {
        DetachWatched(a->name, &db);
        a->lostFor.store(LostConnection);
        Say(Word::Lost);
        return result;
    }
    if (heard != Heard::Answer || probe[1] != isc_shutdown) {
        a->lostFor.store(LostConnection);
        Say(Word::Lost);
        return result;
    }
    for (const AttachmentPtr &other : handles::All())
        if (other->name == a->name) {
            other->broken.store(true);
            other->lostFor.store(DatabaseShut);
        }
    // The server's own words: "database … shutdown".
    return ShutStatus(status, probe[2] == isc_arg_string ? std::string(reinterpret_cast<const char *>(probe[3])) : a->name);
}

// A wait of the program's own ended on a dead connection, with no word of the
// watch's: judged (Judge); silence is said as a wait given up for it.
ISC_STATUS JudgeDead(const AttachmentPtr &a, qint64 since, ISC_STATUS *status, ISC_STATUS result)
{
    if (a->letGo.load()) {
        a->broken.store(true);
        Say(Word::Lost);
        return result;
    }
    // From the program's end on its server is not waited for to judge it.
    if (Ends())
        return WhyLost(a, status, result);
    if (Judge(a, since) != Heard::Silence)
        return WhyLost(a, status, result);
    if (!a->letGo.load())
        GivenUpForSilence(a, NowMs() - since);
    g_waitedInThisAction.store(true);
    // What the client library said of the connection stays.
    Say(Word::DidNotAnswer);
    return result;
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
    switch (GoneFor(a->goneFor.load())) {
    case GoneFor::Silence:
        // This call waited the limit with it.
        g_waitedInThisAction.store(true);
        return DidNotAnswer(status, *a->server);
    case GoneFor::Nothing:
        // Its connection was found dead by the client library itself.
        return JudgeDead(a, q->started, status, Lost(status));
    case GoneFor::DeadPath:
        return WhyLost(a, status, Lost(status));
    default:
        return GoneStatus(*a, status);
    }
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

void NoteAttach()
{
    if (!t_own)
        ++g_attaches;
}

int ConnectMs()
{
    return t_own ? std::min(LimitMs(), kTrialConnectMs) : LimitMs();
}

ISC_STATUS Ok(ISC_STATUS *status)
{
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    return 0;
}

ISC_STATUS NotAnswering(ISC_STATUS *status, const Server &server)
{
    Say(g_waitedInThisAction.load() ? Word::DidNotAnswer : Word::NotAnswering);
    return Unreached(status, server);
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

Call::Call(AttachmentPtr attachment, ISC_STATUS *status, WaitKind kind, bool release)
    : m_a(std::move(attachment)), m_status(status), m_words(t_words)
{
    // A new call: what was said of the thread's last one is done with (a
    // free that follows a failed call leaves its word for its message).
    if (!release && t_callsUnderWay == 0)
        t_word = Word::None;
    if (!m_a)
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
    if (t_own) {
        // The watch's own: never held nor refused, given up at the limit.
        if (a.letGo.load()) {
            m_verdict = release ? Ok(status) : GoneStatus(a, status);
            return;
        }
        m_started = WaitBegins(a, WaitKind::Prompt, true, 0);
        return;
    }
    ++g_calls;
    if (const int lost = a.lostFor.load()) {
        // Found lost already, and said why: answered so at once (a window's
        // end after a server's restart reads on it no more); what a release
        // frees went with the connection.
        if (release) {
            m_verdict = Ok(status);
        } else if (lost == DatabaseShut) {
            m_verdict = ShutStatus(status, a.name);
        } else {
            Say(Word::Lost);
            m_verdict = Lost(status);
        }
        return;
    }
    if (a.letGo.load()) {
        m_verdict = release ? Ok(status) : GoneStatus(a, status);
        return;
    }
    if (a.server->down.load()) {
        TryServer(a.server, a.name, a.dpb);
        m_verdict = NotAnswering(status, *a.server);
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
    m_started = WaitBegins(a, kind, false, 0);
}

Call::~Call()
{
    if (m_started)
        WaitEnds(*m_a, m_started);
    if (m_counted)
        --t_callsUnderWay;
}

ISC_STATUS Call::Done(ISC_STATUS result)
{
    if (!m_a)
        return result;
    const qint64 began = m_started;
    if (m_started) {
        WaitEnds(*m_a, m_started);
        m_started = 0;
    }
    if (result == 0 || !NetworkFault(m_status)) {
        // What the watch said in the server's place is no answer of it, nor
        // what the client library answered itself.
        if (!Said() && !m_a->letGo.load())
            NoteReceived(*m_a, began);
        return result;
    }
    if (t_own) {
        m_a->broken.store(true);
        return result;
    }
    switch (GoneFor(m_a->goneFor.load())) {
    case GoneFor::Silence:
        // Given up while it waited: its server answered nothing within the
        // limit. What the client library said of the connection stays.
        m_a->broken.store(true);
        g_waitedInThisAction.store(true);
        Say(Word::DidNotAnswer);
        return result;
    case GoneFor::Nothing:
        if (m_status[1] == isc_att_shutdown) {
            // The server answered by ending the attachment.
            NoteAnswer(*m_a);
            return WhyLost(m_a, m_status, result);
        }
        // Found dead by the client library itself: judged.
        return JudgeDead(m_a, began, m_status, result);
    case GoneFor::DeadPath:
        return WhyLost(m_a, m_status, result);
    default:
        m_a->broken.store(true);
        Say(Word::Lost);
        return result;
    }
}

bool Call::Said() const
{
    return t_words != m_words;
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
    // it again (nor for a trial under way) until one tried in the
    // background has its answer.
    TryServer(server, name, dpb);
    NotAnswering(status, *server);
    return true;
}

Attaching::Attaching(const std::string &serverKey, const std::string &name, const std::string &dpb, int connectMs)
    : m_a(std::make_shared<Attachment>())
{
    m_a->name = name;
    m_a->dpb = dpb;
    m_a->server = handles::ServerNamed(serverKey);
    connecting::State &state = connecting::Current();
    state = connecting::State{};
    state.until = NowMs() + (connectMs > 0 ? connectMs : 1);
    state.record = m_a;
    // A new attachment: what was said of the thread's last call is done with.
    t_word = Word::None;
    handles::AddPending(m_a);
    m_started = WaitBegins(*m_a, WaitKind::Attach, t_own, LimitMs());
}

Attaching::~Attaching()
{
    WaitEnds(*m_a, m_started);
    handles::ForgetPending(m_a);
    connecting::Current() = connecting::State{};
    if (!m_a->db)
        // Not made: its connection's duplicate goes with it.
        handles::ReleaseSocket(*m_a);
}

Heard Attaching::Ended(ISC_STATUS result, ISC_STATUS *status)
{
    const connecting::State &state = connecting::Current();
    const qint64 ms = NowMs() - m_started;
    if (result == 0)
        return Heard::Answer;
    const bool waitedTheLimit = ms >= LimitMs() - 500;
    Heard heard = Heard::Answer;
    switch (GoneFor(m_a->goneFor.load())) {
    case GoneFor::Silence:
        heard = Heard::Silence;
        break;
    case GoneFor::DeadPath:
        heard = Heard::Lost;
        break;
    default:
        if (state.connected < 0) {
            switch (state.connectError) {
            case ETIMEDOUT:
            case EHOSTUNREACH:
            case ENETUNREACH:
            case EHOSTDOWN:
            case ENETDOWN:
                heard = Heard::Silence;
                break;
            case 0:
                // No attempt was made: its name's look-up had no answer
                // (silence), or the name names nothing.
                heard = state.lookupError == EAI_AGAIN || (state.lookupError == 0 && waitedTheLimit) ? Heard::Silence
                                                                                                     : Heard::NotTaken;
                break;
            default:
                heard = Heard::NotTaken;   // refused: nothing serves there
                break;
            }
        } else if (!NetworkFault(status) || status[1] == isc_shutdown) {
            // What came back over the connection is the server's, but for its end.
            heard = Heard::Answer;
        } else {
            heard = waitedTheLimit ? Heard::Silence : Heard::NotTaken;
        }
        break;
    }
    // The status stays the client library's; the watch's word says what it heard.
    if (heard == Heard::Silence)
        Say(waitedTheLimit && !t_own ? Word::DidNotAnswer : Word::NotAnswering);
    else if (heard == Heard::NotTaken)
        Say(Word::NotTaken);
    else if (heard == Heard::Lost)
        Say(Word::Lost);
    if (heard == Heard::Silence && waitedTheLimit && !t_own)
        g_waitedInThisAction.store(true);
    return heard;
}

void AttachFailed(const Attaching &attaching, Heard heard, const ISC_STATUS *status)
{
    const AttachmentPtr &a = attaching.Record();
    if (heard == Heard::Answer && status[1] == isc_shutdown) {
        // The database shut down by its administrator: every attachment to
        // it was ended there (one whose end the server has not said yet is
        // not waited on), and is made again before the next action.
        for (const AttachmentPtr &other : handles::All())
            if (other->name == a->name && !other->own)
                other->broken.store(true);
    }
    if (t_own)
        return;
    if (heard == Heard::Silence)
        HoldSilent(a->server, a->name, a->dpb);
    else if (heard == Heard::Answer)
        NoteAnswer(*a->server);
}

namespace {
void Made(const Attaching &attaching, Handle handle, bool service)
{
    const AttachmentPtr &a = attaching.Record();
    a->db = handle;
    a->service = service;
    a->own = t_own;
    if (!t_own) {
        NoteAnswer(*a);
        a->server->down.store(0);
    } else {
        a->lastAnswer.store(NowMs());
    }
    if (service) {
        handles::AddService(handle, a);
        return;
    }
    handles::AddAttachment(a);
    if (t_own)
        return;
    // What was let go of on this database (by an earlier run too) goes now
    // that its server answers.
    bool left = false;
    {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        const auto it = g_left.find(a->name);
        if (it != g_left.end() && !it->second.marks.empty()) {
            left = true;
            if (it->second.dpb.empty())
                it->second.dpb = a->dpb;
        }
    }
    if (left)
        EndLeftSoon(a->name);
}
} // namespace

void Attached(const Attaching &attaching, Handle db)
{
    Made(attaching, db, false);
}

void ServiceAttached(const Attaching &attaching, Handle svc)
{
    Made(attaching, svc, true);
}

void LetGo(const AttachmentPtr &a, GoneFor why)
{
    LetGoFor(a, why);
}

void DetachLater(Handle db, bool service)
{
    Spawn([db, service]() mutable {
        ISC_STATUS_ARRAY status;
        if (service) {
            if (const library::ServiceDetachFn detach = library::ServiceDetach())
                detach(status, &db);
        } else if (const library::DetachFn detach = library::Detach()) {
            detach(status, &db);
        }
    });
}

} // namespace rule

namespace {

// Ends on the server the attachments left on the database name, on an
// attachment of the watch's own, once its server answers.
void EndLeftSoon(const std::string &name)
{
    std::string dpb;
    {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        const auto it = g_left.find(name);
        // (At the program's end it is recorded for the next start instead.)
        if (it == g_left.end() || it->second.marks.empty() || it->second.ending || Ends())
            return;
        it->second.ending = true;
        dpb = it->second.dpb;
    }
    Spawn([name, dpb] {
        ISC_STATUS_ARRAY status;
        isc_db_handle db = 0;
        if (AttachWatched(name, dpb, &db, status) == Heard::Answer && db) {
            EndLeftOnServer(db);
            DetachWatched(name, &db);
        }
        std::lock_guard<std::mutex> lock(g_leftMutex);
        const auto it = g_left.find(name);
        if (it != g_left.end())
            it->second.ending = false;
    });
}

} // namespace

// --- the public side -------------------------------------------------------------------

void ActionBegins()
{
    g_waitedInThisAction.store(false);
    t_word = Word::None;
}

Word TakeWord()
{
    return std::exchange(t_word, Word::None);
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
        // (nor a trial under way waited for) until the server answers a new
        // one.
        TryServer(a->server, a->name, a->dpb);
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

std::vector<Left> AllLeftOnServer()
{
    std::vector<Left> all;
    std::lock_guard<std::mutex> lock(g_leftMutex);
    for (const auto &[name, left] : g_left)
        for (const Mark &mark : left.marks)
            all.push_back({QString::fromStdString(name), mark});
    return all;
}

void NoteLeftEarlier(const std::vector<Left> &earlier)
{
    {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        for (const Left &l : earlier) {
            if (!l.mark.known() || l.database.isEmpty())
                continue;
            const std::string name = l.database.toStdString();
            LeftOn &left = g_left[name];
            left.server = rule::ServerOf(name);
            if (std::find(left.marks.begin(), left.marks.end(), l.mark) == left.marks.end())
                left.marks.push_back(l.mark);
        }
    }
    LeftChanged();
}

void OnLeftChanged(std::function<void()> changed)
{
    std::lock_guard<std::mutex> lock(g_leftChangedMutex);
    g_leftChanged = std::move(changed);
}

std::vector<qint64> LeftOnServer(const QString &databaseName)
{
    std::vector<qint64> ids;
    std::lock_guard<std::mutex> lock(g_leftMutex);
    const auto it = g_left.find(databaseName.toStdString());
    if (it != g_left.end())
        for (const Mark &mark : it->second.marks)
            ids.push_back(mark.id);
    return ids;
}

bool EndLeftOnServer(isc_db_handle db, QString *failure)
{
    const AttachmentPtr a = handles::OfDb(db);
    if (!a)
        return true;
    std::vector<Mark> marks;
    {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        const auto it = g_left.find(a->name);
        if (it == g_left.end() || it->second.marks.empty())
            return true;
        marks = it->second.marks;
    }
    // Each by its whole mark: never one of another program that took its
    // number (a database restored since starts the numbers anew, and
    // another computer's process may bear the same number).
    ISC_STATUS_ARRAY status;
    if (!mark::End(db, marks, status)) {
        if (failure)
            *failure = FirebirdStatusMessage(status);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        const auto it = g_left.find(a->name);
        if (it != g_left.end()) {
            auto &left = it->second.marks;
            left.erase(std::remove_if(left.begin(), left.end(),
                                      [&](const Mark &m) { return std::find(marks.begin(), marks.end(), m) != marks.end(); }),
                       left.end());
        }
    }
    LeftChanged();
    g_endedOnServer += marks.size();
    return true;
}

void EndBegins()
{
    g_ending.store(true);
}

EndScope::EndScope()
{
    ++g_endScopes;
}

EndScope::~EndScope()
{
    --g_endScopes;
}

bool Ending(int ms)
{
    g_ending.store(true);
    const qint64 begin = NowMs();
    std::vector<AttachmentPtr> all;
    for (const AttachmentPtr &a : handles::All())
        if (!a->letGo.load() && !a->own)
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
    return {g_questions.load(),   g_waitsWithoutAnswer.load(), g_letGo.load(), g_deadPaths.load(),
            g_trials.load(),      g_attempts.load(),           g_answers.load(), g_connections.load(),
            g_calls.load(),       g_endedOnServer.load(),      g_attaches.load()};
}

} // namespace dbwatch
