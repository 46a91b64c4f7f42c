#pragma once

#include "report/engine/FrModel.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Step one of the engine: a .fr3 file (XML) into the object model. Both dialects are read:
// UTF-8 files ("standalone" in the header) and older files whose attribute values other than
// memo texts are raw GBK bytes. Anything the model does not carry is skipped with a warning
// in FrTemplate::warnings; only a file that is not a report template at all fails.
class FrReader
{
public:
    struct Result
    {
        std::optional<FrTemplate> report; // empty when the file could not be read
        QString error;                    // Chinese, names the file, when report is empty
    };

    // baseDir resolves an inherited template's ParentReport and relative picture links.
    static Result read(const QByteArray& bytes, const QString& baseDir, const QString& fileName = {});
    static Result readFile(const QString& path);
};
