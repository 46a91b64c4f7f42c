/*
 * Builds DICOM objects for upload from a workstation's files: stills and clips become
 * JPEG-encapsulated ultrasound or secondary capture images, and PDF reports become encapsulated
 * documents. Each builder starts from base, which fills patient, study, series and instance
 * attributes in UTF-8. It then adds its own modules and its pixel or document data, and passes the
 * file through finish to convert the texts to the study's character set. Helpers also parse JPEG
 * headers and AVI containers, make random and name-based UIDs under the 2.25 root, and decompress
 * a dataset to explicit little endian.
 */
#include "dicom/DicomObjects.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include "common/GbkText.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QUuid>

#include <mutex>

namespace {

// A UUID as one 128-bit number (the 2.25 UID root); a GCC extension, said so for -Wpedantic.
__extension__ typedef unsigned __int128 Uint128;

QString decimal(Uint128 v)
{
    // Repeated division by 10 yields digits from the right, so 1234 gives 4, 3, 2, 1, each
    // prepended, forming "1234". Zero needs its own case because the loop would not run.
    if (v == 0)
        return QStringLiteral("0");
    QString s;
    while (v > 0) {
        s.prepend(QChar(u'0' + int(v % 10)));
        v /= 10;
    }
    return s;
}

Uint128 bytesToInt(const QByteArray& b)
{
    // Bytes are taken most significant first, up to 16, so the 16 bytes of an RFC 4122 UUID become
    // the single number the 2.25 root expects; shorter input gives a smaller number.
    Uint128 v = 0;
    for (int i = 0; i < 16 && i < b.size(); ++i)
        v = (v << 8) | static_cast<unsigned char>(b.at(i));
    return v;
}

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

// A backslash would split the value in two and a control character is not allowed in
// any of these values: the first is written as its full-width form, the others as spaces.
QString carried(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QChar(0xFF3C));
    // Control characters, including tab, CR and LF, and DEL each become one space, so the length
    // in characters does not change.
    for (QChar& c : v)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return v;
}

void put(DcmItem& ds, const DcmTagKey& tag, const QString& value)
{
    // Every text goes in as UTF-8, which matches the ISO_IR 192 character set that base declares
    // first.
    ds.putAndInsertString(tag, utf8(carried(value)).constData());
}

// The longest start of a text that takes at most maxBytes in the character set sent (a
// value's length limit counts its bytes there, not its characters).
QString fitted(const QString& text, int maxBytes, const QString& charset)
{
    QString t = text.trimmed();
    const auto bytes = [&](const QString& v) {
        // ISO_IR 192 counts UTF-8 bytes, and every other character set is measured with
        // GbkText::length.
        return charset == QLatin1String("ISO_IR 192") ? int(v.toUtf8().size()) : GbkText::length(v);
    };
    // Characters are dropped from the end until the text fits, and a trailing surrogate pair is
    // removed whole. For example, in UTF-8 with maxBytes 4, a two-character Chinese text of 6
    // bytes becomes its first character of 3 bytes.
    while (!t.isEmpty() && bytes(t) > maxBytes)
        t.chop(t.size() >= 2 && t.at(t.size() - 1).isLowSurrogate() ? 2 : 1);
    // The text is trimmed again because cutting can leave a space at the end.
    return t.trimmed();
}

QString da(const QDate& d)
{
    // An invalid date gives an empty string, so the element is still written, but empty.
    return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
}
QString tm(const QTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("HHmmss")) : QString();
}

