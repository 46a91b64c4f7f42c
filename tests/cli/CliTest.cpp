/*
 * Runs the usws-cli program, and the library code behind it, against temporary workspaces on
 * SQLite and, when a server is configured, on PostgreSQL. The tests cover config get and set on
 * the GBK settings file, the help text, workspace setup and doctor accounts, and passwords kept
 * within a narrow doctor_password column. They also cover report, render, stats and export output,
 * and how bad options and input are refused. runCli returns the exit status and both output
 * streams. Across these tests, status 0 means success, 1 a failed operation, and 2 input the
 * command will not accept.
 */
#include "app/LoginService.h"
#include "common/Configer.h"
#include "common/GbkText.h"
#include "common/PasswordHash.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/DatabaseBackup.h"
#include "data/Schema.h"
#include "data/WorkspaceInit.h"
#include "settings/DictionaryMaintenance.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The settings file is written GBK-encoded with CRLF line ends, the form the program itself reads.
TEST(Cli, ConfigGetAndSetReadTheFileAsTheProgramDoes)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Configer.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GbkText::encode(QStringLiteral(
        "[Setup]\r\nportnum=$10\r\nIsSingle=true\r\n[ReportStyle]\r\nHospitalName=澜川医院\r\n")));
    f.close();
    // Builds a config get call; a default is passed only when def is given, and each call must
    // exit 0 and returns the trimmed output.
    auto get = [&](const char* section, const char* key, const char* type,
                   const char* def = nullptr) {
        QStringList a{QStringLiteral("config"),    QStringLiteral("get"),
                      QStringLiteral("--file"),    file,
                      QStringLiteral("--section"), QString::fromLatin1(section),
                      QStringLiteral("--key"),     QString::fromLatin1(key),
                      QStringLiteral("--type"),    QString::fromLatin1(type)};
        if (def)
            a << QStringLiteral("--default") << QString::fromLatin1(def);
        const CliRun r = runCli(a);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return r.out.trimmed();
    };
    // Section and key are matched without regard to case, and "$10" is read as hexadecimal, so
    // PortNum gives 16.
    EXPECT_EQ(get("setup", "PortNum", "int"), QStringLiteral("16"));
    EXPECT_EQ(get("Setup", "IsSingle", "bool", "1"),
              QStringLiteral("1")); // "true" gives the default
    EXPECT_EQ(get("Setup", "IsSingle", "bool", "0"), QStringLiteral("0"));
    EXPECT_EQ(get("reportstyle", "hospitalname", "string"), QStringLiteral("澜川医院"));
    // A key absent from the file returns the given default.
    EXPECT_EQ(get("Setup", "RecordLength", "int", "60"), QStringLiteral("60"));

    // set writes one key; reading the file back through Configer sees it, and the keys already
    // there are kept.
    const CliRun set = runCli(
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--file"), file,
         QStringLiteral("--section"), QStringLiteral("ReportStyle"), QStringLiteral("--key"),
         QStringLiteral("ReportTitle"), QStringLiteral("--value"), QStringLiteral("彩超报告")});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(Configer(file).reportTitle(), QStringLiteral("彩超报告"));
    EXPECT_EQ(Configer(file).hospitalName(), QStringLiteral("澜川医院"));
    // An unknown config subcommand is a usage error, status 2.
    EXPECT_EQ(runCli({QStringLiteral("config"), QStringLiteral("frobnicate")}).status, 2);
}

