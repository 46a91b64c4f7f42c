#pragma once

#include "review/AnnotationRecord.h"
#include "review/ImageItem.h"

#include <QDialog>
#include <QList>

#include <functional>

class ClipPlayer;
class PlaybackBar;
class QLabel;
class QPushButton;
class QSlider;
class VideoWidget;

// 放大图像预览: one picture of a copy of the strip's list at a time, large; a clip is played
// in the window's own video panel with its own track bar.
class EnlargedPicture : public QDialog
{
    Q_OBJECT
public:
    EnlargedPicture(QList<ImageItem> items, int index, QWidget* parent = nullptr);
    ~EnlargedPicture() override;

    int index() const { return m_index; }
    const QList<ImageItem>& items() const { return m_items; }
    ClipPlayer& player() const { return *m_player; }
    // RefreshEnlargedPreview: a new copy of the strip's list (a picture was just taken); the
    // index stays, the buttons follow.
    void setItems(QList<ImageItem> items);
    // The saved marks of a picture: a still is shown with them, as it prints.
    using Marks = std::function<QList<AnnotationRecord>(const QString& picturePath)>;
    void setMarks(Marks marks);

public slots:
    void BitBtnPriorClick();
    void BitBtnNextClick();

private:
    void showItem();
    void updateButtons();

    QList<ImageItem> m_items;
    int m_index;
    Marks m_marks;
    ClipPlayer* m_player;
    VideoWidget* VideoWindow;
    QLabel* ImagePreview;
    QSlider* DSTrackBar;
    PlaybackBar* m_playbackBar;
    QLabel* LabelName;
    QPushButton* BitBtnPrior;
    QPushButton* BitBtnNext;
};
