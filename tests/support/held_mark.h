#pragma once
// The mark of another program that runs, as it holds it in a Tmp folder:
// the file made (when missing) and locked while this object lives, the way
// a running program's lock looks to this one.
//
//   HeldMark running(tmp + "velmora-00000000000000a2.run");
//   ASSERT_TRUE(running.held());
#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class HeldMark {
public:
    explicit HeldMark(const QString &path);
    ~HeldMark();
    HeldMark(const HeldMark &) = delete;
    HeldMark &operator=(const HeldMark &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// A FIFO put at a mark's name (as another account may): made at path, and
// removed with this object. A program that opens it to read waits for a
// writer; one that still waits after limitMs is let go (a writer opens it
// then), and blocked() says that happened.
class FifoAtMark {
public:
    explicit FifoAtMark(const QString &path, int limitMs = 5000);
    ~FifoAtMark();
    FifoAtMark(const FifoAtMark &) = delete;
    FifoAtMark &operator=(const FifoAtMark &) = delete;
    bool made() const { return m_made; }
    bool blocked() const { return m_blocked; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_blocked{false};
    std::thread m_watch;
};
