#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class DcmFileFormat;

// What every object of a study carries: patient and study attributes from the study row.
struct DicomStudy
{
    QString patientName;
    QString patientId;
    QString sex; // 男 / 女 / other
    QDate birthDate;
    QString accessionNumber;
    QString studyInstanceUid;
    QDateTime studyTime;
    QString studyId; // the study number
    QString referringPhysician;
    QString description;
    QString institution;
    QString stationName;
    QString characterSet = QStringLiteral("GB18030");
};

// One object to make: its class, UIDs and place in its series.
struct DicomInstance
{
    QString sopClassUid;
    QString sopInstanceUid;
    QString seriesInstanceUid;
    int seriesNumber = 1;
    int instanceNumber = 1;
    QDateTime contentTime;
};

// DICOM objects from the workstation's files, the compressed data taken over as it is.
class DicomObjects
{
public:
    static constexpr const char* SecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
    static constexpr const char* UltrasoundImage = "1.2.840.10008.5.1.4.1.1.6.1";
    static constexpr const char* UltrasoundMultiframe = "1.2.840.10008.5.1.4.1.1.3.1";
    static constexpr const char* EncapsulatedPdf = "1.2.840.10008.5.1.4.1.1.104.1";
    static constexpr const char* JpegBaseline = "1.2.840.10008.1.2.4.50";

    // M, F or O for the stored 男, 女 or anything else; empty for none.
    static QString sexCode(const QString& sex);
    // A new UID under 2.25 (from a random UUID), unique without an organisation root.
    static QString newUid();
    // The series UID of a study's objects of one kind: derived, so every workstation and
    // every resend names the same series.
    static QString seriesUid(const QString& studyUid, int seriesNumber);

    struct JpegInfo
    {
        int width = 0;
        int height = 0;
        int components = 0;
        int precision = 0;
        bool baseline = false;
    };
    // Reads the frame header; false when the bytes are not a JPEG image.
    static bool jpegInfo(const QByteArray& jpeg, JpegInfo& info);
    // The JPEG frames of an MJPEG AVI and its frame time in milliseconds; false with the
    // reason when the file is none.
    static bool aviFrames(const QString& path, std::vector<QByteArray>& frames, double& frameMs,
                          QString* error);

    // A still: JPEG baseline frames are encapsulated as they are, other pictures (BMP) are
    // encoded once.
    static std::unique_ptr<DcmFileFormat> still(const QString& path, const DicomStudy& study,
                                                const DicomInstance& instance, QString* error);
    static std::unique_ptr<DcmFileFormat> clip(const QString& path, const DicomStudy& study,
                                               const DicomInstance& instance, QString* error);
    // A clip of JPEG frames decoded from another format (DV …).
    static std::unique_ptr<DcmFileFormat> clip(const std::vector<QByteArray>& frames,
                                               double frameMs, const DicomStudy& study,
                                               const DicomInstance& instance, QString* error);
    // The pixel data decoded to uncompressed samples (colour as RGB), for an archive that
    // takes no JPEG; the reason in Chinese when it cannot be.
    static QString decompress(DcmFileFormat& file);
    static std::unique_ptr<DcmFileFormat> pdf(const QString& path, const DicomStudy& study,
                                              const DicomInstance& instance, QString* error);
};
