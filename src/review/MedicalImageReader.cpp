/*
 * Decodes Analyze image pairs and DICOM files into a MedicalImage, or into an error message in
 * Chinese. read picks the format by suffix. An Analyze header of the exact header size goes
 * through parseAnalyze, and its voxels through decodeAnalyze, using a Fetch that reads from either
 * the image file or bytes in memory. DICOM bytes are read whole and checked by DicomScan::check;
 * only then does decodeDicom get them, on a detached thread with its own stack, which the caller
 * waits for with a time limit. firstFrame renders frame 0 through GreyWindow.
 */
#include "review/MedicalImageReader.h"

#include "review/DicomScan.h"
#include "review/GreyWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <pthread.h>

namespace {

// The message for a slice count above MedicalImage::MaxSlices, shared by the Analyze and DICOM
// paths.
QString tooManySlices(qint64 count)
{
    return QStringLiteral("图像的切片太多（%1 张，最多 %2 张），不能显示。")
        .arg(count)
        .arg(MedicalImage::MaxSlices);
}

} // namespace

// Holds only the header fields the reader uses; after parsing, z and t are at least 1, so z × t
// slices is never zero.
struct MedicalImageReader::AnalyzeHeader
{
    int x = 0, y = 0, z = 1, t = 1;
    int datatype = 0;
    double spacingX = 0, spacingY = 0;
    double voxOffset = 0;
    double scale = 1;
};

MedicalImageReader::Result MedicalImageReader::read(const QString& path)
{
    const QFileInfo info(path);
    const QString ext = info.suffix().toUpper();
    // The suffix is matched in any case, but the pair is looked for under lowercase .hdr and .img
    // names. A header of any other size, or no header at all, sends the file on to the DICOM
    // reader.
    if (ext == QLatin1String("HDR") || ext == QLatin1String("IMG")) {
        const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
        const QFileInfo hdr(base + QLatin1String(".hdr"));
        if (hdr.exists() && hdr.size() == AnalyzeHeaderSize) {
            QFile f(hdr.filePath());
            if (!f.open(QIODevice::ReadOnly))
                return {{}, QStringLiteral("Analyze 头文件无法读取：") + hdr.fileName()};
            return readAnalyze(f.readAll(), base + QLatin1String(".img"));
        }
    }
    return readDicom(path);
}

bool MedicalImageReader::parseAnalyze(const QByteArray& header, AnalyzeHeader* out, QString* error)
{
    // The size must match exactly, since every field below is read at a fixed offset with no
    // further bounds check.
    if (header.size() != AnalyzeHeaderSize) {
        *error = QStringLiteral("Analyze 头文件长度不是 348 字节");
        return false;
    }
    const auto* p = reinterpret_cast<const uchar*>(header.constData());
    bool big;
    // The first field repeats the header size, so whichever byte order reads it as that size is
    // the order of the whole header and, later, of the voxels.
    if (qFromLittleEndian<qint32>(p) == AnalyzeHeaderSize)
        big = false;
    else if (qFromBigEndian<qint32>(p) == AnalyzeHeaderSize)
        big = true;
    else {
        *error = QStringLiteral("Analyze 头文件无效（首字段不是 348）");
        return false;
    }
    auto i16 = [&](int off) {
        return big ? qFromBigEndian<qint16>(p + off) : qFromLittleEndian<qint16>(p + off);
    };
    auto f32 = [&](int off) {
        const quint32 bits =
            big ? qFromBigEndian<quint32>(p + off) : qFromLittleEndian<quint32>(p + off);
        // memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return double(v);
    };
    AnalyzeHeader h;
    h.x = i16(42);
    h.y = i16(44);
    // Dimensions below 1 become 1, so the slice count z × t is at least 1.
    h.z = qMax<int>(i16(46), 1);
    h.t = qMax<int>(i16(48), 1);
    h.datatype = i16(70);
    // Spacings outside (0, 1000), and NaN, become 0, which MedicalImage treats as unknown.
    auto spacing = [](double v) { return std::isfinite(v) && v > 0 && v < 1000 ? v : 0.0; };
    h.spacingX = spacing(f32(80));
    h.spacingY = spacing(f32(84));
    h.voxOffset = f32(108);
    const double scale = f32(112);
    // The scale becomes the image's rescale slope; a zero, negative or non-finite scale falls back
    // to 1.
    h.scale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (h.x < 1 || h.y < 1) {
        *error = QStringLiteral("Analyze 图像尺寸无效（") + QString::number(h.x) +
                 QLatin1Char('x') + QString::number(h.y) + QStringLiteral("）");
        return false;
    }
    // Capping the offset at 2^30 keeps its conversion to qint64, and its sum with the data size,
    // far from overflow.
    if (!std::isfinite(h.voxOffset) || h.voxOffset < 0 || h.voxOffset > double(1 << 30)) {
        *error = QStringLiteral("Analyze 头文件的数据偏移无效");
        return false;
    }
    *out = h;
    return true;
}

