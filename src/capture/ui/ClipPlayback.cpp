/*
 * Plays clips from the thumbnail strip in the capture controller's video panel and keeps the
 * playback and capture actions in step with the controller's activity (0 live, 1 recording, 2
 * playing). Each action handler checks that activity first. Playing stops either the live picture
 * or the clip already playing, then opens the strip's current item in a ClipPlayer. The player is
 * shown through the controller's VideoWidget, and a PlaybackBar ties it to the track bar. Stopping
 * puts every action to rest and asks the controller for the live picture again.
 */
#include "capture/ui/ClipPlayback.h"

#include "capture/ClipPlayer.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/PlaybackBar.h"
#include "capture/ui/VideoWidget.h"
#include "common/LibraryText.h"
#include "common/Prompter.h"

#include <QAction>
#include <QSlider>

ClipPlayback::ClipPlayback(CaptureController& capture, Prompter& prompter, Actions actions,
                           QSlider* DSTrackBar, QLabel* LabelPlayTime, Strip strip, QObject* parent)
    : QObject(parent), m_capture(capture), m_prompter(prompter), m_a(actions), m_bar(DSTrackBar),
      m_strip(std::move(strip)), m_player(new ClipPlayer(this)),
      m_playbackBar(new PlaybackBar(*m_player, DSTrackBar, LabelPlayTime, this))
{
    if (m_bar)
        m_bar->setEnabled(false);
    // Member-function pointers let one loop connect all five actions, and it skips any action that
    // was passed as null.
    const std::pair<QAction*, void (ClipPlayback::*)()> handlers[] = {
        {m_a.ActionPlay, &ClipPlayback::ActionPlayExecute},
        {m_a.ActionPause, &ClipPlayback::ActionPauseExecute},
        {m_a.ActionStop, &ClipPlayback::ActionStopExecute},
        {m_a.ActionPrior, &ClipPlayback::ActionPriorExecute},
        {m_a.ActionNext, &ClipPlayback::ActionNextExecute},
    };
    for (const auto& [action, handler] : handlers)
        if (action)
            connect(action, &QAction::triggered, this, handler);
    // The live picture back (StartPreview) or gone (StopCaptureGraph): the controls follow.
    connect(&m_capture, &CaptureController::captureControlsEnabled, this, [this](bool on) {
        // During recording or playback the controls are set by those paths, so this signal only
        // changes them while the picture is live.
        if (m_capture.CaptureActivity() == 0)
            liveControls(on);
    });
    connect(m_player, &ClipPlayer::errorOccurred, this, [this](const QString& text) {
        m_prompter.error(QStringLiteral("打开图像错误:") + LibraryText::withDetail(QStringLiteral("无法播放这段录像，文件可能已损坏"
                                                                "或格式不受支持。"),
                                                 text),
                         QStringLiteral("错误提示"));
    });
}

ClipPlayback::~ClipPlayback() = default;

void ClipPlayback::enable(std::initializer_list<QAction*> actions, bool on)
{
    for (QAction* a : actions)
        if (a)
            a->setEnabled(on);
}

void ClipPlayback::liveControls(bool live)
{
    // Playback actions are always off here; the capture actions follow live.
    enable({m_a.ActionPlay, m_a.ActionPause, m_a.ActionStop, m_a.ActionPrior, m_a.ActionNext},
           false);
    enable({m_a.ActionSnapshot, m_a.ActionCapture, m_a.ActionStopCapture, m_a.ActionSetup}, live);
    if (m_bar)
        m_bar->setEnabled(false);
}

void ClipPlayback::currentImageChanged(int index, bool playableClip)
{
    // Graph mode only, and never while a clip is being recorded.
    const bool can =
        index >= 0 && playableClip && m_capture.isGraphMode() && m_capture.CaptureActivity() != 1;
    // While a clip plays, ActionPlay was already enabled by PlayStripClip and is left alone.
    if (m_a.ActionPlay && m_capture.CaptureActivity() != 2)
        m_a.ActionPlay->setEnabled(can);
}

void ClipPlayback::ActionPlayExecute()
{
    if (m_capture.CaptureActivity() == 1)
        return;
    // The running clip or the live graph has to be released before the next clip takes over the
    // video panel.
    if (m_capture.CaptureActivity() == 2)
        StopPlayback();
    else
        m_capture.StopCaptureGraph();
    PlayStripClip();
}

void ClipPlayback::PlayStripClip()
{
    const QList<Item> items = m_strip.items ? m_strip.items() : QList<Item>{};
    const int index = m_strip.currentIndex ? m_strip.currentIndex() : -1;
    // A still, a missing strip or an index out of range counts as nothing to play.
    if (index < 0 || index >= items.size() || items.at(index).isStill) {
        // Nothing to play: the live picture comes back rather than a dead panel.
        m_capture.StartPreview();
        return;
    }
    // setPlaying comes before the backend swap, so the activity already reads 2 when the panel
    // shows the player.
    m_capture.setPlaying(true);
    if (VideoWidget* video = m_capture.videoWidget())
        video->setBackend(m_player);
    enable({m_a.ActionPlay, m_a.ActionPause, m_a.ActionStop, m_a.ActionPrior, m_a.ActionNext,
            m_a.ActionSnapshot},
           true);
    enable({m_a.ActionCapture, m_a.ActionStopCapture, m_a.ActionSetup}, false);
    if (m_bar)
        m_bar->setEnabled(true);
    QString error;
    // The playback bar is made active only after the file opened without error.
    if (!m_player->open(items.at(index).path, &error)) {
        m_prompter.error(QStringLiteral("打开图像错误:") + error, QStringLiteral("错误提示"));
        return;
    }
    m_playbackBar->setActive(true);
}

void ClipPlayback::ActionPauseExecute()
{
    if (m_capture.CaptureActivity() != 2)
        return;
    // One action toggles between pause and play.
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play();
}

void ClipPlayback::ActionStopExecute()
{
    if (m_capture.CaptureActivity() != 2)
        return;
    StopPlayback();
    m_capture.StartPreview();
}

void ClipPlayback::ActionPriorExecute()
{
    const int index = m_strip.currentIndex ? m_strip.currentIndex() : -1;
    // At the first item the index stays as it is, so the same clip plays again.
    if (index > 0 && m_strip.setCurrentIndex)
        m_strip.setCurrentIndex(index - 1);
    ActionPlayExecute();
}

void ClipPlayback::ActionNextExecute()
{
    const int index = m_strip.currentIndex ? m_strip.currentIndex() : -1;
    const int count = m_strip.items ? int(m_strip.items().size()) : 0;
    // With 3 items and index 2, 2 < 2 fails and the last clip replays. An index of -1 moves to the
    // first item.
    if (index < count - 1 && m_strip.setCurrentIndex)
        m_strip.setCurrentIndex(index + 1);
    ActionPlayExecute();
}

void ClipPlayback::StopPlayback()
{
    m_player->stop();
    m_playbackBar->setActive(false);
    if (m_bar)
        m_bar->setEnabled(false);
    // Everything rests here. The live controls come back only through the controller's
    // captureControlsEnabled signal, via liveControls.
    enable({m_a.ActionPlay, m_a.ActionPause, m_a.ActionStop, m_a.ActionPrior, m_a.ActionNext,
            m_a.ActionSnapshot, m_a.ActionCapture, m_a.ActionStopCapture, m_a.ActionSetup},
           false);
}
