#include "app/application.h"

#include "app/dm000.h"
#include "app/globals.h"
#include "app/pagecache.h"
#include "platform/seams.h"

#include <QEvent>
#include <QSqlDriver>
#include <atomic>
#include <exception>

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
    if (dbnet::IsConnectionLost(text))
        dbnet::NoteConnectionLost();
    if (saying)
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
    try {
        // A new action of the agent (not one inside a box or a dialog that
        // an action opened) after a lost connection: connect again first.
        if (m_depth == 1 && dm1 && StartsAction(event))
            dbnet::ReconnectIfLost(*dm1);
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

bool AttachmentAlive(const Tdm1 &dm)
{
    const QSqlDatabase &db = dm.inData;
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    isc_db_handle dbh = h.isValid() && h.data() ? *static_cast<const isc_db_handle *>(h.data()) : 0;
    if (!dbh)
        return false;
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_attachment_id, isc_info_end};
    char answer[32];
    return isc_database_info(status, &dbh, short(sizeof items), items, short(sizeof answer), answer) == 0;
}

bool ReconnectIfLost(Tdm1 &dm)
{
    if (!TakeConnectionLost())
        return false;
    // Only an attachment to a server is lost this way; one closed on purpose
    // (a restore, an update) stays closed.
    const QString name = dm.inData.databaseName();
    if ((!dm.inData.isOpen() && !g_reopenFailed) || name.isEmpty() || pagecache::IsLocalFile(name)
        || AttachmentAlive(dm))
        return false;
    // The server is asked first, with a limit on its answer: while it does
    // not answer, the dead connection stays as it is. It is still lost
    // then, said or not: the next action tries again (an action that reads
    // nothing, a click into a list, must not use up the attempt that the
    // first action after the server's return needs).
    if (!pagecache::Provide(name, dm.inData.userName(), dm.Password).isEmpty()) {
        qWarning("the database server does not answer yet: %s", qPrintable(name));
        NoteConnectionLost();
        return false;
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

} // namespace dbnet
