#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class FrameSource;

// The live picture: the newest frame of the back end stretched over the widget (the
// aspect ratio is not kept, as on the ultrasound machine's own screen), with the colour
// filter drawn over it at half opacity when enabled.
class VideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoWidget(QWidget* parent = nullptr);

    // The live picture or a clip being played; the panel follows whichever is given.
    void setBackend(FrameSource* backend);
    FrameSource* backend() const { return m_backend; }
    // colour as stored: 0x00BBGGRR.
    void setColourFilter(bool enabled, int colour);
    bool colourFilterEnabled() const { return m_filterOn; }
    static QColor fromStoredColour(int colour);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<FrameSource> m_backend;
    bool m_filterOn = false;
    QColor m_filter;
};
