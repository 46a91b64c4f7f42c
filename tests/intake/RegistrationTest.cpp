/*
 * Drives registration through the main window and its dialogs on a real database, for SQLite and
 * for Postgres. It covers how new studies are numbered and what they are stored with, saving the
 * typed fields and the report header, deleting with its question, the new-study and modify
 * dialogs, length limits, refusals by the database and a full disk, the command-line tool compared
 * column by column with the dialog, body-part picking and the measurement tabs, and switching the
 * diagnosing doctor through a login. m_prompter records every message it is asked to show and
 * returns scripted answers; closeNextDialog closes modal dialogs that would otherwise block the
 * call that opened them.
 */
#include "app/LoginService.h"
#include "app/MainWindowFixture.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/TfrmModifyPatientInfo.h"
#include "intake/ui/TfrmNewStudy.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class RegistrationTest : public BackendWindowFixture
{
protected:
    RegistrationTest() : BackendWindowFixture(QStringLiteral("registration-test")) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openData());
        // openData may mark the test as skipped, for example when a backend is not available; no
        // window is opened then.
        if (!IsSkipped())
            openWindow();
    }
    RegistrationController& reg() { return m_window->registration(); }
    StudyPanel& study() { return m_window->studyPanel(); }
    // The study list's data set, whose current row the panel and the delete follow.
    DataSet& studies() { return m_data->ADOQueryCommon; }
    QVariant column(qint64 key, const QString& column)
    {
        return m_data->db().scalar(QStringLiteral("select ") + column +
                                       QStringLiteral(" from study where study_key = ?"),
                                   {key});
    }
    QString today() const
    {
        return m_data->db().serverNow().date().toString(QStringLiteral("yyyyMMdd"));
    }
    // Finds today's highest counter: only 11-character numbers starting with today's yyyyMMdd
    // count, and their last three digits are the counter, so a number ending in 007 gives 7.
    int highestToday()
    {
        int best = 0;
        const QString day = today();
        QSqlQuery q = m_data->db().query(QStringLiteral("select patient_guid from study"));
        while (q.next()) {
            const QString g = q.value(0).toString();
            if (g.size() == 11 && g.startsWith(day))
                best = std::max(best, g.mid(8).toInt());
        }
        return best;
    }
    // Closes the modal dialog that the next call opens, once it runs modally.
    static void closeNextDialog(const std::function<void(QWidget*)>& before = {})
    {
        // A modal call blocks the test until the dialog closes, so a timer polls every 20 ms for
        // the modal widget, stops and deletes itself once it finds it, runs before on it, and
        // closes it only if before left it open.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, before] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            timer->stop();
            timer->deleteLater();
            if (before)
                before(w);
            if (w->isVisible())
                w->close();
        });
        timer->start(20);
    }
};

TEST_P(RegistrationTest, NewStudyIsNumberedFromTheServerDayAndStoredWithItsDefaults)
{
    // This number has 12 characters, so highestToday ignores it; the check below shows that
    // numbering ignores it as well and continues from the three-digit counter.
    m_data->db().execute(QStringLiteral("insert into Study (patient_guid) values (?)"),
                         {QVariant(today() + QStringLiteral("9999"))});
    const int before = highestToday();
    study().DbCmbAgeType->setCurrentIndex(1); // 月 of the patient before, not kept
    // Answers the save question about the previous patient with No, so the changed age unit is
    // dropped.
    m_prompter.choices = {Prompter::Answer::No};
    reg().ActionAddNewPatientExecute();
    // The changed age of the patient before is asked about, like typed findings.
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("是否保存对当前病历的修改？")});
    const qint64 key = study().current().CurrentStudyKey;
    ASSERT_GT(key, 0);
    // Counter padded to three digits after the day prefix: a highest counter of 7 gives the prefix
    // followed by 008.
    const QString number = today() + QStringLiteral("%1").arg(before + 1, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(column(key, QStringLiteral("patient_guid")).toString(), number);
    EXPECT_EQ(column(key, QStringLiteral("study_guid")).toString(), number);
    EXPECT_EQ(study().current().CurrentStudyNumber, number);
    EXPECT_EQ(study().RzEditBingLiNum->text(), number);
    EXPECT_EQ(column(key, QStringLiteral("study_charge")).toDouble(), 0.0);
    // The new patient's age is not in the unit of the patient before.
    EXPECT_EQ(column(key, QStringLiteral("patient_studyage")).toString(), QStringLiteral("0岁"));
    // An age of 0 puts the birthday on the server's day itself.
    EXPECT_EQ(Database::toDateTime(column(key, QStringLiteral("patient_birthday"))).date(),
              m_data->db().serverNow().date());
    EXPECT_EQ(column(key, QStringLiteral("study_modalitytype")).toString(), QStringLiteral("US"));
    EXPECT_EQ(column(key, QStringLiteral("study_modalityname")).toString(),
              QStringLiteral("LOGIQ E9"));
    EXPECT_EQ(column(key, QStringLiteral("report_state")).toInt(), 0);
    // After adding, the list holds only the new study.
    EXPECT_EQ(studies().recordCount(), 1);
    EXPECT_TRUE(m_window->ActionSavePatient->isEnabled());

    // A second add takes the next counter, one above the first new study.
    reg().ActionAddNewPatientExecute();
    EXPECT_EQ(study().current().CurrentStudyNumber,
              today() + QStringLiteral("%1").arg(before + 2, 3, 10, QLatin1Char('0')));
}

