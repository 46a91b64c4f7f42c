/*
 * Implements usws-cli stats and the file-writing helpers shared by the report commands. stats
 * validates its options, resolves the template, and opens the database. It then checks with
 * mayWrite that the output may be written, prepares the report from StatisticsData over the date
 * range, and passes it to save, which picks an exporter by extension. pageOption and mayWrite
 * print their own messages on err, so callers only turn their results into an exit status.
 */
#include "cli/ReportFileCommands.h"
#include "cli/CliOptions.h"

#include "data/WorkspaceFiles.h"

#include "common/Configer.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "report/ReportAliases.h"
#include "report/StatisticsData.h"
#include "report/StudyReport.h"
#include "report/engine/FrExport.h"
#include "report/engine/FrExportImage.h"
#include "report/engine/FrPainter.h"
#include "report/engine/ReportEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

QString ReportFileCommands::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR stats --from YYYY-MM-DD --to YYYY-MM-DD --template FILE "
        "--out FILE [--page N] [--force]\n"
        "      （FILE：路径，或工作区 Statist 文件夹中的文件名）\n"
        "  usws-cli --workspace DIR export --study KEY [--template FILE] --out FILE [--page N] "
        "[--force]\n"
        "      （格式由扩展名决定：pdf、png、bmp、jpg、htm、html、rtf、doc、xls、tif、tiff；\n"
        "       --page：图像格式输出的页码，从 1 开始；\n"
        "       已有的文件只在给了 --force 时替换，数据库、设置和图像库的文件从不替换）\n");
}

// An empty text means the first page (0), and "3" gives 2. "0", "-1" and non-numbers give -1 after
// a message.
int ReportFileCommands::pageOption(const QString& text, QTextStream& err)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int page = text.toInt(&ok);
    if (ok && page >= 1)
        return page - 1;
    err << "页码应为从 1 开始的整数: " << text << '\n';
    return -1;
}

// The protected set is built from the configuration, the workspace and the open database. The
// refusal text ends with the --force hint for a file that --force would allow.
bool ReportFileCommands::mayWrite(const QString& path, bool force, const Database* db,
                                  const Configer& config, const Workspace& ws, QTextStream& err)
{
    const QString why = WorkspaceFiles::protectedFiles(config, ws, db)
                            .refusal(path, force, QStringLiteral("要替换它请加 --force。"));
    if (why.isEmpty())
        return true;
    err << why << '\n';
    return false;
}

// A null exporter means the extension is not supported. Only picture exporters (FrExportImage)
// take the page; other formats ignore it. On a failed write, the exporter's own error text is
// handed back through error.
bool ReportFileCommands::save(const FrPreparedReport& report, const QString& path, int page,
                              QString* error)
{
    std::unique_ptr<FrExport> exporter = FrExport::forFile(path);
    if (!exporter) {
        if (error)
            *error = QStringLiteral("不支持的文件类型“%1”：可用 pdf、png、bmp、jpg、htm、html、"
                                    "rtf、doc、xls、tif、tiff")
                         .arg(QFileInfo(path).suffix());
        return false;
    }
    if (auto* picture = dynamic_cast<FrExportImage*>(exporter.get()))
        picture->setPage(page);
    if (exporter->write(report, path))
        return true;
    if (error)
        *error = exporter->error();
    return false;
}

int ReportFileCommands::stats(const QString& workspace, const QStringList& args)
{
    // The options are read with CliOptions::lenient, with force as the one flag. Each value is
    // then checked here, and a bad --page is reported first with status 2.
    const auto o = CliOptions::lenient(args, {QStringLiteral("force")});
    const QDate from =
        QDate::fromString(o.value(QStringLiteral("from")), QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(o.value(QStringLiteral("to")), QStringLiteral("yyyy-MM-dd"));
    const QString out = o.value(QStringLiteral("out"));
    QString templatePath = o.value(QStringLiteral("template"));
    const int page = pageOption(o.value(QStringLiteral("page")), m_err);
    if (page < 0)
        return 2;
    if (!from.isValid() || !to.isValid()) {
        m_err << "日期须写成 YYYY-MM-DD\n";
        return 2;
    }
    if (from > to) // the report says so too; a script reading only the status goes on
        m_err << "注意：开始日期 " << from.toString(Qt::ISODate) << " 晚于结束日期 "
              << to.toString(Qt::ISODate) << "，统计范围内没有病历\n";
    if (out.isEmpty() || templatePath.isEmpty()) {
        m_err << "用法:\n" << usage();
        return 2;
    }
    const Workspace ws(workspace);
    // A relative template path that does not exist as given, but does exist in the workspace's
    // Statist folder, is taken from there. A path that exists as given is used unchanged.
    if (!QFileInfo::exists(templatePath) && QFileInfo(templatePath).isRelative() &&
        QFileInfo::exists(ws.file(QStringLiteral("Statist/")) + templatePath))
        templatePath = ws.file(QStringLiteral("Statist/")) + templatePath;
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-stats"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return 1;
    }
    // Checked after the database opens, because the open database is passed in to build the set of
    // files that may never be overwritten. Checked before the template loads, so a refusal costs
    // no report work.
    if (!mayWrite(out, o.contains(QStringLiteral("force")), &db, config, ws, m_err))
        return 1;
    FrPainter::installFontSubstitutions();
    ReportEngine engine;
    if (!engine.loadFromFile(templatePath)) {
        m_err << engine.error() << '\n';
        return 1;
    }
    ReportAliases aliases;
    // ReportMap.xml is loaded only when it exists. Without it, aliases stays empty and the command
    // goes on.
    const QString map = ws.file(QStringLiteral("ReportMap.xml"));
    if (QFileInfo::exists(map))
        aliases.load(map);
    try {
        QStringList warnings;
        const FrReportData data =
            StatisticsData::reportData(db, from, to, aliases, engine.templ().attributes, &warnings);
        // The first data set is kept so that StatisticsData::studyCount can give the number of
        // studies for the summary line once the report is saved.
        const std::shared_ptr<FrDataSet> rows = data.dataSets.front();
        engine.prepare(data);
        const StudyReport::Texts texts{config.hospitalName(), config.reportTitle()};
        StudyReport::fillAfterLoad(engine, texts);
        StudyReport::fillBeforePrint(engine, texts);
        // Warnings from building the data and from the engine are printed but never change the
        // status.
        for (const QString& w : warnings + engine.warnings())
            m_err << "警告: " << w << '\n';
        if (!save(engine.prepared(), out, page, &error)) {
            m_err << error << '\n';
            return 1;
        }
        m_out << QDir::toNativeSeparators(QFileInfo(templatePath).absoluteFilePath()) << " -> "
              << out << " (" << engine.pageCount() << " 页, " << StatisticsData::studyCount(*rows)
              << " 条病历)\n";
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
