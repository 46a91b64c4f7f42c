#pragma once

#include "capture/FrameSource.h"

#include <QString>

// The picture controls, numbered as the settings and the setup dialog number them.
enum class ProcAmp
{
    Brightness = 0,
    Contrast = 1,
    Hue = 2,
    Saturation = 3
};

// What the capture controller needs of either back end (graph mode or compatibility mode).
class CaptureBackend : public FrameSource
{
    Q_OBJECT
public:
    using FrameSource::FrameSource;

    virtual bool hasVideoDevice() const = 0;
    virtual bool hasAudioDevice() const = 0;
    // (Re)starts the live picture; false with a reason when the device cannot run.
    virtual bool startPreview(QString* error) = 0;
    virtual void stopPreview() = 0;
    virtual bool isRunning() const = 0;
    // Freeze: holds the picture (pipeline paused) or lets it run again.
    virtual void setFrozen(bool frozen) = 0;
    virtual void setProcAmp(ProcAmp property, int value) = 0;
};
