/*
 * Gives StudyPrint its two windows over a parent: a cancellable progress dialog for fetching print
 * images and the modal print window, both set into the services by command.
 */
#include "report/ui/StudyPrintWindows.h"

#include "report/ui/TFormPrintReport.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <memory>

StudyPrint::Progress StudyPrintWindows::fetchProgress(QWidget* parent, int total)
{
    // The shared pointer lets the returned callback own the dialog for as long as the callback is
    // kept.
    auto progress =
        std::make_shared<QProgressDialog>(QStringLiteral("正在从图像服务器下载打印所需的图像…"),
                                          QStringLiteral("取消"), 0, total, parent);
    progress->setObjectName(QStringLiteral("printFetchProgress"));
    progress->setWindowTitle(QStringLiteral("打印"));
    // The dialog appears only when the fetch is still running after 300 ms.
    progress->setMinimumDuration(300);
    progress->setValue(0);
    return [progress](int done) {
        progress->setValue(done);
        // Processing events lets the dialog paint and take the cancel click between steps; the
        // callback returns false once cancelled.
        QCoreApplication::processEvents();
        return !progress->wasCanceled();
    };
}

void StudyPrintWindows::printWindow(PrintJob job, QWidget* parent)
{
    TFormPrintReport dialog(std::move(job), parent);
    dialog.exec();
}

StudyPrint StudyPrintWindows::command(StudyPrint::Services services, QWidget* parent)
{
    // Any windows already in the services are replaced.
    services.progressWindow = [parent](int total) { return fetchProgress(parent, total); };
    services.printWindow = [parent](PrintJob job) { printWindow(std::move(job), parent); };
    return StudyPrint(std::move(services));
}
