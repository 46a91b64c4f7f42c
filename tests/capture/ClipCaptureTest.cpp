/*
 * Exercises clip recording end to end. A CaptureController runs over the test source and a
 * temporary workspace, records AVI clips through its buttons and actions, and each test checks
 * button states, signals, rows in images and the file on disk. discover() opens that file with the
 * GStreamer discoverer to learn whether it plays, its length, size and video caps, and whether it
 * has sound. SetUp opens the database, creates the study keys the tests use and turns on the test
 * source before make() wires a controller to the fixture's widgets. FormCreate must then succeed
 * and a first frame arrive before any clip starts. The ClipCaptureRules tests drive ClipCapture
 * directly, with callbacks that write or refuse the file themselves, and the last test calls
 * CaptureGraph's recording on the shared test source.
 */
#include "capture/ClipCapture.h"
#include "CaptureTestSupport.h"
#include "capture/CaptureGraph.h"
#include "capture/EncoderCatalogue.h"
#include "capture/ImageStore.h"
#include "capture/ui/CaptureController.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <gtest/gtest.h>

namespace {

// What a player finds in a clip file.
struct ClipFacts
{
    // Every field keeps its default unless discovery returns GST_DISCOVERER_OK, so when playable
    // is false the other fields say nothing about the file.
    bool playable = false;
    double seconds = 0;
    int width = 0;
    int height = 0;
    // Name of the first caps structure of the first video stream, such as video/x-raw or
    // image/jpeg, which the tests compare with the media type they expect.
    QString videoCaps;
    bool hasAudio = false;
};

// Runs a blocking discovery with a 30-second timeout. Any failure, including failing to create the
// discoverer, returns facts with playable false. Only the first video stream is read, and sound
// counts as present when any audio stream exists.
ClipFacts discover(const QString& path)
{
    ClipFacts facts;
    GError* error = nullptr;
    GstDiscoverer* d = gst_discoverer_new(30 * GST_SECOND, &error);
    if (!d) {
        g_clear_error(&error);
        return facts;
    }
    // The discoverer takes a URI, so the local path becomes an encoded file URL, with spaces and
    // non-ASCII characters percent-encoded.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri.constData(), &error);
    // The error is dropped whatever happened; the result code checked next decides whether the
    // facts are filled in.
    g_clear_error(&error);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        facts.playable = true;
        // The duration arrives in nanoseconds: 2,000,000,000 divided by GST_SECOND gives 2.0
        // seconds.
        facts.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            auto* v = GST_DISCOVERER_VIDEO_INFO(videos->data);
            facts.width = int(gst_discoverer_video_info_get_width(v));
            facts.height = int(gst_discoverer_video_info_get_height(v));
            // The caps returned here belong to the caller, hence the unref once the structure name
            // has been copied into a QString.
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(v));
            facts.videoCaps =
                QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* audios = gst_discoverer_info_get_audio_streams(info);
        facts.hasAudio = audios != nullptr;
        gst_discoverer_stream_info_list_free(audios);
    }
    // Discovery can fail without returning info, so only a non-null info is released; the
    // discoverer is released on every path after it was created.
    if (info)
        g_object_unref(info);
    g_object_unref(d);
    return facts;
}

