#pragma once

#include "review/ImageItem.h"

#include <QDateTime>
#include <QList>

#include <functional>

class Database;
class PictureCache;
class ImageStore;
class Workspace;

// The images rows of a study as files: listing (with the network configuration's local
// copies), import of an outside file and deletion.
class StudyImages
{
public:
    // cache: the network configuration's copies of the image server's pictures, else null.
    StudyImages(const Database& db, const ImageStore& store, const Workspace& ws,
                PictureCache* cache = nullptr);

    // The study's pictures in row order. In the network configuration a picture this
    // station's disk does not hold is taken from the cache; one not cached yet has its
    // server path in Remote (nothing waits for the network here).
    QList<ImageItem> load(qint64 studyKey) const;

    // Whether a file can become one of the study's pictures: a picture any reader opens,
    // a DICOM file or a clip (by its extension, in any case).
    static bool importable(const QString& source);
    // Registers a copy of an outside file in the study: "I" + seven-digit capture number +
    // the file's own extension in lower case (".jpeg" as ".jpg"), format = its extension in
    // capitals (three letters at most). Like a capture, the copy is written under a temporary
    // name and gets its row and name together; a name already on disk moves to the next
    // number. The copy is read back as the view would read it before its row is written: a
    // picture or DICOM file that cannot be read is not stored, and *unreadable says why.
    // Returns the stored path, empty on failure. Throws DbError.
    QString importFile(qint64 studyKey, const QString& source, const QDateTime& serverNow,
                       QString* unreadable = nullptr) const;
    // Why the view could not show a file (its copy under a temporary name, so the decision
    // goes by the intended extension); empty when it can, or when it is a clip.
    static QString unreadable(const QString& path, const QString& extension);

    // Deletes the row (by file name and study) and the local file. Returns the picture's
    // place on the image server ("20081125\S0000123\I0000001.jpg"), empty without a row.
    QString remove(qint64 studyKey, const QString& path) const;

private:
    const Database& m_db;
    const ImageStore& m_store;
    const Workspace& m_ws;
    PictureCache* m_cache;
};
