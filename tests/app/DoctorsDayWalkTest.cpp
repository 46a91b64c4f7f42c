// A seeded random walk over the real main window: what a doctor does in a day, drawn at
// random, with the invariants of the records checked against the database and the workspace
// after every step. Between the doctor's steps another station works on the same database
// (registers, saves reports, deletes studies, the doctor's among them, captures into its own
// studies), as the next room and the registration desk do all day. A failure prints the seed and
// the steps so the walk can be replayed:
//   USWS_WALK_SEED=N USWS_WALK_STEPS=M app_tests --gtest_filter='*DoctorsDayWalk*'
// (scripts/walk.sh runs long walks).
#include "app/LoginService.h"
#include "app/MainWindowFixture.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormMain.h"
#include "capture/ImageStore.h"
#include "capture/ui/CaptureController.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "common/PatientAge.h"
#include "common/Workspace.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "intake/Registration.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/TfrmNewStudy.h"
#include "report/ReportImages.h"
#include "report/TemplateText.h"
#include "report/engine/FrPrepared.h"
#include "report/engine/ReportEngine.h"
#include "report/ui/SegmentEditors.h"
#include "report/ui/TFormPrintReport.h"
#include "review/ui/ImageWindowPage.h"
#include "review/ui/TEMview.h"
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// The columns a doctor's day never changes once a study is registered: what the walk does not
// edit must stay as it is (a delete, a cancel or a programmatic change never edits a study).
const QStringList kIdentity{QStringLiteral("patient_name"),     QStringLiteral("patient_guid"),
                            QStringLiteral("patient_sex"),      QStringLiteral("patient_studyage"),
                            QStringLiteral("study_number1"),    QStringLiteral("study_number2"),
                            QStringLiteral("study_department"), QStringLiteral("study_bodypart"),
                            QStringLiteral("study_clinicinfo"), QStringLiteral("study_applicant")};

// One study as the walk compares it: the kIdentity columns keyed by column name, plus the two
// report texts. Every value is read through toString(), so a NULL and an empty text count as
// equal.
struct StudyRow
{
    QVariantMap identity;
    QString finding;
    QString diagnosis;
};

// One row of the images table: the owning study key, the folder stored in image_path and the file
// name. ImageStore::fullPath(folder, name) turns the last two into the file on disk.
struct ImageRow
{
    qint64 study = 0;
    QString folder;
    QString name;
};

// Both tables, whole, keyed by their primary keys. A fresh snapshot is compared with m_before
// after each step, and it becomes the next baseline only when every invariant holds.
struct Snapshot
{
    QHash<qint64, StudyRow> studies;
    QHash<qint64, ImageRow> images;
};

// Drives the real main window through weighted random steps. Before each step, walk stores what
// was current and what the editors held in the m_*Before fields. brokenInvariant then compares the
// database, the workspace folders and the widgets against that state and the previous snapshot.
class DoctorsDayWalk : public BackendWindowFixture
{
protected:
    DoctorsDayWalk() : BackendWindowFixture(QStringLiteral("walk-test")) {}
    void SetUp() override
    {
        // openData may skip the test instead of failing. ASSERT_NO_FATAL_FAILURE only stops on
        // fatal failures, so the skip is checked separately on the next line.
        ASSERT_NO_FATAL_FAILURE(openData());
        if (IsSkipped())
            return;
        // This is written into the workspace configuration before openWindow, so the window opens
        // with it already set.
        Configer(m_ws->ws().configPath()).setShowTestSource(true);
        openWindow();
        // A fixed work area keeps the window geometry the same on whatever screen the test runs.
        m_window->setWorkArea(QRect(0, 0, 1366, 768));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->recordPage().runCommand(StudyListQueries::Command::Hundred);
        m_window->HideRecordPage();
        // Messages that setup itself produced are cleared, so the first step's check sees only its
        // own messages. The first snapshot then becomes the baseline for step one.
        m_prompter.shown.clear();
        m_before = snapshot();
    }
    const Database& db() const { return m_data->db(); }
    StudyPanel& study() { return m_window->studyPanel(); }
    ThumbnailStrip& strip() { return m_window->strip(); }
    const ImageStore& store() { return m_window->capture().store(); }
    // Looks up an object name anywhere under the main window. Callers use the pointer directly, so
    // the named widget must exist.
    template <class T> T* child(const char* name)
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    // Uniform in [0, n-1]. n must be at least 1, because the range (0, -1) is not valid for the
    // distribution; every caller passes a positive count or checks for empty first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    // Example: chance(30) is true for the 30 draws 0..29 out of 0..99.
    bool chance(int percent) { return pick(100) < percent; }

    // The handler is tied to the current step's scope object. Since walk destroys that object
    // after the step, a dialog the step expected but never saw cannot be answered during a later
    // step.
    void onModal(std::function<void(QWidget*)> fn)
    {
        onNextModal(m_stepScope.get(), std::move(fn));
    }

