/*
 * Joins a workstation to the networked setup. It validates the options, prepares the workspace,
 * reads two passwords from stdin and writes the database and image-server settings into
 * Configer.ini. It then initializes the workspace database and records this station's image folder
 * in the database. The config file's earlier bytes are kept, so a failure after the write restores
 * the file or removes it. A failed image-server test at the end only warns, and the command still
 * exits 0.
 */
#include "cli/JoinCommand.h"
#include "cli/CliOptions.h"

#include "data/WorkspaceInit.h"
#include "capture/NetworkSetup.h"
#include "common/Configer.h"
#include "common/StationName.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DbSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cstdio>
#include <unistd.h>

QString JoinCommand::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR join --db-server H:P --database D --db-user U\n"
        "           --image-server H[:P] --image-user U [--image-folder DIR]\n"
        "      （数据库和图像服务器的密码从标准输入读取，各占一行；本工作站的名称为主机名，\n"
        "       或 $USWS_STATION）\n");
}

int JoinCommand::run(const QString& workspace, const QStringList& args)
{
    static const QStringList known{QStringLiteral("db-server"),  QStringLiteral("database"),
                                   QStringLiteral("db-user"),    QStringLiteral("image-server"),
                                   QStringLiteral("image-user"), QStringLiteral("image-folder")};
    QHash<QString, QString> o;
    // Collect names every unknown word at once instead of stopping at the first.
    if (!CliOptions::parse(
            args, {.known = known, .unknown = CliOptions::Unknown::Collect, .usage = usage()}, o,
            m_err))
        return 2;
    // Required values must not be blank, but they are stored untrimmed because the parse rules do
    // not trim.
    for (const char* need : {"db-server", "database", "db-user", "image-server", "image-user"}) {
        if (o.value(QString::fromLatin1(need)).trimmed().isEmpty()) {
            m_err << "缺少 --" << need << '\n' << usage();
            return 2;
        }
    }
    // The workspace is checked after the options, so option errors are reported first.
    if (workspace.isEmpty()) {
        m_err << "请用 --workspace DIR 指定工作目录\n";
        return 2;
    }
    const Workspace ws(workspace);
    QString error;
    if (!ws.populate(&error)) {
        m_err << error << '\n';
        return 1;
    }
    // One stream for both lines: a second one would miss what the first buffered.
    QTextStream in(stdin);
    // Prompts appear only on a terminal and go to stderr, leaving stdout for results. From a pipe
    // the two lines are read without prompts, and an empty line means no password.
    if (isatty(STDIN_FILENO))
        m_err << "数据库密码（没有则直接回车）: " << Qt::flush;
    const QString dbPassword = in.readLine();
    if (isatty(STDIN_FILENO))
        m_err << "图像服务器密码（没有则直接回车）: " << Qt::flush;
    const QString imagePassword = in.readLine();

    // A join that fails leaves the settings as they were: a working station stays working.
    QByteArray before;
    // The prior bytes are read before anything is written, so failed can put them back exactly.
    const bool existed = QFileInfo::exists(ws.configPath());
    if (existed) {
        QFile f(ws.configPath());
        if (!f.open(QIODevice::ReadOnly)) {
            m_err << "无法读取 " << ws.configPath() << '\n';
            return 1;
        }
        before = f.readAll();
    }
    // failed rewrites the old bytes atomically through QSaveFile and confirms only when that
    // succeeds; if no file existed, it removes the one this join created. It returns its argument,
    // so callers write return failed(1).
    const auto failed = [&](int code) {
        if (existed) {
            QSaveFile f(ws.configPath());
            if (f.open(QIODevice::WriteOnly) && f.write(before) == before.size() && f.commit())
                m_err << "Configer.ini 保持原样，没有修改。\n";
        } else {
            QFile::remove(ws.configPath());
        }
        return code;
    };
    Configer config(ws.configPath());
    NetworkSetup::Values v;
    v.network = true;
    v.dbServer = o.value(QStringLiteral("db-server"));
    v.database = o.value(QStringLiteral("database"));
    v.dbUser = o.value(QStringLiteral("db-user"));
    v.dbPassword = dbPassword;
    v.setDbPassword = true;
    v.imageServer = o.value(QStringLiteral("image-server"));
    v.imageUser = o.value(QStringLiteral("image-user"));
    v.imagePassword = imagePassword;
    v.setImagePassword = true;
    // The database open below reads these settings back through config, so they must be written
    // first.
    NetworkSetup::writeConfig(config, v);

    const WorkspaceInit::Result r = WorkspaceInit::run(ws, false);
    if (!r.ok) {
        m_err << r.message << '\n';
        return failed(1);
    }
    m_out << r.message << '\n';

    const QString station = StationName::current();
    // Without --image-folder, the folder is Image inside the workspace.
    const QString folder = o.contains(QStringLiteral("image-folder"))
                               ? o.value(QStringLiteral("image-folder"))
                               : ws.file(QStringLiteral("Image"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        m_err << "无法创建图像文件夹 " << folder << '\n';
        return failed(1);
    }
    Database db(QStringLiteral("usws-join"));
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return failed(1);
    }
    try {
        NetworkSetup::writeVolume(db, station, folder);
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return failed(1);
    }
    m_out << "本工作站 " << station << " 的图像文件夹: " << QDir(folder).absolutePath() << '\n';
    QString why;
    // A failed test keeps the new settings and exit status 0; only a warning is printed.
    if (NetworkSetup::testImageServer(v.imageServer, v.imageUser, imagePassword, &why))
        m_out << "图像服务器 " << v.imageServer << " 连接成功\n";
    else
        m_err << "警告：无法连接图像服务器 " << v.imageServer << "：" << why
              << "（图像先保存在本机，服务器可用后自动上传）\n";
    m_out << "已加入网络配置（Configer.ini: " << ws.configPath() << "）\n";
    return 0;
}
