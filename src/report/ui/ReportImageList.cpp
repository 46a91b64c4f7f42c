/*
 * Shows one fixed-size panel per report image in a scroll area, with a thumbnail plus either a
 * check box (stills) or a "动态" label (clips), and a centred notice when the list is empty.
 * Selection is kept twice: m_selected holds each panel's state and colour, and each ReportImage's
 * Chosen flag is what goes into the report. In the print window a click on a picture toggles only
 * the panel, so applyPanelColours must copy the panels into the Chosen flags; check boxes update
 * both. The parallel lists m_panels, m_pictures, m_checks and m_selected share one index with
 * m_images and are rebuilt together by setImages.
 */
#include "report/ui/ReportImageList.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>

namespace {

// The panels are stacked 95 pixels apart, which leaves an 18 pixel gap below each 77 pixel panel.
constexpr int kPanelHeight = 77;

// The image is decoded directly at the thumbnail size, stretched to exactly that size; for example
// 640×480 becomes 80×60. autoTransform applies the file's orientation tag first. When the reader
// cannot tell the size, the full image is read instead.
QPixmap thumbnail(const QString& path, const QSize& size)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(full.scaled(size, Qt::IgnoreAspectRatio));
    return QPixmap::fromImage(reader.read());
}

} // namespace

ReportImageList::ReportImageList(Style style, QString appPath, QWidget* parent)
    : QScrollArea(parent), m_style(style), m_appPath(std::move(appPath))
{
    setObjectName(QStringLiteral("ScrollBoxImages"));
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    setWidget(m_content);
    m_empty = new QLabel(QStringLiteral("该病人没有图像"), viewport());
    m_empty->setObjectName(QStringLiteral("pnlNoImage"));
    static_cast<QLabel*>(m_empty)->setAlignment(Qt::AlignCenter);
    m_empty->hide();
}

void ReportImageList::setImages(QList<ReportImage> images)
{
    // The old panels are deleted together with their pictures and check boxes, so every parallel
    // list is cleared before the new entries are indexed from 0.
    qDeleteAll(m_panels);
    m_panels.clear();
    m_pictures.clear();
    m_checks.clear();
    m_selected.clear();
    m_images = std::move(images);

    // Panels take the viewport's width but never less than 120; a 200 pixel viewport centres the
    // 80 pixel picture at x 60.
    const int width = std::max(120, viewport()->width());
    const bool printWindow = m_style == Style::PrintWindow;
    const QSize pictureSize = printWindow ? QSize(80, 58) : QSize(80, 60);
    const int pictureTop = printWindow ? 1 : 0;
    for (int i = 0; i < m_images.size(); ++i) {
        const ReportImage& image = m_images[i];
        auto* panel = new QFrame(m_content);
        panel->setObjectName(QStringLiteral("pnlImage%1").arg(i + 1));
        // Panel i sits at y = 16 + 95·i; for example the third panel, i 2, starts at 206.
        panel->setGeometry(0, 16 + 95 * i, width, kPanelHeight);
        panel->setAutoFillBackground(true);
        if (printWindow) {
            panel->setFrameShape(QFrame::Box);
            panel->setLineWidth(1);
        }
        auto* picture = new QLabel(panel);
        picture->setGeometry((width - pictureSize.width()) / 2, pictureTop, pictureSize.width(),
                             pictureSize.height());
        picture->setScaledContents(true);
        picture->setCursor(Qt::PointingHandCursor);
        // A clip always shows images/mpeg.jpg under the application path, and a still whose file
        // is gone shows images/Empty.jpg, while keeping the entry's own path.
        QString shown = image.Path;
        if (!image.IsStill)
            shown = m_appPath + QStringLiteral("images/mpeg.jpg");
        else if (!QFileInfo::exists(image.Path))
            shown = m_appPath + QStringLiteral("images/Empty.jpg");
        picture->setPixmap(thumbnail(shown, pictureSize));
        // Clicks and double clicks on the picture are handled in eventFilter, which finds the
        // panel by the picture's position in m_pictures.
        picture->installEventFilter(this);

        QCheckBox* check = nullptr;
        const QRect caption((width - 80) / 2, printWindow ? 58 : 60, 80, 18);
        if (image.IsStill) {
            check = new QCheckBox(QStringLiteral("静态%1").arg(i + 1), panel);
            check->setGeometry(caption);
            check->setChecked(image.Chosen);
            // The Chosen flag follows the box only when the still's file exists, whereas the panel
            // colour and the signal follow it in the print window regardless.
            connect(check, &QCheckBox::toggled, this, [this, i](bool on) {
                if (QFileInfo::exists(m_images[i].Path))
                    m_images[i].Chosen = on;
                if (m_style == Style::PrintWindow) {
                    setPanelSelected(i, on);
                    emit selectionClicked();
                }
            });
        } else {
            auto* label = new QLabel(QStringLiteral("动态%1").arg(i + 1), panel);
            label->setGeometry(caption);
            label->setAlignment(Qt::AlignCenter);
        }
        m_panels << panel;
        m_pictures << picture;
        m_checks << check;
        m_selected << false;
        // Each panel starts unselected even when its check box starts checked from Chosen.
        setPanelSelected(i, false);
        panel->show();
    }
    // The content height is 16 + 95·n; three images give 301. An empty list gives height 0 and
    // shows the notice.
    m_content->resize(width, m_images.isEmpty() ? 0 : 16 + 95 * int(m_images.size()));
    m_empty->setGeometry(0, 0, viewport()->width(), 60);
    m_empty->setVisible(m_images.isEmpty());
}

