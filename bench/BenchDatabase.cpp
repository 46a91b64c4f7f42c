/*
 * Builds and caches the benchmark databases: a SQLite file kept in a folder, a PostgreSQL database
 * on a named server, and a large group database. The group database lives either on a cluster this
 * code starts itself or, in a smoke run, on the named server. Each accessor opens its database
 * once, upgrades the schema and fills the Study table through fill(). On PostgreSQL fill() has the
 * server generate the rows in one bulk statement per batch; on SQLite it inserts the same values
 * in batched transactions. The file-scope pointers hold the open databases, the smoke run's
 * temporary folder and its database names until shutdown() closes and removes them, which must
 * happen while the application object exists.
 */
#include "BenchDatabase.h"

#include "Smoke.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Each is created on the first call of its accessor and reset by shutdown(); a null pgDb or
// groupDb after that first call means the database could not be reached.
std::unique_ptr<Database> sqliteDb;
std::unique_ptr<Database> pgDb;
std::unique_ptr<Database> groupDb;
// Only made in a smoke run, so a smoke run's SQLite file disappears when shutdown() resets it.
std::unique_ptr<QTemporaryDir> smokeDir;
// PostgreSQL databases a smoke run created under per-process names, dropped one by one in
// shutdown().
QStringList smokePgNames;

// In a smoke run the temporary folder is created on the first call and reused afterwards;
// otherwise the kept folder is created if absent, so a generated file outlives the run.
QString benchDir()
{
    if (Smoke::on()) {
        if (!smokeDir)
            smokeDir = std::make_unique<QTemporaryDir>();
        return smokeDir->path();
    }
    const QString dir = qEnvironmentVariable("USWS_BENCH_DIR", QStringLiteral("/tmp/usws-bench"));
    QDir().mkpath(dir);
    return dir;
}

// $USWS_BENCH_PG wins whenever it is set; only a smoke run falls back to $USWS_TEST_PG, and an
// empty result means no server is named.
QString pgServer()
{
    const QString bench = qEnvironmentVariable("USWS_BENCH_PG");
    if (!bench.isEmpty() || !Smoke::on())
        return bench;
    return qEnvironmentVariable("USWS_TEST_PG");
}

// Generated rows pick from these by the row index modulo the array's length, which gives the same
// choice on both kinds of database.
const char* const Names[] = {"王建国", "李秀英", "张伟", "刘芳", "陈明", "杨丽"};
const char* const Parts[] = {"肝胆胰脾", "甲状腺", "乳腺", "心脏"};
const char* const Devices[] = {"LOGIQ E9", "Mindray DC-80"};
const char* const Finding = "肝脏大小形态正常，包膜光滑，实质回声均匀。";
const char* const Diagnosis = "肝胆胰脾未见明显异常";

