#include "platform/dbmessage.h"

#include "platform/dbwatch.h"
#include "platform/fbattach.h"

#include <QRegularExpression>
#include <QSqlError>

namespace {

// The line that separates the user's message from the engine's text.
const QString kEngineTextCaption = QStringLiteral("Текст ошибки для службы поддержки:");

// The head of a fault the mapping does not know.
const QString kOtherHead = QStringLiteral("Ошибка базы данных, последнее действие не выполнено.\n"
                                          "Если ошибка повторяется, передайте её текст в службу поддержки.");

} // namespace

DbError::DbError(const QString &text) : DbError(text, FaultOf(text)) {}

bool MadeByTheProgram(const QString &text)
{
    // The engine's texts are English, though the SQL driver may end one with
    // a Russian phrase of its own ("Error reading data from the connection.
    // Не удалось начать транзакцию").
    for (const QChar c : text)
        if (c.isLetter())
            return c.script() == QChar::Script_Cyrillic;
    return false;
}

DbFault ClassifyDbError(const QString &engineText)
{
    const QString t = engineText.toLower();
    auto has = [&t](const char *part) { return t.contains(QLatin1String(part)); };
    // A message already made from the engine's text is not mapped twice.
    if (t.contains(kEngineTextCaption.toLower()))
        return DbFault::Other;
    if (has("lock time-out"))
        return DbFault::LockTimeout;
    if (has("lock conflict"))
        return DbFault::LockConflict;
    if (has("update conflicts with concurrent update") || has("deadlock") || has("concurrent transaction"))
        return DbFault::UpdateConflict;
    if (has("no space left on device") || has("disk full") || has("not enough space")
        || has("could not expand database file") || has("i/o error during \"write\"")
        || has("error while trying to write to file") || has("free disk space exhausted"))
        return DbFault::DiskFull;
    // A database its administrator shut down: a new attachment is refused
    // ("database … shutdown"), one that was open is ended ("connection
    // shutdown", "Database is shutdown.").
    if (has("database is shutdown") || (has("shutdown") && t.contains(QRegularExpression(QStringLiteral("database .* shutdown")))))
        return DbFault::Shutdown;
    if (has("connection shutdown") || has("connection lost") || has("no active connection")
        || has("invalid database handle") || has("error reading data from the connection")
        || has("error writing data to the connection") || has("unable to complete network request")
        || has("connection rejected by remote interface") || has("database shutdown")
        || has("network error") || has("broken pipe") || has("connection reset")
        // a statement on the connection closed by a reconnect that failed
        || has("driver not loaded") || has("database not open"))
        return DbFault::ConnectionLost;
    return DbFault::Other;
}

namespace {
QString ConflictText(DbFault fault)
{
    switch (fault) {
    case DbFault::UpdateConflict:
    case DbFault::LockConflict:
    case DbFault::LockTimeout:
        // The engine says much the same whether the other workstation has
        // saved its change already or is still making it.
        return QStringLiteral("Эту запись изменяют или только что изменили на другом рабочем месте, "
                              "ваше изменение не сохранено.\n"
                              "Обновите список и повторите действие через несколько секунд.");
    default:
        return QString();
    }
}
} // namespace

QString DbConflictText(const QString &engineText)
{
    return ConflictText(ClassifyDbError(engineText));
}

DbFault FaultOfCall(const QString &engineText)
{
    switch (dbwatch::TakeWord()) {
    case dbwatch::Word::NotAnswering:
        return DbFault::NotAnswering;
    case dbwatch::Word::DidNotAnswer:
        return DbFault::DidNotAnswer;
    case dbwatch::Word::NotTaken:
        return DbFault::NotTaken;
    case dbwatch::Word::Lost:
        return DbFault::ConnectionLost;
    case dbwatch::Word::Shutdown:
        return DbFault::Shutdown;
    case dbwatch::Word::None:
        break;
    }
    return ClassifyDbError(engineText);
}

QString DbErrorMessage(const QString &engineText, const QString &otherHead)
{
    return DbErrorMessage(engineText, ClassifyDbError(engineText), otherHead);
}