namespace {

using Fetch = std::function<QByteArray(qint64 offset, qint64 length)>;

// Turns the voxel block that starts at voxOffset into a MedicalImage. fetch supplies the bytes, so
// one path serves a file and a buffer alike. available is the total size of that source, and it is
// checked before anything is fetched or allocated.
MedicalImageReader::Result decodeAnalyze(int x, int y, int z, int t, int datatype, double voxOffset,
                                         qint64 available, const Fetch& fetch, bool bigEndian)
{
    MedicalImageReader::Result r;
    int bytesPer = 0;
    // Only these datatype codes are read; bytesPer is the size of one voxel, which is 3 for
    // interleaved RGB.
    switch (datatype) {
    case 2:
        bytesPer = 1;
        break; // unsigned char
    case 4:
        bytesPer = 2;
        break; // signed short
    case 512:
        bytesPer = 2;
        break; // unsigned short
    case 8:
        bytesPer = 4;
        break; // signed int
    case 16:
        bytesPer = 4;
        break; // float
    case 128:
        bytesPer = 3;
        break; // RGB
    default:
        r.error = QStringLiteral("不支持的 Analyze 数据类型 ") + QString::number(datatype);
        return r;
    }
    // Every z slice of every t volume becomes one frame.
    const qint64 slices = qint64(z) * t;
    if (slices > MedicalImage::MaxSlices) {
        r.error = tooManySlices(slices);
        return r;
    }
    const qint64 offset = qint64(voxOffset);
    // With x and y at most 32767 from 16-bit fields, at most MaxSlices slices and at most 4 bytes
    // per voxel, the product stays far inside qint64. Example: 256 × 256 × 10 signed shorts need
    // 1,310,720 bytes after the offset.
    const qint64 needed = qint64(x) * y * slices * bytesPer;
    if (offset + needed > available) {
        r.error = QStringLiteral("Analyze 图像文件不完整：需要 ") +
                  QString::number(offset + needed) + QStringLiteral(" 字节，只有 ") +
                  QString::number(available) + QStringLiteral(" 字节");
        return r;
    }
    const QByteArray data = fetch(offset, needed);
    // A failed seek or a failed read gives fewer bytes than needed and ends here.
    if (data.size() != needed) {
        r.error = QStringLiteral("Analyze 图像文件无法读取");
        return r;
    }
    MedicalImage& img = r.image;
    img.width = x;
    img.height = y;
    img.frames = int(slices);
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 count = qint64(x) * y * slices;
    // Unsigned bytes and RGB stay 8-bit samples and are copied unchanged; RGB keeps its
    // interleaved order.
    if (datatype == 2 || datatype == 128) {
        img.bitsAllocated = 8;
        img.samplesPerPixel = datatype == 2 ? 1 : 3;
        img.bytes.assign(p, p + needed);
        return r;
    }
    // Every other type becomes wide: 16 bits for the short types, 32 for int and float. Either way
    // isWide holds, so the values live in raw and are shown through a grey window.
    img.bitsAllocated = datatype == 4 || datatype == 512 ? 16 : 32;
    img.raw.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const uchar* v = p + i * bytesPer;
        qint32 value = 0;
        switch (datatype) {
        case 4:
            value = bigEndian ? qFromBigEndian<qint16>(v) : qFromLittleEndian<qint16>(v);
            break;
        case 512:
            value = bigEndian ? qFromBigEndian<quint16>(v) : qFromLittleEndian<quint16>(v);
            break;
        case 8:
            value = bigEndian ? qFromBigEndian<qint32>(v) : qFromLittleEndian<qint32>(v);
            break;
        case 16: {
            const quint32 bits =
                bigEndian ? qFromBigEndian<quint32>(v) : qFromLittleEndian<quint32>(v);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            // Floats are truncated toward zero and clamped to ±2·10⁹ so they fit a qint32; NaN and
            // infinities become 0.
            value = std::isfinite(f) ? qint32(qBound(-2.0e9, double(f), 2.0e9)) : 0;
            break;
        }
        }
        img.raw[size_t(i)] = value;
    }
    return r;
}

} // namespace

