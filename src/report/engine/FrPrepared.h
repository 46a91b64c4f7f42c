#pragma once

#include "report/engine/FrModel.h"

#include <QSizeF>
#include <QStringList>

#include <vector>

// The result of step three: pages of positioned objects, ready to paint. Every item is a
// copy of its template object with its final place on the page (left/top in pixels at 96 dpi
// from the paper's top left corner, margins included) and its text already filled in. The
// program changes items here (hospital name, study images) between layout and painting.
struct FrPreparedPage
{
    double paperWidth = 210, paperHeight = 297; // mm
    bool landscape = false;
    std::vector<FrObject> items; // in paint order

    double widthPx() const { return paperWidth * kFrPixelsPerMm; }
    double heightPx() const { return paperHeight * kFrPixelsPerMm; }
};

struct FrPreparedReport
{
    std::vector<FrPreparedPage> pages;
    QStringList warnings; // what binding and layout could not do (unknown fields, functions)
};
