/*
 * Runs the options dialog, with tabs for system, hospital, print, network and DICOM settings. The
 * constructor calls build, then FormCreate, which fills the widgets from Configer, the in-use
 * StartupSettings and the database, and then selects the requested tab. Some checkbox clicks
 * change m_inUse or the data module at once; the remaining in-use values change only after
 * FormClose has written the file. done and closeEvent both lead to FormClose, and m_written limits
 * writing to once per dialog. lockAdministration makes the network and DICOM settings view-only
 * and keeps FormClose from writing them.
 */
#include "settings/ui/TfrmOptionsConfig.h"
#include "common/ui/FileDialogs.h"

#include "capture/NetworkSetup.h"
#include "capture/SerialTrigger.h"
#include "common/Configer.h"
#include "common/LibraryText.h"
#include "common/StartupSettings.h"
#include "common/StationName.h"
#include "common/ui/MessageBoxPrompter.h"
#include "common/ui/WidgetHelpers.h"
#include "data/AuditTrail.h"
#include "data/DataModule.h"
#include "data/DbError.h"
#include "report/ReportTemplates.h"
#include "settings/ui/DicomPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using WidgetHelpers::named;

// m_ownPrompter is the fallback FormClose uses when no m_prompter is set.
TfrmOptionsConfig::TfrmOptionsConfig(TDataModu& data, Configer& config, StartupSettings& inUse,
                                     QString appPath, int tab, QWidget* parent)
    : QDialog(parent), m_data(data), m_config(config), m_inUse(inUse),
      m_appPath(std::move(appPath)), m_ownPrompter(std::make_unique<MessageBoxPrompter>(this))
{
    setObjectName(QStringLiteral("TfrmOptionsConfig"));
    setWindowTitle(QStringLiteral("选项设置"));
    build();
    FormCreate();
    // Tab indexes follow the addTab order in build: system, hospital, print, network, then DICOM.
    PageCtrlSys->setCurrentIndex(tab);
}

