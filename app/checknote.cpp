#include "app/checknote.h"

#include "app/application.h"
#include "platform/dbmessage.h"

CheckNote::CheckNote(const QString &what, QWidget *parent) : QLabel(parent), m_what(what)
{
    setObjectName(QStringLiteral("CheckNote"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    hide();
}

void CheckNote::Failed(const DbError &error)
{
    // In the program's words, whatever layer made it.
    const QString message = DbErrorMessage(error.text(), error.fault());
    if (dbnet::IsConnectionLost(error.fault()))
        dbnet::NoteConnectionLost();
    // The message's own head, without the engine's text below it.
    const QString head = message.section(QStringLiteral("\n\n"), 0, 0).trimmed();
    setText(m_what + QStringLiteral(": ") + head);
    setToolTip(message);
    show();
}

void CheckNote::Passed()
{
    if (isHidden())
        return;
    hide();
    clear();
    setToolTip(QString());
}
