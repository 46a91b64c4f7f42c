#include "capture/CaptureGraph.h"

#include "capture/StreamFormat.h"

#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>

#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/colorbalance.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace {

void initGstreamer()
{
    static const bool done = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

const char* balanceLabel(ProcAmp p)
{
    switch (p) {
    case ProcAmp::Brightness:
        return "brightness";
    case ProcAmp::Contrast:
        return "contrast";
    case ProcAmp::Hue:
        return "hue";
    case ProcAmp::Saturation:
        return "saturation";
    }
    return "";
}

GstColorBalanceChannel* findChannel(GstElement* element, ProcAmp p)
{
    if (!element || !GST_IS_COLOR_BALANCE(element))
        return nullptr;
    const GList* channels = gst_color_balance_list_channels(GST_COLOR_BALANCE(element));
    for (const GList* l = channels; l; l = l->next) {
        auto* ch = GST_COLOR_BALANCE_CHANNEL(l->data);
        if (ch->label && g_ascii_strcasecmp(ch->label, balanceLabel(p)) == 0)
            return ch;
    }
    return nullptr;
}

// The four input names a capture card's inputs are known by.
QString inputName(const v4l2_input& in)
{
    if (in.type == V4L2_INPUT_TYPE_TUNER)
        return QStringLiteral("Tuner");
    const QString n = QString::fromLatin1(reinterpret_cast<const char*>(in.name)).toLower();
    if (n.contains(QLatin1String("s-video")) || n.contains(QLatin1String("svideo")))
        return QStringLiteral("S-Video");
    if (n.contains(QLatin1String("composite")) || n.contains(QLatin1String("cvbs")))
        return QStringLiteral("Composite");
    return QStringLiteral("ParallelDigital");
}

GstFlowReturn onSample(GstAppSink* sink, gpointer self)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample) {
        static_cast<CaptureGraph*>(self)->acceptSample(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<std::atomic<quint64>*>(counter);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn feedClip(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    static_cast<CaptureGraph*>(self)->feedRecording(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countRecorded(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<std::atomic<quint64>*>(counter);
    return GST_PAD_PROBE_OK;
}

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

CaptureGraph::CaptureGraph(bool withTestSources, QObject* parent) : CaptureBackend(parent)
{
    initGstreamer();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
        GstDevice* d = GST_DEVICE(l->data);
        gchar* name = gst_device_get_display_name(d);
        const QString n = QString::fromUtf8(name);
        g_free(name);
        if (gst_device_has_classes(d, "Video/Source")) {
            m_videoSources.push_back({n, GST_DEVICE(gst_object_ref(d))});
        } else if (gst_device_has_classes(d, "Audio/Source")) {
            m_audioSources.push_back({n, GST_DEVICE(gst_object_ref(d))});
        }
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    m_busWatch = new QTimer(this);
    m_busWatch->setInterval(250);
    connect(m_busWatch, &QTimer::timeout, this, &CaptureGraph::watchBus);
    if (withTestSources) {
        m_videoSources.push_back({testVideoName(), nullptr});
        m_audioSources.push_back({testAudioName(), nullptr});
    }
    for (const Source& s : m_videoSources)
        m_videoNames << s.name;
    for (const Source& s : m_audioSources)
        m_audioNames << s.name;
}

CaptureGraph::~CaptureGraph()
{
    dropRecording();
    destroyPipeline();
    for (Source& s : m_videoSources)
        if (s.device)
            gst_object_unref(s.device);
    for (Source& s : m_audioSources)
        if (s.device)
            gst_object_unref(s.device);
}

void CaptureGraph::SelectVideoDevice(const QString& name)
{
    if (name == m_currentVideo)
        return;
    const qsizetype i = m_videoNames.indexOf(name);
    if (i < 0)
        return;
    m_currentVideo = name;
    destroyPipeline();
    buildPipeline();

    m_videoInputs.clear();
    const QString path = devicePath();
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return;
    for (v4l2_input in{};; ++in.index) {
        if (::ioctl(fd, VIDIOC_ENUMINPUT, &in) < 0)
            break;
        const QString n = inputName(in);
        if (!m_videoInputs.contains(n))
            m_videoInputs << n;
    }
    ::close(fd);
}

void CaptureGraph::SelectVideoInput(const QString& name)
{
    m_currentVideoInput = name;
    if (!m_videoInputs.contains(name))
        return;
    const QString path = devicePath();
    const int fd =
        path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return;
    // The first input of that kind; the card keeps it for the next open.
    for (v4l2_input in{};; ++in.index) {
        if (::ioctl(fd, VIDIOC_ENUMINPUT, &in) < 0)
            break;
        if (inputName(in) == name) {
            int index = int(in.index);
            ::ioctl(fd, VIDIOC_S_INPUT, &index);
            break;
        }
    }
    ::close(fd);
}

void CaptureGraph::SelectAudioDevice(const QString& name)
{
    if (name == m_currentAudio || !m_audioNames.contains(name))
        return;
    m_currentAudio = name;
    // Sound sources offer one input here; the mixer of the desktop picks the line.
    m_audioInputs = {QStringLiteral("默认输入")};
}

void CaptureGraph::SelectAudioInput(const QString& name)
{
    m_currentAudioInput = name;
}

void CaptureGraph::SetVideoStandard(const QString& name)
{
    m_standard = name == QLatin1String("PAL") ? QStringLiteral("PAL") : QStringLiteral("NTSC");
    if (m_source && g_object_class_find_property(G_OBJECT_GET_CLASS(m_source), "norm"))
        gst_util_set_object_arg(G_OBJECT(m_source), "norm", m_standard.toLatin1().constData());
}

void CaptureGraph::SetStreamFormat(bool capturePin, const QString& colour, const QString& sizeText)
{
    const QSize size = StreamFormat::parseSize(sizeText);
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
    const QString colour = capturePin ? m_captureColour : m_previewColour;
    const QSize size = capturePin ? m_captureSize : m_previewSize;
    return {StreamFormat::colourName(StreamFormat::gstFormat(colour)),
            StreamFormat::sizeText(size)};
}

CaptureGraph::Range CaptureGraph::GetProcAmpRange(ProcAmp property) const
{
    Range r;
    if (GstColorBalanceChannel* ch = findChannel(balanceElement(), property)) {
        r.minimum = ch->min_value;
        r.maximum = ch->max_value;
        r.step = 1;
        r.defaultValue = m_defaults[int(property)];
        r.valid = true;
    }
    return r;
}

void CaptureGraph::SetProcAmp(ProcAmp property, int value)
{
    GstElement* e = balanceElement();
    if (GstColorBalanceChannel* ch = findChannel(e, property))
        gst_color_balance_set_value(GST_COLOR_BALANCE(e), ch,
                                    qBound(ch->min_value, value, ch->max_value));
}

GstElement* CaptureGraph::balanceElement() const
{
    return m_balance ? m_balance : m_source;
}

QStringList CaptureGraph::compressorNames()
{
    initGstreamer();
    QStringList names;
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER,
                                                             GST_RANK_NONE);
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    // Only what the AVI file of a clip can hold: an encoder of pictures (APNG, GIF …) is no
    // choice, recording with it would fail.
    GstCaps* aviVideo = nullptr;
    if (GstElementFactory* mux = gst_element_factory_find("avimux")) {
        for (const GList* t = gst_element_factory_get_static_pad_templates(mux); t; t = t->next) {
            auto* tmpl = static_cast<GstStaticPadTemplate*>(t->data);
            if (tmpl->direction == GST_PAD_SINK &&
                std::strncmp(tmpl->name_template, "video", 5) == 0)
                aviVideo = gst_static_pad_template_get_caps(tmpl);
        }
        gst_object_unref(mux);
    }
    const auto fitsAvi = [aviVideo](GstElementFactory* f) {
        if (!aviVideo)
            return true;
        for (const GList* t = gst_element_factory_get_static_pad_templates(f); t; t = t->next) {
            auto* tmpl = static_cast<GstStaticPadTemplate*>(t->data);
            if (tmpl->direction != GST_PAD_SRC)
                continue;
            GstCaps* caps = gst_static_pad_template_get_caps(tmpl);
            const gchar* kind = gst_caps_get_size(caps) > 0
                                    ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                                    : "";
            const bool stillPictures = g_str_has_prefix(kind, "image/");
            const bool fits = !stillPictures && gst_caps_can_intersect(caps, aviVideo);
            gst_caps_unref(caps);
            if (fits)
                return true;
        }
        return false;
    };
    for (GList* l = factories; l; l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        const gchar* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
        if (!klass || !std::strstr(klass, "Codec/Encoder/Video") || !fitsAvi(f))
            continue;
        names << QString::fromUtf8(
            gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
    }
    gst_plugin_feature_list_free(factories);
    if (aviVideo)
        gst_caps_unref(aviVideo);
    // JPEG pictures one after another are a video codec of their own in AVI.
    if (GstElementFactory* jpeg = gst_element_factory_find("jpegenc")) {
        names << MotionJpeg;
        gst_object_unref(jpeg);
    }
    return names;
}

int CaptureGraph::megabytesPerMinute(const QString& compressorName)
{
    // A PAL ultrasound picture (720 × 576, 25 frames a second, little motion) with sound.
    const QString factory = encoderFactory(compressorName);
    const std::pair<const char*, int> sizes[] = {
        {"avenc_dvvideo", 216},  {"jpegenc", 90},          {"x264enc", 25},
        {"avenc_h264_omx", 25},  {"avenc_mpeg4", 40},      {"avenc_msmpeg4", 40},
        {"avenc_msmpeg4v2", 40}, {"avenc_mpeg2video", 60}, {"avenc_mpeg1video", 60},
        {"vp8enc", 20},          {"avenc_huffyuv", 600},   {"avenc_wmv1", 40},
        {"avenc_wmv2", 40},      {"avenc_h263", 30},       {"avenc_h263p", 30}};
    for (const auto& [name, size] : sizes)
        if (factory == QLatin1String(name))
            return size;
    return -1;
}

QString CaptureGraph::compressorLabel(const QString& compressorName)
{
    const QString factory = encoderFactory(compressorName);
    const std::pair<const char*, const char16_t*> labels[] = {
        {"avenc_dvvideo", u"DV（PAL 25 Mbit/s）"},
        {"jpegenc", u"Motion JPEG"},
        {"x264enc", u"H.264"},
        {"openh264enc", u"H.264"},
        {"avenc_h264_omx", u"H.264"},
        {"avenc_mpeg4", u"MPEG-4"},
        {"avenc_msmpeg4", u"MPEG-4（微软 V3）"},
        {"avenc_msmpeg4v2", u"MPEG-4（微软 V2）"},
        {"avenc_mpeg2video", u"MPEG-2"},
        {"avenc_mpeg1video", u"MPEG-1"},
        {"vp8enc", u"VP8"},
        {"avenc_huffyuv", u"HuffYUV（无损，文件很大）"},
        {"avenc_wmv1", u"WMV 7"},
        {"avenc_wmv2", u"WMV 8"},
        {"avenc_h263", u"H.263"},
        {"avenc_h263p", u"H.263+"},
        {"avenc_mjpeg", u"Motion JPEG（libav）"},
        {"avenc_ffv1", u"FFV1（无损，文件很大）"}};
    for (const auto& [name, label] : labels)
        if (factory == QLatin1String(name))
            return QString::fromUtf16(label);
    // Others by the codec's own name, without the plug-in's words around it.
    QString label = compressorName;
    label.remove(QRegularExpression(QStringLiteral("^libav\\s+|(\\s+(video\\s+)?encoder)+$"),
                                    QRegularExpression::CaseInsensitiveOption));
    return label.trimmed().isEmpty() ? compressorName : label.trimmed();
}

QString CaptureGraph::encoderFactory(const QString& compressorName)
{
    initGstreamer();
    auto exists = [](const char* name) {
        GstElementFactory* f = gst_element_factory_find(name);
        if (f)
            gst_object_unref(f);
        return f != nullptr;
    };
    if (compressorName == QLatin1String("DV Video Encoder"))
        return exists("avenc_dvvideo") ? QStringLiteral("avenc_dvvideo")
                                       : QStringLiteral("jpegenc");
    if (compressorName == MotionJpeg)
        return QStringLiteral("jpegenc");
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER,
                                                             GST_RANK_NONE);
    QString found;
    for (GList* l = factories; l && found.isEmpty(); l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        if (QString::fromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME)) ==
            compressorName)
            found = QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)));
    }
    gst_plugin_feature_list_free(factories);
    return found;
}

