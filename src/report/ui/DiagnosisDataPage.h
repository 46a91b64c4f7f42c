#pragma once

#include "common/PromptGuard.h"
#include "report/DiagnosisPhrases.h"

#include <QObject>

#include <vector>

class Prompter;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

// 诊断数据: frequently used diagnosis phrases appended to the findings, and the phrase kinds
// and items of the dictionaries. The lists are read on the first entry and kept for the run.
class DiagnosisDataPage : public QObject
{
    Q_OBJECT
public:
    DiagnosisDataPage(const Database& db, Prompter& prompter, QPlainTextEdit* finding,
                      QWidget* page, QObject* parent = nullptr);

    // The first entry fills the lists; later ones keep them.
    void pageEntry();
    void cmbKindLstChange();
    void btnAddtoReportClick();
    void btnUnSelClick();
    void spdbtnSysClick();

    QComboBox* cmbKindLst = nullptr;
    QComboBox* cmbItemLst = nullptr;
    QTreeWidget* DiagnosisList = nullptr;
    QPushButton* btnAddtoReport = nullptr;
    QPushButton* btnUnSel = nullptr;
    QPushButton* spdbtnSys = nullptr;

private:
    const Database& m_db;
    DiagnosisPhrases m_phrases;
    Prompter& m_prompter;
    PromptGuard m_guarded{m_prompter};
    QPlainTextEdit* m_finding;
    std::vector<qint64> m_kindKeys;
    bool m_loaded = false;
};
