/*
 * Shows the waiting triage queue from the shared ADOQueryFenZhen data set and runs one of five
 * operations, picked by radio button, when 确定 is pressed. On the first show, FormShow lists the
 * queue and checks that the call server answers; the take operations then claim an entry through
 * Triage, send the call text over CallClient and report back through Hooks. takeNext retries on a
 * lost race, takeEntry does the claim and the call, and the main window learns of a new study, an
 * empty queue or a sent-back study only through the hook functions. m_busy keeps operations from
 * overlapping; m_closing stops widget updates once done() has run.
 */
#include "intake/ui/TFormFenZhen.h"

#include "intake/Registration.h"

#include "common/GbkText.h"
#include "common/Prompter.h"
#include "common/StartupSettings.h"
#include "common/ui/WidgetHelpers.h"
#include "data/CurrentStudy.h"
#include "data/DataModule.h"
#include "intake/TriageQueueModel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using WidgetHelpers::named;

namespace {
// Shared by automatic and last triage when no entry is left for this room.
const QString NoPatient = QStringLiteral("待诊队列中没有本诊室可以接诊的病人。");
} // namespace

// m_triage works on the data module's database and m_client uses the configured time-out for
// connecting and sending.
TFormFenZhen::TFormFenZhen(Services services, Hooks hooks, QWidget* parent)
    : QDialog(parent), m_s(std::move(services)), m_hooks(std::move(hooks)), m_triage(m_s.data.db()),
      m_client(m_s.timeoutMs)
{
    setObjectName(QStringLiteral("TFormFenZhen"));
    setWindowTitle(QStringLiteral("分诊/呼叫病人"));
    build();
}

// The queue data set belongs to the data module, not to the dialog, so it is only closed here.
TFormFenZhen::~TFormFenZhen()
{
    m_s.data.ADOQueryFenZhen.close();
}

void TFormFenZhen::build()
{
    auto* layout = new QVBoxLayout(this);
    GroupBox1 = named(new QGroupBox(QStringLiteral("待诊队列(共0人)"), this), "GroupBox1");
    auto* queueLayout = new QVBoxLayout(GroupBox1);
    RzDBGrid1 = named(new QTableView(GroupBox1), "RzDBGrid1");
    // The model reads the shared data set directly, so reopening it in refreshQueue is what
    // refreshes the grid.
    m_model = new TriageQueueModel(m_s.data.ADOQueryFenZhen, this);
    RzDBGrid1->setModel(m_model);
    RzDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    RzDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    RzDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RzDBGrid1->setAlternatingRowColors(true);
    RzDBGrid1->verticalHeader()->hide();
    RzDBGrid1->verticalHeader()->setDefaultSectionSize(24);
    RzDBGrid1->horizontalHeader()->setStretchLastSection(true);
    // The minimum width is the sum of the model's column widths plus 24; for example, columns of
    // 100 and 80 give a minimum of 204 by 240.
    int width = 0;
    for (int c = 0; c < TriageQueueModel::columns().size(); ++c) {
        RzDBGrid1->horizontalHeader()->resizeSection(c, TriageQueueModel::columns().at(c).width);
        width += TriageQueueModel::columns().at(c).width;
    }
    RzDBGrid1->setMinimumSize(width + 24, 240);
    // Moving the grid's current row moves the data set's current row and the 指定分诊 caption with it;
    // an invalid index, as when the selection is cleared, is ignored.
    connect(RzDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    RzDBGrid1CellClick(current.row());
            });
    queueLayout->addWidget(RzDBGrid1);
    layout->addWidget(GroupBox1, 1);

    auto* operations = named(new QGroupBox(QStringLiteral("操作"), this), "GroupBox2");
    auto* opLayout = new QVBoxLayout(operations);
    RzRadioButton1 =
        named(new QRadioButton(
                  QStringLiteral("自动分诊->通知分诊台按预设规则自动分配一位待诊病人到本诊室"),
                  operations),
              "RzRadioButton1");
    RzRadioButton2 =
        named(new QRadioButton(
                  QStringLiteral("最后分诊->通知分诊台自动分配一位待诊病人并且不再叫进下一位"),
                  operations),
              "RzRadioButton2");
    // These three captions are filled in later: RzRadioButton3 by setDesignatedCaption, and 4 and
    // 5 in FormShow with the current patient's name.
    RzRadioButton3 = named(new QRadioButton(operations), "RzRadioButton3");
    RzRadioButton4 = named(new QRadioButton(operations), "RzRadioButton4");
    RzRadioButton5 = named(new QRadioButton(operations), "RzRadioButton5");
    for (QRadioButton* r :
         {RzRadioButton1, RzRadioButton2, RzRadioButton3, RzRadioButton4, RzRadioButton5})
        opLayout->addWidget(r);
    // Automatic triage is the default operation.
    RzRadioButton1->setChecked(true);
    setDesignatedCaption(QString());
    layout->addWidget(operations);

    // Edit1 stays hidden and only carries the call text that sendEdit1 sends.
    Edit1 = named(new QLineEdit(this), "Edit1");
    Edit1->hide();

    auto* buttons = new QHBoxLayout;
    lblStatus = named(new QLabel(this), "lblStatus");
    lblStatus->setStyleSheet(QStringLiteral("color:#555;"));
    buttons->addWidget(lblStatus, 1);
    RzButtonOk = named(new QPushButton(QStringLiteral("确定"), this), "RzButtonOk");
    RzButton2 = named(new QPushButton(QStringLiteral("取消"), this), "RzButton2");
    RzButtonOk->setDefault(true);
    for (QPushButton* b : {RzButtonOk, RzButton2}) {
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(RzButtonOk, &QPushButton::clicked, this, &TFormFenZhen::RzButtonOkClick);
    connect(RzButton2, &QPushButton::clicked, this, &TFormFenZhen::RzButton2Click);
}

