#pragma once

#include <QImage>
#include <QString>

// A picture embedded in Picture.PropData: hex of a graphic class name (TPngImage, TBitmap,
// TJPEGImage, ...) and the graphic's own stream, sometimes behind a 4-byte size. The class
// name is only a hint; the data's magic bytes decide.
class FrReaderPicture
{
public:
    // A null image when the data holds no picture we can decode.
    static QImage fromPropData(QStringView hex);
};