// The server makes the rows itself, a few million a minute, instead of receiving them one
// statement at a time.
void fillOnServer(const Database& db, int count, int perDay, const QDateTime& now)
{
    // Turns the texts into a PostgreSQL array literal such as array['a','b'], which is indexed
    // from 1 in the query, hence the + 1 after each modulo.
    auto array = [](const auto& texts) -> QString {
        QStringList quoted;
        for (const char* t : texts)
            quoted << QLatin1Char('\'') + QString::fromUtf8(t) + QLatin1Char('\'');
        return QStringLiteral("array[") + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
    };
    // The inner select gives each i its day d and its number seq within that day exactly as fill()
    // does for SQLite, and the bound values follow the question marks in order.
    const QString sql =
        QStringLiteral(
            "insert into Study (patient_guid, study_guid, patient_name, patient_sex, "
            "patient_studyage, study_dttm, study_bodypart, study_modalitytype, "
            "study_modalityname, report_state, report_positive, study_IsFavorite, "
            "report_finding, report_diagnosis) "
            "select guid, guid, (%1)[i % 6 + 1], case when i % 2 = 1 then '女' else '男' end, "
            "(20 + i % 60) || '岁', at, (%2)[i % 4 + 1], 'US', (%3)[i % 2 + 1], "
            "case when i % 3 = 0 then 0 else 1 end, case when i % 5 = 0 then 1 else 0 end, "
            "case when i % 997 = 0 then 1 else 0 end, ?, ? from ("
            "  select i, to_char(d, 'YYYYMMDD') || lpad(seq::text, 3, '0') as guid,"
            "    case when d = ?::date then ?::timestamp - (? - seq) * interval '20 seconds'"
            "    else d + interval '7 hours' + seq * interval '90 seconds' end as at"
            "  from (select i, i % ? + 1 as seq, ?::date + (i / ? - ? + 1)::int as d"
            "        from generate_series(?::int, ?::int) i) s) g")
            .arg(array(Names), array(Parts), array(Devices));
    // Days needed, rounded up: 2000 studies at 400 a day make 5 days, and 2001 make 6.
    const int days = (count + perDay - 1) / perDay;
    const int batch = 1000000; // a transaction of its own each, with progress between
    // The bounds of generate_series are inclusive, so with count 2,500,000 the passes cover 0 to
    // 999999, 1000000 to 1999999 and 2000000 to 2499999.
    for (int start = 0; start < count; start += batch) {
        db.execute(sql, {QString::fromUtf8(Finding), QString::fromUtf8(Diagnosis), now.date(), now,
                         perDay, perDay, now.date(), perDay, days, start,
                         std::min(count, start + batch) - 1});
        if (count > batch)
            std::fprintf(stderr, "  %d studies\n", std::min(count, start + batch));
    }
}

} // namespace

int BenchDatabase::studyCount()
{
    return Smoke::pick(1000000, 2000);
}

void BenchDatabase::fill(const Database& db, int count, int perDay)
{
    std::fprintf(stderr, "generating %d studies (once)...\n", count);
    // The server's clock decides which day is today, so today's rows lie before the moment the
    // database itself sees.
    const QDateTime now = db.serverNow();
    // PostgreSQL takes the bulk path and returns; the rest of the function is the row-by-row path.
    if (db.kind() == DbKind::Postgres) {
        fillOnServer(db, count, perDay, now);
        db.execute(QStringLiteral("analyze"));
        return;
    }
    const int days = (count + perDay - 1) / perDay;
    QSqlDatabase c = db.connection();
    // One transaction per 20000 rows, so SQLite does not commit every insert on its own.
    const int batch = 20000;
    for (int start = 0; start < count; start += batch) {
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral(
            "insert into Study (patient_guid, study_guid, patient_name, patient_sex, "
            "patient_studyage, "
            "study_dttm, study_bodypart, study_modalitytype, study_modalityname, report_state, "
            "report_positive, study_IsFavorite, report_finding, report_diagnosis) "
            "values (?, ?, ?, ?, ?, ?, ?, 'US', ?, ?, ?, ?, ?, ?)"));
        for (int i = start; i < std::min(count, start + batch); ++i) {
            const int day = i / perDay;
            const int seq = i % perDay + 1;
            // Rows run oldest first: with 2000 rows at 400 a day, i = 0 falls four days before
            // today and i = 1999 on today. Today's seq 1 lies 399 × 20 s before now and seq 400 at
            // now; earlier days start at 07:00 plus seq × 90 s, so seq 400 falls at 17:00.
            const QDate date = now.date().addDays(day - days + 1);
            // Today's studies lie before now.
            const QDateTime at = date == now.date()
                                     ? now.addSecs(-(perDay - seq) * 20)
                                     : date.startOfDay().addSecs(7 * 3600 + seq * 90);
            // The date followed by seq padded to three digits, so seq 7 ends in 007; patient and
            // study guid get this same value.
            const QString guid = date.toString(QStringLiteral("yyyyMMdd")) +
                                 QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
            q.addBindValue(guid);
            q.addBindValue(guid);
            q.addBindValue(QString::fromUtf8(Names[i % 6]));
            q.addBindValue(i % 2 ? QStringLiteral("女") : QStringLiteral("男"));
            q.addBindValue(QStringLiteral("%1岁").arg(20 + i % 60));
            q.addBindValue(db.dialect().param(at));
            q.addBindValue(QString::fromUtf8(Parts[i % 4]));
            q.addBindValue(QString::fromUtf8(Devices[i % 2]));
            // Every third row gets report state 0, every fifth is positive and every 997th a
            // favourite, the same spread as the server's SQL.
            q.addBindValue(i % 3 == 0 ? 0 : 1);
            q.addBindValue(i % 5 == 0 ? 1 : 0);
            q.addBindValue(i % 997 == 0 ? 1 : 0);
            q.addBindValue(QString::fromUtf8(Finding));
            q.addBindValue(QString::fromUtf8(Diagnosis));
            if (!q.exec())
                throw DbError(QStringLiteral("bench insert failed"));
        }
        c.commit();
    }
    // Refreshes the planner's statistics so benchmark queries are planned against the filled
    // table.
    db.execute(QStringLiteral("analyze"));
}

