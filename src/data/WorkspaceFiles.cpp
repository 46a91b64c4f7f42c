/*
 * Builds the set of files and folders that output must not overwrite: fixed workspace folders, the
 * configured image folder, the configured SQLite file and, when a connection is open, the file it
 * actually opened and every folder named in the volume table. Paths taken from settings or rows
 * are trimmed and given forward slashes before they are added.
 */
#include "data/WorkspaceFiles.h"

#include "common/Configer.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "data/DbSettings.h"

#include <QDir>
#include <QSqlQuery>

namespace {

// A folder as the settings or a volume row spell it ("D:\Image" or "/srv/image").
QString folder(QString path)
{
    path = path.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

} // namespace

ProtectedFiles WorkspaceFiles::protectedFiles(const Configer& config, const Workspace& ws,
                                              const Database* db, bool newBackups)
{
    ProtectedFiles own;
    // Each database path is added along with its -wal, -shm and -journal companions, so protecting
    // a file x also protects x-wal, x-shm and x-journal.
    const auto addDatabase = [&own](const QString& file) {
        for (const char* journal : {"", "-wal", "-shm", "-journal"})
            own.addFile(file + QLatin1String(journal));
    };
    own.addFile(ws.configPath());
    // data/backup is passed as the folder's second argument only when newBackups is set.
    own.addFolder(ws.file(QStringLiteral("data")),
                  newBackups ? QStringList{ws.file(QStringLiteral("data/backup"))} : QStringList());
    own.addFolder(ws.file(QStringLiteral("Image")));
    own.addFolder(ws.file(QStringLiteral("OtherpatImg")));
    own.addFolder(folder(config.imageFolder()));
    const DbSettings settings = DbSettings::fromConfig(config);
    if (settings.kind == DbKind::Sqlite && !settings.database.trimmed().isEmpty()) {
        // A relative DATABASE setting is resolved against the application path, and an absolute
        // one is kept as it stands.
        addDatabase(QDir(ws.appPath()).absoluteFilePath(settings.database.trimmed()));
    }
    // Without an open connection, the set holds only what the settings and the workspace give.
    if (!db || !db->isOpen())
        return own;
    if (!db->sqliteFile().isEmpty())
        addDatabase(db->sqliteFile()); // the file the connection really opened
    try {
        QSqlQuery q = db->query(QStringLiteral("select volume_imagepath from volume"));
        while (q.next())
            own.addFolder(folder(q.value(0).toString()));
    } catch (const DbError&) {
        // the folders of the settings and of the workspace are still guarded
    }
    return own;
}
