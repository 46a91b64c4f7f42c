// Where the areas of the main window meet: each case is a step of a doctor's day after which
// nothing of another study, picture or file may have changed.
#include "MainWindowFixture.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "capture/UploadQueue.h"
#include "capture/ui/CaptureController.h"
#include "common/Configer.h"
#include "common/IniFile.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/TfrmNewStudy.h"
#include "report/TemplateText.h"
#include "report/ui/SegmentEditors.h"
#include "review/AnnotationFile.h"
#include "review/ui/ImageWindowPage.h"
#include "review/ui/TEMview.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <vector>

namespace {

// Opens the window, lists a hundred studies through the record page's Hundred command and hides
// that page. It requires at least three listed studies so that cases can move between rows 0 and
// 1.
class DoctorsDaySeams : public MainWindowFixture
{
protected:
    DoctorsDaySeams() : MainWindowFixture(QStringLiteral("seams-test")) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
        m_window->HideRecordPage();
        ASSERT_GT(studies().recordCount(), 2);
    }
    StudyPanel& study() { return m_window->studyPanel(); }
    // The dataset behind the study list; cases read its current row and fields directly.
    DataSet& studies() { return m_data.ADOQueryCommon; }
    ThumbnailStrip& strip() { return m_window->strip(); }
    QToolButton* bar(const char* name)
    {
        return m_window->GbTop->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    QVariantList row(qint64 key)
    {
        // Columns come back in this order: name, guid, sex, study age, study number, department,
        // body part, finding. Below, at(0) is the name, at(3) the age and at(7) the finding. Each
        // value is turned into a string, so comparisons are made as text.
        QSqlQuery q = m_data.db().query(
            QStringLiteral("select patient_name, patient_guid, patient_sex, patient_studyage, "
                           "study_number1, study_department, study_bodypart, report_finding "
                           "from study where study_key = ?"),
            {key});
        // An empty list means there is no row for the key, which is how a deleted study is
        // detected.
        QVariantList values;
        if (q.next())
            for (int i = 0; i < 8; ++i)
                values << q.value(i).toString();
        return values;
    }
    // A picture imported into the current study; its stored path.
    QString importPicture(QColor colour)
    {
        // The same source file is overwritten for each import. The strip keeps the picture under
        // the Path returned below.
        const QString file = m_files.filePath(QStringLiteral("scan.jpg"));
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colour);
        img.save(file);
        // The chooser stands in for the file dialog, so the import runs without input.
        strip().setFileChooser([file] { return file; });
        strip().tlbtnImportClick();
        // An empty string means the strip held no item after the import.
        return strip().ImageItems().isEmpty() ? QString() : strip().ImageItems().last().Path;
    }
    // Goes through the grid's cell-click handler, so leaving a study with edits can raise the save
    // question.
    void select(int row) { m_window->recordPage().RzDBGridPatientListCellClick(row); }
    // The first listed study made positive in the database and listed again; its key.
    qint64 firstStudyPositive()
    {
        select(0);
        const qint64 key = m_window->CurrentStudyKey();
        // The flag is written in the database and the list is queried again. Callers select
        // another row and then come back, so the study loads with the flag.
        m_data.db().execute(
            QStringLiteral("update study set report_positive = 1 where study_key = ?"), {key});
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
        return key;
    }
    // Holds the generated pictures and is removed with the fixture.
    QTemporaryDir m_files;
};

TEST_F(DoctorsDaySeams, DeletingAStudyNeverEditsTheOneThatBecomesCurrent)
{
    select(0);
    const qint64 gone = m_window->CurrentStudyKey();
    // Moving the dataset to row 1 reads the key of the study listed after the first. select(0)
    // then makes the first study current again before it is deleted.
    studies().setCurrentRow(1);
    const qint64 next = studies().field(QStringLiteral("study_key")).toLongLong();
    select(0);
    // A snapshot of the following study taken before the delete, used to compare after it has been
    // saved.
    const QVariantList before = row(next);
    bar("btnDelete")->click();
    // After the delete, the next listed study becomes current.
    ASSERT_EQ(m_window->CurrentStudyKey(), next) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_TRUE(row(gone).isEmpty());
    EXPECT_EQ(study().RzEditName->text(), before.at(0).toString());
    EXPECT_EQ(study().RzEditBingLiNum->text(), before.at(1).toString());
    // Every way of writing the current study leaves the patient as stored.
    bar("btnSave")->click();
    EXPECT_EQ(row(next), before);
    // The first question of the case, whichever step raised it, offers OkCancelSafe buttons.
    EXPECT_EQ(m_prompter.shown.front().buttons, Prompter::Buttons::OkCancelSafe);
}

