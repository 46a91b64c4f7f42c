/*
 * Tests the main window's print command and the report page, using the main-window fixture with
 * its own connection name. SetUp opens the window and fills the study list so that a study is
 * current. Each modal print window is handled by a zero-delay timer set before the click, because
 * the click blocks in the window's modal loop; the timer inspects or drives the window, then
 * rejects it. Cases cover saving editor text before printing, refusing a study deleted meanwhile,
 * asking about an empty patient name, the print-mode preview and statistics mode with PDF output.
 */
#include "MainWindowFixture.h"
#include "app/LoginService.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "report/ui/ReportImageList.h"
#include "report/ui/ReportPreview.h"
#include "report/ui/ReportPrintPage.h"
#include "report/ui/TFormPrintReport.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class PrintCommandTest : public MainWindowFixture
{
protected:
    PrintCommandTest() : MainWindowFixture(QStringLiteral("print-command-test")) {}

    void SetUp() override
    {
        // An ASSERT inside openWindow only returns from openWindow, so this wrapper is needed to
        // stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(openWindow());
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    }
};

TEST_F(PrintCommandTest, PrintSavesTheEditorsAndOpensThePrintWindowOnTheStudy)
{
    const qint64 key = m_window->CurrentStudyKey();
    ASSERT_GT(key, 0);
    StudyPanel& s = m_window->studyPanel();
    s.RichEdtFinding->setPlainText(QStringLiteral("胆囊大小正常，壁光滑。"));
    s.RichEdtDiag->setPlainText(QStringLiteral("胆囊未见异常"));

    int pages = -1;
    QString chosenTemplate;
    // Events are processed for 50 ms before the page count is read; the chosen template is then
    // recorded and the window rejected, so nothing is printed.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TFormPrintReport*>(QApplication::activeModalWidget());
        if (!w)
            return;
        QTest::qWait(50);
        pages = w->report().pageCount();
        if (QListWidgetItem* item = w->ComboBoxTemplate->currentItem())
            chosenTemplate = item->text();
        w->reject();
    });
    m_window->findChild<QToolButton*>(QStringLiteral("RzBmpButton1"))->click();
    EXPECT_GT(pages, 0);
    EXPECT_FALSE(chosenTemplate.isEmpty());
    // The editor text must already be in the Study row, which shows the print command saved the
    // editors before opening the window.
    QSqlQuery q = m_data.db().query(
        QStringLiteral(
            "select report_finding, report_diagnosis, report_state from Study where study_key = ?"),
        {key});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("胆囊大小正常，壁光滑。"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("胆囊未见异常"));
    EXPECT_NE(q.value(2).toInt(), 1); // closed without printing
}

// Deleted by another station while the print window is open: 打印 says so and prints, marks,
// audits and archives nothing.
TEST_F(PrintCommandTest, AStudyDeletedWhileThePrintWindowIsOpenIsNotPrinted)
{
    const qint64 key = m_window->CurrentStudyKey();
    ASSERT_GT(key, 0);
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TFormPrintReport*>(QApplication::activeModalWidget());
        if (!w)
            return;
        // Replacing the print dialog makes reaching it set asked. The image and study rows are
        // then deleted while the window is open, and the window's print button is pressed.
        w->setPrintDialog([&asked](QPrinter&) { return asked = true; });
        m_data.db().execute(QStringLiteral("delete from images where study_key = ?"), {key});
        m_data.db().execute(QStringLiteral("delete from study where study_key = ?"), {key});
        w->RzBmpButton1Click();
        w->reject();
    });
    m_window->findChild<QToolButton*>(QStringLiteral("RzBmpButton1"))->click();
    // The dialog is never reached, the prompter explains why, and no print audit row exists for
    // the study.
    EXPECT_FALSE(asked);
    EXPECT_TRUE(m_prompter.texts().join(u'|').contains(QStringLiteral("不能打印")))
        << m_prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(m_data.db()
                  .scalar(QStringLiteral("select count(*) from usws_audit where study_key = ? and "
                                         "audit_action = ?"),
                          {key, QStringLiteral("打印报告")})
                  .toInt(),
              0);
}

// A name erased before 打印 is asked about: 取消 neither saves nor opens the print window.
TEST_F(PrintCommandTest, ANamelessReportIsAskedAboutBeforeItIsSavedAndPrinted)
{
    const qint64 key = m_window->CurrentStudyKey();
    ASSERT_GT(key, 0);
    auto storedName = [&] {
        return m_data.db()
            .scalar(QStringLiteral("select patient_name from Study where study_key = ?"), {key})
            .toString();
    };
    const QString name = storedName();
    ASSERT_FALSE(name.isEmpty());
    QLineEdit* edit = m_window->studyPanel().RzEditName;
    // Select-all then Delete empties the name field the way a user would.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    ASSERT_TRUE(edit->text().isEmpty());
    bool opened = false;
    auto closeWindow = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* w = qobject_cast<TFormPrintReport*>(QApplication::activeModalWidget())) {
                opened = true;
                w->reject();
            }
        });
    };
    auto* print = m_window->findChild<QToolButton*>(QStringLiteral("RzBmpButton1"));
    m_prompter.shown.clear();
    // A false answer cancels: the question is shown, no print window opens and the stored name is
    // unchanged.
    m_prompter.answers = {false};
    closeWindow();
    print->click();
    ASSERT_FALSE(m_prompter.shown.empty());
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("姓名为空")))
        << m_prompter.shown[0].text.toStdString();
    EXPECT_FALSE(opened);
    EXPECT_EQ(storedName(), name);

    // A true answer saves the empty name and then opens the print window.
    m_prompter.answers = {true};
    closeWindow();
    print->click();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(storedName().isEmpty());
}

