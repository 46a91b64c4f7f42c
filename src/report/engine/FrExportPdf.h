#pragma once

#include "report/engine/FrExport.h"

// PDF through the painter, fonts embedded: the same file FrPainter::writePdf writes.
class FrExportPdf : public FrExport
{
protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;
};