MedicalImageReader::Result MedicalImageReader::readAnalyze(const QByteArray& header,
                                                           const QString& imagePath)
{
    AnalyzeHeader h;
    Result r;
    if (!parseAnalyze(header, &h, &r.error))
        return r;
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("Analyze 图像文件无法打开：") + QFileInfo(imagePath).fileName();
        return r;
    }
    // The byte order is found again from the header's first field, which parseAnalyze has already
    // shown to be the size in one order or the other.
    const bool big = qFromLittleEndian<qint32>(header.constData()) != AnalyzeHeaderSize;
    r = decodeAnalyze(
        h.x, h.y, h.z, h.t, h.datatype, h.voxOffset, file.size(),
        [&file](qint64 offset, qint64 length) {
            // A failed seek yields an empty array, which decodeAnalyze reports as unreadable.
            return file.seek(offset) ? file.read(length) : QByteArray();
        },
        big);
    r.image.spacingX = h.spacingX;
    r.image.spacingY = h.spacingY;
    // Display values are stored × scale, with the intercept left at 0.
    r.image.slope = h.scale;
    return r;
}

MedicalImageReader::Result MedicalImageReader::readAnalyze(const QByteArray& header,
                                                           const QByteArray& image)
{
    AnalyzeHeader h;
    Result r;
    if (!parseAnalyze(header, &h, &r.error))
        return r;
    const bool big = qFromLittleEndian<qint32>(header.constData()) != AnalyzeHeaderSize;
    r = decodeAnalyze(
        h.x, h.y, h.z, h.t, h.datatype, h.voxOffset, image.size(),
        [&image](qint64 offset, qint64 length) { return image.mid(offset, length); }, big);
    r.image.spacingX = h.spacingX;
    r.image.spacingY = h.spacingY;
    r.image.slope = h.scale;
    return r;
}

// ---- DICOM ---------------------------------------------------------------------------

