/*
 * Holds one editable report template and lays out its current page for the designer. restack()
 * keeps the bands stacked top to bottom, objects sit at coordinates relative to their band, and
 * the selection names a band and optionally an object by index. Each editing method changes
 * m_report, restacks where positions may shift, and ends with commit(), which pushes a copy of the
 * whole template onto the undo history. undo and redo swap those copies back in and re-check the
 * selection. A band's top decides its place in the order before restack fixes exact positions.
 */
#include "report/ReportDesignDocument.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBandGap = 4;
constexpr double kMinSize = 4;

// Where a kind of band goes among the others when it is added.
int rank(FrBandKind kind)
{
    // Ranks follow the order in which bands are stacked on a page, from report title to overlay.
    // addBand uses them to place a new band after the last band of equal or lower rank.
    switch (kind) {
    case FrBandKind::ReportTitle:
        return 0;
    case FrBandKind::PageHeader:
        return 1;
    case FrBandKind::ColumnHeader:
        return 2;
    case FrBandKind::Header:
        return 3;
    case FrBandKind::GroupHeader:
        return 4;
    case FrBandKind::MasterData:
        return 5;
    case FrBandKind::DetailData:
        return 6;
    case FrBandKind::SubdetailData:
        return 7;
    case FrBandKind::Child:
        return 8;
    case FrBandKind::GroupFooter:
        return 9;
    case FrBandKind::Footer:
        return 10;
    case FrBandKind::ColumnFooter:
        return 11;
    case FrBandKind::ReportSummary:
        return 12;
    case FrBandKind::PageFooter:
        return 13;
    case FrBandKind::Overlay:
        return 14;
    }
    // A value outside the listed kinds ranks like MasterData.
    return 5;
}

QRectF normalized(const QRectF& r)
{
    return r.normalized();
}

} // namespace

ReportDesignDocument::ReportDesignDocument(FrTemplate report) : m_report(std::move(report))
{
    // A template with no page or no data set gets the blank template's, so the document always has
    // a page and a data set to work on.
    if (m_report.pages.empty())
        m_report.pages.push_back(blank().pages.front());
    if (m_report.dataSets.empty())
        m_report.dataSets.push_back(
            {QStringLiteral("frxDBDataset"), QStringLiteral("frxDBDataset")});
    restack();
    // The loaded state becomes the first history entry.
    m_history.push_back(m_report);
}

FrTemplate ReportDesignDocument::blank()
{
    FrTemplate t;
    t.dataSets.push_back({QStringLiteral("frxDBDataset"), QStringLiteral("frxDBDataset")});
    FrPage page;
    page.name = QStringLiteral("Page1");
    page.font.name = QStringLiteral("宋体");
    page.font.sizePt = 10.5;
    // Band width is the printable width: the paper width minus both margins, converted from
    // millimetres to pixels.
    const double width = (page.paperWidth - page.leftMargin - page.rightMargin) * kFrPixelsPerMm;
    auto band = [&](FrBandKind kind, const char* name, double height) {
        FrBand b;
        b.kind = kind;
        b.name = QString::fromLatin1(name);
        b.width = width;
        b.height = height;
        // The tops 0, 1 and 2 only fix the order; restack turns them into real positions.
        b.top = double(page.bands.size());
        page.bands.push_back(b);
        return &page.bands.back();
    };
    band(FrBandKind::PageHeader, "PageHeader1", 80);
    FrBand* data = band(FrBandKind::MasterData, "MasterData1", 120);
    data->dataSet = QStringLiteral("frxDBDataset");
    data->stretched = true;
    band(FrBandKind::PageFooter, "PageFooter1", 40);
    t.pages.push_back(page);
    return t;
}

QString ReportDesignDocument::bandTitle(FrBandKind kind)
{
    switch (kind) {
    case FrBandKind::ReportTitle:
        return QStringLiteral("报表标题");
    case FrBandKind::ReportSummary:
        return QStringLiteral("报表合计");
    case FrBandKind::PageHeader:
        return QStringLiteral("页眉");
    case FrBandKind::PageFooter:
        return QStringLiteral("页脚");
    case FrBandKind::ColumnHeader:
        return QStringLiteral("栏头");
    case FrBandKind::ColumnFooter:
        return QStringLiteral("栏脚");
    case FrBandKind::Overlay:
        return QStringLiteral("背景");
    case FrBandKind::MasterData:
        return QStringLiteral("主数据");
    case FrBandKind::DetailData:
        return QStringLiteral("从数据");
    case FrBandKind::SubdetailData:
        return QStringLiteral("子从数据");
    case FrBandKind::Header:
        return QStringLiteral("数据头");
    case FrBandKind::Footer:
        return QStringLiteral("数据脚");
    case FrBandKind::GroupHeader:
        return QStringLiteral("分组头");
    case FrBandKind::GroupFooter:
        return QStringLiteral("分组脚");
    case FrBandKind::Child:
        return QStringLiteral("子带");
    }
    return {};
}