int CaptureGraph::compressorIndex(const QString& compressorName)
{
    const qsizetype named = compressorNames().indexOf(compressorName);
    if (named >= 0)
        return int(named);
    const QString factory = encoderFactory(compressorName);
    if (factory.isEmpty())
        return -1;
    GstElementFactory* f = gst_element_factory_find(factory.toLatin1().constData());
    if (!f)
        return -1;
    const QString longName =
        QString::fromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
    gst_object_unref(f);
    return int(compressorNames().indexOf(longName));
}

QString CaptureGraph::devicePath() const
{
    const qsizetype i = m_videoNames.indexOf(m_currentVideo);
    if (i < 0 || !m_videoSources[size_t(i)].device)
        return {};
    GstStructure* props = gst_device_get_properties(m_videoSources[size_t(i)].device);
    if (!props)
        return {};
    QString path;
    for (const char* key : {"api.v4l2.path", "device.path"}) {
        if (const gchar* v = gst_structure_get_string(props, key)) {
            path = QString::fromUtf8(v);
            break;
        }
    }
    gst_structure_free(props);
    return path;
}

void CaptureGraph::buildPipeline()
{
    const qsizetype i = m_videoNames.indexOf(m_currentVideo);
    if (i < 0)
        return;
    m_pipeline = gst_pipeline_new("capture");
    const Source& s = m_videoSources[size_t(i)];
    if (s.device) {
        m_source = gst_device_create_element(s.device, "source");
    } else {
        m_source = gst_element_factory_make("videotestsrc", "source");
        g_object_set(m_source, "is-live", TRUE, "horizontal-speed", 4, nullptr);
        m_balance = gst_element_factory_make("videobalance", "balance");
    }
    m_caps = gst_element_factory_make("capsfilter", "capturecaps");
    GstElement* convert = gst_element_factory_make("videoconvert", "convert");
    GstElement* rgb = gst_element_factory_make("capsfilter", "rgb");
    GstElement* sink = gst_element_factory_make("appsink", "frames");
    GstCaps* bgrx = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(rgb, "caps", bgrx, nullptr);
    gst_caps_unref(bgrx);
    // One buffer, older ones dropped, no clock sync: the window gets the newest picture and
    // the device is never held back.
    g_object_set(sink, "max-buffers", 1, "drop", TRUE, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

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
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, feedClip, this, nullptr);
    gst_object_unref(pad);
    applyCaps();
    // The device's picture controls exist from READY on; their values then are its defaults.
    gst_element_set_state(m_pipeline, GST_STATE_READY);
    for (ProcAmp p : {ProcAmp::Brightness, ProcAmp::Contrast, ProcAmp::Hue, ProcAmp::Saturation}) {
        GstElement* e = balanceElement();
        if (GstColorBalanceChannel* ch = findChannel(e, p))
            m_defaults[int(p)] = gst_color_balance_get_value(GST_COLOR_BALANCE(e), ch);
    }
}

