/*
 * Exercises the audit trail on each backend through the services that write to it. These are
 * logins and password changes, doctor accounts, registration and reports, image import and
 * removal, study deletion, dictionary edits and settings changes. SetUp names a workstation and a
 * user for the session, and rows() reads today's entries back as action|user|detail strings for
 * comparison. Other tests drop the audit table to show that a recorded change fails together with
 * its row. They also diff settings files key by key and check that AuditPage and the usws-cli
 * audit command filter by day.
 */
#include "data/AuditTrail.h"
#include "app/LoginService.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "data/DataModule.h"
#include "data/Schema.h"
#include "intake/Registration.h"
#include "review/StudyImages.h"
#include "settings/DictionaryMaintenance.h"
#include "settings/ui/AuditPage.h"
#include "support/DbFixture.h"

#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTableWidget>

namespace {

class AuditTrailTest : public BackendTest
{
protected:
    // Switched on for every test here; the 超声科 doctor whose password is 1234 and the studies with
    // keys 2 and 3 used below are not created by these tests.
    bool demo() const override { return true; }
    void SetUp() override
    {
        BackendTest::SetUp();
        // A skipped backend or a failed base setup leaves no database to set the session on, so
        // SetUp stops here.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Later rows are expected to carry this station and, for actions that are not logins, this
        // user.
        m_db.setSession(QStringLiteral("US-ROOM-2"), QStringLiteral("张明"));
    }
    // Action, user and detail of every row, oldest first.
    QStringList rows()
    {
        QStringList r;
        // Both bounds are today, so rows written on any other day are not returned.
        for (const AuditTrail::Entry& e :
             AuditTrail(m_db).list(QDate::currentDate(), QDate::currentDate()))
            r << e.action + QLatin1Char('|') + e.user + QLatin1Char('|') + e.detail;
        return r;
    }
    int count(const QString& table)
    {
        // The table name is joined into the SQL text, so callers pass only fixed names.
        return m_db.scalar(QStringLiteral("select count(*) from ") + table).toInt();
    }
};

TEST_P(AuditTrailTest, EveryRecordedActionWritesOneRowWithWorkstationAndUser)
{
    const PasswordStorage passwords = PasswordStorage::detect(m_db, PasswordStorage::Mode::Auto);
    const LoginService accounts(m_db, passwords);
    // The first doctor listed for 超声科 is the account whose logins and password change are checked
    // below.
    const QString doctor = accounts.doctors(QStringLiteral("超声科")).front().key;
    const QString name = accounts.doctors(QStringLiteral("超声科")).front().name;
    // The right password, the wrong one and the change give the first three rows; login rows name
    // the doctor logging in, not the session user, and carry no detail.
    EXPECT_TRUE(accounts.verify(doctor, QStringLiteral("1234")));
    EXPECT_FALSE(accounts.verify(doctor, QStringLiteral("4321")));
    EXPECT_EQ(accounts.changePassword(doctor, QStringLiteral("1234"), QStringLiteral("5678")),
              LoginService::ChangeResult::Changed);
    // Adding a doctor is recorded as an account change by the session user, 张明.
    accounts.addDoctor(QStringLiteral("超声科"), QStringLiteral("吴青"), QStringLiteral("记录医生"),
                       QStringLiteral("Secret1"));

    Configer config(m_ws->ws().configPath());
    ImageStore store(m_db, config, m_ws->ws(), QStringLiteral("ws1"));
    RecordingPrompter prompter;
    ASSERT_TRUE(store.open(&prompter));
    StudyImages images(m_db, store, m_ws->ws());
    const QString source = m_ws->path() + QStringLiteral("pic.jpg");
    {
        // A picture the import can read back (it stores nothing it cannot show).
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(source, "JPG"));
    }
    Registration::Fields fields;
    fields.name = QStringLiteral("王五");
    fields.number = QStringLiteral("20240101001");
    const qint64 registered =
        Registration(m_db).insertStudy(fields, QDateTime::currentDateTime(), QDate::currentDate());
    Registration::Report report;
    report.finding = QStringLiteral("肝脏大小形态正常。");
    EXPECT_EQ(Registration(m_db).saveReport(registered, report, QDate::currentDate(), 0).outcome,
              Registration::Outcome::Saved);
    // The image goes into study 2 while the report went to the newly registered study; each row is
    // checked by its detail, not by its study.
    const QString stored = images.importFile(2, source, m_db.serverNow());
    ASSERT_FALSE(stored.isEmpty());
    // What the delete names for the image server: the picture's folder and name there.
    EXPECT_TRUE(
        images.remove(2, stored).endsWith(QLatin1Char('\\') + QFileInfo(stored).fileName()));
    // Deleting study 3 gives the ninth and last row; its study key and station are read back
    // below.
    Registration(m_db).deleteStudy(3);

