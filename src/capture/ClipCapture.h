#pragma once

#include "capture/StillCapture.h"

#include <QDateTime>
#include <QString>

#include <functional>

class Configer;
class ImageStore;
class Prompter;
class UploadQueue;

// A clip of the current study: the images row (format "AVI"), the file in the store, the
// recording itself (done by the back end through the two functions given) and the copy on
// the image server.
//
// Row and name follow the still's rules: "I" + user key + the seven-digit capture number,
// the name claimed with an exclusive create and the row renamed when another workstation
// took it first. A clip that cannot be started or does not end in a usable file takes its
// row and its partial file away again, so the strip never shows a clip that is not there.
class ClipCapture
{
public:
    using Clock = std::function<QDateTime()>;
    // Starts recording into the given file; false with a reason.
    using Start = std::function<bool(const QString& path, QString* error)>;
    // Ends the recording; false with a reason when the file is not a usable clip.
    using Stop = std::function<bool(QString* error)>;

    ClipCapture(const ImageStore& store, Prompter& prompter, Clock serverNow,
                UploadQueue* uploads = nullptr);

    // Row, name and recording; the full path, or an empty text after telling the user why.
    QString start(const CaptureStudy& study, const Start& record, const Stop& abandon);
    // Ends the clip; the full path of the finished file, or an empty text (user told, row
    // and file removed).
    QString stop(const Stop& finish);

    bool isRecording() const { return m_recording; }
    // Kept until the next clip.
    const QString& RecordingPath() const { return m_path; }
    const QString& RecordingRelativePath() const { return m_relative; }

    // The encoder a clip is compressed with: none with Setup/usecompress clear, else the
    // configured compressor, or the Motion-JPEG preset when no installed encoder matches.
    static QString encoderFor(const Configer& config);

private:
    void discard(const QString& why);

    const ImageStore& m_store;
    Prompter& m_prompter;
    Clock m_serverNow;
    UploadQueue* m_uploads;
    bool m_recording = false;
    qint64 m_imageKey = 0;
    QString m_path;
    QString m_relative;
};
