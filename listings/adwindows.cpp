/*
 * Routes calls between browsers and other windows by name. Openers are passed straight on to the
 * controls registry, while call-backs live here in one hash keyed by form and handler. The text
 * about a finished save is held in a global only while its call-back runs.
 */
#include "listings/adwindows.h"

#include "platform/controls.h"

#include <QHash>

#include <utility>

namespace adwindows {
namespace {
QHash<QString, std::function<void()>> &callbacks()
{
    static QHash<QString, std::function<void()>> h;
    return h;
}
QString g_savedBefore;
QString key(const QString &form, const QString &handler)
{
    return form + QLatin1Char('.') + handler;
}
} // namespace

void setOpener(const QString &item, Opener opener)
{
    controls::setOpener(item, std::move(opener));
}

bool hasOpener(const QString &item)
{
    return controls::hasOpener(item);
}

bool open(const QString &item, QWidget *browser)
{
    return controls::open(item, browser);
}

void setCallback(const QString &form, const QString &handler, std::function<void()> fn)
{
    if (fn)
        callbacks().insert(key(form, handler), std::move(fn));
    else
        callbacks().remove(key(form, handler));
}

void clearCallbacks(const QString &form)
{
    // The dot keeps "fInfoAnaliz" from also clearing the entries of "fInfoAnalizBK".
    const QString prefix = form + QLatin1Char('.');
    auto &h = callbacks();
    for (auto it = h.begin(); it != h.end();) {
        if (it.key().startsWith(prefix))
            it = h.erase(it);
        else
            ++it;
    }
}

bool hasCallback(const QString &form, const QString &handler)
{
    return callbacks().contains(key(form, handler));
}

bool callback(const QString &form, const QString &handler)
{
    const auto it = callbacks().constFind(key(form, handler));
    if (it == callbacks().constEnd())
        return false;
    // Runs a copy, because the handler may clear or replace its own entry in the hash.
    const std::function<void()> fn = *it;
    fn();
    return true;
}

bool callbackAfterSave(const QString &form, const QString &handler, const QString &saved)
{
    const QString outer = std::exchange(g_savedBefore, saved);
    // Puts the outer text back even when the handler throws, so nested saves each see their own.
    struct Restore {
        const QString &outer;
        ~Restore() { g_savedBefore = outer; }
    } restore{outer};
    return callback(form, handler);
}

QString SavedBefore()
{
    return g_savedBefore;
}

} // namespace adwindows
