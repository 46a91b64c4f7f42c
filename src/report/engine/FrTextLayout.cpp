/*
 * Lays out one memo's text for measuring and drawing at the template's 96-dpi scale. The
 * constructor parses the text with FrRichText, cutting the source to a share that can fill the
 * given height. It then lays the text out with QTextLayout on a 96-dpi image or, without a GUI
 * application, estimates line breaks from fixed character widths. Both paths fill m_lines with
 * each line's plain start and width, which the height, width, fit and source-offset queries read.
 * draw() needs the QTextLayout, so nothing is drawn on the estimate path. Line height comes from
 * the Windows metrics table when the font is listed; otherwise it comes from the font's own
 * metrics or, when estimating, from fixed fractions of the pixel size.
 */
#include "report/engine/FrTextLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

struct WinMetrics
{
    // Both are fractions of the pixel size; multiplying by pixelSize() gives pixels.
    double ascent;  // per em
    double descent; // per em
};

// GDI's ascent and descent of the fonts Windows templates name, so that a line is as tall
// as in the designer whichever font draws it here.
std::optional<WinMetrics> windowsMetrics(const QString& family)
{
    static const struct
    {
        const char16_t* name;
        WinMetrics metrics;
    } table[] = {
        {u"宋体", {0.859, 0.141}},
        {u"新宋体", {0.859, 0.141}},
        {u"SimSun", {0.859, 0.141}},
        {u"NSimSun", {0.859, 0.141}},
        {u"仿宋", {0.859, 0.141}},
        {u"FangSong", {0.859, 0.141}},
        {u"仿宋_GB2312", {0.859, 0.141}},
        {u"楷体", {0.859, 0.141}},
        {u"KaiTi", {0.859, 0.141}},
        {u"楷体_GB2312", {0.859, 0.141}},
        {u"黑体", {0.859, 0.141}},
        {u"SimHei", {0.859, 0.141}},
        {u"幼圆", {0.859, 0.141}},
        {u"微软雅黑", {1.058, 0.262}},
        {u"Microsoft YaHei", {1.058, 0.262}},
        {u"Arial", {0.905, 0.212}},
        {u"Times New Roman", {0.891, 0.216}},
        {u"Tahoma", {1.000, 0.207}},
        {u"MS Sans Serif", {0.980, 0.230}},
        {u"Courier New", {0.833, 0.300}},
        {u"Verdana", {1.005, 0.210}},
    };
    // Matches the whole family name, ignoring case; any other family gets no entry and uses its
    // own metrics.
    for (const auto& entry : table)
        if (family.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0)
            return entry.metrics;
    return std::nullopt;
}

QImage referenceDevice()
{
    // Fonts are sized for 96 dpi, the template's own unit.
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(3780);
    device.setDotsPerMeterY(3780);
    return device;
}

double sane(double v, double lo, double hi)
{
    // NaN or infinity becomes 0, not a bound; e.g. sane(NaN, -100, 1e4) is 0.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0;
}

double pixelSize(const FrFont& f)
{
    // Converts points to 96-dpi pixels, e.g. 9 pt gives 12 px. A non-finite size counts as 10 pt,
    // and sizes are kept between 1 and 1000 pt.
    return std::clamp(std::isfinite(f.sizePt) ? f.sizePt : 10.0, 1.0, 1000.0) * 96.0 / 72.0;
}

bool isWide(QChar c)
{
    // Characters from U+2E80 up count as one em wide in estimate() and rule out isCode().
    return c.unicode() >= 0x2E80;
}

} // namespace

