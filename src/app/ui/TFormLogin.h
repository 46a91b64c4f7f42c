#pragma once

#include <QDialog>
#include <QStringList>

class AppState;
class Configer;
class LoginService;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

// 系统登录: the doctor chooses department and name and enters the password. Also the
// lock screen of the main window and the switch of the diagnosing doctor.
class TFormLogin : public QDialog
{
    Q_OBJECT
public:
    TFormLogin(const LoginService& accounts, Configer& config, AppState& state, Prompter& prompter,
               const QString& appPath, QWidget* parent = nullptr);

    // For the lock and the doctor switch: the leave button is disabled and the name is
    // preselected when the first department lists it. A valid cover makes the window lie
    // over all of it (the locked main window), the picture stretched, the fields centred.
    void prepareForLock(const QString& userName, const QRect& cover = QRect());

    const QStringList& DoctorKeys() const { return m_doctorKeys; }

    // Handlers.
    void RzComboBoxDptChange();
    void RzButtonLoginClick();
    void RzButtonExitClick();
    void btnModifypwdClick();
    void btnModifyPClick();
    void btnClosePwdClick();
    void N1Click(); // 切换到VFW采集核心

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    void loadBackground(const QString& appPath);
    void fillDepartments();
    void selectUser(const QString& name);

    const LoginService& m_accounts;
    Configer& m_config;
    AppState& m_state;
    Prompter& m_prompter;
    QStringList m_doctorKeys;

    QLabel* Image1 = nullptr;
    QComboBox* RzComboBoxDpt = nullptr;
    QComboBox* RzComboBoxUser = nullptr;
    QLineEdit* RzMaskEditPassword = nullptr;
    QPushButton* RzButtonLogin = nullptr;
    QPushButton* RzButtonExit = nullptr;
    QPushButton* btnModifypwd = nullptr;
    QWidget* pnlPassword = nullptr;
    QLabel* lblUser = nullptr;
    QLineEdit* edtOldPwd = nullptr;
    QLineEdit* edtNewPwd = nullptr;
    QLineEdit* edtPostPwd = nullptr;
    QPushButton* btnModifyP = nullptr;
    QPushButton* btnClosePwd = nullptr;
    QLabel* imgSwitch = nullptr;
    QLabel* lblVersion = nullptr;
    QMenu* PopupMenu1 = nullptr;
};
