#pragma once

#include "data/SqlDialect.h"

#include <QString>

class Configer;

// Where the database is: the DBPARAM section of Configer.ini.
struct DbSettings
{
    DbKind kind = DbKind::Sqlite;
    QString server;   // PostgreSQL: host[:port]; SQL Server: the server of the ODBC driver
    QString database; // SQLite: file, relative to the workspace; others: database name
    QString user;
    QString password;

    static DbSettings fromConfig(const Configer& config);
};
