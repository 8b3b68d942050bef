#pragma once
// The database server's own services (backup, restore, validation,
// shut-down, online) through the Firebird services API of the client library.
// Backup and restore stream the archive through the service's stdout and
// stdin, so the archive is always written and read on this computer's side,
// whether the engine is the embedded one or a server reached by TCP.
#include "platform/runthread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

// Where the services run: a server reached by TCP, or the local engine.
struct FbServiceTarget {
    QString server;   // empty: the local (embedded) engine
    bool tcp() const { return !server.isEmpty(); }
};

// The server of a live connection's database name: the part before its first
// ':' when the name reaches a server ("192.168.1.10:/srv/x.fdb",
// "127.0.0.1:...", "localhost:..."), empty for a plain file path.
FbServiceTarget ServiceTargetFor(const QString &connectionName);

// The file part of a database name ("host:file" gives file, a plain path
// itself).
QString DatabaseFileOf(const QString &connectionName);

// The name under which a database file is reached on the target: the file
// itself locally, "server:file" over TCP.
QString DatabaseOnTarget(const FbServiceTarget &t, const QString &file);

// Whether the target's server runs on this computer (localhost, a loopback
// address or one of this computer's own addresses), or is the embedded engine.
bool TargetIsThisComputer(const FbServiceTarget &t);

// Whether the engine's text holds one of the parts (lower case).
bool EngineTextHas(const QString &text, std::initializer_list<const char *> parts);

// What the user can do about a failure the database engine reported for a
// backup, a restore or a change of the structure, in Russian; empty when the
// engine's text says nothing the user can act on. failure: the error of the
// failed call (its text the engine's, or a message the program made of it),
// or a text alone (its fault the one it tells of: FaultOf). folder names
// where the engine had to write. A server that does not answer or did not
// answer within the limit (the watch's word), one that did not take the
// connection and a database shut down are said as every action says them.
class DbError;
QString ServiceFailureAdvice(const DbError &failure, const QString &folder = QString());
QString ServiceFailureAdvice(const QString &text, const QString &folder = QString());

class FbServices {
public:
    FbServices(FbServiceTarget target, QString user, QString password);
    ~FbServices();
    FbServices(const FbServices &) = delete;
    FbServices &operator=(const FbServices &) = delete;

    // Called with the number of archive bytes passed so far.
    std::function<void(qint64)> progress;

    // Each throws DbError with the engine's text when the service fails; the
    // attachment to a server waits fbattach::ConnectLimitSeconds at most.
    // Called from the GUI thread, every call of the client library is made
    // on a thread of the services' own (platform/runthread.h): the window
    // that runs them is painted and answers while they wait on the server;
    // sink, source and progress are called on the caller's thread.

    // Backs the database up to the service's stdout (no verbose output: the
    // stream carries the archive); sink receives the archive's bytes in order
    // and returns false to stop (the service is abandoned then and the call
    // throws).
    void Backup(const QString &databaseFile, const std::function<bool(const QByteArray &)> &sink);
    // Restores from the service's stdin into the database file (page size
    // 8192, default buffers; replace allows overwriting an existing database,
    // otherwise the file must not exist). source gives at most the asked
    // number of bytes, an empty array at the end. Returns the service's
    // verbose output.
    QString Restore(const std::function<QByteArray(int)> &source, const QString &databaseFile, bool replace);
    // The engine's online validation of every table and index; its output.
    QString Validate(const QString &databaseFile);
    // Shut-down of the database to the full state, refused by the server
    // while anyone is attached to it (nobody is thrown out), and back online.
    void Shutdown(const QString &databaseFile);
    void Online(const QString &databaseFile);

    // What the last service printed before it ended or failed. The service
    // hands its output over in pieces that may cut a line anywhere; joined
    // they give its lines, each ending in a blank or a line break.
    const QString &Output() const { return m_output; }

private:
    void attach();
    void detach();
    enum class Reply { None, Lines, Data };
    void run(const QByteArray &request, Reply output, const std::function<bool(const QByteArray &)> &sink = {},
             const std::function<QByteArray(int)> &source = {});
    FbServiceTarget m_target;
    QString m_user;
    QString m_password;
    unsigned int m_handle = 0;
    QString m_output;
    RunThread m_thread;
};
