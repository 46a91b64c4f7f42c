#pragma once

#include "intake/Registration.h"

#include <QDialog>

class PatientForm;
class Prompter;
class RegistrationController;
class TDataModu;
class QListWidgetItem;

// 新增病历: registers a study in one form. Its row is inserted as soon as the dialog is
// shown; saving writes the fields into that row.
class TfrmNewStudy : public QDialog
{
    Q_OBJECT
public:
    TfrmNewStudy(TDataModu& data, Prompter& prompter, RegistrationController& main,
                 QWidget* parent = nullptr);

    PatientForm* form() const { return m_form; }
    qint64 studyKey() const { return m_key; } // 0 while the dialog has no row of its own

    void ActionAddNewPatientExecute(); // the dialog's new study
    bool ActionSavePatientExecute();   // the dialog's save; false when refused
    void btnSaveAndExitClick();
    void btnClearClick();
    void RzComboBoxDepartmentChange();
    void RzCheckList1Click(QListWidgetItem* item);
    // × or Esc.
    void reject() override;

signals:
    void ClearThumbnails();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Takes the next number and inserts the study's row, which the main window then shows;
    // throws DbError (the number is given back).
    void makeRow();
    // The main window still shows the dialog's study.
    bool showsOwnStudy() const;
    Registration::Fields fields() const;
    void copyLists();
    // The text box holding a refused text gets a red frame and the focus.
    void markField(const QString& text);

    TDataModu& m_data;
    Prompter& m_prompter;
    RegistrationController& m_main;
    PatientForm* m_form;
    Registration m_registration;
    qint64 m_key = 0;
    Registration::Fields m_untouched; // the fields as the dialog opened
    bool m_started = false;
};
