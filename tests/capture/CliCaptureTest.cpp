/*
 * Runs the usws-cli program as a child process against a fresh temporary workspace. Each case
 * checks what it prints, its exit status, the files it leaves under Image/ and the rows it adds to
 * the workspace's SQLite database. A capture ends with status 0 and prints the saved path. An
 * unknown study key ends with status 1, and for clips no file is left behind.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Starts the binary, waits up to 60 s, stores its exit code in *status and returns standard output
// with the surrounding whitespace trimmed; for a capture this is the saved path.
QString run(const QStringList& args, int* status)
{
    QProcess p;
    p.start(binaryPath(QStringLiteral("usws-cli")), args);
    p.waitForFinished(60000);
    *status = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(CliCaptureTest, DevicesAndOneStillAsTheWorkstationTakesIt)
{
    TempWorkspace ws;
    int status = -1;
    // The devices command must list the test video and audio sources.
    const QString devices = run({QStringLiteral("--workspace"), ws.path(), QStringLiteral("devices")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(devices.contains(QStringLiteral("测试信号源")));
    EXPECT_TRUE(devices.contains(QStringLiteral("测试音频源")));

    const QString path = run({QStringLiteral("--workspace"), ws.path(), QStringLiteral("capture"),
                              QStringLiteral("--study"), QStringLiteral("1"), QStringLiteral("--user"),
                              QStringLiteral("3")},
                             &status);
    ASSERT_EQ(status, 0);
    // Stills land under the workspace's Image/ folder, and the file name is expected to start with
    // I3.
    EXPECT_TRUE(path.startsWith(ws.path() + QStringLiteral("Image/")));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("I3")));
    EXPECT_EQ(QImageReader(path).size(), QSize(720, 576));
    {
        // The connection gets its own name and scope, so the QSqlDatabase and QSqlQuery are gone
        // before removeDatabase drops it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli-check"));
        db.setDatabaseName(ws.path() + QStringLiteral("usws.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Exactly one images row must name the file for study 1.
        q.prepare(QStringLiteral("select count(*) from images where study_key = 1 and image_name = ?"));
        q.addBindValue(QFileInfo(path).fileName());
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli-check"));

    // A study without a number: the message, no file.
    run({QStringLiteral("--workspace"), ws.path(), QStringLiteral("capture"), QStringLiteral("--study"),
         QStringLiteral("999999"), QStringLiteral("--user"), QStringLiteral("3")},
        &status);
    // Study key 999999 does not exist, so the command must end with status 1.
    EXPECT_EQ(status, 1);
}

TEST(CliCaptureTest, OneClipAsTheWorkstationRecordsIt)
{
    TempWorkspace ws;
    int status = -1;
    // base ends with --study, so each run appends only the study key.
    const QStringList base{QStringLiteral("--workspace"), ws.path(), QStringLiteral("capture"),
                           QStringLiteral("--user"), QStringLiteral("3"), QStringLiteral("--clip"),
                           QStringLiteral("2"), QStringLiteral("--study")};
    const QString path = run(base + QStringList{QStringLiteral("1")}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(path.startsWith(ws.path() + QStringLiteral("Image/")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".avi")));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("I3")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(12);
    // An AVI file begins with RIFF in bytes 0 to 3 and AVI plus a space in bytes 8 to 11, which
    // these 12 bytes cover.
    EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("AVI ")) << head.toHex().toStdString();
    // More than 100000 bytes means the file holds more than the header.
    EXPECT_GT(file.size(), 100000);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli-clip"));
        db.setDatabaseName(ws.path() + QStringLiteral("usws.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select image_format from images where study_key = 1 and image_name = ?"));
        q.addBindValue(QFileInfo(path).fileName());
        ASSERT_TRUE(q.exec() && q.next());
        // The clip is recorded in images with image_format AVI.
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("AVI"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli-clip"));

    // No such study: refused, and no clip appears.
    run(base + QStringList{QStringLiteral("999999")}, &status);
    EXPECT_EQ(status, 1);
    // Walking Image/ and its subfolders must find only the first run's clip, showing that the
    // refused run wrote none.
    QStringList clips;
    QDirIterator it(ws.path() + QStringLiteral("Image"), {QStringLiteral("*.avi")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        clips << it.next();
    EXPECT_EQ(clips, QStringList{path});
}

} // namespace
