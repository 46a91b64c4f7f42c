#pragma once

#include <QList>
#include <QWidget>

class QLabel;

// pnlOtherPatImage: the narrow side strip at the right edge of the video panel holding the
// other patient's buffered pictures (BufferedViews), nine to the panel's height.
class OtherPatientStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int StripWidth = 57;

    // videoPanel: the panel whose right edge the strip keeps to.
    explicit OtherPatientStrip(QWidget* videoPanel);

    const QList<QLabel*>& BufferedViews() const { return m_views; }
    // The buffered files, in order (the views' Hint).
    QStringList paths() const;

public slots:
    void AddBufferedView(const QString& path);
    void clearViews();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void layoutViews();

    QList<QLabel*> m_views;
};
