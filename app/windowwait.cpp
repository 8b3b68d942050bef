#include "app/windowwait.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace windowwait {

static void ShowPanel(QWidget *panel, bool on, bool ownText);
static const char *const kOwnText = "windowwaitText";   // a panel label's own text

namespace {

// The text of a wait panel, its own text kept aside before anything else
// is said in it.
QLabel *LabelOf(QWidget *panel)
{
    QLabel *label = panel ? panel->findChild<QLabel *>() : nullptr;
    if (label && !label->property(kOwnText).isValid())
        label->setProperty(kOwnText, label->text());
    return label;
}

const char *const kWatcherName = "windowwait";
const char *const kCentreName = "windowwaitCentre";
const char *const kHoldName = "windowwaitHold";

// The frame whose hiding closes a window: its MDI frame, or the window
// itself (a dialog, a top-level window).
QWidget *FrameOf(QWidget *window)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        return sub;
    return window->window();
}

// Watches a window's frame: hidden by a close (not by minimising the main
// window, which hides it spontaneously, nor by the MDI area minimising or
// maximising it), the window is closed and what was asked for it is broken
// off.
class Watcher : public QObject {
public:
    explicit Watcher(QWidget *window) : QObject(window), m_window(window) { setObjectName(QLatin1String(kWatcherName)); }

    void Watch()
    {
        QWidget *frame = FrameOf(m_window);
        if (frame == m_frame)
            return;
        if (m_frame)
            m_frame->removeEventFilter(this);
        m_frame = frame;
        m_frame->installEventFilter(this);
    }

    QWidget *Frame() const { return m_frame; }

    bool closed = false;
    bool saving = false;
    bool closeAsked = false;   // a close was refused while saving
    bool hiddenInSave = false; // the frame was hidden while saving
    QPointer<QWidget> savePanel;
    QPointer<QWidget> notice;   // says that a close waited for a save that failed

    // Adds word to the save's panel (once) and shows the panel.
    void Say(const QString &word)
    {
        QLabel *label = LabelOf(savePanel);
        if (!label)
            return;
        if (!label->text().endsWith(word))
            label->setText(label->text() + QLatin1Char('\n') + word);
        ShowPanel(savePanel, true, false);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_frame && e->type() == QEvent::WindowStateChange)
            StateChanges(static_cast<QWindowStateChangeEvent *>(e));
        if (watched == m_frame && e->type() == QEvent::Close && saving) {
            // The save goes on; the window closes once it is over.
            e->ignore();
            closeAsked = true;
            Say(QStringLiteral("Окно закроется после сохранения."));
            return true;
        }
        if (watched == m_frame && !e->spontaneous()) {
            if (e->type() == QEvent::Hide && !closed) {
                if (m_resizing) {
                    // Minimised, maximised or restored: not closed.
                } else if (saving) {
                    // Hidden under its save (by its own hide or its main
                    // window's): the save goes on, its end decides.
                    hiddenInSave = true;
                } else {
                    closed = true;
                    svc::Abort(m_window);
                }
            } else if (e->type() == QEvent::Show) {
                closed = false;
                m_resizing = false;
            }
        }
        return false;
    }

private:
    // The MDI area hides a frame on screen that it minimises, maximises or
    // restores while it changes it, and shows it again at once: that hide
    // is no close. Marked from the change (the frame's state is the new one
    // by then) until the frame is shown again, or the change has been
    // handled.
    void StateChanges(const QWindowStateChangeEvent *e)
    {
        const Qt::WindowStates sizes = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
        if (e->isOverride() || !qobject_cast<QMdiSubWindow *>(m_frame) || !m_frame->isVisible()
            || !((e->oldState() ^ m_frame->windowState()) & sizes))
            return;
        m_resizing = true;
        QTimer::singleShot(0, this, [this] { m_resizing = false; });
    }

    QWidget *m_window;
    QPointer<QWidget> m_frame;
    bool m_resizing = false;
};

Watcher *WatcherOf(const QWidget *window)
{
    return static_cast<Watcher *>(
        window->findChild<QObject *>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly));
}

Watcher *Watch(QWidget *window)
{
    Watcher *w = WatcherOf(window);
    if (!w)
        w = new Watcher(window);
    w->Watch();
    return w;
}

// Keeps a shown wait panel centred as its window is resized (placed,
// maximised) after the panel went up.
class Centre : public QObject {
public:
    explicit Centre(QWidget *panel) : QObject(panel), m_panel(panel) { setObjectName(QLatin1String(kCentreName)); }
    void Place()
    {
        QWidget *host = m_panel->parentWidget();
        if (!host)
            return;
        m_panel->adjustSize();
        m_panel->move(std::max(0, (host->width() - m_panel->width()) / 2),
                      std::max(0, host->height() / 3 - m_panel->height() / 2));
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && m_panel->isVisibleTo(m_panel->parentWidget()))
            Place();
        return false;
    }

private:
    QWidget *m_panel;
};

