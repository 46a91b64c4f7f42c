#include "report/engine/FrLayoutEngine.h"

#include "report/engine/FrFormat.h"
#include "report/engine/FrReaderValues.h"
#include "report/engine/FrRichText.h"
#include "report/engine/FrTextLayout.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEps = 0.01;
// A template that needs more sheets than this is broken (a RowCount of millions); the
// layout stops there instead of running for hours.
constexpr int kMaxSheets = 5000;
constexpr int kMaxVariableDepth = 16;

double sane(double v, double lo = -1e5, double hi = 1e5)
{
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0;
}

bool attributeTrue(const QMap<QString, QString>& attributes, const QString& name, bool fallback)
{
    const auto it = attributes.constFind(name);
    if (it == attributes.constEnd())
        return fallback;
    return it->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           *it == QLatin1String("1");
}

enum class ShiftMode
{
    DontShift,
    Always,
    WhenOverlapped
};

ShiftMode shiftMode(const FrObject& o)
{
    const QString v = o.attributes.value(QStringLiteral("ShiftMode"));
    if (v == QLatin1String("smDontShift") || v == QLatin1String("0"))
        return ShiftMode::DontShift;
    if (v == QLatin1String("smWhenOverlapped") || v == QLatin1String("2"))
        return ShiftMode::WhenOverlapped;
    return ShiftMode::Always;
}

bool overlapsHorizontally(const FrObject& a, const FrObject& b)
{
    const double al = std::min(a.left, a.left + a.width), ar = std::max(a.left, a.left + a.width);
    const double bl = std::min(b.left, b.left + b.width), br = std::max(b.left, b.left + b.width);
    return al < br + kEps && bl < ar + kEps;
}

bool isVerticalLine(const FrObject& o)
{
    return o.kind == FrObjectKind::Line && !o.diagonal && !(o.width > o.height);
}

// AutoShrink="asFontSize": a memo whose text is wider than its box takes a smaller font, in
// half points down to AutoShrinkMinSize (points, 6 unless given); text still too wide then
// wraps, and a stretching memo grows with it. Nothing of the text is ever cut.
void shrinkToFit(FrObject& memo)
{
    if (memo.attributes.value(QStringLiteral("AutoShrink")) != QLatin1String("asFontSize") ||
        memo.text.isEmpty() || !FrTextLayout::fontsAvailable())
        return;
    const double minimum = std::clamp(
        FrReaderValues::number(memo.attributes.value(QStringLiteral("AutoShrinkMinSize")))
            .value_or(6.0),
        1.0, 1000.0);
    const double box = memo.width - 2 * memo.gapX;
    FrObject probe = memo;
    probe.wordWrap = false;
    for (;;) {
        if (FrTextLayout(probe).naturalWidth() <= box + kEps) {
            memo.font.sizePt = probe.font.sizePt;
            return;
        }
        if (probe.font.sizePt <= minimum + kEps)
            break;
        probe.font.sizePt = std::max(minimum, probe.font.sizePt - 0.5);
    }
    memo.font.sizePt = minimum;
    memo.wordWrap = true;
}

QString chopLineBreak(QString s)
{
    while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

QVariant numberValue(double d)
{
    if (std::fabs(d) < 9e15 && d == std::floor(d))
        return QVariant(qlonglong(d));
    return d;
}

} // namespace

FrLayoutEngine::FrLayoutEngine(const FrTemplate& report, const FrReportData& data)
    : m_template(report), m_data(data)
{
}

FrLayoutEngine::~FrLayoutEngine() = default;

FrPreparedReport FrLayoutEngine::run()
{
    compile();
    runPass();
    if (m_usesTotalPages && !m_stopped) {
        m_totalPages = int(m_out.pages.size());
        runPass();
    }
    m_out.warnings = m_warnings;
    return std::move(m_out);
}

// ---- parsing once --------------------------------------------------------------------------

