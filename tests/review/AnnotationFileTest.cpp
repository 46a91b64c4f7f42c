/*
 * Checks AnnotationFile against a fixture of three records. Load and save reproduce it byte for
 * byte, and deleted records are dropped on encode. Label text is cut to whole GBK characters
 * within twenty bytes, and damaged or missing files give what can be read plus an error.
 * AnnotationBurner then draws saved marks into a picture, scaled by each record's zoom. markedCopy
 * writes that result elsewhere, or returns the picture's own path when there is nothing to draw.
 */
#include "review/AnnotationFile.h"
#include "review/AnnotationBurner.h"

#include "common/GbkText.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// USWS_SOURCE_DIR comes from the build. The fixture holds a rectangle, a text label and a third
// record with negative width at zoom 75.5.
const QString fixture =
    QStringLiteral(USWS_SOURCE_DIR "/tests/fixtures/annotation/three-marks.ann");

TEST(AnnotationFile, ReadsAndWritesTheRecordLayoutByteForByte)
{
    QString error;
    const QList<AnnotationRecord> records = AnnotationFile::load(fixture, &error);
    // On success the error out-parameter is left empty.
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].Kind, AnnotationRecord::Rectangle);
    EXPECT_EQ(records[0].X, 100);
    EXPECT_EQ(records[0].Y, 80);
    EXPECT_EQ(records[0].Width, 40);
    EXPECT_EQ(records[0].Height, 30);
    EXPECT_DOUBLE_EQ(records[0].Zoom, 50.0);
    EXPECT_EQ(records[1].Kind, AnnotationRecord::TextLabel);
    // Coordinates are signed, so negative values survive the read.
    EXPECT_EQ(records[1].Y, -7);
    EXPECT_EQ(records[1].text(), QStringLiteral("肝囊肿"));
    EXPECT_EQ(records[1].FontSize, 12);
    EXPECT_EQ(records[2].Width, -30);
    EXPECT_DOUBLE_EQ(records[2].Zoom, 75.5);

    QTemporaryDir dir;
    // The data subfolder does not exist yet, so save must create it.
    const QString copy = dir.filePath(QStringLiteral("data/I30000481.ann"));
    ASSERT_TRUE(AnnotationFile::save(copy, records));
    // Equal bytes show that field order, padding and text encoding of all three records are
    // reproduced.
    EXPECT_EQ(fileBytes(copy), fileBytes(fixture));
}

TEST(AnnotationFile, DeletedRecordsAreLeftOutOfTheFile)
{
    QList<AnnotationRecord> records = AnnotationFile::load(fixture);
    records[0].Deleted = true;
    const QByteArray bytes = AnnotationFile::encode(records);
    // Each record takes exactly RecordSize bytes, so dropping the first leaves two.
    ASSERT_EQ(bytes.size(), 2 * AnnotationFile::RecordSize);
    // The two kept records are the fixture's last two, unchanged.
    EXPECT_EQ(bytes, fileBytes(fixture).mid(AnnotationFile::RecordSize));
}

TEST(AnnotationFile, TextKeepsWholeCharactersWithinTwentyBytes)
{
    // GBK takes two bytes per Chinese character. 11 characters are 22 bytes, cut to 10 (20 bytes).
    // abc plus 9 characters is 21 bytes; the ninth would end past byte 20, so 8 remain (19 bytes).
    // 21 digits keep 20, and empty stays empty.
    const struct
    {
        QString in;
        QString kept;
    } cases[] = {
        {QStringLiteral("一二三四五六七八九十十一"), QStringLiteral("一二三四五六七八九十")},
        {QStringLiteral("abc一二三四五六七八九"), QStringLiteral("abc一二三四五六七八")},
        {QStringLiteral("12345678901234567890x"), QStringLiteral("12345678901234567890")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        AnnotationRecord r;
        r.setText(c.in);
        EXPECT_LE(r.Text.size(), AnnotationRecord::MaxTextBytes);
        EXPECT_EQ(r.text(), c.kept) << c.in.toStdString();
        // The trimmed text also survives an encode and decode of one record.
        const QList<AnnotationRecord> back = AnnotationFile::decode(AnnotationFile::encode({r}));
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0].text(), c.kept);
    }
}

