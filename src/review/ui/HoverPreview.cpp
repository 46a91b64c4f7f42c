/*
 * Shows a borderless, always-on-top tool window that holds a ZoomPicture. showPicture decodes a
 * file only when its path differs from the last one, then centres the window on its owner's
 * top-level window and raises it. A double click only hides the window, so the same object and its
 * loaded picture are used again next time.
 */
#include "review/ui/HoverPreview.h"

#include "review/MedicalImageReader.h"
#include "review/ui/ZoomPicture.h"

#include <QImageReader>
#include <QVBoxLayout>

HoverPreview::HoverPreview(QWidget* owner)
    : QWidget(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName(QStringLiteral("TfrmMovePreview"));
    resize(705, 466);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ZoomPicture(this);
    m_view->setObjectName(QStringLiteral("ImageViewPreview"));
    m_view->setToolTip(QStringLiteral("双击鼠标左键关闭预览"));
    layout->addWidget(m_view);
}

void HoverPreview::showPicture(const QString& path)
{
    // The same path reuses the picture already loaded, so repeated hovers do not decode again; a
    // read that failed is not retried for that path.
    if (path != m_path) {
        m_path = path;
        QImageReader reader(path);
        // Auto transform applies the orientation metadata stored in the file when decoding.
        reader.setAutoTransform(true);
        // Full size: zooming in shows the picture's own pixels.
        m_view->setImage(MedicalImageReader::isDicomName(path) ? MedicalImageReader::firstFrame(path)
                                                               : reader.read());
    }
    if (QWidget* owner = parentWidget()) {
        const QRect r = owner->window()->geometry();
        // The window is centred again on every call, so it follows the main window if that has
        // moved.
        move(r.center() - rect().center());
    }
    show();
    raise();
}

void HoverPreview::mouseDoubleClickEvent(QMouseEvent*)
{
    hide();
}