Database& BenchDatabase::sqlite()
{
    auto& db = sqliteDb;
    if (db)
        return *db;
    // A smoke run uses its own name inside its temporary folder; the full run's file is named for
    // a million studies and kept.
    const QString file =
        benchDir() + Smoke::pick(QStringLiteral("/studies-1m.db"), QStringLiteral("/studies.db"));
    // The file is filled under a .tmp name and renamed only when complete, so a run interrupted
    // during the fill leaves nothing under the final name, and the next run removes the leftover
    // and starts again.
    if (!QFileInfo::exists(file)) {
        QFile f(file + QStringLiteral(".tmp"));
        QFile::remove(f.fileName());
        // Creates the empty file that the generating connection then opens.
        f.open(QIODevice::WriteOnly);
        f.close();
        Database gen(QStringLiteral("bench-gen"));
        DbSettings s;
        s.database = f.fileName();
        QString error;
        if (!gen.open(s, benchDir(), &error))
            throw DbError(error);
        SchemaManager(gen).upgrade();
        fill(gen, studyCount(), PerDay);
        gen.close();
        QFile::rename(f.fileName(), file);
    }
    db = std::make_unique<Database>(QStringLiteral("bench-sqlite"));
    DbSettings s;
    s.database = file;
    QString error;
    if (!db->open(s, benchDir(), &error))
        throw DbError(error);
    return *db;
}

bool BenchDatabase::postgresNamed()
{
    return !pgServer().isEmpty();
}

DbSettings BenchDatabase::postgresDatabase(const QString& server, const QString& name)
{
    DbSettings s;
    s.kind = DbKind::Postgres;
    s.server = server;
    // Connects first to the maintenance database postgres, present on every cluster, to look for
    // name and create it; the settings returned then point at name.
    s.database = QStringLiteral("postgres");
    s.user = qEnvironmentVariable("USWS_BENCH_PG_USER", QStringLiteral("postgres"));
    s.password = qEnvironmentVariable("USWS_BENCH_PG_PASSWORD");
    {
        Database admin(QStringLiteral("bench-pg-admin"));
        QString error;
        if (!admin.open(s, QString(), &error))
            throw DbError(error);
        // template0 is the template because PostgreSQL allows an encoding other than template1's
        // only when copying template0.
        if (admin
                .scalar(QStringLiteral("select count(*) from pg_database where datname = ?"),
                        {name})
                .toInt() == 0)
            admin.execute(
                QStringLiteral("create database \"%1\" encoding 'UTF8' template template0")
                    .arg(name));
    }
    s.database = name;
    return s;
}

