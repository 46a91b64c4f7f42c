#pragma once

#include "review/MedicalImage.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Reads the medical image files the view shows besides BMP and JPG: Analyze .hdr/.img
// pairs and DICOM files (uncompressed, JPEG, JPEG-LS and RLE through DCMTK). Every size is
// checked against the bytes the file really has before anything is allocated, and a DICOM
// file's structure before DCMTK parses it (DicomScan). Messages name the file and the cause
// in Chinese; the caller puts its own first sentence before them.
class MedicalImageReader
{
public:
    struct Result
    {
        MedicalImage image;
        QString error; // empty on success; a Chinese message for the status area
        bool ok() const { return error.isEmpty(); }
    };

    // Dispatches by extension: ".hdr"/".img" with a 348-byte ".hdr" beside it is Analyze,
    // everything else goes to the DICOM reader.
    static Result read(const QString& path);

    static constexpr int AnalyzeHeaderSize = 348;
    // Largest decoded image a file may bring.
    static constexpr qint64 MaxDecodedBytes = qint64(1) << 30;
    // An Analyze pair: the 348-byte header and the image file's bytes (read lazily by the
    // caller, so a header promising gigabytes is refused before anything is read).
    static Result readAnalyze(const QByteArray& header, const QString& imagePath);
    // The same from bytes in memory (the fuzzer and the tests).
    static Result readAnalyze(const QByteArray& header, const QByteArray& image);
    static Result readDicom(const QString& path);
    // The same from bytes in memory; name only goes into messages.
    static Result readDicom(QByteArrayView bytes, const QString& name);
    // The stack DCMTK reads on (a thread of its own): far beyond what the nesting a file
    // may have needs, and never the stack of the caller's thread.
    static constexpr size_t ReaderStackBytes = size_t(64) << 20;
    // How long a read may take before the caller stops waiting for it (a decoder caught in a
    // damaged stream is left to itself; the file is refused).
    static constexpr int DecodeTimeoutMs = 30000;

    // A DICOM file shown as a still (strip, previews): its first frame through the file's
    // own grey-level window, or the whole range of its values; null when it cannot be read.
    static QImage firstFrame(const QString& path);
    static bool isDicomName(const QString& path)
    {
        return path.endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive);
    }

private:
    struct AnalyzeHeader;
    static bool parseAnalyze(const QByteArray& header, AnalyzeHeader* out, QString* error);
};
