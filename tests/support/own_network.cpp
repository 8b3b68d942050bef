#include "support/own_network.h"

#include "support/own_mount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownnet {

namespace {

const char *kParentNet = "VELMORA_PARENT_NET_NAMESPACE";
const char *kParentMount = "VELMORA_PARENT_NET_MOUNT_NAMESPACE";
const char *kNotHere = "NOT HERE: ";

// The namespace of this process of a kind ("net", "mnt"): "net:[…]".
QString Namespace(const QString &kind)
{
    return QFileInfo(QStringLiteral("/proc/self/ns/") + kind).symLinkTarget().section(QLatin1Char('/'), -1);
}

// Runs ip with args; empty when it did, else what it said.
QString Ip(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("ip: ") + p.errorString();
    p.waitForFinished(30000);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    return QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()).trimmed());
}

// Whether address ("a/len") lies in a range kept for documentation, which
// no network routes.
bool Documentation(const QString &address)
{
    const QHostAddress a(address.section(QLatin1Char('/'), 0, 0));
    for (const char *range : {"192.0.2.0/24", "198.51.100.0/24", "203.0.113.0/24", "2001:db8::/32"})
        if (a.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(range))))
            return true;
    return false;
}

// The text in place of the file target (in this mount namespace): a
// temporary file of this process's own, mounted through its descriptor
// (not its name) and removed from the temporary folder at once, so the
// mount alone holds it and nothing of it is left however the child ends.
// what names it for a failure.
bool Over(const char *target, const QByteArray &text, const QString &what)
{
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/velmora-%1-XXXXXX").arg(what));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make the " << what.toStdString() << " file: " << std::strerror(errno);
        return false;
    }
    const auto removed = qScopeGuard([&] {
        ::unlink(name.constData());
        ::close(fd);
    });
    if (::write(fd, text.constData(), std::size_t(text.size())) != text.size() || ::fchmod(fd, 0644) != 0) {
        ADD_FAILURE() << "cannot write the " << what.toStdString() << " file " << name.constData();
        return false;
    }
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fd);
    if (::mount(source.constData(), target, nullptr, MS_BIND, nullptr) != 0)
        return NotHere(QStringLiteral("%1 cannot be replaced: %2").arg(QString::fromLatin1(target), QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

} // namespace

QString Child::skipped() const
{
    if (!started)
        return QStringLiteral("no unshare here: ") + output;
    if (output.contains(QLatin1String(kNotHere)))
        return QStringLiteral("it cannot be set up here: ") + output.section(QLatin1String(kNotHere), 1).section(QLatin1Char('\n'), 0, 0);
    // unshare's own refusal (no namespaces allowed here): the child never ran.
    if (output.startsWith(QStringLiteral("unshare: ")))
        return QStringLiteral("no namespace can be made here: ") + output;
    return {};
}

bool NotHere(const QString &why)
{
    std::printf("%s%s\n", kNotHere, why.toLocal8Bit().constData());
    std::fflush(stdout);
    return false;
}

bool Child::passed() const
{
    return finished && exitCode == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
}

Child Run(const QString &filter, const char *variable, const QString &task, int stillMs)
{
    Child c;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), task);
    env.insert(QString::fromLatin1(kParentNet), Namespace(QStringLiteral("net")));
    env.insert(QString::fromLatin1(kParentMount), Namespace(QStringLiteral("mnt")));
    ownmount::RunUnshared({QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")},
                          filter, env, stillMs, c.output, c.started, c.finished, c.exitCode);
    return c;
}

bool InOwnNamespace()
{
    const QString net = qEnvironmentVariable(kParentNet), mount = qEnvironmentVariable(kParentMount);
    return !net.isEmpty() && !mount.isEmpty() && Namespace(QStringLiteral("net")) != net
        && Namespace(QStringLiteral("mnt")) != mount;
}

bool SetUp(const QStringList &addresses, const QByteArray &hosts, const QByteArray &resolver)
{
    // Never the links, addresses or files of /etc of the test's own namespaces.
    if (!InOwnNamespace()) {
        ADD_FAILURE() << "not in a network and a mount namespace of its own";
        return false;
    }
    for (const QString &a : addresses)
        if (!Documentation(a)) {
            ADD_FAILURE() << a.toStdString() << " is not of a range kept for documentation";
            return false;
        }
    if (const QString why = Ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
        !why.isEmpty())
        return NotHere(why);
    for (const QString &a : addresses)
        if (const QString why = Ip({QStringLiteral("addr"), QStringLiteral("add"), a, QStringLiteral("dev"), QStringLiteral("lo")});
            !why.isEmpty())
            return NotHere(why);
    return Over("/etc/hosts", hosts, QStringLiteral("hosts"))
        && (resolver.isEmpty() || Over("/etc/resolv.conf", resolver, QStringLiteral("resolv.conf")));
}

} // namespace ownnet
