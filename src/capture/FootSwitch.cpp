/*
 * Turns trigger pulses into one still per burst. pulse starts the single-shot 500 ms timer only
 * when a study number is shown and the timer is idle. Its timeout calls capture, then
 * afterCapture. Pulses during those 500 ms are dropped, not queued.
 */
#include "capture/FootSwitch.h"

FootSwitch::FootSwitch(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_timer.setObjectName(QStringLiteral("TimerCom"));
    m_timer.setInterval(500);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FootSwitch::TimerComTimer);
}

void FootSwitch::pulse()
{
    if (!m_hooks.studyNumber || m_hooks.studyNumber().trimmed().isEmpty())
        return;
    if (!m_timer.isActive())
        m_timer.start();
}

void FootSwitch::TimerComTimer()
{
    if (m_hooks.capture)
        m_hooks.capture();
    if (m_hooks.afterCapture)
        m_hooks.afterCapture();
}
