#pragma once
// The test process's own memory as /proc gives it, for the tests that hold a
// path to a bound: the resident size, and its high-water mark started over.
//
//   const long before = memory::ResetPeak();
//   ... the work ...
//   EXPECT_LT(memory::PeakKb() - before, 16 * 1024);

namespace memory {

// False in a build with the address sanitizer: it keeps freed blocks in
// quarantine, maps its shadow beside every allocation and answers mallinfo
// with zeros, so what the process holds says nothing of the code's bound.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMeasurable = false;
#else
inline constexpr bool kMeasurable = true;
#endif

// A "kB" line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when unreadable.
long StatusKb(const char *key);
// The high-water mark (VmHWM), in kB.
long PeakKb();
// Starts the high-water mark over from what the process holds now and
// returns that (VmRSS, kB).
long ResetPeak();

} // namespace memory
