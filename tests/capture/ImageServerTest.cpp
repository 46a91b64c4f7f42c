/*
 * Tests how captured stills and clips reach the FTP image server through UploadQueue, on every
 * database back end. Each case opens a networked ImageStore on a temporary share and captures
 * through StillCapture or ClipCapture with a fixed clock. It then waits for the queue to drain and
 * compares the server's copy byte for byte. Cases using TestFtp need an external server named in
 * the environment and skip otherwise. The rest start OwnFtpServer, often stopped at first, to show
 * that queued work persists in the queue file across queue objects and is sent or dropped once the
 * server answers.
 */
#include "CaptureTestSupport.h"
#include "FtpTestServer.h"
#include "capture/ClipCapture.h"
#include "capture/FtpClient.h"
#include "capture/ImageStore.h"
#include "capture/StillCapture.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "support/DbFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// A fixed capture time, so every still lands in the same date folder that remoteFolder() names.
const QDateTime UploadDate(QDate(2008, 11, 25), QTime(9, 30));

// The FTP server test.sh started: USWS_TEST_FTP=host:port, its user, password and root.
struct TestFtp
{
    // Only a non-empty USWS_TEST_FTP counts as a server; the user, password and root come from
    // their own variables and may be empty.
    static bool available() { return !qEnvironmentVariableIsEmpty("USWS_TEST_FTP"); }
    static FtpSettings settings()
    {
        return {qEnvironmentVariable("USWS_TEST_FTP"), qEnvironmentVariable("USWS_TEST_FTP_USER"),
                qEnvironmentVariable("USWS_TEST_FTP_PASSWORD"), 3, 10};
    }
    static QString root() { return qEnvironmentVariable("USWS_TEST_FTP_ROOT"); }
};

class ImageServerTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        // Non-single mode; the first test shows that the store then takes its root and key from
        // the volume table.
        m_config = std::make_unique<Configer>(m_ws->ws().configPath());
        m_config->setIsSingle(false);
        // Two volume rows: one holds the share's path for host server, the other has no path and
        // is for this station's host, ws-test.
        m_db.execute(
            QStringLiteral("insert into volume (volume_name, volume_imagepath, volume_hostname) "
                           "values (?, ?, ?)"),
            {QStringLiteral("NEWLOCATE"), m_share.path(), QStringLiteral("server")});
        m_db.execute(
            QStringLiteral("insert into volume (volume_name, volume_imagepath, volume_hostname) "
                           "values (?, ?, ?)"),
            {QStringLiteral("B超2室"), QString(), QStringLiteral("ws-test")});
        ensureStudy(m_db, studyKey());
        // An upload never replaces another file of its name: what an earlier run left in
        // this case's folder goes first.
        if (TestFtp::available() && !TestFtp::root().isEmpty())
            QDir(TestFtp::root() + remoteFolder()).removeRecursively();
        // The store is built for host ws-test, matching the second volume row.
        m_store =
            std::make_unique<ImageStore>(m_db, *m_config, m_ws->ws(), QStringLiteral("ws-test"));
    }
    // Takes one still of the test source for the given study key, or the back end's own key when
    // none is given. Returns the stored path, empty on failure, and hands the file to the queue.
    QString capture(UploadQueue& queue, qint64 key = 0)
    {
        StillCapture still(
            *m_store, *m_config, m_prompter, [] { return UploadDate; }, &queue);
        return still.take(
            {key > 0 ? key : studyKey(), QStringLiteral("20081125001"), QStringLiteral("3")},
            TestSource::frame());
    }
    // The back ends run side by side against one server: each keeps to its own folder.
    qint64 studyKey() const { return GetParam() == DbKind::Sqlite ? 123 : 124; }
    // Server-side folder for the fixed date and study key, with forward slashes: key 123 gives
    // .../S0000123/. The queue file records the same folder with backslashes.
    QString remoteFolder() const
    {
        return QStringLiteral("/20081125/S") + ImageStore::sevenDigits(studyKey()) +
               QLatin1Char('/');
    }
    // Returns an empty array when the file cannot be opened.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // m_share is the network volume's image root; m_local holds the queue file and the download
    // cache.
    QTemporaryDir m_share;
    QTemporaryDir m_local;
    std::unique_ptr<Configer> m_config;
    std::unique_ptr<ImageStore> m_store;
    RecordingPrompter m_prompter;
};

