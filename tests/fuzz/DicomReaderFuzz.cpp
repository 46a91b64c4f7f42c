#include "FuzzTargets.h"

#include "review/DicomScan.h"
#include "review/MedicalImageReader.h"

#include <algorithm>

// Any bytes as a DICOM file: refused with a message naming it (nesting, counts, lengths,
// truncation found by the structure walk or DCMTK), or an image whose buffers match its
// sizes. The strip's look at the file's head never fails on the same bytes.
int fuzzDicomReader(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    (void)DicomScan::frameCount(bytes.first(qsizetype(std::min<size_t>(size, DicomScan::HeadBytes))));
    const MedicalImageReader::Result r = MedicalImageReader::readDicom(bytes, QStringLiteral("f.dcm"));
    if (!r.ok()) {
        FUZZ_ASSERT(r.image.raw.empty() && r.image.bytes.empty());
        FUZZ_ASSERT(r.error.startsWith(QStringLiteral("f.dcm：")) && r.error.size() > 7);
        return 0;
    }
    const MedicalImage& img = r.image;
    FUZZ_ASSERT(img.isValid() && img.frames <= MedicalImage::MaxSlices);
    const size_t pixels = size_t(img.frameSize()) * size_t(img.frames);
    FUZZ_ASSERT((img.isWide() ? img.raw.size() : img.bytes.size()) == pixels);
    FUZZ_ASSERT(DicomScan::check(bytes).isEmpty());
    return 0;
}
