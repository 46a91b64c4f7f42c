#include "FuzzTargets.h"

#include "capture/FootSwitch.h"
#include "capture/SerialTrigger.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Lines that never change: what is fuzzed is the data a device sends.
class QuietLines : public ModemLineSource
{
public:
    bool waitForChange(const std::atomic<bool>&) override { return false; }
};

// One pty for the whole run: the trigger listens on its slave, the fuzzer writes the master.
struct Port
{
    int master = -1;
    int slave = -1;
    int pulses = 0;
    QString study;
    int stills = 0;
    SerialTrigger trigger;
    FootSwitch footSwitch{{[this] { return study; }, [this] { ++stills; }, {}}};

    Port()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            fuzzFailed("openpty", __FILE__, __LINE__);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        QString error;
        if (!trigger.open(QString::fromLocal8Bit(name), std::make_unique<QuietLines>(), &error))
            fuzzFailed("the trigger opens the pty", __FILE__, __LINE__);
        QObject::connect(&trigger, &SerialTrigger::pulse, &trigger, [this] {
            ++pulses;
            footSwitch.pulse();
        });
    }

    int unread() const
    {
        int n = 0;
        ::ioctl(slave, FIONREAD, &n);
        return n;
    }
};

} // namespace

// Whatever a device on the port sends, in any amount: every byte is taken off the line, a
// burst is at least one pulse, silence is none, the port keeps listening, and the foot switch
// waits to take its one still only while a study number is shown.
int fuzzSerialBytes(const uint8_t* data, size_t size)
{
    static Port port;
    FUZZ_ASSERT(port.trigger.isOpen());
    port.pulses = 0;
    port.stills = 0;
    port.footSwitch.timer()->stop();
    port.study = size > 0 && (data[0] & 1) ? QStringLiteral("1") : QString();

    QElapsedTimer clock;
    clock.start();
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(port.master, data + written, size - written);
        if (n > 0)
            written += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            fuzzFailed("writing the pty", __FILE__, __LINE__);
        QCoreApplication::processEvents();
        FUZZ_ASSERT(clock.elapsed() < 5000);
    }
    while (port.unread() > 0 || (size > 0 && port.pulses == 0)) {
        QCoreApplication::processEvents();
        FUZZ_ASSERT(clock.elapsed() < 5000);
    }
    FUZZ_ASSERT((port.pulses > 0) == (size > 0));
    FUZZ_ASSERT(port.footSwitch.timer()->isActive() == (port.pulses > 0 && !port.study.isEmpty()));
    FUZZ_ASSERT(port.stills == 0); // the still comes from the merge timer, never a byte
    return 0;
}
