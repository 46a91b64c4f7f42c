/*
 * Works out which GStreamer video encoders a clip can be recorded with, by querying the plug-in
 * registry and test-running encoders. compressorNames lists video-encoder factories by rank, keeps
 * those whose output fits avimux's video input and that pass the one-frame trial of encodes, then
 * appends MotionJpeg when jpegenc exists. encoderFactory maps a stored long name back to a factory
 * name, and megabytesPerMinute and compressorLabel look that factory up in fixed tables. The only
 * shared state is the per-process cache inside encodes, guarded by its own mutex.
 */
#include "capture/EncoderCatalogue.h"

#include "capture/GstInit.h"

#include <QHash>
#include <QRegularExpression>

#include <cstring>
#include <mutex>
#include <utility>

bool EncoderCatalogue::installed(const char* factory)
{
    initGstreamer();
    GstElementFactory* f = gst_element_factory_find(factory);
    // The lookup returns a new reference, which is dropped at once: only whether a factory came
    // back is the answer.
    if (f)
        gst_object_unref(f);
    return f != nullptr;
}

bool EncoderCatalogue::encodes(const QString& factory)
{
    // The cache and its mutex are function statics shared by every caller. The lock is held
    // through the whole probe, so another thread asking meanwhile waits, at most about 10 seconds
    // (two rasters of up to 5 seconds each).
    static std::mutex mutex;
    static QHash<QString, bool> known;
    std::lock_guard lock(mutex);
    // A cached answer, true or false, is returned without building another pipeline.
    if (const auto it = known.constFind(factory); it != known.constEnd())
        return *it;
    initGstreamer();
    // One picture through the encoder: small first (quick even for the slow ones), else
    // the PAL raster that some (DV) take only.
    bool ok = false;
    for (const char* raster : {"width=176,height=144", "format=I420,width=720,height=576"}) {
        // The factory name is pasted into a launch description, e.g. "videotestsrc num-buffers=1 !
        // video/x-raw,width=176,height=144,framerate=25/1 ! videoconvert ! x264enc ! fakesink".
        const QByteArray launch = QByteArray("videotestsrc num-buffers=1 ! video/x-raw,") + raster +
                                  ",framerate=25/1 ! videoconvert ! " + factory.toLatin1() +
                                  " ! fakesink";
        GstElement* p = gst_parse_launch(launch.constData(), nullptr);
        // When no pipeline comes back, the loop ends without trying the second raster, and false
        // is stored.
        if (!p)
            break;
        gst_element_set_state(p, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(p);
        // Waits at most 5 seconds for end-of-stream or an error. A timeout gives null and counts
        // as failure, so an encoder that stalls on its single frame is rejected.
        GstMessage* end = gst_bus_timed_pop_filtered(
            bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
        if (end)
            gst_message_unref(end);
        gst_object_unref(bus);
        // The pipeline is brought down to NULL before its last reference is dropped.
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        // The PAL raster is tried only when the small one failed.
        if (ok)
            break;
    }
    // Failures are cached too, so a broken encoder is not run again in this process.
    known.insert(factory, ok);
    return ok;
}

QStringList EncoderCatalogue::compressorNames()
{
    initGstreamer();
    QStringList names;
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER,
                                                             GST_RANK_NONE);
    // The rank comparison puts higher ranks first, so preferred encoders lead the list.
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    // Only what the AVI file of a clip can hold: an encoder of pictures (APNG, GIF …) is no
    // choice, recording with it would fail.
    GstCaps* aviVideo = nullptr;
    // If avimux is not installed, aviVideo stays null and fitsAvi lets every encoder through.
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
            // Only the first structure's media type is tested for "image/"; a template with no
            // structures gets an empty name and is not treated as still pictures.
            const gchar* kind = gst_caps_get_size(caps) > 0
                                    ? gst_structure_get_name(gst_caps_get_structure(caps, 0))
                                    : "";
            const bool stillPictures = g_str_has_prefix(kind, "image/");
            // A source template fits when it is not a still-picture format and can intersect the
            // AVI video caps. One fitting template is enough.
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
        // The cheap tests come first. Because || stops at the first true operand, encodes, which
        // runs a pipeline, is reached only for factories that passed the class and AVI checks.
        if (!klass || !std::strstr(klass, "Codec/Encoder/Video") || !fitsAvi(f) ||
            !encodes(QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)))))
            continue;
        // The long name is the string compressorIndex searches for and encoderFactory maps back to
        // a factory.
        names << QString::fromUtf8(
            gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
    }
    // Frees the list along with the factory references it holds.
    gst_plugin_feature_list_free(factories);
    if (aviVideo)
        gst_caps_unref(aviVideo);
    // JPEG pictures one after another are a video codec of their own in AVI.
    if (installed("jpegenc"))
        names << MotionJpeg;
    return names;
}

