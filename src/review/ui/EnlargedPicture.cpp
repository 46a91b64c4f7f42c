#include "review/ui/EnlargedPicture.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EnlargedPicture::EnlargedPicture(QList<ImageItem> items, int index, QWidget* parent)
    : QDialog(parent), m_items(std::move(items)), m_index(qBound(0, index, int(m_items.size()) - 1))
{
    setObjectName(QStringLiteral("TFormPreview"));
    setWindowTitle(QStringLiteral("放大图像预览"));
    setFixedSize(773, 628);
    auto* layout = new QVBoxLayout(this);
    ImagePreview = new QLabel(this);
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    ImagePreview->setAlignment(Qt::AlignCenter);
    ImagePreview->setStyleSheet(QStringLiteral("background: black;"));
    layout->addWidget(ImagePreview, 1);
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
    showItem();
}

void EnlargedPicture::BitBtnPriorClick()
{
    m_index = qMax(0, m_index - 1);
    showItem();
}

void EnlargedPicture::BitBtnNextClick()
{
    m_index = qMin(int(m_items.size()) - 1, m_index + 1);
    showItem();
}

void EnlargedPicture::showItem()
{
    BitBtnPrior->setEnabled(m_index > 0);
    BitBtnNext->setEnabled(m_index < m_items.size() - 1);
    if (m_index < 0 || m_index >= m_items.size())
        return;
    const ImageItem& item = m_items.at(m_index);
    LabelName->setText((item.IsStill ? QStringLiteral("静态") : QStringLiteral("动态"))
                       + QString::number(m_index + 1));
    QImageReader reader(item.Path);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(full.scaled(QSize(753, 560), Qt::KeepAspectRatio));
    ImagePreview->setPixmap(QPixmap::fromImage(reader.read()));
}