void CaptureGraph::destroyPipeline()
{
    dropRecording();
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    m_pipeline = m_source = m_balance = m_caps = nullptr;
    m_running = false;
}

void CaptureGraph::applyCaps()
{
    if (!m_caps)
        return;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, m_captureSize.width(),
                                        "height", G_TYPE_INT, m_captureSize.height(), nullptr);
    const QString format = StreamFormat::gstFormat(m_captureColour);
    if (!format.isEmpty())
        gst_caps_set_simple(caps, "format", G_TYPE_STRING, format.toLatin1().constData(), nullptr);
    if (!m_balance) {
        // a real device keeps its own frame rate
    } else {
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
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    const GstStateChangeReturn rc =
        gst_element_get_state(m_pipeline, nullptr, nullptr, 5 * GST_SECOND);
    GstBus* bus = gst_element_get_bus(m_pipeline);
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
    if (!m_pipeline || !m_running) {
        m_busWatch->stop();
        return;
    }
    GstBus* bus = gst_element_get_bus(m_pipeline);
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!msg)
        return;
    const QString why = messageText(msg);
    gst_message_unref(msg);
    m_running = false;
    m_busWatch->stop();
    emit deviceLost(why);
}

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
    g_clear_error(&e);
    if (!d)
        return fail(QStringLiteral("缺少播放组件"));
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri.constData(), &e);
    g_clear_error(&e);
    bool ok = false;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* videos = gst_discoverer_info_get_video_streams(info);
        ok = videos != nullptr && gst_discoverer_info_get_duration(info) > 0;
        gst_discoverer_stream_info_list_free(videos);
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(d);
    return ok || fail(QStringLiteral("录像文件无法播放"));
}

