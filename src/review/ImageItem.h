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
    // The same, and a DICOM file is a still unless it holds more than one frame (a cine
    // loop); one not on this disk yet counts as a still.
    static bool isStill(const QString& path);
    static ImageItem fromPath(const QString& path) { return {path, isStill(path), false, {}}; }
};
