#pragma once

#include "capture/StillCapture.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class Configer;
class ImageStore;
class Prompter;
class StoreFile;
class UploadQueue;

// A clip of the current study: the recording itself (done by the back end through the two
// functions given), the file in the store, its images row (format "AVI") and the copy on the
// image server.
//
// The back end records into a temporary file in the study's folder; only a clip that ended
// in a usable file is synced, linked to its name ("I" + user key + the seven-digit capture
// number, the next free one when another workstation took it) and given its row, in one
// transaction. So the strip never shows a clip that is not there, and a kill while
// recording leaves only the temporary file, which start-up clean-up removes.
class ClipCapture
{
public:
    using Clock = std::function<QDateTime()>;
    // Starts recording into the given file; false with a reason.
    using Start = std::function<bool(const QString& path, QString* error)>;
    // Ends the recording; false with a reason when the file is not a usable clip.
    using Stop = std::function<bool(QString* error)>;

    // Whether a finished file is a clip a player can show; false with a reason.
    using Check = std::function<bool(const QString& path, QString* error)>;

    ClipCapture(const ImageStore& store, Prompter& prompter, Clock serverNow,
                UploadQueue* uploads = nullptr);
    ~ClipCapture();

    // A clip that fails the check never gets its row (the back end's own check).
    void setPlayableCheck(Check check) { m_playable = std::move(check); }

    // Name and recording; the path the clip is meant to get, or an empty text after
    // telling the user why. The back end is given the temporary file to record into.
    QString start(const CaptureStudy& study, const Start& record, const Stop& abandon);
    // Ends the clip; the full path of the finished file with its row, or an empty text
    // (user told, nothing left behind).
    QString stop(const Stop& finish);

    bool isRecording() const { return m_recording; }
    // Kept until the next clip; the final name once the clip is finished.
    const QString& RecordingPath() const { return m_path; }
    const QString& RecordingRelativePath() const { return m_relative; }

    // The encoder a clip is compressed with: none with Setup/usecompress clear, else the
    // configured compressor, or the Motion-JPEG preset when no installed encoder matches.
    static QString encoderFor(const Configer& config);
    // What to do after a recording failed for why, naming only a cause that was seen.
    static QString failureAdvice(const QString& why, const QString& folder);

private:
    void discard(const QString& why);
    QString name(qint64 number) const;

    const ImageStore& m_store;
    Prompter& m_prompter;
    Clock m_serverNow;
    UploadQueue* m_uploads;
    Check m_playable;
    bool m_recording = false;
    std::unique_ptr<StoreFile> m_file;
    qint64 m_studyKey = 0;
    qint64 m_number = 0;
    QString m_imagePath;
    QString m_prefix;
    QString m_path;
    QString m_relative;
};