    const QStringList r = rows();
    // Nine actions in order: login, failed login, password change, new doctor, registration,
    // report save, image import, image delete and study delete.
    ASSERT_EQ(r.size(), 9) << r.join(u'\n').toStdString();
    EXPECT_EQ(r[0], QStringLiteral("登录|") + name + QLatin1Char('|'));
    EXPECT_EQ(r[1], QStringLiteral("登录失败|") + name + QLatin1Char('|'));
    EXPECT_EQ(r[2], QStringLiteral("修改密码|") + name + QLatin1Char('|') + name);
    EXPECT_TRUE(r[3].startsWith(QStringLiteral("修改账户|张明|增加医生 吴青")))
        << r[3].toStdString();
    EXPECT_EQ(r[4], QStringLiteral("登记病历|张明|王五 20240101001"));
    EXPECT_EQ(r[5], QStringLiteral("保存报告|张明|第 1 次保存"));
    EXPECT_EQ(r[6], QStringLiteral("新增图像|张明|") + QFileInfo(stored).fileName());
    EXPECT_EQ(r[7], QStringLiteral("删除图像|张明|") + QFileInfo(stored).fileName());
    EXPECT_TRUE(r[8].startsWith(QStringLiteral("删除病历|张明|"))) << r[8].toStdString();
    // No row may contain any of the three passwords used: the old one, the new one or the new
    // doctor's.
    for (const QString& row : r) {
        EXPECT_FALSE(row.contains(QStringLiteral("1234")) || row.contains(QStringLiteral("5678")) ||
                     row.contains(QStringLiteral("Secret1")));
    }
    const AuditTrail::Entry last =
        AuditTrail(m_db).list(QDate::currentDate(), QDate::currentDate()).last();
    EXPECT_EQ(last.station, QStringLiteral("US-ROOM-2"));
    EXPECT_EQ(last.studyKey, 3);
    // The time is compared with the database server's clock, allowing a minute of difference.
    EXPECT_LE(qAbs(last.time.secsTo(m_db.serverNow())), 60);
}

TEST_P(AuditTrailTest, NoChangeWithoutItsRowAndNoRowWithoutItsChange)
{
    // A second connection through TDataModu with its own session user, so dictionary edits go
    // through it while m_db counts rows.
    TDataModu data(m_ws->path(), nullptr, QStringLiteral("audit-dict"));
    QString error;
    ASSERT_TRUE(data.ConnectDatabase(m_ws->settings(), &error)) << error.toStdString();
    data.db().setSession({}, QStringLiteral("李华"));
    RecordingPrompter prompter;
    DictionaryMaintenance dm(data, prompter);
    dm.openAll();
    ASSERT_EQ(dm.add(DictGroup::Address, {QStringLiteral("滨江区")}),
              DictionaryMaintenance::Outcome::Done);

    // Without its table the audit row cannot be written: the change it records goes too.
    const int studies = count(QStringLiteral("Study"));
    const int addresses = count(QStringLiteral("DD_Address"));
    // Dropping the audit table makes every audit write fail from here on.
    m_db.execute(QStringLiteral("drop table usws_audit"));
    // The delete throws and the Study count stays the same, so the deletion does not outlive its
    // failed audit row.
    EXPECT_THROW(Registration(m_db).deleteStudy(2), DbError);
    EXPECT_EQ(count(QStringLiteral("Study")), studies);
    // The dictionary path reports Failed instead of throwing, and the address count stays the
    // same.
    EXPECT_EQ(dm.add(DictGroup::Address, {QStringLiteral("西湖区")}),
              DictionaryMaintenance::Outcome::Failed);
    EXPECT_EQ(count(QStringLiteral("DD_Address")), addresses);
    // Even a password check throws, since a login is one of the recorded actions.
    EXPECT_THROW(
        LoginService(m_db, PasswordStorage()).verify(QStringLiteral("1"), QStringLiteral("1234")),
        DbError);

    // An upgrade brings the table back, empty: earlier rows are not invented.
    m_db.execute(QStringLiteral("update usws_version set version = 1"));
    // Setting the stored version back to 1 makes upgrade run the later steps again; the result is
    // the current Schema::Version and a recreated audit table with no rows.
    SchemaManager(m_db).upgrade();
    EXPECT_EQ(SchemaManager(m_db).version(), Schema::Version);
    EXPECT_EQ(count(QStringLiteral("usws_audit")), 0);
}

