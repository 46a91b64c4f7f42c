/*
 * Asks the worklist peer named in the settings for the entries scheduled in a date range, on a
 * worker thread, optionally only those for this station's AE title. showResult sorts the answer by
 * scheduled time, marks entries already registered, and fill and fitColumns show them.
 * btnTakeClick registers the selected entry as a new study through Worklist::take, asking for a
 * shorter name when needed, then hands the study key to the Taken callback. m_querying blocks
 * queries and takes while one query runs, and m_generation lets only the matching query's answer
 * reach showResult.
 */
#include "intake/ui/TFormWorklist.h"

#include "common/GbkText.h"
#include "common/PatientAge.h"
#include "common/Prompter.h"
#include "common/ui/WidgetHelpers.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "data/PatientNumbers.h"
#include "intake/Worklist.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

using WidgetHelpers::named;

namespace {

// The order matches the header labels and the texts array in fill; Count is the number of columns.
enum Column
{
    Accession,
    PatientId,
    Name,
    Sex,
    Birth,
    Procedure,
    Scheduled,
    Service,
    Physician,
    State,
    Count
};

} // namespace

TFormWorklist::TFormWorklist(Services services, Taken taken, QWidget* parent)
    : QDialog(parent), m_s(std::move(services)), m_taken(std::move(taken))
{
    setObjectName(QStringLiteral("TFormWorklist"));
    setWindowTitle(QStringLiteral("检查预约列表"));
    resize(1100, 560);
    auto* v = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("预约日期："), this));
    dtFrom = named(new QDateEdit(QDate::currentDate(), this), "dtFrom");
    dtTo = named(new QDateEdit(QDate::currentDate(), this), "dtTo");
    for (QDateEdit* d : {dtFrom, dtTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    top->addWidget(dtFrom);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    top->addWidget(dtTo);
    chkAllStations = named(new QCheckBox(QStringLiteral("所有工作站"), this), "chkAllStations");
    chkAllStations->setChecked(m_s.settings.worklistAllStations);
    chkAllStations->setToolTip(
        QStringLiteral("不选时只列出预约给本工作站（AE 名称 %1）的检查").arg(m_s.settings.aeTitle));
    top->addWidget(chkAllStations);
    btnQuery = named(new QPushButton(QStringLiteral("查询"), this), "btnQuery");
    top->addWidget(btnQuery);
    pbQuery = named(new QProgressBar(this), "pbQuery");
    // A 0..0 range makes the bar a busy indicator.
    pbQuery->setRange(0, 0); // busy while the server answers
    pbQuery->setFixedWidth(120);
    pbQuery->setTextVisible(false);
    pbQuery->hide();
    top->addWidget(pbQuery);
    lblStatus = named(new QLabel(this), "lblStatus");
    lblStatus->setWordWrap(true);
    top->addWidget(lblStatus, 1);
    v->addLayout(top);

    gridWorklist = named(new QTableWidget(0, Count, this), "gridWorklist");
    gridWorklist->setHorizontalHeaderLabels(
        {QStringLiteral("检查号"), QStringLiteral("患者ID"), QStringLiteral("姓名"),
         QStringLiteral("性别"), QStringLiteral("出生日期/年龄"), QStringLiteral("检查项目"),
         QStringLiteral("预约时间"), QStringLiteral("申请科室"), QStringLiteral("申请医生"),
         QStringLiteral("状态")});
    gridWorklist->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridWorklist->setSelectionMode(QAbstractItemView::SingleSelection);
    gridWorklist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridWorklist->verticalHeader()->hide();
    gridWorklist->horizontalHeader()->setStretchLastSection(true);
    gridWorklist->setTextElideMode(Qt::ElideRight);
    v->addWidget(gridWorklist, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnTake = named(new QPushButton(QStringLiteral("登记"), this), "btnTake");
    btnTake->setToolTip(QStringLiteral("把选中的预约登记为新病历（也可双击）"));
    btnTake->setEnabled(false);
    btnClose = named(new QPushButton(QStringLiteral("关闭"), this), "btnClose");
    bottom->addWidget(btnTake);
    bottom->addWidget(btnClose);
    v->addLayout(bottom);

    connect(btnQuery, &QPushButton::clicked, this, &TFormWorklist::btnQueryClick);
    connect(btnTake, &QPushButton::clicked, this, &TFormWorklist::btnTakeClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(gridWorklist, &QTableWidget::cellDoubleClicked, this, [this] { btnTakeClick(); });
    // 登记 is enabled only while no query runs and a row is selected.
    connect(gridWorklist, &QTableWidget::itemSelectionChanged, this,
            [this] { btnTake->setEnabled(!m_querying && gridWorklist->currentRow() >= 0); });
}

TFormWorklist::~TFormWorklist() = default;

void TFormWorklist::btnQueryClick()
{
    if (m_querying)
        return;
    if (dtFrom->date() > dtTo->date()) {
        lblStatus->setText(QStringLiteral("开始日期不能晚于结束日期"));
        return;
    }
    m_querying = true;
    btnQuery->setEnabled(false);
    btnTake->setEnabled(false);
    pbQuery->show();
    lblStatus->setStyleSheet(QString());
    lblStatus->setText(QStringLiteral("正在查询预约列表…"));
    WorklistQuery q;
    q.from = dtFrom->date();
    q.to = dtTo->date();
    // An empty station AE asks for every station's entries.
    q.stationAe = chkAllStations->isChecked() ? QString() : m_s.settings.aeTitle;
    // The settings are copied into locals so the worker thread never reads the dialog.
    const int generation = ++m_generation;
    const QString ownAe = m_s.settings.aeTitle;
    const DicomPeer server = m_s.settings.worklist;
    const int timeout = m_s.settings.connectTimeout;
    const int answer = m_s.settings.answerTimeout;
    QPointer<TFormWorklist> self(this);
    QThread* worker = QThread::create([self, q, ownAe, server, timeout, answer, generation] {
        const WorklistClient::Result r = WorklistClient::find(ownAe, server, q, timeout, answer);
        // The functor runs in the application object's thread, the GUI thread; the QPointer is
        // null there when the dialog has been deleted, and a mismatched generation drops the
        // answer.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, r, generation] {
            if (self && generation == self->m_generation)
                self->showResult(r);
        });
    });
    // The thread object deletes itself once the query has returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TFormWorklist::showResult(const WorklistClient::Result& r)
{
    m_querying = false;
    btnQuery->setEnabled(true);
    pbQuery->hide();
    // A failed query empties the grid, shows the error in red with its detail as tooltip, and
    // still emits queryFinished.
    if (!r.outcome.ok) {
        m_items.clear();
        fill();
        lblStatus->setStyleSheet(QStringLiteral("color: #b00000;"));
        lblStatus->setText(QStringLiteral("查询预约列表失败：") + r.outcome.error);
        lblStatus->setToolTip(r.outcome.detail);
        emit queryFinished();
        return;
    }
    m_items = r.items;
    std::sort(m_items.begin(), m_items.end(), [](const WorklistItem& a, const WorklistItem& b) {
        return a.scheduled < b.scheduled;
    });
    // When the database cannot be read, no entry is marked; the take itself reports the error
    // later.
    try {
        m_takenIds = Worklist(m_s.db).taken(m_items);
    } catch (const DbError&) {
        m_takenIds.clear(); // the take itself names the database's trouble
    }
    fill();
    lblStatus->setStyleSheet(QString());
    lblStatus->setText(m_items.empty() ? QStringLiteral("没有符合条件的预约")
                                       : QStringLiteral("共 %1 项预约").arg(m_items.size()));
    emit queryFinished();
}

void TFormWorklist::fill()
{
    // Setting 0 rows first drops every old cell before the new rows are made.
    gridWorklist->setRowCount(0);
    gridWorklist->setRowCount(int(m_items.size()));
    for (int row = 0; row < int(m_items.size()); ++row) {
        const WorklistItem& i = m_items[size_t(row)];
        QString birth = i.birthDate.isValid() ? i.birthDate.toString(QStringLiteral("yyyy-MM-dd"))
                                              : i.birthDateText;
        // The age is counted at the scheduled date, or today when there is none; with no age and
        // no birth text the cell reads 未知.
        const auto [digits, unit] = PatientAge::at(
            i.birthDate, i.scheduled.isValid() ? i.scheduled.date() : QDate::currentDate());
        if (!digits.isEmpty())
            birth += QStringLiteral(" / ") + digits + unit;
        else if (birth.isEmpty())
            birth = QStringLiteral("未知");
        const bool taken = m_takenIds.contains(Worklist::identity(i));
        const QString texts[Count] = {i.accessionNumber,
                                      i.patientId,
                                      i.patientName,
                                      i.sex,
                                      birth,
                                      i.procedure,
                                      i.scheduled.toString(QStringLiteral("MM-dd HH:mm")),
                                      i.requestingService,
                                      i.requestingPhysician,
                                      taken ? QStringLiteral("已登记") : QString()};
        for (int c = 0; c < Count; ++c) {
            auto* cell = new QTableWidgetItem(texts[c]);
            // Later tooltips replace earlier ones: an entry's problems win over the raw name,
            // which wins over the cell text.
            cell->setToolTip(texts[c]); // the whole text where the column cuts it
            if (c == Name && i.patientName != i.patientNameRaw)
                cell->setToolTip(i.patientNameRaw);
            if (!i.problems.isEmpty())
                cell->setToolTip(i.problems.join(QLatin1Char('\n')));
            if (taken)
                cell->setForeground(Qt::gray);
            gridWorklist->setItem(row, c, cell);
        }
    }
    fitColumns();
}

void TFormWorklist::fitColumns()
{
    gridWorklist->resizeColumnsToContents();
    QHeaderView* header = gridWorklist->horizontalHeader();
    // 状态 is the last column: the long texts give way (their whole text is the tooltip),
    // the procedure first, so that every column stays in sight.
    for (int c = 0; c < Count - 1; ++c)
        header->resizeSection(c, std::min(header->sectionSize(c), 260));
    const int state = std::max(header->sectionSize(State), 70);
    int used = state;
    for (int c = 0; c < Count - 1; ++c)
        used += header->sectionSize(c);
    const int room = gridWorklist->viewport()->width();
    // Columns give way in this order, each down to no less than 90, until the row fits; for
    // example, with 1000 pixels of room and 1150 used, a 260-wide procedure column shrinks to 110
    // and the loop stops.
    for (int c : {int(Procedure), int(Service), int(Physician), int(Name)}) {
        if (used <= room)
            break;
        const int shrunk = std::max(90, header->sectionSize(c) - (used - room));
        used -= header->sectionSize(c) - shrunk;
        header->resizeSection(c, shrunk);
    }
}

void TFormWorklist::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only a filled grid is refitted, since fitting an empty one would only size the headers.
    if (gridWorklist->rowCount() > 0)
        fitColumns();
}

bool TFormWorklist::askShorterName(const QString& why, QString& name)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgShorterName"));
    dialog.setWindowTitle(QStringLiteral("姓名过长"));
    dialog.setLabelText(why);
    dialog.setTextValue(name);
    dialog.setOkButtonText(QStringLiteral("登记"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // The first label is the prompt; wrapping it keeps a long reason readable.
    if (auto* label = dialog.findChild<QLabel*>()) {
        label->setWordWrap(true);
        label->setMinimumWidth(420);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Cancel, or a name that is empty once trimmed, gives false and the take is dropped.
    name = dialog.textValue().trimmed();
    return !name.isEmpty();
}

void TFormWorklist::btnTakeClick()
{
    const int row = gridWorklist->currentRow();
    if (m_querying || row < 0 || row >= int(m_items.size()))
        return;
    const WorklistItem item = m_items[size_t(row)];
    const QString id = Worklist::identity(item);
    try {
        const Worklist wl(m_s.db);
        // The database is asked again for this one entry, so a registration made elsewhere since
        // the query is also caught.
        if (wl.taken({item}).contains(id) &&
            !m_s.prompter.show(
                QStringLiteral("预约（检查号 %1，%2）已经登记过。确实要再登记一次吗？")
                    .arg(item.accessionNumber, item.patientName),
                QStringLiteral("提示"), Prompter::Icon::Question, Prompter::Buttons::YesNoSafe))
            return;
        QString storedName;
        Worklist::Taken t;
        // Each pass retries the take with the doctor's name; the first prompt offers the name cut
        // to the byte limit in GBK, and cancelling ends the take with nothing registered.
        for (;;) {
            t = wl.take(item, m_s.bodyParts, m_s.deviceName, m_s.settings.aeTitle,
                        PatientNumbers(m_s.db), QDateTime::currentDateTime(), storedName);
            if (!t.nameTooLong)
                break;
            // The doctor shortens the name the list keeps; the archive gets the full one.
            if (storedName.isEmpty())
                storedName = GbkText::mid(item.patientName, 0, Worklist::nameBytes()).trimmed();
            if (!askShorterName(t.error, storedName))
                return;
        }
        if (!t.error.isEmpty()) {
            m_s.prompter.error(t.error, QStringLiteral("错误提示"));
            return;
        }
        // The entry counts as taken for later checks, but the grid is not refilled here, so it is
        // not greyed until the next query.
        m_takenIds.insert(id);
        if (m_taken)
            m_taken(t.study.key);
        accept();
    } catch (const DbError& e) {
        m_s.prompter.error(QStringLiteral("数据错误：") + e.message(), QStringLiteral("错误提示"));
    }
}
