/*
 * Turns a DICOM worklist item into Registration fields and registers it as a study. fields() maps
 * the item, deriving the age and the body part. take() checks the name width, then every other
 * width through Registration::tooLong, and only then calls registerStudy. taken() and identity()
 * share one key per item: the accession number, or else the Study Instance UID.
 */
#include "intake/Worklist.h"

#include "common/GbkText.h"
#include "common/PatientAge.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "dicom/DicomObjects.h"
#include "intake/NewStudyRow.h"

#include <QRegularExpression>

bool Worklist::age(const QString& as, QString& digits, QString& unit)
{
    // Up to three digits, optional spaces and one unit letter, after trimming and upper-casing:
    // "045Y" and "45 y" match, "1000Y" and "45" do not.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})\\s*([YMWD])$"));
    const QRegularExpressionMatch m = form.match(as.trimmed().toUpper());
    if (!m.hasMatch())
        return false;
    const QString units = QStringLiteral("YMWD");
    // "045" becomes "45". The unit is the entry of PatientAge::units() at the letter's position in
    // YMWD, so Y takes index 0 and D index 3.
    return PatientAge::parse(QString::number(m.captured(1).toInt()) +
                                 PatientAge::units().at(units.indexOf(m.captured(2))),
                             digits, unit);
}

int Worklist::nameBytes()
{
    return Schema::columnWidth(QStringLiteral("Study"), QStringLiteral("patient_name"));
}

Registration::Fields Worklist::fields(const WorklistItem& item, const QStringList& bodyParts,
                                      const QString& deviceName, const QString& hostName,
                                      const QString& storedName)
{
    Registration::Fields f = NewStudyRow::fields();
    f.name = storedName.trimmed().isEmpty() ? item.patientName : storedName.trimmed();
    f.dicomPatientName = item.patientNameRaw;
    const QString enName = WorklistItem::alphabeticName(item.patientNameRaw);
    const int enBytes =
        Schema::columnWidth(QStringLiteral("Study"), QStringLiteral("patient_Enname"));
    // The alphabetic name is cut to the column's width in GBK bytes before trimming.
    f.enName = GbkText::mid(enName, 0, enBytes).trimmed();
    f.sex = item.sex;
    // Age is reckoned at the scheduled date, or today when the item has none.
    const QDate at = item.scheduled.isValid() ? item.scheduled.date() : QDate::currentDate();
    if (item.birthDate.isValid()) {
        const auto [digits, unit] = PatientAge::at(item.birthDate, at);
        f.ageDigits = digits;
        f.ageUnit = unit;
    } else {
        // Unknown stays unknown: neither a birthday nor an age of 0 is made up.
        f.birthUnknown = true;
        if (!age(item.age, f.ageDigits, f.ageUnit)) {
            // An unreadable age leaves the digits empty and takes the first unit of
            // PatientAge::units().
            f.ageDigits.clear();
            f.ageUnit = PatientAge::units().front();
        }
    }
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
    // Without the worklist's UID the study gets its own now, so that every object of it
    // goes under one study.
    f.studyInstance =
        item.studyInstanceUid.isEmpty() ? DicomObjects::newUid() : item.studyInstanceUid;
    return f;
}

QString Worklist::identity(const WorklistItem& item)
{
    // Empty when the item has neither number.
    return item.accessionNumber.isEmpty() ? item.studyInstanceUid : item.accessionNumber;
}

QSet<QString> Worklist::taken(const std::vector<WorklistItem>& items) const
{
    QSet<QString> found;
    for (const WorklistItem& i : items) {
        const QString id = identity(i);
        // Items without an identity are skipped, and each identity is queried only once.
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
                               const PatientNumbers& numbers, const QDateTime& now,
                               const QString& storedName) const
{
    Taken t;
    const Registration::Fields f = fields(item, bodyParts, deviceName, hostName, storedName);
    // The name is checked on its own so that nameTooLong can tell the caller a shorter storedName
    // would register the item.
    if (GbkText::length(f.name) > nameBytes()) {
        t.nameTooLong = true;
        t.error = QStringLiteral("预约项 %1 的姓名“%2”超过 %3 个字节（一个汉字占 2 个字节）："
                                 "请输入登记用的较短姓名，发送到影像归档的仍是预约中的全名。")
                      .arg(identity(item), f.name)
                      .arg(nameBytes());
        return t;
    }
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
