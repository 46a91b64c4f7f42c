/*
 * Declares the registration form widget; its constructor takes the text for the top label and the
 * dialog that owns it. Every editor, group and button is a public pointer, null until the
 * constructor creates it and owned through Qt's parent chain, so the dialog reads and connects the
 * widgets directly. eventFilter is overridden only so that presses on the top label can move the
 * borderless window.
 */
#pragma once

#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The editors shared by the new-study and modify dialogs: the groups "病人信息" and
// "检查信息" under a top picture that drags the borderless dialog.
class PatientForm : public QWidget
{
    Q_OBJECT
public:
    PatientForm(const QString& title, QWidget* dialog);

    // The title label; a mouse press on it moves the window.
    QLabel* imgTop = nullptr;
    QGroupBox* grpPatient = nullptr;
    QGroupBox* grpExam = nullptr;
    QLineEdit* RzEditName = nullptr;
    QLineEdit* RzEditBingLiNum = nullptr;
    QLineEdit* RzEditSheBaoNum = nullptr;
    QComboBox* RzComboBoxSex = nullptr;
    QLineEdit* RzEditPhone = nullptr;
    QLineEdit* RzEditZhengJianNum = nullptr;
    QLineEdit* RzEditAge = nullptr;
    QComboBox* RzComboBox1 = nullptr; // age unit
    QComboBox* RzComboBoxAddress = nullptr;
    QComboBox* RzComboBoxType = nullptr;
    QLineEdit* RzEditInHospitalNum = nullptr;
    QComboBox* RzComboBoxDoctor = nullptr;
    QComboBox* RzComboBoxDepartment = nullptr;
    QComboBox* RzComboBoxExamMethod = nullptr;
    QLineEdit* RzEditMenZhenNum = nullptr;
    QLineEdit* RzEditChaoShengNum = nullptr;
    QComboBox* RzComboBoxDef1 = nullptr;
    QComboBox* RzComboBoxDef2 = nullptr;
    QComboBox* RzComboBoxDeviceName = nullptr;
    QComboBox* RzComboBoxZhenDuan = nullptr;
    QLineEdit* RzEditCharge = nullptr;
    QLineEdit* RzEditBedNum = nullptr;
    QComboBox* RzComboBoxImageFile = nullptr;
    QDateTimeEdit* RzDateTimePicker = nullptr;
    QComboBox* RzComboBoxPatientSource = nullptr;
    QComboBox* RzComboBoxImageQuality = nullptr;
    QComboBox* RzComboBoxAEName = nullptr;
    QLineEdit* RzEditExamItem = nullptr;
    QLineEdit* RzEditExamPart = nullptr;
    // The body-part check list under the body-part editor.
    QListWidget* RzCheckList1 = nullptr;
    QPushButton* btnSaveAndExit = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCloseWin = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
