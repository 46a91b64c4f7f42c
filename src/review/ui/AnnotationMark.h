#pragma once

#include "review/AnnotationRecord.h"

#include <QPolygon>
#include <QWidget>

class QPlainTextEdit;

// One mark laid over the image view: rectangle, ellipse, arrow, measuring line, text
// label, text box or freehand drawing. Tag() is its kind, Hint() the index of its record
// in the view's list (−1 for marks that are not saved).
class AnnotationMark : public QWidget
{
    Q_OBJECT
public:
    AnnotationMark(int kind, QWidget* parent);

    int Tag() const { return m_kind; }
    int Hint() const { return m_hint; }
    void setHint(int index) { m_hint = index; }
    bool isLine() const
    {
        return m_kind == AnnotationRecord::Arrow || m_kind == AnnotationRecord::MeasuringLine;
    }

    // Shapes and text boxes: the box in parent coordinates.
    void setBox(const QRect& box);
    QRect box() const;
    // Arrows and measuring lines: from start to end (the arrow head) in parent coordinates.
    void setLine(QPoint start, QPoint end);
    QPoint lineStart() const { return pos() + m_start; }
    QPoint lineEnd() const { return pos() + m_end; }
    // A measuring line also keeps its ends in picture pixels, so it follows the zoom.
    void setPictureLine(QPointF start, QPointF end)
    {
        m_pictureStart = start;
        m_pictureEnd = end;
        m_hasPictureLine = true;
    }
    bool hasPictureLine() const { return m_hasPictureLine; }
    QPointF pictureStart() const { return m_pictureStart; }
    QPointF pictureEnd() const { return m_pictureEnd; }
    // Freehand: points in parent coordinates; closed makes the polygon and its bounding box.
    void addPoint(QPoint p);
    void close();

    void setText(const QString& text);
    QString text() const;
    void setTextColor(const QColor& colour);
    QPlainTextEdit* editor() const { return m_editor; }

    // How far outside the box a line's widget reaches, so a thin line can be grabbed.
    static constexpr int LinePad = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_kind;
    int m_hint = -1;
    QPoint m_start, m_end; // lines, local
    QPointF m_pictureStart, m_pictureEnd;
    bool m_hasPictureLine = false;
    QPolygon m_points; // freehand, parent coordinates until closed
    bool m_closed = false;
    QString m_text;
    QColor m_colour;
    QPlainTextEdit* m_editor = nullptr;
};
