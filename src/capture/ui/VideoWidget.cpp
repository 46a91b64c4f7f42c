#include "capture/ui/VideoWidget.h"

#include "capture/CaptureBackend.h"

#include <QMouseEvent>
#include <QPainter>

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void VideoWidget::setBackend(CaptureBackend* backend)
{
    if (m_backend)
        disconnect(m_backend, nullptr, this, nullptr);
    m_backend = backend;
    if (m_backend)
        connect(m_backend, &CaptureBackend::frameReady, this, qOverload<>(&QWidget::update));
    update();
}

QColor VideoWidget::fromStoredColour(int colour)
{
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
    if (frame.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(rect(), frame);
    if (m_filterOn) {
        p.setOpacity(0.5);
        p.fillRect(rect(), m_filter);
    }
}

void VideoWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}
