#pragma once

#include "review/ImageItem.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;

// 放大图像预览 for stills: the picture large, with previous and next over a copy of the
// strip's list. Clips show their placeholder until clip playback comes.
class EnlargedPicture : public QDialog
{
    Q_OBJECT
public:
    EnlargedPicture(QList<ImageItem> items, int index, QWidget* parent = nullptr);
    int index() const { return m_index; }

public slots:
    void BitBtnPriorClick();
    void BitBtnNextClick();

private:
    void showItem();

    QList<ImageItem> m_items;
    int m_index;
    QLabel* ImagePreview;
    QLabel* LabelName;
    QPushButton* BitBtnPrior;
    QPushButton* BitBtnNext;
};
