/*
 * Runs the live picture and the clip recording as two separate GStreamer pipelines. buildPipeline
 * links the chosen source through a capture capsfilter (and a videobalance for the test signal) to
 * an appsink whose streaming-thread callback lands in acceptSample. acceptSample copies each frame
 * into m_frame under m_frameMutex, wakes waitForNextFrame and posts one queued frameReady. A
 * buffer probe on the pad before conversion passes every frame to feedRecording, which pushes
 * restamped copies into the clip pipeline's appsrc while m_recordSrc is set under m_recordMutex.
 * Errors from the running pipeline are found by a Qt timer polling the bus, and every teardown
 * drops the recording before the live pipeline.
 */
#include "capture/CaptureGraph.h"

#include "capture/GstInit.h"
#include "capture/StreamFormat.h"

#include <QFile>
#include <QMetaObject>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace {

// Runs on the appsink's streaming thread; the sample is released as soon as acceptSample returns,
// so acceptSample must copy whatever it keeps. OK is returned even without a sample so the sink
// keeps streaming.
GstFlowReturn onSample(GstAppSink* sink, gpointer self)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample) {
        static_cast<CaptureGraph*>(self)->acceptSample(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// Counts every buffer leaving the capture capsfilter, before the appsink drops any, so
// framesProduced can be set against framesDelivered.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<std::atomic<quint64>*>(counter);
    return GST_PAD_PROBE_OK;
}

// Leaves the buffer in place and lets it pass on to the window; feedRecording makes its own copy
// when a clip is running.
GstPadProbeReturn feedClip(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    static_cast<CaptureGraph*>(self)->feedRecording(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
}

// Hung on the element that feeds the muxer, so it counts the frames that actually reach the clip.
GstPadProbeReturn countRecorded(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<std::atomic<quint64>*>(counter);
    return GST_PAD_PROBE_OK;
}

// Only for ERROR messages, as every caller passes; the debug string is freed unread, and the text
// is empty when the message carries no GError.
QString messageText(GstMessage* msg)
{
    GError* e = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg, &e, &debug);
    QString text = QString::fromUtf8(e ? e->message : "");
    if (e)
        g_error_free(e);
    g_free(debug);
    return text;
}

} // namespace

// The bus is polled on the Qt thread instead of through a bus watch; the timer only starts once
// startPreview succeeds, so an error shows up within about 250 ms.
CaptureGraph::CaptureGraph(bool withTestSources, QObject* parent)
    : CaptureBackend(parent), m_devices(withTestSources)
{
    m_busWatch = new QTimer(this);
    m_busWatch->setInterval(250);
    connect(m_busWatch, &QTimer::timeout, this, &CaptureGraph::watchBus);
}

CaptureGraph::~CaptureGraph()
{
    // The clip pipeline goes first because it is fed by a probe on the live pipeline;
    // destroyPipeline calls dropRecording again, which then finds nothing left to do.
    dropRecording();
    destroyPipeline();
}

void CaptureGraph::SelectVideoDevice(const QString& name)
{
    // The old pipeline is only torn down once selectVideo has accepted the name, so a rejected
    // name leaves the running preview alone.
    if (!m_devices.selectVideo(name))
        return;
    destroyPipeline();
    // The new pipeline stays in READY; the caller has to call startPreview to see pictures again.
    buildPipeline();
    m_devices.listVideoInputs();
}

void CaptureGraph::SelectVideoDeviceAt(int index)
{
    // QStringList::value gives an empty name for an index out of range, which is passed on like
    // any other name.
    SelectVideoDevice(m_devices.videoNames().value(index));
}

void CaptureGraph::SetStreamFormat(bool capturePin, const QString& colour, const QString& sizeText)
{
    const QSize size = StreamFormat::parseSize(sizeText);
    // Only the capture format reaches the pipeline, and at once through applyCaps; the preview
    // format is only stored and reported back.
    if (capturePin) {
        m_captureColour = colour;
        m_captureSize = size;
        applyCaps();
    } else {
        m_previewColour = colour;
        m_previewSize = size;
    }
}

