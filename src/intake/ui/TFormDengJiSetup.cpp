/*
 * Builds the 登记设置 dialog with three tabs: registration defaults, the triage connection with charge
 * and scanner, and the read-only HIS connections. Each show reloads the port, room number, HIS
 * texts and scanner name from the Configer. A change of the port or room number is written back at
 * once, and writes are held off while loading. The 测试 button opens a test socket that a
 * single-shot timer races. Whichever of connected, error or timeout comes first reports the result
 * and stops the other two.
 */
#include "intake/ui/TFormDengJiSetup.h"

#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/ui/WidgetHelpers.h"
#include "intake/CallClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using WidgetHelpers::combo;
using WidgetHelpers::named;

namespace {
// Shown when nPort is empty, not a number or outside the spin box range; DefaultRoom does the same
// for nRoomNum.
constexpr int DefaultPort = 1380;
constexpr int DefaultRoom = 3;
} // namespace

TFormDengJiSetup::TFormDengJiSetup(Configer& settings, QString callServer, Prompter& prompter,
                                   QWidget* parent, int timeoutMs)
    : QDialog(parent), m_settings(settings), m_callServer(std::move(callServer)),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("TFormDengJiSetup"));
    setWindowTitle(QStringLiteral("登记设置"));
    auto* layout = new QVBoxLayout(this);
    // The pages are built before the connections below, because PortName, RoomNumber and RzButton1
    // only exist once buildCallPage has run.
    RzPageControl1 = named(new QTabWidget(this), "RzPageControl1");
    RzPageControl1->addTab(buildDefaultsPage(), QStringLiteral("默认设置"));
    RzPageControl1->addTab(buildCallPage(), QStringLiteral("分诊连接"));
    RzPageControl1->addTab(buildHisPage(), QStringLiteral("HIS连接"));
    layout->addWidget(RzPageControl1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = named(new QPushButton(QStringLiteral("关闭"), this), "btnClose");
    close->setMinimumWidth(88);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Single-shot, so a slow host gives one failure message after timeoutMs (2000 by default in
    // the controller's call) and no repeats.
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { testFinished(QStringLiteral("连接分诊台失败")); });
    connect(&m_test, &QAbstractSocket::connected, this, [this] {
        // A connection counts as a success only when the socket reports a peer name or address.
        const bool named = !m_test.peerName().isEmpty() || !m_test.peerAddress().isNull();
        testFinished(named ? QStringLiteral("连接成功") : QStringLiteral("连接分诊台失败"));
    });
    connect(&m_test, &QAbstractSocket::errorOccurred, this,
            [this] { testFinished(QStringLiteral("连接分诊台失败")); });
    connect(PortName, &QSpinBox::valueChanged, this, &TFormDengJiSetup::PortNameChange);
    connect(RoomNumber, &QSpinBox::valueChanged, this, &TFormDengJiSetup::RoomNumberChange);
    connect(RzButton1, &QPushButton::clicked, this, &TFormDengJiSetup::RzButton1Click);
}

