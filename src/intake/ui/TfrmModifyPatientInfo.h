#pragma once

#include <QDialog>

class FieldBinding;
class PatientForm;
class Prompter;
class RegistrationController;
class StudyFields;
class TDataModu;

// 修改信息: edits the current study's fields in place. The editors are bound to the
// shared study data set; what is typed stays pending there until it is posted.
class TfrmModifyPatientInfo : public QDialog
{
    Q_OBJECT
public:
    TfrmModifyPatientInfo(TDataModu& data, Prompter& prompter, StudyFields& study,
                          RegistrationController& main, QWidget* parent = nullptr);

    PatientForm* form() const { return m_form; }
    void btnSaveAndExitClick();

private:
    TDataModu& m_data;
    Prompter& m_prompter;
    StudyFields& m_study;
    RegistrationController& m_main;
    PatientForm* m_form;
    FieldBinding* m_binding;
};
