/*
 * Loopback TCP servers for tests of code that sends calls over the network. CallListener accepts
 * every connection and, once the peer closes it, stores the bytes it received as one message.
 * SilentServer listens with a zero backlog and never accepts, so a connection attempt can be left
 * without an answer. closedPort returns a port that was bound and then released. CallListener's
 * counters and message list change only while the Qt event loop runs, so tests must wait through
 * waitForMessages or spin events themselves.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A call server on loopback: keeps what each connection sent once the peer closes it.
class CallListener
{
public:
    CallListener()
    {
        // Port 0 lets the system choose a free port; port() reads back the one it chose.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++connections;
                // One buffer per connection, shared by the two handlers through its pointer; the
                // disconnect handler deletes it, so it is freed exactly once for each socket.
                auto* bytes = new QByteArray;
                QObject::connect(s, &QTcpSocket::readyRead, s,
                                 [s, bytes] { bytes->append(s->readAll()); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s, bytes] {
                    // Reads once more on close, so bytes still buffered when the peer disconnected
                    // are not lost from the message.
                    bytes->append(s->readAll());
                    // A connection that sent nothing adds no message but is still counted in
                    // connections and closed.
                    if (!bytes->isEmpty())
                        messages << *bytes;
                    ++closed;
                    delete bytes;
                    s->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString portText() const { return QString::number(port()); }
    bool waitForMessages(int n)
    {
        // qWaitFor keeps processing events, which is what lets the handlers above run; it gives
        // false after 10 seconds.
        return QTest::qWaitFor([&] { return messages.size() >= n; }, 10000);
    }

    QList<QByteArray> messages;
    int connections = 0;
    int closed = 0;

private:
    QTcpServer m_server;
};

// A call server that never accepts: one waiting connection fills its queue, so the next
// connection attempt gets no answer at all.
class SilentServer
{
public:
    SilentServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        // The bound address had port 0 (zeroed by a{}), so the port the system chose is read back
        // with getsockname.
        m_port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~SilentServer()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    QString portText() const { return QString::number(m_port); }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// A port on loopback where nobody listens.
inline QString closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // The server is destroyed on return, so nothing is listening on this port any more.
    return QString::number(s.serverPort());
}