TEST_F(DoctorsDaySeams, AfterTheLastListedStudyIsDeletedNothingOfItStaysCurrent)
{
    // Registered twice, each time the only study listed, and deleted each time: the second
    // time the list had been empty before.
    for (int round = 0; round < 2; ++round) {
        // The dialog that btnAdd opens is modal, so filling it in is scheduled 50 ms ahead and
        // runs inside its event loop. If no modal dialog is up by then, nothing is done.
        QTimer::singleShot(50, [] {
            if (auto* d = qobject_cast<TfrmNewStudy*>(QApplication::activeModalWidget())) {
                d->form()->RzEditName->setText(QStringLiteral("只此一位"));
                d->btnSaveAndExitClick();
            }
        });
        bar("btnAdd")->click();
        ASSERT_GT(m_window->CurrentStudyKey(), 0);
        bar("btnDelete")->click();
        // Key 0 means no study is current.
        EXPECT_EQ(m_window->CurrentStudyKey(), 0);
        // Capture refuses without a study number; with the deleted one it would store
        // pictures of nobody.
        EXPECT_TRUE(study().current().CurrentStudyNumber.isEmpty()) << round;
    }
}

TEST_F(DoctorsDaySeams, ANewStudyThenThePreviousOneShowsThatOneWhole)
{
    const qint64 before = firstStudyPositive();
    // Another row first and then back again, so the study reloads with the positive flag just
    // written.
    select(1);
    select(0);
    ASSERT_TRUE(study().CheckBoxYX->isChecked());
    const QVariantList stored = row(before);
    QTimer::singleShot(50, [] {
        if (auto* d = qobject_cast<TfrmNewStudy*>(QApplication::activeModalWidget())) {
            d->form()->RzEditName->setText(QStringLiteral("刘小宝"));
            QTest::keyClicks(d->form()->RzEditAge, QStringLiteral("3"));
            // Unit index 1 of the age combo; the age case below stores it as 月.
            d->form()->RzComboBox1->setCurrentIndex(1);
            d->btnSaveAndExitClick();
        }
    });
    bar("btnAdd")->click();
    const qint64 baby = m_window->CurrentStudyKey();
    EXPECT_FALSE(study().CheckBoxYX->isChecked()); // 阳性 was the patient before's
    study().RichEdtFinding->setPlainText(QStringLiteral("婴儿颅脑所见"));
    bar("btnSave")->click();
    // The new study is saved with positive 0, so nothing of the study shown before was carried
    // into it.
    EXPECT_EQ(
        m_data.db()
            .scalar(QStringLiteral("select report_positive from study where study_key = ?"), {baby})
            .toInt(),
        0);
    // 上一位 lands on the study loaded before the new one: it shows and saves as itself.
    bar("btnPrior")->click();
    ASSERT_EQ(m_window->CurrentStudyKey(), before);
    // The age shown, number followed by unit, must equal the stored study age text.
    EXPECT_EQ(study().RzEditAge->text() + study().DbCmbAgeType->currentText(),
              stored.at(3).toString());
    EXPECT_EQ(study().RichEdtFinding->toPlainText(), stored.at(7).toString());
    bar("btnSave")->click();
    // Saving the earlier study again leaves every checked column as it was.
    EXPECT_EQ(row(before), stored);
    // The list drops a deleted study at once.
    m_window->ShowRecordPage();
    // Rows are counted before the delete. Afterwards the model has one row fewer and agrees with
    // the dataset's count.
    QAbstractItemModel* list = m_window->recordPage().RzDBGridPatientList->model();
    const int rows = list->rowCount();
    bar("btnDelete")->click();
    EXPECT_EQ(list->rowCount(), rows - 1);
    EXPECT_EQ(list->rowCount(), studies().recordCount());
}

