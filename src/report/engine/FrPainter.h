#pragma once

#include "report/engine/FrPrepared.h"

#include <QImage>
#include <QString>

class QIODevice;
class QPainter;
class QPagedPaintDevice;

// Step four: the one painting path for the preview, the printer, PDF and picture exports.
class FrPainter
{
public:
    // Paints a page with its top left corner at the painter's origin; scale is device
    // pixels per template pixel (96 dpi), so 1.0 is 96 dpi and 300/96.0 is 300 dpi.
    static void paintPage(QPainter& painter, const FrPreparedPage& page, double scale);

    // Every page (or pages [first, last], 0-based) onto a paged device (QPdfWriter,
    // QPrinter): page size and orientation follow each prepared page. False when the device
    // could not be started (the painter's error, e.g. a file that cannot be written).
    static bool paintAll(QPagedPaintDevice& device, const FrPreparedReport& report,
                         int first = 0, int last = -1);

    // One page as a picture at the given resolution (white paper).
    static QImage renderPage(const FrPreparedPage& page, double dpi);
    // One prepared object alone as a picture of its own size (transparent around it), for
    // files that take pictures but cannot draw the object themselves (charts in HTML, RTF).
    static QImage renderItem(const FrObject& item, double dpi);

    // Writes the pages to a PDF file through a temporary name, so a failed write leaves no
    // half-written file under the chosen name. Fonts are embedded. error is Chinese.
    static bool writePdf(const FrPreparedReport& report, const QString& path,
                         QString* error = nullptr, int first = 0, int last = -1);
    // The same PDF into an open device; false when nothing could be painted or written.
    static bool writePdf(const FrPreparedReport& report, QIODevice& out, int first = 0,
                         int last = -1);

    // The 宋体/黑体/... names of Windows templates mapped onto installed CJK fonts; called
    // once before painting (idempotent).
    static void installFontSubstitutions();
};
