#pragma once

#include <QWidget>

class QLabel;

// The hover preview: a borderless window over the main window showing a still while the
// mouse moves over its thumbnail. A double click closes it.
class HoverPreview : public QWidget
{
    Q_OBJECT
public:
    explicit HoverPreview(QWidget* owner);
    void showPicture(const QString& path);
    const QString& path() const { return m_path; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* m_view;
    QString m_path;
};
