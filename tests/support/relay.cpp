#include "support/relay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What one direction of a connection keeps at most before it stops reading
// from its source (the source's own buffers then fill, as on a slow link).
constexpr std::int64_t kQueueLimit = 16 * 1024 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;

// A piece read from one end, to be written to the other at due; an end
// marker closes the connection once everything before it has gone on.
struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    bool end = false;
    bool kept = false;                // read once its connection was held after the first answer
};

struct Direction {
    std::deque<Chunk> queue;
    std::size_t written = 0;          // of the first chunk
    std::int64_t queuedBytes = 0;
    bool ended = false;               // its source closed: nothing more is read
    bool blocked = false;             // its target took no more: waits for POLLOUT

    // Only the first chunk is ever written: one read later never overtakes
    // one read earlier, whatever their due times.
    void push(Clock::time_point due, std::vector<char> bytes, bool end, bool kept)
    {
        queuedBytes += std::int64_t(bytes.size());
        queue.push_back(Chunk{due, std::move(bytes), end, kept});
    }
};

// Where a connection holdAfterFirstAnswer() applies to is in its first
// exchange.
enum class FirstExchange {
    Off,                              // not held after it (accepted before, or released)
    Unasked,                          // nothing from the program yet
    Asked,                            // the program's first data read: its answer is awaited
    Answered,                         // the server's answer read: the program's next send holds it
    Held,                             // what is read either way from now on is kept
};

struct Connection {
    int client = -1;
    int server = -1;
    bool connecting = false;          // the connection to the server is being made
    bool closed = false;
    bool held = false;                // holdOpen(): this one passes nothing on
    int delay = -1;                   // slowOpen(): its own delay each way (-1: the relay's)
    FirstExchange first = FirstExchange::Off;
    Direction up;                     // the program's side toward the server
    Direction down;                   // the server's side toward the program

    // Whether what is read now from the program's side (fromProgram) or
    // the server's is kept by the hold after the first answer.
    bool keeps(bool fromProgram) const
    {
        return first == FirstExchange::Held || (fromProgram && first == FirstExchange::Answered);
    }
    // The first exchange moved on by something read (data or an end).
    void advance(bool fromProgram)
    {
        if (fromProgram && first == FirstExchange::Unasked)
            first = FirstExchange::Asked;
        else if (fromProgram && first == FirstExchange::Answered)
            first = FirstExchange::Held;
        else if (!fromProgram && first == FirstExchange::Asked)
            first = FirstExchange::Answered;
    }
    // Whether d waits for release() before anything more of it goes on.
    bool waits(const Direction &d) const
    {
        return first == FirstExchange::Held && !d.queue.empty() && d.queue.front().kept;
    }
};

void setNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes fd; with reset, at once with a reset (no orderly close).
void closeSocket(int &fd, bool reset)
{
    if (fd < 0)
        return;
    if (reset) {
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd);
    fd = -1;
}

void closeConnection(Connection &c, bool reset)
{
    closeSocket(c.client, reset);
    closeSocket(c.server, reset);
    c.closed = true;
}

} // namespace

struct Relay::State {
    std::mutex mutex;
    std::condition_variable changed;
    int listener = -1;
    int wake = -1;                    // an eventfd: a control call for the loop
    int target = 0;
    int delayUp = 0;
    int delayDown = 0;
    bool held = false;
    bool answersHeld = false;         // holdAnswers(): nothing passed toward the program
    bool firstAnswerHeld = false;     // holdAfterFirstAnswer(): so are connections accepted from now on
    bool stop = false;
    int cutsAsked = 0;
    int cutsDone = 0;
    int chunks = 0;
    std::int64_t bytes = 0;
    int accepted = 0;
    std::vector<std::unique_ptr<Connection>> connections;

