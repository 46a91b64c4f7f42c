/*
 * Checks the safety promises of the database layer through the command-line tool and the
 * workstation's data module. A damaged file is reported without being written to, and backups
 * taken during writes are whole. Daily copies rotate, and upgrades and restores keep what they
 * replace. A killed restore leaves one whole database, lost PostgreSQL connections reopen, SQLite
 * writers wait for each other, files get owner or group permissions only, and storage faults are
 * named. Each test builds its own TempWorkspace and drives usws-cli through cliIn or QProcess. It
 * then checks the files by SHA-256 digest or by opening them with Database.
 */
#include "common/WorkspaceLock.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/DatabaseBackup.h"
#include "data/DbError.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <csignal>

#include <sqlite3.h>

namespace {

// Puts --workspace first, so every command acts on the test's temporary workspace and never on a
// default one.
CliRun cliIn(const QString& workspace, const QStringList& args)
{
    return runCli(QStringList{QStringLiteral("--workspace"), workspace} + args);
}

// Hashes the whole file at once. A file that cannot be opened gives an empty array, which no real
// SHA-256 digest equals.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Overwrites length bytes at offset at, in place, without truncating. The bytes come from their
// index, so each run does the same damage and the range is never all zeros. Its ASSERTs end only
// this helper, not the calling test.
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
    // A negative at is turned into an offset from the end further down: with a 40960-byte file, -3
    // * 4096 becomes 28672.
    struct Case
    {
        const char* what;
        qint64 at; // negative: from the end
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
            // Truncating the checkpoint moves every page into the main file and empties the log,
            // so the overwrite below hits pages that the commands really read rather than ones a
            // log copy would hide.
            db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
        }
        const qint64 size = QFileInfo(file).size();
        // More than eight pages keeps the inner page, three pages before the end, well clear of
        // the damaged header in the first case.
        ASSERT_GT(size, 8 * 4096);
        overwrite(file, c.at < 0 ? size + c.at : c.at, c.length);
        // The digest is taken after the damage, so comparing it after every command proves that
        // none of them wrote to the file.
        const QByteArray before = digest(file);

        const QStringList patient{QStringLiteral("--name"), QStringLiteral("王五"),
                                  QStringLiteral("--sex"),  QStringLiteral("男"),
                                  QStringLiteral("--age"),  QStringLiteral("40")};
        // Read-only and writing commands alike, including init-db, which must not offer or attempt
        // a schema upgrade on a damaged file.
        const QList<QStringList> commands{
            {QStringLiteral("check")},
            {QStringLiteral("init-db")},
            QStringList{QStringLiteral("register")} + patient,
            QStringList{QStringLiteral("triage"), QStringLiteral("add")} + patient,
            {QStringLiteral("capture"), QStringLiteral("--study"), QStringLiteral("1"),
             QStringLiteral("--user"), QStringLiteral("1")}};
        for (const QStringList& args : commands) {
            const std::string command = args.join(QLatin1Char(' ')).toStdString();
            const CliRun r = cliIn(ws.path(), args);
            // Every command must fail with status 1. The output must name the damage, the file and
            // the restore command, and never ask for an upgrade.
            EXPECT_EQ(r.status, 1) << command;
            const QString all = r.out + r.err;
            EXPECT_TRUE(all.contains(QStringLiteral("数据库文件已损坏"))) << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("usws.db"))) << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("restore"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("需要升级"))) << all.toStdString();
            // SQLite's own "not a database" text may appear only together with the program's
            // damage message, never alone.
            EXPECT_FALSE(all.contains(QStringLiteral("not a database")) &&
                         !all.contains(QStringLiteral("已损坏")));
        }
        EXPECT_EQ(digest(file), before);

        // The workstation's own connection refuses it the same way.
        TDataModu data(ws.path(), nullptr, QStringLiteral("damaged"));
        QString reason;
        EXPECT_FALSE(data.DataModuleCreate(&reason));
        EXPECT_TRUE(data.databaseDamaged());
        EXPECT_TRUE(reason.contains(QStringLiteral("已损坏"))) << reason.toStdString();
        EXPECT_EQ(digest(file), before);
    }
}

