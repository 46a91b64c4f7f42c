/*
 * Builds the DICOM options page from a DicomSettings, reads it back, writes it to an ini file and
 * runs connection tests. The constructor fills every widget from the settings. values() starts
 * from the copy kept in m_loaded and overwrites only the fields the page shows, so settings
 * without a widget pass through unchanged. write() rejects bad AE titles before calling
 * DicomSettings::write. Each test reads the current, unsaved editor values and runs DicomNet::echo
 * on its own thread. It posts the result back to the page's thread and is guarded by a QPointer in
 * case the page has been destroyed.
 */
#include "settings/ui/DicomPage.h"

#include "common/IniFile.h"
#include "common/ui/WidgetHelpers.h"
#include "dicom/DicomNet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

using WidgetHelpers::named;

namespace {

// QSpinBox clamps setValue to the range, so a stored port of 0 or above 65535 is shown as 1 or
// 65535.
QSpinBox* portBox(const char* name, QWidget* parent, int value)
{
    auto* s = named(new QSpinBox(parent), name);
    s->setRange(1, 65535);
    s->setValue(value);
    return s;
}

} // namespace

DicomPage::DicomPage(const DicomSettings& st, QWidget* parent) : QWidget(parent), m_loaded(st)
{
    setObjectName(QStringLiteral("dicomPage"));
    auto* v = new QVBoxLayout(this);

    auto* own = new QGroupBox(QStringLiteral("本工作站"), this);
    auto* ownRow = new QHBoxLayout(own);
    edtOwnAe = named(new QLineEdit(st.aeTitle, own), "edtOwnAe");
    // Sixteen characters is the DICOM limit for an AE title.
    edtOwnAe->setMaxLength(16);
    spnOwnPort = portBox("spnOwnPort", own, st.port);
    spnOwnPort->setToolTip(QStringLiteral("影像归档在这个端口回报存储确认"));
    ownRow->addWidget(new QLabel(QStringLiteral("AE 名称："), own));
    ownRow->addWidget(edtOwnAe, 1);
    ownRow->addWidget(new QLabel(QStringLiteral("端口："), own));
    ownRow->addWidget(spnOwnPort);
    v->addWidget(own);

    // Builds one peer's group and hands the widgets it creates back through the reference
    // parameters. The object names come from the prefix: "Worklist" gives edtWorklistAe,
    // edtWorklistHost, spnWorklistPort, btnTestWorklist and lblWorklistStatus.
    const auto peerBox = [this, v](const QString& title, const DicomPeer& p, QLineEdit*& ae,
                                   QLineEdit*& host, QSpinBox*& port, QPushButton*& button,
                                   QLabel*& status, const char* prefix) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        const QByteArray pre(prefix);
        ae = named(new QLineEdit(p.aeTitle, box), QByteArray("edt" + pre + "Ae").constData());
        ae->setMaxLength(16);
        host = named(new QLineEdit(p.host, box), QByteArray("edt" + pre + "Host").constData());
        port = portBox(QByteArray("spn" + pre + "Port").constData(), box, p.port);
        auto* hostRow = new QHBoxLayout;
        hostRow->addWidget(host, 1);
        hostRow->addWidget(new QLabel(QStringLiteral("端口："), box));
        hostRow->addWidget(port);
        button = named(new QPushButton(QStringLiteral("测试连接"), box),
                       QByteArray("btnTest" + pre).constData());
        status = named(new QLabel(box), QByteArray("lbl" + pre + "Status").constData());
        status->setWordWrap(true);
        auto* testRow = new QHBoxLayout;
        testRow->addWidget(button);
        testRow->addWidget(status, 1);
        form->addRow(QStringLiteral("AE 名称："), ae);
        form->addRow(QStringLiteral("主机："), hostRow);
        form->addRow(testRow);
        v->addWidget(box);
    };
    // These calls assign the member pointers, so they must run before the connects at the end of
    // the constructor.
    peerBox(QStringLiteral("预约列表服务器 (Worklist)"), st.worklist, edtWorklistAe,
            edtWorklistHost, spnWorklistPort, btnTestWorklist, lblWorklistStatus, "Worklist");
    peerBox(QStringLiteral("影像归档 (PACS)"), st.archive, edtArchiveAe, edtArchiveHost,
            spnArchivePort, btnTestArchive, lblArchiveStatus, "Archive");

    auto* what = new QGroupBox(QStringLiteral("发送与字符集"), this);
    auto* form = new QFormLayout(what);
    cmbCharset = named(new QComboBox(what), "cmbCharset");
    // The display text and the stored value differ; values() saves the item data, not the label.
    cmbCharset->addItem(QStringLiteral("GB18030（简体中文）"), QStringLiteral("GB18030"));
    cmbCharset->addItem(QStringLiteral("ISO_IR 192（UTF-8）"), QStringLiteral("ISO_IR 192"));
    // Any stored character set other than "ISO_IR 192", including an empty one, selects GB18030,
    // and saving then writes GB18030.
    cmbCharset->setCurrentIndex(st.characterSet == QLatin1String("ISO_IR 192") ? 1 : 0);
    form->addRow(QStringLiteral("字符集："), cmbCharset);
    chkAllStations = named(new QCheckBox(QStringLiteral("预约列表显示所有工作站的预约"), what),
                           "chkAllStations");
    chkAllStations->setChecked(st.worklistAllStations);
    form->addRow(chkAllStations);
    cmbStillClass = named(new QComboBox(what), "cmbStillClass");
    cmbStillClass->addItem(QStringLiteral("二次采集图像 (Secondary Capture)"));
    cmbStillClass->addItem(QStringLiteral("超声图像 (Ultrasound Image)"));
    // Index 1 means Ultrasound and index 0 means Secondary Capture; values() maps the indexes back
    // the same way.
    cmbStillClass->setCurrentIndex(st.stillClass == DicomSettings::StillClass::Ultrasound ? 1 : 0);
    form->addRow(QStringLiteral("静态图像类型："), cmbStillClass);
    auto* sendRow = new QHBoxLayout;
    chkSendStills = named(new QCheckBox(QStringLiteral("静态图像"), what), "chkSendStills");
    chkSendClips = named(new QCheckBox(QStringLiteral("动态图像"), what), "chkSendClips");
    chkSendReport = named(new QCheckBox(QStringLiteral("打印的报告"), what), "chkSendReport");
    chkSendStills->setChecked(st.sendStills);
    chkSendClips->setChecked(st.sendClips);
    chkSendReport->setChecked(st.sendReport);
    sendRow->addWidget(chkSendStills);
    sendRow->addWidget(chkSendClips);
    sendRow->addWidget(chkSendReport);
    sendRow->addStretch(1);
    form->addRow(QStringLiteral("发送内容："), sendRow);
    auto* whenRow = new QHBoxLayout;
    chkSendAtPrint = named(new QCheckBox(QStringLiteral("打印时"), what), "chkSendAtPrint");
    chkSendAtSave = named(new QCheckBox(QStringLiteral("保存时"), what), "chkSendAtSave");
    chkSendAtPrint->setChecked(st.sendAtPrint);
    chkSendAtSave->setChecked(st.sendAtSave);
    whenRow->addWidget(chkSendAtPrint);
    whenRow->addWidget(chkSendAtSave);
    whenRow->addWidget(
        new QLabel(QStringLiteral("（随时也可在缩略图的右键菜单中“发送到影像归档”）"), what));
    whenRow->addStretch(1);
    form->addRow(QStringLiteral("发送时机："), whenRow);
    // Helper for a spin box with a range and a unit suffix, e.g. 1 to 600 shown as "30 秒".
    const auto spin = [what](const char* name, int low, int high, int value, const QString& unit) {
        auto* s = named(new QSpinBox(what), name);
        s->setRange(low, high);
        s->setValue(value);
        s->setSuffix(unit);
        return s;
    };
    auto* commitRow = new QHBoxLayout;
    chkCommitment = named(new QCheckBox(QStringLiteral("请求存储确认"), what), "chkCommitment");
    chkCommitment->setChecked(st.requestCommitment);
    chkCommitment->setToolTip(QStringLiteral(
        "归档确认已保存后图像才显示“已归档”；归档不支持存储确认时请取消，发送成功即为“已发送”"));
    // The upper bound of 10080 minutes equals seven days.
    spnCommitWait = spin("spnCommitWait", 1, 10080, st.commitWaitMinutes, QStringLiteral(" 分钟"));
    spnCommitWait->setEnabled(st.requestCommitment);
    // The wait box follows the checkbox now and on every toggle. values() still saves its value
    // while it is disabled.
    connect(chkCommitment, &QCheckBox::toggled, spnCommitWait, &QWidget::setEnabled);
    commitRow->addWidget(chkCommitment);
    commitRow->addWidget(new QLabel(QStringLiteral("等待确认最长："), what));
    commitRow->addWidget(spnCommitWait);
    commitRow->addStretch(1);
    form->addRow(QStringLiteral("存储确认："), commitRow);
    auto* timeoutRow = new QHBoxLayout;
    spnConnectTimeout = spin("spnConnectTimeout", 1, 600, st.connectTimeout, QStringLiteral(" 秒"));
    spnAnswerTimeout = spin("spnAnswerTimeout", 1, 3600, st.answerTimeout, QStringLiteral(" 秒"));
    spnAnswerTimeout->setToolTip(
        QStringLiteral("等待对方每次应答的时间；归档保存较长的动态图像较慢时请加大"));
    timeoutRow->addWidget(new QLabel(QStringLiteral("连接"), what));
    timeoutRow->addWidget(spnConnectTimeout);
    timeoutRow->addWidget(new QLabel(QStringLiteral("应答"), what));
    timeoutRow->addWidget(spnAnswerTimeout);
    timeoutRow->addStretch(1);
    form->addRow(QStringLiteral("超时："), timeoutRow);
    v->addWidget(what);
    v->addStretch(1);

    connect(btnTestWorklist, &QPushButton::clicked, this, &DicomPage::testWorklist);
    connect(btnTestArchive, &QPushButton::clicked, this, &DicomPage::testArchive);
}

