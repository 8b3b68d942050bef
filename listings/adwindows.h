#pragma once
// How the advertisement browsers meet windows that are not theirs, in both
// directions, without knowing their classes:
//
// - Openers: an item of a browser that opens a window of another part of the
//   listings (the advertisement card, the portfolio dialog, the complaint,
//   the price chart, the export, the transfer into own objects or into the
//   companion store, the search templates) runs the opener registered under
//   "<browser class>.<handler>", e.g. "TfInfoAnaliz.N24Click". The unit that
//   implements the window registers it; until then the item is disabled.
//   The registry is the program's one (platform/controls.h), which also
//   enables and disables the controls bound to it.
//
// - Call-backs by source tag: a dialog that was filled by a browser and saves
//   something calls the browser back by the form-variable name written into
//   its hidden tag edit ("fInfoAnaliz") and the handler's name ("N11Click").
//   A browser registers its call-backs while it is open.
#include <QString>
#include <functional>

class QWidget;

namespace adwindows {

using Opener = std::function<void(QWidget *browser)>;
void setOpener(const QString &item, Opener opener);   // empty opener removes it
bool hasOpener(const QString &item);
// Runs the opener with the browser; false when none is registered.
bool open(const QString &item, QWidget *browser);

void setCallback(const QString &form, const QString &handler, std::function<void()> fn);
// Removes every call-back of a form (the browser closes).
void clearCallbacks(const QString &form);
bool hasCallback(const QString &form, const QString &handler);
// Runs the call-back; false when the form is not open or has no such handler.
bool callback(const QString &form, const QString &handler);
// The same right after the dialog's save (the mark of the advertisement an
// own object, a store object or a client was made from): saved says what
// stands already ("Объект сохранен"), and while the call-back runs
// SavedBefore() gives it, so that the browser says a write of its own that
// fails as what was not done after that save, not as a list not read again.
bool callbackAfterSave(const QString &form, const QString &handler, const QString &saved);
QString SavedBefore();

} // namespace adwindows
