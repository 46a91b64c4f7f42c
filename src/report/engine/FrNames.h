#pragma once

#include "report/engine/FrData.h"
#include "report/engine/FrExprContext.h"
#include "report/engine/FrModel.h"
#include "report/engine/FrPrepared.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <map>
#include <vector>

class FrTotals;

// What a name in a template means while the report is prepared: data sets by alias or
// component name, fields in the rows being printed, the system variables (Date, Page#,
// TotalPages#, Line#), the program's and the template's variables, the totals. Collects the
// warnings of the whole preparation, each once.
class FrNames : public FrExprContext
{
public:
    // A data band (or a chart) going through the rows of its data set; innermost last.
    struct RowFrame
    {
        const FrBand* band = nullptr;
        const FrDataSet* dataSet = nullptr;
        int row = 0;
        int line = 0;
    };
    using Printed = QHash<const FrBand*, int>; // prints of each data band, for Line#

    FrNames(const FrTemplate& report, const FrReportData& data, const FrTotals& totals);

    std::optional<QVariant> field(const QString& alias, const QString& field) override;
    std::optional<QVariant> name(const QString& name) override;
    QVariant aggregate(const FrExpression::Node& call) override;
    void warn(const QString& message) override;

    // Null when neither the program nor the template knows the data set.
    const FrDataSet* dataSet(const QString& name);

    // Rows and prints start again for a new pass.
    void startPass();
    size_t pushRow(const FrBand* band, const FrDataSet* dataSet);
    RowFrame& row(size_t index) { return m_rows[index]; }
    void popRow() { m_rows.pop_back(); }
    void countPrint(const FrBand& band) { m_printed[&band] += 1; }
    const Printed& printed() const { return m_printed; }
    void restorePrinted(const Printed& printed) { m_printed = printed; }

    // The sheets laid out so far, for Page#.
    void countPagesOf(const std::vector<FrPreparedPage>& sheets) { m_sheets = &sheets; }
    // Whether a text asked for TotalPages#: the layout then runs again with the count known.
    bool usesTotalPages() const { return m_usesTotalPages; }
    void setTotalPages(int pages) { m_totalPages = pages; }

    // For the band trees, which add their own.
    QStringList* warnings() { return &m_warnings; }

private:
    int sheetsSoFar() const;

    const FrTemplate& m_template;
    const FrReportData& m_data;
    const FrTotals& m_totals;
    const std::vector<FrPreparedPage>* m_sheets = nullptr;
    std::map<QString, FrExpression> m_variables; // lower-case name
    QStringList m_warnings;
    QSet<QString> m_warned;
    QHash<QString, const FrDataSet*> m_dataSets; // lower-case name
    int m_variableDepth = 0;
    bool m_usesTotalPages = false;
    int m_totalPages = 0;
    std::vector<RowFrame> m_rows;
    Printed m_printed;
};
