/*
 * Finds out how the tests may reach the machine's Firebird server, and runs the separate holder
 * process that keeps one attachment to it open. The server's host, account and password, or the
 * reason they cannot be used, are gathered first and passed to the start. Starting forks the
 * holder, hands it the password through a pipe and records its pid and attachment in the run's
 * folder. Later calls need only that folder: they reach the holder through the socket in it, so
 * they may come from another process than the one that started it. In the functions returning a
 * QString, an empty one means success.
 */
#include "support/machine_client.h"

#include "support/db_fixture.h"
#include "support/fb_server.h"
#include "support/run_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kConf = QStringLiteral("/etc/firebird/3.0/firebird.conf");
const QString kPassFile = QStringLiteral("/etc/firebird/3.0/SYSDBA.password");

// A file that cannot be read counts as an empty one, so its settings are simply not found.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value of the last line "key = value" of text (empty when none).
QString setting(const QByteArray &text, const QString &key)
{
    // Only the first '=' separates, so "password = a=b" gives "a=b". A line such as "#key = x"
    // does not match, as its key includes the '#'.
    QString value;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('='), 0, 0).trimmed() == key)
            value = line.section(QLatin1Char('='), 1).trimmed();
    return value;
}

QString socketPath(const QString &folder)
{
    return folder + QStringLiteral("/holder.sock");
}

// A connection to the holder of folder, and the holder's pid; -1 with *why.
int connectHolder(const QString &folder, pid_t *pid, QString *why)
{
    const QByteArray path = QFile::encodeName(socketPath(folder));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The path must be shorter than sun_path to leave room for the closing zero byte, which comes
    // from the zeroed structure since memcpy below copies none.
    if (fd < 0 || size_t(path.size()) >= sizeof a.sun_path) {
        *why = QStringLiteral("no socket for %1").arg(QString::fromUtf8(path));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
    // On the connecting side SO_PEERCRED names the process that called listen, which is the
    // holder; this is where End gets the pid.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
        *why = QStringLiteral("the client held attached is gone: nothing answers on %1 (%2)")
                   .arg(QString::fromUtf8(path), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    *pid = peer.pid;
    return fd;
}

// Sends request on fd and reads the answer to its end.
QByteArray ask(int fd, const QByteArray &request)
{
    const QByteArray line = request + '\n';
    // MSG_NOSIGNAL makes a holder that has gone away show as a failed send instead of a SIGPIPE
    // that would end the test program.
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return QByteArray();
    QByteArray answer;
    char buf[512];
    // The answer has no length of its own: the holder closes the connection after each request,
    // and that end of file ends the loop.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(buf, int(n));
    }
    return answer.trimmed();
}

} // namespace

MachineServerAccess MachineServerAccess::here()
{
    MachineServerAccess s;
    const QString standIn = qEnvironmentVariable("VELMORA_TEST_MACHINE_SERVER");
    if (!standIn.isEmpty()) {
        struct stat st;
        const int fd = ::open(QFile::encodeName(standIn).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        s.runs = true;
        // Checked on the open descriptor, so the file examined is the file read. Mode 0600 passes;
        // 0640 fails, as 0640 & 077 is 040.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077) != 0) {
            s.why = QStringLiteral("the stand-in of the machine's server %1 is no file of root's alone").arg(standIn);
        } else {
            // A QFile opened on a descriptor does not close it by default, hence the close below.
            QFile f;
            f.open(fd, QIODevice::ReadOnly);
            const QByteArray text = f.readAll();
            s.host = setting(text, QStringLiteral("host"));
            s.account = setting(text, QStringLiteral("account"));
            s.password = setting(text, QStringLiteral("password"));
        }
        if (fd >= 0)
            ::close(fd);
        return s;
    }
    s.runs = MachineServerRuns();
    if (!s.runs)
        return s;
    s.account = QStringLiteral("firebird");
    s.password = setting(readAll(kPassFile), QStringLiteral("ISC_PASSWORD")).remove(QLatin1Char('"'));
    // The account must exist because the holder gives its copy of the database to it.
    if (s.password.isEmpty() || !::getpwnam("firebird")) {
        s.why = QStringLiteral("no SYSDBA password in %1 or no user firebird").arg(kPassFile);
        return s;
    }
    const QString bind = setting(readAll(kConf), QStringLiteral("RemoteBindAddress"));
    s.host = bind.isEmpty() || bind == QStringLiteral("0.0.0.0") || bind == QStringLiteral("localhost") ? QStringLiteral("127.0.0.1") : bind;
    if (!QHostAddress(s.host).isLoopback())
        s.why = QStringLiteral("the machine's server listens on %1 only; the tests stay on loopback").arg(s.host);
    return s;
}

