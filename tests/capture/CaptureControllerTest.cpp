/*
 * Exercises the capture window's controller, its video widget and its setup dialog against a live
 * test-pattern source, with a fresh temporary workspace, database and settings file for each case.
 * Each fixture case builds a CaptureController through make() and calls FormCreate() before it
 * touches the graph or the buttons. It then drives the four wired buttons or a TFormSetup opened
 * on that controller. Settings are checked both through the fixture's Configer and by rereading
 * the file, so a value kept only in memory would fail. The colour-filter case instead borrows the
 * one pipeline shared by the whole test program and must leave it unfrozen.
 */
#include "capture/ui/CaptureController.h"
#include "CaptureTestSupport.h"
#include "capture/CaptureGraph.h"
#include "capture/EncoderCatalogue.h"
#include "capture/ui/CaptureFormatDialog.h"
#include "capture/ui/TFormSetup.h"
#include "capture/ui/VideoWidget.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Difference of two colours, channel by channel.
int distance(QRgb a, QRgb b)
{
    // Returns the largest of the three channel gaps, not their sum: (10,20,30) against (12,25,29)
    // gives max(2,5,1) = 5, so a tolerance of 2 bounds every channel on its own.
    return qMax(qAbs(qRed(a) - qRed(b)),
                qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

TEST(VideoWidgetTest, ColourFilterTintsTheLivePicture)
{
    // The graph is the program-wide TestSource pipeline, so any state changed here is seen by the
    // cases that follow.
    CaptureGraph& graph = TestSource::graph();
    ASSERT_FALSE(TestSource::frame().isNull());
    graph.setFrozen(true); // hold one picture while comparing
    // qWait keeps the event loop running for 200 ms before the held frame is read.
    QTest::qWait(200);
    const QImage frame = graph.currentFrame();

    VideoWidget w;
    w.setBackend(&graph);
    // Sizing the widget to the frame keeps widget pixels and frame pixels one to one, so the same
    // point can be compared in both.
    w.resize(frame.size());
    const QPoint at(100, 300);
    const QRgb plain = w.grab().toImage().pixel(at);
    // Untinted, the widget must show the frame's own colour within 2 per channel.
    EXPECT_LE(distance(plain, frame.pixel(at)), 2);

    w.setColourFilter(true, 255); // 0x00BBGGRR: red
    const QRgb tinted = w.grab().toImage().pixel(at);
    // The tint is expected to average each pixel with pure red: a plain pixel (100,60,40) should
    // become ((100+255)/2, 60/2, 40/2) = (177,30,20).
    const QRgb expected = qRgb((qRed(plain) + 255) / 2, qGreen(plain) / 2, qBlue(plain) / 2);
    EXPECT_LE(distance(tinted, expected), 2) << std::hex << tinted << " vs " << expected;
    // Unfreezing gives the shared pipeline back, running, to the cases that come after this one.
    graph.setFrozen(false);
}

// Gives each case a fresh temporary workspace with its database and settings, a prompter that
// records messages instead of showing them, a host widget and four plain buttons for the
// controller.
class CaptureControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The database must open before studies can be ensured; on failure its error text is
        // printed.
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path(), &error)) << error.toStdString();
        // Every study key a case may use exists up front, including 7, the key of m_study.
        for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
            ensureStudy(m_db, k);
        m_host.resize(360, 288);
    }
    std::unique_ptr<CaptureController> make()
    {
        // The study comes through a lambda, so the controller reads m_study whenever it asks
        // rather than a copy taken here.
        auto c = std::make_unique<CaptureController>(
            CaptureController::Services{m_db, m_config, m_ws.ws(), m_prompter,
                                        QStringLiteral("ws1")},
            &m_host, [this] { return m_study; });
        // The cases expect the controller to manage these buttons' enabled state once FormCreate()
        // has run.
        c->setButtons(&btnImage, &btnStart, &btnStop, &btnOpenVideo);
        return c;
    }

    // Declared before m_config, whose initialiser reads this workspace's config path; members are
    // built in declaration order, so moving it below m_config would hand it an unbuilt workspace.
    TempWorkspace m_ws{false};
    Database m_db{QStringLiteral("capture-controller")};
    Configer m_config{m_ws.ws().configPath()};
    RecordingPrompter m_prompter;
    QWidget m_host;
    QPushButton btnImage, btnStart, btnStop, btnOpenVideo;
    // Key 7 is one of the keys SetUp ensures exists.
    CaptureStudy m_study{7, QStringLiteral("20260101001"), QStringLiteral("1")};
};