void TFormFenZhen::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_started limits FormShow to the first show; the zero-delay timer lets the dialog paint
    // before the connection attempt blocks.
    if (!m_started) {
        m_started = true;
        // After the first paint: the connection may take up to the time-out.
        QTimer::singleShot(0, this, &TFormFenZhen::FormShow);
    }
}

void TFormFenZhen::FormShow()
{
    // isReady stays false until the end of this method, and also stays false when the dialog
    // closed during the attempt.
    m_ready = false;
    refreshQueue();
    // Without a current hook the name is empty, and the two captions show empty brackets.
    const QString current = m_hooks.current ? m_hooks.current().CurrentPatientName : QString();
    RzRadioButton4->setText(QStringLiteral("呼叫病人->通知分诊台呼叫本机当前病人【") + current +
                            QStringLiteral("】速到本诊室就诊"));
    RzRadioButton5->setText(QStringLiteral("退回病人->通知分诊台退回当前病人【") + current +
                            QStringLiteral("】到分诊台继续排队等待"));

    // No operation starts while the connection is being made; cancel still works.
    m_busy = true;
    RzButtonOk->setEnabled(false);
    lblStatus->setText(QStringLiteral("正在连接分诊台 ") + m_s.settings.callServer +
                       QStringLiteral(" …"));
    QString why;
    // Only a look whether the desk answers: the call itself connects when it is sent, since
    // a desk may drop a connection left idle while the doctor chooses.
    m_connected = m_client.open(m_s.settings.callServer, m_s.settings.callPort, &why);
    // The connection is closed at once, so m_connected only records whether the desk answered at
    // show time.
    m_client.close();
    m_busy = false;
    // done() may have run during the attempt; the OK button then stays disabled and nothing more
    // is shown.
    if (m_closing)
        return;
    RzButtonOk->setEnabled(true);
    lblStatus->setText(m_connected ? QStringLiteral("已连接分诊台 ") + m_s.settings.callServer
                                   : QStringLiteral("未连接分诊台"));
    if (!m_connected)
        m_s.prompter.info(why.isEmpty() ? QStringLiteral("连接分诊台失败")
                                        : QStringLiteral("连接分诊台失败：") + why);
    m_ready = true;
}

