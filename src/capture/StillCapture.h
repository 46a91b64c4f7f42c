#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class Configer;
class ImageStore;
class Prompter;
class UploadQueue;

// What a capture needs to know of the current study and the logged-in doctor.
struct CaptureStudy
{
    qint64 CurrentStudyKey = 0;
    QString CurrentStudyNumber;
    QString CurrentUserKey;
};

// A still capture: the images row, the file in the store and its copy on the image server.
//
// The picture is written under a temporary name and synced first; then, in one transaction,
// the row is inserted and the file linked to "I" + user key + the row's key in seven digits
// (keys are never given twice, so neither are names).
// A kill at any instant leaves no row without its whole file (see StoreFile).
class StillCapture
{
public:
    enum class FileKind
    {
        Jpeg,
        Bitmap
    };
    using Clock = std::function<QDateTime()>;

    struct Pending
    {
        qint64 studyKey = 0;
        QString imagePath; // "20081125\S0000123"
        QString prefix;    // "I3"
        QString extension; // ".jpg"
    };

    StillCapture(const ImageStore& store, const Configer& config, Prompter& prompter,
                 Clock serverNow, UploadQueue* uploads = nullptr);

    // Checks the study and reads the server date. Nothing is written
    // (and the user is told why) when there is no current study.
    std::optional<Pending> prepare(const CaptureStudy& study, FileKind kind);
    // Writes the full frame (cropped as configured) and its row; returns the full path, or
    // an empty text (the user told why, nothing left behind).
    QString complete(const Pending& pending, const QImage& frame);
    // prepare + complete with a frame at hand.
    QString take(const CaptureStudy& study, const QImage& frame, FileKind kind = FileKind::Jpeg);

    // "图像文件写入失败：folder" and, from the errno of the failed step, its cause.
    static QString writeFailed(const QString& folder, int err);
    // The configured crop of a frame; an empty or outside rectangle leaves the frame whole.
    static QImage cropped(const QImage& frame, const Configer& config);

private:
    const ImageStore& m_store;
    const Configer& m_config;
    Prompter& m_prompter;
    Clock m_serverNow;
    UploadQueue* m_uploads;
};
