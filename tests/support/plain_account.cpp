#include "support/plain_account.h"

#include "support/run_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

// This program's end of the keeper's socket (-1: no keeper), and this
// program's pid (a fork of it does not speak for it). Set before any thread
// starts and any handler is in place, never changed.
int g_keeper = -1;
pid_t g_keeperOwner = 0;

qint64 msSince(const timespec &start)
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Runs userdel name to its end (killed after a minute); true when it said 0.
bool userdel(const QByteArray &name)
{
    const char *argv[] = {"userdel", name.constData(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "userdel", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return false;
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR)
            return false;
        if (msSince(start) > 60000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        ::usleep(10000);
    }
}

// Ends every process of the account, removes it and its home (when given).
// True when the account is gone.
bool removeAccount(const QByteArray &name, const QString &home)
{
    bool gone = true;
    if (const struct passwd *pw = ::getpwnam(name.constData())) {
        EndProcessesOf(pw->pw_uid);
        userdel(name);
        gone = ::getpwnam(name.constData()) == nullptr;
    }
    if (!home.isEmpty())
        RemoveTree(home);
    return gone;
}

// Tells the keeper: "+name\0home" an account made (its home, once made),
// "-name" one removed. A record each, whole or not at all.
void tell(const QByteArray &message)
{
    if (g_keeper >= 0)
        ::send(g_keeper, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
}

// The keeper: records the accounts this program makes and removes; removes
// those left when asked ("!", answered with ".") and when the program is
// gone (the socket closed).
[[noreturn]] void keep(int fd)
{
    // Kept until the program says it removed one: an account whose useradd
    // was still running when the keeper found it missing is met again.
    std::vector<std::pair<QByteArray, QString>> accounts;
    const auto removeAll = [&accounts] {
        bool all = true;
        for (const auto &[name, home] : accounts)
            all = removeAccount(name, home) && all;
        return all;
    };
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const QByteArray message(buf, n);
        const QByteArray name = message.mid(1).split('\0').value(0);
        const auto named = std::find_if(accounts.begin(), accounts.end(), [&name](const auto &a) { return a.first == name; });
        if (message.startsWith('+') && !name.isEmpty()) {
            const QString home = QFile::decodeName(message.mid(1 + name.size() + 1));
            if (named == accounts.end())
                accounts.emplace_back(name, home);
            else
                named->second = home;
        } else if (message.startsWith('-') && named != accounts.end()) {
            accounts.erase(named);
        } else if (message.startsWith('!')) {
            removeAll();
            ::send(fd, ".", 1, MSG_NOSIGNAL);
        }
    }
    // The program is gone. An account userdel refused (a process that root's
    // programs were still starting as it) is met again on a later pass.
    for (int pass = 0; pass < 5 && !removeAll(); ++pass)
        ::sleep(1);
    ::_exit(0);
}

} // namespace

QString PlainAccount::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("the tests do not run as root, so they cannot make an account");
    for (const char *tool : {"useradd", "userdel", "runuser"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                   .isEmpty())
            return QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool));
    // Test accounts run the project's scripts and programs where they lie.
    const QString build = QFileInfo(QStringLiteral(VELMORA_TEMPLATE_DB)).absolutePath();
    for (const QString &place : {QStringLiteral(VELMORA_SOURCE_DIR), build}) {
        for (QString folder = QDir::cleanPath(place);; folder = QFileInfo(folder).path()) {
            struct stat st;
            if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
                return QStringLiteral("other accounts cannot enter %1 (mode %2), which holds the project or its build: "
                                      "to run these tests, clone it into a folder they can enter")
                    .arg(folder, QString::number(st.st_mode & 07777, 8));
            if (folder == QStringLiteral("/"))
                break;
        }
    }
    return QString();
}

PlainAccount::PlainAccount(const QString &parent, const QString &groups)
{
    if (!unavailable().isEmpty())
        return;
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vlmt%1-%2").arg(::getpid()).arg(++counter);
    const QString home = QDir(parent).absoluteFilePath(name);
    QStringList args = {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"), QStringLiteral("/bin/sh")};
    if (!groups.isEmpty())
        args << QStringLiteral("-G") << groups;
    args << name;
    // The keeper knows of the account before it is made: a signal that
    // comes meanwhile leaves none behind.
    const QByteArray local = name.toLocal8Bit();
    tell('+' + local + '\0');
    if (QProcess::execute(QStringLiteral("useradd"), args) != 0) {
        if (::getpwnam(local.constData()) == nullptr)
            tell('-' + local);
        return;
    }
    m_name = name;
    m_home = home;
    const struct passwd *pw = ::getpwnam(local.constData());
    const QByteArray h = QFile::encodeName(home);
    if (!pw || ::mkdir(h.constData(), 0700) != 0 || ::chown(h.constData(), pw->pw_uid, pw->pw_gid) != 0)
        m_home.clear();
    if (!m_home.isEmpty())
        tell('+' + local + '\0' + h);
}

std::unique_ptr<PlainAccount> PlainAccount::borrowed(const QString &name)
{
    std::unique_ptr<PlainAccount> a(new PlainAccount);
    a->m_owned = false;
    if (const struct passwd *pw = ::getpwnam(name.toLocal8Bit().constData())) {
        a->m_name = name;
        a->m_home = QFile::decodeName(pw->pw_dir);
    }
    return a;
}

PlainAccount::~PlainAccount()
{
    if (m_name.isEmpty() || !m_owned)
        return;
    const QByteArray name = m_name.toLocal8Bit();
    // One the keeper still knows of is its to remove once this program is gone.
    if (removeAccount(name, m_home))
        tell('-' + name);
}

void PlainAccount::startKeeper()
{
    if (g_keeper >= 0 || !unavailable().isEmpty())
        return;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        // Apart from the terminal and the program's process group: Ctrl-C or
        // a signal to the group does not end it before its work. It keeps
        // the run's lock that it inherited.
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0)
            for (int fd : {0, 1, 2})
                ::dup2(null, fd);
        keep(ends[1]);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return;
    }
    g_keeper = ends[0];
    g_keeperOwner = ::getpid();
}

