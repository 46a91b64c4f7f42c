/*
 * Builds the prepared report sheet by sheet. startPass clears the output, startPage opens the
 * first sheet of a template page, showBand flows bands down from m_y, newPage closes the current
 * sheet with its footers and opens the next, and finishPage closes the last one. Each sheet keeps
 * room for the page and column footers below m_limit. Its header bands and repeated headers set
 * m_contentTop, which fresh() compares against to tell an empty sheet. Objects are copied into the
 * last sheet with their tops shifted by the band's y, and checkpoint and restore cut that output
 * back to an earlier sheet and item count.
 */
#include "report/engine/FrPaginator.h"

#include "report/engine/FrBinder.h"
#include "report/engine/FrNames.h"
#include "report/engine/FrReaderValues.h"
#include "report/engine/FrTotals.h"

#include <algorithm>

namespace {

// Slack in pixels for comparing positions, so that rounding in band heights does not push a band
// that just fits onto the next sheet.
constexpr double kEps = 0.01;
// A template that needs more sheets than this is broken (a RowCount of millions); the
// layout stops there instead of running for hours.
constexpr int kMaxSheets = 5000;

} // namespace

FrPaginator::FrPaginator(FrBinder& binder, FrTotals& totals, FrNames& names)
    : m_binder(binder), m_totals(totals), m_names(names), m_renderer(binder)
{
}

void FrPaginator::startPass()
{
    // Drops every sheet of the previous pass; the sheet count and the layout position are set
    // again by the next startPage.
    m_out = {};
    m_reprint.clear();
    m_stopped = false;
}

void FrPaginator::startPage(const FrPage& page, const FrBandTree& tree)
{
    m_page = &page;
    m_tree = &tree;
    // m_sheets counts only the sheets of this template page, so finishSheet's first-sheet test
    // refers to this page, and repeated headers of an earlier page do not carry over.
    m_sheets = 0;
    m_reprint.clear();
    startSheet(true);
}

void FrPaginator::finishPage()
{
    finishSheet(true);
}

void FrPaginator::reprintOnNewSheet(const FrBand* band)
{
    // Null bands and bands without ReprintOnNewPage are ignored, so callers may pass any header. A
    // reprintMark taken before the call lets dropReprints remove it again.
    if (band && FrReaderValues::flag(band->attributes, QStringLiteral("ReprintOnNewPage"), false))
        m_reprint.push_back(band);
}

void FrPaginator::dropReprints(size_t mark)
{
    // The min keeps a mark past the current size from growing the list with null entries.
    m_reprint.resize(std::min(m_reprint.size(), mark));
}

FrBandRenderer::Block FrPaginator::render(const FrBand& band)
{
    return m_renderer.render(band, printableLeft(), printableWidth());
}

double FrPaginator::printableTop() const
{
    // Margins and paper sizes are millimetres, clamped into a range by sane, then turned into
    // pixels.
    return FrBandRenderer::sane(m_page->topMargin, 0, 1000) * kFrPixelsPerMm;
}

double FrPaginator::printableBottom() const
{
    return (FrBandRenderer::sane(m_page->paperHeight, 1, 10000) -
            FrBandRenderer::sane(m_page->bottomMargin, 0, 1000)) *
           kFrPixelsPerMm;
}

double FrPaginator::printableLeft() const
{
    return FrBandRenderer::sane(m_page->leftMargin, 0, 1000) * kFrPixelsPerMm;
}

double FrPaginator::printableWidth() const
{
    // The max keeps margins wider than the paper from giving a negative width.
    return std::max(0.0, (FrBandRenderer::sane(m_page->paperWidth, 0, 10000) -
                          FrBandRenderer::sane(m_page->leftMargin, 0, 1000) -
                          FrBandRenderer::sane(m_page->rightMargin, 0, 1000)) *
                             kFrPixelsPerMm);
}

bool FrPaginator::fresh() const
{
    return m_y <= m_contentTop + kEps;
}

