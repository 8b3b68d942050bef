/*
 * Builds a new SQLite file over one named Qt connection. The constructor makes the tables and
 * opens a transaction, the insert methods add rows to it, and finish commits and closes. No row
 * can be added after finish. Failed statements are reported as std::runtime_error.
 */
#pragma once
// Writes a database in the desktop messenger's layout (the tables and
// columns the program reads: MessageInfo, Contact, ChatInfo), for the tests,
// the benchmark and the demonstration set-up. Not part of the program, which
// never writes the messenger's database.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace messengerdb {

// Writers alive at the same time need different connection names, because adding a connection
// under a name in use replaces the earlier one.
class Writer {
public:
    // Creates (replacing) the file and its tables.
    explicit Writer(const QString &file, const QString &connection = QStringLiteral("messenger-writer"))
        : m_connection(connection)
    {
        // An old file must go first, as the plain CREATE TABLE statements fail on tables that
        // exist.
        QFile::remove(file);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        m_db.setDatabaseName(file);
        if (!m_db.open())
            throw std::runtime_error(m_db.lastError().text().toStdString());
        // The inserts name no columns, so their values must follow the column order given here.
        for (const char *ddl : {
                 "CREATE TABLE Contact (ContactID INTEGER PRIMARY KEY, Name TEXT, ClientName TEXT, Number TEXT, "
                 "DownloadID TEXT)",
                 "CREATE TABLE ChatInfo (ChatID INTEGER PRIMARY KEY, Name TEXT)",
                 "CREATE TABLE MessageInfo (EventID INTEGER PRIMARY KEY, TimeStamp INTEGER, ContactID INTEGER, "
                 "Body TEXT, ThumbnailPath TEXT, PayloadPath TEXT, MessageStatus INTEGER, ChatID INTEGER)",
             })
            exec(QString::fromLatin1(ddl), {});
        // One transaction spans all the rows; otherwise SQLite would commit each insert
        // separately, which is far slower.
        exec(QStringLiteral("BEGIN"), {});
    }
    ~Writer()
    {
        // After an explicit finish the database is closed, and the commit is not repeated.
        if (m_db.isOpen())
            finish();
        // The handle is dropped first, since Qt expects no user of a connection to remain when it
        // is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void contact(qint64 id, const QString &name, const QString &clientName, const QString &number,
                 const QString &downloadId = QString())
    {
        exec(QStringLiteral("INSERT INTO Contact VALUES (?,?,?,?,?)"),
             {id, name, clientName, number, downloadId.isEmpty() ? QVariant() : QVariant(downloadId)});
    }
    void chat(qint64 id, const QString &name)
    {
        exec(QStringLiteral("INSERT INTO ChatInfo VALUES (?,?)"), {id, name});
    }
    // timeStamp: milliseconds since 1970-01-01 UTC; status 0 received, above 0 sent.
    void message(qint64 eventId, qint64 timeStamp, qint64 contactId, const QString &body, qint64 chatId,
                 int status = 0, const QString &thumbnail = QString(), const QString &payload = QString())
    {
        // Prepared at the first message and reused for the rest, which spares parsing the SQL for
        // each row.
        if (!m_insert) {
            m_insert = new QSqlQuery(m_db);
            m_insert->prepare(QStringLiteral("INSERT INTO MessageInfo VALUES (?,?,?,?,?,?,?,?)"));
        }
        // Status comes before chat here, as in the table, though the parameters take them the
        // other way round. Empty paths are stored as NULL.
        const QVariantList v = {eventId, timeStamp, contactId, body,
                                thumbnail.isEmpty() ? QVariant() : QVariant(thumbnail),
                                payload.isEmpty() ? QVariant() : QVariant(payload), status, chatId};
        for (int i = 0; i < v.size(); ++i)
            m_insert->bindValue(i, v.at(i));
        if (!m_insert->exec())
            throw std::runtime_error(m_insert->lastError().text().toStdString());
    }
    // Commits and closes the file.
    void finish()
    {
        // The prepared query belongs to this connection and must be gone before it closes.
        delete m_insert;
        m_insert = nullptr;
        exec(QStringLiteral("COMMIT"), {});
        m_db.close();
    }

private:
    void exec(const QString &sql, const QVariantList &values)
    {
        // Values fill the question marks from left to right; statements without any pass an empty
        // list.
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
    }
    // Kept because the connection is removed by name, after m_db has been reset.
    QString m_connection;
    QSqlDatabase m_db;
    QSqlQuery *m_insert = nullptr;
};

} // namespace messengerdb
