#include "support/run_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kRunPrefix = "velmora-test-";

RemovalHook &hook()
{
    static RemovalHook h;
    return h;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

std::vector<QByteArray> entries(int dirFd)
{
    std::vector<QByteArray> names;
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return names;
    DIR *d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    ::rewinddir(d);
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

bool removeAt(int parentFd, const QByteArray &name, const QString &path, dev_t dev);

// Empties the folder open as dirFd. Entries another account adds meanwhile
// are met on the next pass.
void emptyFolder(int dirFd, const QString &path, dev_t dev)
{
    for (int pass = 0; pass < 3; ++pass) {
        const std::vector<QByteArray> names = entries(dirFd);
        if (names.empty())
            return;
        for (const QByteArray &name : names)
            removeAt(dirFd, name, path + QLatin1Char('/') + QFile::decodeName(name), dev);
    }
}

// Removes the entry name of the folder open as parentFd (seen as path).
bool removeAt(int parentFd, const QByteArray &name, const QString &path, dev_t dev)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (st.st_dev != dev)
        return false;   // a mount point: what is mounted there is left alone
    if (hook())
        hook()(path);
    if (S_ISDIR(st.st_mode)) {
        const Fd dir(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (dir.fd >= 0 && ::fstat(dir.fd, &opened) == 0 && opened.st_dev == dev) {
            // A folder of this account that it may not write (a test's own
            // read-only folder) is opened for its removal.
            if (opened.st_uid == ::geteuid() && (opened.st_mode & S_IRWXU) != S_IRWXU)
                ::fchmod(dir.fd, opened.st_mode | S_IRWXU);
            emptyFolder(dir.fd, path, dev);
        } else if (dir.fd >= 0) {
            return false;   // another file system appeared under the name
        }
        // The name may have become a link or a file since it was looked
        // at: then that is what goes.
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return true;
        if (errno != ENOTDIR)
            return false;
    }
    return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
}

// A folder entry of this account that only it may write, not a link.
bool ownFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Removes the run folder name of the folder open as parentFd (seen as path,
// its entry st), whose lock file the caller holds open as lockFd: all else
// first, the lock file last, then the folder. A folder that cannot be
// emptied (another account goes on writing into a folder of its own below
// it) keeps its lock, so the next run takes it again once this one lets go.
bool removeRun(int parentFd, const QByteArray &name, const QString &path, const struct stat &st, int lockFd)
{
    const Fd dir(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened, held, named;
    if (dir.fd < 0 || ::fstat(dir.fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev
        || !ownFolder(opened) || ::fstat(lockFd, &held) != 0)
        return false;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<QByteArray> rest = entries(dir.fd);
        std::erase(rest, QByteArrayLiteral("lock"));
        if (rest.empty())
            break;
        for (const QByteArray &entry : rest)
            removeAt(dir.fd, entry, path + QLatin1Char('/') + QFile::decodeName(entry), st.st_dev);
    }
    // Only the lock is left, and it is still the file held.
    const std::vector<QByteArray> left = entries(dir.fd);
    if (left.size() != 1 || left.front() != "lock" || ::fstatat(dir.fd, "lock", &named, AT_SYMLINK_NOFOLLOW) != 0
        || named.st_ino != held.st_ino || named.st_dev != held.st_dev)
        return false;
    if (hook())
        hook()(path + QStringLiteral("/lock"));
    if (::unlinkat(dir.fd, "lock", 0) != 0)
        return false;
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

enum class Run { Alive, Gone, Unknown };

// Whether the run whose folder is name in the folder open as tempFd is gone:
// its folder is missing, or it is a folder of this account (not a link, not
// writable by group or others) whose "lock" file of this account no process
// holds. A gone run's folder is left with its lock taken in *lock (and its
// entry in *st), so no other process takes it for its own meanwhile.
Run runState(int tempFd, const QByteArray &name, Fd *lock = nullptr, struct stat *st = nullptr)
{
    struct stat seen, opened, lockSt;
    if (::fstatat(tempFd, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Run::Gone : Run::Unknown;
    if (!ownFolder(seen))
        return Run::Unknown;
    const Fd dir(::openat(tempFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0 || ::fstat(dir.fd, &opened) != 0 || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev
        || !ownFolder(opened))
        return Run::Unknown;
    Fd own(::openat(dir.fd, "lock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (own.fd < 0 || ::fstat(own.fd, &lockSt) != 0 || !S_ISREG(lockSt.st_mode) || lockSt.st_uid != ::geteuid())
        return Run::Unknown;
    if (::flock(own.fd, LOCK_EX | LOCK_NB) != 0)
        return Run::Alive;
    if (lock) {
        std::swap(lock->fd, own.fd);
        *st = seen;
    }
    return Run::Gone;
}

// Whether a process of uid (its real or saved user: one the account may
// signal) is left, a zombie aside (it has ended; its parent reaps it).
bool processesLeft(uid_t uid)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool left = false;
    while (const dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        bool zombie = false, his = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("State:"))
                zombie = line.mid(6).trimmed().startsWith('Z');
            else if (line.startsWith("Uid:")) {
                const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
                his = ids.value(0).toLongLong() == qint64(uid) || ids.value(2).toLongLong() == qint64(uid);
            }
        }
        if (his && !zombie) {
            left = true;
            break;
        }
    }
    ::closedir(proc);
    return left;
}

// SIGKILL to every process the account uid may signal, sent as that account
// (kill(-1) by a child of this process that became it): one stroke that no
// fork escapes, and no process found by a number that may have changed hands.
void killAllOf(uid_t uid)
{
    // The child runs no handler of this process's: every signal stays
    // blocked in it until it ends.
    sigset_t all, was;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &was);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls here: this process may have threads. Its groups
        // stay root's: the account may signal it but not trace it.
        if (::syscall(SYS_setresuid, uid, uid, uid) == 0)
            ::kill(-1, SIGKILL);
        ::_exit(0);
    }
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (child > 0)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
}

// The test accounts whose homes lie in the folders of runs that are gone.
void removeGoneAccounts(int tempFd, const QString &tempFolder)
{
    static const QRegularExpression own(QStringLiteral("^vlmt\\d+-\\d+$"));
    const QString prefix = tempFolder + QLatin1Char('/') + QFile::decodeName(kRunPrefix);
    QList<QPair<QString, uid_t>> gone;
    ::setpwent();
    while (const struct passwd *pw = ::getpwent()) {
        const QString name = QString::fromLocal8Bit(pw->pw_name);
        const QString home = QDir::cleanPath(QFile::decodeName(pw->pw_dir));
        if (!own.match(name).hasMatch() || !home.startsWith(prefix))
            continue;
        const QString run = home.mid(tempFolder.size() + 1).section(QLatin1Char('/'), 0, 0);
        if (runState(tempFd, QFile::encodeName(run)) == Run::Gone)
            gone.append({name, pw->pw_uid});
    }
    ::endpwent();
    for (const auto &[name, uid] : std::as_const(gone)) {
        EndProcessesOf(uid);
        // Another run's start may remove it at the same moment: its answer is
        // not worth showing.
        QProcess userdel;
        userdel.start(QStringLiteral("userdel"), {name});
        userdel.waitForFinished(60000);
    }
}

// The test groups (support/plain_account.h) of the gone run whose folder
// is name in the folder open as tempFd: each named in its "groups" folder.
void removeGoneGroups(int tempFd, const QByteArray &name)
{
    static const QRegularExpression own(QStringLiteral("^vlmg\\d+-\\d+$"));
    const Fd run(::openat(tempFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (run.fd < 0)
        return;
    const Fd groups(::openat(run.fd, "groups", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (groups.fd < 0)
        return;
    for (const QByteArray &group : entries(groups.fd)) {
        if (!own.match(QString::fromLatin1(group)).hasMatch())
            continue;
        QProcess groupdel;
        groupdel.start(QStringLiteral("groupdel"), {QString::fromLatin1(group)});
        groupdel.waitForFinished(60000);
    }
}

struct RunFolderState {
    QString shared;
    QString path;
    int lock = -1;
    // A test program that a test started runs in its parent's run: the
    // parent's lock covers what it makes, in the temporary folder it was given.
    QString parentLock;
};

// Names the run's lock to the test programs the tests start.
constexpr char kRunLockVariable[] = "VELMORA_TEST_RUN_LOCK";

RunFolderState &state()
{
    static RunFolderState s;
    return s;
}

// The run's own folder goes as a gone run's does: its lock last, so that a
// folder it cannot empty is the next run's to remove.
void removeRunFolderAtExit()
{
    RunFolderState &s = state();
    if (s.path.isEmpty())
        return;
    const QFileInfo run(s.path);
    const QByteArray name = QFile::encodeName(run.fileName());
    const Fd parent(::open(QFile::encodeName(run.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (parent.fd >= 0 && ::fstatat(parent.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        removeRun(parent.fd, name, s.path, st, s.lock);
}

} // namespace

bool EndProcessesOf(uid_t uid, int timeoutMs)
{
    if (uid == 0 || ::geteuid() != 0)
        return false;
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Again while any is left: root's programs (runuser, setpriv) may
        // still be starting one as the account.
        killAllOf(uid);
        for (int i = 0; i < 10; ++i) {
            if (!processesLeft(uid))
                return true;
            ::usleep(10000);
        }
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= timeoutMs)
            return !processesLeft(uid);
    }
}

bool RemoveTree(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString parent = QFileInfo(clean).path();
    const QByteArray name = QFile::encodeName(QFileInfo(clean).fileName());
    if (name.isEmpty())
        return false;
    const Fd parentFd(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (parentFd.fd < 0)
        return errno == ENOENT;
    if (::fstatat(parentFd.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return removeAt(parentFd.fd, name, clean, st.st_dev);
}

void SetRemovalHook(RemovalHook h)
{
    hook() = std::move(h);
}

QString SharedTempFolder()
{
    RunFolderState &s = state();
    if (s.shared.isEmpty())
        s.shared = QDir::cleanPath(QDir::tempPath());
    return s.shared;
}

void RemoveGoneRuns(const QString &tempFolder)
{
    const QString folder = QDir::cleanPath(tempFolder);
    const Fd temp(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (temp.fd < 0)
        return;
    if (::geteuid() == 0)
        removeGoneAccounts(temp.fd, folder);
    for (const QByteArray &name : entries(temp.fd)) {
        if (!name.startsWith(kRunPrefix))
            continue;
        // The lock stays taken while the folder goes.
        Fd lock;
        struct stat st;
        if (runState(temp.fd, name, &lock, &st) != Run::Gone || lock.fd < 0)
            continue;
        if (::geteuid() == 0)
            removeGoneGroups(temp.fd, name);
        removeRun(temp.fd, name, folder + QLatin1Char('/') + QFile::decodeName(name), st, lock.fd);
    }
}

void UseRunFolder()
{
    RunFolderState &s = state();
    if (!s.path.isEmpty() || !s.parentLock.isEmpty())
        return;
    // Started by a test of a run that lives: its lock is a file of this
    // account that a process holds.
    if (const QByteArray parent = qgetenv(kRunLockVariable); !parent.isEmpty()) {
        struct stat st;
        const Fd held(::open(parent.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (held.fd >= 0 && ::fstat(held.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(held.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            s.parentLock = QFile::decodeName(parent);
            return;
        }
    }
    const QString shared = SharedTempFolder();
    RemoveGoneRuns(shared);
    QByteArray path = QFile::encodeName(shared) + '/' + kRunPrefix + QByteArray::number(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(path.data()))
        return;
    const Fd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Test accounts and private servers reach their folders through it.
    if (dir.fd < 0 || ::fchmod(dir.fd, 0755) != 0)
        return;
    // The lock file appears already locked: made under another name,
    // locked, then renamed, so no other run ever finds it free while this
    // one lives.
    int lock = ::openat(dir.fd, "lock.new", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0 && (::flock(lock, LOCK_EX) != 0 || ::renameat(dir.fd, "lock.new", dir.fd, "lock") != 0)) {
        ::close(lock);
        lock = -1;
    }
    if (lock < 0) {
        ::unlinkat(dir.fd, "lock.new", 0);
        ::unlinkat(dir.fd, "lock", 0);
        ::rmdir(path.constData());
        return;
    }
    s.lock = lock;   // held until the process ends
    s.path = QFile::decodeName(path);
    ::setenv("TMPDIR", path.constData(), 1);
    ::setenv(kRunLockVariable, (path + "/lock").constData(), 1);
    std::atexit(removeRunFolderAtExit);
}

QString RunFolder()
{
    if (!state().parentLock.isEmpty())
        return QFileInfo(state().parentLock).path();
    return state().path;
}

QString RunLockFile()
{
    if (!state().parentLock.isEmpty())
        return state().parentLock;
    return state().path.isEmpty() ? QString() : state().path + QStringLiteral("/lock");
}