// On the main page every panel keeps the palette's button colour, so only the print window shows
// selection as red.
void ReportImageList::setPanelSelected(int index, bool selected)
{
    m_selected[index] = selected;
    QFrame* panel = m_panels[index];
    QPalette p = panel->palette();
    QColor colour = QApplication::palette().color(QPalette::Button);
    if (m_style == Style::PrintWindow && selected)
        colour = QColor(255, 0, 0);
    else if (m_style == Style::PrintWindow && !selected)
        colour = QApplication::palette().color(QPalette::Button);
    p.setColor(QPalette::Window, colour);
    panel->setPalette(p);
}

// All Chosen flags are cleared first, then each entry whose row name is in the list is chosen,
// with its panel and check box updated. The returned count comes from the panel states in
// m_selected.
int ReportImageList::takeOverSelection(const QStringList& selectedNames)
{
    for (ReportImage& i : m_images)
        i.Chosen = false;
    for (int i = 0; i < m_images.size(); ++i)
        if (selectedNames.contains(m_images[i].rowName()))
            setChosen(i, true);
    return selectedCount();
}

void ReportImageList::setChosen(int index, bool chosen)
{
    if (index < 0 || index >= m_images.size())
        return;
    setPanelSelected(index, chosen);
    m_images[index].Chosen = chosen;
    if (m_checks[index]) {
        // Blocking the box's signals keeps its toggled handler from running, so a programmatic
        // change emits no selectionClicked.
        const QSignalBlocker block(m_checks[index]);
        m_checks[index]->setChecked(chosen);
    }
}

int ReportImageList::indexOfRow(const QString& rowName) const
{
    for (int i = 0; i < m_images.size(); ++i)
        if (m_images[i].rowName() == rowName)
            return i;
    return -1;
}

// Needed in the print window, where a click on a picture changes only m_selected and its colour,
// never Chosen.
void ReportImageList::applyPanelColours()
{
    for (int i = 0; i < m_images.size(); ++i)
        m_images[i].Chosen = m_selected[i];
}

bool ReportImageList::isPanelSelected(int index) const
{
    return index >= 0 && index < m_selected.size() && m_selected[index];
}

int ReportImageList::selectedCount() const
{
    return int(std::count(m_selected.begin(), m_selected.end(), true));
}

QCheckBox* ReportImageList::checkBox(int index) const
{
    return index >= 0 && index < m_checks.size() ? m_checks[index] : nullptr;
}

QLabel* ReportImageList::picture(int index) const
{
    return index >= 0 && index < m_pictures.size() ? m_pictures[index] : nullptr;
}

QFrame* ReportImageList::panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels[index] : nullptr;
}

// The watched object is looked up among the pictures; anything else goes to the base class.
bool ReportImageList::eventFilter(QObject* watched, QEvent* event)
{
    const int index = m_pictures.indexOf(static_cast<QLabel*>(watched));
    if (index < 0)
        return QScrollArea::eventFilter(watched, event);
    // A double click is consumed here on either style, so the picture itself sees no double click.
    if (event->type() == QEvent::MouseButtonDblClick) {
        emit imageDoubleClicked(index);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && m_style == Style::PrintWindow &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Toggles the panel and mirrors it to the check box without firing the box's handler, so
        // the Chosen flag stays untouched until applyPanelColours runs. Returning true consumes
        // the press.
        const bool on = !m_selected[index];
        setPanelSelected(index, on);
        if (m_checks[index]) {
            const QSignalBlocker block(m_checks[index]);
            m_checks[index]->setChecked(on);
        }
        emit selectionClicked();
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}