class ClipCaptureTest : public ::testing::Test
{
protected:
    // A failed open stops the test and prints the database's error text. Keys 7 and 9, which the
    // tests' studies use, are among the studies created here.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path(), &error)) << error.toStdString();
        for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
            ensureStudy(m_db, k);
        m_host.resize(360, 288);
        m_config.setShowTestSource(true);
    }
    // Builds a fresh controller over the fixture's services. The study and clip-length lambdas
    // return the current values of m_study and m_length when called, so a test that changes either
    // after make() affects the next clip.
    std::unique_ptr<CaptureController> make()
    {
        auto c = std::make_unique<CaptureController>(
            CaptureController::Services{m_db, m_config, m_ws.ws(), m_prompter,
                                        QStringLiteral("ws1")},
            &m_host, [this] { return m_study; });
        // No other code enables or disables these buttons, so the tests read their states to see
        // how the controller switched them.
        c->setButtons(&btnImage, &btnStart, &btnStop, &btnOpenVideo);
        c->setClipLength([this] { return m_length; });
        c->setClipWidgets(&LabelTime, &ProgressBar);
        return c;
    }
    // Runs the event loop until the clip has ended (or the time is up).
    static bool waitIdle(CaptureController& c, int timeoutMs)
    {
        // Returns false on timeout, and the callers turn that into a failed ASSERT.
        return QTest::qWaitFor([&] { return c.CaptureActivity() == 0; }, timeoutMs);
    }
    // Counts every row in images, not only this study's, so tests compare with counts taken
    // beforehand.
    int rowCount() { return m_db.scalar(QStringLiteral("select count(*) from images")).toInt(); }
    QStringList filesInStore() const
    {
        QStringList files;
        // Walks every file below the workspace's Image folder, including subfolders, so a test can
        // see that a failed clip left no file of its own.
        const QString root = m_ws.path() + QStringLiteral("Image");
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // Declared first because members are built in declaration order, and the database, config and
    // controller all use the workspace's paths.
    TempWorkspace m_ws{false};
    Database m_db{QStringLiteral("clip-capture")};
    Configer m_config{m_ws.ws().configPath()};
    RecordingPrompter m_prompter;
    QWidget m_host;
    QPushButton btnImage, btnStart, btnStop, btnOpenVideo;
    QLabel LabelTime;
    QProgressBar ProgressBar;
    // Key 7 is one of the studies created in SetUp; tests clear the number or change the key to
    // reach the refusal paths.
    CaptureStudy m_study{7, QStringLiteral("20260101001"), QStringLiteral("1")};
    // Clip length in seconds, read through the lambda set in make(); 2 gives two progress ticks in
    // the first test.
    int m_length = 2;
};

