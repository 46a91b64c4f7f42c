/*
 * Draws the page of a ReportDesignDocument at one template pixel per pixel and edits it with mouse
 * and keys. Widget points and design points differ by the grey border plus the page margins; band
 * tops and object rectangles are kept in design units, with object positions relative to their
 * band. A press chooses a drag mode (create with the current tool, resize by the handle, band
 * height by its bottom edge, or move by a hit), moves reshape m_rubber, and release writes the
 * result into the document. Each change through the mouse or keys ends with updateSize and
 * changed.
 */
#include "report/ui/ReportDesignCanvas.h"

#include "report/engine/FrPainter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The widget is the paper plus this border on each side, 40 pixels more in each direction.
constexpr double kBorder = 20; // grey around the paper
}

ReportDesignCanvas::ReportDesignCanvas(ReportDesignDocument& doc, std::function<int()> tool,
                                       QWidget* parent)
    : QWidget(parent), m_doc(doc), m_tool(std::move(tool))
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    updateSize();
}

void ReportDesignCanvas::updateSize()
{
    const FrPage& p = m_doc.page();
    const double width = p.paperWidth * kFrPixelsPerMm;
    // The canvas grows past one sheet when the top margin plus the design height is taller than
    // the paper.
    const double height = std::max(p.paperHeight * kFrPixelsPerMm,
                                   p.topMargin * kFrPixelsPerMm + m_doc.designHeight());
    // A fixed size lets a surrounding scroll area scroll over the whole design.
    setFixedSize(int(width + 2 * kBorder), int(height + 2 * kBorder));
    update();
}

QPointF ReportDesignCanvas::toDesign(const QPointF& p) const
{
    const FrPage& page = m_doc.page();
    // For example, a widget point at kBorder plus the left margin in pixels maps to design x 0;
    // toWidget is the exact inverse.
    return p - QPointF(kBorder + page.leftMargin * kFrPixelsPerMm,
                       kBorder + page.topMargin * kFrPixelsPerMm);
}

QPointF ReportDesignCanvas::toWidget(const QPointF& p) const
{
    const FrPage& page = m_doc.page();
    return p + QPointF(kBorder + page.leftMargin * kFrPixelsPerMm,
                       kBorder + page.topMargin * kFrPixelsPerMm);
}

QRectF ReportDesignCanvas::handleRect(const QRectF& r) const
{
    // An 8 by 8 square centred on the object's bottom-right corner.
    return QRectF(r.right() - 4, r.bottom() - 4, 8, 8);
}

void ReportDesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x9a, 0x9a, 0x9a));
    const FrPage& page = m_doc.page();
    // The white paper follows the widget height, so it also covers a design taller than the sheet.
    const QRectF paper(kBorder, kBorder, page.paperWidth * kFrPixelsPerMm, height() - 2 * kBorder);
    painter.fillRect(paper, Qt::white);
    const QPointF origin = toWidget(QPointF(0, 0));
    // Bands span the printable width, paper width less both margins.
    const double width = (page.paperWidth - page.leftMargin - page.rightMargin) * kFrPixelsPerMm;

    // Bands: caption strip, area, grid.
    QFont caption = font();
    caption.setPixelSize(11);
    painter.setFont(caption);
    for (int i = 0; i < int(page.bands.size()); ++i) {
        const FrBand& b = page.bands[size_t(i)];
        const QRectF area(origin.x(), origin.y() + b.top, width, b.height);
        // The caption strip sits just above the band area, kCaptionHeight tall.
        const QRectF strip(area.left(), area.top() - ReportDesignDocument::kCaptionHeight, width,
                           ReportDesignDocument::kCaptionHeight);
        // A band counts as selected when the selection names it with object index -1.
        const bool selected = m_doc.selection() == ReportDesignDocument::Selection{i, -1};
        painter.fillRect(strip, selected ? QColor(0xf7, 0xd9, 0x8a) : QColor(0xdc, 0xe8, 0xf5));
        QString title = ReportDesignDocument::bandTitle(b.kind) + QStringLiteral("：") + b.name;
        if (!b.dataSet.isEmpty())
            title += QStringLiteral("（") + b.dataSet + QStringLiteral("）");
        if (!b.condition.isEmpty())
            title += QStringLiteral("  条件：") + b.condition;
        painter.setPen(QColor(0x30, 0x40, 0x50));
        painter.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        if (m_doc.snap()) {
            painter.setPen(QColor(0xd0, 0xd0, 0xd0));
            // A dot every 5 mm inside the band, drawn only when snapping is on.
            const double step = 5 * kFrPixelsPerMm;
            for (double x = area.left(); x < area.right(); x += step)
                for (double y = area.top(); y < area.bottom(); y += step)
                    painter.drawPoint(QPointF(x, y));
        }
        painter.setPen(QPen(QColor(0xa0, 0xb0, 0xc0), 1, Qt::DashLine));
        painter.drawRect(area);
    }

    // Objects as they print: the painter draws them from a page made of the design places.
    FrPreparedPage shown;
    shown.paperWidth = page.paperWidth;
    shown.paperHeight = page.paperHeight;
    for (const FrBand& b : page.bands)
        for (FrObject o : b.objects) {
            o.left += origin.x();
            o.top += origin.y() + b.top;
            shown.items.push_back(o);
        }
    // Saved and restored so FrPainter's pen, brush and font do not carry over to the outlines.
    painter.save();
    FrPainter::paintPage(painter, shown, 1.0);
    painter.restore();
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A dotted frame marks the bounds of every object except lines.
    for (const FrObject& o : shown.items)
        if (o.kind != FrObjectKind::Line)
            painter.drawRect(QRectF(o.left, o.top, o.width, o.height));

    // The selection and what is being dragged.
    const auto sel = m_doc.selection();
    // While dragging, the handle is hidden and the rubber rectangle is drawn instead.
    if (sel.isObject() && m_drag == Drag::None) {
        const QRectF r = m_doc.objectRect(sel.band, sel.object).translated(origin);
        painter.setPen(QPen(QColor(0x1a, 0x6f, 0xd0), 1, Qt::DashLine));
        painter.drawRect(r.adjusted(-1, -1, 1, 1));
        painter.fillRect(handleRect(r), QColor(0x1a, 0x6f, 0xd0));
    }
    if (m_drag == Drag::Create || m_drag == Drag::Move || m_drag == Drag::Resize) {
        painter.setPen(QPen(QColor(0xd0, 0x30, 0x30), 1, Qt::DashLine));
        // m_rubber is in design coordinates, so it is shifted by the origin.
        painter.drawRect(m_rubber.translated(origin));
    }
}

void ReportDesignCanvas::mousePressEvent(QMouseEvent* event)
{
    // Taking focus here lets the arrow keys reach keyPressEvent.
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = toDesign(event->position());
    m_start = p;
    // A non-negative tool means create mode; a press outside every band starts nothing.
    if (m_tool() >= 0) {
        if (m_doc.bandAt(p.y()) >= 0) {
            m_drag = Drag::Create;
            m_rubber = QRectF(p, p);
        }
        return;
    }
    const auto sel = m_doc.selection();
    // The handle is tested before band edges and hits, so a handle lying on an edge resizes the
    // object.
    if (sel.isObject() && handleRect(m_doc.objectRect(sel.band, sel.object)).contains(p)) {
        m_drag = Drag::Resize;
        m_rubber = m_doc.objectRect(sel.band, sel.object);
        return;
    }
    // The bottom edge of a band drags its height.
    for (int i = 0; i < int(m_doc.page().bands.size()); ++i) {
        const FrBand& b = m_doc.page().bands[size_t(i)];
        // A press within 3 pixels of a band's bottom edge starts a height drag.
        if (std::abs(p.y() - (b.top + b.height)) <= 3) {
            m_drag = Drag::BandHeight;
            m_dragBand = i;
            m_doc.select({i, -1});
            emit changed();
            return;
        }
    }
    const auto hit = m_doc.hit(p);
    // Whatever hit returns becomes the selection; only an object starts a move.
    m_doc.select(hit);
    if (hit.isObject()) {
        m_drag = Drag::Move;
        m_rubber = m_doc.objectRect(hit.band, hit.object);
    }
    emit changed();
    update();
}

void ReportDesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = toDesign(event->position());
    switch (m_drag) {
    case Drag::Create:
        // Normalized so dragging up or left still gives a positive size.
        m_rubber = QRectF(m_start, p).normalized();
        break;
    case Drag::Move: {
        const auto sel = m_doc.selection();
        // The object's stored rectangle shifted by the pointer's travel since the press.
        m_rubber = m_doc.objectRect(sel.band, sel.object).translated(p - m_start);
        break;
    }
    case Drag::Resize: {
        const auto sel = m_doc.selection();
        const QRectF r = m_doc.objectRect(sel.band, sel.object);
        // The top-left corner stays put; normalizing flips the rectangle when the pointer passes
        // it.
        m_rubber = QRectF(r.topLeft(), p).normalized();
        break;
    }
    case Drag::BandHeight: {
        const FrBand& b = m_doc.page().bands[size_t(m_dragBand)];
        setCursor(Qt::SizeVerCursor);
        // Only the rubber's height matters here, at least 4 pixels, measured from the band's top.
        m_rubber = QRectF(0, b.top, 1, std::max(4.0, p.y() - b.top));
        break;
    }
    case Drag::None: {
        bool edge = false;
        for (const FrBand& b : m_doc.page().bands)
            edge = edge || std::abs(p.y() - (b.top + b.height)) <= 3;
        // Without a drag, only the cursor hints what a press would do.
        setCursor(edge ? Qt::SizeVerCursor : (m_tool() >= 0 ? Qt::CrossCursor : Qt::ArrowCursor));
        return;
    }
    }
    update();
}

void ReportDesignCanvas::keyPressEvent(QKeyEvent* event)
{
    // One millimetre per arrow press.
    const double step = kFrPixelsPerMm;
    switch (event->key()) {
    case Qt::Key_Delete:
        m_doc.removeSelection();
        break;
    case Qt::Key_Left:
        m_doc.moveSelection(-step, 0);
        break;
    case Qt::Key_Right:
        m_doc.moveSelection(step, 0);
        break;
    case Qt::Key_Up:
        m_doc.moveSelection(0, -step);
        break;
    case Qt::Key_Down:
        m_doc.moveSelection(0, step);
        break;
    default:
        // Other keys go to the base class, and nothing is redrawn.
        QWidget::keyPressEvent(event);
        return;
    }
    // A move can change the design height, so the size is recomputed.
    updateSize();
    emit changed();
}

void ReportDesignCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return;
    const Drag drag = m_drag;
    // Reset before applying, so the next paint shows the selection rather than the rubber.
    m_drag = Drag::None;
    const auto sel = m_doc.selection();
    switch (drag) {
    case Drag::Create: {
        QRectF r = m_rubber;
        // A click without dragging leaves a rubber under 4 by 4, which becomes 30 by 6 mm at the
        // press point.
        if (r.width() < 4 && r.height() < 4)
            r.setSize(
                QSizeF(30 * kFrPixelsPerMm, 6 * kFrPixelsPerMm)); // a click places a default size
        // The tool value is taken as the object kind; objectCreated tells the window the object is
        // placed.
        m_doc.addObject(FrObjectKind(m_tool()), r);
        emit objectCreated();
        break;
    }
    case Drag::Move:
        // A press without movement leaves the position unchanged, and nothing is written.
        if (m_rubber.topLeft() != m_doc.objectRect(sel.band, sel.object).topLeft()) {
            // Dropped over another band: the object moves into it.
            const int target = m_doc.bandAt(m_rubber.top());
            if (target >= 0 && target != sel.band) {
                // Copied before removeSelection, since removal drops the selected object.
                FrObject o = *m_doc.selectedObject();
                m_doc.removeSelection();
                o.left = m_doc.snapped(m_rubber.left());
                // For example, a rubber top of 130 over a band starting at 100 gives top 30 before
                // snapping; a negative result is clamped to 0.
                o.top = m_doc.snapped(std::max(0.0, m_rubber.top() - m_doc.bandTop(target)));
                FrBand b = m_doc.page().bands[size_t(target)];
                b.objects.push_back(o);
                // The target band grows to hold the object's bottom edge.
                b.height = std::max(b.height, o.top + o.height);
                m_doc.replaceBand(target, b);
                // The moved object is the last one in its new band.
                m_doc.select({target, int(b.objects.size()) - 1});
            } else {
                // Same band, or no band under the top edge: only the rectangle changes.
                m_doc.setObjectRect(sel.band, sel.object, m_rubber);
            }
        }
        break;
    case Drag::Resize:
        m_doc.setObjectRect(sel.band, sel.object, m_rubber);
        break;
    case Drag::BandHeight:
        // The rubber's height is at least 4, so a band is never dragged below 4 pixels.
        m_doc.setBandHeight(m_dragBand, m_rubber.height());
        break;
    case Drag::None:
        break;
    }
    updateSize();
    emit changed();
}
