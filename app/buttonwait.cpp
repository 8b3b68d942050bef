/*
 * Disables a button and swaps its caption for the length of a scope, then puts both back, so the
 * code that makes the request has nothing to restore itself.
 */
#include "app/buttonwait.h"

#include "app/service.h"

#include <QAbstractButton>

namespace buttonwait {

const QString kSending = QStringLiteral("Идет отправка ...");
const QString kSearching = QStringLiteral("Идет поиск ...");

Waiting::Waiting(QAbstractButton *button, const QString &caption) : m_button(button)
{
    if (!button)
        return;
    m_text = button->text();
    m_enabled = button->isEnabled();
    button->setEnabled(false);
    button->setText(caption);
    // Painted before the request's wait begins.
    if (button->isVisible())
        button->repaint();
}

Waiting::~Waiting()
{
    // Null when no button was given, or when it was destroyed during the wait.
    if (!m_button)
        return;
    m_button->setText(m_text);
    m_button->setEnabled(m_enabled);
}

QString NotSentText(const QString &what, const svc::Reply &reply)
{
    return what + QLatin1Char('\n') + reply.error;
}

} // namespace buttonwait
