/*
 * Prepares a workspace in one of two ways. For a local database it populates the files, creates a
 * missing SQLite file, opens the database, upgrades the schema with a backup before any upgrade,
 * and can fill demo data. For a server it populates the workspace and points its settings at
 * PostgreSQL. Both return a Result whose message is shown as it stands, whether the step succeeded
 * or failed. ok is set only at the end of a successful path.
 */
#include "data/WorkspaceInit.h"

#include "common/Configer.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DatabaseBackup.h"
#include "data/DemoData.h"
#include "data/PasswordStorage.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

WorkspaceInit::Result WorkspaceInit::run(const Workspace& ws, bool demo)
{
    Result r;
    QString error;
    if (!ws.populate(&error)) {
        r.message = error;
        return r;
    }
    const Configer config(ws.configPath());
    const DbSettings settings = DbSettings::fromConfig(config);
    if (settings.kind == DbKind::Sqlite) {
        if (settings.database.trimmed().isEmpty()) {
            r.message = QStringLiteral("Configer.ini 中没有设置数据库文件 (DBPARAM/DATABASE)");
            return r;
        }
        // The one place where a missing SQLite file is created rather than refused.
        const QString file = QDir(ws.appPath()).absoluteFilePath(settings.database.trimmed());
        // Only an absent file is created, as an empty file along with its parent folders; an
        // existing file is left untouched.
        if (!QFileInfo::exists(file)) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly)) {
                r.message = QStringLiteral("无法创建数据库文件 ") + file;
                return r;
            }
        }
    }
    Database db(QStringLiteral("usws-init"));
    db.setCheckBudget(0); // upgrading a damaged file would only write into it
    if (!db.open(settings, ws.appPath(), &error)) {
        // A damaged file's own error is passed on unchanged, and any other open failure gets the
        // connection-failure prefix.
        r.message = db.damaged() ? error : QStringLiteral("数据库连接失败：") + error;
        return r;
    }
    try {
        const PasswordStorage::Mode mode = PasswordStorage::modeFromName(config.passwordStorage());
        SchemaManager schema(db, mode == PasswordStorage::Mode::Widen);
        const int before = schema.version();
        QString copy;
        // The callback receives the version the upgrade starts from and records where the backup
        // went; when it is not called, copy stays empty and no backup note is appended.
        schema.upgrade([&](int from) {
            copy = DatabaseBackup::beforeUpgrade(db, ws.file(QStringLiteral("data/backup")), from);
        });
        r.schemaVersion = schema.version();
        // The message says either that the version is unchanged or that it went from before to the
        // new version, for example from 3 to 5.
        r.message = before == r.schemaVersion
                        ? QStringLiteral("数据库结构已是版本 %1").arg(r.schemaVersion)
                        : QStringLiteral("数据库结构由版本 %1 升级到版本 %2").arg(before).arg(r.schemaVersion);
        if (!copy.isEmpty())
            r.message += QStringLiteral("（升级前的数据库已备份为 %1）").arg(copy);
        if (demo) {
            DemoData::fill(db, db.serverNow(), PasswordStorage::detect(db, mode));
            r.message += QStringLiteral("；演示数据已就绪");
        }
    } catch (const DbError& e) {
        r.message = e.message();
        return r;
    }
    r.ok = true;
    return r;
}

WorkspaceInit::Result WorkspaceInit::prepareForServer(const Workspace& ws)
{
    Result r;
    if (!ws.populate(&r.message))
        return r;
    Configer config(ws.configPath());
    // The server is left empty so that its address has to be entered, and the database name is set
    // to usws.
    config.setDbType(SqlDialect::name(DbKind::Postgres));
    config.setDbServer(QString());
    config.setDbDatabase(QStringLiteral("usws"));
    r.ok = true;
    r.message = QStringLiteral("工作区已建立，请设置科室数据库服务器");
    return r;
}