    // Reads through the doctor's own connection. The identity columns follow key, finding and
    // diagnosis, so kIdentity[i] sits at result index 3 + i: patient_name at 3, study_applicant at
    // 12.
    Snapshot snapshot()
    {
        Snapshot s;
        QString columns = kIdentity.join(QLatin1Char(','));
        QSqlQuery q = db().query(QStringLiteral("select study_key, report_finding, "
                                                "report_diagnosis, ") +
                                 columns + QStringLiteral(" from study"));
        while (q.next()) {
            StudyRow r;
            r.finding = q.value(1).toString();
            r.diagnosis = q.value(2).toString();
            for (int i = 0; i < kIdentity.size(); ++i)
                r.identity.insert(kIdentity[i], q.value(3 + i).toString());
            s.studies.insert(q.value(0).toLongLong(), r);
        }
        // The whole images table, including pictures of studies added since the last snapshot.
        QSqlQuery i = db().query(
            QStringLiteral("select image_key, study_key, image_path, image_name from images"));
        while (i.next())
            s.images.insert(
                i.value(0).toLongLong(),
                {i.value(1).toLongLong(), i.value(2).toString(), i.value(3).toString()});
        return s;
    }

    QString imageFile(const ImageRow& r) { return store().fullPath(r.folder, r.name); }

