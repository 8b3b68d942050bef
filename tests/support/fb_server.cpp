#include "support/fb_server.h"

#include "app/dm000.h"

#include <QProcess>

QString LocalServer::reason() const
{
    switch (outcome) {
    case Outcome::Ready:
        return QStringLiteral("the server runs");
    case Outcome::NotStarted:
        return QStringLiteral("the Firebird server could not be started here: ") + output;
    case Outcome::Refused:
        return QStringLiteral("the Firebird server on 127.0.0.1 runs but does not let the test in with the "
                              "SYSDBA password that tools/fbserver.sh printed (another server may hold port 3050): ")
            + output;
    }
    return {};
}

LocalServer StartLocalServer(const QString &file)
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
    if (script.exitCode() == 3) {   // the script's own word: the running server refuses its password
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
