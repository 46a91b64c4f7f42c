#include "report/engine/FrBandRenderer.h"

#include "report/engine/FrBinder.h"
#include "report/engine/FrReaderValues.h"
#include "report/engine/FrRichText.h"
#include "report/engine/FrTextLayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEps = 0.01;

enum class ShiftMode
{
    DontShift,
    Always,
    WhenOverlapped
};

ShiftMode shiftMode(const FrObject& o)
{
    const QString v = o.attributes.value(QStringLiteral("ShiftMode"));
    if (v == QLatin1String("smDontShift") || v == QLatin1String("0"))
        return ShiftMode::DontShift;
    if (v == QLatin1String("smWhenOverlapped") || v == QLatin1String("2"))
        return ShiftMode::WhenOverlapped;
    return ShiftMode::Always;
}

bool overlapsHorizontally(const FrObject& a, const FrObject& b)
{
    const double al = std::min(a.left, a.left + a.width), ar = std::max(a.left, a.left + a.width);
    const double bl = std::min(b.left, b.left + b.width), br = std::max(b.left, b.left + b.width);
    return al < br + kEps && bl < ar + kEps;
}

bool isVerticalLine(const FrObject& o)
{
    return o.kind == FrObjectKind::Line && !o.diagonal && !(o.width > o.height);
}

// AutoShrink="asFontSize": a memo whose text is wider than its box takes a smaller font, in
// half points down to AutoShrinkMinSize (points, 6 unless given). A code, or a memo that must
// not wrap, shrinks on below that, down to kSmallestCodePt, and keeps its one line; other text
// still too wide then wraps, and a stretching memo grows with it. Nothing of the text is ever
// cut: a code too long even at the smallest size wraps as well.
constexpr double kSmallestCodePt = 4.0;

void shrinkToFit(FrObject& memo)
{
    if (memo.attributes.value(QStringLiteral("AutoShrink")) != QLatin1String("asFontSize") ||
        memo.text.isEmpty() || !FrTextLayout::fontsAvailable())
        return;
    const double minimum = std::clamp(
        FrReaderValues::number(memo.attributes.value(QStringLiteral("AutoShrinkMinSize")))
            .value_or(6.0),
        1.0, 1000.0);
    const bool oneLine = !memo.wordWrap || FrTextLayout::isCode(memo.text);
    const double smallest = oneLine ? std::min(minimum, kSmallestCodePt) : minimum;
    const double box = memo.width - 2 * memo.gapX;
    FrObject probe = memo;
    probe.wordWrap = false;
    for (;;) {
        if (FrTextLayout(probe).naturalWidth() <= box + kEps) {
            memo.font.sizePt = probe.font.sizePt;
            return;
        }
        if (probe.font.sizePt <= smallest + kEps)
            break;
        const double step = probe.font.sizePt > minimum + kEps ? 0.5 : 0.25;
        probe.font.sizePt = std::max(probe.font.sizePt > minimum + kEps ? minimum : smallest,
                                     probe.font.sizePt - step);
    }
    memo.font.sizePt = minimum;
    memo.wordWrap = true;
}

QString chopLineBreak(QString s)
{
    while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

} // namespace

double FrBandRenderer::sane(double v, double lo, double hi)
{
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0;
}

FrBandRenderer::Block FrBandRenderer::render(const FrBand& band, double printableLeft,
                                             double printableWidth)
{
    Block r;
    const double left = printableLeft + sane(band.left);
    r.height = sane(band.height, 0);
    const bool background = band.fill.isValid() || band.frame.sides != 0;
    if (background) {
        FrObject bg;
        bg.className = band.className;
        bg.name = band.name;
        bg.left = left;
        bg.width = band.width > 0 ? sane(band.width) : printableWidth;
        bg.height = r.height;
        bg.fill = band.fill;
        bg.frame = band.frame;
        bg.allowExpressions = false;
        r.items.push_back(std::move(bg));
    }
    const size_t first = r.items.size();
    for (const FrObject& o : band.objects) {
        if (!o.visible)
            continue;
        FrObject item = o;
        item.left = left + sane(o.left);
        item.top = sane(o.top);
        item.width = sane(o.width);
        item.height = sane(o.height);
        m_binder.bind(item, o);
        if (item.kind == FrObjectKind::Memo)
            shrinkToFit(item);
        r.items.push_back(std::move(item));
    }
    if (band.stretched)
        stretch(r, first, r.height);
    if (background)
        r.items.front().height = r.height;
    return r;
}

