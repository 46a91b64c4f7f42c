/*
 * Builds one square thumbnail tile: a picture label inset 3 pixels, a centred caption along the
 * bottom, and three overlay labels (pending upload, fetch state, archive state). Each overlay
 * label is created the first time it is needed and afterwards only shown, hidden or restyled. A
 * selected tile is marked by changing the frame's Window colour, which the tile fills itself. The
 * query methods report a mark only while its label exists and is not hidden, so a mark that was
 * never created reads the same as a cleared one.
 */
#include "review/ui/ThumbnailTile.h"

#include <QLabel>
#include <QPixmap>

// m_still is set in the initializer list before setTag runs at the end, because setTag reads it to
// choose the caption prefix.
ThumbnailTile::ThumbnailTile(int index, bool isStill, int size, QWidget* parent)
    : QFrame(parent), m_tag(index), m_still(isStill)
{
    setObjectName(QStringLiteral("tile"));
    setFrameShape(QFrame::StyledPanel);
    setLineWidth(2);
    setFixedSize(size, size);
    setProperty("Hint", isStill ? QStringLiteral("jpg") : QStringLiteral("avi"));
    setAutoFillBackground(true);
    // With auto-fill on, the frame paints its palette's Window colour, so this call gives the tile
    // its unselected background at once.
    setSelected(false);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setScaledContents(true);
    // The picture leaves room for the caption and a 3-pixel margin on each side. For example, size
    // 120 gives a 114 x 96 picture at (3,3), ending at y 99, where the 18-pixel caption starts.
    m_picture->setGeometry(3, 3, size - 6, size - CaptionHeight - 6);
    m_picture->setToolTip(QStringLiteral("双击浏览图像，单击图像点击播放按钮也可播放图像"));
    // With a custom policy, the label emits customContextMenuRequested instead of showing Qt's
    // default menu.
    m_picture->setContextMenuPolicy(Qt::CustomContextMenu);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setGeometry(0, size - CaptionHeight - 3, size, CaptionHeight);
    // Called last because it writes into m_caption, which must already exist.
    setTag(index);
}

void ThumbnailTile::setTag(int index)
{
    m_tag = index;
    // The caption counts from 1 while the tag counts from 0, so tag 0 on a still reads 静态1.
    m_caption->setText((m_still ? QStringLiteral("静态") : QStringLiteral("动态"))
                       + QString::number(index + 1));
}

void ThumbnailTile::setSelected(bool selected)
{
    m_selected = selected;
    QPalette p = palette();
    // An unselected tile takes the palette's Button colour, and a selected one turns pure red.
    p.setColor(QPalette::Window, selected ? QColor(255, 0, 0) : p.color(QPalette::Button));
    setPalette(p);
}

void ThumbnailTile::setCaptionRed(bool red)
{
    // An empty style sheet drops the red and returns the caption to its inherited style.
    m_caption->setStyleSheet(red ? QStringLiteral("color: red;") : QString());
}

void ThumbnailTile::setPicture(const QImage& picture)
{
    m_picture->setPixmap(QPixmap::fromImage(picture));
}

void ThumbnailTile::setPending(bool pending)
{
    // The label is made only when a mark is first requested, so clearing a mark that never existed
    // creates nothing.
    if (!m_pending) {
        if (!pending)
            return;
        m_pending = new QLabel(QStringLiteral("未上传"), this);
        m_pending->setObjectName(QStringLiteral("pendingMark"));
        m_pending->setStyleSheet(
            QStringLiteral("background: rgba(255, 140, 0, 210); color: white; padding: 1px 3px;"));
        m_pending->setToolTip(QStringLiteral("图像服务器还没有这幅图像，恢复连接后自动上传"));
        m_pending->move(4, 4);
        m_pending->adjustSize();
    }
    m_pending->setVisible(pending);
    // raise keeps the mark above the picture label, a sibling that would otherwise be stacked in
    // creation order.
    if (pending)
        m_pending->raise();
}

void ThumbnailTile::setFetching(Fetch state)
{
    m_fetch = state;
    // m_fetch is stored before this check, so fetching() stays right even when no label is ever
    // made.
    if (!m_fetchMark) {
        if (state == Fetch::None)
            return;
        m_fetchMark = new QLabel(this);
        m_fetchMark->setObjectName(QStringLiteral("fetchMark"));
        m_fetchMark->move(4, 4);
    }
    const bool failed = state == Fetch::Failed;
    m_fetchMark->setText(failed ? QStringLiteral("无法下载") : QStringLiteral("下载中…"));
    m_fetchMark->setToolTip(failed ? QStringLiteral("图像服务器没有这幅图像或无法连接")
                                   : QStringLiteral("这幅图像在其他工作站采集，正从图像服务器下载"));
    m_fetchMark->setStyleSheet(failed ? QStringLiteral("background: rgba(200, 30, 30, 210); "
                                                       "color: white; padding: 1px 3px;")
                                      : QStringLiteral("background: rgba(30, 100, 200, 210); "
                                                       "color: white; padding: 1px 3px;"));
    // Resized after the text and style change so the badge fits the text.
    m_fetchMark->adjustSize();
    m_fetchMark->setVisible(state != Fetch::None);
    if (state != Fetch::None)
        m_fetchMark->raise();
}

void ThumbnailTile::setArchiveState(const QString& text, const QString& reason, const QColor& colour)
{
    if (!m_archiveMark) {
        if (text.isEmpty())
            return;
        m_archiveMark = new QLabel(this);
        m_archiveMark->setObjectName(QStringLiteral("archiveMark"));
    }
    m_archiveMark->setText(text);
    m_archiveMark->setToolTip(reason);
    m_archiveMark->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 210); color: white; "
                                                "padding: 1px 3px;")
                                     .arg(colour.red())
                                     .arg(colour.green())
                                     .arg(colour.blue()));
    m_archiveMark->adjustSize();
    // Bottom right of the picture, clear of the marks at the top.
    m_archiveMark->move(width() - m_archiveMark->width() - 4,
                        height() - CaptionHeight - m_archiveMark->height() - 4);
    // An empty text hides the label but keeps it, and archiveState then returns an empty string.
    m_archiveMark->setVisible(!text.isEmpty());
    m_archiveMark->raise();
}

QString ThumbnailTile::archiveState() const
{
    // isHidden is used rather than isVisible, so the state still reads back while the tile itself
    // is not on screen.
    return m_archiveMark && !m_archiveMark->isHidden() ? m_archiveMark->text() : QString();
}

bool ThumbnailTile::isPending() const
{
    // Same rule as archiveState: the label must exist and not be hidden.
    return m_pending && !m_pending->isHidden();
}

QSize ThumbnailTile::pictureSize() const { return m_picture->size(); }