TEST_F(CaptureControllerTest, TestSourceShowsLiveVideoAndTheStillButtonCaptures)
{
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    // FormCreate must prompt nothing; any prompt texts are joined with | in the failure message.
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
    ASSERT_TRUE(c->isGraphMode());
    EXPECT_EQ(c->graph()->VideoDeviceNames().last(), QStringLiteral("测试信号源"));
    EXPECT_EQ(c->graph()->AudioDeviceNames().last(), QStringLiteral("测试音频源"));
    // With the test source listed last, the device chosen at start is whichever name comes first.
    EXPECT_EQ(c->graph()->CurrentVideoDevice(), c->graph()->VideoDeviceNames().first());
    EXPECT_TRUE(btnImage.isEnabled());
    ASSERT_NE(m_host.findChild<VideoWidget*>(QStringLiteral("VideoWindow")), nullptr);
    // Waits up to 10 s for a live frame so the still button has a picture to save.
    ASSERT_FALSE(c->graph()->waitForNextFrame(10000).isNull());

    QSignalSpy captured(c.get(), &CaptureController::imageCaptured);
    btnImage.click();
    // One click gives exactly one imageCaptured signal, whose first argument is the saved file's
    // path.
    ASSERT_EQ(captured.size(), 1);
    const QString path = captured.at(0).at(0).toString();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("I1")));
    EXPECT_EQ(QImageReader(path).size(), QSize(720, 576));

    // Freeze holds the picture and the capture buttons; pressing again lets it run.
    btnOpenVideo.click();
    EXPECT_TRUE(c->isFrozen());
    EXPECT_FALSE(btnImage.isEnabled());
    btnOpenVideo.click();
    EXPECT_FALSE(c->isFrozen());
    EXPECT_TRUE(btnImage.isEnabled());
}

TEST_F(CaptureControllerTest, NoDeviceAndNoTestSourceDisablesCapture)
{
    // Hiding the test source leaves only real devices; on a machine that has one, the case is
    // skipped rather than failed.
    m_config.setShowTestSource(false);
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    if (!c->graph()->VideoDeviceNames().isEmpty())
        GTEST_SKIP() << "this machine has a video device";
    // Without any device, FormCreate reports exactly this one message and leaves both capture
    // buttons disabled.
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("没有找到视频捕获设备,无法采集图像！")});
    EXPECT_FALSE(btnImage.isEnabled());
    EXPECT_FALSE(btnStart.isEnabled());
    // Calling the snapshot action directly, past the disabled button, must still store no image
    // row.
    c->ActionSnapshotExecute();
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from images")).toInt(), 0);
}

