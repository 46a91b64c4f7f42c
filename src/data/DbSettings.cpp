/*
 * Reads the database settings from Configer: the back end named by its type, then server,
 * database, user and password as given.
 */
#include "data/DbSettings.h"

#include "common/Configer.h"

DbSettings DbSettings::fromConfig(const Configer& config)
{
    DbSettings s;
    s.kind = SqlDialect::fromName(config.dbType());
    s.server = config.dbServer();
    s.database = config.dbDatabase();
    s.user = config.dbUser();
    s.password = config.dbPassword();
    return s;
}
