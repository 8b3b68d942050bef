#include "support/fb_server.h"
#include "support/run_signals.h"

#include "app/dm000.h"
#include "support/process_progress.h"
#include "support/run_folder.h"
#include "support/server_tests.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("velmora-fbtest-");

bool writeFile(const QString &path, const QByteArray &text, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Whether a TCP socket can be bound to port on every IPv4 address now.
bool portFree(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(quint16(port));
    const bool free = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return free;
}

// A port for a private server, held for it by *hold (a descriptor) until it
// is closed. The port is free now and outside the range the machine gives
// out to outgoing connections (a client's own end of a connection would
// otherwise take it before the server binds it); the descriptor is an
// abstract socket named after the port, so a second test program, run at
// the same time, does not choose it too. It goes with the process, whatever
// ends it, and leaves nothing behind.
int reservedPort(int *hold)
{
    int low = 32768;
    {
        QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (f.open(QIODevice::ReadOnly)) {
            const int l = f.readAll().simplified().split(' ').value(0).toInt();
            if (l > 0)
                low = l;
        }
    }
    const int first = qMax(1024, low - 12000);
    for (int attempt = 0; attempt < 500 && low - first > 100; ++attempt) {
        const int port = first + QRandomGenerator::global()->bounded(low - first);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray name = "velmora-fbtest-port-" + QByteArray::number(port);
        memcpy(a.sun_path + 1, name.constData(), size_t(name.size()));   // sun_path[0] = 0: abstract
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), len) == 0 && portFree(port)) {
            *hold = fd;
            return port;
        }
        ::close(fd);
    }
    // No such range here: a port the system chooses.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

QString debianFirebirdFolder()
{
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString d = QStringLiteral("/usr/lib/") + lib + QStringLiteral("/firebird/3.0");
        if (QFileInfo::exists(d + QStringLiteral("/plugins/libEngine12.so")))
            return d;
    }
    return QString();
}

} // namespace

QString FirebirdServerProgram(QString *why)
{
    const QString installed = QStringLiteral("/usr/sbin/firebird");
    if (QFileInfo(installed).isExecutable())
        return installed;
    const QString cache = QFileInfo(QStringLiteral(VELMORA_TEMPLATE_DB)).absolutePath() + QStringLiteral("/firebird-server");
    const QString program = cache + QStringLiteral("/usr/sbin/firebird");
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    if (!QFileInfo(program).isExecutable()) {
        // Only the package file is fetched and unpacked here; test programs
        // running side by side wait for one another.
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("flock"),
                {cache + QStringLiteral(".lock"), QStringLiteral("bash"), QStringLiteral("-c"),
                 QStringLiteral("set -e; [ -x \"$0/usr/sbin/firebird\" ] && exit 0; t=$(mktemp -d \"$0.XXXXXX\"); "
                                "cd \"$t\"; apt-get download -qq firebird3.0-server 2>&1 | grep -v unsandboxed || true; "
                                "dpkg-deb -x firebird3.0-server_*.deb unpacked; rm -rf \"$0\"; mv unpacked \"$0\"; "
                                "cd /; rm -rf \"$t\""),
                 cache});
        const bool ended = p.waitForFinished(300000);
        if (!ended || !QFileInfo(program).isExecutable()) {
            if (why)
                *why = QStringLiteral("Debian's Firebird server program is not installed (/usr/sbin/firebird) and could not "
                                      "be taken out of its package: ")
                    + QString::fromUtf8(p.readAll()).trimmed();
            return QString();
        }
    }
    return program;
}

