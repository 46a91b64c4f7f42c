#include "support/TestSupport.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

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
    const QString devices = run({QStringLiteral("--workspace"), ws.path(), QStringLiteral("devices")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(devices.contains(QStringLiteral("测试信号源")));
    EXPECT_TRUE(devices.contains(QStringLiteral("测试音频源")));

    const QString path = run({QStringLiteral("--workspace"), ws.path(), QStringLiteral("capture"),
                              QStringLiteral("--study"), QStringLiteral("1"), QStringLiteral("--user"),
                              QStringLiteral("3")},
                             &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(path.startsWith(ws.path() + QStringLiteral("Image/")));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("I3")));
    EXPECT_EQ(QImageReader(path).size(), QSize(720, 576));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli-check"));
        db.setDatabaseName(ws.path() + QStringLiteral("usws.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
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
    EXPECT_EQ(status, 1);
}

} // namespace
