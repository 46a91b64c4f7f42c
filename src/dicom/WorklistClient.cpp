/*
 * Queries a Modality Worklist server with DCMTK and turns each answer into a WorklistItem. find
 * builds C-FIND keys (empty return keys plus a scheduled-step item matched on modality, station AE
 * and a date or date range), asks in UTF-8, converts each pending answer to UTF-8 and parses it
 * with fromDataset. fromDataset reads leniently: absent values become empty strings or invalid
 * dates, and an unreadable or future birth date or an unreadable scheduled date is listed as a
 * Chinese problem text instead of dropping the item. displayName and alphabeticName turn DICOM
 * person names into readable text.
 */
#include "dicom/WorklistClient.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmnet/scu.h>

namespace {

// Any read failure, including a missing tag, gives an empty string; trimmed because DICOM values
// are padded.
QString text(DcmItem& ds, const DcmTagKey& tag)
{
    OFString v;
    if (ds.findAndGetOFStringArray(tag, v).bad())
        return {};
    return QString::fromUtf8(v.c_str()).trimmed();
}

QDate dicomDate(const QString& s)
{
    // Only the eight-digit form is accepted; a ten-character date with separators gives an invalid
    // date.
    if (s.size() != 8)
        return {};
    return QDate::fromString(s, QStringLiteral("yyyyMMdd"));
}

QTime dicomTime(const QString& s)
{
    // Fractional seconds are cut off by left(6): "143005.123" becomes "143005", read as 14:30:05;
    // four characters read as HHmm, two as HH, and any other length (e.g. 3 or 5) gives an invalid
    // time.
    const QString t = s.left(6);
    for (const char* f : {"HHmmss", "HHmm", "HH"})
        if (t.size() == static_cast<qsizetype>(qstrlen(f)))
            return QTime::fromString(t, QString::fromLatin1(f));
    return {};
}

// The same day gives a single date, different days a "from-to" range. An invalid date turns into
// an empty side: both invalid give an empty value that matches any date, and one invalid gives an
// open-ended range.
QString dateRange(const QDate& from, const QDate& to)
{
    const QString f = from.toString(QStringLiteral("yyyyMMdd"));
    const QString t = to.toString(QStringLiteral("yyyyMMdd"));
    return f == t ? f : f + QLatin1Char('-') + t;
}

} // namespace