// Settings that open any SQLite file directly. They are used to inspect backup copies instead of
// the workspace's own database.
DbSettings sqliteFile(const QString& file)
{
    DbSettings s;
    s.kind = DbKind::Sqlite;
    s.database = file;
    return s;
}

// Backups taken while another connection keeps writing: each is a whole database holding
// every transaction either entirely or not at all.
TEST(Backup, CopiesTakenWhileWritingAreConsistent)
{
    TempWorkspace ws;
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The writer has its own connection. Each loop commits one Study row and its images row in one
    // transaction, so any consistent snapshot holds equal counts of the two marked rows.
    std::thread writer([&] {
        Database db(QStringLiteral("backup-writer"));
        if (!db.open(ws.settings(), ws.path()))
            return;
        while (!stop) {
            // A study and its picture always together.
            db.inTransaction([&] {
                const qint64 key =
                    db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                                 {{QStringLiteral("patient_name"), QStringLiteral("备份中")}});
                db.insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                             {{QStringLiteral("study_key"), key},
                              {QStringLiteral("image_name"), QStringLiteral("x.jpg")}});
            });
            ++written;
        }
    });
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        // Waits for 20, 40 and 60 committed transactions before the three backups, so each copy
        // should hold strictly more studies than the one before; this is checked below.
        while (written < (i + 1) * 20)
            QThread::msleep(5);
        const QString out = ws.path() + QStringLiteral("copy%1.db").arg(i);
        const CliRun r = cliIn(ws.path(), {QStringLiteral("backup"), QStringLiteral("--out"), out});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        copies << out;
    }
    // The writer is stopped and joined before the copies are opened, so its connection is closed
    // by then.
    stop = true;
    writer.join();
    int previous = 0;
    for (const QString& copy : copies) {
        Database db(QStringLiteral("backup-copy"));
        ASSERT_TRUE(db.open(sqliteFile(copy), ws.path()));
        EXPECT_TRUE(db.quickCheck());
        const int studies =
            db.scalar(QStringLiteral("select count(*) from Study where patient_name = ?"),
                      {QStringLiteral("备份中")})
                .toInt();
        const int pictures =
            db.scalar(QStringLiteral("select count(*) from images where image_name = ?"),
                      {QStringLiteral("x.jpg")})
                .toInt();
        // Equal counts mean that no transaction was split by the copy. The rising count shows that
        // each backup saw the later writes.
        EXPECT_EQ(studies, pictures);
        EXPECT_GT(studies, previous);
        previous = studies;
    }
    // Nothing half-made is left beside them.
    EXPECT_TRUE(QDir(ws.path()).entryList({QStringLiteral("*.part*")}, QDir::Files).isEmpty());
}

// Calls daily at 08:00 on 16 consecutive days with a limit of 14. Each call makes a copy named
// after its timestamp, so the copies of the first two days are the ones pruned.
TEST(Backup, TheFirstStartOfADayKeepsTheNewestFourteen)
{
    TempWorkspace ws;
    const QString file = ws.path() + QStringLiteral("usws.db");
    const QString dir = ws.path() + QStringLiteral("data/backup");
    const QDateTime first(QDate(2025, 3, 1), QTime(8, 0));
    for (int day = 0; day < 16; ++day) {
        QString error;
        // daily returns the path of the copy it made, or an empty string when it makes none; error
        // receives the reason.
        const QString made = DatabaseBackup::daily(file, dir, first.addDays(day), 14, &error);
        EXPECT_TRUE(made.endsWith(first.addDays(day).toString(QStringLiteral("yyyyMMdd-080000")) +
                                  QStringLiteral(".db")))
            << error.toStdString();
        // A second start the same day makes no copy.
        EXPECT_TRUE(
            DatabaseBackup::daily(file, dir, first.addDays(day).addSecs(3600), 14).isEmpty());
    }
    const QStringList kept =
        QDir(dir).entryList({QStringLiteral("usws-*.db")}, QDir::Files, QDir::Name);
    ASSERT_EQ(kept.size(), 14);
    EXPECT_EQ(kept.first(), QStringLiteral("usws-20250303-080000.db"));
    EXPECT_EQ(kept.last(), QStringLiteral("usws-20250316-080000.db"));
}

