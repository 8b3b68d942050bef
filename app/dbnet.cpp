#include "app/dbnet.h"

#include "app/dm000.h"
#include "app/pagecache.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <vector>

namespace dbnet {

namespace {
std::atomic<bool> g_connectionLost{false};
// The shared connection was closed by a reconnect that failed half-way (the
// old attachment let go, the new one refused): still lost, not closed on
// purpose.
bool g_reopenFailed = false;

// GUI thread only.
std::function<bool()> g_lateOpen;
int g_depth = 0;
quint64 g_action = 0;
quint64 g_lostSaidIn = 0;
quint64 g_savedIn = 0;
// The input events being dispatched, by the event loop level each came in:
// a delivery of the same event to the next widget comes in the same one.
std::vector<int> g_inputLevels;

bool OnGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

bool Reconnect(Tdm1 &dm, const QString &name)
{
    const bool hadWork = dm.IBTransaction.InTransaction();
    // What it held cannot be waited for: let go, detached in the background.
    dbwatch::LetGo(fbattach::HandleOf(dm.inData));
    if (dm.inData.isOpen()) {
        // The old connection stays (every call on it says the loss) until the
        // server takes a new one: a server that is away or silent is tried
        // at the next action again.
        if (dbwatch::Silent(name)) {
            if (hadWork)
                dm.IBTransaction.NoteLost();
            return false;
        }
        const QString unreached = pagecache::Provide(name, dm.inData.userName(), dm.Password);
        if (!unreached.isEmpty()) {
            qWarning("the database server does not answer yet: %s", qPrintable(name));
            NoteConnectionLost();
            if (hadWork)
                dm.IBTransaction.NoteLost();
            return false;
        }
    }
    try {
        dm.Open(name);
    } catch (const DbError &e) {
        qWarning("connecting to the database again failed: %s", qPrintable(e.text()));
        g_reopenFailed = !dm.inData.isOpen();
        NoteConnectionLost();
        if (hadWork)
            dm.IBTransaction.NoteLost();
        return false;
    }
    g_reopenFailed = false;
    if (hadWork)
        dm.IBTransaction.NoteLost();
    qWarning("connected to the database again: %s", qPrintable(name));
    return true;
}
} // namespace

bool IsConnectionLost(const QString &text)
{
    // A message already made says it in its first line.
    static const QString head = DbErrorMessage(QStringLiteral("connection lost")).section(QLatin1Char('\n'), 0, 0);
    return text.trimmed().startsWith(head) || ClassifyDbError(text) == DbFault::ConnectionLost;
}

bool IsNotAnswering(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(QStringLiteral("Сервер базы данных не отвечает"))
        || t.startsWith(QStringLiteral("Сервер базы данных не ответил за"))
        || ClassifyDbError(text) == DbFault::NotAnswering;
}

void NoteConnectionLost()
{
    g_connectionLost.store(true);
}

bool TakeConnectionLost()
{
    return g_connectionLost.exchange(false);
}

void SetLateOpen(std::function<bool()> open)
{
    g_lateOpen = std::move(open);
}

bool BeforeAction(Tdm1 &dm)
{
    if (!dm.inData.isOpen() && g_lateOpen) {
        // Called on a copy: a call that opened the database clears it.
        const std::function<bool()> open = g_lateOpen;
        return open();
    }
    const QString name = dm.inData.databaseName();
    if ((!dm.inData.isOpen() && !g_reopenFailed) || name.isEmpty() || pagecache::IsLocalFile(name))
        return true;
    if (!dm.inData.isOpen())
        return Reconnect(dm, name);
    switch (dbwatch::BeforeUse(fbattach::HandleOf(dm.inData))) {
    case dbwatch::Verdict::Use:
        return true;
    case dbwatch::Verdict::Refuse:
        return false;
    case dbwatch::Verdict::Replace:
        qWarning("the connection to the database server is made again: %s", qPrintable(name));
        return Reconnect(dm, name);
    }
    return true;
}

bool ReconnectIfLost(Tdm1 &dm)
{
    TakeConnectionLost();
    return BeforeAction(dm);
}

int WaitsWithoutAnswer()
{
    return int(dbwatch::Count().waitsWithoutAnswer);
}

bool FirstLostBoxOfAction()
{
    if (!OnGuiThread() || g_depth <= 0)
        return true;   // said outside any action
    if (g_lostSaidIn == g_action)
        return false;
    g_lostSaidIn = g_action;
    return true;
}

void NoteSaved()
{
    if (OnGuiThread())
        g_savedIn = g_action;
}

bool SavedInThisAction()
{
    return OnGuiThread() && g_depth > 0 && g_savedIn == g_action;
}

ActionState State()
{
    return {g_depth, g_action};
}

bool EnterDispatch(bool input, bool queuedCall)
{
    ++g_depth;
    bool starts = false;
    if (input) {
        const int level = LoopLevel();
        // A delivery of an input event under way (the window's, then the
        // widget's; a shortcut the key triggers) is the same action.
        starts = g_inputLevels.empty() || g_inputLevels.back() != level;
        g_inputLevels.push_back(level);
    } else if (queuedCall && g_depth == 1) {
        starts = true;
    }
    if (starts) {
        ++g_action;
        dbwatch::ActionBegins();
    }
    return starts && input;
}

void LeaveDispatch(bool input)
{
    if (input && !g_inputLevels.empty())
        g_inputLevels.pop_back();
    --g_depth;
}

} // namespace dbnet
