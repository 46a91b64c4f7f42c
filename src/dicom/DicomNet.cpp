/*
 * Holds the shared DICOM client set-up: one-time toolkit initialisation, configuring an SCU with
 * titles, peer and time-outs, opening an association, and turning toolkit error text into user
 * messages. echo shows the order the calls need: check the peer and own titles, configure, add
 * presentation contexts, open, then send and either release or abort.
 */
#include "dicom/DicomNet.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <mutex>

QString DicomOutcome::message() const
{
    return ok ? QStringLiteral("连接成功") : QStringLiteral("连接失败：") + error;
}

void DicomNet::init()
{
    // call_once runs the environment and global time-out changes a single time, even when several
    // threads start clients at once.
    static std::once_flag once;
    std::call_once(once, [] {
        // USWS_DICOM_LOG=1 shows the toolkit's own account of every exchange, for the
        // administrator chasing a peer that does not answer as it should.
        OFLog::configure(qEnvironmentVariableIsSet("USWS_DICOM_LOG") ? OFLogger::DEBUG_LOG_LEVEL
                                                                     : OFLogger::FATAL_LOG_LEVEL);
        // The toolkit leaves Nagle's algorithm on unless told by this variable: every small
        // PDU would then wait for the peer's delayed acknowledgement (a C-STORE took 90 ms
        // on loopback instead of 6).
        if (qEnvironmentVariableIsEmpty("TCP_NODELAY"))
            qputenv("TCP_NODELAY", "1");
        // The toolkit's global connect time-out is read by every new association.
        dcmConnectionTimeout.set(DefaultTimeoutSeconds);
    });
}

void DicomNet::configure(DcmSCU& scu, const QString& ownAe, const DicomPeer& peer,
                         int timeoutSeconds, int answerSeconds)
{
    init();
    // All three texts are trimmed, so stray spaces in the settings do not reach the association.
    scu.setAETitle(ownAe.trimmed().toStdString().c_str());
    scu.setPeerAETitle(peer.aeTitle.trimmed().toStdString().c_str());
    scu.setPeerHostName(peer.host.trimmed().toStdString().c_str());
    scu.setPeerPort(static_cast<Uint16>(peer.port));
    scu.setConnectionTimeout(timeoutSeconds);
    scu.setACSETimeout(static_cast<Uint32>(timeoutSeconds));
    // An answerSeconds of 0 or less falls back to timeoutSeconds, so configure(scu, ae, peer, 10)
    // waits 10 seconds for every answer.
    scu.setDIMSETimeout(static_cast<Uint32>(answerSeconds > 0 ? answerSeconds : timeoutSeconds));
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setMaxReceivePDULength(ASC_DEFAULTMAXPDU);
}

QString DicomNet::reason(const QString& detail, const DicomPeer& peer, int timeoutSeconds)
{
    const QString where = QStringLiteral("%1:%2").arg(peer.host).arg(peer.port);
    // Matching is on the lowercased text and runs in this order, so the first keyword found
    // decides. A detail containing both rejected and host gives the AE-title message, not the
    // host-not-found one.
    const QString d = detail.toLower();
    if (d.contains(QLatin1String("refused")))
        return QStringLiteral("%1 没有 DICOM 服务在监听（连接被拒绝）").arg(where);
    // For example, Connection timed out gives the no-answer message with timeoutSeconds filled in.
    if (d.contains(QLatin1String("timeout")) || d.contains(QLatin1String("timed out")))
        return QStringLiteral("%1 在 %2 秒内没有应答").arg(where).arg(timeoutSeconds);
    if (d.contains(QLatin1String("rejected")))
        return QStringLiteral("对方拒绝了连接，请核对双方的 AE 名称（本机 AE 是否已在对方登记）");
    if (d.contains(QLatin1String("no acceptable presentation context")) ||
        d.contains(QLatin1String("no presentation context")))
        return QStringLiteral("对方不支持所需的 DICOM 服务");
    if (d.contains(QLatin1String("host")) || d.contains(QLatin1String("name or service")))
        return QStringLiteral("找不到主机 %1").arg(peer.host);
    if (d.contains(QLatin1String("peer aborted")) || d.contains(QLatin1String("abort")))
        return QStringLiteral("对方中止了连接");
    // Text with none of the keywords gets a general message naming the host and port.
    return QStringLiteral("与 %1 的通信出错").arg(where);
}

DicomOutcome DicomNet::checkPeer(const DicomPeer& peer, const QString& what)
{
    if (!peer.isSet())
        return DicomOutcome::failure(
            QStringLiteral("尚未设置%1（AE 名称、主机和端口），请在“选项设置 ▸ DICOM”中设置")
                .arg(what));
    // The peer's AE title is checked against the title rules only once the peer is known to be
    // filled in.
    if (const QString problem = DicomSettings::aeTitleProblem(peer.aeTitle, what);
        !problem.isEmpty())
        return DicomOutcome::failure(problem);
    return DicomOutcome::success();
}

DicomOutcome DicomNet::checkOwn(const QString& ownAe)
{
    const QString problem = DicomSettings::aeTitleProblem(ownAe, QStringLiteral("本工作站"));
    if (problem.isEmpty())
        return DicomOutcome::success();
    return DicomOutcome::failure(problem + QStringLiteral("，请在“选项设置 ▸ DICOM”中修改"));
}

DicomOutcome DicomNet::open(DcmSCU& scu, const DicomPeer& peer, int timeoutSeconds)
{
    // Negotiation is tried only when the network was initialised; either failure keeps the toolkit
    // text as detail.
    OFCondition c = scu.initNetwork();
    if (c.good())
        c = scu.negotiateAssociation();
    if (c.bad()) {
        const QString detail = QString::fromLocal8Bit(c.text());
        return DicomOutcome::failure(reason(detail, peer, timeoutSeconds), detail);
    }
    return DicomOutcome::success();
}

DicomOutcome DicomNet::echo(const QString& ownAe, const DicomPeer& peer, int timeoutSeconds)
{
    // Both settings checks run before any network activity, so a misconfigured peer or own title
    // fails without a connection attempt.
    if (DicomOutcome check = checkPeer(peer, QStringLiteral("对方")); !check.ok)
        return check;
    if (DicomOutcome own = checkOwn(ownAe); !own.ok)
        return own;
    DcmSCU scu;
    configure(scu, ownAe, peer, timeoutSeconds);
    OFList<OFString> ts;
    // Explicit little endian is listed first as the preferred syntax, with implicit as the
    // fallback.
    ts.push_back(UID_LittleEndianExplicitTransferSyntax);
    ts.push_back(UID_LittleEndianImplicitTransferSyntax);
    scu.addPresentationContext(UID_VerificationSOPClass, ts);
    DicomOutcome opened = open(scu, peer, timeoutSeconds);
    if (!opened.ok)
        return opened;
    const OFCondition c = scu.sendECHORequest(0);
    if (c.bad()) {
        // A failed echo aborts the association, while a successful one releases it below.
        scu.abortAssociation();
        const QString detail = QString::fromLocal8Bit(c.text());
        return DicomOutcome::failure(reason(detail, peer, timeoutSeconds), detail);
    }
    scu.releaseAssociation();
    return DicomOutcome::success();
}
