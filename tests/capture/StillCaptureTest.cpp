/*
 * Checks still-picture capture from end to end: the StreamFormat name and size conversions,
 * ImageStore's numbering and folder naming, and StillCapture::take, which crops a frame, writes it
 * under the workspace image folder and records an images row. The fixture opens an ImageStore on
 * the test backend and makes sure studies 1 and 123 exist. It then builds a StillCapture whose
 * clock is pinned to ServerDate, so folder names are predictable. A test that needs a known next
 * number seeds the highest image key through setHighestKey, then inspects the returned path, the
 * row, the file and what RecordingPrompter showed.
 */
#include "capture/ImageStore.h"
#include "capture/StillCapture.h"
#include "capture/StreamFormat.h"
#include "common/Configer.h"
#include "support/DbFixture.h"
#include "CaptureTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {

// Fixed clock handed to StillCapture, so every expected folder in these tests is built from this
// date rather than from today.
const QDateTime ServerDate(QDate(2008, 11, 25), QTime(9, 30));

TEST(StreamFormatTest, ColourNamesMapBothWays)
{
    struct Case
    {
        const char* colour;
        const char* gst;
    };
    // Each pair must map in both directions; in the last four rows the colour name and the gst
    // format differ.
    const Case cases[] = {{"YUY2", "YUY2"},  {"UYVY", "UYVY"},   {"I420", "I420"},
                          {"YVU9", "YVU9"},  {"RGB555", "RGB15"}, {"RGB24", "RGB"},
                          {"RGB32", "BGRx"}, {"Greyscale", "GRAY8"}};
    for (const Case& c : cases) {
        EXPECT_EQ(StreamFormat::gstFormat(QString::fromLatin1(c.colour)), QString::fromLatin1(c.gst));
        EXPECT_EQ(StreamFormat::colourName(QString::fromLatin1(c.gst)), QString::fromLatin1(c.colour));
    }
    // The mapping is lossy at the edges: a colour with no gst counterpart gives an empty string,
    // while an unknown gst format such as NV12 gives YUY2 rather than an empty string.
    EXPECT_EQ(StreamFormat::gstFormat(QStringLiteral("MJPG")), QString());
    EXPECT_EQ(StreamFormat::colourName(QStringLiteral("NV12")), QStringLiteral("YUY2"));
    EXPECT_EQ(StreamFormat::colourNames().size(), 8);
}

TEST(StreamFormatTest, SizeTexts)
{
    // parseSize accepts a width, a lowercase x and a height, with or without spaces; anything
    // else, including an uppercase X, a star, a missing number or plain text, falls back to 320 ×
    // 240.
    const std::pair<const char*, QSize> cases[] = {
        {"720 x 576", {720, 576}}, {"1024 x 768", {1024, 768}}, {"1024x768", {1024, 768}},
        {"640 X 480", {320, 240}}, {"720*576", {320, 240}},     {"", {320, 240}},
        {"x 576", {320, 240}},     {"abc x def", {320, 240}}};
    for (const auto& [text, size] : cases)
        EXPECT_EQ(StreamFormat::parseSize(QString::fromLatin1(text)), size) << text;
    // sizeText writes the spaced form, which parseSize reads back to the same size.
    EXPECT_EQ(StreamFormat::sizeText({720, 576}), QStringLiteral("720 x 576"));
}