std::pair<QString, QString> CaptureGraph::GetStreamFormat(bool capturePin) const
{
    // The colour is reported through StreamFormat's mapping rather than as it was stored.
    const QString colour = capturePin ? m_captureColour : m_previewColour;
    const QSize size = capturePin ? m_captureSize : m_previewSize;
    return {StreamFormat::colourName(StreamFormat::gstFormat(colour)),
            StreamFormat::sizeText(size)};
}

void CaptureGraph::buildPipeline()
{
    m_source = m_devices.makeVideoSource();
    // Without a source no pipeline is built, m_pipeline stays null, and startPreview then reports
    // that there is no device.
    if (!m_source)
        return;
    m_pipeline = gst_pipeline_new("capture");
    // The test signal gets a videobalance to supply the brightness, contrast and other controls a
    // real device would have.
    if (m_devices.isTestSignal())
        m_balance = gst_element_factory_make("videobalance", "balance");
    m_caps = gst_element_factory_make("capsfilter", "capturecaps");
    GstElement* convert = gst_element_factory_make("videoconvert", "convert");
    GstElement* rgb = gst_element_factory_make("capsfilter", "rgb");
    GstElement* sink = gst_element_factory_make("appsink", "frames");
    // BGRx is forced before the appsink because acceptSample wraps the bytes as RGB32 without
    // looking at the format.
    GstCaps* bgrx = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(rgb, "caps", bgrx, nullptr);
    gst_caps_unref(bgrx);
    // One buffer, older ones dropped, no clock sync: the window gets the newest picture and
    // the device is never held back.
    g_object_set(sink, "max-buffers", 1, "drop", TRUE, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    // this is the callback's user data with no destroy notify, so the pipeline must be gone before
    // the object, which the destructor ensures.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

    // The bin takes ownership of the elements, so unreffing m_pipeline frees them all; m_source,
    // m_balance and m_caps are borrowed pointers into it.
    gst_bin_add_many(GST_BIN(m_pipeline), m_source, m_caps, convert, rgb, sink, nullptr);
    if (m_balance) {
        gst_bin_add(GST_BIN(m_pipeline), m_balance);
        gst_element_link_many(m_source, m_caps, m_balance, convert, rgb, sink, nullptr);
    } else {
        gst_element_link_many(m_source, m_caps, convert, rgb, sink, nullptr);
    }
    GstPad* pad = gst_element_get_static_pad(m_caps, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &m_produced, nullptr);
    gst_object_unref(pad);
    // The clip gets the picture as the window shows it (after the picture controls).
    pad = gst_element_get_static_pad(m_balance ? m_balance : m_caps, "src");
    // Passing this lets the static probe reach feedRecording; the probe lives as long as the pad,
    // that is, until the pipeline is destroyed.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, feedClip, this, nullptr);
    gst_object_unref(pad);
    // The capsfilter gets the stored size and format before the first state change, so the device
    // negotiates them from the start.
    applyCaps();
    // The device's picture controls exist from READY on; their values then are its defaults.
    gst_element_set_state(m_pipeline, GST_STATE_READY);
    m_devices.attach(m_source, m_balance);
}

void CaptureGraph::destroyPipeline()
{
    // Runs even when there is no live pipeline, so a clip never outlives the pipeline that feeds
    // it.
    dropRecording();
    if (!m_pipeline)
        return;
    // CaptureDevices lets go of the source and balance before they are freed, so it never touches
    // a dead element.
    m_devices.detach();
    // GStreamer requires NULL state before the last unref; this also releases the device.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    m_pipeline = m_source = m_balance = m_caps = nullptr;
    m_running = false;
}

void CaptureGraph::applyCaps()
{
    // Without a pipeline the values stay in the members until buildPipeline calls this again.
    if (!m_caps)
        return;
    // For example 720x576 with a known colour gives video/x-raw with width 720, height 576 and
    // that format; an unknown colour leaves the format open for the source to choose.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, m_captureSize.width(),
                                        "height", G_TYPE_INT, m_captureSize.height(), nullptr);
    const QString format = StreamFormat::gstFormat(m_captureColour);
    if (!format.isEmpty())
        gst_caps_set_simple(caps, "format", G_TYPE_STRING, format.toLatin1().constData(), nullptr);
    if (!m_balance) {
        // a real device keeps its own frame rate
    } else {
        // Only the test signal takes this branch (m_balance exists only for it), and it is held at
        // 25 frames a second.
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
    }
    g_object_set(m_caps, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

bool CaptureGraph::startPreview(QString* error)
{
    if (!m_pipeline) {
        if (error)
            *error = QStringLiteral("没有视频设备");
        return false;
    }
    // A live source may return NO_PREROLL or ASYNC here; only FAILURE or an error on the bus
    // counts as a failed start, waiting at most 5 seconds.
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    const GstStateChangeReturn rc =
        gst_element_get_state(m_pipeline, nullptr, nullptr, 5 * GST_SECOND);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // An error posted while the state changed is taken off the bus here, so watchBus does not
    // report it a second time.
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (rc == GST_STATE_CHANGE_FAILURE || msg) {
        if (error) {
            *error = QStringLiteral("无法启动视频");
            if (msg) {
                GError* e = nullptr;
                gst_message_parse_error(msg, &e, nullptr);
                *error = QString::fromUtf8(e->message);
                g_error_free(e);
            }
        }
        if (msg)
            gst_message_unref(msg);
        // On failure the pipeline falls back to READY rather than being destroyed, so a later
        // startPreview can try again with the same elements.
        gst_element_set_state(m_pipeline, GST_STATE_READY);
        m_running = false;
        return false;
    }
    m_running = true;
    m_busWatch->start();
    return true;
}

void CaptureGraph::watchBus()
{
    // The timer stops itself once the pipeline is gone or stopped, so a stray timeout does no
    // harm.
    if (!m_pipeline || !m_running) {
        m_busWatch->stop();
        return;
    }
    GstBus* bus = gst_element_get_bus(m_pipeline);
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!msg)
        return;
    // Only the first error found is reported; the pipeline is left in its state for the receiver
    // of deviceLost to stop or rebuild.
    const QString why = messageText(msg);
    gst_message_unref(msg);
    m_running = false;
    m_busWatch->stop();
    emit deviceLost(why);
}

// Runs synchronously and can block for up to 10 seconds per file on the discoverer's timeout.
bool CaptureGraph::isPlayableClip(const QString& path, QString* error)
{
    initGstreamer();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    GError* e = nullptr;
    GstDiscoverer* d = gst_discoverer_new(10 * GST_SECOND, &e);
    // The GError is cleared without being read; any failure to create the discoverer gives the
    // same reason text.
    g_clear_error(&e);
    if (!d)
        return fail(QStringLiteral("缺少播放组件"));
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri.constData(), &e);
    g_clear_error(&e);
    bool ok = false;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* videos = gst_discoverer_info_get_video_streams(info);
        // A file counts as playable only with at least one video stream and a positive duration,
        // so an audio-only or zero-length clip fails.
        ok = videos != nullptr && gst_discoverer_info_get_duration(info) > 0;
        gst_discoverer_stream_info_list_free(videos);
    }
    if (info)
        g_object_unref(info); // gst_discoverer_info_unref() is a C cast around this
    g_object_unref(d);
    // fail stores the reason and returns false, so this yields true or the reason with false.
    return ok || fail(QStringLiteral("录像文件无法播放"));
}

