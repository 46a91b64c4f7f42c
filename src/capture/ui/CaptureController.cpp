/*
 * Drives the capture window. It opens the image store and removes leftover temporaries; when the
 * store is not single, it also sets up the upload queue, the picture cache and a server check run
 * in the background. It then builds the still, clip and other-patient helpers and starts one of
 * two backends, graph mode or compat mode, as the configuration chooses. m_activity drives the
 * buttons: 0 is live preview, 1 a clip being recorded, 2 a clip playing. Compat mode delivers
 * frames later through signals, so a still or other-patient capture waits in m_pending or
 * m_pendingOther until frameGrabbed or grabFailed arrives; graph mode takes the current frame at
 * once. A one-second timer counts the clip's length and stops the recording when that length is
 * reached.
 */
#include "capture/ui/CaptureController.h"
#include "data/AuditTrail.h"

#include "capture/CaptureGraph.h"
#include "capture/CaptureSound.h"
#include "capture/ClipCapture.h"
#include "capture/CompatCapture.h"
#include "capture/FtpClient.h"
#include "capture/ImageStore.h"
#include "capture/OtherPatientBuffer.h"
#include "capture/PictureCache.h"
#include "capture/StoreCheck.h"
#include "capture/UploadQueue.h"
#include "capture/ui/TFormSetup.h"
#include "capture/ui/VideoWidget.h"
#include "common/Configer.h"
#include "common/LibraryText.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const QString ErrorCaption = QStringLiteral("错误提示");
const QString NoDevice = QStringLiteral("没有找到视频捕获设备,无法采集图像！");

} // namespace

CaptureController::CaptureController(Services services, QWidget* videoHost,
                                     StudySource currentStudy, QObject* parent)
    : QObject(parent), m_s(std::move(services)), m_host(videoHost),
      m_currentStudy(std::move(currentStudy)),
      m_store(std::make_unique<ImageStore>(m_s.db, m_s.config, m_s.ws, m_s.computerName)),
      m_sound(std::make_unique<CaptureSound>())
{
    // One tick per second of clip; the timer runs only while a clip is recorded.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CaptureController::TimerTimer);
}

CaptureController::~CaptureController()
{
    // A running clip and the preview are stopped before the members are destroyed.
    FormCloseQuery();
    // A check still waiting for a silent server gives up now.
    m_closing = true;
    // m_closing is the cancel flag the check thread holds through settings.cancel; wait() returns
    // once the check has ended. The thread is deleted here because it was created with no parent.
    if (m_serverCheck) {
        m_serverCheck->wait();
        delete m_serverCheck;
    }
}

void CaptureController::checkServerAside(const FtpSettings& ftp)
{
    // A server away at start costs no capture: pictures are kept on this station and the
    // upload queue sends them once the server answers again. The check runs beside the
    // window, which a server that does not answer would otherwise keep from showing until
    // the connect timeout; its warning comes when the check gives up.
    struct Outcome
    {
        bool failed = false;
        QString error;
    };
    // The outcome is shared by the thread, which writes it, and the finished handler, which reads
    // it after the thread has ended.
    auto outcome = std::make_shared<Outcome>();
    FtpSettings settings = ftp;
    settings.cancel = &m_closing;
    m_serverCheck = QThread::create([settings, outcome] {
        FtpClient check(settings);
        outcome->failed = !check.connectCheck();
        outcome->error = check.lastError();
    });
    connect(m_serverCheck, &QThread::finished, this, [this, outcome] {
        if (!outcome->failed)
            return;
        m_s.prompter.warning(
            QStringLiteral("无法连接图像服务器 %1。\n图像先保存在本机，图像服务器恢复后自动上传"
                           "（缩略图上标有“未上传”）。请检查网络和 Configer.ini 的 "
                           "[FtpInfo]。\n（详细信息：%2）")
                .arg(m_s.config.ftpHost(), outcome->error),
            ErrorCaption);
    });
    m_serverCheck->start();
}

