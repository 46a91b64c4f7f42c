#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class Database;

enum class AuditAction
{
    Login,
    LoginFailed,
    Print,
    DeleteStudy,
    DeleteImage,
    AccountChanged,
    PasswordChanged,
    SettingsChanged,
    RegisterStudy,
    CaptureImage,
    SaveReport,
    UploadSetAside,
    ChangePatient
};

// Who logged in or failed to, registered a study, captured a picture, saved a report,
// printed, deleted a study or a picture, changed an account, a password or the settings: one
// row each, with the server's time, the workstation and the
// user, written inside the transaction of the change it records so that neither exists
// without the other. Rows are only ever added. Details never carry a password.
class AuditTrail
{
public:
    struct Entry
    {
        QDateTime time;
        QString station;
        QString user;
        QString action;
        QString detail;
        qint64 studyKey = 0;
    };

    explicit AuditTrail(const Database& db) : m_db(db) {}

    // user: who acted when it is not the connection's user (a login names the account tried).
    void record(AuditAction action, const QString& detail, qint64 studyKey = 0,
                const QString& user = {}) const;
    // A settings file rewritten: one row naming the keys whose values changed (never the
    // values: the file holds passwords); nothing when none did.
    void recordSettings(const QString& what, const QByteArray& before,
                        const QByteArray& after) const;
    // The rows of the days from .. to (both whole), oldest first.
    QList<Entry> list(const QDate& from, const QDate& to) const;

    static QString actionName(AuditAction action);

private:
    const Database& m_db;
};
