/*
 * Writes the page range as one RTF document in which each page is a section sized to its paper
 * with zero margins and each visible object is placed absolutely on it. Memos and pictures become
 * page-positioned frame paragraphs. Lines, shapes and picture borders become drawing objects
 * collected into one tiny anchor paragraph per page. Font and colour tables fill up through
 * fontIndex and colorIndex while the body is built, so the header is generated last and prepended.
 * Lengths go from pixels to twips through tw, and line widths go to EMU.
 */
#include "report/engine/FrExportRtf.h"

#include "common/GbkText.h"
#include "report/engine/FrPainter.h"
#include "report/engine/FrRichText.h"
#include "report/engine/FrTextLayout.h"

#include <QBuffer>
#include <QIODevice>
#include <QTextCharFormat>

#include <cmath>

namespace {

constexpr double kTwipsPerPx = 15.0; // 1440 per inch, 96 px per inch
constexpr int kEmuPerPx = 9525;      // 914400 per inch

// Pixels to rounded twips; a non-finite length gives 0, and the input is held to ±100000 px so the
// result fits an int. Example: 10.4 px × 15 = 156 twips.
int tw(double px)
{
    return std::isfinite(px) ? int(std::lround(std::clamp(px, -1e5, 1e5) * kTwipsPerPx)) : 0;
}

QByteArray n(qint64 v)
{
    return QByteArray::number(v);
}

// Text as RTF: ASCII as is (control characters escaped), everything else as \uN? with the
// signed 16-bit value RTF wants (characters beyond the BMP as their two surrogates).
QByteArray rtfText(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    // Iterates UTF-16 code units, so a character beyond the BMP arrives as two surrogates and
    // becomes two escapes.
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == '\n' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator) {
            // Line breaks become \line, a break inside the same paragraph, so a memo's text stays
            // in its single framed paragraph.
            out += "\\line ";
        } else if (u < 0x20) {
            // Other control characters, carriage return among them, are dropped.
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u";
            out += n(qint16(u));
            out += '?';
        }
    }
    return out;
}

// Font names enter the font table as GBK bytes. Printable ASCII is copied except backslash, braces
// and the ';' that ends an entry. Bytes from 0x80 become \'hh escapes (0xCB gives \'cb), and any
// other byte is dropped.
QByteArray fontName(const QString& name)
{
    QByteArray out;
    const QByteArray gbk = GbkText::encode(name);
    for (const char c : gbk) {
        const auto b = uchar(c);
        if (b < 0x80 && b >= 0x20 && c != '\\' && c != '{' && c != '}' && c != ';')
            out += c;
        else if (b >= 0x80)
            out += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
    }
    return out;
}

bool isAscii(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

bool FrExportRtf::writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                             const QString&)
{
    // Tables restart on each call and are seeded so that font 0, the default named by \deff0, is
    // the 宋体 literal, and colour index 1 is black.
    m_fonts.clear();
    m_colors.clear();
    m_shapes = 0;
    fontIndex(QStringLiteral("宋体"));
    colorIndex(Qt::black);

    // The body comes first because the header's font and colour tables are complete only after
    // every memo, border and drawing has registered its entries.
    QByteArray body;
    const int total = last - first + 1;
    for (int i = first; i <= last; ++i) {
        const FrPreparedPage& page = report.pages[size_t(i)];
        // Every page after the first opens a new section, and \sbkpage starts each section on a
        // new page.
        if (i > first)
            body += "\\sect\n";
        // Page size is held to 10–40000 px before conversion; e.g. 794 × 1123 px gives 11910 ×
        // 16845 twips. A section wider than tall also gets \lndscpsxn.
        const int w = tw(std::clamp(page.widthPx(), 10.0, 40000.0));
        const int h = tw(std::clamp(page.heightPx(), 10.0, 40000.0));
        body += "\\sectd\\sbkpage\\pgwsxn" + n(w) + "\\pghsxn" + n(h) +
                "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0" + (w > h ? "\\lndscpsxn" : "") +
                "\n";
        QByteArray shapes;
        for (const FrObject& o : page.items) {
            if (!o.visible)
                continue;
            // Normalizing turns a negative width or height into a box anchored at the other
            // corner, so frames and pictures get non-negative extents.
            const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
            switch (o.kind) {
            case FrObjectKind::Memo:
                body += memo(o);
                break;
            case FrObjectKind::Picture: {
                if (!o.picture.isNull() && r.width() > 0 && r.height() > 0) {
                    // Placed as the painter places it; what would stick out is cut to the box.
                    QSizeF size = o.picture.size();
                    // Example: a 200×100 picture in a 100×100 box, stretched with aspect kept,
                    // becomes 100×50 and, if centred, starts 25 px down; unstretched, its size is
                    // bounded to 100×100.
                    if (o.stretched)
                        size = o.keepAspectRatio ? size.scaled(r.size(), Qt::KeepAspectRatio)
                                                 : r.size();
                    size = size.boundedTo(r.size());
                    QPointF at = r.topLeft();
                    if (o.center)
                        at = r.center() - QPointF(size.width() / 2, size.height() / 2);
                    body += picture(o.picture, QRectF(at, size));
                }
                // The frame is drawn, not a text frame of its own: Writer lays an empty
                // bordered frame over the picture and hides it.
                shapes += pictureFrame(o);
                break;
            }
            case FrObjectKind::Line:
            case FrObjectKind::Shape:
                shapes += drawing(o);
                break;
            case FrObjectKind::Chart: {
                // The chart is drawn to an image by the painter and placed over its whole box; a
                // null image leaves nothing on the page.
                const QImage image = FrPainter::renderItem(o, 192);
                if (!image.isNull())
                    body += picture(image, r);
                break;
            }
            }
        }
        // The page's one paragraph in the text flow: frames and drawings hang on it.
        body += "\\pard\\plain\\f0\\fs2\\sl-20\\slmult0 " + shapes + "\\par\n";
        // A false return from step stops the export before any byte reaches out.
        if (!step(i - first + 1, total))
            return false;
    }
    const QByteArray all = header() + body + "}\n";
    // Success needs the whole buffer written by one call; a short write reports failure.
    return out.write(all) == all.size();
}

