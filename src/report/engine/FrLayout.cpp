#include "report/engine/FrLayout.h"

#include "report/engine/FrLayoutEngine.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrTextLayout.h"

FrPreparedReport FrLayout::prepare(const FrTemplate& report, const FrReportData& data)
{
    // Measuring must find the fonts the painter will draw with.
    if (FrTextLayout::fontsAvailable())
        FrPainter::installFontSubstitutions();
    return FrLayoutEngine(report, data).run();
}
