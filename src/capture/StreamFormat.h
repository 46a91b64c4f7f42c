#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// The colour and size texts of the capture settings and what they mean to GStreamer.
class StreamFormat
{
public:
    // The names the settings and the setup dialog use, in the order they are listed.
    static QStringList colourNames();
    // "RGB24" -> "RGB" and so on; an unknown name gives an empty text.
    static QString gstFormat(const QString& colourName);
    // The reverse; anything not in the table reads as "YUY2".
    static QString colourName(const QString& gstFormat);

    // "720 x 576" -> 720 × 576; a text without "x" or without two positive numbers gives
    // 320 × 240.
    static QSize parseSize(const QString& text);
    static QString sizeText(const QSize& size);
};
