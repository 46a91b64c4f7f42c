#pragma once

#include "capture/CaptureBackend.h"

#include <QSize>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstDevice GstDevice;
typedef struct _GstPad GstPad;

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
// neither a slow disk nor a failing encoder can stall or stop the live picture. Inputs and norms of
// a capture card go through V4L2 (GStreamer 1.x has no public tuner interface); picture controls go
// through GstColorBalance.
class CaptureGraph : public CaptureBackend
{
    Q_OBJECT
public:
    struct Range
    {
        int minimum = 0;
        int maximum = 0;
        int step = 1;
        int defaultValue = 0;
        bool valid = false;
    };

    static QString testVideoName() { return QStringLiteral("测试信号源"); }
    static QString testAudioName() { return QStringLiteral("测试音频源"); }

    // Enumerates the devices once; the test sources are listed last when asked for.
    explicit CaptureGraph(bool withTestSources, QObject* parent = nullptr);
    ~CaptureGraph() override;

    const QStringList& VideoDeviceNames() const { return m_videoNames; }
    const QStringList& AudioDeviceNames() const { return m_audioNames; }
    const QStringList& VideoInputNames() const { return m_videoInputs; }
    const QStringList& AudioInputNames() const { return m_audioInputs; }
    const QString& CurrentVideoDevice() const { return m_currentVideo; }
    const QString& CurrentVideoInput() const { return m_currentVideoInput; }
    const QString& CurrentAudioDevice() const { return m_currentAudio; }
    const QString& CurrentAudioInput() const { return m_currentAudioInput; }
    const QString& CurrentStandard() const { return m_standard; }

    void SelectVideoDevice(const QString& name);
    void SelectVideoInput(const QString& name);
    void SelectAudioDevice(const QString& name);
    void SelectAudioInput(const QString& name);
    void SetVideoStandard(const QString& name);
    void SetStreamFormat(bool capturePin, const QString& colour, const QString& sizeText);
    std::pair<QString, QString> GetStreamFormat(bool capturePin) const;
    Range GetProcAmpRange(ProcAmp property) const;
    void SetProcAmp(ProcAmp property, int value);

    // Long names of the installed video encoders whose output an AVI file holds, and
    // MotionJpeg.
    static QStringList compressorNames();
    static inline const QString MotionJpeg = QStringLiteral("Motion JPEG");
    // The name a user reads: "DV（PAL 25 Mbit/s）", "Motion JPEG", "H.264" …; the stored
    // name where the encoder is not one of the known ones.
    static QString compressorLabel(const QString& compressorName);
    // About how many megabytes a minute of clip takes with the compressor; -1 unknown.
    static int megabytesPerMinute(const QString& compressorName);
    // The encoder factory for a stored compressor name: "DV Video Encoder" is the DV
    // encoder when installed, else the Motion-JPEG encoder; empty when none matches.
    static QString encoderFactory(const QString& compressorName);
    // Position of the name among compressorNames(); -1 when none matched.
    static int compressorIndex(const QString& compressorName);

    bool hasVideoDevice() const override { return !m_videoNames.isEmpty(); }
    bool hasAudioDevice() const override { return !m_audioNames.isEmpty(); }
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

    // Called from the streaming thread.
    void acceptSample(void* sample);

signals:
    // The running pipeline failed (the device was unplugged, its driver gave up).
    void deviceLost(const QString& reason);

private:
    void watchBus();
    struct Source
    {
        QString name;
        GstDevice* device = nullptr; // null for the test source
    };
    void buildPipeline();
    void destroyPipeline();
    void applyCaps();
    void dropRecording();
    GstElement* makeAudioSource() const;

public:
    // Called from the streaming thread for every captured frame.
    void feedRecording(void* buffer);
    QString devicePath() const;
    GstElement* balanceElement() const;

    std::vector<Source> m_videoSources;
    std::vector<Source> m_audioSources;
    QStringList m_videoNames, m_audioNames, m_videoInputs, m_audioInputs;
    QString m_currentVideo, m_currentVideoInput, m_currentAudio, m_currentAudioInput;
    QString m_standard = QStringLiteral("PAL");
    QString m_captureColour = QStringLiteral("YUY2");
    QSize m_captureSize{720, 576};
    QString m_previewColour = QStringLiteral("YUY2");
    QSize m_previewSize{720, 576};
    int m_defaults[4] = {0, 0, 0, 0};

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
