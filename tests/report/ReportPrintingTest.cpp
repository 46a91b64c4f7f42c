/*
 * Covers the steps of printing a study's report. These are choosing a template file by body part,
 * image count and default; template folders and listing; filling template picture slots with the
 * chosen images and working out which of them a print actually showed; and writing the report
 * columns and the printed state to the Study row. Pure functions are tested directly, and
 * ReportImages::fill and asPrinted run on prepared pages built by hand. The database steps run on
 * every backend, with demo data loaded.
 */
#include "report/ReportAliases.h"
#include "report/ReportImages.h"
#include "report/ReportTemplates.h"
#include "report/StudyReport.h"
#include "support/DbFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

TEST(ReportTemplatesTest, ChoosesByBodyPartThenImageCountThenDefault)
{
    // Index 3 holds 心脏 and index 4 holds 颅脑. Index 2 and index 5 both hold 三, and index 1 holds 一.
    // No name holds 二.
    const QStringList names = {
        QStringLiteral("A4-0 文字报告.fr3"),   QStringLiteral("A4-1 一幅图像.fr3"),
        QStringLiteral("A4-3 三幅图像.fr3"),   QStringLiteral("A4-5 心脏超声.fr3"),
        QStringLiteral("A4-6 颅脑多普勒.fr3"), QStringLiteral("A4-3b 三幅横排.fr3")};
    // Each case gives the study's body part, the chosen image count, the default template index
    // and the index choose must return.
    const struct
    {
        const char16_t* bodyPart;
        int chosen;
        int defaultModal;
        int expected;
    } cases[] = {
        {u"心脏", 3, 0, 3},                           // the body part wins over the count
        {u"肝脏 心脏", 0, 0, 3},                      // anywhere in the text
        {u"颅脑", 1, 2, 4},      {u"肝脏", 3, 0, 2},  // first template with 三
        {u"肝脏", 1, 0, 1},      {u"肝脏", 2, 4, 4},  // no 二: the default
        {u"肝脏", 10, 1, 1},                          // above nine: the default
        {u"肝脏", 0, 2, 2},      {u"肝脏", 0, 99, 0}, // a default past the list: the first
        {u"肝脏", 0, -1, 0},
    };
    // The streamed values identify which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(ReportTemplates::choose(names, QString::fromUtf16(c.bodyPart), c.chosen,
                                          c.defaultModal),
                  c.expected)
            << QString::fromUtf16(c.bodyPart).toStdString() << " " << c.chosen << " "
            << c.defaultModal;
    // A heart study without a heart template takes the first template.
    EXPECT_EQ(ReportTemplates::choose({QStringLiteral("a一.fr3"), QStringLiteral("b.fr3")},
                                      QStringLiteral("心脏"), 1, 1),
              0);
    // An empty list is the only input that yields -1.
    EXPECT_EQ(ReportTemplates::choose({}, QStringLiteral("心脏"), 1, 0), -1);
}

