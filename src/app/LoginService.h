#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class Database;

// Accounts of the login window: departments, their doctors and password checks.
class LoginService
{
public:
    struct Doctor
    {
        QString name;
        QString key;
    };
    enum class ChangeResult { Changed, WrongOldPassword, NoSuchDoctor };

    explicit LoginService(const Database& db) : m_db(db) {}

    QStringList departments() const;
    // Doctors of the department named exactly so, in row order.
    std::vector<Doctor> doctors(const QString& department) const;
    // Checks the typed password of a doctor; a plain-text row that matches is replaced
    // by its hash at once.
    bool verify(const QString& doctorKey, const QString& typed) const;
    ChangeResult changePassword(const QString& doctorKey, const QString& oldPassword,
                                const QString& newPassword) const;
    // Creates an account (administration); returns its key.
    qint64 addDoctor(const QString& department, const QString& name, const QString& role,
                     const QString& password, const QString& account = {}) const;

private:
    QString doctorName(const QString& doctorKey) const;
    bool storedPassword(const QString& doctorKey, QString& stored) const;

    const Database& m_db;
};
