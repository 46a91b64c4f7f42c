/*
 * Lays the memo objects of several report pages onto one spreadsheet grid and writes the result as
 * SpreadsheetML XML. buildGrid stacks the pages vertically and turns memo edges into snapped grid
 * lines. It maps each memo to a span of grid cells and places the memos into grid.placed without
 * overlap; it also collects pictures and page tops for the xlsx writer. writePages then creates
 * one shared Style per distinct look and sizes columns and rows from grid-line gaps. It writes
 * each placed memo as a cell that may be merged, followed by page setup and row breaks at page
 * boundaries.
 */
#include "report/engine/FrExportXls.h"

#include "report/engine/FrRichText.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Edges closer than this are one grid line: designers place neighbours by eye.
constexpr double kSnap = 2.0;
// Beyond Excel's own limits the sheet would not open.
constexpr int kMaxRows = 1048576;
// Grid counts are capped at these values in buildGrid; any extra lines are dropped rather than
// written.
constexpr int kMaxColumns = 16384;

using Cell = FrSheetGrid::Cell;

// Sorted distinct edges, neighbours closer than kSnap merged into the first.
std::vector<double> gridLines(std::vector<double> edges)
{
    // Sorting first lets a single pass merge near neighbours. For edges {0, 10, 11, 30}, 11 is
    // within 2 of 10 and is dropped, giving lines {0, 10, 30}.
    std::sort(edges.begin(), edges.end());
    std::vector<double> lines;
    for (double e : edges)
        if (lines.empty() || e - lines.back() >= kSnap)
            lines.push_back(e);
    return lines;
}

// Maps a coordinate to the index of its nearest grid line, counting a line within kSnap as a
// match. It returns -1 for an empty list, so callers clamp the result.
int lineIndex(const std::vector<double>& lines, double v)
{
    // Finds the first line not more than kSnap below v; the previous line is then checked as a
    // closer candidate. With lines {0, 10, 30}, v = 11 finds 10 (index 1), and v = 29 finds 30
    // (index 2) because 30 is nearer than 10.
    auto it = std::lower_bound(lines.begin(), lines.end(), v - kSnap + 1e-9);
    // A value beyond every line maps to the last line.
    if (it == lines.end())
        return int(lines.size()) - 1;
    if (it != lines.begin() && std::fabs(*(it - 1) - v) < std::fabs(*it - v))
        --it;
    return int(it - lines.begin());
}

