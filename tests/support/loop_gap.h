#pragma once
// How long the GUI thread's event loop went without turning while a window
// worked: a timer of the GUI thread that ticks every few milliseconds notes
// the largest gap between two of its ticks, from start() to stop(). A window
// that waits on the network on the GUI thread shows as one long gap; a
// window that goes on painting and answering meanwhile, as short ones.
//
//   LoopGap gap;
//   gap.start();
//   QTest::mouseClick(w.BitBtn1, Qt::LeftButton);   // a run with its waits
//   gap.stop();
//   EXPECT_LT(gap.largestMs(), 300);
#include <QElapsedTimer>
#include <QTimer>

class LoopGap {
public:
    LoopGap();
    // From now on (again: anew).
    void start();
    // Up to now; the gap under way counts too.
    void stop();
    bool running() const { return m_timer.isActive(); }
    qint64 largestMs() const { return m_largest; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_largest = 0;
};
