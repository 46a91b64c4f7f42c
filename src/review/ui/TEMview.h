#pragma once

#include "review/AnnotationRecord.h"
#include "review/MedicalImage.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <array>

class QLabel;

// The image view of the image window: one picture, scaled, with its annotation records.
// The marks are sibling widgets on the same parent panel; the view places them for its
// zoom. A picture is decoded once; the display bitmap is a cached scaled copy, so zoom
// and repaint never decode again.
class TEMview : public QWidget
{
    Q_OBJECT
public:
    explicit TEMview(QWidget* parent);
    ~TEMview() override;

    const QString& FileName() const { return m_fileName; }
    bool HFlip() const { return m_hflip; }
    void setHFlip(bool on);
    bool VFlip() const { return m_vflip; }
    void setVFlip(bool on) { m_vflip = on; }
    bool ImageSelect() const { return m_imageSelect; }
    void setImageSelect(bool on);
    bool Center() const { return m_center; }
    void setCenter(bool on);

    // The image information record; pixels of BMP and JPG pictures are not kept in it.
    const MedicalImage& ImageInfo() const { return m_info; }
    int PixelsWidth() const { return m_info.width; }
    int PixelsHeight() const { return m_info.height; }
    bool isMedical() const { return m_medical; }
    double zoom() const { return m_zoom; }
    double spacingX() const { return m_info.spacingX; }
    double spacingY() const { return m_info.spacingY; }
    // A calibration of a picture that brings no spacing of its own.
    void setSpacing(double x, double y);
    double windowWidth() const { return m_windowWidth; }
    double windowCentre() const { return m_windowCentre; }
    int frame() const { return m_frame; }
    int frameCount() const { return m_medical ? m_info.frames : (m_decoded.isNull() ? 0 : 1); }
    void showFrame(int frame);

    QList<AnnotationRecord>& annotations() { return m_records; }
    // Records loaded from a file (or none): the state "saved" refers to.
    void setAnnotations(QList<AnnotationRecord> records);
    // Marks drawn, moved or deleted since they were loaded or saved.
    bool annotationsChanged() const;

    // false with a message (see lastError) when the file could not be shown; a missing
    // file changes nothing.
    bool LoadImageFile(const QString& path);
    // Shows nothing: no picture, no file name, no records.
    void Clear();
    bool ReloadImage();
    void ZoomBy(double delta);
    void FitToWindow();
    void InvertImage();
    void ToggleAnnotationControls();
    void RepositionAnnotationControls();
    bool SaveAnnotations(const QString& path);
    void ShowBitmap(const QImage& bitmap);
    void SetWindow(double width, double centre);
    double PixelValueAt(qsizetype index) const;
    bool IsMeasurableGreyImage() const;
    // Smallest and largest value of the shown frame (0 … 255 for other pictures).
    void pixelRange(double* minimum, double* maximum) const;

    const QImage& displayBitmap() const { return m_display; }
    const QImage& decodedPicture() const { return m_decoded; }
    const QString& lastError() const { return m_error; }
    // The sixteen overlay labels (shown for medical images).
    QLabel* overlayLabel(int i) const { return m_overlay[size_t(i)]; }

signals:
    // Zoom, picture or window changed: labels beside the view follow.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildDisplay(QSize size);
    QImage scaledPicture(QSize size);
    void renderMedical();
    void placeInParent();
    void updateOverlay();

    QString m_fileName;
    QString m_error;
    bool m_hflip = false, m_vflip = false, m_imageSelect = false, m_center = false;
    bool m_medical = false;
    bool m_inverted = false;
    int m_frame = 0;
    double m_zoom = 100;
    double m_windowWidth = 0, m_windowCentre = 0;
    MedicalImage m_info;
    QImage m_decoded;       // full resolution, as shown before scaling
    QImage m_display;       // what is painted
    QList<QImage> m_levels; // the decoded picture and its cached halvings
    QList<AnnotationRecord> m_records;
    QByteArray m_savedRecords; // the file's bytes of the records as loaded or last saved
    std::array<QLabel*, 16> m_overlay{};
    std::array<QWidget*, 4> m_frame4{};
};