void CaptureGraph::stopPreview()
{
    // A running clip is closed properly first, and its error is discarded because stopping the
    // preview cannot report it.
    if (m_record) {
        QString ignored;
        stopRecording(&ignored);
    }
    // READY keeps the device open and its picture controls present, so startPreview can restart
    // without rebuilding.
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_READY);
    m_running = false;
    m_busWatch->stop();
}

void CaptureGraph::setFrozen(bool frozen)
{
    if (!m_pipeline || !m_running)
        return;
    // m_running stays true while frozen, so watchBus keeps polling; a running clip gets no frames,
    // and since frames are stamped on arrival the clip shows a gap of that length.
    gst_element_set_state(m_pipeline, frozen ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

QImage CaptureGraph::currentFrame() const
{
    std::lock_guard lock(m_frameMutex);
    // Returns an implicitly shared copy, so the caller's image stays valid after the next frame
    // replaces m_frame.
    return m_frame;
}

QImage CaptureGraph::waitForNextFrame(int timeoutMs) const
{
    std::unique_lock lock(m_frameMutex);
    // For example, with m_frameNumber at 41 at the call, the first frame that makes it 42 ends the
    // wait; if none comes within timeoutMs a null image is returned.
    const quint64 seen = m_frameNumber;
    if (!m_frameArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_frameNumber > seen; }))
        return {};
    return m_frame;
}

