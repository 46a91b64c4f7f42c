#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <functional>

// The connection to the triage desk's call server. Connecting and sending wait in a local
// event loop with a time-out, so the window keeps painting and nothing hangs on a server
// that never answers.
class CallClient
{
public:
    explicit CallClient(int timeoutMs = 2000) : m_timeoutMs(timeoutMs) {}
    ~CallClient() { close(); }
    CallClient(const CallClient&) = delete;
    CallClient& operator=(const CallClient&) = delete;

    // Opens the connection. False when the port text is no port or no host is set (why
    // says which), or when the host is unknown, refuses or does not answer in time.
    bool open(const QString& host, const QString& portText, QString* why = nullptr);
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Sends the bytes as they are and closes the connection; no answer is read. False when
    // no connection was open or the bytes did not leave within the time-out.
    bool send(const QByteArray& bytes);
    void close();
    // One call: connects, sends the bytes and closes, trying a second time when the first
    // attempt fails (a desk that dropped an idle connection, a lost packet). why names the
    // reason when both failed.
    bool deliver(const QString& host, const QString& portText, const QByteArray& bytes,
                 QString* why = nullptr);

    // The port of Configer.ini as a TCP port; false when it is none.
    static bool port(const QString& text, quint16* port);

private:
    // Runs the event loop until done() holds, the socket fails or the time-out expires.
    bool waitFor(const std::function<bool()>& done);

    QTcpSocket m_socket;
    QString m_failure; // why the last connection failed
    int m_timeoutMs;
};
