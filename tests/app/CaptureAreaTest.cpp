/*
 * Drives the main window's capture area through gtest cases built on MainWindowFixture. Before
 * each case the configuration is set to show the test source, the window is opened with the record
 * page hidden, and a new patient is added so that a current study exists. Each case then presses
 * SDK buttons and toolbar actions by object name and waits on the event loop with QTest::qWaitFor.
 * It checks the capture activity, the thumbnail strip and the number of image rows stored for a
 * study. Screenshots are saved only when USWS_SCREENSHOTS names a folder.
 */
#include "MainWindowFixture.h"
#include "common/AppState.h"
#include "app/LoginService.h"
#include "app/ui/TFormMain.h"
#include "capture/ClipPlayer.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/ClipPlayback.h"
#include "capture/ui/OtherPatientMode.h"
#include "capture/ui/OtherPatientStrip.h"
#include "common/Configer.h"
#include "data/DataModule.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The working view's capture area as the doctor uses it: a clip recorded, played in the
// video panel from its tile, and stills of the next patient buffered beside the picture.
class CaptureAreaTest : public MainWindowFixture
{
protected:
    CaptureAreaTest() : MainWindowFixture(QStringLiteral("capture-area-test")) {}

    void SetUp() override
    {
        // This is set before openWindow so that the window starts on the test source that capture
        // needs.
        Configer(m_ws.ws().configPath()).setShowTestSource(true);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        m_window->HideRecordPage();
        m_window->ActionAddNewPatient->trigger();
        // A positive key proves that the new patient became the current study; recording and
        // stills both need one.
        ASSERT_GT(m_window->CurrentStudyKey(), 0);
    }
    QPushButton* sdk(const char* name)
    {
        // The button is looked up by object name among the children of GbSDK.
        return m_window->GbSDK->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name)
    {
        return m_window->findChild<QAction*>(QString::fromLatin1(name));
    }
    void shoot(const char* name)
    {
        const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
        // When the variable is unset, no grab is taken and the case runs the same way.
        if (dir.isEmpty())
            return;
        // Pending paint events are handled first so that the grab shows the state just reached.
        QApplication::processEvents();
        m_window->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name));
    }
    int rowsOf(qint64 study)
    {
        // Counts stored rows straight from the database, apart from what the strip shows.
        return m_data.db()
            .scalar(QStringLiteral("select count(*) from images where study_key = ?"), {study})
            .toInt();
    }
};

TEST_F(CaptureAreaTest, ARecordedClipPlaysFromItsTileInTheVideoPanel)
{
    CaptureController& capture = m_window->capture();
    ThumbnailStrip& strip = m_window->strip();
    // A clip length of 2 means the recording ends by itself; the wait below allows up to 15 s for
    // activity to return to 0.
    m_window->SpinEditLength->setValue(2);
    sdk("btnStart")->click();
    // Activity 1 means recording. On failure the prompter's texts are printed to show why capture
    // refused.
    ASSERT_EQ(capture.CaptureActivity(), 1) << m_prompter.texts().join(u'|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->LabelTime->text().isEmpty(); }, 5000));
    // The first text the timer label shows is one second in.
    EXPECT_EQ(m_window->LabelTime->text(), QStringLiteral("0:00:01"));
    shoot("main-recording.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.CaptureActivity() == 0; }, 15000));
    ASSERT_EQ(strip.tileCount(), 1);
    EXPECT_EQ(rowsOf(m_window->CurrentStudyKey()), 1);

    // Clicking the tile's picture selects the clip, and that selection is what enables ActionPlay.
    QTest::mouseClick(strip.tile(0)->picture(), Qt::LeftButton);
    ASSERT_TRUE(action("ActionPlay")->isEnabled());
    action("ActionPlay")->trigger();
    // Activity 2 means playback, and still capture (btnImage) is disabled while it runs.
    ASSERT_EQ(capture.CaptureActivity(), 2) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_FALSE(sdk("btnImage")->isEnabled());
    // The track bar reaching 400 shows that playback moves forward before it is paused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->DSTrackBar->value() >= 400; }, 10000));
    action("ActionPause")->trigger();
    EXPECT_FALSE(m_window->LabelPlayTime->text().isEmpty());
    shoot("main-playback.png");
    // Stop returns activity to 0, enables btnImage again and clears the play time label.
    action("ActionStop")->trigger();
    EXPECT_EQ(capture.CaptureActivity(), 0);
    EXPECT_TRUE(sdk("btnImage")->isEnabled());
    EXPECT_TRUE(m_window->LabelPlayTime->text().isEmpty());
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
}

TEST_F(CaptureAreaTest, StillsOfTheNextPatientBecomeANewStudy)
{
    const qint64 current = m_window->CurrentStudyKey();
    // The first click on shpbtnDThread enters other-patient mode, which disables recording.
    auto* mode = m_window->GbTop->findChild<QToolButton*>(QStringLiteral("shpbtnDThread"));
    mode->click();
    EXPECT_FALSE(sdk("btnStart")->isEnabled());
    for (int i = 0; i < 2; ++i) {
        // Each still goes into the strip's buffer, not into the current study, so the current
        // study's row count stays 0.
        sdk("btnImage")->click();
        QTest::qWait(60);
    }
    ASSERT_EQ(m_window->otherPatient().strip()->BufferedViews().size(), 2);
    EXPECT_EQ(rowsOf(current), 0);
    shoot("main-buffered-views.png");

    // The second click leaves the mode. The buffered stills become a new current study with two
    // rows and two tiles, and recording is allowed again.
    mode->click();
    const qint64 next = m_window->CurrentStudyKey();
    EXPECT_NE(next, current);
    EXPECT_EQ(rowsOf(next), 2);
    EXPECT_EQ(m_window->strip().tileCount(), 2);
    EXPECT_TRUE(sdk("btnStart")->isEnabled());
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
}

} // namespace