    // Everything that must hold after every step; the first broken rule, or empty.
    QString brokenInvariant()
    {
        // Studies that appear only in now (new registrations) are not in m_before and so are not
        // checked by the loop below.
        const Snapshot now = snapshot();
        // Studies: only the one the doctor deleted goes; identity columns never change; the
        // report texts change only in the study that was current, to what was typed there.
        for (auto it = m_before.studies.cbegin(); it != m_before.studies.cend(); ++it) {
            const qint64 key = it.key();
            if (!now.studies.contains(key)) {
                // Studies the other station deleted are already absent from m_before, because walk
                // takes a new snapshot right after the other station acts.
                if (key != m_deletedStudy)
                    return QStringLiteral("study %1 vanished").arg(key);
                continue;
            }
            const StudyRow& was = it.value();
            const StudyRow& is = now.studies[key];
            for (const QString& c : kIdentity)
                if (was.identity.value(c) != is.identity.value(c))
                    return QStringLiteral("study %1: %2 changed from '%3' to '%4'")
                        .arg(key)
                        .arg(c, was.identity.value(c).toString(), is.identity.value(c).toString());
            // Example: study 7 was current and the editors held "A" / "B" before the step. Study 7
            // may now store exactly "A" / "B"; a change in any other study, or to any other text,
            // fails.
            if (was.finding != is.finding || was.diagnosis != is.diagnosis) {
                if (key != m_currentBefore)
                    return QStringLiteral("study %1 got report text while study %2 was current")
                        .arg(key)
                        .arg(m_currentBefore);
                if (is.finding != m_findingBefore || is.diagnosis != m_diagBefore)
                    return QStringLiteral(
                               "study %1 saved '%2' / '%3', the editors held '%4' / '%5'")
                        .arg(key)
                        .arg(is.finding, is.diagnosis, m_findingBefore, m_diagBefore);
            }
        }
        // Pictures: every row has its whole file and its study; names are never given twice;
        // only what the doctor pointed at is deleted.
        QSet<QString> names;
        // Maps a picture's name without its last suffix to its study. The marks check uses this
        // map, since a marks file carries the picture's base name.
        QHash<QString, qint64> studyOfBase;
        for (auto it = now.images.cbegin(); it != now.images.cend(); ++it) {
            const ImageRow& r = it.value();
            if (!now.studies.contains(r.study))
                return QStringLiteral("picture %1 belongs to the missing study %2")
                    .arg(r.name)
                    .arg(r.study);
            const QString path = imageFile(r);
            // QFileInfo reports size 0 for a file that does not exist, so one test catches both a
            // missing file and an empty one.
            if (QFileInfo(path).size() <= 0)
                return QStringLiteral("picture row %1 without its file %2").arg(r.name, path);
            // Only .jpg rows must decode as images; other files, such as clips, need only be
            // non-empty.
            if (r.name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) &&
                !QImageReader(path).canRead())
                return QStringLiteral("picture %1 cannot be read").arg(path);
            // Names must be unique across the whole table, not just within one study.
            if (names.contains(r.name))
                return QStringLiteral("picture name %1 given twice").arg(r.name);
            names.insert(r.name);
            studyOfBase.insert(QFileInfo(r.name).completeBaseName(), r.study);
        }
        // An earlier picture may vanish only if this step deleted it by name or it belonged to the
        // study deleted in this step.
        for (auto it = m_before.images.cbegin(); it != m_before.images.cend(); ++it)
            if (!now.images.contains(it.key()) && !m_deletedPictures.contains(it.value().name) &&
                it.value().study != m_deletedStudy)
                return QStringLiteral("picture %1 vanished").arg(it.value().name);
        // The reverse direction: every file under Image must have a row. Only in-progress
        // temporaries and report-*.pdf files are exempt.
        QDirIterator files(m_ws->path() + QStringLiteral("Image"), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo f(files.next());
            // Temporaries being written, and the printed reports kept beside the pictures.
            if (f.fileName().startsWith(QLatin1String(".usws-")) ||
                (f.fileName().startsWith(QLatin1String("report-")) && f.suffix() == u"pdf"))
                continue;
            // Only the file name is matched, not the folder, so a file whose name a row in another
            // folder uses still counts as having a row.
            if (!names.contains(f.fileName()))
                return QStringLiteral("file %1 has no row").arg(f.filePath());
        }
        // Marks: every marks file belongs to a picture of the study it was drawn on.
        const QDir data(m_ws->path() + QStringLiteral("data"));
        // Marks files sit flat in the data folder. value(base, studyOfBase[base]) falls back to
        // the picture's present study, so marks the walk did not draw only need their picture to
        // exist.
        for (const QFileInfo& f : data.entryInfoList({QStringLiteral("*.ann")}, QDir::Files)) {
            const QString base = f.completeBaseName();
            if (!studyOfBase.contains(base))
                return QStringLiteral("marks %1 without their picture").arg(f.fileName());
            if (m_markedStudy.value(base, studyOfBase[base]) != studyOfBase[base])
                return QStringLiteral("marks %1 drawn on study %2 now on study %3")
                    .arg(f.fileName())
                    .arg(m_markedStudy[base])
                    .arg(studyOfBase[base]);
        }
        // The views show the current study or nothing.
        const qint64 current = m_window->CurrentStudyKey();
        QStringList rows;
        // The current study's pictures as the doctor's connection sees them. With no current study
        // the query asks for study key 0.
        QSqlQuery q = db().query(QStringLiteral("select image_path, image_name from images where "
                                                "study_key = ? order by image_key"),
                                 {current});
        while (q.next())
            rows << store().fullPath(q.value(0).toString(), q.value(1).toString());
        QStringList shown;
        for (const ImageItem& item : strip().ImageItems())
            shown << item.Path;
        // A study the other station deleted stays on screen as it was loaded (what was typed
        // into it is not lost) until the doctor moves on; nothing may be written into it.
        const bool goneOnScreen = current > 0 && !now.studies.contains(current);
        // Compared when a study is current, or when tiles remain with no current study. Both lists
        // are sorted first, so the strip's order does not matter.
        if (!goneOnScreen && (!strip().ImageItems().isEmpty() || current > 0)) {
            std::sort(rows.begin(), rows.end());
            std::sort(shown.begin(), shown.end());
            if (rows != shown)
                return QStringLiteral("the strip shows %1, study %2 has %3")
                    .arg(shown.join(u','))
                    .arg(current)
                    .arg(rows.join(u','));
        }
        // An empty file name means nothing is viewed, which is always allowed.
        const QString viewed = m_window->imageWindow().EMview1->FileName();
        if (!goneOnScreen && !viewed.isEmpty() && !rows.contains(viewed))
            return QStringLiteral("the image window shows %1, not a picture of study %2")
                .arg(viewed)
                .arg(current);
        // CheckBox2 and CheckBoxYX must never be ticked together.
        if (study().CheckBox2->isChecked() && study().CheckBoxYX->isChecked())
            return QStringLiteral("阴性 and 阳性 both ticked");
        // A study read anew shows what is stored; one the other station saved into while it
        // was on screen shows what was loaded until the doctor reads it again.
        if (current != m_currentBefore)
            m_otherSaved.remove(current);
        if (current > 0 && now.studies.contains(current) && !m_otherSaved.contains(current)) {
            // Joins the form's digits and unit into the same text stored in patient_studyage.
            const QString age =
                PatientAge::text(study().RzEditAge->text(), study().DbCmbAgeType->currentText());
            const QString stored =
                now.studies[current].identity.value(QStringLiteral("patient_studyage")).toString();
            if (age != stored)
                return QStringLiteral("study %1 shows the age %2, stored %3")
                    .arg(current)
                    .arg(age, stored);
        }
        // The study on screen is the doctor's choice alone, and the form shows that study.
        if (!m_stepMovesStudy && current != m_currentBefore)
            return QStringLiteral("the study on screen moved from %1 to %2")
                .arg(m_currentBefore)
                .arg(current);
        // The name and patient_guid fields must match the stored row, and the record page summary
        // must start with the name inside 【】.
        if (current > 0 && now.studies.contains(current)) {
            const QVariantMap& stored = now.studies[current].identity;
            const QString name = stored.value(QStringLiteral("patient_name")).toString();
            if (study().RzEditName->text() != name ||
                study().RzEditBingLiNum->text() !=
                    stored.value(QStringLiteral("patient_guid")).toString())
                return QStringLiteral("study %1 (%2) is on screen as %3 %4")
                    .arg(current)
                    .arg(name, study().RzEditBingLiNum->text(), study().RzEditName->text());
            const QString summary = m_window->recordPage().LabelInfo->text();
            if (!summary.startsWith(QStringLiteral("【") + name + QStringLiteral("】")))
                return QStringLiteral("study %1 (%2) has the summary %3")
                    .arg(current)
                    .arg(name, summary);
        }
        // A save into a study the other station deleted writes nothing and says so.
        if (m_savedGone && !m_prompter.texts().join(u'|').contains(QStringLiteral("删除")))
            return QStringLiteral("a save of study %1, deleted by the other station, said nothing")
                .arg(m_currentBefore);
        // Problems that a step recorded itself (double click, print) are reported after the
        // database and screen checks pass.
        if (!m_stepProblem.isEmpty())
            return m_stepProblem;
        // The baseline advances only on success; on failure walk stops anyway.
        m_before = now;
        return {};
    }

    // ---- The other station -----------------------------------------------------------

    const Database& other()
    {
        if (!m_other) {
            m_other = std::make_unique<Database>(QStringLiteral("walk-other"));
            EXPECT_TRUE(m_other->openLike(db().connection().connectionName(), db().kind()));
        }
        return *m_other;
    }
    // Draws from the last baseline, so it can return a study that is already gone; 0 when the
    // baseline has no studies.
    qint64 anyStudy()
    {
        const QList<qint64> keys = m_before.studies.keys();
        return keys.isEmpty() ? 0 : keys[pick(keys.size())];
    }
    // One act of the other station; returns what it did, for the failure report.
    QString otherStationActs()
    {
        const Database& o = other();
        Registration registration(o);
        switch (pick(4)) {
        // The key is remembered so that later captures go only into the other station's own
        // studies.
        case 0: {
            Registration::Fields f;
            f.name = QStringLiteral("新来的") + QString::number(pick(1000));
            f.sex = QStringLiteral("女");
            f.ageDigits = QStringLiteral("28");
            f.ageUnit = QStringLiteral("岁");
            f.bodyPart = QStringLiteral("乳腺");
            const auto r =
                registration.registerStudy(f, PatientNumbers(o), QDateTime::currentDateTime());
            m_otherStudies << r.key;
            return QStringLiteral("other-register:%1").arg(r.key);
        }
        case 1: {
            // Into any study, the doctor's own among them (the doctor's next save is asked).
            const qint64 key = chance(30) && m_window->CurrentStudyKey() > 0
                                   ? m_window->CurrentStudyKey()
                                   : anyStudy();
            const Registration::Stored stored = registration.stored(key);
            if (!stored.exists)
                return QStringLiteral("other-save:none");
            Registration::Report r;
            r.ageDigits = QStringLiteral("40");
            r.ageUnit = QStringLiteral("岁");
            r.finding = QStringLiteral("他站所见") + QString::number(pick(1000));
            r.diagnosis = QStringLiteral("他站提示");
            // The revision just read is passed back to saveReport together with the report.
            const qint64 revision = stored.revision;
            const auto result = registration.saveReport(key, r, o.serverNow().date(), revision);
            // The age is part of the report header: what the doctor's form shows is stale now.
            if (result.outcome == Registration::Outcome::Saved)
                m_otherSaved << key;
            return QStringLiteral("other-save:%1").arg(key);
        }
        case 2: {
            // The doctor's current study is chosen 40% of the time; key 0 (no studies at all) does
            // nothing.
            const qint64 key = chance(40) && m_window->CurrentStudyKey() > 0
                                   ? m_window->CurrentStudyKey()
                                   : anyStudy();
            if (key <= 0)
                return QStringLiteral("other-delete:none");
            // The station shares this image store's disk: its delete takes the files too.
            for (const auto& [folder, name] : registration.deleteStudy(key)) {
                const QString path = store().fullPath(folder, name);
                QFile::remove(path);
                QFile::remove(m_ws->ws().annotationFile(path));
            }
            // The doctor's next save of this study must then say it was deleted (m_savedGone in
            // walk).
            m_goneByOther << key;
            return QStringLiteral("other-delete:%1").arg(key);
        }
        default: {
            // A still into one of its own studies, written as capture writes one.
            qint64 key = 0;
            // Its own patient, in its own room: not the one on the doctor's screen.
            for (qint64 k : m_otherStudies)
                if (m_before.studies.contains(k) && k != m_window->CurrentStudyKey())
                    key = k;
            if (key <= 0)
                return QStringLiteral("other-capture:none");
            const QString folder = ImageStore::folderFor(o.serverNow().date(), key);
            // A run-wide counter makes every name new, e.g. R1.jpg, R2.jpg, which keeps the
            // names-given-twice check passing.
            const QString name = QStringLiteral("R%1.jpg").arg(++m_otherCaptures);
            const QString path = store().fullPath(folder, name);
            QDir().mkpath(QFileInfo(path).path());
            // A small dark grey JPEG: non-empty and decodable, so it passes both picture file
            // checks.
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGray);
            EXPECT_TRUE(image.save(path, "JPG"));
            // Inserted through the other connection with the same folder and name the file was
            // saved under.
            o.insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                        {{QStringLiteral("study_key"), key},
                         {QStringLiteral("image_name"), name},
                         {QStringLiteral("image_path"), folder},
                         {QStringLiteral("image_format"), QStringLiteral("jpg")}});
            return QStringLiteral("other-capture:%1").arg(key);
        }
        }
    }

    // ---- The steps -------------------------------------------------------------------

    void registerByDialog()
    {
        // Every random value is drawn before the dialog opens, and the handler captures them by
        // value. Any modal that is not TfrmNewStudy is left untouched.
        static const QStringList names{QStringLiteral("王小东"), QStringLiteral("李娜"),
                                       QStringLiteral("陈建国"), QStringLiteral("欧阳明月")};
        const QString name = names[pick(names.size())] + QString::number(pick(100));
        const int age = 1 + pick(120);
        const int unit = pick(4);
        const int parts = 1 + pick(3);
        onModal([name, age, unit, parts, this](QWidget* w) {
            auto* dialog = qobject_cast<TfrmNewStudy*>(w);
            if (!dialog)
                return;
            PatientForm* f = dialog->form();
            f->RzEditName->setText(name);
            QTest::keyClicks(f->RzEditAge, QString::number(age));
            f->RzComboBox1->setCurrentIndex(unit);
            // Index 0 is never chosen: an odd age gives index 2 and an even age index 1, e.g. 37
            // gives 2.
            f->RzComboBoxSex->setCurrentIndex(1 + (age % 2));
            // Example: 10 body parts, age 37, three parts: items 37%10=7, 40%10=0 and 43%10=3 are
            // clicked.
            for (int i = 0; i < parts && i < f->RzCheckList1->count(); ++i)
                dialog->RzCheckList1Click(
                    f->RzCheckList1->item((i * 3 + age) % f->RzCheckList1->count()));
            dialog->btnSaveAndExitClick();
        });
        // The handler is registered first, since this click opens the dialog.
        child<QToolButton>("btnAdd")->click();
    }
    void registerDirectly() { m_window->ActionAddNewPatient->trigger(); }
    void selectFromList()
    {
        m_window->ShowRecordPage();
        // The row count comes from the data module's common query, and the click happens only when
        // it has rows.
        const int rows = m_data->ADOQueryCommon.recordCount();
        if (rows > 0)
            m_window->recordPage().RzDBGridPatientListCellClick(pick(rows));
        m_window->HideRecordPage();
    }
    void navigate()
    {
        // Each of the four navigation buttons is equally likely.
        static const char* buttons[] = {"btnFirst", "btnPrior", "btnNext", "btnLast"};
        child<QToolButton>(buttons[pick(4)])->click();
    }
    void customQuery()
    {
        m_window->ShowRecordPage();
        RecordPage& page = m_window->recordPage();
        page.ActionQueryCustomExecute();
        // Half the time the date limit is lifted and the search runs again.
        if (chance(50)) {
            page.CheckBoxNoLimitDate->setChecked(true);
            page.btnSearch->click();
        }
        m_window->HideRecordPage();
    }
    void typeFindings()
    {
        static const QStringList words{QStringLiteral("肝脏大小形态正常。"),
                                       QStringLiteral("胆囊壁光滑，"), QStringLiteral("未见异常"),
                                       QStringLiteral("CDFI: 未见血流信号。")};
        // Text goes to the finding editor 70% of the time, otherwise to the diagnosis editor,
        // always at the end. walk captures both editors at the start of the next step, so a later
        // save must store exactly this.
        QPlainTextEdit* editor = chance(70) ? study().RichEdtFinding : study().RichEdtDiag;
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(words[pick(words.size())]);
    }
    void save() { child<QToolButton>("btnSave")->click(); }
    void still()
    {
        auto* b = m_window->GbSDK->findChild<QPushButton*>(QStringLiteral("btnImage"));
        // A disabled still button is left alone, so the step then changes nothing.
        if (b->isEnabled())
            b->click();
    }
    void clip()
    {
        auto* b = m_window->GbSDK->findChild<QPushButton*>(QStringLiteral("btnStart"));
        // A clip needs an enabled start button and a current study. The length is set to 1 before
        // starting.
        if (!b->isEnabled() || m_window->CurrentStudyKey() <= 0)
            return;
        m_window->SpinEditLength->setValue(1);
        b->click();
        (void)QTest::qWaitFor([this] { return m_window->capture().CaptureActivity() == 0; }, 15000);
    }
    // Returns -1 on an empty strip, which every caller treats as "do nothing".
    int randomTile() { return strip().tileCount() > 0 ? pick(strip().tileCount()) : -1; }
    void deletePicture()
    {
        const int i = randomTile();
        if (i < 0)
            return;
        QTest::mouseClick(strip().tile(i)->picture(), Qt::LeftButton);
        // The name is taken before the delete, so the invariant allows this picture, and only it,
        // to vanish.
        m_deletedPictures << QFileInfo(strip().ImageItems().at(i).Path).fileName();
        strip().ActionDeleteExecute();
    }
    void deleteSelected()
    {
        // Every selected tile's name is recorded before N35Click, as those are the pictures it may
        // delete.
        for (int i = 0; i < strip().tileCount(); ++i)
            if (strip().tile(i)->isSelected())
                m_deletedPictures << QFileInfo(strip().ImageItems().at(i).Path).fileName();
        strip().N35Click();
    }
    void toggleSelection()
    {
        if (const int i = randomTile(); i >= 0)
            QTest::mouseClick(strip().tile(i)->picture(), Qt::LeftButton);
    }
    void doubleClickPicture()
    {
        const int i = randomTile();
        if (i < 0)
            return;
        // The selection of every tile is recorded first; a double click must leave all of it as it
        // was.
        QList<bool> selected;
        for (int k = 0; k < strip().tileCount(); ++k)
            selected << strip().tile(k)->isSelected();
        // The events of one double click as the window system delivers them, sent straight
        // to the picture (QTest pairs presses across steps by its own clock), after a pause:
        // a click of an earlier step a moment ago would make this the second click of a pair.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // Whatever modal the double click opens is closed at once.
        onModal([](QWidget* w) { w->close(); });
        QWidget* picture = strip().tile(i)->picture();
        const QPointF at(picture->width() / 2.0, picture->height() / 2.0);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The button counts as held for the press and the double click and as released for
            // both releases.
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent e(type, at, picture->mapToGlobal(at), Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(picture, &e);
        }
        QApplication::processEvents();
        for (int k = 0; k < strip().tileCount() && k < selected.size(); ++k)
            if (strip().tile(k)->isSelected() != selected[k])
                m_stepProblem = QStringLiteral("a double click on tile %1 changed the selection "
                                               "of tile %2 (%3 tiles)")
                                    .arg(i + 1)
                                    .arg(k + 1)
                                    .arg(strip().tileCount());
    }
    // Selects a tile, opens the image window and, when it shows a file, draws one stroke with the
    // tool behind SpeedButton7, then clicks SpeedButton16.
    void markPicture()
    {
        const int i = randomTile();
        if (i < 0)
            return;
        QTest::mouseClick(strip().tile(i)->picture(), Qt::LeftButton);
        m_window->ShowImageWindowPage();
        ImageWindowPage& page = m_window->imageWindow();
        if (!page.EMview1->FileName().isEmpty()) {
            page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton7"))->click();
            auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
                QMouseEvent e(type, QPointF(at), page.EMview1->mapToGlobal(QPointF(at)),
                              Qt::LeftButton, held, Qt::NoModifier);
                QApplication::sendEvent(page.EMview1, &e);
            };
            send(QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
            // The drag ends at x from 60 to 119 and y 60, so each mark differs a little.
            send(QEvent::MouseMove, QPoint(60 + pick(60), 60), Qt::LeftButton);
            send(QEvent::MouseButtonRelease, QPoint(60, 60), Qt::NoButton);
            page.grpAnn->findChild<QToolButton*>(QStringLiteral("SpeedButton16"))->click();
            // The marks file's base name is recorded with the study on screen now, so the
            // invariant can tell if that picture later moves to another study.
            if (!page.AnnotationFilePath().isEmpty())
                m_markedStudy.insert(QFileInfo(page.AnnotationFilePath()).completeBaseName(),
                                     m_window->CurrentStudyKey());
        }
        m_window->HideRecordPage();
    }
    void takeTemplate()
    {
        static const QStringList findings{QStringLiteral("肝脏形态大小{正常/增大}，包膜光滑。"),
                                          QStringLiteral("甲状腺双侧叶对称，回声{均匀/不均}。")};
        // {a/b} in Bracket notation is a choice between alternatives. The parsed segments are
        // handed straight to the study panel's segment editors, as taking a template would be.
        SegmentList f =
            TemplateText::parse(findings[pick(findings.size())], TemplateText::Notation::Bracket);
        SegmentList d =
            TemplateText::parse(QStringLiteral("未见明显异常"), TemplateText::Notation::Bracket);
        study().segments().deliver(std::move(f), std::move(d));
    }
    void print()
    {
        // Printing needs a current study.
        if (m_window->CurrentStudyKey() <= 0)
            return;
        const QString pdf = m_out.filePath(QStringLiteral("walk.pdf"));
        const qint64 key = m_window->CurrentStudyKey();
        onModal([this, pdf, key](QWidget* w) {
            auto* dialog = qobject_cast<TFormPrintReport*>(w);
            if (!dialog)
                return;
            // The dialog's printer prompt is replaced with one that writes a PDF into the test's
            // temporary folder and always accepts.
            dialog->setPrintDialog([pdf](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdf);
                return true;
            });
            // The window settles: its picture list fills on a timer, which a busy machine may
            // run late.
            QTest::qWait(700);
            (void)QTest::qWaitFor(
                [dialog] {
                    for (const char* name : {"TimerSelImageToView", "Timer1"})
                        if (auto* t = dialog->findChild<QTimer*>(QString::fromLatin1(name));
                            t && t->isActive())
                            return false;
                    return true;
                },
                5000);
            // What is on the pages: the study pictures of the prepared report.
            QList<QImage> onPage;
            // Gathered before printing: every non-null picture object on the prepared pages,
            // except reserved pictures.
            for (const FrPreparedPage& p : dialog->report().prepared().pages)
                for (const FrObject& o : p.items)
                    if (o.kind == FrObjectKind::Picture &&
                        !ReportImages::isReservedPicture(o.name) && !o.picture.isNull())
                        onPage << o.picture;
            dialog->RzBmpButton1Click();
            QList<QImage> recorded;
            // Runs after RzBmpButton1Click, so it sees whatever that click stored. Pictures with
            // report index 0 or less are not counted.
            QSqlQuery q = db().query(QStringLiteral("select image_path, image_name from images "
                                                    "where study_key = ? and image_reportindex > 0 "
                                                    "order by image_reportindex"),
                                     {key});
            const ReportImages::Resolver resolve = m_window->imageResolver();
            while (q.next()) {
                QImage image;
                if (ReportImages::loadPicture(resolve(q.value(0).toString(), q.value(1).toString()),
                                              &image))
                    recorded << image;
            }
            // removeOne pairs pictures one for one, so the two lists must hold the same images the
            // same number of times. Example: two printed, three recorded gives "records 1 pictures
            // that are not printed".
            for (const QImage& image : onPage)
                if (!recorded.removeOne(image))
                    m_stepProblem =
                        QStringLiteral("a printed picture of study %1 is not recorded").arg(key);
            if (!recorded.isEmpty())
                m_stepProblem = QStringLiteral("study %1 records %2 pictures that are not printed")
                                    .arg(key)
                                    .arg(recorded.size());
            // The dialog is rejected after the check, so the step ends with it closed.
            dialog->reject();
        });
        child<QToolButton>("RzBmpButton1")->click();
    }
    void deleteStudy()
    {
        // The current key is the only study allowed to vanish; with no current study it is 0 and
        // none may vanish. If the confirmation is answered No, nothing vanishing is also fine.
        m_deletedStudy = m_window->CurrentStudyKey();
        child<QToolButton>("btnDelete")->click();
    }
    void loginAsAnother()
    {
        static const QStringList doctors{QStringLiteral("张明"), QStringLiteral("李华")};
        const QString other = doctors[pick(2)];
        QComboBox* diag = study().RzComboBoxdiagnostician;
        // A doctor missing from the combo turns this step into nothing.
        const int index = diag->findText(other);
        if (index < 0)
            return;
        chooseDiagnostician(diag, index);
    }

    // name appears in the failure report and decides membership of the moving set; weight is the
    // relative frequency; run is the step's member function.
    struct Step
    {
        const char* name;
        int weight;
        void (DoctorsDayWalk::*run)();
    };

    void walk(unsigned seed, int steps, bool otherStation)
    {
        // The weights add up to 85, so a still is drawn 12 times in 85 and a clip once in 85.
        const Step all[] = {
            {"register", 6, &DoctorsDayWalk::registerByDialog},
            {"new", 3, &DoctorsDayWalk::registerDirectly},
            {"select", 8, &DoctorsDayWalk::selectFromList},
            {"navigate", 6, &DoctorsDayWalk::navigate},
            {"custom-query", 4, &DoctorsDayWalk::customQuery},
            {"type", 10, &DoctorsDayWalk::typeFindings},
            {"save", 5, &DoctorsDayWalk::save},
            {"still", 12, &DoctorsDayWalk::still},
            {"clip", 1, &DoctorsDayWalk::clip},
            {"delete-picture", 4, &DoctorsDayWalk::deletePicture},
            {"toggle", 6, &DoctorsDayWalk::toggleSelection},
            {"delete-selected", 2, &DoctorsDayWalk::deleteSelected},
            {"double-click", 4, &DoctorsDayWalk::doubleClickPicture},
            {"mark", 4, &DoctorsDayWalk::markPicture},
            {"template", 3, &DoctorsDayWalk::takeTemplate},
            {"print", 3, &DoctorsDayWalk::print},
            {"delete-study", 2, &DoctorsDayWalk::deleteStudy},
            {"login", 2, &DoctorsDayWalk::loginAsAnother},
        };
        int total = 0;
        for (const Step& s : all)
            total += s.weight;
        m_rng.seed(seed);
        QStringList done;
        for (int n = 0; n < steps; ++n) {
            // Walks the table, subtracting weights until r is below the current one. Example: r =
            // 20 passes register (14 left), new (11) and select (3), then stops at navigate. The
            // step is drawn before the other station's chance, so reordering the draws changes
            // every walk for a given seed.
            int r = pick(total);
            const Step* step = all;
            while (r >= step->weight)
                r -= (step++)->weight;
            // The other station acts before 35% of the steps. The snapshot right after it keeps
            // its changes from being blamed on the doctor's step.
            if (otherStation && chance(35)) {
                done << otherStationActs();
                m_before = snapshot();
            }
            // The question before another study becomes current: mostly 是, sometimes 否.
            m_prompter.choices = {chance(75) ? Prompter::Answer::Yes : Prompter::Answer::No};
            // Captured before the step runs: the study that was current and what both editors
            // held, which brokenInvariant compares against.
            m_currentBefore = m_window->CurrentStudyKey();
            m_findingBefore = study().RichEdtFinding->toPlainText();
            m_diagBefore = study().RichEdtDiag->toPlainText();
            m_deletedStudy = 0;
            m_deletedPictures.clear();
            m_stepProblem.clear();
            static const QSet<QString> moving{
                QStringLiteral("register"),     QStringLiteral("new"),
                QStringLiteral("select"),       QStringLiteral("navigate"),
                QStringLiteral("custom-query"), QStringLiteral("delete-study")};
            // Only these steps may change the study on screen.
            m_stepMovesStudy = moving.contains(QString::fromLatin1(step->name));
            m_savedGone = QString::fromLatin1(step->name) == u"save" &&
                          m_goneByOther.contains(m_currentBefore);
            done << QString::fromLatin1(step->name);
            // A fresh scope for each step; destroyed after the step, it drops any modal handler
            // that did not fire.
            m_stepScope = std::make_unique<QObject>();
            (this->*step->run)();
            // Lets queued work that the step started run before the checks read the window.
            QApplication::processEvents();
            m_stepScope.reset(); // what the step still waited for is not the next step's
            // The first broken rule ends the walk with the seed, the step number, every step and
            // other-station act so far, and the messages shown.
            if (const QString broken = brokenInvariant(); !broken.isEmpty()) {
                ADD_FAILURE() << "seed " << seed << ", step " << n + 1 << " (" << step->name
                              << "): " << broken.toStdString()
                              << "\nsteps: " << done.join(u' ').toStdString()
                              << "\nmessages: " << m_prompter.texts().join(u'|').toStdString();
                return;
            }
            // Messages are cleared only after a passing step, so the failure report keeps the
            // failing step's messages.
            m_prompter.shown.clear();
        }
    }

    // Holds walk.pdf from the print step.
    QTemporaryDir m_out;
    // Seeded in walk, so a given seed and step count give the same sequence of draws.
    std::mt19937 m_rng;
    Snapshot m_before;
    qint64 m_currentBefore = 0;
    QString m_findingBefore, m_diagBefore;
    qint64 m_deletedStudy = 0;
    QStringList m_deletedPictures;
    // Read only for marks files whose base name is in this map.
    QHash<QString, qint64> m_markedStudy; // marks file base name -> study it was drawn on
    QString m_stepProblem;
    bool m_stepMovesStudy = false;
    std::unique_ptr<QObject> m_stepScope;
    // True only during a save step whose study is in m_goneByOther.
    bool m_savedGone = false;
    std::unique_ptr<Database> m_other;
    QList<qint64> m_otherStudies;
    // Studies the other station deleted; a save into one of them must say so.
    QSet<qint64> m_goneByOther;
    // Studies the other station saved into while the doctor may have them on screen; their shown
    // age is not checked until they are read again.
    QSet<qint64> m_otherSaved;
    int m_otherCaptures = 0;
};

