/*
 * Drives the main window's image-window command end to end on a demo workspace: a user is set in
 * AppState, the study list is filled and a generated picture is imported into the current study's
 * thumbnail strip. The first case opens that picture from the top-bar button and by
 * Ctrl+double-click. It checks that the view shows the study's own copy, and that a saved
 * rectangle mark reaches the printed image while the stored file's bytes stay unchanged. The
 * second case checks that tile clicks inside the image window leave the selection alone, and that
 * unsaved marks are asked about before printing.
 */
#include "common/AppState.h"
#include "app/LoginService.h"
#include "app/ui/RecordPage.h"
#include "app/ui/TFormMain.h"
#include "data/DataModule.h"
#include "report/ReportImages.h"
#include "review/ui/ImageWindowPage.h"
#include "review/ui/TEMview.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// 影像视窗 from the top bar: the clicked thumbnail in the view; Esc goes back.
TEST(ImageWindowCommand, TheTopBarButtonOpensTheCurrentPictureAndEscReturns)
{
    TempWorkspace ws;
    TDataModu data{ws.path(), nullptr, QStringLiteral("image-window-test")};
    QString error;
    ASSERT_TRUE(data.DataModuleCreate(&error)) << error.toStdString();
    LoginService accounts{data.db(), data.passwords()};
    AppState state;
    state.CurrentUserName = QStringLiteral("张明");
    state.CurrentUserKey = QStringLiteral("1");
    RecordingPrompter prompter;
    TFormMain window(TFormMain::Services{data, state, accounts, prompter, ws.path()});
    window.FormCreate();
    window.setWorkArea(QRect(0, 0, 1366, 768));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Loading the study list and leaving the record page must leave a current study, because the
    // import below attaches the picture to it and every later check reads that study's images.
    window.recordPage().runCommand(StudyListQueries::Command::Hundred);
    window.HideRecordPage();
    ASSERT_GT(window.CurrentStudyKey(), 0);

    // The source picture lives in a temporary directory, so the test can tell it apart from the
    // copy the study keeps.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("scan.jpg"));
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::darkGray);
    ASSERT_TRUE(img.save(picture));
    // Replacing the file chooser makes the import take this path without opening a dialog.
    window.strip().setFileChooser([&] { return picture; });
    window.strip().tlbtnImportClick();
    ASSERT_GE(window.strip().tileCount(), 1);
    // The newly imported picture is taken to be the last tile in the strip.
    const int last = window.strip().tileCount() - 1;
    QTest::mouseClick(window.strip().tile(last)->picture(), Qt::LeftButton);
    ASSERT_EQ(window.strip().CurrentImageIndex(), last);

    // The button is found by object name, so renaming it in the window breaks this lookup before
    // any behaviour is checked.
    auto* button = window.findChild<QToolButton*>(QStringLiteral("btnImageWindow"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("影像视窗"));
    button->click();
    EXPECT_TRUE(window.pgctrlMain->isVisible());
    EXPECT_EQ(window.pgctrlMain->currentIndex(), 3);
    // The imported tile is the study's copy of the file.
    EXPECT_EQ(window.imageWindow().EMview1->FileName(), window.strip().ImageItems().at(last).Path);
    // A different path proves the view opened the workspace copy, not the temporary source file.
    EXPECT_NE(window.imageWindow().EMview1->FileName(), picture);
    EXPECT_TRUE(window.btnCloseSearch->isVisible());
    // Its 诊断数据 tab holds the diagnosis kinds and keywords, as the one on 报告编辑 does.
    auto* dataTab = window.imageWindow().pgctlImageCtrl->widget(1);
    auto* kinds = dataTab->findChild<QComboBox*>(QStringLiteral("cmbKindLst"));
    ASSERT_TRUE(kinds);
    EXPECT_GT(kinds->count(), 0);
    // Screenshots are taken only when the variable is set; the data tab is shown for the second
    // shot and tab 0 is restored, so the steps below see the page as it opened.
    const QString shots = qEnvironmentVariable("USWS_SHOT_DIR");
    if (!shots.isEmpty()) {
        window.grab().save(shots + QStringLiteral("/imgwin-main.png"));
        window.imageWindow().pgctlImageCtrl->setCurrentIndex(1);
        window.grab().save(shots + QStringLiteral("/imgwin-data.png"));
        window.imageWindow().pgctlImageCtrl->setCurrentIndex(0);
    }

    // Triggering this action is the Esc path named in the case; afterwards the main page control
    // must be hidden again.
    window.findChild<QAction*>(QStringLiteral("ActionStopCapture"))->trigger();
    EXPECT_FALSE(window.pgctrlMain->isVisible());

    // Ctrl + double click on a thumbnail opens it as well.
    QTest::mouseDClick(window.strip().tile(last)->picture(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(window.pgctrlMain->isVisible());
    EXPECT_EQ(window.pgctrlMain->currentIndex(), 3);
    window.findChild<QAction*>(QStringLiteral("ActionStopCapture"))->trigger();

    // Marked and saved, the stored picture prints with its mark; its file stays as it was.
    window.strip().ClearThumbnails();
    window.strip().LoadThumbnails(window.CurrentStudyKey());
    const int stored = window.strip().tileCount() - 1;
    QTest::mouseClick(window.strip().tile(stored)->picture(), Qt::LeftButton);
    button->click();
    ImageWindowPage& page = window.imageWindow();
    const QString storedPath = page.EMview1->FileName();
    ASSERT_NE(storedPath, picture);
    // The stored file's bytes are read before any marking so they can be compared once the mark is
    // saved.
    QFile original(storedPath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    // This tool button picks the drawing tool whose rectangle is sampled in the printed image
    // below.
    page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton7"))->click();
    // Events go straight to the view with matching local and global positions; the button is
    // always LeftButton, while the held buttons drop to none on release, as a real release
    // reports.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), page.EMview1->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(page.EMview1, &e);
    };
    // Press, drag and release draw from (40,40) to (200,160) in view coordinates.
    send(QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(200, 160), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(200, 160), Qt::NoButton);
    // This button saves the marks, and the prompter records the success message checked next.
    page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton16"))->click();
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("标注保存成功！"));

    // The images the report would print are loaded for the study; the last one must be a separate
    // file from the stored picture, which carries the mark.
    const QList<ReportImage> images =
        ReportImages::load(data.db(), window.CurrentStudyKey(), window.imageResolver());
    ASSERT_FALSE(images.isEmpty());
    const QImage printed(images.last().Path);
    ASSERT_FALSE(printed.isNull());
    EXPECT_NE(images.last().Path, storedPath);
    // The rectangle's left edge, in picture pixels.
    const int x = qRound(40 * 100 / page.EMview1->zoom()),
              y = qRound(100 * 100 / page.EMview1->zoom());
    // The picture was filled dark gray, whose red channel is well under 200, so high red with low
    // blue can only come from the drawn mark.
    EXPECT_GT(qRed(printed.pixel(x, y)), 200);
    EXPECT_LT(qBlue(printed.pixel(x, y)), 100);
    // The file was already read to its end, so it is rewound; equal bytes show that saving the
    // mark did not touch the stored picture.
    original.seek(0);
    EXPECT_EQ(original.readAll(), before);
}

// In 影像视窗 a click on a tile shows the picture and leaves the choice as it is; marks drawn
// and not saved are asked about before 打印 (是 saves them, 取消 prints nothing).
TEST(ImageWindowCommand, ShowingAPictureKeepsItsChoiceAndUnsavedMarksAreAskedFor)
{
    TempWorkspace ws;
    TDataModu data{ws.path(), nullptr, QStringLiteral("image-window-choice")};
    QString error;
    ASSERT_TRUE(data.DataModuleCreate(&error)) << error.toStdString();
    LoginService accounts{data.db(), data.passwords()};
    AppState state;
    state.CurrentUserName = QStringLiteral("张明");
    state.CurrentUserKey = QStringLiteral("1");
    RecordingPrompter prompter;
    TFormMain window(TFormMain::Services{data, state, accounts, prompter, ws.path()});
    window.FormCreate();
    window.setWorkArea(QRect(0, 0, 1366, 768));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.recordPage().runCommand(StudyListQueries::Command::Hundred);
    window.HideRecordPage();
    ASSERT_GT(window.CurrentStudyKey(), 0);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("scan.jpg"));
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::darkGray);
    ASSERT_TRUE(img.save(picture));
    window.strip().setFileChooser([&] { return picture; });
    window.strip().tlbtnImportClick();
    // Two imports give the strip at least two tiles: one to keep chosen and one to click past.
    window.strip().tlbtnImportClick();
    ASSERT_GE(window.strip().tileCount(), 2);
    const int last = window.strip().tileCount() - 1;
    ThumbnailTile* chosen = window.strip().tile(last);
    ThumbnailTile* other = window.strip().tile(last - 1);
    // Clicked only if the import did not already select it, so the case starts with the tile
    // chosen either way.
    if (!chosen->isSelected())
        QTest::mouseClick(chosen->picture(), Qt::LeftButton); // chosen on the main page
    ASSERT_TRUE(chosen->isSelected());
    // The other tile's state is recorded here so the clicks inside the image window can be shown
    // to leave it unchanged.
    const bool otherWas = other->isSelected();

    window.findChild<QToolButton*>(QStringLiteral("btnImageWindow"))->click();
    ASSERT_EQ(window.pgctrlMain->currentIndex(), 3);
    ImageWindowPage& page = window.imageWindow();
    QTest::mouseClick(other->picture(), Qt::LeftButton);
    // Waiting past the double-click interval keeps the two clicks from being read as one double
    // click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(chosen->picture(), Qt::LeftButton);
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_EQ(other->isSelected(), otherWas);
    EXPECT_EQ(page.EMview1->FileName(), window.strip().ImageItems().at(last).Path);

    // A rectangle drawn and not saved.
    EXPECT_FALSE(page.hasUnsavedMarks());
    page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton7"))->click();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), page.EMview1->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(page.EMview1, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(200, 160), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(200, 160), Qt::NoButton);
    EXPECT_TRUE(page.hasUnsavedMarks());

    // The timer is set up before the click because the click blocks inside the print window's
    // modal loop; the zero-delay timer then runs in that loop, notes that a modal window opened
    // and closes it.
    bool printWindow = false;
    auto closePrintWindow = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* w = QApplication::activeModalWidget()) {
                printWindow = true;
                w->close();
            }
        });
    };
    auto* print = window.findChild<QToolButton*>(QStringLiteral("RzBmpButton1"));
    prompter.shown.clear();
    // With Cancel, the unsaved-marks question must appear, no print window opens and the marks
    // stay unsaved.
    prompter.choices = {Prompter::Answer::Cancel};
    closePrintWindow();
    print->click();
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("标注还没有保存")))
        << prompter.shown[0].text.toStdString();
    EXPECT_FALSE(printWindow);
    EXPECT_TRUE(page.hasUnsavedMarks());

    prompter.shown.clear();
    // With Yes, the marks are saved first and the print window then opens, with the tile still
    // chosen.
    prompter.choices = {Prompter::Answer::Yes};
    closePrintWindow();
    print->click();
    EXPECT_TRUE(prompter.texts().contains(QStringLiteral("标注保存成功！")));
    EXPECT_FALSE(page.hasUnsavedMarks());
    EXPECT_TRUE(printWindow);
    EXPECT_TRUE(chosen->isSelected());
}

} // namespace
