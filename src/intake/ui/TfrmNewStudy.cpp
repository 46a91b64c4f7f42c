/*
 * Registers a new study in a frameless dialog. The first time the dialog is shown it inserts a
 * study row, and the main window shows that row. A later save updates the same row with what was
 * typed. Pick lists are copied from the main window's combos, and age and unit edits are mirrored
 * into the main window only while it still shows this dialog's study. m_key holds the inserted
 * row's key and is 0 when no row exists. Saving checks text lengths and the charge, makes the row
 * if opening failed, then updates it. Closing with the form as it stood right after insertion
 * (m_untouched) asks the registration to delete the empty row.
 */
#include "intake/ui/TfrmNewStudy.h"

#include "common/Prompter.h"
#include "common/ui/WidgetHelpers.h"
#include "data/DataModule.h"
#include "data/DbError.h"
#include "data/DictionaryLists.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "data/StudyRows.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/StudyFields.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
void copyItems(QComboBox* to, const QComboBox* from)
{
    // Blocking signals stops clear() and addItem from firing the target's change handlers, such as
    // the department change that reloads the doctor list.
    const QSignalBlocker block(to);
    to->clear();
    for (int i = 0; i < from->count(); ++i)
        to->addItem(from->itemText(i));
    // No item is selected, so a copied list only offers choices.
    to->setCurrentIndex(-1);
}
} // namespace