DicomSettings DicomPage::values() const
{
    // Copying m_loaded keeps every field this page has no widget for.
    DicomSettings s = m_loaded; // what the page does not show
    // Titles and hosts are trimmed, so an editor holding only spaces yields an empty title.
    s.aeTitle = edtOwnAe->text().trimmed();
    s.port = spnOwnPort->value();
    s.worklist = {edtWorklistAe->text().trimmed(), edtWorklistHost->text().trimmed(),
                  spnWorklistPort->value()};
    s.archive = {edtArchiveAe->text().trimmed(), edtArchiveHost->text().trimmed(),
                 spnArchivePort->value()};
    s.characterSet = cmbCharset->currentData().toString();
    s.worklistAllStations = chkAllStations->isChecked();
    s.stillClass = cmbStillClass->currentIndex() == 1 ? DicomSettings::StillClass::Ultrasound
                                                      : DicomSettings::StillClass::SecondaryCapture;
    s.sendStills = chkSendStills->isChecked();
    s.sendClips = chkSendClips->isChecked();
    s.sendReport = chkSendReport->isChecked();
    s.sendAtPrint = chkSendAtPrint->isChecked();
    s.sendAtSave = chkSendAtSave->isChecked();
    s.requestCommitment = chkCommitment->isChecked();
    s.commitWaitMinutes = spnCommitWait->value();
    s.connectTimeout = spnConnectTimeout->value();
    s.answerTimeout = spnAnswerTimeout->value();
    return s;
}

