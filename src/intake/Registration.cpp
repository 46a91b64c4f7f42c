/*
 * Writes study rows through Database. registerStudy draws the next number and inserts through
 * insertStudy; saveReport claims a revision before writing the report header; updateStudy rewrites
 * the dialog's fields and audits identity changes; deleteStudy and deleteIfEmpty remove a study
 * with its image and queue rows. textColumns is the one mapping from Fields to Study text columns,
 * shared by insertion, update and the check in tooLong. Each write runs in m_db.inTransaction
 * together with its audit row, and birthdays are derived from ages through PatientAge against a
 * given date.
 */
#include "intake/Registration.h"

#include "common/GbkText.h"
#include "common/PatientAge.h"
#include "data/AuditTrail.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "data/StudyColumns.h"
#include "intake/NewStudyRow.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>

// Empty text is valid and gives 0. Otherwise the value is rounded to the nearest integer: "12.5"
// gives 13, "-3.4" gives -3. Non-numbers, infinities, NaN and magnitudes of 1e9 or more give 0
// with ok false; the bound keeps the lround result inside int.
int Registration::charge(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    bool good = t.isEmpty();
    int value = 0;
    if (!t.isEmpty()) {
        const double d = t.toDouble(&good);
        if (good && std::isfinite(d) && std::abs(d) < 1e9)
            value = static_cast<int>(std::lround(d));
        else
            good = false;
    }
    if (ok)
        *ok = good;
    return value;
}

QString Registration::tooLong(const std::vector<std::pair<QString, QString>>& columnTexts,
                              QString* tooLongText)
{
    for (const auto& [column, text] : columnTexts) {
        // The worklist's numbers have no column in the patient list.
        const auto title = [&column] {
            return column == QLatin1String("accession_number")   ? QStringLiteral("检查号")
                   : column == QLatin1String("dicom_patient_id") ? QStringLiteral("患者ID")
                                                                 : StudyColumns::titleOf(column);
        };
        // A line break or an escape in a name breaks every list, report and DICOM object
        // that shows it.
        if (std::any_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; })) {
            if (tooLongText)
                *tooLongText = text;
            return QStringLiteral("“%1”中有换行、制表符或其他控制字符，无法保存。请删除后再保存。")
                .arg(title());
        }
        // A size of 0 or less means Schema gives no width, and only the control check applies.
        // With a width of 10, three Chinese characters (6 bytes) pass and six (12 bytes) fail.
        const int size = Schema::columnWidth(QStringLiteral("Study"), column);
        if (size <= 0 || GbkText::length(text) <= size)
            continue;
        if (tooLongText)
            *tooLongText = text;
        return QStringLiteral("“%1”的内容太长：最多 %2 个字节（一个汉字占 2 "
                              "个字节），请缩短后再保存。")
            .arg(title())
            .arg(size);
    }
    // Empty means every text passed; otherwise the first failing column in list order was
    // reported.
    return {};
}