void FrPaginator::startSheet(bool first)
{
    FrPreparedPage sheet;
    sheet.paperWidth = FrBandRenderer::sane(m_page->paperWidth, 1, 10000);
    sheet.paperHeight = FrBandRenderer::sane(m_page->paperHeight, 1, 10000);
    sheet.landscape = m_page->landscape;
    m_out.pages.push_back(std::move(sheet));
    ++m_sheets;

    const double top = printableTop();
    const double bottom = printableBottom();
    double reserved = 0;
    // The footers' template heights are reserved here, before anything is rendered, so m_limit is
    // known while the body flows.
    if (const FrBand* f = m_tree->pageFooter(); f && f->visible)
        reserved += FrBandRenderer::sane(f->height, 0);
    if (const FrBand* f = m_tree->columnFooter(); f && f->visible)
        reserved += FrBandRenderer::sane(f->height, 0);
    m_y = top;
    m_contentTop = top;
    m_limit = bottom - reserved;

    // Overlays without PrintOnTop go first so later content is painted over them; those with
    // PrintOnTop are added last, in finishSheet.
    for (const FrBand* o : m_tree->overlays())
        if (o->visible && !FrReaderValues::flag(o->attributes, QStringLiteral("PrintOnTop"), false))
            showFixed(o, top + FrBandRenderer::sane(o->top));

    // Page objects appear only on the first sheet of a template page. Each is bound once, moved
    // right by the left margin, and placed relative to the printable top.
    if (first && !m_page->objects.empty()) {
        FrBandRenderer::Block r;
        for (const FrObject& o : m_page->objects) {
            if (!o.visible)
                continue;
            FrObject item = o;
            m_binder.bind(item, o);
            item.left = printableLeft() + FrBandRenderer::sane(o.left);
            item.top = FrBandRenderer::sane(o.top);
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
        // Iterates a copy, so nothing done while the bands are shown can disturb the loop.
        for (const FrBand* b : std::vector<const FrBand*>(m_reprint))
            showBand(b);
        m_inHeaders = false;
        // Body content starts below the headers; fresh() measures against this.
        m_contentTop = m_y;
    };
    if (first && m_tree->reportTitle()) {
        if (FrReaderValues::flag(m_page->attributes, QStringLiteral("TitleBeforeHeader"), true)) {
            const size_t sheet = m_out.pages.size();
            showBand(m_tree->reportTitle());
            // If the title ran onto a further sheet, startSheet(false) has already shown the
            // headers there, so they are not shown again.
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

void FrPaginator::finishSheet(bool last)
{
    if (m_out.pages.empty())
        return;
    const double bottom = printableBottom();
    double footerTop = bottom;
    const FrBand* footer = m_tree->pageFooter();
    const bool firstSheet = m_sheets == 1;
    // The footer prints unless this is the first sheet without printOnFirstPage, or the last sheet
    // with PrintOnLastPage off (default on).
    if (footer && footer->visible && (!firstSheet || footer->printOnFirstPage) &&
        (!last ||
         FrReaderValues::flag(footer->attributes, QStringLiteral("PrintOnLastPage"), true))) {
        FrBandRenderer::Block r = render(*footer);
        footerTop = bottom - r.height;
        place(r, footerTop);
        m_totals.reset(*footer);
    } else if (footer && footer->visible) {
        // A footer left off still takes its template height, so the column footer stays where the
        // reserve in startSheet put it.
        footerTop = bottom - FrBandRenderer::sane(footer->height, 0);
    }
    if (const FrBand* cf = m_tree->columnFooter(); cf && cf->visible) {
        FrBandRenderer::Block r = render(*cf);
        // The column footer sits directly above the page footer.
        place(r, footerTop - r.height);
        m_totals.reset(*cf);
    }
    const double top = printableTop();
    for (const FrBand* o : m_tree->overlays())
        if (o->visible && FrReaderValues::flag(o->attributes, QStringLiteral("PrintOnTop"), false))
            showFixed(o, top + FrBandRenderer::sane(o->top));
}

void FrPaginator::newPage()
{
    if (m_stopped || int(m_out.pages.size()) >= kMaxSheets) {
        // At kMaxSheets the warning is given once. m_y goes back to the content top so the
        // callers' fit checks pass, and place drops everything from then on.
        if (!m_stopped)
            m_names.warn(QStringLiteral("报告超过 %1 页，后面的内容不再排版").arg(kMaxSheets));
        m_stopped = true;
        m_y = m_contentTop;
        return;
    }
    finishSheet(false);
    startSheet(false);
}

void FrPaginator::showBand(const FrBand* band, int depth)
{
    // Stops following child bands past depth 32.
    if (!band || !band->visible || depth > 32)
        return;
    FrBandRenderer::Block r = render(*band);
    placeFlow(*band, r);
    // Totals are reset after rendering, so the band shows what has accumulated before they
    // restart.
    m_totals.reset(*band);
    showBand(m_tree->child(*band), depth + 1);
}

void FrPaginator::showFixed(const FrBand* band, double y)
{
    FrBandRenderer::Block r = render(*band);
    place(r, y);
    m_totals.reset(*band);
}

void FrPaginator::placeFlow(const FrBand& band, FrBandRenderer::Block& r)
{
    if (m_inHeaders) {
        // Headers go on every sheet as they are; breaking here would start the sheet again.
        place(r, m_y);
        m_y += r.height;
        return;
    }
    // A band that does not fit on a sheet already holding content, and may not split, moves whole
    // to a new sheet. It is rendered again there so values such as Page# follow the new sheet.
    if (m_y + r.height > m_limit + kEps && !fresh() &&
        !FrReaderValues::flag(band.attributes, QStringLiteral("AllowSplit"), false)) {
        newPage();
        r = render(band);
    }
    // Cuts the band across sheets while it overflows; the guard and m_stopped bound the loop.
    for (int guard = 0; m_y + r.height > m_limit + kEps && guard < kMaxSheets && !m_stopped;
         ++guard) {
        const double avail = m_limit - m_y;
        // With under a pixel left on an empty sheet, nothing can do better, so the band is placed
        // overflowing below.
        if (avail < 1) {
            if (fresh())
                break; // headers fill the page: nothing can go below them
            newPage();
            continue;
        }
        bool placed = false;
        auto [first, rest] = FrBandRenderer::split(r, avail, fresh(), &placed);
        // placed false means no part fitted in avail, so the whole band tries the next sheet.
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

void FrPaginator::place(const FrBandRenderer::Block& r, double y)
{
    if (m_out.pages.empty() || m_stopped)
        return;
    std::vector<FrObject>& items = m_out.pages.back().items;
    for (const FrObject& item : r.items) {
        items.push_back(item);
        // Block items are relative to the band's top; y makes them sheet coordinates.
        items.back().top += y;
    }
}

FrPaginator::Checkpoint FrPaginator::checkpoint() const
{
    Checkpoint cp;
    cp.pages = m_out.pages.size();
    // Only the item count of the then-last sheet is kept; restore cuts the sheets back to that
    // number, then cuts that sheet's items.
    cp.items = m_out.pages.empty() ? 0 : m_out.pages.back().items.size();
    cp.y = m_y;
    cp.contentTop = m_contentTop;
    cp.limit = m_limit;
    cp.sheets = m_sheets;
    cp.reprint = m_reprint;
    return cp;
}

void FrPaginator::restore(const Checkpoint& cp)
{
    m_out.pages.resize(cp.pages);
    if (!m_out.pages.empty())
        m_out.pages.back().items.resize(cp.items);
    m_y = cp.y;
    m_contentTop = cp.contentTop;
    m_limit = cp.limit;
    m_sheets = cp.sheets;
    m_reprint = cp.reprint;
}
