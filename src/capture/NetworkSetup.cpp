/*
 * Reads and writes the settings that join a workstation to a department. read() takes them from
 * Configer and its ini file, and writeConfig() puts them back. writeVolume() and volumeFolder()
 * keep this station's row of the volume table, and testImageServer() tries a login through
 * FtpClient. read() never fills the passwords, and writeConfig() writes a password only when the
 * caller sets its flag, so an empty form leaves a stored password as it was.
 */
#include "capture/NetworkSetup.h"

#include "capture/FtpClient.h"
#include "common/Configer.h"
#include "data/Database.h"

#include <QDir>

NetworkSetup::Values NetworkSetup::read(const Configer& config)
{
    Values v;
    v.network = !config.isSingle();
    v.dbServer = config.dbServer();
    v.database = config.dbDatabase();
    v.dbUser = config.dbUser();
    v.imageServer = config.file().readString(QStringLiteral("FtpInfo"), QStringLiteral("Host"), {});
    v.imageUser = config.file().readString(QStringLiteral("FtpInfo"), QStringLiteral("User"), {});
    return v;
}

void NetworkSetup::writeConfig(Configer& config, const Values& v)
{
    config.setIsSingle(!v.network);
    // The type is trimmed and upper-cased before the check, so " odbc" stays ODBC; any other type,
    // including an empty one, becomes PGSQL once the network switch is on.
    if (v.network && config.dbType().trimmed().toUpper() != QLatin1String("ODBC"))
        config.setDbType(QStringLiteral("PGSQL"));
    // A single station keeps its stored database fields unless a server was typed, so a blank
    // single-station form leaves them as they were.
    if (v.network || !v.dbServer.trimmed().isEmpty()) {
        config.setDbServer(v.dbServer.trimmed());
        config.setDbDatabase(v.database.trimmed());
        config.setDbUser(v.dbUser.trimmed());
    }
    if (v.setDbPassword)
        config.setDbPassword(v.dbPassword);
    IniFile& f = config.file();
    f.writeString(QStringLiteral("FtpInfo"), QStringLiteral("Host"), v.imageServer.trimmed());
    f.writeString(QStringLiteral("FtpInfo"), QStringLiteral("User"), v.imageUser.trimmed());
    if (v.setImagePassword)
        f.writeString(QStringLiteral("FtpInfo"), QStringLiteral("Passwd"), v.imagePassword);
}

void NetworkSetup::writeVolume(const Database& db, const QString& station, const QString& folder)
{
    // The folder is stored absolute and cleaned: a relative "img/../pics" becomes "<working
    // directory>/pics".
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    db.inTransaction([&] {
        const int updated = db.execute(QStringLiteral("update volume set volume_imagepath = ? "
                                                      "where volume_hostname = ?"),
                                       {path, station});
        // Zero rows updated means the station has no row yet, so one is inserted and named after
        // the station.
        if (updated == 0)
            db.execute(QStringLiteral("insert into volume (volume_name, volume_imagepath, "
                                      "volume_hostname) values (?, ?, ?)"),
                       {station, path, station});
    });
}

QString NetworkSetup::volumeFolder(const Database& db, const QString& station)
{
    QSqlQuery q = db.query(QStringLiteral("select volume_imagepath from volume where "
                                          "volume_hostname = ? order by volume_key"),
                           {station});
    // When the station has several rows, the one with the lowest volume_key wins.
    return q.next() ? q.value(0).toString() : QString();
}

bool NetworkSetup::testImageServer(const QString& host, const QString& user,
                                   const QString& password, QString* why)
{
    if (host.trimmed().isEmpty()) {
        if (why)
            *why = QStringLiteral("没有填写图像服务器地址");
        return false;
    }
    FtpClient ftp({host.trimmed(), user.trimmed(), password, 5, 10});
    if (ftp.connectCheck())
        return true;
    if (why)
        *why = ftp.lastError();
    return false;
}
