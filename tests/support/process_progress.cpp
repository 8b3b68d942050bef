/*
 * Tells a working child process from a stuck one by polling /proc. WaitWhileActive compares the
 * processor time of the whole process tree and the amount of unread output with the last round,
 * and a difference in either restarts its stillness clock. TreeTicks gets that time through
 * addTree, which goes down from parent to children.
 */
#include "support/process_progress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStringList>

namespace progress {

namespace {

QByteArray readProc(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// utime, stime, cutime and cstime of /proc/pid/stat (fields 14 to 17); -1
// when the process is gone.
qint64 ownTicks(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name may itself hold spaces and parentheses, so only the last ')' ends it.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    // After the name: state (field 3) onwards.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    qint64 ticks = 0;
    // Index 0 is field 3, so 11 is field 14 (utime) and 14 is field 17 (cstime).
    for (int i = 11; i <= 14; ++i)
        ticks += fields[i].toLongLong();
    return ticks;
}

void addTree(qint64 pid, qint64 &sum, QSet<qint64> &seen)
{
    if (seen.contains(pid))
        return;
    seen.insert(pid);
    const qint64 own = ownTicks(pid);
    if (own < 0)
        return;
    sum += own;
    // The kernel lists children under the thread that started them, so every thread is asked.
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray &child : readProc(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task)).split(' '))
            if (const qint64 c = child.trimmed().toLongLong(); c > 0)
                addTree(c, sum, seen);
}

} // namespace

qint64 TreeTicks(qint64 pid)
{
    if (pid <= 0 || ownTicks(pid) < 0)
        return -1;
    qint64 sum = 0;
    QSet<qint64> seen;
    addTree(pid, sum, seen);
    return sum;
}

bool WaitWhileActive(QProcess &p, int stillMs)
{
    // TreeTicks never gives -2, so the first round always counts as a change.
    qint64 ticks = -2, waiting = -1;
    QElapsedTimer still;
    still.start();
    for (;;) {
        if (p.state() == QProcess::NotRunning || p.waitForFinished(500))
            return true;
        // A process that ended meanwhile: waitForFinished returns at once.
        if (p.state() == QProcess::NotRunning)
            return true;
        const qint64 nowTicks = TreeTicks(p.processId()), nowWaiting = p.bytesAvailable();
        // A smaller sum counts as activity too, as when a process below has gone.
        if (nowTicks != ticks || nowWaiting != waiting) {
            ticks = nowTicks;
            waiting = nowWaiting;
            still.restart();
        } else if (still.elapsed() > stillMs) {
            return false;
        }
    }
}

} // namespace progress