QByteArray FrExportRtf::header() const
{
    QByteArray h = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\\deflang2052\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i)
        h += "{\\f" + n(i) + "\\fnil\\fcharset" + (isAscii(m_fonts[i]) ? "0 " : "134 ") +
             fontName(m_fonts[i]) + ";}";
    // The colour table opens with an empty entry, RTF's automatic colour, which is why colorIndex
    // returns its list index plus one.
    h += "}\n{\\colortbl;";
    for (const QRgb c : m_colors)
        h += "\\red" + n(qRed(c)) + "\\green" + n(qGreen(c)) + "\\blue" + n(qBlue(c)) + ";";
    // Document-level paper is A4 in twips with zero margins; each section's \pgwsxn and \pghsxn
    // override it per page.
    h += "}\n{\\*\\generator USWS;}\\viewkind1\\paperw11906\\paperh16838"
         "\\margl0\\margr0\\margt0\\margb0\n";
    return h;
}

int FrExportRtf::fontIndex(const QString& name)
{
    // A blank or whitespace-only name falls back to the default font, and names that match after
    // trimming share one entry.
    const QString clean = name.trimmed().isEmpty() ? QStringLiteral("宋体") : name.trimmed();
    qsizetype i = m_fonts.indexOf(clean);
    if (i < 0) {
        m_fonts.append(clean);
        i = m_fonts.size() - 1;
    }
    return int(i);
}

int FrExportRtf::colorIndex(const QColor& c)
{
    // Invalid colours count as black, and alpha is forced opaque so colours differing only in
    // alpha share an entry; the first black registered gets index 1.
    const QRgb rgb = (c.isValid() ? c : QColor(Qt::black)).rgb() | 0xff000000u;
    qsizetype i = m_colors.indexOf(rgb);
    if (i < 0) {
        m_colors.append(rgb);
        i = m_colors.size() - 1;
    }
    return int(i) + 1; // 0 is the automatic colour
}

QByteArray FrExportRtf::frame(const QRectF& r, bool exactHeight) const
{
    // A frame with text is at least as tall as the memo: where the reader's font is larger
    // than ours, the frame grows rather than cut the text.
    return "\\pard\\plain\\phpg\\pvpg\\posx" + n(tw(r.left())) + "\\posy" + n(tw(r.top())) +
           "\\absw" + n(std::max(1, tw(r.width()))) + "\\absh" + (exactHeight ? "-" : "") +
           n(std::max(1, tw(r.height()))) + "\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0";
}

