/*
 * Runs a throwaway pyftpdlib FTP server on localhost so upload tests can take the server down and
 * bring it back. Its root is a temporary folder that outlives each stop, so files uploaded before
 * a stop are still there after the next start.
 */
#pragma once

#include "capture/FtpClient.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

// Asks the system for a free port by listening on port 0, and returns that port once the probe
// server closes.
inline int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A server of our own that can be down and come back.
class OwnFtpServer
{
public:
    explicit OwnFtpServer(int port) : m_port(port) {}
    ~OwnFtpServer() { stop(); }
    bool start()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                         QStringLiteral("-w"), QStringLiteral("-d"), m_root.path(),
                         QStringLiteral("-u"), QStringLiteral("img"), QStringLiteral("-P"),
                         QStringLiteral("secret")});
        if (!m_process.waitForStarted(5000))
            return false;
        FtpClient probe(settings());
        // Polls every 100 ms, up to about 10 s, until a login succeeds, because the process starts
        // before it listens.
        for (int i = 0; i < 100; ++i) {
            if (probe.connectCheck())
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    FtpSettings settings() const
    {
        return {QStringLiteral("127.0.0.1:") + QString::number(m_port), QStringLiteral("img"),
                QStringLiteral("secret"), 2, 10};
    }
    QString root() const { return m_root.path(); }

private:
    int m_port;
    QTemporaryDir m_root;
    QProcess m_process;
};
