#pragma once
// The tests that start a Firebird server of their own (PrivateServer, and
// StartLocalServer and ServedProgramFolder through it), and the run they
// share under ctest.
//
// Under ctest, every test of every test program is told whether it is a
// server test (tests/server_tests.cmake, included for each program by
// velmora_test() in tests/CMakeLists.txt): VELMORA_SERVER_TEST=1 for the
// tests named there, which carry the servers' lock and the machine-server
// fixture, VELMORA_SERVER_TEST=0 for every other. A PrivateServer made in a
// test told 0 (or in a fixture or environment of such a test's program, or
// in a program it starts) fails that test: a new server test is named there
// or fails. Run as one process (no VELMORA_SERVER_TEST), a program's tests
// run one after another and may start servers.
//
// The server tests of a ctest run share its folder (VELMORA_SERVER_RUN,
// below the build folder), which the machine-server test lays out before
// them and removes after them; run as one process, the program's own
// (below its run folder). A server test that ends skipped notes it there
// (its name and why), as does any test that made a PrivateServer and ended
// skipped: where the machine runs its server, the machine-server test fails
// on it.
#include <QString>
#include <QStringList>

namespace servertests {

// Whether a test may start a server here: empty when it may, else why not
// (a test of a ctest run not named a server test).
QString WhyNoServer();

// Called as a PrivateServer is made: fails the test (or the program, outside
// a test) where it may not start one, and notes that the test made one.
// False where it may not.
bool ServerMade();

// The run's folder of the server tests (see above), where it is to be.
QString RunFolderPath();
// The same, where it is there as a folder of this account's that no other
// may write; else empty.
QString RunFolder();

// The tests that ended skipped in the run so far, as noted in RunFolder():
// "Suite.Name: why" each.
QStringList Skipped();

// Whether the test suite.name runs in this process (it is in the program
// and its filter takes it).
bool RunsHere(const char *suite, const char *name);

// Installs, once, the listener that notes the skips (velmora_test() links
// it into every test program).
bool InstallListener();

} // namespace servertests
