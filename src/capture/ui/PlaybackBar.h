#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class ClipPlayer;
class QLabel;
class QSlider;

// DSTrackBar bound to a clip player: 0 .. 1000 over the clip's duration, refreshed every
// 100 ms; dragging the handle seeks. The play-time label (may be null) shows position and
// duration.
class PlaybackBar : public QObject
{
    Q_OBJECT
public:
    static constexpr int Maximum = 1000;

    PlaybackBar(ClipPlayer& player, QSlider* DSTrackBar, QLabel* LabelPlayTime = nullptr,
                QObject* parent = nullptr);

    // Follows the player while it has a clip; rest: position 0, label empty.
    void setActive(bool active);
    // "0:00:02 / 0:00:03"
    static QString playTime(qint64 positionMs, qint64 durationMs);

public slots:
    void refresh();

private:
    void seekTo(int value);

    ClipPlayer& m_player;
    QPointer<QSlider> m_bar;
    QPointer<QLabel> m_label;
    QTimer m_timer;
};