bool MachineServerRuns()
{
    if (QFileInfo::exists(QStringLiteral("/run/systemd/system"))
        && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        return QProcess::execute(QStringLiteral("systemctl"),
                                 {QStringLiteral("is-active"), QStringLiteral("--quiet"), QStringLiteral("firebird3.0")})
            == 0;
    return !MachineServerProcesses().isEmpty();
}

QStringList MachineServerProcesses()
{
    const struct passwd *pw = ::getpwnam("firebird");
    if (!pw)
        return {};
    const uid_t account = pw->pw_uid;
    QMap<qint64, QString> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        struct stat st;
        if (!number || ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) != 0 || st.st_uid != account)
            continue;
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        const QString name = QFileInfo(program).fileName();
        if (name != QStringLiteral("fbguard") && name != QStringLiteral("firebird"))
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray stat = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // Field 22, the start, counted after the name's closing parenthesis.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19)
            found.insert(pid, QStringLiteral("%1 %2 %3").arg(pid).arg(QString::fromLatin1(fields[19]), program));
    }
    return found.values();
}

PrivateServer::PrivateServer(const QString &ownerLock, int port)
    : m_dir(QDir::tempPath() + QLatin1Char('/') + kPrefix + QString::number(QCoreApplication::applicationPid())
            + QStringLiteral("-XXXXXX"))
{
    // Its folder goes by RemoveTree(): other accounts write into it.
    m_dir.setAutoRemove(false);
    // Only a server test of the run starts a server (support/server_tests.h).
    if (!servertests::ServerMade()) {
        m_why = servertests::WhyNoServer();
        return;
    }
    if (::geteuid() != 0) {
        m_why = QStringLiteral("the tests do not run as root: a Firebird server of their own needs a mount of its own");
        return;
    }
    if (const QString why = PlainAccount::unavailable(); !why.isEmpty()) {
        m_why = why;
        return;
    }
    for (const char *tool : {"unshare", "setpriv", "mount", "flock", "isql-fb", "fbsvcmgr", "ss", "perl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                   .isEmpty()) {
            m_why = QStringLiteral("%1 is missing").arg(QString::fromLatin1(tool));
            return;
        }
    const QString program = FirebirdServerProgram(&m_why);
    const QString debian = debianFirebirdFolder();
    if (program.isEmpty())
        return;
    if (debian.isEmpty()) {
        m_why = QStringLiteral("Debian's Firebird engine (firebird3.0-server-core) is not installed");
        return;
    }
    const QString owner = ownerLock.isEmpty() ? RunLockFile() : ownerLock;
    if (!m_dir.isValid() || owner.isEmpty()) {
        m_why = QStringLiteral("no folder for the server");
        return;
    }
    const QString base = m_dir.path();
    ::chmod(QFile::encodeName(base).constData(), 0755);
    m_user = std::make_unique<PlainAccount>(base);
    if (!m_user->made()) {
        m_why = QStringLiteral("no account could be made for the server (useradd)");
        return;
    }
    const struct passwd *pw = ::getpwnam(m_user->name().toLocal8Bit().constData());
    // Root's service writes its pid file and output by name in root/.
    QDir(base).mkpath(QStringLiteral("root"));
    ::chmod(QFile::encodeName(base + QStringLiteral("/root")).constData(), 0755);
    QDir(base).mkpath(QStringLiteral("shared"));
    QDir(base).mkpath(QStringLiteral("log"));
    ::chmod(QFile::encodeName(sharedFolder()).constData(), 01777);
    if (!pw || ::chown(QFile::encodeName(logFolder()).constData(), pw->pw_uid, pw->pw_gid) != 0
        || ::chmod(QFile::encodeName(logFolder()).constData(), 0770) != 0) {
        m_why = QStringLiteral("cannot give the log folder to the server's account");
        return;
    }
    const QString root = base + QStringLiteral("/root");
    for (const char *name : {"plugins", "UDF", "firebird.msg", "plugins.conf"})
        QFile::link(debian + QLatin1Char('/') + QString::fromLatin1(name), root + QLatin1Char('/') + QString::fromLatin1(name));
    // The character sets: the engine finds them only in a folder of the root
    // itself, not through a link to Debian's.
    QDir(root).mkpath(QStringLiteral("intl"));
    for (const char *name : {"libfbintl.so", "fbintl.conf"})
        QFile::copy(debian + QStringLiteral("/intl/") + QString::fromLatin1(name),
                    root + QStringLiteral("/intl/") + QString::fromLatin1(name));
    m_port = port > 0 ? port : reservedPort(&m_portHold);
    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    for (int i = 0; i < 16; ++i)
        m_password += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    if (!writeFile(conf(), QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                          "SecurityDatabase = %2\nUdfAccess = None\n")
                               .arg(m_port)
                               .arg(securityDb())
                               .toUtf8(),
                   0644)
        || !writeFile(root + QStringLiteral("/databases.conf"), QByteArray(), 0644)
        || !writeFile(passwordFile(), QStringLiteral("ISC_USER=sysdba\nISC_PASSWORD=\"%1\"\n").arg(m_password).toUtf8(), 0600)
        || !writeFile(root + QStringLiteral("/service.env"),
                      QStringLiteral("export FB_PROGRAM='%1' FB_ROOT='%2' FB_LOCK='%3' FB_LOG='%4' FB_USER='%5' FB_OWNER_LOCK='%6'\n")
                          .arg(program, root, lockFolder(), logFolder(), m_user->name(), owner)
                          .toUtf8(),
                      0644)
        || !writeFile(service(),
                      QStringLiteral("#!/bin/sh\nexec /bin/bash '%1' '%2' \"$@\"\n")
                          .arg(QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/fbprivate.sh"), root)
                          .toUtf8(),
                      0755)) {
        m_why = QStringLiteral("cannot write the server's files in ") + root;
        return;
    }
    // Its security database, made by the embedded engine with this root's
    // configuration, holds SYSDBA with the server's own password.
    const QString setupLock = base + QStringLiteral("/setup-lock");
    QDir().mkpath(setupLock);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), setupLock);
    const auto isql = [&](const QStringList &args, const QString &input) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("isql-fb"), args);
        p.write(input.toUtf8());
        p.closeWriteChannel();
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        const QString out = QString::fromUtf8(p.readAll()).trimmed();
        return ok && out.isEmpty() ? QString() : out + QStringLiteral(" (isql-fb)");
    };
    QString failed = isql({QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA")},
                          QStringLiteral("create database '%1';\n").arg(securityDb()));
    if (failed.isEmpty())
        failed = isql({QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), securityDb()},
                      QStringLiteral("create user SYSDBA password '%1' using plugin Srp;\ncommit;\n").arg(m_password));
    RemoveTree(setupLock);
    if (!failed.isEmpty()) {
        m_why = QStringLiteral("its security database could not be made: ") + failed.replace(m_password, QStringLiteral("<password>"));
        return;
    }
    const QByteArray sec = QFile::encodeName(securityDb());
    if (::chown(sec.constData(), pw->pw_uid, pw->pw_gid) != 0 || ::chmod(sec.constData(), 0600) != 0)
        m_why = QStringLiteral("cannot give the security database to the server's account");
}

