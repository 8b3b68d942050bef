#pragma once
// Windows that ask the service as they open. A request may keep its window
// waiting up to its time-out, so such a window asks only once it is on
// screen with its wait panel up, and it can be closed meanwhile: closing it
// (its frame hidden by the agent or the program; the main window minimised
// does not count) breaks off the requests and probes made for it, and what
// the window would do after them is not done for a window that is gone (no
// message box for a closed window).
//
//   void TfNews::FormShow()                    // from the first show event
//   {
//       windowwait::ShowPanel(m_wait, true);
//       windowwait::AfterShown(this, [this] { LoadNews(); });
//   }
//   void TfNews::LoadNews()
//   {
//       const QPointer<TfNews> self(this);
//       const svc::Reply r = svc::Get(path, windowwait::For(this, options));
//       if (windowwait::Gone(self))
//           return;
//       windowwait::ShowPanel(m_wait, false);
//       ...
//   }
#include "app/service.h"

#include <QPointer>
#include <QString>
#include <functional>

class QFrame;
class QWidget;

namespace windowwait {

// Runs work once window is on screen, after the show event that asks for it
// has been handled and the window painted. Nothing runs for a window closed
// or destroyed before then.
void AfterShown(QWidget *window, std::function<void()> work);

// options for a request made for window: the window's closing breaks it off.
svc::Options For(QWidget *window, svc::Options options = svc::Options());
// The reachability probe for window, ended (false) by its closing.
bool Probe(QWidget *window);

// Whether the window has been closed since it first asked (or is gone).
bool Closed(const QWidget *window);
template <class W> bool Gone(const QPointer<W> &window)
{
    return window.isNull() || Closed(window.data());
}

// A wait panel for a window that has none of its own: the text in red on
// white in a frame, hidden until ShowPanel.
QFrame *MakePanel(QWidget *window, const QString &text);
// Shows a wait panel (centred across its parent, in its upper third, over
// the other controls, painted at once) or hides it.
void ShowPanel(QWidget *panel, bool on);

} // namespace windowwait
