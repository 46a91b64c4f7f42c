/*
 * Checks, on each database back end, that the schema SchemaManager builds matches the Schema
 * definitions. It also checks that table and column names match whatever their case, that rows
 * round-trip, that upgrades can be repeated, that a newer schema is refused, that a database
 * without a version row is adopted with its rows, and that a failed statement names the failure
 * first. The BackendTest fixture supplies m_db already at Schema::Version, and
 * USWS_ON_EVERY_BACKEND instantiates every TEST_P once per back end. One plain test compares the
 * SQL Server script kept in resources with Schema::script.
 */
#include "common/AppVersion.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "support/DbFixture.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

class SchemaTest : public BackendTest
{
};

TEST_P(SchemaTest, EveryTableAndColumnExistsAndTheStudySetOpens)
{
    EXPECT_EQ(SchemaManager(m_db).version(), Schema::Version);
    for (const TableDef& t : Schema::tables()) {
        // The condition "1 = 0" returns no rows, yet the record still carries every column, so the
        // table's column set is read without touching its data.
        QSqlQuery q = m_db.query(QStringLiteral("select * from ") + t.name + QStringLiteral(" where 1 = 0"));
        const QSqlRecord rec = q.record();
        for (const ColumnDef& c : t.columns)
            EXPECT_GE(rec.indexOf(c.name), 0) << t.name.toStdString() << '.' << c.name.toStdString();
        // Columns from Schema::addedColumns belong to their table but are not in t.columns. The
        // count check below therefore adds them, so a column in the database that neither list
        // names makes the test fail.
        int added = 0;
        for (const Schema::AddedColumn& a : Schema::addedColumns())
            if (a.table == t.name) {
                EXPECT_GE(rec.indexOf(a.column.name), 0) << a.column.name.toStdString();
                ++added;
            }
        EXPECT_EQ(rec.count(), static_cast<int>(t.columns.size()) + added) << t.name.toStdString();
    }
    // Spot checks of the study row as the list shows it.
    const TableDef* study = Schema::table(QStringLiteral("study"));
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->columns.size(), 194u); // 58 study and report, 130 measurement, 6 order and favourite columns
    // Columns keep their definition order, so the favourite flag being last shows the list ends
    // where the spot check expects.
    EXPECT_EQ(study->columns.back().name, QStringLiteral("study_IsFavorite"));
}

TEST_P(SchemaTest, MixedCaseNamesReachTheSameTablesAndRowsRoundTrip)
{
    // A time with seconds and a 5000-character text check that the back end keeps seconds and long
    // report text unchanged.
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 30, 5));
    // The table is named "Study" here and "STUDY" in the query below, and the columns are written
    // in mixed case; all must reach the same table. insertRow returns the new row's study_key,
    // which the query binds.
    const qint64 key = m_db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"),
                                      {{QStringLiteral("patient_guid"), QStringLiteral("20261213001")},
                                       {QStringLiteral("patient_name"), QStringLiteral("王建国")},
                                       {QStringLiteral("study_dttm"), when},
                                       {QStringLiteral("study_charge"), 60.5},
                                       {QStringLiteral("study_IsFavorite"), 1},
                                       {QStringLiteral("report_finding"), QString(5000, QChar(u'肝'))}});
    QSqlQuery q = m_db.query(QStringLiteral("select Patient_Name, STUDY_DTTM, study_charge, report_finding "
                                            "from STUDY where Study_Key = ? and study_IsFavorite = 1"),
                             {key});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("王建国"));
    // Database::toDateTime turns whatever the driver returns for the date column back into a
    // QDateTime, so equality with when shows the seconds survived.
    EXPECT_EQ(Database::toDateTime(q.value(1)), when);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 60.5);
    EXPECT_EQ(q.value(3).toString().size(), 5000);
    // Dates compare with "yyyy-mm-dd" texts as the list commands bind them.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from study where study_dttm >= ?"),
                          {QStringLiteral("2026-12-13")}).toInt(), 1);
    // A bound date one day later counts no row, so the comparison follows the stored date's order
    // rather than matching every row.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from study where study_dttm >= ?"),
                          {QStringLiteral("2026-12-14")}).toInt(), 0);
}

