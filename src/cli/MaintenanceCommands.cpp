/*
 * Carries out the four maintenance commands of usws-cli. run() parses each command's own options
 * with CliOptions and passes the option map to fsck, backup, audit or restore. fsck and audit open
 * a named Database connection through open(), while backup and restore never connect and work
 * directly on the SQLite file that sqliteFile() finds through the workspace's Configer.ini.
 * Reports go to the out stream and diagnostics to err. The exit status is 2 for a usage error and
 * 1 for a failure or an fsck finding.
 */
#include "cli/MaintenanceCommands.h"
#include "cli/CliOptions.h"
#include "common/StationName.h"

#include "capture/ImageStore.h"
#include "capture/StoreCheck.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/AuditTrail.h"
#include "data/Database.h"
#include "data/DatabaseBackup.h"
#include "data/Schema.h"
#include "data/WorkspaceFiles.h"

#include <QDateTime>
#include <QDir>

#include <QHostInfo>

namespace {

// Messages of the logic go to standard error.
class ErrPrompter : public Prompter
{
public:
    // Lets ImageStore::open talk to a console instead of a window. Each message is written to err
    // as "caption: text", the icon and buttons are ignored, and show() returns true, so any
    // question the store asks counts as accepted.
    explicit ErrPrompter(QTextStream& err) : m_err(err) {}
    bool show(const QString& text, const QString& caption, Icon, Buttons) override
    {
        m_err << caption << ": " << text << '\n';
        return true;
    }

private:
    QTextStream& m_err;
};

// Prints a count line, then each item indented by two spaces. An empty list still prints its title
// with 0, so every category of the fsck report appears on each run and the output keeps the same
// shape.
void list(QTextStream& out, const char* title, const QStringList& items)
{
    out << title << ": " << items.size() << '\n';
    for (const QString& i : items)
        out << "  " << i << '\n';
}

} // namespace

// Exactly the four names that run() dispatches. Any other name makes run() return 2.
bool MaintenanceCommands::handles(const QString& command)
{
    return command == QLatin1String("fsck") || command == QLatin1String("backup") ||
           command == QLatin1String("restore") || command == QLatin1String("audit");
}

// restore always needs the workspace to itself because it replaces the database file. fsck needs
// it only with --repair, since only then does it change files and rows. backup and audit never
// need it.
bool MaintenanceCommands::needsWorkspaceAlone(const QString& command, const QStringList& args)
{
    return command == QLatin1String("restore") ||
           (command == QLatin1String("fsck") && args.contains(QStringLiteral("--repair")));
}

QString MaintenanceCommands::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR fsck [--repair]\n"
        "      （检查有记录无文件、有文件无记录、不完整的图像、残留临时文件、文件已不存在的\n"
        "       上传队列项、病历已删除的图像记录；网络版中其他工作站的图像在图像服务器上\n"
        "       检查；--repair 修复不会丢失图像的问题）\n"
        "  usws-cli --workspace DIR backup [--out FILE]\n"
        "      （SQLite 数据库的一致副本，工作站正在写入时也可进行；\n"
        "       默认 data/backup/usws-yyyyMMdd-HHmmss.db）\n"
        "  usws-cli --workspace DIR restore FILE\n"
        "      （用备份替换 SQLite 数据库；被替换的数据库保留在旁边）\n"
        "  usws-cli --workspace DIR audit [--from yyyy-MM-dd] [--to yyyy-MM-dd]\n"
        "      （这几天的审计记录，首尾两天都包括；默认今天）\n");
}

// Uses the database settings in the workspace's Configer.ini, with relative paths taken against
// the application path. On failure it prints the driver's message, and the caller turns false into
// status 1.
bool MaintenanceCommands::open(Database& db, const Workspace& ws)
{
    QString error;
    if (!db.open(DbSettings::fromConfig(Configer(ws.configPath())), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return false;
    }
    return true;
}

// Each branch accepts only that command's options, so an unknown option yields 2 before any file
// or database is touched. restore takes exactly one positional argument: "restore a.db" passes,
// while "restore --out a.db", no file, or two files print the usage.
int MaintenanceCommands::run(const QString& command, const QString& workspace,
                             const QStringList& args)
{
    QHash<QString, QString> o;
    if (command == QLatin1String("fsck")) {
        if (!CliOptions::parse(args, {.flags = {QStringLiteral("repair")}}, o, m_err))
            return 2;
        return fsck(workspace, o);
    }
    if (command == QLatin1String("backup")) {
        if (!CliOptions::parse(args, {.known = {QStringLiteral("out")}}, o, m_err))
            return 2;
        return backup(workspace, o);
    }
    if (command == QLatin1String("audit")) {
        if (!CliOptions::parse(args, {.known = {QStringLiteral("from"), QStringLiteral("to")}}, o,
                               m_err))
            return 2;
        return audit(workspace, o);
    }
    if (command == QLatin1String("restore")) {
        if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
            m_err << "用法:\n" << usage();
            return 2;
        }
        return restore(workspace, args.first());
    }
    return 2;
}

