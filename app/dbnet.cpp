#include "app/dbnet.h"

#include "app/dm000.h"
#include "app/pagecache.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"

#include "platform/filesave.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <atomic>
#include <mutex>
#include <optional>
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
DbError g_noDatabase{QString(), DbFault::Other};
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
    std::optional<DbError> failure;
    if (dm.inData.isOpen()) {
        // The old connection stays (every call on it is answered at once, in
        // the watch's words) until the server takes a new one: a server that
        // is away or silent is tried at the next action again (and a silent
        // one refused at once meanwhile). A database shut down by its
        // administrator is no connection to keep.
        failure = pagecache::Provide(name, dm.inData.userName(), dm.Password);
        if (failure && failure->fault() == DbFault::Shutdown)
            dm.Close();
    }
    if (!failure) {
        try {
            dm.Open(name);
        } catch (const DbError &e) {
            failure = e;
        }
    }
    if (failure) {
        qWarning("connecting to the database again failed: %s", qPrintable(failure->text()));
        g_reopenFailed = !dm.inData.isOpen();
        NoteNoDatabase(*failure);
        NoteConnectionLost();
        if (hadWork)
            dm.IBTransaction.NoteLost();
        return false;
    }
    g_reopenFailed = false;
    NoteNoDatabase(DbError(QString(), DbFault::Other));
    if (hadWork)
        dm.IBTransaction.NoteLost();
    qWarning("connected to the database again: %s", qPrintable(name));
    return true;
}
} // namespace

bool IsConnectionLost(DbFault fault)
{
    switch (fault) {
    case DbFault::ConnectionLost:
    case DbFault::Shutdown:
    case DbFault::NotTaken:
        return true;
    default:
        return false;
    }
}

bool IsNotAnswering(DbFault fault)
{
    return fault == DbFault::NotAnswering || fault == DbFault::DidNotAnswer;
}

void NoteNoDatabase(const DbError &why)
{
    if (OnGuiThread())
        g_noDatabase = why;
}

void NoteNoDatabase(const QString &why)
{
    NoteNoDatabase(DbError(why));
}

QString NoDatabaseWhy()
{
    return OnGuiThread() ? g_noDatabase.text() : QString();
}

DbError Said(const DbError &error)
{
    // The shared connection closed for its last failure: what a statement
    // on it met is that failure.
    if (!g_reopenFailed || g_noDatabase.text().isEmpty() || !OnGuiThread())
        return error;
    const QString engine = EngineTextOf(error.text()).trimmed();
    if (error.fault() == DbFault::ConnectionLost || engine.isEmpty() || engine == DbErrorMessage(QString()))
        return g_noDatabase;
    return error;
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
    // While its server is held silent, an action is answered at once and a
    // key costs nothing: nothing is made again on this thread, the watch's
    // trial tries the server in the background, and the first action after
    // it got through makes the connection again.
    if (dbwatch::Silent(name))
        return false;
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

namespace {
// The record's file in the agent's folder: "process number database" lines.
QString LetGoFile(const QString &folder)
{
    return folder + QStringLiteral("attachments-let-go.txt");
}

std::vector<dbwatch::Left> ReadLetGo(const QString &file)
{
    std::vector<dbwatch::Left> left;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return left;
    // A few lines; a file grown past any such record is not read.
    const QByteArray bytes = f.read(1 << 20);
    for (const QByteArray &line : bytes.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() < 3)
            continue;
        bool okProcess = false, okId = false;
        dbwatch::Left l;
        l.process = fields[0].toLongLong(&okProcess);
        l.id = fields[1].toLongLong(&okId);
        l.database = QString::fromUtf8(line.trimmed().mid(fields[0].size() + fields[1].size() + 2));
        if (okProcess && okId && l.process > 0 && l.id > 0 && !l.database.isEmpty())
            left.push_back(l);
    }
    return left;
}
} // namespace

void KeepLetGo(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString file = LetGoFile(folder);
    // The record is the watch's from here on, rewritten with each change
    // (a few lines, seldom), so that a program killed at any moment leaves
    // what it had not ended yet; gone once nothing is left.
    dbwatch::OnLeftChanged([file] {
        static std::mutex writing;
        const std::lock_guard<std::mutex> lock(writing);
        const std::vector<dbwatch::Left> left = dbwatch::AllLeftOnServer();
        if (left.empty()) {
            QFile::remove(file);
            return;
        }
        QByteArray text;
        for (const dbwatch::Left &l : left)
            text += QByteArray::number(l.process) + ' ' + QByteArray::number(l.id) + ' ' + l.database.toUtf8() + '\n';
        const QString failed = filesave::SaveWhole(file, text, filesave::NewFile::Private);
        if (!failed.isEmpty())
            qWarning("the attachments let go of could not be recorded: %s", qPrintable(failed));
    });
    const std::vector<dbwatch::Left> left = ReadLetGo(file);
    if (!left.empty())
        dbwatch::NoteLeftEarlier(left);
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
