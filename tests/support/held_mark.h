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

// The life of a test as the programs it starts see it (the stand-ins of
// the programs it tests, which run on in their own sessions): a file it
// locks (flock) while this object lives, by a descriptor no program it
// starts inherits. The test's end, however it comes (a failed assertion, a
// kill), lets the lock go.
//
//   TestLife life(tmp + "/test.alive");
//   writeProgram(path, "#!/bin/sh\n" + life.shell() + "until [ -e go ]; do more || exit 1; done\n...");
class TestLife {
public:
    explicit TestLife(const QString &path);
    ~TestLife();
    TestLife(const TestLife &) = delete;
    TestLife &operator=(const TestLife &) = delete;
    bool held() const { return m_fd >= 0; }
    // Shell functions for a stand-in's head. alive: status 0 while the
    // test lives. more: the pause between two looks of a wait for an
    // event, status 1 (the wait is to end) once the test has ended, or
    // after 6000 looks (five minutes and more) of this program's, where the
    // event is never coming and the test would wait for this program.
    // ended: waits, idle, until the test has ended.
    QString shell() const;

private:
    int m_fd = -1;
    QString m_path;
};