TEST_F(ClipCaptureTest, StartButtonRecordsAClipOfTheChosenLengthWhileThePreviewRuns)
{
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    ASSERT_FALSE(c->graph()->waitForNextFrame(10000).isNull());
    QSignalSpy captured(c.get(), &CaptureController::imageCaptured);
    QSignalSpy recording(c.get(), &CaptureController::recordingChanged);
    QSignalSpy ticks(c.get(), &CaptureController::clipProgress);

    // The prompter's texts are printed if this fails, so a refused start shows its message.
    btnStart.click();
    ASSERT_EQ(c->CaptureActivity(), 1) << m_prompter.texts().join(u'|').toStdString();
    ASSERT_EQ(recording.size(), 1);
    EXPECT_TRUE(recording.at(0).at(0).toBool());
    EXPECT_FALSE(btnImage.isEnabled());
    EXPECT_FALSE(btnStart.isEnabled());
    EXPECT_TRUE(btnStop.isEnabled());
    // The bar's maximum is the clip length in seconds, so m_length 2 gives 2.
    EXPECT_EQ(ProgressBar.maximum(), 2);
    EXPECT_EQ(rowCount(), 0); // the row comes with the finished file
    const QString recordingPath = c->clip()->RecordingPath();
    // The final name is known as soon as recording starts, but that file appears only when the
    // clip is finished.
    EXPECT_FALSE(QFile::exists(recordingPath));

    // Stills and a second clip wait while recording; the live picture does not.
    const quint64 before = c->graph()->framesDelivered();
    // Both calls return without adding a row or starting a second clip while the first one
    // records.
    c->ActionSnapshotExecute();
    c->ActionCaptureExecute();
    EXPECT_EQ(rowCount(), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return c->graph()->framesDelivered() >= before + 10; }, 15000));
    EXPECT_EQ(c->CaptureActivity(), 1);

    ASSERT_TRUE(waitIdle(*c, 30000));
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
    // One tick a second: a 2-second clip emits 1 and then 2.
    ASSERT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(ticks.at(1).at(0).toInt(), 2);
    // When the clip ends, the time label is cleared and the bar goes back to 0.
    EXPECT_TRUE(LabelTime.text().isEmpty());
    EXPECT_EQ(ProgressBar.value(), 0);
    ASSERT_EQ(recording.size(), 2);
    EXPECT_FALSE(recording.at(1).at(0).toBool());
    EXPECT_TRUE(btnImage.isEnabled());
    EXPECT_TRUE(btnStart.isEnabled());

    ASSERT_EQ(captured.size(), 1);
    const QString path = captured.at(0).at(0).toString();
    EXPECT_EQ(path, recordingPath);
    // No other row was added, so the highest key belongs to the clip.
    const qint64 key =
        m_db.scalar(QStringLiteral("select max(image_key) from images")).toLongLong();
    const QString folder = ImageStore::folderFor(m_db.serverNow().date(), 7);
    // The absolute path is Image, the disk folder for today's server date and study key 7, then
    // I1, the key in seven digits and .avi.
    EXPECT_EQ(path, m_ws.path() + QStringLiteral("Image/") + ImageStore::diskFolder(folder) +
                        QStringLiteral("/I1") + ImageStore::sevenDigits(key) +
                        QStringLiteral(".avi"));
    // The relative path joins the folder and the name with a backslash, while the absolute path
    // above uses diskFolder and slashes.
    EXPECT_EQ(c->clip()->RecordingRelativePath(), folder + QStringLiteral("\\I1") +
                                                      ImageStore::sevenDigits(key) +
                                                      QStringLiteral(".avi"));
    // The row holds the bare file name, the folder without the file, the format AVI and the study
    // key 7.
    QSqlQuery row = m_db.query(QStringLiteral("select image_name, image_path, image_format, "
                                              "study_key from images where image_key = ?"),
                               {key});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QFileInfo(path).fileName());
    EXPECT_EQ(row.value(1).toString(), folder);
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("AVI"));
    EXPECT_EQ(row.value(3).toLongLong(), 7);

    const ClipFacts facts = discover(path);
    ASSERT_TRUE(facts.playable);
    // The clip is 720x576 although the host widget is 360x288, so the recording keeps the source
    // size, not the preview's.
    EXPECT_EQ(facts.width, 720);
    EXPECT_EQ(facts.height, 576);
    // Two ticks of a one-second timer; a loaded machine may be late, never early by much.
    EXPECT_GE(facts.seconds, 1.4);
    EXPECT_LE(facts.seconds, 8.0);
}

