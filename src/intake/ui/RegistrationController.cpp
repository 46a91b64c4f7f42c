/*
 * Runs the registration page: it builds the page's own editors and a floating body-part picker,
 * then carries out the add, save, cancel and delete actions and opens the new-study, modify,
 * triage, worklist, setup and take-over dialogs. The editors come from two places, the shared
 * StudyFields in m_ctx.study and the members built here, and editorFields gathers both into one
 * Registration::Fields. A save compares the revision this station loaded with the stored one, and
 * on a conflict the user chooses to overwrite, load the other version or cancel. Every editor
 * change enables save, cancel turns the actions off again, and each path that makes a study
 * current ends by refreshing the summary label and enabling the actions.
 */
#include "intake/ui/RegistrationController.h"

#include "common/AppState.h"
#include "common/Configer.h"
#include "common/PatientAge.h"
#include "common/Prompter.h"
#include "common/StartupSettings.h"
#include "common/ui/WidgetHelpers.h"
#include "data/CurrentStudy.h"
#include "data/DataModule.h"
#include "data/DbError.h"
#include "data/DictionaryLists.h"
#include "data/StudyRows.h"
#include "dicom/DicomSettings.h"
#include "intake/ui/StudyFields.h"
#include "intake/ui/TFormDengJiSetup.h"
#include "intake/ui/TFormFenZhen.h"
#include "intake/ui/TFormTakeOver.h"
#include "intake/ui/TFormWorklist.h"
#include "intake/ui/TfrmModifyPatientInfo.h"
#include "intake/ui/TfrmNewStudy.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using WidgetHelpers::combo;
using WidgetHelpers::named;

// Double clicks on the body-part editor open the picker.
class DoubleClickFilter : public QObject
{
public:
    // The filter is installed on both the body-part combo and its line edit, so one callback
    // serves both.
    DoubleClickFilter(std::function<void()> onDoubleClick, QObject* parent)
        : QObject(parent), m_fn(std::move(onDoubleClick))
    {
    }
    // Runs the callback on each double click but returns the base result, so the watched widget
    // still receives the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick)
            m_fn();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fn;
};

} // namespace

// The page and the picker are built first because the connections below use their editors. The
// controller is parented to the page and dies with it.
RegistrationController::RegistrationController(Context context, QWidget* page,
                                               QWidget* pickerParent)
    : QObject(page), m_ctx(std::move(context)), m_registration(m_ctx.data.db())
{
    buildPage(page);
    buildPicker(pickerParent);
    StudyFields& s = m_ctx.study;

    connect(m_ctx.add, &QAction::triggered, this,
            &RegistrationController::ActionAddNewPatientExecute);
    connect(m_ctx.save, &QAction::triggered, this,
            &RegistrationController::ActionSavePatientExecute);
    connect(m_ctx.cancel, &QAction::triggered, this,
            &RegistrationController::ActionCanclePatientExecute);
    connect(m_ctx.remove, &QAction::triggered, this,
            &RegistrationController::ActionDeletePatientExecute);

    // Age: above 100 becomes 110; age, unit and the editors of the table enable save.
    connect(s.RzEditAge, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Trimmed text above 100 is replaced with "110": "150" becomes "110", "99" stays, and
        // empty text is left alone because it is never converted.
        const QString t = text.trimmed();
        if (!t.isEmpty() && t.toInt() > 100)
            m_ctx.study.RzEditAge->setText(QStringLiteral("110"));
        // Any age change enables save, including the clearing that cancel does, which is why
        // cancel disables the actions again at its end.
        m_ctx.save->setEnabled(true);
    });
    auto enableSave = [this] { m_ctx.save->setEnabled(true); };
    connect(s.DbCmbAgeType, &QComboBox::currentIndexChanged, this, enableSave);
    connect(s.RzComboBoxDepartment, &QComboBox::currentTextChanged, this, enableSave);
    connect(&s, &StudyFields::bodyPartTextChanged, this, enableSave);
    // The page's own editors; the shared ones were connected above.
    for (QLineEdit* e : {RzEditSheBaoNum, RzEditZhengJianNum, RzEditPhone, RzEditExamItem})
        connect(e, &QLineEdit::textChanged, this, enableSave);
    for (QComboBox* c : {RzComboBoxAddress, RzComboBoxType, RzComboBoxDeviceName, RzComboBoxDef1,
                         RzComboBoxDef2, RzComboBoxExamMethod, RzComboBoxImageFile,
                         RzComboBoxAEName, RzComboBoxImageQuality, RzComboBoxPatientSource})
        connect(c, &QComboBox::currentTextChanged, this, enableSave);

    // The picker opens on a double click of the body-part editor.
    auto* filter = new DoubleClickFilter([this] { showBodyPartPicker(); }, this);
    // An editable combo has its own line edit, which takes the mouse events, so the filter goes on
    // that too.
    s.RzEditExamPart->installEventFilter(filter);
    if (s.RzEditExamPart->lineEdit())
        s.RzEditExamPart->lineEdit()->installEventFilter(filter);

    // activated fires only for a user's choice, so the combo changes made by code in this file
    // never start a login switch.
    connect(s.RzComboBoxdiagnostician, &QComboBox::activated, this, [this](int index) {
        RzComboBoxdiagnosticianChange(m_ctx.study.RzComboBoxdiagnostician->itemText(index));
    });
}

