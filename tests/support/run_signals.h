#pragma once
// A test program ends on SIGTERM, SIGINT and SIGHUP from outside (a runner's
// time limit, Ctrl+C, a closed terminal) at once, by the signal itself, as a
// program with no handlers does: a runner sees it terminated, never a
// status 0, and a test process that is gone frees its run folder's lock
// (its private servers end with it). Before it ends, every process of its
// test accounts (its private servers' among them) is ended and the accounts
// and their homes are removed (support/plain_account.h): nothing they ran
// goes on after it. What else catches these signals does
// not keep it going: the embedded database engine's handler (whose
// shut-down the program's callback refuses, see app/termination.h) calls
// the handler it found in place, the test program's, as well; and
// handlers a test puts in place (the program's own, termination::Install)
// are taken back when the test ends.
//
// A test that needs its own handlers to get the signals it sends itself
// (raise) calls PassOwnSignals() once it has put them in place:
//
//   termination::Install();
//   runsignals::PassOwnSignals();
//   ::raise(SIGTERM);   // reaches the program's handler
//
// A signal from another process still ends the test program meanwhile.

class QProcess;

namespace runsignals {

// A child that a test interrupts as an administrator would (Ctrl-C, a
// hang-up, TERM) starts with those signals at their default and unblocked,
// whatever this process inherited: a test program started with & from a
// script has INT ignored, and its children would ignore it too.
// newSession: the child leads a session of its own (setsid).
void DefaultSignalsInChild(QProcess &p, bool newSession = false);

// Called by the test main before the first test: the handlers that end the
// test program, and their taking back after each test. A signal this
// process inherited as ignored stays ignored.
void EndOnSignals();

// For the running test: the handlers now in place get the signals this
// process sends itself; one from another process ends the test program.
// Until the test ends.
void PassOwnSignals();

} // namespace runsignals
