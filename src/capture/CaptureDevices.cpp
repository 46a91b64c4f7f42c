/*
 * Lists the GStreamer video and audio sources once, at construction, optionally adding test
 * entries that have no device. Each source is then selected by its name. Video inputs and the
 * analog input switch go straight to the V4L2 device node through ioctl. The colour controls go
 * through a GstColorBalance element handed over by attach; the values it holds at that moment
 * become the controls' defaults. makeVideoSource and makeAudioSource build the element for the
 * current selection, or a test generator when the entry has no device.
 */
#include "capture/CaptureDevices.h"

#include "capture/GstInit.h"

#include <QFile>

#include <gst/video/colorbalance.h>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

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

// Null when the element is missing, lacks the colour-balance interface or has no channel with the
// control's label. The label match ignores case. The channel list belongs to the element and is
// not freed here.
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
    // A tuner is known by its type, the rest by the words in the driver's name. For example,
    // "Composite1" is lowered to "composite1", which contains "composite", so it becomes
    // Composite. A name that matches no word counts as ParallelDigital.
    if (in.type == V4L2_INPUT_TYPE_TUNER)
        return QStringLiteral("Tuner");
    const QString n = QString::fromLatin1(reinterpret_cast<const char*>(in.name)).toLower();
    if (n.contains(QLatin1String("s-video")) || n.contains(QLatin1String("svideo")))
        return QStringLiteral("S-Video");
    if (n.contains(QLatin1String("composite")) || n.contains(QLatin1String("cvbs")))
        return QStringLiteral("Composite");
    return QStringLiteral("ParallelDigital");
}

} // namespace

CaptureDevices::CaptureDevices(bool withTestSources)
{
    initGstreamer();
    // The device list is freed below with unref, so each kept device takes its own reference,
    // released in the destructor.
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
        GstDevice* d = GST_DEVICE(l->data);
        gchar* name = gst_device_get_display_name(d);
        const QString n = QString::fromUtf8(name);
        g_free(name);
        // A device that is both a video and an audio source is listed as video only.
        if (gst_device_has_classes(d, "Video/Source")) {
            m_videoSources.push_back({n, GST_DEVICE(gst_object_ref(d))});
        } else if (gst_device_has_classes(d, "Audio/Source")) {
            m_audioSources.push_back({n, GST_DEVICE(gst_object_ref(d))});
        }
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    if (withTestSources) {
        // A null device marks a test entry: isTestSignal, devicePath and the make functions rely
        // on it.
        m_videoSources.push_back({testVideoName(), nullptr});
        m_audioSources.push_back({testAudioName(), nullptr});
    }
    // The name lists keep the order of the source lists, so a name's index is also its source's
    // index.
    for (const Source& s : m_videoSources)
        m_videoNames << s.name;
    for (const Source& s : m_audioSources)
        m_audioNames << s.name;
}

CaptureDevices::~CaptureDevices()
{
    for (Source& s : m_videoSources)
        if (s.device)
            gst_object_unref(s.device);
    for (Source& s : m_audioSources)
        if (s.device)
            gst_object_unref(s.device);
}

bool CaptureDevices::selectVideo(const QString& name)
{
    // True only when the selection really changes to a listed name. The input list is not rebuilt
    // here.
    if (name == m_currentVideo || !m_videoNames.contains(name))
        return false;
    m_currentVideo = name;
    return true;
}

void CaptureDevices::listVideoInputs()
{
    // Cleared first, so a test source or a node that cannot be opened leaves no inputs.
    m_videoInputs.clear();
    const QString path = devicePath();
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return;
    // Asks for index 0, 1, … until the driver refuses one. Inputs of the same kind collapse into
    // one name, so two composite inputs show a single Composite.
    for (v4l2_input in{};; ++in.index) {
        if (::ioctl(fd, VIDIOC_ENUMINPUT, &in) < 0)
            break;
        const QString n = inputName(in);
        if (!m_videoInputs.contains(n))
            m_videoInputs << n;
    }
    ::close(fd);
}

void CaptureDevices::selectVideoInput(const QString& name)
{
    // The name is kept even when it is not listed; the card is switched only for a listed one.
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
            // VIDIOC_S_INPUT takes a pointer to an int index; its result is not checked.
            int index = int(in.index);
            ::ioctl(fd, VIDIOC_S_INPUT, &index);
            break;
        }
    }
    ::close(fd);
}