void PlainAccount::removeAllNow(int timeoutMs)
{
    const int fd = g_keeper;
    if (fd < 0 || ::getpid() != g_keeperOwner)
        return;
    const int savedErrno = errno;
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    if (::send(fd, "!", 1, MSG_NOSIGNAL) == 1) {
        for (qint64 spent = 0; spent < timeoutMs; spent = msSince(start)) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(timeoutMs - spent));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0) {
                char answer;
                ::recv(fd, &answer, 1, MSG_DONTWAIT);
            }
            break;
        }
    }
    errno = savedErrno;
}

void PlainAccount::start(QProcess &p, const QString &program, const QStringList &args, const QStringList &env) const
{
    QStringList all = {QStringLiteral("-u"), m_name, QStringLiteral("--"), QStringLiteral("env"), QStringLiteral("-i"),
                       QStringLiteral("HOME=") + m_home, QStringLiteral("USER=") + m_name,
                       QStringLiteral("LOGNAME=") + m_name, QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                       QStringLiteral("LANG=C.UTF-8")};
    // Its temporary files, and the runtime folder Qt makes without
    // XDG_RUNTIME_DIR (runtime-<account> in the temporary folder), in its
    // home: they go with it, none stays in /tmp. (A later TMPDIR in env wins.)
    if (!m_home.isEmpty())
        all << QStringLiteral("TMPDIR=") + m_home;
    // A build with the sanitizers: the account's programs report as this
    // process's do (the same suppressions), or a library's kept memory
    // would end them with a leak report.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            all << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLocal8Bit(value);
    }
    all << env << program << args;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_home);
    p.start(QStringLiteral("runuser"), all);
}

int PlainAccount::run(const QString &program, const QStringList &args, QString *output, const QStringList &env,
                      int timeoutMs) const
{
    QProcess p;
    start(p, program, args, env);
    const bool ended = p.waitForStarted(30000) && p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int PlainAccount::runTest(const QString &test, const char *variable, const QString &value, QString *output) const
{
    return run(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test}, output,
               {QString::fromLatin1(variable) + QLatin1Char('=') + value});
}

qint64 PlainAccount::commandPid(const QProcess &p)
{
    const qint64 pid = p.processId();
    if (pid <= 0)
        return 0;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toLongLong();
}

void PlainAccount::end(QProcess &p, int timeoutMs)
{
    if (p.state() == QProcess::NotRunning)
        return;
    const qint64 pid = commandPid(p);
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    else
        p.terminate();
    if (!p.waitForFinished(timeoutMs)) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        p.kill();
        p.waitForFinished(5000);
    }
}

TestGroup::TestGroup()
{
    if (!PlainAccount::unavailable().isEmpty() || RunFolder().isEmpty())
        return;
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("vlmg%1-%2").arg(::getpid()).arg(++counter);
    // Its name in the run folder first: a test killed from here on leaves
    // it for the next start to remove.
    const QString notes = RunFolder() + QStringLiteral("/groups");
    if (::mkdir(QFile::encodeName(notes).constData(), 0755) != 0 && errno != EEXIST)
        return;
    m_note = notes + QLatin1Char('/') + name;
    QFile note(m_note);
    if (!note.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    note.close();
    m_name = name;
    if (QProcess::execute(QStringLiteral("groupadd"), {name}) != 0)
        return;
    if (const struct group *g = ::getgrnam(name.toLocal8Bit().constData())) {
        m_gid = unsigned(g->gr_gid);
        m_made = true;
    }
}

TestGroup::~TestGroup()
{
    if (m_name.isEmpty())
        return;
    QProcess::execute(QStringLiteral("groupdel"), {m_name});
    QFile::remove(m_note);
}

bool ProcessHoldsFile(qint64 pid, const QString &file)
{
    const QString wanted = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == wanted)
            return true;
    return false;
}
