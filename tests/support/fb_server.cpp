#include "support/fb_server.h"

#include "app/dm000.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ServerHold::ServerHold(bool alone)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/velmora-fbserver-tests.lock"));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0)
        while (::flock(m_fd, alone ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
}

ServerHold::~ServerHold()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString LocalServer::reason() const
{
    switch (outcome) {
    case Outcome::Ready:
        return QStringLiteral("the server runs");
    case Outcome::NotStarted:
        return QStringLiteral("the Firebird server could not be started here: ") + output;
    case Outcome::Refused:
        return QStringLiteral("the Firebird server on 127.0.0.1 runs but does not let the test in with the "
                              "SYSDBA password of tools/fbserver.sh: ")
            + output;
    }
    return {};
}

LocalServer StartLocalServer(const QString &file)
{
    auto hold = std::make_shared<ServerHold>(false);
    LocalServer server = RunServerScript(file);
    server.hold = hold;
    return server;
}

LocalServer RunServerScript(const QString &file)
{
    LocalServer server;
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(VELMORA_SOURCE_DIR "/tools/fbserver.sh"),
                 {QStringLiteral("127.0.0.1"), QStringLiteral("--database"), file, QStringLiteral("--print-password")});
    // Installing the server package on a fresh machine takes minutes.
    const bool finished = script.waitForFinished(300000);
    if (!finished)
        script.kill();
    server.output = QString::fromUtf8(script.readAll()).trimmed();
    if (!finished || script.exitStatus() != QProcess::NormalExit) {
        server.output += QStringLiteral("\n(tools/fbserver.sh did not finish)");
        return server;
    }
    // The script's own word: the running server refuses its password (3), or
    // every password alike, as it cannot use its own files (4).
    if (script.exitCode() == 3 || script.exitCode() == 4) {
        server.outcome = LocalServer::Outcome::Refused;
        return server;
    }
    if (script.exitCode() != 0)
        return server;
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
        probe.Open(QStringLiteral("127.0.0.1:") + file);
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

bool StopLocalServer()
{
    QProcess stop;
    stop.setStandardOutputFile(QProcess::nullDevice());
    if (QFile::exists(QStringLiteral("/run/systemd/system")) && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
        stop.start(QStringLiteral("systemctl"), {QStringLiteral("stop"), QStringLiteral("firebird3.0")});
    else if (QFile::exists(QStringLiteral("/etc/init.d/firebird3.0")))
        stop.start(QStringLiteral("/etc/init.d/firebird3.0"), {QStringLiteral("stop")});
    stop.waitForFinished(60000);
    return QProcess::execute(QStringLiteral("pidof"), {QStringLiteral("fbguard"), QStringLiteral("firebird")}) != 0;
}