TEST(Backup, ASchemaUpgradeIsPrecededByACopyOfTheDatabaseAsItWas)
{
    TempWorkspace ws;
    const QString dir = ws.path() + QStringLiteral("data/backup");
    auto copies = [&] {
        return QDir(dir).entryList({QStringLiteral("before-upgrade-v1-*.db")}, QDir::Files,
                                   QDir::Name);
    };
    // Sets the stored schema version back to 1, so the next open finds migrations due and must
    // make a before-upgrade-v1 copy first.
    auto downgrade = [&] {
        Database db(QStringLiteral("downgrade"));
        ASSERT_TRUE(db.open(ws.settings(), ws.path()));
        db.execute(QStringLiteral("update usws_version set version = 1"));
    };

    // usws-cli init-db, as at the first start of a new version.
    downgrade();
    const CliRun r = cliIn(ws.path(), {QStringLiteral("init-db")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("由版本 1 升级到版本 %1").arg(Schema::Version)))
        << r.out.toStdString();
    // Exactly one copy, and init-db prints its name so the user knows where the old database went.
    ASSERT_EQ(copies().size(), 1);
    EXPECT_TRUE(r.out.contains(copies().first())) << r.out.toStdString();
    DbSettings copy = ws.settings();
    copy.database = dir + QLatin1Char('/') + copies().first();
    {
        Database db(QStringLiteral("copy"));
        ASSERT_TRUE(db.open(copy, ws.path()));
        // The copy still reports version 1, which shows it was taken before the migration ran.
        EXPECT_EQ(SchemaManager(db).version(), 1);
    }

    // The workstation's own start, and no copy when nothing migrates.
    downgrade();
    {
        TDataModu data(ws.path(), nullptr, QStringLiteral("upgrade-start"));
        QString error;
        ASSERT_TRUE(data.DataModuleCreate(&error)) << error.toStdString();
    }
    // The workstation's own start also makes a copy before it migrates, which gives the second
    // file.
    EXPECT_EQ(copies().size(), 2);
    EXPECT_EQ(cliIn(ws.path(), {QStringLiteral("init-db")}).status, 0);
    // No downgrade came before this init-db, so nothing migrates and the backup folder still holds
    // only the two copies.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
}

TEST(Backup, RestoreWaitsForTheWorkspaceAndKeepsWhatItReplaces)
{
    TempWorkspace ws;
    const QString file = ws.path() + QStringLiteral("usws.db");
    const QString copy = ws.path() + QStringLiteral("data/backup/before.db");
    ASSERT_EQ(cliIn(ws.path(), {QStringLiteral("backup"), QStringLiteral("--out"), copy}).status,
              0);
    // Counts the studies, then deletes them all, so the live database differs from the backup and
    // a restore is visible.
    const int studies = [&] {
        Database db(QStringLiteral("restore-count"));
        db.open(ws.settings(), ws.path());
        const int n = db.scalar(QStringLiteral("select count(*) from Study")).toInt();
        db.execute(QStringLiteral("delete from Study")); // the loss a restore undoes
        return n;
    }();
    ASSERT_GT(studies, 0);

    {
        // A shared WorkspaceLock held by this process stands for an open workstation. restore must
        // refuse with status 1 until the scope ends and releases the lock.
        WorkspaceLock workstation(ws.path()); // a workstation has the workspace open
        ASSERT_TRUE(workstation.lockShared());
        const CliRun refused = cliIn(ws.path(), {QStringLiteral("restore"), copy});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("请先关闭"))) << refused.err.toStdString();
    }
    // Neither a file that is no database nor a damaged copy replaces anything.
    const QString junk = ws.path() + QStringLiteral("junk.db");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' carry no SQLite header, so restore must reject the file before
        // replacing anything.
        f.write(QByteArray(8192, 'x'));
    }
    const QByteArray current = digest(file);
    const CliRun bad = cliIn(ws.path(), {QStringLiteral("restore"), junk});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("未恢复"))) << bad.err.toStdString();
    // The failed restore left the live file byte for byte as it was.
    EXPECT_EQ(digest(file), current);

    const CliRun r = cliIn(ws.path(), {QStringLiteral("restore"), copy});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    Database db(QStringLiteral("restored"));
    ASSERT_TRUE(db.open(ws.settings(), ws.path()));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from Study")).toInt(), studies);
    // The replaced database is kept beside the new one as usws.db.before-restore-*. It holds zero
    // studies, the emptied state from above.
    const QStringList kept =
        QDir(ws.path()).entryList({QStringLiteral("usws.db.before-restore-*")}, QDir::Files);
    ASSERT_FALSE(kept.isEmpty()) << r.out.toStdString();
    Database old(QStringLiteral("replaced"));
    ASSERT_TRUE(old.open(sqliteFile(ws.path() + kept.first()), ws.path()));
    EXPECT_EQ(old.scalar(QStringLiteral("select count(*) from Study")).toInt(), 0);
}

