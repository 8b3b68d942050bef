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
#include <cstring>
#include <dirent.h>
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

// Whether fd is the file named name in the folder open as folder (AT_FDCWD:
// name is a path); flags as fstatat's (AT_SYMLINK_NOFOLLOW: the entry itself).
bool SameEntry(int fd, int folder, const QByteArray &name, int flags = 0)
{
    struct stat byName, byHandle;
    return ::fstatat(folder, name.constData(), &byName, flags) == 0 && ::fstat(fd, &byHandle) == 0
           && byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

bool SameFile(int fd, const QByteArray &path)
{
    return SameEntry(fd, AT_FDCWD, path);
}

// Locks the file just opened as fd from path whole, with type: true when
// the lock is held on the file that still bears the name. Otherwise fd is
// closed, and *err is the system's error number, or 0 when another try may
// do (the lock held elsewhere this moment, or the file removed or replaced
// between its opening and its locking).
bool LockOpened(int fd, const QByteArray &path, short type, int *err)
{
    *err = 0;
    if (!Lock(fd, type)) {
        const int e = errno;
        ::close(fd);
        if (e != EAGAIN && e != EACCES)
            *err = e;
        return false;
    }
    if (!SameFile(fd, path)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The marks this run holds, by folder: their paths and open files, let go
// (and the files removed) when the process ends in order.
struct Marks {
    struct Mark {
        std::string path;
        int fd = -1;
        std::string folder;   // removed with the mark when it is left empty
    };
    std::vector<Mark> held;
    ~Marks()
    {
        for (const Mark &m : held) {
            ::unlink(m.path.c_str());
            ::close(m.fd);
            if (!m.folder.empty())
                ::rmdir(m.folder.c_str());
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
        // The account's own folder in the system's temporary folder goes at
        // the end when nothing else is left in it.
        marks.held.push_back({path.toStdString(), fd,
                              QDir::cleanPath(folder) == FallbackFolder() ? QFile::encodeName(folder).toStdString()
                                                                          : std::string()});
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

QString FallbackFolder()
{
    return QDir::tempPath() + QStringLiteral("/velmora-scratch-") + QString::number(qulonglong(::getuid()));
}

namespace {

// Whether path is a folder of this account's own that nobody else can write
// in (not a link); made so when missing.
bool OwnFolder(const QString &path, bool make)
{
    const QByteArray p = QFile::encodeName(path);
    if (make && ::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString Folder()
{
    QMutexLocker lock(&Mutex());
    const QString wanted = Source() ? Source()() : QString();
    if (!wanted.isEmpty()) {
        const QString folder = QDir::cleanPath(wanted);
        if (QDir().mkpath(folder) && HoldMark(folder))
            return folder;
        qWarning("scratch files go to the account's folder of them in the system's temporary folder: no mark can "
                 "be held in %s",
                 qPrintable(folder));
    }
    // Before the program folder is known: the account's own folder below the
    // system's temporary folder, with the mark held there too, so that the
    // next start removes what a killed run left there.
    // Another program of the account that ends removes the folder when it
    // is left empty: made again then.
    const QString fallback = FallbackFolder();
    for (int attempt = 0; attempt < 3; ++attempt)
        if (OwnFolder(fallback, true) && HoldMark(fallback))
            return fallback;
    qWarning("scratch files go to the system's temporary folder: %s cannot be used", qPrintable(fallback));
    return QDir::tempPath();
}

QString Template(const QString &kind)
{
    return Folder() + QStringLiteral("/velmora-") + RunName() + QLatin1Char('-') + kind + QStringLiteral("-XXXXXX");
}

namespace {

// A name of the scratch naming; the first capture is the run.
const QRegularExpression &ScratchName()
{
    static const QRegularExpression name(QStringLiteral("^velmora-([0-9a-f]{16})(\\.run|-.+)$"));
    return name;
}

// The entries of folder in the scratch naming, by the run that made them.
QMap<QString, QList<QFileInfo>> EntriesByRun(const QString &folder)
{
    const QRegularExpression &name = ScratchName();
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
    // Nobody else may write in the account's own folder: anything else of
    // that name is not cleaned.
    if (QDir::cleanPath(folder) == FallbackFolder() && !OwnFolder(folder, false))
        return 0;
    const QMap<QString, QList<QFileInfo>> runs = EntriesByRun(folder);
    if (AfterListing)
        AfterListing();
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

bool InUseNow(const QString &folder, const QString &name)
{
    const QRegularExpressionMatch m = ScratchName().match(name);
    if (!m.hasMatch())
        return false;
    const QString run = m.captured(1);
    if (run == RunName())
        return true;
    int fd = -1;
    const bool stopped = Stopped(folder, run, &fd);
    if (fd >= 0)
        ::close(fd);
    return !stopped;
}

// --- files that take the place of another ----------------------------------------------

namespace {
// What a temporary file of a save carries before the final name: a mark of
// this program's own that nobody gives a file of theirs (a hidden name), so
// that a clean-up never takes a copy the user made beside the final file
// ("….arc.copy01", "….arc.backup") for a killed writer's.
const QString SaveMark = QStringLiteral(".velmora-");
} // namespace

LockedSaveFile::LockedSaveFile(const QString &finalPath) : m_final(finalPath) {}

LockedSaveFile::~LockedSaveFile()
{
    cancel();
}

bool LockedSaveFile::fail(int err)
{
    if (m_errno == 0)
        m_errno = err ? err : EIO;
    return false;
}

QString LockedSaveFile::errorString() const
{
    return m_errno ? QString::fromLocal8Bit(::strerror(m_errno)) : QString();
}

bool LockedSaveFile::open()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    cancel();
    m_errno = 0;
    const QFileInfo target(m_final);
    const QString start = target.path() + QLatin1Char('/') + SaveMark + target.fileName() + QLatin1Char('.');
    for (int attempt = 0; attempt < 20; ++attempt) {
        QString name = start;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // A clean-up elsewhere that found the file between its making and
        // its locking took it for a killed writer's and removed it: made
        // again under another name.
        int err = 0;
        if (!LockOpened(fd, path, F_WRLCK, &err)) {
            if (err)
                return fail(err);
            continue;
        }
        m_fd = fd;
        m_temp = name;
        return true;
    }
    return fail(EEXIST);
}

bool LockedSaveFile::flush()
{
    qsizetype at = 0;
    while (at < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.constData() + at, size_t(m_buffer.size() - at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        at += n;
    }
    m_buffer.clear();
    return true;
}

bool LockedSaveFile::write(QByteArrayView bytes)
{
    if (m_fd < 0 || m_errno)
        return fail(m_errno ? m_errno : EBADF);
    m_buffer.append(bytes);
    return m_buffer.size() < (256 << 10) || flush();
}

bool LockedSaveFile::sync()
{
    if (m_fd < 0 || m_errno)
        return fail(m_errno ? m_errno : EBADF);
    if (!flush())
        return false;
    return ::fsync(m_fd) == 0 || fail(errno);
}

bool LockedSaveFile::commit()
{
    if (!sync()) {
        const int err = m_errno;
        cancel();
        return fail(err);
    }
    if (::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_final).constData()) != 0) {
        const int err = errno;
        cancel();
        return fail(err);
    }
    const int dir = ::open(QFile::encodeName(QFileInfo(m_final).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(m_fd);
    m_fd = -1;
    m_temp.clear();
    return true;
}

void LockedSaveFile::cancel()
{
    if (m_fd >= 0) {
        // Removed while still locked: a clean-up never sees it unheld.
        ::unlink(QFile::encodeName(m_temp).constData());
        ::close(m_fd);
        m_fd = -1;
    }
    m_temp.clear();
    m_buffer.clear();
}

int RemoveAbandonedSaves(const QString &folder, const QString &finalNames)
{
    const QRegularExpression temporary(QStringLiteral("^") + QRegularExpression::escape(SaveMark) + QStringLiteral("(?:")
                                       + finalNames + QStringLiteral(")\\.[A-Za-z0-9]{6}$"));
    if (!temporary.isValid())
        return 0;
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (!temporary.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held: its writer is still writing it. Locked for reading while it
        // goes, so that a writer that made it this moment makes another.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Lock(fd, F_RDLCK) && SameFile(fd, path)
            && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// --- files held while in use --------------------------------------------------------------

HeldFile::~HeldFile()
{
    release();
}

void HeldFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

QString HeldFile::errorString() const
{
    return m_errno ? QString::fromLocal8Bit(::strerror(m_errno)) : QString();
}

bool HeldFile::hold(const QString &path)
{
    release();
    m_errno = 0;
    const QByteArray p = QFile::encodeName(path);
    // A clean-up that holds the file this moment removes it: made again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(p.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            m_errno = errno;
            return false;
        }
        int err = 0;
        if (!LockOpened(fd, p, F_RDLCK, &err)) {
            if (err) {
                m_errno = err;
                return false;
            }
            QThread::msleep(10);
            continue;
        }
        m_fd = fd;
        m_path = path;
        return true;
    }
    m_errno = EAGAIN;
    return false;
}

namespace {

// RemoveUnlessHeld for the entry name of the folder open as folder: looked
// at, opened, locked and removed through that folder, never through a link.
bool RemoveUnlessHeldAt(int folder, const QByteArray &name)
{
    struct stat st {};
    if (name.isEmpty() || ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlinkat(folder, name.constData(), 0) == 0;
    if (!S_ISREG(st.st_mode))
        return false;
    // Locked for writing while it goes: no holder has it, and one that comes
    // this moment finds it gone and makes it again. A file of one's own kept
    // read-only (a copied picture) is made writable for that first, when it
    // has no other name (another name is a file elsewhere, not only here);
    // when it stays after all it is made read-only again.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::openat(folder, name.constData(), O_WRONLY | flags);
    int readOnly = -1;
    mode_t mode = 0;
    if (fd < 0 && errno == EACCES && st.st_uid == ::getuid()) {
        readOnly = ::openat(folder, name.constData(), O_RDONLY | flags);
        struct stat own {};
        if (readOnly >= 0 && ::fstat(readOnly, &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == ::getuid()
            && own.st_nlink == 1 && ::fchmod(readOnly, (own.st_mode & 07777) | S_IWUSR) == 0) {
            mode = own.st_mode & 07777;
            fd = ::openat(folder, name.constData(), O_WRONLY | flags);
        }
    }
    bool removed = false;
    if (fd >= 0) {
        struct stat byHandle {};
        removed = ::fstat(fd, &byHandle) == 0 && S_ISREG(byHandle.st_mode) && Lock(fd, F_WRLCK)
                  && SameEntry(fd, folder, name, AT_SYMLINK_NOFOLLOW) && ::unlinkat(folder, name.constData(), 0) == 0;
        ::close(fd);
    }
    if (readOnly >= 0) {
        if (!removed && mode != 0)
            ::fchmod(readOnly, mode);
        ::close(readOnly);
    }
    return removed;
}

// A folder as it was listed: the names of what lies in it (files, links
// but those to folders, anything else that is not a folder) and its
// folders, listed the same way.
struct Listed {
    QByteArray name;
    std::vector<QByteArray> files;
    std::vector<Listed> folders;
};

// Lists the folder open as folder and the folders within it, each opened
// from its parent without following a link (one fd a level).
void List(int folder, Listed *into)
{
    const int reading = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0)
        return;
    DIR *dir = ::fdopendir(reading);
    if (!dir) {
        ::close(reading);
        return;
    }
    std::vector<QByteArray> folders;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(name);
            continue;
        }
        // A link to a folder is left as the folders are (and never entered).
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::fstatat(folder, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            continue;
        into->files.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : folders) {
        const int sub = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        Listed child;
        child.name = name;
        List(sub, &child);
        ::close(sub);
        into->folders.push_back(std::move(child));
    }
}

// Removes what was listed in the folder open as folder, below path (the
// emptied folder) and its entry top there (empty for path itself). Each
// folder is opened again from its parent without following a link: one
// that is a link now is passed over with what it holds.
int RemoveListed(int folder, const QString &path, const QString &top, const Listed &listed)
{
    int removed = 0;
    for (const QByteArray &name : listed.files) {
        if (InUseNow(path, top.isEmpty() ? QFile::decodeName(name) : top))
            continue;
        if (RemoveUnlessHeldAt(folder, name))
            ++removed;
    }
    for (const Listed &child : listed.folders) {
        const int sub = ::openat(folder, child.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        removed += RemoveListed(sub, path, top.isEmpty() ? QFile::decodeName(child.name) : top, child);
        ::close(sub);
    }
    return removed;
}

} // namespace

bool RemoveUnlessHeld(const QString &path)
{
    const QFileInfo entry(path);
    const int folder = ::open(QFile::encodeName(entry.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool removed = RemoveUnlessHeldAt(folder, QFile::encodeName(entry.fileName()));
    ::close(folder);
    return removed;
}

int EmptyFolder(const QString &folder, const std::function<void()> &afterListing)
{
    const QString path = QDir::cleanPath(folder);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    Listed listed;
    List(fd, &listed);
    if (afterListing)
        afterListing();
    // The scratch files of a program that runs (this one, or one on another
    // workstation sharing the folder) are in use: a download reading its
    // feed, a list being read. They stay, with the marks that say so. Asked
    // for each file as it is about to go: such a program makes new ones
    // while the folder is emptied. The files of fixed names (an export on
    // its way to the service, a scaled photograph being sent, a page a
    // window shows) are held by their users while in use: they stay too.
    const int removed = RemoveListed(fd, path, QString(), listed);
    ::close(fd);
    return removed;
}

} // namespace scratch
