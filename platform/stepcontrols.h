#pragma once
// Search controls the agent steps through (a period date's month held down,
// a price's arrows, the views walked with the arrow keys) whose every change
// reads a list anew: the list is read once the steps rest (platform/rest.h),
// for the value the agent stopped at, while a change the program makes (a
// date set by a menu item, a template's values) reads it at once, as before.
//
//   dInet1 = new StepDateEdit(QDate::currentDate(), strip);   // in place of a QDateEdit
//   connect(dInet1, &QDateEdit::dateChanged, this, [this] {
//       if (steps::ByAgent(dInet1))
//           rest->poke();          // the agent's step: the list is read once it rests
//       else
//           ReadTheList();         // the program's change: now
//   });
//   steps::SettleBeforeActions(rest, window, {grid});   // once the window is built
//
// A control tells the agent's change from the program's as a line edit tells
// textEdited from textChanged: while it handles the agent's input (a key: a
// step, a digit or a letter typed; the wheel; its arrows pressed or held; a
// paste or a step from its own menu; the calendar walked while it is open),
// the change it makes is the agent's; setValue, setDate or setCurrentIndex
// from code is the program's.
//
// Whatever acts on the list finds the rest settled first, so it never acts on
// the list of a value passed on the way: on the list itself, the focus coming
// to it, a key, a click or its menu; in the window, a button pressed (or
// clicked from code), a menu about to show, an action's shortcut.
#include <QComboBox>
#include <QDateEdit>
#include <QList>
#include <QSpinBox>
#include <functional>

class RestTimer;
class QContextMenuEvent;
class QInputMethodEvent;
class QKeyEvent;
class QWheelEvent;

namespace steps {

// What a stepped control shares: whether the change under way is the agent's.
class AgentChanges {
public:
    virtual ~AgentChanges() = default;
    virtual bool byAgent() const { return m_input > 0; }

protected:
    // The agent's input being handled (nested ones count once).
    struct Input {
        explicit Input(AgentChanges *c) : c(c) { ++c->m_input; }
        ~Input() { --c->m_input; }
        Input(const Input &) = delete;
        Input &operator=(const Input &) = delete;
        AgentChanges *c;
    };

private:
    int m_input = 0;
};

// Whether the change of control under way is the agent's: false for a
// control that is not a stepped one.
bool ByAgent(const QObject *control);

// Ends rest (RestTimer::settle) before the agent acts on what waits for it:
// input on the lists (each one and every widget in it: the focus coming to
// it, a key, a click, its menu) and, in window, every button as it is
// pressed (or clicked from code), every menu as it is about to show, every
// action's shortcut: what window holds when this is called. The buttons
// inside a stepped control (a date's calendar) step, they do not act.
void SettleBeforeActions(RestTimer *rest, QWidget *window, const QList<QWidget *> &lists);

// What a window reads for the value a stepped control holds (a day's events
// for a date, an object for its id, the counts of a period, a district's
// streets), read once the agent's steps rest, for the value where the agent
// stopped; a change the program makes reads at once. One rest serves every
// control of the window:
//
//   reads = new steps::Reads(this);
//   reads->Watch(dmy, [this] { ReadTheDay(); }, [this] { EmptyTheDay(); });
//   reads->Watch(IDOBJ, [this] { ReadTheObject(); });
//   reads->SettleBeforeActions(this, {dayGrid});   // once the window is built
//   before a save that writes what was read:  reads->Settle();
class Reads : public QObject {
public:
    using Step = std::function<void()>;
    explicit Reads(QObject *parent);

    // read: what the control's value reads, once the agent's steps rest, at
    // once for the program's change. changed: what every change does at
    // once, before that (empties what read fills, so that no other value's
    // data shows meanwhile). A combo box is watched for its text.
    void Watch(QSpinBox *box, Step read, Step changed = {});
    void Watch(QDateEdit *edit, Step read, Step changed = {});
    void Watch(QComboBox *box, Step read, Step changed = {});

    // The reads waiting for the rest, made now; false when none waited.
    bool Settle();
    // Whether a read waits for the rest.
    bool Pending() const;
    // The rest the reads wait on (tests wait for it).
    RestTimer *Rest() const { return m_rest; }
    // steps::SettleBeforeActions with this rest.
    void SettleBeforeActions(QWidget *window, const QList<QWidget *> &lists = {});

private:
    struct Watched {
        const QObject *control;
        Step read, changed;
        bool waiting = false;
    };
    template <class Control, class Signal>
    void Add(Control *control, Signal changedSignal, Step read, Step changed);
    void Changed(qsizetype i);
    void Rested();

    QList<Watched> m_watched;
    RestTimer *m_rest;
};

// A spin box or a date edit whose changes are told apart.
template <class Box>
class SteppedBox : public Box, public AgentChanges {
public:
    using Box::Box;

    void stepBy(int steps) override
    {
        // Keys, the wheel, the arrows pressed and held all step through here.
        const Input in(this);
        Box::stepBy(steps);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        const Input in(this);
        Box::keyPressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent *e) override
    {
        const Input in(this);
        Box::inputMethodEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        const Input in(this);
        Box::contextMenuEvent(e);
    }
};

} // namespace steps

class StepSpinBox : public steps::SteppedBox<QSpinBox> {
public:
    using SteppedBox::SteppedBox;
};

class StepDateEdit : public steps::SteppedBox<QDateEdit> {
public:
    using SteppedBox::SteppedBox;
    // Also while its calendar is open: each day the agent walks to there is
    // the edit's date at once.
    bool byAgent() const override;
};

class StepComboBox : public QComboBox, public steps::AgentChanges {
public:
    using QComboBox::QComboBox;

protected:
    // The arrow keys, the first letters and the wheel change the current
    // item without its list, and an editable one's text is typed; a choice
    // from the open list is one change.
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
};
