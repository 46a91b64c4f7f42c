/*
 * Exercises StoreCheck, which compares the images table with the files under the image root, stray
 * temporary files and the upload queue. One workspace is seeded with an example of each fault.
 * run(false) must only report them, run(true) must repair them, and a third run shows what stays.
 * Another test covers rows whose study was deleted. A last one uses StoreFile::testHook to
 * interleave a second store's clean-up with a writer's temporary file and its commit. The helpers
 * build a small in-memory JPEG and write files after creating their parent folders.
 */
#include "capture/StoreCheck.h"
#include "capture/ImageStore.h"
#include "capture/StoreFile.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>

#include <unistd.h>

namespace {

// A 32 × 24 JPEG encoded in memory; the tests cut it short to make truncated files.
QByteArray jpeg()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first, so callers can write deep store paths directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// isComplete judges a file by its format's own structure. Padding after a JPEG is accepted, but a
// JPEG short by 40 bytes or empty is not. A BMP or RIFF file cut below its declared size is
// incomplete, and a file of an unrecognised type counts as complete.
TEST(StoreCheckTest, WholeFilesByTheirFormat)
{
    QTemporaryDir dir;
    const QByteArray whole = jpeg();
    QByteArray bmp("BM");
    bmp += QByteArray::fromHex("40000000") + QByteArray(60, '\0'); // says 64 bytes, has 66
    QByteArray avi("RIFF");
    // 24 bytes in all; cutting to 18 leaves less than the whole, which must count as incomplete.
    avi += QByteArray::fromHex("10000000") + QByteArray("AVI ") + QByteArray(12, '\0');
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool complete;
    } cases[] = {
        {"whole.jpg", whole, true},
        {"padded.jpg", whole + QByteArray(16, '\0'), true},
        {"cut.jpg", whole.left(whole.size() - 40), false},
        {"empty.jpg", QByteArray(), false},
        {"whole.bmp", bmp, true},
        {"cut.bmp", bmp.left(40), false},
        {"whole.avi", avi, true},
        {"cut.avi", avi.left(18), false},
        {"notes.txt", QByteArray("x"), true},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        write(path, c.bytes);
        EXPECT_EQ(StoreCheck::isComplete(path), c.complete) << c.name;
    }
}