TEST_P(ImageServerTest, NetworkStoreUsesTheVolumeTable)
{
    ASSERT_TRUE(m_store->open(&m_prompter));
    // The root is the share's path, from the only volume row that has a path. The key is 2, that
    // of the second row, which names this host.
    EXPECT_EQ(m_store->imageRoot(), m_share.path());
    EXPECT_EQ(m_store->volumeKey(), 2);
    EXPECT_TRUE(m_prompter.shown.empty());

    // Another computer has no volume: told to set one, key 0.
    ImageStore other(m_db, *m_config, m_ws->ws(), QStringLiteral("elsewhere"));
    other.open(&m_prompter);
    EXPECT_EQ(other.volumeKey(), 0);
    ASSERT_EQ(m_prompter.texts().size(), 1);
    EXPECT_TRUE(m_prompter.texts().front().startsWith(
        QStringLiteral("请设置图像存放路径：在“选项设置 ▸ 网络”")))
        << m_prompter.texts().front().toStdString();
    EXPECT_TRUE(m_prompter.texts().front().contains(QStringLiteral("elsewhere")));
}

TEST_P(ImageServerTest, StillIsMirroredOnTheServer)
{
    if (!TestFtp::available())
        GTEST_SKIP() << "no FTP server (USWS_TEST_FTP)";
    ASSERT_TRUE(m_store->open(&m_prompter));
    // The queue keeps its work in queue.txt, and the test checks that the file is gone once
    // everything is sent.
    UploadQueue queue(m_local.filePath(QStringLiteral("queue.txt")), TestFtp::settings(), 1);
    const QString path = capture(queue);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(queue.waitUntilEmpty(20000));

    const QString name = QFileInfo(path).fileName();
    const QString remote = TestFtp::root() + remoteFolder() + name;
    EXPECT_EQ(read(remote), read(path));
    EXPECT_FALSE(QFile::exists(m_local.filePath(QStringLiteral("queue.txt"))));

    // Download back into the local cache; a file the server lacks leaves nothing behind.
    FtpClient ftp(TestFtp::settings());
    const QString cached = m_local.filePath(QStringLiteral("image/") + name);
    // mid(1) drops the leading slash, making the path relative to the FTP login root.
    ASSERT_TRUE(ftp.download(remoteFolder().mid(1) + name, cached));
    EXPECT_EQ(read(cached), read(path));
    const QString missing = m_local.filePath(QStringLiteral("image/I9.jpg"));
    // A failed download must leave neither the target nor its .part file behind.
    EXPECT_FALSE(ftp.download(remoteFolder().mid(1) + QStringLiteral("I9.jpg"), missing));
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(missing + QStringLiteral(".part")));
    // A replacing upload replaces the server's file rather than appending to it.
    ASSERT_TRUE(ftp.replace(path, remoteFolder().mid(1) + name));
    EXPECT_EQ(read(remote), read(path));
}

