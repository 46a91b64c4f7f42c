/*
 * Checks start-up of the main window, the database connection dialog and a first start in an empty
 * folder. MainWindowTest opens the workspace database in SetUp, puts a signed-in user in AppState
 * and builds TFormMain from those services through FormCreate. RecordingPrompter records each
 * prompt and plays preset answers as the user's replies. ConfigDialogTest walks the dialog from a
 * failed connection to a working one. FirstStart checks the three answers to the new-workspace
 * offer.
 */
#include "app/ui/Startup.h"
#include "app/LoginService.h"
#include "app/ui/TFormConfig.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "data/DataModule.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_data.DataModuleCreate(&error)) << error.toStdString();
        m_state.CurrentUserName = QStringLiteral("张明");
        m_state.CurrentUserKey = QStringLiteral("1");
    }
    std::unique_ptr<TFormMain> makeMain()
    {
        auto w = std::make_unique<TFormMain>(
            TFormMain::Services{m_data, m_state, m_accounts, m_prompter, m_ws.path()});
        // Start-up prompts are shown during FormCreate, so a test sets its answers before
        // makeMain.
        w->FormCreate();
        return w;
    }

    TempWorkspace m_ws;
    // Members are built in declaration order: the workspace exists before TDataModu, and its db()
    // and passwords() before LoginService.
    TDataModu m_data{m_ws.path(), nullptr, QStringLiteral("main-test")};
    LoginService m_accounts{m_data.db(), m_data.passwords()};
    AppState m_state;
    RecordingPrompter m_prompter;
};

TEST_F(MainWindowTest, CreationShowsTheUserAndOffersWhatTheBufferFolderHolds)
{
    // A buffer folder holding one image stands for a capture left by a crash.
    const QString buffer = m_ws.path() + QStringLiteral("OtherpatImg/20261213/1");
    QDir().mkpath(buffer);
    QFile f(buffer + QStringLiteral("/I10000001.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // A picture of another patient left by a crash is offered; declined, it is deleted.
    m_prompter.answers = {false};
    auto w = makeMain();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(
        m_prompter.shown[0].text.startsWith(QStringLiteral("缓存中有 1 幅另一病人的图像尚未登记")));
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lblUserName"))->text(), QStringLiteral("张明"));
    EXPECT_FALSE(QFile::exists(buffer + QStringLiteral("/I10000001.jpg")));
    EXPECT_TRUE(QDir(buffer).exists());
    // The last registered study is listed at start.
    EXPECT_EQ(w->LoadedStudyKey(),
              m_data.db().scalar(QStringLiteral("select max(study_key) from study")).toLongLong());
    EXPECT_EQ(w->ExamDevice(), QStringLiteral("LOGIQ E9"));
    EXPECT_EQ(w->StateColumnIndex(), 52);
    EXPECT_LE(w->ComputerName().size(), 15);
    auto* sex = w->findChild<QComboBox*>(QStringLiteral("RzComboBoxSex"));
    EXPECT_EQ(sex->count(), 2);
    EXPECT_EQ(w->findChild<QComboBox*>(QStringLiteral("RzComboBoxdiagnostician"))->count(), 3);

    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("诊断医生：张明"));
}

TEST_F(MainWindowTest, WithoutShowLastPatTheListStaysEmpty)
{
    Configer(m_ws.ws().configPath()).setShowLastPat(false);
    auto w = makeMain();
    EXPECT_EQ(w->LoadedStudyKey(), -1);
    EXPECT_EQ(w->CurrentStudyKey(), 0);
    EXPECT_FALSE(m_data.ADOQueryCommon.isOpen());
}

// 登陆系统后默认显示查询页面: the record page covers the picture area once the window is
// laid out, not a corner of no size.
TEST_F(MainWindowTest, ShowSearchOpensTheRecordPageOverThePictureArea)
{
    Configer(m_ws.ws().configPath()).setShowSearch(true);
    QString error;
    ASSERT_TRUE(m_data.DataModuleCreate(&error)) << error.toStdString();
    auto w = makeMain();
    w->setWorkArea(QRect(0, 0, 1366, 768));
    w->show();
    // Waiting for the window to be exposed lets it take its final layout before the sizes are
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QApplication::processEvents();
    ASSERT_TRUE(w->pgctrlMain->isVisible());
    EXPECT_EQ(w->pgctrlMain->currentIndex(), 0);
    // More than half the width and a third of the height rules out a page of no size in a corner.
    EXPECT_GT(w->pgctrlMain->width(), w->width() / 2);
    EXPECT_GT(w->pgctrlMain->height(), w->height() / 3);
}

TEST_F(MainWindowTest, MissingReportMapIsReportedAndStartUpGoesOn)
{
    // Without ReportMap.xml a single error prompt names the missing path, and start-up goes on
    // with aliases such as patient_name=姓名.
    QFile::remove(m_ws.path() + QStringLiteral("ReportMap.xml"));
    auto w = makeMain();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].text, QStringLiteral("当前目录下配置文件:") + m_ws.path() +
                                            QStringLiteral("ReportMap.xml 不存在"));
    EXPECT_EQ(m_prompter.shown[0].caption, QStringLiteral("错误提示"));
    EXPECT_EQ(m_prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(w->reportAliases().list().contains(QStringLiteral("patient_name=姓名")));
}