// Sixteen pairs, three to a row, fill rows 0 to 5; unlike the form dialogs, the labels here are
// not right-aligned and no column stretches.
void RegistrationController::buildPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    RzEditSheBaoNum = named(new QLineEdit(page), "RzEditSheBaoNum");
    RzEditZhengJianNum = named(new QLineEdit(page), "RzEditZhengJianNum");
    RzEditPhone = named(new QLineEdit(page), "RzEditPhone");
    RzComboBoxAddress = combo("RzComboBoxAddress", page);
    RzComboBoxType = combo("RzComboBoxType", page,
                           {QStringLiteral("普通"), QStringLiteral("急诊"), QStringLiteral("军人"),
                            QStringLiteral("VIP")});
    RzComboBoxDeviceName = combo("RzComboBoxDeviceName", page);
    RzEditChaoShengNum = named(new QLineEdit(page), "RzEditChaoShengNum");
    RzComboBoxDef1 = combo("RzComboBoxDef1", page);
    RzComboBoxDef2 = combo("RzComboBoxDef2", page);
    RzComboBoxExamMethod = combo("RzComboBoxExamMethod", page);
    RzComboBoxImageFile =
        combo("RzComboBoxImageFile", page, {QStringLiteral("有"), QStringLiteral("无")});
    RzComboBoxImageFile->setCurrentIndex(-1);
    RzEditCharge = named(new QLineEdit(QStringLiteral("0"), page), "RzEditCharge");
    RzComboBoxAEName = combo("RzComboBoxAEName", page);
    RzComboBoxImageQuality =
        combo("RzComboBoxImageQuality", page,
              {QStringLiteral("一般"), QStringLiteral("较好"), QStringLiteral("较差")});
    RzComboBoxImageQuality->setCurrentIndex(-1);
    RzComboBoxPatientSource = combo("RzComboBoxPatientSource", page,
                                    {QStringLiteral("门诊"), QStringLiteral("住院"),
                                     QStringLiteral("体检"), QStringLiteral("外来")});
    RzEditExamItem = named(new QLineEdit(page), "RzEditExamItem");
    const struct
    {
        const char16_t* caption;
        QWidget* w;
    } rows[] = {{u"社 保 号", RzEditSheBaoNum},
                {u"证 件 号", RzEditZhengJianNum},
                {u"联系电话", RzEditPhone},
                {u"联系地址", RzComboBoxAddress},
                {u"类型", RzComboBoxType},
                {u"仪器型号", RzComboBoxDeviceName},
                {u"超 声 号", RzEditChaoShengNum},
                {u"自定义一", RzComboBoxDef1},
                {u"自定义二", RzComboBoxDef2},
                {u"检查方法", RzComboBoxExamMethod},
                {u"影像文件", RzComboBoxImageFile},
                {u"收费额度", RzEditCharge},
                {u"主机名称", RzComboBoxAEName},
                {u"影像质量", RzComboBoxImageQuality},
                {u"病人来源", RzComboBoxPatientSource},
                {u"检查项目", RzEditExamItem}};
    int i = 0;
    for (const auto& r : rows) {
        // Pair i lands in row i / 3; for example the last pair, i = 15, goes to row 5 with its
        // label in column 0 and its editor in column 1.
        grid->addWidget(new QLabel(QString::fromUtf16(r.caption), page), i / 3, (i % 3) * 2);
        grid->addWidget(r.w, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
}

void RegistrationController::buildPicker(QWidget* parent)
{
    pnlCheckList = named(new QWidget(parent), "pnlCheckList");
    // A plain QWidget paints a stylesheet background only with this attribute set.
    pnlCheckList->setAttribute(Qt::WA_StyledBackground);
    pnlCheckList->setStyleSheet(
        QStringLiteral("#pnlCheckList { background:#fdfdf4; border:1px solid #8a9aa8; }"));
    auto* layout = new QVBoxLayout(pnlCheckList);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(new QLabel(QStringLiteral("选择检查部位组合："), pnlCheckList));
    RzCheckList1 =
        WidgetHelpers::checkList("RzCheckList1", pnlCheckList, 150, 28); // three to a row
    layout->addWidget(RzCheckList1);
    btnCloseSelectModal =
        named(new QPushButton(QStringLiteral("关闭"), pnlCheckList), "btnCloseSelectModal");
    layout->addWidget(btnCloseSelectModal, 0, Qt::AlignRight);
    // Hidden until showBodyPartPicker places it next to the body-part editor.
    pnlCheckList->hide();
    // Items carry no user-checkable flag, so a click does not tick the box; RzCheckList1Click
    // toggles the state itself.
    connect(RzCheckList1, &QListWidget::itemClicked, this,
            &RegistrationController::RzCheckList1Click);
    connect(btnCloseSelectModal, &QPushButton::clicked, this,
            &RegistrationController::hideBodyPartPicker);
}

// Refills the dictionary combos and the body-part list. The blockers keep the device, type and
// source presets from emitting currentTextChanged, which would enable save; the device combo shows
// examDevice as its edit text.
void RegistrationController::fillLists(const QString& examDevice)
{
    const auto fill = WidgetHelpers::fillItems;
    fill(RzComboBoxAddress, m_ctx.lists.addresses());
    fill(RzComboBoxDef1, m_ctx.lists.userDef1());
    fill(RzComboBoxDef2, m_ctx.lists.userDef2());
    fill(RzComboBoxExamMethod, m_ctx.lists.examMethods());
    fill(RzComboBoxDeviceName, m_ctx.lists.devices());
    {
        const QSignalBlocker block(RzComboBoxDeviceName);
        RzComboBoxDeviceName->setEditText(examDevice);
    }
    {
        const QSignalBlocker block(RzComboBoxType);
        RzComboBoxType->setCurrentIndex(0);
    }
    {
        const QSignalBlocker block(RzComboBoxPatientSource);
        RzComboBoxPatientSource->setCurrentIndex(0);
    }
    // The list is rebuilt from the dictionary every time, with every part unchecked.
    RzCheckList1->clear();
    for (const QString& part : m_ctx.lists.bodyParts()) {
        auto* item = new QListWidgetItem(part, RzCheckList1);
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(146, 26));
    }
    WidgetHelpers::fitCheckList(RzCheckList1, 3, 10);
}

