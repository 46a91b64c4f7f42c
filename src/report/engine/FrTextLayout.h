#pragma once

#include "report/engine/FrModel.h"
#include "report/engine/FrRichText.h"

#include <QFont>
#include <QRectF>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

// A memo's text broken into lines, the one measure of text for stretching, page splits and
// painting: the layout measures what the painter draws. Lines are laid out in template
// pixels at 96 dpi with unhinted metrics, so the same lines come out at every resolution.
// Line height and baseline follow the Windows metrics of the template's font where they are
// known (a 宋体 line is one em), so memos sized in the designer keep their text inside.
class FrTextLayout
{
public:
    // With a height, only the lines that fit into a memo that tall are laid out (and one
    // more), which is all a page split needs of a long text.
    explicit FrTextLayout(const FrObject& memo, double height = -1);
    ~FrTextLayout();
    FrTextLayout(const FrTextLayout&) = delete;
    FrTextLayout& operator=(const FrTextLayout&) = delete;

    int lineCount() const { return int(m_lines.size()); }
    // False when a height stopped the layout before the end of the text.
    bool complete() const { return m_complete; }
    // From one line's top to the next.
    double lineStep() const { return m_lineHeight + m_spacing; }
    double textHeight() const;
    // The memo height that shows every line, gaps included; 0 for an empty text.
    double neededHeight() const;
    double naturalWidth() const;
    // Lines that fit into a memo of that height.
    int linesFitting(double memoHeight) const;
    // Where line `line` starts in the memo's own text.
    int sourceOffsetOfLine(int line) const;

    // Paints the text into the memo's rectangle (template pixels); no clipping here.
    void draw(QPainter& painter, const QRectF& rect) const;

    static QFont font(const FrFont& font);
    // Text can be measured and drawn only with fonts, i.e. in a GUI application; without
    // one, heights are estimated and text is not drawn.
    static bool fontsAvailable();
    // A number or an identifier (住院号, 超声号): one run without spaces or ideographs.
    // Broken across lines it reads as another number, so it never wraps.
    static bool isCode(const QString& text);

private:
    struct Line
    {
        int start = 0;
        double width = 0;
    };
    void layOutWithFonts(const QFont& font, int maxLines, qsizetype maxChars);
    void estimate(double pixelSize);

    FrRichText m_rich;
    std::unique_ptr<QTextLayout> m_layout;
    std::vector<Line> m_lines;
    QColor m_color;
    FrHAlign m_hAlign;
    FrVAlign m_vAlign;
    double m_gapX, m_gapY, m_spacing;
    int m_rotation = 0;
    bool m_wordWrap = true;
    double m_boxWidth = 0;
    double m_lineHeight = 0;
    double m_ascent = 0;
    bool m_complete = true;
};