void TfrmOptionsConfig::build()
{
    auto* root = new QVBoxLayout(this);
    PageCtrlSys = named(new QTabWidget(this), "PageCtrlSys");
    root->addWidget(PageCtrlSys);

    auto* system = new QWidget(PageCtrlSys);
    auto* sys = new QVBoxLayout(system);
    auto* ime = new QHBoxLayout;
    ime->addWidget(new QLabel(QStringLiteral("设置输入法："), system));
    cmbImeName = WidgetHelpers::combo("cmbImeName", system, {}, false);
    ime->addWidget(cmbImeName, 1);
    sys->addLayout(ime);
    // Each call adds its checkbox below the previous one, so the order of calls here is the order
    // on the page.
    auto check = [system, sys](const char* name, const char16_t* text) {
        auto* c = named(new QCheckBox(QString::fromUtf16(text), system), name);
        sys->addWidget(c);
        return c;
    };
    chkUseVFWMode = check("chkUseVFWMode", u"使用VFW兼容模式采集核心(针对低端电脑或采集卡冲突)");
    chkSingleJQ = check("chkSingleJQ", u"将本机器设为单机版主机");
    chkUseAudio = check("chkUseAudio", u"使用音频");
    chkUseCaiji = check("chkUseCaiji", u"使用脚踏板或手拍按钮");
    rdgrbxComConfig =
        named(new QGroupBox(QStringLiteral("COM端口设置"), system), "rdgrbxComConfig");
    auto* ports = new QHBoxLayout(rdgrbxComConfig);
    comPorts = new QButtonGroup(this);
    // Button ids 0 to 2 stand for COM1 to COM3. FormCreate checks the one at m_inUse.portnum, and
    // FormClose stores the checked id.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), rdgrbxComConfig);
        comPorts->addButton(r, i);
        ports->addWidget(r);
    }
    // USB adapters have no COM number: the device itself can be chosen from those present.
    ports->addWidget(new QLabel(QStringLiteral("设备："), rdgrbxComConfig));
    cmbPortDevice = named(new QComboBox(rdgrbxComConfig), "cmbPortDevice");
    // The combo is editable so a device path that is not listed can be typed.
    cmbPortDevice->setEditable(true);
    cmbPortDevice->setMinimumContentsLength(12);
    ports->addWidget(cmbPortDevice, 1);
    sys->addWidget(rdgrbxComConfig);
    chkUseCompress = check("chkUseCompress", u"使用视频压缩");
    auto* device = new QHBoxLayout;
    device->addWidget(new QLabel(QStringLiteral("仪器型号"), system));
    RzComboBoxDeviceName = WidgetHelpers::combo("RzComboBoxDeviceName", system);
    device->addWidget(RzComboBoxDeviceName, 1);
    sys->addLayout(device);
    chkShowSearchPage = check("chkShowSearchPage", u"登陆系统后默认显示查询页面");
    chkShowLastPatient = check("chkShowLastPatient", u"登陆系统后显示最近一位病人信息");
    chkUseMousePreview = check("chkUseMousePreview", u"当鼠标移到到图像列表上，自动预览图像");
    sys->addStretch(1);
    PageCtrlSys->addTab(system, QStringLiteral("系统设置"));

    auto* hospital = new QWidget(PageCtrlSys);
    auto* hosp = new QFormLayout(hospital);
    txtHospitalName = named(new QLineEdit(hospital), "txtHospitalName");
    txtReportStyleName = named(new QLineEdit(hospital), "txtReportStyleName");
    hosp->addRow(QStringLiteral("医院名称："), txtHospitalName);
    hosp->addRow(QStringLiteral("报告单名称："), txtReportStyleName);
    PageCtrlSys->addTab(hospital, QStringLiteral("医院信息"));

    auto* print = new QWidget(PageCtrlSys);
    auto* pr = new QVBoxLayout(print);
    rdgrpModalClass = named(new QGroupBox(QStringLiteral("模板分类"), print), "rdgrpModalClass");
    auto* classes = new QGridLayout(rdgrpModalClass);
    modalClasses = new QButtonGroup(this);
    const QStringList classNames = {QStringLiteral("A4  "), QStringLiteral("B5  "),
                                    QStringLiteral("其他")};
    for (int i = 0; i < classNames.size(); ++i) {
        auto* r = new QRadioButton(classNames[i], rdgrpModalClass);
        modalClasses->addButton(r, i);
        // i / 5 and i % 5 lay the buttons out five per row; with three classes all of them share
        // row 0.
        classes->addWidget(r, i / 5, i % 5);
    }
    pr->addWidget(rdgrpModalClass);
    auto* form = new QFormLayout;
    cmbDefaultPrintModal = WidgetHelpers::combo("cmbDefaultPrintModal", print, {}, false);
    cmbDefaultZoom =
        WidgetHelpers::combo("cmbDefaultZoom", print, ReportTemplates::zoomEntries(), false);
    form->addRow(QStringLiteral("默认打印模板："), cmbDefaultPrintModal);
    form->addRow(QStringLiteral("默认显示比例："), cmbDefaultZoom);
    pr->addLayout(form);
    pr->addStretch(1);
    PageCtrlSys->addTab(print, QStringLiteral("打印设置"));

    buildNetworkPage();
    // The DICOM page is filled from the configuration file here and writes back to it in
    // FormClose.
    m_dicomPage = new DicomPage(DicomSettings::read(m_config.file()), PageCtrlSys);
    PageCtrlSys->addTab(m_dicomPage, QStringLiteral("DICOM"));

    btnCloseForm = named(new QPushButton(QStringLiteral("关闭"), this), "btnCloseForm");
    auto* buttons = new QHBoxLayout;
    lblLocked = named(new QLabel(this), "lblLocked");
    lblLocked->setWordWrap(true);
    lblLocked->hide();
    buttons->addWidget(lblLocked, 4);
    buttons->addStretch(1);
    auto* cancel = named(new QPushButton(QStringLiteral("取消"), this), "btnCancel");
    buttons->addWidget(btnCloseForm);
    buttons->addWidget(cancel);
    // Cancel goes through reject, which calls done with Rejected.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    root->addLayout(buttons);

    connect(btnCloseForm, &QPushButton::clicked, this, &TfrmOptionsConfig::btnCloseFormClick);
    connect(chkUseCaiji, &QCheckBox::clicked, this, &TfrmOptionsConfig::chkUseCaijiClick);
    connect(chkUseCompress, &QCheckBox::clicked, this, &TfrmOptionsConfig::chkUseCompressClick);
    connect(chkShowSearchPage, &QCheckBox::clicked, this,
            &TfrmOptionsConfig::chkShowSearchPageClick);
    // idClicked passes the id, which the slot does not take. The slot reads the checked id again
    // when it relists the templates.
    connect(modalClasses, &QButtonGroup::idClicked, this, &TfrmOptionsConfig::rdgrpModalClassClick);
    resize(560, 520);
}

