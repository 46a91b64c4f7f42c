/*
 * Shows one picture in a widget that sizes itself to the shown picture and can centre itself in
 * its parent. The picture is either a still read through Qt's image readers or a medical file read
 * by MedicalImageReader. The decoded picture (m_decoded) is the source: rebuildDisplay scales it
 * to the current zoom into m_display, which paintEvent draws, and then moves the annotation marks,
 * the text overlay and the selection frame to match. Overlay labels and the four frame edges are
 * created on the parent, so they sit over the view. Window, frame and zoom changes all go back
 * through rebuildDisplay, which emits viewChanged.
 */
#include "review/ui/TEMview.h"

#include "common/LibraryText.h"
#include "review/AnnotationFile.h"
#include "review/GreyWindow.h"
#include "review/MedicalImageReader.h"
#include "review/ViewGeometry.h"
#include "review/ui/AnnotationMark.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>

namespace {

// Slots of the overlay texts: each index picks one overlay label and, in updateOverlay, its place
// on the parent; OverlayUsed counts the slots, and any label at or past it stays hidden.
enum Overlay
{
    Name,
    PatientId,
    Description,
    Date,
    Time,
    Slice,
    Window,
    Zoom,
    Left,
    Right,
    OverlayUsed
};

// One edge of the selection frame: a red dotted line on black.
class FrameEdge : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Draws the line along the long side: a 1-pixel-wide edge draws vertically, a 1-pixel-high one
    // horizontally, and a square edge counts as horizontal.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(QPen(Qt::red, 1, Qt::DotLine));
        if (width() >= height())
            p.drawLine(0, 0, width(), 0);
        else
            p.drawLine(0, 0, 0, height());
    }
};

// Overlay point size from the parent's width, in steps: a 300-pixel-wide parent gets 10 points,
// and 768 or more gets 14.
int overlayFontSize(int width)
{
    if (width < 128)
        return 8;
    if (width < 256)
        return 9;
    if (width < 512)
        return 10;
    if (width < 768)
        return 12;
    return 14;
}

} // namespace

// Labels and edges are children of the parent, so their positions share the view's own parent
// coordinates; mouse events pass through them. 105×105 is the empty size, also used by Clear and
// rebuildDisplay.
TEMview::TEMview(QWidget* parent) : QWidget(parent)
{
    resize(105, 105);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (auto& label : m_overlay) {
        label = new QLabel(parent);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->hide();
    }
    for (auto& edge : m_frame4) {
        edge = new FrameEdge(parent);
        edge->setAttribute(Qt::WA_TransparentForMouseEvents);
        edge->hide();
    }
}

TEMview::~TEMview() = default;

// Swaps the side letters only when the flag actually changes, so setting the same value twice does
// not swap them back; updateOverlay rebuilds the texts and swaps them again from the stored flag.
void TEMview::setHFlip(bool on)
{
    if (on != m_hflip) {
        const QString left = m_overlay[Left]->text();
        m_overlay[Left]->setText(m_overlay[Right]->text());
        m_overlay[Right]->setText(left);
    }
    m_hflip = on;
}

// The edges are placed on the view's current geometry each time, which is why rebuildDisplay calls
// this after every resize even while the frame is hidden. A view at (10,20) of 300×200 gets its
// bottom edge at y = 219, one pixel high; raise keeps the edges above the view and the marks.
void TEMview::setImageSelect(bool on)
{
    m_imageSelect = on;
    const QRect r = geometry();
    m_frame4[0]->setGeometry(r.left(), r.top(), 1, r.height());
    m_frame4[1]->setGeometry(r.left(), r.top(), r.width(), 1);
    m_frame4[2]->setGeometry(r.left(), r.top() + r.height() - 1, r.width(), 1);
    m_frame4[3]->setGeometry(r.left() + r.width() - 1, r.top(), 1, r.height());
    for (QWidget* edge : m_frame4) {
        edge->setVisible(on);
        edge->raise();
    }
}

