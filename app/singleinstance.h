#pragma once
// One running copy of the program per user: a lock file, and a local socket
// through which a second start asks the first one to come to the front. Both
// in a folder private to the user (see runtimeFolder), never in /tmp.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // key names the instance (the program uses one per user).
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the only instance.
    bool tryAcquire();
    // Lets the next start run (the lock and the socket go now), for an end
    // that skips the destructors.
    void release();
    // Asks the running instance to raise its window; true when it answered.
    bool wakeOther(int timeoutMs = 1000);

    static QString defaultKey();
    // Where the lock file and the socket live: $XDG_RUNTIME_DIR/velmora when
    // the runtime folder is the user's own, else ~/.cache/velmora-run; both
    // created 0700 and used only while owned by the user with no access for
    // others. Empty when neither can be had.
    static QString runtimeFolder();

    // The embedded Firebird engine's lock folder for this account: "firebird"
    // below runtimeFolder(), made 0700 and named to the engine through
    // FIREBIRD_LOCK. Called before the first database is opened (the client
    // library reads the variable once). The engine's own default, firebird in
    // the temporary folder, belongs to whoever made it first, so the server's
    // user or another account would block this one or be blocked by it. A
    // FIREBIRD_LOCK given from outside (the set-up's scripts give this same
    // folder) is kept. Returns the folder the engine will use; empty when no
    // private folder can be had and the engine keeps its default.
    static QString useEngineLockFolder();

signals:
    void wakeRequested();

private:
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
