/*
 * Tests ThumbnailStrip against a database backend, a real ImageStore and Configer. It covers
 * loading a study into tiles with captions and placeholders, single and multiple deletion with
 * confirmation, importing outside files, and the hover preview. Each test creates rows and files
 * with addImage, then drives the strip through its public actions or QTest clicks on tile
 * pictures. It then checks the tiles, the images table and the disk. The strip reads the current
 * study through the fixture's lambda over m_studyKey, and its questions and messages go to
 * m_prompter, which records their texts and returns queued answers.
 */
#include "review/ui/ThumbnailStrip.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "review/ui/HoverPreview.h"
#include "review/ui/ThumbnailTile.h"
#include "support/DbFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace {

class ThumbnailStripTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // Studies are created before the store opens so rows added later have a study to belong
        // to; on a skipped backend the rest of the setup is not run.
        if (!IsSkipped())
            for (qint64 k : {1, 5, 6, 7, 8, 9, 42, 123})
                ensureStudy(m_db, k);
        if (IsSkipped())
            return;
        m_config = std::make_unique<Configer>(m_ws->ws().configPath());
        m_store = std::make_unique<ImageStore>(m_db, *m_config, m_ws->ws(), QStringLiteral("ws1"));
        ASSERT_TRUE(m_store->open(nullptr));
        m_box.setObjectName(QStringLiteral("ScrollBoxPicture"));
        m_box.setFixedHeight(155);
        m_box.resize(800, 155);
        // The lambda is how the strip learns the current study; tests change m_studyKey, and 0
        // means none.
        m_strip = std::make_unique<ThumbnailStrip>(
            ThumbnailStrip::Services{m_db, *m_config, m_ws->ws(), m_prompter, *m_store}, &m_box,
            [this] { return m_studyKey; });
    }
    // A row and, unless told otherwise, its file in the store.
    QString addImage(qint64 study, const QString& name, bool withFile = true)
    {
        // Folders use the backslash form stored in rows; study 5 gives 20081125\S0000005, which
        // fullPath maps to Image/20081125/S0000005 under the workspace.
        const QString folder = QStringLiteral("20081125\\S") + ImageStore::sevenDigits(study);
        // The format column is the extension upper-cased, so .jpg and .JPG both store JPG; only
        // the name's case tells them apart.
        m_store->insertRow(study, name, folder, name.section(u'.', -1).toUpper());
        const QString path = m_store->fullPath(folder, name);
        if (withFile) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(QColor(20, 200, 40));
            // Still paths and upper-case .JPG names get a real green 320×240 JPEG; other names get
            // an empty file.
            if (ImageItem::isStillPath(path) || name.endsWith(QLatin1String(".JPG")))
                picture.save(path, "JPG");
            else
                QFile(path).open(QIODevice::WriteOnly);
        }
        return path;
    }
    QString caption(int i) { return m_strip->tile(i)->caption()->text(); }
    void click(int i) { QTest::mouseClick(m_strip->tile(i)->picture(), Qt::LeftButton); }
    int rows(qint64 study)
    {
        return m_db
            .scalar(QStringLiteral("select count(*) from images where study_key = ?"), {study})
            .toInt();
    }
    QImage shown(int i) { return m_strip->tile(i)->picture()->pixmap().toImage(); }
    // Loads a placeholder from the workspace, scaled to the tile's picture size and converted to
    // the shown pixmap's format, so QImage equality compares pixels only.
    QImage placeholder(const char* file, int i)
    {
        QImageReader r(m_ws->path() + QString::fromLatin1(file));
        r.setScaledSize(m_strip->tile(i)->pictureSize());
        return r.read().convertToFormat(shown(i).format());
    }

    std::unique_ptr<Configer> m_config;
    std::unique_ptr<ImageStore> m_store;
    RecordingPrompter m_prompter;
    QScrollArea m_box;
    std::unique_ptr<ThumbnailStrip> m_strip;
    // 0 stands for no current study, which makes the import do nothing.
    qint64 m_studyKey = 0;
};

