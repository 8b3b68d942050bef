/*
 * Wraps one single-shot timer: each poke restarts it, and its timeout is passed on as rested(). A
 * negative m_ms looks up the shared rest at every start.
 */
#include "platform/rest.h"

#include <QTimer>

namespace rest {
namespace {
int g_rowRestMs = kRowRestMs;
}

int RowRestMs()
{
    return g_rowRestMs;
}

void SetRowRestMs(int ms)
{
    g_rowRestMs = qMax(0, ms);
}
} // namespace rest

RestTimer::RestTimer(QObject *parent, int restMs) : QObject(parent), m_timer(new QTimer(this)), m_ms(restMs)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RestTimer::rested);
}

int RestTimer::restMs() const
{
    return m_ms < 0 ? rest::RowRestMs() : m_ms;
}

void RestTimer::poke()
{
    m_timer->start(restMs());
}

bool RestTimer::pending() const
{
    return m_timer->isActive();
}

void RestTimer::cancel()
{
    m_timer->stop();
}

bool RestTimer::settle()
{
    if (!m_timer->isActive())
        return false;
    m_timer->stop();
    // The timer is stopped first, so a slot that pokes again starts a new rest that stays under
    // way.
    emit rested();
    return true;
}

void RestTimer::settleSoon()
{
    if (m_timer->isActive())
        m_timer->start(0);
}
