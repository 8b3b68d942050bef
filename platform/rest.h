#pragma once
// What the agent runs through quickly (a key held down a list, a number
// typed digit by digit) is acted on where the agent stops, not at every step
// passed: the steps poke a RestTimer, and it says rested() once no step came
// for its rest. The database is asked once, for what the agent stopped at.
//
//   auto *rest = new RestTimer(this);            // the rows' rest
//   connect(rest, &RestTimer::rested, this, [this] { ReadWhatTheRowShows(); });
//   ... at every step: rest->poke();
//   ... an action on what was stopped at: rest->settle();   // rested() now
//
// A grid's current row rests through one (DataGrid::currentRowRested).
#include <QObject>

class QTimer;

namespace rest {
// The rest after which a list's current row counts as the one the agent
// stopped at, in ms: well above the gap between a held key's repeats (30 to
// 40 ms, and what a busy machine adds to it), and short enough that what the
// row shows from the database follows well within half a second over a slow
// link to the server (a few round trips of 60 ms after it).
constexpr int kRowRestMs = 150;
// The rows' rest in force: kRowRestMs unless set (tests set it).
int RowRestMs();
void SetRowRestMs(int ms);
} // namespace rest

class RestTimer : public QObject {
    Q_OBJECT
public:
    // restMs < 0: the rows' rest in force when each rest starts
    // (rest::RowRestMs()); else a rest of its own.
    explicit RestTimer(QObject *parent = nullptr, int restMs = -1);

    void setRestMs(int ms) { m_ms = ms; }
    // The rest a step starts now.
    int restMs() const;

    // A step: the rest starts over.
    void poke();
    // Whether a rest is under way (rested() is still to come).
    bool pending() const;
    // No rested() for the steps so far.
    void cancel();
    // The rest ends now: rested() at once when one was under way. True
    // when it was.
    bool settle();
    // The rest ends as soon as the events being handled are (rested()
    // from the event loop), when one is under way.
    void settleSoon();

signals:
    void rested();

private:
    QTimer *m_timer;
    int m_ms;
};
