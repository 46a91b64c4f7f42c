/*
 * Reads and writes the [Dicom] keys of an IniFile into DicomSettings, normalising values on the
 * way in: titles and hosts are trimmed, the character set and the still class are each reduced to
 * one of two values, and the waits are clamped to fixed ranges. write compares a fresh read with
 * the object and touches the file only when they differ, then writes the keys in a fixed order,
 * stopping at the first one the file refuses. The AE title check builds a Chinese message naming
 * the first rule broken, and validAeTitle only tests that this message is empty.
 */
#include "dicom/DicomSettings.h"

#include "common/IniFile.h"

#include <algorithm>

namespace {

const QString Section = QStringLiteral("Dicom");

// Each peer's three keys share a prefix, so "Worklist" reads WorklistAE, WorklistHost and
// WorklistPort; a missing AE or host reads as empty, which DicomPeer::isSet then treats as not
// set.
DicomPeer readPeer(const IniFile& ini, const QString& prefix, int defaultPort)
{
    DicomPeer p;
    p.aeTitle = ini.readString(Section, prefix + QStringLiteral("AE"), {}).trimmed();
    p.host = ini.readString(Section, prefix + QStringLiteral("Host"), {}).trimmed();
    p.port = ini.readInteger(Section, prefix + QStringLiteral("Port"), defaultPort);
    return p;
}

// The && chain stops at the first refused write, so later keys of the peer are left as they were.
bool writePeer(IniFile& ini, const QString& prefix, const DicomPeer& p)
{
    return ini.writeString(Section, prefix + QStringLiteral("AE"), p.aeTitle.trimmed()) &&
           ini.writeString(Section, prefix + QStringLiteral("Host"), p.host.trimmed()) &&
           ini.writeInteger(Section, prefix + QStringLiteral("Port"), p.port);
}

} // namespace

DicomSettings DicomSettings::read(const IniFile& ini)
{
    DicomSettings s;
    // Defaults come from the member initialisers of the fresh DicomSettings, so a missing key
    // keeps the value the header declares.
    s.aeTitle = ini.readString(Section, QStringLiteral("AETitle"), s.aeTitle).trimmed();
    s.port = ini.readInteger(Section, QStringLiteral("Port"), s.port);
    s.worklist = readPeer(ini, QStringLiteral("Worklist"), 104);
    s.archive = readPeer(ini, QStringLiteral("Archive"), 104);
    const QString cs =
        ini.readString(Section, QStringLiteral("CharacterSet"), s.characterSet).trimmed();
    // Anything other than ISO_IR 192 in any letter case, including an unknown set, falls back to
    // GB18030; e.g. "iso_ir 192" becomes "ISO_IR 192" and "GBK" becomes "GB18030".
    s.characterSet = cs.compare(QLatin1String("ISO_IR 192"), Qt::CaseInsensitive) == 0
                         ? QStringLiteral("ISO_IR 192")
                         : QStringLiteral("GB18030");
    s.worklistAllStations = ini.readBool(Section, QStringLiteral("WorklistAllStations"), false);
    // Only "US" (trimmed, any case) selects the ultrasound class; a missing key defaults to "SC",
    // and any other text also gives secondary capture.
    s.stillClass = ini.readString(Section, QStringLiteral("StillClass"), QStringLiteral("SC"))
                               .trimmed()
                               .compare(QLatin1String("US"), Qt::CaseInsensitive) == 0
                       ? StillClass::Ultrasound
                       : StillClass::SecondaryCapture;
    s.sendStills = ini.readBool(Section, QStringLiteral("SendStills"), s.sendStills);
    s.sendClips = ini.readBool(Section, QStringLiteral("SendClips"), s.sendClips);
    s.sendReport = ini.readBool(Section, QStringLiteral("SendReport"), s.sendReport);
    s.sendAtPrint = ini.readBool(Section, QStringLiteral("SendAtPrint"), s.sendAtPrint);
    s.sendAtSave = ini.readBool(Section, QStringLiteral("SendAtSave"), s.sendAtSave);
    s.requestCommitment =
        ini.readBool(Section, QStringLiteral("ArchiveCommitment"), s.requestCommitment);
    // Out-of-range values are pulled into range rather than rejected, e.g. a stored 0 becomes 1
    // and 20000 becomes 10080.
    s.commitWaitMinutes = std::clamp(
        ini.readInteger(Section, QStringLiteral("CommitmentWait"), s.commitWaitMinutes), 1, 10080);
    s.connectTimeout = std::clamp(
        ini.readInteger(Section, QStringLiteral("ConnectTimeout"), s.connectTimeout), 1, 600);
    // Taken from the ReportStyle section, not from Dicom, and write never stores it back.
    s.institution =
        ini.readString(QStringLiteral("ReportStyle"), QStringLiteral("HospitalName"), {}).trimmed();
    s.answerTimeout = std::clamp(
        ini.readInteger(Section, QStringLiteral("AnswerTimeout"), s.answerTimeout), 1, 3600);
    return s;
}