void CaptureController::setButtons(QAbstractButton* btnImage, QAbstractButton* btnStart,
                                   QAbstractButton* btnStop, QAbstractButton* btnOpenVideo)
{
    // Any button may be null; each is connected only when given.
    m_btnImage = btnImage;
    m_btnStart = btnStart;
    m_btnStop = btnStop;
    m_btnOpenVideo = btnOpenVideo;
    if (btnImage)
        connect(btnImage, &QAbstractButton::clicked, this, &CaptureController::btnImageClick);
    if (btnOpenVideo)
        connect(btnOpenVideo, &QAbstractButton::clicked, this,
                &CaptureController::btnOpenVideoClick);
    if (btnStart)
        connect(btnStart, &QAbstractButton::clicked, this,
                &CaptureController::ActionCaptureExecute);
    if (btnStop)
        connect(btnStop, &QAbstractButton::clicked, this,
                &CaptureController::ActionStopCaptureExecute);
}

void CaptureController::setClipWidgets(QLabel* LabelTime, QProgressBar* ProgressBar)
{
    m_labelTime = LabelTime;
    m_progressBar = ProgressBar;
}

CaptureBackend* CaptureController::backend() const
{
    // Graph mode is chosen first; FormCreate starts only one of the two backends.
    if (m_graph)
        return m_graph;
    return m_compat;
}

void CaptureController::reportSetAside(const UploadQueue& uploads)
{
    // Nothing set aside shows nothing. A DbError while recording the audit entry is swallowed, and
    // the warning still shows.
    if (uploads.setAside().isEmpty())
        return;
    try {
        AuditTrail(m_s.db).record(AuditAction::UploadSetAside,
                                  QStringLiteral("%1 条，见 %2")
                                      .arg(uploads.setAside().size())
                                      .arg(QFileInfo(uploads.setAsideFile()).fileName()));
    } catch (const DbError&) {
        // the message below still tells the doctor
    }
    m_s.prompter.warning(uploads.setAsideMessage(), QStringLiteral("提示信息"));
}

bool CaptureController::FormCreate()
{
    // Leftover temporaries are removed only when the store opened.
    if (m_store->open(&m_s.prompter)) {
        // Pictures a killed capture left half-way are removed before anything new is taken.
        try {
            StoreCheck(m_s.db, *m_store, m_s.ws).removeStaleTemporaries(QDate::currentDate());
        } catch (const DbError&) {
            // the next capture reports a database that does not answer
        }
    }
    // In single mode m_uploads stays null, so the still and clip helpers get nullptr and there is
    // no picture cache.
    if (!m_store->isSingle()) {
        const FtpSettings ftp{m_s.config.ftpHost(), m_s.config.ftpUser(), m_s.config.ftpPassword()};
        checkServerAside(ftp);
        m_uploads = std::make_unique<UploadQueue>(
            m_s.ws.file(QStringLiteral("data/upload-queue.txt")), ftp,
            UploadQueue::Places{m_store->imageRoot(), m_s.ws.file(QStringLiteral("data"))});
        const QString connection = m_s.db.connection().connectionName();
        // Both checks read over connections of their own, opened like the window's connection.
        m_uploads->setStillWanted(UploadQueue::rowCheck(connection, m_s.db.kind()));
        m_uploads->setRemovable(UploadQueue::removalCheck(connection, m_s.db.kind()));
        reportSetAside(*m_uploads);
        m_pictures =
            std::make_unique<PictureCache>(m_s.ws.file(QStringLiteral("data/picture-cache")), ftp,
                                           qint64(m_s.config.pictureCacheMB()) * 1024 * 1024);
        m_pictures->setMarksFolder(m_s.ws.file(QStringLiteral("data")));
    }
    m_still = std::make_unique<StillCapture>(
        *m_store, m_s.config, m_s.prompter, [this] { return m_s.db.serverNow(); }, m_uploads.get());
    m_clip = std::make_unique<ClipCapture>(
        *m_store, m_s.prompter, [this] { return m_s.db.serverNow(); }, m_uploads.get());
    m_other = std::make_unique<OtherPatientBuffer>(*m_store, m_s.config, m_s.prompter,
                                                   m_s.ws.file(QStringLiteral("OtherpatImg")),
                                                   [this] { return m_s.db.serverNow(); });

    m_video = new VideoWidget(m_host);
    if (m_host) {
        // The host's layout is used, or one is created, and its margins are removed so the video
        // fills the host.
        auto* layout = m_host->layout() ? m_host->layout() : new QVBoxLayout(m_host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_video);
    }
    // A click on the picture works like the image button.
    connect(m_video, &VideoWidget::clicked, this, &CaptureController::btnImageClick);
    if (m_s.config.useVfwMode())
        startCompatMode();
    else
        startGraphMode();
    return true;
}

