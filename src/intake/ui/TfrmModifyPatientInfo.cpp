/*
 * Lets the user edit the study shown in the main window through a frameless dialog. FieldBinding
 * ties the dialog's editors to that study's own data set row, so typing leaves pending edits in
 * the row rather than in copies. The constructor binds text boxes and combo boxes to named columns
 * and copies the device list from the main window. Age is not a bound column, so its editors start
 * from the main window's age editors. Saving checks the pending texts for length, writes a changed
 * age as age text and birthday into the same row, posts, then reloads the main window's row.
 * Closing only rejects, which leaves the pending edits in the data set.
 */
#include "intake/ui/TfrmModifyPatientInfo.h"

#include "common/PatientAge.h"
#include "common/Prompter.h"
#include "data/DataModule.h"
#include "data/DbError.h"
#include "intake/Registration.h"
#include "intake/ui/FieldBinding.h"
#include "intake/ui/PatientForm.h"
#include "intake/ui/RegistrationController.h"
#include "intake/ui/StudyFields.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrmModifyPatientInfo::TfrmModifyPatientInfo(TDataModu& data, Prompter& prompter,
                                             StudyFields& study, RegistrationController& main,
                                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_data(data), m_prompter(prompter),
      m_study(study), m_main(main), m_form(new PatientForm(QStringLiteral("修改信息"), this)),
      m_binding(new FieldBinding(study.row(), this))
{
    setObjectName(QStringLiteral("TfrmModifyPatientInfo"));
    setWindowTitle(QStringLiteral("修改信息"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    PatientForm* f = m_form;
    f->btnSaveAndExit->setText(QStringLiteral("修改并关闭"));
    f->btnClear->setText(QStringLiteral("关闭"));
    f->RzComboBoxSex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    f->RzComboBox1->setObjectName(QStringLiteral("DbCmbAgeType"));
    f->RzEditCharge->setObjectName(QStringLiteral("DBAdvMoneyEdit1"));
    // Charge accepts 0 to 100000000 with at most two decimals; the validator is parented to the
    // editor and goes with it.
    f->RzEditCharge->setValidator(new QDoubleValidator(0, 1e8, 2, f->RzEditCharge));
    f->RzCheckList1->hide();
    // The main window's device list must already be filled when this dialog is built, since it is
    // copied only here.
    for (int i = 0; i < main.RzComboBoxDeviceName->count(); ++i)
        f->RzComboBoxDeviceName->addItem(main.RzComboBoxDeviceName->itemText(i));

    // Each editor is bound to one column of the study row; the 病历 and 超声 number editors both show
    // patient_guid.
    const struct
    {
        QLineEdit* edit;
        const char* field;
    } edits[] = {{f->RzEditName, "patient_name"},
                 {f->RzEditBingLiNum, "patient_guid"},
                 {f->RzEditSheBaoNum, "patient_insurance"},
                 {f->RzEditPhone, "patient_telephone"},
                 {f->RzEditZhengJianNum, "patient_identity"},
                 {f->RzEditChaoShengNum, "patient_guid"},
                 {f->RzEditMenZhenNum, "study_number1"},
                 {f->RzEditInHospitalNum, "study_number2"},
                 {f->RzEditBedNum, "study_number3"},
                 {f->RzEditExamItem, "study_examname"},
                 {f->RzEditExamPart, "study_bodypart"},
                 {f->RzEditCharge, "study_charge"}};
    for (const auto& e : edits)
        m_binding->bind(e.edit, QString::fromLatin1(e.field));
    const struct
    {
        QComboBox* combo;
        const char* field;
    } combos[] = {{f->RzComboBoxSex, "patient_sex"},
                  {f->RzComboBoxType, "patient_type"},
                  {f->RzComboBoxDepartment, "study_department"},
                  {f->RzComboBoxDoctor, "study_applicant"},
                  {f->RzComboBoxDef1, "study_userdef1"},
                  {f->RzComboBoxDef2, "study_userdef2"},
                  {f->RzComboBoxDeviceName, "study_modalityname"},
                  {f->RzComboBoxExamMethod, "study_exammethod"},
                  {f->RzComboBoxAEName, "study_modalityip"},
                  {f->RzComboBoxImageQuality, "study_imagequality"},
                  {f->RzComboBoxPatientSource, "study_source"},
                  {f->RzComboBoxZhenDuan, "study_clinicinfo"}};
    for (const auto& c : combos)
        m_binding->bind(c.combo, QString::fromLatin1(c.field));
    m_binding->bind(f->RzDateTimePicker, QStringLiteral("study_dttm"));

    // The age is no column of the bound row: it starts from the main window's.
    f->RzEditAge->setText(study.RzEditAge->text());
    // findText gives -1 when the main window's unit is not among this combo's items, and the
    // dialog then starts with no unit selected.
    f->RzComboBox1->setCurrentIndex(f->RzComboBox1->findText(study.DbCmbAgeType->currentText()));
    f->RzEditCharge->setFocus();

    connect(f->btnSaveAndExit, &QPushButton::clicked, this,
            &TfrmModifyPatientInfo::btnSaveAndExitClick);
    connect(f->btnClear, &QPushButton::clicked, this, &QDialog::reject);
    connect(f->btnCloseWin, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmModifyPatientInfo::btnSaveAndExitClick()
{
    // The study on screen's own row: nothing typed here can reach another study.
    DataSet& studies = m_study.row();
    if (studies.isOpen()) {
        // Over-long texts are refused before anything is posted.
        std::vector<std::pair<QString, QString>> texts;
        // Pending edits are keyed by column index; each is paired with its column name so
        // Registration::tooLong can judge the text against that column.
        const auto pending = studies.pendingEdits();
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            texts.push_back({studies.fieldNames().at(it.key()), it.value().toString()});
        const QString tooLong = Registration::tooLong(texts);
        // On a refusal the dialog stays open and the pending edits stay in the row, so the user
        // can shorten the text and save again.
        if (!tooLong.isEmpty()) {
            m_prompter.warning(tooLong, QStringLiteral("提示信息"));
            return;
        }
        const QString age = m_form->RzEditAge->text().trimmed();
        const QString unit = m_form->RzComboBox1->currentText().trimmed();
        try {
            // Comparing trimmed texts against the main window's editors means an age typed again
            // unchanged is not rewritten with a new birthday.
            const bool ageChanged = age != m_study.RzEditAge->text().trimmed() ||
                                    unit != m_study.DbCmbAgeType->currentText().trimmed();
            if (ageChanged) {
                // The age is stored with the other fields of the dialog, its birthday from
                // the server's day.
                studies.setField(QStringLiteral("patient_studyage"), PatientAge::text(age, unit));
                // The birthday counts back from the server's date, not this workstation's clock,
                // so every workstation derives the same birthday from the same age.
                studies.setField(
                    QStringLiteral("patient_birthday"),
                    PatientAge::birthday(m_data.db().serverNow().date(), age, unit).startOfDay());
                // The main window's age editors take the new age before the post; on a DbError
                // below they already show it.
                m_study.RzEditAge->setText(m_form->RzEditAge->text());
                m_study.DbCmbAgeType->setCurrentIndex(m_study.DbCmbAgeType->findText(unit));
            }
            // Only pending edits cause a post, so closing with nothing changed writes nothing,
            // though the row is still reloaded.
            if (studies.isModified())
                studies.post();
            m_study.reloadRow(); // the call text names the patient as saved
            // markAgeSaved runs only after the post and reload have both succeeded.
            if (ageChanged)
                m_study.markAgeSaved();
        } catch (const DbError& e) {
            // The study went (deleted on another workstation): the dialog keeps what was typed.
            m_prompter.warning(e.message(), QStringLiteral("提示信息"));
            return;
        }
    }
    // A closed data set skips saving entirely and the dialog just closes.
    accept();
}
