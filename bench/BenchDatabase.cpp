#include "BenchDatabase.h"

#include "common/PasswordHash.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<Database> sqliteDb;
std::unique_ptr<Database> pgDb;

QString benchDir()
{
    const QString dir = qEnvironmentVariable("USWS_BENCH_DIR", QStringLiteral("/tmp/usws-bench"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace

void BenchDatabase::fill(const Database& db)
{
    std::fprintf(stderr, "generating %d studies (once)...\n", StudyCount);
    SchemaManager(db).upgrade();
    const QDateTime now = db.serverNow();
    const QString names[] = {QStringLiteral("王建国"), QStringLiteral("李秀英"), QStringLiteral("张伟"),
                             QStringLiteral("刘芳"), QStringLiteral("陈明"), QStringLiteral("杨丽")};
    const QString parts[] = {QStringLiteral("肝胆胰脾"), QStringLiteral("甲状腺"), QStringLiteral("乳腺"),
                             QStringLiteral("心脏")};
    const QString devices[] = {QStringLiteral("LOGIQ E9"), QStringLiteral("Mindray DC-80")};
    constexpr int PerDay = 400; // studies a day, oldest first, the last day being today
    const int days = StudyCount / PerDay;
    QSqlDatabase c = db.connection();
    const int batch = 20000;
    for (int start = 0; start < StudyCount; start += batch) {
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral(
            "insert into Study (patient_guid, study_guid, patient_name, patient_sex, patient_studyage, "
            "study_dttm, study_bodypart, study_modalitytype, study_modalityname, report_state, "
            "report_positive, study_IsFavorite, report_finding, report_diagnosis) "
            "values (?, ?, ?, ?, ?, ?, ?, 'US', ?, ?, ?, ?, ?, ?)"));
        for (int i = start; i < std::min(StudyCount, start + batch); ++i) {
            const int day = i / PerDay;
            const int seq = i % PerDay + 1;
            const QDate date = now.date().addDays(day - days + 1);
            // Today's studies lie before now.
            const QDateTime at = date == now.date()
                                     ? now.addSecs(-(PerDay - seq) * 20)
                                     : date.startOfDay().addSecs(7 * 3600 + seq * 90);
            const QString guid = date.toString(QStringLiteral("yyyyMMdd"))
                                 + QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
            q.addBindValue(guid);
            q.addBindValue(guid);
            q.addBindValue(names[i % 6]);
            q.addBindValue(i % 2 ? QStringLiteral("女") : QStringLiteral("男"));
            q.addBindValue(QStringLiteral("%1岁").arg(20 + i % 60));
            q.addBindValue(db.dialect().param(at));
            q.addBindValue(parts[i % 4]);
            q.addBindValue(devices[i % 2]);
            q.addBindValue(i % 3 == 0 ? 0 : 1);
            q.addBindValue(i % 5 == 0 ? 1 : 0);
            q.addBindValue(i % 997 == 0 ? 1 : 0);
            q.addBindValue(QStringLiteral("肝脏大小形态正常，包膜光滑，实质回声均匀。"));
            q.addBindValue(QStringLiteral("肝胆胰脾未见明显异常"));
            if (!q.exec())
                throw DbError(QStringLiteral("bench insert failed"));
        }
        c.commit();
    }
    db.execute(QStringLiteral("analyze"));
}

Database& BenchDatabase::sqlite()
{
    auto& db = sqliteDb;
    if (db)
        return *db;
    const QString file = benchDir() + QStringLiteral("/studies-1m.db");
    const bool fresh = !QFileInfo::exists(file);
    if (fresh) {
        QFile f(file + QStringLiteral(".tmp"));
        QFile::remove(f.fileName());
        f.open(QIODevice::WriteOnly);
        f.close();
        Database gen(QStringLiteral("bench-gen"));
        DbSettings s;
        s.database = f.fileName();
        QString error;
        if (!gen.open(s, benchDir(), &error))
            throw DbError(error);
        fill(gen);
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

Database* BenchDatabase::postgres()
{
    auto& db = pgDb;
    static bool tried = false;
    if (tried)
        return db.get();
    tried = true;
    const QString server = qEnvironmentVariable("USWS_BENCH_PG");
    if (server.isEmpty())
        return nullptr;
    DbSettings s;
    s.kind = DbKind::Postgres;
    s.server = server;
    s.database = qEnvironmentVariable("USWS_BENCH_PG_DB", QStringLiteral("usws_bench"));
    s.user = qEnvironmentVariable("USWS_BENCH_PG_USER", QStringLiteral("postgres"));
    s.password = qEnvironmentVariable("USWS_BENCH_PG_PASSWORD");
    db = std::make_unique<Database>(QStringLiteral("bench-pg"));
    QString error;
    if (!db->open(s, QString(), &error)) {
        std::fprintf(stderr, "PostgreSQL bench database not reachable: %s\n", qPrintable(error));
        db.reset();
        return nullptr;
    }
    if (!db->tableExists(QStringLiteral("Study"))
        || db->scalar(QStringLiteral("select count(*) from Study")).toInt() < StudyCount)
        fill(*db);
    return db.get();
}

void BenchDatabase::shutdown()
{
    sqliteDb.reset();
    pgDb.reset();
}