QByteArray FrExportRtf::pictureFrame(const FrObject& o)
{
    if (o.frame.sides == 0 && !(o.fill.isValid() && o.fill.alpha() > 0))
        return {};
    // A side mask of exactly 15 becomes one unfilled rectangle drawing instead of separate edge
    // lines.
    if (o.frame.sides == 15) {
        FrObject box = o;
        box.kind = FrObjectKind::Shape;
        box.shape = FrShapeKind::Rectangle;
        box.fill = QColor(); // the picture is the fill
        return drawing(box);
    }
    QByteArray out;
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    const struct
    {
        int side;
        QRectF line;
    } sides[] = {{FrFrameTop, {r.left(), r.top(), r.width(), 0}},
                 {FrFrameBottom, {r.left(), r.bottom(), r.width(), 0}},
                 {FrFrameLeft, {r.left(), r.top(), 0, r.height()}},
                 {FrFrameRight, {r.right(), r.top(), 0, r.height()}}};
    // Each set side becomes a zero-thickness Line copy along that edge, with diagonal cleared.
    // Drawing treats zero height as horizontal and zero width as vertical, so the left side of box
    // 0,0,80,40 runs from (0,0) to (0,40).
    for (const auto& side : sides) {
        if (!(o.frame.sides & side.side))
            continue;
        FrObject line = o;
        line.kind = FrObjectKind::Line;
        line.diagonal = false;
        line.left = side.line.left();
        line.top = side.line.top();
        line.width = side.line.width();
        line.height = side.line.height();
        out += drawing(line);
    }
    return out;
}

QByteArray FrExportRtf::borders(const FrFrame& f)
{
    if (f.sides == 0)
        return {};
    QByteArray style = "\\brdrs";
    // The three dash styles all map to \brdrdash; Solid keeps \brdrs.
    switch (f.style) {
    case FrFrame::Style::Dash:
    case FrFrame::Style::DashDot:
    case FrFrame::Style::DashDotDot:
        style = "\\brdrdash";
        break;
    case FrFrame::Style::Dot:
        style = "\\brdrdot";
        break;
    case FrFrame::Style::Double:
        style = "\\brdrdb";
        break;
    case FrFrame::Style::Solid:
        break;
    }
    // Width goes to twips held to 2–75: 1 px gives 15, 10 px (150) is cut to 75, and a non-finite
    // width counts as 1 px.
    const int width = std::clamp(tw(std::isfinite(f.width) ? f.width : 1.0), 2, 75);
    const QByteArray line = style + "\\brdrw" + n(width) + "\\brsp0\\brdrcf" +
                            n(colorIndex(f.color.isValid() ? f.color : QColor(Qt::black)));
    QByteArray out;
    // The same line spec repeats for each set side, so all sides share style, width and colour.
    if (f.sides & FrFrameTop)
        out += "\\brdrt" + line;
    if (f.sides & FrFrameLeft)
        out += "\\brdrl" + line;
    if (f.sides & FrFrameBottom)
        out += "\\brdrb" + line;
    if (f.sides & FrFrameRight)
        out += "\\brdrr" + line;
    return out;
}

QByteArray FrExportRtf::memo(const FrObject& o)
{
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    // Borders belong to this framed paragraph; a visible fill shades it through \cbpat.
    QByteArray p = frame(r, o.text.isEmpty()) + borders(o.frame);
    if (o.fill.isValid() && o.fill.alpha() > 0)
        p += "\\cbpat" + n(colorIndex(o.fill));
    switch (o.hAlign) {
    case FrHAlign::Left:
        p += "\\ql";
        break;
    case FrHAlign::Right:
        p += "\\qr";
        break;
    case FrHAlign::Center:
        p += "\\qc";
        break;
    case FrHAlign::Block:
        p += "\\qj";
        break;
    }
    // Gaps are held to 0–1000 px, with non-finite values as 0, and become equal left and right
    // indents plus the space before.
    const double gapX = std::clamp(std::isfinite(o.gapX) ? o.gapX : 0.0, 0.0, 1000.0);
    const double gapY = std::clamp(std::isfinite(o.gapY) ? o.gapY : 0.0, 0.0, 1000.0);
    double before = gapY;
    // Without text or usable fonts, the text height is unknown, so only gapY sits above the text
    // and line spacing is left to the reader.
    if (!o.text.isEmpty() && FrTextLayout::fontsAvailable()) {
        // Frames have no vertical alignment: the space above the text does it.
        const FrTextLayout layout(o);
        // Example: height 100 px, gapY 2 and text 40 px tall leave 56 px free. Center adds 28,
        // giving 30 px, which is \sb450. Negative free space adds nothing.
        const double free = r.height() - 2 * gapY - layout.textHeight();
        if (o.vAlign == FrVAlign::Center)
            before += std::max(0.0, free / 2);
        else if (o.vAlign == FrVAlign::Bottom)
            before += std::max(0.0, free);
        // Negative \sl means exact spacing at the layout's own line step, with a floor of 20
        // twips.
        p += "\\sl-" + n(std::max(20, tw(layout.lineStep()))) + "\\slmult0";
    }
    p += "\\li" + n(tw(gapX)) + "\\ri" + n(tw(gapX)) + "\\sb" + n(tw(before)) + "\\sa0";
    // RTF sizes are half-points: 10.5 pt becomes \fs21.
    int size = int(std::lround(std::clamp(o.font.sizePt, 1.0, 800.0) * 2));
    if (FrTextLayout::isCode(o.text)) {
        // The reader's font for the family may be wider than ours (digits up to 0.64 em in
        // the common ones): a code is sized to stay on its one line there too.
        const double room = r.width() - 2 * gapX - 1;
        // Example: width 200 px with gapX 2 leaves 195 px, so 13 characters get 195 / 8.32 ≈ 23.4
        // px per em, about 17.6 pt, which is \fs35. This only shrinks the size, never below 2, and
        // a blank text gives a non-finite fit that leaves it unchanged.
        const double fitPt = room / (o.text.trimmed().size() * 0.64) * 72.0 / 96.0;
        if (std::isfinite(fitPt))
            size = std::clamp(int(std::floor(fitPt * 2)), 2, size);
    }
    // An empty frame still needs a line no taller than itself.
    const int emptySize = std::clamp(tw(r.height()) / 10, 2, size);
    p += "\\f" + n(fontIndex(o.font.name)) + "\\fs" + n(o.text.isEmpty() ? emptySize : size) +
         "\\cf" + n(colorIndex(o.font.color));
    if (o.font.style & FrBold)
        p += "\\b";
    if (o.font.style & FrItalic)
        p += "\\i";
    if (o.font.style & FrUnderline)
        p += "\\ul";
    if (o.font.style & FrStrikeOut)
        p += "\\strike";
    p += ' ';
    return p + textRuns(o) + "\\par\n";
}