TEST_F(CaptureControllerTest, SetupDialogWritesOnlyOnOk)
{
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    // The settings file's bytes before the dialog are the reference for proving that Button2
    // writes nothing.
    const QString before = QString::fromUtf8([&] {
        QFile f(m_config.path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    {
        // The dialog lives in its own scope, so it is destroyed before the file is reread.
        TFormSetup dialog(*c);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("采集卡设置"));
        auto* pages = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(pages->count(), 6);
        EXPECT_FALSE(
            dialog.findChild<QComboBox*>(QStringLiteral("cmbVideoSize"))->isVisibleTo(&dialog));
        // The crop spin boxes start at 384 x 288; these are the values the later OK press stores
        // as the crop size.
        EXPECT_EQ(dialog.findChild<QSpinBox*>(QStringLiteral("SpinEditWidth"))->value(), 384);
        EXPECT_EQ(dialog.findChild<QSpinBox*>(QStringLiteral("SpinEditHeight"))->value(), 288);
        auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("TrackBarBrightness"));
        EXPECT_TRUE(brightness->isEnabled()); // the test source has picture controls
        // A brightness change made before Button2 must not reach the file.
        brightness->setValue(brightness->value() + 50);
        dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    }
    QFile f(m_config.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // After Button2 and the dialog's destruction, the file is unchanged byte for byte.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), before);

    TFormSetup dialog(*c);
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxEnableCrop"))->setChecked(true);
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxEnable"))->setChecked(true);
    auto* colour = dialog.findChild<QComboBox*>(QStringLiteral("ColorBoxColor"));
    EXPECT_TRUE(colour->isEnabled());
    // Selects the colour entry whose stored data is 0x0000FF, which the settings then report as
    // 255.
    colour->setCurrentIndex(colour->findData(0x0000FF));
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // Button1 writes at once: crop, filter, the current device and the stream format are all in
    // the Configer afterwards, and the live widget's colour filter is on.
    EXPECT_TRUE(m_config.enableCrop());
    EXPECT_EQ(m_config.cropWidth(), 384);
    EXPECT_EQ(m_config.cropHeight(), 288);
    EXPECT_TRUE(m_config.specialEnable());
    EXPECT_EQ(m_config.specialColor(), 255);
    EXPECT_EQ(m_config.videoDevice(), QStringLiteral("测试信号源"));
    EXPECT_EQ(m_config.captureVideoSize(), QStringLiteral("720 x 576"));
    EXPECT_EQ(m_config.captureColor(), QStringLiteral("YUY2"));
    EXPECT_TRUE(c->videoWidget()->colourFilterEnabled());
}

// Compatibility mode: frame sizes instead of the format pages, no compressors, no standard
// to switch, the picture controls in the ranges its settings keep; 默认 gives brightness 1.
TEST_F(CaptureControllerTest, SetupDialogOfTheCompatibilityMode)
{
    // Both values are set before make(), so FormCreate and the dialog start from them.
    m_config.setUseVfwMode(true);
    m_config.setProcAmp(QStringLiteral("Hue"), -170);
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    ASSERT_FALSE(c->isGraphMode());
    TFormSetup dialog(*c);
    // Widgets of pages not shown are not visible: hidden is what the mode decides.
    EXPECT_FALSE(dialog.findChild<QComboBox*>(QStringLiteral("cmbVideoSize"))->isHidden());
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("btnCaptureSetup"))->isHidden());
    // Tab 5 holds the compressor list, and it is hidden in this mode.
    EXPECT_FALSE(dialog.findChild<QTabWidget*>()->isTabVisible(5));
    auto* standard = dialog.findChild<QComboBox*>(QStringLiteral("ComboBoxStandard"));
    EXPECT_FALSE(standard->isEnabled());
    EXPECT_EQ(standard->count(), 2);
    EXPECT_FALSE(dialog.findChild<QComboBox*>(QStringLiteral("ComboBoxVideoSource"))->isEnabled());

    // Each row names a slider, its expected range, its value as loaded and its value after
    // Button3; Hue shows the -170 stored above.
    const struct
    {
        const char* bar;
        int minimum, maximum, value, byDefault;
    } bars[] = {{"TrackBarBrightness", -128, 128, 0, 1},
                {"TrackBarContrast", -128, 128, 0, 0},
                {"TrackBarHue", -180, 180, -170, 0},
                {"TrackBarSaturation", -64, 64, 0, 0}};
    for (const auto& b : bars) {
        const auto* bar = dialog.findChild<QSlider*>(QString::fromLatin1(b.bar));
        EXPECT_TRUE(bar->isEnabled()) << b.bar;
        EXPECT_EQ(bar->minimum(), b.minimum) << b.bar;
        EXPECT_EQ(bar->maximum(), b.maximum) << b.bar;
        EXPECT_EQ(bar->value(), b.value) << b.bar;
    }
    // Button3 resets every slider to its default: brightness to 1, the others to 0.
    dialog.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    for (const auto& b : bars)
        EXPECT_EQ(dialog.findChild<QSlider*>(QString::fromLatin1(b.bar))->value(), b.byDefault)
            << b.bar;
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // After Button1, the settings hold the reset values, not the loaded ones.
    EXPECT_EQ(m_config.procAmp(QStringLiteral("Brightness"), 0), 1);
    EXPECT_EQ(m_config.procAmp(QStringLiteral("Hue"), 0), 0);
    // The saved device index must match the backend's current one.
    EXPECT_EQ(m_config.videoDeviceIndex(), c->backend()->VideoDeviceIndex());
}

} // namespace

