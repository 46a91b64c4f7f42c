/*
 * Plays a clip file into the video panel. open() builds a playbin whose video sink is a parsed bin
 * ending in an appsink. It prerolls synchronously for up to five seconds, then starts the bus
 * timer and plays. The appsink callbacks run on GStreamer's streaming thread and pass each sample
 * to acceptSample(). That copies the frame under m_frameMutex and posts at most one queued
 * frameReady at a time to the object's thread. Every 40 ms that thread's pollBus() takes end of
 * stream or an error from the bus and turns them into finished() or errorOccurred().
 */
#include "capture/ClipPlayer.h"

#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace {

constexpr guint PlayVideoOnly = 0x1; // GST_PLAY_FLAG_VIDEO: no sound, no subtitles

// Runs on the streaming thread. It returns GST_FLOW_OK even when no sample was pulled, so a missed
// pull does not stop playback.
GstFlowReturn onSample(GstAppSink* sink, gpointer self)
{
    if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
        static_cast<ClipPlayer*>(self)->acceptSample(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// A paused pipeline (a seek while paused, the first frame) hands its frame over as preroll.
GstFlowReturn onPreroll(GstAppSink* sink, gpointer self)
{
    if (GstSample* sample = gst_app_sink_pull_preroll(sink)) {
        static_cast<ClipPlayer*>(self)->acceptSample(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// Empty when the message carries no GError.
QString errorText(GstMessage* msg)
{
    GError* e = nullptr;
    gst_message_parse_error(msg, &e, nullptr);
    const QString text = QString::fromUtf8(e ? e->message : "");
    if (e)
        g_error_free(e);
    return text;
}

} // namespace

ClipPlayer::ClipPlayer(QObject* parent) : FrameSource(parent)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // Every 40 ms the bus is drained by at most one end-of-stream or error message.
    m_busTimer.setInterval(40);
    connect(&m_busTimer, &QTimer::timeout, this, &ClipPlayer::pollBus);
}

ClipPlayer::~ClipPlayer()
{
    // The pipeline is stopped before the object goes away, since the appsink callbacks hold this
    // as their user data.
    stop();
}

bool ClipPlayer::open(const QString& path, QString* error)
{
    // Any earlier clip's pipeline is freed first. fail() calls stop() again, so a half-built
    // pipeline is freed too.
    stop();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!QFile::exists(path))
        return fail(QStringLiteral("文件不存在：") + path);
    m_path = path;
    m_pipeline = gst_element_factory_make("playbin", "clipplayer");
    GError* parseError = nullptr;
    // TRUE ghosts the bin's unlinked pad, which lets the bin act as playbin's video-sink.
    GstElement* video = gst_parse_bin_from_description(
        "videoconvert ! video/x-raw,format=BGRx ! appsink name=frames max-buffers=2 sync=true",
        TRUE, &parseError);
    if (parseError)
        g_error_free(parseError);
    // A parse error shows up as a null bin; its GError was freed above and only a generic text is
    // reported.
    if (!m_pipeline || !video)
        return fail(QStringLiteral("缺少播放组件"));
    GstElement* sink = gst_bin_get_by_name(GST_BIN(video), "frames");
    // The callbacks get this as user data, with no destroy notify.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    callbacks.new_preroll = onPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    g_object_set(m_pipeline, "uri", uri.constData(), "video-sink", video, "flags", PlayVideoOnly,
                 nullptr);

    // Prerolled (the first frame is there) or failed, whichever comes first.
    const GstStateChangeReturn rc = gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // After an immediate state-change failure, only an error already on the bus is taken.
    // Otherwise the call waits up to five seconds for ASYNC_DONE or an error.
    GstMessage* msg =
        rc == GST_STATE_CHANGE_FAILURE
            ? gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)
            : gst_bus_timed_pop_filtered(
                  bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    // A timeout leaves msg null and gives the generic text. An error message supplies its own
    // text.
    const bool ready =
        rc != GST_STATE_CHANGE_FAILURE && msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE;
    if (!ready) {
        const QString why = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR
                                ? errorText(msg)
                                : QStringLiteral("无法打开录像文件");
        if (msg)
            gst_message_unref(msg);
        return fail(why);
    }
    gst_message_unref(msg);
    m_atEnd = false;
    m_busTimer.start();
    play();
    return true;
}

// Safe to call repeatedly. m_duration goes back to -1 so the next clip's duration is queried
// afresh. m_path is kept.
void ClipPlayer::stop()
{
    m_busTimer.stop();
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    m_playing = false;
    m_atEnd = false;
    m_duration = -1;
}

void ClipPlayer::play()
{
    if (!m_pipeline)
        return;
    // Play after the end restarts from the beginning.
    if (m_atEnd) {
        m_atEnd = false;
        seekMs(0);
    }
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    m_playing = true;
}

void ClipPlayer::pause()
{
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    m_playing = false;
}

qint64 ClipPlayer::durationMs() const
{
    if (!m_pipeline)
        return 0;
    // The first positive duration is cached in milliseconds; for example, 12,345,000,000 ns
    // becomes 12,345 ms. Until one is known the result is 0.
    if (m_duration <= 0) {
        gint64 d = 0;
        if (gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &d) && d > 0)
            const_cast<ClipPlayer*>(this)->m_duration = d / GST_MSECOND;
    }
    return qMax<qint64>(0, m_duration);
}