TEST_P(RegistrationTest, SaveStoresTheReportHeaderAndTheTypedFields)
{
    reg().ActionAddNewPatientExecute();
    const qint64 key = study().current().CurrentStudyKey;
    study().RzEditName->setText(QStringLiteral("赵六"));
    // Setting the editor's text alone does not reach the row here, so the field is set the way the
    // bound editor would set it.
    study().row().setField(QStringLiteral("patient_name"),
                           QStringLiteral("赵六")); // as typed into the bound editor
    study().RzEditAge->setText(QStringLiteral("150"));
    // The age editor caps what it takes at 110, so 150 shows as 110.
    EXPECT_EQ(study().RzEditAge->text(), QStringLiteral("110"));
    study().RzEditAge->setText(QStringLiteral("35"));
    study().DbCmbAgeType->setCurrentIndex(0);
    study().RichEdtFinding->setPlainText(QStringLiteral("肝脏大小正常"));
    study().RichEdtDiag->setPlainText(QStringLiteral("未见异常"));
    study().RzComboBoxTranscriber->setEditText(QStringLiteral("王芳"));
    study().RzComboBoxdiagnostician->setCurrentIndex(
        study().RzComboBoxdiagnostician->findText(QStringLiteral("张明")));
    // CheckBoxYX is stored as report_positive, 1 when checked.
    study().CheckBoxYX->setChecked(true);
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnSave")),
                      Qt::LeftButton);
    EXPECT_TRUE(m_prompter.shown.empty())
        << m_prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(column(key, QStringLiteral("patient_name")).toString(), QStringLiteral("赵六"));
    EXPECT_EQ(column(key, QStringLiteral("patient_studyage")).toString(), QStringLiteral("35岁"));
    EXPECT_EQ(Database::toDateTime(column(key, QStringLiteral("patient_birthday"))).date(),
              m_data->db().serverNow().date().addYears(-35));
    EXPECT_EQ(column(key, QStringLiteral("report_finding")).toString(),
              QStringLiteral("肝脏大小正常"));
    EXPECT_EQ(column(key, QStringLiteral("report_diagnosis")).toString(),
              QStringLiteral("未见异常"));
    EXPECT_EQ(column(key, QStringLiteral("report_transcriber")).toString(), QStringLiteral("王芳"));
    EXPECT_EQ(column(key, QStringLiteral("report_diagnostician")).toString(),
              QStringLiteral("张明"));
    EXPECT_EQ(column(key, QStringLiteral("report_positive")).toInt(), 1);
    // The record page's info line starts with the saved name in brackets.
    EXPECT_TRUE(m_window->recordPage().LabelInfo->text().startsWith(QStringLiteral("【赵六】:")));

    // A name longer than the column is refused before the database sees it.
    study().row().setField(QStringLiteral("patient_name"), QStringLiteral("一二三四五六七八九十"));
    // Ten characters of two GBK bytes each are 20 bytes, more than the name column holds: one
    // message naming the field, and the stored name stays as it was.
    reg().ActionSavePatientExecute();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("病人姓名")));
    EXPECT_EQ(column(key, QStringLiteral("patient_name")).toString(), QStringLiteral("赵六"));
}

