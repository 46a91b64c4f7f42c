/*
 * Lays out and paints a bar or line chart from an object's prepared categories and values. parts()
 * does all the measuring: it picks a round value step and top, carves the title, axis-title and
 * tick-label strips off the padded rectangle, and decides how the category labels fit (one line,
 * two lines, every n-th, or turned upright). geometry() and paint() each call parts() afresh, so
 * the plot rectangle reported to callers is the one paint() draws into. Texts go through
 * FrTextLayout when fonts are available; without fonts no text is drawn and widths are estimated
 * from the font size.
 */
#include "report/engine/FrChartPainter.h"

#include "report/engine/FrFormat.h"
#include "report/engine/FrTextLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Margin in template pixels between the object's rectangle and everything drawn inside it.
constexpr double kPad = 6;
// Beyond this many categories the bars are thinner than a hairline on A4; the rest is cut.
constexpr int kMaxCategories = 400;

// Point size to pixels at 96 per inch (12 pt gives 16 px); a non-finite size falls back to 13 px,
// and the result is held between 4 and 200 so a broken size cannot collapse or blow up the layout.
double pixelSize(const FrFont& f)
{
    return std::clamp(std::isfinite(f.sizePt) ? f.sizePt * 96.0 / 72.0 : 13.0, 4.0, 200.0);
}

// Builds a throwaway memo so FrTextLayout lays out a chart text the way it lays out a memo: one
// unwrapped line with no gaps or extra spacing, aligned inside r.
FrObject label(const FrFont& font, const QString& text, const QRectF& r, FrHAlign h, FrVAlign v)
{
    FrObject m;
    m.text = text;
    m.font = font;
    m.left = r.left();
    m.top = r.top();
    m.width = r.width();
    m.height = r.height();
    m.hAlign = h;
    m.vAlign = v;
    m.wordWrap = false;
    m.gapX = 0;
    m.gapY = 0;
    m.lineSpacing = 0;
    return m;
}

void drawText(QPainter& p, const FrFont& font, const QString& text, const QRectF& r, FrHAlign h,
              FrVAlign v, double rotation = 0)
{
    // Nothing is drawn for empty text, a rectangle with no area, or when no fonts can be laid out;
    // an absent axis title, for example, leaves its rectangle empty and is skipped here.
    if (text.isEmpty() || !FrTextLayout::fontsAvailable() || r.width() <= 0 || r.height() <= 0)
        return;
    FrObject m = label(font, text, r, h, v);
    m.rotation = rotation;
    FrTextLayout(m).draw(p, r);
}

double textWidth(const FrFont& font, const QString& text)
{
    if (text.isEmpty())
        return 0;
    // Without fonts each character is guessed at 0.6 of the pixel size, e.g. 5 characters at 16 px
    // give 48, so the layout still reserves roughly the right room.
    if (!FrTextLayout::fontsAvailable())
        return text.size() * pixelSize(font) * 0.6;
    // The 10000 px wide box keeps the label on one line, so naturalWidth measures it unbroken.
    return FrTextLayout(label(font, text, QRectF(0, 0, 1e4, 100), FrHAlign::Left, FrVAlign::Top))
        .naturalWidth();
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw)
{
    // Zero, negative, NaN and infinite input all give a step of 1.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    // Example: raw 23 gives power 10; 10 and 20 are below 23, so 50 is returned. The 1e-9
    // tolerance lets a raw value of exactly 20 return 20 despite floating-point noise.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10 * power;
}

QString valueText(const FrChart& c, double v)
{
    if (!c.valueFormat.isEmpty())
        return FrFormat::format(c.valueFormat, v);
    // Without a format the value is rounded to two decimals; a result that rounds to zero is
    // forced to +0.0, so a tiny negative prints as 0 rather than -0.
    const double rounded = std::round(v * 100) / 100;
    return FrFormat::floatToStr(rounded == 0 ? 0.0 : rounded);
}