// The controls a window holds while its load or its save runs. A held
// control is kept disabled whatever the window's code asks; what it asks is
// kept meanwhile in the control's "explicitly disabled" flag (the flag a
// control keeps under a disabled parent), so the control comes back as the
// window wants it. A control held by a load and by a save comes back once
// neither holds it.
class Holder : public QObject {
public:
    explicit Holder(QWidget *window) : QObject(window) { setObjectName(QLatin1String(kHoldName)); }

    struct Held {
        QPointer<QWidget> control;
        Until until;
        bool held = false;
    };
    QList<Held> controls;

    void Add(QWidget *control, Until until)
    {
        for (const Held &h : controls)
            if (h.control == control && h.until == until)
                return;
        controls.append({control, until, false});
        control->installEventFilter(this);
    }
    // Holds every control registered for a load (save false) or a save.
    void HoldAll(bool save)
    {
        for (Held &h : controls)
            if (h.control && !h.held && (h.until == Until::Saved) == save) {
                if (!HeldNow(h.control)) {
                    const bool wanted = !h.control->testAttribute(Qt::WA_ForceDisabled);
                    h.control->setEnabled(false);
                    h.control->setAttribute(Qt::WA_ForceDisabled, !wanted);
                }
                h.held = true;
            }
    }
    // Lets go the controls held until what ended.
    void Release(const std::function<bool(Until)> &ended)
    {
        for (Held &h : controls)
            if (h.control && h.held && ended(h.until)) {
                h.held = false;
                if (!HeldNow(h.control))
                    h.control->setEnabled(!h.control->testAttribute(Qt::WA_ForceDisabled));
            }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::EnabledChange)
            return false;
        auto *control = static_cast<QWidget *>(watched);
        if (HeldNow(control) && control->isEnabled()) {
            // The window enabled it (or its parent came back): it stays
            // disabled, the wish kept for its release.
            control->setEnabled(false);
            control->setAttribute(Qt::WA_ForceDisabled, false);
        }
        return false;
    }

private:
    bool HeldNow(const QWidget *control) const
    {
        for (const Held &h : controls)
            if (h.control == control && h.held)
                return true;
        return false;
    }
};

Holder *HoldOf(const QWidget *window)
{
    return static_cast<Holder *>(window->findChild<QObject *>(QLatin1String(kHoldName), Qt::FindDirectChildrenOnly));
}

Holder *HolderFor(QWidget *window)
{
    auto *hold = HoldOf(window);
    return hold ? hold : new Holder(window);
}

// A close of a main window that waits for the saves under it.
struct CloseWait {
    QPointer<QWidget> top;
    std::function<void(const QStringList &)> then;
    QStringList failed;
};
QList<CloseWait> &CloseWaits()
{
    static QList<CloseWait> waits;
    return waits;
}

const QString kProgramWaits = QStringLiteral("Программа закроется после сохранения.");
const QString kProgramStays = QStringLiteral("Не сохранено: программа не закроется.");
const QString kWindowStays = QStringLiteral("Не сохранено: окно не закроется.");

// Whether a close of the program waits for the save of window.
bool ProgramWaitsFor(const QWidget *window)
{
    for (const CloseWait &w : CloseWaits())
        if (w.top && w.top->isAncestorOf(window))
            return true;
    return false;
}

// A save under a waiting close has ended: the close runs once none is left.
void SaveEndedFor(QWidget *window, bool saved)
{
    QList<CloseWait> &waits = CloseWaits();
    for (int i = 0; i < waits.size();) {
        CloseWait &w = waits[i];
        if (!w.top) {
            waits.removeAt(i);
            continue;
        }
        if (!w.top->isAncestorOf(window)) {
            ++i;
            continue;
        }
        if (!saved)
            w.failed << window->windowTitle();
        if (!SavingWindows(w.top).isEmpty()) {
            ++i;
            continue;
        }
        // After the save's own code has finished with its window.
        QTimer::singleShot(0, w.top.data(), [then = w.then, failed = w.failed] { then(failed); });
        waits.removeAt(i);
    }
}

} // namespace

void Hold(QWidget *window, const QList<QWidget *> &controls, Until until)
{
    Holder *hold = HolderFor(window);
    for (QWidget *c : controls)
        if (c)
            hold->Add(c, until == Until::Saved ? Until::Ended : until);
    hold->HoldAll(false);
}

void Loaded(QWidget *window)
{
    if (auto *hold = HoldOf(window))
        hold->Release([](Until u) { return u != Until::Saved; });
}

void Failed(QWidget *window)
{
    if (auto *hold = HoldOf(window))
        hold->Release([](Until u) { return u == Until::Ended; });
}

bool SaveBegins(QWidget *window, QWidget *panel, const QList<QWidget *> &held)
{
    Watcher *w = Watch(window);
    if (w->saving)
        return false;
    w->saving = true;
    w->closeAsked = false;
    w->hiddenInSave = false;
    w->savePanel = panel;
    Holder *hold = HolderFor(window);
    for (QWidget *c : held)
        if (c)
            hold->Add(c, Until::Saved);
    hold->HoldAll(true);
    return true;
}

