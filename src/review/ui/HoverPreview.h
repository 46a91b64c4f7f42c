#pragma once

#include <QWidget>

class ZoomPicture;

// The hover preview: a borderless window over the main window showing a still while the
// mouse moves over its thumbnail; the wheel and a dragged rectangle zoom. A double click
// closes it.
class HoverPreview : public QWidget
{
    Q_OBJECT
public:
    explicit HoverPreview(QWidget* owner);
    void showPicture(const QString& path);
    const QString& path() const { return m_path; }
    ZoomPicture* view() const { return m_view; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ZoomPicture* m_view;
    QString m_path;
};
