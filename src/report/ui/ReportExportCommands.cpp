/*
 * Builds the seven "输出" export buttons and the "高级功能" tab, and runs one export: it proposes a file
 * name from the study and the last export folder, asks for the file, refuses the workstation's
 * protected files, and writes the prepared report through an exporter chosen by the file
 * extension. The static kCommands table is the single source for each command's button text,
 * extension, dialog title, filter and page scope, indexed by the Command value. run remembers the
 * chosen folder in the settings file and then hands the path to exportTo, which shows a
 * cancellable progress window and calls prepareAgain afterwards.
 */
#include "report/ui/ReportExportCommands.h"
#include "common/ui/FileDialogs.h"

#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "data/WorkspaceFiles.h"
#include "report/engine/FrExport.h"
#include "report/engine/ReportEngine.h"
#include "report/ui/ReportPreview.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <tuple>

namespace {

// One row per Command, in the enum's order from Bmp to Tiff, because title, extension, filter and
// exportTo index the array directly with the enum value; a Command outside those seven values has
// no row.
const struct
{
    const char16_t* item;
    const char* ext;
    const char16_t* title;
    const char16_t* filter;
    // When true, only the preview's current page is exported; the other formats get every prepared
    // page.
    bool previewedPage; // the route "preview": what the preview shows
} kCommands[] = {
    {u"存为BMP文件", "bmp", u"存为位图", u"位图bmp (*.bmp)", true},
    {u"存为JPG文件", "jpg", u"存为JPG", u"JPG Files (*.jpg)", true},
    {u"存为PDF文件", "pdf", u"存为pdf", u"PDF Files (*.pdf)", false},
    {u"存为HTML文件", "htm", u"存为htm", u"HTM Files (*.htm)", false},
    {u"存为Word/DOC文件", "doc", u"存为Word", u"doc (*.doc)", false},
    {u"存为Excel/XLS文件", "xlsx", u"存为Excel", u"Excel 工作簿 (*.xlsx);;Excel 2003 XML (*.xls)",
     false},
    {u"存为TIFF文件", "tiff", u"存为tiff", u"TIFF Files (*.tiff)", false},
};

} // namespace

// All three lookups convert a table row to a QString; c must be one of the seven Command values.
QString ReportExportCommands::title(Command c)
{
    return QString::fromUtf16(kCommands[c].title);
}

QString ReportExportCommands::extension(Command c)
{
    return QString::fromLatin1(kCommands[c].ext);
}

QString ReportExportCommands::filter(Command c)
{
    return QString::fromUtf16(kCommands[c].filter);
}

// The run function is captured by value in each button's lambda, so the caller's function object
// need not outlive the buttons; the connection's context is the group, so clicks stop reaching run
// once the group is destroyed.
void ReportExportCommands::addGroup(QVBoxLayout* layout, QWidget* parent,
                                    const std::function<void(Command)>& run)
{
    auto* group = new QGroupBox(QStringLiteral("输出"), parent);
    auto* groupLayout = new QVBoxLayout(group);
    for (int i = 0; i < int(std::size(kCommands)); ++i) {
        auto* button = new QPushButton(QString::fromUtf16(kCommands[i].item), group);
        button->setObjectName(QStringLiteral("RzGroup11Items%1").arg(i));
        const Command c = Command(i);
        QObject::connect(button, &QPushButton::clicked, group, [run, c] { run(c); });
        groupLayout->addWidget(button);
    }
    layout->addWidget(group);
}

QWidget* ReportExportCommands::advancedTab(QWidget* parent, const AdvancedCommands& commands)
{
    auto* tab = new QWidget(parent);
    tab->setObjectName(QStringLiteral("TabSheetAdvanced"));
    auto* layout = new QVBoxLayout(tab);
    // Builds one titled group box of buttons from (object name, text, action) triples and appends
    // it to the tab's layout; each button's connection lives as long as its box.
    auto group =
        [&](const QString& title,
            std::initializer_list<std::tuple<const char*, const char16_t*, std::function<void()>>>
                items) {
            auto* box = new QGroupBox(title, tab);
            auto* boxLayout = new QVBoxLayout(box);
            for (const auto& [name, text, run] : items) {
                auto* button = new QPushButton(QString::fromUtf16(text), box);
                button->setObjectName(QString::fromLatin1(name));
                QObject::connect(button, &QPushButton::clicked, box, run);
                boxLayout->addWidget(button);
            }
            layout->addWidget(box);
        };
    group(QStringLiteral("设置"), {{"RzGroup9Items0", u"打印设置", commands.printSetup}});
    group(QStringLiteral("设计"), {{"RzGroup10Items0", u"创建新报告单样式", commands.create},
                                   {"RzGroup10Items1", u"修改此报告单样式", commands.modify}});
    // The "输出" group is the same one addGroup gives the print window, wired to commands.exportTo.
    addGroup(layout, tab, commands.exportTo);
    layout->addStretch(1);
    return tab;
}

QString ReportExportCommands::baseName(const QString& studyNumber, const QString& patientName)
{
    QStringList parts;
    for (QString part : {studyNumber, patientName}) {
        for (QChar& ch : part)
            if (ch.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(ch))
                ch = QLatin1Char('_');
        part = part.trimmed();
        while (part.startsWith(QLatin1Char('.')))
            part.remove(0, 1); // never a hidden file or a way up
        if (!part.isEmpty())
            parts << part;
    }
    return parts.isEmpty() ? QStringLiteral("报告") : parts.join(QLatin1Char('_'));
}