qint64 ClipPlayer::positionMs() const
{
    if (!m_pipeline)
        return 0;
    // At the end the position reports the duration, not what the paused pipeline answers.
    if (m_atEnd)
        return durationMs();
    gint64 p = 0;
    if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &p) || p < 0)
        return 0;
    // The position is capped at a known duration; while the duration is unknown it is returned
    // uncapped.
    return qMin<qint64>(p / GST_MSECOND, durationMs() > 0 ? durationMs() : p / GST_MSECOND);
}

void ClipPlayer::seekMs(qint64 ms)
{
    if (!m_pipeline)
        return;
    m_atEnd = false;
    // A flushing, accurate seek to a time clamped at 0. When paused, the new frame arrives through
    // onPreroll.
    gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            qMax<qint64>(0, ms) * GST_MSECOND);
}

QImage ClipPlayer::currentFrame() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_frame;
}

quint64 ClipPlayer::framesShown() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_frames;
}

// Runs on the streaming thread. The stride comes from the buffer size: a 640×480 buffer of
// 1,228,800 bytes gives 2,560. copy() detaches the image from the mapped memory before unmapping.
void ClipPlayer::acceptSample(void* s)
{
    auto* sample = static_cast<GstSample*>(s);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!buffer || !caps)
        return;
    GstStructure* st = gst_caps_get_structure(caps, 0);
    int w = 0, h = 0;
    gst_structure_get_int(st, "width", &w);
    gst_structure_get_int(st, "height", &h);
    GstMapInfo map;
    if (w <= 0 || h <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const int stride = int(map.size / size_t(h));
    QImage frame = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
    gst_buffer_unmap(buffer, &map);
    {
        QMutexLocker lock(&m_frameMutex);
        m_frame = std::move(frame);
        ++m_frames;
    }
    // Only one notification is queued at a time. The flag is cleared before emitting, so a frame
    // that arrives during the emit queues the next one.
    if (m_notifyPending.testAndSetOrdered(0, 1)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_notifyPending = 0;
                emit frameReady();
            },
            Qt::QueuedConnection);
    }
}

// End of stream pauses on the last frame and keeps the timer running for a later play. An error
// stops the timer and sets the pipeline to NULL, but keeps it, so isOpen() still reports true.
void ClipPlayer::pollBus()
{
    if (!m_pipeline)
        return;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    GstMessage* msg =
        gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (!msg)
        return;
    const bool eos = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    const QString why = eos ? QString() : errorText(msg);
    gst_message_unref(msg);
    m_playing = false;
    if (eos) {
        // Held on the last frame, the position at the end.
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
        m_atEnd = true;
        emit finished();
        return;
    }
    m_busTimer.stop();
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    emit errorOccurred(why);
}
