#include "platform/restcall.h"
#include "platform/rest.h"

#include <QLineEdit>
#include <memory>
#include <utility>

namespace restcall {
int TypingMs = 200;
} // namespace restcall

RestCall::RestCall(QObject *parent, Input input, Read read)
    : QObject(parent), m_input(std::move(input)), m_read(std::move(read)), m_rest(new RestTimer(this, 0))
{
    connect(m_rest, &RestTimer::rested, this, [this] { make(); });
}

void RestCall::Watch(QLineEdit *edit, std::function<void()> changed)
{
    // The agent's change is told by textEdited, which comes just before its
    // textChanged. A handler of textEdited that writes the field again (a
    // character taken out) makes a textChanged of its own inside it; the
    // outer one then tells a text the field no longer holds, and is left.
    auto typed = std::make_shared<bool>(false);
    connect(edit, &QLineEdit::textEdited, this, [typed] { *typed = true; });
    connect(edit, &QLineEdit::textChanged, this, [this, edit, typed, changed](const QString &text) {
        const bool key = std::exchange(*typed, false);
        if (text != edit->text())
            return;
        if (changed)
            changed();
        if (key)
            Touch();
        else
            Run();
    });
}

void RestCall::Touch()
{
    m_rest->setRestMs(qMax(0, restcall::TypingMs));
    m_rest->poke();
}

void RestCall::Run()
{
    // A change that comes while a read waits: that read is dropped, and
    // this one made once the change rests.
    if (m_running) {
        Touch();
        return;
    }
    m_rest->cancel();
    make();
}

bool RestCall::Flush()
{
    if ((!m_rest->pending() && !m_failed) || m_running)
        return false;
    Run();
    return true;
}

void RestCall::Cancel()
{
    m_rest->cancel();
    m_failed = false;
}

void RestCall::Failed()
{
    m_failed = true;
}

bool RestCall::Pending() const
{
    return m_rest->pending();
}

void RestCall::make()
{
    const QStringList asked = m_input();
    Show show;
    m_running = true;
    m_failed = false;
    ++m_lookUps;
    try {
        show = m_read(asked);
        if (AfterRead)
            AfterRead();
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
    if (m_input() != asked) {
        // Made for numbers the fields no longer hold.
        Touch();
        return;
    }
    if (show)
        show();
}