// Centring is applied at once when turned on; turning it off leaves the view where it is.
void TEMview::setCenter(bool on)
{
    m_center = on;
    if (on)
        placeInParent();
}

// Spacing goes into the picture info only; nothing is redrawn.
void TEMview::setSpacing(double x, double y)
{
    m_info.spacingX = x;
    m_info.spacingY = y;
}

// Forgets the picture, its marks and the saved encoding of the marks, and returns to the empty
// size; window width, centre and zoom are kept.
void TEMview::Clear()
{
    m_info = MedicalImage();
    m_decoded = QImage();
    m_display = QImage();
    m_levels.clear();
    m_fileName.clear();
    m_error.clear();
    m_records.clear();
    m_savedRecords.clear();
    m_medical = false;
    m_inverted = false;
    m_frame = 0;
    for (QLabel* label : m_overlay)
        label->hide();
    resize(QSize(105, 105));
    update();
}

// Stills, chosen by file extension in any letter case, go through QImageReader; any other
// extension goes to MedicalImageReader. On a read failure the view is cleared and m_error holds
// the message.
bool TEMview::LoadImageFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    m_error.clear();
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("BMP") ||
        ext == QLatin1String("JPEG")) {
        QImageReader reader(path);
        // Applies the orientation stored in the file, so the still shows upright.
        reader.setAutoTransform(true);
        // A picture beyond this would take more memory than a workstation should give one view.
        reader.setAllocationLimit(512);
        QImage picture = reader.read();
        if (picture.isNull()) {
            Clear();
            m_error = QStringLiteral("读取图像错误! ") + LibraryText::withDetail(QStringLiteral("无法读取图像 %1，文件可能已损坏或不是"
                                                             "图像文件。")
                                                  .arg(QFileInfo(path).fileName()),
                                              reader.errorString());
            return false;
        }
        // A still brings no spacing (the last medical file's would measure it wrongly); the
        // caller sets the study's calibration.
        m_info = MedicalImage();
        m_info.width = picture.width();
        m_info.height = picture.height();
        m_info.frames = 1;
        // Grey stills count one sample per pixel, yet IsMeasurableGreyImage still rejects them
        // because m_medical is false.
        m_info.samplesPerPixel = picture.isGrayscale() ? 1 : 3;
        m_medical = false;
        m_decoded = std::move(picture);
        m_fileName = path;
        m_inverted = false;
        m_frame = 0;
        for (QLabel* label : m_overlay)
            label->hide();
        FitToWindow();
        return true;
    }
    MedicalImageReader::Result r = MedicalImageReader::read(path);
    if (!r.ok()) {
        // An unreadable file leaves an empty view, never the picture shown before.
        Clear();
        m_error = QStringLiteral("读取图像错误! ") + r.error;
        return false;
    }
    m_info = std::move(r.image);
    m_medical = true;
    m_fileName = path;
    m_inverted = false;
    m_frame = 0;
    // For wide pictures the file's own window is used when it has one, otherwise the full value
    // range of frame 0: values 0…4095 give width 4095 and centre 2047.5, and the width is at least
    // 1.
    if (m_info.isWide()) {
        double lo, hi;
        GreyWindow::range(m_info, 0, &lo, &hi);
        m_windowWidth = m_info.hasWindow ? m_info.windowWidth : qMax(1.0, hi - lo);
        m_windowCentre = m_info.hasWindow ? m_info.windowCentre : (hi + lo) / 2;
    }
    renderMedical();
    // Zoom and displayed size come from fitting the decoded frame into the parent.
    const auto fit = ViewGeometry::fit(parentWidget()->size(), m_decoded.size(), true);
    m_zoom = fit.zoom;
    rebuildDisplay(fit.size);
    return true;
}

// Reads the current file again from disk and drops the user's inversion.
bool TEMview::ReloadImage()
{
    const QString path = m_fileName;
    if (path.isEmpty())
        return true;
    m_inverted = false;
    return LoadImageFile(path);
}