// The order sets which column tooLong reports first. patient_studyage stays empty when the birth
// is unknown and no age was typed, so no age is invented.
std::vector<std::pair<QString, QString>> Registration::textColumns(const Fields& f)
{
    return {{QStringLiteral("patient_guid"), f.number},
            {QStringLiteral("study_guid"), f.studyNumber},
            {QStringLiteral("patient_name"), f.name},
            {QStringLiteral("patient_sex"), f.sex},
            {QStringLiteral("patient_studyage"), f.birthUnknown && f.ageDigits.trimmed().isEmpty()
                                                     ? QString()
                                                     : PatientAge::text(f.ageDigits, f.ageUnit)},
            {QStringLiteral("patient_identity"), f.identity},
            {QStringLiteral("patient_insurance"), f.insurance},
            {QStringLiteral("patient_telephone"), f.telephone},
            {QStringLiteral("patient_address"), f.address},
            {QStringLiteral("patient_type"), f.type},
            {QStringLiteral("study_userdef1"), f.userDef1},
            {QStringLiteral("study_userdef2"), f.userDef2},
            {QStringLiteral("study_clinicinfo"), f.clinicInfo},
            {QStringLiteral("study_department"), f.department},
            {QStringLiteral("study_applicant"), f.applicant},
            {QStringLiteral("study_bodypart"), f.bodyPart},
            {QStringLiteral("study_modalityname"), f.deviceName},
            {QStringLiteral("study_modalityip"), f.hostName},
            {QStringLiteral("accession_number"), f.accessionNumber},
            {QStringLiteral("dicom_patient_id"), f.dicomPatientId},
            {QStringLiteral("study_instance"), f.studyInstance},
            {QStringLiteral("dicom_patient_name"), f.dicomPatientName},
            {QStringLiteral("patient_Enname"), f.enName},
            {QStringLiteral("study_examname"), f.examName},
            {QStringLiteral("study_exammethod"), f.examMethod},
            {QStringLiteral("study_imagequality"), f.imageQuality},
            {QStringLiteral("study_number1"), f.outpatientNo},
            {QStringLiteral("study_number2"), f.inpatientNo},
            {QStringLiteral("study_number3"), f.bedNo},
            {QStringLiteral("study_source"), f.source}};
}

QString Registration::tooLong(const Fields& f, QString* text)
{
    return tooLong(textColumns(f), text);
}

qint64 Registration::insertStudy(const Fields& f, const QDateTime& now,
                                 const QDate& serverDate) const
{
    ColumnValues values;
    // The text columns come first, then the shared defaults, then the computed columns below;
    // insertRow receives all of them in one list.
    for (const auto& [column, text] : textColumns(f))
        values.push_back({column, text});
    const ColumnValues common = NewStudyRow::defaults(m_db, now);
    values.insert(values.end(), common.begin(), common.end());
    // The image quality text also goes into study_imagequantity.
    const QVariant birthday =
        f.birthDate.isValid() ? QVariant(f.birthDate.startOfDay())
        : f.birthUnknown
            ? QVariant(QMetaType::fromType<QDateTime>())
            : QVariant(PatientAge::birthday(serverDate, f.ageDigits, f.ageUnit).startOfDay());
    values.insert(values.end(), {{QStringLiteral("study_imagequantity"), f.imageQuality},
                                 {QStringLiteral("study_charge"), charge(f.charge)},
                                 {QStringLiteral("patient_birthday"), birthday}});
    qint64 key = 0;
    // The insert and its audit row share one transaction, so both commit or neither does.
    m_db.inTransaction([&] {
        key = m_db.insertRow(QStringLiteral("study"), QStringLiteral("study_key"), values);
        AuditTrail(m_db).record(AuditAction::RegisterStudy,
                                QString(f.name + QLatin1Char(' ') + f.number).trimmed(), key);
    });
    return key;
}

Registration::Registered Registration::registerStudy(Fields f, const PatientNumbers& numbers,
                                                     const QDateTime& now) const
{
    // The number is drawn at the server's time and the birthday uses the server's date, while the
    // study and report times stay the workstation's now.
    const QDateTime server = m_db.serverNow();
    Registered r;
    r.number = numbers.nextAt(server);
    // The patient number also serves as the study number.
    f.number = r.number;
    f.studyNumber = r.number;
    try {
        r.key = insertStudy(f, now, server.date());
    } catch (const DbError&) {
        try {
            numbers.release(r.number);
        } catch (const DbError&) {
            // The database refuses every write: the number stays used, nothing else is lost.
        }
        throw;
    }
    return r;
}

// {"A","B"} gives "A B " with the trailing space; an empty list gives an empty text.
QString Registration::bodyPartText(const QStringList& parts)
{
    QString text;
    for (const QString& p : parts)
        text += p + QLatin1Char(' ');
    return text;
}

