#pragma once
// Windows that ask the service as they open. A request may keep its window
// waiting up to its time-out, so such a window asks only once it is on
// screen with its wait panel up, and it can be closed meanwhile: closing it
// (its frame hidden by the agent or the program; the main window minimised
// does not count, nor the window minimised, maximised or restored) breaks off the requests and probes made for it, and what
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
//
// What a window loads this way is not there while it waits: the controls
// that write or act on it are held disabled until the load has ended well,
// and a failed load leaves them disabled with its reason on screen.
//
//   windowwait::Hold(this, {mw, bbSave});       // before the wait begins
//   ...
//   if (r.ok) { mw->setText(...); windowwait::Loaded(this); }
//   else { windowwait::Failed(this); windowwait::ShowReason(m_wait, "... " + r.error); }
//
// A save the agent started is not dropped by a close: between SaveBegins and
// SaveEnds the controls it saves take no input, closing the window is
// refused with a word in its panel, and the window closes once the save is
// over (when it failed, it stays with its reason). The program's close waits
// the same way (CloseAfterSaves): the saving windows say that the program
// closes after them. A save that failed is told (SaveFailed) before the
// window says why: what is on screen behind its message no longer promises
// a close.
//
//   if (!windowwait::SaveBegins(this, Panel15, {mw, bbSave}))
//       return;                                  // one save at a time
//   const svc::Reply r = svc::Get(..., windowwait::For(this));
//   if (windowwait::Gone(self)) { ...say what became of it...; return; }
//   if (!r.ok) { windowwait::SaveFailed(this); ShowError(...); }
//   windowwait::SaveEnds(this, r.ok);
#include "app/service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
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

// Whether the window has been closed since it first asked (or is gone). A
// window that saves is not closed until its save ends: hiding it (or the
// main window) meanwhile breaks nothing off.
bool Closed(const QWidget *window);
template <class W> bool Gone(const QPointer<W> &window)
{
    return window.isNull() || Closed(window.data());
}

// How long a held control stays held.
enum class Until {
    Loaded,   // the load ended well: it acts on what the window loads
    Ended,    // the load ended at all: it writes what the load may still change
    Saved,    // held by SaveBegins until SaveEnds, apart from any load's hold
};
// Holds controls of window disabled from now until its load ends (as until
// says). What the window's own code asks of them meanwhile (enabled or not)
// is kept and takes effect when they are let go. Called again (a new load,
// no controls given) it holds again those held before.
void Hold(QWidget *window, const QList<QWidget *> &controls = {}, Until until = Until::Loaded);
// The load ended well: every held control is let go.
void Loaded(QWidget *window);
// The load failed: the controls held until it ended are let go, those that
// act on what it loads stay disabled (the window shows why: ShowReason).
void Failed(QWidget *window);

// A save the agent started in window. Until SaveEnds, closing the window
// (its frame) is refused and panel (the window's wait panel, may be null)
// says that the window closes after the save; held (what the save writes
// and the controls that would start another) take no input. False, and
// nothing begun, when a save of the window runs already: one at a time.
bool SaveBegins(QWidget *window, QWidget *panel, const QList<QWidget *> &held = {});
// The save failed, and the window is about to say why (a message box): its
// panel goes, and when a close of the window or of the program waited for
// the save, a notice in its place says that it is not done ("Не сохранено:
// программа не закроется."). The notice stays until SaveEnds.
void SaveFailed(QWidget *window);
// The save is over: the controls it held are let go; a close refused
// meanwhile is done now when it saved, otherwise the window stays open (on
// screen) with what it says about the failure.
void SaveEnds(QWidget *window, bool saved);
// Whether a save of window runs now.
bool Saving(const QWidget *window);
// The windows under top (the main window) whose save runs now, in the order
// they were made.
QList<QWidget *> SavingWindows(const QWidget *top);
// The close of top waits for the saves under it. Nothing runs now, false:
// top may close. Otherwise the saving windows come to the front, their
// panels say that the program closes after the save, and then runs once the
// last of them has ended, with the titles of the windows whose save failed
// (empty when all saved). Asked again meanwhile, the later then replaces the
// earlier.
bool CloseAfterSaves(QWidget *top, std::function<void(const QStringList &failed)> then);

// A wait panel for a window that has none of its own: the text in red on
// white in a frame, hidden until ShowPanel.
QFrame *MakePanel(QWidget *window, const QString &text);
// Shows a wait panel (centred across its parent, in its upper third, over
// the other controls, painted at once) or hides it.
void ShowPanel(QWidget *panel, bool on);
// Shows a wait panel with reason in place of its waiting text (the panel
// stays up, over the controls that cannot act); ShowPanel(panel, true)
// brings the waiting text back.
void ShowReason(QWidget *panel, const QString &reason);

} // namespace windowwait