bool DicomPage::write(IniFile& ini, QString* error) const
{
    const DicomSettings s = values();
    // A title the peers cannot read is refused here, not sent as "????".
    QString problem = DicomSettings::aeTitleProblem(s.aeTitle, QStringLiteral("本工作站"));
    // Checks run in order: own title, worklist, then archive. Only the first problem is kept, and
    // an empty peer title is not checked, while the own title always is. Example: with a valid own
    // title, an empty worklist title and a bad archive title, the archive's message is returned.
    for (const auto& [peer, what] : {std::pair{s.worklist, QStringLiteral("预约列表服务器")},
                                     std::pair{s.archive, QStringLiteral("影像归档")}})
        if (problem.isEmpty() && !peer.aeTitle.isEmpty())
            problem = DicomSettings::aeTitleProblem(peer.aeTitle, what);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // When the file cannot be written, the reason comes from the ini file's own error.
    if (s.write(ini))
        return true;
    if (error)
        *error = ini.error();
    return false;
}

void DicomPage::testWorklist()
{
    // values() makes the test use the edited, not yet saved, peer settings.
    test(values().worklist, btnTestWorklist, lblWorklistStatus);
}

void DicomPage::testArchive()
{
    test(values().archive, btnTestArchive, lblArchiveStatus);
}

void DicomPage::test(const DicomPeer& peer, QPushButton* button, QLabel* status)
{
    // The button stays disabled until the posted result re-enables it, so each peer runs one test
    // at a time.
    button->setEnabled(false);
    status->setStyleSheet(QString());
    status->setText(QStringLiteral("正在连接…"));
    // Everything the worker needs is copied here, because widgets may only be read on the window's
    // thread. The connect time-out, not the answer time-out, bounds the echo.
    const QString ownAe = edtOwnAe->text().trimmed();
    const int timeout = spnConnectTimeout->value();
    // The QPointer becomes null once the page is destroyed; the worker and the posted call both
    // check it before touching the page.
    QPointer<DicomPage> self(this);
    // The echo waits up to its time-out: never on the window's thread.
    QThread* worker = QThread::create([self, ownAe, peer, timeout, button, status] {
        const DicomOutcome r = DicomNet::echo(ownAe, peer, timeout);
        if (!self)
            return;
        // Called from the worker thread with self as context, the functor is queued to the page's
        // thread, where the labels can be changed.
        QMetaObject::invokeMethod(self, [self, r, button, status] {
            if (!self)
                return;
            button->setEnabled(true);
            status->setText(r.message());
            status->setToolTip(r.detail);
            // Green marks success and red marks failure; the style is cleared at the start of the
            // next test.
            status->setStyleSheet(r.ok ? QStringLiteral("color: #107010;")
                                       : QStringLiteral("color: #b00000;"));
            emit self->tested(r.ok);
        });
    });
    // The thread object deletes itself after the echo returns, since nothing else keeps the
    // pointer.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
