/*
 * Crash-tests still capture by killing usws-cli with SIGKILL at random points, then checks the
 * image store against the images table. Every row must name a complete file. Any other file must
 * carry a temporary name or have more than one hard link. StoreCheck must then remove exactly the
 * counted temporaries and report the store clean.
 */
#include "capture/ImageStore.h"
#include "capture/StoreCheck.h"
#include "capture/StoreFile.h"
#include "common/Configer.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the file's hard-link count, or 0 when stat fails, so a missing file fails the
// greater-than-one check below.
nlink_t linksOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

// usws-cli capture killed with SIGKILL at random moments of its run, USWS_KILL_RUNS times
// (40 unless told). Afterwards every row must have its whole file, a file without a row may
// only be a temporary name (or linked to one), and start-up clean-up must leave the store
// exactly as its rows say.
TEST(KillTest, CaptureKilledAtAnyInstantLeavesNoRowWithoutItsWholeFile)
{
    const int runs = qEnvironmentVariableIsSet("USWS_KILL_RUNS")
                         ? qEnvironmentVariableIntValue("USWS_KILL_RUNS")
                         : 40;
    TempWorkspace ws;
    const QStringList args{QStringLiteral("--workspace"),
                           ws.path(),
                           QStringLiteral("capture"),
                           QStringLiteral("--study"),
                           QStringLiteral("1"),
                           QStringLiteral("--user"),
                           QStringLiteral("1")};
    // One whole run first: the kills are spread over the time a capture takes here.
    QElapsedTimer clock;
    clock.start();
    {
        QProcess p;
        p.start(binaryPath(QStringLiteral("usws-cli")), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // The kill window is the timed run plus 20% plus 20 ms: a 500 ms run gives 620 ms, so some
    // kills land after the process has already ended.
    const int window = int(clock.elapsed() * 12 / 10) + 20;
    int killedWhileRunning = 0;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(binaryPath(QStringLiteral("usws-cli")), args);
        ASSERT_TRUE(p.waitForStarted(10000));
        QThread::msleep(QRandomGenerator::global()->bounded(window));
        // Counted for the report line, since kills late in the window may find the process
        // finished.
        if (p.state() == QProcess::Running)
            ++killedWhileRunning;
        p.kill(); // SIGKILL
        p.waitForFinished(10000);
    }

    Database db(QStringLiteral("kill-test"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    Configer config(ws.ws().configPath());
    ImageStore store(db, config, ws.ws(), QStringLiteral("ws1"));
    RecordingPrompter prompter;
    ASSERT_TRUE(store.open(&prompter));

    QSet<QString> named;
    int rows = 0;
    QSqlQuery q = db.query(QStringLiteral("select image_name, image_path from images"));
    while (q.next()) {
        const QString path = store.fullPath(q.value(1).toString(), q.value(0).toString());
        named.insert(path);
        ++rows;
        EXPECT_TRUE(QFileInfo::exists(path)) << "row without file: " << path.toStdString();
        EXPECT_TRUE(StoreCheck::isComplete(path)) << "truncated: " << path.toStdString();
    }
    int temps = 0;
    // Hidden files are included so that temporaries with dot names are found too.
    QDirIterator it(store.imageRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (StoreFile::isTempName(it.fileName())) {
            ++temps;
            continue;
        }
        if (!named.contains(path)) {
            // A file that no row names passes only when it has more than one link, meaning it is
            // also reachable under a temporary name.
            EXPECT_GT(linksOf(path), 1u)
                << "file without row or temporary twin: " << path.toStdString();
        }
    }
    std::cout << "[ kills ] " << runs << " kills, " << killedWhileRunning << " while running; "
              << rows << " rows, " << temps << " temporary files left\n";

    StoreCheck check(db, store, ws.ws());
    // Clean-up must remove exactly the temporaries counted above. Afterwards run(false) must find
    // no file without a row and no stale temporary, and the row count must stay as it was.
    EXPECT_EQ(check.removeStaleTemporaries(QDate::currentDate()), temps);
    const StoreCheck::Report after = check.run(false);
    EXPECT_TRUE(after.clean()) << after.filesWithoutRows.join(u' ').toStdString()
                               << after.staleTemps.join(u' ').toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from images")).toInt(), rows);
}

} // namespace
