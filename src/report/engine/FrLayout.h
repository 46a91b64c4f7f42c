#pragma once

#include "report/engine/FrData.h"
#include "report/engine/FrPrepared.h"

// Steps two and three of the engine: binds the template to the data (data bands over their
// data sets, expressions in memo texts) and lays the bands out into pages. Page numbers and
// the total page count are filled in a final pass.
class FrLayout
{
public:
    static FrPreparedReport prepare(const FrTemplate& report, const FrReportData& data);
};