void TfrmOptionsConfig::buildNetworkPage()
{
    auto* page = new QWidget(PageCtrlSys);
    page->setObjectName(QStringLiteral("networkPage"));
    auto* v = new QVBoxLayout(page);

    auto* mode = new QGroupBox(QStringLiteral("工作方式"), page);
    auto* modes = new QVBoxLayout(mode);
    rbSingle = named(new QRadioButton(QStringLiteral("单机版：本机数据库，图像存在本机"), mode),
                     "rbSingle");
    rbNetwork =
        named(new QRadioButton(
                  QStringLiteral("网络版：科室数据库服务器和图像服务器，多台工作站共用"), mode),
              "rbNetwork");
    modes->addWidget(rbSingle);
    modes->addWidget(rbNetwork);
    v->addWidget(mode);

    auto* db = new QGroupBox(QStringLiteral("数据库服务器 (PostgreSQL)"), page);
    auto* dbForm = new QFormLayout(db);
    edtDbServer = named(new QLineEdit(db), "edtDbServer");
    edtDbServer->setPlaceholderText(QStringLiteral("主机:端口，例如 db-host:5432"));
    edtDatabase = named(new QLineEdit(db), "edtDatabase");
    edtDbUser = named(new QLineEdit(db), "edtDbUser");
    edtDbPassword = named(new QLineEdit(db), "edtDbPassword");
    edtDbPassword->setEchoMode(QLineEdit::Password);
    dbForm->addRow(QStringLiteral("服务器："), edtDbServer);
    dbForm->addRow(QStringLiteral("数据库："), edtDatabase);
    dbForm->addRow(QStringLiteral("用户："), edtDbUser);
    dbForm->addRow(QStringLiteral("密码："), edtDbPassword);
    v->addWidget(db);

    auto* ftp = new QGroupBox(QStringLiteral("图像服务器 (FTP)"), page);
    auto* ftpForm = new QFormLayout(ftp);
    auto* hostRow = new QHBoxLayout;
    edtFtpHost = named(new QLineEdit(ftp), "edtFtpHost");
    spnFtpPort = named(new QSpinBox(ftp), "spnFtpPort");
    // Port values are limited to 1 to 65535, with 21 as the starting value.
    spnFtpPort->setRange(1, 65535);
    spnFtpPort->setValue(21);
    hostRow->addWidget(edtFtpHost, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("端口："), ftp));
    hostRow->addWidget(spnFtpPort);
    edtFtpUser = named(new QLineEdit(ftp), "edtFtpUser");
    edtFtpPassword = named(new QLineEdit(ftp), "edtFtpPassword");
    edtFtpPassword->setEchoMode(QLineEdit::Password);
    auto* testRow = new QHBoxLayout;
    btnTestFtp = named(new QPushButton(QStringLiteral("测试连接"), ftp), "btnTestFtp");
    lblFtpStatus = named(new QLabel(ftp), "lblFtpStatus");
    lblFtpStatus->setWordWrap(true);
    testRow->addWidget(btnTestFtp);
    testRow->addWidget(lblFtpStatus, 1);
    ftpForm->addRow(QStringLiteral("主机："), hostRow);
    ftpForm->addRow(QStringLiteral("用户："), edtFtpUser);
    ftpForm->addRow(QStringLiteral("密码："), edtFtpPassword);
    ftpForm->addRow(testRow);
    v->addWidget(ftp);

    auto* local = new QGroupBox(QStringLiteral("本工作站的图像文件夹"), page);
    auto* localForm = new QVBoxLayout(local);
    auto* folderRow = new QHBoxLayout;
    edtImageFolder = named(new QLineEdit(local), "edtImageFolder");
    auto* browse = named(new QPushButton(QStringLiteral("浏览…"), local), "btnBrowseImageFolder");
    folderRow->addWidget(edtImageFolder, 1);
    folderRow->addWidget(browse);
    lblStation = named(new QLabel(local), "lblStation");
    lblStation->setWordWrap(true);
    localForm->addLayout(folderRow);
    localForm->addWidget(lblStation);
    v->addWidget(local);
    auto* note = new QLabel(
        QStringLiteral("关闭窗口时保存；数据库和工作方式的修改在下次启动时生效。"), page);
    note->setWordWrap(true);
    v->addWidget(note);
    v->addStretch(1);
    PageCtrlSys->addTab(page, QStringLiteral("网络"));

    // The two places of the same switch show the same.
    connect(rbSingle, &QRadioButton::toggled, this, [this](bool on) {
        // Setting only on a change stops the two handlers from calling each other without end. For
        // example, checking rbNetwork unchecks rbSingle, which unchecks chkSingleJQ, whose handler
        // then checks rbNetwork, which is already checked and emits nothing.
        if (chkSingleJQ->isChecked() != on)
            chkSingleJQ->setChecked(on);
    });
    connect(chkSingleJQ, &QCheckBox::toggled, this,
            [this](bool on) { (on ? rbSingle : rbNetwork)->setChecked(true); });
    connect(btnTestFtp, &QPushButton::clicked, this, &TfrmOptionsConfig::btnTestFtpClick);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = FileDialogs::existingDirectory(
            this, QStringLiteral("本工作站的图像文件夹"), edtImageFolder->text());
        // An empty result leaves the field as it was.
        if (!dir.isEmpty())
            edtImageFolder->setText(dir);
    });
}

