#pragma once
// The database server's own services (backup, restore, shut-down, online)
// through the Firebird services API of the client library.
#include <QString>
#include <functional>

// Where the services run: a server reached by TCP, or the local engine.
struct FbServiceTarget {
    QString server;   // empty: the local (embedded) engine
    bool tcp() const { return !server.isEmpty(); }
};

// The server of a live connection's database name: the part before its first
// ':' when the name reaches a server ("192.168.1.10:/srv/x.fdb",
// "127.0.0.1:...", "localhost:..."), empty for a plain file path.
FbServiceTarget ServiceTargetFor(const QString &connectionName);

// The name under which a database file is reached on the target: the file
// itself locally, "server:file" over TCP.
QString DatabaseOnTarget(const FbServiceTarget &t, const QString &file);

class FbServices {
public:
    FbServices(FbServiceTarget target, QString user, QString password);
    ~FbServices();
    FbServices(const FbServices &) = delete;
    FbServices &operator=(const FbServices &) = delete;

    // Called between polls while a service runs (the window repaints).
    std::function<void()> idle;

    // Each throws DbError with the server's message when the service fails.
    void Backup(const QString &databaseFile, const QString &archive);
    // Restores the archive into the database file: page size 8192, default
    // buffers; replace allows overwriting an existing database.
    void Restore(const QString &archive, const QString &databaseFile, bool replace);
    // Forced shut-down to the single-user state with a wait of 0 seconds, and
    // back to normal.
    void Shutdown(const QString &databaseFile);
    void Online(const QString &databaseFile);
    // Attaches to a database and drops it (deletes its file on its server).
    void DropDatabase(const QString &databaseFile);

private:
    void attach();
    void detach();
    void run(const QByteArray &request);
    FbServiceTarget m_target;
    QString m_user;
    QString m_password;
    unsigned int m_handle = 0;
};
