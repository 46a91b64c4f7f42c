/*
 * Drives one outage end to end. An ImageStore over the workspace database saves each frame through
 * StillCapture and hands it to an UploadQueue whose FTP server is not yet started. A
 * ThumbnailStrip that watches the same queue marks every new tile as pending. Once the server
 * starts and the queue is retried, the test waits for the queue to drain and the tiles to clear.
 * It then compares every local file byte for byte with the server's copy.
 */
#include "capture/FtpTestServer.h"
#include "capture/ImageStore.h"
#include "capture/StillCapture.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing server copy compares unequal
// to its non-empty local file instead of failing here.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The image server is down while 50 stills are taken and comes back: every file arrives,
// the queue empties, and until then the strip marks exactly the pictures still waiting.
TEST(UploadOutageTest, StillsTakenWhileTheServerIsDownAllArriveAndTheStripSaysWhichWait)
{
    TempWorkspace ws(false);
    Database db(QStringLiteral("outage"));
    ASSERT_TRUE(db.open(ws.settings(), ws.path()));
    for (qint64 k : {1, 5, 7, 8, 9, 42, 123})
        ensureStudy(db, k);
    Configer config(ws.ws().configPath());
    config.setIsSingle(false);
    QTemporaryDir share;
    db.execute(QStringLiteral("insert into volume (volume_name, volume_imagepath, volume_hostname) "
                              "values (?, ?, ?)"),
               {QStringLiteral("NEWLOCATE"), share.path(), QStringLiteral("server")});
    db.execute(QStringLiteral("insert into volume (volume_name, volume_imagepath, volume_hostname) "
                              "values (?, ?, ?)"),
               {QStringLiteral("B超3室"), QString(), QStringLiteral("ws-outage")});
    RecordingPrompter prompter;
    ImageStore store(db, config, ws.ws(), QStringLiteral("ws-outage"));
    ASSERT_TRUE(store.open(&prompter));

    OwnFtpServer server(freePort()); // down
    // The queue keeps its backlog in this file under the workspace; the last check expects the
    // file to be gone once the backlog is empty.
    UploadQueue queue(ws.path() + QStringLiteral("data/upload-queue.txt"), server.settings(), 1);
    StillCapture still(
        store, config, prompter, [&db] { return db.serverNow(); }, &queue);
    QScrollArea box;
    // The strip's study lambda returns key 1, the same study every still below is taken for.
    ThumbnailStrip strip({db, config, ws.ws(), prompter, store}, &box, [] { return qint64(1); });
    strip.setUploadQueue(&queue);

    QStringList paths;
    QImage frame(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < 50; ++i) {
        // Hue steps of 7 give the 50 frames hues 0 to 343, each one different, so every saved file
        // differs and a mix-up between uploads shows in the byte comparison.
        frame.fill(QColor::fromHsv(i * 7, 200, 200));
        const QString path =
            still.take({1, QStringLiteral("20260101001"), QStringLiteral("2")}, frame);
        ASSERT_FALSE(path.isEmpty()) << prompter.texts().join(u'|').toStdString();
        paths << path;
        strip.AddThumbnail(path);
    }
    EXPECT_EQ(queue.pending(), 50);
    auto waiting = [&] {
        int n = 0;
        for (int i = 0; i < strip.tileCount(); ++i)
            n += strip.tile(i)->isPending() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(waiting(), 50);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.texts().join(u'|').toStdString();
    // The strip as the doctor sees it while the server is away: USWS_SCREENSHOTS=<folder>.
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        box.resize(900, 170);
        box.show();
        QApplication::processEvents();
        EXPECT_TRUE(box.grab().save(dir + QStringLiteral("/strip-pending.png")));
    }

    ASSERT_TRUE(server.start());
    // retryNow right after start keeps the test from waiting on the queue's own retry timing;
    // waitUntilEmpty then blocks for up to 60 s.
    queue.retryNow();
    ASSERT_TRUE(queue.waitUntilEmpty(60000));
    // qWaitFor keeps processing events while it polls, so tile changes delivered through the event
    // loop can arrive within the 10 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting() == 0; }, 10000)) << waiting();
    // The server folder is built from the server's date and study key 1, the same inputs the
    // stills were stored under.
    const QString folder = ImageStore::diskFolder(ImageStore::folderFor(db.serverNow().date(), 1));
    for (const QString& path : std::as_const(paths)) {
        const QByteArray local = read(path);
        ASSERT_FALSE(local.isEmpty());
        EXPECT_EQ(read(server.root() + QLatin1Char('/') + folder + QLatin1Char('/') +
                       QFileInfo(path).fileName()),
                  local)
            << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(ws.path() + QStringLiteral("data/upload-queue.txt")));
}

} // namespace
