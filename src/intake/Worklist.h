#pragma once

#include "dicom/WorklistClient.h"
#include "intake/Registration.h"

#include <QSet>
#include <QString>
#include <QStringList>

class Database;
class PatientNumbers;

// Registering a study from an item of the RIS worklist, through the same path as the
// new-study dialog: number from the server's day, the dialog's defaults, the age at the
// scheduled date, and the RIS's numbers kept on the study.
class Worklist
{
public:
    explicit Worklist(const Database& db) : m_db(db) {}

    // What the item fills in; bodyParts is the body-part dictionary, whose names found in
    // the procedure make the body part. deviceName and hostName as the dialog starts with.
    static Registration::Fields fields(const WorklistItem& item, const QStringList& bodyParts,
                                       const QString& deviceName, const QString& hostName);
    // Accession numbers (or, without one, Study Instance UIDs) of the items that already
    // have a study.
    QSet<QString> taken(const std::vector<WorklistItem>& items) const;
    static QString identity(const WorklistItem& item);

    struct Taken
    {
        Registration::Registered study; // key 0: nothing registered
        QString error;                  // why not, in Chinese
    };
    // Registers the item. A text longer than its column registers nothing and says which.
    Taken take(const WorklistItem& item, const QStringList& bodyParts, const QString& deviceName,
               const QString& hostName, const PatientNumbers& numbers,
               const QDateTime& workstationNow) const;

private:
    const Database& m_db;
};
