// The relay the server tests put between the program and a Firebird server
// of their own (support/relay.h), tested in front of an echo server: the
// delay each way, the order of the data, a held link, and the ends of a
// connection closed through it; and in front of a server the test speaks
// for, the hold after a connection's first exchange.
#include "support/relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Limits far above what any step takes on a busy machine: they only keep a
// broken relay from hanging the test.
constexpr int kLimitMs = 20000;

// A socket listening on a free port of 127.0.0.1; *port stays 0 when it
// could not listen.
int LoopbackListener(int *port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listener, 16) == 0
        && ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        *port = ntohs(a.sin_port);
    return listener;
}

// A server on 127.0.0.1 that sends back each connection's bytes as they come;
// a '!' closes the connection (what came before it is sent back first).
class EchoServer {
public:
    EchoServer()
    {
        m_listener = LoopbackListener(&m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }
    int received() const { return m_received; }

private:
    void run()
    {
        std::vector<int> open;
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (int fd : open)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                open.push_back(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
                ++m_accepted;
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                const std::string got(buffer, std::size_t(std::max<ssize_t>(n, 0)));
                m_received += int(got.size());
                const std::size_t bang = got.find('!');
                const std::string back = got.substr(0, bang);
                if (!back.empty())
                    ::send(fds[i].fd, back.data(), back.size(), MSG_NOSIGNAL);
                if (n <= 0 || bang != std::string::npos) {
                    ::close(fds[i].fd);
                    std::erase(open, fds[i].fd);
                }
            }
        }
        for (int fd : open)
            ::close(fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

// A client connection to 127.0.0.1:port, closed with the object.
struct Client {
    // An end a listener took (-1: none), read and written as a client's.
    struct Taken {};
    Client(Taken, int taken) : fd(taken), connected(taken >= 0) {}
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    explicit Client(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd); }
    void send(const std::string &text) const { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
    // What arrives within limitMs, until count bytes have come or the
    // connection ended (ended then tells it).
    std::string read(std::size_t count, int limitMs = kLimitMs)
    {
        std::string got;
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (got.size() < count && !ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0)
                ended = true;
            else
                got.append(buffer, std::size_t(n));
        }
        return got;
    }
    // Whether the connection ends (an orderly close or a reset) within the limit.
    bool endsWithin(int limitMs = kLimitMs)
    {
        read(std::size_t(-1), limitMs);
        return ended;
    }
    std::string roundTrip(const std::string &text)
    {
        send(text);
        return read(text.size());
    }

    int fd = -1;
    bool connected = false;
    bool ended = false;
};

// A server on 127.0.0.1 that says nothing of its own: the test takes each
// connection and speaks for it.
class Target {
public:
    Target() { m_listener = LoopbackListener(&m_port); }
    ~Target() { ::close(m_listener); }
    int port() const { return m_port; }
    // The server's end of the next connection, as it comes within the limit.
    Client take() const
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kLimitMs) != 1)
            return Client(Client::Taken{}, -1);
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return Client(Client::Taken{}, fd);
    }

private:
    int m_listener = -1;
    int m_port = 0;
};

// Waits for what the relay's thread does, as long as the limit.
bool eventually(const std::function<bool()> &done)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kLimitMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

TEST(Relay, DelaysEachWayKeepsTheOrderAndCountsTheProgramsReads)
{
    EchoServer echo;
    Relay relay(echo.port());
    ASSERT_NE(relay.port(), 0);
    EXPECT_EQ(relay.host(), QStringLiteral("127.0.0.1/%1").arg(relay.port()));
    Client c(relay.port());
    ASSERT_TRUE(c.connected);
    ASSERT_EQ(c.roundTrip("warm"), "warm");

    // A round trip waits for both delays at least.
    relay.setDelay(40, 70);
    relay.resetCounters();
    Clock::time_point t = Clock::now();
    EXPECT_EQ(c.roundTrip("a"), "a");
    EXPECT_GE(msSince(t), 110.0);
    t = Clock::now();
    EXPECT_EQ(c.roundTrip("b"), "b");
    EXPECT_GE(msSince(t), 110.0);
    // Each question is one read of the program's side.
    EXPECT_EQ(relay.chunksToServer(), 2);
    EXPECT_EQ(relay.bytesToServer(), 2);
    EXPECT_EQ(relay.accepted(), 0);

    // What is read after the delay was made shorter does not overtake what
    // is still waiting under the longer one.
    relay.setDelay(300, 0);
    c.send("1");
    ASSERT_TRUE(eventually([&] { return relay.bytesToServer() == 3; }));
    relay.setDelay(0, 0);
    c.send("2");
    c.send("3");
    EXPECT_EQ(c.read(3), "123");
    EXPECT_FALSE(c.ended);

    // A new connection is counted.
    Client second(relay.port());
    ASSERT_TRUE(second.connected);
    EXPECT_EQ(second.roundTrip("z"), "z");
    EXPECT_EQ(relay.accepted(), 1);
}

TEST(Relay, HoldKeepsEverythingUntilReleaseAndThenPassesItOnInOrder)
{
    EchoServer echo;
    Relay relay(echo.port());
    Client before(relay.port());
    ASSERT_EQ(before.roundTrip("0"), "0");
    ASSERT_TRUE(eventually([&] { return echo.accepted() == 1; }));

    relay.hold();
    EXPECT_TRUE(relay.held());
    before.send("1");
    before.send("2");
    // Accepted while held, and held too: not refused, not passed on.
    Client during(relay.port());
    ASSERT_TRUE(during.connected);
    during.send("3");
    ASSERT_TRUE(eventually([&] { return relay.bytesToServer() == 4 && relay.accepted() == 2; }));
    EXPECT_EQ(before.read(1, 300), "");
    EXPECT_EQ(during.read(1, 300), "");
    EXPECT_FALSE(before.ended || during.ended);
    EXPECT_EQ(echo.received(), 1);
    EXPECT_EQ(echo.accepted(), 1);
    EXPECT_EQ(relay.open(), 2);

    relay.release();
    EXPECT_FALSE(relay.held());
    EXPECT_EQ(before.read(2), "12");
    EXPECT_EQ(during.read(1), "3");
    EXPECT_EQ(echo.accepted(), 2);
    EXPECT_EQ(before.roundTrip("4"), "4");
}

