#include "settings/SetupRights.h"

#include "data/Database.h"

#include <QSqlQuery>

QString SetupRights::refusal(const Database& db, const QString& doctorKey, bool adminOnly)
{
    if (!adminOnly)
        return {};
    QSqlQuery q = db.query(QStringLiteral("select Department_key, doctor_rights from DD_Doctor "
                                          "where doctor_key = ?"),
                           {doctorKey.toLongLong()});
    if (!q.next())
        return refusedMessage(); // nobody known is logged in
    if (q.value(1).toString().trimmed() == adminRole())
        return {};
    const int admins = db.scalar(QStringLiteral("select count(*) from DD_Doctor where "
                                                "Department_key = ? and doctor_rights = ?"),
                                 {q.value(0), adminRole()})
                           .toInt();
    return admins > 0 ? refusedMessage() : QString();
}
