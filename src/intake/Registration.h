#pragma once

#include "data/DataSet.h"
#include "data/DbError.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

class Database;
class PatientNumbers;

// Registration of studies: the new row with its number, the save of the report header,
// the dialog's update and the delete with its image rows.
class Registration
{
public:
    // What a new study or the new-study dialog's save stores, taken from the editors.
    struct Fields
    {
        QString number;      // patient_guid
        QString studyNumber; // study_guid
        QString name;
        QString sex;
        QString ageDigits;
        QString ageUnit;
        QString identity;
        QString insurance;
        QString telephone;
        QString address;
        QString type;
        QString userDef1;
        QString userDef2;
        QString clinicInfo;
        QString department;
        QString applicant;
        QString bodyPart;
        QString deviceName;
        QString hostName;
        QString examName;   // study_examname
        QString examMethod; // study_exammethod
        QString imageQuality;
        QString charge;       // as typed
        QString outpatientNo; // study_number1
        QString inpatientNo;  // study_number2
        QString bedNo;        // study_number3
        QString source;
        // From the RIS worklist: its numbers, the study's instance UID and the real birth
        // date (otherwise derived from the age).
        QString accessionNumber;
        QString dicomPatientId;
        QString studyInstance;
        QDate birthDate;
        // The worklist had no valid birth date: none is derived from the age, and an empty
        // age stays empty.
        bool birthUnknown = false;
        // The worklist's person name with its groups and components, for the archive, and
        // its alphabetic group as the English name.
        QString dicomPatientName;
        QString enName;

        bool operator==(const Fields&) const = default;
    };

    // The report header that the main window's save writes.
    struct Report
    {
        QString ageDigits;
        QString ageUnit;
        QString finding;
        QString diagnosis;
        QString transcriber;
        QString diagnostician;
        bool positive = false;
    };

    explicit Registration(const Database& db) : m_db(db) {}

    struct Registered
    {
        qint64 key = 0;
        QString number;
    };
    // A new study as the new-study dialog leaves it once saved: the next patient number
    // (also the study number) and the row with the given fields.
    Registered registerStudy(Fields f, const PatientNumbers& numbers,
                             const QDateTime& workstationNow) const;
    // A body part text as the dialog's check list writes it: each part followed by a space.
    static QString bodyPartText(const QStringList& parts);

    // Inserts the row of a new study and returns its key. Study and report times are the
    // workstation's; the birthday follows the server's date.
    qint64 insertStudy(const Fields& f, const QDateTime& workstationNow,
                       const QDate& serverDate) const;
    // The stored report as a save finds it.
    struct Stored
    {
        bool exists = false;
        qint64 revision = 0;
        QString savedBy;      // the doctor of the last save
        QString savedStation; // and the workstation
        QDateTime savedAt;
        QString finding;
        QString diagnosis;
        QString age; // "35岁": the save writes it with the texts
        bool positive = false;
    };
    enum class Outcome
    {
        Saved,
        Changed,
        Gone
    };
    struct SaveResult
    {
        Outcome outcome = Outcome::Saved;
        Stored stored; // Saved: the new revision; otherwise what another workstation left
    };
    Stored stored(qint64 studyKey) const;
    // The main window's save of the report header. It writes only while the stored report
    // is still the revision this workstation loaded (no locks: a save that finds another
    // workstation's save in between, or no study at all, writes nothing and says so).
    // withinSave runs in the same transaction before the texts are written. replacing: the
    // other workstation's version a 覆盖 writes over, named in the audit trail.
    SaveResult saveReport(qint64 studyKey, const Report& r, const QDate& serverDate,
                          qint64 loadedRevision, const std::function<void()>& withinSave = {},
                          const Stored* replacing = nullptr) const;
    // "张明（工作站 ROOM1）": who saved a stored report, and where.
    static QString savedByWhom(const Stored& s);
    // The new-study dialog's save: every field but the numbers and the examination time.
    // False when the study no longer exists.
    bool updateStudy(qint64 studyKey, const Fields& f, const QDate& birthdayBase) const;
    // The columns that say who the patient is: a change of any is audited with before and
    // after, however it was made (修改, the fields of the main window, a save).
    static const QStringList& identityColumns();
    // One audit row per identity column among changes (field, before, after), written with
    // the change in its transaction.
    void auditIdentity(qint64 studyKey, const QList<DataSet::Change>& changes) const;
    // The words for a study another workstation deleted.
    static QString goneMessage() { return StudyGone::text(); }
    // Removes the study's image rows and the study row, together. Returns the pictures the
    // rows named (image_path, image_name), whose files the caller removes after the commit.
    // why, when given, tells the audit trail what led to the delete.
    QList<std::pair<QString, QString>> deleteStudy(qint64 studyKey,
                                                   const QString& why = QString()) const;

    // What a study holds that removing it would take along.
    struct Held
    {
        int pictures = 0;
        bool text = false; // findings or impression
    };
    Held held(qint64 studyKey) const;
    // A study registered and left without anything in it (no pictures, no report text) is
    // removed, audited with why; true when it was.
    bool deleteIfEmpty(qint64 studyKey, const QString& why) const;

    // The charge as an integer; empty or not a number gives 0 (ok tells which).
    static int charge(const QString& text, bool* ok = nullptr);
    // A clear message for the first text that cannot be stored: longer than its Study column
    // holds (counted in GBK bytes, as the department database stores it) or holding a
    // control character (a line break, an escape); its text goes to *text. Empty when every
    // text can be stored.
    static QString tooLong(const std::vector<std::pair<QString, QString>>& columnTexts,
                           QString* text = nullptr);
    static QString tooLong(const Fields& f, QString* text = nullptr);

private:
    // The age and birthday of an update, and their values from the age typed.
    static QString ageAssignments();
    static QVariantList ageValues(const QString& digits, const QString& unit, const QDate& base);
    // The text columns of Study and their values from the fields.
    static std::vector<std::pair<QString, QString>> textColumns(const Fields& f);

    const Database& m_db;
};
