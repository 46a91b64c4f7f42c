#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class CaptureController;
class ClipPlayer;
class PlaybackBar;
class Prompter;
class QAction;
class QLabel;
class QSlider;

// Clips of the thumbnail strip played back in the video panel (CaptureActivity 2): the
// player tool bar's actions, the track bar and the play time. Stopping brings the live
// picture back.
//
// Wiring (TFormMain): ClipPlayback playback(capture, prompter, actions, DSTrackBar,
//   LabelPlayTime, strip hooks); strip.currentImageChanged -> playback.currentImageChanged.
class ClipPlayback : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        QAction* ActionPlay = nullptr;
        QAction* ActionPause = nullptr;
        QAction* ActionStop = nullptr;
        QAction* ActionPrior = nullptr;
        QAction* ActionNext = nullptr;
        QAction* ActionSnapshot = nullptr;
        QAction* ActionCapture = nullptr;
        QAction* ActionStopCapture = nullptr;
        QAction* ActionSetup = nullptr;
    };
    struct Item
    {
        QString path;
        bool isStill = false;
    };
    // The strip as the player sees it.
    struct Strip
    {
        std::function<QList<Item>()> items;
        std::function<int()> currentIndex;
        std::function<void(int)> setCurrentIndex;
    };

    ClipPlayback(CaptureController& capture, Prompter& prompter, Actions actions,
                 QSlider* DSTrackBar, QLabel* LabelPlayTime, Strip strip,
                 QObject* parent = nullptr);
    ~ClipPlayback() override;

    ClipPlayer& player() const { return *m_player; }

public slots:
    void ActionPlayExecute();
    void ActionPauseExecute();
    void ActionStopExecute();
    void ActionPriorExecute();
    void ActionNextExecute();
    // ActionFullScreen has no effect.
    void ActionFullScreenExecute() {}
    void PlayStripClip();
    void StopPlayback();
    // A tile was clicked: ActionPlay follows whether it is a clip that can be played.
    void currentImageChanged(int index, bool playableClip);

private:
    void enable(std::initializer_list<QAction*> actions, bool on);
    void liveControls(bool live);

    CaptureController& m_capture;
    Prompter& m_prompter;
    Actions m_a;
    QPointer<QSlider> m_bar;
    Strip m_strip;
    ClipPlayer* m_player;
    PlaybackBar* m_playbackBar;
};
