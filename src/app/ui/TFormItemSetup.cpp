/*
 * Shows one check entry for each patient list column, ticked when Configer has that column
 * visible. Clicking an entry flips its mark. The change writes the column's visibility back to
 * Configer and, when a switch callback was given, calls it with the column's index and its new
 * state. Entries are added in the order of PatientListModel::columns(), so an entry's row is that
 * column's index.
 */
#include "app/ui/TFormItemSetup.h"

#include "app/PatientListModel.h"
#include "common/Configer.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFormItemSetup::TFormItemSetup(Configer& settings, ColumnSwitch switchColumn, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_switch(std::move(switchColumn))
{
    setObjectName(QStringLiteral("TFormItemSetup"));
    setWindowTitle(QStringLiteral("栏目设置"));
    RzCheckList = new QListWidget(this);
    RzCheckList->setObjectName(QStringLiteral("RzCheckList"));
    // The program's own face at the large size, like every other window.
    QFont f = parent ? parent->font() : font();
    f.setPixelSize(20);
    RzCheckList->setFont(f);
    // Five columns of entries, 30 pixels high, filled top to bottom.
    const int columnWidth = 170;
    // The row count rounds up. Example: 23 columns give (23+4)/5 = 5 rows, and the list is fixed
    // at 5*170+8 = 858 by 5*30+8 = 158 pixels, so it needs no scroll bar.
    const int rows = (PatientListModel::columns().size() + 4) / 5;
    RzCheckList->setFlow(QListView::TopToBottom);
    RzCheckList->setWrapping(true);
    RzCheckList->setResizeMode(QListView::Adjust);
    RzCheckList->setGridSize(QSize(columnWidth, 30));
    RzCheckList->setUniformItemSizes(true);
    RzCheckList->setFixedSize(columnWidth * 5 + 8, rows * 30 + 8);
    RzCheckList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RzCheckList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const PatientListModel::Column& c : PatientListModel::columns()) {
        auto* item = new QListWidgetItem(c.title, RzCheckList);
        // Without ItemIsUserCheckable the view does not toggle the box by itself, so each click
        // flips it exactly once.
        item->setFlags(Qt::ItemIsEnabled); // the click handler toggles the mark
        item->setCheckState(m_settings.columnVisible(c.field) ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(columnWidth, 30));
    }
    connect(RzCheckList, &QListWidget::itemClicked, this, &TFormItemSetup::RzCheckListClick);
    // Connected after the items exist, so setting their initial marks writes nothing to the
    // settings.
    connect(RzCheckList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int column = RzCheckList->row(item);
        const bool on = item->checkState() == Qt::Checked;
        m_settings.setColumnVisible(PatientListModel::columns().at(column).field, on);
        if (m_switch)
            m_switch(column, on);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RzCheckList);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormItemSetup::RzCheckListClick(QListWidgetItem* item)
{
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
