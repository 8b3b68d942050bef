#include "support/dispatched.h"

#include <QCoreApplication>
#include <QEvent>

void RunDispatched(const std::function<void()> &fn)
{
    QMetaObject::invokeMethod(qApp, fn, Qt::QueuedConnection);
    // Only the call posted to the application object: other posted events
    // (deferred deletions among them) wait as they did.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
}
