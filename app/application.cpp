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
#include <QWidget>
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

// Says what escaped a handler: to the log always, in a box unless a box of
// the net is already open (a handler that fails again while it is shown
// does not stack boxes).
void SayEscaped(const QString &text)
{
    static bool saying = false;
    qCritical("error not handled by its window: %s", qPrintable(text));
    seams::escaped(text);
    const bool lost = dbnet::IsConnectionLost(text);
    if (lost)
        dbnet::NoteConnectionLost();
    if (saying || (lost && !dbnet::FirstLostBoxOfAction()))
        return;
    saying = true;
    try {
        seams::message(seams::BoxKind::Error, ApplicationTitle.isEmpty() ? AppTitle : ApplicationTitle, text);
    } catch (...) {
        qCritical("the error could not be shown");
    }
    saying = false;
}

std::atomic<bool> g_connectionLost{false};
// The shared connection was closed by a reconnect that failed half-way (the
// old attachment closed, the new one refused): still lost, not closed on
// purpose.
bool g_reopenFailed = false;

// The agent's actions, counted: a box of a lost connection is said once an
// action, however many of its reads meet the loss.
quint64 g_action = 0;
quint64 g_lostSaidIn = 0;
int g_dispatchDepth = 0;

// A server looked for in the background after an attempt to reach it waited
// out its limit.
struct ServerCheck {
    std::mutex mutex;
    bool done = false;
    QString unreached;   // empty: the server answered
};

// The watch over the shared attachment (GUI thread only).
struct Watch {
    // A question to the attachment that got no answer within its limit: the
    // server took it and does not answer. Until it answers (or the
    // connection breaks) no action waits for it again.
    std::shared_ptr<fbattach::Probe> pending;
    // A connection attempt that waited out its limit: the next ones run
    // here, in the background, so that no click waits for them; the first
    // action after one of them found the server connects.
    std::shared_ptr<ServerCheck> check;
    bool busy = false;   // a look under way (a box it shows is no new action)
    int waitedOut = 0;   // waits for the server that ended without its answer
};
Watch g_watch;

// How long a question to an open attachment is waited for: a server that
// answers does so in milliseconds.
constexpr int kAnswerLimitMs = 2000;

// Whether the event goes to a box or a progress window: what is done there
// belongs to the action that showed it.
bool InBox(QObject *receiver)
{
    auto *w = qobject_cast<QWidget *>(receiver);
    if (!w)
        return false;
    const QWidget *top = w->window();
    return qobject_cast<const QMessageBox *>(top) || qobject_cast<const QProgressDialog *>(top);
}