void BenchDatabase::dropPostgresDatabase(const QString& server, const QString& name)
{
    // Settings for the postgres database itself, since a database cannot be dropped over a
    // connection to it. with (force) ends other sessions on it first, and a failed connection
    // drops nothing.
    DbSettings s = postgresDatabase(server, QStringLiteral("postgres"));
    Database admin(QStringLiteral("bench-pg-admin"));
    if (admin.open(s, QString()))
        admin.execute(QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
}

Database* BenchDatabase::postgres()
{
    auto& db = pgDb;
    // Only the first call tries; later calls return the same database, or null, without retrying.
    static bool tried = false;
    if (tried)
        return db.get();
    tried = true;
    if (!postgresNamed())
        return nullptr;
    // A smoke run's name carries the process id so parallel runs neither share nor drop each
    // other's database.
    const QString name =
        Smoke::on() ? QStringLiteral("usws_bench_smoke_%1").arg(QCoreApplication::applicationPid())
                    : qEnvironmentVariable("USWS_BENCH_PG_DB", QStringLiteral("usws_bench"));
    try {
        const DbSettings s = postgresDatabase(pgServer(), name);
        // Recorded only once the database exists, so shutdown() drops just what this run made.
        if (Smoke::on())
            smokePgNames << name;
        db = std::make_unique<Database>(QStringLiteral("bench-pg"));
        QString error;
        if (!db->open(s, QString(), &error))
            throw DbError(error);
        SchemaManager(*db).upgrade();
        // A table with fewer rows than wanted, such as one left by an interrupted fill, is emptied
        // and filled again; a full one is reused as it is.
        if (db->scalar(QStringLiteral("select count(*) from Study")).toInt() < studyCount()) {
            db->execute(QStringLiteral("delete from Study"));
            fill(*db, studyCount(), PerDay);
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "PostgreSQL bench database not reachable: %s\n",
                     qPrintable(e.message()));
        db.reset();
    }
    return db.get();
}

// The group's own cluster: its folder, the server's programs, the port it listens on.
class GroupServer
{
public:
    static GroupServer* start();
    // Stops the cluster in fast mode, which disconnects sessions. This also runs when start()
    // gives up, because that destroys the half-made object.
    ~GroupServer()
    {
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"),
                                       QStringLiteral("fast"), QStringLiteral("stop")});
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QString data() const { return m_dir + QStringLiteral("/data"); }
    // As the server's own user when run as root: PostgreSQL refuses to run as root.
    bool run(const QString& program, const QStringList& args) const
    {
        // Success needs the program to finish within 600000 ms (ten minutes), exit normally and
        // return 0; its errors go to the bench's stderr.
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString path = m_bin + QLatin1Char('/') + program;
        if (::geteuid() == 0)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                QStringLiteral("--"), path} +
                        args);
        else
            p.start(path, args);
        return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QString m_dir;
    QString m_bin;
    int m_port = 0;
};

GroupServer* GroupServer::start()
{
    auto server = std::make_unique<GroupServer>();
    server->m_dir = QDir(qEnvironmentVariable("USWS_BENCH_GROUP_DIR")).absolutePath();
    QStringList bins =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Version folders are sorted as numbers so the last is the newest: 9, 15 and 16 end at 16,
    // where text order would end at 9.
    std::sort(bins.begin(), bins.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    if (bins.isEmpty())
        return nullptr;
    server->m_bin = QStringLiteral("/usr/lib/postgresql/") + bins.last() + QStringLiteral("/bin");
    QDir().mkpath(server->m_dir);
    // As root the postgres user must own the folder, since initdb and the server run as that user.
    if (::geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), server->m_dir});
    // initdb runs only when the folder holds no cluster yet, so a cluster from an earlier run is
    // reused. Trust authentication lets local connections in without a password.
    if (!QFileInfo::exists(server->data() + QStringLiteral("/PG_VERSION")) &&
        !server->run(QStringLiteral("initdb"),
                     {QStringLiteral("-D"), server->data(), QStringLiteral("-U"),
                      QStringLiteral("postgres"), QStringLiteral("--auth=trust"),
                      QStringLiteral("-E"), QStringLiteral("UTF8"),
                      QStringLiteral("--locale=C.UTF-8")}))
        return nullptr;
    // Listening on port 0 makes the system pick a free local port, which is then released for the
    // server to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    server->m_port = probe.serverPort();
    probe.close();
    // -w waits up to 120 seconds for the server to accept connections; -k puts its socket in the
    // cluster's folder.
    if (!server->run(
            QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), server->data(), QStringLiteral("-l"),
             server->m_dir + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"),
             QStringLiteral("120"), QStringLiteral("-o"),
             QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c shared_buffers=256MB "
                            "-c max_wal_size=4GB")
                 .arg(server->m_port)
                 .arg(server->m_dir),
             QStringLiteral("start")}))
        return nullptr;
    return server.release();
}