// A new connection passes its first question and the whole of its answer
// (Firebird's connect and accept), then nothing either way, not even an
// end, until release; one open before passes on as before, and so does one
// opened after release.
TEST(Relay, HoldAfterFirstAnswerPassesTheFirstExchangeThenHoldsBothWays)
{
    Target target;
    Relay relay(target.port());
    ASSERT_NE(relay.port(), 0);
    Client before(relay.port());
    Client beforeServer = target.take();
    ASSERT_TRUE(beforeServer.connected);

    relay.holdAfterFirstAnswer();
    EXPECT_TRUE(relay.held());
    // The first exchange, its answer in two pieces before the program
    // sends again; then the program's next question, taken (acknowledged)
    // and not passed on.
    const auto firstExchange = [&](Client &c, Client &server, std::int64_t sentBefore) {
        c.send("connect");
        EXPECT_EQ(server.read(7), "connect");
        server.send("acc");
        EXPECT_EQ(c.read(3), "acc");
        server.send("ept");
        EXPECT_EQ(c.read(3), "ept");
        c.send("attach");
        c.send("!");
        ASSERT_TRUE(eventually([&] { return relay.bytesToServer() == sentBefore + 14; }));
    };
    Client c(relay.port());
    Client server = target.take();
    ASSERT_TRUE(server.connected);
    Client quiet(relay.port());
    Client quietServer = target.take();
    ASSERT_TRUE(quietServer.connected);
    relay.resetCounters();
    firstExchange(c, server, 0);
    firstExchange(quiet, quietServer, 14);
    // Nothing passes back either: the server's later words and its end,
    // or its end alone.
    server.send("late");
    ASSERT_EQ(::shutdown(server.fd, SHUT_WR), 0);
    ASSERT_EQ(::shutdown(quietServer.fd, SHUT_WR), 0);
    EXPECT_EQ(server.read(1, 300), "");
    EXPECT_EQ(quietServer.read(1, 300), "");
    EXPECT_EQ(c.read(1, 300), "");
    EXPECT_FALSE(quiet.endsWithin(300));
    EXPECT_FALSE(c.ended || server.ended || quietServer.ended);
    EXPECT_EQ(relay.open(), 3);

    // The connection open before: a second question after its answer passes.
    for (const char *question : {"1", "2"}) {
        before.send(question);
        EXPECT_EQ(beforeServer.read(1), question);
        beforeServer.send("a");
        EXPECT_EQ(before.read(1), "a");
    }

    // What was kept passes on in order, the server's end last.
    relay.release();
    EXPECT_FALSE(relay.held());
    EXPECT_EQ(server.read(7), "attach!");
    EXPECT_EQ(quietServer.read(7), "attach!");
    EXPECT_EQ(c.read(std::size_t(-1)), "late");
    EXPECT_TRUE(c.ended);
    EXPECT_TRUE(quiet.endsWithin());

    // A connection opened after release is not held after its first answer.
    Client after(relay.port());
    Client afterServer = target.take();
    ASSERT_TRUE(afterServer.connected);
    for (const char *question : {"1", "2"}) {
        after.send(question);
        EXPECT_EQ(afterServer.read(1), question);
        afterServer.send("a");
        EXPECT_EQ(after.read(1), "a");
    }
}

// However a connection ends behind the relay, the program's end is closed
// too, and the relay goes on taking connections.
TEST(Relay, AConnectionEndedBehindItEndsAtTheProgramsSide)
{
    struct Case {
        const char *what;
        int delayMs;
        std::function<void(Relay &, Client &)> end;
        const char *echoedFirst;   // what comes back before the end
    };
    const std::vector<Case> cases = {
        {"the server closes it", 0, [](Relay &, Client &c) { c.send("ab!"); }, "ab"},
        {"the server closes it, over a slow link", 80, [](Relay &, Client &c) { c.send("cd!"); }, "cd"},
        {"the server closes it while the link is held", 0,
         [](Relay &r, Client &c) {
             r.hold();
             c.send("ef!");
             ASSERT_TRUE(eventually([&] { return r.bytesToServer() == 3; }));
             EXPECT_FALSE(c.endsWithin(300));
             r.release();
         },
         "ef"},
        {"cut", 0, [](Relay &r, Client &) { r.cut(); }, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EchoServer echo;
        Relay relay(echo.port());
        relay.setDelay(k.delayMs);
        Client c(relay.port());
        ASSERT_EQ(c.roundTrip("x"), "x");
        relay.resetCounters();
        k.end(relay, c);
        EXPECT_EQ(c.read(std::size_t(-1)), k.echoedFirst);
        EXPECT_TRUE(c.ended);
        EXPECT_TRUE(eventually([&] { return relay.open() == 0; }));
        Client next(relay.port());
        EXPECT_EQ(next.roundTrip("y"), "y");
    }

    // No server behind it: the connection is accepted, then closed.
    int nobody = 0;
    {
        EchoServer gone;
        nobody = gone.port();
    }
    Relay relay(nobody);
    Client c(relay.port());
    ASSERT_TRUE(c.connected);
    EXPECT_TRUE(c.endsWithin());
}

} // namespace
