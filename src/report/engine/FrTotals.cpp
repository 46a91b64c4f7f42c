/*
 * Keeps one running record per aggregate call found in memo texts. add registers a call and stores
 * the record's index in the call node, and accumulate feeds every matching record the current row
 * of a printed data band. value reads a result back by that index, while reset clears a band's own
 * records and restart clears all of them. A call must go through add before value is asked for it,
 * or it reads as 0.
 */
#include "report/engine/FrTotals.h"

#include "report/engine/FrFormat.h"

#include <cmath>

namespace {

// Turns a total into an integer QVariant when it is whole and small enough for a double to hold it
// exactly, so 12.0 reads back as 12 while 12.5 stays a double.
QVariant numberValue(double d)
{
    if (std::fabs(d) < 9e15 && d == std::floor(d))
        return QVariant(qlonglong(d));
    return d;
}

} // namespace

void FrTotals::add(FrExpression::Node& call, const FrBand* dataBand, const FrBand* container)
{
    // The id is the record's index in m_totals, which value uses to find it; adding the same node
    // twice points it at the newer record.
    call.aggregateId = int(m_totals.size());
    m_totals.push_back({&call, dataBand, container, 0, 0, {}, {}});
}

void FrTotals::restart()
{
    for (Total& t : m_totals) {
        t.sum = 0;
        t.count = 0;
        t.min = t.max = QVariant();
    }
}

void FrTotals::accumulate(const FrBand& band, FrExprContext& context)
{
    for (Total& t : m_totals) {
        // Only totals over this band take the row; a hidden band is skipped unless bit 1 of the
        // call's flags is set.
        if (t.dataBand != &band || (!band.visible && !(t.call->flags & 1)))
            continue;
        // COUNT counts every print, null values included, and never evaluates its argument.
        if (t.call->aggregate == FrExpression::Aggregate::Count) {
            ++t.count;
            continue;
        }
        const QVariant v = FrExpression::evaluate(*t.call->args[0], context);
        if (v.isNull() || !v.isValid())
            continue;
        const std::optional<double> d = FrFormat::toNumber(v);
        const bool numeric = d.has_value();
        // A value that does not convert to a number still counts, so AVG divides by it too: 10, 20
        // and one text row give 30 / 3 = 10.
        if (numeric)
            t.sum += *d;
        ++t.count;
        // Numbers are kept as doubles so two of them compare numerically; anything else, or a mix,
        // compares by its text.
        const QVariant cmp = numeric ? QVariant(*d) : v;
        auto less = [&](const QVariant& x, const QVariant& y) {
            if (x.typeId() == QMetaType::Double && y.typeId() == QMetaType::Double)
                return x.toDouble() < y.toDouble();
            return FrFormat::toText(x) < FrFormat::toText(y);
        };
        if (!t.min.isValid() || less(cmp, t.min))
            t.min = cmp;
        if (!t.max.isValid() || less(t.max, cmp))
            t.max = cmp;
    }
}

void FrTotals::reset(const FrBand& container)
{
    for (Total& t : m_totals) {
        // Totals whose call has bit 2 of its flags set keep running across shows of the band.
        if (t.container != &container || (t.call->flags & 2))
            continue;
        t.sum = 0;
        t.count = 0;
        t.min = t.max = QVariant();
    }
}

QVariant FrTotals::value(const FrExpression::Node& call) const
{
    // A call that was never registered reads as 0.
    if (call.aggregateId < 0 || call.aggregateId >= int(m_totals.size()))
        return qlonglong(0);
    const Total& t = m_totals[size_t(call.aggregateId)];
    switch (call.aggregate) {
    case FrExpression::Aggregate::Sum:
        return numberValue(t.sum);
    case FrExpression::Aggregate::Avg:
        // AVG does not pass through numberValue, so 30 / 3 comes back as the double 10.0.
        return t.count ? QVariant(t.sum / double(t.count)) : QVariant(qlonglong(0));
    case FrExpression::Aggregate::Min:
        return t.min.isValid()
                   ? (t.min.typeId() == QMetaType::Double ? numberValue(t.min.toDouble()) : t.min)
                   : QVariant(qlonglong(0));
    case FrExpression::Aggregate::Max:
        return t.max.isValid()
                   ? (t.max.typeId() == QMetaType::Double ? numberValue(t.max.toDouble()) : t.max)
                   : QVariant(qlonglong(0));
    case FrExpression::Aggregate::Count:
        return qlonglong(t.count);
    }
    return {};
}