void CaptureGraph::acceptSample(void* s)
{
    auto* sample = static_cast<GstSample*>(s);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int w = 0, h = 0;
    gst_structure_get_int(st, "width", &w);
    gst_structure_get_int(st, "height", &h);
    GstMapInfo map;
    // Missing sizes or a failed map drop the frame without counting it; the buffer is only
    // unmapped on the path that mapped it.
    if (!buffer || w <= 0 || h <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Stride from the mapped size: 720x576 BGRx at 1,658,880 bytes gives 1,658,880 / 576 = 2,880
    // bytes a row.
    const int stride = int(map.size / size_t(h));
    // BGRx in memory is QImage's RGB32 on little-endian machines; copy out of the buffer.
    QImage frame = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
    gst_buffer_unmap(buffer, &map);
    // Counts only frames that reached m_frame, to set against m_produced.
    ++m_delivered;
    {
        std::lock_guard lock(m_frameMutex);
        m_frame = std::move(frame);
        ++m_frameNumber;
    }
    m_frameArrived.notify_all();
    // At most one frameReady is queued at a time; frames arriving before it runs merge into it,
    // and receivers read currentFrame for the newest one.
    if (!m_notifyPending.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is cleared before the emit, so a frame arriving during the handlers
                // queues another notification.
                m_notifyPending = false;
                emit frameReady();
            },
            Qt::QueuedConnection);
    }
}

