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

    QStringList VideoDeviceNames() const override;
    QString CurrentVideoDevice() const override { return VideoDeviceNames().value(m_device); }
    int VideoDeviceIndex() const override { return m_device; }
    void SelectVideoDeviceAt(int index) override;
    QStringList AudioDeviceNames() const override;
    // The recorder takes the system's sound input; nothing here chooses one.
    QString CurrentAudioDevice() const override { return {}; }
    void SelectAudioDevice(const QString&) override {}
    // Qt Multimedia switches no inputs and no analog standard.
    QStringList VideoInputNames() const override { return {}; }
    QString CurrentVideoInput() const override { return {}; }
    void SelectVideoInput(const QString&) override {}
    QStringList AudioInputNames() const override { return {}; }
    QString CurrentAudioInput() const override { return {}; }
    void SelectAudioInput(const QString&) override {}
    bool CanSetVideoStandard() const override { return false; }
    QString CurrentStandard() const override { return m_standard; }
    void SetVideoStandard(const QString& name) override { m_standard = name; }
    // The frame size is one of the device's own ("W x H"); the colour format is its choice.
    QStringList FrameSizeNames() const override;
    int FrameSizeIndex() const override { return m_size; }
    void SelectFrameSize(int index) override;
    std::pair<QString, QString> GetStreamFormat(bool capturePin) const override;
    void SetStreamFormat(bool capturePin, const QString& colour, const QString& sizeText) override;

    bool hasVideoDevice() const override;
    bool hasAudioDevice() const override;
    bool startPreview(QString* error) override;
    void stopPreview() override;
    bool isRunning() const override;
    void setFrozen(bool frozen) override { m_frozen = frozen; }
    QImage currentFrame() const override { return m_frame; }
    void setProcAmp(ProcAmp property, int value) override;
    Range GetProcAmpRange(ProcAmp property) const override;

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
    QString m_standard = QStringLiteral("PAL");
};
