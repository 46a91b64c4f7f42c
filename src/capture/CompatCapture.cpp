/*
 * A capture back end built on one Qt Multimedia session. The session, image capture, recorder and
 * video sink are created once and wired together in the constructor. The camera is built later by
 * rebuildCamera() from the stored device index and frame-size index. Each sink frame is kept in
 * m_frame and announced with frameReady unless frozen; requestFrame() uses the image capture or
 * falls back to that kept frame. startRecording() writes a Motion JPEG AVI, and stopRecording()
 * waits in a nested event loop for the recorder to close the file. Picture controls and the video
 * standard are stored only.
 */
#include "capture/CompatCapture.h"

#include "capture/StreamFormat.h"

#include <QAudioDevice>
#include <QCamera>
#include <QCameraDevice>
#include <QEventLoop>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

// The session only refers to these objects; the unique_ptrs own them. No camera exists until a
// preview or a selection builds one.
CompatCapture::CompatCapture(QObject* parent)
    : CaptureBackend(parent), m_session(std::make_unique<QMediaCaptureSession>()),
      m_imageCapture(std::make_unique<QImageCapture>()),
      m_recorder(std::make_unique<QMediaRecorder>()), m_sink(std::make_unique<QVideoSink>())
{
    m_session->setImageCapture(m_imageCapture.get());
    m_session->setRecorder(m_recorder.get());
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, &CompatCapture::onFrame);
    connect(m_imageCapture.get(), &QImageCapture::imageCaptured, this,
            [this](int, const QImage& image) { emit frameGrabbed(image); });
    connect(m_imageCapture.get(), &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString& text) { emit grabFailed(text); });
}

CompatCapture::~CompatCapture() = default;

// The list order matches the index that SelectVideoDeviceAt() stores.
QStringList CompatCapture::VideoDeviceNames() const
{
    QStringList names;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        names << d.description();
    return names;
}

QStringList CompatCapture::AudioDeviceNames() const
{
    QStringList names;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        names << d.description();
    return names;
}

// Formats that differ only in pixel format share a resolution, so each size appears once. m_size
// indexes this deduplicated list. An out-of-range device gives an empty list.
QStringList CompatCapture::FrameSizeNames() const
{
    QStringList sizes;
    const auto devices = QMediaDevices::videoInputs();
    if (m_device < 0 || m_device >= devices.size())
        return sizes;
    for (const QCameraFormat& f : devices.at(m_device).videoFormats()) {
        const QString s = StreamFormat::sizeText(f.resolution());
        if (!sizes.contains(s))
            sizes << s;
    }
    return sizes;
}

// With no camera built yet, the index takes effect at the next startPreview().
void CompatCapture::SelectVideoDeviceAt(int index)
{
    m_device = index;
    if (m_camera)
        rebuildCamera();
}

void CompatCapture::SelectFrameSize(int index)
{
    m_size = index;
    if (m_camera)
        rebuildCamera();
}

bool CompatCapture::hasVideoDevice() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

bool CompatCapture::hasAudioDevice() const
{
    return !QMediaDevices::audioInputs().isEmpty();
}

void CompatCapture::rebuildCamera()
{
    const auto devices = QMediaDevices::videoInputs();
    const bool running = m_camera && m_camera->isActive();
    // The camera is detached from the session before it is destroyed. An out-of-range device
    // leaves no camera, which startPreview() reports.
    m_session->setCamera(nullptr);
    m_camera.reset();
    if (m_device < 0 || m_device >= devices.size())
        return;
    const QCameraDevice device = devices.at(m_device);
    m_camera = std::make_unique<QCamera>(device);
    const QStringList sizes = FrameSizeNames();
    // With m_size out of range, the camera keeps its default format. Otherwise the first device
    // format with the chosen resolution is used.
    if (m_size >= 0 && m_size < sizes.size()) {
        const QSize want = StreamFormat::parseSize(sizes.at(m_size));
        for (const QCameraFormat& f : device.videoFormats())
            if (f.resolution() == want) {
                m_camera->setCameraFormat(f);
                break;
            }
    }
    m_session->setCamera(m_camera.get());
    // A camera that was running before the rebuild is restarted, so changing the device or size
    // does not stop the preview.
    if (running)
        m_camera->start();
}