PrivateServer::~PrivateServer()
{
    if (m_user && m_user->made())
        stop();
    m_user.reset();
    if (m_dir.isValid())
        RemoveTree(m_dir.path());
    if (m_portHold >= 0)
        ::close(m_portHold);
}

QString PrivateServer::host() const
{
    return QStringLiteral("127.0.0.1/%1").arg(m_port);
}
QString PrivateServer::user() const
{
    return m_user ? m_user->name() : QString();
}
QString PrivateServer::conf() const
{
    return m_dir.path() + QStringLiteral("/root/firebird.conf");
}
QString PrivateServer::passwordFile() const
{
    return m_dir.path() + QStringLiteral("/root/SYSDBA.password");
}
QString PrivateServer::sharedFolder() const
{
    return m_dir.path() + QStringLiteral("/shared");
}
QString PrivateServer::lockFolder() const
{
    return sharedFolder() + QStringLiteral("/firebird");
}
QString PrivateServer::logFolder() const
{
    return m_dir.path() + QStringLiteral("/log");
}
QString PrivateServer::logFile() const
{
    return logFolder() + QStringLiteral("/firebird3.0.log");
}
QString PrivateServer::securityDb() const
{
    return m_dir.path() + QStringLiteral("/root/security3.fdb");
}
QString PrivateServer::service() const
{
    return m_dir.path() + QStringLiteral("/root/service");
}