    void wakeLoop() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Starts the connection to the server; false when it failed at once.
    bool connectServer(Connection &c) const
    {
        c.server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.server < 0)
            return false;
        setNoDelay(c.server);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(target));
        if (::connect(c.server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return true;
        if (errno == EINPROGRESS) {
            c.connecting = true;
            return true;
        }
        return false;
    }

    // Writes what is due of d to fd, up to its first kept chunk where keep.
    // False when the connection is to close (an end marker reached, or the
    // target gone).
    static bool flush(Direction &d, int fd, Clock::time_point now, bool keep)
    {
        while (!d.queue.empty() && !d.blocked && d.queue.front().due <= now) {
            Chunk &c = d.queue.front();
            if (keep && c.kept)
                break;
            if (c.end)
                return false;
            const ssize_t n = ::send(fd, c.bytes.data() + d.written, c.bytes.size() - d.written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    d.blocked = true;
                    break;
                }
                if (errno == EINTR)
                    continue;
                return false;
            }
            d.written += std::size_t(n);
            if (d.written == c.bytes.size()) {
                d.queuedBytes -= std::int64_t(c.bytes.size());
                d.written = 0;
                d.queue.pop_front();
            }
        }
        return true;
    }

    // Reads what fd has into d (delay ms from now; kept: a chunk the hold
    // after the first answer keeps). False when nothing was there to read;
    // true when data was queued, or an end marker once the source closed.
    bool read(Direction &d, int fd, int delayMs, Clock::time_point now, bool counted, bool kept)
    {
        std::vector<char> buffer(kReadSize);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        const Clock::time_point due = now + std::chrono::milliseconds(delayMs);
        if (n <= 0) {
            d.push(due, {}, true, kept);
            d.ended = true;
            return true;
        }
        buffer.resize(std::size_t(n));
        d.push(due, std::move(buffer), false, kept);
        if (counted) {
            ++chunks;
            bytes += n;
        }
        return true;
    }

    // Accepts the connections waiting on the listener.
    void acceptWaiting()
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            setNoDelay(fd);
            auto c = std::make_unique<Connection>();
            c->client = fd;
            if (firstAnswerHeld)
                c->first = FirstExchange::Unasked;
            connections.push_back(std::move(c));
            ++accepted;
        }
    }

    void forward(Clock::time_point now)
    {
        if (held)
            return;
        for (auto &cp : connections) {
            Connection &c = *cp;
            if (c.closed || c.held)
                continue;
            if (c.server < 0 && !connectServer(c)) {
                closeConnection(c, false);
                continue;
            }
            const bool keep = c.first == FirstExchange::Held;
            if ((!c.connecting && !flush(c.up, c.server, now, keep))
                || (!answersHeld && !flush(c.down, c.client, now, keep)))
                closeConnection(c, false);
        }
    }

    // The earliest time something waits for; max() when nothing does.
    Clock::time_point nextDue() const
    {
        Clock::time_point next = Clock::time_point::max();
        if (held)
            return next;
        for (const auto &cp : connections) {
            const Connection &c = *cp;
            if (c.held)
                continue;
            if (!c.up.queue.empty() && !c.up.blocked && !c.connecting && !c.waits(c.up))
                next = std::min(next, c.up.queue.front().due);
            if (!c.down.queue.empty() && !c.down.blocked && !answersHeld && !c.waits(c.down))
                next = std::min(next, c.down.queue.front().due);
        }
        return next;
    }
};

Relay::Relay(int targetPort) : m_state(std::make_unique<State>())
{
    m_state->target = targetPort;
    start(-1, m_address);
}

Relay::Relay(int targetPort, int netNamespace, const QString &address)
    : m_address(address), m_state(std::make_unique<State>())
{
    m_state->target = targetPort;
    start(netNamespace, address);
}

namespace {
// A socket of the network namespace ns (-1: this thread's own): the thread
// enters it for the socket's making alone. -1 when it cannot be made.
int SocketIn(int ns)
{
    if (ns < 0)
        return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return -1;
    int fd = -1;
    if (::setns(ns, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::setns(own, CLONE_NEWNET) != 0) {
            // Never left in the other namespace.
            std::fprintf(stderr, "relay: cannot return to its own network namespace\n");
            std::abort();
        }
    }
    ::close(own);
    return fd;
}
} // namespace

void Relay::start(int netNamespace, const QString &address)
{
    State &s = *m_state;
    s.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.listener = SocketIn(netNamespace);
    if (s.wake < 0 || s.listener < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1)
        return;
    socklen_t len = sizeof a;
    if (::bind(s.listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s.listener, 64) != 0
        || ::getsockname(s.listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

Relay::~Relay()
{
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
        m_state->wakeLoop();
    }
    if (m_thread.joinable())
        m_thread.join();
    for (auto &c : m_state->connections)
        closeConnection(*c, true);
    ::close(m_state->listener);
    ::close(m_state->wake);
}

QString Relay::host() const
{
    return QStringLiteral("%1/%2").arg(m_address).arg(m_port);
}

void Relay::setDelay(int toServerMs, int toClientMs)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->delayUp = std::max(0, toServerMs);
    m_state->delayDown = std::max(0, toClientMs);
}

void Relay::hold()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->held = true;
}

void Relay::holdOpen()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    for (auto &c : m_state->connections)
        c->held = true;
}

void Relay::slowOpen(int eachWayMs)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    for (auto &c : m_state->connections)
        c->delay = std::max(0, eachWayMs);
}

void Relay::holdAnswers()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->answersHeld = true;
}

void Relay::holdAfterFirstAnswer()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    // A connection the kernel made before now is one open now, whether or
    // not the loop took it yet.
    m_state->acceptWaiting();
    m_state->firstAnswerHeld = true;
    m_state->wakeLoop();
}

