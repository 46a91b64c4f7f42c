/*
 * Shows a fixed-size dialog that steps through its own copy of the image items. Stills appear in a
 * label, and clips play through a ClipPlayer in a VideoWidget that sits in the same grid cell.
 * showItem is the single display path: by IsStill it either burns the saved marks from the Marks
 * callback into the still and fits it to 753×560, or opens the clip and turns on the playback bar.
 * Prior and Next clamp the index, refresh the buttons and stop the player before calling showItem.
 * setItems only swaps the list and clamps the index, without redrawing.
 */
#include "review/ui/EnlargedPicture.h"

#include "capture/ClipPlayer.h"
#include "capture/ui/PlaybackBar.h"
#include "capture/ui/VideoWidget.h"
#include "review/AnnotationBurner.h"
#include "review/MedicalImageReader.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

// m_index can use m_items here because m_items is declared first. With an empty list, qBound(0,
// index, -1) yields 0, and showItem then returns at once because 0 is not below the size.
EnlargedPicture::EnlargedPicture(QList<ImageItem> items, int index, QWidget* parent)
    : QDialog(parent), m_items(std::move(items)),
      m_index(qBound(0, index, int(m_items.size()) - 1)), m_player(new ClipPlayer(this))
{
    setObjectName(QStringLiteral("TFormPreview"));
    setWindowTitle(QStringLiteral("放大图像预览"));
    setFixedSize(773, 628);
    auto* layout = new QVBoxLayout(this);
    // The picture lies over the black video panel; one of them shows.
    auto* area = new QGridLayout;
    VideoWindow = new VideoWidget(this);
    VideoWindow->setCursor(Qt::ArrowCursor);
    VideoWindow->setBackend(m_player);
    ImagePreview = new QLabel(this);
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    ImagePreview->setAlignment(Qt::AlignCenter);
    ImagePreview->setStyleSheet(QStringLiteral("background: black; color: white;"));
    area->addWidget(VideoWindow, 0, 0);
    // Both widgets share one cell; showItem shows the label over the video panel for stills and
    // errors, and hides it for clips.
    area->addWidget(ImagePreview, 0, 0);
    layout->addLayout(area, 1);
    DSTrackBar = new QSlider(Qt::Horizontal, this);
    DSTrackBar->setObjectName(QStringLiteral("DSTrackBar"));
    DSTrackBar->hide();
    layout->addWidget(DSTrackBar);
    // The bar ties the hidden slider to m_player. showItem switches it on only while a clip is
    // open.
    m_playbackBar = new PlaybackBar(*m_player, DSTrackBar, nullptr, this);
    auto* bar = new QHBoxLayout;
    LabelName = new QLabel(this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    BitBtnPrior = new QPushButton(QStringLiteral("上一幅"), this);
    BitBtnPrior->setObjectName(QStringLiteral("BitBtnPrior"));
    BitBtnNext = new QPushButton(QStringLiteral("下一幅"), this);
    BitBtnNext->setObjectName(QStringLiteral("BitBtnNext"));
    auto* btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bar->addWidget(LabelName, 1);
    bar->addWidget(BitBtnPrior);
    bar->addWidget(BitBtnNext);
    bar->addWidget(btnClose);
    layout->addLayout(bar);
    connect(BitBtnPrior, &QPushButton::clicked, this, &EnlargedPicture::BitBtnPriorClick);
    connect(BitBtnNext, &QPushButton::clicked, this, &EnlargedPicture::BitBtnNextClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The buttons are set before the first item is shown, so a dialog opened on the last item
    // already has Next disabled.
    updateButtons();
    showItem();
}

EnlargedPicture::~EnlargedPicture()
{
    // Playback stops before the dialog's child player and video widget are destroyed along with
    // it.
    m_player->stop();
}

void EnlargedPicture::setItems(QList<ImageItem> items)
{
    m_items = std::move(items);
    // An index past the new end lands on the last item, and an empty list gives 0. The picture on
    // screen is not changed until the next step.
    m_index = qBound(0, m_index, int(m_items.size()) - 1);
    updateButtons();
}

void EnlargedPicture::updateButtons()
{
    BitBtnPrior->setEnabled(m_index > 0);
    // With one item both buttons are disabled, and with an empty list both are as well, since 0 >
    // -1 fails for Prior too.
    BitBtnNext->setEnabled(m_index < m_items.size() - 1);
}

void EnlargedPicture::BitBtnPriorClick()
{
    m_index = qMax(0, m_index - 1);
    updateButtons();
    m_player->stop();
    showItem();
}

void EnlargedPicture::BitBtnNextClick()
{
    // At the end of the list the index stays put; for example, with 3 items index 2 stays 2 and
    // the same item is shown again.
    m_index = qMin(int(m_items.size()) - 1, m_index + 1);
    updateButtons();
    m_player->stop();
    showItem();
}

void EnlargedPicture::setMarks(Marks marks)
{
    m_marks = std::move(marks);
    // The current item is redrawn so that a still already on screen picks up its marks.
    showItem();
}

void EnlargedPicture::showItem()
{
    if (m_index < 0 || m_index >= m_items.size())
        return;
    const ImageItem& item = m_items.at(m_index);
    // The label reads like 静态3 for a still in third place, and 动态 for a clip.
    LabelName->setText((item.IsStill ? QStringLiteral("静态") : QStringLiteral("动态")) +
                       QString::number(m_index + 1));
    // The bar is switched off before either branch and switched on again only after a clip opens,
    // so a still never drives the player.
    m_playbackBar->setActive(false);
    if (item.IsStill) {
        DSTrackBar->hide();
        const QList<AnnotationRecord> marks =
            m_marks ? m_marks(item.Path) : QList<AnnotationRecord>();
        QImage shown;
        // DICOM files are picked by name and read as their first frame, with no scaled decoding.
        if (MedicalImageReader::isDicomName(item.Path)) {
            shown = MedicalImageReader::firstFrame(item.Path);
        } else {
            QImageReader reader(item.Path);
            const QSize full = reader.size();
            // Without marks the reader scales as it decodes; marks are drawn at the picture's
            // own scale, then the whole is made smaller.
            if (marks.isEmpty() && full.isValid())
                reader.setScaledSize(full.scaled(QSize(753, 560), Qt::KeepAspectRatio));
            shown = reader.read();
        }
        if (!marks.isEmpty() && !shown.isNull())
            shown = AnnotationBurner::burn(shown, marks);
        // This second fit covers DICOM frames, marked stills and readers that ignore
        // setScaledSize; a picture already at the fitted size is not scaled again.
        const QSize fitted = shown.size().scaled(QSize(753, 560), Qt::KeepAspectRatio);
        if (!shown.isNull() && shown.size() != fitted)
            shown = shown.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A failed read gives a null image, which shows as an empty black label.
        ImagePreview->setPixmap(QPixmap::fromImage(shown));
        ImagePreview->show();
        return;
    }
    DSTrackBar->show();
    ImagePreview->hide();
    // The earlier pixmap or error text is dropped, so nothing from the last item stays behind the
    // video panel.
    ImagePreview->clear();
    QString error;
    if (!QFileInfo::exists(item.Path))
        return; // the black panel: nothing to play
    // The error text goes into the label, which is shown again over the panel, and the bar stays
    // off.
    if (!m_player->open(item.Path, &error)) {
        // Said in the window itself rather than a second box over a modal one.
        ImagePreview->setText(QStringLiteral("打开图像错误:") + error);
        ImagePreview->show();
        return;
    }
    m_playbackBar->setActive(true);
}