// A crash left the database's log behind and the damaged database was removed by hand: the
// restored copy holds what the backup holds, not the log's rows on top of it, and the log is
// kept, not lost.
TEST(Backup, RestoreNeverReplaysALogLeftBehind)
{
    // A backup is taken first, then a delete is left only in the log and the main file is removed,
    // the state that a crash followed by manual removal would leave.
    TempWorkspace ws;
    const QString file = ws.path() + QStringLiteral("usws.db");
    const QString copy = ws.path() + QStringLiteral("data/backup/before.db");
    ASSERT_EQ(cliIn(ws.path(), {QStringLiteral("backup"), QStringLiteral("--out"), copy}).status,
              0);
    int studies = 0;
    QByteArray log;
    {
        Database db(QStringLiteral("stale-log"));
        ASSERT_TRUE(db.open(ws.settings(), ws.path()));
        studies = db.scalar(QStringLiteral("select count(*) from Study")).toInt();
        // With automatic checkpoints off, the delete stays in the WAL instead of reaching the main
        // file, so the captured log really holds it.
        db.execute(QStringLiteral("pragma wal_autocheckpoint=0"));
        db.execute(QStringLiteral("delete from Study"));
        QFile wal(file + QStringLiteral("-wal"));
        ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
        // The log is read while the connection is still open, because closing the last connection
        // may checkpoint it away.
        log = wal.readAll(); // what a crash would have left
    }
    ASSERT_FALSE(log.isEmpty());
    // Only the log is put back, with no main file beside it. SQLite would apply it to any database
    // that appears at this path.
    ASSERT_TRUE(QFile::remove(file));
    {
        QFile wal(file + QStringLiteral("-wal"));
        ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
        wal.write(log);
    }

    const CliRun r = cliIn(ws.path(), {QStringLiteral("restore"), copy});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // After the restore no -wal file is left. The study count equals the backup's, which shows the
    // logged delete was not replayed.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")));
    Database db(QStringLiteral("restored-whole"));
    ASSERT_TRUE(db.open(ws.settings(), ws.path()));
    EXPECT_EQ(db.scalar(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from Study")).toInt(), studies);
    // The stray log is kept as usws.db.before-restore-*-wal with exactly the captured bytes.
    const QStringList kept =
        QDir(ws.path()).entryList({QStringLiteral("usws.db.before-restore-*-wal")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << r.out.toStdString();
    EXPECT_EQ(digest(ws.path() + kept.first()),
              QCryptographicHash::hash(log, QCryptographicHash::Sha256));
}

// A restore killed at any instant (USWS_RESTORE_KILLS times, 20 unless told) leaves a whole
// database in place: the one it was replacing or the restored one, never none and never a
// mix.
TEST(Backup, ARestoreKilledAtAnyInstantLeavesOneWholeDatabase)
{
    // qEnvironmentVariableIntValue gives 0 for a value that is not a number, and then no kill runs
    // take place.
    const int runs = qEnvironmentVariableIsSet("USWS_RESTORE_KILLS")
                         ? qEnvironmentVariableIntValue("USWS_RESTORE_KILLS")
                         : 20;
    TempWorkspace ws;
    const QString copy = ws.path() + QStringLiteral("data/backup/before.db");
    ASSERT_EQ(cliIn(ws.path(), {QStringLiteral("backup"), QStringLiteral("--out"), copy}).status,
              0);
    // Gives -2 when the file is missing, -1 when it will not open or fails the integrity check,
    // and otherwise the study count. Only 0 (the emptied original) and full (the restored copy)
    // pass.
    const auto studies = [&] {
        if (!QFileInfo::exists(ws.path() + QStringLiteral("usws.db")))
            return -2; // opening would make a new one
        Database db(QStringLiteral("restore-kill"));
        if (!db.open(ws.settings(), ws.path()) ||
            db.scalar(QStringLiteral("pragma integrity_check")).toString() != QLatin1String("ok"))
            return -1;
        return db.scalar(QStringLiteral("select count(*) from Study")).toInt();
    };
    const int full = studies();
    ASSERT_GT(full, 0);
    const auto emptied = [&] {
        Database db(QStringLiteral("restore-kill-empty"));
        ASSERT_TRUE(db.open(ws.settings(), ws.path()));
        db.execute(QStringLiteral("delete from Study"));
    };
    const QStringList args{QStringLiteral("--workspace"), ws.path(), QStringLiteral("restore"),
                           copy};
    QElapsedTimer clock;
    clock.start();
    // One restore runs to the end and is timed. The kill window is 1.2 times that plus 10 ms: 200
    // ms gives 250, so kill instants cover the whole restore and a little after.
    ASSERT_EQ(cliIn(ws.path(), args.mid(2)).status, 0);
    const int window = int(clock.elapsed() * 12 / 10) + 10;
    // A fixed seed repeats the same sequence of sleep times on every run, so a failing run can be
    // reproduced.
    QRandomGenerator random(20261214);
    for (int i = 0; i < runs; ++i) {
        // Each run starts from the emptied database, so the two acceptable outcomes, 0 and full,
        // can be told apart.
        emptied();
        QProcess p;
        p.start(binaryPath(QStringLiteral("usws-cli")), args);
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(random.bounded(window));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        const int found = studies();
        EXPECT_TRUE(found == 0 || found == full) << "run " << i << ": " << found;
    }
}

// The server drops the connection (as when it restarts): the next statement reaches it
// again; a transaction cut in the middle leaves nothing and says why in Chinese.
TEST(Reconnect, ALostServerConnectionIsOpenedAgainAndNothingIsHalfWritten)
{
    if (!PgDatabase::available())
        GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
    // The server-connected tests run only against a PostgreSQL workspace.
    TempWorkspace ws(true, DbKind::Postgres);
    Database db(QStringLiteral("reconnect"));
    Database admin(QStringLiteral("reconnect-admin"));
    ASSERT_TRUE(db.open(ws.settings(), ws.path()));
    ASSERT_TRUE(admin.open(ws.settings(), ws.path()));
    // admin ends db's server process and returns that process id, so the caller can check that a
    // new one took over.
    auto dropConnection = [&] {
        const int pid = db.scalar(QStringLiteral("select pg_backend_pid()")).toInt();
        admin.scalar(QStringLiteral("select pg_terminate_backend(?)"), {pid});
        return pid;
    };
    const int studies = db.scalar(QStringLiteral("select count(*) from Study")).toInt();

    const int first = dropConnection();
    // The next statement on db succeeds with the same count under a new backend pid, which proves
    // it reconnected.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from Study")).toInt(), studies);
    EXPECT_NE(db.scalar(QStringLiteral("select pg_backend_pid()")).toInt(), first);

    bool cut = false;
    try {
        // The backend is killed between the two inserts of one transaction. The second insert must
        // throw DbError with the connection-lost wording, and admin must see no trace of the first
        // row.
        db.inTransaction([&] {
            db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                         {{QStringLiteral("patient_name"), QStringLiteral("半条")}});
            const int pid = db.scalar(QStringLiteral("select pg_backend_pid()")).toInt();
            admin.scalar(QStringLiteral("select pg_terminate_backend(?)"), {pid});
            db.insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                         {{QStringLiteral("study_key"), 1},
                          {QStringLiteral("image_name"), QStringLiteral("x.jpg")}});
        });
    } catch (const DbError& e) {
        cut = true;
        EXPECT_TRUE(e.message().contains(QStringLiteral("连接中断"))) << e.message().toStdString();
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(admin
                  .scalar(QStringLiteral("select count(*) from Study where patient_name = ?"),
                          {QStringLiteral("半条")})
                  .toInt(),
              0);
    // The next action works again, a transaction included.
    EXPECT_NO_THROW(db.inTransaction([&] {
        db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                     {{QStringLiteral("patient_name"), QStringLiteral("整条")}});
    }));
    EXPECT_EQ(admin.scalar(QStringLiteral("select count(*) from Study")).toInt(), studies + 1);
    // After a server restart the driver may have closed the connection itself.
    db.connection().close();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from Study")).toInt(), studies + 1);
}

// One SQLite workspace, five writers at once: this process (the workstation) and four
// usws-cli processes registering and capturing, and a backup. Nobody is told "database is
// locked"; every study and picture arrives.
TEST(Concurrency, WritersOfOneSqliteWorkspaceWaitForEachOther)
{
    TempWorkspace ws;
    Database db(QStringLiteral("concurrent"));
    ASSERT_TRUE(db.open(ws.settings(), ws.path()));
    const int before = db.scalar(QStringLiteral("select count(*) from Study")).toInt();
    // $0 is usws-cli and $1 the workspace. Each shell registers five patients and captures on each
    // new study key, cut from the second space-separated field of register's output, and it exits
    // 1 on the first failure.
    const QString script = QStringLiteral(
        "for i in 1 2 3 4 5; do "
        "out=$(\"$0\" --workspace \"$1\" register --name 并发$i --sex 女 --age 30) || exit 1; "
        "key=$(echo \"$out\" | cut -d' ' -f2); "
        "\"$0\" --workspace \"$1\" capture --study $key --user 2 >/dev/null || exit 1; done");
    std::vector<std::unique_ptr<QProcess>> clis;
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), script, binaryPath(QStringLiteral("usws-cli")), ws.path()});
        clis.push_back(std::move(p));
    }
    // A backup with no --out runs alongside the writers, as one more writer on the same file.
    QProcess backup;
    backup.start(binaryPath(QStringLiteral("usws-cli")),
                 {QStringLiteral("--workspace"), ws.path(), QStringLiteral("backup")});
    int mine = 0;
    const PatientNumbers numbers(db);
    // While any shell still runs, this connection commits one study every 20 ms and counts them in
    // mine. processEvents lets QProcess notice that a child has exited.
    while (std::any_of(clis.begin(), clis.end(),
                       [](const auto& p) { return p->state() != QProcess::NotRunning; })) {
        db.inTransaction([&] {
            db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                         {{QStringLiteral("patient_guid"), numbers.next()},
                          {QStringLiteral("patient_name"), QStringLiteral("工作站")}});
        });
        ++mine;
        QThread::msleep(20);
        QCoreApplication::processEvents();
    }
    // The backup may already have ended, and waitForFinished returns false on a process that is
    // not running.
    ASSERT_TRUE(backup.state() == QProcess::NotRunning || backup.waitForFinished(60000));
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    for (auto& p : clis) {
        p->waitForFinished(60000);
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("locked")) ||
                     err.contains(QStringLiteral("数据库正忙")))
            << err.toStdString();
    }
    // 20 is four shells times five patients. The workstation's studies are counted in mine, so a
    // lost or refused write would show as a shortfall.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from Study")).toInt(), before + mine + 20);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from images")).toInt(), 20);
    // No patient_guid appears twice, so the numbers handed out by PatientNumbers here and by the
    // command line never collided.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from (select patient_guid from Study "
                                       "where patient_guid is not null group by patient_guid "
                                       "having count(*) > 1) d"))
                  .toInt(),
              0);
}

} // namespace

