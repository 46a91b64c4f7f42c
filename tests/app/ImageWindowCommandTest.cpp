#include "app/AppState.h"
#include "app/LoginService.h"
#include "app/ui/RecordPage.h"
#include "app/ui/TFormMain.h"
#include "data/DataModule.h"
#include "review/ui/ImageWindowPage.h"
#include "review/ui/TEMview.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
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
    LoginService accounts{data.db()};
    AppState state;
    state.CurrentUserName = QStringLiteral("张明");
    state.CurrentUserKey = QStringLiteral("1");
    RecordingPrompter prompter;
    TFormMain window(TFormMain::Services{data, state, accounts, prompter, ws.path()});
    window.FormCreate();
    window.resize(1366, 768);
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
    ASSERT_GE(window.strip().tileCount(), 1);
    const int last = window.strip().tileCount() - 1;
    QTest::mouseClick(window.strip().tile(last)->picture(), Qt::LeftButton);
    ASSERT_EQ(window.strip().CurrentImageIndex(), last);

    auto* button = window.findChild<QToolButton*>(QStringLiteral("btnImageWindow"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("影像视窗"));
    button->click();
    EXPECT_TRUE(window.pgctrlMain->isVisible());
    EXPECT_EQ(window.pgctrlMain->currentIndex(), 3);
    EXPECT_EQ(window.imageWindow().EMview1->FileName(), picture);
    EXPECT_TRUE(window.btnCloseSearch->isVisible());
    const QString shots = qEnvironmentVariable("USWS_SHOT_DIR");
    if (!shots.isEmpty())
        window.grab().save(shots + QStringLiteral("/imgwin-main.png"));

    window.findChild<QAction*>(QStringLiteral("ActionStopCapture"))->trigger();
    EXPECT_FALSE(window.pgctrlMain->isVisible());
}

} // namespace