// Patient, study, series and instance modules common to every object; texts are put in
// UTF-8 and converted at the end to the chosen character set.
std::unique_ptr<DcmFileFormat> base(const DicomStudy& s, const DicomInstance& i,
                                    const char* modality)
{
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    // This is declared before any text, because every put writes UTF-8 and finish converts from
    // this declaration.
    ds.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    put(ds, DCM_SOPClassUID, i.sopClassUid);
    put(ds, DCM_SOPInstanceUID, i.sopInstanceUid);
    put(ds, DCM_PatientName, s.patientName);
    put(ds, DCM_PatientID, s.patientId);
    put(ds, DCM_PatientBirthDate, da(s.birthDate));
    put(ds, DCM_PatientSex, DicomObjects::sexCode(s.sex));
    put(ds, DCM_StudyInstanceUID, s.studyInstanceUid);
    put(ds, DCM_StudyDate, da(s.studyTime.date()));
    put(ds, DCM_StudyTime, tm(s.studyTime.time()));
    // Only the last 16 characters are kept, so a 20-character study number loses its first 4.
    put(ds, DCM_StudyID, s.studyId.right(16));
    // The other length-limited texts are cut by their byte count in the target character set,
    // since finish converts them to it.
    put(ds, DCM_AccessionNumber, fitted(s.accessionNumber, 16, s.characterSet));
    put(ds, DCM_ReferringPhysicianName, fitted(s.referringPhysician, 64, s.characterSet));
    put(ds, DCM_StudyDescription, fitted(s.description, 64, s.characterSet));
    put(ds, DCM_InstitutionName, fitted(s.institution, 64, s.characterSet));
    put(ds, DCM_StationName, fitted(s.stationName, 16, s.characterSet));
    put(ds, DCM_Manufacturer, QStringLiteral("Lanchuan"));
    put(ds, DCM_ManufacturerModelName, QStringLiteral("USWS"));
    put(ds, DCM_Modality, QString::fromLatin1(modality));
    put(ds, DCM_SeriesInstanceUID, i.seriesInstanceUid);
    put(ds, DCM_SeriesNumber, QString::number(i.seriesNumber));
    put(ds, DCM_InstanceNumber, QString::number(i.instanceNumber));
    put(ds, DCM_ContentDate, da(i.contentTime.date()));
    put(ds, DCM_ContentTime, tm(i.contentTime.time()));
    // The series date and time repeat this instance's content time.
    put(ds, DCM_SeriesDate, da(i.contentTime.date()));
    put(ds, DCM_SeriesTime, tm(i.contentTime.time()));
    return file;
}

// What every image carries even when nothing is known of it (Type 2C, empty allowed).
void imageModules(DcmDataset& ds)
{
    ds.insertEmptyElement(DCM_PatientOrientation);
    ds.insertEmptyElement(DCM_Laterality);
}

// The texts, put in UTF-8, in the character set chosen for the archive.
std::unique_ptr<DcmFileFormat> finish(std::unique_ptr<DcmFileFormat> file, const DicomStudy& s,
                                      QString* error)
{
    // The dataset already holds UTF-8, so nothing needs converting.
    if (s.characterSet == QLatin1String("ISO_IR 192"))
        return file;
    const OFCondition c =
        file->getDataset()->convertCharacterSet(s.characterSet.toLatin1().constData());
    if (c.bad()) {
        if (error)
            *error = QStringLiteral("无法把文字转换为字符集 %1：%2")
                         .arg(s.characterSet, QString::fromLocal8Bit(c.text()));
        // A conversion failure discards the whole object: the caller gets nullptr and, if asked,
        // the reason.
        return nullptr;
    }
    return file;
}

// Pixel data of JPEG frames, each its own fragment, with an empty offset table.
bool putJpegFrames(DcmDataset& ds, const std::vector<QByteArray>& frames, QString* error)
{
    DicomObjects::JpegInfo info;
    // All frames are described by the first frame's header. Only 8-bit baseline JPEG with one or
    // three components is accepted, and the other frames are not checked.
    if (frames.empty() || !DicomObjects::jpegInfo(frames.front(), info) || !info.baseline ||
        info.precision != 8 || (info.components != 1 && info.components != 3)) {
        if (error)
            *error = QStringLiteral("图像不是 8 位基线 JPEG");
        return false;
    }
    ds.putAndInsertUint16(DCM_SamplesPerPixel, Uint16(info.components));
    // Three-component baseline JPEG is labelled YBR_FULL_422 because JPEG stores colour as YCbCr,
    // and one component is labelled MONOCHROME2.
    ds.putAndInsertString(DCM_PhotometricInterpretation,
                          info.components == 3 ? "YBR_FULL_422" : "MONOCHROME2");
    if (info.components == 3)
        ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    // JPEG stores width and height in 16 bits, as do Rows and Columns, so they fit without loss.
    ds.putAndInsertUint16(DCM_Rows, Uint16(info.height));
    ds.putAndInsertUint16(DCM_Columns, Uint16(info.width));
    ds.putAndInsertUint16(DCM_BitsAllocated, 8);
    ds.putAndInsertUint16(DCM_BitsStored, 8);
    ds.putAndInsertUint16(DCM_HighBit, 7);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds.putAndInsertString(DCM_LossyImageCompression, "01");
    ds.putAndInsertString(DCM_LossyImageCompressionMethod, "ISO_10918_1");
    auto* pixelSeq = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    // The first item of an encapsulated pixel sequence is the basic offset table.
    pixelSeq->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB))); // empty offset table
    for (const QByteArray& f : frames) {
        QByteArray even = f;
        // Every fragment must have an even length, so an odd frame gets one zero byte at its end.
        if (even.size() % 2)
            even.append('\0');
        auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        item->putUint8Array(reinterpret_cast<const Uint8*>(even.constData()), Uint32(even.size()));
        pixelSeq->insert(item);
    }
    auto* pixel = new DcmPixelData(DCM_PixelData);
    // The sequence is stored as JPEG Baseline (Process 1) data. The pixel element owns it, and
    // insert hands that element to the dataset, replacing any pixel data already there.
    pixel->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, pixelSeq);
    ds.insert(pixel, true);
    return true;
}

