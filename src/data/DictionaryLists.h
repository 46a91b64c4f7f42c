#pragma once

#include <QStringList>

class Database;

// The selectable lists of the registration editors and of the custom query, each read
// from its dictionary table in row order.
class DictionaryLists
{
public:
    explicit DictionaryLists(const Database& db) : m_db(db) {}

    QStringList addresses() const;
    QStringList departments() const;
    QStringList userDef1() const;
    QStringList userDef2() const;
    QStringList clinicInfos() const;
    QStringList devices() const;
    QStringList examMethods() const;
    QStringList transcribers() const;   // recording doctors
    QStringList diagnosticians() const; // diagnosing doctors
    QStringList bodyParts() const;
    // Doctors of the department named so; with a role, only those of that role.
    QStringList doctorsOf(const QString& department, const QString& role = {}) const;

private:
    QStringList column(const QString& sql, const QVariantList& params = {}) const;

    const Database& m_db;
};
