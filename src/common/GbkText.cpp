#include "common/GbkText.h"

#include <QList>

#include <algorithm>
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

QString GbkText::unencodable(const QString& text)
{
    // The encoder writes '?' for what it cannot hold: the whole text at once first, each
    // character only when it lost one.
    if (encode(text).count('?') == text.count(QLatin1Char('?')))
        return {};
    QString bad;
    const QList<uint> points = text.toUcs4();
    for (const uint c : points) {
        if (c < 0x80)
            continue;
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        if (encode(one).contains('?') && !bad.contains(one))
            bad += one;
    }
    return bad;
}

int GbkText::length(const QString& text)
{
    int n = 0;
    for (const QChar c : text)
        n += width(c);
    return n;
}

int GbkText::byteOffset(const QString& text, int index)
{
    const qsizetype end = std::clamp<qsizetype>(index, 0, text.size());
    int n = 0;
    for (qsizetype i = 0; i < end; ++i)
        n += width(text.at(i));
    return n;
}

int GbkText::charIndex(const QString& text, int bytePos)
{
    int n = 0;
    qsizetype i = 0;
    while (i < text.size() && n < bytePos)
        n += width(text.at(i++));
    return static_cast<int>(i);
}

QString GbkText::mid(const QString& text, int startByte, int endByte)
{
    const int from = charIndex(text, startByte);
    const int to = std::max(from, charIndex(text, endByte));
    // An end inside a double-byte character leaves that character out.
    const int last = byteOffset(text, to) > endByte ? to - 1 : to;
    return text.mid(from, std::max(0, last - from));
}
