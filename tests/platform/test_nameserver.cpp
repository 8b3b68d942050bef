// The test's own name server (support/name_server.h), asked by a child in
// namespaces of its own whose resolver is pointed at it (support/own_network.h):
// its answers as they go over the wire, and the look-ups of the C library
// through it: a name it serves, one it does not, one the hosts file gives,
// and every look-up once it is silent.
#include "support/name_server.h"
#include "support/own_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *kChildVariable = "VELMORA_NAMESERVER_CHILD";
const char *kServerAddress = "198.51.100.53";

// What a look-up gave: getaddrinfo's code (0: found) and the addresses.
struct LookUp {
    int code = 0;
    QStringList addresses;
};

// name looked up as the program does (IPv4 or IPv6, whichever it has).
LookUp Look(const char *name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    LookUp l;
    l.code = ::getaddrinfo(name, "3050", &hints, &found);
    for (addrinfo *i = found; i; i = i->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void *a = i->ai_family == AF_INET ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(i->ai_addr)->sin_addr)
                                                : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(i->ai_addr)->sin6_addr);
        ::inet_ntop(i->ai_family, a, text, sizeof text);
        if (!l.addresses.contains(QString::fromLatin1(text)))
            l.addresses << QString::fromLatin1(text);
    }
    if (found)
        ::freeaddrinfo(found);
    return l;
}

// The server's reply to one question (type for name, of class IN) sent
// over UDP: empty when none came within the limit.
QByteArray Ask(const QByteArray &name, int type)
{
    QByteArray q("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (const QByteArray &label : name.split('.'))
        q += char(label.size()) + label;
    q += QByteArray("\0", 1) + char(type >> 8) + char(type & 0xff) + QByteArray("\0\x01", 2);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, kServerAddress, &a.sin_addr);
    QByteArray r(512, '\0');
    pollfd p{fd, POLLIN, 0};
    if (::sendto(fd, q.constData(), std::size_t(q.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) != q.size()
        || ::poll(&p, 1, 20000) != 1) {
        ::close(fd);
        return {};
    }
    r.resize(qsizetype(std::max<ssize_t>(0, ::recv(fd, r.data(), std::size_t(r.size()), 0))));
    ::close(fd);
    return r;
}

int Word(const QByteArray &b, qsizetype at)
{
    return b.size() < at + 2 ? -1 : (std::uint8_t(b[at]) << 8) | std::uint8_t(b[at + 1]);
}

} // namespace

// The child of the test below, as root in a network and a mount namespace
// of its own.
TEST(NameServerChild, Run)
{
    if (qEnvironmentVariable(kChildVariable).isEmpty())
        GTEST_SKIP() << "started by the name server test only";
    if (!ownnet::SetUp({QStringLiteral("198.51.100.53/32")}, "127.0.0.1 localhost\n198.51.100.7 filed.example\n",
                       "nameserver 198.51.100.53\noptions timeout:1 attempts:1\n"))
        return;
    NameServer names(QString::fromLatin1(kServerAddress), {{QStringLiteral("server.example"), QStringLiteral("198.51.100.10")}});
    ASSERT_EQ(names.unavailable(), QString());

    // Over the wire: the question's id back, never cut short (TC), the
    // address kept for no time (TTL 0).
    struct Question {
        const char *name;
        int type;
        int code;        // 0: no error, 3: no such name
        int answers;
    };
    for (const Question &k : {Question{"server.example", 1, 0, 1}, Question{"Server.Example", 1, 0, 1},
                              Question{"server.example", 28, 0, 0}, Question{"server.example", 15, 3, 0},
                              Question{"absent.example", 1, 3, 0}}) {
        SCOPED_TRACE(std::string(k.name) + " type " + std::to_string(k.type));
        const QByteArray r = Ask(k.name, k.type);
        ASSERT_GE(r.size(), 12);
        EXPECT_EQ(Word(r, 0), 0x1234);
        EXPECT_EQ(Word(r, 2) & 0x8200, 0x8000) << "a reply, not cut short";
        EXPECT_EQ(Word(r, 2) & 0xf, k.code);
        EXPECT_EQ(Word(r, 4), 1);
        EXPECT_EQ(Word(r, 6), k.answers);
        if (k.answers) {
            // The question as asked (16 bytes of name for these), then the record.
            const qsizetype record = 12 + 16 + 4;
            EXPECT_EQ(Word(r, record + 2), 1);
            EXPECT_EQ(Word(r, record + 6), 0);
            EXPECT_EQ(Word(r, record + 8), 0);
            EXPECT_EQ(r.mid(record + 12), QByteArray("\xc6\x33\x64\x0a", 4));
        }
    }

    // The C library's look-ups: a name the hosts file gives never reaches
    // the name server; one it does not give is asked of it.
    struct Name {
        const char *name;
        int code;
        QStringList addresses;
        bool asked;
    };
    for (const Name &k : {Name{"server.example", 0, {QStringLiteral("198.51.100.10")}, true},
                          Name{"filed.example", 0, {QStringLiteral("198.51.100.7")}, false},
                          Name{"absent.example", EAI_NONAME, {}, true}}) {
        SCOPED_TRACE(k.name);
        const int before = names.queries();
        const LookUp l = Look(k.name);
        EXPECT_EQ(l.code, k.code) << ::gai_strerror(l.code);
        EXPECT_EQ(l.addresses, k.addresses);
        EXPECT_EQ(names.queries() > before, k.asked);
    }

    // Silent: asked, never answered, the look-up fails for now (not "no
    // such name"); answered again once it speaks.
    names.setSilent(true);
    int before = names.queries();
    EXPECT_EQ(Look("server.example").code, EAI_AGAIN);
    EXPECT_GT(names.queries(), before);
    // The options of the resolv.conf given are the resolver's: a silent
    // server costs a look-up a second, not the default's ten.
    ASSERT_EQ(::res_init(), 0);
    EXPECT_EQ(_res.retrans, 1);
    EXPECT_EQ(_res.retry, 1);
    names.setSilent(false);
    before = names.queries();
    EXPECT_EQ(Look("server.example").addresses, QStringList{QStringLiteral("198.51.100.10")});
    EXPECT_GT(names.queries(), before);
}

TEST(NameServer, AChildsLookUpsGoToItAndFailWhereItSaysNoOrNothing)
{
    // Never a name server on the machine's own port 53.
    EXPECT_NE(NameServer(QStringLiteral("127.0.0.1"), {}).unavailable(), QString());
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    OWNNET_RUN_CHILD(QStringLiteral("NameServerChild.Run"), kChildVariable, QStringLiteral("1"));
}