std::vector<int> ReportDesignDocument::bandOrder() const
{
    std::vector<int> order(page().bands.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // stable_sort keeps index order among bands with equal tops, so ties do not swap.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return page().bands[size_t(a)].top < page().bands[size_t(b)].top;
    });
    return order;
}

void ReportDesignDocument::restack()
{
    double y = 0;
    const double width =
        (page().paperWidth - page().leftMargin - page().rightMargin) * kFrPixelsPerMm;
    for (int i : bandOrder()) {
        FrBand& b = page().bands[size_t(i)];
        // Each band is preceded by a caption strip and followed by kBandGap. With caption height
        // C, bands of height 80 and 120 get tops C and 2C + 84.
        y += kCaptionHeight;
        b.top = y;
        b.left = 0;
        b.width = width;
        y += b.height + kBandGap;
    }
}

double ReportDesignDocument::bandTop(int band) const
{
    return band >= 0 && band < int(page().bands.size()) ? page().bands[size_t(band)].top : 0;
}

double ReportDesignDocument::designHeight() const
{
    double bottom = 0;
    for (const FrBand& b : page().bands)
        bottom = std::max(bottom, b.top + b.height);
    // Returns the lowest band bottom plus one gap; a page with no bands gives 4.
    return bottom + kBandGap;
}

QRectF ReportDesignDocument::objectRect(int band, int object) const
{
    const FrObject& o = page().bands[size_t(band)].objects[size_t(object)];
    // Object coordinates are relative to the band, so the band's top is added; normalized() turns
    // a negative width or height into a positive rectangle.
    return normalized(QRectF(o.left, bandTop(band) + o.top, o.width, o.height));
}

int ReportDesignDocument::bandAt(double y) const
{
    for (int i = 0; i < int(page().bands.size()); ++i) {
        const FrBand& b = page().bands[size_t(i)];
        // The caption strip above a band counts as part of that band, while a y in the gap below a
        // band gives -1.
        if (y >= b.top - kCaptionHeight && y < b.top + b.height)
            return i;
    }
    return -1;
}

ReportDesignDocument::Selection ReportDesignDocument::hit(const QPointF& p) const
{
    const int band = bandAt(p.y());
    if (band < 0)
        return {};
    const auto& objects = page().bands[size_t(band)].objects;
    // Objects are tried last to first, so the most recently added one wins where objects overlap.
    // Each rectangle is widened by 3 on every side, so a zero-height line can still be hit.
    for (int k = int(objects.size()) - 1; k >= 0; --k)
        if (objectRect(band, k).adjusted(-3, -3, 3, 3).contains(p))
            return {band, k};
    // A hit inside a band but on no object selects the band alone.
    return {band, -1};
}

void ReportDesignDocument::select(Selection s)
{
    const int bands = int(page().bands.size());
    // An index past the end of the bands, or of the band's objects, clears the whole selection
    // rather than keeping part of it.
    if (s.band >= bands ||
        (s.band >= 0 && s.object >= int(page().bands[size_t(s.band)].objects.size())))
        s = {};
    m_selection = s;
}

FrObject* ReportDesignDocument::selectedObject()
{
    return m_selection.isObject()
               ? &page().bands[size_t(m_selection.band)].objects[size_t(m_selection.object)]
               : nullptr;
}

FrBand* ReportDesignDocument::selectedBand()
{
    return m_selection.band >= 0 ? &page().bands[size_t(m_selection.band)] : nullptr;
}

double ReportDesignDocument::snapped(double v) const
{
    // With snapping on, values are rounded to whole millimetres: 2.6 mm worth of pixels becomes 3
    // mm, and 2.4 mm becomes 2 mm.
    return m_snap ? std::round(v / kFrPixelsPerMm) * kFrPixelsPerMm : v;
}

QString ReportDesignDocument::uniqueName(const QString& base) const
{
    // Tries base1, base2 and so on, and returns the first name that no band or object on the page
    // uses, ignoring case. With "memo1" and "Memo2" present, "Memo" gives "Memo3".
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        bool used = false;
        for (const FrBand& b : page().bands) {
            used = used || b.name.compare(name, Qt::CaseInsensitive) == 0;
            for (const FrObject& o : b.objects)
                used = used || o.name.compare(name, Qt::CaseInsensitive) == 0;
        }
        if (!used)
            return name;
    }
}

