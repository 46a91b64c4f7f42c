#pragma once

#include <QObject>

class Database;
class KnowledgeTree;
class Prompter;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

// 报告编辑, the report editing page of the overlay: the knowledge-base tree (报告模板) beside
// the report editors.
class ReportEditPage : public QObject
{
    Q_OBJECT
public:
    ReportEditPage(const Database& db, Prompter& prompter, QPlainTextEdit* finding,
                   QPlainTextEdit* diag, QWidget* page, QObject* parent = nullptr);

    KnowledgeTree& knowledgeTree() { return *m_tree; }
    // Each time the page is shown.
    void pageEntry();

    QTabWidget* pgctlReportEdit = nullptr;
    QWidget* TabSheet6 = nullptr;

private:
    KnowledgeTree* m_tree = nullptr;
};