// Add is not among these, so it stays usable while the others are off.
void RegistrationController::setActions(bool enabled)
{
    for (QAction* a : {m_ctx.save, m_ctx.remove, m_ctx.cancel})
        a->setEnabled(enabled);
}

QString RegistrationController::summary() const
{
    const StudyFields& s = m_ctx.study;
    return CurrentStudy::summary(s.RzEditName->text(), s.RzComboBoxSex->currentText(),
                                 s.RzEditAge->text(), s.DbCmbAgeType->currentText(),
                                 s.RzEditExamPart->currentText());
}

// Reads each value from whichever editor holds it, the shared StudyFields or this page's members.
Registration::Fields RegistrationController::editorFields() const
{
    const StudyFields& s = m_ctx.study;
    Registration::Fields f;
    f.number = s.RzEditBingLiNum->text();
    // The study number comes from the page's own number editor, which ActionAddNewPatientExecute
    // fills with the patient number.
    f.studyNumber = RzEditChaoShengNum->text();
    f.name = s.RzEditName->text();
    f.sex = s.RzComboBoxSex->currentText();
    f.ageDigits = s.RzEditAge->text();
    f.ageUnit = s.DbCmbAgeType->currentText();
    f.identity = RzEditZhengJianNum->text();
    f.insurance = RzEditSheBaoNum->text();
    f.telephone = RzEditPhone->text();
    f.address = RzComboBoxAddress->currentText();
    f.type = RzComboBoxType->currentText();
    f.userDef1 = RzComboBoxDef1->currentText();
    f.userDef2 = RzComboBoxDef2->currentText();
    f.clinicInfo = s.RzComboBoxZhenDuan->currentText();
    f.department = s.RzComboBoxDepartment->currentText();
    f.applicant = s.RzComboBoxDoctor->currentText();
    f.bodyPart = s.RzEditExamPart->currentText();
    f.deviceName = RzComboBoxDeviceName->currentText();
    f.hostName = RzComboBoxAEName->currentText();
    f.examName = RzComboBoxExamMethod
                     ->currentText(); // the main window pairs the method list with study_examname
    // The exam item editor fills examMethod; showTakenStudy keeps the same crossing, putting
    // study_exammethod into this editor and study_examname into the method combo.
    f.examMethod = RzEditExamItem->text();
    f.imageQuality = RzComboBoxImageQuality->currentText();
    f.charge = RzEditCharge->text();
    f.outpatientNo = s.RzEditMenZhenNum->text();
    f.inpatientNo = s.RzEditInHospitalNum->text();
    f.bedNo = s.RzEditBedNum->text();
    f.source = RzComboBoxPatientSource->currentText();
    return f;
}

