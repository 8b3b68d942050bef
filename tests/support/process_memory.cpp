/*
 * Reads this process's memory figures from /proc, 0 when the file or key is missing.
 */
#include "support/process_memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace memory {

long StatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return 0;
}

long PeakKb()
{
    return StatusKb("VmHWM:");
}

long ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 lowers the kernel's peak to the current resident size; if the open fails, the old
    // peak stays.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    return StatusKb("VmRSS:");
}

} // namespace memory
