#include "dicom/CommitmentListener.h"

#include "dicom/DicomNet.h"
#include "dicom/StorageClient.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmnet/scp.h>

namespace {

QString str(DcmItem& item, const DcmTagKey& tag)
{
    OFString v;
    item.findAndGetOFString(tag, v);
    return QString::fromLatin1(v.c_str()).trimmed();
}

} // namespace

struct CommitmentListener::Scp : public DcmSCP
{
    CommitmentListener& owner;
    explicit Scp(CommitmentListener& o) : owner(o) {}

    OFCondition handleIncomingCommand(T_DIMSE_Message* msg,
                                      const DcmPresentationContextInfo& info) override
    {
        if (msg->CommandField != DIMSE_N_EVENT_REPORT_RQ)
            return DcmSCP::handleIncomingCommand(msg, info);
        DcmDataset* ds = nullptr;
        Uint16 eventType = 0;
        const OFCondition c = handleEVENTREPORTRequest(msg->msg.NEventReportRQ,
                                                       info.presentationContextID, ds, eventType);
        if (c.good() && ds) {
            Report r;
            r.transactionUid = str(*ds, DCM_TransactionUID);
            DcmItem* item = nullptr;
            for (int i = 0; ds->findAndGetSequenceItem(DCM_ReferencedSOPSequence, item, i).good(); ++i)
                r.committed << str(*item, DCM_ReferencedSOPInstanceUID);
            for (int i = 0; ds->findAndGetSequenceItem(DCM_FailedSOPSequence, item, i).good(); ++i) {
                Uint16 reason = 0;
                item->findAndGetUint16(DCM_FailureReason, reason);
                r.failed.append({str(*item, DCM_ReferencedSOPInstanceUID), reason});
            }
            if (owner.m_handler)
                owner.m_handler(r);
        }
        delete ds;
        return c;
    }
    OFBool stopAfterConnectionTimeout() override { return owner.m_stop.load(); }
    OFBool stopAfterCurrentAssociation() override { return owner.m_stop.load(); }
};

CommitmentListener::CommitmentListener(QString ownAe, int port, Handler handler)
    : m_ae(std::move(ownAe)), m_port(port), m_handler(std::move(handler))
{
}

CommitmentListener::~CommitmentListener()
{
    stop();
}

bool CommitmentListener::start(QString* error)
{
    if (running())
        return true;
    DicomNet::initLogging();
    m_stop = false;
    m_scp = std::make_unique<Scp>(*this);
    DcmSCPConfig& cfg = m_scp->getConfig();
    cfg.setAETitle(m_ae.toStdString().c_str());
    cfg.setPort(static_cast<Uint16>(m_port));
    cfg.setConnectionBlockingMode(DUL_NOBLOCK);
    cfg.setConnectionTimeout(1); // how often a stop is noticed
    cfg.setACSETimeout(DicomNet::DefaultTimeoutSeconds);
    cfg.setDIMSETimeout(DicomNet::DefaultTimeoutSeconds);
    cfg.setHostLookupEnabled(OFFalse);
    cfg.setAlwaysAcceptDefaultRole(OFTrue);
    // The archive calls us with any called AE: the port is ours alone.
    cfg.setRespondWithCalledAETitle(OFTrue);
    OFList<OFString> ts;
    ts.push_back(UID_LittleEndianExplicitTransferSyntax);
    ts.push_back(UID_LittleEndianImplicitTransferSyntax);
    cfg.addPresentationContext(StorageClient::CommitmentClass, ts, ASC_SC_ROLE_SCU);
    cfg.addPresentationContext(UID_VerificationSOPClass, ts);
    const OFCondition open = m_scp->openListenPort();
    if (open.bad()) {
        if (error)
            *error = QStringLiteral("无法打开本机端口 %1 接收存储确认：%2")
                         .arg(m_port)
                         .arg(QString::fromLocal8Bit(open.text()));
        m_scp.reset();
        return false;
    }
    m_thread = std::thread([this] { m_scp->acceptAssociations(); });
    return true;
}

void CommitmentListener::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_scp.reset();
}