// The file's own inverted-grey flag is applied here, apart from the user's inversion kept in
// m_inverted.
void TEMview::renderMedical()
{
    m_decoded =
        GreyWindow::render(m_info, m_frame, m_windowWidth, m_windowCentre, m_info.invertedGrey);
}

// Ignored for stills, out-of-range frames and the frame already shown; the new frame keeps the
// displayed size, so the zoom does not change.
void TEMview::showFrame(int frame)
{
    if (!m_medical || frame < 0 || frame >= m_info.frames || frame == m_frame)
        return;
    m_frame = frame;
    renderMedical();
    rebuildDisplay(m_display.size());
}

// Order matters: the view is resized before it is centred, the marks are then placed from the new
// pos(), the overlay and frame follow, and viewChanged comes last so listeners see the final
// geometry. The user's inversion is applied again because scaling always starts from the
// uninverted m_decoded.
void TEMview::rebuildDisplay(QSize size)
{
    if (m_decoded.isNull()) {
        m_display = QImage();
    } else {
        m_display = scaledPicture(size).convertToFormat(QImage::Format_RGB32);
        if (m_inverted)
            m_display.invertPixels();
    }
    resize(m_display.isNull() ? QSize(105, 105) : m_display.size());
    if (m_center)
        placeInParent();
    RepositionAnnotationControls();
    updateOverlay();
    setImageSelect(m_imageSelect);
    update();
    emit viewChanged();
}

