#include "common/GbkText.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Runs iconv over the whole input; characters that cannot be converted become '?'
// (encoding) or U+FFFD (decoding) instead of cutting the text short.
QByteArray convert(const char* to, const char* from, const QByteArray& in, const QByteArray& bad)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.reserve(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<qsizetype>(dst - buf));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one input unit and mark it.
            const size_t unit = QByteArrayView(from) == "UTF-16LE" ? 2 : 1;
            const size_t skip = srcLeft < unit ? srcLeft : unit;
            src += skip;
            srcLeft -= skip;
            out.append(bad);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray GbkText::encode(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return convert("GBK", "UTF-16LE", utf16, QByteArray("?"));
}

QString GbkText::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    const QByteArray utf8 = convert("UTF-8", "GBK", bytes, QByteArray("\xEF\xBF\xBD"));
    return QString::fromUtf8(utf8);
}

int GbkText::length(const QString& text)
{
    // Every character beyond ASCII takes two bytes in GBK.
    int n = 0;
    for (const QChar c : text)
        n += c.unicode() > 0x7F ? 2 : 1;
    return n;
}