TEST_P(SchemaTest, UpgradeIsRepeatableAndANewerSchemaIsRefused)
{
    // Upgrading a database that is already current must leave its version unchanged.
    SchemaManager schema(m_db);
    schema.upgrade();
    EXPECT_EQ(schema.version(), Schema::Version);

    // A version row one above Schema::Version makes the database look as if a newer program wrote
    // it. upgrade then throws DbError, and ConnectDatabase fails with a message telling the user
    // to upgrade this program.
    m_db.execute(QStringLiteral("insert into usws_version (version) values (?)"), {Schema::Version + 1});
    EXPECT_THROW(schema.upgrade(), DbError);
    TDataModu data(m_ws->path(), nullptr, QStringLiteral("newer"));
    QString error;
    EXPECT_FALSE(data.ConnectDatabase(m_ws->settings(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("请升级本程序"))) << error.toStdString();
}

TEST_P(SchemaTest, TheNewestProgramThatUpgradedItIsRecordedAndNamedWhenRefused)
{
    SchemaManager schema(m_db);
    // The lambda reads lastUpgrade().program afresh on each call, so every check sees the row as
    // the last upgrade left it.
    auto recorded = [&] { return schema.lastUpgrade().program; };
    EXPECT_EQ(recorded(), AppVersion::text());
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from usws_program")).toInt(), 1);

    // An older workstation of the department opening the database leaves the newer record.
    m_db.execute(QStringLiteral("update usws_program set program_version = '99.1.0'"));
    // upgrade keeps a recorded program newer than this one (99.1.0 stays) but replaces an older
    // one (0.0.9 becomes AppVersion::text()). The record therefore holds the newest program that
    // has opened the database.
    schema.upgrade();
    EXPECT_EQ(recorded(), QStringLiteral("99.1.0"));
    m_db.execute(QStringLiteral("update usws_program set program_version = '0.0.9'"));
    schema.upgrade();
    EXPECT_EQ(recorded(), AppVersion::text());
    // A database of a program from before the record gets the table without a migration.
    m_db.execute(QStringLiteral("drop table usws_program"));
    // With usws_program dropped, upgrade recreates it and records this program while the schema
    // version stays at Schema::Version.
    schema.upgrade();
    EXPECT_EQ(recorded(), AppVersion::text());
    EXPECT_EQ(schema.version(), Schema::Version);

    m_db.execute(QStringLiteral("update usws_program set program_version = '99.1.0'"));
    m_db.execute(QStringLiteral("insert into usws_version (version) values (?)"),
                 {Schema::Version + 1});
    // checkNotNewer must throw. Its message must name the database's structure version, the newer
    // program recorded, this program's version and the structure version this program knows.
    try {
        schema.checkNotNewer();
        FAIL() << "a newer schema was accepted";
    } catch (const DbError& e) {
        for (const QString& part :
             {QStringLiteral("结构版本为 %1").arg(Schema::Version + 1), QStringLiteral("99.1.0"),
              AppVersion::text(), QStringLiteral("结构版本 %1").arg(Schema::Version)})
            EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
    }
}

TEST_P(SchemaTest, AnExistingDepartmentDatabaseIsAdoptedWithItsRows)
{
    // A database made by other means: tables without the version row, one study.
    m_db.execute(QStringLiteral("drop table usws_version"));
    // Without usws_version, version() reports 0. Dropping usws_number_claim as well checks that
    // upgrade creates the tables an adopted database lacks while its study row stays.
    m_db.execute(QStringLiteral("drop table usws_number_claim"));
    m_db.execute(QStringLiteral("insert into Study (patient_name) values (?)"), {QStringLiteral("旧病人")});
    SchemaManager schema(m_db);
    EXPECT_EQ(schema.version(), 0);
    schema.upgrade();
    EXPECT_EQ(schema.version(), Schema::Version);
    EXPECT_EQ(m_db.scalar(QStringLiteral("select patient_name from Study")).toString(), QStringLiteral("旧病人"));
    EXPECT_TRUE(m_db.tableExists(QStringLiteral("usws_number_claim")));
}

USWS_ON_EVERY_BACKEND(SchemaTest);

TEST(SchemaScript, TheSqlServerScriptInResourcesIsCurrent)
{
    // USWS_SOURCE_DIR is a string literal joined at compile time with the relative path, so the
    // test reads the file in the source tree, not a build copy.
    QFile f(QStringLiteral(USWS_SOURCE_DIR "/resources/sqlserver/schema.sql"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The script must match the generated text byte for byte; the streamed text says how to write
    // it again.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), Schema::script(DbKind::SqlServer))
        << "regenerate with: usws-cli schema-script --dialect ODBC > resources/sqlserver/schema.sql";
}

} // namespace

namespace {

TEST_P(SchemaTest, ARefusedStatementSaysWhatFailedBeforeTheDriversWords)
{
    try {
        // Querying a column that does not exist must throw DbError. The message opens with a fixed
        // sentence saying the database did not complete the operation, then a details part in
        // which the driver's text names the column.
        m_db.query(QStringLiteral("select no_such_column from study"));
        FAIL() << "the statement ran";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("数据库没有完成这次操作。")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("（详细信息：")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_column")));
    }
}

} // namespace
