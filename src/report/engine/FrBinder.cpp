/*
 * Compiles a page's expressions once, then fills band objects with values for the current row.
 * compilePage parses band filters, group conditions, chart expressions and memo texts into maps
 * keyed by the template's own bands and objects. It also registers every aggregate call with the
 * totals over the data band that call sums. bind receives a copy of an object together with the
 * template object it came from and finds the compiled form by the source's address, so compilePage
 * must first run on those same page objects. bindChart walks a whole data set by pushing a row
 * frame of its own onto the names.
 */
#include "report/engine/FrBinder.h"

#include "report/engine/FrFormat.h"
#include "report/engine/FrNames.h"
#include "report/engine/FrTextLayout.h"
#include "report/engine/FrTotals.h"

#include <QHash>

#include <algorithm>
#include <cmath>

FrBinder::FrBinder(const FrTemplate& report, FrNames& names, FrTotals& totals)
    : m_names(names), m_totals(totals), m_images(report.fileName, names)
{
}

// Null when the band had no filter text or its text failed to parse; the failure was warned about
// in compilePage.
const FrExpression* FrBinder::filter(const FrBand& band) const
{
    const auto it = m_filters.find(&band);
    return it == m_filters.end() ? nullptr : &it->second;
}

const FrExpression* FrBinder::condition(const FrBand& groupHeader) const
{
    const auto it = m_conditions.find(&groupHeader);
    return it == m_conditions.end() ? nullptr : &it->second;
}

void FrBinder::compilePage(const FrPage& page, const FrBandTree& tree)
{
    for (const FrBand& band : page.bands) {
        // Shared by filters and conditions: blank text is skipped silently, and a bad expression
        // warns with its error and stays out of the map.
        auto parse = [&](const QString& text, auto& into, const QString& what) {
            if (text.trimmed().isEmpty())
                return;
            FrExpression e = FrExpression::parse(text);
            if (!e.isValid())
                m_names.warn(QStringLiteral("%1 的%2“%3”有误：%4，不用")
                                 .arg(band.name, what, text, e.error()));
            else
                into.emplace(&band, std::move(e));
        };
        parse(band.filter, m_filters, QStringLiteral("筛选条件"));
        if (band.kind == FrBandKind::GroupHeader)
            parse(band.condition, m_conditions, QStringLiteral("分组条件"));
        for (const FrObject& o : band.objects)
            compileObject(o, &band, tree);
    }
    // Objects placed on the page itself belong to no band, so their aggregates fall back to the
    // page's first data band.
    for (const FrObject& o : page.objects)
        compileObject(o, nullptr, tree);
}

void FrBinder::compileObject(const FrObject& object, const FrBand* band, const FrBandTree& tree)
{
    if (object.kind == FrObjectKind::Chart) {
        ChartSource source;
        source.band = band;
        // Unlike band expressions, a bad chart expression is kept in its invalid state; bindChart
        // checks validity before using it.
        auto parse = [&](const QString& text, FrExpression& into, const QString& what) {
            if (text.trimmed().isEmpty())
                return;
            into = FrExpression::parse(text);
            if (!into.isValid())
                m_names.warn(QStringLiteral("图表 %1 的%2“%3”有误：%4")
                                 .arg(object.name, what, text, into.error()));
        };
        parse(object.chart.category, source.category, QStringLiteral("分类表达式"));
        // A count needs no value, so its value expression is never parsed and stays invalid.
        if (object.chart.aggregate != FrChartAggregate::Count)
            parse(object.chart.value, source.value, QStringLiteral("数值表达式"));
        m_charts.emplace(&object, std::move(source));
        return;
    }
    // Memos bound to a field print that field directly; only free text with expressions enabled is
    // compiled.
    if (object.kind != FrObjectKind::Memo || !object.allowExpressions ||
        !object.dataField.isEmpty())
        return;
    FrMemoText text = FrMemoText::parse(object.text, object.exprOpen, object.exprClose);
    if (!text.hasExpressions())
        return;
    text.forEachExpression([&](FrExpression& e) {
        // Each aggregate inside each expression is registered with the totals over the data band
        // it names, else over the default band of the memo's band; an unknown name warns and the
        // call is left out.
        e.forEachAggregate([&](FrExpression::Node& call) {
            const FrBand* over = nullptr;
            if (!call.band.isEmpty()) {
                over = tree.dataBandNamed(call.band);
                if (!over)
                    m_names.warn(QStringLiteral("合计所指的数据栏“%1”不存在").arg(call.band));
            } else {
                over = tree.dataBandOf(band);
            }
            if (!over)
                return;
            m_totals.add(call, over, band);
        });
    });
    // Stored only when the text holds an expression; bind leaves any other memo with the text
    // copied from the template.
    m_memos.emplace(&object, std::move(text));
}

std::optional<QVariant> FrBinder::fieldValue(const FrObject& source)
{
    // Without a data set the field is resolved as a plain name; an unknown field warns on each
    // call and yields no value.
    const std::optional<QVariant> v = source.dataSet.isEmpty()
                                          ? m_names.name(source.dataField)
                                          : m_names.field(source.dataSet, source.dataField);
    if (!v)
        m_names.warn(QStringLiteral("未知的字段：%1.\"%2\"").arg(source.dataSet, source.dataField));
    return v;
}