QString WorklistItem::displayName(const QString& personName)
{
    // The second (ideographic) group is preferred when it is not empty, otherwise the first;
    // components split on ^ and empty ones are dropped, so "Doe^Jane" gives "Doe Jane".
    const QStringList groups = personName.split(QLatin1Char('='));
    const QString chosen =
        groups.size() > 1 && !groups.at(1).trimmed().isEmpty() ? groups.at(1) : groups.value(0);
    QStringList parts = chosen.split(QLatin1Char('^'));
    for (QString& p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    // Chinese family and given names are written together (also where a RIS puts them in
    // the first group); Latin ones with a space.
    const bool ideographic =
        std::any_of(chosen.begin(), chosen.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
    return parts.join(ideographic ? QString() : QStringLiteral(" "));
}

QString WorklistItem::alphabeticName(const QString& personName)
{
    // Only the first group is used, and it gives nothing when it holds CJK characters, so a name
    // stored only in Chinese has no alphabetic form.
    const QString first = personName.section(QLatin1Char('='), 0, 0);
    if (std::any_of(first.begin(), first.end(), [](QChar c) { return c.unicode() >= 0x2E80; }))
        return {};
    return displayName(first);
}

WorklistItem WorklistItem::fromDataset(DcmItem& ds)
{
    WorklistItem w;
    w.accessionNumber = text(ds, DCM_AccessionNumber);
    w.patientId = text(ds, DCM_PatientID);
    w.patientNameRaw = text(ds, DCM_PatientName);
    w.patientName = displayName(w.patientNameRaw);
    const QString sex = text(ds, DCM_PatientSex).toUpper();
    // The inverse of DicomObjects::sexCode for M and F; O, empty or anything else becomes empty.
    w.sex = sex == QLatin1String("M")   ? QStringLiteral("男")
            : sex == QLatin1String("F") ? QStringLiteral("女")
                                        : QString();
    w.birthDateText = text(ds, DCM_PatientBirthDate);
    w.birthDate = dicomDate(w.birthDateText);
    // An unreadable birth date stays in birthDateText while birthDate is invalid; a future one is
    // reported and cleared as well.
    if (!w.birthDateText.isEmpty() && !w.birthDate.isValid())
        w.problems << QStringLiteral("出生日期“%1”不是有效日期").arg(w.birthDateText);
    else if (w.birthDate > QDate::currentDate()) {
        w.problems << QStringLiteral("出生日期“%1”晚于今天").arg(w.birthDateText);
        w.birthDate = QDate();
    }
    w.age = text(ds, DCM_PatientAge);
    w.procedure = text(ds, DCM_RequestedProcedureDescription);
    w.requestingService = text(ds, DCM_RequestingService);
    w.requestingPhysician = WorklistItem::displayName(text(ds, DCM_RequestingPhysician));
    // Falls back to the referring physician when no requesting physician is given.
    if (w.requestingPhysician.isEmpty())
        w.requestingPhysician = WorklistItem::displayName(text(ds, DCM_ReferringPhysicianName));
    w.studyInstanceUid = text(ds, DCM_StudyInstanceUID);
    DcmItem* step = nullptr;
    // Only the first scheduled procedure step is read.
    if (ds.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good() && step) {
        w.modality = text(*step, DCM_Modality);
        w.stationAe = text(*step, DCM_ScheduledStationAETitle);
        const QString dateText = text(*step, DCM_ScheduledProcedureStepStartDate);
        const QDate date = dicomDate(dateText);
        if (!dateText.isEmpty() && !date.isValid())
            w.problems << QStringLiteral("预约日期“%1”不是有效日期").arg(dateText);
        const QTime time = dicomTime(text(*step, DCM_ScheduledProcedureStepStartTime));
        // scheduled is set only with a valid date; a missing or unreadable time becomes midnight.
        if (date.isValid())
            w.scheduled = QDateTime(date, time.isValid() ? time : QTime(0, 0));
        if (w.procedure.isEmpty())
            w.procedure = text(*step, DCM_ScheduledProcedureStepDescription);
    }
    return w;
}

WorklistClient::Result WorklistClient::find(const QString& ownAe, const DicomPeer& server,
                                            const WorklistQuery& query, int timeoutSeconds,
                                            int answerSeconds)
{
    Result r;
    r.outcome = DicomNet::checkPeer(server, QStringLiteral("预约列表服务器"));
    if (r.outcome.ok)
        r.outcome = DicomNet::checkOwn(ownAe);
    if (!r.outcome.ok)
        return r;
    DcmSCU scu;
    DicomNet::configure(scu, ownAe, server, timeoutSeconds, answerSeconds);
    OFList<OFString> ts;
    ts.push_back(UID_LittleEndianExplicitTransferSyntax);
    ts.push_back(UID_LittleEndianImplicitTransferSyntax);
    scu.addPresentationContext(UID_FINDModalityWorklistInformationModel, ts);
    r.outcome = DicomNet::open(scu, server, timeoutSeconds);
    if (!r.outcome.ok)
        return r;
    // An empty transfer syntax accepts either offered one; 0 means the server refused the worklist
    // model, so the association is aborted instead of released.
    const T_ASC_PresentationContextID pc =
        scu.findPresentationContextID(UID_FINDModalityWorklistInformationModel, "");
    if (pc == 0) {
        scu.abortAssociation();
        r.outcome =
            DicomOutcome::failure(QStringLiteral("服务器不提供检查预约列表（Modality Worklist）"));
        return r;
    }

    DcmDataset keys;
    // Asking in UTF-8; the server answers in its own character set, converted below.
    keys.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    // Empty elements are return keys the server fills in; only modality, station AE and date in
    // the step item filter, and an empty modality or station AE matches any.
    for (const DcmTagKey& k :
         {DCM_AccessionNumber, DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
          DCM_PatientAge, DCM_StudyInstanceUID, DCM_RequestedProcedureDescription,
          DCM_RequestedProcedureID, DCM_RequestingService, DCM_RequestingPhysician,
          DCM_ReferringPhysicianName})
        keys.insertEmptyElement(k);
    DcmItem* step = nullptr;
    keys.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step);
    step->putAndInsertString(DCM_Modality, query.modality.toLatin1().constData());
    step->putAndInsertString(DCM_ScheduledStationAETitle, query.stationAe.toLatin1().constData());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate,
                             dateRange(query.from, query.to).toLatin1().constData());
    for (const DcmTagKey& k :
         {DCM_ScheduledProcedureStepStartTime, DCM_ScheduledProcedureStepDescription,
          DCM_ScheduledProcedureStepID, DCM_ScheduledPerformingPhysicianName})
        step->insertEmptyElement(k);

    OFList<QRResponse*> responses;
    const OFCondition c = scu.sendFINDRequest(pc, &keys, &responses);
    // Pending answers carry the matches; the final Success carries none. A final non-success
    // status records only the first failure but keeps the items already collected. Every response
    // is deleted here after reading.
    for (QRResponse* resp : responses) {
        if (c.good() && resp->m_dataset && DICOM_PENDING_STATUS(resp->m_status)) {
            resp->m_dataset->convertToUTF8();
            r.items.push_back(WorklistItem::fromDataset(*resp->m_dataset));
        } else if (c.good() && resp->m_status != STATUS_Success &&
                   !DICOM_PENDING_STATUS(resp->m_status) && r.outcome.ok) {
            r.outcome = DicomOutcome::failure(QStringLiteral("服务器拒绝了查询（状态 0x%1）")
                                                  .arg(resp->m_status, 4, 16, QLatin1Char('0')));
        }
        delete resp;
    }
    // On a transport failure, items already collected are dropped, so the caller never sees a
    // partial list.
    if (c.bad()) {
        scu.abortAssociation();
        const QString detail = QString::fromLocal8Bit(c.text());
        r.items.clear();
        r.outcome = DicomOutcome::failure(DicomNet::reason(detail, server, timeoutSeconds), detail);
        return r;
    }
    scu.releaseAssociation();
    return r;
}