TfrmNewStudy::TfrmNewStudy(TDataModu& data, Prompter& prompter, RegistrationController& main,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_data(data), m_prompter(prompter),
      m_main(main), m_form(new PatientForm(QStringLiteral("新增病历"), this)),
      m_registration(data.db())
{
    setObjectName(QStringLiteral("TfrmNewStudy"));
    setWindowTitle(QStringLiteral("新增病历"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    // The window is frameless, so the stylesheet draws its border.
    setStyleSheet(QStringLiteral("TfrmNewStudy { border:1px solid #0e3d61; }"));
    m_form->btnSaveAndExit->setText(QStringLiteral("保存并关闭"));
    m_form->btnClear->setText(QStringLiteral("清空"));
    m_form->RzComboBoxSex->addItems({QString(), QStringLiteral("男"), QStringLiteral("女")});
    m_form->RzComboBox1->setCurrentIndex(-1);
    copyLists();
    m_form->RzDateTimePicker->setDateTime(QDateTime::currentDateTime());

    PatientForm* f = m_form;
    // Text boxes stop at their column's width in GBK bytes.
    for (const auto& [editor, column] : {std::pair{f->RzEditName, "patient_name"},
                                         std::pair{f->RzEditSheBaoNum, "patient_insurance"},
                                         std::pair{f->RzEditPhone, "patient_telephone"},
                                         std::pair{f->RzEditZhengJianNum, "patient_identity"},
                                         std::pair{f->RzEditMenZhenNum, "study_number1"},
                                         std::pair{f->RzEditInHospitalNum, "study_number2"},
                                         std::pair{f->RzEditBedNum, "study_number3"}})
        WidgetHelpers::limitToGbkBytes(
            editor, Schema::columnWidth(QStringLiteral("Study"), QString::fromLatin1(column)));
    // Age: digits only, above 100 becomes 110, and both age and unit follow into the
    // main window's editors.
    StudyFields& study = m_main.study();
    // Typing 150 sets the text to 110; that setText fires this handler again with 110, which is
    // over 100 but already equals the text, so the guard ends the recursion. Text that is not a
    // number gives toInt 0 and passes unchanged.
    connect(f->RzEditAge, &QLineEdit::textChanged, this, [this, f, &study](const QString& text) {
        QString t = text.trimmed();
        if (!t.isEmpty() && t.toInt() > 100) {
            t = QStringLiteral("110");
            if (f->RzEditAge->text() != t)
                f->RzEditAge->setText(t);
        }
        // The main window shows what the dialog shows, the corrected age included; only
        // while it shows the dialog's own study.
        if (showsOwnStudy())
            study.RzEditAge->setText(t);
    });
    // The unit is mirrored by index, so the main window's unit combo selects the item at the same
    // position.
    connect(f->RzComboBox1, &QComboBox::currentIndexChanged, this, [this, &study](int index) {
        if (showsOwnStudy())
            study.DbCmbAgeType->setCurrentIndex(index);
    });
    connect(f->btnSaveAndExit, &QPushButton::clicked, this, &TfrmNewStudy::btnSaveAndExitClick);
    connect(f->btnClear, &QPushButton::clicked, this, &TfrmNewStudy::btnClearClick);
    connect(f->btnCloseWin, &QPushButton::clicked, this, &QDialog::reject);
    connect(f->RzComboBoxDepartment, &QComboBox::currentTextChanged, this,
            &TfrmNewStudy::RzComboBoxDepartmentChange);
    connect(f->RzCheckList1, &QListWidget::itemClicked, this, &TfrmNewStudy::RzCheckList1Click);
}

void TfrmNewStudy::copyLists()
{
    PatientForm* f = m_form;
    RegistrationController& m = m_main;
    copyItems(f->RzComboBoxAddress, m.RzComboBoxAddress);
    copyItems(f->RzComboBoxDef1, m.RzComboBoxDef1);
    copyItems(f->RzComboBoxDef2, m.RzComboBoxDef2);
    copyItems(f->RzComboBoxExamMethod, m.RzComboBoxExamMethod);
    copyItems(f->RzComboBoxDeviceName, m.RzComboBoxDeviceName);
    // The device preselected is the main window's current one; it stays -1 when that name is not
    // in the copied list.
    f->RzComboBoxDeviceName->setCurrentIndex(
        f->RzComboBoxDeviceName->findText(m.RzComboBoxDeviceName->currentText()));
    copyItems(f->RzComboBoxAEName, m.RzComboBoxAEName);
    copyItems(f->RzComboBoxDepartment, m.study().RzComboBoxDepartment);
    copyItems(f->RzComboBoxZhenDuan, m.study().RzComboBoxZhenDuan);
    f->RzCheckList1->clear();
    for (int i = 0; i < m.RzCheckList1->count(); ++i) {
        auto* item = new QListWidgetItem(m.RzCheckList1->item(i)->text(), f->RzCheckList1);
        // Items are enabled but not user-checkable, so check states change only in
        // RzCheckList1Click, which also rebuilds the exam-part text.
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    WidgetHelpers::fitCheckList(f->RzCheckList1, 3, 4);
}

void TfrmNewStudy::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_started limits this to the first show, so showing the dialog again inserts no second row.
    if (!m_started) {
        m_started = true;
        ActionAddNewPatientExecute();
    }
}

bool TfrmNewStudy::showsOwnStudy() const
{
    // This is false before a row exists (m_key 0) and once the main window moves to another study.
    // Mirroring and reloading then leave alone any study the dialog did not make.
    return m_key > 0 && m_main.study().current().CurrentStudyKey == m_key;
}

void TfrmNewStudy::reject()
{
    // A study opened and closed again with nothing typed and nothing captured leaves no row.
    if (m_key > 0 && fields() == m_untouched) {
        try {
            // A true result means the row is gone, so m_key returns to 0 and no longer names a
            // deleted row.
            if (m_registration.deleteIfEmpty(m_key, QStringLiteral("，新增后未填写即关闭")))
                m_key = 0;
        } catch (const DbError&) {
            // The database is away: the empty row stays, as any other study would.
        }
    }
    // The dialog closes whether or not the delete happened or failed.
    QDialog::reject();
}

Registration::Fields TfrmNewStudy::fields() const
{
    const PatientForm* f = m_form;
    Registration::Fields r;
    r.number = f->RzEditBingLiNum->text();
    r.studyNumber = f->RzEditChaoShengNum->text();
    r.name = f->RzEditName->text();
    r.sex = f->RzComboBoxSex->currentText();
    r.ageDigits = f->RzEditAge->text();
    r.ageUnit = f->RzComboBox1->currentText();
    r.identity = f->RzEditZhengJianNum->text();
    r.insurance = f->RzEditSheBaoNum->text();
    r.telephone = f->RzEditPhone->text();
    r.address = f->RzComboBoxAddress->currentText();
    r.type = f->RzComboBoxType->currentText();
    r.userDef1 = f->RzComboBoxDef1->currentText();
    r.userDef2 = f->RzComboBoxDef2->currentText();
    r.clinicInfo = f->RzComboBoxZhenDuan->currentText();
    r.department = f->RzComboBoxDepartment->currentText();
    r.applicant = f->RzComboBoxDoctor->currentText();
    r.bodyPart = f->RzEditExamPart->text();
    r.deviceName = f->RzComboBoxDeviceName->currentText();
    r.hostName = f->RzComboBoxAEName->currentText();
    // In the dialogs the item editor goes with study_examname and the method list with
    // study_exammethod.
    r.examName = f->RzEditExamItem->text();
    r.examMethod = f->RzComboBoxExamMethod->currentText();
    r.imageQuality = f->RzComboBoxImageQuality->currentText();
    r.charge = f->RzEditCharge->text();
    r.outpatientNo = f->RzEditMenZhenNum->text();
    r.inpatientNo = f->RzEditInHospitalNum->text();
    r.bedNo = f->RzEditBedNum->text();
    r.source = f->RzComboBoxPatientSource->currentText();
    return r;
}

void TfrmNewStudy::ActionAddNewPatientExecute()
{
    PatientForm* f = m_form;
    // Only these editors and combos are reset; makeRow refills the number editors, and other
    // fields keep what the constructor and copyLists set.
    for (QLineEdit* e : {f->RzEditName, f->RzEditAge, f->RzEditExamItem, f->RzEditExamPart})
        e->clear();
    for (QComboBox* c : {f->RzComboBoxSex, f->RzComboBoxAddress, f->RzComboBoxDepartment,
                         f->RzComboBoxDoctor, f->RzComboBoxZhenDuan})
        c->setCurrentIndex(-1);
    f->RzDateTimePicker->setDateTime(QDateTime::currentDateTime());
    for (int i = 0; i < f->RzCheckList1->count(); ++i)
        f->RzCheckList1->item(i)->setCheckState(Qt::Unchecked);
    // The row is inserted as the dialog opens: a doctor may capture before typing.
    try {
        makeRow();
        // The snapshot is taken only after a successful insert; on failure m_untouched keeps its
        // earlier value and m_key stays 0.
        m_untouched = fields();
    } catch (const DbError& e) {
        // Told once the form stands at its size: a message box opened while the dialog is
        // still being shown leaves it a stub of a window.
        QTimer::singleShot(0, this,
                           [this, text = QString(QStringLiteral("数据错误：") + e.message())] {
                               m_prompter.info(text);
                           });
        return;
    }
    f->RzEditName->setFocus();
}

void TfrmNewStudy::makeRow()
{
    PatientForm* f = m_form;
    QString number;
    try {
        // Both number editors show the new number before fields() is read, so the inserted row
        // carries it.
        number = m_data.NextPatientNumber();
        f->RzEditBingLiNum->setText(number);
        f->RzEditChaoShengNum->setText(number);
        const QDate serverDate = m_data.db().serverNow().date();
        // The row gets this workstation's current time as its date-time, alongside the server's
        // date.
        m_key = m_registration.insertStudy(fields(), QDateTime::currentDateTime(), serverDate);
    } catch (const DbError&) {
        m_key = 0;
        // If NextPatientNumber itself threw, number is empty and nothing is released; otherwise
        // the number is handed back so a failed insert does not use it up. The rethrow lets the
        // caller report the error.
        if (!number.isEmpty()) {
            try {
                PatientNumbers(m_data.db()).release(number);
            } catch (const DbError&) {
                // The database refuses every write: the number stays used.
            }
        }
        throw;
    }
    StudyRows::openOn(m_data.ADOQueryCommon, m_key);
    // The main window shows this study: its (empty) texts, its revision and numbers.
    m_main.study().showStudy(m_key);
    // Listeners are told to drop the thumbnails shown for the previous study.
    emit ClearThumbnails();
}

bool TfrmNewStudy::ActionSavePatientExecute()
{
    const Registration::Fields f = fields();
    QString tooLongText;
    // tooLongText receives the offending text, which markField uses to find the editor holding it.
    const QString tooLong = Registration::tooLong(f, &tooLongText);
    if (!tooLong.isEmpty()) {
        m_prompter.warning(tooLong, QStringLiteral("提示信息"));
        markField(tooLongText);
        return false;
    }
    bool chargeOk = true;
    // A charge that is not a number only informs the user and does not stop the save.
    Registration::charge(f.charge, &chargeOk);
    if (!chargeOk)
        m_prompter.info(QStringLiteral("收费额度“") + f.charge +
                            QStringLiteral("”不是数字，按 0 保存。"),
                        QStringLiteral("提示信息"));
    try {
        // The row could not be made when the dialog opened (the database was away): it is
        // made now, with what was typed; the dialog never writes into the study shown before.
        if (m_key <= 0)
            makeRow();
        // A false result means the row no longer exists; the dialog then stays open with
        // everything typed.
        if (!m_registration.updateStudy(m_key, f, QDate::currentDate())) {
            // The dialog keeps everything typed in it.
            m_prompter.warning(Registration::goneMessage() + QStringLiteral("，无法保存。"),
                               QStringLiteral("提示信息"));
            return false;
        }
        // The main window is reloaded only if it still shows this dialog's study.
        if (showsOwnStudy()) {
            m_main.study().reloadRow(); // the name and numbers as saved
            m_main.study().bodyPartChanged();
        }
        return true;
    } catch (const DbError& e) {
        m_prompter.info(QStringLiteral("数据错误：") + e.message());
        return false;
    }
}

void TfrmNewStudy::markField(const QString& text)
{
    // The first visible line edit whose text equals the offending text is marked; if both number
    // editors hold it, the first one found is marked, and with no match nothing is marked.
    for (QLineEdit* e : m_form->findChildren<QLineEdit*>()) {
        if (e->text() != text || !e->isVisibleTo(m_form))
            continue;
        // Marked until the user changes it.
        e->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #d03030; }"));
        // textEdited fires only for user edits, not for setText, so only the user's own change
        // clears the mark; the single-shot connection then disconnects itself.
        connect(
            e, &QLineEdit::textEdited, e, [e] { e->setStyleSheet(QString()); },
            Qt::SingleShotConnection);
        e->setFocus();
        e->selectAll();
        return;
    }
}

void TfrmNewStudy::btnSaveAndExitClick()
{
    // A refused save keeps the dialog and everything typed in it.
    if (ActionSavePatientExecute())
        accept();
}

void TfrmNewStudy::btnClearClick()
{
    PatientForm* f = m_form;
    for (QLineEdit* e : f->findChildren<QLineEdit*>()) {
        // The date-time picker's inner line edit is skipped so the study date is kept.
        if (e->parent() == f->RzDateTimePicker || e->parent() == nullptr)
            continue;
        if (qobject_cast<QComboBox*>(e->parentWidget()))
            continue; // the combo boxes are cleared below
        e->clear();
    }
    // Every combo, including sex, unit, device and AE name, loses its selection.
    for (QComboBox* c : f->findChildren<QComboBox*>())
        c->setCurrentIndex(-1);
    try {
        // The row keeps its old numbers until a save writes the form with these new ones.
        const QString number = m_data.NextPatientNumber();
        f->RzEditBingLiNum->setText(number);
        f->RzEditChaoShengNum->setText(number);
    } catch (const DbError& e) {
        // On failure the number editors stay empty.
        m_prompter.info(QStringLiteral("数据错误：") + e.message());
    }
}

void TfrmNewStudy::RzComboBoxDepartmentChange()
{
    QComboBox* doctors = m_form->RzComboBoxDoctor;
    const QSignalBlocker block(doctors);
    doctors->clear();
    const QString department = m_form->RzComboBoxDepartment->currentText();
    // An empty department leaves the doctor list empty without querying the database.
    if (!department.isEmpty())
        doctors->addItems(DictionaryLists(m_data.db()).doctorsOf(department));
    // No doctor is preselected, and with signals blocked no handler sees the emptied or refilled
    // list.
    doctors->setCurrentIndex(-1);
}

void TfrmNewStudy::RzCheckList1Click(QListWidgetItem* item)
{
    // Items are not user-checkable, so each click toggles the state here.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    QString text;
    // The checked items, in list order with a trailing space each, replace the exam-part text:
    // checking 肝 then 胆 gives "肝 胆 ".
    for (int i = 0; i < m_form->RzCheckList1->count(); ++i)
        if (m_form->RzCheckList1->item(i)->checkState() == Qt::Checked)
            text += m_form->RzCheckList1->item(i)->text() + QLatin1Char(' ');
    m_form->RzEditExamPart->setText(text);
}
