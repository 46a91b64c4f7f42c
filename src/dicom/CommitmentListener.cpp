/*
 * Runs a DICOM acceptor on a fixed port in a background thread, taking storage commitment reports
 * and echo requests from the archive. start opens the network and launches run, which polls for
 * associations until stop sets the flag. stop joins the thread and only then drops the network, so
 * the port is released after the loop has ended. serve handles each accepted association: it
 * parses N-EVENT-REPORT data sets into a Report and hands it to the handler on the listener thread
 * before answering.
 */
#include "dicom/CommitmentListener.h"

#include "dicom/DicomNet.h"
#include "dicom/StorageClient.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Reads a tag as trimmed Latin-1 text; a missing tag gives an empty string because v stays empty.
QString str(DcmItem& item, const DcmTagKey& tag)
{
    OFString v;
    item.findAndGetOFString(tag, v);
    return QString::fromLatin1(v.c_str()).trimmed();
}

// Collects the transaction UID, every referenced instance as committed, and every failed instance
// with its failure reason. A failed item without a reason carries 0. Items are read until the
// sequence lookup fails, so an absent sequence gives an empty list.
CommitmentListener::Report readReport(DcmDataset& ds)
{
    CommitmentListener::Report r;
    r.transactionUid = str(ds, DCM_TransactionUID);
    DcmItem* item = nullptr;
    for (int i = 0; ds.findAndGetSequenceItem(DCM_ReferencedSOPSequence, item, i).good(); ++i)
        r.committed << str(*item, DCM_ReferencedSOPInstanceUID);
    for (int i = 0; ds.findAndGetSequenceItem(DCM_FailedSOPSequence, item, i).good(); ++i) {
        Uint16 reason = 0;
        item->findAndGetUint16(DCM_FailureReason, reason);
        r.failed.append({str(*item, DCM_ReferencedSOPInstanceUID), reason});
    }
    return r;
}

