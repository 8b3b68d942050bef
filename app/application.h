#pragma once
// The application object of the program and of its test programs: what an
// event handler lets escape is caught where the events are dispatched.
#include <QApplication>
#include <QString>

class QSqlDriver;
class Tdm1;

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    // Dispatches the event. A DbError (or any other exception) that leaves
    // its handler is said once in Russian, written to the log, and the
    // program goes on. An input event of the agent begins an action
    // (app/dbnet.h), before which the shared connection is looked at
    // (dbnet::BeforeAction). Events of other threads are dispatched as they
    // come and move nothing of the GUI thread's.
    bool notify(QObject *receiver, QEvent *event) override;

    // What the last net says for an exception that is not a database error.
    static QString InternalErrorText(const QString &what);

private:
    // The event delivered, what escapes it caught and said (the shared
    // connection looked at first when it begins an action).
    bool Deliver(QObject *receiver, QEvent *event, bool beginsAction);

};

#include "app/dbnet.h"
