/*
 * Shows one image scaled into the widget and lets the mouse choose which part of it is visible.
 * The only view state is m_part, the shown part in picture pixels. setImage and a right click
 * reset it to the whole picture, while the wheel and a dragged band replace it through showPart,
 * which bounds and clamps it. paintEvent maps m_part onto the largest centred rectangle of the
 * same proportions, and toPicture inverts that mapping for mouse positions.
 */
#include "review/ui/ZoomPicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ZoomPicture::ZoomPicture(QWidget* parent) : QWidget(parent)
{
    // Allowed because paintEvent fills the whole rect black before drawing anything.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZoomPicture::setImage(QImage image)
{
    m_image = std::move(image);
    fit();
}

void ZoomPicture::fit()
{
    m_part = QRectF(m_image.rect());
    update();
}

QRectF ZoomPicture::target() const
{
    // The shown part keeps its proportions inside the widget.
    const QSizeF size = m_part.size().scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    // For example, a 400x300 part in a 600x600 widget scales to 600x450 and is placed at (0,75).
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

QPointF ZoomPicture::toPicture(const QPointF& p) const
{
    const QRectF t = target();
    // An empty target would make the divisions below divide by zero, so the part's centre is
    // returned instead.
    if (t.isEmpty())
        return m_part.center();
    return {m_part.left() + (p.x() - t.left()) * m_part.width() / t.width(),
            m_part.top() + (p.y() - t.top()) * m_part.height() / t.height()};
}

void ZoomPicture::showPart(QRectF part)
{
    const QRectF whole(m_image.rect());
    // No closer than 8 picture pixels across, no further than the whole picture.
    if (part.width() < 8 || part.height() < 8 || part.width() >= whole.width() ||
        part.height() >= whole.height()) {
        // A part that reaches the picture's width or height snaps back to the full fit, while a
        // part under 8 pixels leaves the current view unchanged.
        if (part.width() >= whole.width() || part.height() >= whole.height())
            fit();
        return;
    }
    // Clamping moves the part back inside the picture without resizing it, so a zoom near an edge
    // keeps its size.
    part.moveLeft(qBound(0.0, part.left(), whole.width() - part.width()));
    part.moveTop(qBound(0.0, part.top(), whole.height() - part.height()));
    m_part = part;
    update();
}

void ZoomPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target(), m_image, m_part);
    if (!m_band.isNull()) {
        p.setPen(QPen(Qt::yellow, 1, Qt::DashLine));
        p.drawRect(m_band.normalized());
    }
}

void ZoomPicture::wheelEvent(QWheelEvent* event)
{
    if (m_image.isNull())
        return;
    // Wheeling up shrinks the part by a factor of 1/1.25 (zoom in), and wheeling down grows it by
    // 1.25.
    const double factor = event->angleDelta().y() > 0 ? 1 / 1.25 : 1.25;
    const QPointF at = toPicture(event->position());
    const QRectF& r = m_part;
    // The picture point under the cursor stays in place because its offset from the part's corner
    // is scaled by the same factor. For example, with left 100, cursor at 200 and factor 0.8, the
    // new left is 200 - 100*0.8 = 120.
    showPart(QRectF(at.x() - (at.x() - r.left()) * factor, at.y() - (at.y() - r.top()) * factor,
                    r.width() * factor, r.height() * factor));
}

void ZoomPicture::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        fit();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragStart = event->position().toPoint();
        // The band is cleared, so a click without movement leaves it null and the release ignores
        // it.
        m_band = {};
    }
}

void ZoomPicture::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_band = QRect(m_dragStart, event->position().toPoint());
    update();
}

void ZoomPicture::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_band.isNull())
        return;
    const QRect band = m_band.normalized();
    m_band = {};
    update();
    // A band under 5 pixels either way counts as a stray click, not a zoom.
    if (band.width() < 5 || band.height() < 5)
        return;
    const QPointF a = toPicture(band.topLeft());
    const QPointF b = toPicture(band.bottomRight());
    showPart(QRectF(a, b).normalized());
}

void ZoomPicture::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->ignore(); // the owner closes on a double click
}
