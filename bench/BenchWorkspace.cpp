/*
 * Sets up a benchmark workspace in a temporary folder: it populates the folder, opens the database
 * and image store, and registers one study to capture into.
 */
#include "BenchWorkspace.h"

#include "data/PatientNumbers.h"
#include "data/WorkspaceInit.h"

namespace {
// The workspace's files and empty database, made before the members that read them.
QString populated(const Workspace& ws)
{
    // Runs inside the member initialisers, so ws must be built before config, which the member
    // order gives.
    ws.populate();
    WorkspaceInit::run(ws, false);
    return ws.configPath();
}
} // namespace

Registration::Registered registerBenchStudy(const Database& db, const QString& name)
{
    Registration::Fields f;
    f.name = name;
    f.sex = QStringLiteral("女");
    f.ageDigits = QStringLiteral("46");
    f.type = QStringLiteral("普通");
    f.source = QStringLiteral("门诊");
    return Registration(db).registerStudy(f, PatientNumbers(db), QDateTime::currentDateTime());
}

BenchWorkspace::BenchWorkspace(const QString& connection)
    : ws(dir.path()), config(populated(ws)), db(connection),
      store(db, config, ws, QStringLiteral("bench"))
{
    QString error;
    // Opens with the settings the workspace initialisation wrote, before the store and the
    // registration use the database.
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error))
        throw DbError(error);
    store.open(&prompter);
    const Registration::Registered r = registerBenchStudy(db, QStringLiteral("王建国"));
    study = {r.key, r.number, QStringLiteral("1")};
}