TEST_F(MainWindowTest, WindowSnapsToTheCornerOnlyWhenBothCoordinatesAreSmall)
{
    auto w = makeMain();
    w->show();
    QTest::qWait(10);
    // Worked cases: (5,5) has both coordinates small and moves to (0,0); (0,5) stays as placed,
    // and (40,40) is too far to snap.
    w->move(5, 5);
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    w->move(0, 5);
    EXPECT_EQ(w->pos(), QPoint(0, 5));
    w->move(40, 40);
    EXPECT_EQ(w->pos(), QPoint(40, 40));
}

TEST_F(MainWindowTest, CloseAsksFirstAndTheClipLengthIsKept)
{
    auto w = makeMain();
    w->show();
    // Declining the confirmation keeps the window shown and the database open.
    m_prompter.answers = {false};
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(m_data.db().isOpen());
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].text, QStringLiteral("确实要退出超声诊断系统吗？"));
    EXPECT_EQ(m_prompter.shown[0].caption, QStringLiteral("退出确认"));

    // The clip length set before the confirmed close is read from the config after the window is
    // destroyed.
    w->findChild<QSpinBox*>(QStringLiteral("SpinEditLength"))->setValue(95);
    m_prompter.answers = {true};
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(m_data.db().isOpen());
    w.reset();
    EXPECT_EQ(Configer(m_ws.ws().configPath()).recordLength(), 95);
}

class ConfigDialogTest : public ::testing::Test
{
protected:
    TempWorkspace m_ws{false};
    TDataModu m_data{m_ws.path(), nullptr, QStringLiteral("config-test")};
    Configer m_config{m_ws.ws().configPath()};
    AppState m_state;
    RecordingPrompter m_prompter;
};

TEST_F(ConfigDialogTest, AFailedSaveKeepsTheDialogOpenAndAGoodOneConnects)
{
    QString reason;
    m_config.setDbDatabase(QStringLiteral("missing.db"));
    ASSERT_FALSE(m_data.DataModuleCreate(&reason));
    TFormConfig dialog(m_data, m_config, m_state, m_prompter, reason);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("editDatabase"))->text(),
              QStringLiteral("missing.db"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("editPswd"))->echoMode(),
              QLineEdit::Password);

    auto* pswd = dialog.findChild<QLineEdit*>(QStringLiteral("editPswd"));
    // Spaces around the password are trimmed on save, as the stored pw shows.
    pswd->setText(QStringLiteral("  pw  "));
    // The save still fails with missing.db, so the dialog stays open and ConfigCancelled remains
    // true.
    QTest::keyClick(&dialog, Qt::Key_Return); // Enter saves
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("数据库连接失败！，请重新设置！")});
    EXPECT_TRUE(m_state.ConfigCancelled);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_config.dbPassword(), QStringLiteral("pw"));

    dialog.findChild<QLineEdit*>(QStringLiteral("editDatabase"))
        ->setText(QStringLiteral("usws.db"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    EXPECT_FALSE(m_state.ConfigCancelled);
    // usws.db opens, so the save accepts the dialog and leaves the connection open.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(m_data.db().isOpen());
    EXPECT_EQ(m_config.dbDatabase(), QStringLiteral("usws.db"));

    // A dialog opened without a failure reason: Cancel sets ConfigCancelled and requests
    // termination.
    TFormConfig again(m_data, m_config, m_state, m_prompter);
    QTest::mouseClick(again.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_TRUE(m_state.ConfigCancelled);
    EXPECT_TRUE(again.terminationRequested());
}

TEST(FirstStart, OffersTheDemoDataOrAnEmptyWorkspaceForTheDepartmentServer)
{
    QTemporaryDir dir;
    RecordingPrompter prompter;
    const Workspace demo(dir.path() + QStringLiteral("/demo"));
    // With no choice preset, the offer yields a demo workspace whose database opens and lists
    // doctors.
    ASSERT_TRUE(Startup::offerNewWorkspace(demo, prompter));
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown.front().text.contains(demo.appPath()));
    {
        TDataModu data(demo.appPath(), nullptr, QStringLiteral("first-start-demo"));
        QString error;
        ASSERT_TRUE(data.DataModuleCreate(&error)) << error.toStdString();
        EXPECT_GT(data.db().scalar(QStringLiteral("select count(*) from DD_Doctor")).toInt(), 0);
    }

    // The server's address is asked by the connection dialog, which the failed connection opens.
    const Workspace server(dir.path() + QStringLiteral("/server"));
    // No picks the department server: a PGSQL config and ReportMap.xml are written but no usws.db,
    // so connecting fails until the dialog is given an address.
    prompter.choices = {Prompter::Answer::No};
    ASSERT_TRUE(Startup::offerNewWorkspace(server, prompter));
    EXPECT_EQ(Configer(server.configPath()).dbType(), QStringLiteral("PGSQL"));
    EXPECT_TRUE(QFileInfo::exists(server.file(QStringLiteral("ReportMap.xml"))));
    EXPECT_FALSE(QFileInfo::exists(server.file(QStringLiteral("usws.db"))));
    TDataModu data(server.appPath(), nullptr, QStringLiteral("first-start-server"));
    EXPECT_FALSE(data.DataModuleCreate());
    EXPECT_EQ(data.CnnDB().kind, DbKind::Postgres);

    const Workspace declined(dir.path() + QStringLiteral("/declined"));
    // Cancel creates nothing and returns false.
    prompter.choices = {Prompter::Answer::Cancel};
    EXPECT_FALSE(Startup::offerNewWorkspace(declined, prompter));
    EXPECT_FALSE(QFileInfo::exists(declined.appPath()));
}

} // namespace
