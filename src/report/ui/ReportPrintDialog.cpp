#include "report/ui/ReportPrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

bool ReportPrintDialog::ask(QPrinter& printer, QWidget* parent, int pageCount, const Hook& hook,
                            int* first, int* last)
{
    printer.setFromTo(1, std::max(1, pageCount));
    bool go = false;
    if (hook) {
        go = hook(printer);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("打印"));
        dialog.setMinMax(1, std::max(1, pageCount));
        go = dialog.exec() == QDialog::Accepted;
    }
    if (!go)
        return false;
    *first = 0;
    *last = pageCount - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        *first = printer.fromPage() - 1;
        *last = std::min(*last, printer.toPage() - 1);
    }
    return true;
}