void FrLayoutEngine::compile()
{
    for (const FrPage& page : m_template.pages) {
        m_trees.push_back(std::make_unique<FrBandTree>(page, &m_warnings));
        const FrBandTree& tree = *m_trees.back();
        for (const FrBand& band : page.bands) {
            auto parse = [&](const QString& text, auto& into, const QString& what) {
                if (text.trimmed().isEmpty())
                    return;
                FrExpression e = FrExpression::parse(text);
                if (!e.isValid())
                    warn(QStringLiteral("%1 的%2“%3”有误：%4，不用")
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
        for (const FrObject& o : page.objects)
            compileObject(o, nullptr, tree);
    }
}

void FrLayoutEngine::compileObject(const FrObject& object, const FrBand* band,
                                   const FrBandTree& tree)
{
    if (object.kind == FrObjectKind::Chart) {
        ChartSource source;
        source.band = band;
        auto parse = [&](const QString& text, FrExpression& into, const QString& what) {
            if (text.trimmed().isEmpty())
                return;
            into = FrExpression::parse(text);
            if (!into.isValid())
                warn(QStringLiteral("图表 %1 的%2“%3”有误：%4")
                         .arg(object.name, what, text, into.error()));
        };
        parse(object.chart.category, source.category, QStringLiteral("分类表达式"));
        if (object.chart.aggregate != FrChartAggregate::Count)
            parse(object.chart.value, source.value, QStringLiteral("数值表达式"));
        m_charts.emplace(&object, std::move(source));
        return;
    }
    if (object.kind != FrObjectKind::Memo || !object.allowExpressions ||
        !object.dataField.isEmpty())
        return;
    FrMemoText text = FrMemoText::parse(object.text, object.exprOpen, object.exprClose);
    if (!text.hasExpressions())
        return;
    text.forEachExpression([&](FrExpression& e) {
        e.forEachAggregate([&](FrExpression::Node& call) {
            const FrBand* over = nullptr;
            if (!call.band.isEmpty()) {
                over = tree.dataBandNamed(call.band);
                if (!over)
                    warn(QStringLiteral("合计所指的数据栏“%1”不存在").arg(call.band));
            } else {
                over = tree.dataBandOf(band);
            }
            if (!over)
                return;
            call.aggregateId = int(m_totals.size());
            m_totals.push_back({&call, over, band, 0, 0, {}, {}});
        });
    });
    m_memos.emplace(&object, std::move(text));
}

// ---- one pass ------------------------------------------------------------------------------

void FrLayoutEngine::runPass()
{
    m_out = {};
    for (Total& t : m_totals) {
        t.sum = 0;
        t.count = 0;
        t.min = t.max = QVariant();
    }
    m_printed.clear();
    m_reprint.clear();
    m_rows.clear();
    m_stopped = false;
    for (size_t i = 0; i < m_template.pages.size(); ++i)
        layOutPage(m_template.pages[i], *m_trees[i]);
}

void FrLayoutEngine::layOutPage(const FrPage& page, const FrBandTree& tree)
{
    m_page = &page;
    m_tree = &tree;
    m_sheets = 0;
    m_reprint.clear();
    startSheet(true);
    for (const FrBandTree::DataBand* root : tree.roots())
        printDataBand(*root);
    showBand(tree.reportSummary());
    finishSheet(true);
}

double FrLayoutEngine::printableLeft() const
{
    return sane(m_page->leftMargin, 0, 1000) * kFrPixelsPerMm;
}

double FrLayoutEngine::printableWidth() const
{
    return std::max(0.0, (sane(m_page->paperWidth, 0, 10000) - sane(m_page->leftMargin, 0, 1000) -
                          sane(m_page->rightMargin, 0, 1000)) *
                             kFrPixelsPerMm);
}

bool FrLayoutEngine::fresh() const
{
    return m_y <= m_contentTop + kEps;
}

void FrLayoutEngine::startSheet(bool first)
{
    FrPreparedPage sheet;
    sheet.paperWidth = sane(m_page->paperWidth, 1, 10000);
    sheet.paperHeight = sane(m_page->paperHeight, 1, 10000);
    sheet.landscape = m_page->landscape;
    m_out.pages.push_back(std::move(sheet));
    ++m_sheets;

    const double top = sane(m_page->topMargin, 0, 1000) * kFrPixelsPerMm;
    const double bottom =
        (sane(m_page->paperHeight, 1, 10000) - sane(m_page->bottomMargin, 0, 1000)) *
        kFrPixelsPerMm;
    double reserved = 0;
    if (const FrBand* f = m_tree->pageFooter(); f && f->visible)
        reserved += sane(f->height, 0);
    if (const FrBand* f = m_tree->columnFooter(); f && f->visible)
        reserved += sane(f->height, 0);
    m_y = top;
    m_contentTop = top;
    m_limit = bottom - reserved;

    for (const FrBand* o : m_tree->overlays())
        if (o->visible && !attributeTrue(o->attributes, QStringLiteral("PrintOnTop"), false))
            showFixed(o, top + sane(o->top));

    if (first && !m_page->objects.empty()) {
        Rendered r;
        for (const FrObject& o : m_page->objects) {
            if (!o.visible)
                continue;
            FrObject item = o;
            bindObject(item, o);
            item.left = printableLeft() + sane(o.left);
            item.top = sane(o.top);
            r.items.push_back(std::move(item));
        }
        place(r, top);
    }

    const FrBand* header = m_tree->pageHeader();
    const bool showHeader = header && (!first || header->printOnFirstPage);
    auto headers = [&] {
        m_inHeaders = true;
        if (showHeader)
            showBand(header);
        showBand(m_tree->columnHeader());
        for (const FrBand* b : std::vector<const FrBand*>(m_reprint))
            showBand(b);
        m_inHeaders = false;
        m_contentTop = m_y;
    };
    if (first && m_tree->reportTitle()) {
        if (attributeTrue(m_page->attributes, QStringLiteral("TitleBeforeHeader"), true)) {
            const size_t sheet = m_out.pages.size();
            showBand(m_tree->reportTitle());
            if (m_out.pages.size() == sheet)
                headers();
        } else {
            headers();
            showBand(m_tree->reportTitle());
        }
        return;
    }
    headers();
}

void FrLayoutEngine::finishSheet(bool last)
{
    if (m_out.pages.empty())
        return;
    const double bottom =
        (sane(m_page->paperHeight, 1, 10000) - sane(m_page->bottomMargin, 0, 1000)) *
        kFrPixelsPerMm;
    double footerTop = bottom;
    const FrBand* footer = m_tree->pageFooter();
    const bool firstSheet = m_sheets == 1;
    if (footer && footer->visible && (!firstSheet || footer->printOnFirstPage) &&
        (!last || attributeTrue(footer->attributes, QStringLiteral("PrintOnLastPage"), true))) {
        Rendered r = render(*footer);
        footerTop = bottom - r.height;
        place(r, footerTop);
        resetTotals(*footer);
    } else if (footer && footer->visible) {
        footerTop = bottom - sane(footer->height, 0);
    }
    if (const FrBand* cf = m_tree->columnFooter(); cf && cf->visible) {
        Rendered r = render(*cf);
        place(r, footerTop - r.height);
        resetTotals(*cf);
    }
    const double top = sane(m_page->topMargin, 0, 1000) * kFrPixelsPerMm;
    for (const FrBand* o : m_tree->overlays())
        if (o->visible && attributeTrue(o->attributes, QStringLiteral("PrintOnTop"), false))
            showFixed(o, top + sane(o->top));
}

void FrLayoutEngine::newPage()
{
    if (m_stopped || int(m_out.pages.size()) >= kMaxSheets) {
        if (!m_stopped)
            warn(QStringLiteral("报告超过 %1 页，后面的内容不再排版").arg(kMaxSheets));
        m_stopped = true;
        m_y = m_contentTop;
        return;
    }
    finishSheet(false);
    startSheet(false);
}

// ---- data bands ------------------------------------------------------------------------

std::vector<int> FrLayoutEngine::selectRows(const FrBand& band, const FrDataSet* ds,
                                            RowFrame& frame)
{
    const int count = ds ? ds->rowCount() : std::clamp(band.rowCount, 0, 1000000);
    std::vector<int> rows;
    rows.reserve(size_t(count));
    const auto filter = m_filters.find(&band);
    for (int r = 0; r < count; ++r) {
        if (filter != m_filters.end()) {
            frame.row = r;
            const bool keep = FrFormat::toBool(filter->second.evaluate(*this));
            if (!keep)
                continue;
        }
        rows.push_back(r);
    }
    return rows;
}

// A detail band over a data set the program did not supply does not count: it prints
// nothing either way, and hiding the master for it would lose the whole report.
bool FrLayoutEngine::detailsEmpty(const FrBandTree::DataBand& node)
{
    bool counted = false;
    for (const FrBandTree::DataBand* d : node.details) {
        const FrDataSet* ds = d->band->dataSet.isEmpty() ? nullptr : dataSet(d->band->dataSet);
        if (!d->band->dataSet.isEmpty() && !ds)
            continue;
        counted = true;
        m_rows.push_back({d->band, ds, 0, 0});
        const bool any = !selectRows(*d->band, ds, m_rows.back()).empty();
        m_rows.pop_back();
        if (any)
            return false;
    }
    return counted;
}

// Each master row prints its detail bands over their whole data sets: the program hands over
// data sets already narrowed to what a report shows, and a detail band's Filter can compare
// its fields with the master's current row (<Detail."StudyID"> = <Master."ID">) where a
// template needs the link.
void FrLayoutEngine::printDataBand(const FrBandTree::DataBand& node)
{
    const FrBand& band = *node.band;
    const FrDataSet* ds = nullptr;
    if (!band.dataSet.isEmpty()) {
        ds = dataSet(band.dataSet);
        if (!ds) {
            warn(QStringLiteral("没有数据集“%1”，%2 不打印").arg(band.dataSet, band.name));
            return;
        }
    }
    m_rows.push_back({&band, ds, 0, 0});
    const size_t frameIndex = m_rows.size() - 1;
    const std::vector<int> rows = selectRows(band, ds, m_rows[frameIndex]);
    if (rows.empty() || m_stopped) {
        // A table without rows still shows its column titles when its header asks so.
        if (!m_stopped)
            for (const FrBand* h : node.headers)
                if (attributeTrue(h->attributes, QStringLiteral("UswsPrintIfEmpty"), false))
                    showBand(h);
        m_rows.pop_back();
        return;
    }
    auto frame = [&]() -> RowFrame& { return m_rows[frameIndex]; };
    const size_t reprintMark = m_reprint.size();
    auto reprintOnNewPage = [&](const FrBand* b) {
        if (b && attributeTrue(b->attributes, QStringLiteral("ReprintOnNewPage"), false))
            m_reprint.push_back(b);
    };

    frame().row = rows.front();
    for (const FrBand* h : node.headers) {
        showBand(h);
        reprintOnNewPage(h);
    }

    // A group header with KeepTogether moves its whole group to a new sheet when the group
    // does not fit on the rest of the current one: the layout goes back to where the group
    // began and starts it again after a page break, once.
    struct GroupStart
    {
        bool open = false;
        bool retried = false;
        Checkpoint at;
        size_t row = 0;
        std::vector<QString> valuesBefore;
        int previousBefore = 0;
        int linesBefore = 0;
        bool startedBefore = false;
        bool fresh = false;
    };
    const size_t groupCount = node.groups.size();
    std::vector<QString> groupValues(groupCount);
    std::vector<size_t> groupReprint(groupCount, 0);
    std::vector<GroupStart> starts(groupCount);
    int previous = rows.front();
    int lines = 0;
    bool started = false;
    // Prints the footers of groups [from, count) innermost first; a group to start again
    // comes back.
    auto closeGroups = [&](size_t from) -> std::optional<size_t> {
        frame().row = previous;
        for (size_t g = groupCount; g-- > from;) {
            showBand(node.groups[g].footer);
            m_reprint.resize(std::min(m_reprint.size(), groupReprint[g]));
            GroupStart& st = starts[g];
            if (st.open && node.groups[g].header->keepTogether && !st.retried && !st.fresh &&
                m_out.pages.size() > st.at.pages && !m_stopped)
                return g;
            st.open = false;
        }
        return std::nullopt;
    };
    auto groupValue = [&](size_t g) {
        const auto it = m_conditions.find(node.groups[g].header);
        if (it == m_conditions.end())
            return QString();
        return FrFormat::toText(it->second.evaluate(*this));
    };

    size_t i = 0;
    bool skipClose = false;
    while (true) {
        std::optional<size_t> restart;
        const bool done = i >= rows.size() || m_stopped;
        std::vector<QString> values(groupCount);
        size_t changed = groupCount;
        if (!done) {
            frame().row = rows[i];
            if (!band.printIfDetailEmpty && !node.details.empty() && detailsEmpty(node)) {
                ++i;
                continue;
            }
            for (size_t g = 0; g < groupCount; ++g) {
                values[g] = groupValue(g);
                if (changed == groupCount && (!started || values[g] != groupValues[g]))
                    changed = g;
            }
        }
        if (started && !skipClose && (done || changed < groupCount))
            restart = closeGroups(done ? 0 : changed);
        if (restart) {
            GroupStart& st = starts[*restart];
            restore(st.at);
            newPage();
            st.retried = true;
            i = st.row;
            groupValues = st.valuesBefore;
            previous = st.previousBefore;
            lines = st.linesBefore;
            started = st.startedBefore;
            skipClose = true;
            continue;
        }
        if (done)
            break;
        skipClose = false;
        frame().row = rows[i];
        frame().line = ++lines;

        const bool keep = band.keepTogether;
        bool retried = false;
        while (true) {
            const Checkpoint cp = keep ? checkpoint() : Checkpoint{};
            const bool startedFresh = fresh();
            for (size_t g = changed; g < groupCount; ++g) {
                const FrBand* h = node.groups[g].header;
                if (h->startNewPage && started && !fresh())
                    newPage();
                if (h->keepTogether) {
                    GroupStart& st = starts[g];
                    const bool again = st.retried && st.row == i;
                    st = {true,     again,     checkpoint(), i,      groupValues,
                          previous, lines - 1, started,      fresh()};
                }
                groupReprint[g] = m_reprint.size();
                showBand(h);
                reprintOnNewPage(h);
            }
            if (band.startNewPage && started && !fresh())
                newPage();
            m_printed[&band] += 1;
            accumulate(band);
            showBand(&band);
            for (const FrBandTree::DataBand* d : node.details)
                printDataBand(*d);
            if (keep && !retried && !startedFresh && m_out.pages.size() > cp.pages) {
                restore(cp);
                newPage();
                retried = true;
                continue;
            }
            break;
        }
        started = true;
        groupValues = values;
        previous = rows[i];
        ++i;
    }
    for (const FrBand* f : node.footers)
        showBand(f);
    m_reprint.resize(std::min(m_reprint.size(), reprintMark));
    m_rows.pop_back();
}

// ---- bands onto sheets --------------------------------------------------------------------

void FrLayoutEngine::showBand(const FrBand* band, int depth)
{
    if (!band || !band->visible || depth > 32)
        return;
    Rendered r = render(*band);
    placeFlow(*band, r);
    resetTotals(*band);
    showBand(m_tree->child(*band), depth + 1);
}

void FrLayoutEngine::showFixed(const FrBand* band, double y)
{
    Rendered r = render(*band);
    place(r, y);
    resetTotals(*band);
}

void FrLayoutEngine::placeFlow(const FrBand& band, Rendered& r)
{
    if (m_inHeaders) {
        // Headers go on every sheet as they are; breaking here would start the sheet again.
        place(r, m_y);
        m_y += r.height;
        return;
    }
    if (m_y + r.height > m_limit + kEps && !fresh() &&
        !attributeTrue(band.attributes, QStringLiteral("AllowSplit"), false)) {
        newPage();
        r = render(band);
    }
    for (int guard = 0; m_y + r.height > m_limit + kEps && guard < kMaxSheets && !m_stopped;
         ++guard) {
        const double avail = m_limit - m_y;
        if (avail < 1) {
            if (fresh())
                break; // headers fill the page: nothing can go below them
            newPage();
            continue;
        }
        bool placed = false;
        auto [first, rest] = split(r, avail, fresh(), &placed);
        if (!placed) {
            newPage();
            continue;
        }
        place(first, m_y);
        m_y += first.height;
        if (rest.items.empty())
            return;
        newPage();
        r = std::move(rest);
    }
    place(r, m_y);
    m_y += r.height;
}

FrLayoutEngine::Rendered FrLayoutEngine::render(const FrBand& band)
{
    Rendered r;
    const double left = printableLeft() + sane(band.left);
    r.height = sane(band.height, 0);
    const bool background = band.fill.isValid() || band.frame.sides != 0;
    if (background) {
        FrObject bg;
        bg.className = band.className;
        bg.name = band.name;
        bg.left = left;
        bg.width = band.width > 0 ? sane(band.width) : printableWidth();
        bg.height = r.height;
        bg.fill = band.fill;
        bg.frame = band.frame;
        bg.allowExpressions = false;
        r.items.push_back(std::move(bg));
    }
    const size_t first = r.items.size();
    for (const FrObject& o : band.objects) {
        if (!o.visible)
            continue;
        FrObject item = o;
        item.left = left + sane(o.left);
        item.top = sane(o.top);
        item.width = sane(o.width);
        item.height = sane(o.height);
        bindObject(item, o);
        if (item.kind == FrObjectKind::Memo)
            shrinkToFit(item);
        r.items.push_back(std::move(item));
    }
    if (band.stretched)
        stretch(r, first, r.height);
    if (background)
        r.items.front().height = r.height;
    return r;
}

void FrLayoutEngine::bindObject(FrObject& item, const FrObject& source)
{
    switch (source.kind) {
    case FrObjectKind::Memo:
        if (!source.dataField.isEmpty()) {
            const std::optional<QVariant> v = source.dataSet.isEmpty()
                                                  ? name(source.dataField)
                                                  : field(source.dataSet, source.dataField);
            if (!v)
                warn(QStringLiteral("未知的字段：%1.\"%2\"").arg(source.dataSet, source.dataField));
            item.text =
                FrMemoText::print(v.value_or(QVariant()), source.displayFormat, source.hideZeros);
        } else if (const auto it = m_memos.find(&source); it != m_memos.end()) {
            item.text = it->second.expand(*this, source.displayFormat, source.hideZeros);
        }
        if (source.autoWidth && !item.text.isEmpty())
            item.width = FrTextLayout(item).naturalWidth() + 2 * item.gapX + 1;
        break;
    case FrObjectKind::Picture:
        if (!source.dataField.isEmpty()) {
            const std::optional<QVariant> v = source.dataSet.isEmpty()
                                                  ? name(source.dataField)
                                                  : field(source.dataSet, source.dataField);
            if (!v)
                warn(QStringLiteral("未知的字段：%1.\"%2\"").arg(source.dataSet, source.dataField));
            else
                item.picture = imageFrom(*v);
        } else if (!source.fileLink.isEmpty()) {
            QString link = source.fileLink;
            if (link.contains(QLatin1Char('[')))
                link = FrMemoText::parse(link, QStringLiteral("["), QStringLiteral("]"))
                           .expand(*this, {}, false);
            item.picture = loadImage(link.trimmed());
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
void FrLayoutEngine::bindChart(FrObject& item, const FrObject& source)
{
    FrChart& chart = item.chart;
    chart.categories.clear();
    chart.values.clear();
    const auto it = m_charts.find(&source);
    if (it == m_charts.end() || !it->second.category.isValid())
        return;
    const ChartSource& c = it->second;
    QString alias = source.dataSet;
    if (alias.isEmpty()) {
        const FrBand* over = m_tree ? m_tree->dataBandOf(c.band) : nullptr;
        alias = over ? over->dataSet : QString();
    }
    const FrDataSet* ds = alias.isEmpty() ? nullptr : dataSet(alias);
    if (!ds) {
        warn(QStringLiteral("图表 %1 没有数据集“%2”，不显示数据").arg(source.name, alias));
        return;
    }

    const FrExpression* condition = nullptr;
    QString group;
    if (source.chart.scope == FrChartScope::Group && m_tree) {
        const FrBand* header = m_tree->groupHeaderOf(c.band);
        const auto cond = header ? m_conditions.find(header) : m_conditions.end();
        if (cond != m_conditions.end()) {
            condition = &cond->second;
            group = FrFormat::toText(condition->evaluate(*this)); // at the group's current row
        } else {
            warn(QStringLiteral("图表 %1 不在分组中，按全部数据统计").arg(source.name));
        }
    }

    const FrChartAggregate aggregate = source.chart.aggregate;
    QHash<QString, int> index;
    std::vector<double> sums;
    std::vector<qint64> counts;
    m_rows.push_back({nullptr, ds, 0, 0});
    for (int r = 0; r < ds->rowCount(); ++r) {
        m_rows.back().row = r;
        if (condition && FrFormat::toText(condition->evaluate(*this)) != group)
            continue;
        const QString category = FrFormat::toText(c.category.evaluate(*this));
        auto at = index.constFind(category);
        if (at == index.constEnd()) {
            at = index.insert(category, int(chart.categories.size()));
            chart.categories.append(category);
            sums.push_back(0);
            counts.push_back(0);
        }
        const size_t k = size_t(*at);
        ++counts[k];
        if (aggregate != FrChartAggregate::Count && c.value.isValid()) {
            const double v = FrFormat::toNumber(c.value.evaluate(*this)).value_or(0);
            if (std::isfinite(v))
                sums[k] += v;
        }
    }
    m_rows.pop_back();

    chart.values.resize(sums.size());
    for (size_t k = 0; k < sums.size(); ++k) {
        switch (aggregate) {
        case FrChartAggregate::Count:
            chart.values[k] = double(counts[k]);
            break;
        case FrChartAggregate::Sum:
            chart.values[k] = sums[k];
            break;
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
    for (size_t k : order) {
        categories.append(chart.categories[qsizetype(k)]);
        values.push_back(chart.values[k]);
    }
    chart.categories = std::move(categories);
    chart.values = std::move(values);
}

// Memos that stretch take their text's height; objects below a growing object move down
// with it (ShiftMode, by default always); the band grows by as much as its lowest object
// moved past the designed bottom; MaxHeight objects then reach the band's bottom.
void FrLayoutEngine::stretch(Rendered& r, size_t first, double designedHeight)
{
    const size_t n = r.items.size() - first;
    if (n == 0)
        return;
    std::vector<double> top(n), bottom(n), newTop(n), newHeight(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        const FrObject& o = r.items[first + i];
        top[i] = std::min(o.top, o.top + o.height);
        bottom[i] = std::max(o.top, o.top + o.height);
        newHeight[i] = o.height;
        // Turned text runs along the height: it has no text height to grow to.
        const int turn = (int(std::lround(o.rotation)) % 360 + 360) % 360;
        if (o.kind == FrObjectKind::Memo && o.stretchMode == FrStretchMode::ActualHeight &&
            turn != 90 && turn != 270)
            newHeight[i] = FrTextLayout(o).neededHeight();
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return top[a] < top[b] || (top[a] == top[b] && bottom[a] < bottom[b]);
    });
    std::vector<bool> done(n, false);
    for (size_t oi = 0; oi < n; ++oi) {
        const size_t i = order[oi];
        const FrObject& o = r.items[first + i];
        const ShiftMode mode = shiftMode(o);
        double shift = 0;
        if (mode != ShiftMode::DontShift) {
            for (size_t oj = 0; oj < oi; ++oj) {
                const size_t j = order[oj];
                if (!done[j] || bottom[j] > top[i] + kEps ||
                    !overlapsHorizontally(o, r.items[first + j]))
                    continue;
                const double newBottom = newTop[j] + std::max(0.0, newHeight[j]);
                if (mode == ShiftMode::Always)
                    shift = std::max(shift, newBottom - bottom[j]);
                else
                    shift = std::max(shift, newBottom - top[i]);
            }
        }
        newTop[i] = top[i] + std::max(0.0, shift);
        done[i] = true;
    }
    double origLowest = 0, newLowest = 0;
    for (size_t i = 0; i < n; ++i) {
        origLowest = std::max(origLowest, bottom[i]);
        newLowest = std::max(newLowest, newTop[i] + std::max(0.0, newHeight[i]));
    }
    r.height = designedHeight + std::max(0.0, newLowest - origLowest);
    for (size_t i = 0; i < n; ++i) {
        FrObject& o = r.items[first + i];
        o.top = newTop[i];
        o.height = newHeight[i];
        if (o.stretchMode == FrStretchMode::MaxHeight)
            o.height = std::max(0.0, r.height - o.top);
        else if (o.kind == FrObjectKind::Line && o.stretchMode == FrStretchMode::ActualHeight &&
                 isVerticalLine(o))
            o.height = std::max(0.0, r.height - o.top);
    }
}

// Cuts a band that does not fit at `avail`: what lies above stays, what lies below moves to
// the rest, a memo across the cut is split between two lines of its text, frames and
// vertical lines are cut in two. Anything else across the cut moves to the rest, unless the
// sheet is empty (force), where it is cut so the layout always moves on.
std::pair<FrLayoutEngine::Rendered, FrLayoutEngine::Rendered>
FrLayoutEngine::split(const Rendered& r, double avail, bool force, bool* placed)
{
    Rendered first, rest;
    first.height = avail;
    double extra = 0; // how much taller the rest of a cut object is than its part below the cut
    std::vector<FrObject> below;
    bool any = false;
    for (const FrObject& item : r.items) {
        const double top = item.top, bottom = item.top + item.height;
        if (bottom <= avail + kEps) {
            first.items.push_back(item);
            any = true;
            continue;
        }
        if (top >= avail - kEps) {
            below.push_back(item);
            continue;
        }
        const double partA = avail - top, partB = bottom - avail;
        FrObject a = item, b = item;
        a.height = partA;
        b.top = 0;
        b.height = partB;
        if (item.kind == FrObjectKind::Memo && !item.text.isEmpty()) {
            const FrTextLayout layout(item, partA);
            const int fits = layout.linesFitting(partA);
            if (layout.complete() && fits >= layout.lineCount()) {
                first.items.push_back(a);
                any = true;
                continue;
            }
            if (fits > 0) {
                const int cut = layout.sourceOffsetOfLine(fits);
                a.text = chopLineBreak(item.text.left(cut));
                b.text = (item.allowHtmlTags ? FrRichText::openTagsAt(item.text, cut) : QString()) +
                         item.text.mid(cut);
                // A stretched memo is as tall as its text: the rest needs what the first
                // lines did not take.
                if (item.stretchMode != FrStretchMode::DontStretch)
                    b.height = std::max(partB, item.height - fits * layout.lineStep());
                extra = std::max(extra, b.height - partB);
                first.items.push_back(std::move(a));
                rest.items.push_back(std::move(b));
                any = true;
                continue;
            }
        } else if (item.kind == FrObjectKind::Memo || isVerticalLine(item)) {
            first.items.push_back(std::move(a));
            rest.items.push_back(std::move(b));
            continue;
        }
        if (force && top <= kEps) {
            // Taller than a whole sheet: printed cut off.
            first.items.push_back(std::move(a));
            any = true;
            continue;
        }
        b.height = item.height;
        extra = std::max(extra, item.height - partB);
        rest.items.push_back(std::move(b));
    }
    for (FrObject& item : below) {
        item.top = item.top - avail + extra;
        rest.items.push_back(std::move(item));
    }
    if (!rest.items.empty()) {
        rest.height = r.height - avail + extra;
        for (const FrObject& item : rest.items)
            rest.height = std::max(rest.height, item.top + item.height);
    }
    *placed = any;
    return {std::move(first), std::move(rest)};
}

void FrLayoutEngine::place(const Rendered& r, double y)
{
    if (m_out.pages.empty() || m_stopped)
        return;
    std::vector<FrObject>& items = m_out.pages.back().items;
    for (const FrObject& item : r.items) {
        items.push_back(item);
        items.back().top += y;
    }
}

// ---- totals ------------------------------------------------------------------------------

void FrLayoutEngine::accumulate(const FrBand& band)
{
    for (Total& t : m_totals) {
        if (t.dataBand != &band || (!band.visible && !(t.call->flags & 1)))
            continue;
        if (t.call->aggregate == FrExpression::Aggregate::Count) {
            ++t.count;
            continue;
        }
        const QVariant v = FrExpression::evaluate(*t.call->args[0], *this);
        if (v.isNull() || !v.isValid())
            continue;
        const std::optional<double> d = FrFormat::toNumber(v);
        const bool numeric = d.has_value();
        if (numeric)
            t.sum += *d;
        ++t.count;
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

void FrLayoutEngine::resetTotals(const FrBand& band)
{
    for (Total& t : m_totals) {
        if (t.container != &band || (t.call->flags & 2))
            continue;
        t.sum = 0;
        t.count = 0;
        t.min = t.max = QVariant();
    }
}

QVariant FrLayoutEngine::aggregate(const FrExpression::Node& call)
{
    if (call.aggregateId < 0 || call.aggregateId >= int(m_totals.size()))
        return qlonglong(0);
    const Total& t = m_totals[size_t(call.aggregateId)];
    switch (call.aggregate) {
    case FrExpression::Aggregate::Sum:
        return numberValue(t.sum);
    case FrExpression::Aggregate::Avg:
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

FrLayoutEngine::Checkpoint FrLayoutEngine::checkpoint() const
{
    Checkpoint cp;
    cp.pages = m_out.pages.size();
    cp.items = m_out.pages.empty() ? 0 : m_out.pages.back().items.size();
    cp.y = m_y;
    cp.contentTop = m_contentTop;
    cp.limit = m_limit;
    cp.sheets = m_sheets;
    cp.totals = m_totals;
    cp.printed = m_printed;
    cp.reprint = m_reprint;
    return cp;
}

void FrLayoutEngine::restore(const Checkpoint& cp)
{
    m_out.pages.resize(cp.pages);
    if (!m_out.pages.empty())
        m_out.pages.back().items.resize(cp.items);
    m_y = cp.y;
    m_contentTop = cp.contentTop;
    m_limit = cp.limit;
    m_sheets = cp.sheets;
    m_totals = cp.totals;
    m_printed = cp.printed;
    m_reprint = cp.reprint;
}

// ---- names -------------------------------------------------------------------------------

const FrDataSet* FrLayoutEngine::dataSet(const QString& name)
{
    const QString key = name.trimmed().toLower();
    if (const auto it = m_dataSets.constFind(key); it != m_dataSets.constEnd())
        return *it;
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

std::optional<QVariant> FrLayoutEngine::field(const QString& alias, const QString& fieldName)
{
    const FrDataSet* ds = dataSet(alias);
    if (!ds)
        return std::nullopt;
    const int index = ds->fieldIndex(fieldName);
    if (index < 0)
        return std::nullopt;
    int row = 0;
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->dataSet == ds) {
            row = it->row;
            break;
        }
    }
    return ds->value(row, index);
}

std::optional<QVariant> FrLayoutEngine::name(const QString& rawName)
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
        return qlonglong(std::max<qsizetype>(1, m_out.pages.size()));
    if (is("TotalPages") || is("TotalPages#")) {
        m_usesTotalPages = true;
        return qlonglong(m_totalPages > 0 ? m_totalPages
                                          : std::max<qsizetype>(1, m_out.pages.size()));
    }
    if (is("Line") || is("Line#")) {
        for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
            if (it->band)
                return qlonglong(is("Line") ? it->line : m_printed.value(it->band));
        }
        return qlonglong(0);
    }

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

void FrLayoutEngine::warn(const QString& message)
{
    if (m_warned.contains(message))
        return;
    m_warned.insert(message);
    m_warnings.append(message);
}

// ---- pictures ------------------------------------------------------------------------------

QImage FrLayoutEngine::imageFrom(const QVariant& value)
{
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        QImage image = QImage::fromData(bytes);
        if (!image.isNull() || bytes.size() > 4096)
            return image;
        return loadImage(QString::fromUtf8(bytes).trimmed());
    }
    return loadImage(FrFormat::toText(value).trimmed());
}

QImage FrLayoutEngine::loadImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString full = path;
    if (QFileInfo(path).isRelative() && !m_template.fileName.isEmpty())
        full = QFileInfo(m_template.fileName).absoluteDir().filePath(path);
    if (const auto it = m_images.constFind(full); it != m_images.constEnd())
        return *it;
    QImage image;
    if (QFileInfo(full).isFile())
        image.load(full);
    if (image.isNull())
        warn(QStringLiteral("无法读取图片“%1”").arg(QDir::toNativeSeparators(full)));
    m_images.insert(full, image);
    return image;
}
