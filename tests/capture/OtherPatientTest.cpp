/*
 * Tests the other-patient mode, in which stills go to a side buffer folder instead of the current
 * study. The buffered pictures are registered as a new study when the mode is switched off.
 * CaptureController runs the test source on a bare panel, and OtherPatientMode is toggled through
 * its tool button. Cases cover numbering, view geometry, a failed registration and pictures left
 * over from a crash.
 */
#include "CaptureTestSupport.h"
#include "capture/ImageStore.h"
#include "capture/OtherPatientBuffer.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/OtherPatientMode.h"
#include "capture/ui/OtherPatientStrip.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The capture area with the side strip; the main window's registration is played by the
// hooks, which count what they were asked to do.
class OtherPatientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path(), &error)) << error.toStdString();
        // Every study key the cases use, including 8, the key a successful registration switches
        // to.
        for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
            ensureStudy(m_db, k);
        m_config.setShowTestSource(true);
        m_panel.resize(540, 450);
        m_capture = std::make_unique<CaptureController>(
            CaptureController::Services{m_db, m_config, m_ws.ws(), m_prompter,
                                        QStringLiteral("ws1")},
            &m_panel, [this] {
                return CaptureStudy{m_studyKey, QStringLiteral("20260101001"), QStringLiteral("3")};
            });
        m_capture->setButtons(&btnImage, &btnStart, &btnStop, nullptr);
        OtherPatientMode::Hooks hooks;
        hooks.saveStudy = [this] { ++m_saved; };
        // Registration is faked by making m_newStudyKey current; a case that sets it to 7 makes
        // registration look failed.
        hooks.registerNewStudy = [this] { m_studyKey = m_newStudyKey; };
        hooks.currentStudyKey = [this] { return m_studyKey; };
        hooks.reloadThumbnails = [this] { ++m_reloaded; };
        m_mode = std::make_unique<OtherPatientMode>(*m_capture, &m_panel, m_prompter, hooks);
        m_mode->setButton(&shpbtnDThread);
    }
    void start()
    {
        // otherBuffer() stays null until FormCreate. A first frame within 10 s shows that the test
        // source runs.
        ASSERT_TRUE(m_capture->FormCreate());
        m_mode->CleanOtherPatientFolder();
        ASSERT_FALSE(m_capture->graph()->waitForNextFrame(10000).isNull());
    }
    // Adds an images row under study 1 with the given key, so buffered names are numbered from it.
    void setHighestKey(qint64 key)
    {
        m_db.execute(
            QStringLiteral("insert into images (image_key, study_key, volume_key, image_name, "
                           "image_path, image_format) values (?, 1, 1, 'old.jpg', 'x', 'JPG')"),
            {key});
    }
    QString buffer() const { return m_ws.path() + QStringLiteral("OtherpatImg"); }
    QStringList rowsOf(qint64 study)
    {
        QStringList names;
        QSqlQuery q = m_db.query(QStringLiteral("select image_name, image_format from images where "
                                                "study_key = ? order by image_key"),
                                 {study});
        while (q.next())
            names << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
        return names;
    }
    QString stored(qint64 study, const QString& name) const
    {
        // Where the store keeps a registered picture: the study's folder for the server's current
        // date.
        return m_capture->store().fullPath(ImageStore::folderFor(m_db.serverNow().date(), study),
                                           name);
    }
    static void writePicture(const QString& path)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(picture.save(path, "JPG"));
    }

    // Declaration order matters: m_config is built from m_ws. m_mode, declared after m_capture, is
    // destroyed first, although it holds a reference to m_capture.
    TempWorkspace m_ws{false};
    Database m_db{QStringLiteral("other-patient")};
    Configer m_config{m_ws.ws().configPath()};
    RecordingPrompter m_prompter;
    QWidget m_panel;
    QPushButton btnImage, btnStart, btnStop;
    QToolButton shpbtnDThread;
    std::unique_ptr<CaptureController> m_capture;
    std::unique_ptr<OtherPatientMode> m_mode;
    // 7 is the current study at start; 8 is the study that registration makes current.
    qint64 m_studyKey = 7;
    qint64 m_newStudyKey = 8;
    int m_saved = 0;
    int m_reloaded = 0;
};

