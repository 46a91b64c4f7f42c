/*
 * Read-only page that lists the audit trail between two dates in a six-column table. The
 * constructor builds the date filter, the query button and the table. The first showEvent runs the
 * query once, and the button runs it again on demand. A DbError is shown through the prompter and
 * leaves the table's previous rows in place.
 */
#include "settings/ui/AuditPage.h"

#include "common/Prompter.h"
#include "data/AuditTrail.h"
#include "data/DbError.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

AuditPage::AuditPage(const Database& db, Prompter& prompter, QWidget* parent)
    : QWidget(parent), m_db(db), m_prompter(prompter)
{
    setObjectName(QStringLiteral("TabSheetAudit"));
    auto* filter = new QHBoxLayout;
    // The range starts a week back: a page opened on the 10th shows the 3rd to the 10th.
    dtpAuditFrom = new QDateEdit(QDate::currentDate().addDays(-7), this);
    dtpAuditTo = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* d : {dtpAuditFrom, dtpAuditTo}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    dtpAuditFrom->setObjectName(QStringLiteral("dtpAuditFrom"));
    dtpAuditTo->setObjectName(QStringLiteral("dtpAuditTo"));
    btnAuditQuery = new QPushButton(QStringLiteral("查询"), this);
    btnAuditQuery->setObjectName(QStringLiteral("btnAuditQuery"));
    // Keeps the button from becoming a dialog's default button when it takes focus, so Enter in a
    // date editor does not fire it.
    btnAuditQuery->setAutoDefault(false);
    filter->addWidget(new QLabel(QStringLiteral("从"), this));
    filter->addWidget(dtpAuditFrom);
    filter->addWidget(new QLabel(QStringLiteral("到"), this));
    filter->addWidget(dtpAuditTo);
    filter->addWidget(btnAuditQuery);
    filter->addStretch(1);

    // The six headers must stay in the same order as the cells built in btnAuditQueryClick.
    gridAudit = new QTableWidget(0, 6, this);
    gridAudit->setObjectName(QStringLiteral("gridAudit"));
    gridAudit->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("工作站"),
                                          QStringLiteral("用户"), QStringLiteral("操作"),
                                          QStringLiteral("内容"), QStringLiteral("病历")});
    gridAudit->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridAudit->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridAudit->verticalHeader()->setVisible(false);
    // The detail takes the room left; the short columns fit their texts.
    gridAudit->horizontalHeader()->setStretchLastSection(false);
    gridAudit->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 4 holds the detail text, so it alone takes the remaining width.
    gridAudit->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addWidget(gridAudit, 1);
    connect(btnAuditQuery, &QPushButton::clicked, this, &AuditPage::btnAuditQueryClick);
}

void AuditPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_loaded is set at the start of the query, so a first query that fails is not repeated on
    // every later show.
    if (!m_loaded)
        btnAuditQueryClick();
}

void AuditPage::btnAuditQueryClick()
{
    m_loaded = true;
    QDate from = dtpAuditFrom->date();
    QDate to = dtpAuditTo->date();
    // A reversed range is swapped for the query only; the date editors keep what the user entered.
    if (from > to)
        std::swap(from, to);
    QList<AuditTrail::Entry> entries;
    try {
        entries = AuditTrail(m_db).list(from, to);
    } catch (const DbError& e) {
        m_prompter.error(e.message(), QStringLiteral("错误提示"));
        // Returning here skips the table update, so the rows of the last successful query stay.
        return;
    }
    // setRowCount drops surplus rows from a longer earlier result; setItem replaces each remaining
    // cell.
    gridAudit->setRowCount(int(entries.size()));
    for (int r = 0; r < entries.size(); ++r) {
        const AuditTrail::Entry& e = entries.at(r);
        const QStringList cells{e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                e.station,
                                e.user,
                                e.action,
                                e.detail,
                                e.studyKey > 0 ? QString::number(e.studyKey) : QString()};
        for (int c = 0; c < cells.size(); ++c)
            gridAudit->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
}
