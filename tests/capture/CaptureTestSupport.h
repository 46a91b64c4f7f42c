#pragma once

#include "capture/CaptureGraph.h"

#include <QImage>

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
            graph->SelectVideoDevice(CaptureGraph::testVideoName());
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
