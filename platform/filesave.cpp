#include "platform/filesave.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace filesave {

bool LockWhole(int fd, short type)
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

bool SameEntry(int fd, int folder, const QByteArray &name, int flags)
{
    struct stat byName, byHandle;
    return ::fstatat(folder, name.constData(), &byName, flags) == 0 && ::fstat(fd, &byHandle) == 0
           && byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

bool LockOpened(int fd, int folder, const QByteArray &name, short type, int *err)
{
    *err = 0;
    if (!LockWhole(fd, type)) {
        const int e = errno;
        ::close(fd);
        if (e != EAGAIN && e != EACCES)
            *err = e;
        return false;
    }
    if (!SameEntry(fd, folder, name, AT_SYMLINK_NOFOLLOW)) {
        ::close(fd);
        return false;
    }
    return true;
}

int OwnFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(QFile::decodeName(path)).path());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link at the folder's name is said as one.
        if (errno == ENOTDIR && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        return -1;
    }
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (st.st_uid != ::geteuid())
        err = EPERM;
    if (err) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool OwnEntry(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

namespace {

// The folder of an own file opened (OwnFolder, made when missing), and the
// file's name in it; -1 with errno when the folder is not the account's own.
int OwnFileFolder(const QString &path, QByteArray *name)
{
    const QFileInfo file(path);
    *name = QFile::encodeName(file.fileName());
    if (name->isEmpty() || *name == "." || *name == "..") {
        errno = EINVAL;
        return -1;
    }
    return OwnFolder(file.path());
}

bool ReadWhole(int fd, QByteArray *bytes);

} // namespace

int ReadOwnFile(const QString &path, QByteArray *bytes, qint64 limit)
{
    QByteArray name;
    const int dir = OwnFileFolder(path, &name);
    if (dir < 0)
        return errno;
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int openErr = errno;
    ::close(dir);
    if (fd < 0)
        return openErr;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!OwnEntry(st))
        err = EPERM;
    else if (st.st_size > limit)
        err = EFBIG;
    else if (!ReadWhole(fd, bytes))
        err = errno;
    ::close(fd);
    return err;
}

int RemoveOwnFile(const QString &path)
{
    QByteArray name;
    const int dir = OwnFileFolder(path, &name);
    if (dir < 0)
        return errno;
    struct stat st {};
    int err = 0;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        err = errno;
    else if (S_ISLNK(st.st_mode))
        err = ELOOP;
    else if (!OwnEntry(st))
        err = EPERM;
    else if (::unlinkat(dir, name.constData(), 0) != 0)
        err = errno;
    ::close(dir);
    return err;
}

QByteArray RandomTail()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray tail(6, '0');
    for (char &c : tail)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return tail;
}

QString SystemText(int err)
{
    // The numbers a file or folder of the program's meets (making, writing,
    // locking, renaming, on a disk of its own or a shared folder); the
    // system's own texts follow the language the computer is set to, and
    // are English on many.
    const char *text = nullptr;
    switch (err) {
    case ENOSPC: text = "Нет свободного места на устройстве"; break;
    case EDQUOT: text = "Превышена дисковая квота"; break;
    case EFBIG: text = "Файл слишком велик"; break;
    case EACCES: text = "Отказано в доступе"; break;
    case EPERM: text = "Операция не позволена"; break;
    case EROFS: text = "Файловая система доступна только для чтения"; break;
    case ENOENT: text = "Нет такого файла или папки"; break;
    case EEXIST: text = "Файл уже существует"; break;
    case ENOTDIR: text = "Это не папка"; break;
    case EISDIR: text = "Это папка"; break;
    case ENOTEMPTY: text = "Папка не пуста"; break;
    case ELOOP: text = "Слишком много уровней символических ссылок"; break;
    case ENAMETOOLONG: text = "Слишком длинное имя файла"; break;
    case EXDEV: text = "Ссылка между разными устройствами невозможна"; break;
    case EIO: text = "Ошибка ввода-вывода"; break;
    case EBUSY: text = "Устройство или ресурс занято"; break;
    case ETXTBSY: text = "Текстовый файл занят"; break;
    case EMFILE: text = "Слишком много открытых файлов"; break;
    case ENFILE: text = "Слишком много открытых файлов в системе"; break;
    case ENOMEM: text = "Недостаточно памяти"; break;
    case ENOLCK: text = "Нет доступных блокировок"; break;
    case EAGAIN: text = "Ресурс временно недоступен"; break;
    case ESTALE: text = "Устаревший дескриптор файла"; break;
    case ENODEV: text = "Нет такого устройства"; break;
    case ENXIO: text = "Нет такого устройства или адреса"; break;
    case EBADF: text = "Неверный дескриптор файла"; break;
    case EINVAL: text = "Недопустимый аргумент"; break;
    case EOPNOTSUPP: text = "Операция не поддерживается"; break;
    case ETIMEDOUT: text = "Время ожидания соединения истекло"; break;
    default: break;
    }
    if (text)
        return QString::fromUtf8(text);
    return QStringLiteral("Ошибка системы %1 (%2)").arg(err).arg(QString::fromLocal8Bit(::strerror(err)));
}

