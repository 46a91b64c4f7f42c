#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class Configer;
class ImageStore;
class Prompter;

// The buffer folder of capture for another patient (OtherpatImg): stills of the next
// patient, taken while the current study is still open, wait here until they are
// registered in a study of their own.
//
// A buffered picture is written like a still (temporary name, synced, linked without
// replacing), so a kill never leaves half a picture. What is in the folder at start-up was
// never registered: it is offered to the user, not deleted. A picture that reached its
// study leaves the folder, so it is never offered twice.
class OtherPatientBuffer
{
public:
    using Clock = std::function<QDateTime()>;

    OtherPatientBuffer(const ImageStore& store, const Configer& config, Prompter& prompter,
                       QString folder, Clock serverNow);

    const QString& folder() const { return m_folder; }
    // Creates the folder; removes what a killed write left and anything not a picture.
    void prepare() const;
    // Pictures waiting in the folder and its subfolders, oldest name first.
    QStringList leftovers() const;

    // "I" + user key + seven digits (highest image_key + the pictures already buffered) +
    // ".jpg"; the next number when that name is taken. The full path, or an empty text
    // (the user told why).
    QString CaptureForOtherPatient(const QString& userKey, int bufferedCount, const QImage& frame);
    // Registers one buffered picture in the study (row and file together) and takes it out
    // of the folder. The stored path, or an empty text when nothing was registered (the
    // picture then stays buffered).
    QString MoveBufferedPicture(const QString& path, qint64 studyKey);
    // Deletes buffered pictures the user gave up.
    static void discard(const QStringList& paths);

private:
    const ImageStore& m_store;
    const Configer& m_config;
    Prompter& m_prompter;
    QString m_folder;
    Clock m_serverNow;
};
