#pragma once

#include <QString>

class Database;

// Who may open 系统设置 (accounts, dictionaries, audit): once a department has a 管理员,
// only its 管理员 do; a department without one is kept by every doctor, as before any was
// named. A setting turns the rule off for departments where every doctor keeps the lists.
class SetupRights
{
public:
    static QString adminRole() { return QStringLiteral("管理员"); }
    static QString refusedMessage() { return QStringLiteral("只有管理员可以进行系统设置。"); }

    // Empty when the doctor (doctor_key as text) may open it; otherwise the message to show.
    // Throws DbError.
    static QString refusal(const Database& db, const QString& doctorKey, bool adminOnly);
};
