/*
 * Puts a two-tab widget on the given page: the knowledge tree with its preview on the first tab,
 * the diagnosis phrases on the second. Both share the finding editor; only the tree also writes
 * into the diagnosis editor. Both are children of this object, so they are deleted with it.
 * pageEntry passes on to the phrase page alone, which loads its lists just once.
 */
#include "report/ui/ReportEditPage.h"

#include "report/ui/DiagnosisDataPage.h"
#include "report/ui/KnowledgeTree.h"

#include <QTabWidget>
#include <QVBoxLayout>

ReportEditPage::ReportEditPage(const Database& db, Prompter& prompter, QPlainTextEdit* finding,
                               QPlainTextEdit* diag, QWidget* page, QObject* parent)
    : QObject(parent)
{
    pgctlReportEdit = new QTabWidget(page);
    pgctlReportEdit->setObjectName(QStringLiteral("pgctlReportEdit"));
    TabSheet6 = new QWidget(pgctlReportEdit);
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    pgctlReportEdit->addTab(TabSheet6, QStringLiteral("报告模板"));
    m_tree = new KnowledgeTree(db, prompter, finding, diag, TabSheet6, this);
    TabSheet8 = new QWidget(pgctlReportEdit);
    TabSheet8->setObjectName(QStringLiteral("TabSheet8"));
    pgctlReportEdit->addTab(TabSheet8, QStringLiteral("诊断数据"));
    m_data = new DiagnosisDataPage(db, prompter, finding, TabSheet8, this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(pgctlReportEdit);
}

void ReportEditPage::pageEntry()
{
    m_data->pageEntry();
}
