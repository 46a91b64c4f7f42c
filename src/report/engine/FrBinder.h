#pragma once

#include "report/engine/FrBandTree.h"
#include "report/engine/FrExpression.h"
#include "report/engine/FrImageLoader.h"
#include "report/engine/FrMemoText.h"

#include <optional>
#include <unordered_map>

class FrNames;
class FrTotals;

// Fills template objects with the data: memo texts from their fields and expressions,
// pictures from fields and file links, charts from their data sets. Every expression of a
// template is parsed once, before the layout; bad ones are named and left out.
class FrBinder
{
public:
    FrBinder(const FrTemplate& report, FrNames& names, FrTotals& totals);

    // Parses the filters, group conditions and object texts of one page; the totals their
    // memos show are registered over the data band each runs over.
    void compilePage(const FrPage& page, const FrBandTree& tree);
    // The page being laid out: charts find their data band and group in it.
    void setTree(const FrBandTree* tree) { m_tree = tree; }

    // `item` is a copy of `source` (already placed); its text, picture or chart is filled.
    void bind(FrObject& item, const FrObject& source);

    // A data band's Filter, a group header's Condition; null when none (or not valid).
    const FrExpression* filter(const FrBand& band) const;
    const FrExpression* condition(const FrBand& groupHeader) const;

private:
    struct ChartSource
    {
        FrExpression category;
        FrExpression value;
        const FrBand* band = nullptr; // null: placed on the page
    };

    void compileObject(const FrObject& object, const FrBand* band, const FrBandTree& tree);
    // A DataField object's value; nullopt (and a warning) when the field is unknown.
    std::optional<QVariant> fieldValue(const FrObject& source);
    void bindChart(FrObject& item, const FrObject& source);

    FrNames& m_names;
    FrTotals& m_totals;
    FrImageLoader m_images;
    const FrBandTree* m_tree = nullptr;
    std::unordered_map<const FrObject*, FrMemoText> m_memos;
    std::unordered_map<const FrObject*, ChartSource> m_charts;
    std::unordered_map<const FrBand*, FrExpression> m_filters;
    std::unordered_map<const FrBand*, FrExpression> m_conditions;
};
