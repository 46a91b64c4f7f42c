#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QMarginsF>

#include <vector>

class ReportEngine;
struct FrObject;

// The prepared pages of a report on screen: zoom by factor, whole page, page width or pages
// side by side; the wheel scrolls. A click on a picture object makes it the clicked picture
// (the one a double-clicked study image goes into); a double click empties it.
class ReportPreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class ZoomMode
    {
        Factor,
        WholePage,
        PageWidth,
        ManyPages
    };

    explicit ReportPreview(QWidget* parent = nullptr);

    // The report whose prepared pages are shown (not owned); null shows nothing.
    void setReport(ReportEngine* report);
    ReportEngine* report() const { return m_report; }
    // Repaints after the prepared pages changed.
    void refresh();

    // Applies an entry of the zoom list (ReportTemplates::zoomEntries); a factor entry is its
    // number divided by 100.
    void applyZoomEntry(int index);
    void setZoom(double factor);
    void setZoomMode(ZoomMode mode);
    ZoomMode zoomMode() const { return m_mode; }
    // Template pixels (96 dpi) to screen pixels, as now shown.
    double scale() const { return m_scale; }
    void scrollByDelta(int delta);

    // The page most of the view shows (0 when there is none).
    int currentPage() const;

    FrObject* clickedPicture() const;
    void forgetClickedPicture();

    // The band at the paper's edge the printer cannot reach (mm). A page with ink in it shows
    // the border of the printable area, so the doctor sees what will be missing.
    void setUnprintable(const QMarginsF& band);
    const QMarginsF& unprintable() const { return m_unprintable; }
    // The pages that now show that border, 0-based.
    QList<int> pagesCrossingTheBorder() const;

    // Page and item under a viewport point; false when none.
    bool itemAt(const QPoint& viewportPos, int* page, int* item) const;
    // Where a page lies in the viewport (for tests and pointer hints).
    QRect pageRect(int page) const;

signals:
    void pictureClicked(int page, int item);
    void pictureCleared(int page, int item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    const QImage& pageImage(int page) const;

    ReportEngine* m_report = nullptr;
    ZoomMode m_mode = ZoomMode::Factor;
    double m_factor = 1.0;
    double m_scale = 1.0;
    std::vector<QRect> m_pageRects; // in content coordinates
    QSize m_content;
    mutable std::vector<QImage> m_cache; // rendered pages at m_scale
    int m_clickedPage = -1, m_clickedItem = -1;
    QMarginsF m_unprintable;
};