QString TfrmOptionsConfig::ftpHostText() const
{
    const QString host = edtFtpHost->text().trimmed();
    if (host.isEmpty())
        return {};
    // Port 21 is left out of the text: host imgsrv with port 21 gives "imgsrv", and with port 2121
    // gives "imgsrv:2121". An empty host gives an empty text whatever the port.
    return spnFtpPort->value() == 21
               ? host
               : host + QLatin1Char(':') + QString::number(spnFtpPort->value());
}

bool TfrmOptionsConfig::btnTestFtpClick()
{
    // An empty password field means the saved one.
    const QString password =
        edtFtpPassword->text().isEmpty() ? m_config.ftpPassword() : edtFtpPassword->text();
    lblFtpStatus->setText(QStringLiteral("正在连接…"));
    // repaint draws the status text at once, because the test below runs on this thread and the
    // event loop gets no turn until it returns.
    lblFtpStatus->repaint();
    QString why;
    const bool ok =
        NetworkSetup::testImageServer(ftpHostText(), edtFtpUser->text(), password, &why);
    lblFtpStatus->setText(
        ok ? QStringLiteral("连接成功")
           : LibraryText::withDetail(QStringLiteral("无法连接图像服务器 %1。请检查地址、用户名、"
                                                    "密码和网络。")
                                         .arg(ftpHostText()),
                                     why));
    lblFtpStatus->setStyleSheet(ok ? QStringLiteral("color: #107010;")
                                   : QStringLiteral("color: #b00000;"));
    return ok;
}

void TfrmOptionsConfig::showNetwork()
{
    const NetworkSetup::Values v = NetworkSetup::read(m_config);
    (v.network ? rbNetwork : rbSingle)->setChecked(true);
    edtDbServer->setText(v.dbServer);
    edtDatabase->setText(v.database);
    edtDbUser->setText(v.dbUser);
    // Saved passwords are never put into a field: empty keeps them.
    const auto savedHint = [](QLineEdit* e, bool saved) {
        e->setPlaceholderText(saved ? QStringLiteral("已保存（不修改请留空）") : QString());
    };
    savedHint(edtDbPassword, !m_config.dbPassword().isEmpty());
    savedHint(edtFtpPassword,
              !m_config.file()
                   .readString(QStringLiteral("FtpInfo"), QStringLiteral("Passwd"), {})
                   .isEmpty());
    const qsizetype colon = v.imageServer.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    // Splits at the last colon: "imgsrv:2121" gives host imgsrv and port 2121. With no colon, a
    // colon at position 0, or a tail that is not a number, the whole text is the host and the port
    // is 21. A parsed port outside the spin box's range is clamped by setValue.
    const int port = colon > 0 ? v.imageServer.mid(colon + 1).toInt(&portOk) : 21;
    edtFtpHost->setText(portOk ? v.imageServer.left(colon) : v.imageServer);
    spnFtpPort->setValue(portOk ? port : 21);
    edtFtpUser->setText(v.imageUser);
    m_station = StationName::current();
    // m_loadedFolder is what writeNetwork compares against to decide whether the folder changed.
    m_loadedFolder.clear();
    // For an SQLite database no volume row is looked up, so the folder comes from the file.
    if (m_data.db().kind() != DbKind::Sqlite) {
        try {
            m_loadedFolder = NetworkSetup::volumeFolder(m_data.db(), m_station);
        } catch (const DbError&) {
            // shown empty; the database names its trouble at the next step
        }
    }
    if (m_loadedFolder.isEmpty())
        m_loadedFolder = m_config.imageFolder();
    edtImageFolder->setText(m_loadedFolder);
    lblStation->setText(
        QStringLiteral("本工作站名称：%1。网络版中，本工作站采集的图像存在这个文件夹，"
                       "并上传到图像服务器；其他工作站的图像从图像服务器下载。")
            .arg(m_station));
}