void CaptureController::startGraphMode()
{
    m_graph = new CaptureGraph(m_s.config.showTestSource(), this);
    m_video->setBackend(m_graph);
    m_clip->setPlayableCheck(&CaptureGraph::isPlayableClip);
    connect(m_graph, &CaptureGraph::deviceLost, this, &CaptureController::deviceLost);
    CaptureGraph& g = *m_graph;
    if (!g.VideoDeviceNames().isEmpty()) {
        const QString stored = m_s.config.videoDevice();
        // The stored device is used if it is still listed, otherwise the first one; inputs and
        // audio are chosen the same way.
        g.SelectVideoDevice(g.VideoDeviceNames().contains(stored) ? stored
                                                                  : g.VideoDeviceNames().first());
        if (!g.VideoInputNames().isEmpty()) {
            const QString input = m_s.config.videoSource();
            g.SelectVideoInput(g.VideoInputNames().contains(input) ? input
                                                                   : g.VideoInputNames().first());
            g.SelectVideoInput(g.CurrentVideoInput());
        }
    }
    if (!g.AudioDeviceNames().isEmpty()) {
        const QString stored = m_s.config.audioDevice();
        g.SelectAudioDevice(g.AudioDeviceNames().contains(stored) ? stored
                                                                  : g.AudioDeviceNames().first());
        if (!g.AudioInputNames().isEmpty()) {
            const QString input = m_s.config.audioSource();
            g.SelectAudioInput(g.AudioInputNames().contains(input) ? input
                                                                   : g.AudioInputNames().first());
        }
    }
    // Without a video device every capture button is off, the video is disabled and the doctor is
    // told.
    if (g.VideoDeviceNames().isEmpty()) {
        setCaptureButtons(false, false, false);
        m_video->setEnabled(false);
        emit captureControlsEnabled(false);
        m_s.prompter.error(NoDevice, ErrorCaption);
        return;
    }
    m_video->setEnabled(true);
    g.SetVideoStandard(m_s.config.standard());
    // true sets the capture stream and false the preview stream, each from its own settings.
    g.SetStreamFormat(true, m_s.config.captureColor(), m_s.config.captureVideoSize());
    g.SetStreamFormat(false, m_s.config.previewColor(), m_s.config.previewVideoSize());
    for (ProcAmp p : {ProcAmp::Brightness, ProcAmp::Contrast, ProcAmp::Hue, ProcAmp::Saturation}) {
        // Only controls with a valid range are set, to the stored value or else the device's
        // default.
        const CaptureGraph::Range r = g.GetProcAmpRange(p);
        if (r.valid)
            g.SetProcAmp(p, m_s.config.procAmp(TFormSetup::procAmpKey(p), r.defaultValue));
    }
    StartPreview();
    if (!g.isRunning()) {
        // The preview did not run: only the stop button stays on.
        setCaptureButtons(false, false, true);
        emit captureControlsEnabled(false);
        m_s.prompter.error(NoDevice, ErrorCaption);
        return;
    }
    setCaptureButtons(true, true, true);
}

