#include "data/Database.h"
#include "data/Schema.h"
#include "support/DbFixture.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace {

// A database as each earlier program version left it, upgraded by this one: the rows it
// held stay, and the schema ends as a new database's.
class SchemaUpgradeTest : public ::testing::TestWithParam<DbKind>
{
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Postgres && !PgDatabase::available())
            GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
    }
    // An empty database of the back end under test.
    std::unique_ptr<Database> empty(const QString& name)
    {
        DbSettings s;
        if (GetParam() == DbKind::Postgres) {
            m_pg.push_back(std::make_unique<PgDatabase>());
            s = m_pg.back()->settings();
        } else {
            // An empty file: the connection refuses to create a database by itself.
            s.database = name + QStringLiteral(".db");
            QFile file(m_dir.filePath(s.database));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        auto db = std::make_unique<Database>(name);
        QString error;
        EXPECT_TRUE(db->open(s, m_dir.path(), &error)) << error.toStdString();
        return db;
    }
    bool indexExists(const Database& db, const QString& name) const
    {
        const QString sql =
            db.kind() == DbKind::Postgres
                ? QStringLiteral("select count(*) from pg_indexes where indexname = ?")
                : QStringLiteral("select count(*) from sqlite_master where type = "
                                 "'index' and name = ?");
        return db.scalar(sql, {name}).toInt() > 0;
    }
    // Every table's columns and every index, as a comparable picture of the schema.
    std::map<QString, std::set<QString>> shape(const Database& db) const
    {
        std::map<QString, std::set<QString>> out;
        for (const TableDef& t : Schema::tables()) {
            if (!db.tableExists(t.name))
                continue;
            const QSqlRecord rec =
                db.query(QStringLiteral("select * from ") + t.name + QStringLiteral(" where 1 = 0"))
                    .record();
            for (int i = 0; i < rec.count(); ++i)
                out[t.name.toLower()].insert(rec.fieldName(i).toLower());
        }
        for (const IndexDef& i : Schema::indexes())
            if (indexExists(db, i.name))
                out[QStringLiteral("(indexes)")].insert(i.name);
        return out;
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<PgDatabase>> m_pg;
};

TEST_P(SchemaUpgradeTest, EachEarlierVersionUpgradesWithItsRowsToTheNewSchema)
{
    const auto fresh = empty(QStringLiteral("fresh"));
    SchemaManager(*fresh).upgrade();
    const auto wanted = shape(*fresh);

    for (int from = 1; from < Schema::Version; ++from) {
        SCOPED_TRACE(from);
        const auto db = empty(QStringLiteral("from%1").arg(from));
        SchemaManager schema(*db);
        schema.upgrade({}, from);
        ASSERT_EQ(schema.version(), from);
        EXPECT_EQ(db->tableExists(QStringLiteral("usws_dicom_queue")), from >= 5); // brought by 5
        // Rows in the columns every version had.
        const qint64 study =
            db->insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                          {{QStringLiteral("patient_guid"), QStringLiteral("20261214001")},
                           {QStringLiteral("patient_name"), QStringLiteral("王建国")}});
        db->insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                      {{QStringLiteral("study_key"), study},
                       {QStringLiteral("image_path"), QStringLiteral("20261214\\S1")},
                       {QStringLiteral("image_name"), QStringLiteral("P1.jpg")}});

        int backedUpAt = -1;
        schema.upgrade([&](int version) { backedUpAt = version; });
        EXPECT_EQ(backedUpAt, from);
        EXPECT_EQ(schema.version(), Schema::Version);
        EXPECT_EQ(shape(*db), wanted);
        EXPECT_EQ(db->scalar(QStringLiteral("select patient_name from Study where study_key = ?"),
                             {study})
                      .toString(),
                  QStringLiteral("王建国"));
        EXPECT_EQ(
            db->scalar(QStringLiteral("select image_name from images where study_key = ?"), {study})
                .toString(),
            QStringLiteral("P1.jpg"));
        // What version 4 brought holds for the old rows too: no picture row for a study
        // that does not exist.
        EXPECT_THROW(db->execute(QStringLiteral("insert into images (study_key, image_name) "
                                                "values (?, ?)"),
                                 {study + 1000, QStringLiteral("P2.jpg")}),
                     DbError);
    }
}

// A step that fails is undone whole: the database stays at the version before it, none of
// the step's columns half added, and the next start tries the step again.
TEST_P(SchemaUpgradeTest, AFailedStepLeavesTheVersionBeforeIt)
{
    const auto db = empty(QStringLiteral("failing"));
    SchemaManager schema(*db);
    schema.upgrade({}, 4);
    // A table in the way of an index step 5 creates.
    db->execute(QStringLiteral("create table ix_study_accession (x integer)"));
    EXPECT_THROW(schema.upgrade(), DbError);
    EXPECT_EQ(schema.version(), 4);
    EXPECT_EQ(db->query(QStringLiteral("select * from study where 1 = 0"))
                  .record()
                  .indexOf(QStringLiteral("accession_number")),
              -1);
    EXPECT_FALSE(db->tableExists(QStringLiteral("usws_dicom_queue")));

    db->execute(QStringLiteral("drop table ix_study_accession"));
    schema.upgrade();
    EXPECT_EQ(schema.version(), Schema::Version);
}

// Version 7: on PostgreSQL a name's first letters are found through an index on
// lower(patient_name), whatever their case, instead of reading every study of all years.
TEST_P(SchemaUpgradeTest, FromSixANameIsFoundThroughItsIndexOnPostgres)
{
    const auto db = empty(QStringLiteral("names"));
    SchemaManager schema(*db);
    schema.upgrade({}, 6);
    for (const QString& name : {QStringLiteral("Ouyang Mingyue"), QStringLiteral("王建国")})
        db->insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                      {{QStringLiteral("patient_name"), name}});
    EXPECT_FALSE(indexExists(*db, QStringLiteral("ix_study_name")));
    schema.upgrade();
    EXPECT_EQ(schema.version(), 7);
    const bool pg = GetParam() == DbKind::Postgres;
    EXPECT_EQ(indexExists(*db, QStringLiteral("ix_study_name")), pg);
    if (!pg)
        return;
    // What the custom query by name asks; an index the planner cannot use would be read
    // past even where nothing else is left.
    db->execute(QStringLiteral("set enable_seqscan = off"));
    QString plan;
    QSqlQuery q =
        db->query(QStringLiteral("explain select * from Study where lower(patient_name) "
                                 "like lower('OUYANG%') escape '\\' order by study_dttm desc"));
    while (q.next())
        plan += q.value(0).toString() + QLatin1Char('\n');
    EXPECT_TRUE(plan.contains(QStringLiteral("ix_study_name"))) << plan.toStdString();
    EXPECT_EQ(
        db->scalar(QStringLiteral("select patient_name from Study where lower(patient_name) like "
                                  "lower(?) escape '\\'"),
                   {QStringLiteral("OUYANG%")})
            .toString(),
        QStringLiteral("Ouyang Mingyue"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaUpgradeTest,
                         ::testing::Values(DbKind::Sqlite, DbKind::Postgres), backendName);

} // namespace
