#pragma once

#include "capture/StillCapture.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CaptureBackend;
class CaptureGraph;
class CaptureSound;
class ClipCapture;
class CompatCapture;
class Configer;
class Database;
class ImageStore;
class OtherPatientBuffer;
class PictureCache;
class QThread;
struct FtpSettings;
class Prompter;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;
class UploadQueue;
class VideoWidget;
class Workspace;

// The capture area of the main window: the capture back end chosen by Setup/usevfwmode,
// the live picture in the video panel, still capture into the image store, the image
// server and the capture card setup dialog.
//
// Wiring (TFormMain):
//   CaptureController capture({db, config, ws, prompter, ComputerName()}, pnlVideo,
//                             [this] { return CaptureStudy{CurrentStudyKey(),
//                                      CurrentStudyNumber(), state.CurrentUserKey}; });
//   capture.setButtons(btnImage, btnStart, btnStop, btnOpenVideo);
//   capture.FormCreate();
//   connect(&capture, &CaptureController::imageCaptured, strip, &ThumbnailStrip::AddThumbnail);
//   menu N10 / N1 (F11) -> capture.ShowSetup(); FormCloseQuery -> capture.FormCloseQuery().
//   Clips: capture.setClipLength([this] { return SpinEditLength->value(); });
//          capture.setClipWidgets(LabelTime, ProgressBar);
//          ActionCapture -> capture.ActionCaptureExecute();
//          ActionStopCapture (Esc) -> capture.ActionStopCaptureExecute();
//          recordingChanged(on) -> disable ActionPlay, ActionPause, ActionStop, ActionPrior,
//          ActionNext, ActionSnapshot, ActionCapture, ActionSetup, DSTrackBar while on and
//          enable ActionStopCapture; back when off.
class CaptureController : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        const Database& db;
        Configer& config;
        const Workspace& ws;
        Prompter& prompter;
        QString computerName;
    };
    using StudySource = std::function<CaptureStudy()>;

    // videoHost: the black panel the live picture fills (pnlVideo).
    CaptureController(Services services, QWidget* videoHost, StudySource currentStudy,
                      QObject* parent = nullptr);
    ~CaptureController() override;

    // Buttons the controller enables, disables and answers (any may be null).
    void setButtons(QAbstractButton* btnImage, QAbstractButton* btnStart, QAbstractButton* btnStop,
                    QAbstractButton* btnOpenVideo);

    // Start-up: image store, image server (network configuration), devices, live picture.
    // An image server that cannot be reached is named and capture goes on locally, its
    // pictures queued for upload. Returns true once capture is set up.
    bool FormCreate();
    // The clip length in seconds, asked at the start of every clip (SpinEditLength);
    // without it Setup/RecordLength.
    void setClipLength(std::function<int()> seconds) { m_clipLength = std::move(seconds); }
    // The elapsed-time label and the progress bar counting the recorded seconds (may be null).
    void setClipWidgets(QLabel* LabelTime, QProgressBar* ProgressBar);
    const ClipCapture* clip() const { return m_clip.get(); }
    // Stops the live picture and the pipelines before the window closes.
    void FormCloseQuery();

    bool isGraphMode() const { return m_graph != nullptr; }
    CaptureGraph* graph() const { return m_graph; }
    CompatCapture* compat() const { return m_compat; }
    CaptureBackend* backend() const;
    VideoWidget* videoWidget() const { return m_video; }
    const ImageStore& store() const { return *m_store; }
    UploadQueue* uploads() const { return m_uploads.get(); }
    // Network configuration: pictures of other rooms, fetched from the image server.
    PictureCache* pictures() const { return m_pictures.get(); }
    Configer& config() const { return m_s.config; }
    Prompter& prompter() const { return m_s.prompter; }
    // 0 live, 1 recording a clip, 2 playing a clip.
    int CaptureActivity() const { return m_activity; }
    bool isFrozen() const { return m_frozen; }

    // A clip of the strip is played in the video panel (2) instead of the live picture;
    // StartPreview ends it.
    void setPlaying(bool playing);

    // Capture for another patient: while on, the still button, a click on the live picture
    // and the foot switch buffer their picture (bufferedCaptured) and clips rest.
    // bufferedCount: how many pictures the side strip already holds.
    void setOtherPatientMode(bool on, std::function<int()> bufferedCount = {});
    bool otherPatientMode() const { return m_otherMode; }
    OtherPatientBuffer* otherBuffer() const { return m_other.get(); }
    // Graph mode: the buffered file; compatibility mode: empty, the picture follows as
    // bufferedCaptured once the device delivered it.
    QString CaptureForOtherPatient();