void CaptureController::startCompatMode()
{
    m_compat = new CompatCapture(this);
    m_video->setBackend(m_compat);
    // A frame serves a waiting other-patient capture first, then a waiting still; a frame with
    // neither waiting is ignored.
    connect(m_compat, &CompatCapture::frameGrabbed, this, [this](const QImage& frame) {
        if (m_pendingOther) {
            const auto [userKey, count] = *m_pendingOther;
            m_pendingOther.reset();
            const QString path = m_other->CaptureForOtherPatient(userKey, count, frame);
            if (!path.isEmpty())
                emit bufferedCaptured(path);
            return;
        }
        if (!m_pending)
            return;
        const StillCapture::Pending p = *m_pending;
        m_pending.reset();
        finishStill(m_still->complete(p, frame));
    });
    // A failed grab drops a waiting other-patient capture, and a waiting still is completed with
    // an empty image.
    connect(m_compat, &CompatCapture::grabFailed, this, [this](const QString&) {
        m_pendingOther.reset();
        if (!m_pending)
            return;
        const StillCapture::Pending p = *m_pending;
        m_pending.reset();
        finishStill(m_still->complete(p, QImage())); // removes the row again
    });
    m_compat->SelectVideoDeviceAt(m_s.config.videoDeviceIndex());
    m_compat->SelectFrameSize(m_s.config.videoSizeIndex());
    // Compat mode picks device and size by index, and a control with no stored value gets 0.
    for (ProcAmp p : {ProcAmp::Brightness, ProcAmp::Contrast, ProcAmp::Hue, ProcAmp::Saturation})
        m_compat->setProcAmp(p, m_s.config.procAmp(TFormSetup::procAmpKey(p), 0));
    QString error;
    // If the preview does not start, every button goes off and the preview is not started again
    // below.
    if (!m_compat->startPreview(&error)) {
        m_s.prompter.error(
            QStringLiteral("启动采集卡时出错:") +
                LibraryText::withDetail(QStringLiteral("请检查采集卡是否连接、是否被其他程序占用，"
                                                       "再在采集卡设置中选择设备。"),
                                        error),
            ErrorCaption);
        setCaptureButtons(false, false, false);
        emit captureControlsEnabled(false);
        return;
    }
    StartPreview();
}

void CaptureController::FormCloseQuery()
{
    // A clip still running when the window closes is finished, not cut off.
    ActionStopCaptureExecute();
    if (m_graph)
        m_graph->stopPreview();
    if (m_compat)
        m_compat->stopPreview();
}

// A clip being recorded is stopped so it is kept; in preview the graph is stopped. A playing clip
// (2) is left alone.
void CaptureController::deviceLost(const QString& reason)
{
    // The clip has a pipeline of its own: it is ended and kept like any other.
    if (m_activity == 1)
        ActionStopCaptureExecute();
    else if (m_activity == 0 && m_graph)
        m_graph->stopPreview();
    // The buttons go off only if the backend no longer runs.
    if (!backend() || !backend()->isRunning()) {
        setCaptureButtons(false, false, false);
        emit captureControlsEnabled(false);
    }
    m_s.prompter.error(LibraryText::withDetail(QStringLiteral("视频捕获设备出错，采集已停止。请检查"
                                                              "采集卡和视频线后重新打开采集。"),
                                               reason),
                       ErrorCaption);
}

void CaptureController::setCaptureButtons(bool image, bool start, bool stop)
{
    if (m_btnImage)
        m_btnImage->setEnabled(image);
    if (m_btnStart)
        m_btnStart->setEnabled(start);
    if (m_btnStop)
        m_btnStop->setEnabled(stop);
}

void CaptureController::StartPreview()
{
    // Every return to preview resets the state to 0 and unfreezes the picture.
    m_activity = 0;
    CaptureBackend* b = backend();
    if (!b)
        return;
    if (m_video)
        m_video->setBackend(b);
    QString error;
    // startPreview() is called only when the backend is not already running.
    const bool ok = b->isRunning() || b->startPreview(&error);
    m_frozen = false;
    if (m_btnOpenVideo)
        m_btnOpenVideo->setText(QStringLiteral("冻结"));
    ApplyColourFilter();
    if (ok) {
        // In other-patient mode the clip button stays off; if the preview failed, the buttons are
        // left as they were.
        setCaptureButtons(true, !m_otherMode, true);
        emit captureControlsEnabled(true);
    }
}

