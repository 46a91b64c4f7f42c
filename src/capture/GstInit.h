#pragma once

#include <gst/gst.h>

// GStreamer is set up once per process, by whichever part needs it first.
inline void initGstreamer()
{
    static const bool done = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}