TEST(ReportTemplatesTest, FoldersByPaperClassAndListingMakesFilesWritable)
{
    // Paper classes 0, 1 and 2 each have a folder; any other class gives an empty string.
    EXPECT_EQ(ReportTemplates::classFolder(0), QStringLiteral("doc/A4/"));
    EXPECT_EQ(ReportTemplates::classFolder(1), QStringLiteral("doc/B5/"));
    EXPECT_EQ(ReportTemplates::classFolder(2), QStringLiteral("doc/other/"));
    EXPECT_EQ(ReportTemplates::classFolder(5), QString());

    QTemporaryDir dir;
    // Created out of order and with a non-template file, so the listing must filter to .fr3 names
    // and sort them.
    for (const char* n : {"b.fr3", "a.fr3", "c.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Making b.fr3 read-only lets the test check that list() gives the owner write permission
    // back.
    QFile::setPermissions(dir.filePath(QStringLiteral("b.fr3")), QFileDevice::ReadOwner);
    EXPECT_EQ(ReportTemplates::list(dir.path()),
              (QStringList{QStringLiteral("a.fr3"), QStringLiteral("b.fr3")}));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("b.fr3"))).permissions() &
                QFileDevice::WriteOwner);
    // A folder that does not exist yields an empty list.
    EXPECT_TRUE(ReportTemplates::list(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// A prepared page with picture objects, as the layout leaves them.
FrPreparedPage pageWithPictures(const QStringList& names)
{
    FrPreparedPage page;
    for (const QString& n : names) {
        FrObject o;
        o.kind = FrObjectKind::Picture;
        o.name = n;
        o.width = o.height = 50;
        // Each slot starts with a null picture, which pictureColour reports as an invalid colour.
        page.items.push_back(o);
    }
    return page;
}

class ReportImagesTest : public ::testing::Test
{
protected:
    QString still(const char* name, QColor colour)
    {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        // The file is a PNG even though the name ends in .jpg.
        img.save(path, "PNG"); // lossless, so colours compare exactly; readers sniff the content
        return path;
    }
    // Returns an invalid colour for a null picture, so unfilled slots can be told apart. Pixel (5,
    // 5) lies inside the 40 by 30 image.
    QColor pictureColour(ReportEngine& e, int page, int item)
    {
        const QImage& img = e.prepared().pages[size_t(page)].items[size_t(item)].picture;
        return img.isNull() ? QColor() : img.pixelColor(5, 5);
    }
    QTemporaryDir m_dir;
};

TEST_F(ReportImagesTest, ChosenImagesFillPicturesInPageOrderSkippingTheHospitalsOwn)
{
    ReportEngine e;
    // The engine starts from an empty template, and its prepared pages are then replaced by hand,
    // so fill only ever sees these slots.
    e.loadFromTemplate({});
    e.prepared().pages = {
        pageWithPictures({QStringLiteral("hospitalico"), QStringLiteral("Picture1"),
                          QStringLiteral("Picture2")}),
        pageWithPictures(
            {QStringLiteral("THUMBICO"), QStringLiteral("Picture3"), QStringLiteral("Picture4")})};
    const QStringList six = {still("1.jpg", Qt::red),     still("2.jpg", Qt::green),
                             still("3.jpg", Qt::blue),    still("4.jpg", Qt::cyan),
                             still("5.jpg", Qt::magenta), still("6.jpg", Qt::yellow)};
    // The four Picture slots on the two pages take images 1 to 4 in page order. hospitalico and
    // THUMBICO are passed over, images 5 and 6 are left unused, and the count returned is 4.
    EXPECT_EQ(ReportImages::fill(e, six), 4);
    EXPECT_FALSE(pictureColour(e, 0, 0).isValid()); // hospitalico keeps its (empty) picture
    EXPECT_EQ(pictureColour(e, 0, 1), QColor(Qt::red));
    EXPECT_EQ(pictureColour(e, 0, 2), QColor(Qt::green));
    EXPECT_FALSE(pictureColour(e, 1, 0).isValid());
    EXPECT_EQ(pictureColour(e, 1, 2), QColor(Qt::cyan));

    // Fewer images than pictures: the rest keep what the template holds. A missing file and
    // a clip use up their places.
    ReportEngine f;
    f.loadFromTemplate({});
    f.prepared().pages = {
        pageWithPictures({QStringLiteral("Picture1"), QStringLiteral("Picture2"),
                          QStringLiteral("Picture3"), QStringLiteral("Picture4")})};
    QFile clip(m_dir.filePath(QStringLiteral("c.AVI")));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();
    // The missing file takes Picture1 and the clip takes Picture2, both leaving their slots empty.
    // The black image lands in Picture3. Only that loaded image is counted, giving 1.
    EXPECT_EQ(ReportImages::fill(f, {m_dir.filePath(QStringLiteral("gone.jpg")), clip.fileName(),
                                     still("7.jpg", Qt::black)}),
              1);
    EXPECT_FALSE(pictureColour(f, 0, 0).isValid());
    EXPECT_FALSE(pictureColour(f, 0, 1).isValid());
    EXPECT_EQ(pictureColour(f, 0, 2), QColor(Qt::black));
    EXPECT_FALSE(pictureColour(f, 0, 3).isValid());

    // What a print records is what its pages hold: six chosen on a page of four, the last
    // two never printed; a page left out of the range prints none of its pictures.
    QList<ReportImage> chosen;
    for (const QString& path : six)
        chosen << ReportImage{path, QFileInfo(path).fileName(), true, true};
    auto printedNames = [&](int first, int last) {
        QStringList names;
        // Only images whose Chosen flag asPrinted left set are collected.
        for (const ReportImage& i : ReportImages::asPrinted(e, first, last, chosen))
            if (i.Chosen)
                names << i.imageName;
        return names;
    };
    EXPECT_EQ(printedNames(0, 1), (QStringList{QStringLiteral("1.jpg"), QStringLiteral("2.jpg"),
                                               QStringLiteral("3.jpg"), QStringLiteral("4.jpg")}));
    // Page 1's two slots took images 3 and 4, so printing just that page records only those.
    EXPECT_EQ(printedNames(1, 1), (QStringList{QStringLiteral("3.jpg"), QStringLiteral("4.jpg")}));
}

class ReportStudyTest : public BackendTest
{
protected:
    bool demo() const override { return true; }
    qint64 anyStudy()
    {
        // The smallest study key among the demo data.
        return m_db.scalar(QStringLiteral("select min(study_key) from Study")).toLongLong();
    }
};

TEST_P(ReportStudyTest, PrintRecordsTheChosenPositionsAndTheNextListStartsWithThem)
{
    const qint64 study = anyStudy();
    ASSERT_GT(study, 0);
    // Six image rows for the study. The third one is an AVI clip.
    for (int i = 1; i <= 6; ++i)
        m_db.insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                       {{QStringLiteral("study_key"), study},
                        {QStringLiteral("volume_key"), 1},
                        {QStringLiteral("image_name"),
                         QStringLiteral("I100000%1.%2")
                             .arg(i)
                             .arg(i == 3 ? QStringLiteral("avi") : QStringLiteral("jpg"))},
                        {QStringLiteral("image_path"), QStringLiteral("20261213\\S0000001")},
                        {QStringLiteral("image_format"),
                         i == 3 ? QStringLiteral("AVI") : QStringLiteral("JPG")}});
    // Turns the stored backslash folder into slashes under /store/, then appends the file name.
    auto resolve = [](const QString& folder, const QString& name) -> QString {
        return QStringLiteral("/store/") +
               QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') +
               name;
    };
    QList<ReportImage> images = ReportImages::load(m_db, study, resolve);
    // With the clip dropped, images 4 to 6 sit at list positions 3 to 5.
    ASSERT_EQ(images.size(), 5); // the clip is no report image
    EXPECT_EQ(images[0].Path, QStringLiteral("/store/20261213/S0000001/I1000001.jpg"));
    for (const ReportImage& i : images)
        EXPECT_FALSE(i.Chosen);
    images[1].Chosen = true;
    images[4].Chosen = true;
    // The recorded index is the list position plus one. images[1] (I1000002.jpg) becomes 2, and
    // images[4] (I1000006.jpg, since the clip is gone) becomes 5.
    ReportImages::recordOnPrint(m_db, study, images);
    QSqlQuery q =
        m_db.query(QStringLiteral("select image_name, image_reportindex from images where "
                                  "study_key = ? and image_reportindex > 0 order by image_key"),
                   {study});
    QStringList recorded;
    while (q.next())
        recorded << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    EXPECT_EQ(recorded,
              (QStringList{QStringLiteral("I1000002.jpg=2"), QStringLiteral("I1000006.jpg=5")}));
    // A later print with one of them: only that one stays recorded.
    images[1].Chosen = false;
    // Printing again without images[1] clears its index, leaving only one recorded row.
    ReportImages::recordOnPrint(m_db, study, images);
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from images where study_key = ? and "
                                         "image_reportindex > 0"),
                          {study})
                  .toInt(),
              1);
    images[1].Chosen = true;
    ReportImages::recordOnPrint(m_db, study, images);
    // After reloading, the chosen flags come back from the recorded indexes, and chosenPaths lists
    // them in the same order.
    images = ReportImages::load(m_db, study, resolve);
    EXPECT_EQ(ReportImages::chosenPaths(images),
              (QStringList{
                  resolve(QStringLiteral("20261213\\S0000001"), QStringLiteral("I1000002.jpg")),
                  resolve(QStringLiteral("20261213\\S0000001"), QStringLiteral("I1000006.jpg"))}));
}

TEST_P(ReportStudyTest, ReportColumnsAndPrintedMark)
{
    const qint64 study = anyStudy();
    // Resetting the state to 0 first shows that writeReportColumns leaves it alone and that only
    // markPrinted sets it to 1.
    m_db.execute(QStringLiteral("update Study set report_state = 0 where study_key = ?"), {study});
    StudyReport::writeReportColumns(m_db, study, QStringLiteral("肝脏大小正常"),
                                    QStringLiteral("肝脏未见异常"), QStringLiteral("李华"),
                                    QStringLiteral("张明"), true);
    QSqlQuery q =
        m_db.query(QStringLiteral("select report_finding, report_diagnosis, report_transcriber, "
                                  "report_diagnostician, report_positive, report_state from Study "
                                  "where study_key = ?"),
                   {study});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("肝脏大小正常"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("张明"));
    // The positive column holds 1 for the true passed above.
    EXPECT_EQ(q.value(4).toInt(), 1);
    EXPECT_EQ(q.value(5).toInt(), 0);
    StudyReport::markPrinted(m_db, study);
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select report_state from Study where study_key = ?"), {study})
            .toInt(),
        1);
}

USWS_ON_EVERY_BACKEND(ReportStudyTest);

} // namespace
