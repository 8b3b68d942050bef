#pragma once
// The program's next modal dialog run as the program runs it: shown by
// seams::execDialog, by exec(), its own event loop running. act gets the
// dialog once that loop runs, to type and click into it as an agent would;
// the dialog is closed afterwards unless act closed it. A dialog that closed
// itself before its loop ran (a card that could not show its row) is never
// given to act.
#include "support/scripted_seams.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>

inline void RunModal(ScriptedSeams &ui, std::function<void(QDialog *)> act)
{
    ui.dialogs << [act = std::move(act)](QDialog *d) {
        QTimer::singleShot(0, d, [d, act] {
            // What the dialog queued for itself while it was being shown
            // comes first, as the loop would deliver it (a close among it).
            QCoreApplication::sendPostedEvents(d, QEvent::MetaCall);
            if (!d->isVisible())
                return;
            const QPointer<QDialog> alive(d);
            act(d);
            if (alive && alive->isVisible())
                alive->reject();
        });
        return d->exec();
    };
}
