#include "platform/scratch.h"

#include "platform/filesave.h"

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

// Locks, names and the system's reasons as every file of the program's has them.
using filesave::LockOpened;
using filesave::LockWhole;
using filesave::RandomTail;
using filesave::SameEntry;
using filesave::SystemText;
using filesave::WriteAll;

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

// Whether two descriptors are the same file.
bool SameFile(int a, int b)
{
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Opens the folder at path, a folder of the program's (its Tmp): the links
// of the path are taken as the installation made them, the folder is then
// opened as what the path leads to, never through a link put in its place
// afterwards. -1 (errno set) when it is missing or not a folder.
int OpenFolder(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the folder name of the folder open as parent without following a
// link: -1 when it is a link, missing or not a folder.
int OpenFolderAt(int parent, const QByteArray &name)
{
    return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder path open as a descriptor of this account's own that nobody
// else can write in (not a link): its descriptor, or -1. Made so (mode 0700)
// when missing and make is set; a mode that lets others in is put right
// through the descriptor.
int OpenOwnFolder(const QString &path, bool make)
{
    const QByteArray p = QFile::encodeName(path);
    if (make && ::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}


// The marks this run holds, by folder: the folders and the open marks, let
// go (and the marks removed through their folders) when the process ends in
// order.
struct Marks {
    struct Mark {
        QString folder;       // the path it was asked for
        QByteArray name;      // the mark's name
        int dir = -1;         // the folder
        int fd = -1;          // the mark
        bool removeFolder = false;   // the account's own folder: removed when left empty
    };
    std::vector<Mark> held;
    ~Marks()
    {
        for (const Mark &m : held) {
            if (SameEntry(m.fd, m.dir, m.name, AT_SYMLINK_NOFOLLOW))
                ::unlinkat(m.dir, m.name.constData(), 0);
            ::close(m.fd);
            if (m.removeFolder) {
                // Through its parent, and only while the name is still this
                // folder: rmdir leaves a folder that is not empty.
                const QByteArray base = QFile::encodeName(QFileInfo(m.folder).fileName());
                const int parent = ::open(QFile::encodeName(QFileInfo(m.folder).path()).constData(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (parent >= 0) {
                    if (SameEntry(m.dir, parent, base, AT_SYMLINK_NOFOLLOW))
                        ::unlinkat(parent, base.constData(), AT_REMOVEDIR);
                    ::close(parent);
                }
            }
            ::close(m.dir);
        }
    }
    // The mark held in the folder open as dir, by the folder itself (one
    // folder may be named by several paths); marks of a folder of the same
    // path that is gone (removed and made again) are let go.
    int find(const QString &folder, int dir)
    {
        for (size_t i = 0; i < held.size();) {
            if (SameFile(held[i].dir, dir))
                return int(i);
            if (held[i].folder == folder) {
                ::close(held[i].fd);
                ::close(held[i].dir);
                held.erase(held.begin() + long(i));
                continue;
            }
            ++i;
        }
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

// Makes this run's mark in folder, open as dir (taken over: closed here or
// kept with the mark), and locks it; true when it is held there (made now
// or before). Called with the mutex held.
bool HoldMark(const QString &folder, int dir)
{
    if (dir < 0)
        return false;
    const QByteArray name = QFile::encodeName(MarkName(RunName()));
    Marks &marks = HeldMarks();
    const int at = marks.find(folder, dir);
    if (at >= 0) {
        // Still the file at its name (removed by a clean-up that took it
        // for a stopped run's while the file system kept no locks: made again).
        const Marks::Mark &m = marks.held[size_t(at)];
        if (SameEntry(m.fd, dir, name, AT_SYMLINK_NOFOLLOW)) {
            ::close(dir);
            return true;
        }
        ::close(m.fd);
        ::close(m.dir);
        marks.held.erase(marks.held.begin() + at);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // The mark of an earlier try, still being removed by that start.
            if (errno != EEXIST)
                break;
            QThread::msleep(20);
            continue;
        }
        // Readable by the other accounts' programs, which look whether it is
        // held, whatever the account's umask.
        ::fchmod(fd, 0644);
        if (!LockWhole(fd, F_WRLCK)) {
            // Held by a start elsewhere that is looking at it this moment
            // (it removes it), or no locks here: another try, then none.
            const int error = errno;
            ::close(fd);
            if (error != EAGAIN && error != EACCES)
                break;
            QThread::msleep(20);
            continue;
        }
        // A start elsewhere that found the mark between its making and its
        // locking took it for a stopped run's and removed it: made again.
        if (!SameEntry(fd, dir, name, AT_SYMLINK_NOFOLLOW)) {
            ::close(fd);
            continue;
        }
        const QByteArray who = QHostInfo::localHostName().toUtf8() + ' ' + QByteArray::number(qint64(::getpid())) + '\n';
        if (::write(fd, who.constData(), size_t(who.size())) < 0) {
            // The mark stands without its note.
        }
        // The account's own folder in the system's temporary folder goes at
        // the end when nothing else is left in it.
        marks.held.push_back({folder, name, dir, fd, folder == FallbackFolder()});
        return true;
    }
    ::close(dir);
    return false;
}

// A folder of scratch files (clean: its cleaned path) opened: the
// account's own folder only while it is still that (OpenOwnFolder), another
// as a folder of the program's (OpenFolder).
int OpenScratchFolder(const QString &clean)
{
    return clean == FallbackFolder() ? OpenOwnFolder(clean, false) : OpenFolder(clean);
}

// This run's mark held in folder (a folder of the program's, see
// OpenFolder), as Folder() holds it in its own.
bool HoldMarkIn(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    QMutexLocker lock(&Mutex());
    return HoldMark(clean, OpenScratchFolder(clean));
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
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/velmora-scratch-") + QString::number(qulonglong(::getuid())));
}

QString Folder()
{
    QMutexLocker lock(&Mutex());
    const QString wanted = Source() ? Source()() : QString();
    if (!wanted.isEmpty()) {
        const QString folder = QDir::cleanPath(wanted);
        if (QDir().mkpath(folder) && HoldMark(folder, OpenFolder(folder)))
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
        if (HoldMark(fallback, OpenOwnFolder(fallback, true)))
            return fallback;
    qWarning("scratch files go to the system's temporary folder: %s cannot be used", qPrintable(fallback));
    return QDir::tempPath();
}

namespace {

// A name of the scratch naming; the first capture is the run.
const QRegularExpression &ScratchName()
{
    static const QRegularExpression name(QStringLiteral("^velmora-([0-9a-f]{16})(\\.run|-.+)$"));
    return name;
}

// The names in the folder open as folder, listed through its descriptor.
std::vector<QByteArray> Names(int folder)
{
    std::vector<QByteArray> names;
    const int reading = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0)
        return names;
    DIR *dir = ::fdopendir(reading);
    if (!dir) {
        ::close(reading);
        return names;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The entries of the folder open as folder in the scratch naming, by the run
// that made them.
QMap<QString, QList<QByteArray>> EntriesByRun(int folder)
{
    const QRegularExpression &pattern = ScratchName();
    QMap<QString, QList<QByteArray>> runs;
    for (const QByteArray &name : Names(folder)) {
        const QRegularExpressionMatch m = pattern.match(QFile::decodeName(name));
        if (m.hasMatch())
            runs[m.captured(1)] << name;
    }
    return runs;
}

// Removes the folder name of the folder open as parent with what it holds,
// bottom-up through descriptors: each folder opened from its parent
// without following a link, each entry removed through its folder. What is
// a link (or no folder) by the time it is reached goes itself, never what it
// points to. True when the folder is gone.
bool RemoveTreeAt(int parent, const QByteArray &name)
{
    const int fd = OpenFolderAt(parent, name);
    if (fd < 0) {
        // No folder now: the entry itself goes (a link), or is not there.
        struct stat st {};
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        return !S_ISDIR(st.st_mode) && ::unlinkat(parent, name.constData(), 0) == 0;
    }
    for (const QByteArray &entry : Names(fd)) {
        struct stat st {};
        if (::fstatat(fd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            RemoveTreeAt(fd, entry);
        else
            ::unlinkat(fd, entry.constData(), 0);
    }
    // Only while the name is still the folder emptied: another one swapped in
    // meanwhile stays, and so does a link (not a folder to rmdir).
    const bool same = SameEntry(fd, parent, name, AT_SYMLINK_NOFOLLOW);
    ::close(fd);
    return same && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

// Whether another run has stopped: its mark is gone, or nobody holds it.
// The folder is open as folder. A stopped run's mark stays open in *fd,
// locked for reading, until the caller closes it (-1 when there is no
// mark). Only a regular file is a mark: it is opened without waiting (a
// FIFO or a device at its name never holds the caller) and without
// following a link, and anything else there means the run has no mark. A
// run whose mark someone holds is running (here or on another
// workstation); a mark that cannot be read or locked counts as running too.
bool Stopped(int folder, const QString &run, int *fd)
{
    *fd = -1;
    const QByteArray name = QFile::encodeName(MarkName(run));
    // Files without a mark are a stopped run's whose mark has gone already
    // (a run makes its mark before its first file).
    const int handle = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (handle < 0)
        return errno == ENOENT || errno == ELOOP || errno == ENXIO;
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(handle);
        return true;
    }
    if (!LockWhole(handle, F_RDLCK)) {
        ::close(handle);
        return false;
    }
    *fd = handle;
    return true;
}

// InUseNow for the folder open as folder.
bool InUseNowAt(int folder, const QString &name)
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

} // namespace

int RemoveLeftovers(const QString &folder)
{
    // Nobody else may write in the account's own folder: anything else of
    // that name is not cleaned.
    const int dir = OpenScratchFolder(QDir::cleanPath(folder));
    if (dir < 0)
        return 0;
    const QMap<QString, QList<QByteArray>> runs = EntriesByRun(dir);
    if (AfterListing)
        AfterListing();
    int removed = 0;
    for (auto run = runs.cbegin(); run != runs.cend(); ++run) {
        int fd = -1;
        if (run.key() == RunName() || !Stopped(dir, run.key(), &fd))
            continue;
        const QByteArray mark = QFile::encodeName(MarkName(run.key()));
        bool all = true;
        for (const QByteArray &entry : run.value()) {
            if (entry == mark)
                continue;
            // Looked at as it goes: a folder is removed through descriptors,
            // anything else (a link among them) goes itself.
            const bool ok = RemoveTreeAt(dir, entry);
            if (ok)
                ++removed;
            all = all && ok;
        }
        // The mark last, still locked: a start elsewhere finds the files
        // gone before the mark is. What stands at a mark's name without
        // being one (a FIFO) goes with the run's files.
        if (all) {
            struct stat st {};
            if (fd >= 0 ? SameEntry(fd, dir, mark, AT_SYMLINK_NOFOLLOW)
                        : ::fstatat(dir, mark.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                ::unlinkat(dir, mark.constData(), 0);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dir);
    return removed;
}

bool InUseNow(const QString &folder, const QString &name)
{
    const int dir = OpenFolder(folder);
    if (dir < 0)
        return ScratchName().match(name).hasMatch();
    const bool used = InUseNowAt(dir, name);
    ::close(dir);
    return used;
}

// --- files and folders of the program's own -------------------------------------------------

namespace {

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString Joined(const QString &folder, const QByteArray &name)
{
    return folder + QLatin1Char('/') + QFile::decodeName(name);
}

} // namespace

RunFolder::~RunFolder()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        RemoveTreeAt(m_parent, m_name);
    }
    if (m_parent >= 0)
        ::close(m_parent);
}

QString RunFolder::errorString() const
{
    return m_errno ? QStringLiteral("Не удалось создать папку в ") + Native(m_path) + QStringLiteral(": ")
                         + SystemText(m_errno)
                   : QString();
}

bool RunFolder::create(const QString &kind, const QString &in)
{
    const QString folder = in.isEmpty() ? Folder() : QDir::cleanPath(in);
    if (!in.isEmpty())
        HoldMarkIn(folder);
    m_path = folder;
    m_errno = 0;
    const int parent = OpenScratchFolder(folder);
    if (parent < 0) {
        m_errno = errno ? errno : ENOENT;
        return false;
    }
    const QByteArray start = QFile::encodeName(QStringLiteral("velmora-") + RunName() + QLatin1Char('-') + kind + QLatin1Char('-'));
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QByteArray name = start + RandomTail();
        if (::mkdirat(parent, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        const int fd = OpenFolderAt(parent, name);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(fd, 0700) != 0) {
            // Another's in its place the moment it was made: not used.
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        m_parent = parent;
        m_fd = fd;
        m_name = name;
        m_path = Joined(folder, name);
        return true;
    }
    m_errno = errno ? errno : EEXIST;
    ::close(parent);
    return false;
}

File::~File()
{
    letGo();
}

qint64 File::Io::writeData(const char *data, qint64 len)
{
    if (m_failure == 0)
        m_failure = WriteAll(handle(), QByteArrayView(data, len));
    if (m_failure == 0)
        return len;
    setErrorString(SystemText(m_failure));
    return -1;
}

void File::close()
{
    m_io.close();
    m_io.clearFailure();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dir >= 0)
        ::close(m_dir);
    if (m_target >= 0)
        ::close(m_target);
    m_fd = m_dir = m_target = -1;
    m_name.clear();
    m_final.clear();
    m_placed = false;
}

void File::release()
{
    close();
}

bool File::fail(int err, const QString &message)
{
    if (m_errno == 0) {
        m_errno = err ? err : EIO;
        const QString file = m_kind == Kind::Fixed && !m_final.isEmpty() ? Joined(m_targetPath, m_final)
                                                                        : Joined(m_dirPath, m_name);
        m_error = QStringLiteral("Не удалось записать файл ") + Native(file) + QStringLiteral(": ")
                  + (message.isEmpty() ? SystemText(m_errno) : message);
    }
    return false;
}

QString File::path() const
{
    if (m_fd < 0)
        return QString();
    return m_placed ? Joined(m_targetPath, m_final) : Joined(m_dirPath, m_name);
}

// Makes the file name (with six letters and digits added when random) new
// in the folder open as folder (taken over), at folderPath; opens it on its
// descriptor and holds it.
bool File::make(int folder, const QString &folderPath, const QByteArray &name, bool random)
{
    m_dir = folder;
    m_dirPath = folderPath;
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_name = random ? name + RandomTail() : name;
        const int fd = ::openat(folder, m_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST && random)
                continue;
            return fail(errno);
        }
        // Its mode set through the descriptor, whatever the umask.
        if (::fchmod(fd, 0600) != 0) {
            const int err = errno;
            ::unlinkat(folder, m_name.constData(), 0);
            ::close(fd);
            return fail(err);
        }
        // Held from now; a clean-up that took it between its making and its
        // locking (no run's mark could be held here) removed it: made again.
        int err = 0;
        if (!LockOpened(fd, folder, m_name, F_RDLCK, &err)) {
            if (err)
                return fail(err);
            continue;
        }
        m_fd = fd;
        if (!m_io.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
            return fail(EIO, m_io.errorString());
        return true;
    }
    return fail(EEXIST);
}

void File::letGo()
{
    if (!m_placed && m_kind != Kind::InFolder)
        remove();
    close();
}

void File::begin(Kind kind)
{
    letGo();
    m_errno = 0;
    m_error.clear();
    m_kind = kind;
}

bool File::create(const QString &kind)
{
    begin(Kind::Scratch);
    const QString folder = Folder();
    const int dir = OpenScratchFolder(folder);
    m_dirPath = folder;
    if (dir < 0)
        return fail(errno ? errno : ENOENT);
    return make(dir, folder,
                QFile::encodeName(QStringLiteral("velmora-") + RunName() + QLatin1Char('-') + kind + QLatin1Char('-')), true);
}

bool File::createIn(const RunFolder &folder, const QString &name)
{
    begin(Kind::InFolder);
    m_dirPath = folder.path();
    m_name = QFile::encodeName(name);
    if (!folder.isValid() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return fail(EINVAL);
    const int dir = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (dir < 0)
        return fail(errno);
    return make(dir, folder.path(), m_name, false);
}

bool File::createFor(const QString &folder, const QString &name)
{
    begin(Kind::Fixed);
    const QString base = QDir::cleanPath(folder);
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Until its folder is open the messages name the whole path below base.
    m_targetPath = base;
    m_dirPath = base;
    m_final = QFile::encodeName(parts.join(QLatin1Char('/')));
    for (const QString &part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return fail(EINVAL);
    if (parts.isEmpty())
        return fail(EINVAL);
    // The run's mark in the folder: what a killed writer leaves under its
    // scratch name goes at the next start, and no start elsewhere takes
    // it for a stopped run's meanwhile.
    HoldMarkIn(base);
    const int dir = OpenFolder(base);
    if (dir < 0) {
        const int err = errno;
        return fail(err, err == ENOENT ? QStringLiteral("нет папки ") + Native(base) : QString());
    }
    // The sub-folders of the name, each opened from its parent without
    // following a link, made when missing; only the account's own is used.
    int target = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    QString targetPath = base;
    for (qsizetype i = 0; target >= 0 && i + 1 < parts.size(); ++i) {
        const QByteArray sub = QFile::encodeName(parts.at(i));
        targetPath += QLatin1Char('/') + parts.at(i);
        if (::mkdirat(target, sub.constData(), 0700) != 0 && errno != EEXIST) {
            const int err = errno;
            ::close(target);
            ::close(dir);
            return fail(err);
        }
        const int next = OpenFolderAt(target, sub);
        const int err = errno;
        ::close(target);
        target = next;
        struct stat st {};
        if (next < 0 || ::fstat(next, &st) != 0 || st.st_uid != ::geteuid()) {
            if (next >= 0)
                ::close(next);
            ::close(dir);
            return fail(next < 0 ? err : EPERM,
                        QStringLiteral("папка ") + Native(targetPath)
                            + (next < 0 ? QStringLiteral(" не открыта: ") + SystemText(err)
                                        : QStringLiteral(" принадлежит другой учетной записи компьютера")));
        }
    }
    if (target < 0) {
        const int err = errno;
        ::close(dir);
        return fail(err);
    }
    m_target = target;
    m_targetPath = targetPath;
    m_final = QFile::encodeName(parts.last());
    return make(dir, base,
                QFile::encodeName(QStringLiteral("velmora-") + RunName() + QStringLiteral("-new-")), true);
}

bool File::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return fail(m_errno ? m_errno : EBADF);
    if (m_io.write(bytes.data(), bytes.size()) != bytes.size())
        return fail(m_io.failure());
    return true;
}

bool File::place()
{
    if (m_fd < 0 || m_kind != Kind::Fixed)
        return fail(m_errno ? m_errno : EBADF);
    if (m_placed)
        return true;
    // A write that failed on its way (a full disk), through write() or
    // io(), shows here with the system's reason.
    if (const int err = m_io.failure()) {
        fail(err);
        remove();
        return false;
    }
    // Renamed over what bears the name: that entry is replaced, never
    // opened; a folder there stays (and the file is refused).
    if (::renameat(m_dir, m_name.constData(), m_target, m_final.constData()) != 0) {
        const int err = errno;
        struct stat st {};
        const bool others = (err == EPERM || err == EACCES)
                            && ::fstatat(m_target, m_final.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                            && st.st_uid != ::geteuid();
        const bool folder = err == EISDIR || err == ENOTEMPTY || err == EEXIST;
        fail(err, others ? QStringLiteral("на его месте файл другой учетной записи компьютера, заменить его нельзя. "
                                          "Удалите этот файл (или попросите администратора) и повторите.")
                  : folder ? QStringLiteral("на его месте папка.")
                           : QString());
        remove();
        return false;
    }
    ::close(m_dir);
    m_dir = m_target;
    m_target = -1;
    m_dirPath = m_targetPath;
    m_name = m_final;
    m_placed = true;
    return true;
}

bool File::remove()
{
    if (m_fd < 0)
        return false;
    m_io.close();
    const bool removed = SameEntry(m_fd, m_dir, m_name, AT_SYMLINK_NOFOLLOW) && ::unlinkat(m_dir, m_name.constData(), 0) == 0;
    ::close(m_fd);
    m_fd = -1;
    return removed;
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
        removed = ::fstat(fd, &byHandle) == 0 && S_ISREG(byHandle.st_mode) && LockWhole(fd, F_WRLCK)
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
    std::vector<QByteArray> folders;
    for (const QByteArray &name : Names(folder)) {
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(name);
            continue;
        }
        // A link to a folder is left as the folders are (and never entered).
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::fstatat(folder, name.constData(), &target, 0) == 0 && S_ISDIR(target.st_mode))
            continue;
        into->files.push_back(name);
    }
    for (const QByteArray &name : folders) {
        const int sub = OpenFolderAt(folder, name);
        if (sub < 0)
            continue;
        Listed child;
        child.name = name;
        List(sub, &child);
        ::close(sub);
        into->folders.push_back(std::move(child));
    }
}

// Removes what was listed in the folder open as folder, below the emptied
// folder open as top, and its entry topName there (empty for the emptied
// folder itself). Each folder is opened again from its parent without
// following a link: one that is a link now is passed over with what it
// holds.
int RemoveListed(int folder, int top, const QString &topName, const Listed &listed)
{
    int removed = 0;
    for (const QByteArray &name : listed.files) {
        if (InUseNowAt(top, topName.isEmpty() ? QFile::decodeName(name) : topName))
            continue;
        if (RemoveUnlessHeldAt(folder, name))
            ++removed;
    }
    for (const Listed &child : listed.folders) {
        const int sub = OpenFolderAt(folder, child.name);
        if (sub < 0)
            continue;
        removed += RemoveListed(sub, top, topName.isEmpty() ? QFile::decodeName(child.name) : topName, child);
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
    const int removed = RemoveListed(fd, fd, QString(), listed);
    ::close(fd);
    return removed;
}

} // namespace scratch