bool CaptureGraph::startRecording(const ClipOptions& o, QString* error)
{
    // Every failure tears down whatever clip pipeline m_record holds, so no half-built pipeline is
    // left behind.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        dropRecording();
        return false;
    };
    if (m_record)
        return fail(QStringLiteral("正在录像"));
    if (!m_pipeline || !m_running)
        return fail(QStringLiteral("视频未运行"));
    // The caps come from the same pad feedClip probes, so the appsrc declares exactly the buffers
    // it will be given; no caps means no frame has passed yet.
    GstPad* feed = gst_element_get_static_pad(m_balance ? m_balance : m_caps, "src");
    GstCaps* caps = gst_pad_get_current_caps(feed);
    gst_object_unref(feed);
    if (!caps)
        return fail(QStringLiteral("视频尚无图像"));

    // The counter is reset for each clip so stopRecording can tell an empty clip apart.
    m_recorded = 0;
    m_record = gst_pipeline_new("clip");
    GstElement* src = gst_element_factory_make("appsrc", "clipsource");
    // Live, stamped on arrival (feedRecording), and dropping new frames when the encoder falls
    // behind. The source's own do-timestamp would stamp a frame when the encoder takes it, so a
    // backlog after a busy moment would be squeezed into a few milliseconds of the clip.
    g_object_set(src, "caps", caps, "is-live", TRUE, "do-timestamp", FALSE, "format",
                 GST_FORMAT_TIME, "block", FALSE, "max-bytes", guint64(64) << 20, nullptr);
    // With block FALSE, pushes never wait; once the queued data reaches 64 MiB (67,108,864 bytes),
    // about 80 YUY2 720x576 frames of 829,440 bytes, new frames are dropped.
    gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
    gst_caps_unref(caps);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* mux = gst_element_factory_make("avimux", "mux");
    GstElement* sink = gst_element_factory_make("filesink", "file");
    if (!src || !queue || !convert || !mux || !sink)
        return fail(QStringLiteral("缺少录像组件"));
    // QFile::encodeName gives the file name in the local 8-bit encoding the file sink expects.
    g_object_set(sink, "location", QFile::encodeName(o.path).constData(), "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(m_record), src, queue, convert, mux, sink, nullptr);
    // The elements are linked in this vector's order, so what goes in between (encoder and DV
    // preparation) is inserted before mux and sink.
    std::vector<GstElement*> chain{src, queue, convert};
    if (!o.encoder.isEmpty()) {
        GstElement* encoder = gst_element_factory_make(o.encoder.toLatin1().constData(), "encoder");
        if (!encoder)
            return fail(QStringLiteral("找不到压缩器 ") + o.encoder);
        if (o.encoder == QLatin1String("avenc_dvvideo")) {
            // DV knows only the two broadcast rasters and their frame rates.
            const bool pal = m_devices.standard() == QLatin1String("PAL");
            GstElement* scale = gst_element_factory_make("videoscale", nullptr);
            GstElement* rate = gst_element_factory_make("videorate", nullptr);
            GstElement* dvCaps = gst_element_factory_make("capsfilter", nullptr);
            // 4:2:0 (PAL) and 4:1:1 (NTSC) make DV25, 25 Mbit/s; 4:2:2 would make DV50
            // at twice the size for no picture an ultrasound machine sends.
            GstCaps* c = gst_caps_new_simple(
                "video/x-raw", "format", G_TYPE_STRING, pal ? "I420" : "Y41B", "width", G_TYPE_INT,
                720, "height", G_TYPE_INT, pal ? 576 : 480, "framerate", GST_TYPE_FRACTION,
                pal ? 25 : 30000, pal ? 1 : 1001, nullptr);
            g_object_set(dvCaps, "caps", c, nullptr);
            gst_caps_unref(c);
            gst_bin_add_many(GST_BIN(m_record), scale, rate, dvCaps, nullptr);
            chain.insert(chain.end(), {scale, rate, dvCaps});
        }
        gst_bin_add(GST_BIN(m_record), encoder);
        chain.push_back(encoder);
    }
    chain.insert(chain.end(), {mux, sink});
    // Links pair by pair and stops at the first pair that cannot negotiate.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1]))
            return fail(QStringLiteral("录像组件无法连接"));
    // chain.size() - 3 is the element just before mux and sink: convert when there is no encoder
    // (index 2 of five), the encoder otherwise.
    GstPad* counted = gst_element_get_static_pad(chain[chain.size() - 3], "src");
    gst_pad_add_probe(counted, GST_PAD_PROBE_TYPE_BUFFER, countRecorded, &m_recorded, nullptr);
    gst_object_unref(counted);

    if (o.withAudio) {
        // Without an audio source the clip is recorded silently rather than refused.
        if (GstElement* audio = m_devices.makeAudioSource()) {
            GstElement* aconv = gst_element_factory_make("audioconvert", nullptr);
            GstElement* aresample = gst_element_factory_make("audioresample", nullptr);
            GstElement* pcm = gst_element_factory_make("capsfilter", nullptr);
            GstElement* aqueue = gst_element_factory_make("queue", nullptr);
            // Raw 16-bit little-endian PCM is forced before the muxer; the queue decouples the
            // sound thread from the muxer.
            GstCaps* c = gst_caps_from_string("audio/x-raw,format=S16LE");
            g_object_set(pcm, "caps", c, nullptr);
            gst_caps_unref(c);
            gst_bin_add_many(GST_BIN(m_record), audio, aconv, aresample, pcm, aqueue, nullptr);
            if (!gst_element_link_many(audio, aconv, aresample, pcm, aqueue, mux, nullptr))
                return fail(QStringLiteral("音频无法录制"));
            m_recordAudio = audio;
        }
    }

    {
        // Frames queue in the appsrc from now on; the file sink does not wait for them.
        std::lock_guard lock(m_recordMutex);
        // The clip keeps its own reference to the appsrc so stopRecording can still send end of
        // stream after taking it out of m_recordSrc.
        m_recordSrc = GST_ELEMENT(gst_object_ref(src));
    }
    gst_element_set_state(m_record, GST_STATE_PLAYING);
    const GstStateChangeReturn rc =
        gst_element_get_state(m_record, nullptr, nullptr, 5 * GST_SECOND);
    GstBus* bus = gst_element_get_bus(m_record);
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    // Same start check as startPreview; on failure fail also clears m_recordSrc, so feedRecording
    // stops pushing.
    if (rc == GST_STATE_CHANGE_FAILURE || msg) {
        const QString why = msg ? messageText(msg) : QStringLiteral("无法开始录像");
        if (msg)
            gst_message_unref(msg);
        return fail(why);
    }
    return true;
}

