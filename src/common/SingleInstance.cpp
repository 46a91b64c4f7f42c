/*
 * Connects two starts of the workstation through one folder that holds a lock file and a local
 * socket, both named after the class constants. A new start calls notifyRunning to wake a window
 * that is already running. It calls acquireLock to hold the lock file without waiting. Once its
 * own window exists it calls listen, which turns incoming restore requests into restoreRequested.
 */
#include "common/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray RestoreRequest = QByteArrayLiteral("WM_USER+0x1000 restore\n");
}

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent), m_dir(std::move(runtimeDir))
{
    // The folder is the one given, else the runtime location, else the temporary folder.
    if (m_dir.isEmpty())
        m_dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_dir.isEmpty())
        m_dir = QDir::tempPath();
    QDir().mkpath(m_dir);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    return m_dir + QLatin1Char('/') + QString::fromLatin1(WindowClassName);
}

QString SingleInstance::lockPath() const
{
    return m_dir + QLatin1Char('/') + QString::fromLatin1(MutexName) + QStringLiteral(".lock");
}

bool SingleInstance::notifyRunning() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(500))
        return false;
    socket.write(RestoreRequest);
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    // True means only that a server accepted the connection; whether the request was read is not
    // checked.
    return true;
}

bool SingleInstance::acquireLock()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    m_lock->setStaleLockTime(0); // a lock of a process that died is taken over
    return m_lock->tryLock(0);
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        // A socket file left by a process that died answers nobody: replace it.
        QLocalServer::removeServer(socketPath());
        if (!m_server->listen(socketPath()))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the first eight bytes of the request are compared. Each peer is dropped
                // after its first read or when it disconnects.
                if (peer->readAll().startsWith(RestoreRequest.left(8)))
                    emit restoreRequested();
                peer->deleteLater();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}