// Asks before leaving the study on screen, empties every editor, takes the next number on the
// server's day and inserts the study row at once. A DbError is shown as a prompt, and the editors
// stay as far as the steps got.
void RegistrationController::ActionAddNewPatientExecute()
{
    StudyFields& s = m_ctx.study;
    if (!s.confirmLeave())
        return;
    try {
        // Pending edits of the study before are dropped, never carried into the new one.
        ActionCanclePatientExecute();
        // The number follows the server's day, which every station of a department shares.
        const QDateTime serverNow = m_ctx.data.db().serverNow();
        const QString number = m_ctx.data.patientNumbers().nextAt(serverNow);
        s.RzEditBingLiNum->setText(number);
        // The study number starts equal to the patient number.
        RzEditChaoShengNum->setText(s.RzEditBingLiNum->text());
        // Every editor empty, whatever cancel left: nothing of the patient before remains.
        for (QLineEdit* e : {s.RzEditName, s.RzEditAge, RzEditExamItem})
            e->clear();
        // The age unit goes back to its first entry.
        s.DbCmbAgeType->setCurrentIndex(0);
        for (QComboBox* c : {s.RzComboBoxSex, RzComboBoxAddress, s.RzComboBoxDepartment,
                             s.RzComboBoxDoctor, s.RzComboBoxZhenDuan, s.RzEditExamPart})
            c->setEditText(QString());
        s.RichEdtFinding->clear();
        s.RichEdtDiag->clear();
        s.CheckBoxYX->setChecked(false);
        s.CheckBox2->setChecked(false);
        // The emptied report counts as saved, so leaving it asks nothing.
        s.markReportSaved();
        // findText returns -1 when the user is not in the list, which leaves the combo empty.
        s.RzComboBoxdiagnostician->setCurrentIndex(
            s.RzComboBoxdiagnostician->findText(m_ctx.state.CurrentUserName));
        s.RzDateTimePicker->setDateTime(QDateTime::currentDateTime());
        for (int i = 0; i < RzCheckList1->count(); ++i)
            RzCheckList1->item(i)->setCheckState(Qt::Unchecked);
        // The row exists from now on, so a picture captured before anything is typed has
        // its study.
        const Registration::Fields f = editorFields();
        const qint64 key =
            m_registration.insertStudy(f, QDateTime::currentDateTime(), serverNow.date());
        // The list shows the new study alone; the screen reads its row, so nothing of the study
        // shown before (its revision, its report number in the call text) stays with it.
        StudyRows::openOn(m_ctx.data.ADOQueryCommon, key);
        // Set again after showStudy, so the combo ends on the logged-in user whatever showStudy
        // put into it.
        s.showStudy(key);
        // The new study is the logged-in doctor's.
        s.RzComboBoxdiagnostician->setCurrentIndex(
            s.RzComboBoxdiagnostician->findText(m_ctx.state.CurrentUserName));
        emit ClearThumbnails();
        if (m_labelInfo)
            m_labelInfo->setText(summary());
        // Turns back on the save, delete and cancel actions that the cancel at the start turned
        // off.
        setActions(true);
    } catch (const DbError& e) {
        m_ctx.prompter.info(QStringLiteral("数据错误：") + e.message());
    }
}

// False means the study is gone; holdsCurrentStudy has then already shown the message, and the
// caller stops.
bool RegistrationController::stillOnScreen()
{
    return m_ctx.study.holdsCurrentStudy(m_ctx.prompter,
                                         QStringLiteral("该病历已被其他工作站删除，无法保存。"));
}

void RegistrationController::refreshList()
{
    if (m_ctx.refreshList)
        m_ctx.refreshList();
}