TEST_P(AuditTrailTest, SettingsRowsNameTheKeysNeverTheirValues)
{
    // The two files differ in DBPASSWORD's value, in showsearch's value and in a new usecompress
    // key; DBTYPE is the same in both.
    const QByteArray before =
        "[DBPARAM]\nDBPASSWORD=old-secret\nDBTYPE=SQLITE\n[Setup]\nshowsearch=0\n";
    const QByteArray after =
        "[DBPARAM]\nDBPASSWORD=new-secret\nDBTYPE=SQLITE\n[Setup]\nshowsearch=1\n"
        "usecompress=1\n";
    AuditTrail audit(m_db);
    audit.recordSettings(QStringLiteral("选项设置"), before, before); // nothing changed: no row
    // A window writing a key it did not find, empty, changed nothing either.
    audit.recordSettings(QStringLiteral("选项设置"), before, before + "portdevice=\n");
    // Only this call writes a row. It names each changed key as section/key in the order of the
    // file and leaves out every value, so neither password reaches the table.
    audit.recordSettings(QStringLiteral("选项设置"), before, after);
    const QStringList r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0], QStringLiteral("修改设置|张明|选项设置：DBPARAM/DBPASSWORD Setup/showsearch "
                                   "Setup/usecompress"));
    EXPECT_FALSE(r[0].contains(QStringLiteral("secret")));
}

TEST_P(AuditTrailTest, ThePageAndTheCommandLineShowTheChosenDaysOnly)
{
    // One row written today through the normal path, for study key 1.
    AuditTrail(m_db).record(AuditAction::Print, QStringLiteral("今天的打印"), 1);
    // A second row is written straight into the table from another station, dated long before
    // today at 30 seconds to midnight, so it falls outside the page's default range.
    m_db.execute(QStringLiteral("insert into usws_audit (audit_time, audit_station, audit_user, "
                                "audit_action, audit_detail, study_key) values (?, ?, ?, ?, ?, ?)"),
                 {QDateTime(QDate(2024, 5, 2), QTime(23, 59, 30)), QStringLiteral("ws9"),
                  QStringLiteral("王芳"), QStringLiteral("打印报告"), QStringLiteral("旧的打印"),
                  2});

    RecordingPrompter prompter;
    AuditPage page(m_db, prompter);
    // After show the grid holds the result of the default range.
    page.show();
    ASSERT_EQ(page.gridAudit->rowCount(), 1); // the last seven days
    EXPECT_EQ(page.gridAudit->item(0, 4)->text(), QStringLiteral("今天的打印"));
    EXPECT_EQ(page.gridAudit->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Both bounds are set to the same day and the row at 23:59:30 is still found, so the end day
    // counts up to its last second.
    page.dtpAuditFrom->setDate(QDate(2024, 5, 2));
    page.dtpAuditTo->setDate(QDate(2024, 5, 2));
    page.btnAuditQueryClick();
    ASSERT_EQ(page.gridAudit->rowCount(), 1);
    // Column 0 shows the time to the second, column 2 the user and column 4 the detail.
    EXPECT_EQ(page.gridAudit->item(0, 0)->text(), QStringLiteral("2024-05-02 23:59:30"));
    EXPECT_EQ(page.gridAudit->item(0, 2)->text(), QStringLiteral("王芳"));

    QProcess cli;
    // The command-line tool reads the same workspace; its two-day range takes in the old row but
    // not today's.
    cli.start(binaryPath(QStringLiteral("usws-cli")),
              {QStringLiteral("--workspace"), m_ws->path(), QStringLiteral("audit"),
               QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--to"),
               QStringLiteral("2024-05-02")});
    // Up to a minute for the tool to finish; a timeout fails the test before any output is read.
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("旧的打印")));
    EXPECT_FALSE(out.contains(QStringLiteral("今天的打印")));
}

USWS_ON_EVERY_BACKEND(AuditTrailTest);

} // namespace
