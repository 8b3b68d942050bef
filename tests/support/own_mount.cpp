/*
 * Starts this test program again under unshare and lets that child mount and fill a small tmpfs.
 * Run hands the child its task and the parent's mount namespace in the environment; InOwnNamespace
 * compares that with the child's own before Mount does anything. The way back is the child's
 * output and exit code, from which skipped and passed judge the run.
 */
#include "support/own_mount.h"

#include "support/process_progress.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>

namespace ownmount {

namespace {

const char *kParentVariable = "VELMORA_PARENT_MOUNT_NAMESPACE";
// Mount prints this in the child and skipped() looks for it in the parent's copy of the output.
const char *kNoMount = "NO MOUNT: ";

// The mount namespace of this process ("mnt:[…]").
QString Namespace()
{
    return QFileInfo(QStringLiteral("/proc/self/ns/mnt")).symLinkTarget().section(QLatin1Char('/'), -1);
}

} // namespace

QString Child::skipped() const
{
    if (!started)
        return QStringLiteral("no unshare here: ") + output;
    if (output.contains(QLatin1String(kNoMount)))
        return QStringLiteral("a small file system cannot be mounted here: ") + output;
    return {};
}

bool Child::passed() const
{
    // The exit code alone is not enough: googletest also ends with 0 when the filter matches
    // nothing or the test is skipped, but then reports 0 tests passed.
    return finished && exitCode == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
}

void RunUnshared(const QStringList &unshareArgs, const QString &filter, const QProcessEnvironment &env, int stillMs,
                 QString &output, bool &started, bool &finished, int &exitCode)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The child ends with the test, however the test ends.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // unshare runs the program in its own place (the same process): a kill
    // of it ends the child, and its namespaces with it.
    p.start(QStringLiteral("unshare"),
            unshareArgs + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    started = finished = false;
    exitCode = -1;
    if (!p.waitForStarted(10000)) {
        output = p.errorString();
        return;
    }
    started = true;
    // As long as it works: a busy machine runs it several times slower.
    finished = progress::WaitWhileActive(p, stillMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(30000);
    }
    // A child ended by a signal, the kill above among them, has no exit code of its own and gives
    // -1.
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    output = QString::fromUtf8(p.readAll());
}

Child Run(const QString &filter, const char *variable, const QString &task, int stillMs)
{
    Child c;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), task);
    // Taken before unshare runs, while this is still the parent's namespace.
    env.insert(QString::fromLatin1(kParentVariable), Namespace());
    RunUnshared({QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")}, filter, env, stillMs,
                c.output, c.started, c.finished, c.exitCode);
    return c;
}

bool InOwnNamespace()
{
    // Unset when the program was not started through Run, which counts as not being in an own
    // namespace.
    const QString parent = qEnvironmentVariable(kParentVariable);
    return !parent.isEmpty() && Namespace() != parent;
}

bool Mount(const QString &folder, const QString &options)
{
    // Never over a folder of the test's own namespace.
    if (!InOwnNamespace()) {
        ADD_FAILURE() << "not in a mount namespace of its own";
        return false;
    }
    if (::mount("velmora-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options.toLatin1().constData()) != 0) {
        std::printf("%s%s\n", kNoMount, std::strerror(errno));
        // Standard output is a pipe here and so buffered; the flush sends the reason on at once.
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool LeaveRoom(const QString &filler, qint64 room)
{
    // An old filler goes first, so that the room it took counts as free below.
    QFile::remove(filler);
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(QFileInfo(filler).absolutePath()).constData(), &st) != 0)
        return false;
    // With 2097152 bytes free and room 100000, left is 1997152: 30 whole blocks of 65536, then a
    // last write of 31072.
    qint64 left = qint64(st.f_bavail) * qint64(st.f_frsize) - room;
    QFile f(filler);
    // Unbuffered, so that a full disk shows in the write itself and ends the loop.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(64 * 1024, 'f');
    while (left > 0 && f.write(block.constData(), qMin<qint64>(left, block.size())) > 0)
        left -= block.size();
    return true;
}

} // namespace ownmount
