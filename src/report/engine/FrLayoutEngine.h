#pragma once

#include "report/engine/FrBandTree.h"
#include "report/engine/FrData.h"
#include "report/engine/FrExprContext.h"
#include "report/engine/FrMemoText.h"
#include "report/engine/FrPrepared.h"

#include <QHash>
#include <QImage>
#include <QSet>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// FrLayout's worker for one prepare: binds every band to its data and lays the bands into
// sheets. Expressions are parsed once; the layout runs a second time only when a text
// shows the total page count, which is known after the first run.
class FrLayoutEngine : public FrExprContext
{
public:
    FrLayoutEngine(const FrTemplate& report, const FrReportData& data);
    ~FrLayoutEngine() override;

    FrPreparedReport run();

    std::optional<QVariant> field(const QString& alias, const QString& field) override;
    std::optional<QVariant> name(const QString& name) override;
    QVariant aggregate(const FrExpression::Node& call) override;
    void warn(const QString& message) override;

private:
    struct Rendered
    {
        std::vector<FrObject> items; // left absolute, top relative to the band
        double height = 0;
    };
    struct RowFrame
    {
        const FrBand* band = nullptr;
        const FrDataSet* dataSet = nullptr;
        int row = 0;
        int line = 0;
    };
    struct Total
    {
        FrExpression::Node* call = nullptr;
        const FrBand* dataBand = nullptr;
        const FrBand* container = nullptr;
        double sum = 0;
        qint64 count = 0;
        QVariant min, max;
    };
    struct ChartSource
    {
        FrExpression category;
        FrExpression value;
        const FrBand* band = nullptr; // null: placed on the page
    };
    struct Checkpoint
    {
        size_t pages = 0;
        size_t items = 0;
        double y = 0, contentTop = 0, limit = 0;
        int sheets = 0;
        std::vector<Total> totals;
        QHash<const FrBand*, int> printed;
        std::vector<const FrBand*> reprint;
    };

    void compile();
    void compileObject(const FrObject& object, const FrBand* band, const FrBandTree& tree);
    void runPass();
    void layOutPage(const FrPage& page, const FrBandTree& tree);
    void printDataBand(const FrBandTree::DataBand& node);
    std::vector<int> selectRows(const FrBand& band, const FrDataSet* dataSet, RowFrame& frame);
    bool detailsEmpty(const FrBandTree::DataBand& node);

    void showBand(const FrBand* band, int depth = 0);
    void showFixed(const FrBand* band, double y);
    void placeFlow(const FrBand& band, Rendered& r);
    Rendered render(const FrBand& band);
    void bindObject(FrObject& item, const FrObject& source);
    void bindChart(FrObject& item, const FrObject& source);
    void stretch(Rendered& r, size_t first, double designedHeight);
    std::pair<Rendered, Rendered> split(const Rendered& r, double avail, bool force, bool* placed);
    void place(const Rendered& r, double y);

    void startSheet(bool first);
    void finishSheet(bool last);
    void newPage();
    bool fresh() const;

    void accumulate(const FrBand& band);
    void resetTotals(const FrBand& band);
    Checkpoint checkpoint() const;
    void restore(const Checkpoint& cp);

    const FrDataSet* dataSet(const QString& name);
    QImage imageFrom(const QVariant& value);
    QImage loadImage(const QString& path);
    double printableLeft() const;
    double printableWidth() const;

    const FrTemplate& m_template;
    const FrReportData& m_data;
    std::vector<std::unique_ptr<FrBandTree>> m_trees; // per template page
    std::unordered_map<const FrObject*, FrMemoText> m_memos;
    std::unordered_map<const FrObject*, ChartSource> m_charts;
    std::unordered_map<const FrBand*, FrExpression> m_filters;
    std::unordered_map<const FrBand*, FrExpression> m_conditions;
    std::map<QString, FrExpression> m_variables; // lower-case name
    std::vector<Total> m_totals;
    QStringList m_warnings;
    QSet<QString> m_warned;
    QHash<QString, const FrDataSet*> m_dataSets; // lower-case name
    QHash<QString, QImage> m_images;
    int m_variableDepth = 0;
    bool m_usesTotalPages = false;
    int m_totalPages = 0;

    // One pass.
    FrPreparedReport m_out;
    const FrPage* m_page = nullptr;
    const FrBandTree* m_tree = nullptr;
    int m_sheets = 0; // sheets of the current template page
    double m_y = 0, m_contentTop = 0, m_limit = 0;
    std::vector<RowFrame> m_rows;
    QHash<const FrBand*, int> m_printed;  // prints of each data band, for Line#
    std::vector<const FrBand*> m_reprint; // headers repeated on each new sheet
    bool m_inHeaders = false;
    bool m_stopped = false;
};