QString tickText(const FrChart& c, double v, double step)
{
    // Whole-number ticks on a step of 1 or more print without decimals, e.g. 20 rather than a
    // value format's 20.00; fractional steps use the value's own text.
    if (step >= 1 && std::fabs(v - std::round(v)) < 1e-9)
        return FrFormat::floatToStr(std::round(v));
    return valueText(c, v);
}

// Result of the measuring pass shared by geometry() and paint(): a rectangle for each text strip
// and for the plot, the plan for the category labels, and the value scale, where top is the value
// at the plot's top edge and step the gridline spacing.
struct Parts
{
    FrFont font, titleFont;
    double line = 0;
    QRectF title, plot, yTitle, xTitle;
    double labelRow = 0; // height of the category labels under the plot
    int labelLines = 1;  // long labels take two lines when they fit so
    int labelEvery = 1;  // crowded labels: every n-th only
    bool labelsTurned = false; // crowded labels read upwards, one per bar
    double widest = 0;   // the widest label on one line
    double top = 1, step = 1;
    int count = 0;
};

Parts parts(const FrObject& o)
{
    Parts s;
    const FrChart& c = o.chart;
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    s.font = o.font;
    s.titleFont = o.font;
    s.titleFont.sizePt = o.font.sizePt * 1.25;
    s.titleFont.style |= FrBold;
    s.line = pixelSize(o.font) * 1.3;
    // At most kMaxCategories values are used; values past that are ignored both here and in
    // paint().
    s.count = int(std::min<size_t>(c.values.size(), size_t(kMaxCategories)));

    double maxValue = 0;
    // Negative and non-finite values never raise the maximum, so a chart whose values are all zero
    // or less gets the default scale of 0 to 5 in steps of 1.
    for (int i = 0; i < s.count; ++i)
        if (std::isfinite(c.values[size_t(i)]))
            maxValue = std::max(maxValue, c.values[size_t(i)]);
    // A little room over the highest bar, so it never touches the frame.
    s.step = maxValue > 0 ? niceStep(maxValue / 5) : 1.0;
    // Example: a maximum of 93 gives step niceStep(18.6) = 20; 93 × 1.05 / 20 = 4.88, which rounds
    // up to 5, so top is 100. The max() keeps top at least one step.
    s.top =
        maxValue > 0 ? std::max(s.step, std::ceil(maxValue * 1.05 / s.step - 1e-9) * s.step) : 5.0;

    // Strips are carved off in order: title from the top, y-axis title from the left, x-axis title
    // from the bottom; what remains holds the tick labels and the plot.
    QRectF inner = r.adjusted(kPad, kPad, -kPad, -kPad);
    if (!c.title.isEmpty()) {
        const double h = pixelSize(s.titleFont) * 1.5;
        s.title = QRectF(inner.left(), inner.top(), inner.width(), h);
        inner.setTop(inner.top() + h);
    }
    if (!c.yAxisTitle.isEmpty()) {
        s.yTitle = QRectF(inner.left(), inner.top(), s.line, inner.height());
        inner.setLeft(inner.left() + s.line + 2);
    }
    if (!c.xAxisTitle.isEmpty()) {
        s.xTitle = QRectF(inner.left(), inner.bottom() - s.line, inner.width(), s.line);
        inner.setBottom(inner.bottom() - s.line);
    }
    double tickWidth = 0;
    // Measures each tick label that will be drawn, from 0 up to top (at most 101), so the plot
    // starts 6 px right of the widest one.
    for (int i = 0; i <= 100 && i * s.step <= s.top + s.step / 2; ++i)
        tickWidth = std::max(tickWidth, textWidth(s.font, tickText(c, i * s.step, s.step)));
    s.plot = QRectF(inner.left() + tickWidth + 6, inner.top(), inner.width() - tickWidth - 6,
                    inner.height());
    // Width given to each category; with no categories the whole plot width.
    const double slot = s.count > 0 ? s.plot.width() / s.count : s.plot.width();
    for (int i = 0; i < s.count; ++i)
        s.widest = std::max(s.widest, textWidth(s.font, c.categories.value(i)));
    // Two lines are used only when a label is too wide for its slot but half of it fits: the
    // widest at 70 px in a 50 px slot gives 74 > 50 and 39 ≤ 50, so two lines.
    if (s.widest + 4 > slot && s.widest / 2 + 4 <= slot)
        s.labelLines = 2;
    // How many slots one label needs: a 120 px label on one line in a 50 px slot needs ceil(124 /
    // 50) = 3, so only every third label is shown.
    s.labelEvery = std::max(1, int(std::ceil((s.widest / s.labelLines + 4) / std::max(slot, 1.0))));
    s.labelRow = s.line * s.labelLines + 2;
    // When thinning would drop labels but a slot is at least one line wide, the labels are turned
    // instead; their row is the widest label plus 6, capped at 40% of the plot height or one line,
    // whichever is larger.
    if (s.labelEvery > 1 && slot >= s.line) {
        // Every bar keeps its label: turned upright, they need only a line's width each.
        s.labelsTurned = true;
        s.labelEvery = 1;
        s.labelLines = 1;
        s.labelRow = std::min(s.widest + 6, std::max(s.line, s.plot.height() * 0.4));
    }
    // Room above the highest value for its label.
    const double above = c.showValues ? s.line : s.line / 2;
    // The plot is shrunk last, leaving room above for value labels (a full line when values are
    // shown, half a line otherwise) and below for the label row.
    s.plot.adjust(0, above, 0, -s.labelRow);
    return s;
}

} // namespace