TEST_P(ThumbnailStripTest, LoadShowsCaptionsPlaceholdersAndTileGeometry)
{
    addImage(5, QStringLiteral("I10000005.jpg"));
    addImage(5, QStringLiteral("I10000006.avi"));
    addImage(5, QStringLiteral("I10000007.JPG")); // upper case: treated as a clip
    // A row with no file on disk must show the Empty placeholder.
    addImage(5, QStringLiteral("I10000008.jpg"), false);
    // This row belongs to study 6 and must not appear when study 5 is loaded.
    addImage(6, QStringLiteral("I10000009.jpg"));

    m_strip->LoadThumbnails(5);
    // Pictures arrive after LoadThumbnails returns; this waits up to 10 seconds for all of them.
    ASSERT_TRUE(m_strip->waitForPictures(10000));

    ASSERT_EQ(m_strip->tileCount(), 4);
    struct Expect
    {
        const char* caption;
        bool still;
        bool redCaption;
    };
    // Captions are numbered from 1 in row order, with stills and clips worded differently; only
    // clip captions are red.
    const Expect expect[] = {{"静态1", true, false},
                             {"动态2", false, true},
                             {"动态3", false, true},
                             {"静态4", true, false}};
    const int size = m_strip->tileSize();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(caption(i), QString::fromUtf8(expect[i].caption));
        EXPECT_EQ(m_strip->ImageItems().at(i).IsStill, expect[i].still);
        EXPECT_EQ(m_strip->tile(i)->caption()->styleSheet().contains(QLatin1String("red")),
                  expect[i].redCaption);
        // Tiles sit left to right with a one-pixel gap, so tile 2 starts at x = 2*(size + 1).
        EXPECT_EQ(m_strip->tile(i)->geometry(), QRect(i * (size + 1), 0, size, size));
        // The picture is inset by 6 pixels in each direction, and its height also gives up the
        // caption strip.
        EXPECT_EQ(m_strip->tile(i)->pictureSize(),
                  QSize(size - 6, size - ThumbnailTile::CaptionHeight - 6));
        EXPECT_EQ(m_strip->tile(i)->property("Hint").toString(),
                  expect[i].still ? QStringLiteral("jpg") : QStringLiteral("avi"));
    }
    EXPECT_EQ(m_strip->ImageItems().at(0).Path,
              m_ws->path() + QStringLiteral("Image/20081125/S0000005/I10000005.jpg"));
    // The still shows itself (green), the clip the clip picture, the missing file the empty one.
    const QImage still = shown(0);
    // The centre pixel's green channel must be above 150, since the still was filled with (20,
    // 200, 40).
    EXPECT_GT(qGreen(still.pixel(still.width() / 2, still.height() / 2)), 150);
    EXPECT_EQ(shown(1), placeholder("images/mpeg.jpg", 1));
    EXPECT_EQ(shown(3), placeholder("images/Empty.jpg", 3));

    // Reloading after a clear shows the same four, not eight.
    m_strip->ClearThumbnails();
    EXPECT_EQ(m_strip->tileCount(), 0);
    m_strip->LoadThumbnails(5);
    EXPECT_EQ(m_strip->tileCount(), 4);
}

TEST_P(ThumbnailStripTest, DeleteRenumbersTheLaterTiles)
{
    m_studyKey = 5;
    QStringList paths;
    for (const char* name : {"I10000001.jpg", "I10000002.jpg", "I10000003.avi", "I10000004.jpg"})
        paths << addImage(5, QString::fromLatin1(name));
    m_strip->LoadThumbnails(5);
    ASSERT_EQ(m_strip->tileCount(), 4);
    const int size = m_strip->tileSize();

    click(1);
    EXPECT_EQ(m_strip->CurrentImageIndex(), 1);
    // No answer is queued, so the confirmation goes ahead and the clicked tile is deleted.
    m_strip->ActionDeleteExecute();

    ASSERT_EQ(m_strip->tileCount(), 3);
    // Deleting clears the current index, which is why the next call finds nothing selected.
    EXPECT_EQ(m_strip->CurrentImageIndex(), -1);
    EXPECT_EQ(caption(1), QStringLiteral("动态2"));
    EXPECT_EQ(caption(2), QStringLiteral("静态3"));
    for (int i = 1; i < 3; ++i) {
        // Later tiles take their new index as Tag and move one slot left.
        EXPECT_EQ(m_strip->tile(i)->Tag(), i);
        EXPECT_EQ(m_strip->tile(i)->pos(), QPoint(i * (size + 1), 0));
    }
    EXPECT_EQ(m_strip->ImageItems().at(1).Path, paths.at(2));
    EXPECT_FALSE(QFile::exists(paths.at(1)));
    EXPECT_EQ(rows(5), 3);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("您是否确定删除这幅图像？")});

    // Nothing clicked since: asked again, nothing removed.
    m_strip->ActionDeleteExecute();
    // The second call still asks, and a second prompt is recorded.
    EXPECT_EQ(m_prompter.shown.size(), 2u);
    EXPECT_EQ(m_strip->tileCount(), 3);
    EXPECT_EQ(rows(5), 3);

    // Cancel keeps the picture.
    click(0);
    m_prompter.answers.push_back(false);
    m_strip->ActionDeleteExecute();
    EXPECT_EQ(m_strip->tileCount(), 3);
    EXPECT_TRUE(QFile::exists(paths.at(0)));
}