void FrBinder::bind(FrObject& item, const FrObject& source)
{
    switch (source.kind) {
    case FrObjectKind::Memo:
        if (!source.dataField.isEmpty()) {
            // An unknown field prints as an empty QVariant through the memo's format.
            item.text = FrMemoText::print(fieldValue(source).value_or(QVariant()),
                                          source.displayFormat, source.hideZeros);
        } else if (const auto it = m_memos.find(&source); it != m_memos.end()) {
            item.text = it->second.expand(m_names, source.displayFormat, source.hideZeros);
        }
        // Measured on the bound text: its natural width plus the gap on both sides plus one.
        if (source.autoWidth && !item.text.isEmpty())
            item.width = FrTextLayout(item).naturalWidth() + 2 * item.gapX + 1;
        break;
    case FrObjectKind::Picture:
        if (!source.dataField.isEmpty()) {
            if (const std::optional<QVariant> v = fieldValue(source))
                item.picture = m_images.fromValue(*v);
        } else if (!source.fileLink.isEmpty()) {
            QString link = source.fileLink;
            // A link with brackets is expanded as memo text with [ and ] as delimiters, no format
            // and zeros shown, then trimmed before loading.
            if (link.contains(QLatin1Char('[')))
                link = FrMemoText::parse(link, QStringLiteral("["), QStringLiteral("]"))
                           .expand(m_names, {}, false);
            item.picture = m_images.load(link.trimmed());
        }
        break;
    case FrObjectKind::Chart:
        bindChart(item, source);
        break;
    case FrObjectKind::Line:
    case FrObjectKind::Shape:
        break;
    }
}

// A chart runs over every row of its data set (or of the group being printed) itself: a
// chart in the title or a group header shows what the bands below it will list.
void FrBinder::bindChart(FrObject& item, const FrObject& source)
{
    FrChart& chart = item.chart;
    chart.categories.clear();
    chart.values.clear();
    const auto it = m_charts.find(&source);
    if (it == m_charts.end() || !it->second.category.isValid())
        return;
    const ChartSource& c = it->second;
    // The chart's own data set wins; otherwise it uses the data set of the band its band sums
    // over, which needs a tree.
    QString alias = source.dataSet;
    if (alias.isEmpty()) {
        const FrBand* over = m_tree ? m_tree->dataBandOf(c.band) : nullptr;
        alias = over ? over->dataSet : QString();
    }
    const FrDataSet* ds = alias.isEmpty() ? nullptr : m_names.dataSet(alias);
    if (!ds) {
        m_names.warn(QStringLiteral("图表 %1 没有数据集“%2”，不显示数据").arg(source.name, alias));
        return;
    }

    const FrExpression* condition = nullptr;
    QString group;
    // In group scope the group condition is evaluated once at the row being printed; a data-set
    // row is then kept only when its condition gives the same text, so a current value "A" keeps
    // just the rows whose condition also gives "A".
    if (source.chart.scope == FrChartScope::Group && m_tree) {
        const FrBand* header = m_tree->groupHeaderOf(c.band);
        const auto cond = header ? m_conditions.find(header) : m_conditions.end();
        if (cond != m_conditions.end()) {
            condition = &cond->second;
            group = FrFormat::toText(condition->evaluate(m_names)); // at the group's current row
        } else {
            m_names.warn(QStringLiteral("图表 %1 不在分组中，按全部数据统计").arg(source.name));
        }
    }

    const FrChartAggregate aggregate = source.chart.aggregate;
    QHash<QString, int> index;
    std::vector<double> sums;
    std::vector<qint64> counts;
    // Its own row frame lets the expressions read the data set's rows while the loop moves its
    // index; popping it afterwards brings the printing row back into view.
    const size_t frame = m_names.pushRow(nullptr, ds);
    for (int r = 0; r < ds->rowCount(); ++r) {
        m_names.row(frame).row = r;
        if (condition && FrFormat::toText(condition->evaluate(m_names)) != group)
            continue;
        const QString category = FrFormat::toText(c.category.evaluate(m_names));
        auto at = index.constFind(category);
        // Categories keep the order in which they are first seen; index maps each text to its slot
        // in categories, sums and counts.
        if (at == index.constEnd()) {
            at = index.insert(category, int(chart.categories.size()));
            chart.categories.append(category);
            sums.push_back(0);
            counts.push_back(0);
        }
        const size_t k = size_t(*at);
        // Every kept row counts, even one whose value is not a number; such a value, or a
        // non-finite one, adds nothing to the sum.
        ++counts[k];
        if (aggregate != FrChartAggregate::Count && c.value.isValid()) {
            const double v = FrFormat::toNumber(c.value.evaluate(m_names)).value_or(0);
            if (std::isfinite(v))
                sums[k] += v;
        }
    }
    m_names.popRow();

    chart.values.resize(sums.size());
    for (size_t k = 0; k < sums.size(); ++k) {
        switch (aggregate) {
        case FrChartAggregate::Count:
            chart.values[k] = double(counts[k]);
            break;
        case FrChartAggregate::Sum:
            chart.values[k] = sums[k];
            break;
        // Averages over all kept rows of the category: values 2 and 4 plus one non-number give 6 /
        // 3 = 2.
        case FrChartAggregate::Avg:
            chart.values[k] = counts[k] ? sums[k] / double(counts[k]) : 0.0;
            break;
        }
    }
    if (source.chart.sort == FrChartSort::None)
        return;
    std::vector<size_t> order(sums.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Both sorts are stable, so ties keep first-seen order; category text sorts locale-aware
    // ascending, otherwise values run largest first.
    if (source.chart.sort == FrChartSort::Category)
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return chart.categories[qsizetype(a)].localeAwareCompare(
                       chart.categories[qsizetype(b)]) < 0;
        });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return chart.values[a] > chart.values[b]; });
    QStringList categories;
    std::vector<double> values;
    // Categories and values are rebuilt together so each pair stays matched.
    for (size_t k : order) {
        categories.append(chart.categories[qsizetype(k)]);
        values.push_back(chart.values[k]);
    }
    chart.categories = std::move(categories);
    chart.values = std::move(values);
}
