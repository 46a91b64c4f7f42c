/*
 * A child widget kept at the right edge of its parent panel, full height and StripWidth wide,
 * showing one scaled thumbnail label per buffered file. Resizes of the parent are caught through
 * an event filter to re-place the strip, and the strip's own resizes re-lay the labels, each a
 * ninth of its height.
 */
#include "capture/ui/OtherPatientStrip.h"

#include <QEvent>
#include <QImageReader>
#include <QLabel>

OtherPatientStrip::OtherPatientStrip(QWidget* videoPanel) : QWidget(videoPanel)
{
    setObjectName(QStringLiteral("pnlOtherPatImage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#pnlOtherPatImage { background: #202830; border-left: 1px solid #5a6b7a; }"));
    // Watching the parent lets the strip follow the panel's size without the panel calling it.
    if (videoPanel)
        videoPanel->installEventFilter(this);
    hide();
    place();
}

QStringList OtherPatientStrip::paths() const
{
    QStringList list;
    // The tooltip holds the file path, so the list keeps the order in which views were added.
    for (const QLabel* v : m_views)
        list << v->toolTip();
    return list;
}

void OtherPatientStrip::AddBufferedView(const QString& path)
{
    auto* view = new QLabel(this);
    view->setObjectName(QStringLiteral("BufferedView%1").arg(m_views.size()));
    view->setProperty("Tag", int(m_views.size()));
    view->setCursor(Qt::PointingHandCursor);
    view->setAlignment(Qt::AlignCenter);
    view->setToolTip(path);
    m_views << view;
    // Laid out before reading, so the label already has its row size to scale to; e.g. a 640 x 480
    // file in a 57 x 60 label is read about 57 pixels wide.
    layoutViews();
    QImageReader reader(path);
    const QSize full = reader.size();
    // An unreadable file gives an invalid size and is read unscaled, which can leave the label
    // empty.
    if (full.isValid())
        reader.setScaledSize(full.scaled(view->size(), Qt::KeepAspectRatio));
    view->setPixmap(QPixmap::fromImage(reader.read()));
    view->show();
}

void OtherPatientStrip::clearViews()
{
    // The labels are deleted, not hidden, so paths() is empty afterwards.
    qDeleteAll(m_views);
    m_views.clear();
}

bool OtherPatientStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void OtherPatientStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void OtherPatientStrip::place()
{
    if (QWidget* panel = parentWidget())
        setGeometry(panel->width() - StripWidth, 0, StripWidth, panel->height());
    raise();
}

void OtherPatientStrip::layoutViews()
{
    // Row height is a ninth of the strip; e.g. height 540 gives 60-pixel rows, and a tenth view
    // would start at y = 540, past the bottom.
    const int h = height() / 9;
    for (int i = 0; i < m_views.size(); ++i)
        m_views.at(i)->setGeometry(0, i * h, width(), h);
}