FrChartPainter::Geometry FrChartPainter::geometry(const FrObject& chart)
{
    const Parts s = parts(chart);
    return {s.plot, s.top, s.step};
}

void FrChartPainter::paint(QPainter& p, const FrObject& o)
{
    const FrChart& c = o.chart;
    const Parts s = parts(o);
    drawText(p, s.titleFont, c.title, s.title, FrHAlign::Center, FrVAlign::Center);
    drawText(p, s.font, c.yAxisTitle, s.yTitle, FrHAlign::Center, FrVAlign::Center, 90);
    drawText(p, s.font, c.xAxisTitle, s.xTitle, FrHAlign::Center, FrVAlign::Center);
    const QRectF plot = s.plot;
    // A plot under 4 px either way gets only the titles.
    if (plot.width() < 4 || plot.height() < 4)
        return;

    // The pen and brush changes below are undone by restore() on both the empty-data return and
    // the normal end.
    p.save();
    // Gridlines and the value axis.
    QPen grid(QColor(0xd0, 0xd0, 0xd0));
    grid.setWidthF(0.6);
    // top is a whole number of steps by construction, so lround only removes rounding noise; the
    // loop also stops after 101 ticks.
    const int ticks = int(std::lround(s.top / s.step));
    for (int i = 0; i <= ticks && i <= 100; ++i) {
        const double v = i * s.step;
        const double y = plot.bottom() - plot.height() * v / s.top;
        // The zero line is left to the axis drawn below; each tick label sits right-aligned in a
        // 200 px box ending 4 px left of the plot.
        if (i > 0) {
            p.setPen(grid);
            p.drawLine(QLineF(plot.left(), y, plot.right(), y));
        }
        drawText(p, s.font, tickText(c, v, s.step),
                 QRectF(plot.left() - 200 - 4, y - s.line / 2, 200, s.line), FrHAlign::Right,
                 FrVAlign::Center);
    }
    QPen axis(QColor(0x40, 0x40, 0x40));
    axis.setWidthF(1);
    p.setPen(axis);
    p.drawLine(QLineF(plot.topLeft(), plot.bottomLeft()));
    p.drawLine(QLineF(plot.bottomLeft(), plot.bottomRight()));

    // With no categories the frame and scale are still drawn and a grey placeholder is centred in
    // the plot.
    if (s.count == 0) {
        FrFont quiet = s.font;
        quiet.color = QColor(0x80, 0x80, 0x80);
        drawText(p, quiet, QStringLiteral("无数据"), plot, FrHAlign::Center, FrVAlign::Center);
        p.restore();
        return;
    }

    const double slot = plot.width() / s.count;
    // Maps a value to a y coordinate; non-finite values count as 0 and values outside 0..top are
    // clamped, so negatives sit on the axis and nothing is drawn above the plot.
    auto yOf = [&](double v) {
        const double clamped = std::clamp(std::isfinite(v) ? v : 0.0, 0.0, s.top);
        return plot.bottom() - plot.height() * clamped / s.top;
    };
    // Category labels: on two lines when one is too wide, every n-th when even two are.
    for (int i = 0; i < s.count; i += s.labelEvery) {
        const double x = plot.left() + slot * (i + 0.5);
        // Plain one-line labels may spread over the slots of the labels skipped next to them, or
        // to the widest label's width; wrapped and turned labels keep to their own slot.
        const double w = s.labelLines > 1 || s.labelsTurned
                             ? slot
                             : std::max(slot * s.labelEvery, s.widest + 4);
        FrObject text = label(s.font, c.categories.value(i),
                              QRectF(x - w / 2, plot.bottom() + 2, w, s.labelRow - 2),
                              s.labelsTurned ? FrHAlign::Right : FrHAlign::Center,
                              s.labelsTurned ? FrVAlign::Center : FrVAlign::Top);
        text.wordWrap = s.labelLines > 1 || s.labelsTurned;
        if (s.labelsTurned)
            text.rotation = 90;
        if (FrTextLayout::fontsAvailable() && !text.text.isEmpty())
            FrTextLayout(text).draw(p, QRectF(text.left, text.top, text.width, text.height));
    }

    // Falls back to a fixed blue when the chart has no valid colour.
    const QColor color = c.color.isValid() ? c.color : QColor(0x3a, 0x78, 0xc2);
    std::vector<QPointF> points;
    for (int i = 0; i < s.count; ++i) {
        const double v = c.values[size_t(i)];
        const double x = plot.left() + slot * (i + 0.5);
        const double y = yOf(v);
        points.emplace_back(x, y);
        if (c.kind == FrChartKind::Bar) {
            // Bars are 60% of the slot, between 1 and 60 px, and stand on the axis: a 50 px slot
            // gives a 30 px bar.
            const double w = std::clamp(slot * 0.6, 1.0, 60.0);
            p.fillRect(QRectF(x - w / 2, y, w, plot.bottom() - y), color);
        }
    }
    // The line joins the points in category order, then a round marker is drawn on each, its
    // radius a sixth of the slot held between 1.5 and 3.5 px.
    if (c.kind == FrChartKind::Line) {
        QPen pen(color);
        pen.setWidthF(2);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath path;
        // points is not empty here, as an empty chart returned earlier.
        path.moveTo(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        const double radius = std::clamp(slot / 6, 1.5, 3.5);
        for (const QPointF& pt : points)
            p.drawEllipse(pt, radius, radius);
    }
    if (c.showValues) {
        // Thinned like the labels, so crowded values do not print over each other.
        double valueWidth = 0;
        for (int i = 0; i < s.count; ++i)
            valueWidth = std::max(valueWidth, textWidth(s.font, valueText(c, c.values[size_t(i)])));
        // Values are thinned like labels: a 40 px widest value in a 20 px slot gives ceil(42 / 20)
        // = 3, so every third value is printed.
        const int valueEvery = std::max(1, int(std::ceil((valueWidth + 2) / std::max(slot, 1.0))));
        for (int i = 0; i < s.count; i += valueEvery) {
            const QPointF pt = points[size_t(i)];
            const double w = std::max(slot, valueWidth + 4);
            // Line values sit higher than bar values so they clear the markers.
            const double lift = c.kind == FrChartKind::Line ? 4 : 1;
            drawText(p, s.font, valueText(c, c.values[size_t(i)]),
                     QRectF(pt.x() - w / 2, pt.y() - s.line - lift, w, s.line), FrHAlign::Center,
                     FrVAlign::Bottom);
        }
    }
    p.restore();
}
