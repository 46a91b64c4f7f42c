/*
 * Paints prepared sheets with QPainter. paintPage scales report pixels, 96 per inch, to the target
 * and hands each visible object with finite geometry to the painter for its kind. paintAll walks a
 * range of sheets on a paged device, giving each one its own page layout. renderPage and
 * renderItem paint to images. writePdf paints into an in-memory PDF, runs it through
 * FrPdfUnicode::repair when fonts are available, then writes it out. The path version goes through
 * QSaveFile, so the target changes only on success. installFontSubstitutions maps the font
 * families templates name onto other installed families.
 */
#include "report/engine/FrPainter.h"

#include "report/engine/FrChartPainter.h"
#include "report/engine/FrExport.h"
#include "report/engine/FrPdfUnicode.h"
#include "report/engine/FrTextLayout.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>

namespace {

bool finite(const FrObject& o)
{
    // Rejects NaN, infinity and any magnitude of 1e6 or more in the geometry, so a broken object
    // is skipped rather than painted.
    return std::isfinite(o.left) && std::isfinite(o.top) && std::isfinite(o.width) &&
           std::isfinite(o.height) && std::fabs(o.left) < 1e6 && std::fabs(o.top) < 1e6 &&
           std::fabs(o.width) < 1e6 && std::fabs(o.height) < 1e6;
}

QPen framePen(const FrFrame& frame)
{
    // An invalid colour falls back to black, and a non-finite width to 1, clamped to 0.1..100;
    // width 0 gives 0.1.
    QPen pen(frame.color.isValid() ? frame.color : QColor(Qt::black));
    pen.setWidthF(std::clamp(std::isfinite(frame.width) ? frame.width : 1.0, 0.1, 100.0));
    switch (frame.style) {
    case FrFrame::Style::Solid:
    // Double draws with a solid pen and paintFrame doubles the lines. Square caps close the
    // corners where solid sides meet; dashed styles use flat caps.
    case FrFrame::Style::Double:
        pen.setStyle(Qt::SolidLine);
        pen.setCapStyle(Qt::SquareCap);
        break;
    case FrFrame::Style::Dash:
        pen.setStyle(Qt::DashLine);
        pen.setCapStyle(Qt::FlatCap);
        break;
    case FrFrame::Style::Dot:
        pen.setStyle(Qt::DotLine);
        pen.setCapStyle(Qt::FlatCap);
        break;
    case FrFrame::Style::DashDot:
        pen.setStyle(Qt::DashDotLine);
        pen.setCapStyle(Qt::FlatCap);
        break;
    case FrFrame::Style::DashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        pen.setCapStyle(Qt::FlatCap);
        break;
    }
    return pen;
}

void paintFrame(QPainter& p, const QRectF& r, const FrFrame& frame)
{
    // sides is a bit mask of FrFrameLeft, Right, Top and Bottom; zero draws nothing.
    if (frame.sides == 0)
        return;
    const QPen pen = framePen(frame);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A double frame is two lines a line's width apart, the outer one on the edge.
    const bool twin = frame.style == FrFrame::Style::Double;
    const double w = pen.widthF();
    auto side = [&](int bit, QLineF line, QPointF inward) {
        if (!(frame.sides & bit))
            return;
        if (!twin) {
            p.drawLine(line);
            return;
        }
        // Each side is drawn twice, shifted by the pen width outward and inward of the edge, so
        // the two lines are 2w apart.
        p.drawLine(line.translated(-inward * w));
        p.drawLine(line.translated(inward * w));
    };
    // Each inward vector points into the box: +x for the left side, -x for the right, +y for the
    // top, -y for the bottom.
    side(FrFrameLeft, QLineF(r.topLeft(), r.bottomLeft()), QPointF(1, 0));
    side(FrFrameRight, QLineF(r.topRight(), r.bottomRight()), QPointF(-1, 0));
    side(FrFrameTop, QLineF(r.topLeft(), r.topRight()), QPointF(0, 1));
    side(FrFrameBottom, QLineF(r.bottomLeft(), r.bottomRight()), QPointF(0, -1));
}

void paintFill(QPainter& p, const QRectF& r, const QColor& fill)
{
    // An invalid or fully transparent fill paints nothing.
    if (fill.isValid() && fill.alpha() > 0)
        p.fillRect(r, fill);
}

QBrush hatchBrush(QPainter&, const FrObject& o)
{
    return QBrush(o.fillFore, o.fillStyle);
}

// Shadow, fill and hatch of an object's box.
void paintBackground(QPainter& p, const QRectF& r, const FrObject& o)
{
    if (o.frame.dropShadow && o.frame.shadowWidth > 0) {
        const double w = o.frame.shadowWidth;
        // Two strips w wide along the right and bottom edges, each starting w in from the top or
        // left. For r (0,0,100,50) and w 4 they are (100,4,4,50) and (4,50,96,4).
        p.fillRect(QRectF(r.right(), r.top() + w, w, r.height()), o.frame.shadowColor);
        p.fillRect(QRectF(r.left() + w, r.bottom(), r.width() - w, w), o.frame.shadowColor);
    }
    paintFill(p, r, o.fill);
    // Solid and no-brush styles are covered by the plain fill; any other pattern is painted over
    // it in fillFore.
    if (o.fillStyle != Qt::SolidPattern && o.fillStyle != Qt::NoBrush)
        p.fillRect(r, hatchBrush(p, o));
}

void paintMemo(QPainter& p, const FrObject& o)
{
    // normalized turns a negative width or height into an ordinary box.
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    paintBackground(p, r, o);
    // Without fonts only the box and frame are painted. The frame comes last, over the text, and
    // restore undoes the clip.
    if (!o.text.isEmpty() && FrTextLayout::fontsAvailable()) {
        p.save();
        if (o.clipped)
            p.setClipRect(r, Qt::IntersectClip);
        FrTextLayout(o).draw(p, r);
        p.restore();
    }
    paintFrame(p, r, o.frame);
}

void paintPicture(QPainter& p, const FrObject& o)
{
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    paintBackground(p, r, o);
    if (!o.picture.isNull() && r.width() > 0 && r.height() > 0) {
        const QSizeF natural = o.picture.size();
        QSizeF size = natural;
        // Unstretched pictures keep their natural size. Stretched ones fill r, or with
        // keepAspectRatio the largest same-ratio size inside it: 200x100 into 100x100 gives
        // 100x50. The picture is always clipped to r.
        if (o.stretched) {
            size = r.size();
            if (o.keepAspectRatio)
                size = natural.scaled(r.size(), Qt::KeepAspectRatio);
        }
        QPointF at = r.topLeft();
        if (o.center)
            at = r.center() - QPointF(size.width() / 2, size.height() / 2);
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        p.drawImage(QRectF(at, size), o.picture);
        p.restore();
    }
    paintFrame(p, r, o.frame);
}

void paintArrow(QPainter& p, QPointF tip, QPointF from, const FrObject& o)
{
    // Attributes are strings, defaulting to 20 and 5. A non-number gives 0, which the clamps below
    // raise to 1 and 0.5. Solid only when ArrowSolid is "True" in any case.
    const double length =
        o.attributes.value(QStringLiteral("ArrowLength"), QStringLiteral("20")).toDouble();
    const double width =
        o.attributes.value(QStringLiteral("ArrowWidth"), QStringLiteral("5")).toDouble();
    const bool solid = o.attributes.value(QStringLiteral("ArrowSolid"))
                           .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    const QLineF shaft(tip, from);
    // A zero-length line has no direction, so no head is drawn.
    if (shaft.length() <= 0 || !std::isfinite(length) || !std::isfinite(width))
        return;
    // dir runs from the tip back along the shaft, and the head's base lies len back, with corners
    // half to each side. Tip (0,0), from (100,0), len 20, half 5 gives a (20,5) and b (20,-5).
    const QPointF dir = (from - tip) / shaft.length();
    const QPointF normal(-dir.y(), dir.x());
    const double len = std::clamp(length, 1.0, 200.0), half = std::clamp(width, 0.5, 100.0);
    const QPointF base = tip + dir * len;
    const QPointF a = base + normal * half, b = base - normal * half;
    if (solid) {
        // A solid head is filled in the pen's colour, and the brush is cleared again for later
        // objects.
        p.setBrush(p.pen().color());
        p.drawPolygon(QPolygonF({tip, a, b}));
        p.setBrush(Qt::NoBrush);
    } else {
        p.drawLine(QLineF(tip, a));
        p.drawLine(QLineF(tip, b));
    }
}

void paintLine(QPainter& p, const FrObject& o)
{
    QPen pen = framePen(o.frame);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPointF start(o.left, o.top), end;
    // Diagonal lines run top-left to bottom-right; otherwise the line is horizontal when wider
    // than tall, else vertical, and the other extent is ignored.
    if (o.diagonal)
        end = QPointF(o.left + o.width, o.top + o.height);
    else if (o.width > o.height)
        end = QPointF(o.left + o.width, o.top);
    else
        end = QPointF(o.left, o.top + o.height);
    p.drawLine(QLineF(start, end));
    if (o.arrowStart)
        paintArrow(p, start, end, o);
    if (o.arrowEnd)
        paintArrow(p, end, start, o);
}

void paintShape(QPainter& p, const FrObject& o)
{
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    if (o.frame.dropShadow && o.frame.shadowWidth > 0) {
        // The shape's own outline, moved down and right, under it.
        FrObject shadow = o;
        shadow.left += o.frame.shadowWidth;
        shadow.top += o.frame.shadowWidth;
        shadow.frame.dropShadow = false;
        shadow.frame.color = o.frame.shadowColor;
        shadow.fill = o.frame.shadowColor;
        shadow.fillStyle = Qt::SolidPattern;
        paintShape(p, shadow);
    }
    p.setPen(framePen(o.frame));
    p.setBrush(o.fill.isValid() ? QBrush(o.fill) : QBrush(Qt::NoBrush));
    const bool hatched = o.fillStyle != Qt::SolidPattern && o.fillStyle != Qt::NoBrush;
    if (hatched) {
        // Fill first, then the hatch through the same outline.
        FrObject plain = o;
        plain.fillStyle = Qt::SolidPattern;
        plain.frame.dropShadow = false;
        paintShape(p, plain);
        p.setBrush(hatchBrush(p, o));
    }
    const QPointF c = r.center();
    switch (o.shape) {
    case FrShapeKind::Rectangle:
        p.drawRect(r);
        break;
    case FrShapeKind::RoundRectangle: {
        // curve is the corner radius, capped at half the shorter side; otherwise a quarter of the
        // shorter side, so 80x40 gives 10.
        const double radius = o.curve > 0 && std::isfinite(o.curve)
                                  ? std::min(o.curve, std::min(r.width(), r.height()) / 2)
                                  : std::min(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case FrShapeKind::Ellipse:
        p.drawEllipse(r);
        break;
    case FrShapeKind::Triangle:
        // Apex at the top middle, base along the bottom edge.
        p.drawPolygon(QPolygonF({QPointF(c.x(), r.top()), r.bottomRight(), r.bottomLeft()}));
        break;
    case FrShapeKind::Diamond:
        p.drawPolygon(QPolygonF({QPointF(c.x(), r.top()), QPointF(r.right(), c.y()),
                                 QPointF(c.x(), r.bottom()), QPointF(r.left(), c.y())}));
        break;
    case FrShapeKind::Diagonal1:
        // Diagonal1 runs bottom-left to top-right, Diagonal2 top-left to bottom-right; these draw
        // no fill.
        p.drawLine(QLineF(r.bottomLeft(), r.topRight()));
        break;
    case FrShapeKind::Diagonal2:
        p.drawLine(QLineF(r.topLeft(), r.bottomRight()));
        break;
    }
}

void paintChart(QPainter& p, const FrObject& o)
{
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    paintBackground(p, r, o);
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    FrChartPainter::paint(p, o);
    p.restore();
    paintFrame(p, r, o.frame);
}

QPageLayout pageLayoutOf(const FrPreparedPage& page)
{
    // Non-finite sizes fall back to 210 by 297 mm, clamped to 1..10000.
    const double w =
        std::clamp(std::isfinite(page.paperWidth) ? page.paperWidth : 210.0, 1.0, 10000.0);
    const double h =
        std::clamp(std::isfinite(page.paperHeight) ? page.paperHeight : 297.0, 1.0, 10000.0);
    // QPageSize describes the sheet upright; the orientation turns it.
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter);
    return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

void FrPainter::paintPage(QPainter& painter, const FrPreparedPage& page, double scale)
{
    // Runs on every page; install returns early when the substitutes are already the same.
    if (FrTextLayout::fontsAvailable())
        installFontSubstitutions();
    // A bad scale paints nothing; save and restore undo the hints and the scale for the caller's
    // painter.
    if (!std::isfinite(scale) || scale <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    for (const FrObject& o : page.items) {
        if (!o.visible || !finite(o))
            continue;
        switch (o.kind) {
        case FrObjectKind::Memo:
            paintMemo(painter, o);
            break;
        case FrObjectKind::Picture:
            paintPicture(painter, o);
            break;
        case FrObjectKind::Line:
            paintLine(painter, o);
            break;
        case FrObjectKind::Shape:
            paintShape(painter, o);
            break;
        case FrObjectKind::Chart:
            paintChart(painter, o);
            break;
        }
    }
    painter.restore();
}

bool FrPainter::paintAll(QPagedPaintDevice& device, const FrPreparedReport& report, int first,
                         int last)
{
    const int count = int(report.pages.size());
    // A negative or too large last means the last sheet, and a negative first means 0. An empty
    // report gives last -1 and returns false.
    if (last < 0 || last >= count)
        last = count - 1;
    first = std::max(0, first);
    if (first > last)
        return false;
    // The first sheet's layout must be set before begin; each later one is set before newPage
    // starts its page.
    device.setPageLayout(pageLayoutOf(report.pages[size_t(first)]));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            device.setPageLayout(pageLayoutOf(report.pages[size_t(i)]));
            if (!device.newPage()) {
                painter.end();
                return false;
            }
        }
        // logicalDpiX/96 maps report pixels at 96 per inch onto the device.
        paintPage(painter, report.pages[size_t(i)], device.logicalDpiX() / 96.0);
    }
    return painter.end();
}

QImage FrPainter::renderPage(const FrPreparedPage& page, double dpi)
{
    // dpi is clamped to 10..1200, and non-finite means 96. Sizes over 4e8 pixels give a null
    // image; 1000x1000 report pixels at 1200 dpi make 12500x12500, about 1.6e8, which passes.
    dpi = std::isfinite(dpi) ? std::clamp(dpi, 10.0, 1200.0) : 96.0;
    const double scale = dpi / 96.0;
    const double w = std::clamp(page.widthPx(), 1.0, 40000.0) * scale;
    const double h = std::clamp(page.heightPx(), 1.0, 40000.0) * scale;
    if (!std::isfinite(w) || !std::isfinite(h) || w * h > 4e8)
        return {};
    QImage image(int(std::ceil(w)), int(std::ceil(h)), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Dots per metre from dots per inch: 96 dpi gives 3780.
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, page, scale);
    return image;
}

QImage FrPainter::renderItem(const FrObject& item, double dpi)
{
    dpi = std::isfinite(dpi) ? std::clamp(dpi, 10.0, 1200.0) : 96.0;
    const double scale = dpi / 96.0;
    // The image covers only the item's box on a transparent background, with the item moved so the
    // box starts at 0,0. Boxes under a pixel or over 1e8 pixels give a null image.
    const QRectF r = QRectF(item.left, item.top, item.width, item.height).normalized();
    if (!finite(item) || r.width() * scale < 1 || r.height() * scale < 1 ||
        r.width() * r.height() * scale * scale > 1e8)
        return {};
    QImage image(int(std::ceil(r.width() * scale)), int(std::ceil(r.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::transparent);
    FrPreparedPage one;
    one.items.push_back(item);
    one.items.back().left -= r.left();
    one.items.back().top -= r.top();
    QPainter painter(&image);
    paintPage(painter, one, scale);
    return image;
}

bool FrPainter::writePdf(const FrPreparedReport& report, QIODevice& out, int first, int last)
{
    if (report.pages.empty())
        return false;
    QByteArray pdf;
    bool painted = false;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("USWS"));
        painted = paintAll(writer, report, first, last);
    }
    if (!painted)
        return false;
    // The glyph map of the two CJK families is applied to the finished bytes; a short final write
    // counts as failure.
    if (FrTextLayout::fontsAvailable())
        FrPdfUnicode::repair(pdf,
                             FrPdfUnicode::sharedGlyphMap({QStringLiteral("Noto Serif CJK SC"),
                                                           QStringLiteral("Noto Sans CJK SC")}));
    return out.write(pdf) == pdf.size();
}

bool FrPainter::writePdf(const FrPreparedReport& report, const QString& path, QString* error,
                         int first, int last)
{
    // Returns false, so each failure is a single return fail(...), with the path in native
    // separators.
    auto fail = [&](const QString& why) {
        if (error)
            *error =
                QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    if (report.pages.empty())
        return fail(QStringLiteral("报告没有页面"));
    // QSaveFile writes to a temporary file beside the target and renames it at commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(FrExport::failureReason(file, path));
    if (!writePdf(report, file, first, last)) {
        // The file's own error when it has one, else a generic reason.
        const QString why = file.error() != QFileDevice::NoError ? file.errorString()
                                                                 : QStringLiteral("无法生成 PDF");
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(FrExport::failureReason(file, path));
    return true;
}

// Chinese serif-style families get the serif CJK family first and the sans second. Sans-style ones
// get the reverse. Latin sans, serif and monospace names get Latin families first, with a CJK
// family last for characters those lack.
void FrPainter::installFontSubstitutions()
{
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    auto install = [](const QString& family, const QStringList& substitutes) {
        if (QFont::substitutes(family) == substitutes)
            return;
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, substitutes);
    };
    for (const char16_t* name : {u"宋体", u"新宋体", u"SimSun", u"NSimSun", u"仿宋", u"FangSong",
                                 u"仿宋_GB2312", u"楷体", u"KaiTi", u"楷体_GB2312"})
        install(QString::fromUtf16(name), {serif, sans});
    for (const char16_t* name : {u"黑体", u"SimHei", u"微软雅黑", u"Microsoft YaHei", u"幼圆"})
        install(QString::fromUtf16(name), {sans, serif});
    const QStringList latinSans = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                   QStringLiteral("Noto Sans"), sans};
    for (const char* name : {"Arial", "Tahoma", "MS Sans Serif", "Verdana"})
        install(QLatin1String(name), latinSans);
    install(QStringLiteral("Times New Roman"),
            {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"),
             QStringLiteral("Noto Serif"), serif});
    install(QStringLiteral("Courier New"),
            {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
             QStringLiteral("Noto Sans Mono CJK SC")});
}