TEST(AnnotationFile, DamagedFilesAreReadAsFarAsTheyGo)
{
    QTemporaryDir dir;
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QString error;
    // An empty file gives no records and no error.
    EXPECT_TRUE(AnnotationFile::load(write("empty.ann", {}), &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());

    // A record and a piece of one: the piece is ignored and named.
    QByteArray odd = fileBytes(fixture).left(AnnotationFile::RecordSize + 30);
    EXPECT_EQ(AnnotationFile::load(write("odd.ann", odd), &error).size(), 1);
    EXPECT_FALSE(error.isEmpty());

    // A length byte past the field and bytes that are not GBK.
    QByteArray bad(AnnotationFile::RecordSize, '\xff');
    bad[40] = char(200);
    const QList<AnnotationRecord> r = AnnotationFile::decode(bad);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].Text.size(), AnnotationRecord::MaxTextBytes);
    EXPECT_FALSE(r[0].text().isEmpty());

    // Ten megabytes of noise: whole records, nothing more.
    QByteArray noise(10 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    // decode rejects no record for its content: the count is the byte count divided by RecordSize,
    // with any remainder dropped.
    EXPECT_EQ(AnnotationFile::decode(noise).size(), noise.size() / AnnotationFile::RecordSize);

    // A missing file also gives an empty list.
    EXPECT_TRUE(
        AnnotationFile::load(dir.filePath(QStringLiteral("missing.ann")), &error).isEmpty());
}

TEST(AnnotationFile, AFailedSaveLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ann"));
    ASSERT_TRUE(AnnotationFile::save(path, AnnotationFile::load(fixture)));
    // A folder where the file should go cannot be replaced by it.
    EXPECT_FALSE(AnnotationFile::save(dir.filePath(QStringLiteral("a.ann/b.ann")), {}));
    // The failed save touched only its own path, so a.ann still holds the fixture's bytes.
    EXPECT_EQ(fileBytes(path), fileBytes(fixture));
    // pathFor keeps only the picture's base name. Its folders are dropped, and the name goes under
    // data/ in the workspace with the extension .ann.
    EXPECT_EQ(AnnotationFile::pathFor(QStringLiteral("/ws/"),
                                      QStringLiteral("/img/20261213/S0000042/I30000481.jpg")),
              QStringLiteral("/ws/data/I30000481.ann"));
}

TEST(AnnotationBurner, MarksGoIntoACopyAtThePicturesScale)
{
    QTemporaryDir dir;
    QImage picture(200, 160, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QString path = dir.filePath(QStringLiteral("I0000001.jpg"));
    // Saved at quality 100, with the bytes kept so the test can show later that the picture file
    // was never rewritten.
    ASSERT_TRUE(picture.save(path, "JPG", 100));
    const QByteArray before = fileBytes(path);

    // A rectangle drawn at zoom 50 at (20, 10), 40 × 30: picture pixels (40, 20) … (120, 80).
    AnnotationRecord rect;
    rect.Kind = AnnotationRecord::Rectangle;
    rect.X = 20;
    rect.Y = 10;
    rect.Width = 40;
    rect.Height = 30;
    rect.Zoom = 50;
    const QString ann = dir.filePath(QStringLiteral("data/I0000001.ann"));
    ASSERT_TRUE(AnnotationFile::save(ann, {rect}));

    const QImage burned = AnnotationBurner::burn(picture, {rect});
    // The rectangle is drawn at picture pixels (40, 20) to (120, 80). (40, 50) lies on its left
    // edge and (80, 20) on its top edge.
    EXPECT_GT(qRed(burned.pixel(40, 50)), 200);
    EXPECT_GT(qGreen(burned.pixel(80, 20)), 200);
    // The inside stays black because a rectangle mark is only an outline.
    EXPECT_EQ(burned.pixel(80, 50), qRgb(0, 0, 0));

    // The copy goes into the folder named marked, and the returned path differs from the
    // picture's.
    const QString copy =
        AnnotationBurner::markedCopy(path, ann, dir.filePath(QStringLiteral("marked")));
    EXPECT_NE(copy, path);
    EXPECT_FALSE(QImage(copy).isNull());
    EXPECT_EQ(fileBytes(path), before);
    // No marks (or only deleted ones): the picture itself.
    EXPECT_EQ(
        AnnotationBurner::markedCopy(path, dir.filePath(QStringLiteral("none.ann")), dir.path()),
        path);
}

} // namespace