TEST_F(DoctorsDaySeams, ANewStudyTakesNothingOfTheSavedStudyShownBefore)
{
    select(0);
    const qint64 before = m_window->CurrentStudyKey();
    // Saved three times, on a report number of its own.
    m_data.db().execute(QStringLiteral("update study set usws_revision = 3, report_guid = ? "
                                       "where study_key = ?"),
                        {QStringLiteral("R-BEFORE"), before});
    const QVariantList stored = row(before);
    // The two ways to register a patient: the dialog behind btnAdd, and the window's own action
    // followed by typing the name.
    const auto viaDialog = [this] {
        QTimer::singleShot(50, [] {
            if (auto* d = qobject_cast<TfrmNewStudy*>(QApplication::activeModalWidget())) {
                d->form()->RzEditName->setText(QStringLiteral("新来的"));
                d->btnSaveAndExitClick();
            }
        });
        bar("btnAdd")->click();
    };
    const auto inTheWindow = [this] {
        m_window->registration().ActionAddNewPatientExecute();
        study().RzEditName->insert(QStringLiteral("新来的")); // as typed
    };
    const std::vector<std::pair<const char*, std::function<void()>>> ways{{"dialog", viaDialog},
                                                                          {"window", inTheWindow}};
    for (const auto& [how, registerNew] : ways) {
        // The study before shown again (another row first, so that it loads anew).
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
        // locate moves the dataset onto the study. Selecting a different row first forces a fresh
        // load, which the LoadedRevision of 3 confirms.
        ASSERT_TRUE(studies().locate(QStringLiteral("study_key"), before)) << how;
        const int at = studies().currentRow();
        select(at == 0 ? 1 : 0);
        select(at);
        ASSERT_EQ(m_window->CurrentStudyKey(), before) << how;
        ASSERT_EQ(study().current().LoadedRevision, 3) << how;
        // Cleared so that only the questions raised by this registration and save are checked.
        m_prompter.shown.clear();
        registerNew();
        const qint64 added = m_window->CurrentStudyKey();
        ASSERT_NE(added, before) << how;
        // The new study must get a report number of its own, not the earlier one's guid.
        EXPECT_NE(study().current().CurrentReportNumber, QStringLiteral("R-BEFORE")) << how;
        study().RichEdtFinding->setPlainText(QStringLiteral("新病人所见"));
        bar("btnSave")->click();
        // Nobody else saved it: no question, its first revision, the text stored.
        EXPECT_TRUE(m_prompter.texts().filter(QStringLiteral("保存了该报告")).isEmpty())
            << how << m_prompter.texts().join(u'|').toStdString();
        EXPECT_EQ(m_data.db()
                      .scalar(QStringLiteral("select usws_revision from study where study_key = ?"),
                              {added})
                      .toLongLong(),
                  1)
            << how;
        EXPECT_EQ(row(added).at(7).toString(), QStringLiteral("新病人所见")) << how;
        EXPECT_EQ(study().current().CurrentPatientName, QStringLiteral("新来的")) << how;
        // Neither way of registering changes the earlier study.
        EXPECT_EQ(row(before), stored) << how;
    }
}

TEST_F(DoctorsDaySeams, APictureNameAndItsMarksAreNeverGivenToAnotherPicture)
{
    select(0);
    const QString first = importPicture(Qt::red);
    ASSERT_FALSE(first.isEmpty()) << m_prompter.texts().join(u'|').toStdString();
    // The marks file's path is derived from the workspace path and the picture's stored path.
    const QString marks = AnnotationFile::pathFor(m_ws.path(), first);
    // Saving empty marks is enough to create the file.
    ASSERT_TRUE(AnnotationFile::save(marks, {}));
    // Selecting the last tile and deleting it removes the picture imported just above.
    QTest::mouseClick(strip().tile(strip().tileCount() - 1)->picture(), Qt::LeftButton);
    strip().ActionDeleteExecute();
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(marks)); // the marks go with their picture

    // A marks file no picture owns (left by an older version) is never taken over either.
    const qint64 next =
        m_data.db().scalar(QStringLiteral("select max(image_key) from images")).toLongLong() + 2;
    const QString stray =
        m_ws.path() + QStringLiteral("data/I%1.ann").arg(next, 7, 10, QChar(u'0'));
    ASSERT_TRUE(AnnotationFile::save(stray, {}));

    // The two imports go into another study, and their keys may reach the one the stray file is
    // named for.
    select(1);
    const QString second = importPicture(Qt::blue);
    const QString third = importPicture(Qt::green);
    ASSERT_FALSE(third.isEmpty());
    const QStringList names{QFileInfo(first).fileName(), QFileInfo(second).fileName(),
                            QFileInfo(third).fileName()};
    // All three stored names are distinct, the deleted first picture's included.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3)
        << names.join(u' ').toStdString();
    // Neither new picture gets marks, so the stray file is not attached to either.
    for (const QString& path : {second, third})
        EXPECT_FALSE(QFile::exists(AnnotationFile::pathFor(m_ws.path(), path)))
            << path.toStdString();
}