Registration::Stored Registration::stored(qint64 key) const
{
    Stored st;
    QSqlQuery q = m_db.query(
        QStringLiteral("select usws_revision, usws_saved_by, usws_saved_station, usws_saved_at, "
                       "report_finding, report_diagnosis, patient_studyage, report_positive "
                       "from study where study_key = ?"),
        {key});
    // A missing row returns exists false with every other member at its default.
    if (!q.next())
        return st;
    st.exists = true;
    st.revision = q.value(0).toLongLong();
    st.savedBy = q.value(1).toString();
    st.savedStation = q.value(2).toString();
    st.savedAt = Database::toDateTime(q.value(3));
    st.finding = q.value(4).toString();
    st.diagnosis = q.value(5).toString();
    st.age = q.value(6).toString();
    // Only 1 counts as positive; NULL or any other value reads false.
    st.positive = q.value(7).toInt() == 1;
    return st;
}

// An empty name falls back to a generic other-doctor text, and the station suffix appears only
// when one is known.
QString Registration::savedByWhom(const Stored& s)
{
    return (s.savedBy.isEmpty() ? QStringLiteral("另一位医生") : s.savedBy) +
           (s.savedStation.isEmpty() ? QString()
                                     : QStringLiteral("（工作站 %1）").arg(s.savedStation));
}

Registration::SaveResult Registration::saveReport(qint64 key, const Report& r,
                                                  const QDate& serverDate, qint64 loadedRevision,
                                                  const std::function<void()>& withinSave,
                                                  const Stored* replacing) const
{
    SaveResult result;
    m_db.inTransaction([&] {
        // Claiming the next revision is the check: the row changes only while it still has
        // the loaded one, and two saves can never both claim it.
        const QDateTime now = m_db.serverNow();
        // With revision 3 loaded, the update sets 4 only where the revision is still 3, with NULL
        // read as 0. A second workstation that also loaded 3 then finds 4 and claims zero rows.
        const int claimed = m_db.execute(
            QStringLiteral("update study set usws_revision = ?, usws_saved_by = ?, "
                           "usws_saved_station = ?, usws_saved_at = ? where study_key = ? and "
                           "coalesce(usws_revision, 0) = ?"),
            {loadedRevision + 1, m_db.user(), m_db.station(), now, key, loadedRevision});
        // Nothing is written. Re-reading tells a changed row from a deleted one and returns what
        // the other save left so the caller can show it.
        if (claimed == 0) {
            result.stored = stored(key);
            result.outcome = result.stored.exists ? Outcome::Changed : Outcome::Gone;
            return;
        }
        // Runs only after the claim succeeded, inside the same transaction as the text update.
        if (withinSave)
            withinSave();
        // The five age parameters come first, matching the placeholders of ageAssignments in
        // order.
        m_db.execute(QStringLiteral("update study set ") + ageAssignments() +
                         QStringLiteral(", report_finding = ?, report_diagnosis = ?, "
                                        "report_transcriber = ?, report_diagnostician = ?, "
                                        "report_positive = ? where study_key = ?"),
                     ageValues(r.ageDigits, r.ageUnit, serverDate) +
                         QVariantList{r.finding, r.diagnosis, r.transcriber, r.diagnostician,
                                      r.positive ? 1 : 0, key});
        QString note = QStringLiteral("第 %1 次保存").arg(loadedRevision + 1);
        if (replacing)
            note += QStringLiteral("，覆盖了%1的版本").arg(savedByWhom(*replacing));
        AuditTrail(m_db).record(AuditAction::SaveReport, note, key);
        // Built from the values just written instead of re-read; the age is in PatientAge's text
        // form.
        result.stored = {
            true,      loadedRevision + 1, m_db.user(), m_db.station(),
            now,       r.finding,          r.diagnosis, PatientAge::text(r.ageDigits, r.ageUnit),
            r.positive};
    });
    return result;
}