QWidget* TFormDengJiSetup::buildDefaultsPage()
{
    auto* page = named(new QWidget(this), "TabSheet1");
    auto* layout = new QVBoxLayout(page);
    auto* defaults = named(new QGroupBox(QStringLiteral("登记默认值"), page), "GroupBoxDefaults");
    auto* grid = new QGridLayout(defaults);
    // The captions are laid out two per row: for i = 5 (性别), i / 2 puts it on row 2 and (i % 2) *
    // 2 puts the label in column 2 and its editable combo in column 3.
    const char16_t* captions[] = {u"申请科室", u"申请医生", u"临床诊断", u"检查方法",
                                  u"检查部位", u"性    别", u"自定义一", u"自定义二",
                                  u"仪器型号", u"主机名称", u"记录医生", u"诊断医生"};
    int i = 0;
    for (const char16_t* caption : captions) {
        grid->addWidget(new QLabel(QString::fromUtf16(caption), defaults), i / 2, (i % 2) * 2);
        auto* c = new QComboBox(defaults);
        c->setEditable(true);
        c->setMinimumContentsLength(12);
        grid->addWidget(c, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    layout->addWidget(defaults);

    auto* numbering = new QHBoxLayout;
    // Both numbering groups get the same four rows: the auto-number check box, a prefix, a date
    // format and a digit format.
    for (const char16_t* title : {u"病历号", u"超声号"}) {
        auto* box = new QGroupBox(QString::fromUtf16(title), page);
        auto* form = new QFormLayout(box);
        form->addRow(new QCheckBox(QStringLiteral("自动编号(格式:前缀+日期+数字)"), box));
        form->addRow(QStringLiteral("前缀固定为"), new QLineEdit(box));
        form->addRow(QStringLiteral("日期格式为"),
                     combo("", box, {QStringLiteral("yyyymmdd"), QStringLiteral("yymmdd")}, false));
        form->addRow(QStringLiteral("数字格式为"),
                     combo("", box, {QStringLiteral("000"), QStringLiteral("0000")}, false));
        numbering->addWidget(box);
    }
    layout->addLayout(numbering);
    layout->addStretch();
    return page;
}

QWidget* TFormDengJiSetup::buildCallPage()
{
    auto* page = named(new QWidget(this), "TabSheet2");
    auto* layout = new QVBoxLayout(page);

    auto* call = named(new QGroupBox(QStringLiteral("分诊台连接"), page), "GroupBoxCall");
    auto* form = new QFormLayout(call);
    RzEditComputerName = named(new QLineEdit(call), "RzEditComputerName");
    RzEditComputerName->setReadOnly(true);
    form->addRow(QStringLiteral("本机名称"), RzEditComputerName);
    auto* server = named(new QLineEdit(m_callServer, call), "EditCallServer");
    server->setReadOnly(true);
    server->setPlaceholderText(QStringLiteral("未设置"));
    form->addRow(QStringLiteral("分诊台地址"), server);
    PortName = named(new QSpinBox(call), "PortName");
    // The largest TCP port: a higher number would silently become another port.
    PortName->setRange(0, 65535);
    PortName->setValue(DefaultPort);
    RzButton1 = named(new QPushButton(QStringLiteral("测试"), call), "RzButton1");
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(PortName, 1);
    portRow->addWidget(RzButton1);
    form->addRow(QStringLiteral("分诊台端口"), portRow);
    RoomNumber = named(new QSpinBox(call), "RoomNumber");
    // The room number is kept within 0..9999; the fallback of 3 is used when the stored text is
    // out of that range.
    RoomNumber->setRange(0, 9999);
    RoomNumber->setValue(DefaultRoom);
    form->addRow(QStringLiteral("本诊室号"), RoomNumber);
    auto* note =
        new QLabel(QStringLiteral("端口和诊室号修改后立即保存，重新启动程序后生效。"), call);
    note->setStyleSheet(QStringLiteral("color:#666;"));
    form->addRow(note);
    layout->addWidget(call);

    auto* charge = named(new QGroupBox(QStringLiteral("收费"), page), "GroupBoxCharge");
    auto* chargeLayout = new QVBoxLayout(charge);
    auto* base = new QHBoxLayout;
    base->addWidget(
        new QCheckBox(QStringLiteral("按检查项目自动计算收费金额，设置基价为(单位:元)"), charge));
    auto* price = new QDoubleSpinBox(charge);
    price->setRange(0, 100000);
    base->addWidget(price);
    base->addStretch();
    chargeLayout->addLayout(base);
    chargeLayout->addWidget(new QLabel(
        QStringLiteral("计算公式:收费金额=基价+检查项目1收费金额+检查项目2收费金额"), charge));
    layout->addWidget(charge);

    auto* scanner = named(new QGroupBox(QStringLiteral("扫描仪"), page), "GroupBoxScanner");
    auto* scanLayout = new QHBoxLayout(scanner);
    ScanDevice = combo("ScanDevice", scanner);
    ScanDevice->setMinimumContentsLength(16);
    scanLayout->addWidget(ScanDevice, 1);
    scanLayout->addWidget(new QCheckBox(QStringLiteral("快速扫描"), scanner));
    // The JPG and DICOM choices are shown but disabled.
    for (const char* format : {"JPG", "DICOM"}) {
        auto* r = new QRadioButton(QString::fromLatin1(format), scanner);
        r->setEnabled(false);
        scanLayout->addWidget(r);
    }
    layout->addWidget(scanner);
    layout->addStretch();
    return page;
}

QWidget* TFormDengJiSetup::buildHisPage()
{
    auto* page = named(new QWidget(this), "TabSheet3");
    auto* layout = new QVBoxLayout(page);
    // Pointers to the members let the loop store each group's editors in Connection1..3 and
    // RzMemo1..3. FormShow relies on these being set.
    QLineEdit** connections[] = {&Connection1, &Connection2, &Connection3};
    QPlainTextEdit** memos[] = {&RzMemo1, &RzMemo2, &RzMemo3};
    const char16_t* titles[] = {u"门诊系统", u"住院系统", u"体检系统"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QGroupBox(QString::fromUtf16(titles[i]), page);
        auto* grid = new QGridLayout(box);
        auto* connection = new QLineEdit(box);
        connection->setObjectName(QStringLiteral("Connection%1").arg(i + 1));
        connection->setReadOnly(true);
        auto* memo = new QPlainTextEdit(box);
        memo->setObjectName(QStringLiteral("RzMemo%1").arg(i + 1));
        memo->setReadOnly(true);
        memo->setFixedHeight(56);
        grid->addWidget(new QLabel(QStringLiteral("连接"), box), 0, 0);
        grid->addWidget(connection, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("查询"), box), 1, 0, Qt::AlignTop);
        grid->addWidget(memo, 1, 1);
        // Row 0 puts a disabled 测试 beside the connection; row 1 puts one top-aligned beside the
        // query memo.
        for (int row = 0; row < 2; ++row) {
            auto* test = new QPushButton(QStringLiteral("测试"), box);
            test->setEnabled(false);
            test->setToolTip(QStringLiteral("尚未接入医院信息系统"));
            grid->addWidget(test, row, 2, row == 1 ? Qt::AlignTop : Qt::Alignment());
        }
        *connections[i] = connection;
        *memos[i] = memo;
        layout->addWidget(box);
    }
    layout->addStretch();
    return page;
}

void TFormDengJiSetup::showEvent(QShowEvent* event)
{
    // The base show runs first and then FormShow, so every opening reloads the dialog from the
    // settings.
    QDialog::showEvent(event);
    FormShow();
}

void TFormDengJiSetup::FormShow()
{
    // setValue below fires valueChanged; without this flag the fallback would be written into
    // Configer.ini over the bad text that should stay.
    m_loading = true;
    RzEditComputerName->setText(m_settings.callHostName());
    // The keys are kept as text; a text that is no number shows the designed value and is
    // left as it is until the editor is changed.
    QStringList bad;
    // "abc" or "70000" for nPort shows 1380 and is listed as bad, " 1400 " shows 1400, and an
    // empty text shows 1380 without a notice.
    const auto load = [&bad](QSpinBox* editor, const QString& text, int fallback,
                             const QString& key) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        if (!text.trimmed().isEmpty() && (!ok || v < editor->minimum() || v > editor->maximum()))
            bad << QStringLiteral("%1=%2").arg(key, text);
        editor->setValue(ok && v >= editor->minimum() && v <= editor->maximum() ? v : fallback);
    };
    load(PortName, m_settings.callPort(), DefaultPort, QStringLiteral("nPort"));
    load(RoomNumber, m_settings.roomNumber(), DefaultRoom, QStringLiteral("nRoomNum"));
    QLineEdit* connections[] = {Connection1, Connection2, Connection3};
    QPlainTextEdit* memos[] = {RzMemo1, RzMemo2, RzMemo3};
    // The HIS systems are numbered 1 to 3 in the settings and 0 to 2 in the arrays.
    for (int i = 0; i < 3; ++i) {
        connections[i]->setText(m_settings.hisConnection(i + 1));
        memos[i]->setPlainText(m_settings.hisTable(i + 1));
    }
    ScanDevice->setEditText(m_settings.scanDeviceName());
    // Each opening starts on the 默认设置 tab.
    RzPageControl1->setCurrentIndex(0);
    m_loading = false;
    if (!bad.isEmpty()) {
        const QString text =
            QStringLiteral("Configer.ini 的 [CallHost] 中 %1 不是有效的数字，这里显示的是默认值；"
                           "修改后即保存。")
                .arg(bad.join(QStringLiteral("、")));
        // Once the dialog is up, so that the notice stands over it.
        QTimer::singleShot(0, this, [this, text] { m_prompter.info(text); });
    }
}