TEST_F(DoctorsDaySeams, TheImageWindowNeverShowsAPictureOfAnotherStudy)
{
    select(0);
    const QString picture = importPicture(Qt::darkGray);
    QTest::mouseClick(strip().tile(strip().tileCount() - 1)->picture(), Qt::LeftButton);
    m_window->ShowImageWindowPage();
    ImageWindowPage& page = m_window->imageWindow();
    // The clicked tile's picture is the one the image window shows.
    ASSERT_EQ(page.EMview1->FileName(), picture);
    m_window->HideRecordPage();

    // An empty view has no file name and no annotation path, and SpeedButton16 is disabled.
    auto empty = [&] {
        EXPECT_TRUE(page.EMview1->FileName().isEmpty());
        EXPECT_TRUE(page.AnnotationFilePath().isEmpty());
        EXPECT_FALSE(
            page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton16"))->isEnabled());
    };
    select(1); // another study, none of its pictures current
    empty();
    m_window->ShowImageWindowPage();
    empty();
    // The screenshot is taken only when a folder is named; the short wait lets the page paint
    // first.
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        QTest::qWait(50);
        EXPECT_TRUE(m_window->grab().save(dir + QStringLiteral("/image-window-no-picture.png")));
    }
    m_window->HideRecordPage();

    // A current picture that cannot be read empties the view as well.
    select(0);
    const int last = strip().tileCount() - 1;
    // Cut to 10 bytes so that the picture can no longer be read.
    QFile::resize(picture, 10);
    QTest::mouseClick(strip().tile(last)->picture(), Qt::LeftButton);
    m_window->ShowImageWindowPage();
    empty();
}

TEST_F(DoctorsDaySeams, ADoubleClickLooksWithoutChoosingAndDeletionSaysHowMany)
{
    select(0);
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        importPicture(c);
    ASSERT_GE(strip().tileCount(), 3);
    // Any modal window the double click opens is closed after 100 ms so that the case can go on.
    QTimer::singleShot(100, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    QTest::mouseDClick(strip().tile(2)->picture(), Qt::LeftButton);
    // A double click only looks at the picture; it does not select the tile.
    EXPECT_FALSE(strip().tile(2)->isSelected());

    QTest::mouseClick(strip().tile(0)->picture(), Qt::LeftButton);
    // Two single clicks leave tiles 0 and 1 selected, which the question's "2 幅" confirms.
    QTest::mouseClick(strip().tile(1)->picture(), Qt::LeftButton);
    m_prompter.shown.clear();
    // The single question is answered false, so all three tiles stay.
    m_prompter.answers = {false};
    strip().N35Click();
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("2 幅")));
    EXPECT_EQ(m_prompter.shown[0].buttons, Prompter::Buttons::OkCancelSafe);
    EXPECT_EQ(strip().tileCount(), 3);
}

TEST_F(DoctorsDaySeams, NegativeAndPositiveShowTheLoadedStudyOnly)
{
    firstStudyPositive();
    select(1);
    // The 阴性 box is checked on the study in row 1; after moving to the positive study, only that
    // study's state must show.
    study().CheckBox2->click(); // 阴性 on a study
    select(0);                  // a positive one
    EXPECT_TRUE(study().CheckBoxYX->isChecked());
    EXPECT_FALSE(study().CheckBox2->isChecked());
}

TEST_F(DoctorsDaySeams, TheAgeTheDialogStoredIsTheOneTheWindowShowsAndSaves)
{
    struct Case
    {
        const char* typed;
        int unit; // index in 岁 月 周 天, -1 untouched
        const char16_t* stored;
    };
    // An infant first, then an adult whose unit is left as the dialog starts, then an age
    // above 100.
    for (const Case& c :
         {Case{"3", 1, u"3月"}, Case{"35", -1, u"35岁"}, Case{"150", 0, u"110岁"}}) {
        // c is captured by reference; the loop variable lives on until the timer fires inside the
        // click below.
        QTimer::singleShot(50, [&c] {
            auto* dialog = qobject_cast<TfrmNewStudy*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->form()->RzEditName->setText(QStringLiteral("年龄测试"));
            QTest::keyClicks(dialog->form()->RzEditAge, QString::fromLatin1(c.typed));
            if (c.unit >= 0)
                dialog->form()->RzComboBox1->setCurrentIndex(c.unit);
            dialog->btnSaveAndExitClick();
        });
        bar("btnAdd")->click();
        const qint64 key = m_window->CurrentStudyKey();
        const QString stored = QString::fromUtf16(c.stored);
        EXPECT_EQ(row(key).at(3).toString(), stored);
        EXPECT_EQ(study().RzEditAge->text() + study().DbCmbAgeType->currentText(), stored);
        // Saving from the window keeps the same age text.
        bar("btnSave")->click();
        EXPECT_EQ(row(key).at(3).toString(), stored) << c.typed;
    }
}

