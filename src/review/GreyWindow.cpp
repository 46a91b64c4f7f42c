/*
 * Maps stored pixel values to display bytes through a grey-level window, and renders one frame of
 * a MedicalImage as a QImage. The constructor turns a window given in rescaled values back into
 * stored values once, so map needs only integer arithmetic per pixel. render builds that window on
 * each call and uses it for wide images only, while 8-bit grey and RGB frames are copied as they
 * are.
 */
#include "review/GreyWindow.h"

#include "review/MedicalImage.h"

#include <QtMath>

#include <cmath>

GreyWindow::GreyWindow(double width, double centre, double slope, double intercept)
    : m_width(width), m_centre(centre)
{
    // A zero, NaN or infinite slope would make the division meaningless, so it falls back to 1.
    if (!(std::abs(slope) > 0) || !std::isfinite(slope))
        slope = 1;
    // Back to stored values: stored = (value − intercept) ÷ slope.
    const double rawCentre = std::round(qBound(-1.0e12, (centre - intercept) / slope, 1.0e12));
    // Example: centre 40, width 400, slope 1 and intercept −1024 give a raw centre of 1064 and a
    // half of 200, so low is 864 and high is 1264.
    const double half = std::abs(std::round(qBound(-1.0e12, width / slope / 2, 1.0e12)));
    m_low = qint64(rawCentre - half);
    m_high = qint64(rawCentre + half);
    // The factor is 255 ÷ (high − low) in fixed point with 10 fractional bits; in the example,
    // 1024 ÷ 400 × 255 rounds to 653.
    if (m_high != m_low)
        m_factor = qRound64(1024.0 / double(m_high - m_low) * 255);
}

uchar GreyWindow::map(qint32 value) const
{
    // A window that rounds to a single stored value cannot scale. It gives mid grey when the
    // requested width was over 1024, and otherwise a threshold at the centre.
    if (m_high == m_low) {
        if (m_width > 1024)
            return 128;
        return m_centre <= value ? 255 : 0;
    }
    if (value < m_low)
        return 0;
    if (value > m_high)
        return 255;
    // Example: the value 1064 gives (200 × 653) >> 10 = 127; qMin stops the rounded factor from
    // passing 255 at the top end.
    return uchar(qMin<qint64>(255, ((qint64(value) - m_low) * m_factor) >> 10));
}

QString GreyWindow::label(double centre, double width)
{
    return QLatin1String("C/W:") + QString::number(centre, 'f', 0) + QLatin1Char('/') +
           QString::number(width, 'f', 0);
}

int GreyWindow::startLevel(double centre, double minimum, double maximum)
{
    if (maximum - minimum < 1)
        return 512;
    return qBound(0, qRound((centre - minimum) / (maximum - minimum) * 1024), 1024);
}

GreyWindow::Setting GreyWindow::fromDrag(double minimum, double maximum, int startLevel, int dx,
                                         int dy)
{
    const int w = qBound(1, dx + 1, 1024);
    const int l = qBound(0, startLevel + dy, 1024);
    const double span = maximum - minimum;
    // The angle grows from about 0.09° to 89.9° as the drag goes right, so the width falls from
    // about 650 spans, through one span at dx 511, to a small fraction of a span.
    return {double(qRound64(span / std::tan(qDegreesToRadians(w * 0.0878)))),
            double(qRound64(l / 1024.0 * span + minimum))};
}

void GreyWindow::range(const MedicalImage& image, int frame, double* minimum, double* maximum)
{
    *minimum = 0;
    *maximum = 255;
    if (!image.isWide() || frame < 0 || frame >= image.frames)
        return;
    const qsizetype n = image.frameSize();
    const qint32* p = image.raw.data() + frame * n;
    qint32 lo = p[0], hi = p[0];
    for (qsizetype i = 1; i < n; ++i) {
        lo = qMin(lo, p[i]);
        hi = qMax(hi, p[i]);
    }
    // A negative slope turns the smallest stored value into the largest, so the ends are put in
    // order after rescaling.
    const double a = lo * image.slope + image.intercept, b = hi * image.slope + image.intercept;
    *minimum = qMin(a, b);
    *maximum = qMax(a, b);
}

QImage GreyWindow::render(const MedicalImage& image, int frame, double width, double centre,
                          bool inverted)
{
    if (!image.isValid() || frame < 0 || frame >= image.frames)
        return {};
    const int w = image.width, h = image.height;
    if (image.isWide()) {
        const GreyWindow window(width, centre, image.slope, image.intercept);
        QImage out(w, h, QImage::Format_Grayscale8);
        const qint32* src = image.raw.data() + qsizetype(frame) * image.frameSize();
        for (int y = 0; y < h; ++y) {
            uchar* line = out.scanLine(y);
            const qint32* row = src + qsizetype(y) * w;
            for (int x = 0; x < w; ++x) {
                const uchar v = window.map(row[x]);
                line[x] = inverted ? uchar(255 - v) : v;
            }
        }
        return out;
    }
    const uchar* src = image.bytes.data() + qsizetype(frame) * image.frameSize();
    if (image.samplesPerPixel == 3) {
        QImage out(w, h, QImage::Format_RGB888);
        // Rows are copied one at a time because QImage pads each scan line to a multiple of 4
        // bytes, and the packed source rows have no such padding.
        for (int y = 0; y < h; ++y)
            memcpy(out.scanLine(y), src + qsizetype(y) * w * 3, size_t(w) * 3);
        if (inverted)
            out.invertPixels();
        return out;
    }
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        const uchar* row = src + qsizetype(y) * w;
        for (int x = 0; x < w; ++x)
            line[x] = inverted ? uchar(255 - row[x]) : row[x];
    }
    return out;
}
