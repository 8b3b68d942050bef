#pragma once
// The largest file this process may write, lowered while the object lives:
// a write past it fails with EFBIG ("Файл слишком велик"), as a full disk
// stops a writer, and the signal the system would send for it is ignored
// meanwhile. Only for a call that writes nothing else (no database open
// that the engine might write to then).
//
//   {
//       FileSizeLimit small(4096);
//       ASSERT_TRUE(small.set());
//       r = realtyfeed::Write(rows, exportDir, now);
//   }
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set() const { return m_set; }

private:
    struct rlimit m_old {};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};