TEST_P(DoctorsDayWalk, NoStepReachesAnotherStudysRecord)
{
    // toUInt gives 0 for text that is not a number, so such a seed runs as seed 0.
    const unsigned seed = qEnvironmentVariableIsSet("USWS_WALK_SEED")
                              ? qEnvironmentVariable("USWS_WALK_SEED").toUInt()
                              : 20261213u;
    // qEnvironmentVariableIntValue gives 0 for text that is not a number, which runs no steps. By
    // default SQLite takes 300 steps and PostgreSQL 150.
    const int steps = qEnvironmentVariableIsSet("USWS_WALK_STEPS")
                          ? qEnvironmentVariableIntValue("USWS_WALK_STEPS")
                          : (GetParam() == DbKind::Sqlite ? 300 : 150);
    // Without the other station, every change must come from the doctor's own steps.
    walk(seed, steps, false);
}

// The same doctor while another station registers, saves, deletes and captures on the same
// database between the doctor's steps.
TEST_P(DoctorsDayWalk, AnotherStationNeverMovesOrReachesTheStudyOnScreen)
{
    const unsigned seed = qEnvironmentVariableIsSet("USWS_WALK_SEED")
                              ? qEnvironmentVariable("USWS_WALK_SEED").toUInt()
                              : 20261214u;
    const int steps = qEnvironmentVariableIsSet("USWS_WALK_STEPS")
                          ? qEnvironmentVariableIntValue("USWS_WALK_STEPS")
                          : (GetParam() == DbKind::Sqlite ? 300 : 150);
    // The same walk with the other station acting between steps; its own default seed.
    walk(seed, steps, true);
}

// Each test runs once on SQLite and once on PostgreSQL; the lambda gives the instances readable
// names for gtest filters.
INSTANTIATE_TEST_SUITE_P(Databases, DoctorsDayWalk,
                         ::testing::Values(DbKind::Sqlite, DbKind::Postgres), [](const auto& info) {
                             return info.param == DbKind::Sqlite ? std::string("SQLite")
                                                                 : std::string("PostgreSQL");
                         });

} // namespace
