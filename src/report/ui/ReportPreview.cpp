/*
 * Shows a ReportEngine's prepared pages in a scroll area. relayout sizes every page by one scale
 * and sets them one or two to a row in content coordinates; pageRect moves those by the scroll
 * bars into the viewport, and paintEvent draws each visible page from pageImage's cache. The cache
 * holds one image per page rendered at m_scale, so a change of scale or of page contents must go
 * through refresh, which empties it. Mouse events map a viewport point back to template pixels
 * through itemAt; m_clickedPage and m_clickedItem are indices into the prepared pages, checked
 * again by clickedPicture on every use.
 */
#include "report/ui/ReportPreview.h"

#include "report/ReportTemplates.h"
#include "report/engine/FrPainter.h"
#include "report/engine/ReportEngine.h"
#include "report/ui/ReportPaper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {
// In screen pixels: the gap stays the same at every zoom.
constexpr int kGap = 12; // between pages and around them
}

// Mouse tracking lets mouseMoveEvent arrive with no button held, so the cursor can change over
// pictures.
ReportPreview::ReportPreview(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("frxPreview"));
    setToolTip(QStringLiteral("双击图像，可清空该图像..."));
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    p.setColor(QPalette::Base, QColor(128, 128, 128));
    viewport()->setPalette(p);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// The clicked indices belonged to the previous report's pages, so they are dropped before the new
// pages are laid out and rendered.
void ReportPreview::setReport(ReportEngine* report)
{
    m_report = report;
    m_clickedPage = m_clickedItem = -1;
    refresh();
}

// The cache is emptied before relayout so that pageImage renders every page again at the new
// scale.
void ReportPreview::refresh()
{
    m_cache.clear();
    relayout();
    viewport()->update();
}

// Entries 4, 5 and 6 are the fit modes; any other entry is read as a percentage with its last
// character cut off, e.g. "150%" gives 150 and a factor of 1.5. An index outside the list uses
// "100%", and text that does not parse gives 0, which setZoom turns into 1.0.
void ReportPreview::applyZoomEntry(int index)
{
    switch (index) {
    case 4:
        setZoomMode(ZoomMode::WholePage);
        break;
    case 5:
        setZoomMode(ZoomMode::PageWidth);
        break;
    case 6:
        setZoomMode(ZoomMode::ManyPages);
        break;
    default: {
        const QString text = ReportTemplates::zoomEntries().value(index, QStringLiteral("100%"));
        setZoom(text.left(text.size() - 1).toInt() / 100.0);
    }
    }
}

// A zero or negative factor falls back to 1.0 so the layout never divides into empty pages.
void ReportPreview::setZoom(double factor)
{
    m_mode = ZoomMode::Factor;
    m_factor = factor > 0 ? factor : 1.0;
    refresh();
}

void ReportPreview::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    refresh();
}

// A positive delta (wheel turned up) lowers the value and scrolls toward the top; QScrollBar keeps
// the value within its range.
void ReportPreview::scrollByDelta(int delta)
{
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta);
}

