#pragma once

#include "capture/CaptureBackend.h"

#include <QString>
#include <QStringList>

#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstDevice GstDevice;

// The capture devices of graph mode: video and sound sources found once, the inputs of the
// chosen capture card and its video standard (through V4L2: GStreamer 1.x has no public tuner
// interface), and the picture controls of the running source (through GstColorBalance).
class CaptureDevices
{
public:
    static QString testVideoName() { return QStringLiteral("测试信号源"); }
    static QString testAudioName() { return QStringLiteral("测试音频源"); }

    // Enumerates the devices once; the test sources are listed last when asked for.
    explicit CaptureDevices(bool withTestSources);
    ~CaptureDevices();
    CaptureDevices(const CaptureDevices&) = delete;
    CaptureDevices& operator=(const CaptureDevices&) = delete;

    const QStringList& videoNames() const { return m_videoNames; }
    const QStringList& audioNames() const { return m_audioNames; }
    const QStringList& videoInputs() const { return m_videoInputs; }
    const QStringList& audioInputs() const { return m_audioInputs; }
    const QString& currentVideo() const { return m_currentVideo; }
    const QString& currentVideoInput() const { return m_currentVideoInput; }
    const QString& currentAudio() const { return m_currentAudio; }
    const QString& currentAudioInput() const { return m_currentAudioInput; }
    const QString& standard() const { return m_standard; }

    // False, and nothing changed, when the name is the current one or no device's.
    bool selectVideo(const QString& name);
    // Reads the inputs of the current video device (none for a device without V4L2 inputs).
    void listVideoInputs();
    void selectVideoInput(const QString& name);
    void selectAudio(const QString& name);
    void selectAudioInput(const QString& name) { m_currentAudioInput = name; }
    // Kept for the next source; the running one switches at once where it can.
    void setStandard(const QString& name);

    // A new element for the current video device; null when none is chosen. The test signal
    // has no picture controls of its own (isTestSignal).
    GstElement* makeVideoSource() const;
    bool isTestSignal() const;
    GstElement* makeAudioSource() const;

    // The running source (and the videobalance standing in for its controls, or null). Its
    // controls' values at the time are the device defaults.
    void attach(GstElement* source, GstElement* balance);
    void detach() { m_source = m_balance = nullptr; }
    CaptureBackend::Range procAmpRange(ProcAmp property) const;
    void setProcAmp(ProcAmp property, int value);

private:
    struct Source
    {
        QString name;
        GstDevice* device = nullptr; // null for the test source
    };
    const Source* currentVideoSource() const;
    QString devicePath() const;
    GstElement* balanceElement() const { return m_balance ? m_balance : m_source; }

    std::vector<Source> m_videoSources;
    std::vector<Source> m_audioSources;
    QStringList m_videoNames, m_audioNames, m_videoInputs, m_audioInputs;
    QString m_currentVideo, m_currentVideoInput, m_currentAudio, m_currentAudioInput;
    QString m_standard = QStringLiteral("PAL");
    int m_defaults[4] = {0, 0, 0, 0};
    GstElement* m_source = nullptr;  // owned by the pipeline
    GstElement* m_balance = nullptr; // owned by the pipeline
};