void TFormDengJiSetup::PortNameChange(int value)
{
    if (!m_loading)
        m_settings.setCallPort(QString::number(value));
}

void TFormDengJiSetup::RoomNumberChange(int value)
{
    if (!m_loading)
        m_settings.setRoomNumber(QString::number(value));
}

void TFormDengJiSetup::RzButton1Click()
{
    // Clears any earlier test, so a stale timer or socket from a previous click cannot report over
    // this one.
    m_timer.stop();
    m_test.abort();
    quint16 port = 0;
    // An empty server, or a port that CallClient::port refuses, fails at once without opening a
    // connection.
    if (m_callServer.trimmed().isEmpty() ||
        !CallClient::port(QString::number(PortName->value()), &port)) {
        testFinished(QStringLiteral("连接分诊台失败"));
        return;
    }
    // The timer starts before connectToHost, so the timeout also covers a host lookup that never
    // answers.
    m_timer.start();
    m_test.connectToHost(m_callServer.trimmed(), port);
}

void TFormDengJiSetup::testFinished(const QString& message)
{
    // Stopping both the timer and the socket keeps a late timeout from showing a second message
    // after the first result.
    m_timer.stop();
    m_test.abort();
    m_prompter.info(message);
}

void TFormDengJiSetup::done(int result)
{
    // accept, reject and the 关闭 button all pass through done, so a test still running cannot show
    // a message after the dialog has closed.
    m_timer.stop();
    m_test.abort();
    QDialog::done(result);
}