bool FrTextLayout::fontsAvailable()
{
    // Font metrics need a QGuiApplication; a core application, or none at all, takes the estimate
    // path.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont FrTextLayout::font(const FrFont& f)
{
    QFont font;
    font.setFamily(f.name.isEmpty() ? QStringLiteral("Arial") : f.name);
    // Converts the clamped size back to points, so on the 96-dpi device the font has the same size
    // as pixelSize().
    font.setPointSizeF(pixelSize(f) * 72.0 / 96.0);
    font.setBold(f.style & FrBold);
    font.setItalic(f.style & FrItalic);
    font.setUnderline(f.style & FrUnderline);
    font.setStrikeOut(f.style & FrStrikeOut);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // Glyphs as typed: no ligatures or contextual forms, which the PDF text layer could
    // not map back to the characters (a search for "fi" or a copied number failed).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

FrTextLayout::FrTextLayout(const FrObject& memo, double height)
    : m_color(memo.font.color), m_hAlign(memo.hAlign), m_vAlign(memo.vAlign),
      m_gapX(sane(memo.gapX, 0, 1e4)), m_gapY(sane(memo.gapY, 0, 1e4)),
      m_spacing(sane(memo.lineSpacing, -100, 1e4)), m_wordWrap(memo.wordWrap)
{
    // Rounds to whole degrees and normalises to 0..359, e.g. -90 gives 270. Only right angles are
    // kept; any other angle draws unrotated.
    const int rotation = int(std::lround(sane(memo.rotation, -720, 720)) % 360 + 360) % 360;
    m_rotation = rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
    const bool upright = m_rotation == 90 || m_rotation == 270;
    // At 90 or 270 degrees the lines run along the memo's height, so the text wraps in that
    // length.
    const double across = sane(upright ? memo.height : memo.width, 0, 1e5);
    m_boxWidth = std::max(0.0, across - 2 * m_gapX);

    const double px = pixelSize(memo.font);
    // For an unlisted font m_lineHeight stays 0 here, and the layout or the estimate fills it in
    // later.
    if (std::optional<WinMetrics> m = windowsMetrics(memo.font.name)) {
        m_ascent = m->ascent * px;
        m_lineHeight = (m->ascent + m->descent) * px;
    }
    int maxLines = -1;
    qsizetype maxChars = memo.text.size();
    // A negative or non-finite height, or no fonts, means all the text is parsed and there is no
    // line limit.
    if (height >= 0 && std::isfinite(height) && fontsAvailable()) {
        // A line holds at most one character per fifth of an em (with wrapping), so this
        // much of the text gives every line that fits and one more.
        const double step = std::max(1.0, (m_lineHeight > 0 ? m_lineHeight : px) + m_spacing);
        // e.g. height 100, gapY 2, spacing 0 and a 20-px step give 96/20 = 4.8, so 4 + 2 = 6
        // lines. With wrapping, a 200-px box at 12 px allows 83 + 16 = 99 characters per line, so
        // 594 characters.
        maxLines = int(std::min(1e6, std::max(0.0, height - 2 * m_gapY + m_spacing) / step)) + 2;
        if (m_wordWrap)
            maxChars = std::min<qsizetype>(maxChars, qsizetype(maxLines) *
                                                         qsizetype(m_boxWidth / (0.2 * px) + 16));
    }
    // Line breaks take two characters of the source and tags many: a generous share of the
    // source holds those characters.
    const qsizetype sourceChars = maxChars * (memo.allowHtmlTags ? 8 : 2) + 16;
    // e.g. 594 characters with HTML allowed read the first 594 * 8 + 16 = 4768 source characters.
    m_rich =
        FrRichText::parse(sourceChars < memo.text.size() ? memo.text.left(sourceChars) : memo.text,
                          memo.allowHtmlTags);
    if (m_rich.plain().isEmpty())
        return;
    if (!fontsAvailable()) {
        estimate(px);
        return;
    }
    // When the source was cut, fewer characters than plain().size() are laid out, so the layout is
    // a prefix and is never reported complete.
    const bool cut = sourceChars < memo.text.size();
    layOutWithFonts(font(memo.font), maxLines,
                    cut ? std::min(maxChars, m_rich.plain().size() - 1)
                        : std::min(maxChars, m_rich.plain().size()));
}

FrTextLayout::~FrTextLayout() = default;

void FrTextLayout::layOutWithFonts(const QFont& f, int maxLines, qsizetype maxChars)
{
    QImage device = referenceDevice();
    const bool prefix = maxChars < m_rich.plain().size();
    m_layout = std::make_unique<QTextLayout>(
        prefix ? m_rich.plain().left(maxChars) : m_rich.plain(), f, &device);
    // This runs only when windowsMetrics() had no entry, so the height comes from the font
    // actually chosen.
    if (m_lineHeight <= 0) {
        const QFontMetricsF fm(m_layout->font());
        m_ascent = fm.ascent();
        m_lineHeight = fm.ascent() + fm.descent();
    }
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(m_wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                  : QTextOption::NoWrap);
    switch (m_hAlign) {
    case FrHAlign::Left:
        option.setAlignment(Qt::AlignLeft);
        break;
    case FrHAlign::Right:
        option.setAlignment(Qt::AlignRight);
        break;
    case FrHAlign::Center:
        option.setAlignment(Qt::AlignHCenter);
        break;
    case FrHAlign::Block:
        option.setAlignment(Qt::AlignJustify);
        break;
    }
    m_layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // Ranges are trimmed to the laid-out prefix, and a range starting at or past it is dropped,
    // since the layout holds only maxChars characters.
    for (QTextLayout::FormatRange range : m_rich.formats()) {
        if (range.start >= maxChars)
            continue;
        range.length = int(std::min<qsizetype>(range.length, maxChars - range.start));
        formats.append(range);
    }
    m_layout->setFormats(formats);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    // A memo a few pixels wide would take one character per line; more lines than
    // characters cannot happen, so this always ends.
    for (int i = 0; i <= maxChars; ++i) {
        // On reaching maxLines, m_complete is true only when the last line reaches the end of the
        // whole plain text. With maxLines 0 there is no last line, so it is false.
        if (maxLines >= 0 && i >= maxLines) {
            const QTextLine last = m_layout->lineAt(i - 1);
            m_complete = last.isValid() && last.textStart() + last.textLength() >= maxChars &&
                         maxChars == m_rich.plain().size();
            break;
        }
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_boxWidth);
        // Lines sit on a fixed pitch of m_lineHeight + m_spacing. Each line is shifted so that its
        // baseline lies m_ascent below its top whatever the glyphs' own ascent; e.g. with m_ascent
        // 10.3 and a line ascent of 11, the line moves up 0.7 px.
        const double top = i * (m_lineHeight + m_spacing);
        line.setPosition(QPointF(0, top + m_ascent - line.ascent()));
        m_lines.push_back({line.textStart(), line.naturalTextWidth()});
    }
    m_layout->endLayout();
    if (prefix) {
        // The last line may end where the text was cut rather than where it breaks.
        m_complete = false;
        // Only the line that reaches the cut is dropped, so every line kept ends before maxChars.
        if (!m_lines.empty() && m_layout->lineAt(int(m_lines.size()) - 1).textStart() +
                                        m_layout->lineAt(int(m_lines.size()) - 1).textLength() >=
                                    maxChars)
            m_lines.pop_back();
    }
}

void FrTextLayout::estimate(double px)
{
    // e.g. at 12 px the fallback gives ascent 10.8 and line height 13.8.
    if (m_lineHeight <= 0) {
        m_ascent = 0.9 * px;
        m_lineHeight = 1.15 * px;
    }
    const QString& s = m_rich.plain();
    int start = 0;
    double width = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QChar::LineSeparator) {
            m_lines.push_back({start, width});
            start = i + 1;
            width = 0;
            continue;
        }
        // Wide characters count one em and others 0.55 em. A line breaks before a character that
        // would overflow, anywhere rather than at word boundaries, and always holds at least one
        // character.
        const double w = isWide(s[i]) ? px : 0.55 * px;
        if (m_wordWrap && width > 0 && width + w > m_boxWidth) {
            m_lines.push_back({start, width});
            start = i;
            width = 0;
        }
        width += w;
    }
    // The last line is always added, so text ending in a line separator ends with an empty line.
    m_lines.push_back({start, width});
}

