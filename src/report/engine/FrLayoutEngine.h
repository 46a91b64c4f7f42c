#pragma once

#include "report/engine/FrBandTree.h"
#include "report/engine/FrBinder.h"
#include "report/engine/FrData.h"
#include "report/engine/FrNames.h"
#include "report/engine/FrPaginator.h"
#include "report/engine/FrPrepared.h"
#include "report/engine/FrTotals.h"

#include <memory>
#include <vector>

// FrLayout's worker for one prepare: walks each page's data bands over their rows (groups,
// details, headers and footers), binding every band (FrBinder), counting its totals
// (FrTotals) and laying it onto sheets (FrPaginator). Expressions are parsed once; the
// layout runs a second time only when a text shows the total page count, which is known
// after the first run.
class FrLayoutEngine
{
public:
    FrLayoutEngine(const FrTemplate& report, const FrReportData& data);
    ~FrLayoutEngine();

    FrPreparedReport run();

private:
    struct Checkpoint
    {
        FrPaginator::Checkpoint sheets;
        FrTotals::State totals;
        FrNames::Printed printed;
    };

    void compile();
    void runPass();
    void layOutPage(const FrPage& page, const FrBandTree& tree);
    void printDataBand(const FrBandTree::DataBand& node);
    std::vector<int> selectRows(const FrBand& band, const FrDataSet* dataSet, size_t frame);
    bool detailsEmpty(const FrBandTree::DataBand& node);

    Checkpoint checkpoint() const;
    void restore(const Checkpoint& cp);

    const FrTemplate& m_template;
    FrTotals m_totals;
    FrNames m_names;
    FrBinder m_binder;
    FrPaginator m_paginator;
    std::vector<std::unique_ptr<FrBandTree>> m_trees; // per template page
};
