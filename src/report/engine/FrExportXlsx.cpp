/*
 * Writes the spreadsheet grid built by FrExportXls as an .xlsx workbook with libxlsxwriter, then
 * copies the file to the output device. After buildGrid, column widths and row heights are set in
 * pixels from the gaps between grid lines. Each placed memo is written with a format built from
 * its object, as a merged range or a single cell and as a number or a string. Pictures and charts
 * are encoded as PNG and anchored to the grid cell at their top-left, and page breaks and
 * fit-to-width printing follow. The workbook is written to a temporary file that is read back
 * after workbook_close.
 */
#include "report/engine/FrExportXlsx.h"

#include "report/engine/FrPainter.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace {

lxw_color_t rgb(const QColor& c)
{
    // Drops the alpha byte, since libxlsxwriter colours are 0xRRGGBB.
    return lxw_color_t(c.rgb() & 0xFFFFFF);
}

uint8_t borderOf(const FrFrame& f)
{
    const double w = std::isfinite(f.width) ? f.width : 1.0;
    switch (f.style) {
    case FrFrame::Style::Dash:
        return LXW_BORDER_DASHED;
    case FrFrame::Style::Dot:
        return LXW_BORDER_DOTTED;
    case FrFrame::Style::DashDot:
        return LXW_BORDER_DASH_DOT;
    case FrFrame::Style::DashDotDot:
        return LXW_BORDER_DASH_DOT_DOT;
    case FrFrame::Style::Double:
        return LXW_BORDER_DOUBLE;
    case FrFrame::Style::Solid:
        break;
    }
    // Solid frames pick their weight from the width: at least 2.5 gives thick, at least 1.5 gives
    // medium, and anything thinner gives thin, so width 2 gives medium. A non-finite width counts
    // as 1.
    return w >= 2.5 ? LXW_BORDER_THICK : w >= 1.5 ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN;
}

lxw_format* formatOf(lxw_workbook* book, const FrObject& o, const QString& numberFormat)
{
    // Each call adds a new format to the workbook, so the caller caches formats per key instead of
    // calling this once per cell.
    lxw_format* f = workbook_add_format(book);
    format_set_font_name(f, o.font.name.toUtf8().constData());
    format_set_font_size(f, std::clamp(o.font.sizePt, 1.0, 409.0));
    format_set_font_color(f, rgb(o.font.color.isValid() ? o.font.color : QColor(Qt::black)));
    if (o.font.style & FrBold)
        format_set_bold(f);
    if (o.font.style & FrItalic)
        format_set_italic(f);
    if (o.font.style & FrUnderline)
        format_set_underline(f, LXW_UNDERLINE_SINGLE);
    if (o.font.style & FrStrikeOut)
        format_set_font_strikeout(f);
    format_set_align(f, o.hAlign == FrHAlign::Right    ? LXW_ALIGN_RIGHT
                        : o.hAlign == FrHAlign::Center ? LXW_ALIGN_CENTER
                        : o.hAlign == FrHAlign::Block  ? LXW_ALIGN_JUSTIFY
                                                       : LXW_ALIGN_LEFT);
    format_set_align(f, o.vAlign == FrVAlign::Bottom   ? LXW_ALIGN_VERTICAL_BOTTOM
                        : o.vAlign == FrVAlign::Center ? LXW_ALIGN_VERTICAL_CENTER
                                                       : LXW_ALIGN_VERTICAL_TOP);
    if (o.wordWrap)
        format_set_text_wrap(f);
    if (!numberFormat.isEmpty())
        format_set_num_format(f, numberFormat.toUtf8().constData());
    if (o.fill.isValid() && o.fill.alpha() > 0) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, rgb(o.fill));
    }
    if (o.frame.sides) {
        const uint8_t style = borderOf(o.frame);
        // A missing or fully transparent frame colour is drawn in black, as in the XML writer.
        const lxw_color_t color = rgb(o.frame.color.isValid() && o.frame.color.alpha() > 0
                                          ? o.frame.color
                                          : QColor(Qt::black));
        const struct
        {
            int bit;
            void (*side)(lxw_format*, uint8_t);
            void (*color)(lxw_format*, lxw_color_t);
        } sides[] = {{FrFrameLeft, format_set_left, format_set_left_color},
                     {FrFrameRight, format_set_right, format_set_right_color},
                     {FrFrameTop, format_set_top, format_set_top_color},
                     {FrFrameBottom, format_set_bottom, format_set_bottom_color}};
        for (const auto& side : sides) {
            if (!(o.frame.sides & side.bit))
                continue;
            side.side(f, style);
            side.color(f, color);
        }
    }
    return f;
}