namespace {

void registerDecoders()
{
    static std::once_flag once;
    // call_once makes the global codec registration happen exactly once, even when several reader
    // threads start together.
    std::call_once(once, [] {
        // Problems reach the user as our own messages; DCMTK's log would only go to stderr.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        // The JPEG, JPEG-LS and RLE decoders let chooseRepresentation in decodeDicom decompress
        // pixel data in those encodings.
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
    });
}

QString text(DcmItem* ds, const DcmTagKey& key)
{
    OFString value;
    // findAndGetOFStringArray returns all the values of a multi-valued element joined by
    // backslashes. The bytes are taken as UTF-8 and their surrounding spaces dropped, and a
    // missing element gives an empty string.
    if (ds->findAndGetOFStringArray(key, value).good())
        return QString::fromUtf8(value.c_str()).trimmed();
    return {};
}

// Reads value number pos of a numeric element; a missing element, a bad position or a non-finite
// value gives fallback.
double number(DcmItem* ds, const DcmTagKey& key, unsigned long pos, double fallback)
{
    Float64 v = 0;
    if (ds->findAndGetFloat64(key, v, pos).good() && std::isfinite(v))
        return v;
    return fallback;
}

// DCMTK's part, on a thread of its own (see readDicom).
MedicalImageReader::Result decodeDicom(QByteArrayView bytes, const QString& name)
{
    using Result = MedicalImageReader::Result;
    constexpr qint64 MaxDecodedBytes = MedicalImageReader::MaxDecodedBytes;
    Result r;
    // The stream reads straight from bytes, which therefore must outlive the read. setEos tells
    // DCMTK that no more data will come, so a truncated file ends the read with an error.
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), offile_off_t(bytes.size()));
    in.setEos();
    DcmFileFormat file;
    file.transferInit();
    const OFCondition loaded = file.read(in);
    file.transferEnd();
    if (loaded.bad()) {
        r.error = name + QStringLiteral("：文件不完整或不是 DICOM 文件（") +
                  QString::fromLatin1(loaded.text()) + QStringLiteral("）");
        return r;
    }
    DcmDataset* ds = file.getDataset();
    // Missing attributes keep these defaults: zero rows or columns then means no image, and a
    // bitsAllocated of 0 fails the format check.
    Uint16 rows = 0, cols = 0, spp = 1, bitsAllocated = 0, bitsStored = 0, pixelRep = 0;
    ds->findAndGetUint16(DCM_Rows, rows);
    ds->findAndGetUint16(DCM_Columns, cols);
    ds->findAndGetUint16(DCM_SamplesPerPixel, spp);
    ds->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    ds->findAndGetUint16(DCM_BitsStored, bitsStored);
    ds->findAndGetUint16(DCM_PixelRepresentation, pixelRep);
    Sint32 frames = 1;
    // A missing, unreadable or non-positive frame count is taken as one frame.
    if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    if (rows == 0 || cols == 0 || !ds->tagExists(DCM_PixelData)) {
        r.error = name + QStringLiteral("：文件中没有图像");
        return r;
    }
    if (frames > MedicalImage::MaxSlices) {
        r.error = name + QStringLiteral("：") + tooManySlices(frames);
        return r;
    }
    // Only 8- or 16-bit grey and 8-bit RGB are accepted, matching the two pixel stores of
    // MedicalImage.
    if ((bitsAllocated != 8 && bitsAllocated != 16) || (spp != 1 && spp != 3) ||
        (spp == 3 && bitsAllocated != 8)) {
        r.error = name + QStringLiteral("：不支持的像素格式（") +
                  QString::number(spp) + QStringLiteral(" 样本，") +
                  QString::number(bitsAllocated) + QStringLiteral(" 位）");
        return r;
    }
    // Decoding allocates what the header promises; a compressed file may promise far more
    // than its few bytes could hold, so the promise is held against the file's size.
    const qint64 promised = qint64(rows) * cols * frames * spp * (bitsAllocated / 8);
    const qint64 fileSize = bytes.size();
    // Example: a 100,000-byte file may promise at most 100,000,000 bytes, so 512 × 512 × 1000
    // frames of 16 bits (524,288,000 bytes) is refused before anything is decompressed. qMax keeps
    // an empty file from allowing nothing at all.
    if (promised > MaxDecodedBytes || promised > qMax<qint64>(fileSize, 1) * 1000) {
        r.error = name + QStringLiteral("：图像尺寸与文件大小不符（") + QString::number(cols) +
                  QLatin1Char('x') + QString::number(rows) + QLatin1Char('x') +
                  QString::number(frames) + QStringLiteral("）");
        return r;
    }
    // Converting to explicit little endian decompresses encapsulated pixel data with the
    // registered codecs, so the pixel element then holds plain samples.
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !ds->canWriteXfer(EXS_LittleEndianExplicit)) {
        r.error =
            name + QStringLiteral("：压缩的像素数据无法解码");
        return r;
    }
    DcmElement* pixels = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels) {
        r.error = name + QStringLiteral("：文件中没有图像");
        return r;
    }
    const qint64 count = qint64(rows) * cols * frames;
    const qint64 needed = count * spp * (bitsAllocated / 8);
    // The element may still be shorter than the attributes claim, and copying needed bytes from it
    // would read past its end.
    if (qint64(pixels->getLength()) < needed) {
        r.error = name + QStringLiteral("：像素数据不完整（需要 ") + QString::number(needed) +
                  QStringLiteral(" 字节，只有 ") + QString::number(pixels->getLength()) +
                  QStringLiteral(" 字节）");
        return r;
    }

    MedicalImage& img = r.image;
    img.width = cols;
    img.height = rows;
    img.frames = int(frames);
    img.samplesPerPixel = spp;
    img.bitsAllocated = bitsAllocated;
    img.slope = number(ds, DCM_RescaleSlope, 0, 1.0);
    // A rescale slope of 0 would flatten every value, so it becomes 1.
    if (img.slope == 0)
        img.slope = 1.0;
    img.intercept = number(ds, DCM_RescaleIntercept, 0, 0.0);
    // Pixel Spacing is row spacing (vertical) first, then column spacing.
    auto spacing = [](double v) { return v > 0 && v < 1000 ? v : 0.0; };
    img.spacingY = spacing(number(ds, DCM_PixelSpacing, 0, 0.0));
    img.spacingX = spacing(number(ds, DCM_PixelSpacing, 1, 0.0));
    if (img.spacingX == 0 && img.spacingY == 0) {
        // Ultrasound files give their calibration in the regions of the sequence.
        DcmItem* region = nullptr;
        // Only the first region is used, and only when both axes are in centimetres (unit code 3);
        // multiplying by 10 gives millimetres, the unit of spacingX and spacingY.
        if (ds->findAndGetSequenceItem(DCM_SequenceOfUltrasoundRegions, region, 0).good() &&
            region) {
            Uint16 unitsX = 0, unitsY = 0;
            region->findAndGetUint16(DCM_PhysicalUnitsXDirection, unitsX);
            region->findAndGetUint16(DCM_PhysicalUnitsYDirection, unitsY);
            if (unitsX == 3 && unitsY == 3) { // centimetres
                img.spacingX = spacing(number(region, DCM_PhysicalDeltaX, 0, 0.0) * 10);
                img.spacingY = spacing(number(region, DCM_PhysicalDeltaY, 0, 0.0) * 10);
            }
        }
    }
    // The NaN fallbacks make a missing centre or width fail the finiteness test, and only the
    // first of several windows is kept.
    const double centre = number(ds, DCM_WindowCenter, 0, NAN),
                 width = number(ds, DCM_WindowWidth, 0, NAN);
    if (std::isfinite(centre) && std::isfinite(width) && width > 0) {
        img.hasWindow = true;
        img.windowCentre = centre;
        img.windowWidth = width;
    }
    const QString photometric = text(ds, DCM_PhotometricInterpretation).toUpper();
    // firstFrame passes this on to render as the flag that reverses the grey ramp.
    img.invertedGrey = photometric == QLatin1String("MONOCHROME1");
    // Person names separate their components with ^; spaces make them readable.
    img.patientName = text(ds, DCM_PatientName).replace(QLatin1Char('^'), QLatin1Char(' '));
    img.patientId = text(ds, DCM_PatientID);
    img.studyDescription = text(ds, DCM_StudyDescription);
    img.date = text(ds, DCM_StudyDate);
    img.time = text(ds, DCM_StudyTime);
    img.sliceLocation = text(ds, DCM_SliceLocation);
    img.patientPosition = text(ds, DCM_PatientPosition).toUpper();

    if (bitsAllocated == 8) {
        Uint8* data = nullptr;
        if (pixels->getUint8Array(data).bad() || !data) {
            r.error =
                name + QStringLiteral("：像素数据无法读取");
            return r;
        }
        Uint16 planar = 0;
        ds->findAndGetUint16(DCM_PlanarConfiguration, planar);
        // Planar configuration 1 stores each frame as a full red plane, then green, then blue, and
        // the loop interleaves them into RGB triplets. Example with a 4-pixel plane: the green of
        // pixel 1 comes from src[4 + 1].
        if (spp == 3 && planar == 1) {
            img.bytes.resize(size_t(needed));
            const qint64 plane = qint64(rows) * cols;
            for (qint64 f = 0; f < frames; ++f) {
                const Uint8* src = data + f * plane * 3;
                uchar* dst = img.bytes.data() + f * plane * 3;
                for (qint64 i = 0; i < plane; ++i)
                    for (int c = 0; c < 3; ++c)
                        dst[i * 3 + c] = src[c * plane + i];
            }
        } else {
            // Interleaved RGB and grey samples are already in the order MedicalImage keeps.
            img.bytes.assign(data, data + needed);
        }
        return r;
    }
    Uint16* data = nullptr;
    if (pixels->getUint16Array(data).bad() || !data) {
        r.error = name + QStringLiteral("：像素数据无法读取");
        return r;
    }
    const int stored = bitsStored >= 1 && bitsStored <= 16 ? bitsStored : 16;
    // Only the low bitsStored bits hold the value; any higher bits are masked off.
    const quint32 mask = stored == 16 ? 0xFFFFu : ((1u << stored) - 1);
    const quint32 sign = 1u << (stored - 1);
    img.raw.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const quint32 v = data[i] & mask;
        // With PixelRepresentation 1, a set top stored bit means the value is negative: for 12
        // stored bits, 0xFFF becomes 4095 − 4095 − 1 = −1 and 0x800 becomes −2048.
        img.raw[size_t(i)] = pixelRep && (v & sign) ? qint32(v) - qint32(mask) - 1 : qint32(v);
    }
    return r;
}

} // namespace

