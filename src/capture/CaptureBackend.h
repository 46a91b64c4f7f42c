#pragma once

#include "capture/FrameSource.h"

#include <QString>
#include <QStringList>

#include <utility>

// The picture controls, numbered as the settings and the setup dialog number them.
enum class ProcAmp
{
    Brightness = 0,
    Contrast = 1,
    Hue = 2,
    Saturation = 3
};

// What the capture controller and the setup dialog need of either back end (graph mode or
// compatibility mode). A back end without some control answers with an empty list or an
// invalid range and ignores the setting.
class CaptureBackend : public FrameSource
{
    Q_OBJECT
public:
    // A picture control of the device: its limits and the device's own value.
    struct Range
    {
        int minimum = 0;
        int maximum = 0;
        int step = 1;
        int defaultValue = 0;
        bool valid = false;
    };

    using FrameSource::FrameSource;

    static QStringList StandardNames() { return {QStringLiteral("PAL"), QStringLiteral("NTSC")}; }

    virtual bool hasVideoDevice() const = 0;
    virtual bool hasAudioDevice() const = 0;
    // (Re)starts the live picture; false with a reason when the device cannot run.
    virtual bool startPreview(QString* error) = 0;
    virtual void stopPreview() = 0;
    virtual bool isRunning() const = 0;
    // Freeze: holds the picture (pipeline paused) or lets it run again.
    virtual void setFrozen(bool frozen) = 0;
    virtual void setProcAmp(ProcAmp property, int value) = 0;
    virtual Range GetProcAmpRange(ProcAmp property) const = 0;

    // Devices as listed when the back end was made; the video device is chosen by its place
    // in the list (names of two equal cameras are alike).
    virtual QStringList VideoDeviceNames() const = 0;
    virtual QString CurrentVideoDevice() const = 0;
    virtual int VideoDeviceIndex() const = 0; // -1: none
    virtual void SelectVideoDeviceAt(int index) = 0;
    virtual QStringList VideoInputNames() const = 0; // of the current video device
    virtual QString CurrentVideoInput() const = 0;
    virtual void SelectVideoInput(const QString& name) = 0;
    virtual QStringList AudioDeviceNames() const = 0;
    virtual QString CurrentAudioDevice() const = 0;
    virtual void SelectAudioDevice(const QString& name) = 0;
    virtual QStringList AudioInputNames() const = 0;
    virtual QString CurrentAudioInput() const = 0;
    virtual void SelectAudioInput(const QString& name) = 0;

    // The analog video standard, one of StandardNames().
    virtual bool CanSetVideoStandard() const = 0;
    virtual QString CurrentStandard() const = 0;
    virtual void SetVideoStandard(const QString& name) = 0;

    // Colour format and size ("YUY2", "720 x 576") of the captured stream (capturePin) or of
    // the preview.
    virtual std::pair<QString, QString> GetStreamFormat(bool capturePin) const = 0;
    virtual void SetStreamFormat(bool capturePin, const QString& colour,
                                 const QString& sizeText) = 0;
    // A back end that takes one of the device's own frame sizes lists them here and is set
    // by index; empty where the size goes with the stream format.
    virtual QStringList FrameSizeNames() const = 0;
    virtual int FrameSizeIndex() const = 0; // -1: none
    virtual void SelectFrameSize(int index) = 0;
};
