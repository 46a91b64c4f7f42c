/*
 * Resolves the names expressions use: fields of the rows being printed, data sets by component
 * name or alias, built-ins such as Date, Page and Line, the program's variables and the template's
 * variables. The layout engine pushes a row frame per data band being printed, and lookups read
 * those frames innermost first. Data set lookups are cached, template variables are parsed once,
 * and warnings are kept once each.
 */
#include "report/engine/FrNames.h"

#include "report/engine/FrTotals.h"

#include <algorithm>

namespace {

// Evaluations nested deeper than this count as a variable that refers to itself.
constexpr int kMaxVariableDepth = 16;

} // namespace

FrNames::FrNames(const FrTemplate& report, const FrReportData& data, const FrTotals& totals)
    : m_template(report), m_data(data), m_totals(totals)
{
}

void FrNames::startPass()
{
    // Each pass starts with no printed counts and no row frames.
    m_printed.clear();
    m_rows.clear();
}

size_t FrNames::pushRow(const FrBand* band, const FrDataSet* dataSet)
{
    m_rows.push_back({band, dataSet, 0, 0});
    return m_rows.size() - 1;
}

int FrNames::sheetsSoFar() const
{
    // Never below 1, so Page reads 1 before the first sheet exists.
    return std::max(1, m_sheets ? int(m_sheets->size()) : 0);
}

QVariant FrNames::aggregate(const FrExpression::Node& call)
{
    return m_totals.value(call);
}

const FrDataSet* FrNames::dataSet(const QString& name)
{
    // Misses are cached too, as null, so an unknown name is searched once.
    const QString key = name.trimmed().toLower();
    if (const auto it = m_dataSets.constFind(key); it != m_dataSets.constEnd())
        return *it;
    // The name as the program supplied it comes first; then a template reference maps a component
    // name to its alias or an alias to its component.
    std::shared_ptr<FrDataSet> found = m_data.find(name.trimmed());
    for (size_t i = 0; !found && i < m_template.dataSets.size(); ++i) {
        const FrDataSetRef& ref = m_template.dataSets[i];
        if (ref.dataSet.compare(name.trimmed(), Qt::CaseInsensitive) == 0 &&
            !ref.dataSetName.isEmpty())
            found = m_data.find(ref.dataSetName);
        else if (ref.dataSetName.compare(name.trimmed(), Qt::CaseInsensitive) == 0 &&
                 !ref.dataSet.isEmpty())
            found = m_data.find(ref.dataSet);
    }
    m_dataSets.insert(key, found.get());
    return found.get();
}

std::optional<QVariant> FrNames::field(const QString& alias, const QString& fieldName)
{
    const FrDataSet* ds = dataSet(alias);
    if (!ds)
        return std::nullopt;
    const int index = ds->fieldIndex(fieldName);
    if (index < 0)
        return std::nullopt;
    int row = 0;
    // The innermost frame over this data set supplies the row; with none, row 0 is read.
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->dataSet == ds) {
            row = it->row;
            break;
        }
    }
    return ds->value(row, index);
}

std::optional<QVariant> FrNames::name(const QString& rawName)
{
    const QString n = rawName.trimmed();
    if (n.isEmpty())
        return std::nullopt;
    // A field of the data sets being printed (innermost first), then of any data set.
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->dataSet) {
            const int index = it->dataSet->fieldIndex(n);
            if (index >= 0)
                return it->dataSet->value(it->row, index);
        }
    }
    for (const auto& ds : m_data.dataSets) {
        const int index = ds ? ds->fieldIndex(n) : -1;
        // Goes through field, which reads the row of any frame over that data set, else row 0.
        if (index >= 0)
            return field(ds->alias(), n);
    }

    auto is = [&](const char* s) { return n.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    if (is("Date"))
        return m_data.now.date();
    if (is("Time"))
        return m_data.now.time();
    if (is("Now"))
        return m_data.now;
    if (is("Page") || is("Page#"))
        return qlonglong(sheetsSoFar());
    if (is("TotalPages") || is("TotalPages#")) {
        // This flag makes the engine run a second pass; until then the count so far stands in.
        m_usesTotalPages = true;
        return qlonglong(m_totalPages > 0 ? m_totalPages : sheetsSoFar());
    }
    if (is("Line") || is("Line#")) {
        // Line is the innermost band's row count in its current run; Line# is how many times that
        // band printed in this pass.
        for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
            if (it->band)
                return qlonglong(is("Line") ? it->line : m_printed.value(it->band));
        }
        return qlonglong(0);
    }

    // Program variables come before the template's, compared without case.
    for (auto it = m_data.variables.constBegin(); it != m_data.variables.constEnd(); ++it)
        if (it.key().compare(n, Qt::CaseInsensitive) == 0)
            return it.value();

    for (const FrVariable& v : m_template.variables) {
        if (v.isCategory() || v.name.trimmed().compare(n, Qt::CaseInsensitive) != 0)
            continue;
        if (m_variableDepth >= kMaxVariableDepth) {
            warn(QStringLiteral("变量“%1”引用自身").arg(n));
            return QVariant();
        }
        // Parsed once per name, lower-cased, and reused on every later lookup.
        auto it = m_variables.find(n.toLower());
        if (it == m_variables.end())
            it = m_variables.emplace(n.toLower(), FrExpression::parse(v.value)).first;
        if (!it->second.isValid())
            return v.value; // a plain text where an expression belongs
        ++m_variableDepth;
        const QVariant value = it->second.evaluate(*this);
        --m_variableDepth;
        return value;
    }
    return std::nullopt;
}

void FrNames::warn(const QString& message)
{
    // A message already recorded is not added again, so a warning raised on every row appears
    // once.
    if (m_warned.contains(message))
        return;
    m_warned.insert(message);
    m_warnings.append(message);
}