// Memos that stretch take their text's height; objects below a growing object move down
// with it (ShiftMode, by default always); the band grows by as much as its lowest object
// moved past the designed bottom; MaxHeight objects then reach the band's bottom.
void FrBandRenderer::stretch(Block& r, size_t first, double designedHeight)
{
    const size_t n = r.items.size() - first;
    if (n == 0)
        return;
    std::vector<double> top(n), bottom(n), newTop(n), newHeight(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        const FrObject& o = r.items[first + i];
        top[i] = std::min(o.top, o.top + o.height);
        bottom[i] = std::max(o.top, o.top + o.height);
        newHeight[i] = o.height;
        // Turned text runs along the height: it has no text height to grow to.
        const int turn = (int(std::lround(o.rotation)) % 360 + 360) % 360;
        if (o.kind == FrObjectKind::Memo && o.stretchMode == FrStretchMode::ActualHeight &&
            turn != 90 && turn != 270)
            newHeight[i] = FrTextLayout(o).neededHeight();
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return top[a] < top[b] || (top[a] == top[b] && bottom[a] < bottom[b]);
    });
    std::vector<bool> done(n, false);
    for (size_t oi = 0; oi < n; ++oi) {
        const size_t i = order[oi];
        const FrObject& o = r.items[first + i];
        const ShiftMode mode = shiftMode(o);
        double shift = 0;
        if (mode != ShiftMode::DontShift) {
            for (size_t oj = 0; oj < oi; ++oj) {
                const size_t j = order[oj];
                if (!done[j] || bottom[j] > top[i] + kEps ||
                    !overlapsHorizontally(o, r.items[first + j]))
                    continue;
                const double newBottom = newTop[j] + std::max(0.0, newHeight[j]);
                if (mode == ShiftMode::Always)
                    shift = std::max(shift, newBottom - bottom[j]);
                else
                    shift = std::max(shift, newBottom - top[i]);
            }
        }
        newTop[i] = top[i] + std::max(0.0, shift);
        done[i] = true;
    }
    double origLowest = 0, newLowest = 0;
    for (size_t i = 0; i < n; ++i) {
        origLowest = std::max(origLowest, bottom[i]);
        newLowest = std::max(newLowest, newTop[i] + std::max(0.0, newHeight[i]));
    }
    r.height = designedHeight + std::max(0.0, newLowest - origLowest);
    for (size_t i = 0; i < n; ++i) {
        FrObject& o = r.items[first + i];
        o.top = newTop[i];
        o.height = newHeight[i];
        if (o.stretchMode == FrStretchMode::MaxHeight)
            o.height = std::max(0.0, r.height - o.top);
        else if (o.kind == FrObjectKind::Line && o.stretchMode == FrStretchMode::ActualHeight &&
                 isVerticalLine(o))
            o.height = std::max(0.0, r.height - o.top);
    }
}

// Cuts a band that does not fit at `avail`: what lies above stays, what lies below moves to
// the rest, a memo across the cut is split between two lines of its text, frames and
// vertical lines are cut in two. Anything else across the cut moves to the rest, unless the
// sheet is empty (force), where it is cut so the layout always moves on.
std::pair<FrBandRenderer::Block, FrBandRenderer::Block>
FrBandRenderer::split(const Block& r, double avail, bool force, bool* placed)
{
    Block first, rest;
    first.height = avail;
    double extra = 0; // how much taller the rest of a cut object is than its part below the cut
    std::vector<FrObject> below;
    bool any = false;
    for (const FrObject& item : r.items) {
        const double top = item.top, bottom = item.top + item.height;
        if (bottom <= avail + kEps) {
            first.items.push_back(item);
            any = true;
            continue;
        }
        if (top >= avail - kEps) {
            below.push_back(item);
            continue;
        }
        const double partA = avail - top, partB = bottom - avail;
        FrObject a = item, b = item;
        a.height = partA;
        b.top = 0;
        b.height = partB;
        if (item.kind == FrObjectKind::Memo && !item.text.isEmpty()) {
            const FrTextLayout layout(item, partA);
            const int fits = layout.linesFitting(partA);
            if (layout.complete() && fits >= layout.lineCount()) {
                first.items.push_back(a);
                any = true;
                continue;
            }
            if (fits > 0) {
                const int cut = layout.sourceOffsetOfLine(fits);
                a.text = chopLineBreak(item.text.left(cut));
                b.text = (item.allowHtmlTags ? FrRichText::openTagsAt(item.text, cut) : QString()) +
                         item.text.mid(cut);
                // A stretched memo is as tall as its text: the rest needs what the first
                // lines did not take.
                if (item.stretchMode != FrStretchMode::DontStretch)
                    b.height = std::max(partB, item.height - fits * layout.lineStep());
                extra = std::max(extra, b.height - partB);
                first.items.push_back(std::move(a));
                rest.items.push_back(std::move(b));
                any = true;
                continue;
            }
        } else if (item.kind == FrObjectKind::Memo || isVerticalLine(item)) {
            first.items.push_back(std::move(a));
            rest.items.push_back(std::move(b));
            continue;
        }
        if (force && top <= kEps) {
            // Taller than a whole sheet: printed cut off.
            first.items.push_back(std::move(a));
            any = true;
            continue;
        }
        b.height = item.height;
        extra = std::max(extra, item.height - partB);
        rest.items.push_back(std::move(b));
    }
    for (FrObject& item : below) {
        item.top = item.top - avail + extra;
        rest.items.push_back(std::move(item));
    }
    if (!rest.items.empty()) {
        rest.height = r.height - avail + extra;
        for (const FrObject& item : rest.items)
            rest.height = std::max(rest.height, item.top + item.height);
    }
    *placed = any;
    return {std::move(first), std::move(rest)};
}
