/*
 * Keeps a slider and a time label in step with a clip player. A 100 ms timer and the player's
 * finished signal both call refresh, which maps the position onto 0..Maximum with the slider's
 * signals blocked. User moves of the slider go the other way and seek the player. setActive starts
 * or stops this and resets bar and label when stopped.
 */
#include "capture/ui/PlaybackBar.h"

#include "capture/ClipPlayer.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTime>

PlaybackBar::PlaybackBar(ClipPlayer& player, QSlider* DSTrackBar, QLabel* LabelPlayTime,
                         QObject* parent)
    : QObject(parent), m_player(player), m_bar(DSTrackBar), m_label(LabelPlayTime)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &PlaybackBar::refresh);
    connect(&m_player, &ClipPlayer::finished, this, &PlaybackBar::refresh);
    if (m_bar) {
        m_bar->setRange(0, Maximum);
        m_bar->setTracking(true);
        // Moved by the user only (dragging, clicking the groove, keys); refreshes are blocked.
        connect(m_bar, &QSlider::valueChanged, this, &PlaybackBar::seekTo);
    }
}

QString PlaybackBar::playTime(qint64 positionMs, qint64 durationMs)
{
    const auto text = [](qint64 ms) -> QString {
        // Negative times clamp to 0; e.g. 62500 ms gives 0:01:02.
        return QTime(0, 0).addMSecs(int(qMax<qint64>(0, ms))).toString(QStringLiteral("H:mm:ss"));
    };
    return text(positionMs) + QStringLiteral(" / ") + text(durationMs);
}

void PlaybackBar::setActive(bool active)
{
    if (active) {
        m_timer.start();
        refresh();
        return;
    }
    m_timer.stop();
    if (m_bar) {
        // Blocked so the reset to 0 does not reach seekTo and seek the player.
        const QSignalBlocker block(m_bar);
        m_bar->setValue(0);
    }
    if (m_label)
        m_label->clear();
}

void PlaybackBar::refresh()
{
    if (!m_player.isOpen())
        return;
    const qint64 duration = m_player.durationMs();
    const qint64 position = m_player.positionMs();
    // Skipped while the user holds the handle, so the timer does not pull it away mid-drag.
    if (m_bar && !m_bar->isSliderDown()) {
        const QSignalBlocker block(m_bar);
        // At the end the bar is pinned to Maximum; otherwise e.g. 1500 ms of 3000 ms gives 500,
        // and a duration of 0 gives 0.
        m_bar->setValue(m_player.atEnd() ? Maximum
                        : duration > 0   ? int(qMin<qint64>(Maximum, position * Maximum / duration))
                                         : 0);
    }
    if (m_label)
        m_label->setText(playTime(position, duration));
}

void PlaybackBar::seekTo(int value)
{
    const qint64 duration = m_player.durationMs();
    if (!m_player.isOpen() || duration <= 0)
        return;
    // Inverse of refresh's mapping: value 250 on a 4000 ms clip seeks to 1000 ms, and the label
    // updates at once instead of waiting for the next tick.
    m_player.seekMs(duration * value / Maximum);
    if (m_label)
        m_label->setText(playTime(duration * value / Maximum, duration));
}
