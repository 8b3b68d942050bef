#pragma once
// Waiting for a child (a test program in a namespace of its own, a script,
// a shell the test started) as long as it works: a busy machine runs it
// several times slower, so no fixed total is its limit. It counts as working
// while it says something or it, or a process below it, uses the processor;
// one that does neither for the time given is stuck.
//
//   QProcess p; ... p.start(...);
//   if (!progress::WaitWhileActive(p, 300000))
//       ADD_FAILURE() << "stuck";   // still running: the caller ends it
#include <QProcess>
#include <QtGlobal>

namespace progress {

// The processor time (clock ticks) that process pid and every process below
// it have used so far, those they have already reaped included; -1 when pid
// is gone.
qint64 TreeTicks(qint64 pid);

// Waits for p to end for as long as it makes progress (new output waiting to
// be read, or processor time used by it or below it). True once it has
// ended; false when it was still for stillMs on end (it still runs then).
bool WaitWhileActive(QProcess &p, int stillMs);

} // namespace progress
