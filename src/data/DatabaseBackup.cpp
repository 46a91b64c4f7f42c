#include "data/DatabaseBackup.h"
#include "common/PrivateFiles.h"
#include "common/ProtectedFiles.h"

#include "data/Database.h"
#include "data/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool syncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// One page-by-page copy inside a single read snapshot of the source.
bool copyDatabase(const QString& from, const QString& to, QString* error)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    auto closeBoth = [&] {
        sqlite3_close(src);
        sqlite3_close(dst);
    };
    // Read-write only so that a database in WAL mode can be read without its writer; the
    // copy never writes to the source.
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &src, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(src));
        closeBoth();
        return fail(error, QStringLiteral("无法打开数据库 %1：%2").arg(from, why));
    }
    sqlite3_busy_timeout(src, 10000);
    if (sqlite3_open_v2(QFile::encodeName(to).constData(), &dst,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(dst));
        const QString disk = Database::storageMessage(QFileInfo(to).absolutePath(),
                                                      sqlite3_errcode(dst) & 0xff, why);
        closeBoth();
        return fail(error, disk.isEmpty() ? QStringLiteral("无法写入 %1：%2").arg(to, why)
                                          : QStringLiteral("备份失败。") + disk);
    }
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(dst));
        closeBoth();
        return fail(error, QStringLiteral("无法备份：") + why);
    }
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 200; ++attempt) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        QThread::msleep(50);
    }
    sqlite3_backup_finish(b);
    // A copy is one plain file, whatever log mode its source used.
    if (rc == SQLITE_DONE)
        sqlite3_exec(dst, "pragma journal_mode=delete", nullptr, nullptr, nullptr);
    const QString why = QString::fromUtf8(sqlite3_errmsg(dst));
    closeBoth();
    if (rc != SQLITE_DONE) {
        QFile::remove(to);
        if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)
            return fail(error, Database::damagedMessage(from, why));
        const QString disk = Database::storageMessage(QFileInfo(to).absolutePath(), rc & 0xff, why);
        return fail(error, disk.isEmpty() ? QStringLiteral("备份失败：") + why
                                          : QStringLiteral("备份失败。") + disk);
    }
    return true;
}

enum class Check
{
    Quick,
    Full
};

// Folds a database's log into its file where the database can still be read; a damaged one
// is left as it is.
void checkpoint(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(db, "pragma wal_checkpoint(truncate)", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

// Whether a copy of ours is a sound database whose schema this program knows; read only.
bool verify(const QString& file, QString* error, Check check = Check::Quick)
{
    sqlite3* db = nullptr;
    const QByteArray uri = QByteArrayLiteral("file:") +
                           QUrl::fromLocalFile(file).path(QUrl::FullyEncoded).toUtf8() +
                           QByteArrayLiteral("?mode=ro");
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return fail(error, QStringLiteral("无法打开 %1：%2").arg(file, why));
    }
    QStringList problems;
    int version = -1;
    sqlite3_stmt* st = nullptr;
    const char* const pragma =
        check == Check::Full ? "pragma integrity_check" : "pragma quick_check";
    if (sqlite3_prepare_v2(db, pragma, -1, &st, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW && problems.size() < 5)
            problems << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            problems = {QString::fromUtf8(sqlite3_errmsg(db))};
    } else {
        problems = {QString::fromUtf8(sqlite3_errmsg(db))};
    }
    sqlite3_finalize(st);
    if (problems == QStringList{QStringLiteral("ok")} &&
        sqlite3_prepare_v2(db, "select max(version) from usws_version", -1, &st, nullptr) ==
            SQLITE_OK) {
        if (sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (problems != QStringList{QStringLiteral("ok")})
        return fail(error, Database::damagedMessage(file, problems.join(QStringLiteral("; "))));
    if (version <= 0)
        return fail(error, QStringLiteral("%1 不是本工作站的数据库").arg(file));
    if (version > Schema::Version)
        return fail(error, QStringLiteral("%1 的结构版本为 %2，比本程序新").arg(file).arg(version));
    return true;
}

// Copy, check, sync, then the name: a file under `out` is always a whole copy.
bool copyChecked(const QString& from, const QString& out, QString* error)
{
    const QString temp = out + QStringLiteral(".part");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-wal"));
    QFile::remove(temp + QStringLiteral("-shm"));
    if (!copyDatabase(from, temp, error))
        return false;
    // A copy holds what the database holds: nobody else reads it either.
    PrivateFiles::restrict(temp);
    if (!verify(temp, error)) {
        // The copy is page for page its source: what is wrong with it is wrong there.
        if (error)
            error->replace(QDir::toNativeSeparators(temp), QDir::toNativeSeparators(from));
        QFile::remove(temp);
        return false;
    }
    if (!syncPath(temp, false)) {
        QFile::remove(temp);
        return fail(error, QStringLiteral("无法写入 ") + out);
    }
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(out).constData()) != 0) {
        QFile::remove(temp);
        return fail(error, QStringLiteral("无法写入 ") + out);
    }
    syncPath(QFileInfo(out).absolutePath(), true);
    return true;
}

} // namespace