void CaptureController::StopCaptureGraph()
{
    if (CaptureBackend* b = backend())
        b->stopPreview();
    emit captureControlsEnabled(false);
}

void CaptureController::ApplyColourFilter()
{
    // The filter belongs to the live picture of graph mode only.
    if (m_video)
        m_video->setColourFilter(m_graph && m_s.config.specialEnable(), m_s.config.specialColor());
}

void CaptureController::btnOpenVideoClick()
{
    // Freezing exists only in graph mode and only during live preview.
    if (!m_graph || m_activity != 0)
        return;
    m_frozen = !m_frozen;
    m_graph->setFrozen(m_frozen);
    if (m_btnOpenVideo)
        m_btnOpenVideo->setText(m_frozen ? QStringLiteral("解冻") : QStringLiteral("冻结"));
    // While frozen, every button is off; the clip button also stays off in other-patient mode.
    setCaptureButtons(!m_frozen, !m_frozen && !m_otherMode, !m_frozen);
}

void CaptureController::setPlaying(bool playing)
{
    // While a clip is recorded, play changes are ignored; otherwise the state is 2 while playing
    // and 0 after.
    if (m_activity == 1)
        return;
    m_activity = playing ? 2 : 0;
    // The still button and the foot switch rest while a clip plays.
    setCaptureButtons(!playing, !playing && !m_otherMode, !playing);
}

void CaptureController::setOtherPatientMode(bool on, std::function<int()> bufferedCount)
{
    m_otherMode = on;
    m_bufferedCount = std::move(bufferedCount);
    // The clip button is on only outside other-patient mode, in live preview, unfrozen and with a
    // running backend.
    if (m_btnStart)
        m_btnStart->setEnabled(!on && m_activity == 0 && !m_frozen && backend() &&
                               backend()->isRunning());
}

QString CaptureController::CaptureForOtherPatient()
{
    if (!m_other || !backend())
        return {};
    const CaptureStudy study = m_currentStudy ? m_currentStudy() : CaptureStudy{};
    const int count = m_bufferedCount ? m_bufferedCount() : 0;
    // Compat mode returns an empty path at once; the file arrives later through bufferedCaptured
    // from frameGrabbed.
    if (m_compat) {
        if (m_pending || m_pendingOther)
            return {}; // one frame at a time
        m_pendingOther = std::pair{study.CurrentUserKey, count};
        playSound();
        m_compat->requestFrame();
        return {};
    }
    const QString path =
        m_other->CaptureForOtherPatient(study.CurrentUserKey, count, m_graph->currentFrame());
    // In graph mode the sound plays only after a file was saved; in compat mode it plays when the
    // frame is requested.
    if (!path.isEmpty())
        playSound();
    return path;
}

void CaptureController::btnImageClick()
{
    if (m_activity != 0)
        return;
    if (!m_otherMode) {
        ActionSnapshotExecute();
        return;
    }
    const QString path = CaptureForOtherPatient();
    // In compat mode the path here is empty, so this emits nothing and the signal comes from
    // frameGrabbed.
    if (!path.isEmpty() && QFileInfo::exists(path))
        emit bufferedCaptured(path);
}

void CaptureController::ActionSnapshotExecute()
{
    if (!m_still || !backend() || m_activity != 0)
        return;
    const CaptureStudy study = m_currentStudy ? m_currentStudy() : CaptureStudy{};
    if (m_compat) {
        if (m_pending || m_pendingOther)
            return; // one frame at a time
        // prepare() returns nothing when the capture cannot go ahead, and then no frame is
        // requested.
        m_pending = m_still->prepare(study, StillCapture::FileKind::Bitmap);
        if (!m_pending)
            return;
        playSound();
        m_compat->requestFrame();
        return;
    }
    const QString path = m_still->take(study, m_graph->currentFrame());
    // An empty path means nothing was saved, so there is no sound and no signal.
    if (path.isEmpty())
        return;
    playSound();
    emit imageCaptured(path);
}

