/*
 * Tests Registration directly against a database, once per backend: how new studies are numbered
 * and what their rows hold, how report saves check the revision they loaded, the audit rows
 * written when identity fields change, deleting a study together with its picture rows, and the
 * GBK length check made before any write. The helpers register one fixed patient, read one study
 * column by key, and add one image row for a study.
 */
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "intake/Registration.h"
#include "support/DbFixture.h"

#include <QSqlQuery>

namespace {

// Registration as the dialogs, the triage queue and the command line use it, on a real
// database and without any window.
class RegistrationLogicTest : public BackendTest
{
protected:
    // The column name is pasted into the SQL text and only the key is bound, so callers pass plain
    // column names or expressions.
    QVariant column(qint64 key, const QString& name) const
    {
        return m_db.scalar(QStringLiteral("select ") + name +
                               QStringLiteral(" from study where study_key = ?"),
                           {key});
    }
    // Every field except the name is fixed, so two calls differ only in the name and the number
    // they are given.
    Registration::Registered registered(const QString& name) const
    {
        Registration::Fields f;
        f.name = name;
        f.sex = QStringLiteral("女");
        f.ageDigits = QStringLiteral("35");
        f.ageUnit = QStringLiteral("岁");
        // bodyPartText puts a space after every part: the two parts are stored as "肝 胆 ", which
        // the first test checks.
        f.bodyPart = Registration::bodyPartText({QStringLiteral("肝"), QStringLiteral("胆")});
        f.charge = QStringLiteral("60");
        return Registration(m_db).registerStudy(f, PatientNumbers(m_db),
                                                QDateTime::currentDateTime());
    }
    // Inserts one image row for the study and returns its new image_key; the path is built from
    // the study key.
    qint64 picture(qint64 study, const QString& name) const
    {
        return m_db.insertRow(
            QStringLiteral("images"), QStringLiteral("image_key"),
            {{QStringLiteral("study_key"), study},
             {QStringLiteral("image_path"), QStringLiteral("20261214\\S%1").arg(study)},
             {QStringLiteral("image_name"), name}});
    }
};

TEST_P(RegistrationLogicTest, NumbersFollowTheServerDayAndTheRowHoldsWhatWasTyped)
{
    // Read before registering, because numbers and the birthday follow the server's day and not
    // the local clock.
    const QDate serverDay = m_db.serverNow().date();
    const Registration::Registered first = registered(QStringLiteral("王芳"));
    const Registration::Registered second = registered(QStringLiteral("李娜"));
    ASSERT_GT(first.key, 0);
    EXPECT_TRUE(first.number.startsWith(serverDay.toString(QStringLiteral("yyyyMMdd"))))
        << first.number.toStdString();
    // Numbers are the day prefix followed by a counter, so two registrations made one after the
    // other on the same day differ by exactly one.
    EXPECT_EQ(second.number.toLongLong(), first.number.toLongLong() + 1);
    EXPECT_EQ(column(first.key, QStringLiteral("patient_guid")).toString(), first.number);
    EXPECT_EQ(column(first.key, QStringLiteral("study_guid")).toString(), first.number);
    EXPECT_EQ(column(first.key, QStringLiteral("patient_name")).toString(), QStringLiteral("王芳"));
    EXPECT_EQ(column(first.key, QStringLiteral("patient_studyage")).toString(),
              QStringLiteral("35岁"));
    // The birthday is worked out from the age: 35 岁 on the server day gives the same calendar day
    // 35 years earlier.
    EXPECT_EQ(Database::toDateTime(column(first.key, QStringLiteral("patient_birthday"))).date(),
              serverDay.addYears(-35));
    EXPECT_EQ(column(first.key, QStringLiteral("study_bodypart")).toString(),
              QStringLiteral("肝 胆 "));
    EXPECT_DOUBLE_EQ(column(first.key, QStringLiteral("study_charge")).toDouble(), 60.0);
    EXPECT_EQ(column(second.key, QStringLiteral("patient_name")).toString(),
              QStringLiteral("李娜"));
}

// A save writes only over the revision it loaded: a save in between or a deleted study
// leaves the row as it is and says which happened.
TEST_P(RegistrationLogicTest, ASaveAfterAnotherSaveOrADeleteWritesNothing)
{
    const Registration reg(m_db);
    const qint64 key = registered(QStringLiteral("王芳")).key;
    Registration::Report report;
    report.finding = QStringLiteral("肝脏大小正常。");
    report.diagnosis = QStringLiteral("肝脏未见异常");
    const QDate day = m_db.serverNow().date();
    // The last argument is the revision the caller loaded; 0 stands for a study that has never
    // been saved, and the first save stores revision 1.
    const Registration::SaveResult saved = reg.saveReport(key, report, day, 0);
    ASSERT_EQ(saved.outcome, Registration::Outcome::Saved);
    EXPECT_EQ(saved.stored.revision, 1);

    Registration::Report stale = report;
    stale.finding = QStringLiteral("另一工作站的旧版本");
    // This save still says revision 0 while the row is at revision 1, so it is refused as Changed,
    // and the result carries the version that is stored.
    const Registration::SaveResult late = reg.saveReport(key, stale, day, 0);
    EXPECT_EQ(late.outcome, Registration::Outcome::Changed);
    EXPECT_EQ(late.stored.finding, report.finding);
    EXPECT_EQ(column(key, QStringLiteral("report_finding")).toString(), report.finding);
    // 覆盖: written over the version found, which the audit trail names.
    ASSERT_EQ(reg.saveReport(key, stale, day, late.stored.revision, {}, &late.stored).outcome,
              Registration::Outcome::Saved);
    // The overwriting save passes the revision it found together with that stored version.
    EXPECT_EQ(column(key, QStringLiteral("report_finding")).toString(), stale.finding);
    // The overwrite is the second stored save, and the audit detail names, through savedByWhom,
    // who saved the version it replaced; exactly one such row is expected.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from usws_audit where audit_detail = ?"),
                          {QStringLiteral("第 2 次保存，覆盖了%1的版本")
                               .arg(Registration::savedByWhom(late.stored))})
                  .toInt(),
              1);

    reg.deleteStudy(key);
    // Once the row is deleted, the save reports Gone rather than Changed, even though the revision
    // it passes does not match either.
    EXPECT_EQ(reg.saveReport(key, report, day, 2).outcome, Registration::Outcome::Gone);
    Registration::Fields f;
    f.name = QStringLiteral("王芳");
    // updateStudy returns false for a key that no longer has a row.
    EXPECT_FALSE(reg.updateStudy(key, f, day));
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {key})
                  .toInt(),
              0);
}

