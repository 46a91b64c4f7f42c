#include "report/engine/FrLayout.h"

FrPreparedReport FrLayout::prepare(const FrTemplate&, const FrReportData&)
{
    return {};
}
