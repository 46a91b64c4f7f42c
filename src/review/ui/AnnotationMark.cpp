/*
 * Draws each kind of mark as its own translucent child widget. The kind, fixed at construction,
 * picks the colour, the label font or an embedded plain-text editor, and paintEvent draws by kind
 * inside the widget's own rect. Lines keep their two ends relative to a padded bounding widget, so
 * they are moved through setLine, not setBox. Freehand points gather through addPoint, and close()
 * then turns them into local coordinates and sizes the widget. Text lives in m_text, except for
 * text boxes, where the editor holds it and text() reads it back.
 */
#include "review/ui/AnnotationMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

#include <cmath>

AnnotationMark::AnnotationMark(int kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Measuring lines and freehand strokes start red and every other kind yellow; setTextColor can
    // replace this later.
    m_colour = kind == AnnotationRecord::MeasuringLine || kind == AnnotationRecord::Freehand
                   ? QColor(Qt::red)
                   : QColor(Qt::yellow);
    if (kind == AnnotationRecord::TextBox) {
        // Only text boxes get an editor. resizeEvent keeps it 3 px inside the widget, so the
        // dotted frame drawn in paintEvent stays uncovered.
        m_editor = new QPlainTextEdit(this);
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: transparent; color: red; }"));
        m_editor->viewport()->setAutoFillBackground(false);
    }
    if (kind == AnnotationRecord::TextLabel) {
        QFont f(QStringLiteral("宋体"));
        f.setPixelSize(16);
        setFont(f);
    }
}

void AnnotationMark::setBox(const QRect& box)
{
    setGeometry(box.normalized());
}

QRect AnnotationMark::box() const
{
    return geometry();
}

void AnnotationMark::setLine(QPoint start, QPoint end)
{
    // Example: start (10,20) and end (40,5) normalize to x 10..40, y 5..20, and with the pad this
    // gives left 4 and top -1, so the stored local ends are (6,21) and (36,6).
    const QRect bounds =
        QRect(start, end).normalized().adjusted(-LinePad, -LinePad, LinePad + 1, LinePad + 1);
    // Ends are kept local so paintEvent can draw them directly; lineStart and lineEnd add pos()
    // back to give parent coordinates.
    m_start = start - bounds.topLeft();
    m_end = end - bounds.topLeft();
    setGeometry(bounds);
    update();
}

void AnnotationMark::addPoint(QPoint p)
{
    m_points << p;
    update();
}

void AnnotationMark::close()
{
    m_closed = true;
    // With no points only the closed flag changes, and the widget keeps its geometry.
    if (m_points.isEmpty())
        return;
    // The 2 px margin keeps the 1.5 px pen inside the widget. The points are shifted to local
    // coordinates, which is why paintEvent draws a closed stroke without subtracting pos().
    const QRect bounds = m_points.boundingRect().adjusted(-2, -2, 2, 2);
    m_points.translate(-bounds.topLeft());
    setGeometry(bounds);
    update();
}

void AnnotationMark::setText(const QString& text)
{
    m_text = text;
    // For a text box the editor holds the text, and text() reads it from there; m_text is also set
    // but is not what gets shown.
    if (m_editor) {
        m_editor->setPlainText(text);
        return;
    }
    if (m_kind == AnnotationRecord::TextLabel) {
        // Auto size.
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::TextWordWrap, text);
        resize(r.size() + QSize(4, 2));
    }
    update();
}

QString AnnotationMark::text() const
{
    return m_editor ? m_editor->toPlainText() : m_text;
}

void AnnotationMark::setTextColor(const QColor& colour)
{
    m_colour = colour;
    // The editor paints its own text, so the colour goes into its style sheet as the #rrggbb name.
    if (m_editor)
        m_editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: transparent; color: ") + colour.name() +
            QStringLiteral("; }"));
    update();
}

void AnnotationMark::resizeEvent(QResizeEvent*)
{
    if (m_editor)
        m_editor->setGeometry(rect().adjusted(3, 3, -3, -3));
}

void AnnotationMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 px wide for measuring lines and 1.5 px for every other kind.
    p.setPen(QPen(m_colour, m_kind == AnnotationRecord::MeasuringLine ? 2 : 1.5));
    p.setBrush(Qt::NoBrush);
    switch (m_kind) {
    case AnnotationRecord::Rectangle:
        // The 0.75 inset is half the 1.5 px pen, so the whole stroke stays inside the widget and
        // is not clipped.
        p.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    case AnnotationRecord::Ellipse:
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    case AnnotationRecord::TextBox:
        // The thin frame is what a drag takes hold of.
        p.setPen(QPen(QColor(255, 255, 0, 90), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        break;
    case AnnotationRecord::TextLabel:
        p.setFont(font());
        p.drawText(rect().adjusted(2, 1, 0, 0), Qt::TextWordWrap, m_text);
        break;
    case AnnotationRecord::MeasuringLine:
        p.drawLine(m_start, m_end);
        break;
    case AnnotationRecord::Arrow: {
        p.drawLine(m_start, m_end);
        // The arrow head is a filled triangle whose two back corners lie 10 px behind the end, at
        // 0.45 rad on either side of the line's direction.
        const double angle = std::atan2(m_end.y() - m_start.y(), m_end.x() - m_start.x());
        const double len = 10;
        QPainterPath tip;
        tip.moveTo(m_end);
        tip.lineTo(m_end - QPointF(std::cos(angle - 0.45) * len, std::sin(angle - 0.45) * len));
        tip.lineTo(m_end - QPointF(std::cos(angle + 0.45) * len, std::sin(angle + 0.45) * len));
        tip.closeSubpath();
        p.fillPath(tip, m_colour);
        break;
    }
    case AnnotationRecord::Freehand:
        // A closed stroke is already in local coordinates. An open one still holds parent
        // coordinates, so it is shifted by -pos() while it is drawn.
        if (m_closed)
            p.drawPolygon(m_points);
        else
            p.drawPolyline(m_points.translated(-pos()));
        break;
    }
}
