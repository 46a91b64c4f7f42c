#pragma once

#include "capture/FrameSource.h"

#include <QMutex>
#include <QTimer>

typedef struct _GstElement GstElement;

// Plays one clip file into the video panel: a playbin of its own whose video ends in an
// appsink, so the clip is drawn by the same widget as the live picture. Sound is left out:
// the workstation reviews pictures.
//
// The end of the clip pauses on its last frame (atEnd), so the position stays at the
// duration instead of the pipeline idling at end of stream.
class ClipPlayer : public FrameSource
{
    Q_OBJECT
public:
    explicit ClipPlayer(QObject* parent = nullptr);
    ~ClipPlayer() override;

    // Opens and starts the clip; false with the reason when it cannot be played.
    bool open(const QString& path, QString* error);
    // Stops and frees the pipeline ("clears the graph").
    void stop();
    void play();
    void pause();
    bool isOpen() const { return m_pipeline != nullptr; }
    bool isPlaying() const { return m_playing; }
    bool atEnd() const { return m_atEnd; }
    const QString& path() const { return m_path; }

    qint64 positionMs() const;
    qint64 durationMs() const;
    void seekMs(qint64 ms);

    QImage currentFrame() const override;
    quint64 framesShown() const;

    // Called from the streaming thread.
    void acceptSample(void* sample);

signals:
    // The clip reached its end and holds its last frame.
    void finished();
    // The pipeline failed while playing.
    void errorOccurred(const QString& text);

private:
    void pollBus();

    GstElement* m_pipeline = nullptr;
    QString m_path;
    bool m_playing = false;
    bool m_atEnd = false;
    qint64 m_duration = -1;
    QTimer m_busTimer;
    mutable QMutex m_frameMutex;
    QImage m_frame;
    quint64 m_frames = 0;
    QAtomicInt m_notifyPending = 0;
};