namespace machineclient {

QString Start(const MachineServerAccess &server, const QString &folder, pid_t watched)
{
    // Everything the child uses is made before it is forked.
    const QByteArray program = QByteArrayLiteral(VELMORA_TEST_HOLDER);
    const QByteArray watchedText = QByteArray::number(qint64(watched));
    const QByteArray socket = QFile::encodeName(socketPath(folder));
    const QByteArray temp = QFile::encodeName(SharedTempFolder());
    const QByteArray templ = QFile::encodeName(TemplateDatabase());
    const QByteArray account = server.account.toLocal8Bit();
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(watchedText.constData()),
                          const_cast<char *>(socket.constData()),  const_cast<char *>(temp.constData()),
                          const_cast<char *>(templ.constData()),   const_cast<char *>(account.constData()),
                          nullptr};
    // Both pipes are close-on-exec; in the child, dup2 gives descriptors 0 and 1 without that
    // flag, so only those copies pass to the holder.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return QStringLiteral("no pipe");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own session, its input and output the pipes, nothing else of
        // the test's: a ctest run waits for the test's output to close.
        ::setsid();
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(null, 2);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        // Ignored signals and the blocked mask survive execv, so both are put back to their
        // defaults or the holder would inherit the test program's.
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return QStringLiteral("no process for the client");
    }
    // Host first, then password, a line each, in the order the holder reads them. Passed this way
    // the password does not appear among the process's arguments.
    const QByteArray input = (server.host + QLatin1Char('\n') + server.password + QLatin1Char('\n')).toUtf8();
    const bool sent = ::write(in[1], input.constData(), size_t(input.size())) == input.size();
    ::close(in[1]);
    // Its one line, once it attached or gave up (it closes its output then).
    QByteArray said;
    char buf[512];
    // Reads to end of file, which comes when the holder exits or points its output at /dev/null.
    // That works only because this process has closed its own copy of the write end. If execv
    // failed, nothing is read and the start counts as failed.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        said.append(buf, int(n));
    }
    ::close(out[0]);
    said = said.trimmed();
    if (!sent || !said.startsWith("attached ")) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return QStringLiteral("the client could not attach to the machine's server: ")
            + QString::fromUtf8(said).replace(server.password, QStringLiteral("<password>"));
    }
    // Two lines, for example "pid 4711" and "attached 37"; Check compares the second with the
    // holder's answer, so its wording must match the holder's reply exactly.
    QFile record(folder + QStringLiteral("/holder"));
    if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || record.write(QStringLiteral("pid %1\n%2\n").arg(pid).arg(QString::fromUtf8(said)).toUtf8()) < 0)
        return QStringLiteral("cannot write ") + record.fileName();
    return QString();
}

QString Check(const QString &folder)
{
    QString why;
    pid_t pid = 0;
    const int fd = connectHolder(folder, &pid, &why);
    if (fd < 0)
        return why;
    const QByteArray answer = ask(fd, "check");
    ::close(fd);
    // The second line of the record is the attachment as it was at the start; an answer with
    // another id counts as lost even though the holder is attached.
    const QByteArray started = readAll(folder + QStringLiteral("/holder")).split('\n').value(1);
    if (answer.startsWith("attached ") && answer == started)
        return QString();
    return QStringLiteral("the client held attached since before the server tests (%1) no longer is: %2")
        .arg(QString::fromUtf8(started), answer.isEmpty() ? QStringLiteral("no answer") : QString::fromUtf8(answer));
}

QString End(const QString &folder)
{
    QString why;
    pid_t pid = 0;
    const int fd = connectHolder(folder, &pid, &why);
    if (fd < 0)
        return why;
    // Taken before the request is sent: afterwards the holder may be gone already and its pid free
    // for another process.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    const QByteArray answer = ask(fd, "end");
    ::close(fd);
    if (answer != "ended") {
        if (pidfd >= 0)
            ::close(pidfd);
        return QStringLiteral("the client held attached did not end: ") + QString::fromUtf8(answer);
    }
    // It ends as soon as it has closed its attachment.
    if (pidfd >= 0) {
        // A pidfd becomes readable when its process ends. The wait has no time limit and is
        // repeated only when a signal interrupts it.
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }
    ::waitpid(pid, nullptr, WNOHANG);   // the test program's own child, run as one process
    return QString();
}

} // namespace machineclient