void SaveFailed(QWidget *window)
{
    Watcher *w = WatcherOf(window);
    if (!w || !w->saving)
        return;
    // Nothing is saved any more, and a close that waited is not done: the
    // panel goes, and what stays says so.
    ShowPanel(w->savePanel, false);
    const QString word = ProgramWaitsFor(window) ? kProgramStays : w->closeAsked ? kWindowStays : QString();
    if (word.isEmpty())
        return;
    if (!w->notice)
        w->notice = MakePanel(window, QString());
    ShowReason(w->notice, word);
}

void SaveEnds(QWidget *window, bool saved)
{
    Watcher *w = WatcherOf(window);
    if (!w || !w->saving)
        return;
    w->saving = false;
    ShowPanel(w->notice, false);
    if (auto *hold = HoldOf(window))
        hold->Release([](Until u) { return u == Until::Saved; });
    const bool close = (w->closeAsked || w->hiddenInSave) && saved;
    const bool hidden = w->hiddenInSave;
    w->closeAsked = false;
    w->hiddenInSave = false;
    if (QLabel *label = LabelOf(w->savePanel)) {
        const QVariant own = label->property(kOwnText);
        if (own.isValid())
            label->setText(own.toString());
    }
    QWidget *frame = w->Frame();
    if (frame && close) {
        frame->close();
        if (frame->isHidden())
            w->closed = true;   // also when it was hidden already
    } else if (frame && hidden && frame->isHidden()) {
        // Hidden under a save that failed: it comes back with what it says.
        frame->show();
    }
    SaveEndedFor(window, saved);
}

bool Saving(const QWidget *window)
{
    const Watcher *w = window ? WatcherOf(window) : nullptr;
    return w && w->saving;
}

QList<QWidget *> SavingWindows(const QWidget *top)
{
    QList<QWidget *> out;
    if (!top)
        return out;
    for (QObject *o : top->findChildren<QObject *>(QLatin1String(kWatcherName)))
        if (static_cast<Watcher *>(o)->saving)
            out << static_cast<QWidget *>(o->parent());
    return out;
}

bool CloseAfterSaves(QWidget *top, std::function<void(const QStringList &failed)> then)
{
    const QList<QWidget *> saving = SavingWindows(top);
    if (saving.isEmpty())
        return false;
    for (QWidget *window : saving) {
        QWidget *frame = FrameOf(window);
        if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
            if (sub->isMinimized())
                sub->showNormal();
            if (sub->mdiArea())
                sub->mdiArea()->setActiveSubWindow(sub);
        } else {
            frame->raise();
        }
        WatcherOf(window)->Say(kProgramWaits);
    }
    QList<CloseWait> &waits = CloseWaits();
    for (CloseWait &w : waits)
        if (w.top == top) {
            w.then = std::move(then);
            return true;
        }
    waits.append({top, std::move(then), {}});
    return true;
}

void AfterShown(QWidget *window, std::function<void()> work)
{
    Watch(window);
    QTimer::singleShot(0, window, [window, work = std::move(work)] {
        if (Closed(window))
            return;
        // What the show asked for is painted before the wait begins.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!Closed(window))
            work();
    });
}

svc::Options For(QWidget *window, svc::Options options)
{
    Watch(window);
    options.owner = window;
    return options;
}

bool Probe(QWidget *window)
{
    Watch(window);
    return svc::ProbeOnline(svc::kProbeTimeoutMs, window);
}

bool Closed(const QWidget *window)
{
    const Watcher *w = WatcherOf(window);
    return w && w->closed;
}

QFrame *MakePanel(QWidget *window, const QString &text)
{
    auto *panel = new QFrame(window);
    panel->setObjectName(QStringLiteral("pnlWait"));
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    panel->setStyleSheet(QStringLiteral("QFrame#pnlWait { background: white; } QLabel { color: red; font-weight: bold; }"));
    auto *lay = new QVBoxLayout(panel);
    lay->setContentsMargins(20, 14, 20, 14);
    auto *label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignCenter);
    lay->addWidget(label);
    panel->hide();
    return panel;
}

void ShowPanel(QWidget *panel, bool on)
{
    ShowPanel(panel, on, true);
}

static void ShowPanel(QWidget *panel, bool on, bool ownText)
{
    if (!panel)
        return;
    if (!on) {
        panel->hide();
        return;
    }
    if (QLabel *label = LabelOf(panel); label && ownText)
        label->setText(label->property(kOwnText).toString());
    auto *centre = static_cast<Centre *>(
        panel->findChild<QObject *>(QLatin1String(kCentreName), Qt::FindDirectChildrenOnly));
    if (!centre) {
        centre = new Centre(panel);
        if (panel->parentWidget())
            panel->parentWidget()->installEventFilter(centre);
    }
    centre->Place();
    panel->show();
    panel->raise();
    if (panel->isVisible())
        panel->repaint();
}

} // namespace windowwait

namespace windowwait {

void ShowReason(QWidget *panel, const QString &reason)
{
    if (QLabel *label = LabelOf(panel))
        label->setText(reason);
    ShowPanel(panel, true, false);
}

} // namespace windowwait