void CaptureDevices::selectAudio(const QString& name)
{
    // The input list is replaced only when the audio selection actually changes.
    if (name == m_currentAudio || !m_audioNames.contains(name))
        return;
    m_currentAudio = name;
    // Sound sources offer one input here; the mixer of the desktop picks the line.
    m_audioInputs = {QStringLiteral("默认输入")};
}

void CaptureDevices::setStandard(const QString& name)
{
    // Only the exact text "PAL" gives PAL; anything else gives NTSC. The norm property is set only
    // on a source that has one, and the standard is passed as text for GStreamer to parse.
    m_standard = name == QLatin1String("PAL") ? QStringLiteral("PAL") : QStringLiteral("NTSC");
    if (m_source && g_object_class_find_property(G_OBJECT_GET_CLASS(m_source), "norm"))
        gst_util_set_object_arg(G_OBJECT(m_source), "norm", m_standard.toLatin1().constData());
}

CaptureBackend::Range CaptureDevices::procAmpRange(ProcAmp property) const
{
    CaptureBackend::Range r;
    // Without a matching channel the range stays invalid, as CaptureBackend asks of a missing
    // control.
    if (GstColorBalanceChannel* ch = findChannel(balanceElement(), property)) {
        r.minimum = ch->min_value;
        r.maximum = ch->max_value;
        r.step = 1;
        r.defaultValue = m_defaults[int(property)];
        r.valid = true;
    }
    return r;
}

void CaptureDevices::setProcAmp(ProcAmp property, int value)
{
    GstElement* e = balanceElement();
    // Out-of-range values are clamped: 150 on a channel of 0 to 100 sets 100.
    if (GstColorBalanceChannel* ch = findChannel(e, property))
        gst_color_balance_set_value(GST_COLOR_BALANCE(e), ch,
                                    qBound(ch->min_value, value, ch->max_value));
}

void CaptureDevices::attach(GstElement* source, GstElement* balance)
{
    m_source = source;
    m_balance = balance;
    // The defaults are whatever the channels hold at attach time, read through balanceElement.
    for (ProcAmp p : {ProcAmp::Brightness, ProcAmp::Contrast, ProcAmp::Hue, ProcAmp::Saturation}) {
        GstElement* e = balanceElement();
        if (GstColorBalanceChannel* ch = findChannel(e, p))
            m_defaults[int(p)] = gst_color_balance_get_value(GST_COLOR_BALANCE(e), ch);
    }
}

const CaptureDevices::Source* CaptureDevices::currentVideoSource() const
{
    const qsizetype i = m_videoNames.indexOf(m_currentVideo);
    return i < 0 ? nullptr : &m_videoSources[size_t(i)];
}

bool CaptureDevices::isTestSignal() const
{
    const Source* s = currentVideoSource();
    return s && !s->device;
}

GstElement* CaptureDevices::makeVideoSource() const
{
    const Source* s = currentVideoSource();
    if (!s)
        return nullptr;
    if (s->device)
        return gst_device_create_element(s->device, "source");
    GstElement* source = gst_element_factory_make("videotestsrc", "source");
    // A live source so it paces frames like a camera; the moving pattern shows that the picture
    // runs.
    g_object_set(source, "is-live", TRUE, "horizontal-speed", 4, nullptr);
    return source;
}

QString CaptureDevices::devicePath() const
{
    const Source* s = currentVideoSource();
    if (!s || !s->device)
        return {};
    // A copy of the properties, freed below. The V4L2 path key is tried first, then the generic
    // device path.
    GstStructure* props = gst_device_get_properties(s->device);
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

GstElement* CaptureDevices::makeAudioSource() const
{
    const qsizetype i = m_audioNames.indexOf(m_currentAudio);
    if (i < 0)
        return nullptr;
    const Source& s = m_audioSources[size_t(i)];
    if (s.device)
        return gst_device_create_element(s.device, "audiosource");
    GstElement* src = gst_element_factory_make("audiotestsrc", "audiosource");
    // A quiet live tone; creation can fail, hence the null check before setting properties.
    if (src)
        g_object_set(src, "is-live", TRUE, "volume", 0.1, nullptr);
    return src;
}
