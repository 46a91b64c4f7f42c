#pragma once

#include "intake/ui/StudyFields.h"

#include <QStringList>

class DataSet;
class Database;
class DictionaryLists;
class Prompter;
class FieldBinding;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QFont;
class QTabWidget;
class QWidget;
class SegmentEditors;
class MeasurementPages;

// The study on screen in the working view: the patient information group bound to the
// study's own row, the report editors, and the one path that changes the study shown.
class StudyPanel : public StudyFields
{
    Q_OBJECT
public:
    StudyPanel(DataSet& studies, const DictionaryLists& lists, const Database& db,
               Prompter& prompter, QWidget* groupParent, QWidget* reportParent,
               QObject* parent = nullptr);

    // Report editors.
    void spdbtnModalChrClick(const QString& symbol); // the symbol buttons
    void CheckBox2Click();
    void CheckBoxYXClick();
    void btnFindingClick();
    void btnDiagClick();
    void N28Click(); // 修改字体大小
    void applyEditorFont(const QFont& font);

    // The template segments of the two report editors.
    SegmentEditors& segments() { return *m_segments; }
    // The heart and brain measurement tabs.
    MeasurementPages& measurements() { return *m_measurements; }

    QGroupBox* group() const { return GroupBox2; }
    QWidget* reportPanel() const { return pnlDiagnosis; }
    // The summary label lives on the record page; the panel keeps it current.
    void setSummaryLabel(QLabel* label) { LabelInfo = label; }

    void ApplySelection() override;
    void showStudy(qint64 key) override;
    void reloadRow() override;
    DataSet& row() override { return *m_row; }
    // Fills the dictionary lists of the editors (main window creation).
    void fillLists(const QString& currentUser);

    // Hooks registration and the image areas attach to.
    void bodyPartChanged() override;
    void showStoredAge(const QString& stored) override;
    bool fieldsChanged() const override;
    void dropFieldChanges() override;
    void RzComboBoxDepartmentChange();

signals:
    void ClearThumbnails();
    void LoadThumbnails(qint64 studyKey);
    // The study on screen changed (0: none): the list marks it, or shows it as not listed.
    void studyShown(qint64 studyKey);

private:
    void build(QWidget* groupParent, QWidget* reportParent);

    void buildEditorMenu(QPlainTextEdit* editor, const char* menu, const char* copy,
                         const char* cut, const char* paste, const char* font);

    // Everything shown once the row of the study on screen was read.
    void loadShown();

    DataSet& m_studies;
    DataSet* m_row = nullptr;
    const DictionaryLists& m_lists;
    const Database& m_db;
    Prompter& m_prompter;
    FieldBinding* m_binding = nullptr;
    SegmentEditors* m_segments = nullptr;
    MeasurementPages* m_measurements = nullptr;

public:
    // Controls, named as the other areas know them.
    QGroupBox* GroupBox2 = nullptr;
    QWidget* pnlDiagnosis = nullptr;
    QTabWidget* pgctlFindings = nullptr;
    QPushButton* btnFinding = nullptr;
    QPushButton* btnDiag = nullptr;
    QLabel* LabelInfo = nullptr;
};
