/*
 * Tests the login dialog against a workspace database. The fixture opens the database, detects how
 * passwords are stored, and builds the account service, config, app state and recording prompter
 * that each form shares. Helpers find widgets by object name and type into or click them, and
 * storedPassword reads the raw password column back. The cases cover department and
 * remembered-user preselection, wrong and right passwords, exact comparison with upgrade of plain
 * legacy rows, changing a password, an empty department, a missing picture, the capture switch and
 * lock mode.
 */
#include "common/AppState.h"
#include "common/AppVersion.h"
#include "app/LoginService.h"
#include "app/ui/TFormLogin.h"
#include "common/Configer.h"
#include "common/PasswordHash.h"
#include "data/Database.h"
#include "data/PasswordStorage.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order: the workspace before the database and config that use
// its paths, and the database before the account service that takes it. SetUp assigns the password
// storage only after m_accounts has been built.
class LoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path(), &error)) << error.toStdString();
        // Auto mode lets the storage decide from the opened database how passwords are kept.
        m_passwords = PasswordStorage::detect(m_db, PasswordStorage::Mode::Auto);
    }
    std::unique_ptr<TFormLogin> makeForm()
    {
        // The form is shown because isVisible checks on its panels only hold for a shown window.
        auto form = std::make_unique<TFormLogin>(m_accounts, m_config, m_state, m_prompter, m_ws.path());
        form->show();
        return form;
    }
    template <typename T>
    static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void type(QWidget* w, const char* name, const QString& text)
    {
        QLineEdit* e = child<QLineEdit>(w, name);
        // Cleared first because keyClicks appends to whatever the field already holds.
        e->clear();
        QTest::keyClicks(e, text);
    }
    void click(QWidget* w, const char* name) { QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton); }
    QString storedPassword(const QString& name)
    {
        // The name is bound as a parameter, so the raw stored value is read whatever it contains.
        return m_db.scalar(QStringLiteral("select doctor_password from DD_Doctor where doctor_name = ?"), {name})
            .toString();
    }

    TempWorkspace m_ws;
    Database m_db{QStringLiteral("login-test")};
    PasswordStorage m_passwords;
    LoginService m_accounts{m_db, m_passwords};
    Configer m_config{m_ws.ws().configPath()};
    AppState m_state;
    RecordingPrompter m_prompter;
};

TEST_F(LoginTest, ListsTheFirstDepartmentAndPreselectsTheRememberedUser)
{
    // The remembered user is set before the form is built, since the form picks its selection when
    // it is made.
    m_config.setLastUser(QStringLiteral("李华"));
    auto form = makeForm();
    auto* dpt = child<QComboBox>(form.get(), "RzComboBoxDpt");
    auto* user = child<QComboBox>(form.get(), "RzComboBoxUser");
    EXPECT_EQ(dpt->currentText(), QStringLiteral("超声科"));
    // The first department lists five doctors in the demo data, and DoctorKeys holds one key for
    // each.
    EXPECT_EQ(user->count(), 5);
    EXPECT_EQ(user->currentText(), QStringLiteral("李华"));
    EXPECT_EQ(form->DoctorKeys().size(), 5);
    EXPECT_EQ(form->width(), 1024);
    EXPECT_EQ(form->height(), 768);
    EXPECT_EQ(child<QLabel>(form.get(), "lblVersion")->text(),
              QStringLiteral("版本 ") + AppVersion::text());
    // A normal open shows no prompt at all.
    EXPECT_TRUE(m_prompter.shown.empty());

    // A remembered user of another department is not listed: the first entry is chosen.
    m_config.setLastUser(QStringLiteral("陈静"));
    auto again = makeForm();
    EXPECT_EQ(child<QComboBox>(again.get(), "RzComboBoxUser")->currentText(), QStringLiteral("张明"));
}

TEST_F(LoginTest, WrongPasswordIsRefusedAndTheRightOneLogsIn)
{
    auto form = makeForm();
    // A wrong password yields exactly one error prompt, clears the field, leaves no user logged in
    // and does not accept the dialog.
    type(form.get(), "RzMaskEditPassword", QStringLiteral("12345"));
    click(form.get(), "RzButtonLogin");
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("密码输入错误，请重新输入！！！")});
    EXPECT_TRUE(child<QLineEdit>(form.get(), "RzMaskEditPassword")->text().isEmpty());
    EXPECT_TRUE(m_state.CurrentUserName.isEmpty());
    EXPECT_NE(form->result(), QDialog::Accepted);

    auto* user = child<QComboBox>(form.get(), "RzComboBoxUser");
    user->setCurrentIndex(user->findText(QStringLiteral("王芳")));
    type(form.get(), "RzMaskEditPassword", QStringLiteral("1234"));
    // Return in the password field logs in just as the button does.
    QTest::keyClick(child<QLineEdit>(form.get(), "RzMaskEditPassword"), Qt::Key_Return);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(m_state.CurrentUserName, QStringLiteral("王芳"));
    // DoctorKeys runs parallel to the user combo, so the key at the chosen index is the one
    // stored.
    EXPECT_EQ(m_state.CurrentUserKey, form->DoctorKeys().at(user->currentIndex()));
    EXPECT_EQ(m_config.lastUser(), QStringLiteral("王芳"));
}