void CaptureGraph::stopPreview()
{
    if (m_record) {
        QString ignored;
        stopRecording(&ignored);
    }
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_READY);
    m_running = false;
    m_busWatch->stop();
}

void CaptureGraph::setFrozen(bool frozen)
{
    if (!m_pipeline || !m_running)
        return;
    gst_element_set_state(m_pipeline, frozen ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

QImage CaptureGraph::currentFrame() const
{
    std::lock_guard lock(m_frameMutex);
    return m_frame;
}

QImage CaptureGraph::waitForNextFrame(int timeoutMs) const
{
    std::unique_lock lock(m_frameMutex);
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
    if (!buffer || w <= 0 || h <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const int stride = int(map.size / size_t(h));
    // BGRx in memory is QImage's RGB32 on little-endian machines; copy out of the buffer.
    QImage frame = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
    gst_buffer_unmap(buffer, &map);
    ++m_delivered;
    {
        std::lock_guard lock(m_frameMutex);
        m_frame = std::move(frame);
        ++m_frameNumber;
    }
    m_frameArrived.notify_all();
    if (!m_notifyPending.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_notifyPending = false;
                emit frameReady();
            },
            Qt::QueuedConnection);
    }
}

GstElement* CaptureGraph::makeAudioSource() const
{
    const qsizetype i = m_audioNames.indexOf(m_currentAudio);
    if (i < 0)
        return nullptr;
    const Source& s = m_audioSources[size_t(i)];
    if (s.device)
        return gst_device_create_element(s.device, "audiosource");
    GstElement* src = gst_element_factory_make("audiotestsrc", "audiosource");
    if (src)
        g_object_set(src, "is-live", TRUE, "volume", 0.1, nullptr);
    return src;
}

bool CaptureGraph::startRecording(const ClipOptions& o, QString* error)
{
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
    GstPad* feed = gst_element_get_static_pad(m_balance ? m_balance : m_caps, "src");
    GstCaps* caps = gst_pad_get_current_caps(feed);
    gst_object_unref(feed);
    if (!caps)
        return fail(QStringLiteral("视频尚无图像"));

    m_recorded = 0;
    m_record = gst_pipeline_new("clip");
    GstElement* src = gst_element_factory_make("appsrc", "clipsource");
    // Live, stamped on arrival (feedRecording), and dropping new frames when the encoder falls
    // behind. The source's own do-timestamp would stamp a frame when the encoder takes it, so a
    // backlog after a busy moment would be squeezed into a few milliseconds of the clip.
    g_object_set(src, "caps", caps, "is-live", TRUE, "do-timestamp", FALSE, "format",
                 GST_FORMAT_TIME, "block", FALSE, "max-bytes", guint64(64) << 20, nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
    gst_caps_unref(caps);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* mux = gst_element_factory_make("avimux", "mux");
    GstElement* sink = gst_element_factory_make("filesink", "file");
    if (!src || !queue || !convert || !mux || !sink)
        return fail(QStringLiteral("缺少录像组件"));
    g_object_set(sink, "location", QFile::encodeName(o.path).constData(), "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(m_record), src, queue, convert, mux, sink, nullptr);
    std::vector<GstElement*> chain{src, queue, convert};
    if (!o.encoder.isEmpty()) {
        GstElement* encoder = gst_element_factory_make(o.encoder.toLatin1().constData(), "encoder");
        if (!encoder)
            return fail(QStringLiteral("找不到压缩器 ") + o.encoder);
        if (o.encoder == QLatin1String("avenc_dvvideo")) {
            // DV knows only the two broadcast rasters and their frame rates.
            const bool pal = m_standard == QLatin1String("PAL");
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
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1]))
            return fail(QStringLiteral("录像组件无法连接"));
    GstPad* counted = gst_element_get_static_pad(chain[chain.size() - 3], "src");
    gst_pad_add_probe(counted, GST_PAD_PROBE_TYPE_BUFFER, countRecorded, &m_recorded, nullptr);
    gst_object_unref(counted);

    if (o.withAudio) {
        if (GstElement* audio = makeAudioSource()) {
            GstElement* aconv = gst_element_factory_make("audioconvert", nullptr);
            GstElement* aresample = gst_element_factory_make("audioresample", nullptr);
            GstElement* pcm = gst_element_factory_make("capsfilter", nullptr);
            GstElement* aqueue = gst_element_factory_make("queue", nullptr);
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
        m_recordSrc = GST_ELEMENT(gst_object_ref(src));
    }
    gst_element_set_state(m_record, GST_STATE_PLAYING);
    const GstStateChangeReturn rc =
        gst_element_get_state(m_record, nullptr, nullptr, 5 * GST_SECOND);
    GstBus* bus = gst_element_get_bus(m_record);
    GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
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
    GST_BUFFER_PTS(copy) = now - base;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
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
    dropRecording();
    if (error)
        *error = why;
    return why.isEmpty();
}

void CaptureGraph::dropRecording()
{
    {
        std::lock_guard lock(m_recordMutex);
        if (m_recordSrc)
            gst_object_unref(m_recordSrc);
        m_recordSrc = nullptr;
    }
    if (!m_record)
        return;
    gst_element_set_state(m_record, GST_STATE_NULL);
    gst_object_unref(m_record);
    m_record = nullptr;
    m_recordAudio = nullptr;
}