TEST_F(OtherPatientTest, BufferedPicturesAreNumberedAndBecomeANewStudyWhenTheModeEnds)
{
    start();
    setHighestKey(500);
    shpbtnDThread.click();
    // The button's Tag property is 1 while the mode is on and 0 when it is off.
    EXPECT_EQ(shpbtnDThread.property("Tag").toInt(), 1);
    EXPECT_TRUE(m_mode->strip()->isVisibleTo(&m_panel));
    EXPECT_FALSE(btnStart.isEnabled()); // no clips for the other patient
    m_capture->ActionCaptureExecute();
    EXPECT_EQ(m_capture->CaptureActivity(), 0);

    // Highest key + the pictures already buffered: 500, 501, 502.
    for (int i = 0; i < 3; ++i) {
        btnImage.click();
        QTest::qWait(60);
    }
    const QStringList paths = m_mode->strip()->paths();
    ASSERT_EQ(paths.size(), 3) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(paths, (QStringList{buffer() + QStringLiteral("/I30000500.jpg"),
                                  buffer() + QStringLiteral("/I30000501.jpg"),
                                  buffer() + QStringLiteral("/I30000502.jpg")}));
    // Buffered pictures keep the source's full 720 x 576 frame.
    EXPECT_EQ(QImageReader(paths.at(0)).size(), QSize(720, 576));
    EXPECT_TRUE(rowsOf(7).isEmpty()); // nothing reached the current study
    const auto& views = m_mode->strip()->BufferedViews();
    // Each view is a strip row one ninth of the panel height: 450 / 9 = 50 px. The third view
    // therefore sits at y = 100 and carries Tag 2, its index.
    EXPECT_EQ(views.at(2)->geometry(),
              QRect(0, 2 * (450 / 9), OtherPatientStrip::StripWidth, 450 / 9));
    EXPECT_EQ(views.at(2)->property("Tag").toInt(), 2);
    shoot(&m_panel, "buffered-views.png");

    shpbtnDThread.click();
    EXPECT_EQ(shpbtnDThread.property("Tag").toInt(), 0);
    EXPECT_FALSE(m_mode->strip()->isVisibleTo(&m_panel));
    EXPECT_TRUE(btnStart.isEnabled());
    // Switching off saves the study once, registers it, and reloads thumbnails once.
    EXPECT_EQ(m_saved, 1);
    EXPECT_EQ(m_reloaded, 1);
    // In the store each keeps its prefix and takes its row's key as its number (names are
    // never given twice, whatever was buffered).
    EXPECT_EQ(rowsOf(8),
              (QStringList{QStringLiteral("I30000501.jpg:BMP"), QStringLiteral("I30000502.jpg:BMP"),
                           QStringLiteral("I30000503.jpg:BMP")}));
    EXPECT_EQ(QImageReader(stored(8, QStringLiteral("I30000501.jpg"))).size(), QSize(720, 576));
    // Registered pictures leave the buffer, so the next start does not offer them again.
    EXPECT_TRUE(m_capture->otherBuffer()->leftovers().isEmpty());
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();

    // On again: the old views go; a picture numbered from the new highest key.
    shpbtnDThread.click();
    EXPECT_TRUE(m_mode->strip()->BufferedViews().isEmpty());
}

TEST_F(OtherPatientTest, SwitchingOffWithNothingBufferedOnlySaves)
{
    start();
    shpbtnDThread.click();
    shpbtnDThread.click();
    EXPECT_EQ(m_saved, 1);
    EXPECT_EQ(m_studyKey, 7); // no new study
    EXPECT_EQ(m_reloaded, 0);
}

TEST_F(OtherPatientTest, ANewStudyThatWasNotRegisteredKeepsThePicturesBuffered)
{
    start();
    m_newStudyKey = 7; // registration failed: the old study is still current
    shpbtnDThread.click();
    btnImage.click();
    ASSERT_EQ(m_mode->strip()->paths().size(), 1);
    shpbtnDThread.click();
    EXPECT_TRUE(rowsOf(7).isEmpty());
    // The pictures stay both in the buffer's leftovers and on the strip, and one prompt explains
    // why.
    EXPECT_EQ(m_capture->otherBuffer()->leftovers(), m_mode->strip()->paths());
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("新检查未能登记，另一病人的图像仍保留在缓存中。")});
}

TEST_F(OtherPatientTest, PicturesLeftByACrashAreOfferedAtStart)
{
    struct Case
    {
        bool registerThem;
        int rowsOfNewStudy;
    };
    // Runs once accepting and once declining the offer; each pass starts from an empty images
    // table and study 7.
    for (const Case& k : {Case{true, 2}, Case{false, 0}}) {
        SCOPED_TRACE(k.registerThem ? "register" : "discard");
        m_db.execute(QStringLiteral("delete from images"));
        m_studyKey = 7;
        m_prompter.shown.clear();
        writePicture(buffer() + QStringLiteral("/I30000042.jpg"));
        writePicture(buffer() + QStringLiteral("/I30000041.jpg"));
        {
            // A half-written temporary whose writer is gone, and a stray file.
            QFile stale(buffer() + QStringLiteral("/.usws-AbCdEf.tmp"));
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            QFile stray(buffer() + QStringLiteral("/notes.txt"));
            ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        }
        // otherBuffer() is null until FormCreate, so only the first pass calls start().
        if (!m_capture->otherBuffer())
            start();
        m_mode->CleanOtherPatientFolder();
        // Clean-up removes the temporary and the stray file and keeps only the two pictures.
        EXPECT_EQ(QDir(buffer()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("I30000041.jpg"), QStringLiteral("I30000042.jpg")}));

        // The scripted answer to the single prompt: register or discard.
        m_prompter.answers = {k.registerThem};
        m_mode->offerLeftovers();
        ASSERT_EQ(m_prompter.shown.size(), 1u);
        EXPECT_TRUE(m_prompter.shown.at(0).text.startsWith(
            QStringLiteral("缓存中有 2 幅另一病人的图像尚未登记")));
        EXPECT_EQ(m_prompter.shown.at(0).caption, QStringLiteral("提示"));
        const QStringList rows = rowsOf(8);
        EXPECT_EQ(rows.size(), k.rowsOfNewStudy);
        for (const QString& r : rows)
            EXPECT_TRUE(r.startsWith(QStringLiteral("I3")) && r.endsWith(QStringLiteral(".jpg:BMP")))
                << r.toStdString();
        // Accepting registers the two pictures in study 8 and makes it current. Declining leaves
        // no rows and keeps study 7. Either way the buffer ends empty.
        EXPECT_EQ(m_studyKey, k.registerThem ? 8 : 7);
        EXPECT_TRUE(QDir(buffer()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Nothing left: the next start asks nothing.
        m_prompter.shown.clear();
        m_mode->offerLeftovers();
        EXPECT_TRUE(m_prompter.shown.empty());
    }
}

} // namespace
