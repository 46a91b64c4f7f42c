#pragma once

#include "data/CurrentStudy.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;

// The study's fields in the working view as registration sees them: the patient information
// controls, the two report editors and the current study. The main window's study panel
// builds the controls and hands itself in through this.
class StudyFields : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    CurrentStudy& current() { return m_current; }
    const CurrentStudy& current() const { return m_current; }

    // Makes the current row of the study data set the current study.
    virtual void ApplySelection() = 0;
    // Re-reads the body part after it was picked or typed.
    virtual void bodyPartChanged() = 0;

signals:
    void bodyPartTextChanged(const QString& text);

protected:
    CurrentStudy m_current;

public:
    // Controls, named as the other areas know them.
    QLineEdit* RzEditName = nullptr;
    QLineEdit* RzEditBingLiNum = nullptr;
    QComboBox* RzComboBoxSex = nullptr;
    QLineEdit* RzEditAge = nullptr;
    QComboBox* DbCmbAgeType = nullptr;
    QLineEdit* RzEditMenZhenNum = nullptr;
    QLineEdit* RzEditInHospitalNum = nullptr;
    QLineEdit* RzEditBedNum = nullptr;
    QDateTimeEdit* RzDateTimePicker = nullptr;
    QComboBox* RzComboBoxTranscriber = nullptr;
    QComboBox* RzComboBoxdiagnostician = nullptr;
    QComboBox* RzComboBoxDepartment = nullptr;
    QComboBox* RzComboBoxDoctor = nullptr;
    QComboBox* RzComboBoxZhenDuan = nullptr;
    QComboBox* RzEditExamPart = nullptr;
    QPlainTextEdit* RichEdtFinding = nullptr;
    QPlainTextEdit* RichEdtDiag = nullptr;
    QCheckBox* CheckBoxYX = nullptr;
};
