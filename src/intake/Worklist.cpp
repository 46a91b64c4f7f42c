#include "intake/Worklist.h"

#include "common/PatientAge.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "intake/NewStudyRow.h"

Registration::Fields Worklist::fields(const WorklistItem& item, const QStringList& bodyParts,
                                      const QString& deviceName, const QString& hostName)
{
    Registration::Fields f = NewStudyRow::fields();
    f.name = item.patientName;
    f.sex = item.sex;
    const QDate at = item.scheduled.isValid() ? item.scheduled.date() : QDate::currentDate();
    const auto [digits, unit] = PatientAge::at(item.birthDate, at);
    f.ageDigits = digits;
    f.ageUnit = unit;
    f.birthDate = item.birthDate;
    f.department = item.requestingService;
    f.applicant = item.requestingPhysician;
    f.examName = item.procedure;
    QStringList parts;
    for (const QString& p : bodyParts)
        if (!p.isEmpty() && item.procedure.contains(p))
            parts << p;
    f.bodyPart = Registration::bodyPartText(parts).trimmed();
    f.deviceName = deviceName;
    f.hostName = hostName;
    f.accessionNumber = item.accessionNumber;
    f.dicomPatientId = item.patientId;
    f.studyInstance = item.studyInstanceUid;
    return f;
}

QString Worklist::identity(const WorklistItem& item)
{
    return item.accessionNumber.isEmpty() ? item.studyInstanceUid : item.accessionNumber;
}

QSet<QString> Worklist::taken(const std::vector<WorklistItem>& items) const
{
    QSet<QString> found;
    for (const WorklistItem& i : items) {
        const QString id = identity(i);
        if (id.isEmpty() || found.contains(id))
            continue;
        const bool byAccession = !i.accessionNumber.isEmpty();
        const QVariant n = m_db.scalar(
            byAccession ? QStringLiteral("select count(*) from study where accession_number = ?")
                        : QStringLiteral("select count(*) from study where study_instance = ?"),
            {id});
        if (n.toInt() > 0)
            found.insert(id);
    }
    return found;
}

Worklist::Taken Worklist::take(const WorklistItem& item, const QStringList& bodyParts,
                               const QString& deviceName, const QString& hostName,
                               const PatientNumbers& numbers, const QDateTime& now) const
{
    Taken t;
    const Registration::Fields f = fields(item, bodyParts, deviceName, hostName);
    QString longText;
    const QString tooLong = Registration::tooLong(f, &longText);
    if (!tooLong.isEmpty()) {
        t.error = QStringLiteral("预约项 %1 不能登记：%2（内容：%3）")
                      .arg(identity(item), tooLong, longText);
        return t;
    }
    t.study = Registration(m_db).registerStudy(f, numbers, now);
    return t;
}
