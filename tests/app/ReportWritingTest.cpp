/*
 * Drives the main window through writing a report. The template manager fills the finding and the
 * impression. A click on a segment of the impression opens a list of alternatives. The report
 * editing page inserts knowledge text into the finding, and the measurement tabs follow the typed
 * body part and reach the Study row on save. SetUp opens the window and loads the study list with
 * the Hundred command before each test, and screenshots are written only when USWS_SCREENSHOTS
 * names a folder.
 */
#include "MainWindowFixture.h"
#include "common/AppState.h"
#include "app/LoginService.h"
#include "app/ui/MeasurementPages.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "data/DataModule.h"
#include "report/ui/DiagnosisDataPage.h"
#include "report/ui/KnowledgeTree.h"
#include "report/ui/ReportEditPage.h"
#include "report/ui/SegmentEditors.h"
#include "report/ui/TFrmDiagModal.h"
#include "report/ui/TemplatePreview.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The doctor's path through the main window: 模板, a template, F12, a blue choice, a pick.
class ReportWritingTest : public MainWindowFixture
{
protected:
    ReportWritingTest() : MainWindowFixture(QStringLiteral("report-writing-test")) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        // Run before each test: the measurement test reads CurrentStudyKey and expects it
        // positive, and its saves write to that study's row.
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    }
    QToolButton* button(const char* name)
    {
        // Searches every depth under the main window by object name; the result is dereferenced by
        // the callers unchecked, so the name must match the form's.
        return m_window->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    static QTreeWidgetItem* find(QTreeWidget* tree, const QString& name)
    {
        // MatchRecursive also searches nested items; value(0) yields nullptr when no item has
        // exactly this text.
        return tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }
    void shoot(QWidget* w, const char* name)
    {
        const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
        // Without the variable nothing is grabbed, so ordinary runs never depend on screenshots.
        if (dir.isEmpty())
            return;
        // Pending layout and paint events run first so the grab shows the state just set.
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name)));
    }
};

TEST_F(ReportWritingTest, TheTemplateButtonDeliversATemplateWhoseChoicesArePicked)
{
    // The template button opens the manager as the active modal widget; picking a body part and a
    // template and calling btnGetInfoClick fills both editors.
    button("btnReportModal")->click();
    TFrmDiagModal* manager = m_window->diagModal();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), manager); // the main window takes no input
    // Both trees are searched by exact text: lstBoypart for the part, tvwDiag for the template's
    // full title.
    manager->lstBoypart->setCurrentItem(find(manager->lstBoypart, QStringLiteral("结节")));
    manager->tvwDiag->setCurrentItem(find(manager->tvwDiag, QStringLiteral("结节 C-TIRADS 3类")));
    shoot(manager, "diag-modal.png");
    // Delivering the template hides the manager and releases modality.
    manager->btnGetInfoClick();
    EXPECT_FALSE(manager->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    StudyPanel& s = m_window->studyPanel();
    EXPECT_TRUE(s.RichEdtFinding->toPlainText().startsWith(QStringLiteral("甲状腺大小形态正常")));
    EXPECT_EQ(s.RichEdtDiag->toPlainText(), QStringLiteral("甲状腺右叶结节（C-TIRADS 3类）"));
    // A click on 右叶 in the impression opens its alternatives below the pointer.
    QTextCursor c = s.RichEdtDiag->textCursor();
    // Position 4 lies between 右 (index 3) and 叶 (index 4) in 甲状腺右叶…, inside the segment 右叶; the
    // click goes to the centre of that cursor's rectangle.
    c.setPosition(4);
    const QPoint at = s.RichEdtDiag->cursorRect(c).center();
    QTest::mouseClick(s.RichEdtDiag->viewport(), Qt::LeftButton, {}, at);
    QListWidget* list = s.segments().RzListBox1;
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 2);
    // Both points are taken in the list's parent coordinates, so the list's top must be below the
    // click point.
    EXPECT_GT(list->geometry().top(), s.RichEdtDiag->mapTo(list->parentWidget(), at).y());
    shoot(m_window.get(), "editors-pick-list.png");
    list->setCurrentRow(1);
    // The click handler is called after selecting row 1, as a user click would do both; it
    // replaces 右叶 with 左叶.
    s.segments().RzListBox1Click();
    EXPECT_EQ(s.RichEdtDiag->toPlainText(), QStringLiteral("甲状腺左叶结节（C-TIRADS 3类）"));

    // Later presses show the same window again.
    button("btnReportModal")->click();
    // The same object comes back, so the window keeps one manager and shows it again.
    EXPECT_EQ(m_window->diagModal(), manager);
    EXPECT_TRUE(manager->isVisible());
    manager->reject(); // Esc
    EXPECT_FALSE(manager->isVisible());
}