TEST_P(RegistrationTest, DeleteAsksRemovesImageRowsAndSelectsTheNeighbour)
{
    // Loads the list and puts its second row into the panel, so there is a neighbour on either
    // side of the study that is deleted.
    m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    studies().setCurrentRow(1);
    study().ApplySelection();
    const qint64 key = study().current().CurrentStudyKey;
    const QString name = study().RzEditName->text();
    // Two image rows that the delete must take with it.
    for (int i = 0; i < 2; ++i)
        m_data->db().execute(
            QStringLiteral("insert into images (study_key, image_name) values (?, ?)"),
            {key, QStringLiteral("I1000000%1.jpg").arg(i)});
    const int rows = studies().recordCount();

    // The one scripted answer declines the delete, so the study row stays.
    m_prompter.answers = {false};
    reg().ActionDeletePatientExecute();
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("确实要删除病人【") + name +
                                              QStringLiteral("】的全部资料吗？")});
    EXPECT_EQ(m_prompter.shown[0].caption, QStringLiteral("提示信息"));
    // Through the helper, count(*) counts the study rows that still have this key.
    EXPECT_EQ(column(key, QStringLiteral("count(*)")).toInt(), 1);

    // No answer is scripted this time, and the delete goes through.
    reg().ActionDeletePatientExecute();
    EXPECT_EQ(column(key, QStringLiteral("count(*)")).toInt(), 0);
    EXPECT_EQ(m_data->db()
                  .scalar(QStringLiteral("select count(*) from images where study_key = ?"), {key})
                  .toInt(),
              0);
    // The list loses one row, and the panel moves to a different study, which is the list's
    // current row.
    EXPECT_EQ(studies().recordCount(), rows - 1);
    EXPECT_GT(study().current().CurrentStudyKey, 0);
    EXPECT_NE(study().current().CurrentStudyKey, key);
    EXPECT_EQ(study().current().CurrentStudyKey,
              studies().field(QStringLiteral("study_key")).toLongLong());

    // With an empty name the question names the number.
    m_prompter.shown.clear();
    m_prompter.answers = {false};
    // With the name field empty, the question names the study by its number instead.
    study().RzEditName->clear();
    reg().ActionDeletePatientExecute();
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("确实要删除病人【 检查号为[") +
                          study().RzEditBingLiNum->text() + QStringLiteral("]】的全部资料吗？")});
}

// Save and delete act on the study on screen, by its key, wherever the list's cursor stands.
TEST_P(RegistrationTest, SaveAndDeleteActOnTheStudyOnScreenWhereverTheListStands)
{
    m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    const qint64 key = study().current().CurrentStudyKey;
    studies().setCurrentRow(2); // moved without ApplySelection
    const qint64 listed = studies().field(QStringLiteral("study_key")).toLongLong();
    const QString listedName = column(listed, QStringLiteral("patient_name")).toString();
    study().RichEdtFinding->setPlainText(QStringLiteral("屏幕上的病人"));
    // The save returns true and writes into the study on screen, not into the row the list now
    // stands on.
    EXPECT_TRUE(reg().ActionSavePatientExecute());
    EXPECT_EQ(column(key, QStringLiteral("report_finding")).toString(),
              QStringLiteral("屏幕上的病人"));
    EXPECT_NE(column(listed, QStringLiteral("report_finding")).toString(),
              QStringLiteral("屏幕上的病人"));
    m_prompter.answers = {true};
    // The delete removes the study on screen; the listed study keeps its row.
    reg().ActionDeletePatientExecute();
    EXPECT_EQ(column(key, QStringLiteral("count(*)")).toInt(), 0);
    EXPECT_EQ(column(listed, QStringLiteral("patient_name")).toString(), listedName);
}