// Returns true when the report was saved or there was nothing to save, and false otherwise; a key
// of zero or less means no study is shown, and nothing happens.
bool RegistrationController::ActionSavePatientExecute()
{
    StudyFields& s = m_ctx.study;
    const qint64 key = s.current().CurrentStudyKey;
    if (key <= 0)
        return false;
    if (!stillOnScreen())
        return false;
    DataSet& studies = s.row();
    // A report with findings names its diagnosing doctor: the logged-in one when none was
    // chosen (a study from the triage queue or from capture for another patient has none).
    if (s.RzComboBoxdiagnostician->currentText().trimmed().isEmpty() &&
        !(s.RichEdtFinding->toPlainText().trimmed().isEmpty() &&
          s.RichEdtDiag->toPlainText().trimmed().isEmpty()))
        s.RzComboBoxdiagnostician->setCurrentIndex(
            s.RzComboBoxdiagnostician->findText(m_ctx.state.CurrentUserName));
    Registration::Report r;
    r.ageDigits = s.RzEditAge->text();
    r.ageUnit = s.DbCmbAgeType->currentText();
    r.finding = s.RichEdtFinding->toPlainText();
    r.diagnosis = s.RichEdtDiag->toPlainText();
    r.transcriber = s.RzComboBoxTranscriber->currentText();
    r.diagnostician = s.RzComboBoxdiagnostician->currentText();
    r.positive = s.CheckBoxYX->isChecked();
    // Over-long texts are refused before the database sees them.
    std::vector<std::pair<QString, QString>> texts{
        {QStringLiteral("patient_studyage"), PatientAge::text(r.ageDigits, r.ageUnit)},
        {QStringLiteral("report_transcriber"), r.transcriber},
        {QStringLiteral("report_diagnostician"), r.diagnostician}};
    const auto pending = studies.pendingEdits();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        texts.push_back({studies.fieldNames().at(it.key()), it.value().toString()});
    // tooLong returns the message to show, or an empty string when every text fits.
    const QString tooLong = Registration::tooLong(texts);
    if (!tooLong.isEmpty()) {
        m_ctx.prompter.warning(tooLong, QStringLiteral("提示信息"));
        return false;
    }
    try {
        CurrentStudy& current = s.current();
        // Nothing typed here: nothing is written (no new revision that another station would
        // be told of); a report saved elsewhere meanwhile is what this station shows next.
        if (!s.reportChanged() && !s.fieldsChanged()) {
            const Registration::Stored stored = m_registration.stored(key);
            if (!stored.exists) {
                m_ctx.prompter.warning(Registration::goneMessage() + QStringLiteral("。"),
                                       QStringLiteral("提示信息"));
                return false;
            }
            if (stored.revision != current.LoadedRevision) {
                showStoredReport(stored, false);
                m_ctx.prompter.info(takenOverMessage(stored), QStringLiteral("提示信息"));
            }
            return true;
        }
        // The report and the edited fields together, while the stored report is still the one
        // this workstation loaded.
        const QDate serverDate = m_ctx.data.db().serverNow().date();
        // The posting of the data set's pending field edits is handed to saveReport as a callback,
        // so it runs inside that save rather than on its own.
        Registration::SaveResult result = m_registration.saveReport(
            key, r, serverDate, current.LoadedRevision, [&studies] { studies.post(); });
        if (result.outcome == Registration::Outcome::Gone) {
            // The typed texts stay in the editors; the list keeps its row.
            m_ctx.prompter.warning(Registration::goneMessage() +
                                       QStringLiteral("，无法保存。您输入的文字仍在编辑框中。"),
                                   QStringLiteral("提示信息"));
            return false;
        }
        if (result.outcome == Registration::Outcome::Changed) {
            const Registration::Stored& other = result.stored;
            // Choice 0 overwrites, 1 loads the other version, and anything else, cancel or a
            // dismissed prompt, saves nothing.
            const int choice = m_ctx.prompter.choose(
                conflictQuestion(other), QStringLiteral("报告已被修改"),
                {QStringLiteral("覆盖"), QStringLiteral("载入对方的版本"), QStringLiteral("取消")});
            if (choice == 1) {
                showStoredReport(other);
                // Nothing of this station was saved.
                return false;
            }
            if (choice != 0)
                return false;
            // The second attempt expects the other station's revision; if yet another save came in
            // between, the user is told to save again and no second question is asked.
            result = m_registration.saveReport(
                key, r, serverDate, other.revision, [&studies] { studies.post(); }, &other);
            if (result.outcome != Registration::Outcome::Saved) {
                m_ctx.prompter.warning(result.outcome == Registration::Outcome::Gone
                                           ? Registration::goneMessage()
                                           : QStringLiteral("报告又被其他工作站修改，请重新保存。"),
                                       QStringLiteral("提示信息"));
                return false;
            }
        }
        // The revision just written becomes the loaded one, so the next save is compared against
        // it.
        current.LoadedRevision = result.stored.revision;
        s.markReportSaved();
        // Name and numbers as saved (the call text uses them); the list follows, and never
        // moves the study on screen.
        s.reloadRow();
        refreshList();
        if (m_labelInfo)
            m_labelInfo->setText(summary());
        return true;
    } catch (const std::exception& e) {
        m_ctx.prompter.info(QStringLiteral("数据错误:") + QString::fromUtf8(e.what()));
        return false;
    }
}

