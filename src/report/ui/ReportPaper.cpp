/*
 * Prepares and sends a prepared report to a printer. sheetFor matches the report's paper size
 * against the printer's supported sizes and reads that sheet's unprintable margins. outside lists
 * the visible objects that fall outside the printable area, and checkMessage turns a missing sheet
 * or such objects into one question for the user before printing. print renders the page range to
 * PDF, either straight to the chosen output file or to a temporary file that it submits to the
 * CUPS queue with options merged from the queue defaults, the print dialog and the matched sheet.
 */
#include "report/ui/ReportPaper.h"

#include "report/engine/FrPainter.h"

#include <QBuffer>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>

namespace {

// About 2.835 points per millimetre, so A4's 210×297 mm is about 595.3×841.9 pt.
constexpr double kPointsPerMm = 72.0 / 25.4;

// The options the print dialog set for the queue (Qt keeps them as name, value pairs under
// this engine key).
const auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Non-finite sizes fall back to A4, and the shorter side always comes first, so 297×210 gives
// 210×297 and portrait and landscape pages match the same sheet.
QSizeF uprightMm(const FrPreparedPage& page)
{
    const double w = std::isfinite(page.paperWidth) ? page.paperWidth : 210.0;
    const double h = std::isfinite(page.paperHeight) ? page.paperHeight : 297.0;
    return {std::min(w, h), std::max(w, h)};
}

// True only for objects that leave marks on paper. A memo counts when it has non-blank text, a
// frame side or a non-transparent fill, and a picture when it has an image or a frame; lines,
// shapes and charts always count.
bool inks(const FrObject& o)
{
    if (!o.visible)
        return false;
    switch (o.kind) {
    case FrObjectKind::Memo:
        return !o.text.trimmed().isEmpty() || o.frame.sides != 0 ||
               (o.fill.isValid() && o.fill.alpha() > 0);
    case FrObjectKind::Picture:
        return !o.picture.isNull() || o.frame.sides != 0;
    case FrObjectKind::Line:
    case FrObjectKind::Shape:
    case FrObjectKind::Chart:
        return true;
    }
    return false;
}

// A memo's text is collapsed to single spaces and cut to 16 characters plus "…"; a memo without
// text is named as a frame, since inks only passes it for a frame or fill.
QString describe(const FrObject& o)
{
    switch (o.kind) {
    case FrObjectKind::Memo: {
        QString text = o.text.simplified();
        if (text.isEmpty())
            return QStringLiteral("边框");
        return text.size() > 16 ? text.left(16) + QStringLiteral("…") : text;
    }
    case FrObjectKind::Picture:
        return QStringLiteral("图像");
    case FrObjectKind::Line:
        return QStringLiteral("线条");
    case FrObjectKind::Shape:
        return QStringLiteral("图形");
    case FrObjectKind::Chart:
        return QStringLiteral("图表");
    }
    return {};
}

// One decimal place, so 210 gives "210.0".
QString mm(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

ReportPaper::Sheet ReportPaper::sheetFor(const QPrinter& printer, const FrPreparedPage& page)
{
    // Output to a PDF file has no physical sheet, so it gets a default Sheet without looking up
    // any printer.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return {};
    return sheetFor(printer.printerName(), page);
}

ReportPaper::Sheet ReportPaper::sheetFor(const QString& printerName, const FrPreparedPage& page)
{
    if (printerName.isEmpty())
        return {};
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return {};
    // The size to find, in points, with the shorter side first.
    const QSizeF want = uprightMm(page) * kPointsPerMm;
    Sheet sheet;
    sheet.matched = false;
    QPageSize found;
    for (const QPageSize& size : info.supportedPageSizes()) {
        const QSizeF pt = size.size(QPageSize::Point);
        // Each supported size is compared upright too, so the sheet's orientation in the driver's
        // list does not matter; the first size within 3 pt on both sides wins.
        const QSizeF upright(std::min(pt.width(), pt.height()), std::max(pt.width(), pt.height()));
        // The drivers round their sizes to whole points.
        if (std::fabs(upright.width() - want.width()) <= 3 &&
            std::fabs(upright.height() - want.height()) <= 3) {
            found = size;
            break;
        }
    }
    // No matching sheet returns matched false and leaves unprintable at its default.
    if (!found.isValid())
        return sheet;
    sheet.matched = true;
    sheet.media = found.key();
    // A probe printer set to the found size reads the driver's minimum margins, which are
    // converted to millimetres.
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(printerName);
    probe.setPageSize(found);
    QPageLayout layout = probe.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF band = layout.minimumMargins();
    // For a landscape page, margins of 3, 5, 3 and 8 mm give 8 mm on every side.
    if (page.paperWidth > page.paperHeight) {
        // Which way the printer turns a landscape sheet is its own: the widest band on all sides.
        const double widest = std::max({band.left(), band.top(), band.right(), band.bottom()});
        sheet.unprintable = QMarginsF(widest, widest, widest, widest);
    } else {
        sheet.unprintable = band;
    }
    return sheet;
}

// The millimetre margins are scaled by kFrPixelsPerMm into the page's pixel space, so the
// rectangle can be compared directly with object coordinates.
QRectF ReportPaper::printableRect(const FrPreparedPage& page, const QMarginsF& unprintable)
{
    const QRectF paper(0, 0, page.widthPx(), page.heightPx());
    return paper.adjusted(unprintable.left() * kFrPixelsPerMm, unprintable.top() * kFrPixelsPerMm,
                          -unprintable.right() * kFrPixelsPerMm,
                          -unprintable.bottom() * kFrPixelsPerMm);
}

QStringList ReportPaper::outside(const FrPreparedReport& report, int first, int last,
                                 const QMarginsF& unprintable)
{
    QStringList found;
    // Zero margins mean the whole page prints, so nothing is reported.
    if (unprintable.isNull())
        return found;
    const int count = int(report.pages.size());
    // A negative last means "to the last page"; last is clamped to the final page and first to
    // page 0.
    last = last < 0 ? count - 1 : std::min(last, count - 1);
    for (int i = std::max(0, first); i <= last; ++i) {
        const FrPreparedPage& page = report.pages[size_t(i)];
        // Half a pixel of grace: a frame drawn on the printable edge prints.
        const QRectF area = printableRect(page, unprintable).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (const FrObject& o : page.items) {
            // Objects that leave no mark or have non-finite geometry are skipped.
            if (!inks(o) || !std::isfinite(o.left) || !std::isfinite(o.top) ||
                !std::isfinite(o.width) || !std::isfinite(o.height))
                continue;
            // normalized turns a negative width or height into a positive extent before the
            // containment test.
            const QRectF r = QRectF(o.left, o.top, o.width, o.height).normalized();
            if (r.left() >= area.left() && r.top() >= area.top() && r.right() <= area.right() &&
                r.bottom() <= area.bottom())
                continue;
            const QString line = QStringLiteral("第%1页 %2").arg(i + 1).arg(describe(o));
            // Identical lines are listed once, so two unnamed frames on one page give a single
            // "边框" entry.
            if (!found.contains(line))
                found << line;
        }
    }
    return found;
}

QString ReportPaper::checkMessage(const QPrinter& printer, const FrPreparedReport& report,
                                  int first, int last)
{
    if (report.pages.empty() || first < 0 || first >= int(report.pages.size()))
        return {};
    // Only the range's first page decides the sheet and its margins.
    const FrPreparedPage& page = report.pages[size_t(first)];
    const Sheet sheet = sheetFor(printer, page);
    QStringList said;
    const QSizeF size = uprightMm(page);
    if (!sheet.matched)
        said << QStringLiteral(
                    "打印机“%1”没有报告的纸张（%2×%3 毫米），报告将印在打印机所选的纸张上。")
                    .arg(printer.printerName(), mm(size.width()), mm(size.height()));
    const QStringList out = outside(report, first, last, sheet.unprintable);
    if (!out.isEmpty()) {
        const QMarginsF& b = sheet.unprintable;
        // At most 8 findings are shown; with 11, eight lines are followed by "……共 11 处".
        QStringList shown = out.mid(0, 8);
        if (out.size() > shown.size())
            shown << QStringLiteral("……共 %1 处").arg(out.size());
        said << QStringLiteral("打印机“%1”印不到纸边（左 %2、上 %3、右 %4、下 %5 毫米），"
                               "报告的这些内容在它的可打印区域以外，会缺失：\n%6")
                    .arg(printer.printerName(), mm(b.left()), mm(b.top()), mm(b.right()),
                         mm(b.bottom()), shown.join(QLatin1Char('\n')));
    }
    // An empty return means there is nothing to warn about, so the caller does not need to ask.
    if (said.isEmpty())
        return {};
    return said.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n是否仍要打印？");
}

bool ReportPaper::print(QPrinter& printer, const FrPreparedReport& report, int first, int last,
                        QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (report.pages.empty())
        return fail(QStringLiteral("报告没有页面。"));
    // A PDF output file is written directly with the requested range, and no print queue is
    // involved.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return FrPainter::writePdf(report, printer.outputFileName(), error, first, last);

    const QString queue = printer.printerName();
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/usws-print-XXXXXX.pdf"));
    if (!file.open())
        return fail(QStringLiteral("无法建立打印文件：%1").arg(file.errorString()));
    // The temporary PDF holds only pages first to last, and it must be flushed and closed before
    // CUPS reads it by name.
    if (!FrPainter::writePdf(report, file, first, last) || !file.flush())
        return fail(QStringLiteral("无法生成打印页面。"));
    file.close();

    // A queue named "name/instance" is split at the slash; without a slash the instance is empty
    // and passed as null, which selects the queue's default instance.
    const QByteArray name = queue.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = queue.section(QLatin1Char('/'), 1).toUtf8();
    int count = 0;
    cups_option_t* options = nullptr;
    // The queue's own defaults (lpoptions), then what the dialog chose, then the paper.
    if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                                             instance.isEmpty() ? nullptr : instance.constData())) {
        for (int i = 0; i < dest->num_options; ++i)
            count = cupsAddOption(dest->options[i].name, dest->options[i].value, count, &options);
        cupsFreeDests(1, dest);
    }
    // Dialog options with these names are skipped. The paper, scaling, copies, collation and sides
    // are set below from the matched sheet and the QPrinter, and the page range is already in the
    // PDF, so a dialog value cannot contradict them.
    static const QStringList ours = {
        QStringLiteral("media"),       QStringLiteral("PageSize"),
        QStringLiteral("PageRegion"),  QStringLiteral("page-ranges"),
        QStringLiteral("fit-to-page"), QStringLiteral("print-scaling"),
        QStringLiteral("landscape"),   QStringLiteral("orientation-requested"),
        QStringLiteral("number-up"),   QStringLiteral("copies"),
        QStringLiteral("Collate"),     QStringLiteral("multiple-document-handling"),
        QStringLiteral("sides"),       QStringLiteral("Duplex")};
    const QStringList chosen = printer.printEngine()
                                   ? printer.printEngine()->property(kCupsOptions).toStringList()
                                   : QStringList();
    // The engine property alternates names and values; the i + 1 bound drops a trailing name that
    // has no value.
    for (int i = 0; i + 1 < chosen.size(); i += 2)
        if (!ours.contains(chosen[i], Qt::CaseInsensitive))
            count = cupsAddOption(chosen[i].toUtf8().constData(),
                                  chosen[i + 1].toUtf8().constData(), count, &options);
    const Sheet sheet = sheetFor(queue, report.pages[size_t(std::max(0, first))]);
    if (sheet.matched && !sheet.media.isEmpty()) {
        count = cupsAddOption("media", sheet.media.toUtf8().constData(), count, &options);
        // The page is the sheet: placed as it is, never shrunk into the printable area.
        count = cupsAddOption("print-scaling", "none", count, &options);
    }
    // Copies and collation are added only for more than one copy; otherwise the queue's own
    // default applies.
    if (printer.copyCount() > 1) {
        count = cupsAddOption("copies", QByteArray::number(printer.copyCount()).constData(), count,
                              &options);
        count = cupsAddOption("multiple-document-handling",
                              printer.collateCopies() ? "separate-documents-collated-copies"
                                                      : "separate-documents-uncollated-copies",
                              count, &options);
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
        count = cupsAddOption("sides", "two-sided-long-edge", count, &options);
        break;
    case QPrinter::DuplexShortSide:
        count = cupsAddOption("sides", "two-sided-short-edge", count, &options);
        break;
    case QPrinter::DuplexNone:
        count = cupsAddOption("sides", "one-sided", count, &options);
        break;
    // Automatic duplex adds no "sides", leaving the queue default in place.
    case QPrinter::DuplexAuto:
        break;
    }
    if (printer.colorMode() == QPrinter::GrayScale)
        count = cupsAddOption("print-color-mode", "monochrome", count, &options);
    // An empty document name becomes "超声报告" as the job title.
    const QByteArray title =
        (printer.docName().isEmpty() ? QStringLiteral("超声报告") : printer.docName()).toUtf8();
    const QByteArray path = QFile::encodeName(file.fileName());
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), path.constData(),
                                   title.constData(), count, options);
    cupsFreeOptions(count, options);
    // A job id of 0 or less means the queue refused the job; the message carries the CUPS error
    // text.
    if (job <= 0)
        return fail(QStringLiteral("打印机“%1”没有接受打印任务：%2")
                        .arg(queue, QString::fromUtf8(cupsLastErrorString())));
    return true;
}
