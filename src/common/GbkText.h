#pragma once

#include <QByteArray>
#include <QString>

// Conversion between the GBK code page used by files shared with older workstations
// (Configer.ini, annotation texts, call messages) and Qt strings.
class GbkText
{
public:
    static QByteArray encode(const QString& text);
    static QString decode(const QByteArray& bytes);
    // The characters of the text that GBK cannot hold (emoji, CJK extension B …), each once,
    // in their order; empty when the whole text can be stored.
    static QString unencodable(const QString& text);
    // The one mapping between characters and GBK byte positions (report segments, column
    // widths). It counts per UTF-16 unit: ASCII takes one byte, every other unit two. A
    // character that GBK lacks counts two per unit as well (the encoder would write '?'),
    // so a position depends only on the text, never on whether it could be stored; a
    // character beyond the BMP is two units and counts four.
    static int width(QChar c) { return c.unicode() > 0x7F ? 2 : 1; }
    // Length of the text in GBK bytes.
    static int length(const QString& text);
    // Bytes before the character at index (clamped to the text).
    static int byteOffset(const QString& text, int index);
    // The character at which a byte position falls; a position inside a double-byte
    // character rounds up to the next one. Clamped to the text.
    static int charIndex(const QString& text, int bytePos);
    // The characters lying wholly between two byte positions.
    static QString mid(const QString& text, int startByte, int endByte);
};