// Converts template pixels to points at 0.75 pt per pixel, with trailing zeros trimmed: 13 px
// gives "9.75" and 20 px gives "15". Negative widths become "0".
QString pt(double px)
{
    QString s = QString::number(std::max(0.0, px) * 0.75, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

QString plainText(const FrObject& o)
{
    // Newlines are normalised to a single \n because Excel shows \n as a line break inside a cell.
    QString s = FrRichText::parse(o.text, o.allowHtmlTags).plain();
    s.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    s.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    s.remove(QLatin1Char('\r'));
    // XML cannot carry control characters.
    s.removeIf([](QChar c) {
        return c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t');
    });
    return s;
}

// A plain number ("600", "-3.5", "1,200.00") becomes a number cell that shows as the text
// did: its Excel number format, empty for anything else. Leading zeros (study numbers) stay
// text.
QString numberFormatOf(const QString& text)
{
    // Accepts an optional minus sign and then either 0, an ungrouped integer of up to 15 digits
    // with no leading zero, or digits grouped by commas in threes. An optional fraction of up to
    // 10 digits may follow. Capture 2 holds the comma groups and capture 4 the fraction digits.
    static const QRegularExpression number(QStringLiteral(
        "^-?(0|[1-9][0-9]{0,14}|[1-9][0-9]{0,2}(,[0-9]{3}){1,4})(\\.([0-9]{1,10}))?$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return {};
    // Grouped input keeps its separators. "1,200.00" gives "#,##0.00", "-3.5" gives "0.0", and
    // "007" does not match, so it stays text.
    QString format = m.captured(2).isEmpty() ? QStringLiteral("0") : QStringLiteral("#,##0");
    const qsizetype decimals = m.captured(4).size();
    if (decimals > 0)
        format += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    return format;
}

QString lineStyle(FrFrame::Style s)
{
    switch (s) {
    case FrFrame::Style::Dash:
        return QStringLiteral("Dash");
    case FrFrame::Style::Dot:
        return QStringLiteral("Dot");
    case FrFrame::Style::DashDot:
        return QStringLiteral("DashDot");
    case FrFrame::Style::DashDotDot:
        return QStringLiteral("DashDotDot");
    case FrFrame::Style::Double:
        return QStringLiteral("Double");
    case FrFrame::Style::Solid:
        break;
    }
    return QStringLiteral("Continuous");
}

// Builds a key from every attribute writeStyle emits, so memos that look alike share one Style
// element. A transparent fill counts as no fill, matching writeStyle, which draws no Interior for
// it.
QString styleKey(const FrObject& o, const QString& numberFormat)
{
    return numberFormat + QLatin1Char('|') +
           QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(int(o.hAlign))
               .arg(int(o.vAlign))
               .arg(o.wordWrap)
               .arg(o.font.name)
               .arg(o.font.sizePt)
               .arg(o.font.style)
               .arg(o.font.color.name())
               .arg(o.fill.isValid() && o.fill.alpha() > 0 ? o.fill.name() : QString())
               .arg(QStringLiteral("%1/%2/%3/%4")
                        .arg(o.frame.sides)
                        .arg(int(o.frame.style))
                        .arg(o.frame.width)
                        .arg(o.frame.color.name()));
}

void writeStyle(QXmlStreamWriter& x, const QString& id, const FrObject& o,
                const QString& numberFormat)
{
    x.writeStartElement(QStringLiteral("Style"));
    x.writeAttribute(QStringLiteral("ss:ID"), id);
    x.writeEmptyElement(QStringLiteral("Alignment"));
    const char* h = o.hAlign == FrHAlign::Right    ? "Right"
                    : o.hAlign == FrHAlign::Center ? "Center"
                    : o.hAlign == FrHAlign::Block  ? "Justify"
                                                   : "Left";
    const char* v = o.vAlign == FrVAlign::Bottom   ? "Bottom"
                    : o.vAlign == FrVAlign::Center ? "Center"
                                                   : "Top";
    x.writeAttribute(QStringLiteral("ss:Horizontal"), QLatin1String(h));
    x.writeAttribute(QStringLiteral("ss:Vertical"), QLatin1String(v));
    if (o.wordWrap)
        x.writeAttribute(QStringLiteral("ss:WrapText"), QStringLiteral("1"));
    if (o.frame.sides) {
        x.writeStartElement(QStringLiteral("Borders"));
        // Excel border weights run from 1 to 3. The frame width is rounded and clamped, so 2.4
        // gives 2, 0.2 gives 1, and a non-finite width gives 1.
        const int weight =
            std::clamp(int(std::lround(std::isfinite(o.frame.width) ? o.frame.width : 1.0)), 1, 3);
        const struct
        {
            int bit;
            const char* name;
        } sides[] = {{FrFrameLeft, "Left"},
                     {FrFrameTop, "Top"},
                     {FrFrameRight, "Right"},
                     {FrFrameBottom, "Bottom"}};
        for (const auto& side : sides) {
            if (!(o.frame.sides & side.bit))
                continue;
            x.writeEmptyElement(QStringLiteral("Border"));
            x.writeAttribute(QStringLiteral("ss:Position"), QLatin1String(side.name));
            x.writeAttribute(QStringLiteral("ss:LineStyle"), lineStyle(o.frame.style));
            x.writeAttribute(QStringLiteral("ss:Weight"), QString::number(weight));
            // A missing or fully transparent frame colour is written as black, so the border still
            // shows.
            const QColor c = o.frame.color.isValid() && o.frame.color.alpha() > 0
                                 ? o.frame.color
                                 : QColor(Qt::black);
            x.writeAttribute(QStringLiteral("ss:Color"), c.name());
        }
        x.writeEndElement();
    }
    x.writeEmptyElement(QStringLiteral("Font"));
    x.writeAttribute(QStringLiteral("ss:FontName"), o.font.name);
    x.writeAttribute(QStringLiteral("x:CharSet"), QStringLiteral("134"));
    // Excel font sizes run from 1 to 409 pt. A size of 12.0 is written as "12" and 10.5 as "10.5".
    QString size = QString::number(std::clamp(o.font.sizePt, 1.0, 409.0), 'f', 1);
    if (size.endsWith(QLatin1String(".0")))
        size.chop(2);
    x.writeAttribute(QStringLiteral("ss:Size"), size);
    x.writeAttribute(QStringLiteral("ss:Color"),
                     (o.font.color.isValid() ? o.font.color : QColor(Qt::black)).name());
    if (o.font.style & FrBold)
        x.writeAttribute(QStringLiteral("ss:Bold"), QStringLiteral("1"));
    if (o.font.style & FrItalic)
        x.writeAttribute(QStringLiteral("ss:Italic"), QStringLiteral("1"));
    if (o.font.style & FrUnderline)
        x.writeAttribute(QStringLiteral("ss:Underline"), QStringLiteral("Single"));
    if (o.font.style & FrStrikeOut)
        x.writeAttribute(QStringLiteral("ss:StrikeThrough"), QStringLiteral("1"));
    if (!numberFormat.isEmpty()) {
        x.writeEmptyElement(QStringLiteral("NumberFormat"));
        x.writeAttribute(QStringLiteral("ss:Format"), numberFormat);
    }
    if (o.fill.isValid() && o.fill.alpha() > 0) {
        x.writeEmptyElement(QStringLiteral("Interior"));
        x.writeAttribute(QStringLiteral("ss:Color"), o.fill.name());
        x.writeAttribute(QStringLiteral("ss:Pattern"), QStringLiteral("Solid"));
    }
    x.writeEndElement();
}

} // namespace

QString FrSheetGrid::numberFormat(const QString& text)
{
    return numberFormatOf(text);
}

// Uses the same snapping as the grid build, so a coordinate lands in the row a memo edge at that
// position was given.
int FrSheetGrid::row(double y) const
{
    return std::clamp(lineIndex(rows, y), 0, rowCount - 1);
}

int FrSheetGrid::column(double x) const
{
    return std::clamp(lineIndex(cols, x), 0, colCount - 1);
}

bool FrExportXls::buildGrid(FrSheetGrid& grid, const FrPreparedReport& report, int first,
                            int last)
{
    std::vector<Cell>& cells = grid.cells;
    std::vector<double>& pageTops = grid.pageTops;
    // Cells of every page, the pages stacked; each page's top and bottom are grid lines so
    // that a page break falls between rows.
    std::vector<double> xs{0}, ys;
    double offset = 0;
    const int total = last - first + 1;
    for (int i = first; i <= last; ++i) {
        const FrPreparedPage& page = report.pages[size_t(i)];
        pageTops.push_back(offset);
        ys.push_back(offset);
        for (const FrObject& o : page.items) {
            const bool drawn = (o.kind == FrObjectKind::Picture && !o.picture.isNull()) ||
                               o.kind == FrObjectKind::Chart;
            // Pictures and charts are only collected here; writePages in this file ignores them,
            // and the xlsx writer places them. Their top is shifted by offset into the stacked
            // coordinates.
            if (o.visible && drawn && std::isfinite(o.left) && std::isfinite(o.top) &&
                o.width >= 1 && o.height >= 1 && o.width < 1e5 && o.height < 1e5)
                grid.pictures.push_back({&o, o.left, offset + o.top});
            if (!o.visible || o.kind != FrObjectKind::Memo)
                continue;
            const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
            // Memos that are degenerate, non-finite or absurdly far out are skipped so that they
            // cannot add stray grid lines.
            if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || r.width() < 1 ||
                r.height() < 1 || r.right() > 1e6 || r.bottom() > 1e6 || r.left() < -1e6 ||
                r.top() < -1e6)
                continue;
            Cell c;
            c.object = &o;
            c.text = plainText(o);
            const bool styled = o.frame.sides != 0 || (o.fill.isValid() && o.fill.alpha() > 0);
            // A memo that has no visible text and no frame or fill would leave an empty cell, so
            // it adds no grid lines.
            if (c.text.trimmed().isEmpty() && !styled)
                continue;
            c.left = std::max(0.0, r.left());
            // The right edge is at least one pixel past the left edge, so a memo clipped at x = 0
            // still spans a column.
            c.right = std::max(c.left + 1, r.right());
            c.top = offset + std::max(0.0, r.top());
            c.bottom = offset + std::max(0.0, r.bottom());
            xs.push_back(c.left);
            xs.push_back(c.right);
            ys.push_back(c.top);
            ys.push_back(c.bottom);
            cells.push_back(std::move(c));
        }
        // The page height is clamped to 1..40000 px, so every page keeps its own rows and one
        // broken page cannot inflate the sheet.
        offset += std::clamp(page.heightPx(), 1.0, 40000.0);
        // Progress is reported once per page, and a false from step cancels the whole export.
        if (!step(i - first + 1, total))
            return false;
    }
    // The bottom of the last page becomes a grid line, closing the final row band.
    ys.push_back(offset);
    grid.cols = gridLines(std::move(xs));
    grid.rows = gridLines(std::move(ys));
    const std::vector<double>& cols = grid.cols;
    const std::vector<double>& rows = grid.rows;
    // n lines bound n-1 columns. The grid keeps at least one column even when there are no lines,
    // and no more than Excel allows.
    const int colCount = grid.colCount = std::min(kMaxColumns, std::max(1, int(cols.size()) - 1));
    const int rowCount = grid.rowCount = std::min(kMaxRows, std::max(1, int(rows.size()) - 1));

    for (Cell& c : cells) {
        // The end index is at least start+1, so each memo covers one or more grid cells even if
        // its edges snapped to the same line.
        c.c0 = std::clamp(lineIndex(cols, c.left), 0, colCount - 1);
        c.c1 = std::clamp(lineIndex(cols, c.right), c.c0 + 1, colCount);
        c.r0 = std::clamp(lineIndex(rows, c.top), 0, rowCount - 1);
        c.r1 = std::clamp(lineIndex(rows, c.bottom), c.r0 + 1, rowCount);
    }
    // Texts first, then frames and fills where no text sits: a band's background must not
    // take the place of the texts on it. Each grid cell belongs to one sheet cell at most.
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        const bool ta = !a.text.trimmed().isEmpty(), tb = !b.text.trimmed().isEmpty();
        if (ta != tb)
            return ta;
        return std::pair(a.r0, a.c0) < std::pair(b.r0, b.c0);
    });
    // Each row holds the half-open column spans already claimed in it, sorted by start, so isFree
    // can check a span for overlap.
    std::vector<std::vector<std::pair<int, int>>> taken(static_cast<size_t>(rowCount)); // sorted
    auto isFree = [&](int r, int c0, int c1) {
        for (const auto& [a, b] : taken[size_t(r)])
            if (a < c1 && c0 < b)
                return false;
        return true;
    };
    std::map<std::pair<int, int>, const Cell*>& placed = grid.placed;
    for (Cell& c : cells) {
        const bool text = !c.text.trimmed().isEmpty();
        // A memo whose first grid cell is taken is dropped. This also keeps each (r0, c0) key in
        // placed unique.
        if (!isFree(c.r0, c.c0, c.c0 + 1))
            continue;
        int c1 = c.c1;
        // The span shrinks from the right until row r0 is free. If row 3 wants columns [2,6) but
        // [4,6) is taken, c1 becomes 4. Lower rows are then added while they stay free over that
        // width.
        while (c1 > c.c0 + 1 && !isFree(c.r0, c.c0, c1))
            --c1;
        int r1 = c.r0 + 1;
        while (r1 < c.r1 && isFree(r1, c.c0, c1))
            ++r1;
        // Text memos keep whatever part fits. Frame- or fill-only memos are placed whole or not at
        // all, so a background never covers only part of its area.
        if (!text && (c1 != c.c1 || r1 != c.r1))
            continue;
        c.c1 = c1;
        c.r1 = r1;
        for (int r = c.r0; r < c.r1; ++r) {
            auto& spans = taken[size_t(r)];
            spans.insert(std::upper_bound(spans.begin(), spans.end(), std::pair(c.c0, c.c1)),
                         {c.c0, c.c1});
        }
        // placed is ordered by (row, column), which writePages relies on to emit cells row by row
        // and left to right.
        placed[{c.r0, c.c0}] = &c;
    }
    return true;
}

