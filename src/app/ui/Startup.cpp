/*
 * Starts the workstation and runs it until its event loop ends. run keeps the order: fonts, then
 * the single-instance check, the workspace and settings file, the shared workspace lock, the
 * database (with the settings dialog when it cannot connect), a daily backup, login, and finally
 * the main window. The helpers report problems through the Prompter and tell run whether to go on.
 * When another process holds the start-up lock, the terminating flag skips every dialog, and run
 * returns 0 before login.
 */
#include "app/ui/Startup.h"

#include "app/LoginService.h"
#include "app/ui/TFormConfig.h"
#include "app/ui/TFormLogin.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "common/SingleInstance.h"
#include "common/Workspace.h"
#include "common/WorkspaceLock.h"
#include "common/ui/GuardedApplication.h"
#include "common/ui/MessageBoxPrompter.h"
#include "data/DataModule.h"
#include "data/DatabaseBackup.h"
#include "data/WorkspaceInit.h"

#include <QFont>
#include <QFontDatabase>

// Serif Windows CJK faces map to Noto Serif CJK SC, and sans or UI faces map to Noto Sans CJK SC.
// The application font changes to 10 pt sans only when that family is installed; otherwise Qt's
// default stays.
void Startup::installFonts()
{
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    for (const char16_t* name : {u"宋体", u"新宋体", u"SimSun", u"NSimSun", u"仿宋", u"仿宋_GB2312",
                                 u"楷体", u"楷体_GB2312"})
        QFont::insertSubstitution(QString::fromUtf16(name), serif);
    for (const char16_t* name :
         {u"黑体", u"SimHei", u"微软雅黑", u"Microsoft YaHei", u"MS Sans Serif", u"Tahoma"})
        QFont::insertSubstitution(QString::fromUtf16(name), sans);
    if (QFontDatabase::families().contains(sans)) {
        QFont f(sans);
        f.setPointSize(10);
        QApplication::setFont(f);
    }
}

// Backs up only an open SQLite database; a server database is left alone. A non-empty why after
// the call means the backup did not finish; the user is warned and start-up goes on.
void Startup::dailyBackup(const TDataModu& data, const Workspace& ws, Prompter& prompter)
{
    if (data.db().kind() != DbKind::Sqlite || !data.db().isOpen())
        return;
    QString why;
    DatabaseBackup::daily(data.db().sqliteFile(), ws.file(QStringLiteral("data/backup")),
                          QDateTime::currentDateTime(), 14, &why);
    if (!why.isEmpty())
        prompter.warning(QStringLiteral("今天的自动备份没有完成：") + why, QStringLiteral("提示"));
}

// A file that is too large stops start-up. A file saved as UTF-8 is still usable; the note is
// shown only when the GBK re-save succeeds.
bool Startup::settingsFileUsable(Configer& config, Prompter& prompter)
{
    IniFile& file = config.file();
    if (file.tooLarge()) {
        prompter.error(file.tooLargeMessage(), QStringLiteral("错误提示"));
        return false;
    }
    if (file.savedAsUtf8() && file.saveAsGbk())
        prompter.info(QStringLiteral("配置文件 %1 曾被另存为 UTF-8 编码，已按 UTF-8 读取，"
                                     "并转换回本工作站使用的 GBK 编码保存。")
                          .arg(config.path()),
                      QStringLiteral("提示"));
    return true;
}

// Yes builds the demo workspace, No prepares an empty one for a server, and Cancel returns false
// so run exits with 0. An initialisation failure is shown and also returns false.
bool Startup::offerNewWorkspace(const Workspace& ws, Prompter& prompter)
{
    const Prompter::Answer answer = prompter.ask(
        QStringLiteral("工作目录 %1 还没有工作站的数据。\n\n"
                       "是：使用演示数据（本机 SQLite 数据库，可立即试用，密码 1234）\n"
                       "否：建立空的工作区，连接科室的 PostgreSQL 数据库服务器\n"
                       "取消：退出")
            .arg(ws.appPath()),
        QStringLiteral("首次启动"));
    if (answer == Prompter::Answer::Cancel)
        return false;
    const WorkspaceInit::Result r = answer == Prompter::Answer::Yes
                                        ? WorkspaceInit::run(ws, true)
                                        : WorkspaceInit::prepareForServer(ws);
    if (!r.ok)
        prompter.error(r.message, QStringLiteral("错误提示"));
    return r.ok;
}

int Startup::run(GuardedApplication& app, const QString& workspaceDir)
{
    installFonts();
    // One workstation per user session: a running one is brought to the front instead.
    SingleInstance instance;
    // True means a running instance was told to come forward, so this process exits at once.
    if (instance.notifyRunning())
        return 0;
    // When another process holds the start-up lock, this one is ending: nothing below
    // shows a window.
    const bool terminating = !instance.acquireLock();
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QStringLiteral("澜川超声工作站"));

    const Workspace ws(workspaceDir);
    AppState state;
    MessageBoxPrompter prompter;
    if (!ws.hasConfig() && !terminating && !offerNewWorkspace(ws, prompter))
        return 0;
    Configer config(ws.configPath());
    if (!terminating && !settingsFileUsable(config, prompter))
        return 0;
    // Held for the whole session: a restore of the database must wait for the end.
    WorkspaceLock workspaceLock(ws.appPath());
    // The lock is taken even when terminating, but only a non-terminating start reports that it
    // failed.
    if (!workspaceLock.lockShared() && !terminating) {
        prompter.error(QStringLiteral("本工作区的数据库正在恢复，请稍后再启动。"),
                       QStringLiteral("提示"));
        return 0;
    }

    // A connection that fails opens the settings dialog, the only way to mend it here.
    TDataModu data(ws.appPath());
    QString reason;
    if (!data.DataModuleCreate(&reason) && !terminating) {
        // Other settings cannot help a damaged file (only a backup can), nor a full or
        // read-only disk.
        if (data.databaseDamaged() || data.databaseStorageFault()) {
            prompter.error(reason, QStringLiteral("错误提示"));
            return 0;
        }
        prompter.error(QStringLiteral("数据库连接失败，请重新设置！\n") + reason,
                       QStringLiteral("提示"));
        TFormConfig dialog(data, config, state, prompter, reason);
        dialog.exec();
    }
    // ConfigCancelled covers a settings dialog closed without a working connection.
    if (state.ConfigCancelled || terminating)
        return 0;
    dailyBackup(data, ws, prompter);

    const LoginService accounts(data.db(), data.passwords());
    {
        TFormLogin login(accounts, config, state, prompter, ws.appPath());
        login.exec();
    }
    // An empty user name means the login did not succeed.
    if (state.CurrentUserName.isEmpty())
        return 0;
    data.db().setSession({}, state.CurrentUserName);
    TFormMain main({data, state, accounts, prompter, ws.appPath()});
    try {
        main.FormCreate();
    } catch (const std::exception& e) {
        // A database error while the window fills its lists: shown, and the window opens.
        prompter.error(QString::fromUtf8(e.what()), QStringLiteral("错误提示"));
    }
    // Listening starts only once the main window exists, so a restore request always has a window
    // to reach.
    instance.listen();
    QObject::connect(&instance, &SingleInstance::restoreRequested, &main,
                     &TFormMain::RestoreRequest);
    main.show();
    const int code = app.exec();
    // Runs after the event loop returns, whatever exit code it gave.
    accounts.endSession();
    return code;
}