QByteArray FrExportRtf::textRuns(const FrObject& o)
{
    if (o.text.isEmpty())
        return {};
    // Text between ranges keeps the paragraph's formatting, while each range gets its own {}
    // group, so its attributes end with the group. A range can add bold, italic, underline,
    // strike-out or a colour but cannot clear them.
    const FrRichText rich = FrRichText::parse(o.text, o.allowHtmlTags);
    const QString& plain = rich.plain();
    QByteArray out;
    int at = 0;
    for (const QTextLayout::FormatRange& f : rich.formats()) {
        // Starts are held at or after the previous end so overlapping ranges never repeat text:
        // "abcdef" with bold over 1–3 and italic over 2–5 gives a{\b bc}{\i de}f.
        const int start = std::clamp(f.start, at, int(plain.size()));
        const int end = std::clamp(f.start + f.length, start, int(plain.size()));
        out += rtfText(plain.mid(at, start - at));
        QByteArray group = "{";
        if (f.format.fontWeight() >= QFont::Bold)
            group += "\\b";
        if (f.format.fontItalic())
            group += "\\i";
        if (f.format.fontUnderline())
            group += "\\ul";
        if (f.format.fontStrikeOut())
            group += "\\strike";
        if (f.format.hasProperty(QTextFormat::ForegroundBrush))
            group += "\\cf" + n(colorIndex(f.format.foreground().color()));
        out += group + ' ' + rtfText(plain.mid(start, end - start)) + '}';
        at = end;
    }
    return out + rtfText(plain.mid(at));
}

QByteArray FrExportRtf::picture(const QImage& image, const QRectF& at)
{
    // The image is encoded to PNG in memory; a failed encode returns nothing, so no frame is
    // placed.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return {};
    }
    // \picw and \pich give the source size in pixels, and \picwgoal and \pichgoal give the target
    // box in twips, so the reader scales the picture into the box.
    QByteArray p = frame(at) + "\\ql\\li0\\ri0\\sb0\\sa0\\f0\\fs2 {\\pict\\pngblip\\picw" +
                   n(image.width()) + "\\pich" + n(image.height()) + "\\picwgoal" +
                   n(std::max(1, tw(at.width()))) + "\\pichgoal" + n(std::max(1, tw(at.height()))) +
                   "\n";
    // The PNG goes in as hex, two characters per byte, in 128-character lines.
    const QByteArray hex = png.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128)
        p += hex.mid(i, 128) + '\n';
    return p + "}\\par\n";
}

