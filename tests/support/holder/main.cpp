// A client of the machine's Firebird server held attached through a run of
// the server tests (support/machine_client.h starts it).
//   velmora-test-holder WATCHED-PID SOCKET TEMP TEMPLATE ACCOUNT
// Reads the server's host and SYSDBA's password from its input, a line
// each. Its database is a copy of TEMPLATE, the server's account ACCOUNT's,
// in a run folder of its own in TEMP (as a test process's,
// support/run_folder.h: locked while it lives, removed when it ends, and by
// the next test process where it was killed). It attaches and says
// "attached <attachment id>" on its output, or "failed <why>" and ends; then
// closes its output and answers on the socket SOCKET (its own account's
// connections only), a request a connection:
//   check   "attached <id>" while its attachment answers, else "lost <why>"
//   end     "ended", and it ends
// It ends by itself as soon as the process WATCHED-PID ends (the ctest run,
// or the test program run as one process), whatever ended that.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The attachment's id, or -1 with *why.
qint64 attachment(QSqlDatabase &db, QString *why)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select current_connection from rdb$database")) && q.next())
        return q.value(0).toLongLong();
    *why = q.lastError().text().simplified();
    return -1;
}

// The holder's run folder: made, locked and given its database.
struct Folder {
    QByteArray path;
    int lock = -1;
    QString why;
    QString file() const { return QFile::decodeName(path + "/holder.fdb"); }
    Folder(const char *temp, const char *templ, const char *account)
    {
        const struct passwd *pw = ::getpwnam(account);
        if (!pw) {
            why = QStringLiteral("no account %1").arg(QString::fromLocal8Bit(account));
            return;
        }
        QByteArray name = QByteArray(temp) + "/velmora-test-" + QByteArray::number(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(name.data())) {
            why = QStringLiteral("no folder in %1").arg(QString::fromLocal8Bit(temp));
            return;
        }
        path = name;
        // Locked before it has its name: never found free while it lives.
        lock = ::open((path + "/lock.new").constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QByteArray file = QFile::encodeName(this->file());
        if (::chmod(path.constData(), 0755) != 0 || lock < 0 || ::flock(lock, LOCK_EX) != 0
            || ::rename((path + "/lock.new").constData(), (path + "/lock").constData()) != 0
            || !QFile::copy(QFile::decodeName(templ), this->file())
            || ::chown(file.constData(), pw->pw_uid, pw->pw_gid) != 0 || ::chmod(file.constData(), 0600) != 0)
            why = QStringLiteral("no database of its own in %1").arg(QFile::decodeName(path));
    }
    ~Folder()
    {
        if (path.isEmpty())
            return;
        ::unlink((path + "/holder.fdb").constData());
        ::unlink((path + "/lock.new").constData());
        ::unlink((path + "/lock").constData());
        ::rmdir(path.constData());
        if (lock >= 0)
            ::close(lock);
    }
};

void reply(int fd, const QByteArray &text)
{
    const QByteArray line = text + '\n';
    (void)::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: velmora-test-holder WATCHED-PID SOCKET TEMP TEMPLATE ACCOUNT\n");
        return 2;
    }
    const pid_t watched = pid_t(std::atol(argv[1]));
    const int pidfd = int(::syscall(SYS_pidfd_open, watched, 0));
    if (watched <= 0 || pidfd < 0) {
        std::printf("failed no process %s to watch: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string host, password;
    std::getline(std::cin, host);
    std::getline(std::cin, password);
    QCoreApplication app(argc, argv);
    int result = 0;
    const Folder folder(argv[3], argv[4], argv[5]);
    if (!folder.why.isEmpty()) {
        std::printf("failed %s\n", folder.why.toUtf8().constData());
        return 1;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("held"));
        db.setDatabaseName(QString::fromStdString(host) + QLatin1Char(':') + folder.file());
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(QString::fromStdString(password));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        QString why;
        const qint64 id = db.open() ? attachment(db, &why) : (why = db.lastError().text().simplified(), -1);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (id >= 0 && (std::strlen(argv[2]) >= sizeof a.sun_path || listener < 0))
            why = QStringLiteral("no socket %1").arg(QString::fromLocal8Bit(argv[2]));
        else if (id >= 0) {
            std::strcpy(a.sun_path, argv[2]);
            ::unlink(argv[2]);
            if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0)
                why = QStringLiteral("no socket %1: %2").arg(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (!why.isEmpty()) {
            std::printf("failed %s\n", why.toUtf8().constData());
            return 1;
        }
        std::printf("attached %lld\n", id);
        std::fflush(stdout);
        // Nothing more on its output: its starter does not wait for it to end.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(null, 1);
        for (bool ending = false; !ending;) {
            pollfd fds[2] = {{pidfd, POLLIN, 0}, {listener, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                result = 1;
                break;
            }
            if (fds[0].revents)
                break;   // the run it was held for ended
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ucred peer{};
            socklen_t len = sizeof peer;
            char line[64] = {};
            ssize_t got = 0;
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid()) {
                // A request is one short line, sent whole.
                pollfd in{c, POLLIN, 0};
                while (got < ssize_t(sizeof line - 1) && !std::memchr(line, '\n', size_t(got)) && ::poll(&in, 1, -1) > 0) {
                    const ssize_t n = ::read(c, line + got, sizeof line - 1 - size_t(got));
                    if (n <= 0)
                        break;
                    got += n;
                }
            }
            const QByteArray request = QByteArray(line, int(got)).trimmed();
            if (request == "check") {
                QString lost;
                const qint64 now = attachment(db, &lost);
                reply(c, now == id ? QByteArray("attached ") + QByteArray::number(now)
                                   : "lost " + (now >= 0 ? QStringLiteral("attachment %1 in place of %2").arg(now).arg(id) : lost).toUtf8());
            } else if (request == "end") {
                reply(c, "ended");
                ending = true;
            }
            ::close(c);
        }
        db.close();
        ::unlink(argv[2]);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("held"));
    return result;
}
