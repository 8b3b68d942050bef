#pragma once
// Firebird servers for the tests that share a database between workstations.
// The tests never use or change a server the machine runs: each starts
// Debian's server program as a server of its own (PrivateServer), on a free
// loopback port, with its own root folder, configuration, security database
// and password, lock folder and log, run as a test account of its own. It is
// started through tools/fbserver.sh, as an agency starts its server, with the
// variables that name its files.
#include "support/plain_account.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class PrivateServer {
public:
    // Lays out its folders, makes its user and its security database; does
    // not start it (start() or tools/fbserver.sh with scriptEnvironment()).
    // It lives while ownerLock is held locked (by default the run's lock,
    // RunLockFile()). port: the port it listens on (0: a free one; 3050,
    // the server's own, only in a network namespace of the test's own).
    explicit PrivateServer(const QString &ownerLock = QString(), int port = 0);
    ~PrivateServer();   // stops it, removes its user and folders
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // Why none could be set up here; empty when it was.
    QString unavailable() const { return m_why; }

    int port() const { return m_port; }
    // "127.0.0.1/port", for a database name "host:file".
    QString host() const;
    QString password() const { return m_password; }
    QString user() const;          // the server's own account
    QString conf() const;          // its firebird.conf
    QString passwordFile() const;  // SYSDBA.password as Debian writes it
    QString lockFolder() const;    // in a folder every account may write, as /tmp
    QString logFolder() const;     // its /var/log/firebird
    QString logFile() const;
    QString securityDb() const;
    QString service() const;       // the start/stop/status program for the script
    QString sharedFolder() const;  // the /tmp of its lock folder (mode 1777)

    // The environment that makes tools/fbserver.sh serve with this server
    // (with a run lock of its own).
    QProcessEnvironment scriptEnvironment() const;
    // Runs tools/fbserver.sh with args (extra: variables added or changed);
    // exit code (-1: did not end, or by a signal) and output. It is waited
    // for as long as it works (progress::WaitWhileActive). With session, it
    // runs in a session of its own, whose id (its pid) goes there: what it
    // leaves running after it ended can be waited for.
    int runScript(const QStringList &args, QString *output = nullptr,
                  const QProcessEnvironment &extra = QProcessEnvironment(), qint64 *session = nullptr) const;

    bool start() const;
    bool stop() const;
    // The server's process id, 0 while none runs.
    qint64 pid() const;

private:
    void sayWhyNotStarted(const QString &what) const;

    QString m_why;
    QTemporaryDir m_dir;
    std::unique_ptr<PlainAccount> m_user;
    int m_port = 0;
    int m_portHold = -1;   // keeps m_port from the other test programs
    QString m_password;
};

// Where Debian's server program is: /usr/sbin/firebird when the package is
// installed, else taken out of the package once (apt-get download, unpacked
// below the build folder, nothing installed). Empty with *why when neither.
QString FirebirdServerProgram(QString *why = nullptr);

// Whether the machine's own Firebird server (Debian's) runs.
bool MachineServerRuns();

// The processes of the machine's own Firebird server: its guard and its
// server (fbguard, firebird) running as its account, firebird; a server of a
// test's own runs as a test account, whoever started it. "pid start program"
// each (start: the process's start time, in clock ticks since boot), by pid.
QStringList MachineServerProcesses();

struct LocalServer {
    enum class Outcome {
        Ready,            // the server runs and takes the printed password
        NotStarted,       // no server can be set up here: PrivateServer::unavailable() (the test skips)
        Failed,           // tools/fbserver.sh would not serve the database (the test fails)
        Refused,          // a server runs but does not let the printed password in (the test fails)
        NotAllowed        // the test is not a server test of the run (support/server_tests.h): it fails
                          // with the rule's word, which reason() gives
    };
    Outcome outcome = Outcome::NotStarted;
    QString password;
    QString host;     // "127.0.0.1/port" of the server
    QString output;   // what the script printed, or why it could not run
    std::shared_ptr<PrivateServer> server;   // for as long as the test keeps this
    // A sentence for the test's failure or skip message.
    QString reason() const;
};

// A server of the test's own started through tools/fbserver.sh 127.0.0.1
// --database file --print-password, then a login with the password it
// printed, on file through the server. The folders above file must let
// the server's own user in, and no account but root may write in them:
// the script's refusal of file is then the script's fault or the test's,
// and fails the test as Failed.
LocalServer StartLocalServer(const QString &file, int port = 0);
