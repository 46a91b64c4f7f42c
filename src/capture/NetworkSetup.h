#pragma once

#include <QString>

class Configer;
class Database;

// What joins a workstation to a department: the database connection, the image server and
// this workstation's picture folder (its row of the volume table), and the switch between
// the single-station and the network configuration. The options window's page 网络 and
// usws-cli join both go through here.
class NetworkSetup
{
public:
    struct Values
    {
        bool network = false; // Setup/IsSingle = 0
        QString dbServer;     // host:port
        QString database;
        QString dbUser;
        QString dbPassword;   // written only when setDbPassword
        bool setDbPassword = false;
        QString imageServer; // host or host:port
        QString imageUser;
        QString imagePassword; // written only when setImagePassword
        bool setImagePassword = false;
        QString imageFolder; // this workstation's pictures
    };

    // The values of the file (passwords are never read back into a form).
    static Values read(const Configer& config);
    // Writes the settings into Configer.ini; a network configuration also sets the database
    // type to PostgreSQL unless it names ODBC already.
    static void writeConfig(Configer& config, const Values& v);
    // This workstation's picture folder in the volume table (its row is made when missing).
    // Throws DbError.
    static void writeVolume(const Database& db, const QString& station, const QString& folder);
    // The folder of this workstation's volume row; empty when it has none. Throws DbError.
    static QString volumeFolder(const Database& db, const QString& station);
    // Logs in to the image server; why names the reason of a failure.
    static bool testImageServer(const QString& host, const QString& user, const QString& password,
                                QString* why);
};
