#include "app/singleinstance.h"

#include "app/globals.h"
#include "app/helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent), m_key(key) {}

SingleInstance::~SingleInstance() = default;

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();   // removes its socket file
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

QString SingleInstance::defaultKey()
{
    return QStringLiteral("velmora-") + GetWinUserName();
}

namespace {
// A folder only this user can enter: owned by the user, mode 0700.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

// Creates the folder 0700 when missing; true when it is private afterwards.
bool makePrivateFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // A folder of the user's own that others may enter is closed first; one
    // of another owner, or a link, is never used.
    struct stat st;
    if (::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 0077) != 0)
        ::chmod(p.constData(), 0700);
    return isPrivateFolder(path);
}
} // namespace

QString SingleInstance::runtimeFolder()
{
    // The session's runtime folder: private to the user and emptied at log-out.
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && isPrivateFolder(xdg)) {
        const QString dir = QDir::cleanPath(xdg) + QStringLiteral("/velmora");
        if (makePrivateFolder(dir))
            return dir;
    }
    // Else a private folder in the user's cache folder.
    const QString cache = XdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
    QDir().mkpath(cache);
    const QString dir = QDir::cleanPath(cache) + QStringLiteral("/velmora-run");
    if (makePrivateFolder(dir))
        return dir;
    return QString();
}

QString SingleInstance::useEngineLockFolder()
{
    const QString given = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!given.isEmpty())
        return given;
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return QString();
    const QString dir = runtime + QStringLiteral("/firebird");
    if (!makePrivateFolder(dir))
        return QString();
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir));
    return dir;
}

static QString baseName(const QString &key)
{
    return QStringLiteral("velmora-")
        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The socket's full path (a name starting with "/" is taken as the path).
static QString socketPath(const QString &key)
{
    const QString dir = SingleInstance::runtimeFolder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + baseName(key) + QStringLiteral(".sock");
}

bool SingleInstance::tryAcquire()
{
    const QString dir = runtimeFolder();
    if (dir.isEmpty()) {
        // No private folder can be made: the program still starts, without
        // the check for a second copy.
        qWarning("no private runtime folder; the single-instance check is skipped");
        return true;
    }
    m_lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + baseName(m_key) + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(100)) {
        m_lock.reset();
        return false;
    }
    const QString name = socketPath(m_key);
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(name)) {
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = m_server->nextPendingConnection()) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                s->write("ok");
                s->flush();
                s->disconnectFromServer();
                emit wakeRequested();
            }
        });
    }
    return true;
}

bool SingleInstance::wakeOther(int timeoutMs)
{
    QLocalSocket s;
    const QString name = socketPath(m_key);
    if (name.isEmpty())
        return false;
    s.connectToServer(name);
    if (!s.waitForConnected(timeoutMs))
        return false;
    return s.waitForReadyRead(timeoutMs);
}
