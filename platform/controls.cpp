/*
 * Keeps a registry of openers by key and sets controls live or disabled by it. The key and the
 * original hints are stored as dynamic properties on each control, so no list of controls is kept;
 * registering an opener changes no control already bound until refresh runs.
 */
#include "platform/controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QHash>
#include <QMenu>
#include <QWidget>

namespace controls {
namespace {
const char *const kKey = "openerKey";
const char *const kHint = "ownHint";
const char *const kAvailableHint = "availableHint";

// With the own hint "Print" and the reason "no rows", the disabled control shows "Print: no rows";
// without an own hint, just the reason.
template <class Control>
void available(Control *c, bool on, const QString &reason)
{
    // Saved once only; a later call would otherwise take an earlier reason for the own hint.
    if (!c->property(kAvailableHint).isValid())
        c->setProperty(kAvailableHint, c->toolTip());
    const QString own = c->property(kAvailableHint).toString();
    c->setEnabled(on);
    c->setToolTip(on ? own : (own.isEmpty() ? reason : own + QStringLiteral(": ") + reason));
}

// Built at first use, so an opener can be registered even during static initialisation.
QHash<QString, Opener> &openers()
{
    static QHash<QString, Opener> h;
    return h;
}

template <class Control>
void apply(Control *c)
{
    const QString key = c->property(kKey).toString();
    // refresh passes every button and action, and those never bound must keep their state.
    if (key.isEmpty())
        return;
    c->setEnabled(hasOpener(key));
    const QString own = c->property(kHint).toString();
    c->setToolTip(own);
    c->setStatusTip(own);
}

template <class Control>
void remember(Control *c, const QString &key)
{
    // Binding again changes the key but keeps the hint stored first.
    if (!c->property(kKey).isValid()) {
        // The control's own hint (an action's tool tip defaults to its text).
        QString own = c->statusTip();
        if (own.isEmpty())
            own = c->toolTip();
        c->setProperty(kHint, own);
    }
    c->setProperty(kKey, key);
    apply(c);
}

void refreshActions(const QList<QAction *> &actions)
{
    for (QAction *a : actions) {
        apply(a);
        // Submenu actions belong to the menu, so they are reached by recursion.
        if (QMenu *m = a->menu())
            refreshActions(m->actions());
    }
}
} // namespace

void setOpener(const QString &key, Opener opener)
{
    if (opener)
        openers().insert(key, std::move(opener));
    else
        openers().remove(key);
}

bool hasOpener(const QString &key)
{
    return openers().contains(key);
}

bool open(const QString &key, QWidget *from)
{
    const auto it = openers().constFind(key);
    if (it == openers().constEnd())
        return false;
    const Opener fn = *it;   // the opener may register or remove others
    fn(from);
    return true;
}

void bind(QAction *action, const QString &key)
{
    remember(action, key);
}

void bind(QAbstractButton *button, const QString &key)
{
    remember(button, key);
}

void refresh(QWidget *root)
{
    if (!root)
        return;
    refreshActions(root->actions());
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        apply(b);
    for (QWidget *w : root->findChildren<QWidget *>())
        refreshActions(w->actions());
}

void setAvailable(QWidget *control, bool on, const QString &reason)
{
    available(control, on, reason);
}

void setAvailable(QAction *control, bool on, const QString &reason)
{
    available(control, on, reason);
}

} // namespace controls
