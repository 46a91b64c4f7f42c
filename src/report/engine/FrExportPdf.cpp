/*
 * Hands the whole page range to FrPainter::writePdf and, on success, reports every page done in a
 * single step.
 */
#include "report/engine/FrExportPdf.h"

#include "report/engine/FrPainter.h"

#include <QIODevice>

bool FrExportPdf::writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                             const QString&)
{
    if (!FrPainter::writePdf(report, out, first, last))
        return fail(QStringLiteral("无法生成 PDF"));
    return step(last - first + 1, last - first + 1);
}