// A store with one of every fault fsck knows, checked, repaired and checked again.
TEST(StoreCheckTest, ReportsEveryFaultAndRepairsWithoutLosingAPicture)
{
    TempWorkspace ws; // demo studies 1 .. n
    Database db(QStringLiteral("store-check"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    Configer config(ws.ws().configPath());
    ImageStore store(db, config, ws.ws(), QStringLiteral("ws1"));
    RecordingPrompter prompter;
    ASSERT_TRUE(store.open(&prompter));
    // The image root with a trailing slash, so the relative paths below can be appended directly.
    const QString root = store.imageRoot() + QLatin1Char('/');
    const QString s2 = QStringLiteral("20240101/S0000002/");
    // The folder argument is ignored: every row goes to study 2, with the stored path from
    // folderFor that matches s2 on disk.
    auto row = [&](const QString&, const QString& name) {
        store.insertRow(2, name, ImageStore::folderFor(QDate(2024, 1, 1), 2),
                        QStringLiteral("JPG"));
    };

    write(root + s2 + QStringLiteral("I10000001.jpg"), jpeg());
    row(s2, QStringLiteral("I10000001.jpg"));
    row(s2, QStringLiteral("I10000002.jpg")); // no file
    write(root + s2 + QStringLiteral("I10000003.jpg"), jpeg().left(200));
    row(s2, QStringLiteral("I10000003.jpg"));                   // truncated
    write(root + s2 + QStringLiteral("I10000004.jpg"), jpeg()); // no row, study exists
    // A PDF beside the pictures must not be reported as a file without a row, as the orphan list
    // below shows.
    write(root + s2 + QStringLiteral("report-20240101120000.pdf"), "%PDF-1.4"); // printed copy
    write(root + QStringLiteral("20240101/S0999999/I10000005.jpg"), jpeg());    // no such study
    write(root + QStringLiteral("20240101/notes.txt"), "x");                    // no study folder
    // Stale temporaries: alone, linked to a name whose row never came, linked to a committed
    // row.
    write(root + s2 + QStringLiteral(".usws-aaaaaa.tmp"), jpeg().left(100));
    // bbbbbb and cccccc are hard-linked to picture names, like a writer stopped after linking;
    // only I10000007 also gets a row.
    write(root + s2 + QStringLiteral(".usws-bbbbbb.tmp"), jpeg());
    ASSERT_EQ(::link(QFile::encodeName(root + s2 + QStringLiteral(".usws-bbbbbb.tmp")).constData(),
                     QFile::encodeName(root + s2 + QStringLiteral("I10000006.jpg")).constData()),
              0);
    write(root + s2 + QStringLiteral(".usws-cccccc.tmp"), jpeg());
    ASSERT_EQ(::link(QFile::encodeName(root + s2 + QStringLiteral(".usws-cccccc.tmp")).constData(),
                     QFile::encodeName(root + s2 + QStringLiteral("I10000007.jpg")).constData()),
              0);
    row(s2, QStringLiteral("I10000007.jpg"));
    // A file being written right now is nobody's business.
    StoreFile live(root + s2);
    // This open temporary must survive both the report and the repair, as checked after the
    // repair.
    ASSERT_TRUE(live.isOpen());
    // Upload queue: one entry whose file is gone, one still there.
    write(
        ws.path() + QStringLiteral("data/upload-queue.txt"),
        QStringLiteral("20240101\\S0000002\\I10000001.jpg\t%1\n20240101\\S0000002\\gone.jpg\t%2\n")
            .arg(root + s2 + QStringLiteral("I10000001.jpg"),
                 root + s2 + QStringLiteral("gone.jpg"))
            .toUtf8());

    StoreCheck check(db, store, ws.ws());
    // false means report only: nothing is deleted or moved, as the check on aaaaaa below confirms.
    const StoreCheck::Report found = check.run(false);
    EXPECT_EQ(found.rowsWithoutFiles, QStringList{root + s2 + QStringLiteral("I10000002.jpg")});
    EXPECT_EQ(found.truncated, QStringList{root + s2 + QStringLiteral("I10000003.jpg")});
    QStringList orphans = found.filesWithoutRows;
    orphans.sort();
    EXPECT_EQ(orphans, (QStringList{root + QStringLiteral("20240101/S0000002/I10000004.jpg"),
                                    root + QStringLiteral("20240101/S0999999/I10000005.jpg"),
                                    root + QStringLiteral("20240101/notes.txt")}));
    // All three temporaries count as stale, linked or not, while live's temporary is not counted.
    EXPECT_EQ(found.staleTemps.size(), 3);
    EXPECT_EQ(found.queueGone, QStringList{QStringLiteral("20240101\\S0000002\\gone.jpg")});
    EXPECT_FALSE(found.clean());
    EXPECT_TRUE(QFile::exists(root + s2 + QStringLiteral(".usws-aaaaaa.tmp"))); // only looked

    // The same through the command line: a non-zero status and the counts.
    QProcess cli;
    // binaryPath locates the built usws-cli; fsck reports the same faults and exits 1 because the
    // store is not clean.
    cli.start(binaryPath(QStringLiteral("usws-cli")),
              {QStringLiteral("--workspace"), ws.path(), QStringLiteral("fsck")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 1);
    const QString printed = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("有文件无记录: 3"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("残留临时文件: 3"))) << printed.toStdString();

    // The repair removes the three stale temporaries and gives the orphan in an existing study
    // folder a row. It moves the two files outside any existing study to data/lost+found under
    // their relative path, and drops the gone queue entry.
    const StoreCheck::Report repaired = check.run(true);
    EXPECT_EQ(repaired.removedTemps, 3);
    EXPECT_EQ(repaired.reattached, QStringList{root + s2 + QStringLiteral("I10000004.jpg")});
    EXPECT_EQ(repaired.movedToLostFound.size(), 2);
    EXPECT_EQ(repaired.removedQueueEntries, 1);
    EXPECT_TRUE(QFile::exists(ws.path() +
                              QStringLiteral("data/lost+found/20240101/S0999999/I10000005.jpg")));
    EXPECT_TRUE(QFile::exists(ws.path() + QStringLiteral("data/lost+found/20240101/notes.txt")));
    // A linked name that never got a row is removed with its temporary; one with a row keeps its
    // picture.
    EXPECT_FALSE(QFile::exists(root + s2 + QStringLiteral("I10000006.jpg"))); // never committed
    EXPECT_TRUE(QFile::exists(root + s2 + QStringLiteral("I10000007.jpg")));  // committed
    EXPECT_TRUE(QFile::exists(live.tempPath()));
    // The reattached file is registered with format JPG.
    EXPECT_EQ(db.scalar(QStringLiteral("select image_format from images where image_name = ?"),
                        {QStringLiteral("I10000004.jpg")})
                  .toString(),
              QStringLiteral("JPG"));
    QFile queue(ws.path() + QStringLiteral("data/upload-queue.txt"));
    ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
    EXPECT_FALSE(queue.readAll().contains("gone.jpg"));

    // What no repair can bring back stays reported.
    const StoreCheck::Report again = check.run(false);
    // A row without its file and a truncated file cannot be rebuilt, so they stay reported while
    // the repairable groups are now empty.
    EXPECT_EQ(again.rowsWithoutFiles.size(), 1);
    EXPECT_EQ(again.truncated.size(), 1);
    EXPECT_TRUE(again.filesWithoutRows.isEmpty());
    EXPECT_TRUE(again.staleTemps.isEmpty());
    EXPECT_TRUE(again.queueGone.isEmpty());
}

// Pictures of a study deleted by an older program: reported apart from lost files, and a
// repair removes the rows while keeping the files in lost+found.
TEST(StoreCheckTest, RowsOfAGoneStudyAreRemovedAndTheirFilesKept)
{
    TempWorkspace ws;
    Database db(QStringLiteral("gone-study"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    Configer config(ws.ws().configPath());
    ImageStore store(db, config, ws.ws(), QStringLiteral("ws1"));
    RecordingPrompter prompter;
    ASSERT_TRUE(store.open(&prompter));
    // Study 3's stored path and its folder on disk.
    const QString imagePath = ImageStore::folderFor(QDate(2024, 1, 1), 3);
    const QString folder = store.folderOf(imagePath) + QLatin1Char('/');
    write(folder + QStringLiteral("I10000010.jpg"), jpeg());
    store.insertRow(3, QStringLiteral("I10000010.jpg"), imagePath, QStringLiteral("JPG"));
    store.insertRow(3, QStringLiteral("I10000011.jpg"), imagePath, QStringLiteral("JPG"));
    // Deleting the Study row directly leaves two image rows behind, one with a file and one
    // without.
    db.execute(QStringLiteral("delete from Study where study_key = ?"), {3});

    StoreCheck check(db, store, ws.ws());
    const StoreCheck::Report found = check.run(false);
    // Both rows are listed as stored path, backslash and name, and the row without a file is not
    // also counted under rowsWithoutFiles.
    EXPECT_EQ(found.rowsWithoutStudy, (QStringList{imagePath + QStringLiteral("\\I10000010.jpg"),
                                                   imagePath + QStringLiteral("\\I10000011.jpg")}));
    EXPECT_TRUE(found.rowsWithoutFiles.isEmpty());
    EXPECT_TRUE(found.filesWithoutRows.isEmpty());
    EXPECT_FALSE(found.clean());

    // The repair deletes both rows and moves the one existing file to lost+found, after which a
    // fresh check is clean.
    const StoreCheck::Report repaired = check.run(true);
    EXPECT_EQ(repaired.removedRowsWithoutStudy, 2);
    EXPECT_EQ(
        db.scalar(QStringLiteral("select count(*) from images where study_key = ?"), {3}).toInt(),
        0);
    EXPECT_TRUE(QFile::exists(ws.path() +
                              QStringLiteral("data/lost+found/20240101/S0000003/I10000010.jpg")));
    EXPECT_TRUE(check.run(false).clean());
}

// Another process's clean-up meeting a writer in the instant between the creation of its
// temporary file and its lock: it removes the file as abandoned, or merely holds the lock
// while it looks. Either way the writer ends with its picture on disk under its row, and a
// clean-up running while the row commits does not take the file.
TEST(StoreCheckTest, ACleanUpRacingAWriterNeverTakesItsPicture)
{
    // The two ways the clean-up can meet the temporary file in the hook: deleting it as stale, or
    // holding an exclusive lock on it for a while.
    enum class Meets
    {
        RemovesIt,
        LooksAtIt
    };
    for (const Meets meets : {Meets::RemovesIt, Meets::LooksAtIt}) {
        SCOPED_TRACE(meets == Meets::RemovesIt ? "removes" : "looks");
        TempWorkspace ws;
        Database db(QStringLiteral("race-writer"));
        Database other(QStringLiteral("race-cleaner"));
        QString error;
        ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
        ASSERT_TRUE(other.open(ws.settings(), ws.path(), &error)) << error.toStdString();
        Configer config(ws.ws().configPath());
        ImageStore store(db, config, ws.ws(), QStringLiteral("ws1"));
        // A second connection and a store under another workstation name act as the concurrent
        // cleaner.
        ImageStore otherStore(other, config, ws.ws(), QStringLiteral("ws2"));
        RecordingPrompter prompter;
        ASSERT_TRUE(store.open(&prompter));
        ASSERT_TRUE(otherStore.open(&prompter));
        const StoreCheck cleaner(other, otherStore, ws.ws());
        // The writer uses today's folder, and the cleaner is given the same date.
        const QDate today = QDate::currentDate();
        const QString imagePath = ImageStore::folderFor(today, 1);
        const QString folder = store.folderOf(imagePath);
        ASSERT_TRUE(QDir().mkpath(folder));

        std::thread looker;
        bool raced = false;
        // The hook runs inside the StoreFile constructor below with the temporary's path;
        // std::exchange lets only the first call act.
        StoreFile::testHook = [&](StoreFile::Stage, const QString& temp) {
            if (std::exchange(raced, true))
                return; // the race happens once
            if (meets == Meets::RemovesIt) {
                cleaner.removeStaleTemporaries(today);
                return;
            }
            // The lock is taken on a separate descriptor with LOCK_NB, so the hook does not block;
            // a thread releases it about 50 ms later while the writer continues.
            const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            looker = std::thread([fd] {
                ::usleep(50000);
                ::close(fd);
            });
        };
        StoreFile file(folder);
        // Cleared right after construction so the hook does not act on later StoreFile objects;
        // the looker thread is joined before the checks, so its descriptor is closed by then.
        StoreFile::testHook = {};
        if (looker.joinable())
            looker.join();
        ASSERT_TRUE(file.isOpen());
        file.file().write(jpeg());
        ASSERT_TRUE(file.sync());
        // The last argument is a callback that addFile invokes during the commit; running the
        // cleaner there checks that the file being committed is not swept away.
        const QString path = store.addFile(
            file, 1, imagePath, QStringLiteral("I"), QStringLiteral(".jpg"), QStringLiteral("JPG"),
            [&](const QString&, const QString&) { cleaner.removeStaleTemporaries(today); });
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(StoreCheck::isComplete(path));
        // The end state must have no fault of any kind: the row and file match, and no temporary
        // is left.
        EXPECT_TRUE(cleaner.run(false).clean());
    }
}

} // namespace