void TfrmOptionsConfig::lockAdministration(const QString& why)
{
    // An empty reason only clears m_locked and returns, without touching the widgets.
    m_locked = !why.isEmpty();
    if (!m_locked)
        return;
    // Only the network and DICOM tabs and the single-host checkbox are disabled. FormClose also
    // skips setIsSingle and writeNetwork and counts the DICOM settings as written.
    for (int tab : {int(NetworkTab), int(DicomTab)})
        PageCtrlSys->widget(tab)->setEnabled(false);
    chkSingleJQ->setEnabled(false);
    lblLocked->setText(why + QStringLiteral("数据库、网络和 DICOM 设置只能查看，不能修改。"));
    lblLocked->show();
}

void TfrmOptionsConfig::writeNetwork()
{
    NetworkSetup::Values v;
    v.network = rbNetwork->isChecked();
    v.dbServer = edtDbServer->text();
    v.database = edtDatabase->text();
    v.dbUser = edtDbUser->text();
    v.dbPassword = edtDbPassword->text();
    // An empty password field keeps the saved password, as the placeholder set in showNetwork
    // says. The set flags tell writeConfig whether to replace it.
    v.setDbPassword = !v.dbPassword.isEmpty();
    v.imageServer = ftpHostText();
    v.imageUser = edtFtpUser->text();
    v.imagePassword = edtFtpPassword->text();
    v.setImagePassword = !v.imagePassword.isEmpty();
    NetworkSetup::writeConfig(m_config, v);
    const QString folder = edtImageFolder->text().trimmed();
    // When the folder is unchanged, neither the file nor the database volume row is written.
    if (folder == m_loadedFolder)
        return;
    // Kept in the file as well: a workstation not yet connected to the department database
    // writes its volume row at its first start there.
    m_config.setImageFolder(folder);
    // An emptied folder is stored in the file but not written to the database.
    if (!folder.isEmpty() && m_data.db().kind() != DbKind::Sqlite) {
        try {
            NetworkSetup::writeVolume(m_data.db(), m_station, folder);
        } catch (const DbError&) {
            // written at the next start from the file
        }
    }
}

