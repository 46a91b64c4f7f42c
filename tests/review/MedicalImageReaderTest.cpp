/*
 * Checks that MedicalImageReader turns DICOM and Analyze data into a MedicalImage with the
 * expected size, pixels, rescale, window, spacing and text fields. It also checks that damaged or
 * hostile input comes back as a failed result with empty pixel buffers and a message, not a crash.
 * Fixtures are read from the source tree. Generated cases are either written into a QTemporaryDir
 * and read back through read, or handed to readAnalyze as header and pixel byte arrays. DicomBytes
 * helpers build synthetic DICOM files, and analyzeHeader builds 348-byte Analyze headers in either
 * byte order.
 */
#include "review/MedicalImageReader.h"
#include "review/DicomScan.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

QString fixtureFile(const char* name)
{
    // USWS_SOURCE_DIR is pasted in as a string literal, so fixtures come from the source tree
    // wherever the test binary runs.
    return QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/") + QString::fromLatin1(name);
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // An ASSERT inside a void helper only leaves write itself; the calling test carries on and
    // then reads a missing or partial file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(DicomReading, EightBitGreyWithSpacingAndTexts)
{
    // Each fixture exists as an uncompressed and a JPEG-compressed copy, and both must decode to
    // the same pixels and fields.
    for (const char* name : {"dicom/gray8.dcm", "dicom/gray8-jpeg.dcm"}) {
        SCOPED_TRACE(name);
        const auto r = MedicalImageReader::read(fixtureFile(name));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const MedicalImage& img = r.image;
        EXPECT_EQ(img.width, 8);
        EXPECT_EQ(img.height, 4);
        EXPECT_EQ(img.frames, 1);
        EXPECT_EQ(img.bitsAllocated, 8);
        EXPECT_DOUBLE_EQ(img.spacingY, 0.3);
        EXPECT_DOUBLE_EQ(img.spacingX, 0.2);
        ASSERT_EQ(img.bytes.size(), 32u);
        // The expected grey ramp is x*32 + y*8 modulo 256; for example x = 7, y = 3 gives 224 + 24
        // = 248.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(img.bytes[size_t(y * 8 + x)], (x * 32 + y * 8) % 256);
        EXPECT_EQ(img.patientName, QStringLiteral("WANG FANG"));
        EXPECT_EQ(img.patientPosition, QStringLiteral("HFS"));
    }
}

TEST(DicomReading, SixteenBitSignedWithRescaleAndWindow)
{
    for (const char* name : {"dicom/signed16.dcm", "dicom/signed16-jpeg.dcm"}) {
        SCOPED_TRACE(name);
        const auto r = MedicalImageReader::read(fixtureFile(name));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const MedicalImage& img = r.image;
        EXPECT_EQ(img.width, 4);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.bitsAllocated, 16);
        // raw holds stored values before rescale, with slope and intercept checked separately; a
        // stored 1000 stands for 2*1000 - 1024 = 976.
        EXPECT_EQ(img.raw, (std::vector<qint32>{-1000, -1, 0, 1, 500, 1000, 2047, -2048}));
        EXPECT_DOUBLE_EQ(img.slope, 2);
        EXPECT_DOUBLE_EQ(img.intercept, -1024);
        EXPECT_TRUE(img.hasWindow);
        EXPECT_DOUBLE_EQ(img.windowCentre, 40);
        EXPECT_DOUBLE_EQ(img.windowWidth, 400);
        EXPECT_DOUBLE_EQ(img.spacingX, 0.25);
        EXPECT_EQ(img.studyDescription, QStringLiteral("ABDOMEN"));
        EXPECT_EQ(img.sliceLocation, QStringLiteral("12.5"));
        EXPECT_EQ(img.patientPosition, QStringLiteral("FFS"));
    }
}