TEST_P(ThumbnailStripTest, SelectedStillsTurnRedAndAreDeletedTogether)
{
    m_studyKey = 5;
    for (const char* name : {"I10000001.jpg", "I10000002.avi", "I10000003.jpg", "I10000004.jpg"})
        addImage(5, QString::fromLatin1(name));
    m_strip->LoadThumbnails(5);
    click(0);
    click(1); // a clip never turns red
    click(3);
    // Waiting past the double-click interval makes the next click on tile 3 a separate single
    // click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    click(3); // a second click (not a double click) takes the red away
    click(2);
    EXPECT_TRUE(m_strip->tile(0)->isSelected());
    EXPECT_FALSE(m_strip->tile(1)->isSelected());
    EXPECT_TRUE(m_strip->tile(2)->isSelected());
    EXPECT_FALSE(m_strip->tile(3)->isSelected());
    EXPECT_EQ(m_strip->tile(0)->palette().color(QPalette::Window), QColor(255, 0, 0));

    // Deletes the two selected stills after one confirmation; the former clip becomes 动态1 and the
    // former fourth tile becomes 静态2.
    m_strip->N35Click();
    ASSERT_EQ(m_strip->tileCount(), 2);
    EXPECT_EQ(caption(0), QStringLiteral("动态1"));
    EXPECT_EQ(caption(1), QStringLiteral("静态2"));
    EXPECT_EQ(m_strip->CurrentImageIndex(), -1);
    EXPECT_EQ(rows(5), 2);
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("您是否确定删除所选的 2 幅图像？删除后无法恢复。")});
}

