// The study on screen is the doctor's choice alone: another station registering, saving or
// deleting on the same database, a list read again, a failed registration or a custom query
// never moves it, and no write of this window reaches another study.
#include "MainWindowFixture.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "data/AuditTrail.h"
#include "data/PatientNumbers.h"
#include "intake/Registration.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/TfrmModifyPatientInfo.h"
#include "intake/ui/TfrmNewStudy.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>

namespace {

class StudyOnScreen : public MainWindowFixture
{
protected:
    StudyOnScreen() : MainWindowFixture(QStringLiteral("on-screen-test")) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_TRUE(m_other.openLike(QStringLiteral("on-screen-test"), m_data.db().kind()));
    }
    StudyPanel& study() { return m_window->studyPanel(); }
    RecordPage& records() { return m_window->recordPage(); }
    QToolButton* bar(const char* name)
    {
        return m_window->GbTop->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    QString column(qint64 key, const char* name)
    {
        return m_data.db()
            .scalar(QStringLiteral("select %1 from study where study_key = ?")
                        .arg(QString::fromLatin1(name)),
                    {key})
            .toString();
    }
    qint64 studyCount()
    {
        return m_data.db().scalar(QStringLiteral("select count(*) from study")).toLongLong();
    }
    // The registration desk registers a patient on its own connection.
    qint64 registerElsewhere(const QString& name)
    {
        Registration::Fields f;
        f.name = name;
        f.sex = QStringLiteral("女");
        f.ageDigits = QStringLiteral("28");
        f.ageUnit = QStringLiteral("岁");
        f.bodyPart = QStringLiteral("乳腺");
        return Registration(m_other)
            .registerStudy(f, PatientNumbers(m_other), QDateTime::currentDateTime())
            .key;
    }
    void onModal(std::function<void(QWidget*)> fn) { onNextModal(m_window.get(), std::move(fn)); }

    Database m_other{QStringLiteral("on-screen-other")};
};

// 保存 and 修改 after a registration elsewhere (the list of the last patient then holds the new
// one): the form, the summary and every later write stay with the patient on screen.
TEST_F(StudyOnScreen, WritesAfterARegistrationElsewhereStayWithThePatientOnScreen)
{
    records().runCommand(StudyListQueries::Command::Last);
    const qint64 first = m_window->CurrentStudyKey();
    ASSERT_GT(first, 0);
    const QString name = column(first, "patient_name");
    const QString age = column(first, "patient_studyage");
    const qint64 arrived = registerElsewhere(QStringLiteral("新来的"));

    study().RichEdtFinding->setPlainText(QStringLiteral("第一位的所见"));
    bar("btnSave")->click();
    EXPECT_EQ(m_window->CurrentStudyKey(), first);
    EXPECT_EQ(study().RzEditName->text(), name);
    EXPECT_EQ(study().RzEditBingLiNum->text(), column(first, "patient_guid"));
    EXPECT_TRUE(records().LabelInfo->text().startsWith(QStringLiteral("【") + name));

    // 修改 writes the same patient.
    onModal([](QWidget* w) {
        if (auto* d = qobject_cast<TfrmModifyPatientInfo*>(w)) {
            auto* bed = d->findChild<QLineEdit*>(QStringLiteral("RzEditBedNum"));
            bed->setText(QStringLiteral("12床"));
            emit bed->textEdited(bed->text());
            d->btnSaveAndExitClick();
        }
    });
    m_window->registration().btnModifyClick();
    EXPECT_EQ(m_window->CurrentStudyKey(), first);
    EXPECT_EQ(column(first, "study_number3"), QStringLiteral("12床"));

    study().RichEdtFinding->setPlainText(QStringLiteral("第一位的所见，补充"));
    bar("btnSave")->click();
    EXPECT_EQ(column(first, "report_finding"), QStringLiteral("第一位的所见，补充"));
    EXPECT_EQ(column(first, "patient_studyage"), age);
    EXPECT_EQ(column(arrived, "report_finding"), QString());
    EXPECT_EQ(column(arrived, "study_number3"), QString());
    EXPECT_EQ(column(arrived, "patient_studyage"), QStringLiteral("28岁"));
    EXPECT_EQ(m_prompter.texts(), QStringList{}) << m_prompter.texts().join(u'|').toStdString();
}

// Another station saved the study on screen: the doctor's next save shows that version whole
// (its age too), and the save after it keeps that age.
TEST_F(StudyOnScreen, AReportSavedElsewhereIsTakenOverWithItsAge)
{
    records().runCommand(StudyListQueries::Command::Last);
    const qint64 key = m_window->CurrentStudyKey();
    Registration other(m_other);
    Registration::Report r;
    r.ageDigits = QStringLiteral("40");
    r.ageUnit = QStringLiteral("岁");
    r.finding = QStringLiteral("他站所见");
    ASSERT_EQ(
        other.saveReport(key, r, m_other.serverNow().date(), other.stored(key).revision).outcome,
        Registration::Outcome::Saved);
    bar("btnSave")->click(); // nothing typed: the other version is shown
    EXPECT_EQ(study().RichEdtFinding->toPlainText(), QStringLiteral("他站所见"));
    EXPECT_EQ(study().RzEditAge->text() + study().DbCmbAgeType->currentText(),
              QStringLiteral("40岁"));
    study().RichEdtFinding->appendPlainText(QStringLiteral("补充"));
    bar("btnSave")->click();
    EXPECT_EQ(column(key, "patient_studyage"), QStringLiteral("40岁"));
    EXPECT_EQ(column(key, "report_finding"), QStringLiteral("他站所见\n补充"));
}

// A click means a study: the save it starts reads the list again (with a study registered
// meanwhile on top), and the study clicked is the one that opens.
TEST_F(StudyOnScreen, AClickOpensTheStudyClickedWhateverTheSaveDoesToTheList)
{
    records().runCommand(StudyListQueries::Command::Hundred);
    ASSERT_GT(m_data.ADOQueryCommon.recordCount(), 3);
    records().RzDBGridPatientListCellClick(0);
    const qint64 typedInto = m_window->CurrentStudyKey();
    const qint64 clicked = m_data.ADOQueryCommon.value(2, QStringLiteral("study_key")).toLongLong();
    study().RichEdtFinding->setPlainText(QStringLiteral("先保存的所见"));
    registerElsewhere(QStringLiteral("插队的"));
    m_prompter.choices = {Prompter::Answer::Yes};
    records().RzDBGridPatientListCellClick(2);
    EXPECT_EQ(column(typedInto, "report_finding"), QStringLiteral("先保存的所见"));
    ASSERT_EQ(m_window->CurrentStudyKey(), clicked);
    EXPECT_EQ(study().RzEditName->text(), column(clicked, "patient_name"));
}

// Past the last study 下一位 finds nothing, as often as it is pressed; the study registered
// then is the next one.
TEST_F(StudyOnScreen, NextFindsTheStudyRegisteredAfterSteppingPastTheEnd)
{
    records().runCommand(StudyListQueries::Command::Last);
    bar("btnNext")->click();
    bar("btnNext")->click();
    EXPECT_EQ(m_window->CurrentStudyKey(), 0);
    const qint64 arrived = registerElsewhere(QStringLiteral("后来的"));
    bar("btnNext")->click();
    EXPECT_EQ(m_window->CurrentStudyKey(), arrived);
    EXPECT_EQ(study().RzEditName->text(), QStringLiteral("后来的"));
}

// The custom query closes the list: the study on screen stays whole, and the body-part picker
// and a save still write it.
TEST_F(StudyOnScreen, TheCustomQueryLeavesTheStudyOnScreenWholeAndWritable)
{
    records().runCommand(StudyListQueries::Command::Hundred);
    records().RzDBGridPatientListCellClick(0);
    const qint64 key = m_window->CurrentStudyKey();
    m_window->ShowRecordPage();
    records().ActionQueryCustomExecute();
    m_window->HideRecordPage();
    EXPECT_EQ(study().RzEditName->text(), column(key, "patient_name"));
    EXPECT_EQ(study().RzEditBingLiNum->text(), column(key, "patient_guid"));
    EXPECT_EQ(study().current().CurrentStudyNumber, column(key, "patient_guid"));
    QListWidget* parts = m_window->registration().RzCheckList1;
    ASSERT_GT(parts->count(), 0);
    m_window->registration().RzCheckList1Click(parts->item(0));
    bar("btnSave")->click();
    EXPECT_EQ(column(key, "study_bodypart"), parts->item(0)->text());
}

// 新增 while the database refuses new rows: the study before stays on screen untouched (its
// doctors too), the window keeps what was typed and registers once the database takes it;
// closed with nothing typed, a new study leaves no row.
TEST_F(StudyOnScreen, ANewStudyThatFailsOrStaysEmptyLeavesTheStudyBefore)
{
    records().runCommand(StudyListQueries::Command::Hundred);
    records().RzDBGridPatientListCellClick(0);
    const qint64 before = m_window->CurrentStudyKey();
    m_data.db().execute(QStringLiteral("update study set report_diagnostician = ? where "
                                       "study_key = ?"),
                        {QStringLiteral("一室医生"), before});
    const qint64 count = studyCount();
    m_data.db().execute(QStringLiteral("create trigger usws_refuse before insert on study begin "
                                       "select raise(abort, 'refused'); end"));
    QSize opened;
    onModal([this, &opened](QWidget* w) {
        auto* d = qobject_cast<TfrmNewStudy*>(w);
        if (!d)
            return;
        opened = d->size();
        d->form()->RzEditName->setText(QStringLiteral("等数据库的"));
        d->btnSaveAndExitClick(); // still refused: the dialog stays with the name
        EXPECT_EQ(d->form()->RzEditName->text(), QStringLiteral("等数据库的"));
        m_data.db().execute(QStringLiteral("drop trigger usws_refuse"));
        d->btnSaveAndExitClick();
    });
    bar("btnAdd")->click();
    EXPECT_GT(opened.width(), 300);
    EXPECT_EQ(column(before, "report_diagnostician"), QStringLiteral("一室医生"));
    EXPECT_EQ(studyCount(), count + 1);
    const qint64 added = m_window->CurrentStudyKey();
    EXPECT_NE(added, before);
    EXPECT_EQ(column(added, "patient_name"), QStringLiteral("等数据库的"));

    // Opened and closed with ×: no row, the audit trail says why, the study before is back.
    records().runCommand(StudyListQueries::Command::Hundred);
    records().RzDBGridPatientListCellClick(0);
    const qint64 shown = m_window->CurrentStudyKey();
    onModal([](QWidget* w) {
        if (auto* d = qobject_cast<TfrmNewStudy*>(w))
            d->reject();
    });
    bar("btnAdd")->click();
    EXPECT_EQ(studyCount(), count + 1);
    EXPECT_EQ(m_window->CurrentStudyKey(), shown);
    EXPECT_EQ(study().RzEditName->text(), column(shown, "patient_name"));
    EXPECT_GT(
        m_data.db()
            .scalar(QStringLiteral("select count(*) from usws_audit where audit_detail like ?"),
                    {QStringLiteral("%新增后未填写即关闭%")})
            .toInt(),
        0);
}

// A report with findings names its diagnosing doctor; another doctor chosen in the list (with
// a login) is named in the top bar.
TEST_F(StudyOnScreen, TheDiagnosingDoctorIsNamedInTheReportAndTheTopBar)
{
    records().runCommand(StudyListQueries::Command::Hundred);
    records().RzDBGridPatientListCellClick(0);
    const qint64 key = m_window->CurrentStudyKey();
    study().RzComboBoxdiagnostician->setCurrentIndex(-1);
    study().RichEdtFinding->setPlainText(QStringLiteral("有所见无医生"));
    bar("btnSave")->click();
    EXPECT_EQ(column(key, "report_diagnostician"), QStringLiteral("张明"));

    QComboBox* diag = study().RzComboBoxdiagnostician;
    const int other = diag->findText(QStringLiteral("李华"));
    ASSERT_GE(other, 0);
    chooseDiagnostician(diag, other);
    ASSERT_EQ(m_state.CurrentUserName, QStringLiteral("李华"));
    EXPECT_EQ(m_window->lblUserName->text(), QStringLiteral("李华"));
}

} // namespace
