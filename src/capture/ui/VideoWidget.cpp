/*
 * Paints the newest frame of whichever FrameSource is set, scaled to fit with its proportions kept
 * and centred on black. It repaints whenever that source signals a new frame, can lay a
 * half-opaque colour over the picture, and turns left clicks into the clicked signal.
 */
#include "capture/ui/VideoWidget.h"

#include "capture/FrameSource.h"

#include <QMouseEvent>
#include <QPainter>

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoWindow"));
    // Safe to promise because paintEvent fills every pixel black first, so Qt can skip clearing
    // the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void VideoWidget::setBackend(FrameSource* backend)
{
    // The old source is disconnected first, or its frames would keep repainting this panel too;
    // QPointer reads null once a source is deleted, so a destroyed source is skipped.
    if (m_backend)
        disconnect(m_backend.data(), nullptr, this, nullptr);
    m_backend = backend;
    if (m_backend)
        connect(m_backend.data(), &FrameSource::frameReady, this, qOverload<>(&QWidget::update));
    update();
}

QColor VideoWidget::fromStoredColour(int colour)
{
    // The low byte is red: 0x000000FF gives (255,0,0) and 0x00FF0000 gives blue.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void VideoWidget::setColourFilter(bool enabled, int colour)
{
    m_filterOn = enabled;
    m_filter = fromStoredColour(colour);
    update();
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage frame = m_backend ? m_backend->currentFrame() : QImage();
    p.fillRect(rect(), Qt::black);
    // The picture keeps its proportions: a stretched ultrasound image would mislead.
    QRect target = rect();
    if (!frame.isNull()) {
        const QSize size = frame.size().scaled(rect().size(), Qt::KeepAspectRatio);
        // Example: a 1024x768 frame in a 1000x500 widget scales to 666x500 and is placed at x =
        // (1000-666)/2 = 167, y = 0.
        target = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawImage(target, frame);
    }
    if (m_filterOn) {
        p.setOpacity(0.5);
        // Covers only the picture, or the whole widget when there is no frame, since target then
        // stays rect().
        p.fillRect(target, m_filter);
    }
}

void VideoWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}
