#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The print dialog over a prepared report: the printer is set up and the pages chosen.
class ReportPrintDialog
{
public:
    // Stands in for the dialog (tests print to a chosen queue or file without one); true
    // when printing goes ahead.
    using Hook = std::function<bool(QPrinter&)>;

    // False when the dialog was cancelled; otherwise the pages to print, 0-based.
    // printer.docName() names the job; print-to-file proposes it as "<name>.pdf" in the
    // user's documents folder.
    static bool ask(QPrinter& printer, QWidget* parent, int pageCount, const Hook& hook,
                    int* first, int* last);
};