TEST_P(ThumbnailStripTest, ImportRegistersTheFileOnceAndTheTileShowsTheStoredCopy)
{
    m_studyKey = 42;
    // A row with key 99 in another study; followKeys moves the key sequence past it, so the import
    // receives key 100 and the name I0000100.
    m_db.execute(
        QStringLiteral("insert into images (image_key, study_key, volume_key, image_name, "
                       "image_path, image_format) values (99, 1, 1, 'x.jpg', 'x', 'JPG')"));
    followKeys(m_db, QStringLiteral("images"), QStringLiteral("image_key"));
    QTemporaryDir outside;
    const QString scan = outside.filePath(QStringLiteral("scan.BMP"));
    QImage(64, 48, QImage::Format_RGB32).save(scan, "BMP");
    // The chooser is replaced, so no file dialog opens during the test.
    m_strip->setFileChooser([&] { return scan; });

    m_strip->tlbtnImportClick();

    EXPECT_EQ(m_strip->importMarker(), 0);
    ASSERT_EQ(m_strip->tileCount(), 1);
    QSqlQuery q =
        m_db.query(QStringLiteral("select image_name, image_format, image_path from images "
                                  "where study_key = 42"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("I0000100.bmp")); // a still, whatever its case
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("BMP"));
    // The folder is dated from the server's clock, not the local one.
    const QString folder =
        m_db.serverNow().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("\\S0000042");
    EXPECT_EQ(q.value(2).toString(), folder);
    EXPECT_FALSE(q.next());
    const QString stored = m_store->fullPath(folder, QStringLiteral("I0000100.bmp"));
    EXPECT_TRUE(QFile::exists(stored));
    EXPECT_EQ(m_strip->ImageItems().at(0).Path, stored);
    EXPECT_TRUE(m_strip->ImageItems().at(0).IsStill);

    // A capture after the import only adds its tile; the capture wrote its own row.
    m_strip->AddThumbnail(addImage(42, QStringLiteral("I10000101.jpg")));
    EXPECT_EQ(m_strip->tileCount(), 2);
    EXPECT_EQ(rows(42), 2);

    // Deleting the imported tile removes the study's copy and its row, never the outside file.
    click(0);
    m_strip->ActionDeleteExecute();
    EXPECT_TRUE(QFile::exists(scan));
    EXPECT_FALSE(QFile::exists(stored));
    EXPECT_EQ(rows(42), 1);

    // A source that is gone, or no picture whatever its name: a message, no tile, no row.
    QFile::remove(scan);
    const QString notes = outside.filePath(QStringLiteral("notes.JPG"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    // The first source no longer exists; the second has a .JPG name but holds text.
    for (const QString& source : {scan, notes}) {
        m_strip->setFileChooser([source] { return source; });
        m_strip->tlbtnImportClick();
        EXPECT_EQ(m_strip->tileCount(), 1);
        EXPECT_EQ(rows(42), 1);
        EXPECT_TRUE(
            m_prompter.texts().last().startsWith(QStringLiteral("不是可以导入的图像文件：")))
            << m_prompter.texts().last().toStdString();
    }

    // No current study: the import does nothing.
    m_studyKey = 0;
    m_strip->tlbtnImportClick();
    EXPECT_EQ(m_strip->tileCount(), 1);
}

// A DICOM file is a still unless it holds a cine loop; one the view cannot read is refused
// at import with the reason, and nothing of it is stored.
TEST_P(ThumbnailStripTest, ImportedDicomIsAStillAndAnUnreadableOneIsNotStored)
{
    m_studyKey = 42;
    QTemporaryDir outside;
    // Writes the bytes to the outside folder, points the chooser at that file, then runs the
    // import.
    auto import = [&](const QString& name, const QByteArray& bytes) {
        const QString source = outside.filePath(name);
        QFile f(source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        m_strip->setFileChooser([source] { return source; });
        m_strip->tlbtnImportClick();
    };
    import(QStringLiteral("still.dcm"), DicomBytes::file(DicomBytes::image(1)));
    import(QStringLiteral("loop.dcm"), DicomBytes::file(DicomBytes::image(3)));
    // One frame makes a still and three frames a clip.
    ASSERT_EQ(m_strip->tileCount(), 2);
    EXPECT_EQ(caption(0), QStringLiteral("静态1"));
    EXPECT_TRUE(m_strip->ImageItems().at(0).IsStill);
    EXPECT_EQ(caption(1), QStringLiteral("动态2"));
    // The still's tile shows its picture, not the clip placeholder.
    QTRY_VERIFY(!m_strip->tile(0)->picture()->pixmap().isNull());
    // Equal red and green at the corner show a grey DICOM picture rather than a coloured image.
    EXPECT_EQ(m_strip->tile(0)->picture()->pixmap().toImage().pixelColor(0, 0).red(),
              m_strip->tile(0)->picture()->pixmap().toImage().pixelColor(0, 0).green());

    const QString folder = m_store->folderOf(
        m_db.serverNow().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("\\S0000042"));
    // The study folder's listing, hidden files included, must be unchanged after each refused
    // import.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    const QByteArray cut = DicomBytes::file(DicomBytes::image(1));
    for (const auto& [name, bytes] :
         {std::pair{QStringLiteral("deep.dcm"),
                    DicomBytes::file(DicomBytes::image(1, DicomBytes::nestedSequences(20000)))},
          std::pair{QStringLiteral("cut.dcm"), cut.left(cut.size() - 10)}}) {
        SCOPED_TRACE(name.toStdString());
        import(name, bytes);
        EXPECT_EQ(m_strip->tileCount(), 2);
        EXPECT_EQ(rows(42), 2);
        EXPECT_TRUE(m_prompter.texts().last().startsWith(QStringLiteral("导入图像失败：")))
            << m_prompter.texts().last().toStdString();
        EXPECT_TRUE(m_prompter.texts().last().contains(name));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
    }
}

TEST_P(ThumbnailStripTest, HoverPreviewOnlyWhenSwitchedOn)
{
    addImage(5, QStringLiteral("I10000001.jpg"));
    QWidget main;
    main.resize(1000, 700);
    // The box is moved inside main so the preview that appears on hover can be found with
    // findChild on main.
    m_box.setParent(&main);
    auto moveOver = [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_strip->tile(0)->picture(), &move);
    };
    m_strip->LoadThumbnails(5);
    moveOver();
    // With the setting off by default, hovering creates no preview.
    EXPECT_EQ(main.findChild<HoverPreview*>(), nullptr);

    m_config->setUseMousePreview(true);
    // The tiles are rebuilt after the setting is switched on, before hovering again.
    m_strip->ClearThumbnails();
    m_strip->LoadThumbnails(5);
    moveOver();
    auto* preview = main.findChild<HoverPreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->size(), QSize(705, 466));
    m_strip->HideHoverPreview();
    EXPECT_FALSE(preview->isVisible());
    // m_box is a fixture member; detaching it first keeps main's destructor from deleting it as a
    // child.
    m_box.setParent(nullptr);
}

// The TEST_P cases above run once for each backend this macro supplies.
USWS_ON_EVERY_BACKEND(ThumbnailStripTest);

} // namespace
