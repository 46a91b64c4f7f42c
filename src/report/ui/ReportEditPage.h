#pragma once

#include <QObject>

class Database;
class DiagnosisDataPage;
class KnowledgeTree;
class Prompter;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

// 报告编辑, the report editing page of the overlay beside the report editors: the
// knowledge-base tree (报告模板) and the frequently used diagnoses (诊断数据).
class ReportEditPage : public QObject
{
    Q_OBJECT
public:
    ReportEditPage(const Database& db, Prompter& prompter, QPlainTextEdit* finding,
                   QPlainTextEdit* diag, QWidget* page, QObject* parent = nullptr);

    KnowledgeTree& knowledgeTree() { return *m_tree; }
    DiagnosisDataPage& diagnosisData() { return *m_data; }
    // Each time the page is shown.
    void pageEntry();

    QTabWidget* pgctlReportEdit = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* TabSheet8 = nullptr;

private:
    KnowledgeTree* m_tree = nullptr;
    DiagnosisDataPage* m_data = nullptr;
};
