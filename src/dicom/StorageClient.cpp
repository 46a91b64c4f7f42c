/*
 * Sends a batch of DICOM objects to an archive on one DCMTK association and then asks for storage
 * commitment of those it stored. send checks the peer and the own AE, offers each SOP class a JPEG
 * baseline context and a separate uncompressed one, and for each object uses the JPEG context if
 * accepted, otherwise decoding the object in place to fit an uncompressed one. Each object's
 * outcome goes to the Stored at the same index; a broken connection ends the batch. Objects that
 * were stored are gathered into one N-ACTION request, whose transaction UID is returned.
 */
#include "dicom/StorageClient.h"

#include "dicom/DicomObjects.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmnet/scu.h>

#include <set>

QString StorageClient::statusText(int status)
{
    // Exact codes are tested before class masks, so 0x0122 and 0x0124 get their own words; e.g.
    // 0xA700 reads as out of space, 0xC123 as unable to process, 0xB007 as stored with a warning.
    if (status == 0)
        return QStringLiteral("成功");
    const QString hex = QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0'));
    if (status == 0x0122)
        return QStringLiteral("归档不接受此类对象（%1 SOP 类不支持）").arg(hex);
    if ((status & 0xFF00) == 0xA700)
        return QStringLiteral("归档存储空间不足（%1）").arg(hex);
    if ((status & 0xFF00) == 0xA900 || (status & 0xF000) == 0xC000)
        return QStringLiteral("归档无法处理该对象（%1）").arg(hex);
    if (status == 0x0124)
        return QStringLiteral("归档拒绝了请求（%1 未授权）").arg(hex);
    if ((status & 0xF000) == 0xB000)
        return QStringLiteral("归档已保存，但有警告（%1）").arg(hex);
    return QStringLiteral("归档返回失败状态 %1").arg(hex);
}

QString StorageClient::commitFailureText(int reason)
{
    // Codes not in the table still return their number, e.g. 0x0111 gives only 原因代码 0x0111.
    static const std::pair<int, const char16_t*> words[] = {
        {0x0110, u"归档处理失败"},
        {0x0112, u"归档中没有这个对象（未收到或已删除）"},
        {0x0119, u"对象的类型与归档所存的不一致"},
        {0x0122, u"归档不支持此类对象"},
        {0x0131, u"确认请求的事务号重复"},
        {0x0213, u"归档资源不足"},
        {0xA770, u"归档存储空间不足"}};
    const QString hex = QStringLiteral("0x%1").arg(reason, 4, 16, QLatin1Char('0'));
    for (const auto& [code, text] : words)
        if (code == reason)
            return QStringLiteral("%1（原因代码 %2）").arg(QString::fromUtf16(text), hex);
    return QStringLiteral("原因代码 %1").arg(hex);
}