void TFormFenZhen::refreshQueue()
{
    DataSet& queue = m_s.data.ADOQueryFenZhen;
    // On a database error the message is shown, and the count falls back to 0 when the set did not
    // open.
    try {
        queue.close();
        queue.setStatement(Triage::queueSql(), Triage::queueParams());
        queue.open();
    } catch (const std::exception& e) {
        dataError(e);
    }
    const int count = queue.isOpen() ? queue.recordCount() : 0;
    if (count > 0) {
        // Selecting row 0 also fires the grid's row-change handler, which sets the data set's
        // current row; the caption is set from row 0 here as well.
        RzDBGrid1->selectRow(0);
        setDesignatedCaption(queue.value(0, QStringLiteral("patient_name")).toString());
    } else {
        setDesignatedCaption(QString());
    }
    GroupBox1->setTitle(QStringLiteral("待诊队列(共%1人)").arg(count));
}

void TFormFenZhen::setDesignatedCaption(const QString& name)
{
    RzRadioButton3->setText(QStringLiteral("指定分诊->通知分诊台分配待诊队列当前病人【") + name +
                            QStringLiteral("】到本诊室"));
}

void TFormFenZhen::RzDBGrid1CellClick(int row)
{
    DataSet& queue = m_s.data.ADOQueryFenZhen;
    // The row comes from the grid; rows outside the open data set are ignored, so a stale index
    // cannot move the current row.
    if (!queue.isOpen() || row < 0 || row >= queue.recordCount())
        return;
    // designatedTriage reads patient_key from this current row.
    queue.setCurrentRow(row);
    setDesignatedCaption(queue.field(QStringLiteral("patient_name")).toString());
}

void TFormFenZhen::RzButtonOkClick()
{
    // m_busy also blocks OK while FormShow's connection attempt runs.
    if (m_busy)
        return;
    m_busy = true;
    RzButtonOk->setEnabled(false);
    if (RzRadioButton1->isChecked())
        automaticTriage();
    else if (RzRadioButton2->isChecked())
        lastTriage();
    else if (RzRadioButton3->isChecked())
        designatedTriage();
    else if (RzRadioButton4->isChecked())
        callCurrentPatient();
    else if (RzRadioButton5->isChecked())
        sendBackCurrentPatient();
    m_busy = false;
    // Any operation that accepted has already gone through done(), so the button is left disabled
    // then.
    if (!m_closing)
        RzButtonOk->setEnabled(true);
}

void TFormFenZhen::RzButton2Click()
{
    reject();
}

void TFormFenZhen::done(int result)
{
    // Every way of closing, whether accept, reject or Escape, passes through here, so m_closing
    // and the closed client hold on every path.
    m_closing = true;
    m_client.close();
    QDialog::done(result);
}

void TFormFenZhen::dataError(const std::exception& e)
{
    // A DbError gives its own message; any other exception gives what() read as UTF-8.
    const auto* db = dynamic_cast<const DbError*>(&e);
    m_s.prompter.info(QStringLiteral("数据错误：") +
                      (db ? db->message() : QString::fromUtf8(e.what())));
}