double FrTextLayout::textHeight() const
{
    const int n = lineCount();
    // Spacing falls only between lines, e.g. 3 lines of 14 px with spacing 2 give 46.
    return n == 0 ? 0 : n * m_lineHeight + (n - 1) * m_spacing;
}

double FrTextLayout::neededHeight() const
{
    const int n = lineCount();
    // Unlike textHeight(), this adds spacing after every line and both gaps; e.g. 3 lines of 14
    // px, spacing 2 and gapY 2 give 3 * 16 + 4 = 52.
    return n == 0 ? 0 : n * (m_lineHeight + m_spacing) + 2 * m_gapY;
}

double FrTextLayout::naturalWidth() const
{
    double w = 0;
    for (const Line& l : m_lines)
        w = std::max(w, l.width);
    return w;
}

int FrTextLayout::linesFitting(double memoHeight) const
{
    const double step = m_lineHeight + m_spacing;
    // A zero or negative step, possible with negative spacing, means every line fits.
    if (step <= 0)
        return lineCount();
    // e.g. memoHeight 50, gapY 2, spacing 2 and a step of 16 give (50 - 4 + 2) / 16 = 3 lines. The
    // 1e-6 keeps an exact fit from rounding down.
    const int n = int(std::floor((memoHeight - 2 * m_gapY + m_spacing) / step + 1e-6));
    return std::clamp(n, 0, lineCount());
}

