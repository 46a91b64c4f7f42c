#pragma once

#include "intake/Registration.h"
#include "intake/Triage.h"

#include <QObject>
#include <QString>

#include <functional>

class AppState;
class Configer;
struct StartupSettings;
class DictionaryLists;
class Prompter;
class StudyFields;
class TDataModu;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

// Registration in the main window: new study, save, cancel and delete of the current
// study, the registration page's editors, the body-part picker, the age and doctor rules,
// and the registration dialogs.
class RegistrationController : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        TDataModu& data;
        AppState& state;
        Prompter& prompter;
        StudyFields& study;
        const DictionaryLists& lists;
        QString appPath;
        QWidget* window; // owner of the dialogs
        QAction* add;    // ActionAddNewPatient
        QAction* save;   // ActionSavePatient
        QAction* cancel; // ActionCanclePatient
        QAction* remove; // ActionDeletePatient
        // Shows the login dialog ready for the doctor chosen; true when somebody logged in.
        std::function<bool(const QString& chosen)> loginAs;
        // The list read again after a write of this station; it keeps the study on screen
        // marked, or shows it as not listed, and never changes it.
        std::function<void()> refreshList;
    };

    // page: the registration page (TabSheet2); pickerParent: where the body-part picker
    // floats (the left panel of the working view).
    RegistrationController(Context context, QWidget* page, QWidget* pickerParent);

    void fillLists(const QString& examDevice);
    void setLabelInfo(QLabel* label) { m_labelInfo = label; }

    // The four operations.
    void ActionAddNewPatientExecute();
    // true when the study was saved.
    bool ActionSavePatientExecute();
    void ActionCanclePatientExecute();
    void ActionDeletePatientExecute();
    // Top-bar dialogs.
    void btnAddClick();
    void btnModifyClick();
    void openTakeOver(int which); // 0 门诊 (F9), 1 住院 (F10), 2 体检 (F11)
    // 分诊/呼叫病人 (F12); listToday lists today's studies of this workstation.
    void ActionLoginFromCallExecute(const StartupSettings& startup,
                                    const std::function<void()>& listToday, int timeoutMs = 2000);
    // 登记设置.
    void ActionLoginSetupExecute(Configer& settings, const StartupSettings& startup);
    // 检查预约列表 (预约列表, F9 where a worklist server is set); listToday as for F12.
    void openWorklist(const Configer& settings, const std::function<void()>& listToday);
    // True when Configer.ini names a worklist server.
    static bool worklistSet(const Configer& settings);

    // Body-part picker.
    void showBodyPartPicker();
    void hideBodyPartPicker();
    void RzCheckList1Click(QListWidgetItem* item);
    // The diagnosing doctor is changed through a login.
    void RzComboBoxdiagnosticianChange(const QString& chosen);

    StudyFields& study() { return m_ctx.study; }
    QString summary() const;
    Registration::Fields editorFields() const;

signals:
    void ClearThumbnails();
    // A deleted study's pictures (image_path, image_name): their files and marks go too.
    void studyPicturesDeleted(const QList<std::pair<QString, QString>>& pictures);

public:
    // Registration page editors.
    QLineEdit* RzEditSheBaoNum = nullptr;
    QLineEdit* RzEditZhengJianNum = nullptr;
    QLineEdit* RzEditPhone = nullptr;
    QComboBox* RzComboBoxAddress = nullptr;
    QComboBox* RzComboBoxType = nullptr;
    QComboBox* RzComboBoxDeviceName = nullptr;
    QLineEdit* RzEditChaoShengNum = nullptr;
    QComboBox* RzComboBoxDef1 = nullptr;
    QComboBox* RzComboBoxDef2 = nullptr;
    QComboBox* RzComboBoxExamMethod = nullptr;
    QComboBox* RzComboBoxImageFile = nullptr;
    QLineEdit* RzEditCharge = nullptr;
    QComboBox* RzComboBoxAEName = nullptr;
    QComboBox* RzComboBoxImageQuality = nullptr;
    QComboBox* RzComboBoxPatientSource = nullptr;
    QLineEdit* RzEditExamItem = nullptr;
    // Body-part picker.
    QWidget* pnlCheckList = nullptr;
    QListWidget* RzCheckList1 = nullptr;
    QPushButton* btnCloseSelectModal = nullptr;

private:
    void buildPage(QWidget* page);
    void buildPicker(QWidget* parent);
    void setActions(bool enabled);
    // The question when another workstation saved the report in between, and its answer
    // 载入对方的版本.
    QString conflictQuestion(const Registration::Stored& other) const;
    void showStoredReport(const Registration::Stored& other, bool keepOwn = true);
    QString takenOverMessage(const Registration::Stored& other) const;
    // Lists today's studies and makes the new study current.
    void makeCurrent(qint64 key, const std::function<void()>& listToday);
    // Save and delete act on the study on screen while its row is there; false with the doctor
    // told when another station deleted it.
    bool stillOnScreen();
    void refreshList();
    QString composeBodyPart() const;
    // Triage made a study: it becomes current, shown in today's list when it is there.
    void showTakenStudy(qint64 studyKey, const Triage::Entry& entry,
                        const std::function<void()>& listToday);
    // The study was deleted here or sent back to the queue: its pictures go, the list drops
    // it, and the screen moves on to the list's next study (or none).
    void studyRemoved(qint64 studyKey, const QList<std::pair<QString, QString>>& pictures);

    Context m_ctx;
    Registration m_registration;
    QLabel* m_labelInfo = nullptr;
    bool m_changingDoctor = false;
};
