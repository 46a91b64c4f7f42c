/*
 * Plays a sound file through one playbin, created on first use and then reused for every call.
 * Each play stops whatever is still sounding and starts the new file from its beginning; missing
 * files are ignored, and the destructor stops and releases the player.
 */
#include "capture/CaptureSound.h"

#include <QFileInfo>
#include <QUrl>

#include <gst/gst.h>

CaptureSound::~CaptureSound()
{
    if (m_player) {
        gst_element_set_state(m_player, GST_STATE_NULL);
        gst_object_unref(m_player);
    }
}

void CaptureSound::play(const QString& wavPath)
{
    if (!QFileInfo::exists(wavPath))
        return;
    if (!m_player) {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        m_player = gst_element_factory_make("playbin", "notify");
        if (!m_player)
            return;
        // Nobody reads its messages: let the bus drop them instead of piling them up.
        GstBus* bus = gst_element_get_bus(m_player);
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
    }
    // NULL first, so a new URI takes effect even while a sound plays.
    gst_element_set_state(m_player, GST_STATE_NULL);
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(wavPath).absoluteFilePath()).toEncoded();
    g_object_set(m_player, "uri", uri.constData(), nullptr);
    gst_element_set_state(m_player, GST_STATE_PLAYING);
}