// The help speaks the workstation's language; only option names and placeholders are Latin.
TEST(Cli, HelpIsInChinese)
{
    const CliRun help = runCli({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    // After a command it is that command's part of the help, written nowhere and refused by
    // no option parser.
    for (const char* command : {"register", "join", "backup", "triage"}) {
        const CliRun after = runCli({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(after.status, 0);
        // Each command's help begins with the usage header and names the command between spaces.
        EXPECT_TRUE(after.out.startsWith(QStringLiteral("用法:\n  usws-cli")))
            << after.out.toStdString();
        EXPECT_TRUE(
            after.out.contains(QLatin1Char(' ') + QString::fromLatin1(command) + QLatin1Char(' ')));
        // It must be under a third of the full help's length, so it is only that command's part.
        EXPECT_LT(after.out.size(), help.out.size() / 3) << after.out.toStdString();
        EXPECT_TRUE(after.err.isEmpty()) << after.err.toStdString();
    }
    // Three Latin words in a row, each of three letters or more, is taken as an English sentence;
    // usage lines and lines opening with a bracket are exempt because they carry option syntax.
    static const QRegularExpression sentence(
        QStringLiteral("\\b[A-Za-z]{3,} [a-z]{3,} [a-z]{3,}\\b"));
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("usws-cli")) ||
            line.trimmed().startsWith(QLatin1Char('[')))
            continue;
        EXPECT_FALSE(sentence.match(line).hasMatch()) << line.toStdString();
    }
}

class CliWorkspace : public ::testing::TestWithParam<DbKind>
{
};

TEST_P(CliWorkspace, InitDbCheckAndAddDoctor)
{
    QTemporaryDir dir;
    const QString ws = dir.path() + QStringLiteral("/ws");
    std::unique_ptr<PgDatabase> pg;
    // Without a server, PostgreSQL runs are skipped. Otherwise a first init-db creates the
    // workspace files, and the settings are then pointed at the server before the demo setup.
    if (GetParam() == DbKind::Postgres) {
        if (!PgDatabase::available())
            GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
        pg = std::make_unique<PgDatabase>();
        // A workspace pointed at the server before the schema exists.
        ASSERT_EQ(runCli({QStringLiteral("--workspace"), ws, QStringLiteral("init-db")}).status, 0);
        Configer c(ws + QStringLiteral("/Configer.ini"));
        c.setDbType(QStringLiteral("PGSQL"));
        c.setDbServer(pg->settings().server);
        c.setDbDatabase(pg->settings().database);
        c.setDbUser(pg->settings().user);
    }
    const CliRun init = runCli(
        {QStringLiteral("--workspace"), ws, QStringLiteral("init-db"), QStringLiteral("--demo")});
    ASSERT_EQ(init.status, 0) << init.err.toStdString();
    // The demo setup also lays out these support files in the workspace.
    for (const char* file : {"Configer.ini", "ReportMap.xml", "images/SoftUI.jpg",
                             "images/Empty.jpg", "images/mpeg.jpg", "AUDIO/Notify.wav"})
        EXPECT_TRUE(QFile::exists(ws + QLatin1Char('/') + QString::fromLatin1(file))) << file;

    const CliRun check = runCli({QStringLiteral("--workspace"), ws, QStringLiteral("check")});
    EXPECT_EQ(check.status, 0) << check.err.toStdString();
    // check names the backend in use and the demo study count.
    EXPECT_TRUE(check.out.contains(GetParam() == DbKind::Postgres ? QStringLiteral("PGSQL")
                                                                  : QStringLiteral("SQLITE")));
    EXPECT_TRUE(check.out.contains(QStringLiteral("Study: 20")));
    // The settings file holds the database password: its owner's alone, and check says so
    // when it is not.
    const QString configer = ws + QStringLiteral("/Configer.ini");
    // init-db must leave the settings file unreadable by group and others.
    EXPECT_EQ(QFile::permissions(configer) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(check.out.contains(QStringLiteral("警告")));
    // Making it world-readable makes check suggest chmod 600; the owner-only mode is then restored
    // for the rest of the test.
    QFile::setPermissions(configer, QFile::permissions(configer) | QFile::ReadOther);
    EXPECT_TRUE(runCli({QStringLiteral("--workspace"), ws, QStringLiteral("check")})
                    .out.contains(QStringLiteral("chmod 600")));
    QFile::setPermissions(configer, QFile::ReadOwner | QFile::WriteOwner);

    // Running it again upgrades nothing and adds no second set of demo rows.
    EXPECT_EQ(runCli({QStringLiteral("--workspace"), ws, QStringLiteral("init-db"),
                      QStringLiteral("--demo")})
                  .status,
              0);
    // Still 8 doctors after the second --demo run, so demo rows are not added twice.
    EXPECT_TRUE(runCli({QStringLiteral("--workspace"), ws, QStringLiteral("check")})
                    .out.contains(QStringLiteral("DD_Doctor: 8")));

    // Without --password, add-doctor reads the password from standard input, which is given here
    // as the second argument.
    const CliRun add = runCli({QStringLiteral("--workspace"), ws, QStringLiteral("add-doctor"),
                               QStringLiteral("--department"), QStringLiteral("新院区超声科"),
                               QStringLiteral("--name"), QStringLiteral("钱进"),
                               QStringLiteral("--role"), QStringLiteral("诊断医生")},
                              QByteArrayLiteral("s3cret\n"));
    EXPECT_EQ(add.status, 0) << add.err.toStdString();
    // A new department's first 管理员 comes from here as well.
    const CliRun admin =
        runCli({QStringLiteral("--workspace"), ws, QStringLiteral("add-doctor"),
                QStringLiteral("--department"), QStringLiteral("新院区超声科"),
                QStringLiteral("--name"), QStringLiteral("钱主任"), QStringLiteral("--role"),
                QStringLiteral("管理员"), QStringLiteral("--password"), QStringLiteral("x")});
    EXPECT_EQ(admin.status, 0) << admin.err.toStdString();
    const CliRun after = runCli({QStringLiteral("--workspace"), ws, QStringLiteral("check")});
    // 10 is the 8 demo doctors plus the two just added.
    EXPECT_TRUE(after.out.contains(QStringLiteral("DD_Doctor: 10")));
    EXPECT_TRUE(after.out.contains(QStringLiteral("DD_Department: 7")));
    // An unknown role is refused with status 2.
    EXPECT_EQ(runCli({QStringLiteral("--workspace"), ws, QStringLiteral("add-doctor"),
                      QStringLiteral("--department"), QStringLiteral("超声科"),
                      QStringLiteral("--name"), QStringLiteral("某人"), QStringLiteral("--role"),
                      QStringLiteral("院长"), QStringLiteral("--password"), QStringLiteral("x")})
                  .status,
              2);
}

// Runs CliWorkspace once per backend, with cases named Sqlite or Postgres.
INSTANTIATE_TEST_SUITE_P(Backends, CliWorkspace,
                         ::testing::Values(DbKind::Sqlite, DbKind::Postgres), [](const auto& info) {
                             return std::string(info.param == DbKind::Sqlite ? "Sqlite"
                                                                             : "Postgres");
                         });

// A department database made by other programs declares doctor_password narrower than a
// hash and those programs check the password as typed: every way of setting a password
// must keep within the column, and doctors must go on logging in.
struct PasswordColumnCase
{
    DbKind kind;
    // Declared width of doctor_password in the department database made before setup.
    int width;
    // Stays unchanged until after WorkspaceInit has adopted the database.
    const char* storage; // [Setup] PasswordStorage, set after the database was adopted
};

class PasswordColumn : public ::testing::TestWithParam<PasswordColumnCase>
{
};

// Each case builds a department database whose DD_Doctor.doctor_password has the case's width,
// adopts it with WorkspaceInit, then sets PasswordStorage.
TEST_P(PasswordColumn, PasswordsAreKeptWithinTheDeclaredWidth)
{
    const PasswordColumnCase c = GetParam();
    if (c.kind == DbKind::Postgres && !PgDatabase::available())
        GTEST_SKIP() << "no PostgreSQL server (USWS_TEST_PG)";
    QTemporaryDir dir;
    const Workspace ws(dir.path());
    ASSERT_TRUE(ws.populate());
    Configer config(ws.configPath());
    std::unique_ptr<PgDatabase> pg;
    if (c.kind == DbKind::Postgres) {
        pg = std::make_unique<PgDatabase>();
        config.setDbType(QStringLiteral("PGSQL"));
        config.setDbServer(pg->settings().server);
        config.setDbDatabase(pg->settings().database);
        config.setDbUser(pg->settings().user);
    }
    const DbSettings settings = DbSettings::fromConfig(config);
    {
        // For SQLite an empty file is created at the database path first, so the connection opens
        // a file that already exists.
        if (c.kind == DbKind::Sqlite) {
            QFile file(QDir(ws.appPath()).absoluteFilePath(settings.database));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        Database dept(QStringLiteral("department"));
        QString error;
        ASSERT_TRUE(dept.open(settings, ws.appPath(), &error)) << error.toStdString();
        // The schema's own DD_Doctor definition is created with only the password column's size
        // replaced.
        TableDef doctor = *Schema::table(QStringLiteral("DD_Doctor"));
        for (ColumnDef& col : doctor.columns)
            if (col.name == QLatin1String("doctor_password"))
                col.size = c.width;
        dept.execute(Schema::createTable(dept.dialect(), doctor));
    }
    const WorkspaceInit::Result init = WorkspaceInit::run(ws, true);
    ASSERT_TRUE(init.ok) << init.message.toStdString();
    config.setPasswordStorage(QString::fromLatin1(c.storage));

    TDataModu data(ws.appPath(), nullptr, QStringLiteral("password-column"));
    QString error;
    ASSERT_TRUE(data.ConnectDatabase(settings, &error)) << error.toStdString();
    const Database& db = data.db();
    // Only "widen" on PostgreSQL changes the column. For PostgreSQL 20 widen the expected width
    // becomes the schema's own, while SQLite 20 widen still expects 20.
    const bool widened =
        QLatin1String(c.storage) == QLatin1String("widen") && c.kind != DbKind::Sqlite;
    const int width = widened ? Schema::columnWidth(QStringLiteral("DD_Doctor"),
                                                    QStringLiteral("doctor_password"))
                              : c.width;
    EXPECT_EQ(SchemaManager(db).declaredWidth(QStringLiteral("DD_Doctor"),
                                              QStringLiteral("doctor_password")),
              width);
    // Passwords are hashed only when the column can hold the longest hash; otherwise they are kept
    // as typed.
    const bool hashed = width >= PasswordHash::MaxLength;
    const LoginService accounts(db, data.passwords());
    auto keyOf = [&](const char16_t* name) {
        return db
            .scalar(QStringLiteral("select doctor_key from DD_Doctor where doctor_name = ?"),
                    {QString::fromUtf16(name)})
            .toString();
    };
    auto stored = [&](const QString& key) {
        return db
            .scalar(QStringLiteral("select doctor_password from DD_Doctor where doctor_key = ?"),
                    {key.toInt()})
            .toString();
    };

    // A demo doctor, and a row another program wrote as typed: both log in, and again.
    const QString zhang = keyOf(u"张明");
    const QString li = keyOf(u"李华");
    // Overwrites the second demo doctor's password with plain text, the way another program would
    // write it.
    db.execute(QStringLiteral("update DD_Doctor set doctor_password = ? where doctor_key = ?"),
               {QStringLiteral("Legacy-9"), li.toInt()});
    // Two rounds: the second login must still work whatever the first did to the stored value.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(accounts.verify(zhang, QStringLiteral("1234"))) << round;
        EXPECT_TRUE(accounts.verify(li, QStringLiteral("Legacy-9"))) << round;
    }
    // The comparison is case-sensitive.
    EXPECT_FALSE(accounts.verify(li, QStringLiteral("legacy-9")));
    // After login the stored form is a hash exactly when the column is wide enough.
    EXPECT_EQ(PasswordHash::isHash(stored(li)), hashed);

    QString refusal;
    EXPECT_EQ(accounts.changePassword(li, QStringLiteral("Legacy-9"), QStringLiteral("Neu-5678"),
                                      &refusal),
              LoginService::ChangeResult::Changed)
        << refusal.toStdString();
    EXPECT_TRUE(accounts.verify(li, QStringLiteral("Neu-5678")));
    // Unhashed means as typed: the form the department's other programs compare.
    EXPECT_EQ(stored(li) == QStringLiteral("Neu-5678"), !hashed);
    // A 30-character password is refused as NotStorable, with a too-long message, when the width
    // is 20; at 64 or 128 it is accepted.
    const QString longer(30, QLatin1Char('x'));
    refusal.clear();
    EXPECT_EQ(accounts.changePassword(li, QStringLiteral("Neu-5678"), longer, &refusal),
              longer.size() > width ? LoginService::ChangeResult::NotStorable
                                    : LoginService::ChangeResult::Changed);
    EXPECT_EQ(refusal.contains(QStringLiteral("密码太长")), longer.size() > width)
        << refusal.toStdString();

    // 增加 in the settings window and usws-cli add-doctor.
    RecordingPrompter prompter;
    DictionaryMaintenance dm(data, prompter);
    dm.openAll();
    // Both ways of adding a doctor must produce an account that verifies with the password given.
    EXPECT_EQ(dm.add(DictGroup::Doctor, {QStringLiteral("吴青"), QStringLiteral("诊断医生"),
                                         QStringLiteral("Secret1"), QStringLiteral("Secret1")}),
              DictionaryMaintenance::Outcome::Done)
        << prompter.texts().join(u'\n').toStdString();
    EXPECT_TRUE(accounts.verify(keyOf(u"吴青"), QStringLiteral("Secret1")));
    const CliRun add =
        runCli({QStringLiteral("--workspace"), ws.appPath(), QStringLiteral("add-doctor"),
                QStringLiteral("--department"), QStringLiteral("超声科"), QStringLiteral("--name"),
                QStringLiteral("钱进"), QStringLiteral("--role"), QStringLiteral("诊断医生"),
                QStringLiteral("--password"), QStringLiteral("s3cret")});
    EXPECT_EQ(add.status, 0) << add.err.toStdString();
    EXPECT_TRUE(accounts.verify(keyOf(u"钱进"), QStringLiteral("s3cret")));

    {
        // Every stored password, whatever wrote it, must fit the column when measured in GBK
        // length.
        QSqlQuery all =
            db.query(QStringLiteral("select doctor_name, doctor_password from DD_Doctor"));
        while (all.next())
            EXPECT_LE(GbkText::length(all.value(1).toString()), width)
                << all.value(0).toString().toStdString();
    }

    // check warns about unhashed storage, naming the column width, exactly when passwords are not
    // hashed.
    const CliRun check =
        runCli({QStringLiteral("--workspace"), ws.appPath(), QStringLiteral("check")});
    EXPECT_EQ(check.status, 0) << check.err.toStdString();
    EXPECT_EQ(check.out.contains(
                  QStringLiteral(
                      "医生密码未加密，按输入原样保存：DD_Doctor.doctor_password 只有 %1 个字符宽")
                      .arg(width)),
              !hashed)
        << check.out.toStdString();
}

// SQLite and PostgreSQL each with widths 20, 64 and 128 under auto, plus 20 under widen.
INSTANTIATE_TEST_SUITE_P(Widths, PasswordColumn,
                         ::testing::Values(PasswordColumnCase{DbKind::Sqlite, 20, "auto"},
                                           PasswordColumnCase{DbKind::Sqlite, 64, "auto"},
                                           PasswordColumnCase{DbKind::Sqlite, 128, "auto"},
                                           PasswordColumnCase{DbKind::Sqlite, 20, "widen"},
                                           PasswordColumnCase{DbKind::Postgres, 20, "auto"},
                                           PasswordColumnCase{DbKind::Postgres, 64, "auto"},
                                           PasswordColumnCase{DbKind::Postgres, 128, "auto"},
                                           PasswordColumnCase{DbKind::Postgres, 20, "widen"}),
                         [](const auto& info) {
                             return std::string(info.param.kind == DbKind::Sqlite ? "Sqlite"
                                                                                  : "Postgres") +
                                    std::to_string(info.param.width) + info.param.storage;
                         });

// In a directory with no workspace, check exits 1 with a database connection error.
TEST(Cli, CheckFailsWithoutAUsableDatabase)
{
    QTemporaryDir dir;
    const CliRun r = runCli({QStringLiteral("--workspace"), dir.path(), QStringLiteral("check")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("数据库连接失败"))) << r.err.toStdString();
}

} // namespace

namespace {

// A chosen picture that cannot be read is named in Chinese and the command fails, though
// the report is written: a script never takes it for what the doctor chose.
TEST(Cli, AReportWithAnUnreadablePictureSaysSoAndFails)
{
    TempWorkspace ws;
    // capture prints the new picture's path on standard output.
    const CliRun capture =
        runCli({QStringLiteral("--workspace"), ws.path(), QStringLiteral("capture"),
                QStringLiteral("--study"), QStringLiteral("1"), QStringLiteral("--user"),
                QStringLiteral("1")});
    ASSERT_EQ(capture.status, 0) << capture.err.toStdString();
    const QString picture = capture.out.trimmed();
    {
        Database db(QStringLiteral("unreadable-report"));
        ASSERT_TRUE(db.open(ws.settings(), ws.path()));
        // Giving the picture a report index puts it into the report.
        db.execute(QStringLiteral("update images set image_reportindex = 1 where study_key = 1"));
    }
    const QString pdf = ws.path() + QStringLiteral("damaged.pdf");
    const QStringList args{QStringLiteral("--workspace"),
                           ws.path(),
                           QStringLiteral("report"),
                           QStringLiteral("--study"),
                           QStringLiteral("1"),
                           QStringLiteral("--pdf"),
                           pdf,
                           QStringLiteral("--force")};
    // With the picture intact the report succeeds; --force lets the second run overwrite this PDF.
    EXPECT_EQ(runCli(args).status, 0);
    {
        // Replaces the picture with bytes that are not an image.
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("damaged");
    }
    const CliRun report = runCli(args);
    // Now the status is non-zero and the error names the file, yet the PDF is still written.
    EXPECT_NE(report.status, 0);
    EXPECT_TRUE(report.err.contains(QStringLiteral("无法读取"))) << report.err.toStdString();
    EXPECT_TRUE(report.err.contains(QFileInfo(picture).fileName())) << report.err.toStdString();
    EXPECT_TRUE(QFile::exists(pdf));
}

TEST(Cli, ReportAndRenderWriteAStudysPdfAndRefuseWhatIsNoTemplate)
{
    TempWorkspace ws;
    const QString pdf = ws.path() + QStringLiteral("out.pdf");
    // The automatic choice of the print window: study 2 is a brain study (颅脑).
    const CliRun report =
        runCli({QStringLiteral("--workspace"), ws.path(), QStringLiteral("report"),
                QStringLiteral("--study"), QStringLiteral("2"), QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(report.status, 0) << report.err.toStdString();
    EXPECT_TRUE(report.out.contains(QStringLiteral("颅脑"))) << report.out.toStdString();
    QProcess text;
    // pdftotext prints the PDF's text on standard output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("澜川市人民医院")))
        << printed.toStdString(); // from Configer.ini
    EXPECT_TRUE(printed.contains(QStringLiteral("大脑中动脉左")));

    // Any template without a study: fields stay empty.
    const CliRun render = runCli({QStringLiteral("render"), QStringLiteral("--template"),
                                  ws.path() + QStringLiteral("doc/A4/A4-1 一幅图像.fr3"),
                                  QStringLiteral("--pdf"), pdf, QStringLiteral("--force")});
    EXPECT_EQ(render.status, 0) << render.err.toStdString();

    // A template file holding text that is not XML.
    QFile notATemplate(ws.path() + QStringLiteral("x.fr3"));
    ASSERT_TRUE(notATemplate.open(QIODevice::WriteOnly));
    notATemplate.write("this is not xml");
    notATemplate.close();
    const CliRun bad =
        runCli({QStringLiteral("render"), QStringLiteral("--template"), notATemplate.fileName(),
                QStringLiteral("--pdf"), ws.path() + QStringLiteral("bad.pdf")});
    // Refused, with the template's path named and no PDF created.
    EXPECT_NE(bad.status, 0);
    EXPECT_TRUE(bad.err.contains(notATemplate.fileName())) << bad.err.toStdString();
    EXPECT_FALSE(QFile::exists(ws.path() + QStringLiteral("bad.pdf")));
    // A study key that does not exist is named in the error.
    const CliRun noStudy =
        runCli({QStringLiteral("--workspace"), ws.path(), QStringLiteral("report"),
                QStringLiteral("--study"), QStringLiteral("99999"), QStringLiteral("--pdf"), pdf,
                QStringLiteral("--force")});
    EXPECT_NE(noStudy.status, 0);
    EXPECT_TRUE(noStudy.err.contains(QStringLiteral("99999")));
}

} // namespace

namespace {

TEST(Cli, StatisticsOfTheDemoStudiesInEveryTemplate)
{
    TempWorkspace ws;
    // A range of the last 30 days ending today, in the yyyy-MM-dd form the stats command takes.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString monthAgo =
        QDate::currentDate().addDays(-30).toString(QStringLiteral("yyyy-MM-dd"));
    auto stats = [&](const QString& from, const QString& to, const QString& templ,
                     const QString& out) {
        return runCli({QStringLiteral("--workspace"), ws.path(), QStringLiteral("stats"),
                       QStringLiteral("--from"), from, QStringLiteral("--to"), to,
                       QStringLiteral("--template"), templ, QStringLiteral("--out"), out});
    };
    const struct
    {
        const char16_t* name;
        const char16_t* title;
        // When null, the total label is looked for instead.
        const char16_t* group; // a group of the demo studies
    } templates[] = {{u"1 医生工作量统计.fr3", u"超声科医生工作量统计表", u"张明"},
                     {u"2 检查部位统计.fr3", u"超声检查部位统计表", u"甲状腺"},
                     {u"3 阳性率统计.fr3", u"超声检查阳性率统计表", u"甲状腺"},
                     {u"4 每日检查量统计.fr3", u"超声科每日检查量统计表", nullptr}};
    for (const auto& t : templates) {
        const QString name = QString::fromUtf16(t.name);
        SCOPED_TRACE(name.toStdString());
        const QString pdf = ws.path() + QStringLiteral("stats-") + name + QStringLiteral(".pdf");
        const CliRun r = stats(monthAgo, today, name, pdf);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("警告"))) << r.err.toStdString();
        // All 20 demo studies fall within the range for every template.
        EXPECT_TRUE(r.out.contains(QStringLiteral("20 条病历"))) << r.out.toStdString();
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("澜川市人民医院"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf16(t.title)));
        EXPECT_TRUE(text.contains(QStringLiteral("统计日期：") + monthAgo + QStringLiteral(" 至 ") +
                                  today));
        EXPECT_TRUE(text.contains(QString::fromUtf16(t.group ? t.group : u"合计")));
        // The total row must read 20.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("合计\\s+20\\b"))));
    }

    // The same statistics as a web page: its chart is a picture beside it.
    const QString htm = ws.path() + QStringLiteral("stats.htm");
    // An .htm target produces HTML, with its chart saved as a PNG in a stats.files folder beside
    // the page.
    ASSERT_EQ(stats(monthAgo, today, QString::fromUtf16(templates[0].name), htm).status, 0);
    QFile page(htm);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("张明")));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"stats.files/img1.png\"")));
    EXPECT_FALSE(QImage(ws.path() + QStringLiteral("stats.files/img1.png")).isNull());

    // A range that starts after it ends is an empty report, not an error.
    const QString empty = ws.path() + QStringLiteral("empty.pdf");
    // With from and to swapped: a warning on standard error, status 0, and an empty report with a
    // total and a no-data note.
    const CliRun r = stats(today, monthAgo, QString::fromUtf16(templates[0].name), empty);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("晚于结束日期"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("0 条病历")));
    const QString emptyText = pdfText(empty);
    EXPECT_TRUE(emptyText.contains(QStringLiteral("合计")) &&
                emptyText.contains(QStringLiteral("无数据")))
        << emptyText.toStdString();
    // An impossible month is a usage error, status 2.
    EXPECT_EQ(
        stats(QStringLiteral("2024-13-01"), today, QString::fromUtf16(templates[0].name), empty)
            .status,
        2);
}

