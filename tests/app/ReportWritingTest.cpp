#include "app/AppState.h"
#include "app/LoginService.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "data/DataModule.h"
#include "report/ui/KnowledgeTree.h"
#include "report/ui/ReportEditPage.h"
#include "report/ui/SegmentEditors.h"
#include "report/ui/TFrmDiagModal.h"
#include "report/ui/TemplatePreview.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The doctor's path through the main window: 模板, a template, F12, a blue choice, a pick.
class ReportWritingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_data.DataModuleCreate(&error)) << error.toStdString();
        m_state.CurrentUserName = QStringLiteral("张明");
        m_state.CurrentUserKey = QStringLiteral("1");
        m_window = std::make_unique<TFormMain>(
            TFormMain::Services{m_data, m_state, m_accounts, m_prompter, m_ws.path()});
        m_window->FormCreate();
        m_window->resize(1366, 768);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    }
    QToolButton* button(const char* name)
    {
        return m_window->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    static QTreeWidgetItem* find(QTreeWidget* tree, const QString& name)
    {
        return tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    void shoot(QWidget* w, const char* name)
    {
        const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name)));
    }

    TempWorkspace m_ws;
    TDataModu m_data{m_ws.path(), nullptr, QStringLiteral("report-writing-test")};
    LoginService m_accounts{m_data.db()};
    AppState m_state;
    RecordingPrompter m_prompter;
    std::unique_ptr<TFormMain> m_window;
};

TEST_F(ReportWritingTest, TheTemplateButtonDeliversATemplateWhoseChoicesArePicked)
{
    button("btnReportModal")->click();
    TFrmDiagModal* manager = m_window->diagModal();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), manager); // the main window takes no input
    manager->lstBoypart->setCurrentItem(find(manager->lstBoypart, QStringLiteral("结节")));
    manager->tvwDiag->setCurrentItem(find(manager->tvwDiag, QStringLiteral("结节 C-TIRADS 3类")));
    shoot(manager, "diag-modal.png");
    manager->btnGetInfoClick();
    EXPECT_FALSE(manager->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    StudyPanel& s = m_window->studyPanel();
    EXPECT_TRUE(s.RichEdtFinding->toPlainText().startsWith(QStringLiteral("甲状腺大小形态正常")));
    EXPECT_EQ(s.RichEdtDiag->toPlainText(), QStringLiteral("甲状腺右叶结节（C-TIRADS 3类）"));
    // A click on 右叶 in the impression opens its alternatives below the pointer.
    QTextCursor c = s.RichEdtDiag->textCursor();
    c.setPosition(4);
    const QPoint at = s.RichEdtDiag->cursorRect(c).center();
    QTest::mouseClick(s.RichEdtDiag->viewport(), Qt::LeftButton, {}, at);
    QListWidget* list = s.segments().RzListBox1;
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 2);
    EXPECT_GT(list->geometry().top(), s.RichEdtDiag->mapTo(list->parentWidget(), at).y());
    shoot(m_window.get(), "editors-pick-list.png");
    list->setCurrentRow(1);
    s.segments().RzListBox1Click();
    EXPECT_EQ(s.RichEdtDiag->toPlainText(), QStringLiteral("甲状腺左叶结节（C-TIRADS 3类）"));

    // Later presses show the same window again.
    button("btnReportModal")->click();
    EXPECT_EQ(m_window->diagModal(), manager);
    EXPECT_TRUE(manager->isVisible());
    manager->reject(); // Esc
    EXPECT_FALSE(manager->isVisible());
}

TEST_F(ReportWritingTest, TheReportEditingPageIsOneClickAwayBesideTheEditors)
{
    button("btnReportEdit")->click();
    QTabWidget* overlay = m_window->pgctrlMain;
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->currentIndex(), 4);
    EXPECT_TRUE(m_window->findChild<QToolButton*>(QStringLiteral("btnCloseSearch"))->isVisible());
    StudyPanel& s = m_window->studyPanel();
    const QRect editors(s.reportPanel()->mapTo(m_window.get(), QPoint()), s.reportPanel()->size());
    EXPECT_FALSE(overlay->geometry().intersects(editors));

    KnowledgeTree& tree = m_window->reportEditPage().knowledgeTree();
    EXPECT_EQ(tree.TreeView1->topLevelItemCount(), 4); // the demo's body parts
    QTreeWidgetItem* thyroid = find(tree.TreeView1, QStringLiteral("甲状腺"));
    ASSERT_NE(thyroid, nullptr);
    thyroid->setExpanded(true);
    QTreeWidgetItem* nodules = find(tree.TreeView1, QStringLiteral("结节"));
    ASSERT_NE(nodules, nullptr);
    nodules->setExpanded(true);
    tree.TreeView1->setCurrentItem(find(tree.TreeView1, QStringLiteral("结节描述")));
    EXPECT_EQ(tree.ScrollBox1->markers().size(), 3);
    s.RichEdtFinding->clear();
    QTest::mouseClick(tree.ScrollBox1->markers().at(0), Qt::LeftButton);
    EXPECT_TRUE(s.RichEdtFinding->toPlainText().startsWith(
        QStringLiteral("甲状腺右叶上极探及一低回声结节")));
    shoot(m_window.get(), "report-edit-page.png");

    // Esc and the return button go back to the working view.
    m_window->findChild<QAction*>(QStringLiteral("ActionStopCapture"))->trigger();
    EXPECT_FALSE(overlay->isVisible());
    button("btnReportEdit")->click();
    EXPECT_TRUE(overlay->isVisible());
    button("btnCloseSearch")->click();
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