// The page with the largest visible area wins; bestArea starts at -1, so when nothing is visible
// the first page wins with area 0, and with no pages the result is 0.
int ReportPreview::currentPage() const
{
    const QRect view = viewport()->rect();
    int best = 0, bestArea = -1;
    for (int i = 0; i < int(m_pageRects.size()); ++i) {
        const QRect shown = pageRect(i).intersected(view);
        const int area = shown.isEmpty() ? 0 : shown.width() * shown.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

// Returns a pointer into the prepared page's item vector; it holds only while that vector is
// unchanged, so callers use it at once rather than keep it.
FrObject* ReportPreview::clickedPicture() const
{
    if (!m_report || m_clickedPage < 0 || m_clickedPage >= m_report->pageCount())
        return nullptr;
    auto& items = m_report->prepared().pages[size_t(m_clickedPage)].items;
    if (m_clickedItem < 0 || m_clickedItem >= int(items.size()))
        return nullptr;
    return &items[size_t(m_clickedItem)];
}

void ReportPreview::forgetClickedPicture()
{
    m_clickedPage = m_clickedItem = -1;
}

// The scale is taken from the first page's size alone and clamped to 0.05..8. Whole page example:
// viewport 800×600 and a 794×1123 page give min(776/794, 576/1123) = min(0.977, 0.513) = 0.513.
// Page width also subtracts a scroll bar's width, so the page still fits once the vertical bar
// appears; many pages fits two pages and three gaps across.
void ReportPreview::relayout()
{
    m_pageRects.clear();
    const int pages = m_report ? m_report->pageCount() : 0;
    if (pages == 0) {
        m_content = {};
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    const auto& first = m_report->prepared().pages.front();
    const QSize view = viewport()->size();
    const double w = first.widthPx(), h = first.heightPx();
    switch (m_mode) {
    case ZoomMode::Factor:
        m_scale = m_factor;
        break;
    case ZoomMode::WholePage:
        m_scale = std::min((view.width() - 2 * kGap) / w, (view.height() - 2 * kGap) / h);
        break;
    case ZoomMode::PageWidth:
        m_scale = (view.width() - 2 * kGap - verticalScrollBar()->sizeHint().width()) / w;
        break;
    case ZoomMode::ManyPages:
        m_scale = std::min((view.width() - 3 * kGap) / (2 * w), (view.height() - 2 * kGap) / h);
        break;
    }
    m_scale = std::clamp(m_scale, 0.05, 8.0);
    const int perRow = m_mode == ZoomMode::ManyPages ? 2 : 1;
    int x = kGap, y = kGap, rowHeight = 0, widest = 0;
    for (int i = 0; i < pages; ++i) {
        const auto& p = m_report->prepared().pages[size_t(i)];
        const QSize size(int(std::lround(p.widthPx() * m_scale)),
                         int(std::lround(p.heightPx() * m_scale)));
        // A new row starts every perRow pages, below the tallest page of the row before.
        if (i % perRow == 0 && i > 0) {
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        m_pageRects.emplace_back(QPoint(x, y), size);
        x += size.width() + kGap;
        rowHeight = std::max(rowHeight, size.height());
        // x already includes the gap after the page, so widest carries the right-hand margin too.
        widest = std::max(widest, x);
    }
    m_content = QSize(widest, y + rowHeight + kGap);
    // Pages narrower than the view stand in its middle.
    const int shift = std::max(0, (view.width() - m_content.width()) / 2);
    for (QRect& r : m_pageRects)
        r.translate(shift, 0);
    horizontalScrollBar()->setRange(0, std::max(0, m_content.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, m_content.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(40);
}

// An out-of-range page gives an empty rectangle, which intersects and contains nothing.
QRect ReportPreview::pageRect(int page) const
{
    if (page < 0 || page >= int(m_pageRects.size()))
        return {};
    return m_pageRects[size_t(page)].translated(-horizontalScrollBar()->value(),
                                                -verticalScrollBar()->value());
}

// Callers must pass a valid page with a report set; paintEvent checks both before calling. The
// image is rendered at physical pixels (size and scale times the device pixel ratio) and then
// marked with that ratio, so drawing it at a page's top-left covers exactly the page's logical
// rectangle.
const QImage& ReportPreview::pageImage(int page) const
{
    if (m_cache.size() != m_pageRects.size())
        m_cache.assign(m_pageRects.size(), QImage());
    QImage& img = m_cache[size_t(page)];
    if (img.isNull()) {
        const qreal dpr = devicePixelRatioF();
        const QSize size = m_pageRects[size_t(page)].size() * dpr;
        img = QImage(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const auto& p = m_report->prepared().pages[size_t(page)];
        FrPainter::paintPage(painter, p, m_scale * dpr);
        // Empty picture places show as grey boxes on screen only, so the doctor sees where
        // a study image can go.
        painter.scale(m_scale * dpr, m_scale * dpr);
        for (const FrObject& o : p.items)
            if (o.kind == FrObjectKind::Picture && o.picture.isNull())
                painter.fillRect(QRectF(o.left, o.top, o.width, o.height),
                                 QColor(0xd8, 0xd8, 0xd8));
        img.setDevicePixelRatio(dpr);
    }
    return img;
}

// Each visible page gets a shadow offset by 3 pixels, then its cached image, then the overlays,
// which are drawn fresh each time and so never enter the cache.
void ReportPreview::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Painted here rather than through the palette, which a window's style sheet overrides.
    painter.fillRect(event->rect(), QColor(128, 128, 128));
    if (!m_report)
        return;
    for (int i = 0; i < int(m_pageRects.size()); ++i) {
        const QRect r = pageRect(i);
        if (!r.intersects(event->rect()))
            continue;
        painter.fillRect(r.translated(3, 3), QColor(80, 80, 80));
        painter.drawImage(r.topLeft(), pageImage(i));
        // The printable area comes from ReportPaper in template pixels and is multiplied by
        // m_scale into the page's screen rectangle.
        if (!m_unprintable.isNull() &&
            !ReportPaper::outside(m_report->prepared(), i, i, m_unprintable).isEmpty()) {
            const QRectF area =
                ReportPaper::printableRect(m_report->prepared().pages[size_t(i)], m_unprintable);
            painter.setPen(QPen(QColor(0, 90, 220), 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(r.left() + area.left() * m_scale,
                                    r.top() + area.top() * m_scale, area.width() * m_scale,
                                    area.height() * m_scale));
        }
        if (i == m_clickedPage) {
            if (const FrObject* o = clickedPicture()) {
                painter.setPen(QPen(QColor(255, 0, 0), 2, Qt::DashLine));
                painter.drawRect(QRectF(r.left() + o->left * m_scale, r.top() + o->top * m_scale,
                                        o->width * m_scale, o->height * m_scale));
            }
        }
    }
}

// Only a repaint is needed: the border is drawn over the cached images, which stay valid.
void ReportPreview::setUnprintable(const QMarginsF& band)
{
    m_unprintable = band;
    viewport()->update();
}

// Applies the same test as paintEvent to every page, not only those in view.
QList<int> ReportPreview::pagesCrossingTheBorder() const
{
    QList<int> pages;
    if (!m_report || m_unprintable.isNull())
        return pages;
    for (int i = 0; i < int(m_report->prepared().pages.size()); ++i)
        if (!ReportPaper::outside(m_report->prepared(), i, i, m_unprintable).isEmpty())
            pages << i;
    return pages;
}

// In factor mode the scale does not depend on the view, so cached images stay valid and only
// positions and scroll ranges change; in the fit modes the scale changes and the cache is rebuilt.
void ReportPreview::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_mode == ZoomMode::Factor)
        relayout();
    else
        refresh();
}

// No pixels are moved: pageRect reads the scroll bars at paint time, so a full repaint puts every
// page in place.
void ReportPreview::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Only the vertical wheel component scrolls; accepting the event keeps it from reaching the
// parent.
void ReportPreview::wheelEvent(QWheelEvent* event)
{
    scrollByDelta(event->angleDelta().y());
    event->accept();
}

// The point is turned into template pixels by dividing by m_scale. Items are searched from last to
// first, so where pictures overlap the later one wins. Pages never overlap, so the first page that
// contains the point decides; page and item are left untouched when the result is false.
bool ReportPreview::itemAt(const QPoint& pos, int* page, int* item) const
{
    if (!m_report)
        return false;
    for (int i = 0; i < int(m_pageRects.size()); ++i) {
        const QRect r = pageRect(i);
        if (!r.contains(pos))
            continue;
        const QPointF at((pos.x() - r.left()) / m_scale, (pos.y() - r.top()) / m_scale);
        const auto& items = m_report->prepared().pages[size_t(i)].items;
        for (int k = int(items.size()) - 1; k >= 0; --k) {
            const FrObject& o = items[size_t(k)];
            if (o.kind == FrObjectKind::Picture &&
                QRectF(o.left, o.top, o.width, o.height).contains(at)) {
                *page = i;
                *item = k;
                return true;
            }
        }
        return false;
    }
    return false;
}

// Only the left button picks a picture; the base class still gets every press.
void ReportPreview::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    int page = -1, item = -1;
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint(), &page, &item)) {
        m_clickedPage = page;
        m_clickedItem = item;
        viewport()->update();
        emit pictureClicked(page, item);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

// The picture is emptied in the prepared page itself, refresh renders its grey placeholder, and it
// stays the clicked picture so the next study image goes into the same place. itemAt returns false
// without a report, so m_report is set here.
void ReportPreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    int page = -1, item = -1;
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint(), &page, &item)) {
        m_report->prepared().pages[size_t(page)].items[size_t(item)].picture = QImage();
        m_clickedPage = page;
        m_clickedItem = item;
        refresh();
        emit pictureCleared(page, item);
    }
}

// A pointing hand over any picture object, an arrow everywhere else.
void ReportPreview::mouseMoveEvent(QMouseEvent* event)
{
    int page = -1, item = -1;
    viewport()->setCursor(itemAt(event->position().toPoint(), &page, &item) ? Qt::PointingHandCursor
                                                                            : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}
