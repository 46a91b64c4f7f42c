#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

// The arithmetic of the image view: fit, zoom steps, where a mark taken at one zoom lies
// at another, and millimetre lengths.
class ViewGeometry
{
public:
    struct Zoomed
    {
        double zoom = 100; // percent
        QSize size;        // of the display bitmap
    };

    // The whole image into the panel. Medical images take a whole percentage within
    // 10 … 500.
    static Zoomed fit(QSize panel, QSize image, bool medical);
    static constexpr double MaxDisplayPixels = 64.0 * 1024 * 1024;

    // zoom + delta; nothing when the new scale would not be positive or the display bitmap
    // would grow beyond MaxDisplayPixels.
    static std::optional<Zoomed> zoomBy(double zoom, double delta, QSize image);
    // A coordinate taken at recordZoom, at currentZoom. A record with a zoom that is not a
    // positive number is taken as made at the current zoom.
    static int place(qint64 value, double recordZoom, double currentZoom);
    // Length of a line of w × h screen pixels at zoom, in millimetres.
    static double millimetres(int w, int h, double zoom, double spacingX, double spacingY);
    // "12.34mm"
    static QString lengthText(double millimetres);
    // Top-left of inner centred in outer, halves rounded toward zero.
    static QPoint centred(QSize outer, QSize inner);
};