TEST(ImageStoreTest, NumbersAndFolders)
{
    // sevenDigits zero-pads to seven digits but does not cut a longer number: 10000000 keeps all
    // eight.
    const std::pair<qint64, const char*> cases[] = {
        {1, "0000001"}, {481, "0000481"}, {1234567, "1234567"}, {10000000, "10000000"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(ImageStore::sevenDigits(n), QString::fromLatin1(text));
    // Stored folder paths use a backslash and an S plus the seven-digit study key; diskFolder
    // turns them into slash paths and leaves an already slashed path unchanged.
    EXPECT_EQ(ImageStore::folderFor(QDate(2008, 11, 25), 123), QStringLiteral("20081125\\S0000123"));
    EXPECT_EQ(ImageStore::diskFolder(QStringLiteral("20081125\\S0000123")),
              QStringLiteral("20081125/S0000123"));
    EXPECT_EQ(ImageStore::diskFolder(QStringLiteral("20081125/S0000123")),
              QStringLiteral("20081125/S0000123"));
}

class StillCaptureTest : public BackendTest
{
protected:
    // Study 1 must exist because the rows from setHighestKey are attached to it, and 123 is the
    // key of m_study; a skipped backend returns before any store is opened.
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        m_config = std::make_unique<Configer>(m_ws->ws().configPath());
        ensureStudy(m_db, 1);
        ensureStudy(m_db, m_study.CurrentStudyKey);
        m_store = std::make_unique<ImageStore>(m_db, *m_config, m_ws->ws(), QStringLiteral("ws1"));
        ASSERT_TRUE(m_store->open(&m_prompter));
        m_still = std::make_unique<StillCapture>(*m_store, *m_config, m_prompter,
                                                 [] { return ServerDate; });
    }
    // Inserts a placeholder image row with the given key under study 1 and then calls followKeys
    // for images.image_key; the tests expect the next picture to be numbered key + 1.
    void setHighestKey(qint64 key)
    {
        m_db.execute(QStringLiteral("insert into images (image_key, study_key, volume_key, image_name, "
                                    "image_path, image_format) values (?, 1, 1, 'old.jpg', 'x', 'JPG')"),
                     {key});
        followKeys(m_db, QStringLiteral("images"), QStringLiteral("image_key"));
    }
    // Rows of one study in key order, with columns name, stored path, format and volume, matching
    // the indexes the tests read.
    QSqlQuery rowsOf(qint64 study)
    {
        QSqlQuery q = m_db.query(QStringLiteral("select image_name, image_path, image_format, volume_key "
                                                "from images where study_key = ? order by image_key"),
                                 {study});
        return q;
    }
    int rowCount(qint64 study)
    {
        return m_db.scalar(QStringLiteral("select count(*) from images where study_key = ?"), {study}).toInt();
    }

    std::unique_ptr<Configer> m_config;
    std::unique_ptr<ImageStore> m_store;
    std::unique_ptr<StillCapture> m_still;
    RecordingPrompter m_prompter;
    const CaptureStudy m_study{123, QStringLiteral("20081125001"), QStringLiteral("3")};
};

TEST_P(StillCaptureTest, StillWritesRowAndFullFrameJpegNamedFromUserAndNumber)
{
    // A highest key of 480 makes this capture number 481, so the name is "I" + "3" +
    // sevenDigits(481) = I30000481.jpg, in the S0000123 folder under the date folder.
    setHighestKey(480);
    const QImage frame = TestSource::frame();
    ASSERT_EQ(frame.size(), QSize(720, 576));

    const QString path = m_still->take(m_study, frame);

    const QString expected = m_ws->path() + QStringLiteral("Image/20081125/S0000123/I30000481.jpg");
    EXPECT_EQ(path, expected);
    QSqlQuery q = rowsOf(123);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("I30000481.jpg"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("20081125\\S0000123"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("JPG"));
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_FALSE(q.next());
    // QImageReader detects the format from the content, so this checks that the data is real JPEG,
    // not just the suffix, and that the full 720 × 576 frame was kept while crop is off.
    QImageReader reader(expected);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage written = reader.read();
    EXPECT_EQ(written.size(), QSize(720, 576));
    // A successful capture shows no message.
    EXPECT_TRUE(m_prompter.shown.empty());
}

TEST_P(StillCaptureTest, CaptureNumberFollowsTheHighestKey)
{
    const QImage frame(64, 48, QImage::Format_RGB32);
    // Empty table: number 1.
    EXPECT_TRUE(m_still->take(m_study, frame).endsWith(QStringLiteral("/I30000001.jpg")));
    // Eight digits are kept whole.
    setHighestKey(9999999);
    // A key of 9999999 makes the next number 10000000, so the name becomes "I3" + "10000000" =
    // I310000000.jpg.
    EXPECT_TRUE(m_still->take(m_study, frame).endsWith(QStringLiteral("/I310000000.jpg")));
    // The bitmap of the compatibility mode is still registered as "JPG".
    const QString bmp = m_still->take(m_study, frame, StillCapture::FileKind::Bitmap);
    EXPECT_TRUE(bmp.endsWith(QStringLiteral(".bmp")));
    // The content is real BMP, while the row checked next still records the format as JPG.
    EXPECT_EQ(QImageReader(bmp).format(), QByteArray("bmp"));
    EXPECT_EQ(m_db.scalar(QStringLiteral("select image_format from images where image_name like ?"),
                          {QStringLiteral("%.bmp")}).toString(),
              QStringLiteral("JPG"));
}

TEST_P(StillCaptureTest, CropTakesTheRectangleOfTheFullFrame)
{
    m_config->setEnableCrop(true);
    m_config->setCropTop(100);
    m_config->setCropLeft(50);
    m_config->setCropWidth(384);
    m_config->setCropHeight(288);
    // A frame whose every pixel says where it is, so the offset is unmistakable.
    QImage frame(720, 576, QImage::Format_RGB32);
    // Red and green carry x and y modulo 256, and blue carries which 256-block each falls in, so
    // no two pixels of 720 × 576 are alike.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));

    const QImage crop = StillCapture::cropped(frame, *m_config);
    ASSERT_EQ(crop.size(), QSize(384, 288));
    // The crop origin is (left, top) = (50, 100); the far corner (383, 287) lands on (50 + 383,
    // 100 + 287) = (433, 387).
    EXPECT_EQ(crop.pixel(0, 0), frame.pixel(50, 100));
    EXPECT_EQ(crop.pixel(383, 287), frame.pixel(433, 387));

    // take applies the same crop from the configuration, so the written file is 384 × 288.
    const QImage written(m_still->take(m_study, TestSource::frame()));
    EXPECT_EQ(written.size(), QSize(384, 288));

    // A rectangle outside the frame, or the capture default of 0 × 0, keeps the frame whole.
    m_config->setCropLeft(800);
    EXPECT_EQ(StillCapture::cropped(frame, *m_config).size(), frame.size());
    m_config->setCropLeft(50);
    m_config->setCropWidth(0);
    EXPECT_EQ(StillCapture::cropped(frame, *m_config).size(), frame.size());
}

TEST_P(StillCaptureTest, NoStudyNumberWritesNothing)
{
    CaptureStudy none = m_study;
    none.CurrentStudyNumber.clear();
    // An empty study number stops take before anything is written: the path is empty, there is one
    // error prompt, no row, and not even the date folder.
    EXPECT_TRUE(m_still->take(none, TestSource::frame()).isEmpty());
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].text, QStringLiteral("病历不存在,无法采集静态图像！"));
    EXPECT_EQ(m_prompter.shown[0].caption, QStringLiteral("错误提示"));
    EXPECT_EQ(m_prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(rowCount(123), 0);
    EXPECT_FALSE(QDir(m_ws->path() + QStringLiteral("Image/20081125")).exists());
}

TEST_P(StillCaptureTest, NameTakenByAnotherWorkstationMovesToTheNextNumber)
{
    setHighestKey(480);
    const QString folder = m_ws->path() + QStringLiteral("Image/20081125/S0000123/");
    QDir().mkpath(folder);
    // Files from another workstation already hold numbers 481 and 482.
    for (const char* name : {"I30000481.jpg", "I30000482.jpg"}) {
        QFile other(folder + QString::fromLatin1(name));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("theirs");
    }

    const QString path = m_still->take(m_study, TestSource::frame());

    // take skips both taken names and moves on to 483, leaving the other files' content untouched;
    // only one row, for 483, is added.
    EXPECT_EQ(path, folder + QStringLiteral("I30000483.jpg"));
    for (const char* name : {"I30000481.jpg", "I30000482.jpg"}) {
        QFile other(folder + QString::fromLatin1(name));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), QByteArray("theirs"));
    }
    QSqlQuery q = rowsOf(123);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("I30000483.jpg"));
    EXPECT_FALSE(q.next());
}

TEST_P(StillCaptureTest, FailedWriteLeavesNoRow)
{
    // A file where the date folder should be: the folder cannot be made.
    QFile blocker(m_ws->path() + QStringLiteral("Image/20081125"));
    // An empty file now sits where the date folder would go.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The failed write returns an empty path, adds no row and shows exactly one error.
    EXPECT_TRUE(m_still->take(m_study, TestSource::frame()).isEmpty());
    EXPECT_EQ(rowCount(123), 0);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].icon, Prompter::Icon::Error);

    // No frame at all (device gone) is the same.
    blocker.remove();
    EXPECT_TRUE(m_still->take(m_study, QImage()).isEmpty());
    EXPECT_EQ(rowCount(123), 0);
}

// Instantiates the TEST_P cases above on the backends this macro sets up; SetUp returns early for
// a backend that reports itself skipped.
USWS_ON_EVERY_BACKEND(StillCaptureTest);

} // namespace
