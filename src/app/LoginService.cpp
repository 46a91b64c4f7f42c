/*
 * Serves the login window's account work on the shared Database: listing departments and their
 * doctors, checking and changing passwords, creating doctors and noting which workstation a doctor
 * works on. Password reads go through storedPassword, PasswordHash decides whether a typed
 * password matches, and PasswordStorage decides how a new one is written. Each write runs in the
 * same m_db.inTransaction call as its AuditTrail entry. Session rows live in usws_session, one per
 * station, and database errors there are swallowed so that login still works without that table.
 */
#include "app/LoginService.h"

#include "common/PasswordHash.h"
#include "data/AuditTrail.h"
#include "data/Database.h"
#include "data/PasswordStorage.h"

#include <QSqlQuery>

// Department names in ascending Department_key order; an empty table gives an empty list.
QStringList LoginService::departments() const
{
    QStringList names;
    QSqlQuery q = m_db.query(QStringLiteral("select department_name from DD_Department "
                                            "order by Department_key"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Joins on Department_key and filters by the exact name; each Doctor holds the name and the key as
// text, ordered by doctor_key.
std::vector<LoginService::Doctor> LoginService::doctors(const QString& department) const
{
    std::vector<Doctor> list;
    QSqlQuery q = m_db.query(
        QStringLiteral("select DD_Doctor.doctor_name, DD_Doctor.doctor_key from DD_Department, DD_Doctor "
                       "where DD_Doctor.Department_key = DD_Department.Department_key "
                       "and DD_Department.department_name = ? order by DD_Doctor.doctor_key"),
        {department});
    while (q.next())
        list.push_back({q.value(0).toString(), q.value(1).toString()});
    return list;
}

// False when doctorKey does not parse as an integer (e.g. "12a") or no row has that key; stored is
// then left as it was.
bool LoginService::storedPassword(const QString& doctorKey, QString& stored) const
{
    bool ok = false;
    const int key = doctorKey.toInt(&ok);
    if (!ok)
        return false;
    QSqlQuery q = m_db.query(QStringLiteral("select doctor_password from DD_Doctor where doctor_key = ?"),
                             {key});
    if (!q.next())
        return false;
    stored = q.value(0).toString();
    return true;
}

// A key that does not parse becomes 0 through toInt; with no matching row the null scalar turns
// into an empty string.
QString LoginService::doctorName(const QString& doctorKey) const
{
    return m_db.scalar(QStringLiteral("select doctor_name from DD_Doctor where doctor_key = ?"),
                       {doctorKey.toInt()})
        .toString();
}

bool LoginService::verify(const QString& doctorKey, const QString& typed) const
{
    QString stored; // empty when no row comes back
    // The result is ignored: an unknown or unparsable key is checked against the empty stored
    // value, and PasswordHash::verify decides.
    storedPassword(doctorKey, stored);
    bool upgrade = false;
    const bool ok = PasswordHash::verify(stored, typed, &upgrade);
    // The rehash and the audit entry share one transaction; the rehash runs only when the password
    // matched, PasswordHash asked for an upgrade and this connection stores hashes.
    m_db.inTransaction([&] {
        if (ok && upgrade && m_passwords.hashes())
            m_db.execute(QStringLiteral("update DD_Doctor set doctor_password = ? where doctor_key = ?"),
                         {PasswordHash::hash(typed), doctorKey.toInt()});
        const QString name = doctorName(doctorKey);
        // With no name found the detail names the key, e.g. "doctor_key 7", so attempts on unknown
        // keys still say which key; otherwise the detail is empty and the name goes in the last
        // argument.
        AuditTrail(m_db).record(ok ? AuditAction::Login : AuditAction::LoginFailed,
                                name.isEmpty() ? QStringLiteral("doctor_key ") + doctorKey : QString(),
                                0, name);
    });
    return ok;
}

LoginService::ChangeResult LoginService::changePassword(const QString& doctorKey,
                                                        const QString& oldPassword,
                                                        const QString& newPassword,
                                                        QString* refusal) const
{
    QString stored;
    const bool found = storedPassword(doctorKey, stored);
    // The old password is checked before existence: a missing row yields NoSuchDoctor only if
    // PasswordHash::verify accepts the empty stored value.
    if (!PasswordHash::verify(stored, oldPassword))
        return ChangeResult::WrongOldPassword;
    if (!found)
        return ChangeResult::NoSuchDoctor;
    // toStore may refuse the new password and fill in refusal; nothing is written then.
    const std::optional<QString> value = m_passwords.toStore(newPassword, refusal);
    if (!value)
        return ChangeResult::NotStorable;
    m_db.inTransaction([&] {
        m_db.execute(
            QStringLiteral("update DD_Doctor set doctor_password = ? where doctor_key = ?"),
            {*value, doctorKey.toInt()});
        const QString name = doctorName(doctorKey);
        AuditTrail(m_db).record(AuditAction::PasswordChanged, name, 0, name);
    });
    return ChangeResult::Changed;
}

qint64 LoginService::addDoctor(const QString& department, const QString& name, const QString& role,
                               const QString& password, const QString& account,
                               QString* refusal) const
{
    // A refused password returns 0 before anything touches the database.
    const std::optional<QString> stored = m_passwords.toStore(password, refusal);
    if (!stored)
        return 0;
    qint64 doctorKey = 0;
    m_db.inTransaction([&] {
        const QVariant existing = m_db.scalar(
            QStringLiteral("select Department_key from DD_Department where Department_name = ?"),
            {department});
        // Reuses the department of that exact name, or inserts it and takes the new key, so a
        // doctor can be added to a department that does not exist yet.
        const qint64 deptKey = existing.isValid() && !existing.isNull()
                      ? existing.toLongLong()
                      : m_db.insertRow(QStringLiteral("DD_Department"), QStringLiteral("Department_key"),
                                       {{QStringLiteral("Department_name"), department}});
        doctorKey = m_db.insertRow(QStringLiteral("DD_Doctor"), QStringLiteral("doctor_key"),
                                   {{QStringLiteral("Department_key"), deptKey},
                                    {QStringLiteral("doctor_name"), name},
                                    {QStringLiteral("doctor_rights"), role},
                                    {QStringLiteral("doctor_accounts"), account},
                                    {QStringLiteral("doctor_password"), *stored}});
        // The entry's text names the new doctor, the department and the role.
        AuditTrail(m_db).record(AuditAction::AccountChanged,
                                QStringLiteral("增加医生 %1（%2，%3）").arg(name, department, role));
    });
    return doctorKey;
}

QStringList LoginService::beginSession(const QString& doctorKey, const QString& doctorName) const
{
    QStringList elsewhere;
    try {
        m_db.inTransaction([&] {
            // Cleared inside the body so that, should inTransaction run it again, no station is
            // listed twice.
            elsewhere.clear();
            // Other stations holding a row for this doctor, most recent login first.
            QSqlQuery q = m_db.query(QStringLiteral("select station from usws_session where "
                                                    "doctor_key = ? and station <> ? order by "
                                                    "login_at desc"),
                                     {doctorKey.toLongLong(), m_db.station()});
            while (q.next())
                elsewhere << q.value(0).toString();
            // Deleting this station's row before inserting keeps one row per station, whoever was
            // logged in here before.
            m_db.execute(QStringLiteral("delete from usws_session where station = ?"),
                         {m_db.station()});
            // The name is cut to its first 32 characters and login_at takes m_db.serverNow(), not
            // this machine's clock.
            m_db.execute(QStringLiteral("insert into usws_session (station, doctor_key, "
                                        "doctor_name, login_at) values (?, ?, ?, ?)"),
                         {m_db.station(), doctorKey.toLongLong(), doctorName.left(32),
                          m_db.serverNow()});
        });
    } catch (const DbError&) {
        // A database without the sessions (an older schema a restricted account cannot
        // upgrade) logs in as before.
    }
    // After a DbError this holds whatever stations were read before it, possibly none.
    return elsewhere;
}

void LoginService::endSession() const
{
    try {
        m_db.execute(QStringLiteral("delete from usws_session where station = ?"), {m_db.station()});
    } catch (const DbError&) {
        // gone with the connection; the next login on this workstation replaces the row
    }
}

QString LoginService::elsewhereMessage(const QStringList& stations)
{
    // Lists the stations joined by the enumeration comma, in the order beginSession returned them.
    return QStringLiteral("该医生已在工作站 %1 登录。\n两处同时编辑同一病历时，后保存的一方会收到提示。")
        .arg(stations.join(QStringLiteral("、")));
}
