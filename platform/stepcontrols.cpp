/*
 * Decides when the read behind a control's value is made. A control's change signal reaches
 * Reads::Changed, which asks ByAgent whether an input handler of that control is still running. If
 * so, the read is marked as waiting and the timer is poked, and its rested signal runs the marked
 * reads through Rested; otherwise the read runs inside the signal. SettleBeforeActions ties the
 * same timer to a window's lists, buttons, menus and actions, so it must be called after these are
 * built.
 */
#include "platform/stepcontrols.h"

#include "platform/rest.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QMenu>
#include <utility>

namespace steps {
namespace {

// Settles the rest on the input that acts: put on the lists' widgets and on
// the window's actions.
class Settler : public QObject {
public:
    // Owned by the timer it settles, so m_rest cannot dangle while events are filtered.
    Settler(RestTimer *rest) : QObject(rest), m_rest(rest) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
            m_rest->settle();
            break;
        default:
            break;
        }
        // The event is passed on, so the click or key still does its work after the reads are
        // made.
        return QObject::eventFilter(watched, event);
    }

private:
    RestTimer *m_rest;
};

bool InsideStepped(const QWidget *w)
{
    // Starts with w itself and climbs the parents; a null w gives false.
    for (; w; w = w->parentWidget())
        if (dynamic_cast<const AgentChanges *>(w))
            return true;
    return false;
}

} // namespace

bool ByAgent(const QObject *control)
{
    const auto *c = dynamic_cast<const AgentChanges *>(control);
    return c && c->byAgent();
}

void SettleBeforeActions(RestTimer *rest, QWidget *window, const QList<QWidget *> &lists)
{
    auto *settler = new Settler(rest);
    for (QWidget *list : lists) {
        list->installEventFilter(settler);
        for (QWidget *w : list->findChildren<QWidget *>())
            w->installEventFilter(settler);
    }
    // pressed comes before clicked, from the mouse, the keyboard and click() alike.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (!InsideStepped(b))
            QObject::connect(b, &QAbstractButton::pressed, rest, [rest] { rest->settle(); });
    for (QMenu *m : window->findChildren<QMenu *>())
        QObject::connect(m, &QMenu::aboutToShow, rest, [rest] { rest->settle(); });
    for (QAction *a : window->findChildren<QAction *>())
        a->installEventFilter(settler);
}

Reads::Reads(QObject *parent) : QObject(parent), m_rest(new RestTimer(this))
{
    QObject::connect(m_rest, &RestTimer::rested, this, [this] { Rested(); });
}

template <class Control, class Signal>
void Reads::Add(Control *control, Signal changedSignal, Step read, Step changed)
{
    // The connection keeps the index, not a pointer: a later append may move the entries, but none
    // is ever removed, so the index stays right.
    const qsizetype i = m_watched.size();
    m_watched.append({control, std::move(read), std::move(changed)});
    QObject::connect(control, changedSignal, this, [this, i] { Changed(i); });
}

void Reads::Watch(QSpinBox *box, Step read, Step changed)
{
    Add(box, &QSpinBox::valueChanged, std::move(read), std::move(changed));
}

void Reads::Watch(QDateEdit *edit, Step read, Step changed)
{
    Add(edit, &QDateEdit::dateChanged, std::move(read), std::move(changed));
}

void Reads::Watch(QComboBox *box, Step read, Step changed)
{
    Add(box, &QComboBox::currentTextChanged, std::move(read), std::move(changed));
}

void Reads::Changed(qsizetype i)
{
    // A copy, since a callback may add a watch and move the list's storage.
    const Watched w = m_watched.at(i);
    if (w.changed)
        w.changed();
    if (ByAgent(w.control)) {
        // Five quick steps set this one flag five times, so a single read follows, for the fifth
        // value.
        m_watched[i].waiting = true;
        m_rest->poke();
        return;
    }
    // The program's value: read now, and nothing waits for it any more.
    m_watched[i].waiting = false;
    w.read();
}

void Reads::Rested()
{
    // A read may show a message, whose loop takes more steps: each read is
    // taken off before it is made.
    for (qsizetype i = 0; i < m_watched.size(); ++i) {
        // If a read lets the agent step the same control again, the flag set then survives for the
        // next rest.
        if (!std::exchange(m_watched[i].waiting, false))
            continue;
        const Step read = m_watched.at(i).read;
        read();
    }
}

bool Reads::Settle()
{
    return m_rest->settle();
}

bool Reads::Pending() const
{
    return m_rest->pending();
}

void Reads::SettleBeforeActions(QWidget *window, const QList<QWidget *> &lists)
{
    steps::SettleBeforeActions(m_rest, window, lists);
}

} // namespace steps

bool StepDateEdit::byAgent() const
{
    if (SteppedBox::byAgent())
        return true;
    // Clicks in the calendar bypass the edit's own handlers, leaving the input count at 0. While
    // it is visible, a date set from code counts as the agent's too.
    const auto *calendar = findChild<QCalendarWidget *>();
    return calendar && calendar->isVisible();
}

void StepComboBox::keyPressEvent(QKeyEvent *e)
{
    // Raises the count from 0 to 1 until the base handler returns, so currentTextChanged, emitted
    // within it, finds ByAgent true.
    const Input in(this);
    QComboBox::keyPressEvent(e);
}

void StepComboBox::inputMethodEvent(QInputMethodEvent *e)
{
    const Input in(this);
    QComboBox::inputMethodEvent(e);
}

void StepComboBox::wheelEvent(QWheelEvent *e)
{
    const Input in(this);
    QComboBox::wheelEvent(e);
}
