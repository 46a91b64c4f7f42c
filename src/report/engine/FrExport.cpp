/*
 * Picks an exporter by file extension and runs the write sequence every exporter shares. write()
 * checks the page range and the name, opens a QSaveFile on the target, lets the subclass's
 * writePages() fill it, then commits any side files through commitBeside() before committing the
 * main file; a failure along the way cancels the save file and discards the side files. step() and
 * fail() are how writePages reports progress and errors, and once the caller has cancelled, fail()
 * keeps the cancellation message instead of overwriting it.
 */
#include "report/engine/FrExport.h"

#include "report/engine/FrExportHtml.h"
#include "report/engine/FrExportImage.h"
#include "report/engine/FrExportPdf.h"
#include "report/engine/FrExportRtf.h"
#include "report/engine/FrExportTiff.h"
#include "report/engine/FrExportXls.h"
#include "report/engine/FrExportXlsx.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// What went wrong in words the user can act on; the system's own text follows for support.
QString FrExport::failureReason(const QSaveFile& file, const QString& path)
{
    // Checks run from the folder down to the file, so a missing folder is named before a
    // permission problem, and the device error is consulted only when the path looks writable.
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    QString why;
    if (!folder.exists())
        why = QStringLiteral("文件夹不存在");
    else if (!folder.isWritable())
        why = QStringLiteral("文件夹没有写入权限");
    else if (info.exists() && !info.isWritable())
        why = QStringLiteral("文件是只读的");
    else if (file.error() == QFileDevice::WriteError || file.error() == QFileDevice::ResourceError)
        why = QStringLiteral("磁盘已满或无法写入");
    else
        why = QStringLiteral("无法创建文件");
    const QString system = file.errorString();
    // The system's own text is added in full-width parentheses only when it has any.
    return system.isEmpty() ? why : why + QStringLiteral("（") + system + QStringLiteral("）");
}

FrExport::~FrExport() = default;

std::unique_ptr<FrExport> FrExport::forFile(const QString& path)
{
    // The suffix is lower-cased, so "Report.PDF" still picks the PDF exporter.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return std::make_unique<FrExportPdf>();
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return std::make_unique<FrExportHtml>();
    if (suffix == QLatin1String("rtf") || suffix == QLatin1String("doc"))
        return std::make_unique<FrExportRtf>();
    if (suffix == QLatin1String("xlsx"))
        return std::make_unique<FrExportXlsx>();
    // SpreadsheetML only when the name asks for the old extension.
    if (suffix == QLatin1String("xls"))
        return std::make_unique<FrExportXls>();
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return std::make_unique<FrExportTiff>();
    if (suffix == QLatin1String("bmp"))
        return std::make_unique<FrExportImage>(FrExportImage::Format::Bmp);
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return std::make_unique<FrExportImage>(FrExportImage::Format::Jpeg);
    if (suffix == QLatin1String("png"))
        return std::make_unique<FrExportImage>(FrExportImage::Format::Png);
    return nullptr;
}

bool FrExport::write(const FrPreparedReport& report, const QString& path)
{
    // State is reset on each call, so one exporter object can write several files.
    m_error.clear();
    m_cancelled = false;
    m_path = path;
    const int count = int(report.pages.size());
    if (count == 0)
        return fail(QStringLiteral("报告没有页面"));
    const int first = std::max(0, m_first);
    // A negative or too-large last means through the final page: with 10 pages, a range of (2, -1)
    // writes indices 2 to 9. A negative first counts as 0.
    int last = m_last < 0 || m_last >= count ? count - 1 : m_last;
    if (first >= count || first > last)
        return fail(QStringLiteral("没有第 %1 页").arg(first + 1));
    // Single-page formats write only the first page of the range.
    if (!multiPage())
        last = first;
    if (path.trimmed().isEmpty())
        return fail(QStringLiteral("没有文件名"));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("这是一个文件夹"));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(failureReason(file, path));
    // A failing writePages has usually set the error through fail() or step(); only when it has
    // not is a file-level reason supplied.
    if (!writePages(file, report, first, last, path)) {
        file.cancelWriting();
        discardBeside();
        if (m_error.isEmpty())
            fail(failureReason(file, path));
        return false;
    }
    // A write error the subclass did not report is still caught before anything is committed.
    if (file.error() != QFileDevice::NoError) {
        const QString why = failureReason(file, path);
        file.cancelWriting();
        discardBeside();
        return fail(why);
    }
    // Side files are put in place before the main file is committed; if that fails the main file
    // is cancelled, so the target keeps its earlier content.
    if (!commitBeside(path)) {
        file.cancelWriting();
        discardBeside();
        return false;
    }
    if (!file.commit()) {
        discardBeside();
        return fail(failureReason(file, path));
    }
    return true;
}

bool FrExport::step(int done, int total)
{
    // With no callback the export is never cancelled.
    if (m_progress && !m_progress(done, total)) {
        m_cancelled = true;
        m_error = QStringLiteral("已取消导出“%1”").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    return true;
}

// Returns false so callers can write "return fail(...)".
bool FrExport::fail(const QString& why)
{
    if (m_cancelled)
        return false;
    m_error = QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), why);
    return false;
}