bool DicomSettings::write(IniFile& ini) const
{
    // Because read normalises, a file holding "us" or a lower-case character set compares equal to
    // the normalised object and causes no write. institution takes part in this comparison even
    // though it is never written.
    if (read(ini) == *this)
        return true;
    return ini.writeString(Section, QStringLiteral("AETitle"), aeTitle.trimmed()) &&
           ini.writeInteger(Section, QStringLiteral("Port"), port) &&
           writePeer(ini, QStringLiteral("Worklist"), worklist) &&
           writePeer(ini, QStringLiteral("Archive"), archive) &&
           ini.writeString(Section, QStringLiteral("CharacterSet"), characterSet) &&
           ini.writeBool(Section, QStringLiteral("WorklistAllStations"), worklistAllStations) &&
           ini.writeString(Section, QStringLiteral("StillClass"),
                           stillClass == StillClass::Ultrasound ? QStringLiteral("US")
                                                                : QStringLiteral("SC")) &&
           ini.writeBool(Section, QStringLiteral("SendStills"), sendStills) &&
           ini.writeBool(Section, QStringLiteral("SendClips"), sendClips) &&
           ini.writeBool(Section, QStringLiteral("SendReport"), sendReport) &&
           ini.writeBool(Section, QStringLiteral("SendAtPrint"), sendAtPrint) &&
           ini.writeBool(Section, QStringLiteral("SendAtSave"), sendAtSave) &&
           ini.writeBool(Section, QStringLiteral("ArchiveCommitment"), requestCommitment) &&
           ini.writeInteger(Section, QStringLiteral("CommitmentWait"), commitWaitMinutes) &&
           ini.writeInteger(Section, QStringLiteral("ConnectTimeout"), connectTimeout) &&
           ini.writeInteger(Section, QStringLiteral("AnswerTimeout"), answerTimeout);
}

bool DicomSettings::validAeTitle(const QString& ae)
{
    return aeTitleProblem(ae, {}).isEmpty();
}

QString DicomSettings::aeTitleProblem(const QString& ae, const QString& what)
{
    // The checks run on the trimmed title, so leading and trailing spaces never count against the
    // 16 characters; "  USWS " is valid.
    const QString t = ae.trimmed();
    const QString rule =
        QStringLiteral("AE 名称只能用 1 到 16 个英文字母、数字、空格或符号（不含反斜杠“\\”）");
    if (t.isEmpty())
        return QStringLiteral("%1的 AE 名称不能为空：%2").arg(what, rule);
    if (t.size() > 16)
        return QStringLiteral("%1的 AE 名称“%2”有 %3 个字符：%4")
            .arg(what, t)
            .arg(t.size())
            .arg(rule);
    // Allowed characters are 0x20 to 0x7E, printable ASCII including space, minus backslash; the
    // first offending character is quoted in the message, e.g. a title containing 超 reports 超.
    for (QChar c : t)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('\\'))
            return QStringLiteral("%1的 AE 名称“%2”含有“%3”：%4").arg(what, t, QString(c), rule);
    return {};
}
