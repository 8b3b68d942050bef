#pragma once
// Which controls of a window are live. A control that opens a window of
// another part of the program is bound to the key of that window's opener
// ("<window class>.<handler>", e.g. "TfInfoAnaliz.N24Click"). The unit that
// builds the window registers the opener; a control whose opener is not
// registered is disabled. So no enabled control does nothing, and a window
// enables its controls by registering one opener.
#include <QString>
#include <functional>

class QAbstractButton;
class QAction;
class QWidget;

namespace controls {

using Opener = std::function<void(QWidget *from)>;
void setOpener(const QString &key, Opener opener);   // empty opener removes it
bool hasOpener(const QString &key);
// Runs the opener with the window it is called from; false when none is registered.
bool open(const QString &key, QWidget *from);

// Ties a control to an opener's key and sets its state now.
void bind(QAction *action, const QString &key);
void bind(QAbstractButton *button, const QString &key);
// Sets the state of every bound control under root (its actions, its
// children and their actions) again, e.g. before a pop-up menu opens.
void refresh(QWidget *root);

// A control that can act only in some state of its window: enabled when it
// can, and its hint then its own; disabled otherwise, its hint saying why
// (hints show on disabled controls too). The own hint is the one it had the
// first time.
void setAvailable(QWidget *control, bool available, const QString &reason);
void setAvailable(QAction *control, bool available, const QString &reason);

} // namespace controls