// The toolkit opens its listening socket without close-on-exec: a program the workstation
// starts later would inherit it and keep the port after the listener has stopped.
void closeOnExec(int port)
{
    // Scans descriptors 3 to 4095, skipping the standard streams, and marks only listening sockets
    // bound to this port; descriptors that are not sockets fail getsockname and are skipped.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) != 0 || !listening)
            continue;
        // The bound port is stored in network byte order and converted with ntohs for both IPv4
        // and IPv6; any other address family yields -1, which matches no port.
        const int p = a.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                      : a.ss_family == AF_INET6
                          ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                          : -1;
        if (p == port)
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

} // namespace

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
    // A second start while the thread runs succeeds and changes nothing.
    if (running())
        return true;
    DicomNet::init();
    // The flag is cleared before the thread exists, so an earlier stop does not end the new loop
    // at once.
    m_stop = false;
    const OFCondition c =
        ASC_initializeNetwork(NET_ACCEPTOR, m_port, DicomNet::DefaultTimeoutSeconds, &m_network);
    // The toolkit's English error text is matched to pick one of three messages: a port already in
    // use, a port that needs privileges, or any other failure with the raw text appended.
    if (c.bad()) {
        const QString detail = QString::fromLocal8Bit(c.text());
        if (error)
            *error = detail.contains(QLatin1String("in use"), Qt::CaseInsensitive)
                         ? QStringLiteral("本机端口 %1 已被其他程序占用（例如同一台电脑上的另一个"
                                          "工作站），收不到影像归档的存储确认。请在“选项设置 ▸ "
                                          "DICOM”中给本工作站换一个端口，并请归档管理员登记新"
                                          "端口。")
                               .arg(m_port)
                     : detail.contains(QLatin1String("permission"), Qt::CaseInsensitive)
                         ? QStringLiteral("没有权限打开本机端口 %1（1024 以下的端口需要管理员"
                                          "权限），收不到影像归档的存储确认。请在“选项设置 ▸ "
                                          "DICOM”中改用 1024 以上的端口。")
                               .arg(m_port)
                         : QStringLiteral("无法打开本机端口 %1 接收存储确认：%2")
                               .arg(m_port)
                               .arg(detail);
        m_network = nullptr;
        return false;
    }
    // This has to come after the network is initialised, because the listening socket exists only
    // from then on.
    closeOnExec(m_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void CommitmentListener::stop()
{
    // Setting the flag before joining lets run leave its loop within about a second. Before any
    // start, stop only sets the flag, since nothing is joinable and the network is null.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_network)
        ASC_dropNetwork(&m_network);
    m_network = nullptr;
}

void CommitmentListener::run()
{
    while (!m_stop) {
        T_ASC_Association* assoc = nullptr;
        // Wakes every second to see whether it is to stop.
        const OFCondition c = ASC_receiveAssociation(m_network, &assoc, ASC_DEFAULTMAXPDU, nullptr,
                                                     nullptr, OFFalse, DUL_NOBLOCK, 1);
        if (c.good())
            serve(assoc);
        // An association object may come back even when the receive failed, so it is destroyed
        // whenever it is non-null.
        if (assoc)
            ASC_destroyAssociation(&assoc);
    }
}

void CommitmentListener::serve(T_ASC_Association* assoc)
{
    // Only the commitment and verification classes, in explicit or implicit little endian, are
    // offered for acceptance; an association proposing neither is rejected permanently.
    const char* classes[] = {StorageClient::CommitmentClass, UID_VerificationSOPClass};
    const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    // The archive reports as SCP of the commitment class; this side is its SCU.
    ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, classes, 2, syntaxes, 2,
                                                    ASC_SC_ROLE_SCU);
    if (ASC_countAcceptedPresentationContexts(assoc->params) == 0) {
        T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                      ASC_REASON_SU_NOREASON};
        ASC_rejectAssociation(assoc, &rej);
        ASC_dropSCPAssociation(assoc);
        return;
    }
    // The archive may call any AE title of ours: the port is this workstation's alone.
    ASC_setAPTitles(assoc->params, nullptr, nullptr, m_ae.toLatin1().constData());
    if (ASC_acknowledgeAssociation(assoc).bad()) {
        ASC_dropSCPAssociation(assoc);
        return;
    }
    const int timeout = DicomNet::DefaultTimeoutSeconds;
    // Messages are handled until the peer releases, an error occurs or an unexpected command
    // arrives. A release is acknowledged, and every other exit aborts.
    for (;;) {
        T_DIMSE_Message msg;
        T_ASC_PresentationContextID pc = 0;
        OFCondition c = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, timeout, &pc, &msg, nullptr);
        if (c == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(assoc);
            break;
        }
        if (c.bad()) {
            ASC_abortAssociation(assoc);
            break;
        }
        if (msg.CommandField == DIMSE_C_ECHO_RQ) {
            DIMSE_sendEchoResponse(assoc, pc, &msg.msg.CEchoRQ, STATUS_Success, nullptr);
            continue;
        }
        if (msg.CommandField != DIMSE_N_EVENT_REPORT_RQ) {
            ASC_abortAssociation(assoc);
            break;
        }
        const T_DIMSE_N_EventReportRQ& rq = msg.msg.NEventReportRQ;
        DcmDataset* ds = nullptr;
        // A report without a data set is still answered, but it never reaches the handler.
        if (rq.DataSetType != DIMSE_DATASET_NULL) {
            c = DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, timeout, &pc, &ds, nullptr,
                                             nullptr);
            if (c.bad()) {
                delete ds;
                ASC_abortAssociation(assoc);
                break;
            }
        }
        // The response is zeroed first so that unset fields and options are empty. It then echoes
        // the request's message ID, event type and affected SOP class and instance, with success
        // status and no data set.
        T_DIMSE_Message rsp;
        std::memset(&rsp, 0, sizeof rsp);
        rsp.CommandField = DIMSE_N_EVENT_REPORT_RSP;
        T_DIMSE_N_EventReportRSP& r = rsp.msg.NEventReportRSP;
        r.MessageIDBeingRespondedTo = rq.MessageID;
        r.DimseStatus = STATUS_Success;
        r.DataSetType = DIMSE_DATASET_NULL;
        r.EventTypeID = rq.EventTypeID;
        OFStandard::strlcpy(r.AffectedSOPClassUID, rq.AffectedSOPClassUID,
                            sizeof r.AffectedSOPClassUID);
        OFStandard::strlcpy(r.AffectedSOPInstanceUID, rq.AffectedSOPInstanceUID,
                            sizeof r.AffectedSOPInstanceUID);
        r.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID |
                 O_NEVENTREPORT_EVENTTYPEID;
        // Handed on first, so that an answer the archive has is also kept here.
        if (ds && m_handler)
            m_handler(readReport(*ds));
        // The data set is owned here and freed before the response is sent.
        delete ds;
        if (DIMSE_sendMessageUsingMemoryData(assoc, pc, &rsp, nullptr, nullptr, nullptr, nullptr)
                .bad()) {
            ASC_abortAssociation(assoc);
            break;
        }
    }
    // Dropping runs after every exit from the loop, whether the association was released or
    // aborted.
    ASC_dropSCPAssociation(assoc);
}
