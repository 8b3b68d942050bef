#include "app/phonekeys.h"

#include "app/globals.h"
#include "platform/seams.h"

#include <QKeyEvent>
#include <QWidget>

namespace phonekeys {

const QString kRefusedText = QStringLiteral("В телефоне доступны только символы +0123456789");

bool Allowed(QChar c)
{
    return c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool Refused(const QKeyEvent *key)
{
    // A combination with Ctrl, Alt or Meta is a command of the field
    // (whatever control character the platform gives it), not a character.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    for (QChar c : text) {
        // Backspace, Delete, Tab, Enter and Escape carry control characters;
        // the arrows, Home and End carry none.
        if (!c.isPrint())
            return false;
    }
    for (QChar c : text)
        if (!Allowed(c))
            return true;
    return false;
}

} // namespace phonekeys

PhoneKeyFilter *PhoneKeyFilter::Install(QObject *owner, std::initializer_list<QWidget *> fields)
{
    auto *filter = new PhoneKeyFilter(owner);
    for (QWidget *w : fields)
        w->installEventFilter(filter);
    return filter;
}

bool PhoneKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && phonekeys::Refused(static_cast<QKeyEvent *>(event))) {
        seams::message(seams::BoxKind::Info, ApplicationTitle, phonekeys::kRefusedText);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
