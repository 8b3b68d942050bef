#include "app/windowwait.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace windowwait {
namespace {

const char *const kWatcherName = "windowwait";
const char *const kCentreName = "windowwaitCentre";

// The frame whose hiding closes a window: its MDI frame, or the window
// itself (a dialog, a top-level window).
QWidget *FrameOf(QWidget *window)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        return sub;
    return window->window();
}

// Watches a window's frame: hidden by a close (not by minimising the main
// window, which hides it spontaneously), the window is closed and what was
// asked for it is broken off.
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

    bool closed = false;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_frame && !e->spontaneous()) {
            if (e->type() == QEvent::Hide && !closed) {
                closed = true;
                svc::Abort(m_window);
            } else if (e->type() == QEvent::Show) {
                closed = false;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QWidget> m_frame;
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

} // namespace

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
    if (!panel)
        return;
    if (!on) {
        panel->hide();
        return;
    }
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