void TfrmOptionsConfig::FormCreate()
{
    // Linux editors follow the desktop's input method; a name set by an older workstation
    // is kept so that closing does not lose it.
    cmbImeName->addItem(QStringLiteral("不设置"));
    const QString ime = m_config.imeName().trimmed();
    if (!ime.isEmpty() && ime != QLatin1String("不设置"))
        cmbImeName->addItem(ime);
    cmbImeName->setCurrentText(ime.isEmpty() ? QStringLiteral("不设置") : ime);

    QStringList devices;
    try {
        // Lists the modality names whose type is US, with the type passed as a bound parameter.
        QSqlQuery q = m_data.db().query(
            QStringLiteral("select modality_name from DD_modality where modality_type = ?"),
            {QStringLiteral("US")});
        while (q.next())
            devices << q.value(0).toString();
    } catch (const DbError&) {
        // The list stays empty; the name from the file still shows.
    }
    RzComboBoxDeviceName->addItems(devices);
    RzComboBoxDeviceName->setCurrentText(m_config.examDevice());

    chkUseVFWMode->setChecked(m_inUse.usevfwmode);
    // showNetwork runs after this and checks a radio button from NetworkSetup::read. Through the
    // toggled handlers, that choice then decides chkSingleJQ as well.
    chkSingleJQ->setChecked(m_config.isSingle());
    showNetwork();
    chkUseAudio->setChecked(m_inUse.useaudio);
    // A stored port number with no matching button leaves every port unchecked. FormClose then
    // stores 0.
    if (QAbstractButton* b = comPorts->button(m_inUse.portnum))
        b->setChecked(true);
    cmbPortDevice->addItem(QString()); // empty: the COM number above
    cmbPortDevice->addItems(SerialTrigger::presentDevices());
    cmbPortDevice->setCurrentText(m_config.portDevice());
    cmbPortDevice->setToolTip(
        QStringLiteral("留空时按上面的COM编号（COM1 为 /dev/ttyS0）；"
                       "USB 转串口的脚踏板一般为 /dev/ttyUSB0 或 /dev/ttyACM0"));
    chkUseCaiji->setChecked(m_inUse.usecomorusb);
    // The port group is enabled only while the foot pedal or hand button is in use, both here and
    // in chkUseCaijiClick.
    rdgrbxComConfig->setEnabled(m_inUse.usecomorusb);
    chkUseCompress->setChecked(m_inUse.usecompress);
    chkShowSearchPage->setChecked(m_data.ShowSearch());
    chkShowLastPatient->setChecked(m_inUse.showLastPat);
    chkUseMousePreview->setChecked(m_inUse.UseMousePreview);
    txtHospitalName->setText(m_inUse.HospitalName);
    txtReportStyleName->setText(m_inUse.ReportTitle);
    if (QAbstractButton* b = modalClasses->button(m_inUse.printMClss))
        b->setChecked(true);
    // Relies on the modal class checked just above, and must run before the default template index
    // is set.
    listTemplates();
    const int modal = m_config.defaultModal();
    cmbDefaultPrintModal->setCurrentIndex(
        modal >= 0 && modal < cmbDefaultPrintModal->count() ? modal : -1);
    const int zoom = m_config.defaultZoom();
    cmbDefaultZoom->setCurrentIndex(zoom >= 0 && zoom < cmbDefaultZoom->count() ? zoom : 0);
    // Kept so FormClose can tell whether the zoom was changed in this window.
    m_openedZoom = cmbDefaultZoom->currentIndex();
}

void TfrmOptionsConfig::listTemplates()
{
    cmbDefaultPrintModal->clear();
    const int cls = modalClasses->checkedId();
    // With no class checked, checkedId is -1 and the template list stays empty.
    if (cls < 0)
        return;
    cmbDefaultPrintModal->addItems(
        ReportTemplates::list(m_appPath + ReportTemplates::classFolder(cls)));
}

void TfrmOptionsConfig::rdgrpModalClassClick()
{
    listTemplates();
}

void TfrmOptionsConfig::chkUseCaijiClick()
{
    rdgrbxComConfig->setEnabled(chkUseCaiji->isChecked());
    // This changes the in-use value at once, so it stays changed even when the dialog is
    // cancelled.
    m_inUse.usecomorusb = chkUseCaiji->isChecked();
}

void TfrmOptionsConfig::chkUseCompressClick()
{
    // Like the foot-pedal setting, this takes effect at once, whether or not the dialog is later
    // cancelled.
    m_inUse.usecompress = chkUseCompress->isChecked();
}

void TfrmOptionsConfig::chkShowSearchPageClick()
{
    // This goes to the data module straight away, independent of how the dialog closes.
    m_data.setShowSearch(chkShowSearchPage->isChecked());
}