TEST_P(RegistrationTest, NewStudyDialogInsertsWhenShownAndSavesIntoThatRow)
{
    // Opened and closed at once: no row is left; saved with a name: one new row, diagnosed by
    // the logged-in doctor.
    const int before = m_data->db().scalar(QStringLiteral("select count(*) from study")).toInt();
    // The dialog inserts its row when it is shown, so closing it without saving must take that row
    // away again: the count stays the same.
    closeNextDialog();
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnAdd")),
                      Qt::LeftButton);
    EXPECT_EQ(m_data->db().scalar(QStringLiteral("select count(*) from study")).toInt(), before);
    // Clicks save-and-exit once the dialog has become the active modal widget, 50 ms after the
    // button click opens it.
    QTimer::singleShot(50, [] {
        if (auto* d = qobject_cast<TfrmNewStudy*>(QApplication::activeModalWidget()))
            d->btnSaveAndExitClick();
    });
    QTest::mouseClick(m_window->GbTop->findChild<QToolButton*>(QStringLiteral("btnAdd")),
                      Qt::LeftButton);
    EXPECT_EQ(m_data->db().scalar(QStringLiteral("select count(*) from study")).toInt(),
              before + 1);
    const qint64 first = study().current().CurrentStudyKey;
    // Without a choice in the dialog, the diagnostician is the doctor who is logged in.
    EXPECT_EQ(column(first, QStringLiteral("report_diagnostician")).toString(),
              QStringLiteral("张明"));
    EXPECT_TRUE(m_window->recordPage().LabelInfo->text().startsWith(QStringLiteral("【】:")));
    // The status memo reports the count of listed records and the action just taken.
    EXPECT_EQ(m_window->recordPage().StatusMemo->toPlainText(),
              QStringLiteral(" \n共【1】条记录---新增病历"));

    // 清空 gives a new number, but saving writes into the row inserted on opening.
    TfrmNewStudy dialog(*m_data, m_prompter, reg());
    // Showing the dialog inserts its row, which gets a higher key than the study saved before.
    dialog.show();
    const qint64 key = dialog.studyKey();
    ASSERT_GT(key, first);
    const QString number = column(key, QStringLiteral("patient_guid")).toString();
    PatientForm* f = dialog.form();
    // Clearing draws a fresh number into the form; both are digit strings of the same length and
    // day, so comparing them as text orders them by counter.
    dialog.btnClearClick();
    EXPECT_GT(f->RzEditBingLiNum->text(), number);
    f->RzEditName->setText(QStringLiteral("钱七"));
    f->RzEditAge->setText(QStringLiteral("3"));
    // Age unit index 2 is 周; the main panel shows the dialog's age at once.
    f->RzComboBox1->setCurrentIndex(2); // 周
    EXPECT_EQ(study().RzEditAge->text(), QStringLiteral("3"));
    EXPECT_EQ(study().DbCmbAgeType->currentText(), QStringLiteral("周"));
    f->RzEditCharge->setText(QStringLiteral("12"));
    f->RzComboBoxDepartment->setEditText(QStringLiteral("内科"));
    EXPECT_EQ(f->RzComboBoxDoctor->count(), 3);
    // Ticking 甲状腺 and then 肝胆胰脾 still gives 肝胆胰脾 first: parts follow the list's order, not the
    // order they were clicked, each with a trailing space.
    dialog.RzCheckList1Click(f->RzCheckList1->item(1)); // 甲状腺
    dialog.RzCheckList1Click(f->RzCheckList1->item(0)); // 肝胆胰脾
    EXPECT_EQ(f->RzEditExamPart->text(), QStringLiteral("肝胆胰脾 甲状腺 "));
    dialog.btnSaveAndExitClick();
    // The saved row keeps the number drawn when the dialog was shown, not the one that clearing
    // displayed.
    EXPECT_EQ(column(key, QStringLiteral("patient_guid")).toString(), number);
    EXPECT_EQ(column(key, QStringLiteral("patient_name")).toString(), QStringLiteral("钱七"));
    EXPECT_EQ(column(key, QStringLiteral("study_charge")).toDouble(), 12.0);
    EXPECT_EQ(column(key, QStringLiteral("patient_studyage")).toString(), QStringLiteral("3周"));
    // Three weeks are 21 days before today's local date.
    EXPECT_EQ(Database::toDateTime(column(key, QStringLiteral("patient_birthday"))).date(),
              QDate::currentDate().addDays(-21));
    EXPECT_EQ(column(key, QStringLiteral("study_department")).toString(), QStringLiteral("内科"));
    // After saving, the list's current row is the new study.
    EXPECT_EQ(studies().field(QStringLiteral("study_key")).toLongLong(), key);
}

