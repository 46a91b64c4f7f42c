#include "report/engine/FrReaderPicture.h"

#include "report/engine/FrPropData.h"

#include <QtEndian>

namespace {

const char* formatOf(QByteArrayView data)
{
    if (data.startsWith("\x89PNG"))
        return "PNG";
    if (data.startsWith("\xFF\xD8\xFF"))
        return "JPEG";
    if (data.startsWith("GIF8"))
        return "GIF";
    if (data.startsWith("BM"))
        return "BMP";
    return nullptr;
}

bool isIdentifier(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

} // namespace

QImage FrReaderPicture::fromPropData(QStringView hex)
{
    QByteArray bytes;
    FrPropData::fromHex(hex, bytes); // a damaged tail may still leave a decodable picture
    QByteArrayView data(bytes);
    if (data.isEmpty())
        return {};
    // A picture streamed by its Delphi owner: the property "Data" (its name as a short
    // string), a binary value (type 10) with its 32-bit length, then the graphic's class
    // name and its bytes as below.
    if (data.startsWith("\x04" "Data\x0A") && data.size() >= 10) {
        const qint32 length = qFromLittleEndian<qint32>(data.data() + 6);
        data = data.sliced(10);
        if (length > 0 && length < data.size())
            data = data.first(length);
    }
    const int nameLength = uchar(data.at(0));
    if (nameLength > 0 && nameLength < data.size() && isIdentifier(data.sliced(1, nameLength)))
        data = data.sliced(1 + nameLength);

    for (const qsizetype offset : {qsizetype(0), qsizetype(4)}) {
        if (data.size() <= offset)
            break;
        QByteArrayView payload = data.sliced(offset);
        const char* format = formatOf(payload);
        if (!format)
            continue;
        if (offset == 4) {
            const qint32 size = qFromLittleEndian<qint32>(data.data());
            if (size > 0 && size < payload.size())
                payload = payload.first(size);
        }
        QImage image;
        if (image.loadFromData(payload, format))
            return image;
    }
    return {};
}