TEST(DicomReading, MultiFrameKeepsEveryFrame)
{
    const auto r = MedicalImageReader::read(fixtureFile("dicom/multi.dcm"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.image.frames, 3);
    // Three frames of 4 bytes each give 12 bytes; index 8 is the first byte of the third frame and
    // index 11 its last.
    ASSERT_EQ(r.image.bytes.size(), 12u);
    EXPECT_EQ(r.image.bytes[8], 90);
    EXPECT_EQ(r.image.bytes[11], 120);
}

TEST(DicomReading, DamagedFilesGiveAMessage)
{
    QTemporaryDir dir;
    const QByteArray whole = fileBytes(fixtureFile("dicom/signed16.dcm"));
    const QByteArray jpeg = fileBytes(fixtureFile("dicom/gray8-jpeg.dcm"));
    // A JPEG file that says it is 65535 × 65535: refused before anything is decoded.
    QByteArray huge = jpeg;
    // Each 8-byte pattern is an explicit-VR element header with VR US and length 2, one for each
    // image dimension. The two bytes after it are the value, and setting both to 0xff makes it
    // 65535.
    for (const char* tag : {"\x28\x00\x10\x00US\x02\x00", "\x28\x00\x11\x00US\x02\x00"}) {
        const qsizetype at = huge.indexOf(QByteArray(tag, 8));
        // Stops the test if a header is missing, since indexOf would return -1 and the patch would
        // land at offsets 7 and 8.
        ASSERT_GT(at, 0);
        huge[at + 8] = char(0xff);
        huge[at + 9] = char(0xff);
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"huge-promise.dcm", huge},
        {"cut-in-pixels.dcm", whole.left(whole.size() - 5)},
        {"cut-in-jpeg.dcm", jpeg.left(jpeg.size() - 200)},
        {"header-only.dcm", whole.left(200)},
        {"text.dcm", QByteArray("not a picture at all\n")},
        {"empty.dcm", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        write(path, c.bytes);
        const auto r = MedicalImageReader::read(path);
        EXPECT_FALSE(r.ok());
        // Passes when the image is invalid or an error is set; only a valid image with an empty
        // message fails.
        EXPECT_FALSE(r.image.isValid() && r.error.isEmpty());
        // Only the enlarged-dimensions case has its wording checked; the others just have to fail.
        if (QByteArrayView(c.name) == "huge-promise.dcm") {
            EXPECT_TRUE(r.error.contains(QStringLiteral("不符"))) << r.error.toStdString();
        }
    }
}

// Files planted to break the reader: each is refused with a Chinese message naming the
// file, never by a crash (20,000 nested sequences overflowed the window's stack in DCMTK).
TEST(DicomReading, HostileStructuresAreRefusedWithoutACrash)
{
    using namespace DicomBytes;
    // The bare picture is used unwrapped for the no-preamble case and wrapped by file() under
    // other transfer syntaxes.
    const QByteArray picture = image();
    // An item of a sequence that says it is longer than the sequence holding it.
    const QByteArray overlong = element(0x0008, 0x1140, "SQ", marker(0xE000, 400) +
                                                                   element(0x0008, 0x1150, "UI", "1.2"));
    // The sequence opened here is closed by the 0xE0DD marker after 600,000 empty items, and the
    // count alone must cause the refusal.
    QByteArray manyItems = element(0x0008, 0x1140, "SQ", {}, true);
    for (int i = 0; i < 600000; ++i)
        manyItems += marker(0xE000, 0);
    manyItems += marker(0xE0DD, 0);
    QByteArray implicitNest; // defined lengths, no VR: 20,000 levels inside each other
    for (int i = 0; i < 20000; ++i) {
        // Each round wraps the bytes so far in an item whose length is their size, then in a
        // sequence element. Every length is defined, so the only problem is the depth of nesting.
        QByteArray item = marker(0xE000, quint32(implicitNest.size())) + implicitNest;
        // A 4-byte tag with no VR, as implicit syntax writes it; the loop below appends the item
        // length as four little-endian bytes, so a length of 8 becomes 08 00 00 00.
        QByteArray seq("\x40\x00\x30\xa7", 4);
        const quint32 n = quint32(item.size());
        for (int b = 0; b < 4; ++b)
            seq.append(char((n >> (8 * b)) & 0xff));
        implicitNest = seq + item;
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"deep.dcm", file(image(1, nestedSequences(20000))), "嵌套"},
        {"deep-implicit.dcm", file(implicitNest + picture, "1.2.840.10008.1.2"), "嵌套"},
        {"just-too-deep.dcm", file(image(1, nestedSequences(DicomScan::MaxDepth + 1))), "嵌套"},
        {"many-items.dcm", file(image(1, manyItems)), "超过"},
        {"item-beyond-its-sequence.dcm", file(image(1, overlong)), "不完整"},
        {"unclosed.dcm", file(image(1, nestedSequences(3).chopped(16))), "不完整"},
        {"cut-in-item.dcm", file(image(1, nestedSequences(3))).left(400), "不完整"},
        {"no-preamble.dcm", picture, "不是 DICOM"},
        {"deflated.dcm", file(picture, "1.2.840.10008.1.2.1.99"), "不支持"},
        {"unknown-syntax.dcm", file(picture, "1.2.3.4"), "不支持"},
        // A JPEG fragment whose first marker is TEM: DCMTK's search for the frame header
        // never moved on from it.
        {"jpeg-tem.dcm",
         file(picture.chopped(44) + element(0x7FE0, 0x0010, "OB", {}, true) + marker(0xE000, 0) +
                  marker(0xE000, 8) + QByteArray("\xff\x01\xff\xc3\x00\x0b\x10\x00", 8) +
                  marker(0xE0DD, 0),
              "1.2.840.10008.1.2.4.70"),
         "JPEG"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        write(path, c.bytes);
        const auto r = MedicalImageReader::read(path);
        EXPECT_FALSE(r.ok());
        // A refusal must leave both pixel buffers empty rather than return a partly filled image.
        EXPECT_TRUE(r.image.raw.empty() && r.image.bytes.empty());
        // Each message begins with the bare file name followed by a full-width colon.
        EXPECT_TRUE(r.error.startsWith(QString::fromLatin1(c.name) + QStringLiteral("："))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says))) << r.error.toStdString();
    }
    // What a real file has passes: a few levels of nesting, an item list, the image.
    for (const QByteArray& fine : {file(image(1, nestedSequences(DicomScan::MaxDepth))),
                                   file(image(2, nestedSequences(4) + element(0x0040, 0x0275, "SQ",
                                                   marker(0xE000, 0) + marker(0xE000, 0))))}) {
        // Both good files share one path; WriteOnly truncates, so the second fully replaces the
        // first.
        const QString path = dir.filePath(QStringLiteral("fine.dcm"));
        write(path, fine);
        const auto r = MedicalImageReader::read(path);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.image.width, 8);
        // Each frame of the generated image is 32 bytes, so two frames must give 64.
        EXPECT_EQ(r.image.bytes.size(), size_t(32 * r.image.frames));
    }
}

