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
    // storedName replaces the item's name in the list (not in what the archive gets).
    static Registration::Fields fields(const WorklistItem& item, const QStringList& bodyParts,
                                       const QString& deviceName, const QString& hostName,
                                       const QString& storedName = {});
    // The item's Patient's Age (045Y, 006M, 003W, 010D) as digits and unit; false for none.
    static bool age(const QString& as, QString& digits, QString& unit);
    // Accession numbers (or, without one, Study Instance UIDs) of the items that already
    // have a study.
    QSet<QString> taken(const std::vector<WorklistItem>& items) const;
    static QString identity(const WorklistItem& item);

    struct Taken
    {
        Registration::Registered study; // key 0: nothing registered
        QString error;                  // why not, in Chinese
        bool nameTooLong = false;       // a shorter storedName would register it
    };
    // Registers the item. A text longer than its column registers nothing and says which;
    // for the name, storedName is the doctor's shorter one.
    Taken take(const WorklistItem& item, const QStringList& bodyParts, const QString& deviceName,
               const QString& hostName, const PatientNumbers& numbers,
               const QDateTime& workstationNow, const QString& storedName = {}) const;
    // The bytes the list keeps of a name.
    static int nameBytes();

private:
    const Database& m_db;
};
