#pragma once
// The test process's own memory as /proc gives it, for the tests that hold a
// path to a bound: the resident size, and its high-water mark started over.
//
//   const long before = memory::ResetPeak();
//   ... the work ...
//   EXPECT_LT(memory::PeakKb() - before, 16 * 1024);

namespace memory {

// A "kB" line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when unreadable.
long StatusKb(const char *key);
// The high-water mark (VmHWM), in kB.
long PeakKb();
// Starts the high-water mark over from what the process holds now and
// returns that (VmRSS, kB).
long ResetPeak();

} // namespace memory
