#pragma once

#include "report/engine/FrPrepared.h"

#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPrinter;

// Paper from a prepared report. Everything that leaves the workstation is one PDF, painted
// once by FrPainter on the template's own pages (its paper size, orientation and margins, in
// page coordinates): print-to-file writes it, a printer's queue receives it as a CUPS job on
// the printer's sheet of the template's size. Qt's printer engine would lay the page into
// the printable area the driver declares (moving everything by the driver's margins) and
// writes the radicals of shared CJK glyphs into the text layer.
class ReportPaper
{
public:
    // The sheet a printer takes for a page.
    struct Sheet
    {
        QString media;         // the printer's name of the paper ("A4", "B5"); empty for a file
        bool matched = true;   // false: the printer has no paper of the page's size
        QMarginsF unprintable; // mm the printer cannot reach, from the sheet's edges as the
                               // page stands (a landscape page turns them with it)
    };

    // The printer's sheet for a page (mm); a printer set to print to a file has no band.
    static Sheet sheetFor(const QPrinter& printer, const FrPreparedPage& page);
    // The same for a queue by name; an empty name or an unknown queue gives the plain page.
    static Sheet sheetFor(const QString& printerName, const FrPreparedPage& page);

    // The printable rectangle of a page in template pixels (96 dpi from the paper's corner).
    static QRectF printableRect(const FrPreparedPage& page, const QMarginsF& unprintable);
    // What of pages first..last carries ink outside the printable area: "第1页 记录医生：…".
    static QStringList outside(const FrPreparedReport& report, int first, int last,
                               const QMarginsF& unprintable);
    // The question asked before printing, or empty when every page fits the printer.
    static QString checkMessage(const QPrinter& printer, const FrPreparedReport& report, int first,
                                int last);

    // Prints pages first..last (0-based): to the printer's output file, or as a job of its
    // queue with the template's paper. error is Chinese.
    static bool print(QPrinter& printer, const FrPreparedReport& report, int first, int last,
                      QString* error);
};
