#pragma once

#include <QFrame>

class QLabel;

// One square tile of the strip: the picture inset by 3 pixels and its caption below.
class ThumbnailTile : public QFrame
{
    Q_OBJECT
public:
    static constexpr int CaptionHeight = 18;

    ThumbnailTile(int index, bool isStill, int size, QWidget* parent);

    int Tag() const { return m_tag; }
    void setTag(int index); // renumbers the caption, keeping 静态 / 动态
    bool isStill() const { return m_still; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setCaptionRed(bool red);
    // Marks a picture the image server does not have yet (未上传).
    void setPending(bool pending);
    bool isPending() const;
    // A picture of another room on its way from the image server (下载中), or one the server
    // could not give (无法下载).
    enum class Fetch { None, Running, Failed };
    void setFetching(Fetch state);
    // The picture's state at the DICOM archive (未归档, 已发送, 已归档, 失败), with the
    // reason of a failure as hint; an empty text hides it.
    void setArchiveState(const QString& text, const QString& reason, const QColor& colour);
    QString archiveState() const;
    Fetch fetching() const { return m_fetch; }
    void setPicture(const QImage& picture);
    QLabel* picture() const { return m_picture; }
    QLabel* caption() const { return m_caption; }
    QSize pictureSize() const;

private:
    int m_tag;
    bool m_still;
    bool m_selected = false;
    QLabel* m_picture;
    QLabel* m_caption;
    QLabel* m_pending = nullptr;
    QLabel* m_fetchMark = nullptr;
    QLabel* m_archiveMark = nullptr;
    Fetch m_fetch = Fetch::None;
};
