#pragma once
// Where a window of the program opens and how it closes. Every window opens
// whole inside what the agent can see: an MDI child inside its frame's
// visible area (maximised when the window it opens over is), a top-level
// window or dialog inside its screen's free area. A window whose controls
// need more room than that scrolls inside (ScrollPage).
#include <QSize>

class QMdiSubWindow;
class QObject;
class QWidget;

namespace windowfit {

// Puts an MDI child inside its frame's visible area: no larger than the area,
// moved so that it is whole. maximise: it takes the whole area instead.
void FitSubWindow(QMdiSubWindow *sub, bool maximise);

// Puts a top-level window (a dialog) inside the free area of its screen.
void FitTopLevel(QWidget *window);

// Applies the two rules above to every window from now on, each time it is
// shown (an MDI child: the first time only), once the window has placed
// itself. An MDI child marked with MarkOpenMaximised is maximised. The rule
// lasts as long as owner.
void InstallPlacement(QObject *owner);
void MarkOpenMaximised(QMdiSubWindow *sub, bool maximise);
bool OpensMaximised(const QMdiSubWindow *sub);

// Closes the window a form lives in: its MDI frame when it has one (the frame
// is what the "Окна" list shows), else the form itself.
void CloseWindowOf(QWidget *form);

// Fills window (which has no layout yet) with a scroll area and returns the
// page inside it, on which the window lays out its controls: they keep their
// sizes and scroll when the window is smaller than they need. The window's
// size hint stays that of the whole page.
QWidget *ScrollPage(QWidget *window);

// Puts panel (a row of groups) into a scroll area that takes its place in
// its parent's layout and scrolls it sideways when the window is narrower
// than the groups need, so that they never squeeze over each other. The
// area is as high as the panel (and its scroll bar while one shows), and
// hides and shows with the panel.
QWidget *SideScroll(QWidget *panel);

} // namespace windowfit
