#pragma once

#include "report/ReportDesignDocument.h"

#include <QWidget>

#include <functional>

// The drawing surface of the designer: the page at 1:1 (template pixels), bands under their
// captions, objects as they will print, the selection with its handles.
class ReportDesignCanvas : public QWidget
{
    Q_OBJECT
public:
    // tool(): the object kind the mouse creates, or nothing for selecting.
    ReportDesignCanvas(ReportDesignDocument& doc, std::function<int()> tool,
                       QWidget* parent = nullptr);

    // Design coordinates of a widget point and back.
    QPointF toDesign(const QPointF& p) const;
    QPointF toWidget(const QPointF& p) const;
    void updateSize();

signals:
    void changed();       // the document changed through the mouse
    void objectCreated(); // a new object was drawn (the window returns to selecting)

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Arrows move the selected object by a millimetre, Delete removes the selection (the
    // scroll area around would otherwise take the arrows).
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Drag
    {
        None,
        Create,
        Move,
        Resize,
        BandHeight
    };
    QRectF handleRect(const QRectF& objectRect) const;

    ReportDesignDocument& m_doc;
    std::function<int()> m_tool;
    Drag m_drag = Drag::None;
    QPointF m_start; // design point where the drag began
    QRectF m_rubber; // the rectangle being drawn, moved or resized
    int m_dragBand = -1;
};