// Builds a zeroed 348-byte Analyze header with the header size at 0, dimension count 3 at 40, the
// three extents at 42, 44 and 46, and the datatype at 70. It also writes spacings 0.5 and 0.75 at
// 80 and 84 and the voxel offset at 108, each in the chosen byte order.
QByteArray analyzeHeader(bool big, int x, int y, int z, int datatype, float voxOffset = 0)
{
    QByteArray h(348, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    auto i32 = [&](int off, qint32 v) {
        big ? qToBigEndian(v, p + off) : qToLittleEndian(v, p + off);
    };
    auto i16 = [&](int off, qint16 v) {
        big ? qToBigEndian(v, p + off) : qToLittleEndian(v, p + off);
    };
    auto f32 = [&](int off, float v) {
        quint32 bits;
        // The float goes through its bit pattern so the 32-bit swap stores the same four bytes a
        // big-endian writer would.
        std::memcpy(&bits, &v, 4);
        big ? qToBigEndian(bits, p + off) : qToLittleEndian(bits, p + off);
    };
    i32(0, 348);
    i16(40, 3);
    i16(42, qint16(x));
    i16(44, qint16(y));
    i16(46, qint16(z));
    i16(70, qint16(datatype));
    f32(80, 0.5f);
    f32(84, 0.75f);
    f32(108, voxOffset);
    return h;
}

// The big-endian fixture pair and a little-endian header built in memory must yield identical raw
// values.
TEST(AnalyzeReading, BothByteOrders)
{
    const auto be = MedicalImageReader::read(fixtureFile("analyze/ct-be.img"));
    ASSERT_TRUE(be.ok()) << be.error.toStdString();
    EXPECT_EQ(be.image.width, 4);
    EXPECT_EQ(be.image.height, 3);
    EXPECT_EQ(be.image.frames, 2);
    EXPECT_DOUBLE_EQ(be.image.spacingX, 0.5);
    EXPECT_DOUBLE_EQ(be.image.spacingY, 0.75);
    ASSERT_EQ(be.image.raw.size(), 24u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(be.image.raw[size_t(i)], i - 12);

    QByteArray pixels(48, '\0');
    for (int i = 0; i < 24; ++i)
        qToLittleEndian<qint16>(qint16(i - 12), pixels.data() + i * 2);
    const auto le = MedicalImageReader::readAnalyze(analyzeHeader(false, 4, 3, 2, 4), pixels);
    ASSERT_TRUE(le.ok()) << le.error.toStdString();
    EXPECT_EQ(le.image.raw, be.image.raw);
}

TEST(AnalyzeReading, OnlyA348ByteHeaderMakesAPair)
{
    QTemporaryDir dir;
    QByteArray header = fileBytes(fixtureFile("analyze/ct-be.hdr"));
    write(dir.filePath(QStringLiteral("short.hdr")), header.left(347));
    write(dir.filePath(QStringLiteral("short.img")), fileBytes(fixtureFile("analyze/ct-be.img")));
    // A 347-byte .hdr beside the .img does not make an Analyze pair, so the file goes down the
    // DICOM path.
    const auto r = MedicalImageReader::read(dir.filePath(QStringLiteral("short.img")));
    EXPECT_FALSE(r.ok()); // handed to the DICOM reader, which refuses it
    // The message must not mention Analyze, which shows the pair was never recognised.
    EXPECT_FALSE(r.error.contains(QStringLiteral("Analyze")));
}

TEST(AnalyzeReading, AbsurdHeadersAreRefusedBeforeReading)
{
    // 64 bytes exactly fit the accepted 8×8×1 one-byte-datatype control case, so each refusal
    // below comes from its header, not from a shortage of pixels.
    const QByteArray small(64, '\0');
    const struct
    {
        const char* what;
        QByteArray header;
    } cases[] = {
        {"zero width", analyzeHeader(false, 0, 3, 1, 2)},
        {"negative height", analyzeHeader(true, 4, -3, 1, 2)},
        {"huge volume", analyzeHeader(false, 32767, 32767, 32767, 16)},
        {"too many slices", analyzeHeader(false, 1, 1, 6000, 2)},
        {"unknown type", analyzeHeader(false, 4, 4, 1, 99)},
        {"offset past the end", analyzeHeader(false, 4, 4, 1, 2, 1.0e9f)},
        {"offset not a number",
         analyzeHeader(false, 4, 4, 1, 2, std::numeric_limits<float>::quiet_NaN())},
        {"wrong first field", QByteArray(348, '\x7f')},
        {"short header", analyzeHeader(false, 4, 4, 1, 2).left(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = MedicalImageReader::readAnalyze(c.header, small);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.image.raw.empty() && r.image.bytes.empty());
    }
    // Control case: a sane header with exactly enough pixels is accepted.
    EXPECT_TRUE(MedicalImageReader::readAnalyze(analyzeHeader(false, 8, 8, 1, 2), small).ok());
}

// Every refusal is the reader's own Chinese sentence, the slice limit included.
TEST(DicomReading, TooManySlicesIsSaidInChinese)
{
    // Both the 1×1×6000 Analyze volume with 6000 bytes and the 6000-frame DICOM file carry enough
    // data, so only the slice count is refused.
    const auto analyze =
        MedicalImageReader::readAnalyze(analyzeHeader(false, 1, 1, 6000, 2), QByteArray(6000, '\0'));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.dcm"));
    write(path, DicomBytes::file(DicomBytes::image(6000)));
    const auto dicom = MedicalImageReader::read(path);
    for (const QString& error : {analyze.error, dicom.error}) {
        EXPECT_TRUE(error.contains(QStringLiteral("切片太多"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("ECAT")));
    }
}

} // namespace