TEST_P(ImageServerTest, ClipIsMirroredOnTheServerWhenFinished)
{
    if (!TestFtp::available())
        GTEST_SKIP() << "no FTP server (USWS_TEST_FTP)";
    ASSERT_TRUE(m_store->open(&m_prompter));
    UploadQueue queue(m_local.filePath(QStringLiteral("queue.txt")), TestFtp::settings(), 1);
    CaptureGraph& graph = TestSource::graph();
    ASSERT_FALSE(TestSource::frame().isNull());
    // The start and stop callbacks drive the test graph's recorder; the clip's path comes back
    // from start and again from stop.
    ClipCapture clip(
        *m_store, m_prompter, [] { return UploadDate; }, &queue);
    const QString path = clip.start(
        {studyKey(), QStringLiteral("20081125001"), QStringLiteral("3")},
        [&](const QString& p, QString* e) {
            return graph.startRecording({p, QStringLiteral("jpegenc"), false}, e);
        },
        [&](QString* e) { return graph.stopRecording(e); });
    ASSERT_FALSE(path.isEmpty()) << m_prompter.texts().join(u'|').toStdString();
    // The relative path uses backslashes, the same form the queue file records.
    EXPECT_EQ(clip.RecordingRelativePath(), QStringLiteral("20081125\\S") +
                                                ImageStore::sevenDigits(studyKey()) +
                                                QLatin1Char('\\') + QFileInfo(path).fileName());
    // At least 10 frames must be recorded within 15 s, so the queue is checked while the file is
    // still growing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.framesRecorded() >= 10; }, 15000));
    EXPECT_EQ(queue.pending(), 0); // nothing is sent while the file is still being written
    ASSERT_EQ(clip.stop([&](QString* e) { return graph.stopRecording(e); }), path);
    ASSERT_TRUE(queue.waitUntilEmpty(30000));
    const QString remote = TestFtp::root() + remoteFolder() + QFileInfo(path).fileName();
    EXPECT_EQ(read(remote), read(path));
    // The server copy must be identical to the local file and begin with the RIFF header, so the
    // finished container was sent whole.
    EXPECT_TRUE(read(remote).startsWith("RIFF"));
}

TEST_P(ImageServerTest, CaptureWhileTheServerIsDownIsUploadedWhenItIsBack)
{
    ASSERT_TRUE(m_store->open(&m_prompter));
    // The server is built but not started, so the port is free and nothing answers.
    OwnFtpServer server(freePort());
    const QString queueFile = m_local.filePath(QStringLiteral("queue.txt"));
    QString path;
    {
        UploadQueue queue(queueFile, server.settings(), 1);
        path = capture(queue);
        ASSERT_FALSE(path.isEmpty());
        // With nobody listening, the single entry is still pending after 1.5 s. The queue is then
        // destroyed with the entry unsent.
        EXPECT_FALSE(queue.waitUntilEmpty(1500));
        EXPECT_EQ(queue.pending(), 1);
    }
    // The entry survives the end of the program.
    EXPECT_TRUE(read(queueFile).contains("20081125\\S000012"));

    ASSERT_TRUE(server.start());
    // A new queue on the same file reloads the entry, and retryNow makes it try at once.
    UploadQueue queue(queueFile, server.settings(), 1);
    queue.retryNow();
    ASSERT_TRUE(queue.waitUntilEmpty(20000));
    const QString remote = server.root() + remoteFolder() + QFileInfo(path).fileName();
    EXPECT_EQ(read(remote), read(path));
    EXPECT_FALSE(QFile::exists(queueFile));
    // No prompt is shown for the failed attempts.
    EXPECT_TRUE(m_prompter.shown.empty());
}

