#pragma once

#include "common/PromptGuard.h"
#include "settings/DictionaryDefinition.h"
#include "settings/DictionaryMaintenance.h"

#include <QDialog>

#include <functional>
#include <vector>

class DictionaryGridModel;
class Prompter;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class TDataModu;

// 系统设置: the dictionaries of registration and reporting, one grid per list with its
// input editors and 增加 / 删除 buttons. Opened modally by the main window.
class TFormSysSetup : public QDialog
{
    Q_OBJECT
public:
    TFormSysSetup(TDataModu& data, Prompter& prompter, QWidget* parent = nullptr);
    ~TFormSysSetup() override;

    DictionaryMaintenance& maintenance() { return m_maintenance; }
    QTabWidget* pageControl() const { return RzPageControl; }
    QTableView* grid(DictGroup group) const;

    // The buttons of a list.
    void btnAddClick(DictGroup group);
    void btnDeleteClick(DictGroup group);
    void FormActivate();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Group
    {
        const DictionaryDefinition* def = nullptr;
        QTableView* grid = nullptr;
        DictionaryGridModel* model = nullptr;
        std::vector<QWidget*> inputs;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
    };

    QWidget* buildGroup(Group& g);
    void bindGrid(Group& g);
    void applyColumns(Group& g);
    void selectCurrentRow(Group& g);
    Group* group(DictGroup which);
    QStringList inputTexts(const Group& g) const;
    void afterDoctorAdd(Group& g, DictionaryMaintenance::Outcome outcome);

    TDataModu& m_data;
    Prompter& m_prompter;
    // Runs a handler; whatever it throws is shown, never passed on to the event loop.
    PromptGuard m_guarded{m_prompter};
    DictionaryMaintenance m_maintenance;
    std::vector<Group> m_groups;
    QTabWidget* RzPageControl = nullptr;
    QComboBox* RzComboBoxJiaoSe = nullptr;
    bool m_keepPage = false;
};
