/*
 * Stills are known by their extension or, for .dcm files, by a frame count of at most one read
 * from their first bytes.
 */
#include "review/ImageItem.h"

#include "review/DicomScan.h"

#include <QFile>

bool ImageItem::isStill(const QString& path)
{
    if (isStillPath(path))
        return true;
    if (!path.endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    return DicomScan::frameCount(f.read(DicomScan::HeadBytes)) <= 1;
}
