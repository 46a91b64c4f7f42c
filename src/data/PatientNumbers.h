#pragma once

#include <QDateTime>
#include <QString>

class Database;

// Daily patient numbers: the server date "yyyymmdd" followed by a sequence of at least
// three digits. Every number handed out is claimed in usws_number_claim under a unique
// key, so two workstations asking at the same moment get different numbers, and the
// sequence goes on past 999 (…999, …1000, …1001) instead of repeating.
class PatientNumbers
{
public:
    explicit PatientNumbers(const Database& db) : m_db(db) {}

    QString next() const;
    // The same at a given server time (the caller already read it).
    QString nextAt(const QDateTime& serverNow) const;
    // Gives a claimed number back when its registration failed, so that no number is used
    // up by a study that was never stored; a number a study holds stays claimed.
    void release(const QString& number) const;

    // Highest three-digit sequence of the day among the studies; 0 when there is none.
    int highestInStudies(const QString& day) const;

private:
    const Database& m_db;
};