TEST(Cli, ExportWritesAStudysReportInTheFormatOfItsExtension)
{
    TempWorkspace ws;
    auto exportTo = [&](const QString& file) {
        return runCli({QStringLiteral("--workspace"), ws.path(), QStringLiteral("export"),
                       QStringLiteral("--study"), QStringLiteral("1"), QStringLiteral("--out"),
                       file});
    };
    // The output format follows only the file's extension; doc shares the RTF output, and tif and
    // tiff the TIFF one.
    for (const char* ext :
         {"pdf", "png", "bmp", "jpg", "htm", "html", "rtf", "doc", "xls", "tif", "tiff"}) {
        SCOPED_TRACE(ext);
        const QString file = ws.path() + QStringLiteral("报告.") + QString::fromLatin1(ext);
        const CliRun r = exportTo(file);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString(); // nothing of the libraries' own
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString suffix = QString::fromLatin1(ext);
        if (suffix == QLatin1String("pdf"))
            EXPECT_TRUE(pdfText(file).contains(QStringLiteral("罗兰"))); // the oldest demo study
        else if (QStringList{QStringLiteral("png"), QStringLiteral("bmp"), QStringLiteral("jpg")}
                     .contains(suffix))
            EXPECT_GT(QImage::fromData(bytes).width(), 1500); // A4 at 192 dpi
        else if (suffix.startsWith(QLatin1String("htm")))
            EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("罗兰")));
        else if (suffix == QLatin1String("rtf") || suffix == QLatin1String("doc"))
            EXPECT_TRUE(bytes.startsWith("{\\rtf1") &&
                        bytes.contains("\\u32599?\\u20848?")); // 罗兰
        else if (suffix == QLatin1String("xls"))
            EXPECT_TRUE(bytes.contains("<Workbook") &&
                        QString::fromUtf8(bytes).contains(QStringLiteral("罗兰")));
        else
            EXPECT_TRUE(bytes.startsWith("II*") || bytes.startsWith("MM"));
    }
    // An unknown extension and a folder that does not exist both fail with status 1, each with its
    // own message.
    const CliRun unknown = exportTo(ws.path() + QStringLiteral("报告.xyz"));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("不支持的文件类型")))
        << unknown.err.toStdString();
    const CliRun nowhere = exportTo(ws.path() + QStringLiteral("没有/报告.doc"));
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(nowhere.err.contains(QStringLiteral("无法写入文件"))) << nowhere.err.toStdString();
}