int WriteAll(int fd, QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, size_t(bytes.size() - at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Nothing written of what was asked, without a reason: none will be.
        if (n == 0)
            return EIO;
        at += n;
    }
    return 0;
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
    return m_errno ? SystemText(m_errno) : QString();
}

bool LockedSaveFile::open()
{
    cancel();
    m_errno = 0;
    const QFileInfo target(m_final);
    const QString start = target.path() + QLatin1Char('/') + SaveMark + target.fileName() + QLatin1Char('.');
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString name = start + QString::fromLatin1(RandomTail());
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // The agent's alone, whatever the umask and the folder's mode.
        if (::fchmod(fd, 0600) != 0) {
            const int err = errno;
            ::unlink(path.constData());
            ::close(fd);
            return fail(err);
        }
        // A clean-up elsewhere that found the file between its making and
        // its locking took it for a killed writer's and removed it: made
        // again under another name.
        int err = 0;
        if (!LockOpened(fd, AT_FDCWD, path, F_WRLCK, &err)) {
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
    if (const int err = WriteAll(m_fd, m_buffer))
        return fail(err);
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
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockWhole(fd, F_RDLCK)
            && SameEntry(fd, AT_FDCWD, path, AT_SYMLINK_NOFOLLOW)
            && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// --- files replaced whole -------------------------------------------------------------------

namespace {

// The access list of a file and the default one of a folder, as the system
// keeps them.
const char *const AccessList = "system.posix_acl_access";
const char *const DefaultList = "system.posix_acl_default";

// How long a save waits for another program's save of the same file (a
// save takes a fraction of a second; a program stopped in the middle of
// one is not waited for without end).
constexpr int LockWaitMs = 20000;

// The access list of the file open as fd: true with *list (empty when it
// has none, or its file system keeps none), false (errno set) when it cannot
// be read.
bool ReadAccessList(int fd, QByteArray *list)
{
    list->clear();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, AccessList, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == EOPNOTSUPP;
        list->resize(qsizetype(size));
        const ssize_t got = ::fgetxattr(fd, AccessList, list->data(), size_t(list->size()));
        if (got >= 0) {
            list->truncate(qsizetype(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

} // namespace

WholeFile::WholeFile(const QString &path, NewFile made) : m_path(path), m_made(made) {}

WholeFile::~WholeFile()
{
    cancel();
}

bool WholeFile::fail(int err)
{
    if (m_errno == 0)
        m_errno = err ? err : EIO;
    return false;
}

QString WholeFile::errorString() const
{
    if (m_errno == EAGAIN && m_busy)
        return QStringLiteral("Файл сохраняет другая программа");
    return m_errno ? SystemText(m_errno) : QString();
}

int WholeFile::lockExisting(struct stat *st)
{
    const int fd = ::openat(m_dir, m_name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? 0 : -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st->st_dev
        || opened.st_ino != st->st_ino) {
        ::close(fd);
        return 0;
    }
    QDeadlineTimer deadline(LockWaitMs);
    int pauseMs = 1;
    // A save's lock is flock's, apart from the record locks that mark a
    // writer alive (a scratch file placed under this name and still open, a
    // hidden save being written): those are no save of this file.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A file system that keeps no locks: saved without one.
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
            break;
        if (deadline.hasExpired()) {
            ::close(fd);
            m_busy = true;
            errno = EAGAIN;
            return -1;
        }
        ::usleep(useconds_t(pauseMs) * 1000);
        pauseMs = std::min(pauseMs * 2, 50);
    }
    // Replaced by the save that held the lock: the new file is locked next.
    if (!SameEntry(fd, m_dir, m_name, AT_SYMLINK_NOFOLLOW) || ::fstat(fd, &opened) != 0) {
        ::close(fd);
        return 0;
    }
    m_lock = fd;
    *st = opened;
    return 1;
}

bool WholeFile::open()
{
    cancel();
    m_errno = 0;
    m_busy = false;
    m_existed = false;
    const bool own = m_made == NewFile::Own;
    if (own) {
        // The name itself, in the account's own folder.
        m_dir = OwnFileFolder(m_path, &m_name);
        if (m_dir < 0)
            return fail(errno);
    } else {
        // The file a link at the name leads to (the link stays), one that is
        // not there yet too.
        QFileInfo target(m_path);
        for (int depth = 0; depth < 40 && target.isSymLink(); ++depth)
            target.setFile(target.symLinkTarget());
        if (target.isSymLink())
            return fail(ELOOP);
        const QByteArray folder = QFile::encodeName(target.path());
        m_name = QFile::encodeName(target.fileName());
        m_dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0)
            return fail(errno);
    }
    struct stat st {};
    bool exists = false;
    for (int look = 0;; ++look) {
        // A name that changes again and again is given up.
        if (look == 100)
            return fail(EAGAIN);
        exists = ::fstatat(m_dir, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return fail(errno);
        if (exists && S_ISDIR(st.st_mode))
            return fail(EISDIR);
        // Nothing but the account's own file is taken in place of its own.
        if (exists && own && !OwnEntry(st))
            return fail(S_ISLNK(st.st_mode) ? ELOOP : EPERM);
        // A file the account may not write is not replaced by it either.
        if (exists && ::faccessat(m_dir, m_name.constData(), W_OK, AT_EACCESS) != 0)
            return fail(errno);
        if (!exists || !S_ISREG(st.st_mode))
            break;
        const int locked = lockExisting(&st);
        if (locked < 0)
            return fail(errno);
        if (locked > 0)
            break;
    }
    m_existed = exists;
    // The account's alone until it has the group and mode of the file it
    // replaces.
    m_fd = makeNew(exists || m_made != NewFile::AsFolder ? 0600 : 0666);
    if (m_fd < 0) {
        const int err = errno;
        if (err != EACCES || !exists)
            return fail(err);
        // The folder takes no new file, the file is the account's to write.
        return openInPlace(st, err);
    }
    if (!exists)
        return giveNew() || fail(errno);
    return giveAsBefore(st);
}

bool WholeFile::giveNew()
{
    if (m_made != NewFile::AsFolder)
        return ::fchmod(m_fd, 0600) == 0;
    struct stat dir {}, made {};
    if (::fstat(m_dir, &dir) != 0 || ::fstat(m_fd, &made) != 0)
        return false;
    if (!(dir.st_mode & S_IWGRP))
        return true;
    // A folder with a default access list gave the file its access.
    if (::fgetxattr(m_dir, DefaultList, nullptr, 0) > 0)
        return true;
    // The folder's group (made so in a folder with the setgid bit; else the
    // writer's primary group, given the folder's where the writer belongs to
    // it). A writer outside the folder's group leaves the file as the umask
    // made it: the folder lets no group of the writer's write.
    if (made.st_gid != dir.st_gid && ::fchown(m_fd, uid_t(-1), dir.st_gid) != 0)
        return errno == EPERM;
    return ::fchmod(m_fd, (made.st_mode & 07777) | S_IRGRP | S_IWGRP) == 0;
}

bool WholeFile::giveAsBefore(const struct stat &st)
{
    // The new file gets the owner and group of the one it replaces through
    // its descriptor, before it has a name anyone else may open it by: the
    // owner where the writer may give it (root), the group where the writer
    // belongs to it. A group the writer may not give: written in place.
    struct stat made {};
    if (::fstat(m_fd, &made) != 0)
        return fail(errno);
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(m_fd, st.st_uid, st.st_gid) != 0
        && made.st_gid != st.st_gid && ::fchown(m_fd, uid_t(-1), st.st_gid) != 0) {
        const int err = errno;
        if (err != EPERM)
            return fail(err);
        dropNew();
        return openInPlace(st, err);
    }
    // The mode next: a change of owner or group takes the set-id bits.
    if (::fchmod(m_fd, st.st_mode & 07777) != 0)
        return fail(errno);
    // The access list last, as it was: its entries and its mask (a mode
    // alone would give the group what the mask allowed the named ones). One
    // the folder's default list gave the new file goes: the file had none.
    QByteArray list;
    if (m_lock >= 0 && !ReadAccessList(m_lock, &list))
        return fail(errno);
    const int set = list.isEmpty() ? ::fremovexattr(m_fd, AccessList)
                                   : ::fsetxattr(m_fd, AccessList, list.constData(), size_t(list.size()), 0);
    if (set != 0 && (!list.isEmpty() || (errno != ENODATA && errno != EOPNOTSUPP))) {
        // A list the new file cannot take: the file itself written.
        const int err = errno;
        dropNew();
        return openInPlace(st, err);
    }
    return true;
}

int WholeFile::makeNew(mode_t mode)
{
    int fd = ::openat(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No file without a name here (a shared folder): a hidden one of
        // the program's own, locked while written where locks are kept.
        for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
            const QByteArray name = SaveMark.toLatin1() + m_name + '.' + RandomTail();
            fd = ::openat(m_dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                m_temp = name;
                LockWhole(fd, F_WRLCK);
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    return fd;
}

void WholeFile::dropNew()
{
    if (m_fd < 0)
        return;
    // A named new file removed while still locked: a clean-up never sees
    // it unheld.
    if (!m_temp.isEmpty())
        ::unlinkat(m_dir, m_temp.constData(), 0);
    ::close(m_fd);
    m_fd = -1;
    m_temp.clear();
}

bool WholeFile::openInPlace(const struct stat &st, int err)
{
    // Only a plain file is written into (never a FIFO or a device at the name).
    if (!S_ISREG(st.st_mode))
        return fail(err);
    m_fd = ::openat(m_dir, m_name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        return fail(errno);
    struct stat opened {};
    if (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino
        || opened.st_dev != st.st_dev)
        return fail(err);
    m_inPlace = true;
    return true;
}

bool WholeFile::write(QByteArrayView bytes)
{
    if (m_fd < 0 || m_errno)
        return fail(m_errno ? m_errno : EBADF);
    if (m_inPlace) {
        m_buffer.append(bytes);
        return true;
    }
    if (const int err = WriteAll(m_fd, bytes))
        return fail(err);
    return true;
}

namespace {

// The whole of the file open as fd; false (errno set) when it cannot be read.
bool ReadWhole(int fd, QByteArray *bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    bytes->resize(qsizetype(st.st_size));
    qsizetype at = 0;
    while (at < bytes->size()) {
        const ssize_t n = ::pread(fd, bytes->data() + at, size_t(bytes->size() - at), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        at += n;
    }
    bytes->truncate(at);
    return true;
}

// bytes written over the file open as fd from its start, and the file cut
// to their length. 0, or the error number of what failed.
int WriteOver(int fd, QByteArrayView bytes)
{
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return errno;
    if (const int err = WriteAll(fd, bytes))
        return err;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (st.st_size != off_t(bytes.size()) && ::ftruncate(fd, off_t(bytes.size())) != 0)
        return errno;
    return 0;
}

} // namespace

bool WholeFile::commitInPlace()
{
    QByteArray before;
    if (!ReadWhole(m_fd, &before))
        return fail(errno);
    const off_t oldLength = off_t(before.size());
    const off_t newLength = off_t(m_buffer.size());
    // The room first: a disk without it leaves the file as it was (its
    // length of before again, in case part of the room was taken).
    if (newLength > oldLength) {
        int err;
        do
            err = ::posix_fallocate(m_fd, 0, newLength);
        while (err == EINTR);
        if (err) {
            struct stat st {};
            if (::fstat(m_fd, &st) == 0 && st.st_size != oldLength && ::ftruncate(m_fd, oldLength) != 0) {
                // Its bytes of before are all there still, zeros after them.
            }
            return fail(err);
        }
    }
    int err = WriteOver(m_fd, m_buffer);
    if (!err && ::fsync(m_fd) != 0)
        err = errno;
    if (err) {
        // The bytes of before put back, on the room they had.
        if (WriteOver(m_fd, before) == 0)
            ::fsync(m_fd);
        return fail(err);
    }
    return true;
}

bool WholeFile::placeNew()
{
    // Linked at the name, or renamed onto it, only while it is free: a file
    // another save made meanwhile stays (EEXIST).
    if (m_temp.isEmpty()) {
        if (::linkat(m_fd, "", m_dir, m_name.constData(), AT_EMPTY_PATH) == 0
            || (errno != EEXIST
                && ::linkat(AT_FDCWD, QByteArray("/proc/self/fd/" + QByteArray::number(m_fd)).constData(), m_dir,
                            m_name.constData(), AT_SYMLINK_FOLLOW) == 0))
            return true;
        return fail(errno);
    }
    if (::renameat2(m_dir, m_temp.constData(), m_dir, m_name.constData(), RENAME_NOREPLACE) == 0) {
        m_temp.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return fail(errno);
    // A file system that cannot rename so (a shared folder): a second link,
    // which is refused at a name in use, and the hidden name removed.
    if (::linkat(m_dir, m_temp.constData(), m_dir, m_name.constData(), 0) != 0)
        return fail(errno);
    ::unlinkat(m_dir, m_temp.constData(), 0);
    m_temp.clear();
    return true;
}

bool WholeFile::commit()
{
    if (m_fd < 0 || m_errno) {
        const int err = m_errno ? m_errno : EBADF;
        cancel();
        return fail(err);
    }
    bool done = false;
    if (m_inPlace) {
        done = commitInPlace();
    } else if (::fsync(m_fd) != 0) {
        fail(errno);
    } else if (!m_existed) {
        done = placeNew();
        if (done)
            ::fsync(m_dir);
    } else {
        // A file without a name gets one beside its final name first.
        for (int attempt = 0; attempt < 20 && m_temp.isEmpty(); ++attempt) {
            const QByteArray name = SaveMark.toLatin1() + m_name + '.' + RandomTail();
            if (::linkat(m_fd, "", m_dir, name.constData(), AT_EMPTY_PATH) == 0
                || (errno != EEXIST
                    && ::linkat(AT_FDCWD, QByteArray("/proc/self/fd/" + QByteArray::number(m_fd)).constData(), m_dir,
                                name.constData(), AT_SYMLINK_FOLLOW) == 0)) {
                m_temp = name;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (m_temp.isEmpty())
            fail(errno);
        else if (::renameat(m_dir, m_temp.constData(), m_dir, m_name.constData()) != 0)
            fail(errno);
        else {
            m_temp.clear();
            ::fsync(m_dir);
            done = true;
        }
    }
    const int err = m_errno;
    cancel();
    m_errno = err;
    return done;
}

void WholeFile::cancel()
{
    dropNew();
    // The lock goes last, once the file it held is replaced.
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }
    if (m_dir >= 0) {
        ::close(m_dir);
        m_dir = -1;
    }
    m_temp.clear();
    m_buffer.clear();
    m_inPlace = false;
}

QString SaveWhole(const QString &path, QByteArrayView bytes, NewFile made)
{
    WholeFile f(path, made);
    // A file another save made meanwhile is replaced as any other.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!f.open() || !f.write(bytes))
            return f.errorString();
        if (f.commit())
            return QString();
        if (f.error() != EEXIST || f.existed())
            break;
    }
    return f.errorString();
}
} // namespace filesave