namespace {

// One read of a file by DCMTK on a thread of its own: the thread owns what it reads and
// where its result goes, so that a caller that stops waiting leaves nothing dangling.
struct DicomJob
{
    QByteArray bytes;
    QString name;
    std::mutex mutex;
    std::condition_variable finished;
    // done is set together with the result under mutex, so the waiter's predicate sees either no
    // result or a whole one.
    bool done = false;
    MedicalImageReader::Result result;
};

void* runDicomJob(void* arg)
{
    // The thread takes ownership of the heap shared_ptr passed to it. Dropping it on exit releases
    // the thread's hold, so the job lives until both the caller and the thread are done with it.
    const std::unique_ptr<std::shared_ptr<DicomJob>> held(static_cast<std::shared_ptr<DicomJob>*>(arg));
    DicomJob& job = **held;
    MedicalImageReader::Result r = decodeDicom(job.bytes, job.name);
    {
        std::lock_guard lock(job.mutex);
        job.result = std::move(r);
        job.done = true;
    }
    // Notifying after the lock is released lets the waiter wake straight into the lock.
    job.finished.notify_all();
    return nullptr;
}

MedicalImageReader::Result readChecked(QByteArray bytes, const QString& name)
{
    // The structure is checked without recursion first: DCMTK meets only files whose nesting
    // and counts are those of real images, and reads them from the very bytes checked.
    if (const QString why = DicomScan::check(bytes); !why.isEmpty())
        return {{}, name + QStringLiteral("：") + why};
    registerDecoders();
    // Its recursion runs on a stack of its own all the same, so that no file the check let
    // through can exhaust the stack of the caller's thread; and a decoder that never ends
    // is left behind after a while instead of holding the window for good.
    auto job = std::make_shared<DicomJob>();
    // The job owns its copy of the bytes, which DCMTK's stream reads in place, so nothing depends
    // on a buffer of the caller's.
    job->bytes = std::move(bytes);
    job->name = name;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // ReaderStackBytes sets the stack size for DCMTK's recursion on this thread instead of taking
    // the default.
    pthread_attr_setstacksize(&attributes, MedicalImageReader::ReaderStackBytes);
    // Detached, the thread frees its own resources when it ends. Nothing joins it, which is what
    // lets a timed-out read be left behind.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* arg = new std::shared_ptr<DicomJob>(job);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, runDicomJob, arg);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        // The thread never started, so the shared_ptr it would have taken over is freed here.
        delete arg;
        return {{}, name + QStringLiteral("：系统资源不足，无法读取图像。")};
    }
    std::unique_lock lock(job->mutex);
    // The predicate covers both a thread that finished before the wait began and spurious wakeups.
    if (!job->finished.wait_for(lock, std::chrono::milliseconds(MedicalImageReader::DecodeTimeoutMs),
                                [&] { return job->done; }))
        return {{}, name + QStringLiteral("：图像解码超过 %1 秒没有结束，文件可能已损坏。")
                              .arg(MedicalImageReader::DecodeTimeoutMs / 1000)};
    // The lock is still held, so moving the result out cannot race with the thread's write.
    return std::move(job->result);
}

} // namespace