void CaptureController::finishStill(const QString& path)
{
    if (!path.isEmpty())
        emit imageCaptured(path);
}

void CaptureController::playSound()
{
    // The sound plays only with audio enabled and an audio device on the backend.
    if (m_s.config.useAudio() && backend() && backend()->hasAudioDevice())
        m_sound->play(m_s.ws.file(QStringLiteral("AUDIO/Notify.wav")));
}

void CaptureController::ShowSetup()
{
    // The setup dialog is refused while a clip is being recorded.
    if (m_activity == 1)
        return;
    TFormSetup dialog(*this, m_host ? m_host->window() : nullptr);
    dialog.exec();
}

bool CaptureController::startBackendRecording(const QString& path, QString* error)
{
    if (m_graph) {
        CaptureGraph::ClipOptions o;
        o.path = path;
        o.encoder = ClipCapture::encoderFor(m_s.config);
        // Sound is recorded only when audio is enabled and the graph has an audio device.
        o.withAudio = m_s.config.useAudio() && m_graph->hasAudioDevice();
        return m_graph->startRecording(o, error);
    }
    if (m_compat)
        return m_compat->startRecording(path, error);
    return false;
}

bool CaptureController::stopBackendRecording(QString* error)
{
    if (m_graph)
        return m_graph->stopRecording(error);
    if (m_compat)
        return m_compat->stopRecording(error);
    return false;
}

void CaptureController::ActionCaptureExecute()
{
    // A clip needs live preview, an unfrozen picture and normal mode.
    if (!m_clip || !backend() || m_activity != 0 || m_frozen || m_otherMode)
        return;
    const CaptureStudy study = m_currentStudy ? m_currentStudy() : CaptureStudy{};
    // ClipCapture gets the start and stop steps as callbacks, so it works with either backend.
    const QString path = m_clip->start(
        study, [this](const QString& p, QString* e) { return startBackendRecording(p, e); },
        [this](QString* e) { return stopBackendRecording(e); });
    // An empty path means the clip did not start, and the state stays unchanged.
    if (path.isEmpty())
        return;
    m_activity = 1;
    setCaptureButtons(false, false, true);
    emit recordingChanged(true);
    // The length comes from m_clipLength when set, otherwise from the configuration, and is never
    // below 0; a length of 0 stops the clip at the first tick.
    m_length = qMax(0, m_clipLength ? m_clipLength() : m_s.config.recordLength());
    m_elapsed = 0;
    if (m_progressBar) {
        m_progressBar->setMaximum(m_length);
        m_progressBar->setValue(0);
    }
    m_timer.start();
}

void CaptureController::TimerTimer()
{
    // A tick that arrives after the clip ended only stops the timer.
    if (m_activity != 1) {
        m_timer.stop();
        return;
    }
    ++m_elapsed;
    showClipProgress();
    emit clipProgress(m_elapsed, m_length);
    // With a length of 10, the tenth tick, about ten seconds in, stops the clip.
    if (m_elapsed >= m_length)
        ActionStopCaptureExecute();
}

void CaptureController::showClipProgress()
{
    if (m_progressBar)
        m_progressBar->setValue(qMin(m_elapsed, m_progressBar->maximum()));
    if (m_labelTime)
        m_labelTime->setText(
            m_elapsed > 0 ? QTime(0, 0).addSecs(m_elapsed).toString(QStringLiteral("H:mm:ss"))
                          : QString());
}

void CaptureController::ActionStopCaptureExecute()
{
    if (m_activity != 1 || !m_clip)
        return;
    m_timer.stop();
    m_elapsed = 0;
    showClipProgress();
    if (m_btnStop)
        m_btnStop->setEnabled(false);
    // The recording is stopped first, then StartPreview() sets the state back to 0; imageCaptured
    // is emitted only when the clip left a file.
    const QString path = m_clip->stop([this](QString* e) { return stopBackendRecording(e); });
    StartPreview();
    emit recordingChanged(false);
    if (!path.isEmpty())
        emit imageCaptured(path);
}
