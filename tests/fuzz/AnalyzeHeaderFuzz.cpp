#include "FuzzTargets.h"

#include "review/MedicalImageReader.h"

// The first 348 bytes as an Analyze header, the rest as its image file: a refusal or an
// image whose buffers match its sizes and never outgrow the bytes given.
int fuzzAnalyzeHeader(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray header = bytes.left(MedicalImageReader::AnalyzeHeaderSize);
    const QByteArray image = bytes.mid(MedicalImageReader::AnalyzeHeaderSize);
    const MedicalImageReader::Result r = MedicalImageReader::readAnalyze(header, image);
    if (!r.ok()) {
        FUZZ_ASSERT(r.image.raw.empty() && r.image.bytes.empty());
        return 0;
    }
    const MedicalImage& img = r.image;
    FUZZ_ASSERT(img.isValid() && img.frames <= MedicalImage::MaxSlices);
    const size_t pixels = size_t(img.frameSize()) * size_t(img.frames);
    FUZZ_ASSERT((img.isWide() ? img.raw.size() : img.bytes.size()) == pixels);
    FUZZ_ASSERT(pixels <= size_t(image.size()));
    return 0;
}
