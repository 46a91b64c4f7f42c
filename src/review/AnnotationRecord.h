#pragma once

#include <QByteArray>
#include <QString>

// One savable mark of a picture, as the 72-byte record of an annotation file holds it.
// Positions and sizes are screen pixels at the zoom percentage Zoom, relative to the
// picture's top-left corner.
struct AnnotationRecord
{
    enum Kind : qint32
    {
        Freehand = 0,
        MeasuringLine = 5,
        Rectangle = 6,
        Ellipse = 8,
        TextBox = 10,
        Arrow = 11,
        TextLabel = 13,
    };
    static constexpr int MaxTextBytes = 20;

    qint32 Kind = Freehand;
    qint32 X = 0;
    qint32 Y = 0;
    // Arrows keep the signed vector from tail (X, Y) to head, so the head survives a reload.
    qint32 Width = 0;
    qint32 Height = 0;
    double Zoom = 100.0;
    bool Deleted = false;
    QByteArray Text; // GBK, at most MaxTextBytes
    qint32 FontSize = 0;

    QString text() const;
    // Keeps the leading characters that fit whole into MaxTextBytes of GBK.
    void setText(const QString& text);
};