TEST_F(DoctorsDaySeams, TheCustomQueryLeavesTheShownStudySavableAndTypedTextIsAskedAbout)
{
    select(0);
    const qint64 key = m_window->CurrentStudyKey();
    m_window->ShowRecordPage();
    // After a custom query the study shown can still be saved without any question.
    m_window->recordPage().ActionQueryCustomExecute();
    m_window->HideRecordPage();
    study().RichEdtFinding->setPlainText(QStringLiteral("查询后写的所见"));
    bar("btnSave")->click();
    EXPECT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(row(key).at(7).toString(), QStringLiteral("查询后写的所见"));

    m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
    // Listing again keeps the same study current.
    ASSERT_EQ(m_window->CurrentStudyKey(), key);
    study().RichEdtFinding->setPlainText(QStringLiteral("未保存"));
    // 取消 stays on the study with the text; 否 moves on without saving; 是 saves.
    m_prompter.choices = {Prompter::Answer::Cancel};
    select(1);
    EXPECT_EQ(m_window->CurrentStudyKey(), key);
    EXPECT_EQ(study().RichEdtFinding->toPlainText(), QStringLiteral("未保存"));
    EXPECT_EQ(m_prompter.texts().last(), QStringLiteral("是否保存对当前病历的修改？"));
    m_prompter.choices = {Prompter::Answer::No};
    select(1);
    EXPECT_NE(m_window->CurrentStudyKey(), key);
    EXPECT_EQ(row(key).at(7).toString(), QStringLiteral("查询后写的所见"));
    const qint64 second = m_window->CurrentStudyKey();
    study().RichEdtFinding->setPlainText(QStringLiteral("要保存"));
    m_prompter.choices = {Prompter::Answer::Yes};
    // btnFirst asks the same question, and Yes stores the second study's finding before moving.
    bar("btnFirst")->click();
    EXPECT_EQ(row(second).at(7).toString(), QStringLiteral("要保存"));
}

// A name or an age typed into the form is asked about like typed findings: 否 drops it, 是
// stores it.
TEST_F(DoctorsDaySeams, TypedPatientFieldsAreAskedAboutBeforeLeaving)
{
    select(0);
    const qint64 key = m_window->CurrentStudyKey();
    const QString name = row(key).at(0).toString();
    // Each step edits one field, answers No on leaving, and then checks both the stored name and
    // the name the form shows on returning.
    for (const char* step : {"name", "age"}) {
        SCOPED_TRACE(step);
        m_prompter.shown.clear();
        if (QByteArray(step) == "name") {
            study().RzEditName->selectAll();
            QTest::keyClicks(study().RzEditName, QStringLiteral("Changed"));
        } else {
            study().RzEditAge->setText(QStringLiteral("77"));
        }
        m_prompter.choices = {Prompter::Answer::No};
        select(1);
        // Exactly one question is asked.
        EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("是否保存对当前病历的修改？")});
        EXPECT_NE(m_window->CurrentStudyKey(), key);
        EXPECT_EQ(row(key).at(0).toString(), name);
        select(0);
        ASSERT_EQ(m_window->CurrentStudyKey(), key);
        EXPECT_EQ(study().RzEditName->text(), name);
    }
    // Answering Yes after an edit stores the new name.
    study().RzEditName->selectAll();
    QTest::keyClicks(study().RzEditName, QStringLiteral("Kept"));
    m_prompter.choices = {Prompter::Answer::Yes};
    select(1);
    EXPECT_EQ(row(key).at(0).toString(), QStringLiteral("Kept"));
}

TEST_F(DoctorsDaySeams, TakingATemplateIsOneUndoStep)
{
    select(0);
    QPlainTextEdit* finding = study().RichEdtFinding;
    finding->setPlainText(QString());
    finding->insertPlainText(QStringLiteral("医生写的所见"));
    // deliver puts template text into the finding. A single undo brings back the doctor's text, so
    // the whole insertion counts as one undo step.
    study().segments().deliver(
        TemplateText::parse(QStringLiteral("肝脏{正常/增大}"), TemplateText::Notation::Bracket),
        TemplateText::parse(QStringLiteral("未见异常"), TemplateText::Notation::Bracket));
    EXPECT_NE(finding->toPlainText(), QStringLiteral("医生写的所见"));
    finding->undo();
    EXPECT_EQ(finding->toPlainText(), QStringLiteral("医生写的所见"));
}

