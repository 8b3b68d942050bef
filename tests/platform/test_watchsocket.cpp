// The watch's looks at an attachment's socket, on real connections: its own
// duplicate names the connection it was made of whatever takes the number
// after, a connection the other end closed or reset is closed, and a
// request a dropping link holds is seen unacknowledged (in a network
// namespace of the test's own, whose loopback drops everything).
#include "platform/watchrule.h"
#include "platform/watchsocket.h"
#include "support/own_network.h"

#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kDropChildVariable = "VELMORA_WATCHSOCKET_DROP_CHILD";

// A socket listening on a free port of 127.0.0.1 (its address in *a), with
// room for backlog connections not yet taken; -1 when it could not listen.
int Listening(int backlog, sockaddr_in *a)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *a;
    if (::bind(listener, reinterpret_cast<sockaddr *>(a), sizeof *a) != 0 || ::listen(listener, backlog) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(a), &len) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// A connection on 127.0.0.1: the program's end and the server's.
struct Pair {
    int listener = -1, ours = -1, theirs = -1;
    Pair()
    {
        sockaddr_in a{};
        listener = Listening(4, &a);
        if (listener < 0)
            return;
        ours = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(ours, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return;
        theirs = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Pair()
    {
        for (int fd : {listener, ours, theirs})
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return theirs >= 0; }
};

// Whether fd has something to read (or its end) within ms.
bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

} // namespace

// The duplicate is the connection's, not its number's: once the library
// closed its number and another connection took it, shutting the
// duplicate ends the first connection and leaves the second alone.
TEST(WatchSocket, TheDuplicateNamesItsConnectionWhateverTakesTheNumberAfter)
{
    Pair first;
    ASSERT_TRUE(first.ok());
    const int own = watchsocket::Duplicate(first.ours);
    ASSERT_GE(own, 0);
    const int number = first.ours;
    ::close(first.ours);
    first.ours = -1;
    // Another connection takes the number the first let go of.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(taken, number) << "the number was not taken again; nothing shows the fault here";
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(first.listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
    ASSERT_EQ(::connect(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    const int takenPeer = ::accept4(first.listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(takenPeer, 0);
    EXPECT_FALSE(watchsocket::Closed(own));
    watchsocket::Shut(own);
    // The first connection's other end sees it end; the second still carries.
    char c = 0;
    ASSERT_TRUE(Readable(first.theirs, 5000));
    EXPECT_EQ(::recv(first.theirs, &c, 1, 0), 0);
    EXPECT_EQ(::send(taken, "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(Readable(takenPeer, 5000));
    EXPECT_EQ(::recv(takenPeer, &c, 1, 0), 1);
    watchsocket::Release(own);
    ::close(taken);
    ::close(takenPeer);
    // Not a socket: nothing to look at.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    EXPECT_EQ(watchsocket::Duplicate(pipeEnds[0]), -1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Closed by the other end, and reset by it (where the socket's peer can no
// longer be named): both closed; an open one is not, and a request it
// acknowledged is not unacknowledged.
TEST(WatchSocket, AConnectionClosedOrResetByTheOtherEndIsClosed)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        Pair p;
        ASSERT_TRUE(p.ok());
        const int own = watchsocket::Duplicate(p.ours);
        ASSERT_GE(own, 0);
        ASSERT_EQ(::send(p.ours, "request", 7, MSG_NOSIGNAL), 7);
        ASSERT_TRUE(Readable(p.theirs, 5000));
        char buffer[16];
        ASSERT_EQ(::recv(p.theirs, buffer, sizeof buffer, 0), 7);
        EXPECT_FALSE(watchsocket::Closed(own));
        // Acknowledged by the other end's kernel at once on loopback.
        for (int i = 0; i < 100 && watchsocket::UnacknowledgedMs(own) != 0; ++i)
            QThread::msleep(10);
        EXPECT_EQ(watchsocket::UnacknowledgedMs(own), 0);
        if (reset) {
            const linger l{1, 0};
            ::setsockopt(p.theirs, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(p.theirs);
        p.theirs = -1;
        ASSERT_TRUE(Readable(p.ours, 5000));
        EXPECT_TRUE(watchsocket::Closed(own));
        watchsocket::Release(own);
    }
}

// The other program of the test below: in a network namespace of its own,
// a request is sent over a loopback that then drops everything.
TEST(WatchSocketChild, Run)
{
    if (qEnvironmentVariable(kDropChildVariable).isEmpty())
        GTEST_SKIP() << "started by the dropping-link test only";
    if (!ownnet::SetUp({}, QByteArray("127.0.0.1 localhost\n")))
        return;
    Pair p;
    ASSERT_TRUE(p.ok());
    const int own = watchsocket::Duplicate(p.ours);
    ASSERT_GE(own, 0);
    // A link that drops every packet (a queue that takes none).
    QProcess tc;
    tc.start(QStringLiteral("tc"), {QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"),
                                    QStringLiteral("lo"), QStringLiteral("root"), QStringLiteral("tbf"),
                                    QStringLiteral("rate"), QStringLiteral("1kbit"), QStringLiteral("burst"),
                                    QStringLiteral("1"), QStringLiteral("limit"), QStringLiteral("1")});
    if (!tc.waitForFinished(30000) || tc.exitStatus() != QProcess::NormalExit || tc.exitCode() != 0) {
        ownnet::NotHere(QStringLiteral("no queue that drops everything on the loopback here (tc qdisc tbf): ")
                        + QString::fromLocal8Bit(tc.readAllStandardError()).trimmed());
        return;
    }
    ASSERT_EQ(::send(p.ours, "request", 7, MSG_NOSIGNAL), 7);
    // Unacknowledged for as long as the link drops it, counted from the
    // last acknowledgement.
    qint64 seen = 0;
    for (int i = 0; i < 300 && (seen = watchsocket::UnacknowledgedMs(own)) < 1000; ++i)
        QThread::msleep(20);
    EXPECT_GE(seen, 1000);
    EXPECT_FALSE(watchsocket::Closed(own));
    watchsocket::Release(own);
}

TEST(WatchSocket, ARequestADroppingLinkHoldsIsSeenUnacknowledged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    OWNNET_RUN_CHILD(QStringLiteral("WatchSocketChild.Run"), kDropChildVariable, QStringLiteral("1"));
}

// While an attachment is being made, only its stream connection is taken for
// the attachment's: a datagram socket connected meanwhile (a resolver's
// question to its name server) is neither its connection nor what its
// attempt heard. A connection attempt nobody answers is silence; one
// refused is nothing serving there.
TEST(WatchSocket, OnlyTheAttachmentsStreamConnectionIsTakenForIt)
{
    // A listener that takes no connection: its queue full, a connection
    // attempt gets no answer (the system drops it) within the bound.
    sockaddr_in fullAddress{};
    const int full = Listening(0, &fullAddress);
    ASSERT_GE(full, 0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr *>(&fullAddress), sizeof fullAddress);
        queued.push_back(s);
    }
    QThread::msleep(100);
    // A port nobody listens on: refused at once.
    Pair closedPort;
    ASSERT_TRUE(closedPort.ok());
    sockaddr_in refusedAddress{};
    socklen_t len = sizeof refusedAddress;
    ASSERT_EQ(::getsockname(closedPort.listener, reinterpret_cast<sockaddr *>(&refusedAddress), &len), 0);
    ::close(closedPort.listener);
    closedPort.listener = -1;

    const struct {
        const char *what;
        const sockaddr_in *to;
        dbwatch::Heard heard;
    } cases[] = {
        {"a connection attempt nobody answers", &fullAddress, dbwatch::Heard::Silence},
        {"a connection refused", &refusedAddress, dbwatch::Heard::NotTaken},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dbwatch::Heard heard = dbwatch::Heard::Answer;
        int taken = -2;
        {
            dbwatch::rule::Attaching attaching("127.0.0.1/1", "127.0.0.1/1:/x.fdb", std::string(1, char(isc_dpb_version1)),
                                               1000);
            // A resolver asks its name server first.
            const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in nameServer{};
            nameServer.sin_family = AF_INET;
            nameServer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            nameServer.sin_port = htons(53);
            EXPECT_EQ(::connect(udp, reinterpret_cast<const sockaddr *>(&nameServer), sizeof nameServer), 0);
            const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_NE(::connect(tcp, reinterpret_cast<const sockaddr *>(c.to), sizeof *c.to), 0);
            ISC_STATUS status[ISC_STATUS_LENGTH] = {isc_arg_gds, isc_network_error, isc_arg_end};
            heard = attaching.Ended(status[1], status);
            {
                const dbwatch::AttachmentPtr &a = attaching.Record();
                std::lock_guard<std::mutex> lock(a->socketMutex);
                taken = a->socket;
            }
            ::close(udp);
            ::close(tcp);
        }
        EXPECT_EQ(int(heard), int(c.heard));
        EXPECT_EQ(taken, -1);
    }
    for (const int s : queued)
        ::close(s);
    ::close(full);
}
