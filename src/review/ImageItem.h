#pragma once

#include <QString>

// One picture of the strip: a still or a clip of the current study.
struct ImageItem
{
    QString Path;
    bool IsStill = false;
    bool Chosen = false; // used by the report's image lists only
    // Network configuration: the picture's place on the image server while Path (in the
    // picture cache) is still to be fetched; empty for a picture on this disk.
    QString Remote;

    // Stills are exactly ".bmp" and ".jpg" (lower case); anything else is a clip.
    static bool isStillPath(const QString& path)
    {
        return path.endsWith(QLatin1String(".bmp")) || path.endsWith(QLatin1String(".jpg"));
    }
    static ImageItem fromPath(const QString& path) { return {path, isStillPath(path), false, {}}; }
};