int ReportDesignDocument::addBand(FrBandKind kind)
{
    static const char* const names[] = {"ReportTitle",  "ReportSummary", "PageHeader", "PageFooter",
                                        "ColumnHeader", "ColumnFooter",  "Overlay",    "MasterData",
                                        "DetailData",   "SubdetailData", "Header",     "Footer",
                                        "GroupHeader",  "GroupFooter",   "Child"};
    FrBand b;
    b.kind = kind;
    // The names table is indexed by the enum's value.
    b.name = uniqueName(QString::fromLatin1(names[int(kind)]));
    b.height = 40;
    if (kind == FrBandKind::MasterData || kind == FrBandKind::DetailData ||
        kind == FrBandKind::SubdetailData)
        b.dataSet = m_report.dataSets.empty() ? QStringLiteral("frxDBDataset")
                                              : m_report.dataSets.front().dataSetName;
    // After the last band that goes before it.
    double top = -1;
    // Walks the bands in display order, so top ends at the lowest band ranked at or before the new
    // kind, or stays -1 if there is none.
    for (int i : bandOrder())
        if (rank(page().bands[size_t(i)].kind) <= rank(kind))
            top = page().bands[size_t(i)].top;
    // The extra 0.5 sorts the new band just after that band and ahead of the next one, whose top
    // lies at least a gap further down; if no band was found, the top is -0.5 and the new band
    // goes first. Adding a GroupHeader (rank 4) to PageHeader, MasterData and PageFooter puts it
    // between PageHeader and MasterData.
    b.top = top + 0.5;
    page().bands.push_back(b);
    restack();
    const int index = int(page().bands.size()) - 1;
    m_selection = {index, -1};
    commit();
    return index;
}

ReportDesignDocument::Selection ReportDesignDocument::addObject(FrObjectKind kind,
                                                                const QRectF& designRect)
{
    const QRectF r = designRect.normalized();
    // The band is chosen by the rectangle's top edge; a top outside any band adds nothing and
    // returns an empty selection.
    int band = bandAt(r.top());
    if (band < 0)
        return {};
    static const char* const names[] = {"Memo", "Picture", "Line", "Shape", "Chart"};
    FrObject o;
    o.kind = kind;
    o.className = QStringLiteral("TfrxMemoView");
    o.name = uniqueName(QString::fromLatin1(names[int(kind)]));
    o.font = page().font;
    o.left = snapped(std::max(0.0, r.left()));
    // The top is stored relative to the band and clamped to 0, as is the left edge, so a drag that
    // starts in the caption strip puts the object at the band's top edge.
    o.top = snapped(std::max(0.0, r.top() - bandTop(band)));
    o.width = std::max(kMinSize, snapped(r.width()));
    o.height = std::max(kMinSize, snapped(r.height()));
    // Dragging 50 by 10 gives a horizontal line of height 0, and dragging 10 by 50 gives a
    // vertical line of width 0.
    if (kind == FrObjectKind::Line) {
        // A line follows the longer side of the dragged rectangle.
        if (r.width() >= r.height())
            o.height = 0;
        else
            o.width = 0;
        o.frame.sides = FrFrameTop;
    }
    if (kind == FrObjectKind::Shape || kind == FrObjectKind::Picture || kind == FrObjectKind::Chart)
        o.frame.sides = FrFrameLeft | FrFrameRight | FrFrameTop | FrFrameBottom;
    if (kind == FrObjectKind::Chart) {
        o.dataSet = m_report.dataSets.empty() ? QStringLiteral("frxDBDataset")
                                              : m_report.dataSets.front().dataSetName;
        o.frame.sides = 0;
    }
    FrBand& b = page().bands[size_t(band)];
    // The band grows to hold what is placed at its bottom.
    b.height = std::max(b.height, o.top + o.height);
    b.objects.push_back(o);
    restack();
    m_selection = {band, int(b.objects.size()) - 1};
    commit();
    return m_selection;
}

void ReportDesignDocument::setObjectRect(int band, int object, QRectF r)
{
    if (band < 0 || band >= int(page().bands.size()) || object < 0 ||
        object >= int(page().bands[size_t(band)].objects.size()))
        return;
    FrBand& b = page().bands[size_t(band)];
    FrObject& o = b.objects[size_t(object)];
    const bool line = o.kind == FrObjectKind::Line && !o.diagonal;
    r = r.normalized();
    o.left = snapped(r.left());
    o.top = snapped(r.top() - b.top);
    // A non-diagonal line keeps a zero width or height at zero, so resizing never turns it into a
    // box, and its other side may shrink to 0. Every other object keeps at least kMinSize.
    o.width = line && o.width == 0 ? 0 : std::max(line ? 0.0 : kMinSize, snapped(r.width()));
    o.height = line && o.height == 0 ? 0 : std::max(line ? 0.0 : kMinSize, snapped(r.height()));
    // Bands only grow here; shrinking goes through setBandHeight or replaceBand.
    b.height = std::max(b.height, o.top + o.height);
    restack();
    commit();
}