QByteArray readFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取文件“%1”：%2").arg(path, f.errorString());
        return {};
    }
    return f.readAll();
}

quint32 le32(const char* p)
{
    // This reads 32 bits little-endian, as RIFF stores sizes, so bytes 40 9C 00 00 give 40000.
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16 |
           quint32(uchar(p[3])) << 24;
}

} // namespace

QString DicomObjects::sexCode(const QString& sex)
{
    // Empty text gives an empty code; the two recognised values map to M and F, and any other text
    // maps to O.
    const QString t = sex.trimmed();
    if (t.isEmpty())
        return {};
    return t == QStringLiteral("男")   ? QStringLiteral("M")
           : t == QStringLiteral("女") ? QStringLiteral("F")
                                       : QStringLiteral("O");
}

QString DicomObjects::newUid()
{
    // The 16 bytes of a random version-4 UUID are written as one decimal number after 2.25.
    return QStringLiteral("2.25.") + decimal(bytesToInt(QUuid::createUuid().toRfc4122()));
}

QString DicomObjects::seriesUid(const QString& studyUid, int seriesNumber)
{
    // A name-based UUID of the study and the series number (as a version-5 UUID would be).
    const QByteArray name = studyUid.toLatin1() + '/' + QByteArray::number(seriesNumber);
    QByteArray h = QCryptographicHash::hash(name, QCryptographicHash::Sha1);
    // SHA-1 gives 20 bytes, and only the first 16 form the UUID.
    h.truncate(16);
    // The high nibble of byte 6 is set to 5 for the version, and the top two bits of byte 8 are
    // set to 10 for the RFC 4122 variant.
    h[6] = char((h[6] & 0x0F) | 0x50);
    h[8] = char((h[8] & 0x3F) | 0x80);
    return QStringLiteral("2.25.") + decimal(bytesToInt(h));
}

bool DicomObjects::jpegInfo(const QByteArray& jpeg, JpegInfo& info)
{
    const auto* p = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    // A JPEG starts with the SOI marker FF D8, and anything shorter than four bytes cannot hold a
    // segment header.
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return false;
        const uchar marker = p[i + 1];
        // A run of FF bytes is fill before a marker and is skipped one byte at a time.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // The segment length is big-endian and counts its own two bytes but not the marker.
        const int len = (p[i + 2] << 8) | p[i + 3];
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning); of these, only C0 counts as baseline.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            // The header needs 8 bytes of its own for precision, height, width and component
            // count, and a shorter or overrunning segment fails.
            if (i + 2 + len > n || len < 8)
                return false;
            info.precision = p[i + 4];
            info.height = (p[i + 5] << 8) | p[i + 6];
            info.width = (p[i + 7] << 8) | p[i + 8];
            info.components = p[i + 9];
            info.baseline = marker == 0xC0;
            return info.width > 0 && info.height > 0;
        }
        // Reaching the start of scan without a frame header, or a length below 2, means no
        // dimensions can be found.
        if (marker == 0xDA || len < 2)
            return false;
        i += 2 + len;
    }
    return false;
}

