/*
 * Starts real DICOM peers as child processes on loopback for the tests: a DCMTK worklist server
 * fed from dump files, a DCMTK store SCP, and Orthanc. Each class launches its program with
 * LD_PRELOAD set to the loopback shim and reports ready only once the peer answers a C-ECHO. Each
 * owns a QTemporaryDir for its files, and its destructor stops the process. WorklistServer and
 * StoreScp pick their port in start(), so peer() gives a usable address only after that call;
 * OrthancServer picks its ports in the constructor because they must go into its config file.
 */
#pragma once

#include "common/GbkText.h"
#include "dicom/DicomNet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

// Real DICOM peers on loopback for the tests: DCMTK's worklist server and store SCP, and
// Orthanc as the archive. Each runs with the loopback shim preloaded.
namespace DicomPeers {

// Port 0 lets the system choose a free port; the listener closes when s goes out of scope, leaving
// the port for the peer to bind. If listen fails, serverPort() gives 0.
inline int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline bool have(const QString& program)
{
    // True when the program is found on the search PATH.
    return !QStandardPaths::findExecutable(program).isEmpty();
}

inline QProcessEnvironment loopbackOnly()
{
    // Starts from the whole current environment so PATH and the rest still reach the child; only
    // LD_PRELOAD is set, to the path in USWS_LOOPBACK_SHIM.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(USWS_LOOPBACK_SHIM));
    return env;
}

// Waits until the peer answers a C-ECHO.
inline bool waitForEcho(const DicomPeer& peer, int tries = 100)
{
    for (int i = 0; i < tries; ++i) {
        // Each try echoes as calling AE PROBE with a timeout argument of 2, then sleeps 100 ms;
        // with the default 100 tries that is at least 10 s of sleeping before giving up.
        if (DicomNet::echo(QStringLiteral("PROBE"), peer, 2).ok)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A text in the character set a worklist file declares.
inline QByteArray encodeAs(const QString& text, const QString& charset)
{
    // The match is exact: any other value, including ISO_IR 192 or an empty string, is written as
    // UTF-8.
    if (charset == QLatin1String("GB18030"))
        return GbkText::encode(text);
    if (charset == QLatin1String("ISO_IR 100"))
        return text.toLatin1();
    return text.toUtf8();
}

struct WorklistEntry
{
    // Defaults give a GB18030, male, US entry for station AE USWS at 09:30:00; the scheduled date
    // has no default.
    QString charset = QStringLiteral("GB18030");
    QString accession;
    QString patientId;
    QString name;
    QString sex = QStringLiteral("M");
    QString birthDate; // DA as written, may be empty or wrong
    QString procedure;
    QString service;
    QString physician;
    QString studyUid;
    QString modality = QStringLiteral("US");
    QString stationAe = QStringLiteral("USWS");
    QString date;
    QString time = QStringLiteral("093000");
};

// wlmscpfs serving worklist files made with dump2dcm.
class WorklistServer
{
public:
    // Called AE title, and also the name of the subfolder under the data folder where wlmscpfs
    // looks for this AE's worklist files.
    static constexpr const char* Ae = "WLSCP";

    WorklistServer()
    {
        // Made in the constructor so add() can write items before start() is called.
        QDir(m_dir.path()).mkpath(QString::fromLatin1(Ae));
        // wlmscpfs locks the folder through this file.
        QFile lock(m_dir.filePath(QString::fromLatin1(Ae) + QStringLiteral("/lockfile")));
        lock.open(QIODevice::WriteOnly);
    }
    ~WorklistServer() { stop(); }

    bool add(const WorklistEntry& e)
    {
        // One line of dump2dcm's text form: tag, VR and the value in brackets. The value is
        // encoded in the entry's own charset, including the Specific Character Set line itself.
        const auto line = [&](const char* tag, const char* vr, const QString& v) -> QByteArray {
            return QByteArray(tag) + ' ' + vr + " [" + encodeAs(v, e.charset) + "]\n";
        };
        QByteArray d;
        d += line("(0008,0005)", "CS", e.charset);
        d += line("(0008,0050)", "SH", e.accession);
        // Referring physician is always written empty.
        d += line("(0008,0090)", "PN", QString());
        d += line("(0010,0010)", "PN", e.name);
        d += line("(0010,0020)", "LO", e.patientId);
        d += line("(0010,0030)", "DA", e.birthDate);
        d += line("(0010,0040)", "CS", e.sex);
        d += line("(0020,000d)", "UI", e.studyUid);
        d += line("(0032,1032)", "PN", e.physician);
        d += line("(0032,1033)", "LO", e.service);
        d += line("(0032,1060)", "LO", e.procedure);
        // The scheduled procedure step sequence holds one item with the six indented attributes
        // below.
        d += "(0040,0100) SQ (Sequence with explicit length #=1)\n"
             "  (fffe,e000) na (Item with explicit length #=6)\n";
        d += "    " + line("(0008,0060)", "CS", e.modality);
        d += "    " + line("(0040,0001)", "AE", e.stationAe);
        d += "    " + line("(0040,0002)", "DA", e.date);
        d += "    " + line("(0040,0003)", "TM", e.time);
        d += "    " + line("(0040,0007)", "LO", e.procedure);
        // The step ID gets the prefix SPS and the requested procedure ID gets RP, both followed by
        // the accession, so each entry's IDs follow from its accession.
        d += "    " + line("(0040,0009)", "SH", QStringLiteral("SPS") + e.accession);
        d += "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
             "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n";
        d += line("(0040,1001)", "SH", QStringLiteral("RP") + e.accession);
        // Files are named item1, item2, … in the order add() is called; m_count only grows, so
        // names are never reused within one server.
        const QString base = m_dir.filePath(QString::fromLatin1(Ae) + QLatin1Char('/') +
                                            QStringLiteral("item%1").arg(++m_count));
        QFile f(base + QStringLiteral(".dump"));
        // A failed open or a short write returns false before dump2dcm runs.
        if (!f.open(QIODevice::WriteOnly) || f.write(d) != d.size())
            return false;
        f.close();
        // dump2dcm turns the dump into a .wl file beside it; true only for exit code 0, so a
        // program that cannot start or crashes also gives false.
        return QProcess::execute(QStringLiteral("dump2dcm"),
                                 {QStringLiteral("-q"), base + QStringLiteral(".dump"),
                                  base + QStringLiteral(".wl")}) == 0;
    }

    bool start(const QStringList& extra = {})
    {
        m_port = freePort();
        m_process.setProcessEnvironment(loopbackOnly());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // extra options go before the port, which is the last argument; -dfp points at the
        // temporary folder that holds the AE subfolder.
        m_process.start(QStringLiteral("wlmscpfs"),
                        QStringList{QStringLiteral("-q"), QStringLiteral("-dfr"), QStringLiteral("-csk"), QStringLiteral("-dfp"), m_dir.path()}
                            + extra + QStringList{QString::number(m_port)});
        // Ready only if the process starts within 5 s and then answers an echo.
        return m_process.waitForStarted(5000) && waitForEcho(peer());
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // kill, not terminate, followed by a wait of up to 5 s.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The port stays 0 until start() has run.
    DicomPeer peer() const { return {QString::fromLatin1(Ae), QStringLiteral("127.0.0.1"), m_port}; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    int m_count = 0;
};

// DCMTK's storescp as the archive: as it comes, it takes only uncompressed transfer
// syntaxes and knows no storage commitment; each object it receives is a file in folder().
class StoreScp
{
public:
    static constexpr const char* Ae = "STORESCP";

    ~StoreScp() { stop(); }
    // extra: storescp's options (a profile, +xa …).
    bool start(const QStringList& extra = {})
    {
        m_port = freePort();
        // The received folder must exist before storescp starts writing into it through -od.
        QDir().mkpath(folder());
        m_process.setProcessEnvironment(loopbackOnly());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("storescp"),
                        QStringList{QStringLiteral("-aet"), QString::fromLatin1(Ae),
                                    QStringLiteral("-od"), folder()} +
                            extra + QStringList{QString::number(m_port)});
        return m_process.waitForStarted(5000) && waitForEcho(peer());
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    DicomPeer peer() const
    {
        return {QString::fromLatin1(Ae), QStringLiteral("127.0.0.1"), m_port};
    }
    QString folder() const { return m_dir.filePath(QStringLiteral("received")); }
    QStringList files() const
    {
        QStringList out;
        // File names sorted by name and returned as full paths.
        for (const QString& f : QDir(folder()).entryList(QDir::Files, QDir::Name))
            out << folder() + QLatin1Char('/') + f;
        return out;
    }
    // A profile that takes PDF documents (and CT images) only: the workstation's pictures
    // are refused.
    bool startRefusingPictures()
    {
        const QString cfg = m_dir.filePath(QStringLiteral("ct-only.cfg"));
        QFile f(cfg);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // DCMTK association configuration: two uncompressed transfer syntaxes and presentation
        // contexts for CT, verification and encapsulated PDF under profile CT. Verification must
        // be listed, or the echo in start() would be refused and start() would fail.
        f.write("[[TransferSyntaxes]]\n[Uncompressed]\nTransferSyntax1 = LittleEndianExplicit\n"
                "TransferSyntax2 = LittleEndianImplicit\n\n[[PresentationContexts]]\n[CTOnly]\n"
                "PresentationContext1 = CTImageStorage\\Uncompressed\n"
                "PresentationContext2 = VerificationSOPClass\\Uncompressed\n"
                "PresentationContext3 = EncapsulatedPDFStorage\\Uncompressed\n\n"
                "[[Profiles]]\n[CT]\nPresentationContexts = CTOnly\n");
        f.close();
        // -xf loads this file and selects its CT profile.
        return start({QStringLiteral("-xf"), cfg, QStringLiteral("CT")});
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Orthanc as the archive: its own storage folder, DICOM and HTTP ports on loopback, the
// workstation declared as a modality so that it reports storage commitment to it.
class OrthancServer
{
public:
    static constexpr const char* Ae = "ORTHANC";

    explicit OrthancServer(int workstationPort, const QString& workstationAe = QStringLiteral("USWS"),
                           const QString& extraConfig = {})
        : m_dicomPort(freePort()), m_httpPort(freePort())
    {
        // %1 is used for both storage and index. extraConfig is pasted in as %7 before StableAge,
        // so it must be JSON members that each end with a comma and a newline.
        const QString config =
            QStringLiteral("{\n"
                           "  \"Name\": \"usws-test\",\n"
                           "  \"StorageDirectory\": \"%1\",\n"
                           "  \"IndexDirectory\": \"%1\",\n"
                           "  \"DicomAet\": \"%2\",\n"
                           "  \"DicomPort\": %3,\n"
                           "  \"HttpPort\": %4,\n"
                           "  \"RemoteAccessAllowed\": false,\n"
                           "  \"AuthenticationEnabled\": false,\n"
                           "  \"DicomCheckCalledAet\": true,\n"
                           "  \"DicomAlwaysAllowStore\": true,\n"
                           "  \"DicomModalities\": { \"usws\": [\"%5\", \"127.0.0.1\", %6] },\n"
                           "  \"Plugins\": [],\n"
                           "  \"SaveJobs\": false,\n"
                           "%7"
                           "  \"StableAge\": 1\n"
                           "}\n")
                .arg(m_dir.filePath(QStringLiteral("storage")), QString::fromLatin1(Ae))
                .arg(m_dicomPort)
                .arg(m_httpPort)
                .arg(workstationAe)
                .arg(workstationPort)
                .arg(extraConfig);
        QFile f(m_dir.filePath(QStringLiteral("orthanc.json")));
        // A failed write is not reported here; start() then fails once Orthanc cannot read its
        // config.
        if (f.open(QIODevice::WriteOnly))
            f.write(config.toUtf8());
    }
    ~OrthancServer() { stop(); }

    bool start()
    {
        m_process.setProcessEnvironment(loopbackOnly());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // stdout and stderr are merged and appended to orthanc.log, which log() reads.
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("orthanc.log")), QIODevice::Append);
        m_process.start(QStringLiteral("/usr/sbin/Orthanc"), {m_dir.filePath(QStringLiteral("orthanc.json"))});
        if (!m_process.waitForStarted(5000))
            return false;
        // Up to 200 tries 100 ms apart (at least 20 s) for the REST /system call to answer, and
        // only then checks DICOM with an echo.
        for (int i = 0; i < 200; ++i) {
            if (!rest(QStringLiteral("/system")).isEmpty())
                return waitForEcho(peer());
            QThread::msleep(100);
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // terminate first gives Orthanc up to 10 s to shut down; kill is the fallback.
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    DicomPeer peer() const { return {QString::fromLatin1(Ae), QStringLiteral("127.0.0.1"), m_dicomPort}; }
    // GET on the REST API with curl; empty on failure.
    QByteArray rest(const QString& path) const
    {
        QProcess curl;
        // -s silences progress output and -f turns HTTP errors into a non-zero exit; curl stops
        // after 10 s, and this process waits up to 15 s for it.
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sf"), QStringLiteral("--max-time"), QStringLiteral("10"),
                    QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(path)});
        curl.waitForFinished(15000);
        return curl.exitCode() == 0 ? curl.readAllStandardOutput() : QByteArray();
    }
    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("orthanc.log")));
        // Only the last 4000 bytes of the log, decoded as UTF-8; empty if the file cannot be
        // opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

private:
    QTemporaryDir m_dir;
    int m_dicomPort;
    int m_httpPort;
    QProcess m_process;
};

} // namespace DicomPeers
