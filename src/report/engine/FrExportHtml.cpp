/*
 * Writes pages as one HTML document of absolutely positioned boxes: memos become flex divs
 * carrying CSS for font, frame and alignment, pictures and rendered charts become img tags, and
 * lines and shapes become inline SVG. Images are saved as PNG files into a hidden staging folder
 * beside the target, created on first use and keyed by QImage::cacheKey so a repeated image is
 * written once. commitBeside() renames the staging folder to "<name>.files" only when the whole
 * export succeeds; discardBeside() removes it otherwise, and the destructor does the same. A
 * failed image write sets m_failed, which writePages checks after each object to stop early.
 */
#include "report/engine/FrExportHtml.h"

#include "report/engine/FrPainter.h"
#include "report/engine/FrRichText.h"
#include "report/engine/FrTextLayout.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QUrl>

#include <cmath>

namespace {

QString num(double v)
{
    if (!std::isfinite(v))
        v = 0;
    QString s = QString::number(v, 'f', 2);
    while (s.contains(QLatin1Char('.')) &&
           (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString px(double v)
{
    return num(v) + QStringLiteral("px");
}

// Invalid or fully transparent colours become transparent, opaque ones #rrggbb, and anything else
// rgba with alpha from 0 to 1.
QString css(const QColor& c)
{
    if (!c.isValid() || c.alpha() == 0)
        return QStringLiteral("transparent");
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(num(c.alphaF()));
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Clamped to 0.1..100, and 1 when not finite; a double frame needs room for two lines and a gap,
// so it is three times as wide, and at least 3 px.
double frameWidth(const FrFrame& f)
{
    const double w = std::clamp(std::isfinite(f.width) ? f.width : 1.0, 0.1, 100.0);
    return f.style == FrFrame::Style::Double ? std::max(3.0, w * 3) : w;
}

// The object's box; framed sides reach half a line further out, as the painter draws a frame
// on the edge, so that neighbours share one line instead of two side by side.
QString box(const FrObject& o)
{
    // Example: a left frame 2 px wide on an object at left 10, width 100 gives left 9, width 101.
    QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    if (o.frame.sides != 0) {
        const double w = frameWidth(o.frame) / 2;
        r.adjust(o.frame.sides & FrFrameLeft ? -w : 0, o.frame.sides & FrFrameTop ? -w : 0,
                 o.frame.sides & FrFrameRight ? w : 0, o.frame.sides & FrFrameBottom ? w : 0);
    }
    return QStringLiteral("left:") + px(r.left()) + QStringLiteral(";top:") + px(r.top()) +
           QStringLiteral(";width:") + px(r.width()) + QStringLiteral(";height:") + px(r.height()) +
           QLatin1Char(';');
}

QString borderStyle(FrFrame::Style s)
{
    // CSS has no dash-dot patterns, so every dashed style becomes plain dashed.
    switch (s) {
    case FrFrame::Style::Dash:
    case FrFrame::Style::DashDot:
    case FrFrame::Style::DashDotDot:
        return QStringLiteral("dashed");
    case FrFrame::Style::Dot:
        return QStringLiteral("dotted");
    case FrFrame::Style::Double:
        return QStringLiteral("double");
    case FrFrame::Style::Solid:
        break;
    }
    return QStringLiteral("solid");
}

QString frameAndFill(const FrObject& o)
{
    QString s;
    // A fill is written only when it is valid and not fully transparent.
    if (o.fill.isValid() && o.fill.alpha() > 0)
        s += QStringLiteral("background:") + css(o.fill) + QLatin1Char(';');
    if (o.frame.sides == 0)
        return s;
    // One border description is shared by all framed sides; an invalid frame colour becomes black.
    const QString line = px(frameWidth(o.frame)) + QLatin1Char(' ') + borderStyle(o.frame.style) +
                         QLatin1Char(' ') +
                         css(o.frame.color.isValid() ? o.frame.color : QColor(Qt::black));
    const struct
    {
        int bit;
        const char* name;
    } sides[] = {{FrFrameLeft, "left"},
                 {FrFrameRight, "right"},
                 {FrFrameTop, "top"},
                 {FrFrameBottom, "bottom"}};
    for (const auto& side : sides)
        if (o.frame.sides & side.bit)
            s += QStringLiteral("border-") + QLatin1String(side.name) + QLatin1Char(':') + line +
                 QLatin1Char(';');
    return s;
}

QString fontFamily(const QString& name)
{
    static const QStringList serif = {QStringLiteral("宋体"),           QStringLiteral("新宋体"),
                                      QStringLiteral("仿宋"),           QStringLiteral("楷体"),
                                      QStringLiteral("SimSun"),         QStringLiteral("NSimSun"),
                                      QStringLiteral("Times New Roman")};
    QString quoted = name;
    // Quotes, backslashes and semicolons (and single quotes below) are stripped so the name cannot
    // end the quoted CSS value early.
    quoted.remove(QLatin1Char('"')).remove(QLatin1Char('\\')).remove(QLatin1Char(';'));
    // The serif test looks at the name as given; the chosen CJK fallback family follows the
    // template's font.
    const bool isSerif = std::any_of(serif.begin(), serif.end(), [&](const QString& s) {
        return name.startsWith(s, Qt::CaseInsensitive);
    });
    return QStringLiteral("'") + quoted.remove(QLatin1Char('\'')) + QStringLiteral("',") +
           (isSerif ? QStringLiteral("'Noto Serif CJK SC',serif")
                    : QStringLiteral("'Noto Sans CJK SC',sans-serif"));
}

QString fontCss(const FrFont& f)
{
    // Point size becomes pixels at 96 per inch, held between 1 and 500 pt: 9 pt gives 12 px.
    QString s = QStringLiteral("font-family:") + fontFamily(f.name) +
                QStringLiteral(";font-size:") + px(std::clamp(f.sizePt, 1.0, 500.0) * 96.0 / 72.0) +
                QStringLiteral(";color:") + css(f.color.isValid() ? f.color : QColor(Qt::black)) +
                QLatin1Char(';');
    if (f.style & FrBold)
        s += QStringLiteral("font-weight:bold;");
    if (f.style & FrItalic)
        s += QStringLiteral("font-style:italic;");
    // Underline and strike-out share one text-decoration value because the property takes a list.
    if (f.style & (FrUnderline | FrStrikeOut))
        s += QStringLiteral("text-decoration:") +
             ((f.style & FrUnderline) ? QStringLiteral("underline ") : QString()) +
             ((f.style & FrStrikeOut) ? QStringLiteral("line-through") : QString()) +
             QLatin1Char(';');
    return s;
}

// The memo's text with its HTML tags (when it allows them) turned into spans.
QString richText(const FrObject& o)
{
    // Walks the format ranges in order, emitting the plain text between them escaped and with line
    // breaks turned into <br>; each range is clamped to start no earlier than where the previous
    // one ended, so overlapping ranges never repeat text.
    const FrRichText rich = FrRichText::parse(o.text, o.allowHtmlTags);
    const QString& plain = rich.plain();
    auto run = [&](int from, int to) -> QString {
        QString s = escaped(plain.mid(from, to - from));
        s.replace(QChar(QChar::LineSeparator), QStringLiteral("<br>"));
        s.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        return s;
    };
    QString out;
    int at = 0;
    for (const QTextLayout::FormatRange& f : rich.formats()) {
        const int start = std::clamp(f.start, at, int(plain.size()));
        const int end = std::clamp(f.start + f.length, start, int(plain.size()));
        out += run(at, start);
        QString style;
        if (f.format.fontWeight() >= QFont::Bold)
            style += QStringLiteral("font-weight:bold;");
        if (f.format.fontItalic())
            style += QStringLiteral("font-style:italic;");
        if (f.format.fontUnderline())
            style += QStringLiteral("text-decoration:underline;");
        if (f.format.fontStrikeOut())
            style += QStringLiteral("text-decoration:line-through;");
        // A colour is written only when the range sets a foreground explicitly, so other runs keep
        // the memo's colour.
        if (f.format.hasProperty(QTextFormat::ForegroundBrush))
            style +=
                QStringLiteral("color:") + css(f.format.foreground().color()) + QLatin1Char(';');
        out += QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + run(start, end) +
               QStringLiteral("</span>");
        at = end;
    }
    out += run(at, int(plain.size()));
    return out;
}

} // namespace

// Removes a staging folder left by an export that never reached its commit.
FrExportHtml::~FrExportHtml()
{
    discardBeside();
}

bool FrExportHtml::writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                              const QString& path)
{
    // Clears what an earlier call on the same object left: staging folder, image cache, counter
    // and failure flag.
    discardBeside();
    m_stored.clear();
    m_count = 0;
    m_failed = false;
    // "report.v1.html" gives completeBaseName "report.v1", so the pictures go into
    // "report.v1.files".
    m_folderName = QFileInfo(path).completeBaseName() + QStringLiteral(".files");

    const QString title = escaped(QFileInfo(path).completeBaseName());
    QString html;
    html +=
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"generator\" content=\"USWS\">\n<title>") +
        title +
        QStringLiteral("</title>\n<style>\n"
                       "body{margin:0;padding:16px 0;background:#9a9a9a}\n"
                       ".pg{position:relative;margin:0 auto 16px;background:#fff;overflow:hidden;"
                       "box-shadow:0 0 6px #555}\n"
                       ".pg>*{position:absolute;box-sizing:border-box;margin:0}\n"
                       ".m{display:flex;flex-direction:column;overflow:hidden}\n"
                       ".m>div{margin:0}\n"
                       ".p img{display:block;width:100%;height:100%}\n"
                       "</style>\n</head>\n<body>\n");
    // Progress counts pages within the range, from 1 to total.
    const int total = last - first + 1;
    for (int i = first; i <= last; ++i) {
        const FrPreparedPage& page = report.pages[size_t(i)];
        // Page sizes are held between 1 and 40000 px so a broken page size still gives a usable
        // box.
        html += QStringLiteral("<div class=\"pg\" id=\"page%1\" style=\"width:").arg(i + 1) +
                px(std::clamp(page.widthPx(), 1.0, 40000.0)) + QStringLiteral(";height:") +
                px(std::clamp(page.heightPx(), 1.0, 40000.0)) + QStringLiteral("\">\n");
        for (const FrObject& o : page.items) {
            if (!o.visible)
                continue;
            switch (o.kind) {
            case FrObjectKind::Memo:
                html += memo(o);
                break;
            case FrObjectKind::Picture:
                html += picture(o);
                break;
            case FrObjectKind::Line:
            case FrObjectKind::Shape:
                html += drawing(o);
                break;
            case FrObjectKind::Chart:
                html += rendered(o);
                break;
            }
            // An image that could not be stored has already called fail(), so the export stops
            // here.
            if (m_failed)
                return false;
        }
        html += QStringLiteral("</div>\n");
        if (!step(i - first + 1, total))
            return false;
    }
    html += QStringLiteral("</body>\n</html>\n");
    const QByteArray bytes = html.toUtf8();
    // The whole document is built in memory and written at once; a short write returns false and
    // write() then supplies the reason.
    return out.write(bytes) == bytes.size();
}

QString FrExportHtml::memo(const FrObject& o)
{
    QString style = box(o) + frameAndFill(o) + fontCss(o.font);
    // CSS padding takes vertical then horizontal, so gapY comes first; each gap is held between 0
    // and 1000 px.
    style += QStringLiteral("padding:") + px(std::clamp(o.gapY, 0.0, 1000.0)) + QLatin1Char(' ') +
             px(std::clamp(o.gapX, 0.0, 1000.0)) + QLatin1Char(';');
    // The outer div is a flex column, so vertical alignment is done with justify-content on it.
    switch (o.vAlign) {
    case FrVAlign::Top:
        break;
    case FrVAlign::Center:
        style += QStringLiteral("justify-content:center;");
        break;
    case FrVAlign::Bottom:
        style += QStringLiteral("justify-content:flex-end;");
        break;
    }
    // pre keeps spaces and line breaks as the painter does; with word wrap, overflow-wrap:anywhere
    // also breaks words longer than the box.
    QString inner =
        QStringLiteral("white-space:") +
        (o.wordWrap ? QStringLiteral("pre-wrap;overflow-wrap:anywhere;") : QStringLiteral("pre;"));
    switch (o.hAlign) {
    case FrHAlign::Left:
        break;
    case FrHAlign::Right:
        inner += QStringLiteral("text-align:right;");
        break;
    case FrHAlign::Center:
        inner += QStringLiteral("text-align:center;");
        break;
    case FrHAlign::Block:
        inner += QStringLiteral("text-align:justify;");
        break;
    }
    if (!o.text.isEmpty()) {
        // The painter's line pitch, so lines fall where they do in the preview.
        const double pitch =
            FrTextLayout::fontsAvailable()
                ? FrTextLayout(o, 1).lineStep()
                : std::clamp(o.font.sizePt, 1.0, 500.0) * 96.0 / 72.0 * 1.2 + o.lineSpacing;
        inner += QStringLiteral("line-height:") + px(pitch) + QLatin1Char(';');
    }
    // The rotation is brought into 0..359: -90 gives (-90 + 360) % 360 = 270. Only 90 and 270 map
    // to vertical writing; any other angle leaves the text unrotated.
    const int turn =
        (int(std::lround(std::isfinite(o.rotation) ? o.rotation : 0)) % 360 + 360) % 360;
    // vertical-rl runs text downward; 90 adds a half turn so it runs upward.
    if (turn == 90)
        inner += QStringLiteral("writing-mode:vertical-rl;transform:rotate(180deg);");
    else if (turn == 270)
        inner += QStringLiteral("writing-mode:vertical-rl;");
    return QStringLiteral("<div class=\"m\" style=\"") + style +
           QStringLiteral("\"><div style=\"") + inner + QStringLiteral("\">") + richText(o) +
           QStringLiteral("</div></div>\n");
}

QString FrExportHtml::picture(const FrObject& o)
{
    QString html = QStringLiteral("<div class=\"p\" style=\"") + box(o) + frameAndFill(o) +
                   QStringLiteral("\">");
    // A null picture still gets its framed, filled box.
    if (!o.picture.isNull()) {
        const QString link = store(o.picture);
        // An image that could not be stored yields nothing; writePages then sees m_failed and
        // stops.
        if (link.isEmpty())
            return {};
        // Not stretched shows the image at natural size; stretched with kept aspect fits it
        // inside, otherwise it fills the box. Centre or top-left placement follows the object.
        QString fit = QStringLiteral("object-fit:none;");
        if (o.stretched)
            fit = o.keepAspectRatio ? QStringLiteral("object-fit:contain;")
                                    : QStringLiteral("object-fit:fill;");
        fit += o.center ? QStringLiteral("object-position:center;")
                        : QStringLiteral("object-position:left top;");
        html += QStringLiteral("<img src=\"") + link + QStringLiteral("\" alt=\"") +
                escaped(o.name) + QStringLiteral("\" style=\"") + fit + QStringLiteral("\">");
    }
    return html + QStringLiteral("</div>\n");
}

QString FrExportHtml::drawing(const FrObject& o)
{
    const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
    // The stroke width uses the same clamp as frameWidth, but a double frame is drawn as a single
    // stroke.
    const double w = std::clamp(std::isfinite(o.frame.width) ? o.frame.width : 1.0, 0.1, 100.0);
    const QColor color = o.frame.color.isValid() ? o.frame.color : QColor(Qt::black);
    QString stroke = QStringLiteral(" stroke=\"") + css(color) +
                     QStringLiteral("\" stroke-width=\"") + num(w) + QLatin1Char('"');
    switch (o.frame.style) {
    case FrFrame::Style::Dash:
    case FrFrame::Style::DashDot:
    case FrFrame::Style::DashDotDot:
        // Dashed styles use 4w on and 2w off, dotted w on and w off: a 1.5 px dash gives "6 3".
        stroke += QStringLiteral(" stroke-dasharray=\"%1 %2\"").arg(num(w * 4), num(w * 2));
        break;
    case FrFrame::Style::Dot:
        stroke += QStringLiteral(" stroke-dasharray=\"%1 %1\"").arg(num(w));
        break;
    case FrFrame::Style::Solid:
    case FrFrame::Style::Double:
        break;
    }
    // Shapes are drawn inside a box as large as the object, lines from its top left corner.
    const QString svg = QStringLiteral("<svg style=\"left:") + px(r.left()) +
                        QStringLiteral(";top:") + px(r.top()) +
                        QStringLiteral(";overflow:visible\" width=\"") +
                        num(std::max(1.0, r.width())) + QStringLiteral("\" height=\"") +
                        num(std::max(1.0, r.height())) + QStringLiteral("\">");
    QString shape;
    if (o.kind == FrObjectKind::Line) {
        // a is the object's origin inside the normalised box: left 50 with width -20 gives r.left
        // 30, a.x 20 and b.x 0. A non-diagonal line runs along whichever of width and height is
        // larger and drops the other.
        QPointF a(o.left - r.left(), o.top - r.top()), b;
        if (o.diagonal)
            b = a + QPointF(o.width, o.height);
        else if (o.width > o.height)
            b = a + QPointF(o.width, 0);
        else
            b = a + QPointF(0, o.height);
        shape = QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"")
                    .arg(num(a.x()), num(a.y()), num(b.x()), num(b.y())) +
                stroke + QStringLiteral("/>");
    } else {
        const QString fill = QStringLiteral(" fill=\"") +
                             (o.fill.isValid() ? css(o.fill) : QStringLiteral("none")) +
                             QLatin1Char('"');
        const double W = r.width(), H = r.height();
        switch (o.shape) {
        case FrShapeKind::Rectangle:
        case FrShapeKind::RoundRectangle: {
            // A round rectangle's radius is its curve capped at half the shorter side, or a
            // quarter of the shorter side when no curve is set.
            const double radius =
                o.shape == FrShapeKind::Rectangle
                    ? 0.0
                    : (o.curve > 0 && std::isfinite(o.curve) ? std::min(o.curve, std::min(W, H) / 2)
                                                             : std::min(W, H) / 4);
            shape = QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" rx=\"%3\"")
                        .arg(num(W), num(H), num(radius)) +
                    fill + stroke + QStringLiteral("/>");
            break;
        }
        case FrShapeKind::Ellipse:
            // %1 and %2 serve as both centre and radius, as the ellipse fills its box.
            shape = QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%1\" ry=\"%2\"")
                        .arg(num(W / 2), num(H / 2)) +
                    fill + stroke + QStringLiteral("/>");
            break;
        case FrShapeKind::Triangle:
            shape = QStringLiteral("<polygon points=\"%1,0 %2,%3 0,%3\"")
                        .arg(num(W / 2), num(W), num(H)) +
                    fill + stroke + QStringLiteral("/>");
            break;
        case FrShapeKind::Diamond:
            shape = QStringLiteral("<polygon points=\"%1,0 %2,%3 %1,%4 0,%3\"")
                        .arg(num(W / 2), num(W), num(H / 2), num(H)) +
                    fill + stroke + QStringLiteral("/>");
            break;
        case FrShapeKind::Diagonal1:
            shape =
                QStringLiteral("<line x1=\"0\" y1=\"%1\" x2=\"%2\" y2=\"0\"").arg(num(H), num(W)) +
                stroke + QStringLiteral("/>");
            break;
        case FrShapeKind::Diagonal2:
            shape =
                QStringLiteral("<line x1=\"0\" y1=\"0\" x2=\"%1\" y2=\"%2\"").arg(num(W), num(H)) +
                stroke + QStringLiteral("/>");
            break;
        }
    }
    return svg + shape + QStringLiteral("</svg>\n");
}

