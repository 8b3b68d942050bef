#include "app/application.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/pagecache.h"
#include "platform/seams.h"

#include "platform/fbattach.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSqlDriver>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <ibase.h>

namespace {
// An event the agent starts an action with.
bool StartsAction(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

bool OnGuiThread();

// Says what escaped a handler: to the log always, in a box unless a box of
// the net is already open (a handler that fails again while it is shown
// does not stack boxes).
void SayEscaped(const DbError &error)
{
    static bool saying = false;
    const QString text = error.text();
    if (OnGuiThread()) {
        qCritical("error not handled by its window: %s", qPrintable(text));
        seams::escaped(text);
    }
    const bool lost = dbnet::IsConnectionLost(error.fault());
    if (lost)
        dbnet::NoteConnectionLost();
    if (!OnGuiThread()) {
        // Said on the GUI thread, as one of its own calls.
        QMetaObject::invokeMethod(qApp, [error] { SayEscaped(error); }, Qt::QueuedConnection);
        return;
    }
    if (saying || ((lost || dbnet::IsNotAnswering(error.fault())) && !dbnet::FirstLostBoxOfAction()))
        return;
    saying = true;
    try {
        seams::message(seams::BoxKind::Error, ApplicationTitle.isEmpty() ? AppTitle : ApplicationTitle,
                       dbnet::Said(error).text());
    } catch (...) {
        qCritical("the error could not be shown");
    }
    saying = false;
}

// Whether the event goes to a box or a progress window: what is done there
// belongs to the action that showed it. A window of the window system (the
// first of an input event's deliveries) is the widget it shows.
bool InBox(QObject *receiver)
{
    QWidget *w = qobject_cast<QWidget *>(receiver);
    if (!w && receiver && receiver->isWindowType()) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == receiver) {
                w = top;
                break;
            }
    }
    if (!w)
        return false;
    const QWidget *top = w->window();
    return qobject_cast<const QMessageBox *>(top) || qobject_cast<const QProgressDialog *>(top);
}

bool OnGuiThread()
{
    return QThread::currentThread() == qApp->thread();
}
} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

QString TApplication::InternalErrorText(const QString &what)
{
    return DbErrorWithHead(QStringLiteral("Внутренняя ошибка программы, последнее действие не выполнено.\n"
                                          "Сохраните открытые карточки и, если ошибка повторяется, "
                                          "перезапустите программу."),
                           what);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    if (!OnGuiThread())
        return Deliver(receiver, event, false);
    // A new action of the agent, in the main window or inside a card or a
    // dialog (not in a box an action shows): the shared attachment is looked
    // at first, and made again when it is gone. What follows from it (the
    // release of the button, a timer it started, a box it shows) belongs to
    // the same action; a call queued from outside any action is one of its
    // own. What escapes is said while the action is still under way.
    const bool input = StartsAction(event) && !InBox(receiver);
    struct Dispatch {
        bool input;
        ~Dispatch() { dbnet::LeaveDispatch(input); }
    } dispatch{input};
    return Deliver(receiver, event, dbnet::EnterDispatch(input, event->type() == QEvent::MetaCall));
}

bool TApplication::Deliver(QObject *receiver, QEvent *event, bool beginsAction)
{
    try {
        if (beginsAction && dm1)
            dbnet::BeforeAction(*dm1);
        return QApplication::notify(receiver, event);
    } catch (const DbError &e) {
        // In the program's words, whatever layer made it: the engine's text never alone.
        SayEscaped(DbError(DbErrorMessage(e.text(), e.fault()), e.fault()));
    } catch (const std::exception &e) {
        SayEscaped(DbError(InternalErrorText(QString::fromLocal8Bit(e.what())), DbFault::Other));
    } catch (...) {
        SayEscaped(DbError(InternalErrorText(QStringLiteral("неизвестная ошибка")), DbFault::Other));
    }
    return false;
}