// A picture deleted here leaves the server too: at once when it answers, otherwise after
// the end of the program once it answers again; a name the server never had is no failure.
TEST_P(ImageServerTest, ADeletedPictureLeavesTheServerOnceItAnswers)
{
    ASSERT_TRUE(m_store->open(&m_prompter));
    OwnFtpServer server(freePort());
    ASSERT_TRUE(server.start());
    const QString queueFile = m_local.filePath(QStringLiteral("queue.txt"));
    QString first, second;
    {
        UploadQueue queue(queueFile, server.settings(), 1);
        first = capture(queue);
        second = capture(queue);
        ASSERT_TRUE(queue.waitUntilEmpty(20000));
    }
    // relative() gives the backslash form the queue takes for removals; remote() gives where the
    // server keeps the file.
    const auto relative = [this](const QString& path) -> QString {
        return QStringLiteral("20081125\\S") + ImageStore::sevenDigits(studyKey()) +
               QLatin1Char('\\') + QFileInfo(path).fileName();
    };
    const auto remote = [&](const QString& path) -> QString {
        return server.root() + remoteFolder() + QFileInfo(path).fileName();
    };
    ASSERT_TRUE(QFile::exists(remote(first)));
    ASSERT_TRUE(QFile::exists(remote(second)));
    {
        UploadQueue queue(queueFile, server.settings(), 1);
        queue.enqueuePictureRemoval(relative(first));
        queue.enqueuePictureRemoval(QStringLiteral("20081125\\S0000999\\I0000999.jpg"));
        ASSERT_TRUE(queue.waitUntilEmpty(20000));
    }
    EXPECT_FALSE(QFile::exists(remote(first)));
    EXPECT_TRUE(QFile::exists(remote(second)));

    // With the server down the removal cannot finish, so it stays in the queue file after the
    // queue object ends. The server's root survives the restart, so the second picture is still
    // there to remove.
    server.stop();
    {
        UploadQueue queue(queueFile, server.settings(), 1);
        queue.enqueuePictureRemoval(relative(second));
        EXPECT_FALSE(queue.waitUntilEmpty(1500));
    }
    ASSERT_TRUE(server.start());
    UploadQueue queue(queueFile, server.settings(), 1);
    queue.retryNow();
    ASSERT_TRUE(queue.waitUntilEmpty(20000));
    EXPECT_FALSE(QFile::exists(remote(second)));
    EXPECT_FALSE(QFile::exists(queueFile));
}

// What belongs to a study deleted elsewhere before it was sent stays off the server: its
// pictures, their marks, its printed reports.
TEST_P(ImageServerTest, AFileOfAStudyDeletedElsewhereIsNeverSent)
{
    ASSERT_TRUE(m_store->open(&m_prompter));
    OwnFtpServer server(freePort());
    const QString queueFile = m_local.filePath(QStringLiteral("queue.txt"));
    // A second study whose pictures will be deleted before the server comes up. The offset of 500
    // keeps it clear of both back ends' keys.
    const qint64 goneKey = studyKey() + 500;
    ensureStudy(m_db, goneKey);
    QString kept, gone;
    {
        UploadQueue queue(queueFile, server.settings(), 1);
        kept = capture(queue);
        gone = capture(queue, goneKey);
        ASSERT_FALSE(gone.isEmpty());
        // The server is not started yet, so both captures stay queued.
        EXPECT_FALSE(queue.waitUntilEmpty(1500));
    }
    // Deleting the images rows and then the study row plays a deletion made on another
    // workstation.
    m_db.execute(QStringLiteral("delete from images where study_key = ?"), {goneKey});
    m_db.execute(QStringLiteral("delete from study where study_key = ?"), {goneKey});
    const QString keptFolder = QStringLiteral("20081125\\S") + ImageStore::sevenDigits(studyKey());
    const QString goneFolder = QStringLiteral("20081125\\S") + ImageStore::sevenDigits(goneKey);
    // studyExists judges a queued path by its study folder. Pictures, .ann marks and reports under
    // the kept folder are wanted; any under the gone folder are not.
    const struct
    {
        QString path;
        bool wanted;
    } cases[] = {
        {keptFolder + QStringLiteral("\\I1.jpg"), true},
        {keptFolder + QStringLiteral("\\I1.ann"), true},
        {keptFolder + QStringLiteral("\\report-20081125101010-ws1.pdf"), true},
        {goneFolder + QStringLiteral("\\I2.jpg"), false},
        {goneFolder + QStringLiteral("\\I2.ann"), false},
        {goneFolder + QStringLiteral("\\report-20081125101010-ws1.pdf"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadQueue::studyExists(m_db, c.path), c.wanted) << c.path.toStdString();

    ASSERT_TRUE(server.start());
    UploadQueue queue(queueFile, server.settings(), 1);
    // The still-wanted check runs against this database connection, so the gone study's file is
    // dropped instead of sent, and the queue file still ends empty.
    queue.setStillWanted(UploadQueue::rowCheck(m_db.connection().connectionName(), m_db.kind()));
    queue.retryNow();
    ASSERT_TRUE(queue.waitUntilEmpty(20000));
    EXPECT_TRUE(QFile::exists(server.root() + remoteFolder() + QFileInfo(kept).fileName()));
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/20081125/S") +
                               ImageStore::sevenDigits(goneKey) + QLatin1Char('/') +
                               QFileInfo(gone).fileName()));
    EXPECT_FALSE(QFile::exists(queueFile));
}