struct DepthGuard {
    int &depth;
    explicit DepthGuard(int &d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};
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
    const DepthGuard guard(m_depth);
    g_dispatchDepth = m_depth;
    struct Restore {
        const int &depth;
        ~Restore() { g_dispatchDepth = depth - 1; }
    } restore{m_depth};
    try {
        // A new action of the agent, in the main window or inside a card or
        // a dialog (not in a box an action shows): the shared attachment is
        // looked at first, and made again when it is dead.
        // What follows from it (the release of the button, a timer it
        // started, a box it shows) belongs to the same action; a call queued
        // to the application from outside any action is one of its own.
        const bool action = StartsAction(event) && !InBox(receiver);
        if (action || (m_depth == 1 && event->type() == QEvent::MetaCall))
            ++g_action;
        if (action && dm1)
            dbnet::BeforeAction(*dm1);
        return QApplication::notify(receiver, event);
    } catch (const DbError &e) {
        // The engine's text of a fault the agent can act on never alone.
        SayEscaped(ClassifyDbError(e.text()) == DbFault::Other ? e.text() : DbErrorMessage(e.text()));
    } catch (const std::exception &e) {
        SayEscaped(InternalErrorText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        SayEscaped(InternalErrorText(QStringLiteral("неизвестная ошибка")));
    }
    return false;
}

namespace dbnet {

bool IsConnectionLost(const QString &text)
{
    // A message already made says it in its first line.
    static const QString head = DbErrorMessage(QStringLiteral("connection lost")).section(QLatin1Char('\n'), 0, 0);
    return text.trimmed().startsWith(head) || ClassifyDbError(text) == DbFault::ConnectionLost;
}

void NoteConnectionLost()
{
    g_connectionLost.store(true);
}

bool TakeConnectionLost()
{
    return g_connectionLost.exchange(false);
}

namespace {

// Asks the shared attachment whether it answers, waiting kAnswerLimitMs at
// most; a question left unanswered is kept, and no action asks again until
// it has been answered.
fbattach::Answer AskShared(Tdm1 &dm)
{
    auto probe = fbattach::Probe::Start(fbattach::HandleOf(dm.inData));
    const fbattach::Answer a = probe->Wait(kAnswerLimitMs);
    if (a == fbattach::Answer::Waiting) {
        qWarning("the database server does not answer: %s", qPrintable(dm.inData.databaseName()));
        g_watch.pending = probe;
        ++g_watch.waitedOut;
    }
    return a;
}

std::shared_ptr<ServerCheck> StartServerCheck(const QString &name, const QString &user, const QString &password)
{
    auto check = std::make_shared<ServerCheck>();
    std::thread([check, name, user, password] {
        const QString unreached = pagecache::Provide(name, user, password);
        std::lock_guard<std::mutex> lock(check->mutex);
        check->unreached = unreached;
        check->done = true;
    }).detach();
    return check;
}

// A connection attempt: the server asked first with the limit on its
// answer, then the data module's connection made anew.
bool Reconnect(Tdm1 &dm, const QString &name)
{
    Watch &w = g_watch;
    if (w.check) {
        std::unique_lock<std::mutex> lock(w.check->mutex);
        if (!w.check->done) {
            // The last attempt got no answer and the server has not answered
            // the one in the background yet: this action does not wait.
            NoteConnectionLost();
            return false;
        }
        const bool answered = w.check->unreached.isEmpty();
        lock.unlock();
        w.check.reset();
        if (!answered) {
            w.check = StartServerCheck(name, dm.inData.userName(), dm.Password);
            NoteConnectionLost();
            return false;
        }
    } else {
        QElapsedTimer took;
        took.start();
        const QString unreached = pagecache::Provide(name, dm.inData.userName(), dm.Password);
        if (!unreached.isEmpty()) {
            qWarning("the database server does not answer yet: %s", qPrintable(name));
            // An attempt that waited out its limit is not repeated by the
            // next click: the next ones go on in the background.
            if (took.elapsed() >= qint64(pagecache::ConnectLimitSeconds) * 1000 / 2) {
                w.check = StartServerCheck(name, dm.inData.userName(), dm.Password);
                ++w.waitedOut;
            }
            NoteConnectionLost();
            return false;
        }
    }
    try {
        dm.Open(name);
    } catch (const DbError &e) {
        qWarning("connecting to the database again failed: %s", qPrintable(e.text()));
        g_reopenFailed = !dm.inData.isOpen();
        NoteConnectionLost();
        return false;
    }
    g_reopenFailed = false;
    qWarning("connected to the database again: %s", qPrintable(name));
    return true;
}

} // namespace

bool ReconnectIfLost(Tdm1 &dm)
{
    if (!TakeConnectionLost())
        return false;
    // Only an attachment to a server is lost this way; one closed on purpose
    // (a restore, an update) stays closed.
    const QString name = dm.inData.databaseName();
    if ((!dm.inData.isOpen() && !g_reopenFailed) || name.isEmpty() || pagecache::IsLocalFile(name))
        return false;
    if (g_watch.pending) {
        // A question to the attachment still waits for the server: closing
        // the attachment under it would wait too.
        NoteConnectionLost();
        return false;
    }
    if (dm.inData.isOpen()) {
        const fbattach::Answer a = AskShared(dm);
        if (a != fbattach::Answer::Dead) {
            if (a == fbattach::Answer::Waiting)
                NoteConnectionLost();
            return false;
        }
    }
    // The agent's work in the shared transaction went with the old
    // attachment; its window says so when it saves. The attachment is made
    // again once that transaction has ended.
    if (dm.IBTransaction.InTransaction()) {
        NoteConnectionLost();
        return false;
    }
    return Reconnect(dm, name);
}

bool BeforeAction(Tdm1 &dm)
{
    Watch &w = g_watch;
    if (w.busy)
        return true;
    const QString name = dm.inData.databaseName();
    if ((!dm.inData.isOpen() && !g_reopenFailed) || name.isEmpty() || pagecache::IsLocalFile(name))
        return true;
    struct Busy {
        bool &b;
        ~Busy() { b = false; }
    } busy{w.busy};
    w.busy = true;
    if (w.pending) {
        const fbattach::Answer a = w.pending->Now();
        if (a == fbattach::Answer::Waiting)
            return false;   // the server has not answered: no action waits for it again
        w.pending.reset();
        if (a == fbattach::Answer::Dead)
            NoteConnectionLost();
    }
    if (!g_connectionLost.load()) {
        if (!dm.inData.isOpen()) {
            NoteConnectionLost();
        } else {
            switch (AskShared(dm)) {
            case fbattach::Answer::Alive:
                return true;
            case fbattach::Answer::Waiting:
                return false;
            case fbattach::Answer::Dead:
                qWarning("the connection to the database server was lost: %s", qPrintable(name));
                NoteConnectionLost();
                break;
            }
        }
    }
    return ReconnectIfLost(dm);
}

void RefuseWhileUnanswered(const QSqlDriver *driver)
{
    // Another connection (a window's own, a run's thread) is not the watch's.
    if (!dm1 || !driver || driver != dm1->inData.driver())
        return;
    if (g_watch.pending && g_watch.pending->Now() == fbattach::Answer::Waiting)
        throw DbError(kServerNotAnswering);
}

int WaitsWithoutAnswer()
{
    return g_watch.waitedOut;
}

namespace {
quint64 g_savedIn = 0;
}

void NoteSaved()
{
    g_savedIn = g_action;
}

bool SavedInThisAction()
{
    return g_dispatchDepth > 0 && g_savedIn == g_action;
}

bool FirstLostBoxOfAction()
{
    if (g_dispatchDepth <= 0)
        return true;   // said outside any action
    if (g_lostSaidIn == g_action)
        return false;
    g_lostSaidIn = g_action;
    return true;
}

} // namespace dbnet
