#pragma once
// A client of the machine's own Firebird server held attached through the
// server tests: a process of its own (velmora-test-holder), which outlives
// the test that starts it, ends when asked or by itself as the process it
// watches ends (the ctest run, or the test program run as one process), and
// answers whether its attachment still works.
#include <QString>
#include <sys/types.h>

// How a client reaches the machine's server: Debian's, configured in
// /etc/firebird/3.0 (its SYSDBA password, its bind address), run as the
// account firebird.
struct MachineServerAccess {
    bool runs = false;   // the machine runs its server
    QString host;        // a loopback address it listens on
    QString account;     // its account: a database it serves is the account's
    QString password;    // SYSDBA's
    QString why;         // why no client of the tests may use it, where it runs

    // The machine's, or the stand-in that VELMORA_TEST_MACHINE_SERVER names
    // (a file of root's, no other may read or write it, with the lines
    // host=, account= and password=): how the tests of the machine-server
    // test are themselves tried on a machine that runs no server of its own.
    static MachineServerAccess here();
};

namespace machineclient {

// Starts the holder, attached to the server through a copy of the template
// database in a run folder of its own in the shared temporary folder,
// watching the process watched. Its socket is folder/holder.sock, its pid
// and attachment go to folder/holder (folder: this account's, no other may
// write it). Empty when it is attached, else why not.
QString Start(const MachineServerAccess &server, const QString &folder, pid_t watched);

// Asks the holder of folder whether its attachment still works, in the
// attachment it started with. Empty when it does, else what is wrong
// (it is gone, or its attachment is lost or another).
QString Check(const QString &folder);

// Has the holder of folder end, and waits until it has. Empty when it
// ended, else why not.
QString End(const QString &folder);

} // namespace machineclient