TEST_P(RegistrationTest, ARefusedSaveKeepsTheNewStudyDialogAndWhatWasTyped)
{
    TfrmNewStudy dialog(*m_data, m_prompter, reg());
    dialog.show();
    PatientForm* f = dialog.form();
    // Typing stops at the column's width in GBK bytes (18: nine Chinese characters).
    QTest::keyClicks(f->RzEditName, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    // Latin letters are one GBK byte each, so typing stops after 18 of them.
    EXPECT_EQ(f->RzEditName->text(), QStringLiteral("abcdefghijklmnopqr"));
    // A text that got in another way is refused, and the dialog stays with it.
    f->RzEditName->setText(QStringLiteral("一二三四五六七八九十"));
    f->RzEditPhone->setText(QStringLiteral("13800000000"));
    // Ten two-byte characters are 20 bytes: the save is refused with one message, and the dialog
    // stays open with everything typed in it.
    dialog.btnSaveAndExitClick();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("内容太长")));
    EXPECT_EQ(f->RzEditPhone->text(), QStringLiteral("13800000000"));
    // The window may hold no focus at all when tests run without a screen, so having no focus
    // widget is accepted too.
    EXPECT_TRUE(f->RzEditName->hasFocus() || QApplication::focusWidget() == nullptr);
    // The refused field is marked with a border through its style sheet.
    EXPECT_TRUE(f->RzEditName->styleSheet().contains(QStringLiteral("border"))); // marked
    // Nine two-byte characters are exactly 18 bytes and fit.
    f->RzEditName->setText(QStringLiteral("一二三四五六七八九"));
    dialog.btnSaveAndExitClick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(column(dialog.studyKey(), QStringLiteral("patient_name")).toString(),
              QStringLiteral("一二三四五六七八九"));
}

// A registration the database refuses says why and uses up no 病历号; a full disk is named
// as such, not as a bare data error.
TEST_P(RegistrationTest, AFailedRegistrationSaysWhyAndUsesNoNumber)
{
    if (GetParam() != DbKind::Sqlite)
        GTEST_SKIP() << "the refusals are made with SQLite's own means";
    Database& db = m_data->db();
    // A temporary trigger aborts every insert into study, so the insert the dialog makes when it
    // is shown fails.
    db.execute(QStringLiteral("create temp trigger refuse_study before insert on main.study "
                              "begin select raise(abort, 'refused by the test'); end"));
    QString refusedNumber;
    {
        TfrmNewStudy dialog(*m_data, m_prompter, reg());
        dialog.show();
        QApplication::processEvents(); // the message follows once the dialog stands
        // A refused insert leaves the dialog without a key, which is 0.
        EXPECT_EQ(dialog.studyKey(), 0);
        refusedNumber = dialog.form()->RzEditBingLiNum->text();
    }
    // Exactly one message, introduced as a data error.
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.startsWith(QStringLiteral("数据错误：")))
        << m_prompter.shown[0].text.toStdString();
    db.execute(QStringLiteral("drop trigger refuse_study"));
    TfrmNewStudy dialog(*m_data, m_prompter, reg());
    dialog.show();
    ASSERT_GT(dialog.studyKey(), 0);
    // With the trigger gone, the next dialog's row gets the very number shown in the refused one:
    // the failed registration consumed no number.
    EXPECT_EQ(column(dialog.studyKey(), QStringLiteral("patient_guid")).toString(), refusedNumber);

    // The disk under the database fills up.
    db.execute(QStringLiteral("create table filler (b blob)"));
    db.execute(QStringLiteral("pragma max_page_count = 1")); // never below the file's size
    QString said;
    // Inserts 64 KiB blobs up to 100 times until one fails; the DbError message must name the full
    // disk first and then carry its details.
    for (int i = 0; i < 100 && said.isEmpty(); ++i) {
        try {
            db.execute(QStringLiteral("insert into filler values (zeroblob(65536))"));
        } catch (const DbError& e) {
            said = e.message();
        }
    }
    EXPECT_TRUE(said.startsWith(QStringLiteral("磁盘已满"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("详细信息"))) << said.toStdString();
}