TEST_F(ClipCaptureTest, StopEndsTheClipEarlyAndEscapeWhileIdleDoesNothing)
{
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    ASSERT_FALSE(c->graph()->waitForNextFrame(10000).isNull());
    QSignalSpy captured(c.get(), &CaptureController::imageCaptured);
    QSignalSpy recording(c.get(), &CaptureController::recordingChanged);

    // Stop with no clip running emits no recordingChanged and writes no row.
    c->ActionStopCaptureExecute(); // idle
    EXPECT_EQ(recording.size(), 0);
    EXPECT_EQ(rowCount(), 0);

    // Sixty seconds keeps the clip running well past the point where Stop is pressed.
    m_length = 60;
    c->ActionCaptureExecute();
    ASSERT_EQ(c->CaptureActivity(), 1);
    QSignalSpy ticks(c.get(), &CaptureController::clipProgress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 1; }, 15000));
    // After the first tick the label shows the elapsed time as h:mm:ss.
    EXPECT_EQ(LabelTime.text(), QStringLiteral("0:00:01"));
    btnStop.click();
    // Stop ends the clip synchronously: the activity is 0, the signal has fired and the row exists
    // when click() returns.
    EXPECT_EQ(c->CaptureActivity(), 0);
    ASSERT_EQ(captured.size(), 1);
    const ClipFacts facts = discover(captured.at(0).at(0).toString());
    ASSERT_TRUE(facts.playable);
    EXPECT_GT(facts.seconds, 0.3);
    EXPECT_LT(facts.seconds, 30.0);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(ClipCaptureTest, CompressionAndSoundFollowTheSettings)
{
    struct Case
    {
        bool compress;
        QString compressor;
        bool audio;
        QString expectedCaps;
    };
    // The DV case expects video/x-dv only where the catalogue maps the DV name to avenc_dvvideo;
    // elsewhere it expects image/jpeg.
    const QString dv = EncoderCatalogue::encoderFactory(QStringLiteral("DV Video Encoder")) ==
                               QLatin1String("avenc_dvvideo")
                           ? QStringLiteral("video/x-dv")
                           : QStringLiteral("image/jpeg");
    // libav's MPEG-2 encoder refuses every frame rate in some builds: where it cannot
    // encode it is not offered, and a setting naming it records Motion JPEG.
    const QString mpeg2 = QStringLiteral("libav MPEG-2 video encoder");
    const bool mpeg2Encodes = EncoderCatalogue::encodes(QStringLiteral("avenc_mpeg2video"));
    if (!mpeg2Encodes) {
        EXPECT_FALSE(EncoderCatalogue::compressorNames().contains(mpeg2));
    }
    // A compressor name missing from the catalogue records image/jpeg. With compression off the
    // clip is video/x-raw whatever compressor is named. Each case also sets whether sound is
    // recorded.
    const Case cases[] = {
        {true, QStringLiteral("DV Video Encoder"), false, dv},
        {true, QStringLiteral("没有这个压缩器"), true, QStringLiteral("image/jpeg")},
        {true, mpeg2, false,
         mpeg2Encodes ? QStringLiteral("video/mpeg") : QStringLiteral("image/jpeg")},
        {false, QStringLiteral("DV Video Encoder"), true, QStringLiteral("video/x-raw")},
    };
    // One-second clips keep the four recordings short.
    m_length = 1;
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    ASSERT_FALSE(c->graph()->waitForNextFrame(10000).isNull());
    QSignalSpy captured(c.get(), &CaptureController::imageCaptured);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.compressor.toStdString() + (k.compress ? " compressed" : " raw"));
        // Settings change on the live config between clips, and the next clip follows them without
        // rebuilding the controller.
        m_config.setUseCompress(k.compress);
        m_config.setCompressor(k.compressor);
        m_config.setUseAudio(k.audio);
        // Cleared so that index 0 is always this case's clip.
        captured.clear();
        c->ActionCaptureExecute();
        ASSERT_EQ(c->CaptureActivity(), 1) << m_prompter.texts().join(u'|').toStdString();
        ASSERT_TRUE(waitIdle(*c, 30000));
        ASSERT_EQ(captured.size(), 1) << m_prompter.texts().join(u'|').toStdString();
        const ClipFacts facts = discover(captured.at(0).at(0).toString());
        ASSERT_TRUE(facts.playable);
        EXPECT_EQ(facts.videoCaps, k.expectedCaps);
        EXPECT_EQ(facts.hasAudio, k.audio);
        EXPECT_EQ(facts.width, 720);
        // Example: a DV25 clip of 1.0 s and about 3.6 MB passes the 4.5e6 bound, while DV50 at
        // about twice that fails.
        if (facts.videoCaps == QLatin1String("video/x-dv")) {
            // DV25: 144,000 bytes a PAL frame, about 3.6 MB a second with sound (DV50 doubles it).
            const double perSecond =
                double(QFileInfo(captured.at(0).at(0).toString()).size()) / facts.seconds;
            EXPECT_LT(perSecond, 4.5e6);
        }
    }
    // Only encoders whose output an AVI file can hold are offered.
    for (const QString& name : EncoderCatalogue::compressorNames())
        EXPECT_FALSE(name.contains(QLatin1String("APNG")) || name.contains(QLatin1String("GIF")))
            << name.toStdString();
}