namespace {

// 捕获设置 changes what the card delivers; 确定 keeps it in Configer.ini beside what the
// file held already. The encoders are listed by the names a user knows.
TEST_F(CaptureControllerTest, TheCapturePageChangesThePictureAndIsKept)
{
    {
        // A section the settings code does not know is appended first; the last check proves that
        // saving keeps it.
        QFile f(m_config.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\r\n[Vendor]\r\nKeepMe=1\r\n");
    }
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    ASSERT_TRUE(c->isGraphMode());
    TFormSetup dialog(*c);
    auto* compressors = dialog.findChild<QListWidget*>(QStringLiteral("lstCmpressLst"));
    ASSERT_GT(compressors->count(), 0);
    // Every compressor's visible text must be the catalogue label of its stored name, with no
    // encoder or libav wording.
    for (int i = 0; i < compressors->count(); ++i) {
        const QString stored = compressors->item(i)->data(Qt::UserRole).toString();
        EXPECT_EQ(compressors->item(i)->text(), EncoderCatalogue::compressorLabel(stored));
        for (const char* word : {"encoder", "libav"})
            EXPECT_FALSE(
                compressors->item(i)->text().contains(QLatin1String(word), Qt::CaseInsensitive))
                << compressors->item(i)->text().toStdString();
    }
    EXPECT_EQ(EncoderCatalogue::compressorLabel(EncoderCatalogue::MotionJpeg),
              QStringLiteral("Motion JPEG"));
    // Screenshots are taken only when USWS_SCREENSHOTS names a folder.
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        dialog.findChild<QTabWidget*>()->setCurrentIndex(5);
        compressors->setCurrentRow(0);
        dialog.show();
        QApplication::processEvents();
        dialog.grab().save(dir + QStringLiteral("/capture-setup-compress.png"));
    }

    bool seen = false;
    QString shownTitle;
    // Clicking btnCaptureSetup opens a modal page and blocks in its event loop, so the edits are
    // scheduled beforehand and run inside that loop; if the active modal widget is not a
    // CaptureFormatDialog, seen stays false and the case fails.
    QTimer::singleShot(50, [&] {
        auto* page = qobject_cast<CaptureFormatDialog*>(QApplication::activeModalWidget());
        if (!page)
            return;
        seen = true;
        shownTitle = page->windowTitle();
        page->cmbSize->setEditText(QStringLiteral("640 x 480"));
        page->cmbColour->setCurrentText(QStringLiteral("I420"));
        page->cmbStandard->setCurrentIndex(1); // NTSC
        if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty())
            page->grab().save(dir + QStringLiteral("/capture-format-page.png"));
        // Accepting is expected to apply the chosen size, colour format and standard to the graph,
        // as the checks below read back.
        page->accept();
    });
    dialog.findChild<QPushButton*>(QStringLiteral("btnCaptureSetup"))->click();
    ASSERT_TRUE(seen);
    EXPECT_EQ(shownTitle, QStringLiteral("捕获设置"));
    const auto [colour, size] = c->graph()->GetStreamFormat(true);
    EXPECT_EQ(size, QStringLiteral("640 x 480"));
    EXPECT_EQ(colour, QStringLiteral("I420"));
    EXPECT_EQ(c->graph()->CurrentStandard(), QStringLiteral("NTSC"));
    // Frames at the new size may lag behind the format change, so the case waits up to 10 s for
    // them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c->graph()->currentFrame().size() == QSize(640, 480); }, 10000));

    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // A second Configer rereads the file, so these checks see what reached disk, not the fixture's
    // in-memory state.
    const Configer reread(m_config.path());
    EXPECT_EQ(reread.captureVideoSize(), QStringLiteral("640 x 480"));
    EXPECT_EQ(reread.captureColor(), QStringLiteral("I420"));
    EXPECT_EQ(reread.standard(), QStringLiteral("NTSC"));
    EXPECT_EQ(reread.file().readInteger(QStringLiteral("Vendor"), QStringLiteral("KeepMe"), 0), 1);
}

} // namespace

namespace {

// A settings file that refuses writes: 确定 says so and the dialog stays, never a silent loss.
TEST_F(CaptureControllerTest, ARefusedSettingsFileIsToldOnOk)
{
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    {
        QFile f(m_config.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appends 5 MiB of ; after FormCreate, and the case then expects the save on OK to fail.
        f.write(QByteArray(5 * 1024 * 1024, ';')); // larger than any settings file
    }
    TFormSetup dialog(*c);
    dialog.show();
    dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxEnableCrop"))->setChecked(true);
    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // The failed save yields exactly one prompt, whose text begins with the unsaved-settings
    // message, and the dialog stays open.
    ASSERT_EQ(m_prompter.shown.size(), 1u) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_TRUE(m_prompter.shown[0].text.startsWith(QStringLiteral("采集卡设置没有全部保存")))
        << m_prompter.shown[0].text.toStdString();
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