QString DbErrorMessage(const QString &engineText, DbFault fault, const QString &otherHead)
{
    const QString t = engineText.trimmed();
    if (t.isEmpty() && fault == DbFault::Other)
        return QStringLiteral("Ошибка базы данных");
    // A message made already is not worded twice.
    if (MadeByTheProgram(t))
        return t;
    QString head;
    switch (fault) {
    case DbFault::UpdateConflict:
    case DbFault::LockConflict:
    case DbFault::LockTimeout:
        head = ConflictText(fault);
        break;
    case DbFault::ConnectionLost:
        // The agent's next action connects again (ReconnectIfLost).
        head = QStringLiteral("Потеряна связь с базой данных, последнее действие не выполнено.\n"
                              "Проверьте сеть и сервер базы данных и повторите действие: "
                              "программа подключится к базе снова.");
        break;
    case DbFault::DiskFull:
        head = QStringLiteral("На диске с базой данных закончилось место, последнее действие не выполнено.\n"
                              "Освободите место на диске и повторите действие.");
        break;
    case DbFault::NotAnswering:
        // The watch's word: what the client library said goes below it.
        head = kServerNotAnswering;
        break;
    case DbFault::DidNotAnswer:
        head = ServerDidNotAnswerText(qMax(1, fbattach::ConnectLimitSeconds));
        break;
    case DbFault::NotTaken:
        head = kServerNotTaking;
        break;
    case DbFault::Shutdown:
        // Nothing to try again until the administrator opens it.
        head = QStringLiteral("База данных отключена на сервере администратором, последнее действие не выполнено.\n"
                              "Работать с базой можно будет, когда администратор снова включит её.");
        break;
    case DbFault::Other:
        head = otherHead.isEmpty() ? kOtherHead : otherHead;
        break;
    }
    return DbErrorWithHead(head, t);
}

DbError DbErrorOfCall(const QString &engineText, const QString &otherHead)
{
    const DbFault fault = FaultOfCall(engineText);
    return DbError(DbErrorMessage(engineText, fault, otherHead), fault);
}

DbError DbErrorOf(const QSqlError &error, const QString &otherHead)
{
    return DbErrorOfCall(error.text(), otherHead);
}

QString DbErrorMessage(const QSqlError &error)
{
    return DbErrorOf(error).text();
}

QString DbErrorWithHead(const QString &head, const QString &engineText)
{
    const QString t = engineText.trimmed();
    if (t.startsWith(kOtherHead) && t.contains(kEngineTextCaption))
        return head + QStringLiteral("\n\n") + t.mid(t.indexOf(kEngineTextCaption));
    // The program's own text (of the engine's, made already, or none) goes below as it is.
    if (t.isEmpty() || t.contains(kEngineTextCaption) || MadeByTheProgram(t))
        return head + (t.isEmpty() ? QString() : QStringLiteral("\n\n") + t);
    return head + QStringLiteral("\n\n") + kEngineTextCaption + QLatin1Char('\n') + t;
}

QString EngineTextOf(const QString &message)
{
    const int at = message.indexOf(kEngineTextCaption);
    return at >= 0 ? message.mid(at + kEngineTextCaption.size()).trimmed() : message;
}

const QString kServerNotTaking = QStringLiteral(
    "Сервер базы данных не принял соединение, последнее действие не выполнено.\n"
    "Проверьте сеть, адрес сервера и сервер базы данных и повторите действие.");

const QString kServerNotAnswering = QStringLiteral(
    "Сервер базы данных не отвечает, последнее действие не выполнено.\n"
    "Проверьте сеть и сервер базы данных и повторите действие.");

QString ServerDidNotAnswerText(int seconds)
{
    return QStringLiteral("Сервер базы данных не ответил за %1 с, последнее действие не выполнено.\n"
                          "Проверьте сеть и сервер базы данных и повторите действие.")
        .arg(seconds);
}

DbFault FaultOf(const QString &text)
{
    const QString t = text.trimmed();
    if (!MadeByTheProgram(t))
        return ClassifyDbError(t);
    // A message made here: known by its head (a caller's own head above it
    // is passed over: what it carries below is the message made here).
    static const struct {
        DbFault fault;
        QString head;
    } heads[] = {
        {DbFault::ConnectionLost, DbErrorMessage(QStringLiteral("connection lost")).section(QLatin1Char('\n'), 0, 0)},
        {DbFault::NotAnswering, kServerNotAnswering.section(QLatin1Char(','), 0, 0)},
        {DbFault::DidNotAnswer, ServerDidNotAnswerText(1).section(QLatin1Char(' '), 0, 5)},
        {DbFault::NotTaken, kServerNotTaking.section(QLatin1Char(','), 0, 0)},
        {DbFault::Shutdown, DbErrorMessage(QStringLiteral("Database is shutdown.")).section(QLatin1Char(','), 0, 0)},
        {DbFault::DiskFull, DbErrorMessage(QStringLiteral("disk full")).section(QLatin1Char(','), 0, 0)},
    };
    for (const auto &h : heads)
        if (t.startsWith(h.head))
            return h.fault;
    return DbFault::Other;
}
