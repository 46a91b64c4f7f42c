#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// The short notification sound after a capture. Playing never waits for the sound; a missing
// file or a machine without sound output is silent.
class CaptureSound
{
public:
    CaptureSound() = default;
    ~CaptureSound();
    CaptureSound(const CaptureSound&) = delete;
    CaptureSound& operator=(const CaptureSound&) = delete;

    void play(const QString& wavPath);

private:
    GstElement* m_player = nullptr;
};
