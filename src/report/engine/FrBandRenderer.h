#pragma once

#include "report/engine/FrModel.h"

#include <utility>
#include <vector>

class FrBinder;

// One band as the objects it prints at the current row: bound to the data, memos shrunk to
// their box or stretched to their text, what lies below a growing object moved down; and the
// cut of such a block where a sheet ends.
class FrBandRenderer
{
public:
    struct Block
    {
        std::vector<FrObject> items; // left absolute, top relative to the band
        double height = 0;
    };

    explicit FrBandRenderer(FrBinder& binder) : m_binder(binder) {}

    // The printable area of the sheet, in pixels.
    Block render(const FrBand& band, double printableLeft, double printableWidth);
    // The part of `block` above `avail` and the rest; `placed` is false when nothing could
    // stay above. `force`: the sheet is empty, so objects too tall for it are cut off.
    static std::pair<Block, Block> split(const Block& block, double avail, bool force,
                                         bool* placed);

    // A size or place from a template: no number counts as 0, absurd values are cut down.
    static double sane(double v, double lo = -1e5, double hi = 1e5);

private:
    static void stretch(Block& block, size_t first, double designedHeight);

    FrBinder& m_binder;
};