// A 4000×3000 picture reduced to 900×675 builds levels of 2000×1500 and 1000×750 (a 500-wide
// halving would be below the target). 1000×750 is the last level that still covers the target, so
// it is smoothed down. The cache starts over whenever m_decoded is a different image, found by
// cacheKey.
QImage TEMview::scaledPicture(QSize size)
{
    if (size == m_decoded.size())
        return m_decoded;
    // Magnified: nearest pixels, quick and true to the picture.
    if (size.width() >= m_decoded.width())
        return m_decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Reduced: smooth, from the smallest cached halving still larger than the target, so a
    // zoom step on a large picture never filters all of its pixels again.
    if (m_levels.isEmpty() || m_levels.first().cacheKey() != m_decoded.cacheKey())
        m_levels = {m_decoded};
    while (m_levels.last().width() / 2 >= size.width() &&
           m_levels.last().height() / 2 >= size.height() && m_levels.last().width() >= 2)
        m_levels.append(m_levels.last().scaled(m_levels.last().size() / 2, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation));
    // Levels shrink along the list, so the last one that still covers the target is the smallest
    // usable one.
    const QImage* source = &m_levels.first();
    for (const QImage& level : m_levels)
        if (level.width() >= size.width() && level.height() >= size.height())
            source = &level;
    return source->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TEMview::placeInParent()
{
    if (QWidget* p = parentWidget())
        move(ViewGeometry::centred(p->size(), size()));
}

void TEMview::ZoomBy(double delta)
{
    if (m_decoded.isNull())
        return;
    // When zoomBy gives no result the step is not taken and nothing changes.
    const auto next = ViewGeometry::zoomBy(m_zoom, delta, m_decoded.size());
    if (!next)
        return;
    m_zoom = next->zoom;
    rebuildDisplay(next->size);
}

void TEMview::FitToWindow()
{
    if (m_decoded.isNull() || !parentWidget())
        return;
    const auto fit = ViewGeometry::fit(parentWidget()->size(), m_decoded.size(), m_medical);
    m_zoom = fit.zoom;
    rebuildDisplay(fit.size);
}

// Inverts only the displayed pixels; m_inverted makes rebuildDisplay invert again after the next
// rescale.
void TEMview::InvertImage()
{
    if (m_display.isNull())
        return;
    m_inverted = !m_inverted;
    m_display.invertPixels();
    update();
}

// Flips the visibility of each mark on the parent, one by one, leaving freehand drawings as they
// are.
void TEMview::ToggleAnnotationControls()
{
    for (AnnotationMark* mark :
         parentWidget()->findChildren<AnnotationMark*>(Qt::FindDirectChildrenOnly))
        if (mark->Tag() != AnnotationRecord::Freehand)
            mark->setVisible(!mark->isVisible());
}

// A mark's Hint is its index in m_records, and marks without a valid index are skipped. Records
// keep coordinates at the zoom they were drawn at (r.Zoom); place rescales them to the current
// zoom, and the view's position offsets them on the parent.
void TEMview::RepositionAnnotationControls()
{
    for (AnnotationMark* mark :
         parentWidget()->findChildren<AnnotationMark*>(Qt::FindDirectChildrenOnly)) {
        const int index = mark->Hint();
        if (index < 0 || index >= m_records.size())
            continue;
        const AnnotationRecord& r = m_records[index];
        auto at = [&](qint64 v) { return ViewGeometry::place(v, r.Zoom, m_zoom); };
        const QPoint origin = pos();
        switch (mark->Tag()) {
        case AnnotationRecord::Rectangle:
        case AnnotationRecord::Ellipse:
        case AnnotationRecord::TextBox:
            mark->setBox(QRect(origin + QPoint(at(r.X), at(r.Y)), QSize(at(r.Width), at(r.Height)))
                             .normalized());
            break;
        case AnnotationRecord::Arrow: {
            // Arrows scale with the picture as well, so their head stays on the spot.
            const QPoint tail = origin + QPoint(at(r.X), at(r.Y));
            mark->setLine(tail, tail + QPoint(at(r.Width), at(r.Height)));
            break;
        }
        case AnnotationRecord::TextLabel:
            mark->move(origin + QPoint(at(r.X), at(r.Y)));
            break;
        default:
            break;
        }
    }
    // Measuring lines have no record but stay on the structure they measure.
    for (AnnotationMark* mark :
         parentWidget()->findChildren<AnnotationMark*>(Qt::FindDirectChildrenOnly))
        if (mark->Tag() == AnnotationRecord::MeasuringLine && mark->hasPictureLine()) {
            // Zoom is a percentage: 150 gives f = 1.5, so a line end kept at picture pixel
            // (100,40) lands 150,60 pixels from the view's corner.
            const double f = m_zoom / 100;
            mark->setLine(pos() + (mark->pictureStart() * f).toPoint(),
                          pos() + (mark->pictureEnd() * f).toPoint());
        }
}

// The saved encoding changes only after the file was written, so a failed save leaves
// annotationsChanged true.
bool TEMview::SaveAnnotations(const QString& path)
{
    if (!AnnotationFile::save(path, m_records))
        return false;
    m_savedRecords = AnnotationFile::encode(m_records);
    return true;
}

// Records handed in, such as marks read from a file, count as saved.
void TEMview::setAnnotations(QList<AnnotationRecord> records)
{
    m_records = std::move(records);
    m_savedRecords = AnnotationFile::encode(m_records);
}

// Changes are found by comparing encodings, so a mark moved and then moved back counts as
// unchanged.
bool TEMview::annotationsChanged() const
{
    return AnnotationFile::encode(m_records) != m_savedRecords;
}

// Replaces only the shown pixels, leaving the decoded picture and the view's size alone; the next
// rebuildDisplay overwrites it.
void TEMview::ShowBitmap(const QImage& bitmap)
{
    m_display = bitmap.convertToFormat(QImage::Format_RGB32);
    update();
}

// Only wide medical pictures take a window; the frame is rendered again at the same displayed
// size.
void TEMview::SetWindow(double width, double centre)
{
    if (!m_medical || !m_info.isWide())
        return;
    m_windowWidth = width;
    m_windowCentre = centre;
    renderMedical();
    rebuildDisplay(m_display.size());
}

// The raw stored value converted by the file's slope and intercept: raw 1024 with slope 1 and
// intercept −1024 gives 0. Out-of-range indexes give 0 as well.
double TEMview::PixelValueAt(qsizetype index) const
{
    if (index < 0 || size_t(index) >= m_info.raw.size())
        return 0;
    return m_info.raw[size_t(index)] * m_info.slope + m_info.intercept;
}

bool TEMview::IsMeasurableGreyImage() const
{
    return m_medical && m_info.samplesPerPixel == 1 &&
           (m_info.bitsAllocated == 8 || m_info.bitsAllocated == 12 || m_info.bitsAllocated == 16);
}

// The value range of the current frame for wide medical pictures; otherwise the 8-bit range 0…255.
void TEMview::pixelRange(double* minimum, double* maximum) const
{
    if (m_medical && m_info.isWide()) {
        GreyWindow::range(m_info, m_frame, minimum, maximum);
        return;
    }
    *minimum = 0;
    *maximum = 255;
}

// Texts come from the file's tags, and an empty text hides its label. Top-left labels stack down
// from y = 4 in slot order, skipping the hidden ones; slice and zoom sit at the bottom left, the
// window at the bottom right, and the side letters halfway down.
void TEMview::updateOverlay()
{
    if (!m_medical) {
        for (QLabel* label : m_overlay)
            label->hide();
        return;
    }
    QWidget* p = parentWidget();
    QFont font = m_overlay[0]->font();
    font.setPointSize(overlayFontSize(p->width()));
    const MedicalImage& i = m_info;
    QString texts[OverlayUsed];
    texts[Name] = i.patientName;
    texts[PatientId] = i.patientId;
    texts[Description] = i.studyDescription;
    texts[Date] = i.date.isEmpty() ? QString() : QStringLiteral("Date: ") + i.date;
    texts[Time] = i.time;
    texts[Slice] = i.sliceLocation.isEmpty()
                       ? QString()
                       : QStringLiteral("SL: ") + i.sliceLocation + QStringLiteral("thk");
    texts[Window] = i.isWide() ? GreyWindow::label(m_windowCentre, m_windowWidth) : QString();
    texts[Zoom] = QStringLiteral("Z: ") + QString::asprintf("%f", m_zoom) + QLatin1Char('%');
    if (m_info.frames > 1)
        texts[Zoom] += QStringLiteral("  F: ") + QString::number(m_frame + 1) + QLatin1Char('/') +
                       QString::number(m_info.frames);
    // HFS and FFP put R on the screen's left, HFP and FFS put L there; any other position shows no
    // side letters.
    const QString pos = i.patientPosition;
    const bool rightOnLeft = pos == QLatin1String("HFS") || pos == QLatin1String("FFP");
    const bool leftOnLeft = pos == QLatin1String("HFP") || pos == QLatin1String("FFS");
    texts[Left] = rightOnLeft ? QStringLiteral("R") : leftOnLeft ? QStringLiteral("L") : QString();
    texts[Right] = rightOnLeft ? QStringLiteral("L") : leftOnLeft ? QStringLiteral("R") : QString();
    if (m_hflip)
        std::swap(texts[Left], texts[Right]);
    int top = 4;
    for (int k = 0; k < 16; ++k) {
        QLabel* label = m_overlay[size_t(k)];
        label->setFont(font);
        if (k >= OverlayUsed || texts[k].isEmpty()) {
            label->hide();
            continue;
        }
        label->setText(texts[k]);
        label->adjustSize();
        const int h = label->height();
        switch (k) {
        case Name:
        case PatientId:
        case Description:
        case Date:
        case Time:
            label->move(4, top);
            top += h;
            break;
        case Slice:
            label->move(4, p->height() - 2 * h - 4);
            break;
        case Zoom:
            label->move(4, p->height() - h - 4);
            break;
        case Window:
            label->move(p->width() - label->width() - 20, p->height() - h - 4);
            break;
        case Left:
            label->move(4, (p->height() - h) / 2);
            break;
        case Right:
            label->move(p->width() - label->width() - 20, (p->height() - h) / 2);
            break;
        }
        label->show();
        label->raise();
    }
}

// With nothing to show the view is filled black; otherwise the display image is drawn centred in
// the view, which rebuildDisplay has already sized to it.
void TEMview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_display.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.drawImage(ViewGeometry::centred(size(), m_display.size()), m_display);
}
