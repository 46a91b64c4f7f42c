#pragma once

#include "review/MedicalImage.h"

#include <QByteArray>
#include <QString>

// Reads the medical image files the view shows besides BMP and JPG: Analyze .hdr/.img
// pairs and DICOM files (uncompressed, JPEG, JPEG-LS and RLE through DCMTK). Every size is
// checked against the bytes the file really has before anything is allocated.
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

private:
    struct AnalyzeHeader;
    static bool parseAnalyze(const QByteArray& header, AnalyzeHeader* out, QString* error);
};