bool DicomObjects::aviFrames(const QString& path, std::vector<QByteArray>& frames, double& frameMs,
                             QString* error)
{
    frames.clear();
    frameMs = 0;
    const QByteArray avi = readFile(path, error);
    if (avi.isEmpty())
        return false;
    // A RIFF file carries its form type at offset 8, which must be AVI followed by a space.
    if (avi.size() < 12 || !avi.startsWith("RIFF") || avi.mid(8, 4) != "AVI ") {
        if (error)
            *error = QStringLiteral("“%1”不是 AVI 文件").arg(path);
        return false;
    }
    // Walks the chunks, into every LIST: avih gives the frame time, ##dc / ##db the frames.
    const char* d = avi.constData();
    qsizetype i = 12;
    while (i + 8 <= avi.size()) {
        const QByteArray id(d + i, 4);
        const quint32 size = le32(d + i + 4);
        // A LIST header is 12 bytes (id, size and list type). Stepping over only the header enters
        // its contents, so chunks inside nested lists are visited by the same loop.
        if (id == "LIST") {
            i += 12;
            continue;
        }
        if (i + 8 + qsizetype(size) > avi.size())
            break; // a clip cut short keeps the frames before
        // The first field of avih is microseconds per frame, so 40000 gives 40 ms.
        if (id == "avih" && size >= 4)
            frameMs = le32(d + i + 8) / 1000.0;
        else if ((id.endsWith("dc") || id.endsWith("db")) && size > 2 && uchar(d[i + 8]) == 0xFF &&
                 uchar(d[i + 9]) == 0xD8)
            frames.emplace_back(d + i + 8, qsizetype(size)); // a video frame, as JPEG
        // Chunks are padded to an even length, so an odd size skips one extra byte.
        i += 8 + size + (size & 1);
    }
    if (frames.empty()) {
        if (error)
            *error = QStringLiteral("“%1”中没有视频帧").arg(path);
        return false;
    }
    JpegInfo info;
    // Only the first frame is checked here, and only for baseline; putJpegFrames checks precision
    // and components later.
    if (!jpegInfo(frames.front(), info) || !info.baseline) {
        if (error)
            *error = QStringLiteral("动态图像“%1”不是 MJPEG 编码，不能归档").arg(path);
        return false;
    }
    // A missing or zero frame time falls back to 40 ms, that is 25 frames per second.
    if (frameMs <= 0)
        frameMs = 40;
    return true;
}

std::unique_ptr<DcmFileFormat> DicomObjects::still(const QString& path, const DicomStudy& study,
                                                   const DicomInstance& instance, QString* error)
{
    QByteArray jpeg = readFile(path, error);
    if (jpeg.isEmpty())
        return nullptr;
    JpegInfo info;
    // A baseline 8-bit JPEG is embedded byte for byte. Anything else is decoded by Qt and
    // re-encoded as RGB at quality 92, which also drops any alpha channel.
    if (!jpegInfo(jpeg, info) || !info.baseline || info.precision != 8) {
        // A BMP (or another JPEG process) is encoded once as baseline JPEG.
        QImage image;
        if (!image.loadFromData(jpeg)) {
            if (error)
                *error = QStringLiteral("无法读取图像“%1”").arg(path);
            return nullptr;
        }
        jpeg.clear();
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(92);
        if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
            if (error)
                *error = QStringLiteral("无法把图像“%1”编码为 JPEG").arg(path);
            return nullptr;
        }
    }
    // Only the ultrasound image class gets ImageType; any other class is treated as secondary
    // capture and gets ConversionType WSD.
    const bool us = instance.sopClassUid == QLatin1String(UltrasoundImage);
    // A secondary capture names the modality that made the picture.
    auto file = base(study, instance, "US");
    DcmDataset& ds = *file->getDataset();
    imageModules(ds);
    if (!us)
        ds.putAndInsertString(DCM_ConversionType, "WSD");
    else
        ds.putAndInsertString(DCM_ImageType, "DERIVED\\PRIMARY");
    // A vector with a single element makes the still a one-frame image.
    if (!putJpegFrames(ds, {jpeg}, error))
        return nullptr;
    return finish(std::move(file), study, error);
}

std::unique_ptr<DcmFileFormat> DicomObjects::clip(const QString& path, const DicomStudy& study,
                                                  const DicomInstance& instance, QString* error)
{
    std::vector<QByteArray> frames;
    double frameMs = 0;
    if (!aviFrames(path, frames, frameMs, error))
        return nullptr;
    return clip(frames, frameMs, study, instance, error);
}

