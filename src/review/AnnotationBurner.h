#pragma once

#include "review/AnnotationRecord.h"

#include <QImage>
#include <QList>
#include <QString>

// Draws the saved marks of a picture into a copy of it, at the picture's own scale, for
// the printed report. The picture file itself is never written.
class AnnotationBurner
{
public:
    static QImage burn(const QImage& picture, const QList<AnnotationRecord>& records);
    // A marked copy in outFolder, or picturePath itself when there are no marks to draw or
    // the copy cannot be made.
    static QString markedCopy(const QString& picturePath, const QString& annotationPath,
                              const QString& outFolder);
};
