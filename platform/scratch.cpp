#include "platform/scratch.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace scratch {

namespace {

QMutex &Mutex()
{
    static QMutex m;
    return m;
}

std::function<QString()> &Source()
{
    static std::function<QString()> source;
    return source;
}

// Locks the whole file: for writing on the mark of one's own, for reading
// on another run's (a run of another account may own it). The lock belongs
// to this open file, not to the process, so that a mark of this very process
// read through a second opening is seen held as well. False when the lock is
// held elsewhere or the file system keeps no locks.
bool Lock(int fd, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
#ifdef F_OFD_SETLK
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return true;
    if (errno != EINVAL)
        return false;
#endif
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}

bool SameFile(int fd, const QByteArray &path)
{
    struct stat byPath, byHandle;
    return ::stat(path.constData(), &byPath) == 0 && ::fstat(fd, &byHandle) == 0 && byPath.st_dev == byHandle.st_dev
           && byPath.st_ino == byHandle.st_ino;
}

// The marks this run holds, by folder: their paths and open files, let go
// (and the files removed) when the process ends in order.
struct Marks {
    struct Mark {
        std::string path;
        int fd = -1;
    };
    std::vector<Mark> held;
    ~Marks()
    {
        for (const Mark &m : held) {
            ::unlink(m.path.c_str());
            ::close(m.fd);
        }
    }
    int find(const std::string &path) const
    {
        for (size_t i = 0; i < held.size(); ++i)
            if (held[i].path == path)
                return int(i);
        return -1;
    }
};

Marks &HeldMarks()
{
    static Marks marks;
    return marks;
}

QString MarkName(const QString &run)
{
    return QStringLiteral("velmora-") + run + QStringLiteral(".run");
}

// Makes this run's mark in folder and locks it; true when it is held there
// (made now or before). Called with the mutex held.
bool HoldMark(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + MarkName(RunName()));
    Marks &marks = HeldMarks();
    const int at = marks.find(path.toStdString());
    if (at >= 0) {
        // Still the file at its name (a folder removed and made again, as
        // the tests do, has lost it).
        if (SameFile(marks.held[size_t(at)].fd, path))
            return true;
        ::close(marks.held[size_t(at)].fd);
        marks.held.erase(marks.held.begin() + at);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // The mark of an earlier try, still being removed by that start.
            if (errno != EEXIST)
                return false;
            QThread::msleep(20);
            continue;
        }
        if (!Lock(fd, F_WRLCK)) {
            // Held by a start elsewhere that is looking at it this moment
            // (it removes it), or no locks here: another try, then none.
            const int error = errno;
            ::close(fd);
            if (error != EAGAIN && error != EACCES)
                return false;
            QThread::msleep(20);
            continue;
        }
        // A start elsewhere that found the mark between its making and its
        // locking took it for a stopped run's and removed it: made again.
        if (!SameFile(fd, path)) {
            ::close(fd);
            continue;
        }
        const QByteArray who = QHostInfo::localHostName().toUtf8() + ' ' + QByteArray::number(qint64(::getpid())) + '\n';
        if (::write(fd, who.constData(), size_t(who.size())) < 0) {
            // The mark stands without its note.
        }
        marks.held.push_back({path.toStdString(), fd});
        return true;
    }
    return false;
}

} // namespace

void SetFolderSource(std::function<QString()> source)
{
    QMutexLocker lock(&Mutex());
    Source() = std::move(source);
}

QString RunName()
{
    static const QString name =
        QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    return name;
}

QString Folder()
{
    QMutexLocker lock(&Mutex());
    const QString wanted = Source() ? Source()() : QString();
    if (wanted.isEmpty())
        return QDir::tempPath();
    const QString folder = QDir::cleanPath(wanted);
    if (!QDir().mkpath(folder) || !HoldMark(folder)) {
        qWarning("scratch files go to the system's temporary folder: no mark can be held in %s",
                 qPrintable(folder));
        return QDir::tempPath();
    }
    return folder;
}

QString Template(const QString &kind)
{
    return Folder() + QStringLiteral("/velmora-") + RunName() + QLatin1Char('-') + kind + QStringLiteral("-XXXXXX");
}

namespace {

// The entries of folder in the scratch naming, by the run that made them.
QMap<QString, QList<QFileInfo>> EntriesByRun(const QString &folder)
{
    static const QRegularExpression name(QStringLiteral("^velmora-([0-9a-f]{16})(\\.run|-.+)$"));
    QMap<QString, QList<QFileInfo>> runs;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return runs;
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("velmora-*")},
                                                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                    QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QRegularExpressionMatch m = name.match(entry.fileName());
        if (m.hasMatch())
            runs[m.captured(1)] << entry;
    }
    return runs;
}

// Whether another run has stopped: its mark is gone, or nobody holds it.
// A stopped run's mark stays open in *fd, locked for reading, until the
// caller closes it (-1 when there is no mark). A run whose mark someone
// holds is running (here or on another workstation); a mark that cannot be
// read or locked counts as running too.
bool Stopped(const QString &folder, const QString &run, int *fd)
{
    *fd = -1;
    const QByteArray markPath = QFile::encodeName(QDir(folder).filePath(MarkName(run)));
    // Files without a mark are a stopped run's whose mark has gone already
    // (a run makes its mark before its first file).
    const int handle = ::open(markPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0)
        return errno == ENOENT;
    if (!Lock(handle, F_RDLCK)) {
        ::close(handle);
        return false;
    }
    *fd = handle;
    return true;
}

} // namespace

int RemoveLeftovers(const QString &folder)
{
    const QMap<QString, QList<QFileInfo>> runs = EntriesByRun(folder);
    int removed = 0;
    for (auto run = runs.cbegin(); run != runs.cend(); ++run) {
        int fd = -1;
        if (run.key() == RunName() || !Stopped(folder, run.key(), &fd))
            continue;
        bool all = true;
        for (const QFileInfo &entry : run.value()) {
            if (entry.fileName() == MarkName(run.key()))
                continue;
            // A link goes itself, never what it points to.
            const bool ok = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
            if (ok)
                ++removed;
            all = all && ok;
        }
        // The mark last, still locked: a start elsewhere finds the files
        // gone before the mark is.
        if (fd >= 0) {
            if (all)
                ::unlink(QFile::encodeName(QDir(folder).filePath(MarkName(run.key()))).constData());
            ::close(fd);
        }
    }
    return removed;
}

QSet<QString> InUse(const QString &folder)
{
    QSet<QString> names;
    const QMap<QString, QList<QFileInfo>> runs = EntriesByRun(folder);
    for (auto run = runs.cbegin(); run != runs.cend(); ++run) {
        int fd = -1;
        const bool running = run.key() == RunName() || !Stopped(folder, run.key(), &fd);
        if (fd >= 0)
            ::close(fd);
        if (running)
            for (const QFileInfo &entry : run.value())
                names.insert(entry.fileName());
    }
    return names;
}

} // namespace scratch