void Relay::release()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->held = false;
    m_state->answersHeld = false;
    m_state->firstAnswerHeld = false;
    for (auto &c : m_state->connections) {
        c->held = false;
        c->first = FirstExchange::Off;
    }
    m_state->wakeLoop();
}

bool Relay::held() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->held || m_state->answersHeld || m_state->firstAnswerHeld
        || std::any_of(m_state->connections.begin(), m_state->connections.end(),
                       [](const std::unique_ptr<Connection> &c) { return c->held; });
}

void Relay::cut()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_thread.joinable())
        return;
    const int asked = ++m_state->cutsAsked;
    m_state->wakeLoop();
    m_state->changed.wait(lock, [&] { return m_state->cutsDone >= asked || m_state->stop; });
}

int Relay::chunksToServer() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->chunks;
}

std::int64_t Relay::bytesToServer() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->bytes;
}

int Relay::accepted() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->accepted;
}

int Relay::open() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->connections.size());
}

void Relay::resetCounters()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->chunks = 0;
    m_state->bytes = 0;
    m_state->accepted = 0;
}

void Relay::run()
{
    State &s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    std::vector<pollfd> fds;
    // Which connection and which end each entry after the first two is.
    std::vector<std::pair<Connection *, bool>> owners;
    while (!s.stop) {
        if (s.cutsDone != s.cutsAsked) {
            for (auto &c : s.connections)
                closeConnection(*c, true);
            s.cutsDone = s.cutsAsked;
            s.changed.notify_all();
        }
        s.forward(Clock::now());
        s.connections.erase(std::remove_if(s.connections.begin(), s.connections.end(),
                                           [](const std::unique_ptr<Connection> &c) { return c->closed; }),
                            s.connections.end());

        fds.assign({pollfd{s.wake, POLLIN, 0}, pollfd{s.listener, POLLIN, 0}});
        owners.clear();
        for (auto &cp : s.connections) {
            Connection &c = *cp;
            short client = 0;
            if (!c.up.ended && c.up.queuedBytes < kQueueLimit)
                client |= POLLIN;
            if (c.down.blocked)
                client |= POLLOUT;
            // An end that has nothing to say and nothing to take is not
            // watched: a closed peer would wake the loop again and again.
            if (client) {
                fds.push_back(pollfd{c.client, client, 0});
                owners.emplace_back(&c, true);
            }
            if (c.server >= 0) {
                short server = 0;
                if (c.connecting || c.up.blocked)
                    server |= POLLOUT;
                if (!c.connecting && !c.down.ended && c.down.queuedBytes < kQueueLimit)
                    server |= POLLIN;
                if (server) {
                    fds.push_back(pollfd{c.server, server, 0});
                    owners.emplace_back(&c, false);
                }
            }
        }
        const Clock::time_point next = s.nextDue();
        timespec wait{};
        timespec *timeout = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::max(Clock::duration::zero(), next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 1;
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
            timeout = &wait;
        }
        lock.unlock();
        const int ready = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
        lock.lock();
        if (ready <= 0 || s.stop)
            continue;
        const Clock::time_point now = Clock::now();
        if (fds[0].revents) {
            std::uint64_t n;
            [[maybe_unused]] const ssize_t r = ::read(s.wake, &n, sizeof n);
        }
        if (fds[1].revents & POLLIN)
            s.acceptWaiting();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const short ev = fds[i].revents;
            Connection &c = *owners[i - 2].first;
            const bool isClient = owners[i - 2].second;
            if (!ev || c.closed)
                continue;
            if (isClient) {
                if (ev & POLLOUT)
                    c.down.blocked = false;
                if ((ev & (POLLIN | POLLHUP | POLLERR)) && !c.up.ended) {
                    if (s.read(c.up, c.client, c.delay >= 0 ? c.delay : s.delayUp, now, true, c.keeps(true)))
                        c.advance(true);
                }
                else if ((ev & (POLLHUP | POLLERR)) && c.down.blocked)
                    closeConnection(c, false);
                continue;
            }
            if (c.connecting) {
                int error = 0;
                socklen_t len = sizeof error;
                if (::getsockopt(c.server, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                    closeConnection(c, false);
                    continue;
                }
                c.connecting = false;
                continue;
            }
            if (ev & POLLOUT)
                c.up.blocked = false;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && !c.down.ended) {
                if (s.read(c.down, c.server, c.delay >= 0 ? c.delay : s.delayDown, now, false, c.keeps(false)))
                    c.advance(false);
            }
            else if ((ev & (POLLHUP | POLLERR)) && c.up.blocked)
                closeConnection(c, false);
        }
    }
    for (auto &c : s.connections)
        closeConnection(*c, true);
    s.connections.clear();
    s.changed.notify_all();
}
