#pragma once
// The machine's Firebird server for the tests that share a database between
// two workstations: started (or reused) through tools/fbserver.sh, as an
// agency starts it, with the password that script prints.
#include <QString>
#include <memory>

// The tests of every test program that use the machine's server hold this
// shared while they run; a test that stops the server or changes its files
// holds it alone, and waits for the others (a lock file in the temporary
// folder).
class ServerHold {
public:
    explicit ServerHold(bool alone);
    ~ServerHold();
    ServerHold(const ServerHold &) = delete;
    ServerHold &operator=(const ServerHold &) = delete;

private:
    int m_fd = -1;
};

struct LocalServer {
    enum class Outcome {
        Ready,            // the server runs and takes the printed password
        NotStarted,       // no server could be started here (the test skips)
        Refused           // a server runs but does not let the printed password in (the test fails)
    };
    Outcome outcome = Outcome::NotStarted;
    QString password;
    QString output;   // what the script printed, or why it could not run
    std::shared_ptr<ServerHold> hold;   // shared, for as long as the test keeps this
    // A sentence for the test's failure or skip message.
    QString reason() const;
};

// Runs tools/fbserver.sh 127.0.0.1 --database file --print-password and then
// logs in with the password it printed, on file through the server. The
// folders above file must let the server's own user in. Holds the server
// shared first.
LocalServer StartLocalServer(const QString &file);
// The same without taking the hold (for a test that holds the server alone).
LocalServer RunServerScript(const QString &file);

// Stops the machine's server as tools/fbserver.sh would (systemd or the
// package's init script); true when none runs afterwards.
bool StopLocalServer();