void ReportDesignDocument::moveSelection(double dx, double dy)
{
    FrObject* o = selectedObject();
    if (!o)
        return;
    FrBand& b = page().bands[size_t(m_selection.band)];
    // dx and dy are in pixels. The result is snapped and clamped at the band's top-left corner,
    // and the band grows if the object moves past its bottom.
    o->left = std::max(0.0, snapped(o->left + dx));
    o->top = std::max(0.0, snapped(o->top + dy));
    b.height = std::max(b.height, o->top + o->height);
    restack();
    commit();
}

void ReportDesignDocument::setBandHeight(int band, double height)
{
    if (band < 0 || band >= int(page().bands.size()))
        return;
    FrBand& b = page().bands[size_t(band)];
    double lowest = 0;
    for (const FrObject& o : b.objects)
        lowest = std::max(lowest, o.top + std::max(0.0, o.height));
    b.height = std::max({lowest, kMinSize, snapped(height)});
    restack();
    commit();
}

void ReportDesignDocument::removeSelection()
{
    if (m_selection.isObject()) {
        auto& objects = page().bands[size_t(m_selection.band)].objects;
        // Removing an object keeps its band selected and leaves the band's height as it was.
        objects.erase(objects.begin() + m_selection.object);
        m_selection.object = -1;
    } else if (m_selection.isBand()) {
        const QString name = page().bands[size_t(m_selection.band)].name;
        page().bands.erase(page().bands.begin() + m_selection.band);
        // Other bands that name the removed band as their child lose that link, so no band refers
        // to a band that is gone.
        for (FrBand& b : page().bands)
            if (b.child == name)
                b.child.clear();
        m_selection = {};
        restack();
    } else {
        return;
    }
    commit();
}

void ReportDesignDocument::replaceObject(int band, int object, const FrObject& changed)
{
    if (band < 0 || band >= int(page().bands.size()) || object < 0 ||
        object >= int(page().bands[size_t(band)].objects.size()))
        return;
    FrBand& b = page().bands[size_t(band)];
    b.objects[size_t(object)] = changed;
    b.height = std::max(b.height, changed.top + changed.height);
    restack();
    commit();
}

void ReportDesignDocument::replaceBand(int band, const FrBand& changed)
{
    if (band < 0 || band >= int(page().bands.size()))
        return;
    FrBand& b = page().bands[size_t(band)];
    const double top = b.top;
    b = changed;
    // The band keeps its old top, whatever top the changed copy carries, so restack leaves it in
    // its place in the order.
    b.top = top;
    restack();
    commit();
}

void ReportDesignDocument::replacePage(const FrPage& changed)
{
    FrPage& p = page();
    // The page's settings are replaced while its bands and objects are carried over; restack then
    // refits the band widths to the new paper and margins.
    std::vector<FrBand> bands = std::move(p.bands);
    std::vector<FrObject> objects = std::move(p.objects);
    p = changed;
    p.bands = std::move(bands);
    p.objects = std::move(objects);
    restack();
    commit();
}

void ReportDesignDocument::commit()
{
    // Dropping every entry after the current one discards the redo steps once a new change is
    // made.
    m_history.resize(size_t(m_undo) + 1);
    m_history.push_back(m_report);
    // Keep the history bounded: a long session of small moves must not grow without end.
    constexpr size_t kMaxSteps = 200;
    // Beyond 200 entries the oldest are dropped, so m_undo is recomputed from the size rather than
    // incremented.
    if (m_history.size() > kMaxSteps)
        m_history.erase(m_history.begin(), m_history.begin() + long(m_history.size() - kMaxSteps));
    m_undo = int(m_history.size()) - 1;
    m_modified = true;
}

void ReportDesignDocument::undo()
{
    if (!canUndo())
        return;
    m_report = m_history[size_t(--m_undo)];
    // The restored template may have fewer bands or objects, so the selection is re-checked and
    // cleared if its indexes no longer exist.
    select(m_selection);
    m_modified = true;
}

void ReportDesignDocument::redo()
{
    if (!canRedo())
        return;
    // Redo moves forward through the entries that remain after undo; a commit in between has
    // already dropped them.
    m_report = m_history[size_t(++m_undo)];
    select(m_selection);
    m_modified = true;
}