QByteArray FrExportRtf::drawing(const FrObject& o)
{
    // A line runs from (left, top) by (width, height); the shape box is its bounding box and
    // the flips say which diagonal it takes.
    QPointF a(o.left, o.top), b;
    // Type numbers follow the Office drawing shape types: 20 line, 1 rectangle, 2 rounded
    // rectangle, 3 ellipse, 4 diamond, 5 triangle.
    int type = 20; // line
    // A non-diagonal line is horizontal when wider than tall and vertical otherwise, ignoring the
    // other extent.
    if (o.kind == FrObjectKind::Line) {
        if (o.diagonal)
            b = a + QPointF(o.width, o.height);
        else if (o.width > o.height)
            b = a + QPointF(o.width, 0);
        else
            b = a + QPointF(0, o.height);
    } else {
        b = a + QPointF(o.width, o.height);
        switch (o.shape) {
        case FrShapeKind::Rectangle:
            type = 1;
            break;
        case FrShapeKind::RoundRectangle:
            type = 2;
            break;
        case FrShapeKind::Ellipse:
            type = 3;
            break;
        case FrShapeKind::Diamond:
            type = 4;
            break;
        case FrShapeKind::Triangle:
            type = 5;
            break;
        case FrShapeKind::Diagonal1: // bottom left to top right
            a = QPointF(o.left, o.top + o.height);
            b = QPointF(o.left + o.width, o.top);
            break;
        // Both diagonal shapes keep type 20 and are drawn as lines; Diagonal2 runs from top-left
        // to bottom-right.
        case FrShapeKind::Diagonal2:
            break;
        }
    }
    // The box is normalized, and for lines the flips keep the direction: from (10,50) to (60,10),
    // b is above a, so fFlipV=1 draws bottom-left to top-right. Other shapes never flip.
    const QRectF r = QRectF(a, b).normalized();
    const bool flipH = type == 20 && b.x() < a.x();
    const bool flipV = type == 20 && b.y() < a.y();
    auto prop = [](const char* name, const QByteArray& value) -> QByteArray {
        return QByteArray("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
    };
    // Colours are one integer in BGR order with red in the low byte: pure red is 255, pure blue
    // 16711680.
    auto bgr = [](const QColor& c) -> QByteArray {
        const QColor k = c.isValid() ? c : QColor(Qt::black);
        return n(k.red() | (k.green() << 8) | (k.blue() << 16));
    };
    // Line width is held to 0.1–100 px, with non-finite as 1, and written in EMU: 1 px is 9525.
    const double w = std::clamp(std::isfinite(o.frame.width) ? o.frame.width : 1.0, 0.1, 100.0);
    // The counter gives each shape a rising z-order and an id from 1025 on, unique within one
    // writePages call.
    ++m_shapes;
    QByteArray s = "{\\shp{\\*\\shpinst\\shpleft" + n(tw(r.left())) + "\\shptop" + n(tw(r.top())) +
                   "\\shpright" + n(tw(r.right())) + "\\shpbottom" + n(tw(r.bottom())) +
                   "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0"
                   "\\shpfblwtxt0\\shpz" +
                   n(m_shapes) + "\\shplid" + n(1024 + m_shapes) + prop("shapeType", n(type)) +
                   prop("fFlipH", flipH ? "1" : "0") + prop("fFlipV", flipV ? "1" : "0") +
                   prop("lineColor", bgr(o.frame.color)) +
                   prop("lineWidth", n(qint64(std::lround(w * kEmuPerPx)))) + prop("fLine", "1");
    // Double has no dashing value and is drawn solid.
    switch (o.frame.style) {
    case FrFrame::Style::Dash:
        s += prop("lineDashing", "1");
        break;
    case FrFrame::Style::Dot:
        s += prop("lineDashing", "2");
        break;
    case FrFrame::Style::DashDot:
        s += prop("lineDashing", "3");
        break;
    case FrFrame::Style::DashDotDot:
        s += prop("lineDashing", "4");
        break;
    case FrFrame::Style::Solid:
    case FrFrame::Style::Double:
        break;
    }
    // Lines are never filled; other shapes take the fill only when it is valid and not fully
    // transparent.
    if (type != 20 && o.fill.isValid() && o.fill.alpha() > 0)
        s += prop("fFilled", "1") + prop("fillColor", bgr(o.fill));
    else
        s += prop("fFilled", "0");
    // Corner rounding is a fraction of 21600 of the shorter side. Example: a 100 × 60 box with no
    // curve uses 15 px, giving 5400; a curve of 10 gives 3600; any curve above 30 caps at 10800. A
    // zero-size box gives 0.
    if (type == 2) {
        const double side = std::min(r.width(), r.height());
        const double radius =
            o.curve > 0 && std::isfinite(o.curve) ? std::min(o.curve, side / 2) : side / 4;
        s += prop("adjustValue", n(side > 0 ? qint64(std::lround(radius / side * 21600)) : 0));
    }
    return s + "}}";
}
