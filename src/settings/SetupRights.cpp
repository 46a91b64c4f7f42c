/*
 * Decides whether a doctor may administer and whether they may add or remove the accounts of a
 * department. Both checks look up the acting doctor's department and role through acting(), then
 * count the doctors (or only the 管理员) of a department through count() to decide. An empty string
 * means allowed; any other string is the message to show. With adminOnly false, both checks allow
 * at once without touching the database, and refusalShown turns a DbError into a refusal message
 * instead of letting it escape.
 */
#include "settings/SetupRights.h"

#include "data/Database.h"
#include "data/DbError.h"

#include <QSqlQuery>

namespace {

// known stays false when no DD_Doctor row matches; department and admin then keep 0 and false.
struct Acting
{
    bool known = false;
    qint64 department = 0;
    bool admin = false;
};

// The key arrives as text and is converted with toLongLong, so text that is not a number is looked
// up as key 0.
Acting acting(const Database& db, const QString& doctorKey)
{
    Acting a;
    QSqlQuery q = db.query(QStringLiteral("select Department_key, doctor_rights from DD_Doctor "
                                          "where doctor_key = ?"),
                           {doctorKey.toLongLong()});
    if (!q.next())
        return a; // nobody known is logged in
    a.known = true;
    a.department = q.value(0).toLongLong();
    // The role is trimmed first, so a stored 管理员 followed by spaces still counts as an
    // administrator.
    a.admin = q.value(1).toString().trimmed() == SetupRights::adminRole();
    return a;
}

// adminsOnly false counts every doctor of the department; true counts only rows whose
// doctor_rights equals adminRole().
int count(const Database& db, qint64 department, bool adminsOnly)
{
    if (!adminsOnly)
        return db
            .scalar(QStringLiteral("select count(*) from DD_Doctor where Department_key = ?"),
                    {department})
            .toInt();
    return db
        .scalar(QStringLiteral("select count(*) from DD_Doctor where Department_key = ? and "
                               "doctor_rights = ?"),
                {department, SetupRights::adminRole()})
        .toInt();
}

} // namespace

QString SetupRights::departmentName(const Database& db, qint64 departmentKey)
{
    return db
        .scalar(QStringLiteral("select Department_name from DD_Department where "
                               "Department_key = ?"),
                {departmentKey})
        .toString();
}

QString SetupRights::refusal(const Database& db, const QString& doctorKey, bool adminOnly)
{
    if (!adminOnly)
        return {};
    const Acting a = acting(db, doctorKey);
    if (!a.known)
        return refusedMessage();
    if (a.admin)
        return {};
    // A doctor who is not an administrator keeps the lists only while their department has no 管理员:
    // with 0 administrators the result is empty, with 1 or more it is refused.
    return count(db, a.department, true) > 0 ? refusedMessage() : QString();
}

QString SetupRights::refusalShown(const Database& db, const QString& doctorKey, bool adminOnly)
{
    try {
        return refusal(db, doctorKey, adminOnly);
    } catch (const DbError& e) {
        // The database error becomes the refusal itself, so a window that cannot check the rights
        // stays closed and says why.
        return QStringLiteral("无法查看当前医生的权限：") + e.message();
    }
}

QString SetupRights::accountRefusal(const Database& db, const QString& doctorKey,
                                    qint64 departmentKey, bool adminOnly)
{
    if (!adminOnly)
        return {};
    const Acting a = acting(db, doctorKey);
    if (!a.known)
        return refusedMessage();
    // In the doctor's own department, an administrator always may; anyone else only while the
    // department still has no 管理员.
    if (a.department == departmentKey) {
        if (a.admin || count(db, departmentKey, true) == 0)
            return {};
        return refusedMessage();
    }
    // A department nobody works in yet gets its first accounts from a 管理员.
    if (count(db, departmentKey, false) == 0)
        return a.admin ? QString()
                       : QStringLiteral("“%1”还没有医生：它的第一位医生只能由管理员增加。")
                             .arg(departmentName(db, departmentKey));
    // A different department that already has doctors is always refused here, whatever the acting
    // doctor's role.
    return QStringLiteral("只有“%1”的医生（有管理员时只有管理员）可以增加或删除该科室的医生。")
        .arg(departmentName(db, departmentKey));
}