TFormFenZhen::Outcome TFormFenZhen::takeEntry(const Triage::Entry& e, bool* lost)
{
    int room = 0;
    // A room number that does not parse as an integer stops every take before anything is claimed.
    if (!Triage::roomNumber(m_s.settings.roomNumber, &room)) {
        m_s.prompter.warning(
            QStringLiteral(
                "本诊室号“%1”不是整数，不能分诊。请在“登记设置”的“分诊连接”页设置诊室号，"
                "重新启动程序后再分诊。")
                .arg(m_s.settings.roomNumber));
        return Outcome::Stopped;
    }
    // A non-empty text names an entry field too long for the study; nothing is claimed then.
    const QString tooLong = Triage::tooLong(e, m_s.settings.ExamDevice);
    if (!tooLong.isEmpty()) {
        m_s.prompter.warning(tooLong);
        return Outcome::Stopped;
    }
    const Triage::Taken t = m_triage.take(e, room, m_s.settings.ExamDevice);
    // Losing the claim to another room sets lost and gives Empty, so takeNext moves on; lost is
    // never reset here, and callers start it at false.
    if (!t.won) {
        *lost = true;
        return Outcome::Empty;
    }
    m_taken = e;
    // The call goes out only for an entry this room has won.
    Edit1->setText(Triage::callText(m_s.settings.roomNumber, e.text(QStringLiteral("patient_name")),
                                    e.text(QStringLiteral("login_guid")), e.loginTime()));
    // The warning is skipped when no call server is set, since no call could go out; the study is
    // kept and the taken hook runs even when the call failed.
    if (!sendEdit1() && !m_s.settings.callServer.trimmed().isEmpty())
        m_s.prompter.warning(m_callFailure, QStringLiteral("提示"));
    if (m_hooks.taken)
        m_hooks.taken(t.studyKey, e);
    return Outcome::Taken;
}

TFormFenZhen::Outcome TFormFenZhen::takeNext(const std::function<Triage::Entry()>& pick)
{
    // Each lost race leaves one entry fewer waiting, so this ends.
    for (;;) {
        // Each pass calls pick again, because a lost entry is no longer waiting; Stopped and Taken
        // end the loop at once.
        const Triage::Entry e = pick();
        if (e.isNull())
            return Outcome::Empty;
        bool lost = false;
        const Outcome o = takeEntry(e, &lost);
        if (!lost)
            return o;
    }
}

bool TFormFenZhen::sendEdit1()
{
    QString why;
    // The call text is sent in GBK; m_callFailure is cleared on success and otherwise names the
    // server, port and reason for the caller's warning.
    const bool sent = m_client.deliver(m_s.settings.callServer, m_s.settings.callPort,
                                       GbkText::encode(Edit1->text()), &why);
    m_callFailure =
        sent ? QString()
             : QStringLiteral("呼叫没有送到分诊台 %1:%2（%3）。\n请电话通知分诊台，或稍后在"
                              "“分诊/呼叫病人”中选“呼叫病人”再试。")
                   .arg(m_s.settings.callServer, m_s.settings.callPort, why);
    return sent;
}

void TFormFenZhen::automaticTriage()
{
    try {
        // Emergency entries are picked first, and ordinary ones only when no emergency entry is
        // waiting.
        const Outcome o = takeNext([this] {
            const Triage::Entry e = m_triage.pickEmergency();
            return e.isNull() ? m_triage.pickOrdinary() : e;
        });
        if (o == Outcome::Stopped)
            return;
        // An empty queue still closes the dialog, after listing today's studies; Stopped leaves it
        // open.
        if (o == Outcome::Empty) {
            if (m_hooks.listToday)
                m_hooks.listToday();
            m_s.prompter.info(NoPatient);
        }
        accept();
    } catch (const std::exception& e) {
        dataError(e);
    }
}

void TFormFenZhen::lastTriage()
{
    try {
        const Outcome o = takeNext([this] { return m_triage.pickLast(); });
        // Unlike automatic triage, an empty queue leaves the dialog open.
        if (o == Outcome::Empty)
            m_s.prompter.info(NoPatient);
        if (o == Outcome::Taken)
            accept();
    } catch (const std::exception& e) {
        dataError(e);
    }
}