int FrTextLayout::sourceOffsetOfLine(int line) const
{
    if (line <= 0)
        return 0;
    if (line >= lineCount())
        return m_rich.sourceIndex(int(m_rich.plain().size()));
    return m_rich.sourceIndex(m_lines[size_t(line)].start);
}

void FrTextLayout::draw(QPainter& painter, const QRectF& rect) const
{
    // m_layout is never created on the estimate path, so nothing is drawn there.
    if (!m_layout || m_lines.empty())
        return;
    painter.save();
    QRectF box = rect;
    // The painter moves to the corner where the rotated text starts, and box swaps width and
    // height at 90 and 270 degrees. The gaps and alignment below then apply in the text's own
    // direction.
    if (m_rotation == 90) {
        painter.translate(rect.left(), rect.bottom());
        painter.rotate(-90);
        box = QRectF(0, 0, rect.height(), rect.width());
    } else if (m_rotation == 270) {
        painter.translate(rect.right(), rect.top());
        painter.rotate(90);
        box = QRectF(0, 0, rect.height(), rect.width());
    } else if (m_rotation == 180) {
        painter.translate(rect.right(), rect.bottom());
        painter.rotate(180);
        box = QRectF(0, 0, rect.width(), rect.height());
    }
    const QRectF inner = box.adjusted(m_gapX, m_gapY, -m_gapX, -m_gapY);
    double y = inner.top();
    // textHeight() is used because the gaps are already in inner; e.g. Center with an inner height
    // of 50 and textHeight 30 starts 10 below the top.
    if (m_vAlign == FrVAlign::Bottom)
        y = inner.bottom() - textHeight();
    else if (m_vAlign == FrVAlign::Center)
        y = inner.top() + (inner.height() - textHeight()) / 2;
    // The pen colours text that has no colour range; a range with a foreground overrides it.
    painter.setPen(m_color);
    m_layout->draw(&painter, QPointF(inner.left(), y));
    painter.restore();
}

bool FrTextLayout::isCode(const QString& text)
{
    // True for non-empty text with no whitespace and no character from U+2E80 up; e.g. "AB-123" is
    // true, while "AB 123" is not.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (c.isSpace() || c.unicode() >= 0x2E80)
            return false;
    return true;
}
