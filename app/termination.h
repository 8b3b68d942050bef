#pragma once
// Ending by a signal (SIGTERM at a desktop log-out or shut-down, SIGINT,
// SIGHUP). The handlers only write to a pipe; the event loop reads it and
// ends the program the orderly way, without a question or a network request:
// a running download stops at its next line and keeps what it stored, the
// shared transaction is committed, the ini file is written, and the program
// exits with status 0. The embedded database engine's own reaction to SIGTERM
// and SIGINT (closing every attachment under the running program) is refused
// through its shut-down callback and turned into the same orderly end.
#include <atomic>
#include <functional>

namespace termination {

// Sets the handlers up, after the QApplication exists. The pipe, its
// reader, the watchdog and the engine's callback are made once; each call
// puts the signal handlers in place again (the test programs take them back
// after each test).
void Install();

// Whether an end by a signal has begun.
bool Requested();
// Whether a signal to end has arrived: set by the signal handler itself,
// before the event loop hears of it. Long work in the GUI thread that runs
// no event loop (the start's merge of a broken download's lines) looks at it
// to stop early, so that the orderly end comes before the hard one.
bool Signalled();

// What a signal starts, callable directly (tests): marks the end as begun,
// silences questions, stops a running download, then, once the download has
// unwound (at most WaitForDownloadMs later), runs the main window's orderly
// shut-down and ends the event loops with status 0 (Quit instead, if set).
void Begin();
inline std::function<void()> Quit;

// How long the end waits for a stopped download to unwind before it goes on.
inline int WaitForDownloadMs = 3000;
// After this long from the first signal the process ends with status 0
// whatever still runs (a statement the database does not return from, a
// reply being parsed); what was committed stays. 0 switches this off (tests).
inline std::atomic<int> HardExitMs{4500};

// For tests: forget that an end has begun.
void Reset();

// Ends the application's main loop with the status (0: an orderly end).
// Does nothing while no main loop runs (the test programs drive windows
// without one): an exit asked there would make every later event loop of
// the process return at once.
void EndMainLoop(int status = 0);
// Set by the program entry while QApplication::exec() runs.
inline bool MainLoopRunning = false;

// Stops the database engine of this process (the embedded one and the
// client's connections to servers), closing whatever it still has open:
// called by the program entry and the test programs once their own
// connections are closed, before the process exits and before anything the
// engine keeps (its lock folder, the temporary folder) is removed. Left to
// the client library's own clean-up at exit, the engine stops after the
// process's other clean-up has run: its character set module among what
// is already gone. Later database calls of the process fail; a second call
// does nothing. False when it did not stop within timeoutMs.
bool ShutDownEngine(unsigned timeoutMs = 30000);

} // namespace termination