void TfrmOptionsConfig::closeEvent(QCloseEvent* event)
{
    if (!FormClose()) {
        // When FormClose returns false, the close is ignored so the window stays open for
        // correction.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmOptionsConfig::done(int result)
{
    // 取消 and Esc leave the file as it was; 关闭 and the window's × save (closeEvent).
    if (result == QDialog::Rejected && !m_written) {
        // Setting m_written makes any later FormClose return at once without writing. After a save
        // has happened, a reject goes through FormClose, which returns true immediately.
        m_written = true;
        QDialog::done(result);
        return;
    }
    if (!FormClose())
        return;
    QDialog::done(result);
}

bool TfrmOptionsConfig::FormClose()
{
    if (m_written)
        return true;
    // The file's bytes before writing are kept for the audit record. If the file cannot be read,
    // before stays empty.
    QByteArray before;
    if (QFile f(m_config.path()); f.open(QIODevice::ReadOnly))
        before = f.readAll();
    Configer& c = m_config;
    c.takeWriteError(); // only this window's writes count
    c.setDefaultModal(cmbDefaultPrintModal->currentIndex());
    c.setDefaultZoom(cmbDefaultZoom->currentIndex());
    // A zoom chosen here is where the print window opens next, whatever was chosen there.
    if (cmbDefaultZoom->currentIndex() != m_openedZoom)
        c.setPrintWindowZoom(cmbDefaultZoom->currentIndex());
    // max turns "no button checked" (-1) into port 0.
    c.setPortNum(std::max(0, comPorts->checkedId()));
    c.setPortDevice(cmbPortDevice->currentText().trimmed());
    c.setPrintMClss(std::max(0, modalClasses->checkedId()));
    c.setImeName(cmbImeName->currentText());
    c.setExamDevice(RzComboBoxDeviceName->currentText());
    c.setHospitalName(txtHospitalName->text());
    c.setReportTitle(txtReportStyleName->text());
    c.setUseVfwMode(chkUseVFWMode->isChecked());
    if (!m_locked)
        c.setIsSingle(chkSingleJQ->isChecked());
    c.setUseAudio(chkUseAudio->isChecked());
    c.setUseComOrUsb(chkUseCaiji->isChecked());
    c.setUseCompress(chkUseCompress->isChecked());
    c.setShowSearch(chkShowSearchPage->isChecked());
    c.setShowLastPat(chkShowLastPatient->isChecked());
    c.setUseMousePreview(chkUseMousePreview->isChecked());
    if (!m_locked)
        writeNetwork();
    // A DICOM value the file refuses is in the file's error already; a title breaking the
    // rules only in dicomRefused.
    QString dicomRefused;
    // When locked, nothing is written to DICOM and it counts as written.
    const bool dicomWritten = m_locked || m_dicomPage->write(c.file(), &dicomRefused);
    QString refused = c.takeWriteError();
    // dicomRefused is added only when the file's error does not already contain it, so no message
    // appears twice. An empty dicomRefused is contained in any string, so it adds nothing.
    if (!dicomWritten && !refused.contains(dicomRefused))
        refused = refused.isEmpty() ? dicomRefused : refused + QLatin1Char('\n') + dicomRefused;
    if (!refused.isEmpty()) {
        Prompter& prompter = m_prompter ? *m_prompter : *m_ownPrompter;
        // Answering No returns false with m_written still false, so the next close attempt runs
        // every write again.
        if (!prompter.show(QStringLiteral("设置没有全部保存：%1\n\n仍要关闭选项设置吗？"
                                          "选“否”可以改正后再关闭。")
                               .arg(refused),
                           QStringLiteral("选项设置"), Prompter::Icon::Warning,
                           Prompter::Buttons::YesNoSafe))
            return false;
    }
    m_written = true;

    // The in-use values change only after the file is written and the user agreed to close.
    m_inUse.portnum = std::max(0, comPorts->checkedId());
    // What the file holds is what the next start shows: a refused name is not taken up.
    m_inUse.HospitalName = c.hospitalName();
    m_inUse.ReportTitle = c.reportTitle();
    m_inUse.printMClss = std::max(0, modalClasses->checkedId());
    m_inUse.showLastPat = chkShowLastPatient->isChecked();
    m_inUse.UseMousePreview = chkUseMousePreview->isChecked();

    // The audit record compares the file before and after writing. If the file cannot be read now,
    // no record is made.
    QFile after(m_config.path());
    if (after.open(QIODevice::ReadOnly)) {
        try {
            AuditTrail(m_data.db())
                .recordSettings(QStringLiteral("选项设置"), before, after.readAll());
        } catch (const DbError&) {
            // the settings are saved; a database that does not answer is told at the next step
        }
    }
    return true;
}