const QStringList& Registration::identityColumns()
{
    // The order is the select order in updateStudy, so before.value(i) and after.value(i) belong
    // to entry i.
    static const QStringList columns{
        QStringLiteral("patient_name"),     QStringLiteral("patient_sex"),
        QStringLiteral("patient_studyage"), QStringLiteral("patient_birthday"),
        QStringLiteral("patient_guid"),     QStringLiteral("study_guid"),
        QStringLiteral("patient_identity"), QStringLiteral("patient_Enname"),
        QStringLiteral("study_number1"),    QStringLiteral("study_number2"),
        QStringLiteral("dicom_patient_id"), QStringLiteral("dicom_patient_name")};
    return columns;
}

void Registration::auditIdentity(qint64 key, const QList<DataSet::Change>& changes) const
{
    for (const DataSet::Change& c : changes) {
        const auto column =
            std::find_if(identityColumns().begin(), identityColumns().end(), [&](const QString& i) {
                return i.compare(c.field, Qt::CaseInsensitive) == 0;
            });
        if (column == identityColumns().end())
            continue;
        const QString field = *column;
        // A birthday is read back as text or as a date and time, depending on the database.
        const auto shown = [&](const QVariant& v) {
            // Birthdays are compared as dates only and other values trimmed, so a time part or
            // surrounding spaces do not count as a change.
            const QString text =
                field == QLatin1String("patient_birthday")
                    ? Database::toDateTime(v).toString(QStringLiteral("yyyy-MM-dd"))
                    : v.toString().trimmed();
            return text.isEmpty() ? QStringLiteral("（空）") : text;
        };
        // A field filled for the first time (the new-study dialog's own save) changes nobody.
        if (shown(c.before) == shown(c.after) || shown(c.before) == QStringLiteral("（空）"))
            continue;
        QString title = StudyColumns::titleOf(field);
        // Falls back to a fixed title for the birthday and to the raw column name for anything
        // StudyColumns cannot title.
        if (title.isEmpty() || title == field)
            title = field == QLatin1String("patient_birthday") ? QStringLiteral("出生日期") : field;
        AuditTrail(m_db).record(
            AuditAction::ChangePatient,
            QStringLiteral("%1：%2 → %3").arg(title, shown(c.before), shown(c.after)), key);
    }
}

bool Registration::updateStudy(qint64 key, const Fields& f, const QDate& base) const
{
    // Every field but the numbers (and the examination time, which is no field here). The
    // worklist's numbers and the instance UID are the study's for good: the dialogs have no
    // field for them.
    static const QStringList kept{
        QStringLiteral("patient_guid"),     QStringLiteral("study_guid"),
        QStringLiteral("accession_number"), QStringLiteral("dicom_patient_id"),
        QStringLiteral("study_instance"),   QStringLiteral("dicom_patient_name"),
        QStringLiteral("patient_Enname")};
    QString sql = QStringLiteral("update study set ");
    QVariantList params;
    // Kept columns and patient_studyage are skipped; the age goes through ageAssignments so an
    // unchanged age keeps its birthday.
    for (const auto& [column, text] : textColumns(f)) {
        if (kept.contains(column) || column == QLatin1String("patient_studyage"))
            continue;
        sql += column + QStringLiteral(" = ?, ");
        params << text;
    }
    sql += ageAssignments() + QStringLiteral(", study_imagequantity = ?, study_charge = ?, "
                                             "report_state = ? where study_key = ?");
    // Order matches the placeholders: the columns above, the five age values, an empty
    // study_imagequantity, the charge, report_state 0 and the key.
    params << ageValues(f.ageDigits, f.ageUnit, base) << QString() << charge(f.charge) << 0 << key;
    const QString identity = QStringLiteral("select ") +
                             identityColumns().join(QStringLiteral(", ")) +
                             QStringLiteral(" from study where study_key = ?");
    bool updated = false;
    m_db.inTransaction([&] {
        // No row means no write, and updateStudy returns false.
        QSqlQuery before = m_db.query(identity, {key});
        if (!before.next())
            return;
        // Reading the identity columns before and after within one transaction makes the audited
        // difference exactly this update's.
        updated = m_db.execute(sql, params) > 0;
        QSqlQuery after = m_db.query(identity, {key});
        if (!updated || !after.next())
            return;
        QList<DataSet::Change> changes;
        for (int i = 0; i < identityColumns().size(); ++i)
            changes.append({identityColumns().at(i), before.value(i), after.value(i)});
        auditIdentity(key, changes);
    });
    return updated;
}

