// The limit on a new connection to a server kept from the look-up of its
// name on: the data module opens a database named by a host name, in a
// child in a network namespace of its own (support/own_network.h) whose
// hosts file gives one name two addresses beyond a link that drops every
// packet (support/own_link.h), and whose resolver lists two name servers of
// the test's own (support/name_server.h) with the resolver's own timeout
// and attempts, as an agency's computer has them. With the program's own
// limit: a name whose every address is silent, and a name the silent name
// servers are asked for, are each said within the limit and a second to
// have not answered within it (the addresses and the resolver alone wait
// twice the limit); a name that names nothing and a name whose computer
// refuses are said at once not to have been taken; and a look-up of a
// thread that makes no attachment waits as long as the resolver does.
#include "app/dm000.h"
#include "app/pagecache.h"
#include "platform/dbwatch.h"
#include "support/name_server.h"
#include "support/own_link.h"
#include "support/own_network.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScopeGuard>

#include <future>
#include <netdb.h>

namespace {

constexpr const char *kChildVariable = "VELMORA_LOOKUP_LIMIT_CHILD";
const char *kNameServers[] = {"192.0.2.53", "192.0.2.54"};
// A database file on the server the names give (nothing serves there).
const QString kFile = QStringLiteral("/srv/velmora/ZEV_INFO.ZEV");

const QString kDidNotAnswer = QStringLiteral("Сервер базы данных не ответил за %1 с");
const QString kNotTaken = QStringLiteral("Сервер базы данных не принял соединение");
// What is at once: a few tenths of a second, where a wait on the network
// takes the limit.
constexpr qint64 kAtOnceMs = 2000;

// getaddrinfo's answer for name, as the client library asks (a stream, any
// family): its code and how many addresses it gave.
std::pair<int, int> LookUp(const char *name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int code = ::getaddrinfo(name, "3050", &hints, &found);
    int addresses = 0;
    for (addrinfo *i = found; i; i = i->ai_next)
        ++addresses;
    if (found)
        ::freeaddrinfo(found);
    return {code, addresses};
}

struct Opened {
    QString said;   // what the open said (empty: it opened)
    qint64 ms = 0;
};

Opened Open(const QString &server)
{
    Opened o;
    QElapsedTimer clock;
    clock.start();
    try {
        dm1->Open(server + QStringLiteral("/3050:") + kFile);
    } catch (const DbError &e) {
        o.said = e.text();
    }
    o.ms = clock.elapsed();
    return o;
}

} // namespace

// The child of the test below, as root in a network and a mount namespace
// of its own.
TEST(LookUpLimitChild, Run)
{
    if (qEnvironmentVariable(kChildVariable).isEmpty())
        GTEST_SKIP() << "started by the look-up limit test only";
    OwnLink link;
    if (!link.unavailable().isEmpty()) {
        ownnet::NotHere(link.unavailable());
        return;
    }
    const QStringList far = link.farAddresses();
    ASSERT_EQ(far.size(), 2);
    const QByteArray hosts = QStringLiteral("127.0.0.1 localhost\n127.0.0.1 refusing.agency.test\n"
                                            "%1 silent.agency.test\n%2 silent.agency.test\n")
                                 .arg(far[0], far[1])
                                 .toUtf8();
    // The resolver's own timeout and attempts (no options): five seconds
    // and two rounds over both servers.
    const QByteArray resolver = QStringLiteral("nameserver %1\nnameserver %2\n")
                                    .arg(QLatin1String(kNameServers[0]), QLatin1String(kNameServers[1]))
                                    .toUtf8();
    if (!ownnet::SetUp({QLatin1String(kNameServers[0]) + QStringLiteral("/32"), QLatin1String(kNameServers[1]) + QStringLiteral("/32")},
                       hosts, resolver))
        return;
    NameServer first(QLatin1String(kNameServers[0]), {}), second(QLatin1String(kNameServers[1]), {});
    for (const NameServer *n : {&first, &second})
        if (!n->unavailable().isEmpty()) {
            ownnet::NotHere(n->unavailable());
            return;
        }
    QString why;
    ASSERT_TRUE(link.drop(true, &why)) << why.toStdString();
    // The hosts file gives the name both addresses.
    ASSERT_EQ(LookUp("silent.agency.test"), std::make_pair(0, 2));

    const qint64 limitMs = dbwatch::LimitMs();
    ASSERT_EQ(limitMs, 10000) << "the program's own limit";
    const QString didNotAnswer = kDidNotAnswer.arg(limitMs / 1000);
    dm1 = new Tdm1;
    const auto end = qScopeGuard([] {
        delete dm1;
        dm1 = nullptr;
    });

    struct Case {
        const char *what;
        const char *server;
        bool silentNameServers;
        bool asked;    // of the name servers (else the hosts file gives it)
        const QString &said;
        bool atOnce;   // else: within the limit and a second
    };
    const Case cases[] = {
        {"a name that names nothing", "absent.agency.test", false, true, kNotTaken, true},
        {"a name whose computer refuses", "refusing.agency.test", false, false, kNotTaken, true},
        {"a name with two silent addresses", "silent.agency.test", false, false, didNotAnswer, false},
        {"a name the silent name servers are asked for", "asked.agency.test", true, true, didNotAnswer, false},
    };
    std::future<std::pair<int, qint64>> othersLookUp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int asked = first.queries() + second.queries();
        if (c.silentNameServers) {
            first.setSilent(true);
            second.setSilent(true);
            // A look-up of a thread that makes no attachment, meanwhile.
            othersLookUp = std::async(std::launch::async, [] {
                QElapsedTimer clock;
                clock.start();
                const int code = LookUp("other.agency.test").first;
                return std::make_pair(code, clock.elapsed());
            });
        }
        const Opened o = Open(QString::fromLatin1(c.server));
        EXPECT_TRUE(o.said.startsWith(c.said)) << o.said.toStdString();
        if (c.atOnce) {
            EXPECT_LT(o.ms, kAtOnceMs) << "not said at once";
        } else {
            EXPECT_LE(o.ms, limitMs + 1000) << "the limit was not kept";
            EXPECT_GE(o.ms, limitMs - 500) << "said before the limit";
        }
        EXPECT_EQ(first.queries() + second.queries() > asked, c.asked) << "the name servers asked";
    }
    ASSERT_TRUE(othersLookUp.valid());
    const auto [code, ms] = othersLookUp.get();
    EXPECT_EQ(code, EAI_AGAIN) << ::gai_strerror(code);
    EXPECT_GT(ms, limitMs + 1000) << "another thread's look-up was given up at the limit";
}

TEST(LookUpLimit, ANameIsLookedUpAndItsAddressesTriedWithinTheLimit)
{
    OWNNET_RUN_CHILD(QStringLiteral("LookUpLimitChild.Run"), kChildVariable, QStringLiteral("1"));
}