TEST_F(LoginTest, PasswordsCompareExactlyAndLegacyRowsAreUpgraded)
{
    // A legacy row holds the plain password. Lower-case input fails and the row stays plain; the
    // exact text logs in and the row is rewritten as a hash that verifies against it.
    m_db.execute(QStringLiteral("update DD_Doctor set doctor_password = ? where doctor_name = ?"),
                 {QStringLiteral("Secret"), QStringLiteral("张明")});
    auto form = makeForm();
    type(form.get(), "RzMaskEditPassword", QStringLiteral("secret"));
    click(form.get(), "RzButtonLogin");
    EXPECT_TRUE(m_state.CurrentUserName.isEmpty());
    EXPECT_EQ(storedPassword(QStringLiteral("张明")), QStringLiteral("Secret"));

    type(form.get(), "RzMaskEditPassword", QStringLiteral("Secret"));
    click(form.get(), "RzButtonLogin");
    EXPECT_EQ(m_state.CurrentUserName, QStringLiteral("张明"));
    const QString stored = storedPassword(QStringLiteral("张明"));
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("Secret")));
}

TEST_F(LoginTest, ChangingThePassword)
{
    auto form = makeForm();
    auto* panel = child<QWidget>(form.get(), "pnlPassword");
    EXPECT_FALSE(panel->isVisible());
    // The password panel starts hidden and the modify button opens it for the selected user.
    click(form.get(), "btnModifypwd");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(child<QLabel>(form.get(), "lblUser")->text(), QStringLiteral("用户名：张明"));

    // The prompts arrive in order: mismatched confirmation first, then the wrong old password
    // (only old and confirmation are retyped), then success.
    type(form.get(), "edtOldPwd", QStringLiteral("1234"));
    type(form.get(), "edtNewPwd", QStringLiteral("abcd"));
    type(form.get(), "edtPostPwd", QStringLiteral("abce"));
    click(form.get(), "btnModifyP");
    type(form.get(), "edtOldPwd", QStringLiteral("9999"));
    type(form.get(), "edtPostPwd", QStringLiteral("abcd"));
    click(form.get(), "btnModifyP");
    type(form.get(), "edtOldPwd", QStringLiteral("1234"));
    click(form.get(), "btnModifyP");
    EXPECT_EQ(m_prompter.texts(), (QStringList{QStringLiteral("两次新密码不一致。请重新输入新密码！"),
                                               QStringLiteral("请输入正确密码！"), QStringLiteral("修改密码成功！")}));
    EXPECT_EQ(m_prompter.shown[0].icon, Prompter::Icon::Warning);
    // The panel stays open with what was typed.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(child<QLineEdit>(form.get(), "edtNewPwd")->text(), QStringLiteral("abcd"));

    // After the change the old password is refused and the new one logs in.
    type(form.get(), "RzMaskEditPassword", QStringLiteral("1234"));
    click(form.get(), "RzButtonLogin");
    EXPECT_TRUE(m_state.CurrentUserName.isEmpty());
    type(form.get(), "RzMaskEditPassword", QStringLiteral("abcd"));
    click(form.get(), "RzButtonLogin");
    EXPECT_EQ(m_state.CurrentUserName, QStringLiteral("张明"));
    click(form.get(), "btnClosePwd");
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(LoginTest, DepartmentWithoutDoctorsMissingPictureAndTheCaptureSwitch)
{
    // Removing the background picture before the form is built makes its creation report the
    // missing file.
    QFile::remove(m_ws.path() + QStringLiteral("images/SoftUI.jpg"));
    auto form = makeForm();
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("当前目录images下图像文件SoftUI.jpg不存在！")});
    m_prompter.shown.clear();

    auto* dpt = child<QComboBox>(form.get(), "RzComboBoxDpt");
    // This department has no doctors, so both login and password change refuse with their own
    // prompts.
    dpt->setCurrentIndex(dpt->findText(QStringLiteral("外科")));
    EXPECT_EQ(child<QComboBox>(form.get(), "RzComboBoxUser")->count(), 0);
    click(form.get(), "RzButtonLogin");
    click(form.get(), "btnModifypwd");
    EXPECT_EQ(m_prompter.texts(), (QStringList{QStringLiteral("登陆医生姓名不能为空！"), QStringLiteral("请选择一个用户！")}));

    m_prompter.shown.clear();
    EXPECT_FALSE(m_config.useVfwMode());
    // The first call switches the config to VFW mode silently; a second call only warns and leaves
    // the mode as it is.
    form->N1Click();
    EXPECT_TRUE(m_config.useVfwMode());
    EXPECT_TRUE(m_prompter.shown.empty());
    form->N1Click();
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("已经是VFW采集核心了，请不要重复操作！")});
}

TEST_F(LoginTest, LockModeDisablesLeavingAndPreselectsTheDoctor)
{
    auto form = makeForm();
    // Lock mode disables the exit button and selects the given doctor; a doctor of another
    // department leaves the selection unchanged.
    form->prepareForLock(QStringLiteral("赵敏"));
    EXPECT_FALSE(child<QPushButton>(form.get(), "RzButtonExit")->isEnabled());
    EXPECT_EQ(child<QComboBox>(form.get(), "RzComboBoxUser")->currentText(), QStringLiteral("赵敏"));
    form->prepareForLock(QStringLiteral("陈静")); // another department: selection unchanged
    EXPECT_EQ(child<QComboBox>(form.get(), "RzComboBoxUser")->currentText(), QStringLiteral("赵敏"));
}

} // namespace