TEST_F(ClipCaptureTest, NoStudyOrNoWritableFolderLeavesNothingBehind)
{
    auto c = make();
    ASSERT_TRUE(c->FormCreate());
    ASSERT_FALSE(c->graph()->waitForNextFrame(10000).isNull());
    QSignalSpy captured(c.get(), &CaptureController::imageCaptured);

    // With the study number cleared, Start shows one error prompt with its caption and records
    // nothing.
    m_study.CurrentStudyNumber.clear();
    btnStart.click();
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("病历不存在,无法采集动态图像！")});
    EXPECT_EQ(m_prompter.shown.at(0).caption, QStringLiteral("错误提示"));
    EXPECT_EQ(c->CaptureActivity(), 0);

    // The study was deleted on another workstation: refused before anything is recorded.
    m_study.CurrentStudyNumber = QStringLiteral("20260101001");
    m_prompter.shown.clear();
    // Key 999999 is not among the studies created in SetUp, so the study looks deleted. The real
    // key is put back for the next step.
    const qint64 kept = m_study.CurrentStudyKey;
    m_study.CurrentStudyKey = 999999;
    btnStart.click();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("删除")));
    EXPECT_EQ(c->CaptureActivity(), 0);
    EXPECT_EQ(rowCount(), 0);
    m_study.CurrentStudyKey = kept;

    // The study's folder is taken by a plain file: the clip cannot be written.
    m_prompter.shown.clear();
    // The path the clip's folder would have for study 7 today. Its parent is created, and a plain
    // file is written at the folder's own path.
    const QString folder =
        m_ws.path() + QStringLiteral("Image/") +
        ImageStore::diskFolder(ImageStore::folderFor(m_db.serverNow().date(), 7));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    {
        // Scoped so the file is closed before Start tries to use the folder.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    btnStart.click();
    EXPECT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(c->CaptureActivity(), 0);
    EXPECT_TRUE(btnStart.isEnabled());
    EXPECT_EQ(rowCount(), 0);
    // The blocking file is the only file under Image afterwards, so the refused clip left neither
    // a temporary file nor a partial one.
    EXPECT_EQ(filesInStore(), QStringList{folder});
    EXPECT_EQ(captured.size(), 0);
}

TEST_F(ClipCaptureTest, AClipCutShortByClosingOrALostDeviceIsFinishedAndKept)
{
    struct Case
    {
        const char* what;
        std::function<void(CaptureController&)> interrupt;
        QStringList messages;
    };
    // Each case interrupts a 60-second clip about 1.2 s in. Both must leave a finished, playable
    // clip and its row. Closing the window shows no prompt; a lost device shows exactly one
    // message, which ends with the posted error text.
    const Case cases[] = {
        {"window closed", [](CaptureController& c) { c.FormCloseQuery(); }, {}},
        {"device lost",
         [](CaptureController& c) {
             // An error posted from the source element makes the graph report a device read error.
             // The wait below lets the controller end the clip.
             GstElement* source = c.graph()->sourceElement();
             GError* e =
                 g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "设备已拔出");
             gst_element_post_message(source,
                                      gst_message_new_error(GST_OBJECT(source), e, nullptr));
             // The message keeps its own copy of the error, so the local one is freed.
             g_error_free(e);
             (void)QTest::qWaitFor([&] { return c.CaptureActivity() == 0; }, 5000);
         },
         {QStringLiteral("视频捕获设备出错，采集已停止。请检查采集卡和视频线后重新打开采集。"
                         "（详细信息：设备已拔出）")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        m_prompter.shown.clear();
        // A new controller for each case, with prompts cleared, so one case's state does not reach
        // the next.
        auto c = make();
        ASSERT_TRUE(c->FormCreate());
        ASSERT_FALSE(c->graph()->waitForNextFrame(10000).isNull());
        QSignalSpy captured(c.get(), &CaptureController::imageCaptured);
        // The database lives across the loop, so the row count is taken before each clip.
        const int before = rowCount();
        m_length = 60;
        c->ActionCaptureExecute();
        ASSERT_EQ(c->CaptureActivity(), 1);
        // 1.2 s gets more than a second of frames into the file, which the 0.8 s duration check
        // needs.
        QTest::qWait(1200);
        k.interrupt(*c);
        EXPECT_EQ(c->CaptureActivity(), 0);
        EXPECT_EQ(m_prompter.texts(), k.messages);
        ASSERT_EQ(captured.size(), 1);
        EXPECT_EQ(rowCount(), before + 1);
        const ClipFacts facts = discover(captured.at(0).at(0).toString());
        EXPECT_TRUE(facts.playable);
        EXPECT_GT(facts.seconds, 0.8);
    }
}

TEST(ClipCaptureRules, AFileNoPlayerCanOpenNeverGetsARow)
{
    TempWorkspace ws(false);
    Database db(QStringLiteral("clip-playable"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
        ensureStudy(db, k);
    Configer config(ws.ws().configPath());
    ImageStore store(db, config, ws.ws(), QStringLiteral("ws1"));
    RecordingPrompter prompter;
    ASSERT_TRUE(store.open(&prompter));
    ClipCapture clip(store, prompter, [&db] { return db.serverNow(); });
    // With the playability check set, stop() throws away a file that no player opens.
    clip.setPlayableCheck(&CaptureGraph::isPlayableClip);
    // The start callback writes only a header, so the stop callback succeeds but the file fails
    // the check. stop returns empty, no row is written, the file is removed and one failure prompt
    // is shown.
    const QString path = clip.start(
        {9, QStringLiteral("20260101002"), QStringLiteral("4")},
        [](const QString& p, QString*) {
            // The muxer's header without a single frame or an index.
            QFile f(p);
            return f.open(QIODevice::WriteOnly) &&
                   f.write(QByteArray("RIFF\0\0\0\0AVI LIST", 16)) == 16;
        },
        nullptr);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(clip.stop([](QString*) { return true; }).isEmpty());
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from images")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("录像失败，这段录像没有保存。请检查采集卡设置中选择的"
                                         "压缩方式后重新录像。（详细信息：录像文件无法播放）")});
}

