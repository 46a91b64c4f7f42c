/*
 * Shows the print dialog on a QPrinter, or calls the hook in its place, then turns the chosen page
 * range into 0-based first and last.
 */
#include "report/ui/ReportPrintDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <algorithm>

bool ReportPrintDialog::ask(QPrinter& printer, QWidget* parent, int pageCount, const Hook& hook,
                            int* first, int* last)
{
    // With no pages the range is still 1..1, so the dialog gets a valid range.
    printer.setFromTo(1, std::max(1, pageCount));
    bool go = false;
    if (hook) {
        go = hook(printer);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("打印"));
        // Qt proposes "<job name>.pdf" in the working folder; the documents folder is where a
        // doctor looks for it. A name typed by the user is kept.
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
        const QString proposed =
            folder + QLatin1Char('/') + printer.docName() + QStringLiteral(".pdf");
        if (printers && fileName && !printer.docName().isEmpty()) {
            // Only an empty field, or one holding the same file name in another folder, gets the
            // proposal; it runs again on each printer change, because Qt rewrites the field then.
            auto propose = [fileName, proposed] {
                const QString now = fileName->text();
                if (now.isEmpty() || QFileInfo(now).fileName() == QFileInfo(proposed).fileName())
                    fileName->setText(proposed);
            };
            QObject::connect(printers, &QComboBox::currentIndexChanged, fileName, propose);
            propose();
        }
        dialog.setMinMax(1, std::max(1, pageCount));
        go = dialog.exec() == QDialog::Accepted;
    }
    if (!go)
        return false;
    *first = 0;
    *last = pageCount - 1;
    // Example: 5 pages and a range of 2..9 give first 1 and last min(4, 8) = 4; any other choice
    // prints the whole report.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        *first = printer.fromPage() - 1;
        *last = std::min(*last, printer.toPage() - 1);
    }
    return true;
}