namespace {

// Patient data and password hashes are read by nobody but the workstation's user (and, in a
// workspace shared with a group, that group): the database, its journals and every backup,
// also when the file was made readable by others before.
TEST(Permissions, TheDatabaseItsJournalsAndBackupsAreNobodyElses)
{
    // The database is first made readable by group and others, and the shared case adds group
    // write to the workspace folder. Permissions must then come out as owner read-write, plus
    // group read-write only when shared.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "group-shared workspace" : "private workspace");
        TempWorkspace ws;
        const QString db = ws.path() + QStringLiteral("usws.db");
        ASSERT_TRUE(QFile::setPermissions(db, QFile::permissions(db) | QFileDevice::ReadGroup |
                                                  QFileDevice::ReadOther));
        if (shared) {
            ASSERT_TRUE(QFile::setPermissions(ws.path(), QFile::permissions(ws.path()) |
                                                             QFileDevice::WriteGroup));
        }
        const QString backup = ws.path() + QStringLiteral("copy.db");
        {
            Database open(QStringLiteral("permissions"));
            ASSERT_TRUE(open.open(ws.settings(), ws.path()));
            // A write that changes nothing still creates the -wal and -shm files, which are
            // checked while this connection keeps them open.
            open.execute(QStringLiteral("update Study set patient_name = patient_name"));
            ASSERT_EQ(cliIn(ws.path(), {QStringLiteral("backup"), QStringLiteral("--out"), backup})
                          .status,
                      0);
            // Qt's permissions also carry the User bits, which depend on the running process, so
            // only the owner, group and other bits are compared.
            const QFileDevice::Permissions modeBits =
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            const QFileDevice::Permissions expected =
                shared ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::WriteGroup
                       : QFileDevice::ReadOwner | QFileDevice::WriteOwner;
            for (const QString& file : QStringList{db, db + QStringLiteral("-wal"),
                                                   db + QStringLiteral("-shm"), backup}) {
                SCOPED_TRACE(file.toStdString());
                ASSERT_TRUE(QFileInfo::exists(file));
                EXPECT_EQ(QFile::permissions(file) & modeBits, expected);
            }
        }
    }
}

} // namespace