public slots:
    // The still button, a click on the live picture, the foot switch: nothing while a clip
    // records or plays; a buffered picture in the other-patient mode; else a still.
    void btnImageClick();
    // One still of the current study.
    void ActionSnapshotExecute();
    void btnOpenVideoClick();
    void StartPreview();
    void StopCaptureGraph();
    void ApplyColourFilter();
    // 采集卡设置 (modal).
    void ShowSetup();
    // Starts a clip of the current study (btnStart, 动态采集(当前病人)).
    void ActionCaptureExecute();
    // Ends the clip early (btnStop, Esc); nothing happens unless a clip is being recorded.
    void ActionStopCaptureExecute();
    // The one-second clip tick.
    void TimerTimer();
    // The live pipeline failed: a clip being recorded is finished, the user told.
    void deviceLost(const QString& reason);

signals:
    // After every still that reached the store and every clip that was finished: connect to
    // ThumbnailStrip::AddThumbnail.
    void imageCaptured(const QString& fullPath);
    // A picture of the other patient reached the buffer folder.
    void bufferedCaptured(const QString& fullPath);
    // Capture controls on or off (StartPreview / StopCaptureGraph / no device).
    void captureControlsEnabled(bool enabled);
    // A clip started (true) or ended (false): the actions that must rest while recording.
    void recordingChanged(bool recording);
    // Every tick of a clip: seconds recorded and the clip length.
    void clipProgress(int seconds, int length);

private:
    // Queue lines this workstation did not write: audited, and the doctor told.
    void reportSetAside(const UploadQueue& uploads);

    void startGraphMode();
    void startCompatMode();
    void setCaptureButtons(bool image, bool start, bool stop);
    void finishStill(const QString& path);
    void checkServerAside(const FtpSettings& ftp);
    void playSound();
    void showClipProgress();
    bool startBackendRecording(const QString& path, QString* error);
    bool stopBackendRecording(QString* error);

    Services m_s;
    QPointer<QWidget> m_host;
    StudySource m_currentStudy;
    std::unique_ptr<ImageStore> m_store;
    std::unique_ptr<UploadQueue> m_uploads;
    QThread* m_serverCheck = nullptr;   // the image server's check at start, beside the window
    std::atomic<bool> m_closing{false}; // makes that check give up
    std::unique_ptr<PictureCache> m_pictures;
    std::unique_ptr<StillCapture> m_still;
    std::unique_ptr<ClipCapture> m_clip;
    std::unique_ptr<OtherPatientBuffer> m_other;
    bool m_otherMode = false;
    std::function<int()> m_bufferedCount;
    std::optional<std::pair<QString, int>> m_pendingOther; // compatibility mode
    std::function<int()> m_clipLength;
    QPointer<QLabel> m_labelTime;
    QPointer<QProgressBar> m_progressBar;
    QTimer m_timer;
    int m_elapsed = 0;
    int m_length = 0;
    std::unique_ptr<CaptureSound> m_sound;
    CaptureGraph* m_graph = nullptr;
    CompatCapture* m_compat = nullptr;
    VideoWidget* m_video = nullptr;
    std::optional<StillCapture::Pending> m_pending; // compatibility mode: waiting for a frame
    QPointer<QAbstractButton> m_btnImage, m_btnStart, m_btnStop, m_btnOpenVideo;
    int m_activity = 0;
    bool m_frozen = false;
};