TEST_F(DoctorsDaySeams, QueryIsUsableAgainAfterAFailedSearch)
{
    m_window->ShowRecordPage();
    RecordPage& page = m_window->recordPage();
    page.ActionQueryCustomExecute();
    // Renaming the table makes the search throw.
    m_data.db().execute(QStringLiteral("alter table study rename to study_away"));
    EXPECT_ANY_THROW(page.btnSearchClick());
    m_data.db().execute(QStringLiteral("alter table study_away rename to study"));
    // After the failure the button is enabled again, and with the table restored a search lists
    // studies.
    EXPECT_TRUE(page.btnSearch->isEnabled());
    page.btnSearch->click();
    EXPECT_GT(studies().recordCount(), 0);
}

// Capture needs the test picture: these cases start the window on it.
class DoctorsDayCapture : public MainWindowFixture
{
protected:
    // No SetUp opens the window here; each case writes its configuration first and then opens the
    // window.
    DoctorsDayCapture() : MainWindowFixture(QStringLiteral("seams-capture-test")) {}
    QPushButton* sdk(const char* name)
    {
        return m_window->GbSDK->findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

TEST_F(DoctorsDayCapture, QuittingWhileAClipRecordsFinishesTheClip)
{
    Configer(m_ws.ws().configPath()).setShowTestSource(true);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    m_window->ActionAddNewPatient->trigger();
    const qint64 key = m_window->CurrentStudyKey();
    m_window->SpinEditLength->setValue(30);
    sdk("btnStart")->click();
    ASSERT_EQ(m_window->capture().CaptureActivity(), 1)
        << m_prompter.texts().join(u'|').toStdString();
    // 1.5 s into a 30 s clip, the window is destroyed.
    QTest::qWait(1500);
    m_window.reset(); // the program ends mid-clip
    // The unfinished clip is still stored as one AVI row of the study.
    EXPECT_EQ(m_data.db()
                  .scalar(QStringLiteral("select count(*) from images where study_key = ? and "
                                         "image_format = 'AVI'"),
                          {key})
                  .toInt(),
              1);
}

TEST_F(DoctorsDayCapture, AnImageServerAwayAtStartLeavesCaptureWorkingAndQueued)
{
    Configer config(m_ws.ws().configPath());
    config.setShowTestSource(true);
    config.setIsSingle(false);
    // A free port is taken and then closed, so nothing answers on that address.
    QTcpServer closed; // a port nobody answers on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // FtpInfo/Host points the image server at that dead address.
    IniFile(m_ws.ws().configPath())
        .writeString(QStringLiteral("FtpInfo"), QStringLiteral("Host"), host);
    QTemporaryDir share;
    {
        Database db(QStringLiteral("seams-volume"));
        ASSERT_TRUE(db.open(m_ws.settings(), m_ws.path()));
        db.execute(QStringLiteral("insert into volume (volume_name, volume_imagepath, "
                                  "volume_hostname) values (?, ?, ?)"),
                   {QStringLiteral("NEWLOCATE"), share.path(), QStringLiteral("server")});
        db.execute(QStringLiteral("insert into volume (volume_name, volume_imagepath, "
                                  "volume_hostname) values (?, ?, ?)"),
                   {QStringLiteral("B超1室"), QString(), QHostInfo::localHostName().left(15)});
    }
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // The window is up before the check gives up; the warning follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompter.shown.empty(); }, 20000));
    EXPECT_TRUE(m_prompter.shown[0].text.startsWith(QStringLiteral("无法连接图像服务器 ") + host))
        << m_prompter.shown[0].text.toStdString();
    m_window->ActionAddNewPatient->trigger();
    const qint64 key = m_window->CurrentStudyKey();
    // Waits up to 10 s for still capture to become available.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sdk("btnImage")->isEnabled(); }, 10000));
    sdk("btnImage")->click();
    EXPECT_EQ(m_data.db()
                  .scalar(QStringLiteral("select count(*) from images where study_key = ?"), {key})
                  .toInt(),
              1);
    // One still is stored locally and one upload is left pending in the queue.
    EXPECT_EQ(m_window->capture().uploads()->pending(), 1);
}

} // namespace
