#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

class QSocketNotifier;

// What a foot switch changes on a serial line: CTS or DSR. The real source waits on the
// port (TIOCMIWAIT, or polls TIOCMGET where the driver refuses the wait); tests give their own.
class ModemLineSource
{
public:
    virtual ~ModemLineSource() = default;
    // Blocks until CTS or DSR changed (true) or stop is set or the lines cannot be watched
    // (false). Called on the watcher thread.
    virtual bool waitForChange(const std::atomic<bool>& stop) = 0;
    // Wakes a waiting waitForChange after stop was set (the port's own wait is woken by a
    // signal to the watcher thread).
    virtual void interrupt() {}
};

// A trigger device on a serial port: every received byte and every change of CTS or DSR is
// a pulse, delivered on the thread the object lives on. Two stop bits, RTS off; the data
// themselves are not read for meaning.
class SerialTrigger : public QObject
{
    Q_OBJECT
public:
    explicit SerialTrigger(QObject* parent = nullptr);
    ~SerialTrigger() override;

    // The device of a configured port: Setup/portdevice when set, else COM(portnum + 1) =
    // /dev/ttyS(portnum).
    static QString devicePath(int portnum, const QString& portdevice);
    // The serial devices of this computer that have hardware behind them (ttyS with a
    // device, USB adapters, ACM), for the options window.
    static QStringList presentDevices();

    // false with a Chinese message naming the device and the way out.
    bool open(const QString& device, QString* error);
    // As open, with the line changes from a given source (tests).
    bool open(const QString& device, std::unique_ptr<ModemLineSource> lines, QString* error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString& device() const { return m_device; }

signals:
    void pulse();

private:
    void readAvailable();

    int m_fd = -1;
    QString m_device;
    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<ModemLineSource> m_lines;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
};