// Input a command cannot take is refused with its reason (a reversed date range is said,
// not refused); nothing is stored, no file is overwritten.
// Every command reads its options alike and names what it cannot take.
TEST(Cli, OptionsACommandCannotTakeAreNamed)
{
    // The cases are a misspelt option, an option without a value, a stray word, and an option
    // given twice; each must exit 2 with its message.
    TempWorkspace ws;
    const QStringList at{QStringLiteral("--workspace"), ws.path()};
    const struct
    {
        QStringList args;
        const char16_t* says;
    } cases[] = {
        {{QStringLiteral("register"), QStringLiteral("--nme"), QStringLiteral("张三")},
         u"未知选项: --nme\n用法:\n"},
        {{QStringLiteral("register"), QStringLiteral("--name")}, u"选项 --name 缺少值\n"},
        {{QStringLiteral("dicom-echo"), QStringLiteral("--bogus"), QStringLiteral("1")},
         u"未知选项: --bogus\n用法:\n"},
        {{QStringLiteral("dicom-status"), QStringLiteral("--study")}, u"选项 --study 缺少值\n"},
        {{QStringLiteral("fsck"), QStringLiteral("--repair"), QStringLiteral("--out"),
          QStringLiteral("x")},
         u"未知选项: --out\n"},
        {{QStringLiteral("audit"), QStringLiteral("--from")}, u"选项 --from 缺少值\n"},
        {{QStringLiteral("triage"), QStringLiteral("list"), QStringLiteral("stray")},
         u"未知选项: stray\n"},
        {{QStringLiteral("join"), QStringLiteral("--db-server"), QStringLiteral("h:1"),
          QStringLiteral("stray"), QStringLiteral("--bogus"), QStringLiteral("y")},
         u"未知参数: stray --bogus\n"},
        {{QStringLiteral("register"), QStringLiteral("--name"), QStringLiteral("甲"),
          QStringLiteral("--name"), QStringLiteral("乙")},
         u"选项 --name 给了两次"},
    };
    // For join, the leftovers are reported together as unknown arguments, in the order given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = runCli(at + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(c.says))) << r.err.toStdString();
    }
}

