#pragma once

#include <QString>

class IniFile;

// One DICOM peer: its application entity title, host and port.
struct DicomPeer
{
    QString aeTitle;
    QString host;
    int port = 104;

    bool isSet() const
    {
        return !aeTitle.trimmed().isEmpty() && !host.trimmed().isEmpty() && port > 0;
    }
    QString text() const { return QStringLiteral("%1@%2:%3").arg(aeTitle, host).arg(port); }
    bool operator==(const DicomPeer&) const = default;
};

// The [Dicom] section of Configer.ini: this workstation's AE, the worklist server, the
// archive, the character set of what it sends, and what it sends when. Keys it does not
// know stay in the file untouched.
struct DicomSettings
{
    enum class StillClass
    {
        SecondaryCapture,
        Ultrasound
    };

    QString aeTitle = QStringLiteral("USWS");
    int port = 11112; // where the archive's storage-commitment reports arrive
    DicomPeer worklist;
    DicomPeer archive;
    QString characterSet = QStringLiteral("GB18030"); // or "ISO_IR 192"
    // Worklist items of every station, not only those scheduled for this AE.
    bool worklistAllStations = false;
    StillClass stillClass = StillClass::SecondaryCapture;
    bool sendStills = true;
    bool sendClips = true;
    bool sendReport = true;
    bool sendAtPrint = true;
    bool sendAtSave = false;
    // Ask the archive to confirm what it keeps (storage commitment). Without it a stored
    // object counts as 已发送 for good; with it, one whose confirmation has not come after
    // commitWaitMinutes ends as 未确认 and is sent again only by hand.
    bool requestCommitment = true;
    int commitWaitMinutes = 30;
    // Seconds to wait for a connection, and for each answer (a slow archive storing a
    // long clip needs more).
    int connectTimeout = 10;
    int answerTimeout = 10;
    // The hospital's name (of the report), sent as InstitutionName; not written here.
    QString institution;

    bool operator==(const DicomSettings&) const = default;

    static DicomSettings read(const IniFile& ini);
    // False with ini.error() when the file refuses a value. Nothing is written when the
    // file already says the same (so a settings window closed unchanged changes nothing).
    bool write(IniFile& ini) const;

    // The AE title rules of the standard: 1 to 16 characters, printable ASCII, no backslash.
    static bool validAeTitle(const QString& ae);
    // The rule a title breaks, in Chinese; empty when it is valid. what names whose title.
    static QString aeTitleProblem(const QString& ae, const QString& what);
};
