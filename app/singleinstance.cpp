#include "app/singleinstance.h"

#include "app/helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent), m_key(key) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey()
{
    return QStringLiteral("velmora-") + GetWinUserName();
}

static QString socketName(const QString &key)
{
    return QStringLiteral("velmora-")
        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

bool SingleInstance::tryAcquire()
{
    m_lock = std::make_unique<QLockFile>(QDir::temp().absoluteFilePath(socketName(m_key) + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(100)) {
        m_lock.reset();
        return false;
    }
    const QString name = socketName(m_key);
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
    s.connectToServer(socketName(m_key));
    if (!s.waitForConnected(timeoutMs))
        return false;
    return s.waitForReadyRead(timeoutMs);
}