TEST(Cli, RefusesInputItCannotTakeAndChangesNothing)
{
    TempWorkspace ws;
    const QString w = ws.path();
    const QString configer = ws.ws().configPath();
    // A snapshot of what a refused command could change: the Study and DD_Doctor counts and the
    // raw bytes of the settings file.
    const auto fingerprint = [&] {
        Database db(QStringLiteral("refused-input"));
        EXPECT_TRUE(db.open(ws.settings(), w));
        QFile f(configer);
        f.open(QIODevice::ReadOnly);
        return QStringList{db.scalar(QStringLiteral("select count(*) from Study")).toString(),
                           db.scalar(QStringLiteral("select count(*) from DD_Doctor")).toString(),
                           QString::fromLatin1(f.readAll().toHex())};
    };
    const QStringList before = fingerprint();
    const QString at = QStringLiteral("--workspace");
    struct Case
    {
        QStringList args;
        int status;
        QString says;
    };
    const QString out = w + QStringLiteral("/out.pdf");
    // Most cases are usage errors with status 2. A value that cannot be stored, a backup onto the
    // settings file and an unreachable department database give status 1. A reversed audit range
    // only warns, with status 0.
    const Case cases[] = {
        {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--file"), configer,
          QStringLiteral("--section"), QStringLiteral("ReportStyle"), QStringLiteral("--key"),
          QStringLiteral("HospitalName"), QStringLiteral("--value"), QStringLiteral("澜川医院😀")},
         1,
         QStringLiteral("😀")},
        {{at, w, QStringLiteral("add-doctor"), QStringLiteral("--department"),
          QStringLiteral("超声科"), QStringLiteral("--name"), QStringLiteral("赵六"),
          QStringLiteral("--role"), QStringLiteral("诊断医生"), QStringLiteral("--password"),
          QString()},
         2,
         QStringLiteral("密码不能为空")},
        {{at, w, QStringLiteral("triage"), QStringLiteral("add"), QStringLiteral("--name"),
          QStringLiteral("钱七"), QStringLiteral("--sex"), QStringLiteral("女"),
          QStringLiteral("--age"), QStringLiteral("30"), QStringLiteral("--charge"),
          QStringLiteral("nan")},
         2,
         QStringLiteral("收费必须是")},
        {{at, w, QStringLiteral("export"), QStringLiteral("--study"), QStringLiteral("1"),
          QStringLiteral("--out"), out, QStringLiteral("--page"), QStringLiteral("-5")},
         2,
         QStringLiteral("页码应为从 1 开始的整数")},
        {{at, w, QStringLiteral("register"), QStringLiteral("--name"), QStringLiteral("王\n五"),
          QStringLiteral("--sex"), QStringLiteral("男"), QStringLiteral("--age"),
          QStringLiteral("40")},
         2,
         QStringLiteral("控制字符")},
        {{at, w, QStringLiteral("register"), QStringLiteral("--name"),
          QStringLiteral("王\x1b[31m五"), QStringLiteral("--sex"), QStringLiteral("男"),
          QStringLiteral("--age"), QStringLiteral("40")},
         2,
         QStringLiteral("控制字符")},
        {{at, w, QStringLiteral("audit"), QStringLiteral("--from"), QStringLiteral("2026-12-31"),
          QStringLiteral("--to"), QStringLiteral("2026-01-01")},
         0,
         QStringLiteral("晚于结束日期")},
        {{at, w, QStringLiteral("backup"), QStringLiteral("--out"), configer},
         1,
         QStringLiteral("工作站自己的文件")},
        // A department database that does not answer: the station keeps its settings.
        {{at, w, QStringLiteral("join"), QStringLiteral("--db-server"),
          QStringLiteral("127.0.0.1:1"), QStringLiteral("--database"), QStringLiteral("usws"),
          QStringLiteral("--db-user"), QStringLiteral("usws"), QStringLiteral("--image-server"),
          QStringLiteral("127.0.0.1:2"), QStringLiteral("--image-user"), QStringLiteral("img")},
         1,
         QStringLiteral("Configer.ini 保持原样，没有修改。")},
    };
    // No case may create out.pdf, the export with a bad page number included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // Nothing changed after all the cases, including the join that could not reach its database.
    EXPECT_EQ(fingerprint(), before);
}

} // namespace