TEST_P(RegistrationTest, TheCommandLineRegistersAsTheDialogDoes)
{
    // Registers through the dialog: female, 6 months, the first two body parts, to compare with
    // the command line below.
    TfrmNewStudy dialog(*m_data, m_prompter, reg());
    dialog.show();
    PatientForm* f = dialog.form();
    f->RzEditName->setText(QStringLiteral("孙八"));
    f->RzComboBoxSex->setCurrentText(QStringLiteral("女"));
    f->RzEditAge->setText(QStringLiteral("6"));
    f->RzComboBox1->setCurrentIndex(1); // 月
    dialog.RzCheckList1Click(f->RzCheckList1->item(0));
    dialog.RzCheckList1Click(f->RzCheckList1->item(1));
    dialog.btnSaveAndExitClick();
    const qint64 byDialog = dialog.studyKey();

    QProcess p;
    // The same registration through the command-line tool; the age is given as digits followed by
    // the unit, and the body parts as the list items' texts joined by a comma.
    p.start(
        binaryPath(QStringLiteral("usws-cli")),
        {QStringLiteral("--workspace"), m_ws->path(), QStringLiteral("register"),
         QStringLiteral("--name"), QStringLiteral("孙八"), QStringLiteral("--sex"),
         QStringLiteral("女"), QStringLiteral("--age"), QStringLiteral("6月"),
         QStringLiteral("--body-part"),
         f->RzCheckList1->item(0)->text() + QLatin1Char(',') + f->RzCheckList1->item(1)->text()});
    ASSERT_TRUE(p.waitForFinished(60000));
    // The tool's standard error is printed if it exits with anything but 0.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    // The highest key is taken to be the study the tool just created.
    const qint64 byCli =
        m_data->db().scalar(QStringLiteral("select max(study_key) from study")).toLongLong();
    EXPECT_TRUE(printed.contains(QString::number(byCli))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(column(byCli, QStringLiteral("patient_guid")).toString()));
    EXPECT_EQ(column(byCli, QStringLiteral("study_guid")),
              column(byCli, QStringLiteral("patient_guid")));

    // Every column alike but the key, the numbers, the times and the session's doctor.
    const QStringList own{QStringLiteral("study_key"),   QStringLiteral("patient_guid"),
                          QStringLiteral("study_guid"),  QStringLiteral("study_dttm"),
                          QStringLiteral("report_dttm"), QStringLiteral("report_diagnostician")};
    // Compares the two rows column by column as text; names are matched without regard to case,
    // because drivers may report them in different case.
    QSqlQuery a =
        m_data->db().query(QStringLiteral("select * from study where study_key = ?"), {byDialog});
    QSqlQuery b =
        m_data->db().query(QStringLiteral("select * from study where study_key = ?"), {byCli});
    ASSERT_TRUE(a.next() && b.next());
    const QSqlRecord r = a.record();
    for (int i = 0; i < r.count(); ++i) {
        if (own.contains(r.fieldName(i), Qt::CaseInsensitive))
            continue;
        EXPECT_EQ(a.value(i).toString(), b.value(i).toString()) << r.fieldName(i).toStdString();
    }

    // Wrong input: a Chinese reason, no row.
    const QStringList bad[] = {
        {QStringLiteral("--sex"), QStringLiteral("M"), QStringLiteral("--age"),
         QStringLiteral("3")},
        {QStringLiteral("--sex"), QStringLiteral("男"), QStringLiteral("--age"),
         QStringLiteral("三岁")},
        {QStringLiteral("--sex"), QStringLiteral("男"), QStringLiteral("--age"),
         QStringLiteral("3"), QStringLiteral("--body-part"), QStringLiteral("没有的部位")},
        {QStringLiteral("--sex"), QStringLiteral("男"), QStringLiteral("--age"),
         QStringLiteral("3"), QStringLiteral("--device"), QStringLiteral("没有的设备")},
    };
    // Each input is wrong in one way: a Latin sex, an age written in Chinese numerals, an unknown
    // body part, an unknown device. Every one must exit with code 2 and print a reason to standard
    // error.
    for (const QStringList& args : bad) {
        QProcess refused;
        refused.start(binaryPath(QStringLiteral("usws-cli")),
                      QStringList{QStringLiteral("--workspace"), m_ws->path(),
                                  QStringLiteral("register"), QStringLiteral("--name"),
                                  QStringLiteral("周九")} +
                          args);
        ASSERT_TRUE(refused.waitForFinished(60000));
        EXPECT_EQ(refused.exitCode(), 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(refused.readAllStandardError().isEmpty());
    }
    // The highest key is still the tool's own study, so none of the refused calls inserted a row.
    EXPECT_EQ(m_data->db().scalar(QStringLiteral("select max(study_key) from study")).toLongLong(),
              byCli);
}

TEST_P(RegistrationTest, ModifyDialogLeavesEditsPendingUntilSaved)
{
    // Loads the last patient into the panel.
    m_window->recordPage().runCommand(StudyListQueries::Command::LastPatient);
    const qint64 key = study().current().CurrentStudyKey;
    const QString oldName = column(key, QStringLiteral("patient_name")).toString();
    {
        TfrmModifyPatientInfo dialog(*m_data, m_prompter, study(), reg());
        dialog.show();
        PatientForm* f = dialog.form();
        EXPECT_EQ(f->RzEditName->text(), oldName);
        f->RzEditName->selectAll();
        // A key event carrying text replaces the selected name; sendEvent delivers it at once.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("孙八"));
        QApplication::sendEvent(f->RzEditName, &typed);
        // Closing without saving leaves the edit pending in the panel's row and in its editor, but
        // not in the database.
        dialog.reject(); // 关闭
    }
    EXPECT_EQ(study().row().field(QStringLiteral("patient_name")).toString(),
              QStringLiteral("孙八"));
    EXPECT_EQ(column(key, QStringLiteral("patient_name")).toString(), oldName);
    EXPECT_EQ(study().RzEditName->text(), QStringLiteral("孙八"));
    // Saving writes the pending name and records one audit row with its before and after values.
    reg().ActionSavePatientExecute();
    EXPECT_EQ(column(key, QStringLiteral("patient_name")).toString(), QStringLiteral("孙八"));
    const auto audited = [&](const QString& detail) {
        return m_data->db()
            .scalar(QStringLiteral("select count(*) from usws_audit where audit_action = ? "
                                   "and study_key = ? and audit_detail = ?"),
                    {QStringLiteral("修改病人资料"), key, detail})
            .toInt();
    };
    EXPECT_EQ(audited(QStringLiteral("病人姓名：%1 → 孙八").arg(oldName)), 1);

    // Only the age changed: 修改并关闭 stores it with its birthday, the main window shows it,
    // and leaving the study has nothing left to ask.
    TfrmModifyPatientInfo dialog(*m_data, m_prompter, study(), reg());
    // The dialog is never shown here; its form is edited and saved directly.
    dialog.form()->RzEditAge->setText(QStringLiteral("7"));
    dialog.form()->RzComboBox1->setCurrentIndex(
        dialog.form()->RzComboBox1->findText(QStringLiteral("岁")));
    dialog.btnSaveAndExitClick();
    EXPECT_EQ(study().RzEditAge->text(), QStringLiteral("7"));
    EXPECT_EQ(column(key, QStringLiteral("patient_studyage")).toString(), QStringLiteral("7岁"));
    // The LIKE pattern lets any old age stand before the arrow.
    EXPECT_EQ(m_data->db()
                  .scalar(QStringLiteral("select count(*) from usws_audit where audit_action = ? "
                                         "and study_key = ? and audit_detail like ?"),
                          {QStringLiteral("修改病人资料"), key, QStringLiteral("年龄：% → 7岁")})
                  .toInt(),
              1);
    EXPECT_EQ(Database::toDateTime(column(key, QStringLiteral("patient_birthday"))).date(),
              m_data->db().serverNow().date().addYears(-7));
    m_prompter.shown.clear();
    // Since the save left nothing pending, leaving the study asks no question.
    EXPECT_TRUE(study().confirmLeave());
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
}

TEST_P(RegistrationTest, BodyPartsComposeInListOrderAndSwitchTheMeasurementPages)
{
    m_window->recordPage().runCommand(StudyListQueries::Command::LastPatient);
    const qint64 key = study().current().CurrentStudyKey;
    QListWidget* list = reg().RzCheckList1;
    // Finds an item by its exact text; value(0) gives a null pointer when none matches.
    auto item = [list](const char16_t* name) {
        return list->findItems(QString::fromUtf16(name), Qt::MatchExactly).value(0);
    };
    reg().showBodyPartPicker();
    EXPECT_TRUE(reg().pnlCheckList->isVisible());
    // Each click toggles one part and writes study_bodypart at once, in list order: 乳腺 and then
    // 甲状腺 are stored as 甲状腺 first, without a trailing space.
    reg().RzCheckList1Click(item(u"乳腺"));
    reg().RzCheckList1Click(item(u"甲状腺"));
    EXPECT_EQ(column(key, QStringLiteral("study_bodypart")).toString(),
              QStringLiteral("甲状腺 乳腺"));
    EXPECT_EQ(study().RzEditExamPart->currentText(), QStringLiteral("甲状腺 乳腺"));
    reg().RzCheckList1Click(item(u"乳腺"));
    reg().RzCheckList1Click(item(u"甲状腺"));
    // Unticking both parts stores an empty text.
    EXPECT_EQ(column(key, QStringLiteral("study_bodypart")).toString(), QString());

    QTabWidget* tabs = study().pgctlFindings;
    // With both of these parts ticked, tab 5 shows and tabs 3 and 4 are hidden; unticking 心脏 turns
    // that round.
    reg().RzCheckList1Click(item(u"心脏"));
    reg().RzCheckList1Click(item(u"颅脑"));
    EXPECT_TRUE(tabs->isTabVisible(5));
    EXPECT_FALSE(tabs->isTabVisible(3));
    EXPECT_FALSE(tabs->isTabVisible(4));
    reg().RzCheckList1Click(item(u"心脏"));
    EXPECT_FALSE(tabs->isTabVisible(5));
    EXPECT_TRUE(tabs->isTabVisible(3));
    EXPECT_TRUE(tabs->isTabVisible(4));
    tabs->setCurrentIndex(3);
    // Hiding the tab that is current moves the page back to tab 0.
    reg().RzCheckList1Click(item(u"颅脑"));
    EXPECT_FALSE(tabs->isTabVisible(3));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Clicking the group box hides the body-part picker.
    m_window->GroupBox2Click();
    EXPECT_FALSE(reg().pnlCheckList->isVisible());
}

TEST_P(RegistrationTest, NegativeClearsPositiveAndSymbolsGoIntoTheFindings)
{
    m_window->recordPage().runCommand(StudyListQueries::Command::LastPatient);
    const qint64 key = study().current().CurrentStudyKey;
    // Checking CheckBox2 clears CheckBoxYX, so the saved report_positive is 0.
    QTest::mouseClick(study().CheckBoxYX, Qt::LeftButton);
    QTest::mouseClick(study().CheckBox2, Qt::LeftButton);
    EXPECT_FALSE(study().CheckBoxYX->isChecked());
    EXPECT_TRUE(study().CheckBox2->isChecked());
    study().RichEdtFinding->setPlainText(QStringLiteral("大小约12"));
    study().RichEdtFinding->moveCursor(QTextCursor::End);
    // Focus moves to the diagnosis, but the symbol still goes into the findings at the findings'
    // cursor.
    study().RichEdtDiag->setFocus();
    study().spdbtnModalChrClick(QStringLiteral("mm"));
    EXPECT_EQ(study().RichEdtFinding->toPlainText(), QStringLiteral("大小约12mm"));
    reg().ActionSavePatientExecute();
    EXPECT_EQ(column(key, QStringLiteral("report_positive")).toInt(), 0);
    EXPECT_EQ(column(key, QStringLiteral("report_finding")).toString(),
              QStringLiteral("大小约12mm"));
}

TEST_P(RegistrationTest, AnotherDiagnosingDoctorTakesOverOnlyThroughALogin)
{
    QComboBox* diag = study().RzComboBoxdiagnostician;
    // Cancelled: the logged-in doctor stays selected.
    closeNextDialog();
    // Picking another diagnosing doctor opens a login for that doctor.
    reg().RzComboBoxdiagnosticianChange(QStringLiteral("李华"));
    EXPECT_EQ(m_state.CurrentUserName, QStringLiteral("张明"));
    EXPECT_EQ(diag->currentText(), QStringLiteral("张明"));

    // Logged in with the chosen doctor's password: the doctor is switched.
    closeNextDialog([](QWidget* login) {
        auto* password = login->findChild<QLineEdit*>(QStringLiteral("RzMaskEditPassword"));
        password->setText(QStringLiteral("1234"));
        QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("RzButtonLogin")),
                          Qt::LeftButton);
    });
    reg().RzComboBoxdiagnosticianChange(QStringLiteral("李华"));
    EXPECT_EQ(m_state.CurrentUserName, QStringLiteral("李华"));
    EXPECT_EQ(diag->currentText(), QStringLiteral("李华"));
}

// Names each instantiation after its backend, so a failure shows whether it happened on SQLite or
// on Postgres.
INSTANTIATE_TEST_SUITE_P(Backends, RegistrationTest,
                         ::testing::Values(DbKind::Sqlite, DbKind::Postgres), [](const auto& info) {
                             return std::string(info.param == DbKind::Sqlite ? "Sqlite"
                                                                             : "Postgres");
                         });

} // namespace
