#pragma once

#include <QImage>
#include <QObject>

// Whatever the video panel shows: the live picture of a capture back end or a clip being
// played back.
class FrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The newest full frame (not scaled to any window); null before the first one.
    virtual QImage currentFrame() const = 0;

signals:
    // A new frame is available through currentFrame(); never queued more than once.
    void frameReady();
};
