#include "listings/adwindows.h"

#include "platform/controls.h"

#include <QHash>

namespace adwindows {
namespace {
QHash<QString, std::function<void()>> &callbacks()
{
    static QHash<QString, std::function<void()>> h;
    return h;
}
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
    const std::function<void()> fn = *it;
    fn();
    return true;
}

} // namespace adwindows
