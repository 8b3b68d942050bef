/*
 * Hooks into the seams of message boxes, modal dialogs, external calls and file choices, so that a
 * test runs without anyone at the screen. Each hook first records or counts the request, then
 * replies from what the test set beforehand: a queue used from its front, or one fixed result for
 * external calls. The hooks capture this object's address, so the destructor has to clear them.
 */
#include "support/scripted_seams.h"

#include "platform/exportfile.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

ScriptedSeams::ScriptedSeams()
{
    seams::setMessageHook([this](const seams::MessageRequest &r) {
        messages.append({r.kind, r.title, r.text, r.defaultButton});
        if (onMessage) {
            // A copy, since a box raised inside the callback appends to messages and may move its
            // elements.
            const ShownMessage shown = messages.last();
            onMessage(shown);
        }
        // Looked at after onMessage, so the callback can still queue the answer to this very box.
        if (!answers.isEmpty())
            return answers.takeFirst();
        for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No})
            if (r.buttons & b)
                return b;
        return QMessageBox::Ok;
    });
    seams::setDialogHook([this](QDialog *dlg) {
        if (auto *ready = qobject_cast<exportfile::FileReadyDialog *>(dlg)) {
            shownFiles.append({ready->ePath->text(), ready->lNote->text()});
            return int(QDialog::Accepted);
        }
        QString name = dlg->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(dlg->metaObject()->className());
        dialogNames.append(name);
        if (dialogs.isEmpty())
            return int(QDialog::Rejected);
        // Off the queue before it runs: a dialog opened inside the handler gets the next one.
        auto handler = dialogs.takeFirst();
        return handler(dlg);
    });
    seams::setExternalHook([this](const QString &kind, const QString &target, const QStringList &args) {
        external.append({kind, target, args});
        return externalResult;
    });
    seams::setFileHook([this](const QString &, const QString &, const QString &, const QString &) {
        ++fileRequests;
        return files.isEmpty() ? QString() : files.takeFirst();
    });
}

ScriptedSeams::~ScriptedSeams()
{
    seams::setMessageHook({});
    seams::setDialogHook({});
    seams::setExternalHook({});
    seams::setFileHook({});
}

QStringList ScriptedSeams::messageTexts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}

bool HasProgramsOwnEnglish(const QString &text)
{
    // The client library and the engine never say either.
    return text.contains(QLatin1String("(velmora watch)"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("database server"), Qt::CaseInsensitive);
}
