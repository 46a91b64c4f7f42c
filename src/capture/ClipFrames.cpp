/*
 * Turns every frame of a video file into JPEG bytes through a GStreamer pipeline: filesrc, then
 * decodebin, then videoconvert to BGRx, then an appsink. Samples are pulled one by one on the
 * calling thread. Each is wrapped as an RGB32 QImage, converted to RGB888 and written as a JPEG at
 * quality 90. The frame time comes from the first caps that carry a positive frame rate, or 40 ms
 * when none do.
 */
#include "capture/ClipFrames.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

// Both outputs are reset on entry, and fail() clears frames again, so a false return never leaves
// partial frames.
bool ClipFrames::decodeToJpeg(const QString& path, std::vector<QByteArray>& frames,
                              double& frameMs, QString* error)
{
    frames.clear();
    frameMs = 0;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        frames.clear();
        return false;
    };
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=src ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! "
        "appsink name=frames sync=false max-buffers=8",
        nullptr);
    // gst_parse_launch returns null when an element in the description is not installed.
    if (!pipeline)
        return fail(QStringLiteral("缺少解码组件，无法转换动态图像“%1”").arg(path));
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(src);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool ok = true;
    QString why;
    GstBus* bus = gst_element_get_bus(pipeline);
    // One frame after another until the end, an error, or ten seconds without a frame.
    for (int idle = 0; idle < 50;) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 200 * GST_MSECOND);
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
                break;
            // The bus is checked for an error only after a pull timed out without end of stream,
            // so a late error ends the loop while the frames already taken are kept.
            if (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                GError* e = nullptr;
                gst_message_parse_error(msg, &e, nullptr);
                why = QString::fromUtf8(e ? e->message : "");
                if (e)
                    g_error_free(e);
                gst_message_unref(msg);
                break;
            }
            ++idle;
            continue;
        }
        idle = 0;
        GstCaps* caps = gst_sample_get_caps(sample);
        const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        int width = 0;
        int height = 0;
        int num = 0;
        int den = 1;
        if (s) {
            gst_structure_get_int(s, "width", &width);
            gst_structure_get_int(s, "height", &height);
            // Only the first frame rate sets frameMs. For example, 25/1 gives 40 ms, and
            // 30000/1001 gives about 33.37 ms.
            if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && frameMs <= 0)
                frameMs = 1000.0 * den / num;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (width > 0 && height > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // BGRx has four bytes per pixel, so 640×480 needs at least 1,228,800 bytes. A smaller
            // buffer is skipped without counting as a failure.
            if (map.size >= gsize(width) * gsize(height) * 4) {
                // The image wraps the mapped memory without copying, so it is converted and
                // written before the buffer is unmapped.
                const QImage image(map.data, width, height, width * 4, QImage::Format_RGB32);
                QByteArray jpeg;
                QBuffer out(&jpeg);
                out.open(QIODevice::WriteOnly);
                QImageWriter writer(&out, "jpg");
                writer.setQuality(90);
                // A write failure stops decoding, and the whole call then fails rather than
                // returning a clip with gaps.
                if (writer.write(image.convertToFormat(QImage::Format_RGB888)))
                    frames.push_back(std::move(jpeg));
                else
                    ok = false;
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (!ok)
            break;
    }
    gst_object_unref(bus);
    gst_object_unref(sink);
    // The pipeline is set to NULL before the last reference is dropped, which stops its streaming
    // threads.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok)
        return fail(QStringLiteral("动态图像“%1”的画面无法编码为 JPEG").arg(path));
    // A clip that gave no frame fails, with the bus's error text appended when one was seen.
    if (frames.empty())
        return fail(QStringLiteral("无法读取动态图像“%1”的画面").arg(path) +
                    (why.isEmpty() ? QString() : QStringLiteral("（详细信息：%1）").arg(why)));
    if (frameMs <= 0)
        frameMs = 40;
    return true;
}
