/*
 * Pure arithmetic for the image view, with no state. It fits an image to a panel, steps the zoom
 * with a memory bound, moves mark coordinates between zoom levels and measures lines in
 * millimetres.
 */
#include "review/ViewGeometry.h"

#include <QtMath>

#include <cmath>

ViewGeometry::Zoomed ViewGeometry::fit(QSize panel, QSize image, bool medical)
{
    // An empty image or panel gives 100% at the image's own size, which avoids a division by zero.
    if (image.isEmpty() || panel.isEmpty())
        return {100, image};
    // The tighter axis decides. A 1600×800 image in an 800×600 panel gives min(0.5, 0.75), which
    // is 50% and 800×400.
    const double scale =
        qMin(double(panel.width()) / image.width(), double(panel.height()) / image.height());
    Zoomed z{scale * 100, QSize(qMax(1, qRound(image.width() * scale)),
                                qMax(1, qRound(image.height() * scale)))};
    if (medical) {
        z.zoom = qBound(10.0, double(qRound(z.zoom)), 500.0);
        // The size is recomputed from the rounded percent, so the bitmap matches the shown zoom.
        // For example, 33.3% becomes 33%.
        z.size = QSize(qMax(1, qRound(image.width() * z.zoom / 100)),
                       qMax(1, qRound(image.height() * z.zoom / 100)));
    }
    return z;
}

std::optional<ViewGeometry::Zoomed> ViewGeometry::zoomBy(double zoom, double delta, QSize image)
{
    const double next = zoom + delta;
    // The negated comparison also rejects a NaN zoom.
    if (!(next / 100 > 0))
        return std::nullopt;
    const double w = image.width() * next / 100, h = image.height() * next / 100;
    // The display bitmap is 4 bytes a pixel: beyond 64 megapixels (256 MB) a zoom step would
    // risk the memory of the whole workstation, so the step does nothing.
    if (w > 30000 || h > 30000 || w * h > MaxDisplayPixels)
        return std::nullopt;
    return Zoomed{next, QSize(qMax(1, qRound(w)), qMax(1, qRound(h)))};
}

int ViewGeometry::place(qint64 value, double recordZoom, double currentZoom)
{
    double ratio = 1;
    // The ratio is 1 unless the record's zoom is finite and positive and the current zoom is
    // positive.
    if (std::isfinite(recordZoom) && recordZoom > 0 && currentZoom > 0)
        ratio = recordZoom / currentZoom;
    const double v = double(value) / ratio;
    // Far outside any screen, and never beyond int.
    return int(std::lround(qBound(-1.0e6, v, 1.0e6)));
}

double ViewGeometry::millimetres(int w, int h, double zoom, double spacingX, double spacingY)
{
    if (!(zoom > 0))
        return 0;
    // Screen pixels become image pixels at 100% and are rounded on each axis before spacing is
    // applied. For example, 200 px at 200% is 100 px, which gives 50 mm at a spacing of 0.5.
    const double wi = qRound(std::abs(w) * 100.0 / zoom), hi = qRound(std::abs(h) * 100.0 / zoom);
    return std::sqrt((hi * spacingY) * (hi * spacingY) + (wi * spacingX) * (wi * spacingX));
}

QString ViewGeometry::lengthText(double millimetres)
{
    return QString::number(millimetres, 'f', 2) + QLatin1String("mm");
}

QPoint ViewGeometry::centred(QSize outer, QSize inner)
{
    return {(outer.width() - inner.width()) / 2, (outer.height() - inner.height()) / 2};
}