void TFormFenZhen::designatedTriage()
{
    DataSet& queue = m_s.data.ADOQueryFenZhen;
    // The patient is the data set's current row, which follows the grid selection.
    if (!queue.isOpen() || queue.currentRow() < 0) {
        m_s.prompter.info(QStringLiteral("待诊队列中没有病人。"));
        return;
    }
    const qint64 key = queue.field(QStringLiteral("patient_key")).toLongLong();
    const QString name = queue.field(QStringLiteral("patient_name")).toString();
    const QString gone =
        QStringLiteral("病人【%1】已被其他诊室接诊或已退回分诊台，请重新选择。").arg(name);
    try {
        const Triage::Entry e = m_triage.pickDesignated(key);
        // With no pick, the entry is read again: if it is gone or no longer waiting, another room
        // took it or it went back, and the queue is refreshed; otherwise it is waiting but not for
        // this room.
        if (e.isNull()) {
            const Triage::Entry now = m_triage.entry(key);
            if (now.isNull() ||
                now.value(QStringLiteral("login_state")).toInt() != Triage::Waiting) {
                m_s.prompter.info(gone);
                refreshQueue();
            } else {
                m_s.prompter.info(
                    QStringLiteral("病人【%1】的检查部位或设备类型不由本诊室检查，请选择其他病人。")
                        .arg(name));
            }
            return;
        }
        bool lost = false;
        const Outcome o = takeEntry(e, &lost);
        // A race lost between the pick and the claim gives the same message and refresh, and the
        // dialog stays open.
        if (lost) {
            m_s.prompter.info(gone);
            refreshQueue();
        }
        if (o == Outcome::Taken)
            accept();
    } catch (const std::exception& e) {
        dataError(e);
    }
}

void TFormFenZhen::callCurrentPatient()
{
    const CurrentStudy* current = m_hooks.current ? &m_hooks.current() : nullptr;
    // A study key of 0 or less means there is no current patient.
    if (!current || current->CurrentStudyKey <= 0) {
        m_s.prompter.info(QStringLiteral("没有当前病人，请先选择或分诊一位病人。"));
        return;
    }
    // The report number stands in the place of the login guid, and the time is left empty.
    Edit1->setText(Triage::callText(m_s.settings.roomNumber, current->CurrentPatientName,
                                    current->CurrentReportNumber, QString()));
    if (m_closing)
        return;
    // Here a failed call is always warned about and the dialog stays open for another try.
    if (!sendEdit1()) {
        m_s.prompter.warning(m_callFailure, QStringLiteral("提示"));
        return;
    }
    accept();
}

void TFormFenZhen::sendBackCurrentPatient()
{
    const qint64 key = m_hooks.current ? m_hooks.current().CurrentStudyKey : 0;
    if (key <= 0) {
        m_s.prompter.info(QStringLiteral("没有当前病人，不能退回。"));
        return;
    }
    Triage::SendBack r = Triage::SendBack::NoStudy;
    QList<std::pair<QString, QString>> pictures;
    try {
        // What was captured or written goes with the study: the doctor says so first.
        const Registration::Held held = Registration(m_s.data.db()).held(key);
        // The question is asked only when something is held and the study came from the queue;
        // otherwise sendBack decides alone.
        if ((held.pictures > 0 || held.text) && m_triage.fromQueue(key)) {
            QStringList what;
            if (held.pictures > 0)
                what << QStringLiteral("%1 幅图像").arg(held.pictures);
            if (held.text)
                what << QStringLiteral("报告文字");
            if (!m_s.prompter.show(
                    QStringLiteral("当前病人的检查已有%1，退回分诊台将一并删除。确定要退回吗？")
                        .arg(what.join(QStringLiteral("和"))),
                    QStringLiteral("提示信息"), Prompter::Icon::Question,
                    Prompter::Buttons::OkCancelSafe))
                return;
        }
        r = m_triage.sendBack(key, QDateTime::currentDateTime(), &pictures);
    } catch (const std::exception& e) {
        dataError(e);
        return;
    }
    switch (r) {
    case Triage::SendBack::NotFromQueue:
        m_s.prompter.info(QStringLiteral("当前病人不是从分诊队列接诊的，不能退回分诊台。"));
        return;
    // A missing study is reported, but the dialog still closes and the hook runs as if the
    // send-back was done; only NotFromQueue keeps it open.
    case Triage::SendBack::NoStudy:
        m_s.prompter.info(QStringLiteral("当前病人的检查记录已不存在。"));
        break;
    case Triage::SendBack::Done:
        break;
    }
    m_client.close();
    if (m_hooks.sentBack)
        m_hooks.sentBack(key, pictures);
    accept();
}