TEST_F(ReportWritingTest, TheReportEditingPageIsOneClickAwayBesideTheEditors)
{
    // The report edit button shows pgctrlMain on its fifth tab, index 4, together with
    // btnCloseSearch.
    button("btnReportEdit")->click();
    QTabWidget* overlay = m_window->pgctrlMain;
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->currentIndex(), 4);
    EXPECT_TRUE(m_window->findChild<QToolButton*>(QStringLiteral("btnCloseSearch"))->isVisible());
    StudyPanel& s = m_window->studyPanel();
    // The report panel is mapped into window coordinates; overlay->geometry() is relative to its
    // parent, so this compares them in the same space only when that parent shares the window's
    // origin.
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
    // Selecting the leaf fills ScrollBox1 with markers; this demo node yields three.
    tree.TreeView1->setCurrentItem(find(tree.TreeView1, QStringLiteral("结节描述")));
    EXPECT_EQ(tree.ScrollBox1->markers().size(), 3);
    // Cleared first so startsWith checks only the text the marker inserts.
    s.RichEdtFinding->clear();
    QTest::mouseClick(tree.ScrollBox1->markers().at(0), Qt::LeftButton);
    EXPECT_TRUE(s.RichEdtFinding->toPlainText().startsWith(
        QStringLiteral("甲状腺右叶上极探及一低回声结节")));
    shoot(m_window.get(), "report-edit-page.png");
    ReportEditPage& page = m_window->reportEditPage();
    page.pgctlReportEdit->setCurrentWidget(page.TabSheet8);
    EXPECT_GT(page.diagnosisData().DiagnosisList->topLevelItemCount(),
              0); // read on entering the page
    shoot(page.pgctlReportEdit, "diagnosis-data.png");

    // Esc and the return button go back to the working view.
    m_window->findChild<QAction*>(QStringLiteral("ActionStopCapture"))->trigger();
    EXPECT_FALSE(overlay->isVisible());
    button("btnReportEdit")->click();
    EXPECT_TRUE(overlay->isVisible());
    button("btnCloseSearch")->click();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(ReportWritingTest, MeasurementFieldsFollowTheBodyPartAndAreStoredBySave)
{
    // The study loaded by SetUp; every save below writes to its row.
    const qint64 key = m_window->CurrentStudyKey();
    ASSERT_GT(key, 0);
    StudyPanel& s = m_window->studyPanel();
    QTabWidget* pages = s.pgctlFindings;
    // Visibility is read per tab by page object name; indexOf gives -1 when the page is missing.
    auto visible = [pages](const char* name) {
        return pages->isTabVisible(
            pages->indexOf(pages->findChild<QWidget*>(QString::fromLatin1(name))));
    };
    // Typed as the doctor types (a change made by code is no edit of the study).
    s.RzEditExamPart->lineEdit()->selectAll();
    // selectAll then insert replaces the whole text as typing would; TabSheet16 then shows and the
    // brain tab hides.
    s.RzEditExamPart->lineEdit()->insert(QStringLiteral("心脏"));
    EXPECT_TRUE(visible("TabSheet16"));
    EXPECT_FALSE(visible("tabshtBrain1"));
    pages->setCurrentIndex(
        pages->indexOf(pages->findChild<QWidget*>(QStringLiteral("TabSheet16"))));
    MeasurementPages& m = s.measurements();
    // keyClicks sends real key events, so the fields count as edited by the user.
    QTest::keyClicks(m.field("TxtLA"), QStringLiteral("45"));
    QTest::keyClicks(m.field("TxtEF"), QStringLiteral("63"));
    m.CmbAE->setCurrentIndex(m.CmbAE->findText(QStringLiteral("<")));
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to look like a
    // user's pick.
    emit m.CmbAE->activated(m.CmbAE->currentIndex());
    shoot(s.reportPanel(), "heart-tab.png");
    button("btnSave")->click();
    QSqlQuery q = m_data.db().query(
        QStringLiteral("select LA, EF, AE_Big, study_bodypart from Study where study_key = ?"),
        {key});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("45"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("63"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("<"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("心脏"));

    // Brain examinations show both brain pages; each field goes to its own column.
    s.RzEditExamPart->setEditText(QStringLiteral("颅脑"));
    EXPECT_TRUE(visible("tabshtBrain1"));
    EXPECT_TRUE(visible("tabshtBrain2"));
    EXPECT_FALSE(visible("TabSheet16"));
    // Each row pairs a field with its typed value and the Study column it must reach.
    const struct
    {
        const char* field;
        const char* value;
        const char* column;
    } brain[] = {
        {"TxtSkull0", "88", "VpBrainMidLeft"},     {"TxtSkull7", "41", "VdBrainMidRight"},
        {"TxtSkull29", "0.6", "RiBrainBackRight"}, {"TxtSkull31", "52", "VpChineBottom"},
        {"TxtSkull54", "0.7", "RiSkullRight"},     {"TxtSkull56", "3.4", "SkullRightLength"}};
    for (const auto& b : brain)
        QTest::keyClicks(m.field(b.field), QString::fromLatin1(b.value));
    pages->setCurrentIndex(
        pages->indexOf(pages->findChild<QWidget*>(QStringLiteral("tabshtBrain2"))));
    shoot(s.reportPanel(), "brain-tab.png");
    button("btnSave")->click();
    // Each column is read back on its own; the field name is printed on failure to show which pair
    // broke.
    for (const auto& b : brain) {
        const QString column = QString::fromLatin1(b.column);
        EXPECT_EQ(m_data.db()
                      .scalar(QStringLiteral("select ") + column +
                                  QStringLiteral(" from Study where study_key = ?"),
                              {key})
                      .toString(),
                  QString::fromLatin1(b.value))
            << b.field;
    }

    // A value longer than its column is refused and the stored one stays.
    m.field("TxtLA")->clear();
    QTest::keyClicks(m.field("TxtLA"), QStringLiteral("5"));
    m.field("TxtLA")->setText(QStringLiteral("左房四十五毫米"));
    emit m.field("TxtLA")->textEdited(m.field("TxtLA")->text());
    // Earlier prompts are cleared so exactly one, the refusal containing 太长, is counted.
    m_prompter.shown.clear();
    button("btnSave")->click();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("太长")));
    // The column still holds 45 from the first save.
    EXPECT_EQ(m_data.db()
                  .scalar(QStringLiteral("select LA from Study where study_key = ?"), {key})
                  .toString(),
              QStringLiteral("45"));
}

} // namespace