bool DatabaseBackup::backup(const QString& dbFile, const QString& out, QString* error)
{
    if (!QFileInfo::exists(dbFile))
        return fail(error, QStringLiteral("数据库文件不存在：") + dbFile);
    // The live database (or its journal) is never the copy: writing it over itself would
    // destroy it.
    const QString live = ProtectedFiles::canonical(dbFile);
    for (const char* journal : {"", "-wal", "-shm", "-journal"})
        if (ProtectedFiles::canonical(out) == live + QLatin1String(journal))
            return fail(error,
                        QStringLiteral("不能把备份写到正在使用的数据库“%1”上。请换一个文件名，"
                                       "或不写 --out 使用默认的 data/backup 文件夹。")
                            .arg(out));
    const QString folder = QFileInfo(out).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("无法创建文件夹 ") + folder);
    // An older copy may be replaced; any other file of that name is not ours to overwrite.
    if (QFileInfo::exists(out)) {
        QString why;
        if (QFileInfo(out).isDir() || !verify(out, &why))
            return fail(error, QStringLiteral("%1 已存在且不是本工作站的数据库备份，没有覆盖它。"
                                              "请换一个文件名。")
                                   .arg(out));
    }
    return copyChecked(dbFile, out, error);
}

QString DatabaseBackup::daily(const QString& dbFile, const QString& backupDir, const QDateTime& now,
                              int keep, QString* error)
{
    const QString day = now.date().toString(QStringLiteral("yyyyMMdd"));
    QDir dir(backupDir);
    // A copy cut short by a kill or a power cut leaves its ".part"; nobody finishes it.
    for (const QFileInfo& part :
         dir.entryInfoList({QStringLiteral("usws-*.db.part*")}, QDir::Files | QDir::Hidden))
        if (part.lastModified().secsTo(now) > 3600)
            QFile::remove(part.absoluteFilePath());
    if (!dir.entryList({QStringLiteral("usws-") + day + QStringLiteral("-*.db")}, QDir::Files)
             .isEmpty())
        return {};
    const QString out =
        dir.filePath(QStringLiteral("usws-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                     QStringLiteral(".db"));
    if (!backup(dbFile, out, error))
        return {};
    QStringList copies = dir.entryList({QStringLiteral("usws-*.db")}, QDir::Files, QDir::Name);
    while (copies.size() > keep)
        QFile::remove(dir.filePath(copies.takeFirst()));
    return out;
}

QString DatabaseBackup::beforeUpgrade(const Database& db, const QString& backupDir, int fromVersion)
{
    // A database without a version row is empty or not ours: nothing to keep.
    if (db.kind() != DbKind::Sqlite || fromVersion <= 0)
        return {};
    const QString out = QDir(backupDir).filePath(
        QStringLiteral("before-upgrade-v%1-%2.db")
            .arg(fromVersion)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    QString why;
    if (!backup(db.sqliteFile(), out, &why))
        throw DbError(
            QStringLiteral("升级数据库结构前的备份没有完成：%1。数据库没有升级。").arg(why));
    return out;
}

bool DatabaseBackup::restore(const QString& backupFile, const QString& dbFile, QString* keptAs,
                             QString* error)
{
    if (!QFileInfo::exists(backupFile))
        return fail(error, QStringLiteral("备份文件不存在：") + backupFile);
    const QString incoming = dbFile + QStringLiteral(".restoring");
    if (!copyChecked(backupFile, incoming, error))
        return false;
    QString aside = dbFile + QStringLiteral(".before-restore-") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal"));
         ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
    const auto encoded = [](const QString& path) { return QFile::encodeName(path); };
    const auto undo = [&](const QString& why) {
        QFile::remove(incoming);
        return fail(error, why);
    };
    bool keptSomething = false;
    // The database in place is kept under a second name first (it stays where it is), with
    // what its log holds folded in while it can still be read.
    if (QFileInfo::exists(dbFile)) {
        checkpoint(dbFile);
        if (::link(encoded(dbFile).constData(), encoded(aside).constData()) != 0)
            return undo(QStringLiteral("无法保留当前数据库 %1：%2")
                            .arg(dbFile, QString::fromLocal8Bit(std::strerror(errno))));
        keptSomething = true;
    }
    // Every log of the name goes aside, whether or not its database is still there: a log
    // left behind would be replayed onto the restored copy.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString from = dbFile + QString::fromLatin1(suffix);
        if (!QFileInfo::exists(from))
            continue;
        if (::rename(encoded(from).constData(),
                     encoded(aside + QString::fromLatin1(suffix)).constData()) != 0)
            return undo(QStringLiteral("无法移开 %1：%2")
                            .arg(from, QString::fromLocal8Bit(std::strerror(errno))));
        keptSomething = true;
    }
    syncPath(QFileInfo(dbFile).absolutePath(), true);
    // One rename puts the copy in place: before it the old database is there, after it the
    // restored one.
    if (::rename(encoded(incoming).constData(), encoded(dbFile).constData()) != 0)
        return undo(QStringLiteral("无法写入 %1：%2")
                        .arg(dbFile, QString::fromLocal8Bit(std::strerror(errno))));
    syncPath(QFileInfo(dbFile).absolutePath(), true);
    if (keptAs && keptSomething)
        *keptAs = aside;
    return verify(dbFile, error, Check::Full);
}
