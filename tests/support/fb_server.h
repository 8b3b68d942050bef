#pragma once
// The machine's Firebird server for the tests that share a database between
// two workstations: started (or reused) through tools/fbserver.sh, as an
// agency starts it, with the password that script prints.
#include <QString>

struct LocalServer {
    enum class Outcome {
        Ready,            // the server runs and takes the printed password
        NotStarted,       // no server could be started here (the test skips)
        Refused           // a server runs but does not let the printed password in (the test fails)
    };
    Outcome outcome = Outcome::NotStarted;
    QString password;
    QString output;   // what the script printed, or why it could not run
    // A sentence for the test's failure or skip message.
    QString reason() const;
};

// Runs tools/fbserver.sh 127.0.0.1 --database file --print-password and then
// logs in with the password it printed, on file through the server. The
// folders above file must let the server's own user in.
LocalServer StartLocalServer(const QString &file);
