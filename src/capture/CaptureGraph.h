#pragma once

#include "capture/CaptureBackend.h"
#include "capture/CaptureDevices.h"

#include <QSize>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

typedef struct _GstElement GstElement;

// Graph mode: a GStreamer pipeline built by the program itself.
//
//   source (v4l2src / device element / videotestsrc + videobalance)
//     ! capsfilter (capture format and size) ! videoconvert ! BGRx ! appsink
//
// and, while a clip is recorded, a second pipeline fed with the same frames:
//
//   appsrc ! queue ! videoconvert ! [encoder] ! avimux ! filesink   (+ audio source)
//
// The appsink keeps one buffer and drops older ones, so a slow window never holds the
// device back. The clip has a pipeline of its own and its appsrc drops frames when full:
// neither a slow disk nor a failing encoder can stall or stop the live picture. The devices,
// their inputs and picture controls are CaptureDevices'; the encoders EncoderCatalogue's.
class CaptureGraph : public CaptureBackend
{
    Q_OBJECT
public:
    // Enumerates the devices once; the test sources are listed last when asked for.
    explicit CaptureGraph(bool withTestSources, QObject* parent = nullptr);
    ~CaptureGraph() override;

    QStringList VideoDeviceNames() const override { return m_devices.videoNames(); }
    QStringList AudioDeviceNames() const override { return m_devices.audioNames(); }
    QStringList VideoInputNames() const override { return m_devices.videoInputs(); }
    QStringList AudioInputNames() const override { return m_devices.audioInputs(); }
    QString CurrentVideoDevice() const override { return m_devices.currentVideo(); }
    QString CurrentVideoInput() const override { return m_devices.currentVideoInput(); }
    QString CurrentAudioDevice() const override { return m_devices.currentAudio(); }
    QString CurrentAudioInput() const override { return m_devices.currentAudioInput(); }
    QString CurrentStandard() const override { return m_devices.standard(); }
    int VideoDeviceIndex() const override
    {
        return int(m_devices.videoNames().indexOf(m_devices.currentVideo()));
    }

    // A new device rebuilds the pipeline (stopped) and reads its inputs.
    void SelectVideoDevice(const QString& name);
    void SelectVideoDeviceAt(int index) override;
    void SelectVideoInput(const QString& name) override { m_devices.selectVideoInput(name); }
    void SelectAudioDevice(const QString& name) override { m_devices.selectAudio(name); }
    void SelectAudioInput(const QString& name) override { m_devices.selectAudioInput(name); }
    bool CanSetVideoStandard() const override { return true; }
    void SetVideoStandard(const QString& name) override { m_devices.setStandard(name); }
    void SetStreamFormat(bool capturePin, const QString& colour, const QString& sizeText) override;
    std::pair<QString, QString> GetStreamFormat(bool capturePin) const override;
    // The size goes with the stream format here.
    QStringList FrameSizeNames() const override { return {}; }
    int FrameSizeIndex() const override { return -1; }
    void SelectFrameSize(int) override {}
    Range GetProcAmpRange(ProcAmp property) const override
    {
        return m_devices.procAmpRange(property);
    }
    void SetProcAmp(ProcAmp property, int value) { m_devices.setProcAmp(property, value); }

    bool hasVideoDevice() const override { return !m_devices.videoNames().isEmpty(); }
    bool hasAudioDevice() const override { return !m_devices.audioNames().isEmpty(); }
    bool startPreview(QString* error) override;
    void stopPreview() override;
    bool isRunning() const override { return m_running; }
    void setFrozen(bool frozen) override;
    QImage currentFrame() const override;
    void setProcAmp(ProcAmp property, int value) override { SetProcAmp(property, value); }

    struct ClipOptions
    {
        QString path;
        QString encoder; // element factory; empty writes the frames uncompressed
        bool withAudio = false;
    };
    // Hangs a recording branch on the running pipeline; false with a reason (the file is
    // then left as it was).
    bool startRecording(const ClipOptions& options, QString* error);
    // Ends the clip and closes the file; false with a reason when the file is not a usable
    // clip (write error, no frame recorded, the muxer never finished).
    bool stopRecording(QString* error, int timeoutMs = 10000);
    bool isRecording() const { return m_record != nullptr; }
    quint64 framesRecorded() const { return m_recorded.load(); }

    // Whether a finished clip file opens and holds video a player can show; the reason when
    // not.
    static bool isPlayableClip(const QString& path, QString* error);

    // Waits for a frame newer than the one current at the call (for the command line and
    // measurements); a null image when none came in time.
    QImage waitForNextFrame(int timeoutMs) const;
    quint64 framesProduced() const { return m_produced.load(); }
    quint64 framesDelivered() const { return m_delivered.load(); }

    // The running source element; null without a pipeline.
    GstElement* sourceElement() const { return m_source; }

    // Called from the streaming thread.
    void acceptSample(void* sample);
    // Called from the streaming thread for every captured frame.
    void feedRecording(void* buffer);

signals:
    // The running pipeline failed (the device was unplugged, its driver gave up).
    void deviceLost(const QString& reason);

private:
    void watchBus();
    void buildPipeline();
    void destroyPipeline();
    void applyCaps();
    void dropRecording();

    CaptureDevices m_devices;
    QString m_captureColour = QStringLiteral("YUY2");
    QSize m_captureSize{720, 576};
    QString m_previewColour = QStringLiteral("YUY2");
    QSize m_previewSize{720, 576};

    GstElement* m_pipeline = nullptr;
    GstElement* m_source = nullptr;
    GstElement* m_balance = nullptr;
    GstElement* m_caps = nullptr;
    bool m_running = false;
    QTimer* m_busWatch = nullptr;

    GstElement* m_record = nullptr; // the clip's pipeline while recording
    GstElement* m_recordAudio = nullptr;
    std::mutex m_recordMutex; // guards m_recordSrc against the streaming thread
    GstElement* m_recordSrc = nullptr;
    std::atomic<quint64> m_recorded{0};

    mutable std::mutex m_frameMutex;
    mutable std::condition_variable m_frameArrived;
    QImage m_frame;
    quint64 m_frameNumber = 0;
    std::atomic<bool> m_notifyPending{false};
    std::atomic<quint64> m_produced{0};
    std::atomic<quint64> m_delivered{0};
};