// A failed recording is blamed on the disk only when the disk is what failed.
TEST(ClipCaptureRules, AFailureNamesOnlyACauseThatWasSeen)
{
    QTemporaryDir dir;
    // Each pair is an error text and a fragment the advice must contain.
    const std::pair<const char*, const char16_t*> cases[] = {
        {"Internal data stream error. (streaming stopped, reason not-negotiated (-4))",
         u"压缩方式不能压缩这路视频"},
        {"Error while writing to file: No space left on device", u"磁盘空间不足"},
        {"录像文件无法播放", u"请检查采集卡设置中选择的压缩方式"}};
    for (const auto& [why, advice] : cases) {
        const QString said = ClipCapture::failureAdvice(QString::fromUtf8(why), dir.path());
        EXPECT_TRUE(said.contains(QString::fromUtf16(advice))) << said.toStdString();
        // Only the no-space case may mention the disk, even though the other causes also end in
        // failed files.
        if (!QString::fromUtf8(why).contains(QLatin1String("No space"))) {
            EXPECT_FALSE(said.contains(QStringLiteral("磁盘"))) << said.toStdString();
        }
    }
}

TEST(ClipCaptureRules, AClipThatFailsTakesItsRowAndFileAway)
{
    TempWorkspace ws(false);
    Database db(QStringLiteral("clip-rules"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
        ensureStudy(db, k);
    Configer config(ws.ws().configPath());
    ImageStore store(db, config, ws.ws(), QStringLiteral("ws1"));
    RecordingPrompter prompter;
    ASSERT_TRUE(store.open(&prompter));
    ClipCapture clip(store, prompter, [&db] { return db.serverNow(); });
    const CaptureStudy study{9, QStringLiteral("20260101002"), QStringLiteral("4")};
    auto count = [&] { return db.scalar(QStringLiteral("select count(*) from images")).toInt(); };

    // The back end refuses to start.
    EXPECT_TRUE(clip.start(
                        study,
                        [](const QString&, QString* e) {
                            *e = QStringLiteral("坏");
                            return false;
                        },
                        nullptr)
                    .isEmpty());
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(QFile::exists(clip.RecordingPath()));
    EXPECT_FALSE(clip.isRecording());

    // The recording starts but does not end in a usable file.
    QString recorded;
    // This start writes under the temporary name it is given, which differs from the final path
    // returned. The failing stop then removes both files and puts its message in the last prompt.
    const QString path = clip.start(
        study,
        [&recorded](const QString& p, QString*) {
            recorded = p;
            QFile f(p);
            return f.open(QIODevice::WriteOnly) && f.write("RIFF") == 4;
        },
        nullptr);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_NE(recorded, path); // recorded under a temporary name
    EXPECT_TRUE(QFile::exists(recorded));
    EXPECT_EQ(count(), 0);
    // The final name begins with I4 because this study's third value is 4.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("I4")));
    EXPECT_TRUE(clip.stop([](QString* e) {
                        *e = QStringLiteral("磁盘已满");
                        return false;
                    })
                    .isEmpty());
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(recorded));
    EXPECT_TRUE(prompter.texts().last().contains(QStringLiteral("磁盘已满")));

    // A name another workstation already wrote is not overwritten: the next number is used,
    // also when the name is taken while the clip is being recorded.
    const qint64 next = store.nextCaptureNumber();
    const QString dir = store.imageRoot() + QLatin1Char('/') +
                        ImageStore::diskFolder(ImageStore::folderFor(db.serverNow().date(), 9));
    ASSERT_TRUE(QDir().mkpath(dir));
    auto nameOf = [](qint64 n) -> QString {
        return QStringLiteral("I4") + ImageStore::sevenDigits(n) + QStringLiteral(".avi");
    };
    auto writeOther = [](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("other");
    };
    writeOther(dir + QLatin1Char('/') + nameOf(next));
    const QString second = clip.start(
        study,
        [&recorded](const QString& p, QString*) {
            recorded = p;
            return true;
        },
        nullptr);
    EXPECT_EQ(QFileInfo(second).fileName(), nameOf(next + 1));
    // Takes the promised name while the clip is still recording.
    writeOther(second);
    {
        // Frames appended to the temporary file identify the finished file as this recording.
        QFile f(recorded);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("frames");
    }
    const QString finished = clip.stop([](QString*) { return true; });
    EXPECT_EQ(QFileInfo(finished).fileName(), nameOf(next + 2));
    EXPECT_EQ(db.scalar(QStringLiteral("select image_name from images")).toString(),
              nameOf(next + 2));
    // Neither file written by the other workstation is overwritten.
    for (const QString& taken : QStringList{dir + QLatin1Char('/') + nameOf(next), second}) {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("other"));
    }
    QFile f(finished);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("frames"));
    // After a successful stop the temporary file no longer exists.
    EXPECT_FALSE(QFile::exists(recorded));
}

TEST(CaptureGraphClip, AFileThatCannotBeOpenedFailsAtOnceAndThePictureRunsOn)
{
    // Uses the shared test-source graph, so each failed start must leave it not recording and
    // still delivering frames.
    CaptureGraph& graph = TestSource::graph();
    ASSERT_FALSE(TestSource::frame().isNull());
    QString error;
    EXPECT_FALSE(graph.stopRecording(&error)); // nothing to stop
    CaptureGraph::ClipOptions o;
    // A folder that does not exist: startRecording fails at once and reports an error.
    o.path = QStringLiteral("/nonexistent-folder/clip.avi");
    o.encoder = QStringLiteral("jpegenc");
    EXPECT_FALSE(graph.startRecording(o, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(graph.isRecording());
    EXPECT_FALSE(graph.waitForNextFrame(10000).isNull());

    // An unknown encoder fails even with a writable path.
    o.encoder = QStringLiteral("no-such-encoder");
    QTemporaryDir dir;
    o.path = dir.filePath(QStringLiteral("clip.avi"));
    EXPECT_FALSE(graph.startRecording(o, &error));
    EXPECT_FALSE(graph.isRecording());
    EXPECT_FALSE(graph.waitForNextFrame(10000).isNull());
}

} // namespace
