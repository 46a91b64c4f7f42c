#pragma once

#include "report/engine/FrExpression.h"
#include "report/engine/FrModel.h"

#include <QVariant>

#include <vector>

class FrExprContext;

// The running values of the aggregates in memo texts (SUM, AVG, MIN, MAX, COUNT). Each runs
// over one data band and starts again after the band that shows it, unless it keeps a running
// total.
class FrTotals
{
public:
    struct Total
    {
        FrExpression::Node* call = nullptr;
        const FrBand* dataBand = nullptr;
        const FrBand* container = nullptr;
        double sum = 0;
        qint64 count = 0;
        QVariant min, max;
    };
    using State = std::vector<Total>;

    // Gives the call its aggregateId; `container` is the band showing it.
    void add(FrExpression::Node& call, const FrBand* dataBand, const FrBand* container);
    // Every total back to nothing, for a new pass.
    void restart();
    // One print of a data band: every total over it takes the band's current row.
    void accumulate(const FrBand& band, FrExprContext& context);
    // After a band was shown: its own totals start again.
    void reset(const FrBand& container);
    QVariant value(const FrExpression::Node& call) const;

    // For going back to an earlier point of the layout.
    const State& state() const { return m_totals; }
    void restore(const State& state) { m_totals = state; }

private:
    State m_totals;
};