namespace {

// A disk that is full or cannot be written is named as such, with what to do, by the
// window's connection, the command line and the backup; it never sends the user to the
// database settings, which cannot help.
TEST(Storage, AFullOrUnwritableDiskIsNamedWithWhatToDo)
{
    TempWorkspace ws;
    {
        // A database that may not grow is a full disk to SQLite.
        Database db(QStringLiteral("full"));
        ASSERT_TRUE(db.open(ws.settings(), ws.path()));
        const int pages = db.scalar(QStringLiteral("pragma page_count")).toInt();
        // Capping max_page_count at the current page count makes any insert that needs a new page
        // fail as SQLITE_FULL, the same result as a full disk. Fifty rows of 4000 characters
        // cannot fit.
        db.scalar(QStringLiteral("pragma max_page_count = %1").arg(pages));
        try {
            db.inTransaction([&] {
                for (int i = 0; i < 50; ++i)
                    db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                                 {{QStringLiteral("report_finding"), QString(4000, u'满')}});
            });
            // Reached only if the whole transaction committed despite the cap.
            ADD_FAILURE() << "the save went through";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("磁盘已满")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("清理磁盘空间")));
        }
    }
    for (const int code : {SQLITE_READONLY, SQLITE_FULL}) {
        // storageMessage chooses its opening words by result code and ends with the detail text in
        // the bracketed suffix.
        const QString said = Database::storageMessage(ws.path(), code, QStringLiteral("detail"));
        EXPECT_TRUE(said.startsWith(code == SQLITE_READONLY ? QStringLiteral("工作目录只读")
                                                            : QStringLiteral("磁盘已满")))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral("（详细信息：detail）")));
    }

    // The log beside the database cannot be opened: the file is not the fault, what lies
    // beside it is.
    const QString db = ws.path() + QStringLiteral("usws.db");
    QFile::remove(db + QStringLiteral("-shm"));
    QFile::remove(db + QStringLiteral("-wal"));
    // A directory named usws.db-wal stops SQLite from opening the log. The command line must blame
    // the file or its log, and the data module must report a storage fault and not damage.
    ASSERT_TRUE(QDir().mkdir(db + QStringLiteral("-wal")));
    const CliRun check = cliIn(ws.path(), {QStringLiteral("check")});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(check.err.contains(QStringLiteral("无法打开数据库文件或其日志文件")))
        << check.err.toStdString();
    TDataModu data(ws.path(), nullptr, QStringLiteral("unwritable"));
    QString reason;
    EXPECT_FALSE(data.DataModuleCreate(&reason));
    EXPECT_TRUE(data.databaseStorageFault()) << reason.toStdString();
    EXPECT_FALSE(data.databaseDamaged());
}

} // namespace
