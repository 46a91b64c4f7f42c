/*
 * Turns a foot switch on a serial port into pulse() signals. open() opens the tty raw and
 * non-blocking, drops RTS, and then watches two things. Incoming bytes are read by readAvailable()
 * on the object's thread through a QSocketNotifier. CTS and DSR changes are awaited on a watcher
 * thread by a ModemLineSource, and each change posts pulse() back. close() stops the watcher with
 * a flag, interrupt() and a real-time signal, then frees the notifier and the descriptor; the
 * destructor and each open() call it first.
 */
#include "capture/SerialTrigger.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Interrupts a watcher blocked in TIOCMIWAIT when the port closes: the handler does nothing,
// the blocked call returns EINTR.
int wakeSignal()
{
    // The handler is installed once, on first use. The default action of a real-time signal ends
    // the process, so the handler must be in place before the signal is ever sent.
    static const int sig = [] {
        const int s = SIGRTMIN + 5;
        struct sigaction sa = {};
        // The handler is installed without SA_RESTART, so a blocked ioctl returns EINTR instead of
        // resuming.
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sigaction(s, &sa, nullptr);
        return s;
    }();
    return sig;
}

class TtyModemLines : public ModemLineSource
{
public:
    explicit TtyModemLines(int fd) : m_fd(fd) {}

    bool waitForChange(const std::atomic<bool>& stop) override
    {
        // Only CTS and DSR changes count; other modem lines are ignored.
        constexpr int mask = TIOCM_CTS | TIOCM_DSR;
        if (!m_polling) {
            // TIOCMIWAIT blocks until a masked line changes. An EINTR return usually comes from
            // close(), and then !stop reports false.
            if (::ioctl(m_fd, TIOCMIWAIT, mask) == 0)
                return !stop;
            if (errno == EINTR)
                return !stop;
            m_polling = true; // the driver cannot wait: watch by polling
            // The current lines become the baseline for polling; a failed TIOCMGET ends the watch.
            m_last = lines();
            if (m_last < 0)
                return false;
        }
        while (!stop) {
            // The stop flag is checked every 20 ms, so close() may wait that long for the loop to
            // end.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int now = lines();
            if (now < 0)
                return false;
            if ((now & mask) != (m_last & mask)) {
                m_last = now;
                return true;
            }
        }
        return false;
    }

private:
    int lines() const
    {
        int status = 0;
        return ::ioctl(m_fd, TIOCMGET, &status) == 0 ? status : -1;
    }

    int m_fd;
    bool m_polling = false;
    int m_last = 0;
};

QString openError(const QString& device, int error)
{
    const QString tail = QStringLiteral("仍可用“采集图像”按钮或点击视频采集。");
    // errno picks the message, and each message ends with the same hint about the other ways to
    // capture.
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("找不到脚踏板串口 %1。请检查脚踏板（或 USB 转串口线）是否已插好，"
                              "或在“选项设置”中选择正确的串口。")
                   .arg(device) +
               tail;
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限打开脚踏板串口 %1。请让管理员把当前用户加入 dialout 组"
                              "（sudo usermod -aG dialout 用户名），重新登录后再试。")
                   .arg(device) +
               tail;
    case EBUSY:
        return QStringLiteral(
                   "脚踏板串口 %1 正被其他程序占用，请关闭占用它的程序后重新启动本软件。")
                   .arg(device) +
               tail;
    default:
        return QStringLiteral("无法打开脚踏板串口 %1：%2。")
                   .arg(device, QString::fromLocal8Bit(std::strerror(error))) +
               tail;
    }
}

} // namespace

SerialTrigger::SerialTrigger(QObject* parent) : QObject(parent) {}

SerialTrigger::~SerialTrigger()
{
    close();
}

QString SerialTrigger::devicePath(int portnum, const QString& portdevice)
{
    if (!portdevice.trimmed().isEmpty())
        return portdevice.trimmed();
    // Example: no device with portnum 2 gives "/dev/ttyS2"; a negative number gives "/dev/ttyS0".
    return QStringLiteral("/dev/ttyS%1").arg(std::max(0, portnum));
}

QStringList SerialTrigger::presentDevices()
{
    QStringList devices;
    // A tty with a "device" link in sysfs has hardware behind it (the 32 ttyS nodes of a
    // kernel without UARTs have none).
    const QDir sys(QStringLiteral("/sys/class/tty"));
    for (const QString& name :
         sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (!(name.startsWith(QLatin1String("ttyS")) || name.startsWith(QLatin1String("ttyUSB")) ||
              name.startsWith(QLatin1String("ttyACM"))))
            continue;
        // Both the sysfs device link and the /dev node must exist; the names come in the order
        // entryList() sorted them.
        if (QFileInfo::exists(sys.filePath(name + QStringLiteral("/device"))) &&
            QFileInfo::exists(QStringLiteral("/dev/") + name))
            devices << QStringLiteral("/dev/") + name;
    }
    return devices;
}

bool SerialTrigger::open(const QString& device, QString* error)
{
    return open(device, nullptr, error);
}

bool SerialTrigger::open(const QString& device, std::unique_ptr<ModemLineSource> lines,
                         QString* error)
{
    // Any open port is closed first, so one object watches one port at a time.
    close();
    const int fd =
        ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = openError(device, errno);
        return false;
    }
    termios tio = {};
    if (::tcgetattr(fd, &tio) == 0) {
        // Raw mode with two stop bits and modem control ignored. Hardware flow control is off, so
        // CTS is only watched. A failed tcgetattr leaves the settings as they were.
        cfmakeraw(&tio);
        tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
        tio.c_cflag &= ~CRTSCTS;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &rts); // RTS off; a pty refuses it, which is harmless
    m_fd = fd;
    m_device = device;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SerialTrigger::readAvailable);
    // A source passed in by the caller replaces the one that uses ioctls on this descriptor.
    m_lines = lines ? std::move(lines) : std::make_unique<TtyModemLines>(fd);
    m_stop = false;
    // Called before the watcher starts, so the handler exists before close() can send the signal.
    wakeSignal();
    m_watcher = std::thread([this] {
        // Each change posts pulse() as a queued call to the object's thread. The loop ends when
        // stop is set or waitForChange() reports false.
        while (!m_stop && m_lines->waitForChange(m_stop))
            QMetaObject::invokeMethod(this, &SerialTrigger::pulse, Qt::QueuedConnection);
    });
    return true;
}

void SerialTrigger::close()
{
    // Only a running watcher is stopped. The flag comes first, then interrupt() and the signal
    // wake a wait that could otherwise block for ever. join() waits for the thread before m_lines
    // is destroyed.
    if (m_watcher.joinable()) {
        m_stop = true;
        m_lines->interrupt();
        pthread_kill(m_watcher.native_handle(), wakeSignal());
        m_watcher.join();
    }
    m_lines.reset();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SerialTrigger::readAvailable()
{
    char buffer[256];
    bool any = false;
    for (;;) {
        // The bytes are discarded: any byte counts as a press, and everything drained in one
        // wake-up gives a single pulse.
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or a dead line (the adapter was pulled): stop listening instead of
        // being woken for ever.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_notifier->setEnabled(false);
        break;
    }
    if (any)
        emit pulse();
}