// The ".fr3" suffix is removed in any letter case, and the date range is formatted as
// yyyyMMdd至yyyyMMdd. The result still passes through baseName, so a template name holding '/' is
// cleaned too.
QString ReportExportCommands::statisticsName(const QString& templateName, const QDate& from,
                                             const QDate& to)
{
    QString name = templateName;
    if (name.endsWith(QLatin1String(".fr3"), Qt::CaseInsensitive))
        name.chop(4);
    return baseName(name, from.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("至") +
                              to.toString(QStringLiteral("yyyyMMdd")));
}

// Uses the study row's study_guid and patient_name. A non-positive key, a missing row or a DbError
// all give the fallback name "报告" instead of an error, because the name is only offered in the
// save dialog.
QString ReportExportCommands::baseName(const Database& db, qint64 studyKey)
{
    if (studyKey <= 0)
        return baseName(QString(), QString());
    try {
        QSqlQuery q = db.query(
            QStringLiteral("select study_guid, patient_name from study where study_key = ?"),
            {studyKey});
        if (q.next())
            return baseName(q.value(0).toString(), q.value(1).toString());
    } catch (const DbError&) {
        // the name is only a proposal
    }
    return baseName(QString(), QString());
}

// The folder is ignored when it no longer exists as a directory. Example: base name "12_张三" with
// Pdf gives "<folder>/12_张三.pdf".
QString ReportExportCommands::proposedPath(Command c, const Target& target)
{
    QString folder;
    if (!target.configPath.isEmpty())
        folder = Configer(target.configPath).lastExportFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString name =
        target.baseName.isEmpty() ? baseName(QString(), QString()) : target.baseName;
    return QDir(folder).filePath(name + QLatin1Char('.') + extension(c));
}

bool ReportExportCommands::run(Command c, const Target& target)
{
    // A report without prepared pages stops the command before any dialog is shown.
    if (!target.report || target.report->pageCount() == 0) {
        target.prompter->info(QStringLiteral("没有可以输出的报告，请先选择模板。"));
        return false;
    }
    // The root path is only a starting value; prepare then moves the dialog to the proposed
    // folder, and the default suffix appends the extension when the typed name has none.
    QFileDialog dialog(target.parent, title(c), QDir::rootPath(), filter(c));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(extension(c));
    const QString proposed = proposedPath(c, target);
    FileDialogs::prepare(dialog, QFileInfo(proposed).absolutePath());
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString path = dialog.selectedFiles().constFirst();
    // The check covers only the chosen path and is skipped when there is no settings file.
    if (!target.configPath.isEmpty()) {
        // The dialog asked before replacing a file; the workstation's own are never replaced.
        const Configer config(target.configPath);
        const QString why = WorkspaceFiles::protectedFiles(
                                config, Workspace(QFileInfo(target.configPath).absolutePath()))
                                .refusal(path, true, {});
        if (!why.isEmpty()) {
            target.prompter->error(why, QStringLiteral("错误提示"));
            return false;
        }
    }
    // The folder is stored before the export runs, so it is remembered even if writing then fails
    // or is cancelled.
    if (!target.configPath.isEmpty()) {
        Configer config(target.configPath);
        config.setLastExportFolder(QFileInfo(path).absolutePath());
    }
    return exportTo(c, target, path);
}

// The exporter is chosen by the path's extension first. If that gives none, the dummy name "x."
// plus the command's extension selects the command's own format, so "bericht" typed for Pdf still
// exports as PDF.
bool ReportExportCommands::exportTo(Command c, const Target& target, const QString& path)
{
    std::unique_ptr<FrExport> exporter = FrExport::forFile(path);
    if (!exporter) {
        // A name typed without the format's extension still gets the format of the command.
        exporter = FrExport::forFile(QStringLiteral("x.") + extension(c));
    }
    const FrPreparedReport& prepared = target.report->prepared();
    if (kCommands[c].previewedPage) {
        const int page = target.preview ? target.preview->currentPage() : 0;
        exporter->setPageRange(page, page);
    }
    // The range starts at the prepared page count and is updated to the exporter's own total by
    // the callback. The window appears only after 400 ms, so short exports show no window.
    QProgressDialog progress(QStringLiteral("正在输出“%1”…").arg(path), QStringLiteral("取消"), 0,
                             int(prepared.pages.size()), target.parent);
    progress.setWindowTitle(title(c));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // processEvents keeps the window painted and its cancel button responsive while write runs;
    // returning false tells the exporter to stop.
    exporter->setProgress([&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = exporter->write(prepared, path);
    // The progress window is closed before prepareAgain runs, and the wait cursor is restored only
    // after that preparation.
    progress.reset();
    // The pages are shown anew, as after any export.
    if (target.prepareAgain)
        target.prepareAgain();
    QApplication::restoreOverrideCursor();
    // A failure that comes without an error text from the exporter shows no message; the caller
    // still gets false.
    if (!ok && !exporter->error().isEmpty())
        target.prompter->error(exporter->error(), QStringLiteral("错误提示"));
    return ok;
}
