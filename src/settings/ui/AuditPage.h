#pragma once

#include <QWidget>

class Database;
class Prompter;
class QDateEdit;
class QPushButton;
class QTableWidget;

// 审计记录 of the maintenance window: the audit trail of a date range, read only.
class AuditPage : public QWidget
{
    Q_OBJECT
public:
    AuditPage(const Database& db, Prompter& prompter, QWidget* parent = nullptr);

    // Lists the rows of the chosen days (查询).
    void btnAuditQueryClick();

    QDateEdit* dtpAuditFrom = nullptr;
    QDateEdit* dtpAuditTo = nullptr;
    QPushButton* btnAuditQuery = nullptr;
    QTableWidget* gridAudit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Database& m_db;
    Prompter& m_prompter;
    bool m_loaded = false;
};