TEST_F(PrintCommandTest, TheReportPageInPrintModePreviewsTheStudy)
{
    // Entering the report page with a current study puts it in print mode with a preview of at
    // least one page.
    ASSERT_GT(m_window->CurrentStudyKey(), 0);
    m_window->ShowRecordPage();
    m_window->pgctrlMain->setCurrentIndex(5);
    ReportPrintPage& page = m_window->reportPage();
    EXPECT_TRUE(page.isPrintMode());
    EXPECT_EQ(page.ComboBoxTemplate->count(), 1); // doc/ holds one template
    EXPECT_GT(page.report().pageCount(), 0);
    EXPECT_TRUE(m_window->btnPrintReport->isEnabled());
    // The screenshot is taken only when the variable names a directory.
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        QTest::qWait(100);
        EXPECT_TRUE(m_window->grab().save(dir + QStringLiteral("/main-report-page.png")));
    }
}

TEST_F(PrintCommandTest, StatisticsShowTheReportPageInStatisticsModeForGood)
{
    // The statistics button shows the report page in statistics mode: the image list tab is hidden
    // and delete and the main print button are disabled.
    m_window->findChild<QToolButton*>(QStringLiteral("btnTJ"))->click();
    ReportPrintPage& page = m_window->reportPage();
    EXPECT_TRUE(m_window->pgctrlMain->isVisible());
    EXPECT_EQ(m_window->pgctrlMain->currentIndex(), 5);
    EXPECT_FALSE(page.isPrintMode());
    EXPECT_TRUE(page.cmbStatist->isVisible());
    EXPECT_GT(page.cmbStatist->count(), 0);
    EXPECT_EQ(page.pgctlReport->currentWidget(), page.TabSheet14);
    EXPECT_FALSE(page.pgctlReport->isTabVisible(page.pgctlReport->indexOf(page.imageList)));
    EXPECT_FALSE(m_window->findChild<QToolButton*>(QStringLiteral("btnDelete"))->isEnabled());
    // The demo studies lie in the last days: a month back shows them.
    page.dtStartDate->setDate(page.dtEndDate->date().addDays(-30));
    page.btnPreviewTJ->click();
    EXPECT_GT(page.report().pageCount(), 0);
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        page.cmbZoom->setCurrentIndex(4);
        page.cmbZoomChange();
        QTest::qWait(100);
        EXPECT_TRUE(m_window->grab().save(dir + QStringLiteral("/main-statistics.png")));
    }
    // Choosing another template shows it over the range at once, and 打印报告 prints it.
    EXPECT_FALSE(page.btnAddImage->isVisible());
    EXPECT_FALSE(m_window->findChild<QToolButton*>(QStringLiteral("RzBmpButton1"))->isEnabled());
    EXPECT_EQ(page.btnPrintReport->text(), QStringLiteral("打印统计表"));
    // activated is emitted by hand because setCurrentIndex does not emit it, and the template is
    // applied only through that signal.
    const int second = page.cmbStatist->findText(QStringLiteral("2 检查部位统计.fr3"));
    ASSERT_GE(second, 0);
    page.cmbStatist->setCurrentIndex(second);
    emit page.cmbStatist->activated(second);
    EXPECT_TRUE(page.report().fileName().endsWith(QStringLiteral("2 检查部位统计.fr3")));
    // The print dialog is replaced so printing writes a PDF to the workspace without showing a
    // dialog.
    const QString pdf = m_ws.path() + QStringLiteral("statistics.pdf");
    bool patientWindow = false;
    // Printing a statistics sheet must not open the patient print window, and this timer would
    // record it if it did.
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<TFormPrintReport*>(QApplication::activeModalWidget())) {
            patientWindow = true;
            w->reject();
        }
    });
    page.setPrintDialog([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    page.btnPrintReport->click();
    EXPECT_FALSE(patientWindow);
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("超声检查部位统计表")));
    // The text layer holds what the page shows, never the radicals of shared glyphs.
    const QString raw = programOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(raw.contains(QStringLiteral("人民医院"))) << raw.toStdString();
    EXPECT_FALSE(std::any_of(raw.begin(), raw.end(), [](QChar c) {
        return c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF; // the radicals' blocks
    })) << raw.toStdString();

    // Entering the page again keeps statistics mode.
    m_window->HideRecordPage();
    EXPECT_TRUE(m_window->findChild<QToolButton*>(QStringLiteral("RzBmpButton1"))->isEnabled());
    m_window->findChild<QToolButton*>(QStringLiteral("btnTJ"))->click();
    EXPECT_FALSE(page.isPrintMode());
}

} // namespace
