#pragma once

#include <QDialog>

#include <functional>

class Configer;
class QListWidget;
class QListWidgetItem;

// 栏目设置: which columns of the patient list are shown. Every click is stored at once.
class TFormItemSetup : public QDialog
{
    Q_OBJECT
public:
    using ColumnSwitch = std::function<void(int column, bool visible)>;

    TFormItemSetup(Configer& settings, ColumnSwitch switchColumn, QWidget* parent = nullptr);

    void RzCheckListClick(QListWidgetItem* item);
    QListWidget* list() const { return RzCheckList; }

private:
    Configer& m_settings;
    ColumnSwitch m_switch;
    QListWidget* RzCheckList = nullptr;
};