// Resolves through encoderFactory first. So "DV Video Encoder" gives 216 when avenc_dvvideo is
// installed, and otherwise 90, for jpegenc.
int EncoderCatalogue::megabytesPerMinute(const QString& compressorName)
{
    // A PAL ultrasound picture (720 × 576, 25 frames a second, little motion) with sound.
    const QString factory = encoderFactory(compressorName);
    const std::pair<const char*, int> sizes[] = {
        {"avenc_dvvideo", 216},  {"jpegenc", 90},          {"x264enc", 25},
        {"avenc_h264_omx", 25},  {"avenc_mpeg4", 40},      {"avenc_msmpeg4", 40},
        {"avenc_msmpeg4v2", 40}, {"avenc_mpeg2video", 60}, {"avenc_mpeg1video", 60},
        {"vp8enc", 20},          {"avenc_huffyuv", 600},   {"avenc_wmv1", 40},
        {"avenc_wmv2", 40},      {"avenc_h263", 30},       {"avenc_h263p", 30}};
    // A factory absent from the table, including an empty one, gives -1; openh264enc, which
    // compressorLabel knows, is among them.
    for (const auto& [name, size] : sizes)
        if (factory == QLatin1String(name))
            return size;
    return -1;
}

QString EncoderCatalogue::compressorLabel(const QString& compressorName)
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
    // Case-insensitively strips a leading "libav " and any trailing run of " encoder" or " video
    // encoder". For example, "libav MPEG-4 part 2 encoder" becomes "MPEG-4 part 2".
    label.remove(QRegularExpression(QStringLiteral("^libav\\s+|(\\s+(video\\s+)?encoder)+$"),
                                    QRegularExpression::CaseInsensitiveOption));
    // Falls back to the stored name when only whitespace remains.
    return label.trimmed().isEmpty() ? compressorName : label.trimmed();
}

QString EncoderCatalogue::encoderFactory(const QString& compressorName)
{
    initGstreamer();
    // This name is matched before any registry scan and falls back to jpegenc when avenc_dvvideo
    // is missing, so it always maps to a factory name.
    if (compressorName == QLatin1String("DV Video Encoder"))
        return installed("avenc_dvvideo") ? QStringLiteral("avenc_dvvideo")
                                          : QStringLiteral("jpegenc");
    // MotionJpeg is the entry compressorNames adds itself, so it maps straight to jpegenc without
    // a scan.
    if (compressorName == MotionJpeg)
        return QStringLiteral("jpegenc");
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER,
                                                             GST_RANK_NONE);
    QString found;
    // The first factory whose long name equals the stored name wins. This list is not sorted by
    // rank, so if two factories share a long name, registry order decides. The result is empty
    // when none match.
    for (GList* l = factories; l && found.isEmpty(); l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        if (QString::fromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME)) ==
            compressorName)
            found = QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)));
    }
    gst_plugin_feature_list_free(factories);
    return found;
}

int EncoderCatalogue::compressorIndex(const QString& compressorName)
{
    // Each compressorNames call walks the whole registry and probes any encoder not cached yet,
    // and this method may make two of them.
    const qsizetype named = compressorNames().indexOf(compressorName);
    if (named >= 0)
        return int(named);
    // An unlisted name is mapped to its factory and then to that factory's current long name. The
    // result is -1 when either lookup fails or that long name is not listed either.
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