StorageClient::Result StorageClient::send(const QString& ownAe, const DicomPeer& archive,
                                          std::vector<Object>& objects, bool requestCommitment,
                                          int timeoutSeconds, int answerSeconds)
{
    Result r;
    // Sized first so every early return still yields one Stored per object, each left at status -1
    // and sent false.
    r.stored.resize(objects.size());
    r.outcome = DicomNet::checkPeer(archive, QStringLiteral("影像归档"));
    if (r.outcome.ok)
        r.outcome = DicomNet::checkOwn(ownAe);
    if (!r.outcome.ok)
        return r;
    DcmSCU scu;
    DicomNet::configure(scu, ownAe, archive, timeoutSeconds, answerSeconds);
    // A set, so each SOP class is offered once however many objects share it.
    std::set<std::string> classes;
    for (const Object& o : objects)
        classes.insert(o.sopClassUid.toStdString());
    OFList<OFString> uncompressed;
    uncompressed.push_back(UID_LittleEndianExplicitTransferSyntax);
    uncompressed.push_back(UID_LittleEndianImplicitTransferSyntax);
    for (const std::string& c : classes) {
        // Pictures as they were captured where the archive takes JPEG, decoded where it
        // takes only uncompressed data: each in a context of its own, so that the archive
        // can accept either.
        if (c != DicomObjects::EncapsulatedPdf) {
            OFList<OFString> jpeg;
            jpeg.push_back(UID_JPEGProcess1TransferSyntax);
            scu.addPresentationContext(c.c_str(), jpeg);
        }
        scu.addPresentationContext(c.c_str(), uncompressed);
    }
    // The commitment class is offered only when asked for; otherwise no context for it exists and
    // the commitment step below is skipped.
    if (requestCommitment) {
        OFList<OFString> ts;
        ts.push_back(UID_LittleEndianExplicitTransferSyntax);
        ts.push_back(UID_LittleEndianImplicitTransferSyntax);
        scu.addPresentationContext(CommitmentClass, ts);
    }
    r.outcome = DicomNet::open(scu, archive, timeoutSeconds);
    if (!r.outcome.ok)
        return r;

    DcmDataset commit;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Not const because decompress rewrites o.file in place before it is sent.
        Object& o = objects[i];
        Stored& s = r.stored[i];
        const std::string sopClass = o.sopClassUid.toStdString();
        const bool pdf = o.sopClassUid == QLatin1String(DicomObjects::EncapsulatedPdf);
        // A PDF skips the JPEG search, since it was offered only the uncompressed syntaxes.
        T_ASC_PresentationContextID pc =
            pdf ? 0
                : scu.findPresentationContextID(sopClass.c_str(), UID_JPEGProcess1TransferSyntax);
        if (pc == 0) {
            pc = scu.findPresentationContextID(sopClass.c_str(),
                                               UID_LittleEndianExplicitTransferSyntax);
            if (pc == 0)
                pc = scu.findPresentationContextID(sopClass.c_str(),
                                                   UID_LittleEndianImplicitTransferSyntax);
            // Decoding happens only when an uncompressed context exists; if it fails, the object
            // counts as refused with status 0x0122 and the Chinese reason, and the batch goes on.
            if (pc != 0 && !pdf) {
                if (const QString why = DicomObjects::decompress(*o.file); !why.isEmpty()) {
                    s.status = 0x0122;
                    s.error = why;
                    continue;
                }
            }
        }
        if (pc == 0) {
            // Refused at negotiation: as final as a refusing C-STORE status.
            s.status = 0x0122;
            s.error = QStringLiteral("归档不接受此类对象（%1）").arg(o.sopClassUid);
            continue;
        }
        Uint16 status = 0;
        // An empty OFFilename makes DCMTK send the dataset held in memory rather than read a file.
        const OFCondition c = scu.sendSTORERequest(pc, OFFilename(), o.file->getDataset(), status);
        if (c.bad()) {
            const QString detail = QString::fromLocal8Bit(c.text());
            s.error = DicomNet::reason(detail, archive,
                                       answerSeconds > 0 ? answerSeconds : timeoutSeconds);
            // The association is gone: what follows was not sent either.
            r.outcome = DicomOutcome::failure(s.error, detail);
            scu.abortAssociation();
            return r;
        }
        s.status = status;
        // Warning statuses (0xBxxx) count as sent and enter the commitment request like successes;
        // other failures record their statusText and move on to the next object.
        s.sent = status == 0 || (status & 0xF000) == 0xB000;
        if (!s.sent) {
            s.error = statusText(status);
            continue;
        }
        DcmItem* ref = nullptr;
        // Position -2 appends a new item at the end of the Referenced SOP Sequence, so each stored
        // object gets its own item, in sending order.
        commit.findOrCreateSequenceItem(DCM_ReferencedSOPSequence, ref, -2);
        ref->putAndInsertString(DCM_ReferencedSOPClassUID, o.sopClassUid.toLatin1().constData());
        ref->putAndInsertString(DCM_ReferencedSOPInstanceUID,
                                o.sopInstanceUid.toLatin1().constData());
    }

    // Only when at least one object was stored; with none, no N-ACTION is sent and transactionUid
    // stays empty.
    if (requestCommitment && commit.tagExists(DCM_ReferencedSOPSequence)) {
        const T_ASC_PresentationContextID pc =
            scu.findAnyPresentationContextID(CommitmentClass, "");
        if (pc == 0) {
            r.commitError = QStringLiteral("归档不提供存储确认（Storage Commitment）");
        } else {
            // A new transaction UID for each request; it is returned only when the action succeeds
            // with status 0, and otherwise commitError says why.
            const QString uid = DicomObjects::newUid();
            commit.putAndInsertString(DCM_TransactionUID, uid.toLatin1().constData());
            Uint16 status = 0;
            const OFCondition c = scu.sendACTIONRequest(pc, CommitmentInstance, 1, &commit, status);
            if (c.good() && status == 0)
                r.transactionUid = uid;
            else
                r.commitError = c.bad() ? DicomNet::reason(QString::fromLocal8Bit(c.text()),
                                                           archive, timeoutSeconds)
                                        : statusText(status);
        }
    }
    // Released normally even when the commitment request failed, since the C-STOREs already
    // completed.
    scu.releaseAssociation();
    return r;
}
