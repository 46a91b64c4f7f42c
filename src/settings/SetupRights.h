#pragma once

#include <QString>

class Database;

// Who may administer (系统设置's accounts and lists, 选项设置's database, network and DICOM
// pages): once a department has a 管理员, only its 管理员 do; a department without one is
// kept by its own doctors, until one of them names its first 管理员. Accounts are changed
// only in the doctor's own department (or in a department that has no doctor yet, by a
// 管理员). A setting turns the rule off for departments where every doctor keeps the lists.
class SetupRights
{
public:
    static QString adminRole() { return QStringLiteral("管理员"); }
    static QString refusedMessage() { return QStringLiteral("只有管理员可以进行系统设置。"); }

    // Empty when the doctor (doctor_key as text) may open it; otherwise the message to show.
    // Throws DbError.
    static QString refusal(const Database& db, const QString& doctorKey, bool adminOnly);
    // The same for a window: a database that cannot answer refuses too, saying so.
    static QString refusalShown(const Database& db, const QString& doctorKey, bool adminOnly);
    // Empty when the doctor may add or remove an account of the department; otherwise why
    // not. Throws DbError.
    static QString accountRefusal(const Database& db, const QString& doctorKey,
                                  qint64 departmentKey, bool adminOnly);
    // "超声科": the department's name.
    static QString departmentName(const Database& db, qint64 departmentKey);
};