// The grid line at or before v.
int lineBefore(const std::vector<double>& lines, double v, int count)
{
    // Gives the last line at or below v, with the index clamped to the grid. With lines {0, 10,
    // 30}, v = 10 gives 1, v = 25 gives 1, and v = -5 gives 0.
    const auto it = std::upper_bound(lines.begin(), lines.end(), v);
    return std::clamp(int(it - lines.begin()) - 1, 0, std::max(0, count - 1));
}

} // namespace

bool FrExportXlsx::writePages(QIODevice& out, const FrPreparedReport& report, int first,
                              int last, const QString&)
{
    FrSheetGrid grid;
    if (!buildGrid(grid, report, first, last))
        return false;

    // libxlsxwriter writes a named file; the caller's device gets its bytes.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("无法建立临时文件夹"));
    const QByteArray file = dir.filePath(QStringLiteral("book.xlsx")).toLocal8Bit();
    const QByteArray tmp = dir.path().toLocal8Bit();
    lxw_workbook_options options = {};
    // libxlsxwriter's own working files go into the same temporary folder, which is removed when
    // dir goes out of scope.
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book)
        return fail(QStringLiteral("无法建立 Excel 文件"));
    lxw_worksheet* sheet = workbook_add_worksheet(book, "报告");

    for (int c = 0; c < grid.colCount; ++c) {
        const double width = size_t(c + 1) < grid.cols.size()
                                 ? grid.cols[size_t(c + 1)] - grid.cols[size_t(c)]
                                 : 10.0;
        // libxlsxwriter sizes columns and rows in pixels here, so template pixels are used
        // directly. Each size is rounded and kept at 1 px or more.
        worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c),
                                    uint32_t(std::max(1L, std::lround(width))), nullptr);
    }
    for (int r = 0; r < grid.rowCount; ++r) {
        const double height = size_t(r + 1) < grid.rows.size()
                                  ? grid.rows[size_t(r + 1)] - grid.rows[size_t(r)]
                                  : 10.0;
        worksheet_set_row_pixels(sheet, lxw_row_t(r), uint32_t(std::max(1L, std::lround(height))),
                                 nullptr);
    }

    QHash<QString, lxw_format*> formats;
    for (const auto& [at, c] : grid.placed) {
        const QString trimmed = c->text.trimmed();
        const QString number = FrSheetGrid::numberFormat(trimmed);
        // The key combines the number format with the object's address, so memos share a format
        // only when they are the same object with the same number format.
        const QString key = number + QLatin1Char('|') + QString::number(quintptr(c->object));
        lxw_format* format = formats.value(key);
        if (!format)
            format = formats[key] = formatOf(book, *c->object, number);
        const QByteArray text = c->text.toUtf8();
        // merge_range puts its text in the range's first cell. For numbers that text is empty, and
        // write_number below then replaces it with the numeric value.
        if (c->r1 - c->r0 > 1 || c->c1 - c->c0 > 1)
            worksheet_merge_range(sheet, lxw_row_t(c->r0), lxw_col_t(c->c0),
                                  lxw_row_t(c->r1 - 1), lxw_col_t(c->c1 - 1),
                                  number.isEmpty() ? text.constData() : "", format);
        if (!number.isEmpty())
            worksheet_write_number(sheet, lxw_row_t(c->r0), lxw_col_t(c->c0),
                                   QString(trimmed).remove(QLatin1Char(',')).toDouble(), format);
        else if (c->r1 - c->r0 <= 1 && c->c1 - c->c0 <= 1)
            worksheet_write_string(sheet, lxw_row_t(c->r0), lxw_col_t(c->c0), text.constData(),
                                   format);
    }

    // Pictures where the painter puts them, as PNG at twice their printed size at most;
    // charts drawn as pictures.
    std::vector<QByteArray> images; // alive until the workbook is written
    images.reserve(grid.pictures.size());
    for (const FrSheetGrid::Picture& p : grid.pictures) {
        const FrObject& o = *p.object;
        const QRectF box(p.left, p.top, o.width, o.height);
        const bool chart = o.kind == FrObjectKind::Chart;
        // Charts are rendered at 192 dpi, twice the 96 dpi of template pixels.
        QImage image = chart ? FrPainter::renderItem(o, 192) : o.picture;
        if (image.isNull())
            continue;
        // Unstretched pictures keep their own pixel size, and stretched ones fill or fit the box.
        // Either way, the result never exceeds the box.
        QSizeF size = chart ? box.size() : QSizeF(image.size());
        if (!chart && o.stretched)
            size = o.keepAspectRatio ? size.scaled(box.size(), Qt::KeepAspectRatio) : box.size();
        size = size.boundedTo(box.size());
        QPointF at = box.topLeft();
        if (o.center)
            at = box.center() - QPointF(size.width() / 2, size.height() / 2);
        if (size.width() < 1 || size.height() < 1)
            continue;
        // Anything larger than twice the shown size is downscaled. The 1000×800 image in the
        // example becomes 250×200, and the x and y scales below become 0.5.
        if (image.width() > 2 * size.width() || image.height() > 2 * size.height())
            image = image.scaled((size * 2).toSize(), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        image.setDotsPerMeterX(3780); // 96 dpi: the sheet's pixels are the template's
        image.setDotsPerMeterY(3780);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            continue;
        images.push_back(std::move(png));
        // The image is anchored to the grid cell containing its top-left corner, and the remainder
        // becomes a pixel offset within that cell.
        const int row = lineBefore(grid.rows, at.y(), grid.rowCount);
        const int col = lineBefore(grid.cols, at.x(), grid.colCount);
        lxw_image_options place = {};
        place.x_offset = int32_t(std::lround(at.x() - grid.cols[size_t(col)]));
        place.y_offset = int32_t(std::lround(at.y() - grid.rows[size_t(row)]));
        place.x_scale = size.width() / image.width();
        place.y_scale = size.height() / image.height();
        const QByteArray& bytes = images.back();
        worksheet_insert_image_buffer_opt(sheet, lxw_row_t(row), lxw_col_t(col),
                                          reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          size_t(bytes.size()), &place);
    }

    std::vector<lxw_row_t> breaks;
    for (size_t p = 1; p < grid.pageTops.size(); ++p)
        breaks.push_back(lxw_row_t(lineBefore(grid.rows, grid.pageTops[p], grid.rowCount)));
    // The break list passed to libxlsxwriter ends with a 0 entry. A list with only that entry
    // means a single page, so no breaks are set.
    breaks.push_back(0);
    if (breaks.size() > 1)
        worksheet_set_h_pagebreaks(sheet, breaks.data());
    worksheet_set_margins(sheet, 0, 0, 0, 0);
    // Printing is fitted to one page wide, with any number of pages in height, to match the XML
    // writer.
    worksheet_fit_to_pages(sheet, 1, 0);

    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR)
        return fail(QStringLiteral("无法写出 Excel 文件：%1").arg(QString::fromUtf8(lxw_strerror(closed))));
    // The file exists only after workbook_close, so it is read back only after that call succeeds.
    QFile written(QString::fromLocal8Bit(file));
    if (!written.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法读取临时 Excel 文件"));
    const QByteArray bytes = written.readAll();
    return out.write(bytes) == bytes.size();
}