// The queue file is the workstation's own: a line naming a file outside the image store, a
// path that climbs out of its folder or the removal of a picture that still has its row is
// set aside, never sent or carried out.
TEST_P(ImageServerTest, TheQueueFileSendsAndRemovesOnlyWhatTheStationMade)
{
    ASSERT_TRUE(m_store->open(&m_prompter));
    OwnFtpServer server(freePort());
    ASSERT_TRUE(server.start());
    const QString queueFile = m_local.filePath(QStringLiteral("queue.txt"));
    QString kept;
    {
        UploadQueue queue(queueFile, server.settings(), 1);
        kept = capture(queue);
        ASSERT_TRUE(queue.waitUntilEmpty(20000));
    }
    const QString keptRemote = server.root() + remoteFolder() + QFileInfo(kept).fileName();
    ASSERT_TRUE(QFile::exists(keptRemote));
    const QString folder = QStringLiteral("20081125\\S") + ImageStore::sevenDigits(studyKey());
    const QString secret = m_local.filePath(QStringLiteral("secret.txt"));
    QFile(secret).open(QIODevice::WriteOnly);
    // Three planted lines. The first is a tab-separated upload of a file outside the store. The
    // second is an upload whose remote path climbs out with ..\. The third has no tab and names
    // the kept picture, which is the removal form.
    const QString planted = folder + QStringLiteral("\\secret.txt\t") + secret + QLatin1Char('\n') +
                            QStringLiteral("..\\..\\x.jpg\t") + kept + QLatin1Char('\n') + folder +
                            QLatin1Char('\\') + QFileInfo(kept).fileName() + QLatin1Char('\n');
    QFile f(queueFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(planted.toUtf8());
    f.close();

    // Places lists where queued files may come from: the store's image root and the workspace's
    // data folder.
    const UploadQueue::Places places{m_store->imageRoot(), m_ws->ws().file(QStringLiteral("data"))};
    UploadQueue queue(queueFile, server.settings(), places, 1);
    // removalCheck refuses a removal while the picture's row exists.
    queue.setRemovable(UploadQueue::removalCheck(m_db.connection().connectionName(), m_db.kind()));
    // The two bad uploads are set aside when the queue loads the file. The removal line is not
    // among them, yet its server copy stays because its row is still there.
    EXPECT_EQ(queue.setAside().size(), 2);
    EXPECT_TRUE(queue.setAsideMessage().contains(QStringLiteral("2 条")));
    queue.retryNow();
    ASSERT_TRUE(queue.waitUntilEmpty(20000));
    EXPECT_FALSE(QFile::exists(server.root() + remoteFolder() + QStringLiteral("secret.txt")));
    EXPECT_TRUE(QFile::exists(keptRemote)); // its row is there: nobody here deleted it
    // The set-aside lines are written to their own file, named by setAsideFile().
    const QByteArray aside = read(queue.setAsideFile());
    EXPECT_TRUE(aside.contains("secret.txt"));
    EXPECT_TRUE(aside.contains(QFileInfo(kept).fileName().toUtf8()));
}

// Instantiates every case once per database back end; GetParam() gives the kind.
USWS_ON_EVERY_BACKEND(ImageServerTest);

} // namespace