QString FrExportHtml::rendered(const FrObject& o)
{
    // Charts are drawn by FrPainter into an image and linked as a PNG rather than rebuilt in HTML.
    const QImage image = FrPainter::renderItem(o, 192);
    if (image.isNull())
        return {};
    const QString link = store(image);
    if (link.isEmpty())
        return {};
    // The rendered image already holds the frame, so the box must not widen for it.
    FrObject place = o; // the picture holds the frame as drawn
    place.frame.sides = 0;
    return QStringLiteral("<div class=\"p\" style=\"") + box(place) +
           QStringLiteral("\"><img src=\"") + link + QStringLiteral("\" alt=\"") + escaped(o.name) +
           QStringLiteral("\"></div>\n");
}

QString FrExportHtml::store(const QImage& image)
{
    // QImage copies sharing data have the same cacheKey, so a picture placed many times is written
    // and linked once.
    const auto known = m_stored.constFind(image.cacheKey());
    if (known != m_stored.constEnd())
        return *known;
    // The staging folder is created on first use, hidden, with a random suffix, in the target's
    // own folder so it can later be renamed into place.
    if (m_staging.isEmpty()) {
        QTemporaryDir dir(QFileInfo(path()).absolutePath() + QStringLiteral("/.") + m_folderName +
                          QStringLiteral("-XXXXXX"));
        if (!dir.isValid()) {
            m_failed = true;
            fail(QStringLiteral("无法建立图片文件夹“%1”").arg(m_folderName));
            return {};
        }
        // Keeps the folder after the QTemporaryDir object goes away; discardBeside() or
        // commitBeside() deals with it.
        dir.setAutoRemove(false);
        m_staging = dir.path();
    }
    // Files are numbered img1.png, img2.png and so on, in order of first use.
    const QString name = QStringLiteral("img%1.png").arg(++m_count);
    QSaveFile file(m_staging + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        m_failed = true;
        fail(QStringLiteral("无法写入图片文件（%1）").arg(file.errorString()));
        return {};
    }
    // The link is relative to the HTML file, with the folder name percent-encoded so spaces and
    // other characters work in src.
    const QString link =
        QString::fromLatin1(QUrl::toPercentEncoding(m_folderName)) + QLatin1Char('/') + name;
    m_stored.insert(image.cacheKey(), link);
    return link;
}

bool FrExportHtml::commitBeside(const QString& path)
{
    if (m_staging.isEmpty())
        return true;
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/') + m_folderName;
    QDir parent(QFileInfo(path).absolutePath());
    // An earlier export's pictures make way only once the new ones are complete.
    const QString old = m_staging + QStringLiteral("-old");
    const bool hadOld = QFileInfo(folder).exists();
    if (hadOld && !parent.rename(folder, old))
        return fail(QStringLiteral("无法替换图片文件夹“%1”").arg(m_folderName));
    if (!parent.rename(m_staging, folder)) {
        if (hadOld)
            parent.rename(old, folder);
        return fail(QStringLiteral("无法建立图片文件夹“%1”").arg(m_folderName));
    }
    m_staging.clear();
    // The old folder is removed only once the new one is in place; a failed removal does not fail
    // the export.
    if (hadOld)
        QDir(old).removeRecursively();
    return true;
}

// Deletes the staging folder with any pictures written so far and forgets it, so a later commit
// does nothing.
void FrExportHtml::discardBeside()
{
    if (!m_staging.isEmpty())
        QDir(m_staging).removeRecursively();
    m_staging.clear();
}
