#pragma once

#include "app/StudyListQueries.h"
#include "data/DataSet.h"

#include <QObject>
#include <QString>

#include <functional>

class Configer;
class DictionaryLists;
class GroupBar;
class PatientListModel;
class Prompter;
class StudyPanel;
class TDataModu;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

// Page 0 of the overlay: the patient list with its commands, navigation, favourites,
// column settings and the custom query.
class RecordPage : public QObject
{
    Q_OBJECT
public:
    using Command = StudyListQueries::Command;

    struct Hooks
    {
        std::function<QString()> device;      // this workstation's device editor text
        std::function<void()> hideRecordPage; // double click in the list
        std::function<void()> openSysSetup;   // 系统设置...
        QAction* save = nullptr;              // registration actions enabled by the lists
        QAction* cancel = nullptr;
        QAction* remove = nullptr;
    };

    RecordPage(TDataModu& data, Configer& settings, Prompter& prompter, StudyPanel& study,
               const DictionaryLists& lists, Hooks hooks, QWidget* page);
    ~RecordPage() override;

    // The grid position of the report-state column (Column.report_state/iIndex).
    void setStateColumnIndex(int index) { m_stateColumnIndex = index; }

    QWidget* page() const { return m_page; }

    // List commands.
    void runCommand(Command command);
    void ShowQueryResult(Command command);
    void SetFavouriteMenu(bool on);
    void ActionSetFavoriteExecute();
    void ActionSetNOFavoriteExecute();
    void ActionQueryCustomExecute();
    void ActionItemSetupExecute();
    void btnSearchClick();
    void ComboBoxCheckOfficeChange();

    // Grid.
    void RzDBGridPatientListCellClick(int row);
    void RzDBGridPatientListDblClick(int row);
    void RzDBGridPatientListTitleClick(int column);
    void RzDBGridPatientListColumnMoved();
    // The list read again; it keeps the study on screen marked, or marks no row when the study
    // is not listed any more. The study on screen never changes by it.
    void refreshList();
    void applyColumnSettings(); // visibility, then widths, from Configer.ini
    void setColumnVisible(int column, bool visible);

    // Fills the criteria lists (main window creation).
    void fillCriteriaLists();

    QAction* action(const QString& name) const;
    PatientListModel* model() const { return m_model; }

public:
    QPlainTextEdit* StatusMemo = nullptr;
    QWidget* PanelCustomQuery = nullptr;
    QTableView* RzDBGridPatientList = nullptr;
    QLabel* LabelInfo = nullptr;
    QMenu* PopupMenuGrid = nullptr;
    QAction* mnuitmFavorite = nullptr;
    QAction* mnuitmNoFavorite = nullptr;
    QDateEdit* DateTimePickerBeginDate = nullptr;
    QDateEdit* DateTimePickerEndDate = nullptr;
    QCheckBox* CheckBoxNoLimitDate = nullptr;
    QComboBox* ComboBoxYXBJ2 = nullptr;
    QLineEdit* EditFileNo = nullptr;
    QLineEdit* EditName2 = nullptr;
    QComboBox* ComboBoxSex = nullptr;
    QComboBox* ComboBoxPatientSource = nullptr;
    QLineEdit* EditCheckNo = nullptr;
    QComboBox* ComboBoxCheckItem = nullptr;
    QComboBox* ComboBoxCheckOffice = nullptr;
    QComboBox* ComBoDepartment_Ser = nullptr;
    QComboBox* ComboBoxCheckDoctor2 = nullptr;
    QComboBox* ComboBoxCheckDevice2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* btnSearch = nullptr;

    // The status text: the list's count and what it is ("新增病历" after a registration).
    void writeStatus(const QString& label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildCustomQuery();
    void openStatement(const StudyListQueries::Statement& statement);
    // A long list is read off the window's thread; label is its status once it is in.
    void openLongList(const StudyListQueries::Statement& statement, int rows, const QString& label);
    void longListEnded(DataSet::LoadEnd end, const QString& message);
    void setBusy(bool busy);
    // false when a list of very many rows was not wanted after all
    bool confirmLongList(int rows);
    qint64 keyAt(int row) const;
    // Marks the study's row, or none when the list does not hold it.
    void markShown(qint64 key);

    TDataModu& m_data;
    Configer& m_settings;
    Prompter& m_prompter;
    StudyPanel& m_study;
    const DictionaryLists& m_lists;
    int m_stateColumnIndex = 0;
    Hooks m_hooks;
    // The label of the list shown, so that its count follows rows added and deleted.
    QString m_statusLabel;
    QString m_loadingLabel; // the long list being read, empty when none
    bool m_busy = false;
    QWidget* m_page;
    GroupBar* m_groups = nullptr;
    PatientListModel* m_model = nullptr;
};
