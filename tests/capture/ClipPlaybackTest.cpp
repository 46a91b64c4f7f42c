/*
 * Records clips through a CaptureController and plays them back through ClipPlayback, in a window
 * laid out with the host widget above a bar of the track slider, play-time label, progress bar and
 * time label. Each captured path is added to m_items and counts as a still when it ends in .jpg.
 * The strip lambdas let ClipPlayback read that list and read or set m_index. The tests move
 * between recording, playback and the live picture, reading CaptureActivity (0 live, 1 recording,
 * 2 playing) and whether the video widget's backend is the capture graph. readBack() demuxes a
 * clip with its own GStreamer pipeline and counts the frames.
 */
#include "capture/ui/ClipPlayback.h"
#include "CaptureTestSupport.h"
#include "capture/ClipCapture.h"
#include "capture/ClipPlayer.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/PlaybackBar.h"
#include "capture/ui/VideoWidget.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gst/gst.h>

#include <gtest/gtest.h>

namespace {

struct ReadBack
{
    // frames becomes -1 when the pipeline ends in an error or times out before end of stream.
    int frames = 0;
    double seconds = 0;
};

// Every video frame of an AVI, demuxed and counted, and the duration the demuxer reports.
ReadBack readBack(const QString& path)
{
    ReadBack r;
    // The path is quoted inside the launch line. Only the demuxer's first video pad is linked, and
    // sync=false lets the sink take buffers as fast as they arrive, not at playback speed.
    const QByteArray launch = "filesrc location=\"" + QFile::encodeName(path) +
                              "\" ! avidemux name=d d.video_0 ! fakesink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(launch.constData(), nullptr);
    if (!pipeline)
        return r;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // A buffer probe on the sink pad counts each video buffer into r.frames. The pad reference can
    // be dropped at once because the probe stays on the pad.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer n) {
            ++*static_cast<int*>(n);
            return GST_PAD_PROBE_OK;
        },
        &r.frames, nullptr);
    gst_object_unref(pad);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks for up to 30 s until end of stream or an error.
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
        gint64 d = 0;
        // The duration is queried only after end of stream; if the query fails, seconds stays 0.
        if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d))
            r.seconds = double(d) / GST_SECOND;
    } else {
        r.frames = -1;
    }
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // The pipeline is set to NULL before its references are released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return r;
}

