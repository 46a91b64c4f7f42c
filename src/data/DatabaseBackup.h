#pragma once

#include <QDateTime>
#include <QString>

class Database;

// Copies of the embedded SQLite database: the online backup, consistent while workstations
// write (SQLite's backup API, one read snapshot), the daily copy into data/backup/, and the
// restore of a copy. Every file is written under a temporary name, checked, synced and only
// then renamed, so a copy that exists is a whole one.
class DatabaseBackup
{
public:
    // Copies dbFile to out. The copy is checked (quick_check) before it gets its name.
    static bool backup(const QString& dbFile, const QString& out, QString* error = nullptr);

    // The first start of a day: when backupDir has no copy of that day, makes
    // "usws-yyyyMMdd-HHmmss.db" there and keeps the newest `keep` copies. Returns the copy
    // made; empty when the day already had one, or on failure (error set).
    static QString daily(const QString& dbFile, const QString& backupDir, const QDateTime& now,
                         int keep = 14, QString* error = nullptr);

    // Before a schema migration of a SQLite database: "before-upgrade-v<from>-yyyyMMdd-
    // HHmmss-zzz.db" in backupDir, outside the daily rotation so it is never pruned. Returns the
    // copy; empty for other back ends. Throws DbError when the copy fails, so that nothing
    // migrates a database without one.
    static QString beforeUpgrade(const Database& db, const QString& backupDir, int fromVersion);

    // Replaces dbFile by a copy of backupFile, after checking that the copy is a sound
    // database of a schema this program knows. The database it replaces is kept beside it
    // as "<name>.before-restore-yyyyMMdd-HHmmss" (with its log), never deleted. Nobody may
    // have dbFile open (see WorkspaceLock).
    static bool restore(const QString& backupFile, const QString& dbFile, QString* keptAs,
                        QString* error = nullptr);
};
