#pragma once

#include "capture/CaptureGraph.h"

#include <QImage>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QWidget>
#endif

#include <memory>

// One running test-pattern pipeline for the whole test program: starting GStreamer for
// every case would only repeat the same work.
class TestSource
{
public:
    static CaptureGraph& graph()
    {
        static std::unique_ptr<CaptureGraph> g = [] {
            auto graph = std::make_unique<CaptureGraph>(true);
            graph->SelectVideoDevice(CaptureDevices::testVideoName());
            graph->SetStreamFormat(true, QStringLiteral("YUY2"), QStringLiteral("720 x 576"));
            QString error;
            graph->startPreview(&error);
            return graph;
        }();
        return *g;
    }
    static QImage frame()
    {
        QImage f = graph().currentFrame();
        return f.isNull() ? graph().waitForNextFrame(10000) : f;
    }
};

#ifdef QT_WIDGETS_LIB
// Saves what a window shows when $USWS_SCREENSHOTS names a folder.
inline void shoot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QApplication::processEvents();
    w->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name));
}
#endif