std::unique_ptr<DcmFileFormat> DicomObjects::clip(const std::vector<QByteArray>& frames,
                                                  double frameMs, const DicomStudy& study,
                                                  const DicomInstance& instance, QString* error)
{
    auto file = base(study, instance, "US");
    DcmDataset& ds = *file->getDataset();
    imageModules(ds);
    ds.putAndInsertString(DCM_ImageType, "DERIVED\\PRIMARY");
    // FrameIncrementPointer names FrameTime, so the spacing between frames is taken from that
    // element.
    ds.putAndInsertString(DCM_NumberOfFrames,
                          QByteArray::number(qulonglong(frames.size())).constData());
    ds.putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime);
    // The frame time is in milliseconds with three decimals. The cine rate and recommended display
    // rate are its reciprocal per second, rounded, so 40 ms gives 25.
    ds.putAndInsertString(DCM_FrameTime, QByteArray::number(frameMs, 'f', 3).constData());
    ds.putAndInsertString(DCM_CineRate, QByteArray::number(qRound(1000.0 / frameMs)).constData());
    ds.putAndInsertString(DCM_RecommendedDisplayFrameRate,
                          QByteArray::number(qRound(1000.0 / frameMs)).constData());
    if (!putJpegFrames(ds, frames, error))
        return nullptr;
    return finish(std::move(file), study, error);
}

QString DicomObjects::decompress(DcmFileFormat& file)
{
    // The JPEG decoders are registered once per process, before the first conversion.
    static std::once_flag once;
    std::call_once(once, [] { DJDecoderRegistration::registerCodecs(); });
    DcmDataset& ds = *file.getDataset();
    Uint16 rows = 0, columns = 0, samples = 1;
    long frames = 1;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    ds.findAndGetUint16(DCM_SamplesPerPixel, samples);
    // Missing attributes keep these defaults, one sample and one frame. The size check then counts
    // one byte per sample, so 1024 by 768 RGB with 1700 frames is about 4.01e9 bytes and is
    // refused.
    ds.findAndGetLongInt(DCM_NumberOfFrames, frames);
    // The pixel data's length field holds at most 4 GB.
    if (double(rows) * columns * (samples == 3 ? 3 : 1) * std::max(1L, frames) >= 4.0e9)
        return QStringLiteral("归档只接受未压缩的图像，而此动态图像解压后超过 4 GB，不能发送");
    // Decoding happens here, in memory. If the choice fails or the result cannot be written as
    // explicit little endian, the toolkit's reason is returned.
    const OFCondition c = ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (c.bad() || !ds.canWriteXfer(EXS_LittleEndianExplicit))
        return QStringLiteral("无法把图像解压为归档接受的未压缩格式：%1")
            .arg(QString::fromLocal8Bit(c.text()));
    // Dropping the compressed representation keeps a single copy of the pixels, and updating the
    // original transfer syntax makes later writes treat the dataset as uncompressed.
    ds.removeAllButCurrentRepresentations();
    ds.updateOriginalXfer();
    // An empty string means success.
    return {};
}

std::unique_ptr<DcmFileFormat> DicomObjects::pdf(const QString& path, const DicomStudy& study,
                                                 const DicomInstance& instance, QString* error)
{
    const QByteArray bytes = readFile(path, error);
    if (bytes.isEmpty())
        return nullptr;
    // Only the %PDF signature at the very start is checked.
    if (!bytes.startsWith("%PDF")) {
        if (error)
            *error = QStringLiteral("“%1”不是 PDF 文件").arg(path);
        return nullptr;
    }
    auto file = base(study, instance, "DOC");
    DcmDataset& ds = *file->getDataset();
    // The acquisition date-time is left empty when the content time is invalid.
    put(ds, DCM_AcquisitionDateTime,
        instance.contentTime.isValid()
            ? instance.contentTime.toString(QStringLiteral("yyyyMMddHHmmss"))
            : QString());
    ds.insertEmptyElement(DCM_ConceptNameCodeSequence);
    ds.putAndInsertString(DCM_ConversionType, "SD");
    ds.putAndInsertString(DCM_BurnedInAnnotation, "YES");
    ds.putAndInsertString(DCM_MIMETypeOfEncapsulatedDocument, "application/pdf");
    put(ds, DCM_DocumentTitle, QStringLiteral("超声报告单"));
    // Like every DICOM value, the document bytes must have an even length, so an odd-sized file
    // gets one zero byte.
    QByteArray even = bytes;
    if (even.size() % 2)
        even.append('\0');
    ds.putAndInsertUint8Array(DCM_EncapsulatedDocument,
                              reinterpret_cast<const Uint8*>(even.constData()),
                              static_cast<unsigned long>(even.size()));
    return finish(std::move(file), study, error);
}
