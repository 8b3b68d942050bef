#pragma once
// The mark of another program that runs, as it holds it in a Tmp folder:
// the file made (when missing) and locked while this object lives, the way
// a running program's lock looks to this one.
//
//   HeldMark running(tmp + "velmora-00000000000000a2.run");
//   ASSERT_TRUE(running.held());
#include <QString>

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
