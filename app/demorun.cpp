#include "app/demorun.h"

#include "platform/inifile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace demorun {

namespace {

int g_hold = -1;

// A regular file of owner's that no one else may write, opened for reading
// without following a link (a FIFO at the name does not hold the start); -1
// otherwise.
int OpenOwned(const QString &path, uid_t owner)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether someone holds a write lock on the file: only one who may write it
// can (a lock of this process's own does not count, as F_GETLK sees none).
bool WriteLocked(int fd)
{
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_WRLCK;
}

QByteArray ReadSmall(int fd)
{
    QByteArray bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(block, n);
        if (bytes.size() > 64 * 1024)
            return {};
    }
    return bytes;
}

} // namespace

Values Published(const QString &programFolder)
{
    Values v;
    struct stat dir {};
    if (::stat(QFile::encodeName(programFolder).constData(), &dir) != 0)
        return v;
    const QString demo = programFolder + QStringLiteral("Demo/");
    const int lock = OpenOwned(demo + QStringLiteral("service.lock"), dir.st_uid);
    if (lock < 0)
        return v;
    const bool held = WriteLocked(lock);
    ::close(lock);
    if (!held)
        return v;
    const int fd = OpenOwned(demo + QStringLiteral("service.ini"), dir.st_uid);
    if (fd < 0)
        return v;
    const QByteArray text = ReadSmall(fd);
    ::close(fd);
    const QString data = QStringLiteral("Data");
    IniFile::find(text, data, QStringLiteral("ServerUrl"), &v.serverUrl);
    IniFile::find(text, data, QStringLiteral("UpdateKey"), &v.updateKey);
    IniFile::find(text, data, QStringLiteral("ViberDb"), &v.viberDb);
    v.running = !v.serverUrl.trimmed().isEmpty();
    return v;
}

QString Override(const Values &demo, const QString &key, const QString &value)
{
    if (!demo.running)
        return value;
    const QString *own = nullptr;
    if (key.compare(QLatin1String("ServerUrl"), Qt::CaseInsensitive) == 0)
        own = &demo.serverUrl;
    else if (key.compare(QLatin1String("UpdateKey"), Qt::CaseInsensitive) == 0)
        own = &demo.updateKey;
    else if (key.compare(QLatin1String("ViberDb"), Qt::CaseInsensitive) == 0)
        own = &demo.viberDb;
    return own && !own->trimmed().isEmpty() ? *own : value;
}

void HoldRun()
{
    const QByteArray path = qgetenv("VELMORA_DEMO_RUN");
    if (path.isEmpty() || g_hold >= 0)
        return;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    // Without waiting: a script that no longer waits for its program holds
    // it itself.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    g_hold = fd;
}

void PassHoldOn()
{
    if (g_hold >= 0)
        ::fcntl(g_hold, F_SETFD, 0);
}

} // namespace demorun
