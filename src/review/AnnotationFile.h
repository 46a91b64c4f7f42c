#pragma once

#include "review/AnnotationRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The annotation file of a picture: a plain sequence of 72-byte little-endian records,
// shared with the older workstations byte for byte.
class AnnotationFile
{
public:
    static constexpr int RecordSize = 72;

    // data/<picture file name without extension>.ann under the workspace.
    static QString pathFor(const QString& appPath, const QString& picturePath);

    // Every whole record of the bytes; a trailing part of a record is ignored.
    static QList<AnnotationRecord> decode(const QByteArray& bytes);
    // The records not marked deleted, in list order.
    static QByteArray encode(const QList<AnnotationRecord>& records);

    // A missing file is an empty list and no error. error gets a message for a file that
    // cannot be read or is not a whole number of records (its whole records are still read).
    static QList<AnnotationRecord> load(const QString& path, QString* error = nullptr);
    // Written under a temporary name and renamed, so a crash leaves the old file whole.
    static bool save(const QString& path, const QList<AnnotationRecord>& records);

    // Annotation files larger than this are not annotation files (about 145,000 marks).
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
};
