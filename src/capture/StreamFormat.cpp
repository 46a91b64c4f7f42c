/*
 * Translates the colour names of the capture settings to GStreamer format names and back through
 * one fixed table. It also turns size texts such as "720 x 576" into sizes and writes them back in
 * that same spaced form.
 */
#include "capture/StreamFormat.h"

#include <array>
#include <utility>

namespace {

// One row of the table: the name the settings use and the format name GStreamer uses.
struct Pair
{
    const char* colour;
    const char* gst;
};

// Reading back tests the formats in this order, as the stored settings expect.
constexpr std::array<Pair, 8> Table{{{"RGB32", "BGRx"},
                                     {"RGB24", "RGB"},
                                     {"RGB555", "RGB15"},
                                     {"I420", "I420"},
                                     {"UYVY", "UYVY"},
                                     {"YVU9", "YVU9"},
                                     {"Greyscale", "GRAY8"},
                                     {"YUY2", "YUY2"}}};

} // namespace

QStringList StreamFormat::colourNames()
{
    // This is the listing order of the setup dialog, not the order of the table, so the two lists
    // can differ without either one changing the other.
    return {QStringLiteral("YUY2"),   QStringLiteral("UYVY"),  QStringLiteral("I420"),
            QStringLiteral("YVU9"),   QStringLiteral("RGB555"), QStringLiteral("RGB24"),
            QStringLiteral("RGB32"),  QStringLiteral("Greyscale")};
}

QString StreamFormat::gstFormat(const QString& colourName)
{
    // The first row whose settings name matches gives the result, so "RGB32" gives "BGRx".
    for (const Pair& p : Table)
        if (colourName == QLatin1String(p.colour))
            return QString::fromLatin1(p.gst);
    return {};
}

QString StreamFormat::colourName(const QString& gstFormat)
{
    for (const Pair& p : Table)
        if (gstFormat == QLatin1String(p.gst))
            return QString::fromLatin1(p.colour);
    // An unknown format falls back to "YUY2", which gstFormat() maps to "YUY2" again, so any
    // result of this function is a name the table knows.
    return QStringLiteral("YUY2");
}

QSize StreamFormat::parseSize(const QString& text)
{
    // Only the first 'x' splits the text, so "720 x 576" becomes "720 " and " 576", and both are
    // trimmed before they are read.
    const qsizetype x = text.indexOf(QLatin1Char('x'));
    if (x < 0)
        return {320, 240};
    // Blanks around the "x" are optional, so "1024x768" does not lose digits.
    const int w = text.left(x).trimmed().toInt();
    const int h = text.mid(x + 1).trimmed().toInt();
    // toInt() gives 0 for text that is not a number, so "abc x 576" and "0 x 576" both fall back
    // to 320 × 240.
    if (w <= 0 || h <= 0)
        return {320, 240};
    return {w, h};
}

QString StreamFormat::sizeText(const QSize& size)
{
    // The blanks around the "x" match the settings' own texts, and parseSize() reads this form
    // back.
    return QString::number(size.width()) + QStringLiteral(" x ") + QString::number(size.height());
}
