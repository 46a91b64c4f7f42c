#include "cli/MaintenanceCommands.h"

#include "capture/ImageStore.h"
#include "capture/StoreCheck.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"

#include <QHostInfo>

namespace {

// Messages of the logic go to standard error.
class ErrPrompter : public Prompter
{
public:
    explicit ErrPrompter(QTextStream& err) : m_err(err) {}
    bool show(const QString& text, const QString& caption, Icon, Buttons) override
    {
        m_err << caption << ": " << text << '\n';
        return true;
    }

private:
    QTextStream& m_err;
};

void list(QTextStream& out, const char* title, const QStringList& items)
{
    out << title << ": " << items.size() << '\n';
    for (const QString& i : items)
        out << "  " << i << '\n';
}

} // namespace

bool MaintenanceCommands::handles(const QString& command)
{
    return command == QLatin1String("fsck");
}

QString MaintenanceCommands::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR fsck [--repair]\n"
        "      (rows without files, files without rows, truncated pictures, stale temporary "
        "files,\n"
        "       upload-queue entries without a file; --repair fixes what loses no picture)\n");
}

bool MaintenanceCommands::parse(const QStringList& args, const QStringList& known,
                                const QStringList& flags, QHash<QString, QString>& o)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const QString name = a.startsWith(QLatin1String("--")) ? a.mid(2) : QString();
        if (flags.contains(name)) {
            o.insert(name, QStringLiteral("1"));
        } else if (known.contains(name)) {
            if (i + 1 >= args.size()) {
                m_err << "选项 " << a << " 缺少值\n";
                return false;
            }
            o.insert(name, args.at(++i));
        } else {
            m_err << "未知选项: " << a << '\n';
            return false;
        }
    }
    return true;
}

bool MaintenanceCommands::open(Database& db, const Workspace& ws)
{
    QString error;
    if (!db.open(DbSettings::fromConfig(Configer(ws.configPath())), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return false;
    }
    return true;
}

int MaintenanceCommands::run(const QString& command, const QString& workspace,
                             const QStringList& args)
{
    QHash<QString, QString> o;
    if (command == QLatin1String("fsck")) {
        if (!parse(args, {}, {QStringLiteral("repair")}, o))
            return 2;
        return fsck(workspace, o);
    }
    return 2;
}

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
        ImageStore store(db, config, ws, QHostInfo::localHostName().left(15));
        if (!store.open(&prompter)) {
            m_err << "没有可用的图像存放路径\n";
            return 1;
        }
        const StoreCheck::Report r = StoreCheck(db, store, ws).run(repair);
        m_out << "图像存放路径: " << store.imageRoot() << '\n';
        list(m_out, "有记录无文件", r.rowsWithoutFiles);
        list(m_out, "有文件无记录", r.filesWithoutRows);
        list(m_out, "图像不完整", r.truncated);
        list(m_out, "残留临时文件", r.staleTemps);
        list(m_out, "上传队列中文件已不存在", r.queueGone);
        if (repair) {
            m_out << "已删除残留临时文件: " << r.removedTemps << '\n';
            list(m_out, "已重新登记到所属病历", r.reattached);
            list(m_out, "已移到 lost+found", r.movedToLostFound);
            m_out << "已移出上传队列: " << r.removedQueueEntries << '\n';
            if (!r.rowsWithoutFiles.isEmpty() || !r.truncated.isEmpty())
                m_out << "有记录无文件和图像不完整无法自动修复，请从备份或图像服务器找回。\n";
        }
        m_out << (r.clean() ? "图像库完好\n" : "图像库有问题\n");
        return r.clean() ? 0 : 1;
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
}