QProcessEnvironment PrivateServer::scriptEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_FB_CONF"), conf());
    env.insert(QStringLiteral("VELMORA_FB_PASSFILE"), passwordFile());
    env.insert(QStringLiteral("VELMORA_FB_LOCKDIR"), lockFolder());
    env.insert(QStringLiteral("VELMORA_FB_LOGDIR"), logFolder());
    env.insert(QStringLiteral("VELMORA_FB_SECDB"), securityDb());
    env.insert(QStringLiteral("VELMORA_FB_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("VELMORA_FB_USER"), user());
    env.insert(QStringLiteral("VELMORA_FB_SERVICE"), service());
    // A run lock (and so a record of a change) of its own: what a run left
    // for its next run to put back is never finished by the run of another
    // test, for that test's server.
    env.insert(QStringLiteral("VELMORA_FB_RUNLOCK"), m_dir.path() + QStringLiteral("/run"));
    return env;
}

int PrivateServer::runScript(const QStringList &args, QString *output, const QProcessEnvironment &extra, qint64 *session) const
{
    QProcess script;
    QProcessEnvironment env = scriptEnvironment();
    env.insert(extra);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    // The signals it sends itself at named points reach it as at a terminal.
    runsignals::DefaultSignalsInChild(script, session != nullptr);
    script.start(QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh"), args);
    if (session)
        *session = script.processId();
    // As long as it works: a busy machine makes each of its many short
    // programs several times slower. Five minutes still on end is stuck.
    const bool finished = script.waitForStarted(60000) && progress::WaitWhileActive(script, 300000);
    if (!finished) {
        script.kill();
        script.waitForFinished(10000);
    }
    if (output)
        *output = QString::fromUtf8(script.readAll()).trimmed();
    return finished && script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
}

namespace {
// The sockets of this network namespace with TCP port at either end (any
// address, IPv4 or IPv6), as /proc/net/tcp says them (hexadecimal): its
// local_address (addr:port), rem_address and st (0A: listening).
struct TcpSocket {
    QByteArray local, remote, state;
};
QList<TcpSocket> socketsOn(int port)
{
    QList<TcpSocket> found;
    const QByteArray want = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine();   // the heading
        for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 3 && (cols.at(1).endsWith(want) || cols.at(2).endsWith(want)))
                found.append({cols.at(1), cols.at(2), cols.at(3)});
        }
    }
    return found;
}

// Whether a socket listens on TCP port.
bool listensOn(int port)
{
    const QByteArray want = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<TcpSocket> sockets = socketsOn(port);
    return std::any_of(sockets.begin(), sockets.end(),
                       [&](const TcpSocket &s) { return s.state == "0A" && s.local.endsWith(want); });
}

QString tail(const QString &path, int bytes = 3000)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(none)");
    if (f.size() > bytes)
        f.seek(f.size() - bytes);
    return QString::fromUtf8(f.readAll()).trimmed();
}
} // namespace

void PrivateServer::sayWhyNotStarted(const QString &what) const
{
    // What a test that asserts the start cannot tell: the server's own word.
    qWarning().noquote() << "the test's own server did not start:" << what << "\n  its output:"
                         << tail(m_dir.path() + QStringLiteral("/root/server.out")) << "\n  its log:" << tail(logFile(), 1500)
                         << "\n  sockets on its port" << m_port << "(local remote state):";
    for (const TcpSocket &t : socketsOn(m_port))
        qWarning().noquote() << "   " << t.local << t.remote << t.state;
}