namespace {

// A missing file reads as "<absent>", so the comparison also shows that no file appeared where
// there was none.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// A file named for output never lands on the workstation's own files (a stored picture, the
// settings, the database and its journal, the image store); another existing file is
// replaced only with --force.
TEST(Cli, OutputNeverReplacesTheWorkstationsFilesNorAnotherWithoutForce)
{
    TempWorkspace ws;
    const QString w = ws.path();
    const QStringList at{QStringLiteral("--workspace"), w};
    // capture runs without a login.
    const CliRun capture = runCli(at + QStringList{QStringLiteral("capture"),
                                                   QStringLiteral("--study"), QStringLiteral("1"),
                                                   QStringLiteral("--user"), QStringLiteral("1")});
    ASSERT_EQ(capture.status, 0) << capture.err.toStdString();
    const QString picture = capture.out.trimmed();
    {
        // Without a login the audit trail names the program (and the system account).
        Database d(QStringLiteral("cli-audit-user"));
        ASSERT_TRUE(d.open(ws.settings(), w));
        EXPECT_TRUE(d.scalar(QStringLiteral("select audit_user from usws_audit where "
                                            "audit_action = ? order by audit_key desc"),
                             {QStringLiteral("新增图像")})
                        .toString()
                        .startsWith(QStringLiteral("usws-cli")));
    }
    // The SQLite database and its -wal file sit in the workspace root.
    const QString db = w + QStringLiteral("usws.db");
    // Indexes used by the cases below: 0 the picture, 1 the settings, 2 the database, 3 its
    // journal, 4 a new name in the picture's folder, 5 the upload queue, 6 a name under
    // data/backup, 7 a symbolic link.
    const QStringList guarded{picture,
                              ws.ws().configPath(),
                              db,
                              db + QStringLiteral("-wal"),
                              QFileInfo(picture).absolutePath() + QStringLiteral("/new.pdf"),
                              w + QStringLiteral("data/upload-queue.txt"),
                              w + QStringLiteral("data/backup/export.pdf"),
                              w + QStringLiteral("link.jpg")};
    // A link to the next picture's name, not taken yet.
    ASSERT_TRUE(QFile::link(QFileInfo(picture).absolutePath() + QStringLiteral("/I9999999.jpg"),
                            guarded.last()));
    // Contents before the commands, kept for the comparison afterwards.
    QList<QByteArray> before;
    for (const QString& f : guarded)
        before << contentOf(f);
    const auto studies = [&] {
        Database d(QStringLiteral("guarded-output"));
        EXPECT_TRUE(d.open(ws.settings(), w));
        return d.scalar(QStringLiteral("select count(*) from Study")).toInt();
    };
    const int studiesBefore = studies();

    // The first statistics template in the workspace's Statist folder.
    const QString stats =
        w + QStringLiteral("Statist/") +
        QDir(w + QStringLiteral("Statist")).entryList({QStringLiteral("*.fr3")}).value(0);
    const QString a4 = w + QStringLiteral("doc/A4/A4-1 一幅图像.fr3");
    // Builds a command's arguments with the target as its output; backup, like any name not
    // listed, takes only --out.
    const auto command = [&](const QString& name, const QString& target) {
        if (name == QLatin1String("export"))
            return at + QStringList{name, QStringLiteral("--study"), QStringLiteral("1"),
                                    QStringLiteral("--out"), target};
        if (name == QLatin1String("report"))
            return at + QStringList{name, QStringLiteral("--study"), QStringLiteral("1"),
                                    QStringLiteral("--pdf"), target};
        if (name == QLatin1String("render"))
            return at + QStringList{name, QStringLiteral("--template"), a4, QStringLiteral("--pdf"),
                                    target};
        if (name == QLatin1String("stats"))
            return at + QStringList{name,
                                    QStringLiteral("--from"),
                                    QStringLiteral("2000-01-01"),
                                    QStringLiteral("--to"),
                                    QStringLiteral("2030-01-01"),
                                    QStringLiteral("--template"),
                                    stats,
                                    QStringLiteral("--out"),
                                    target};
        return at + QStringList{name, QStringLiteral("--out"), target};
    };
    // target is an index into guarded.
    const struct
    {
        const char* command;
        int target;
        const char16_t* says;
    } cases[] = {
        {"export", 0, u"工作站自己的文件"}, {"report", 1, u"工作站自己的文件"},
        {"render", 2, u"工作站自己的文件"}, {"stats", 4, u"工作站自己的文件"},
        {"export", 5, u"工作站自己的文件"}, {"backup", 2, u"工作站自己的文件"},
        {"backup", 3, u"工作站自己的文件"}, {"backup", 4, u"工作站自己的文件"},
        {"export", 6, u"工作站自己的文件"}, {"report", 7, u"工作站自己的文件"},
    };
    for (const auto& c : cases) {
        const QString target = guarded.at(c.target);
        SCOPED_TRACE(std::string(c.command) + " " + target.toStdString());
        for (const QString& force : {QString(), QStringLiteral("--force")}) {
            QStringList args = command(QString::fromLatin1(c.command), target);
            // --force goes right after the command name, at index 3 after the two workspace
            // arguments; backup gets no --force.
            if (!force.isEmpty() && QLatin1String(c.command) != QLatin1String("backup"))
                args.insert(3, force);
            const CliRun r = runCli(args);
            // With and without --force, every guarded target is refused with status 1.
            EXPECT_EQ(r.status, 1) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf16(c.says))) << r.err.toStdString();
        }
    }
    // The daily copy of the window goes the same way: never onto the database it copies.
    QString error;
    // The library backup refuses to write onto the database's own journal file.
    EXPECT_FALSE(DatabaseBackup::backup(db, db + QStringLiteral("-wal"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("正在使用的数据库"))) << error.toStdString();
    // Every guarded file is unchanged and no study was added.
    for (qsizetype i = 0; i < guarded.size(); ++i)
        EXPECT_EQ(contentOf(guarded.at(i)), before.at(i)) << guarded.at(i).toStdString();
    EXPECT_EQ(studies(), studiesBefore);

    // Any other file: kept without --force (which may stand anywhere among the options),
    // replaced with it.
    const QString other = w + QStringLiteral("other.pdf");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    for (const char* name : {"export", "report", "render", "stats"}) {
        SCOPED_TRACE(name);
        // Without --force an existing file is kept, and the message says it exists and points to
        // --force.
        const CliRun kept = runCli(command(QString::fromLatin1(name), other));
        EXPECT_EQ(kept.status, 1);
        EXPECT_TRUE(kept.err.contains(QStringLiteral("已存在"))) << kept.err.toStdString();
        EXPECT_TRUE(kept.err.contains(QStringLiteral("--force")));
        EXPECT_EQ(contentOf(other), QByteArray("mine"));
    }
    // An export with --force after the command name replaces the file with the report.
    QStringList forced = command(QStringLiteral("export"), other);
    forced.insert(3, QStringLiteral("--force"));
    const CliRun replaced = runCli(forced);
    EXPECT_EQ(replaced.status, 0) << replaced.err.toStdString();
    EXPECT_TRUE(pdfText(other).contains(QStringLiteral("罗兰")));
}

} // namespace
