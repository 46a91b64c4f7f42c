#pragma once

#include "data/CurrentStudy.h"

#include <QObject>

#include <functional>

class DataSet;
class Prompter;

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

    // Makes the study of the list's current row the study on screen (a list command or a
    // click of the doctor's).
    virtual void ApplySelection() = 0;
    // The one path that changes the study on screen: its row is read and everything shown
    // (form, editors, age, summary, strip, image window) loads it; 0 shows none. The same
    // study again reloads nothing, so what was typed into it stays.
    virtual void showStudy(qint64 key) = 0;
    // Re-reads the row of the study on screen after this station wrote it (a save, a 修改):
    // name and numbers follow the row; the texts stay as shown.
    virtual void reloadRow() = 0;
    // The study on screen as one row: every write of its bound fields goes through it, so no
    // write can reach another study, whatever a list shows or refreshes meanwhile.
    virtual DataSet& row() = 0;
    // The row holds the study on screen (read again if a list query closed it); false with the
    // doctor told when the study was deleted elsewhere.
    bool holdsCurrentStudy(Prompter& prompter, const QString& gone);
    // Re-reads the body part after it was picked or typed.
    virtual void bodyPartChanged() = 0;
    // The age editors show a stored age ("35岁").
    virtual void showStoredAge(const QString& stored) = 0;

    // The report texts, the age and 阳性 as loaded or last saved; changed() tells what was
    // typed or chosen and not saved yet.
    void markReportSaved();
    // The age as shown is the one stored (修改 wrote it); the texts keep their state.
    void markAgeSaved();
    bool reportChanged() const;
    // Patient fields typed into the bound editors and not saved yet.
    virtual bool fieldsChanged() const { return false; }
    // Drops those edits (the doctor chose not to save them).
    virtual void dropFieldChanges() {}
    // Before another study becomes current: unsaved report text or patient fields are saved
    // (是), dropped (否)
    // or the change is called off (取消, false). Without a question when nothing changed.
    bool confirmLeave();
    // How confirmLeave saves and asks; set by the window that owns the study.
    void setLeaveHooks(Prompter* prompter, std::function<bool()> save)
    {
        m_leavePrompter = prompter;
        m_save = std::move(save);
    }

signals:
    void bodyPartTextChanged(const QString& text);

protected:
    CurrentStudy m_current;

private:
    // The age and 阳性 as one text, to tell a change.
    QString ageText() const;

    QString m_savedFinding;
    QString m_savedDiag;
    QString m_savedAge;
    Prompter* m_leavePrompter = nullptr;
    std::function<bool()> m_save;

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
    QCheckBox* CheckBoxYX = nullptr; // 阳性
    QCheckBox* CheckBox2 = nullptr;  // 阴性
};