// Opens the image store, runs StoreCheck with or without repair, and prints every category of the
// report. The status is 0 only when the report is clean and 1 otherwise, so a script can test the
// store by the status alone.
int MaintenanceCommands::fsck(const QString& workspace, const QHash<QString, QString>& o)
{
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-fsck"));
    if (!open(db, ws))
        return 1;
    const bool repair = o.contains(QStringLiteral("repair"));
    try {
        ErrPrompter prompter(m_err);
        ImageStore store(db, config, ws, StationName::current());
        if (!store.open(&prompter)) {
            m_err << "没有可用的图像存放路径\n";
            return 1;
        }
        StoreCheck check(db, store, ws);
        // The image server is passed to the check only for a networked store with a non-blank FTP
        // host. Otherwise the check gets no server at all.
        if (!store.isSingle() && !config.ftpHost().trimmed().isEmpty())
            check.setImageServer({config.ftpHost(), config.ftpUser(), config.ftpPassword()});
        const StoreCheck::Report r = check.run(repair);
        m_out << "图像存放路径: " << store.imageRoot() << '\n';
        list(m_out, "有记录无文件", r.rowsWithoutFiles);
        if (!store.isSingle()) {
            m_out << "其他工作站的图像（在图像服务器上检查）: " << r.checkedOnServer << '\n';
            list(m_out, "图像服务器上没有", r.missingOnServer);
            list(m_out, "本机文件已不在、图像服务器上有（查看时自动下载）", r.onServerOnly);
            // notChecked counts images of other workstations that were skipped because the server
            // could not be reached. serverError carries the reason, and the count is printed only
            // when it is above zero.
            if (r.notChecked > 0)
                m_out << "无法连接图像服务器，其他工作站的 " << r.notChecked
                      << " 张图像未检查，请检查网络和选项设置中的图像服务器（详细信息："
                      << r.serverError << "）\n";
        }
        list(m_out, "病历已删除的图像记录", r.rowsWithoutStudy);
        list(m_out, "有文件无记录", r.filesWithoutRows);
        list(m_out, "图像不完整", r.truncated);
        list(m_out, "残留临时文件", r.staleTemps);
        list(m_out, "上传队列中文件已不存在", r.queueGone);
        // These lines appear only with --repair and report what check.run(true) did. The closing
        // hints apply only when problems that repair does not handle are still listed.
        if (repair) {
            m_out << "已删除残留临时文件: " << r.removedTemps << '\n';
            list(m_out, "已重新登记到所属病历", r.reattached);
            list(m_out, "已移到 lost+found", r.movedToLostFound);
            m_out << "已移出上传队列: " << r.removedQueueEntries << '\n';
            m_out << "已删除病历已不存在的图像记录: " << r.removedRowsWithoutStudy << '\n';
            if (!r.rowsWithoutFiles.isEmpty() || !r.truncated.isEmpty())
                m_out << "有记录无文件和图像不完整无法自动修复，请从备份或图像服务器找回。\n";
            if (!r.missingOnServer.isEmpty())
                m_out << "图像服务器上没有的图像请在拍摄它们的工作站上运行 fsck 检查。\n";
        }
        m_out << (r.clean() ? "图像库完好\n" : "图像库有问题\n");
        return r.clean() ? 0 : 1;
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
}

// Reads DBPARAM/DATABASE, trims it, and resolves it against the application path, so a relative
// name such as data/x.db becomes appPath/data/x.db while an absolute path stays as it is. A server
// database kind or an empty setting prints a message and returns an empty string, which both
// callers turn into status 1.
QString MaintenanceCommands::sqliteFile(const Workspace& ws)
{
    const DbSettings s = DbSettings::fromConfig(Configer(ws.configPath()));
    if (s.kind != DbKind::Sqlite) {
        m_err << "数据库在服务器上（" << SqlDialect::name(s.kind)
              << "）：请用服务器自带的工具备份和恢复，PostgreSQL 用 pg_dump 和 pg_restore（见 "
                 "README）。\n";
        return {};
    }
    if (s.database.trimmed().isEmpty()) {
        m_err << "Configer.ini 中没有设置数据库文件 (DBPARAM/DATABASE)\n";
        return {};
    }
    return QDir(ws.appPath()).absoluteFilePath(s.database.trimmed());
}

// The default output file is named after the time of the run, down to the second, under
// data/backup in the workspace. The path is made absolute before the protection check, so a
// relative --out is judged as the file that will actually be written.
int MaintenanceCommands::backup(const QString& workspace, const QHash<QString, QString>& o)
{
    const Workspace ws(workspace);
    const QString file = sqliteFile(ws);
    if (file.isEmpty())
        return 1;
    QString out = o.value(QStringLiteral("out"));
    if (out.isEmpty())
        out = ws.file(QStringLiteral("data/backup/usws-")) +
              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
              QStringLiteral(".db");
    out = QFileInfo(out).absoluteFilePath();
    // The settings and the image store are not the database's to replace either.
    const QString why = WorkspaceFiles::protectedFiles(Configer(ws.configPath()), ws, nullptr, true)
                            .refusal(out, true, {});
    if (!why.isEmpty()) {
        m_err << why << '\n';
        return 1;
    }
    QString error;
    if (!DatabaseBackup::backup(file, out, &error)) {
        m_err << error << '\n';
        return 1;
    }
    m_out << "已备份到 " << out << '\n';
    return 0;
}

// DatabaseBackup::restore swaps the backup in for the SQLite file. It can set keptAs to where the
// replaced database was kept, and only a non-empty keptAs prints the second line.
int MaintenanceCommands::restore(const QString& workspace, const QString& backupFile)
{
    const Workspace ws(workspace);
    const QString file = sqliteFile(ws);
    if (file.isEmpty())
        return 1;
    QString keptAs;
    QString error;
    if (!DatabaseBackup::restore(QFileInfo(backupFile).absoluteFilePath(), file, &keptAs, &error)) {
        m_err << "未恢复: " << error << '\n';
        return 1;
    }
    m_out << "已用 " << backupFile << " 恢复数据库 " << file << '\n';
    if (!keptAs.isEmpty())
        m_out << "原数据库保存为 " << keptAs << '\n';
    return 0;
}

// Both dates default to today, so a run without options lists today's entries, and --from alone
// runs from that day to today. A date that does not parse is a usage error (2). from later than to
// only earns a note: the list is still requested and the status stays 0.
int MaintenanceCommands::audit(const QString& workspace, const QHash<QString, QString>& o)
{
    // An absent option leaves *date untouched, so the default stands. Otherwise the text must
    // parse with the pattern yyyy-MM-dd, or the message is printed and false makes audit return 2.
    const auto day = [&](const char* option, QDate* date) {
        const QString text = o.value(QString::fromLatin1(option));
        if (text.isEmpty())
            return true;
        *date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (date->isValid())
            return true;
        m_err << "日期格式应为 yyyy-MM-dd: " << text << '\n';
        return false;
    };
    QDate from = QDate::currentDate();
    QDate to = from;
    if (!day("from", &from) || !day("to", &to))
        return 2;
    if (from > to)
        m_err << "注意：开始日期 " << from.toString(Qt::ISODate) << " 晚于结束日期 "
              << to.toString(Qt::ISODate) << "，这段时间没有记录\n";
    const Workspace ws(workspace);
    Database db(QStringLiteral("usws-audit"));
    if (!open(db, ws))
        return 1;
    try {
        // Runs inside the try, so a DbError from the schema check is reported like any other
        // database error, with status 1.
        SchemaManager(db).checkNotNewer();
        const QList<AuditTrail::Entry> entries = AuditTrail(db).list(from, to);
        // One tab-separated header, then one row per entry. A studyKey of 0 or less leaves the
        // last column empty.
        m_out << "时间\t工作站\t用户\t操作\t内容\t病历\n";
        for (const AuditTrail::Entry& e : entries)
            m_out << e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t' << e.station
                  << '\t' << e.user << '\t' << e.action << '\t' << e.detail << '\t'
                  << (e.studyKey > 0 ? QString::number(e.studyKey) : QString()) << '\n';
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