// The video panel with its player bar, as the working view lays them out.
class ClipPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path(), &error)) << error.toStdString();
        for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
            ensureStudy(m_db, k);
        m_config.setShowTestSource(true);
        // The layout parents the host and the bar widgets to m_window, which deletes them; the raw
        // pointer members do not own them.
        auto* layout = new QVBoxLayout(&m_window);
        m_host = new QWidget;
        layout->addWidget(m_host, 1);
        auto* bar = new QHBoxLayout;
        layout->addLayout(bar);
        DSTrackBar = new QSlider(Qt::Horizontal);
        LabelPlayTime = new QLabel;
        LabelTime = new QLabel;
        LabelTime->setStyleSheet(QStringLiteral("color: red;"));
        ProgressBar = new QProgressBar;
        bar->addWidget(DSTrackBar, 1);
        bar->addWidget(LabelPlayTime);
        bar->addWidget(ProgressBar);
        bar->addWidget(LabelTime);
        m_window.resize(480, 440);

        // The study lambda always returns the study with key 7. No open-video button is passed.
        m_capture = std::make_unique<CaptureController>(
            CaptureController::Services{m_db, m_config, m_ws.ws(), m_prompter,
                                        QStringLiteral("ws1")},
            m_host, [] {
                return CaptureStudy{7, QStringLiteral("20260101001"), QStringLiteral("1")};
            });
        m_capture->setButtons(&btnImage, &btnStart, &btnStop, nullptr);
        m_capture->setClipLength([this] { return m_length; });
        m_capture->setClipWidgets(LabelTime, ProgressBar);
        ASSERT_TRUE(m_capture->FormCreate());
        ASSERT_FALSE(m_capture->graph()->waitForNextFrame(10000).isNull());
        // Every capture adds an item: a .jpg path is a still, any other path a clip.
        onSignal(m_capture.get(), &CaptureController::imageCaptured, [this](const QString& path) {
            m_items << ClipPlayback::Item{path, path.endsWith(u".jpg")};
        });

        // The strip reads m_items and m_index as they are when called, so a test makes a tile
        // current by setting m_index.
        ClipPlayback::Strip strip;
        strip.items = [this] { return m_items; };
        strip.currentIndex = [this] { return m_index; };
        strip.setCurrentIndex = [this](int i) { m_index = i; };
        m_playback = std::make_unique<ClipPlayback>(
            *m_capture, m_prompter,
            ClipPlayback::Actions{&ActionPlay, &ActionPause, &ActionStop, &ActionPrior, &ActionNext,
                                  &ActionSnapshot, &ActionCapture, &ActionStopCapture,
                                  &ActionSetup},
            DSTrackBar, LabelPlayTime, strip);
    }
    static void onSignal(CaptureController* c, void (CaptureController::*signal)(const QString&),
                         std::function<void(const QString&)> f)
    {
        // Passing c as the context drops the connection when the controller is destroyed.
        QObject::connect(c, signal, c, f);
    }
    // Records one clip of the given length through the controller.
    QString record(int seconds)
    {
        // Returns empty when the controller refuses to record or the last item is a still or
        // missing; otherwise returns the path of the clip just finished.
        m_length = seconds;
        m_capture->ActionCaptureExecute();
        if (m_capture->CaptureActivity() != 1)
            return {};
        shoot(&m_window, "recording.png");
        (void)QTest::qWaitFor([&] { return m_capture->CaptureActivity() == 0; }, 30000);
        return m_items.isEmpty() || m_items.last().isStill ? QString() : m_items.last().path;
    }
    // Live means the video widget shows the capture graph, not a player.
    bool live() const { return m_capture->videoWidget()->backend() == m_capture->graph(); }

    TempWorkspace m_ws{false};
    Database m_db{QStringLiteral("clip-playback")};
    Configer m_config{m_ws.ws().configPath()};
    RecordingPrompter m_prompter;
    QWidget m_window;
    QWidget* m_host;
    QSlider* DSTrackBar;
    QLabel* LabelPlayTime;
    QLabel* LabelTime;
    QProgressBar* ProgressBar;
    QPushButton btnImage, btnStart, btnStop;
    QAction ActionPlay, ActionPause, ActionStop, ActionPrior, ActionNext, ActionSnapshot,
        ActionCapture, ActionStopCapture, ActionSetup;
    std::unique_ptr<CaptureController> m_capture;
    std::unique_ptr<ClipPlayback> m_playback;
    QList<ClipPlayback::Item> m_items;
    // -1 means no tile is current until a test sets one.
    int m_index = -1;
    int m_length = 3;
};

TEST_F(ClipPlaybackTest, AThreeSecondClipHoldsEveryFrameOfItsDuration)
{
    m_window.show();
    const QString path = record(3);
    ASSERT_FALSE(path.isEmpty()) << m_prompter.texts().join(u'|').toStdString();
    const ReadBack r = readBack(path);
    // A negative count would mean the file failed to demux. Example: a 3.0 s clip should hold 75
    // frames, give or take 2.
    ASSERT_GT(r.frames, 0);
    // Three one-second ticks, less the first frame's way into the file; a loaded machine
    // may be late.
    EXPECT_GE(r.seconds, 2.8);
    EXPECT_LE(r.seconds, 6.0);
    // 25 frames a second over the whole duration: none lost on the way to the file.
    EXPECT_NEAR(r.frames, r.seconds * 25, 2.0) << r.frames << " frames in " << r.seconds << " s";
}

