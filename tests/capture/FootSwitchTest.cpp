/*
 * Checks the two pedal paths into capture. FootSwitch turns pulses into stills: one per burst, and
 * none while the study-number callback gives an empty string. SerialTrigger emits its pulse signal
 * for each byte read from a serial device and for each modem-line change. A pseudo-terminal stands
 * in for the port, and ScriptedLines stands in for the line source.
 */
#include "capture/FootSwitch.h"
#include "capture/SerialTrigger.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(FootSwitchTest, ABurstGivesOneStillAndNoStudyGivesNone)
{
    QString number;
    int stills = 0;
    // The first callback supplies the shown study's number and the second counts each still taken.
    // The 600 ms waits after each burst let any delayed still arrive before it is counted.
    FootSwitch sw({[&] { return number; }, [&] { ++stills; }, {}});

    sw.pulse(); // no study shown
    QTest::qWait(600);
    EXPECT_EQ(stills, 0);

    number = QStringLiteral("20261213001");
    for (int i = 0; i < 3; ++i) { // three changes within 300 ms
        sw.pulse();
        QTest::qWait(100);
    }
    QTest::qWait(600);
    EXPECT_EQ(stills, 1);

    // Pulses 700 ms apart are not merged, so each gives its own still: 1 + 2 = 3.
    sw.pulse(); // two pulses 700 ms apart
    QTest::qWait(700);
    sw.pulse();
    QTest::qWait(600);
    EXPECT_EQ(stills, 3);
}

// Line changes on demand: what a pedal does to CTS, without a serial card.
class ScriptedLines : public ModemLineSource
{
public:
    // Blocks until change() has queued a change, stop is set or 10 s pass. Each true return
    // consumes one queued change; a stop or a timeout returns false.
    bool waitForChange(const std::atomic<bool>& stop) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_pending > 0 || stop; });
        if (stop || m_pending == 0)
            return false;
        --m_pending;
        return true;
    }
    void interrupt() override { m_changed.notify_all(); }
    void change()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_pending;
        }
        m_changed.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pending = 0;
};

TEST(SerialTriggerTest, BytesAndLineChangesArePulses)
{
    int master = -1, slave = -1;
    char name[256] = {};
    // The slave end is closed here and reopened by name through SerialTrigger. The master stays
    // open, so bytes written to it arrive as input on the port.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    auto lines = std::make_unique<ScriptedLines>();
    ScriptedLines* script = lines.get();
    SerialTrigger trigger;
    QString error;
    ASSERT_TRUE(trigger.open(QString::fromLocal8Bit(name), std::move(lines), &error))
        << error.toStdString();
    QSignalSpy pulses(&trigger, &SerialTrigger::pulse);

    ASSERT_EQ(::write(master, "\x55", 1), 1); // any byte
    ASSERT_TRUE(pulses.wait(2000));
    script->change(); // CTS or DSR
    ASSERT_TRUE(pulses.wait(2000));
    EXPECT_EQ(pulses.count(), 2);
    trigger.close(); // the watcher thread ends
    ::close(master);
}

TEST(SerialTriggerTest, APortThatCannotOpenSaysWhichAndWhatToDo)
{
    SerialTrigger trigger;
    QString error;
    EXPECT_FALSE(trigger.open(QStringLiteral("/dev/ttyUSB97"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/dev/ttyUSB97")));
    EXPECT_TRUE(error.contains(QStringLiteral("采集图像")));
    EXPECT_FALSE(trigger.isOpen());

    // With an empty override the index picks /dev/ttyS<n>; a non-empty override is used, trimmed
    // of spaces.
    EXPECT_EQ(SerialTrigger::devicePath(0, QString()), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialTrigger::devicePath(2, QString()), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(SerialTrigger::devicePath(2, QStringLiteral(" /dev/ttyUSB0 ")),
              QStringLiteral("/dev/ttyUSB0"));
}

} // namespace
