#include "data/DataModule.h"
#include "data/Database.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

CliRun cli(const QString& workspace, const QStringList& args)
{
    QProcess p;
    p.start(binaryPath(QStringLiteral("usws-cli")),
            QStringList{QStringLiteral("--workspace"), workspace} + args);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void overwrite(const QString& path, qint64 at, qint64 length)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    QByteArray junk(int(length), '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + 7) % 251);
    f.write(junk);
}

// A damaged SQLite file is named as damaged, with its path and the way out, by every way in;
// nothing offers to upgrade it and nothing writes to it.
TEST(DamagedDatabase, EveryWayInSaysSoAndLeavesTheFileAsItIs)
{
    struct Case
    {
        const char* what;
        qint64 at;     // negative: from the end
        qint64 length;
    };
    // The first 4 KB (header and schema page), and a page deep inside that only a full
    // check reads.
    const Case cases[] = {{"header", 0, 4096}, {"inner page", -3 * 4096, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkspace ws;
        const QString file = ws.path() + QStringLiteral("usws.db");
        {
            // Everything in the main file, nothing left in the log.
            Database db(QStringLiteral("checkpoint"));
            ASSERT_TRUE(db.open(ws.settings(), ws.path()));
            db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
        }
        const qint64 size = QFileInfo(file).size();
        ASSERT_GT(size, 8 * 4096);
        overwrite(file, c.at < 0 ? size + c.at : c.at, c.length);
        const QByteArray before = digest(file);

        for (const char* command : {"check", "init-db"}) {
            const CliRun r = cli(ws.path(), {QString::fromLatin1(command)});
            EXPECT_EQ(r.status, 1) << command;
            const QString all = r.out + r.err;
            EXPECT_TRUE(all.contains(QStringLiteral("数据库文件已损坏"))) << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("usws.db"))) << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("restore"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("需要升级"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("not a database"))
                         && !all.contains(QStringLiteral("已损坏")));
        }
        EXPECT_EQ(digest(file), before);

        if (c.at == 0) {
            // The workstation's own connection refuses it the same way.
            TDataModu data(ws.path(), nullptr, QStringLiteral("damaged"));
            QString reason;
            EXPECT_FALSE(data.DataModuleCreate(&reason));
            EXPECT_TRUE(data.databaseDamaged());
            EXPECT_TRUE(reason.contains(QStringLiteral("已损坏"))) << reason.toStdString();
            EXPECT_EQ(digest(file), before);
        }
    }
}

} // namespace