TEST_F(ClipPlaybackTest, AClipPlaysToItsEndAndPriorNextOverStillsBringTheLivePictureBack)
{
    m_window.show();
    ASSERT_FALSE(record(2).isEmpty()) << m_prompter.texts().join(u'|').toStdString();
    btnImage.click(); // a still after the clip
    ASSERT_EQ(m_items.size(), 2);
    ASSERT_TRUE(m_items.at(1).isStill);

    m_index = 0;
    // Tells ClipPlayback that the clip's tile is current, which enables Play.
    m_playback->currentImageChanged(0, true);
    ASSERT_TRUE(ActionPlay.isEnabled());
    ActionPlay.trigger();
    ASSERT_EQ(m_capture->CaptureActivity(), 2) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_FALSE(live());
    EXPECT_TRUE(DSTrackBar->isEnabled());
    EXPECT_TRUE(ActionPause.isEnabled());
    EXPECT_FALSE(ActionCapture.isEnabled());
    // The slider runs from 0 to 1000 over the clip, so 300 is 30% of the way in.
    EXPECT_EQ(DSTrackBar->maximum(), 1000);

    // Mid-clip: the bar and the play time follow the position; the still button rests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return DSTrackBar->value() >= 300; }, 10000));
    ActionPause.trigger();
    EXPECT_FALSE(m_playback->player().isPlaying());
    EXPECT_LT(DSTrackBar->value(), 1000);
    EXPECT_TRUE(LabelPlayTime->text().startsWith(QStringLiteral("0:00:0")));
    shoot(&m_window, "playback-bar.png");
    const int rows = m_db.scalar(QStringLiteral("select count(*) from images")).toInt();
    // Neither the still button nor btnImageClick adds a row while a clip is playing.
    btnImage.click();
    m_capture->btnImageClick();
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from images")).toInt(), rows);

    // Dragging the handle seeks.
    DSTrackBar->setSliderDown(true);
    DSTrackBar->setValue(900);
    DSTrackBar->setSliderDown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_playback->player().positionMs() > 1500; }, 5000));

    // The end: held there, position at the maximum, the play time shown.
    QSignalSpy finished(&m_playback->player(), &ClipPlayer::finished);
    // Pause toggles: playback was paused above, so this resumes it until the end.
    ActionPause.trigger();
    ASSERT_TRUE(finished.wait(10000));
    // A short wait lets the last position update reach the slider and the label.
    QTest::qWait(150);
    EXPECT_EQ(DSTrackBar->value(), 1000);
    const qint64 duration = m_playback->player().durationMs();
    EXPECT_EQ(LabelPlayTime->text(), PlaybackBar::playTime(duration, duration));
    EXPECT_EQ(m_capture->CaptureActivity(), 2);
    // Play again from the start.
    ActionPause.trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DSTrackBar->value() < 900; }, 5000));

    // Next lands on the still: the live picture comes back.
    ActionNext.trigger();
    EXPECT_EQ(m_index, 1);
    EXPECT_EQ(m_capture->CaptureActivity(), 0);
    EXPECT_TRUE(live());
    EXPECT_FALSE(DSTrackBar->isEnabled());
    EXPECT_TRUE(LabelPlayTime->text().isEmpty());
    EXPECT_FALSE(ActionPlay.isEnabled());
    EXPECT_TRUE(ActionCapture.isEnabled());
    EXPECT_TRUE(btnImage.isEnabled());

    // The clip's tile again; prior at the first item plays it once more; stop brings the
    // live picture back.
    m_index = 0;
    m_playback->currentImageChanged(0, true);
    ActionPlay.trigger();
    EXPECT_EQ(m_capture->CaptureActivity(), 2);
    // Prior on the first item stays on the clip and keeps it playing.
    ActionPrior.trigger();
    EXPECT_EQ(m_index, 0);
    EXPECT_EQ(m_capture->CaptureActivity(), 2);
    EXPECT_TRUE(m_playback->player().isPlaying());
    ActionStop.trigger();
    EXPECT_EQ(m_capture->CaptureActivity(), 0);
    EXPECT_TRUE(live());
    // New frames after Stop show that the live graph is delivering again.
    const quint64 before = m_capture->graph()->framesDelivered();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_capture->graph()->framesDelivered() > before + 5; }, 5000));
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
}

TEST_F(ClipPlaybackTest, AClipThatCannotBePlayedIsNamedInTheMessage)
{
    // A header followed by 200 filler bytes, which the player cannot open.
    const QString broken = m_ws.path() + QStringLiteral("broken.avi");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("RIFF\0\0\0\0AVI LIST", 16) + QByteArray(200, 'x'));
    }
    m_items = {{broken, false}};
    m_index = 0;
    // Play with the broken clip current shows exactly one error prompt; Stop afterwards still
    // brings the live picture back.
    ActionPlay.trigger();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown.at(0).text.startsWith(QStringLiteral("打开图像错误:")));
    EXPECT_EQ(m_prompter.shown.at(0).caption, QStringLiteral("错误提示"));
    ActionStop.trigger();
    EXPECT_TRUE(live());
}

} // namespace
