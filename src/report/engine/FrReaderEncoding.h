#pragma once

#include <QByteArray>
#include <QString>

// The byte-level pass that makes a .fr3 file proper UTF-8 XML before it is parsed. Newer
// files declare standalone="no" and are UTF-8; older ones keep memo texts in UTF-8 but every
// other attribute value in the author's ANSI code page (GBK for our users). Each attribute
// value is decoded on its own, so one broken value cannot spoil its neighbours.
class FrReaderEncoding
{
public:
    enum class Dialect
    {
        Utf8,
        Ansi
    };
    struct Repaired
    {
        QByteArray xml; // valid UTF-8, declaring UTF-8
        Dialect dialect = Dialect::Utf8;
    };

    static Repaired repair(const QByteArray& bytes);

    // UTF-8 when the bytes are valid UTF-8, else GBK when they are valid GBK, else UTF-8 with
    // replacement characters.
    static QString decodeUtf8Preferred(const QByteArray& bytes);
    // GBK when the bytes are valid GBK, else UTF-8 when valid, else GBK with replacements.
    static QString decodeAnsiPreferred(const QByteArray& bytes);
    // Attributes an older designer wrote in UTF-8: the memo texts.
    static bool isUtf8Attribute(QByteArrayView name);
};