// The time is formatted to the second and followed by a space; with no valid time the sentence
// just leaves it out.
QString RegistrationController::conflictQuestion(const Registration::Stored& other) const
{
    // A row saved by an older version has no time: then the sentence names none.
    const QString when = other.savedAt.isValid()
                             ? QStringLiteral("于 %1 ").arg(
                                   other.savedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                             : QString();
    return QStringLiteral("在您打开此病历后，%1%2保存了该报告。\n\n"
                          "覆盖：保存您的文字，替换对方的报告。\n"
                          "载入对方的版本：编辑框显示对方的报告，您的文字复制到剪贴板。\n"
                          "取消：不保存，您的文字留在编辑框中。")
        .arg(Registration::savedByWhom(other), when);
}

QString RegistrationController::takenOverMessage(const Registration::Stored& other) const
{
    return QStringLiteral("%1在您打开此病历后保存了该报告，现在显示的是其保存的版本。")
        .arg(Registration::savedByWhom(other));
}

// With keepOwn set, the finding and diagnosis, joined by a blank line, go to the clipboard when
// one is available. The stored texts, age and positive flag then replace the editors, and the
// stored revision becomes the loaded one.
void RegistrationController::showStoredReport(const Registration::Stored& other, bool keepOwn)
{
    StudyFields& s = m_ctx.study;
    // Nothing typed is lost: the own texts go to the clipboard before the other's come in.
    if (QClipboard* clip = QGuiApplication::clipboard(); clip && keepOwn)
        clip->setText(s.RichEdtFinding->toPlainText() + QStringLiteral("\n\n") +
                      s.RichEdtDiag->toPlainText());
    s.RichEdtFinding->setPlainText(other.finding);
    s.RichEdtDiag->setPlainText(other.diagnosis);
    // The whole header the other save wrote, so that the next save does not put the age and
    // 阳性 shown before over it.
    s.showStoredAge(other.age);
    s.CheckBoxYX->setChecked(other.positive);
    if (other.positive)
        s.CheckBox2->setChecked(false);
    s.current().LoadedRevision = other.revision;
    s.markReportSaved();
    s.reloadRow();
    refreshList();
}

// Empties the editors, the summary label and the report texts, and clears the thumbnails.
void RegistrationController::ActionCanclePatientExecute()
{
    StudyFields& s = m_ctx.study;
    // Off first, while the editors are emptied.
    setActions(false);
    // The editors are emptied on screen only; the shared data set keeps its row.
    for (QLineEdit* e : {s.RzEditName, s.RzEditBingLiNum, RzEditSheBaoNum, RzEditPhone,
                         RzEditZhengJianNum, s.RzEditAge, RzEditChaoShengNum, s.RzEditMenZhenNum,
                         s.RzEditInHospitalNum, s.RzEditBedNum, RzEditCharge, RzEditExamItem})
        e->clear();
    for (QComboBox* c : {s.RzComboBoxSex, RzComboBoxAddress, RzComboBoxType, s.RzComboBoxDepartment,
                         RzComboBoxDef1, RzComboBoxDef2, s.RzComboBoxDoctor, RzComboBoxExamMethod,
                         s.RzComboBoxZhenDuan, RzComboBoxPatientSource, s.RzEditExamPart}) {
        // Non-editable combos have no edit text to clear, so their selection is removed instead.
        if (c->isEditable())
            c->setEditText(QString());
        else
            c->setCurrentIndex(-1);
    }
    if (m_labelInfo)
        m_labelInfo->clear();
    s.RichEdtFinding->clear();
    s.RichEdtDiag->clear();
    s.markReportSaved();
    emit ClearThumbnails();
    // Cancel leaves nothing enabled, whatever the text changes above did.
    setActions(false);
}

// Asks for confirmation by name, or by number when no name is typed, deletes the study and hands
// the returned pictures to studyRemoved. A key of zero or less does nothing.
void RegistrationController::ActionDeletePatientExecute()
{
    StudyFields& s = m_ctx.study;
    const qint64 key = s.current().CurrentStudyKey;
    if (key <= 0)
        return;
    const QString name = s.RzEditName->text();
    const QString who =
        name.trimmed().isEmpty()
            ? QStringLiteral(" 检查号为[") + s.RzEditBingLiNum->text() + QStringLiteral("]")
            : name;
    if (!m_ctx.prompter.show(QStringLiteral("确实要删除病人【") + who +
                                 QStringLiteral("】的全部资料吗？"),
                             QStringLiteral("提示信息"), Prompter::Icon::Information,
                             Prompter::Buttons::OkCancelSafe))
        return;
    // Checked after the confirmation, so a study deleted elsewhere while the question was open is
    // caught before deleting.
    if (!stillOnScreen())
        return;
    // A clip being recorded ends first, in this study, so it goes with it (and nobody is told
    // that another station deleted the study).
    emit ClearThumbnails();
    studyRemoved(key, m_registration.deleteStudy(key));
}

// Used both after a delete here and when the triage dialog sends a study back.
void RegistrationController::studyRemoved(qint64 key,
                                          const QList<std::pair<QString, QString>>& pictures)
{
    // The pictures' files, marks and server copies go after the commit.
    emit studyPicturesDeleted(pictures);
    // The list's next row follows; a study the list does not show leaves none on screen.
    DataSet& list = m_ctx.data.ADOQueryCommon;
    // The list row is removed only when the list is open and holds that key.
    const bool listed = list.isOpen() && list.locate(QStringLiteral("study_key"), key);
    if (listed)
        list.removeCurrentRow();
    // A removed study that is not the one on screen leaves the screen alone.
    if (m_ctx.study.current().CurrentStudyKey != key)
        return;
    ActionCanclePatientExecute();
    // The list has moved on to its next row, which becomes the shown study; otherwise nothing is
    // shown.
    if (listed)
        m_ctx.study.ApplySelection();
    else
        m_ctx.study.showStudy(0);
}

// Places the panel so that its right edge lines up with the editor's right edge and its top sits
// one pixel below the editor, with x clamped at 0; for example, an editor ending at x = 400 and a
// panel 480 wide gives x = max(0, -80) = 0.
void RegistrationController::showBodyPartPicker()
{
    QComboBox* editor = m_ctx.study.RzEditExamPart;
    QWidget* parent = pnlCheckList->parentWidget();
    pnlCheckList->adjustSize();
    const QPoint bottomRight = editor->mapTo(parent, QPoint(editor->width(), editor->height() + 1));
    pnlCheckList->move(std::max(0, bottomRight.x() - pnlCheckList->width()), bottomRight.y());
    pnlCheckList->show();
    pnlCheckList->raise();
}

void RegistrationController::hideBodyPartPicker()
{
    pnlCheckList->hide();
}

// Checked parts in list order, separated by single spaces; with none checked the result is empty.
QString RegistrationController::composeBodyPart() const
{
    QString text;
    for (int i = 0; i < RzCheckList1->count(); ++i)
        if (RzCheckList1->item(i)->checkState() == Qt::Checked)
            text += RzCheckList1->item(i)->text() + QLatin1Char(' ');
    return text.trimmed();
}

// With a current study row, the composed text is written to study_bodypart and posted at once;
// otherwise only the editor shows it. bodyPartChanged runs even after a failed write.
void RegistrationController::RzCheckList1Click(QListWidgetItem* item)
{
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    const QString text = composeBodyPart();
    DataSet& studies = m_ctx.study.row();
    try {
        if (m_ctx.study.current().CurrentStudyKey > 0 && studies.isOpen() &&
            studies.currentRow() >= 0) {
            studies.setField(QStringLiteral("study_bodypart"), text);
            studies.post();
        } else {
            m_ctx.study.RzEditExamPart->setEditText(text);
        }
    } catch (const std::exception& e) {
        m_ctx.prompter.error(QString::fromUtf8(e.what()), QStringLiteral("错误提示"));
    }
    m_ctx.study.bodyPartChanged();
}

// Choosing another doctor asks to log in as that doctor; the flag keeps a second choice from
// starting while the login runs.
void RegistrationController::RzComboBoxdiagnosticianChange(const QString& chosen)
{
    if (m_changingDoctor || chosen.trimmed() == m_ctx.state.CurrentUserName.trimmed())
        return;
    m_changingDoctor = true;
    const QString before = m_ctx.state.CurrentUserName;
    const QString beforeKey = m_ctx.state.CurrentUserKey;
    // A failed or cancelled login, or one that leaves no name, restores both the name and the key.
    if (!m_ctx.loginAs(chosen) || m_ctx.state.CurrentUserName.isEmpty()) {
        // Cancelled: the logged-in doctor stays.
        m_ctx.state.CurrentUserName = before;
        m_ctx.state.CurrentUserKey = beforeKey;
    }
    QComboBox* diag = m_ctx.study.RzComboBoxdiagnostician;
    // The combo always ends on whoever is logged in now, the new user or the one before.
    diag->setCurrentIndex(diag->findText(m_ctx.state.CurrentUserName));
    m_changingDoctor = false;
}

// The dialog sits in its own block, so it is destroyed before its result is used.
void RegistrationController::btnAddClick()
{
    StudyFields& s = m_ctx.study;
    if (!s.confirmLeave())
        return;
    // The dialog shows its new study in the working view as soon as its row exists; until
    // then (and when no row can be made) the study shown before stays, untouched.
    const qint64 before = s.current().CurrentStudyKey;
    qint64 created = 0;
    {
        TfrmNewStudy dialog(m_ctx.data, m_ctx.prompter, *this, m_ctx.window);
        connect(&dialog, &TfrmNewStudy::ClearThumbnails, this,
                &RegistrationController::ClearThumbnails);
        dialog.exec();
        created = dialog.studyKey();
    }
    // created is zero or less when no row was made; the second test catches a study that was made
    // and removed again.
    if (created <= 0 || s.current().CurrentStudyKey != created) {
        // Nothing registered (or the empty study removed again): back to the study before.
        if (s.current().CurrentStudyKey != before)
            s.showStudy(before);
        return;
    }
    // The new study is the logged-in doctor's; written into its own row only.
    DataSet& row = s.row();
    // A failed write is reported, and the steps below still run.
    try {
        row.setField(QStringLiteral("report_diagnostician"), m_ctx.state.CurrentUserName);
        row.post();
    } catch (const std::exception& e) {
        m_ctx.prompter.error(QString::fromUtf8(e.what()), QStringLiteral("错误提示"));
    }
    // The age and unit the dialog stored, not a unit left from the patient before.
    s.showStoredAge(row.field(QStringLiteral("patient_studyage")).toString());
    s.markReportSaved(); // as stored: nothing to ask about when leaving
    refreshList();
    // The summary follows the study the dialog registered.
    if (m_labelInfo)
        m_labelInfo->setText(summary());
    setActions(true);
}

// Opens the modify dialog only for a study that still exists; the list is refreshed only on
// accept, and the summary in both cases.
void RegistrationController::btnModifyClick()
{
    if (m_ctx.study.current().CurrentStudyKey <= 0 ||
        !m_ctx.study.holdsCurrentStudy(m_ctx.prompter,
                                       QStringLiteral("该病历已被其他工作站删除，无法修改。")))
        return;
    TfrmModifyPatientInfo dialog(m_ctx.data, m_ctx.prompter, m_ctx.study, *this, m_ctx.window);
    if (dialog.exec() == QDialog::Accepted)
        refreshList();
    if (m_labelInfo)
        m_labelInfo->setText(summary());
}

// which must be a value of TFormTakeOver::Source; it is cast without a check.
void RegistrationController::openTakeOver(int which)
{
    TFormTakeOver dialog(static_cast<TFormTakeOver::Source>(which), m_ctx.window);
    dialog.exec();
}

void RegistrationController::ActionLoginFromCallExecute(const StartupSettings& startup,
                                                        const std::function<void()>& listToday,
                                                        int timeoutMs)
{
    if (!m_ctx.study.confirmLeave())
        return;
    TFormFenZhen::Hooks hooks;
    // The hooks let the triage dialog read the current study, show a study it takes, list today's
    // studies and remove a study it sends back.
    hooks.current = [this]() -> const CurrentStudy& { return m_ctx.study.current(); };
    hooks.taken = [this, listToday](qint64 key, const Triage::Entry& e) {
        showTakenStudy(key, e, listToday);
    };
    hooks.listToday = listToday;
    hooks.sentBack = [this](qint64 key, const QList<std::pair<QString, QString>>& pictures) {
        studyRemoved(key, pictures);
    };
    TFormFenZhen dialog({m_ctx.data, m_ctx.prompter, startup, timeoutMs}, std::move(hooks),
                        m_ctx.window);
    dialog.exec();
}

void RegistrationController::ActionLoginSetupExecute(Configer& settings,
                                                     const StartupSettings& startup)
{
    TFormDengJiSetup dialog(settings, startup.callServer, m_ctx.prompter, m_ctx.window);
    dialog.exec();
}

// Makes the taken study current, then fills the page's own editors from the triage entry's
// columns.
void RegistrationController::showTakenStudy(qint64 key, const Triage::Entry& e,
                                            const std::function<void()>& listToday)
{
    makeCurrent(key, listToday);
    const auto text = [&e](const char* column) { return e.text(QString::fromLatin1(column)); };
    RzEditSheBaoNum->setText(text("patient_insurance"));
    RzEditPhone->setText(text("patient_telephone"));
    RzEditZhengJianNum->setText(text("patient_identity"));
    RzComboBoxAddress->setEditText(text("patient_address"));
    RzComboBoxType->setEditText(text("patient_type"));
    RzEditChaoShengNum->setText(text("study_guid"));
    RzComboBoxDef1->setEditText(text("study_userdef1"));
    RzComboBoxDef2->setEditText(text("study_userdef2"));
    RzComboBoxExamMethod->setEditText(text("study_examname"));
    const QVariant charge = e.value(QStringLiteral("study_charge"));
    // A null charge shows "0"; any other value is shown with up to 12 significant digits, so 150.5
    // gives "150.5".
    RzEditCharge->setText(charge.isNull() ? QStringLiteral("0")
                                          : QString::number(charge.toDouble(), 'g', 12));
    RzComboBoxPatientSource->setEditText(text("study_source"));
    RzEditExamItem->setText(text("study_exammethod"));
    setActions(true);
}

// listToday runs first; when the new study is not in that list, the list is opened on the new
// study alone before it is shown.
void RegistrationController::makeCurrent(qint64 key, const std::function<void()>& listToday)
{
    // Today's list, with the new study on screen (marked in the list when it is there).
    if (listToday)
        listToday();
    DataSet& studies = m_ctx.data.ADOQueryCommon;
    if (!studies.isOpen() || !studies.locate(QStringLiteral("study_key"), key))
        StudyRows::openOn(studies, key);
    m_ctx.study.showStudy(key);
}

// Reads the DICOM settings from the configuration file each time it is called.
bool RegistrationController::worklistSet(const Configer& settings)
{
    return DicomSettings::read(settings.file()).worklist.isSet();
}

void RegistrationController::openWorklist(const Configer& settings,
                                          const std::function<void()>& listToday)
{
    if (!m_ctx.study.confirmLeave())
        return;
    TFormWorklist::Services services{m_ctx.data.db(), m_ctx.prompter,
                                     DicomSettings::read(settings.file()), settings.examDevice(),
                                     m_ctx.lists.bodyParts()};
    TFormWorklist dialog(
        std::move(services),
        [this, listToday](qint64 key) {
            makeCurrent(key, listToday);
            if (m_labelInfo)
                m_labelInfo->setText(summary());
            setActions(true);
        },
        m_ctx.window);
    // The zero-delay timer fires once exec has started the dialog's event loop, so the query runs
    // with the dialog already open; the timer is bound to the dialog and ends with it.
    QTimer::singleShot(0, &dialog, &TFormWorklist::btnQueryClick);
    dialog.exec();
}
