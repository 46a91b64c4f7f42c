/*
 * Sends bytes to the triage desk's call server over one short-lived TCP connection per attempt.
 * deliver calls open, which checks the host and port text and connects, then send, which writes
 * the bytes, waits for them to leave and closes. Both waits go through waitFor, which re-checks a
 * condition each time the socket changes state, reports an error or writes bytes, bounded by
 * m_timeoutMs. m_failure carries the network reason from open to deliver.
 */
#include "intake/CallClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

// Trims and parses a decimal int: " 8080 " gives 8080, while "0", "-5", "70000" or "8080x" return
// false and leave *port untouched. port may be null to only check the text.
bool CallClient::port(const QString& text, quint16* port)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n <= 0 || n > 65535)
        return false;
    if (port)
        *port = static_cast<quint16>(n);
    return true;
}

bool CallClient::waitFor(const std::function<bool()>& done)
{
    // One deadline for the whole wait, so the loop's repeated wakeups cannot stretch it beyond
    // m_timeoutMs.
    const QDeadlineTimer deadline(m_timeoutMs);
    QEventLoop loop;
    // The single-shot timer wakes the loop when the deadline passes, even if the socket emits
    // nothing.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto quit = [&loop] { loop.quit(); };
    // Any of these socket signals ends one run of the loop so done() is evaluated again. The
    // connections are removed before returning so none can reach the local loop afterwards.
    const QMetaObject::Connection c[] = {
        QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &loop, quit),
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &loop, quit),
        QObject::connect(&m_socket, &QIODevice::bytesWritten, &loop, quit)};
    // Checked once before the loop runs, so a condition that already holds returns without
    // waiting.
    bool ok = done();
    // An unconnected socket ends the wait, so a refused or failed connection returns at once
    // instead of running out the clock.
    while (!ok && !deadline.hasExpired() && m_socket.state() != QAbstractSocket::UnconnectedState) {
        // At least 1 ms, because remainingTime can already be 0 while hasExpired is still false.
        timer.start(std::max<qint64>(1, deadline.remainingTime()));
        loop.exec();
        ok = done();
    }
    for (const auto& connection : c)
        QObject::disconnect(connection);
    return ok;
}

bool CallClient::open(const QString& host, const QString& portText, QString* why)
{
    // Drops any previous connection so each open starts from an unconnected socket.
    close();
    // A room without a triage desk has neither: the address is what is missing.
    if (host.trimmed().isEmpty()) {
        if (why)
            *why =
                QStringLiteral("没有设置分诊台地址：本诊室还没有连接分诊台。请在 Configer.ini 的 "
                               "[CallHost] 中把 CallServer 设为分诊台电脑的地址"
                               "（设置 ▸ 登记设置 ▸ 分诊台连接 中可以看到并测试）。");
        return false;
    }
    quint16 p = 0;
    if (!port(portText, &p)) {
        if (why)
            *why = portText.trimmed().isEmpty()
                       ? QStringLiteral("没有设置分诊台端口：请在 设置 ▸ 登记设置 ▸ 分诊台连接 中"
                                        "设置分诊台的端口。")
                       : QStringLiteral("分诊台端口“%1”不是 1 到 65535 之间的整数：请在 设置 ▸ "
                                        "登记设置 ▸ 分诊台连接 中改正。")
                             .arg(portText);
        return false;
    }
    m_socket.connectToHost(host.trimmed(), p);
    if (waitFor([this] { return isOpen(); }))
        return true;
    // UnknownSocketError means the socket reported nothing, so the wait ran out. With 2000 ms the
    // text shows 2 seconds; otherwise Qt's own error text is used.
    m_failure = m_socket.error() == QAbstractSocket::UnknownSocketError
                    ? QStringLiteral("%1 秒内没有应答").arg(m_timeoutMs / 1000.0)
                    : m_socket.errorString();
    // Abandons the pending connection attempt so the next open starts clean.
    m_socket.abort();
    return false;
}

bool CallClient::deliver(const QString& host, const QString& portText, const QByteArray& bytes,
                         QString* why)
{
    // At most two attempts. Each one reopens, because send closes the connection after writing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString reason;
        // Cleared so a reason left by the previous attempt is not reported for this one.
        m_failure.clear();
        if (open(host, portText, &reason) && send(bytes))
            return true;
        // Prefers open's settings reason, then the network failure. The generic text covers a send
        // that failed on an open connection.
        if (why)
            *why = !reason.isEmpty()      ? reason
                   : !m_failure.isEmpty() ? m_failure
                                          : QStringLiteral("发送失败");
        quint16 p = 0;
        if (host.trimmed().isEmpty() || !port(portText, &p))
            break; // a setting, not the network: trying again changes nothing
    }
    return false;
}

bool CallClient::send(const QByteArray& bytes)
{
    if (!isOpen())
        return false;
    m_socket.write(bytes);
    // Done once Qt has handed every byte to the system; no reply is read.
    const bool sent = waitFor([this] { return isOpen() && m_socket.bytesToWrite() == 0; });
    close();
    // Empty bytes count as a failure even though nothing was left pending.
    return sent && bytes.size() > 0;
}

void CallClient::close()
{
    // Disconnects gracefully only when nothing is queued. abort then resets the socket in every
    // state, so close never waits.
    if (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesToWrite() == 0)
        m_socket.disconnectFromHost();
    m_socket.abort();
}
