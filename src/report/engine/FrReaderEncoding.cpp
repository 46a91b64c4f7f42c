/*
 * Rewrites a template's raw bytes into UTF-8 XML for the parser and decodes byte strings for
 * FrPropData. repair strips or converts a leading byte-order mark, replaces the XML declaration
 * with a UTF-8 one, copies comments, CDATA, processing instructions and text through sanitized,
 * and walks each tag byte by byte, decoding every quoted value by the attribute name before it. A
 * declaration without "standalone" marks the Ansi dialect, where values other than the memo text
 * attributes try GBK before UTF-8. Decoded values are escaped again so stray '<', '&' and control
 * characters cannot break the parse.
 */
#include "report/engine/FrReaderEncoding.h"

#include "common/GbkText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// A part of the buffer, clamped to its end.
QByteArrayView part(const QByteArray& bytes, qsizetype from, qsizetype length = -1)
{
    // from is clamped and the length cut to what is left, so callers may ask for more than exists;
    // e.g. from 8 with length 5 in a 10-byte buffer yields 2 bytes.
    from = std::clamp<qsizetype>(from, 0, bytes.size());
    const qsizetype left = bytes.size() - from;
    return QByteArrayView(bytes).sliced(from, length < 0 ? left : std::min(length, left));
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

bool isValidGbk(QByteArrayView bytes)
{
    // A shape check only: each byte 0x81 to 0xFE must be followed by a trail byte of at least 0x40
    // other than 0x7F and 0xFF; whether the pair is an assigned character is not checked.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        if (c < 0x80)
            continue;
        if (c == 0x80 || c == 0xFF || i + 1 >= bytes.size())
            return false;
        const uchar t = uchar(bytes[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
    }
    return true;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless decoding plus hasError makes any malformed sequence a failure instead of a
    // replacement.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Text outside attribute values (names, element content): UTF-8, damage replaced.
QByteArray sanitized(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return bytes.toByteArray();
    // Non-ASCII runs go through QString, which replaces invalid UTF-8, so the output is UTF-8
    // throughout.
    return QString::fromUtf8(bytes).toUtf8();
}

bool isNameByte(uchar c)
{
    // Bytes of 0x80 and above count as name bytes so non-ASCII names stay whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == ':' || c >= 0x80;
}

bool isReferenceAt(const QByteArray& v, qsizetype amp)
{
    qsizetype i = amp + 1;
    // Looks at most 11 bytes past '&' for an optional '#', at least one letter or digit, then ';';
    // e.g. "&amp;" and "&#169;" are kept, while "A & B" becomes "A &amp; B".
    const qsizetype end = std::min(v.size(), amp + 12);
    if (i < end && v.at(i) == '#')
        ++i;
    const qsizetype start = i;
    while (i < end && (std::isalnum(uchar(v.at(i)))))
        ++i;
    return i > start && i < v.size() && v.at(i) == ';';
}

// A decoded value made safe for the parser: raw control characters, '<' and stray '&' are
// what hand-edited or damaged files contain, and none of them should fail the template.
QByteArray escapedValue(const QString& value)
{
    QByteArray utf8 = value.toUtf8();
    // A value with none of these characters is returned unchanged.
    bool clean = true;
    for (char c : utf8)
        if (c == '<' || c == '&' || (uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            clean = false;
    if (clean)
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + 16);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        // '>' is left as it is, since XML allows it inside attribute values.
        if (c == '<')
            out.append("&lt;");
        else if (c == '&' && !isReferenceAt(utf8, i))
            out.append("&amp;");
        else if (uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out.append("\xEF\xBF\xBD");
        else
            out.append(c);
    }
    return out;
}

} // namespace

QString FrReaderEncoding::decodeUtf8Preferred(const QByteArray& bytes)
{
    // Pure ASCII decodes the same in every candidate encoding, so Latin-1 is used.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (std::optional<QString> text = strictUtf8(bytes))
        return *text;
    // Invalid UTF-8 that has the GBK shape is taken as GBK; anything else is decoded as UTF-8 with
    // replacements.
    if (isValidGbk(bytes))
        return GbkText::decode(bytes);
    return QString::fromUtf8(bytes);
}

QString FrReaderEncoding::decodeAnsiPreferred(const QByteArray& bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // The reverse order: a value with the GBK shape is GBK even when it would also be valid UTF-8.
    if (isValidGbk(bytes))
        return GbkText::decode(bytes);
    if (std::optional<QString> text = strictUtf8(bytes))
        return *text;
    // When neither check passes, GBK decoding is used anyway.
    return GbkText::decode(bytes);
}

bool FrReaderEncoding::isUtf8Attribute(QByteArrayView name)
{
    // Exact, case-sensitive names of the memo text attributes, which stay UTF-8 first in the Ansi
    // dialect.
    return name == "Text" || name == "Memo.Text" || name == "Memo.UTF8" || name == "Memo.UTF8W";
}

FrReaderEncoding::Repaired FrReaderEncoding::repair(const QByteArray& input)
{
    Repaired result;
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // A file re-saved as UTF-16 by an editor: Unicode throughout.
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        // The two mark bytes are skipped and the rest is converted to UTF-8 before the scan below.
        bytes = QString(decoder(part(bytes, 2))).toUtf8();
    }

    qsizetype i = 0;
    const qsizetype n = bytes.size();
    // Leading whitespace is skipped only to find the declaration; it is not copied into the
    // output.
    while (i < n && (bytes.at(i) == ' ' || bytes.at(i) == '\t' || bytes.at(i) == '\r' ||
                     bytes.at(i) == '\n'))
        ++i;
    QByteArray& out = result.xml;
    out.reserve(n + n / 8 + 64);
    // Without a declaration nothing is written here and the dialect keeps its initial value.
    if (part(bytes, i).startsWith("<?xml")) {
        const qsizetype end = bytes.indexOf("?>", i);
        // An unterminated declaration consumes the rest of the file.
        const qsizetype stop = end < 0 ? n : end + 2;
        const QByteArrayView declaration = part(bytes, i, stop - i);
        if (!declaration.contains("standalone"))
            result.dialect = Dialect::Ansi;
        // The content is UTF-8 from here on, whatever the header said.
        out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        i = stop;
    }
    const bool ansi = result.dialect == Dialect::Ansi;

    auto copyUntil = [&](const char* marker, qsizetype from, qsizetype skip) {
        // The search starts after the opening marker (skip), so e.g. "<!-->" is not closed by its
        // own dashes; an unclosed construct is copied to the end.
        const qsizetype end = bytes.indexOf(marker, from + skip);
        const qsizetype stop = end < 0 ? n : end + qsizetype(qstrlen(marker));
        out.append(sanitized(part(bytes, from, stop - from)));
        return stop;
    };

    while (i < n) {
        if (bytes.at(i) != '<') {
            qsizetype next = bytes.indexOf('<', i);
            if (next < 0)
                next = n;
            out.append(sanitized(part(bytes, i, next - i)));
            i = next;
            continue;
        }
        const QByteArrayView rest = part(bytes, i);
        if (rest.startsWith("<!--")) {
            i = copyUntil("-->", i, 4);
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            i = copyUntil("]]>", i, 9);
            continue;
        }
        if (rest.startsWith("<?")) {
            i = copyUntil("?>", i, 2);
            continue;
        }
        // Any other "<!" declaration ends at the first '>'.
        if (rest.startsWith("<!")) {
            i = copyUntil(">", i, 2);
            continue;
        }

        // A tag: names as they are, each quoted value decoded according to its name.
        out.append('<');
        ++i;
        // The most recent name in the tag; the next quoted value is decoded according to it.
        QByteArrayView lastName;
        while (i < n) {
            const uchar c = uchar(bytes.at(i));
            if (c == '>') {
                out.append('>');
                ++i;
                break;
            }
            if (c == '"' || c == '\'') {
                // A value runs to the next matching quote; an unclosed one takes the rest of the
                // file and gets no closing quote, leaving the parser to report it.
                qsizetype close = bytes.indexOf(char(c), i + 1);
                const bool closed = close >= 0;
                if (!closed)
                    close = n;
                const QByteArray raw = bytes.mid(i + 1, close - i - 1);
                QString value;
                // ASCII needs no choice; in the Ansi dialect only the memo text attributes keep
                // UTF-8 first.
                if (isAscii(raw))
                    value = QString::fromLatin1(raw);
                else if (ansi && !isUtf8Attribute(lastName))
                    value = decodeAnsiPreferred(raw);
                else
                    value = decodeUtf8Preferred(raw);
                out.append(char(c));
                out.append(escapedValue(value));
                if (closed)
                    out.append(char(c));
                i = close + 1;
                continue;
            }
            if (isNameByte(c)) {
                qsizetype end = i;
                while (end < n && isNameByte(uchar(bytes.at(end))))
                    ++end;
                lastName = part(bytes, i, end - i);
                out.append(sanitized(lastName));
                i = end;
                continue;
            }
            // A '<' inside a tag ends it without '>' and starts the next tag at this same byte.
            if (c == '<')
                break; // an unclosed tag; let the parser report it
            // Whitespace, '=', '/' and any other byte pass through unchanged.
            out.append(char(c));
            ++i;
        }
    }
    return result;
}