MedicalImageReader::Result MedicalImageReader::readDicom(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {{}, name + QStringLiteral("：文件无法打开（") + f.errorString() + QStringLiteral("）")};
    // An uncompressed file is its pixels and a header; nothing larger is an image of ours.
    if (f.size() > MaxDecodedBytes + (qint64(64) << 20))
        return {{}, name + QStringLiteral("：文件太大（%1 MB），不是可以显示的图像。")
                              .arg(f.size() >> 20)};
    // The whole file is read into memory because DCMTK reads from that buffer; a result shorter
    // than the file size means a read error.
    QByteArray bytes = f.readAll();
    if (bytes.size() != f.size())
        return {{}, name + QStringLiteral("：文件无法读取（") + f.errorString() + QStringLiteral("）")};
    return readChecked(std::move(bytes), name);
}

MedicalImageReader::Result MedicalImageReader::readDicom(QByteArrayView bytes, const QString& name)
{
    // The view is copied because the decoding thread may outlive the caller's buffer.
    return readChecked(bytes.toByteArray(), name);
}

QImage MedicalImageReader::firstFrame(const QString& path)
{
    // Any error yields a null QImage.
    const Result r = read(path);
    if (!r.ok())
        return {};
    const MedicalImage& img = r.image;
    double width = img.windowWidth, centre = img.windowCentre;
    // Wide images with no window in the file are shown over the full value range of frame 0.
    // Example: values −1024 … 3071 give width 4095 and centre 1023.5; the width is at least 1 so a
    // flat frame still maps.
    if (img.isWide() && !img.hasWindow) {
        double lo, hi;
        GreyWindow::range(img, 0, &lo, &hi);
        width = qMax(1.0, hi - lo);
        centre = (hi + lo) / 2;
    }
    return GreyWindow::render(img, 0, width, centre, img.invertedGrey);
}
