#include "support/loop_gap.h"

#include <QtGlobal>

namespace {
// Often enough that a gap of a tenth of a second shows, seldom enough to
// cost the loop nothing.
constexpr int kTickMs = 10;
} // namespace

LoopGap::LoopGap()
{
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void LoopGap::start()
{
    m_clock.start();
    m_last = 0;
    m_largest = 0;
    m_timer.start();
}

void LoopGap::stop()
{
    if (!m_timer.isActive())
        return;
    tick();
    m_timer.stop();
}

void LoopGap::tick()
{
    const qint64 now = m_clock.elapsed();
    m_largest = qMax(m_largest, now - m_last);
    m_last = now;
}
