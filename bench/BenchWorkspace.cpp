#include "BenchWorkspace.h"

#include "data/PatientNumbers.h"
#include "data/WorkspaceInit.h"
#include "intake/Registration.h"

namespace {
// The workspace's files and empty database, made before the members that read them.
QString populated(const Workspace& ws)
{
    ws.populate();
    WorkspaceInit::run(ws, false);
    return ws.configPath();
}
} // namespace

BenchWorkspace::BenchWorkspace(const QString& connection)
    : ws(dir.path()), config(populated(ws)), db(connection),
      store(db, config, ws, QStringLiteral("bench"))
{
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error))
        throw DbError(error);
    store.open(&prompter);
    Registration::Fields f;
    f.name = QStringLiteral("王建国");
    f.sex = QStringLiteral("男");
    f.ageDigits = QStringLiteral("46");
    f.type = QStringLiteral("普通");
    f.source = QStringLiteral("门诊");
    const Registration::Registered r =
        Registration(db).registerStudy(f, PatientNumbers(db), QDateTime::currentDateTime());
    study = {r.key, r.number, QStringLiteral("1")};
}
