#pragma once

#include <QImage>
#include <QWidget>

// A picture fitted to the widget on a black ground that the mouse can zoom: the wheel
// zooms about the cursor, a rectangle dragged with the left button fills the widget, the
// right button fits the whole picture again. Double clicks go to the parent.
class ZoomPicture : public QWidget
{
    Q_OBJECT
public:
    explicit ZoomPicture(QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    // The part of the picture shown, in picture pixels.
    QRectF visiblePart() const { return m_part; }
    void fit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRectF target() const;
    QPointF toPicture(const QPointF& widgetPoint) const;
    void showPart(QRectF part);

    QImage m_image;
    QRectF m_part;
    QPoint m_dragStart;
    QRect m_band;
};