bool PrivateServer::start() const
{
    if (!m_why.isEmpty())
        return false;
    if (const int rc = QProcess::execute(service(), {QStringLiteral("start")}); rc != 0) {
        sayWhyNotStarted(QStringLiteral("its service said it does not run (exit %1)").arg(rc));
        return false;
    }
    // Started is not yet serving: the server is waited for until it listens
    // on its port, as long as it runs and works (a busy machine is slow to
    // give it the processor); one that stays still for a minute is stuck.
    qint64 ticks = -1;
    QElapsedTimer still;
    still.start();
    for (;;) {
        if (listensOn(m_port))
            return true;
        const qint64 server = pid();
        if (!server) {
            sayWhyNotStarted(QStringLiteral("it ended before it listened"));
            return false;
        }
        const qint64 now = progress::TreeTicks(server);
        if (now != ticks) {
            ticks = now;
            still.restart();
        } else if (still.hasExpired(60000)) {
            sayWhyNotStarted(QStringLiteral("it stood still for a minute without listening"));
            return false;
        }
        QThread::msleep(20);
    }
}

bool PrivateServer::stop() const
{
    return QProcess::execute(service(), {QStringLiteral("stop")}) == 0;
}

qint64 PrivateServer::pid() const
{
    QFile f(m_dir.path() + QStringLiteral("/root/server.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The pid stands for the server only while it runs as the server's account.
    const qint64 pid = f.readAll().trimmed().toLongLong();
    const struct passwd *pw = ::getpwnam(user().toLocal8Bit().constData());
    struct stat st;
    return pid > 0 && pw && ::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) == 0
            && st.st_uid == pw->pw_uid
        ? pid
        : 0;
}

QString LocalServer::reason() const
{
    switch (outcome) {
    case Outcome::Ready:
        return QStringLiteral("the server runs");
    case Outcome::NotStarted:
        return QStringLiteral("no Firebird server of the test's own could be started here: ") + output;
    case Outcome::Failed:
        return QStringLiteral("tools/fbserver.sh did not serve the database: ") + output;
    case Outcome::Refused:
        return QStringLiteral("the test's own Firebird server runs but does not let the test in with the "
                              "SYSDBA password of tools/fbserver.sh: ")
            + output;
    case Outcome::NotAllowed:
        return output;
    }
    return {};
}

LocalServer StartLocalServer(const QString &file, int port)
{
    LocalServer server;
    auto own = std::make_shared<PrivateServer>(QString(), port);
    if (!own->unavailable().isEmpty()) {
        server.output = own->unavailable();
        // Not for a test the rule keeps from starting servers: it fails, it
        // does not skip (nor goes on to a server it does not have).
        if (!servertests::WhyNoServer().isEmpty())
            server.outcome = LocalServer::Outcome::NotAllowed;
        return server;
    }
    server.server = own;
    server.host = own->host();
    const int code = own->runScript({QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file, QStringLiteral("--print-password")},
                                    &server.output);
    // The script's own word: the running server refuses its password (3), or
    // every password alike, as it cannot use its own files (4).
    if (code == 3 || code == 4) {
        server.outcome = LocalServer::Outcome::Refused;
        return server;
    }
    if (code != 0) {
        server.outcome = LocalServer::Outcome::Failed;
        server.output += QStringLiteral("\n(tools/fbserver.sh ended with %1)").arg(code);
        return server;
    }
    for (const QString &line : server.output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("dbpassword=")))
            server.password = line.mid(11).trimmed();
    if (server.password.isEmpty()) {
        server.outcome = LocalServer::Outcome::Refused;
        server.output = QStringLiteral("no dbpassword line in:\n") + server.output;
        return server;
    }
    // The script checked the login; the program's own connection must agree.
    Tdm1 probe(nullptr, QStringLiteral("server-probe"));
    probe.Password = server.password;
    try {
        probe.Open(server.host + QLatin1Char(':') + file);
        probe.Close();
        server.outcome = LocalServer::Outcome::Ready;
    } catch (const DbError &e) {
        server.outcome = LocalServer::Outcome::Refused;
        server.output = e.text();
    }
    // The password is a secret: it is not kept in what the test may print.
    server.output.replace(server.password, QStringLiteral("<password>"));
    return server;
}