bool FrExportXls::writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                             const QString&)
{
    FrSheetGrid grid;
    if (!buildGrid(grid, report, first, last))
        return false;
    const std::vector<double>& cols = grid.cols;
    const std::vector<double>& rows = grid.rows;
    const std::vector<double>& pageTops = grid.pageTops;
    const int colCount = grid.colCount, rowCount = grid.rowCount;
    const auto& placed = grid.placed;
    QHash<QString, QString> styleIds;
    struct Style
    {
        QString id;
        const FrObject* object;
        QString numberFormat;
    };
    std::vector<Style> styles;
    // Style ids are numbered s1, s2, … in the order of placed, so the output is the same from run
    // to run for the same report.
    for (const auto& [at, c] : placed) {
        const QString format = numberFormatOf(c->text.trimmed());
        const QString key = styleKey(*c->object, format);
        if (!styleIds.contains(key)) {
            const QString id = QStringLiteral("s%1").arg(styles.size() + 1);
            styleIds.insert(key, id);
            styles.push_back({id, c->object, format});
        }
    }

    // Each Style element has to be written before any Cell refers to it.
    QXmlStreamWriter x(&out);
    x.setAutoFormatting(true);
    x.setAutoFormattingIndent(1);
    x.writeStartDocument();
    x.writeProcessingInstruction(QStringLiteral("mso-application"),
                                 QStringLiteral("progid=\"Excel.Sheet\""));
    x.writeStartElement(QStringLiteral("Workbook"));
    x.writeAttribute(QStringLiteral("xmlns"),
                     QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"));
    x.writeAttribute(QStringLiteral("xmlns:o"),
                     QStringLiteral("urn:schemas-microsoft-com:office:office"));
    x.writeAttribute(QStringLiteral("xmlns:x"),
                     QStringLiteral("urn:schemas-microsoft-com:office:excel"));
    x.writeAttribute(QStringLiteral("xmlns:ss"),
                     QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"));
    x.writeStartElement(QStringLiteral("Styles"));
    x.writeStartElement(QStringLiteral("Style"));
    x.writeAttribute(QStringLiteral("ss:ID"), QStringLiteral("Default"));
    x.writeAttribute(QStringLiteral("ss:Name"), QStringLiteral("Normal"));
    x.writeEmptyElement(QStringLiteral("Alignment"));
    x.writeAttribute(QStringLiteral("ss:Vertical"), QStringLiteral("Top"));
    x.writeEmptyElement(QStringLiteral("Font"));
    x.writeAttribute(QStringLiteral("ss:FontName"), QStringLiteral("宋体"));
    x.writeAttribute(QStringLiteral("x:CharSet"), QStringLiteral("134"));
    x.writeAttribute(QStringLiteral("ss:Size"), QStringLiteral("10"));
    x.writeEndElement();
    for (const Style& s : styles)
        writeStyle(x, s.id, *s.object, s.numberFormat);
    x.writeEndElement(); // Styles

    x.writeStartElement(QStringLiteral("Worksheet"));
    x.writeAttribute(QStringLiteral("ss:Name"), QStringLiteral("报告"));
    x.writeStartElement(QStringLiteral("Table"));
    // The expanded counts tell Excel the table's full size, including rows and columns that hold
    // no cells.
    x.writeAttribute(QStringLiteral("ss:ExpandedColumnCount"), QString::number(colCount));
    x.writeAttribute(QStringLiteral("ss:ExpandedRowCount"), QString::number(rowCount));
    x.writeAttribute(QStringLiteral("x:FullColumns"), QStringLiteral("1"));
    x.writeAttribute(QStringLiteral("x:FullRows"), QStringLiteral("1"));
    for (int c = 0; c < colCount; ++c) {
        x.writeEmptyElement(QStringLiteral("Column"));
        x.writeAttribute(QStringLiteral("ss:AutoFitWidth"), QStringLiteral("0"));
        // A grid with fewer than two lines has no gap to measure, so its single column falls back
        // to 10 px.
        const double width =
            size_t(c + 1) < cols.size() ? cols[size_t(c + 1)] - cols[size_t(c)] : 10.0;
        x.writeAttribute(QStringLiteral("ss:Width"), pt(width));
    }
    auto next = placed.begin();
    for (int r = 0; r < rowCount; ++r) {
        x.writeStartElement(QStringLiteral("Row"));
        x.writeAttribute(QStringLiteral("ss:AutoFitHeight"), QStringLiteral("0"));
        const double height =
            size_t(r + 1) < rows.size() ? rows[size_t(r + 1)] - rows[size_t(r)] : 10.0;
        x.writeAttribute(QStringLiteral("ss:Height"), pt(height));
        // next only moves forward. Because placed is sorted by row and then by column, the cells
        // of row r come next, in increasing column order as ss:Index requires.
        for (; next != placed.end() && next->first.first == r; ++next) {
            const Cell& c = *next->second;
            x.writeStartElement(QStringLiteral("Cell"));
            x.writeAttribute(QStringLiteral("ss:Index"), QString::number(c.c0 + 1));
            // Merge counts are the cells added beyond the first: a span of [2,5) gives MergeAcross
            // 2.
            if (c.c1 - c.c0 > 1)
                x.writeAttribute(QStringLiteral("ss:MergeAcross"),
                                 QString::number(c.c1 - c.c0 - 1));
            if (c.r1 - c.r0 > 1)
                x.writeAttribute(QStringLiteral("ss:MergeDown"), QString::number(c.r1 - c.r0 - 1));
            const QString trimmed = c.text.trimmed();
            const QString format = numberFormatOf(trimmed);
            // The style key is rebuilt exactly as it was when the styles were collected, so the
            // lookup always finds an id.
            x.writeAttribute(QStringLiteral("ss:StyleID"),
                             styleIds.value(styleKey(*c.object, format)));
            // Cells with a frame or fill but no text get no Data element and show only their
            // style.
            if (!c.text.isEmpty()) {
                x.writeStartElement(QStringLiteral("Data"));
                const bool numeric = !format.isEmpty();
                x.writeAttribute(QStringLiteral("ss:Type"),
                                 numeric ? QStringLiteral("Number") : QStringLiteral("String"));
                // Numbers are written without their commas; the number format restores the
                // grouping on display.
                x.writeCharacters(numeric ? QString(trimmed).remove(QLatin1Char(',')) : c.text);
                x.writeEndElement();
            }
            x.writeEndElement(); // Cell
        }
        x.writeEndElement(); // Row
    }
    x.writeEndElement(); // Table

    x.writeStartElement(QStringLiteral("WorksheetOptions"));
    x.writeAttribute(QStringLiteral("xmlns"),
                     QStringLiteral("urn:schemas-microsoft-com:office:excel"));
    x.writeStartElement(QStringLiteral("PageSetup"));
    x.writeEmptyElement(QStringLiteral("PageMargins"));
    // Zero margins let the printed sheet use the whole paper, as the report pages did.
    for (const char* side : {"Left", "Right", "Top", "Bottom"})
        x.writeAttribute(QStringLiteral("x:") + QLatin1String(side), QStringLiteral("0"));
    x.writeEndElement();
    // Printed as wide as the paper, as the report was.
    x.writeEmptyElement(QStringLiteral("FitToPage"));
    x.writeStartElement(QStringLiteral("Print"));
    // A FitHeight of 0 leaves the number of pages in height unlimited, so only the width is
    // fitted.
    x.writeTextElement(QStringLiteral("FitHeight"), QStringLiteral("0"));
    x.writeEmptyElement(QStringLiteral("ValidPrinterInfo"));
    x.writeEndElement();
    x.writeEndElement(); // WorksheetOptions
    if (pageTops.size() > 1) {
        x.writeStartElement(QStringLiteral("PageBreaks"));
        x.writeAttribute(QStringLiteral("xmlns"),
                         QStringLiteral("urn:schemas-microsoft-com:office:excel"));
        x.writeStartElement(QStringLiteral("RowBreaks"));
        // Page tops are grid lines themselves, so each break falls exactly at the first row of a
        // page. The first page needs no break.
        for (size_t p = 1; p < pageTops.size(); ++p) {
            x.writeStartElement(QStringLiteral("RowBreak"));
            x.writeTextElement(QStringLiteral("Row"),
                               QString::number(lineIndex(rows, pageTops[p])));
            x.writeEndElement();
        }
        x.writeEndElement();
        x.writeEndElement();
    }
    x.writeEndElement(); // WorksheetOptions
    x.writeEndElement(); // Worksheet
    x.writeEndElement(); // Workbook
    x.writeEndDocument();
    return !x.hasError();
}
