#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class Database;
class PasswordStorage;

// Accounts of the login window: departments, their doctors and password checks.
class LoginService
{
public:
    struct Doctor
    {
        QString name;
        QString key;
    };
    enum class ChangeResult
    {
        Changed,
        WrongOldPassword,
        NoSuchDoctor,
        NotStorable
    };

    // passwords: how this connection stores them; it may change when the connection does.
    LoginService(const Database& db, const PasswordStorage& passwords)
        : m_db(db), m_passwords(passwords)
    {
    }

    QStringList departments() const;
    // Doctors of the department named exactly so, in row order.
    std::vector<Doctor> doctors(const QString& department) const;
    // Checks the typed password of a doctor; a plain-text row that matches is replaced
    // by its hash at once where the column holds hashes.
    bool verify(const QString& doctorKey, const QString& typed) const;
    // NotStorable: the new password cannot be kept in the column; refusal says why.
    ChangeResult changePassword(const QString& doctorKey, const QString& oldPassword,
                                const QString& newPassword, QString* refusal = nullptr) const;
    // Creates an account (administration); returns its key, or 0 with the reason in refusal
    // when the password cannot be kept in the column.
    qint64 addDoctor(const QString& department, const QString& name, const QString& role,
                     const QString& password, const QString& account = {},
                     QString* refusal = nullptr) const;

private:
    QString doctorName(const QString& doctorKey) const;

public:
    // Notes that the doctor works on this workstation now. Returns the other workstations
    // where the same doctor is logged in (no lock: two rooms may share an account, but the
    // doctor is told).
    QStringList beginSession(const QString& doctorKey, const QString& doctorName) const;
    // The doctor left this workstation (the window closed).
    void endSession() const;
    // "该医生已在工作站 ROOM1 登录…" for the stations beginSession named.
    static QString elsewhereMessage(const QStringList& stations);

private:
    bool storedPassword(const QString& doctorKey, QString& stored) const;

    const Database& m_db;
    const PasswordStorage& m_passwords;
};
