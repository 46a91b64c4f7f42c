#pragma once

#include "report/engine/FrModel.h"

#include <QRectF>

class QPainter;

// Draws a prepared chart (its series already computed by the layout) into the object's
// rectangle in template pixels: title, value axis with gridlines, category labels, bars or
// a line with markers, the values over them. Texts go through FrTextLayout so a chart looks
// the same on screen, on paper and in every file.
class FrChartPainter
{
public:
    static void paint(QPainter& painter, const FrObject& chart);

    // Where the plot area of the chart lies and the value at its top edge; the plot's
    // bottom edge is zero. For tests and exports that probe the drawing.
    struct Geometry
    {
        QRectF plot;
        double top = 1;
        double step = 1;
    };
    static Geometry geometry(const FrObject& chart);
};