Registration::Held Registration::held(qint64 studyKey) const
{
    Held h;
    QSqlQuery q = m_db.query(
        QStringLiteral("select report_finding, report_diagnosis from study where study_key = ?"),
        {studyKey});
    if (q.next())
        h.text = !q.value(0).toString().trimmed().isEmpty() ||
                 !q.value(1).toString().trimmed().isEmpty();
    // Counts image rows whether or not there is report text.
    h.pictures =
        m_db.scalar(QStringLiteral("select count(*) from images where study_key = ?"), {studyKey})
            .toInt();
    return h;
}

QString Registration::ageAssignments()
{
    // An unchanged age keeps its birthday (a worklist's real birth date, or none where it
    // was unknown); an age left empty where none was known stays empty.
    return QStringLiteral(
        "patient_studyage = case when coalesce(patient_studyage, '') = '' and ? = 1 "
        "then patient_studyage else ? end, "
        "patient_birthday = case when coalesce(patient_studyage, '') = ? or "
        "(coalesce(patient_studyage, '') = '' and ? = 1) then patient_birthday else ? end");
}

QVariantList Registration::ageValues(const QString& digits, const QString& unit, const QDate& base)
{
    const QString age = PatientAge::text(digits, unit);
    const int blank = digits.trimmed().isEmpty() ? 1 : 0;
    // Listed in the placeholder order of ageAssignments; blank is 1 when no digits were typed.
    return {blank, age, age, blank, PatientAge::birthday(base, digits, unit).startOfDay()};
}

bool Registration::deleteIfEmpty(qint64 studyKey, const QString& why) const
{
    bool removed = false;
    // The check and the delete commit together, so the study is removed only if it was still empty
    // when checked.
    m_db.inTransaction([&] {
        const Held h = held(studyKey);
        removed = h.pictures == 0 && !h.text;
        if (removed)
            deleteStudy(studyKey, why);
    });
    return removed;
}

QList<std::pair<QString, QString>> Registration::deleteStudy(qint64 key, const QString& why) const
{
    QList<std::pair<QString, QString>> pictures;
    m_db.inTransaction([&] {
        pictures.clear();
        QSqlQuery q =
            m_db.query(QStringLiteral("select patient_name, patient_guid from study where "
                                      "study_key = ?"),
                       {key});
        // A missing row leaves who empty; the deletes still run and the audit row names nobody.
        const QString who =
            q.next() ? q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() : QString();
        // The paths are read before their rows go; the caller removes the files after the commit.
        QSqlQuery rows = m_db.query(
            QStringLiteral("select image_path, image_name from images where study_key = ?"), {key});
        while (rows.next())
            pictures.push_back({rows.value(0).toString(), rows.value(1).toString()});
        // Queue and image rows go before the study row that they reference by key.
        m_db.execute(QStringLiteral("delete from usws_dicom_queue where study_key = ?"), {key});
        m_db.execute(QStringLiteral("delete from images where study_key = ?"), {key});
        m_db.execute(QStringLiteral("delete from study where study_key = ?"), {key});
        AuditTrail(m_db).record(
            AuditAction::DeleteStudy,
            QStringLiteral("%1（图像 %2 幅）").arg(who).arg(pictures.size()) + why, key);
    });
    return pictures;
}
