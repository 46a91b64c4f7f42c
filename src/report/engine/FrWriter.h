#pragma once

#include "report/engine/FrModel.h"

#include <QByteArray>
#include <QString>

// A template back into .fr3 text, in the UTF-8 dialect and the subset FrReader reads: what
// the designer saves. Properties are written from the model's fields (not from the read
// attributes), so what was edited is what is saved; pictures are embedded as PNG.
class FrWriter
{
public:
    static QByteArray write(const FrTemplate& report);
    // Writes the file whole or not at all; error is Chinese.
    static bool save(const FrTemplate& report, const QString& path, QString* error = nullptr);
};
