#include "app/dbnet.h"

#include "app/dm000.h"
#include "app/pagecache.h"
#include "platform/dbwatch.h"
#include "platform/fbattach.h"

#include "platform/filesave.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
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
// The record's file in the agent's own folder: a line for each attachment,
//   attachment <number> <start> <process> <address> <database created> <database>
// its mark as the server reported it (dbwatch::Mark): the times to a ten
// thousandth of a second as the server keeps them, the address percent-encoded
// ("-": none), the database's name last.
QString LetGoFile(const QString &folder)
{
    return folder + QStringLiteral("attachments-let-go.txt");
}

const QByteArray kLetGoTag = "attachment";

// The server's own day count begins on 1858-11-17; its time is in ten
// thousandths of a second since midnight.
const QDate kServerEpoch(1858, 11, 17);
constexpr qint64 kTicksADay = 24LL * 3600 * 10000;

QByteArray StampText(const ISC_TIMESTAMP &t)
{
    const QDate day = kServerEpoch.addDays(t.timestamp_date);
    const qint64 ticks = t.timestamp_time;
    const qint64 seconds = ticks / 10000;
    return day.toString(Qt::ISODate).toLatin1()
        + QStringLiteral("T%1:%2:%3.%4")
              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(seconds % 60, 2, 10, QLatin1Char('0'))
              .arg(ticks % 10000, 4, 10, QLatin1Char('0'))
              .toLatin1();
}

bool StampOf(const QByteArray &text, ISC_TIMESTAMP *t)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{4})$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return false;
    const QDate day = QDate::fromString(m.captured(1), Qt::ISODate);
    const qint64 ticks =
        ((m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong()) * 60 + m.captured(4).toLongLong()) * 10000
        + m.captured(5).toLongLong();
    if (!day.isValid() || ticks >= kTicksADay)
        return false;
    t->timestamp_date = ISC_DATE(kServerEpoch.daysTo(day));
    t->timestamp_time = ISC_TIME(ticks);
    return true;
}

QByteArray LetGoText(const std::vector<dbwatch::Left> &left)
{
    QByteArray text;
    for (const dbwatch::Left &l : left) {
        const dbwatch::Mark &m = l.mark;
        text += kLetGoTag + ' ' + QByteArray::number(m.id) + ' ' + StampText(m.started) + ' '
            + QByteArray::number(m.process) + ' '
            + (m.address.isEmpty() ? QByteArray("-") : m.address.toPercentEncoding(QByteArray(), "-")) + ' '
            + StampText(m.created) + ' ' + l.database.toUtf8() + '\n';
    }
    return text;
}

// The lines of the record that name an attachment whole; any other (the
// number and process alone, as an earlier version of the program wrote
// them, cannot tell the attachment from another's) is passed over.
std::vector<dbwatch::Left> LetGoOf(const QByteArray &text)
{
    std::vector<dbwatch::Left> left;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 7 || fields[0] != kLetGoTag)
            continue;
        dbwatch::Left l;
        bool okId = false, okProcess = false;
        l.mark.id = fields[1].toLongLong(&okId);
        l.mark.process = fields[3].toLongLong(&okProcess);
        if (fields[4] != "-")
            l.mark.address = QByteArray::fromPercentEncoding(fields[4]);
        qsizetype at = 0;
        for (int i = 0; i < 6; ++i)
            at += fields[i].size() + 1;
        l.database = QString::fromUtf8(line.mid(at));
        if (okId && okProcess && l.mark.id > 0 && StampOf(fields[2], &l.mark.started)
            && StampOf(fields[5], &l.mark.created) && !l.database.isEmpty())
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
    // what it had not ended yet; gone once nothing is left. It is read,
    // written and removed only as the agent's own file in the agent's own
    // folder (made 0700 when missing): a link at its name, or another
    // account's file there, is left as it is and never written through.
    dbwatch::OnLeftChanged([file] {
        static std::mutex writing;
        const std::lock_guard<std::mutex> lock(writing);
        const std::vector<dbwatch::Left> left = dbwatch::AllLeftOnServer();
        if (left.empty()) {
            if (const int err = filesave::RemoveOwnFile(file); err && err != ENOENT)
                qWarning("the record of the attachments let go of could not be removed: %s",
                         qPrintable(filesave::SystemText(err)));
            return;
        }
        const QString failed = filesave::SaveWhole(file, LetGoText(left), filesave::NewFile::Own);
        if (!failed.isEmpty())
            qWarning("the attachments let go of could not be recorded: %s", qPrintable(failed));
    });
    QByteArray text;
    if (const int err = filesave::ReadOwnFile(file, &text, 1 << 20)) {
        if (err != ENOENT)
            qWarning("the record of the attachments let go of is not read: %s", qPrintable(filesave::SystemText(err)));
        return;
    }
    // Written again at once: what it named that cannot be told apart from
    // another's attachment goes from it.
    dbwatch::NoteLeftEarlier(LetGoOf(text));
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
