/*
 * Builds a second network namespace joined to this one by a veth pair, so that a test can cut the
 * traffic between the two ends at will. The constructor works in a fixed order, as later steps
 * need earlier ones: the far namespace, the pair, addresses and up state at both ends, then fixed
 * neighbour entries. The first step that fails leaves its text in m_why and ends the setup.
 * Commands for the far end go through runFar, which puts nsenter before them and hands them to
 * RunCommand; drop later swaps the queues at both ends.
 */
#include "support/own_link.h"

#include "support/own_network.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

// Linux allows at most 15 characters in an interface name; these have 11 and 10.
const char *kNear = "velmoraNear";
const char *kFar = "velmoraFar";
// All three lie in one /24, so adding them gives each end a direct route to the other, with no
// gateway.
const char *kNearAddress = "198.51.100.1";
const char *kFarAddress = "198.51.100.2";
const char *kSecondFarAddress = "198.51.100.3";

// A new network namespace, held by a descriptor: made by a thread of its
// own, which enters it and ends (the process's other threads stay where
// they are).
int NewNamespace(QString *why)
{
    int fd = -1;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = QStringLiteral("no network namespace can be made here: ") + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        // thread-self is this thread's namespace, the new one; /proc/self would give the main
        // thread's. The open descriptor keeps the namespace alive once the thread, its only
        // member, has ended.
        fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            *why = QStringLiteral("the new namespace cannot be held: ") + QString::fromLocal8Bit(strerror(errno));
    }).join();
    // join() has returned, so what the thread wrote to fd and why is complete here; -1 goes with a
    // reason in why.
    return fd;
}

// The hardware address of a link, as ip shows it.
QString Mac(const QString &ipOutput)
{
    // 17 characters are six pairs of hex digits and the five colons between them.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})")).match(ipOutput);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

QString RunCommand(const QStringList &command, QString *output)
{
    QProcess p;
    // Merged, so that what a failing command writes to its standard error is in the returned text
    // too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForStarted(10000))
        return command.first() + QStringLiteral(": ") + p.errorString();
    p.waitForFinished(60000);
    const QString said = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (output)
        *output = said;
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    // Not empty even when the command failed without a word, since callers take an empty result
    // for success.
    return QStringLiteral("%1: %2").arg(command.join(QLatin1Char(' ')), said.isEmpty() ? QStringLiteral("failed") : said);
}

OwnLink::OwnLink()
{
    // Never a link of the machine's own namespace.
    if (!ownnet::InOwnNamespace()) {
        m_why = QStringLiteral("not in a network namespace of the test's own");
        return;
    }
    m_far = NewNamespace(&m_why);
    if (m_far < 0)
        return;
    const QString self = QString::number(QCoreApplication::applicationPid());
    // Made in the far namespace, its peer put into this process's (the
    // main thread's) namespace.
    m_why = runFar({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("add"), QString::fromLatin1(kFar),
                    QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                    QString::fromLatin1(kNear), QStringLiteral("netns"), self});
    if (!m_why.isEmpty())
        return;
    const QString near = QString::fromLatin1(kNear), far = QString::fromLatin1(kFar);
    for (const QStringList &c : {QStringList{QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                                             QStringLiteral("%1/24").arg(QLatin1String(kNearAddress)), QStringLiteral("dev"), near},
                                 QStringList{QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), near, QStringLiteral("up")}})
        if (m_why = RunCommand(c); !m_why.isEmpty())
            return;
    // A new namespace starts with its loopback down, so lo is brought up as well. Both far
    // addresses sit on the one far device.
    for (const QStringList &c : {QStringList{QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
                                 QStringList{QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                                             QStringLiteral("%1/24").arg(QLatin1String(kFarAddress)), QStringLiteral("dev"), far},
                                 QStringList{QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                                             QStringLiteral("%1/24").arg(QLatin1String(kSecondFarAddress)), QStringLiteral("dev"), far},
                                 QStringList{QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), far, QStringLiteral("up")}})
        if (m_why = runFar(c); !m_why.isEmpty())
            return;
    // Each end knows the other's hardware address for good: an outage is
    // silence, never an unanswered address look-up.
    QString nearShown, farShown;
    if (m_why = RunCommand({QStringLiteral("ip"), QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dev"), near}, &nearShown);
        !m_why.isEmpty())
        return;
    if (m_why = runFar({QStringLiteral("ip"), QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dev"), far}, &farShown);
        !m_why.isEmpty())
        return;
    const QString nearMac = Mac(nearShown), farMac = Mac(farShown);
    if (nearMac.isEmpty() || farMac.isEmpty()) {
        m_why = QStringLiteral("no hardware address: ") + nearShown + QLatin1Char(' ') + farShown;
        return;
    }
    // One device carries both far addresses, so both entries get the same farMac. A permanent
    // entry neither ages out nor is probed again.
    for (const QString &address : farAddresses())
        if (m_why = RunCommand({QStringLiteral("ip"), QStringLiteral("neigh"), QStringLiteral("replace"), address,
                                QStringLiteral("lladdr"), farMac, QStringLiteral("dev"), near, QStringLiteral("nud"), QStringLiteral("permanent")});
            !m_why.isEmpty())
            return;
    // The last step's result stays in m_why as it is: empty means that the link is ready.
    m_why = runFar({QStringLiteral("ip"), QStringLiteral("neigh"), QStringLiteral("replace"), QString::fromLatin1(kNearAddress),
                    QStringLiteral("lladdr"), nearMac, QStringLiteral("dev"), far, QStringLiteral("nud"), QStringLiteral("permanent")});
}

OwnLink::~OwnLink()
{
    // With its last holder gone the kernel removes the far namespace and the veth end in it, and a
    // veth end takes its peer along.
    if (m_far >= 0)
        ::close(m_far);
}

QString OwnLink::farAddress() const
{
    return QString::fromLatin1(kFarAddress);
}

QStringList OwnLink::farAddresses() const
{
    return {QString::fromLatin1(kFarAddress), QString::fromLatin1(kSecondFarAddress)};
}

QString OwnLink::runFar(const QStringList &command, QString *output) const
{
    // The descriptor is close-on-exec, so nsenter does not inherit it and opens it through this
    // process's /proc entry: for process 4242 and descriptor 7, --net=/proc/4242/fd/7.
    if (m_far < 0)
        return QStringLiteral("no far namespace");
    // nsenter enters it through this process's own descriptor of it.
    return RunCommand(QStringList{QStringLiteral("nsenter"),
                                  QStringLiteral("--net=/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(m_far)}
                          + command,
                      output);
}

bool OwnLink::drop(bool on, QString *why)
{
    // A queue that holds no packet: everything sent to it is dropped.
    const auto queue = [on](const char *dev) {
        // A root queue handles only what its own device sends, so an outage both ways needs one at
        // each end. replace works whether or not a queue was set before; del removes the one that
        // drop(true) put there, and the device's default returns.
        return on ? QStringList{QStringLiteral("tc"), QStringLiteral("qdisc"), QStringLiteral("replace"), QStringLiteral("dev"),
                                QString::fromLatin1(dev), QStringLiteral("root"), QStringLiteral("pfifo"), QStringLiteral("limit"),
                                QStringLiteral("0")}
                  : QStringList{QStringLiteral("tc"), QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"),
                                QString::fromLatin1(dev), QStringLiteral("root")};
    };
    // The far end is tried only once the near one has succeeded, so said holds the first refusal.
    QString said = RunCommand(queue(kNear));
    if (said.isEmpty())
        said = runFar(queue(kFar));
    if (why)
        *why = said;
    return said.isEmpty();
}