void CaptureGraph::feedRecording(void* b)
{
    // Held for the whole push, so stopRecording and dropRecording cannot release the appsrc in
    // between; pushes never block, so the streaming thread is not held up.
    std::lock_guard lock(m_recordMutex);
    if (!m_recordSrc || !m_record)
        return;
    // Stamped with the running time of the clip's own pipeline as the frame arrives, so sound
    // and picture start together; frames before the clip runs have no time and are left out.
    GstClock* clock = gst_element_get_clock(m_record);
    if (!clock)
        return;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(m_record);
    if (now == GST_CLOCK_TIME_NONE || base == GST_CLOCK_TIME_NONE || now < base)
        return;
    // The copy shares the frame's memory.
    GstBuffer* copy = gst_buffer_copy(static_cast<GstBuffer*>(b));
    // For example, a base time of 10.000 s and a clock of 10.040 s stamp the frame at 40 ms into
    // the clip.
    GST_BUFFER_PTS(copy) = now - base;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    // The appsrc takes ownership of the copy.
    gst_app_src_push_buffer(GST_APP_SRC(m_recordSrc), copy);
}

bool CaptureGraph::stopRecording(QString* error, int timeoutMs)
{
    if (!m_record) {
        if (error)
            *error = QStringLiteral("没有在录像");
        return false;
    }
    GstElement* src = nullptr;
    {
        std::lock_guard lock(m_recordMutex);
        // Taking the appsrc out under the lock stops feedRecording from pushing after end of
        // stream.
        std::swap(src, m_recordSrc);
    }
    // End of stream lets the muxer write its index and fix the header before the file closes.
    if (src) {
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        gst_object_unref(src);
    }
    if (m_recordAudio)
        gst_element_send_event(m_recordAudio, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(m_record);
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, GstClockTime(timeoutMs) * GST_MSECOND,
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    QString why;
    if (!msg)
        why = QStringLiteral("录像文件未能完成");
    else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
        why = messageText(msg);
    else if (m_recorded.load() == 0)
        why = QStringLiteral("录像中没有图像");
    if (msg)
        gst_message_unref(msg);
    // The clip pipeline is always torn down, whatever the outcome; an empty reason means success.
    dropRecording();
    if (error)
        *error = why;
    return why.isEmpty();
}

void CaptureGraph::dropRecording()
{
    {
        std::lock_guard lock(m_recordMutex);
        // The appsrc reference is released under the same lock feedRecording holds, so a push in
        // progress finishes first.
        if (m_recordSrc)
            gst_object_unref(m_recordSrc);
        m_recordSrc = nullptr;
    }
    if (!m_record)
        return;
    // Can be called any number of times; once m_record is null it only clears the appsrc.
    gst_element_set_state(m_record, GST_STATE_NULL);
    gst_object_unref(m_record);
    m_record = nullptr;
    m_recordAudio = nullptr;
}