namespace {
std::unique_ptr<GroupServer> groupServer;
}

bool BenchDatabase::groupNamed()
{
    // A cluster folder names the group database, and so does a smoke run that has a PostgreSQL
    // server named.
    return !qEnvironmentVariableIsEmpty("USWS_BENCH_GROUP_DIR") || (Smoke::on() && postgresNamed());
}

int BenchDatabase::groupCount()
{
    return Smoke::pick(10000000, 3000);
}

Database* BenchDatabase::group()
{
    static bool tried = false;
    if (tried)
        return groupDb.get();
    tried = true;
    if (!groupNamed())
        return nullptr;
    try {
        QString server;
        QString name = QStringLiteral("usws_group");
        // The own cluster is started only outside a smoke run; a smoke run puts a per-process
        // database on the named server and records it for shutdown().
        if (!qEnvironmentVariableIsEmpty("USWS_BENCH_GROUP_DIR") && !Smoke::on()) {
            groupServer.reset(GroupServer::start());
            if (!groupServer)
                throw DbError(QStringLiteral("the group's PostgreSQL server did not start"));
            server = groupServer->address();
        } else {
            server = pgServer();
            name = QStringLiteral("usws_group_smoke_%1").arg(QCoreApplication::applicationPid());
            smokePgNames << name;
        }
        groupDb = std::make_unique<Database>(QStringLiteral("bench-group"));
        QString error;
        if (!groupDb->open(postgresDatabase(server, name), QString(), &error))
            throw DbError(error);
        SchemaManager(*groupDb).upgrade();
        if (groupDb->scalar(QStringLiteral("select count(*) from Study")).toInt() < groupCount()) {
            QElapsedTimer t;
            t.start();
            groupDb->execute(QStringLiteral("delete from Study"));
            // Ten million rows go in faster without the indexes, which are made afterwards.
            QStringList indexes;
            // Each Study index is dropped, and its create statement is kept to be run after the
            // fill.
            for (const IndexDef& i : Schema::indexes())
                if (i.table.compare(QStringLiteral("Study"), Qt::CaseInsensitive) == 0) {
                    groupDb->execute(QStringLiteral("drop index if exists ") + i.name);
                    indexes << Schema::createIndex(groupDb->dialect(), i);
                }
            fill(*groupDb, groupCount(), GroupPerDay);
            // Gives returningName() to rows whose study_key is a multiple of groupCount() / 100:
            // every 100000th key in a full run, every 30th in a smoke run.
            groupDb->execute(
                QStringLiteral("update Study set patient_name = ? where study_key % ? = 0"),
                {returningName(), groupCount() / 100});
            for (const QString& create : indexes)
                groupDb->execute(create);
            groupDb->execute(QStringLiteral("analyze"));
            std::fprintf(stderr, "the group's database took %lld s\n", t.elapsed() / 1000);
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "the group's database is not at hand: %s\n", qPrintable(e.message()));
        groupDb.reset();
    }
    return groupDb.get();
}

void BenchDatabase::shutdown()
{
    // Connections close first, so the group cluster stops and the smoke databases are dropped with
    // no session of this process open. The temporary folder goes last, after the SQLite connection
    // has let go of its file.
    sqliteDb.reset();
    pgDb.reset();
    groupDb.reset();
    groupServer.reset();
    for (const QString& name : smokePgNames)
        dropPostgresDatabase(pgServer(), name);
    smokeDir.reset();
}