// Who the patient is never changes without a trace: 修改 writes one audit row per identity
// field with before and after; the other fields and an unchanged save write none.
TEST_P(RegistrationLogicTest, IdentityChangesAreAuditedWithBeforeAndAfter)
{
    const Registration reg(m_db);
    const qint64 key = registered(QStringLiteral("王芳")).key;
    // Reads the audit details of the patient-data edit action for this study, in the order they
    // were written.
    const auto rows = [&] {
        QStringList details;
        QSqlQuery q = m_db.query(QStringLiteral("select audit_detail from usws_audit where "
                                                "audit_action = ? and study_key = ? order by "
                                                "audit_key"),
                                 {QStringLiteral("修改病人资料"), key});
        while (q.next())
            details << q.value(0).toString();
        return details;
    };
    Registration::Fields f;
    // The fields are filled with exactly what the registration stored, so this first update
    // changes nothing and must write no audit row.
    f.number = column(key, QStringLiteral("patient_guid")).toString();
    f.studyNumber = f.number;
    f.name = QStringLiteral("王芳");
    f.sex = QStringLiteral("女");
    f.ageDigits = QStringLiteral("35");
    f.ageUnit = QStringLiteral("岁");
    f.bodyPart = QStringLiteral("肝 胆 ");
    const QDate day = m_db.serverNow().date();
    ASSERT_TRUE(reg.updateStudy(key, f, day));
    EXPECT_EQ(rows(), QStringList());

    f.name = QStringLiteral("王芳芳");
    f.sex = QStringLiteral("男");
    f.bodyPart = QStringLiteral("甲状腺 "); // not who the patient is
    ASSERT_TRUE(reg.updateStudy(key, f, day));
    // One row per changed identity field, name first and then sex, each with its before and after
    // values; the changed body part adds nothing.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("病人姓名：王芳 → 王芳芳"),
                                   QStringLiteral("病人性别：女 → 男")}));
}

// The delete takes the study's picture rows with it and names their files for removal;
// the next study's rows and pictures stay.
TEST_P(RegistrationLogicTest, DeleteTakesOnlyItsOwnPictures)
{
    const qint64 gone = registered(QStringLiteral("王芳")).key;
    const qint64 next = registered(QStringLiteral("李娜")).key;
    picture(gone, QStringLiteral("P1.jpg"));
    picture(next, QStringLiteral("P2.jpg"));
    // deleteStudy returns one pair for each picture row of the deleted study, with the file name
    // as its second member.
    const auto pictures = Registration(m_db).deleteStudy(gone);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].second, QStringLiteral("P1.jpg"));
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from images where study_key = ?"), {gone})
                  .toInt(),
              0);
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("select image_name from images where study_key = ?"), {next})
            .toString(),
        QStringLiteral("P2.jpg"));
    EXPECT_EQ(column(next, QStringLiteral("patient_name")).toString(), QStringLiteral("李娜"));
}

// A text longer than its column is found before anything is written (counted in GBK bytes:
// 40 汉字 are 80 bytes).
TEST_P(RegistrationLogicTest, ATextLongerThanItsColumnIsNamedBeforeAnyWrite)
{
    Registration::Fields f;
    // Forty copies of a character that takes two GBK bytes make 80 bytes, more than the name
    // column holds.
    f.name = QString(40, QChar(u'王'));
    QString text;
    // On a refusal, the optional out parameter receives the text that was too long; an empty
    // message means that every field fits.
    const QString message = Registration::tooLong(f, &text);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(text, f.name);
    f.name = QStringLiteral("王芳");
    EXPECT_TRUE(Registration::tooLong(f).isEmpty());
}

// Runs the suite once on each backend that the macro instantiates.
USWS_ON_EVERY_BACKEND(RegistrationLogicTest);

} // namespace
