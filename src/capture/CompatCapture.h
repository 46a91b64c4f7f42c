#pragma once

#include "capture/CaptureBackend.h"

#include <QStringList>

#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;
class QVideoFrame;
class QVideoSink;

// Compatibility mode: one Qt Multimedia capture session does devices, preview, frame
// capture and recording. Devices and frame sizes are chosen by index, as stored.
class CompatCapture : public CaptureBackend
{
    Q_OBJECT
public:
    explicit CompatCapture(QObject* parent = nullptr);
    ~CompatCapture() override;

    QStringList deviceNames() const;
    QStringList audioDeviceNames() const;
    // "W x H" of the current device's formats.
    QStringList sizeNames() const;
    // Analog standards and inputs this back end cannot switch; shown disabled.
    static QStringList standardNames() { return {QStringLiteral("PAL"), QStringLiteral("NTSC")}; }
    int deviceIndex() const { return m_device; }
    int sizeIndex() const { return m_size; }
    void setDeviceIndex(int index);
    void setSizeIndex(int index);

    bool hasVideoDevice() const override;
    bool hasAudioDevice() const override;
    bool startPreview(QString* error) override;
    void stopPreview() override;
    bool isRunning() const override;
    void setFrozen(bool frozen) override { m_frozen = frozen; }
    QImage currentFrame() const override { return m_frame; }
    void setProcAmp(ProcAmp property, int value) override;

    // Asks for the next frame; frameGrabbed (or grabFailed) follows.
    void requestFrame();
    // Records an AVI clip through the session's recorder; false with a reason.
    bool startRecording(const QString& path, QString* error);
    // Waits for the recorder to close the file; false with a reason when it failed.
    bool stopRecording(QString* error, int timeoutMs = 10000);

signals:
    void frameGrabbed(const QImage& frame);
    void grabFailed(const QString& error);

private:
    void onFrame(const QVideoFrame& frame);
    void rebuildCamera();

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_imageCapture;
    std::unique_ptr<QMediaRecorder> m_recorder;
    std::unique_ptr<QVideoSink> m_sink;
    QImage m_frame;
    int m_device = 0;
    int m_size = 0;
    bool m_frozen = false;
    int m_procAmp[4] = {0, 0, 0, 0};
};
