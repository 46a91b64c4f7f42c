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
    // Length of the text in GBK bytes; positions in report texts are counted this way.
    static int length(const QString& text);
};
