/*
 * Draws a picture's annotation marks into an RGB32 copy of it, and markedCopy saves that copy as a
 * JPEG in an output folder. burn scales each record from screen pixels at its zoom percentage to
 * picture pixels and draws it in yellow. drawable lets through only five kinds, skipping deleted
 * records and unusable zooms. markedCopy returns the picture's own path whenever there is nothing
 * to draw or any step fails.
 */
#include "review/AnnotationBurner.h"

#include "review/AnnotationFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

bool drawable(const AnnotationRecord& r)
{
    switch (r.Kind) {
    case AnnotationRecord::Rectangle:
    case AnnotationRecord::Ellipse:
    case AnnotationRecord::TextBox:
    case AnnotationRecord::Arrow:
    case AnnotationRecord::TextLabel:
        // Zoom later divides 100, so a zero, negative, infinite or NaN zoom would give a
        // meaningless scale and the record is skipped.
        return !r.Deleted && std::isfinite(r.Zoom) && r.Zoom > 0;
    default:
        return false;
    }
}

} // namespace

QImage AnnotationBurner::burn(const QImage& picture, const QList<AnnotationRecord>& records)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen grows with the picture: a 600-pixel-wide picture gets 2 pixels and a 1500-pixel-wide
    // one gets 5.
    const double line = qMax(2.0, out.width() / 300.0);
    for (const AnnotationRecord& r : records) {
        if (!drawable(r))
            continue;
        // At Zoom 50, f is 2, so a mark stored at screen point (30, 40) is drawn at picture point
        // (60, 80).
        const double f = 100.0 / r.Zoom; // screen pixels at Zoom -> picture pixels
        const QPointF at(r.X * f, r.Y * f);
        const QSizeF size(r.Width * f, r.Height * f);
        p.setPen(QPen(Qt::yellow, line));
        p.setBrush(Qt::NoBrush);
        QFont font(QStringLiteral("宋体"));
        // FontSize times 4/3 (or 14 when FontSize is unset), scaled by f, with a floor of 8
        // pixels; FontSize 9 at Zoom 100 gives 12 pixels.
        font.setPixelSize(qMax(8, qRound((r.FontSize > 0 ? r.FontSize * 4.0 / 3 : 14.0) * f)));
        p.setFont(font);
        switch (r.Kind) {
        case AnnotationRecord::Rectangle:
            p.drawRect(QRectF(at, size).normalized());
            break;
        case AnnotationRecord::Ellipse:
            p.drawEllipse(QRectF(at, size).normalized());
            break;
        case AnnotationRecord::TextBox:
            p.drawText(QRectF(at, size).normalized(), Qt::TextWordWrap, r.text());
            break;
        case AnnotationRecord::TextLabel:
            // A label has no box of its own, so from its corner it wraps within a rectangle the
            // size of the whole picture.
            p.drawText(QRectF(at, QSizeF(out.width(), out.height())), Qt::TextWordWrap, r.text());
            break;
        case AnnotationRecord::Arrow: {
            // Width and Height hold the signed vector from tail to head, so the head may lie above
            // or left of the tail.
            const QPointF head = at + QPointF(size.width(), size.height());
            p.drawLine(at, head);
            const double angle = std::atan2(head.y() - at.y(), head.x() - at.x());
            // The two back corners of the tip sit 0.45 radians on either side of the shaft, at
            // this distance from the head.
            const double len = 4 * line + 6 * f;
            QPainterPath tip;
            tip.moveTo(head);
            tip.lineTo(head - QPointF(std::cos(angle - 0.45) * len, std::sin(angle - 0.45) * len));
            tip.lineTo(head - QPointF(std::cos(angle + 0.45) * len, std::sin(angle + 0.45) * len));
            tip.closeSubpath();
            p.fillPath(tip, Qt::yellow);
            break;
        }
        }
    }
    return out;
}

QString AnnotationBurner::markedCopy(const QString& picturePath, const QString& annotationPath,
                                     const QString& outFolder)
{
    const QList<AnnotationRecord> records = AnnotationFile::load(annotationPath);
    // With no output folder or no drawable record, the picture is never opened and its own path
    // comes back.
    if (outFolder.isEmpty() || std::none_of(records.begin(), records.end(), drawable))
        return picturePath;
    QImageReader reader(picturePath);
    // Applies any orientation stored in the image's metadata, so the marks land on the picture as
    // it is displayed.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return picturePath;
    QDir().mkpath(outFolder);
    const QString target =
        QDir(outFolder).filePath(QFileInfo(picturePath).completeBaseName() + QLatin1String(".jpg"));
    QSaveFile file(target);
    // QSaveFile replaces the target only on commit, so a failed open, encode or commit leaves any
    // earlier copy in place.
    if (!file.open(QIODevice::WriteOnly) || !burn(picture, records).save(&file, "JPG", 92) ||
        !file.commit())
        return picturePath;
    return target;
}