bool CompatCapture::startPreview(QString* error)
{
    if (!hasVideoDevice()) {
        if (error)
            *error = QStringLiteral("没有视频设备");
        return false;
    }
    if (!m_camera)
        rebuildCamera();
    if (!m_camera) {
        if (error)
            *error = QStringLiteral("视频设备序号无效");
        return false;
    }
    m_camera->start();
    // Only an error reported right after start() is caught here; a later one is not returned by
    // this call.
    if (m_camera->error() != QCamera::NoError) {
        if (error)
            *error = m_camera->errorString();
        return false;
    }
    return true;
}

void CompatCapture::stopPreview()
{
    // The recorder is stopped before the camera, so an open recording is asked to end while frames
    // still arrive.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        m_recorder->stop();
    if (m_camera)
        m_camera->stop();
}

bool CompatCapture::isRunning() const
{
    return m_camera && m_camera->isActive();
}

void CompatCapture::setProcAmp(ProcAmp property, int value)
{
    // Qt Multimedia offers no picture controls for cameras; the value is kept for the
    // settings page only.
    m_procAmp[int(property)] = value;
}

CaptureBackend::Range CompatCapture::GetProcAmpRange(ProcAmp property) const
{
    // Qt Multimedia has no picture controls: the ranges the settings offer in this mode, the
    // values only kept.
    static const int limits[4] = {128, 128, 180, 64};
    // The property's index picks its limit, and the range is symmetric: a limit of 128 gives -128
    // to 128.
    Range r;
    r.minimum = -limits[int(property)];
    r.maximum = limits[int(property)];
    r.valid = true;
    return r;
}

std::pair<QString, QString> CompatCapture::GetStreamFormat(bool) const
{
    // The colour part is always empty. value() gives an empty size when m_size is outside the
    // list.
    return {QString(), FrameSizeNames().value(m_size)};
}

void CompatCapture::SetStreamFormat(bool capturePin, const QString&, const QString& sizeText)
{
    // Only a capture-pin call changes the size; a size text not in the list is ignored.
    const qsizetype i = FrameSizeNames().indexOf(sizeText);
    if (capturePin && i >= 0)
        SelectFrameSize(int(i));
}

void CompatCapture::onFrame(const QVideoFrame& frame)
{
    // While frozen, m_frame keeps the last frame from before freezing.
    if (m_frozen)
        return;
    m_frame = frame.toImage();
    emit frameReady();
}

void CompatCapture::requestFrame()
{
    // When the image capture is not ready, the last preview frame is sent instead. grabFailed
    // follows only when no frame has arrived yet.
    if (m_imageCapture->isReadyForCapture()) {
        m_imageCapture->capture();
    } else if (!m_frame.isNull()) {
        emit frameGrabbed(m_frame);
    } else {
        emit grabFailed(QStringLiteral("没有图像"));
    }
}

bool CompatCapture::startRecording(const QString& path, QString* error)
{
    if (!m_camera || !m_camera->isActive()) {
        if (error)
            *error = QStringLiteral("视频未运行");
        return false;
    }
    // The format is fixed at a Motion JPEG AVI, whatever compressor the settings name.
    QMediaFormat format(QMediaFormat::AVI);
    format.setVideoCodec(QMediaFormat::VideoCodec::MotionJPEG);
    m_recorder->setMediaFormat(format);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    m_recorder->record();
    // Only an error set during record() is caught; a failure reported later shows up in
    // stopRecording().
    if (m_recorder->error() != QMediaRecorder::NoError) {
        if (error)
            *error = m_recorder->errorString();
        return false;
    }
    return true;
}

bool CompatCapture::stopRecording(QString* error, int timeoutMs)
{
    // The loop runs only if the recorder is still not stopped after stop(), since stop() may
    // finish at once. It quits on StoppedState or after timeoutMs.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, &loop,
                [&loop](QMediaRecorder::RecorderState s) {
                    if (s == QMediaRecorder::StoppedState)
                        loop.quit();
                });
        m_recorder->stop();
        if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
            loop.exec();
    }
    QString why;
    // A recorder still running after the wait counts as a file that was never finished. Otherwise
    // any recorder error becomes the reason.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        why = QStringLiteral("录像文件未能完成");
    else if (m_recorder->error() != QMediaRecorder::NoError)
        why = m_recorder->errorString();
    if (error)
        *error = why;
    return why.isEmpty();
}
