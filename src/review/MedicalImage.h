#pragma once

#include <QString>

#include <vector>

// A decoded medical image: the image information record and its pixels, frame after
// frame. Grey images of more than 8 bits keep their stored values in raw (shown through
// a grey-level window); 8-bit grey and RGB images keep their bytes in bytes.
struct MedicalImage
{
    int width = 0;
    int height = 0;
    int frames = 0;
    int samplesPerPixel = 1;
    int bitsAllocated = 8;
    double slope = 1.0; // value = stored × slope + intercept
    double intercept = 0.0;
    double spacingX = 0.0; // millimetres per image pixel, 0 when unknown
    double spacingY = 0.0;
    bool invertedGrey = false; // MONOCHROME1
    bool hasWindow = false;
    double windowCentre = 0.0;
    double windowWidth = 0.0;
    QString patientName, patientId, studyDescription, date, time, sliceLocation, patientPosition;

    std::vector<qint32> raw;  // bitsAllocated > 8: width × height × frames stored values
    std::vector<uchar> bytes; // bitsAllocated 8: width × height × samplesPerPixel × frames

    // Most slices a file may bring.
    static constexpr int MaxSlices = 5120;

    bool isValid() const { return width > 0 && height > 0 && frames > 0; }
    bool isWide() const { return bitsAllocated > 8; }
    qsizetype frameSize() const
    {
        return qsizetype(width) * height * (isWide() ? 1 : samplesPerPixel);
    }
};
