#include "app/ui/TFormMain.h"

#include "app/AppState.h"
#include "app/LoginService.h"
#include "app/ui/Icons.h"
#include "app/ui/TFormLogin.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/UserPrefs.h"
#include "data/DataModule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int TopBarHeight = 59;
constexpr int StripHeight = 155;

QToolButton* barButton(QWidget* parent, const char* name, const char* icon, const QString& text,
                       const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(Icons::get(QString::fromLatin1(icon), Qt::white));
    b->setIconSize(QSize(24, 24));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(text.size() > 3 ? 64 : 54, 54);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

} // namespace

TFormMain::TFormMain(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_services(std::move(services))
{
    setObjectName(QStringLiteral("TFormMain"));
    setWindowTitle(QStringLiteral("澜川超声工作站"));
    setStyleSheet(QStringLiteral(
        "#GbTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1c5d8c, stop:1 #0e3d61); }"
        "#GbTop QToolButton { color:white; font-size:12px; border-radius:4px; }"
        "#GbTop QToolButton:hover { background: rgba(255,255,255,0.16); }"
        "#lblUserName { color:#ff5050; font-weight:bold; font-size:14px; }"));
    buildTopBar();
    buildWorkingView();
    buildOverlay();
    qApp->installEventFilter(this);
}

TFormMain::~TFormMain()
{
    qApp->removeEventFilter(this);
    FormDestroy();
}

void TFormMain::buildTopBar()
{
    GbTop = new QWidget(this);
    GbTop->setObjectName(QStringLiteral("GbTop"));
    GbTop->setAttribute(Qt::WA_StyledBackground);
    GbTop->setFixedHeight(TopBarHeight);
    auto* bar = new QHBoxLayout(GbTop);
    bar->setContentsMargins(6, 2, 6, 2);
    bar->setSpacing(2);

    Image5 = new QLabel(GbTop);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setText(QStringLiteral("澜川超声工作站"));
    Image5->setStyleSheet(QStringLiteral("color:white; font-size:18px; font-weight:bold; padding:0 14px;"));
    Image5->installEventFilter(this);
    bar->addWidget(Image5);

    const struct
    {
        const char* name;
        const char* icon;
        const char16_t* text;
        const char16_t* hint;
    } buttons[] = {
        {"btnFindRegInfo", "find", u"病历管理", u""},
        {"btnAdd", "add", u"新增", u"新增加一病历检查信息"},
        {"btnSave", "save", u"保存", u"保存当前病历信息"},
        {"btnModify", "modify", u"修改", u"修改当前病历信息"},
        {"btnDelete", "delete", u"删除", u"删除当前病历所有信息"},
        {"btnReportModal", "template", u"模板", u"调取数据库中诊断模板"},
        {"RzBmpButton1", "print", u"打印", u"打印当前病历图文报告"},
        {"btnFirst", "first", u"首位", u"定位数据库中首位病历信息"},
        {"btnPrior", "prior", u"上一位", u"定位数据库中上一位病历信息"},
        {"btnNext", "next", u"下一位", u"定位数据库中下一位病历信息"},
        {"btnLast", "last", u"末位", u"定位数据库中最后一位病历信息"},
        {"btnTJ", "stats", u"统计", u""},
        {"shpbtnDThread", "thread", u"双线程", u"在写当前病人报告时，可以同时采集另外病人的图像"},
        {"btnClose", "close", u"退出", u""},
    };
    for (const auto& b : buttons)
        bar->addWidget(barButton(GbTop, b.name, b.icon, QString::fromUtf16(b.text),
                                 QString::fromUtf16(b.hint)));
    bar->addStretch();

    btnCloseSearch = barButton(GbTop, "btnCloseSearch", "back", QStringLiteral("返回"),
                               QStringLiteral("返回到图像采集主页面"));
    btnCloseSearch->hide();
    btnLock = barButton(GbTop, "btnLock", "lock", QStringLiteral("锁定"),
                        QStringLiteral("锁定当前软件，防止别人误操作"));
    imgMin = barButton(GbTop, "imgMin", "min", QStringLiteral("最小化"), QStringLiteral("程序最小化"));
    imgClose = barButton(GbTop, "imgClose", "close", QStringLiteral("关闭"), QString());
    bar->addWidget(btnCloseSearch);
    bar->addWidget(btnLock);
    bar->addWidget(imgMin);
    bar->addWidget(imgClose);
    auto* userIcon = new QLabel(GbTop);
    userIcon->setPixmap(Icons::pixmap(QStringLiteral("user"), 20, Qt::white));
    bar->addWidget(userIcon);
    lblUserName = new QLabel(GbTop);
    lblUserName->setObjectName(QStringLiteral("lblUserName"));
    lblUserName->setMinimumWidth(60);
    bar->addWidget(lblUserName);

    connect(btnLock, &QToolButton::clicked, this, &TFormMain::btnLockClick);
    connect(imgMin, &QToolButton::clicked, this, &TFormMain::imgMinClick);
    connect(imgClose, &QToolButton::clicked, this, &TFormMain::imgCloseClick);
    connect(GbTop->findChild<QToolButton*>(QStringLiteral("btnClose")), &QToolButton::clicked, this,
            &TFormMain::btnCloseClick);
}

void TFormMain::buildWorkingView()
{
    pnlGrap = new QWidget(this);
    pnlGrap->setObjectName(QStringLiteral("pnlGrap"));
    auto* grid = new QVBoxLayout(pnlGrap);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(4, 4, 4, 4);

    pnlLeft = new QWidget(pnlGrap);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    GroupBox2 = new QGroupBox(QStringLiteral("病人信息"), pnlLeft);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setMinimumHeight(180);
    auto* info = new QHBoxLayout(GroupBox2);
    RzComboBoxSex = new QComboBox(GroupBox2);
    RzComboBoxSex->setObjectName(QStringLiteral("RzComboBoxSex"));
    RzComboBoxdiagnostician = new QComboBox(GroupBox2);
    RzComboBoxdiagnostician->setObjectName(QStringLiteral("RzComboBoxdiagnostician"));
    RzComboBoxDeviceName = new QComboBox(GroupBox2);
    RzComboBoxDeviceName->setObjectName(QStringLiteral("RzComboBoxDeviceName"));
    RzComboBoxDeviceName->setEditable(true);
    info->addWidget(new QLabel(QStringLiteral("性别"), GroupBox2));
    info->addWidget(RzComboBoxSex);
    info->addWidget(new QLabel(QStringLiteral("诊断医生"), GroupBox2));
    info->addWidget(RzComboBoxdiagnostician);
    info->addWidget(new QLabel(QStringLiteral("设备"), GroupBox2));
    info->addWidget(RzComboBoxDeviceName);
    info->addStretch();
    left->addWidget(GroupBox2);
    pnlDiagnosis = new QWidget(pnlLeft);
    pnlDiagnosis->setObjectName(QStringLiteral("pnlDiagnosis"));
    pnlDiagnosis->setStyleSheet(QStringLiteral("#pnlDiagnosis { background:#f7f9fb; border:1px solid #c8d3dc; }"));
    pnlDiagnosis->setAttribute(Qt::WA_StyledBackground);
    left->addWidget(pnlDiagnosis, 1);
    upper->addWidget(pnlLeft, 5);

    pnlRight = new QWidget(pnlGrap);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    auto* right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(0, 0, 0, 0);
    pnlVideo = new QWidget(pnlRight);
    pnlVideo->setObjectName(QStringLiteral("pnlVideo"));
    pnlVideo->setAttribute(Qt::WA_StyledBackground);
    pnlVideo->setStyleSheet(QStringLiteral("#pnlVideo { background:black; }"));
    right->addWidget(pnlVideo, 1);
    GbSDK = new QGroupBox(QStringLiteral("图像采集"), pnlRight);
    GbSDK->setObjectName(QStringLiteral("GbSDK"));
    auto* sdk = new QHBoxLayout(GbSDK);
    SpinEditLength = new QSpinBox(GbSDK);
    SpinEditLength->setObjectName(QStringLiteral("SpinEditLength"));
    SpinEditLength->setRange(1, 3600);
    sdk->addWidget(new QLabel(QStringLiteral("录像时长(秒)"), GbSDK));
    sdk->addWidget(SpinEditLength);
    sdk->addStretch();
    right->addWidget(GbSDK);
    upper->addWidget(pnlRight, 6);
    grid->addLayout(upper, 1);

    ScrollBoxPicture = new QScrollArea(pnlGrap);
    ScrollBoxPicture->setObjectName(QStringLiteral("ScrollBoxPicture"));
    ScrollBoxPicture->setFixedHeight(StripHeight);
    grid->addWidget(ScrollBoxPicture);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(GbTop);
    root->addWidget(pnlGrap, 1);
}

void TFormMain::buildOverlay()
{
    pgctrlMain = new QTabWidget(this);
    pgctrlMain->setObjectName(QStringLiteral("pgctrlMain"));
    for (const char16_t* title : {u"病历管理", u"病人登记", u"视频采集", u"影像视窗", u"报告编辑", u"报告打印"}) {
        auto* page = new QWidget(pgctrlMain);
        page->setAutoFillBackground(true);
        pgctrlMain->addTab(page, QString::fromUtf16(title));
    }
    pgctrlMain->hide();
}

// ---- Start-up -----------------------------------------------------------------------

void TFormMain::FormCreate()
{
    // 1. The user label.
    lblUserName->setText(m_services.state.CurrentUserName);
    // 2. Report field aliases.
    const QString mapPath = m_services.appPath + QStringLiteral("ReportMap.xml");
    if (!QFileInfo::exists(mapPath))
        m_services.prompter.error(QStringLiteral("当前目录下配置文件:") + QDir::toNativeSeparators(mapPath)
                                      + QStringLiteral(" 不存在"),
                                  QStringLiteral("错误提示"));
    else
        m_aliases.load(mapPath);
    // 3. AppPath and the settings file.
    m_appPath = m_services.appPath;
    m_settingsFile = std::make_unique<Configer>(m_appPath + QStringLiteral("Configer.ini"));
    // 4. Start-up settings, in order.
    m_startup = StartupSettings::read(*m_settingsFile);
    // 5. The image server of the network configuration.
    if (!m_startup.IsSingle && !ConnectImageServer()) {
        m_services.prompter.error(QStringLiteral("网络版：连接FTP 图像服务器出错！"), QStringLiteral("错误提示"));
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    // 6. The overlay: top 75, first page, tabs hidden.
    pgctrlMain->move(0, 75);
    pgctrlMain->setCurrentIndex(0);
    pgctrlMain->tabBar()->hide();
    // 7. The buffer folder of capture for another patient.
    CleanOtherPatientFolder();
    // 8. Input methods: on this platform the editors follow the desktop's input method.
    // 9. LoadedStudyKey.
    m_loadedStudyKey = -1;
    // 10. The foot switch.
    if (m_startup.usecomorusb)
        OpenFootSwitch();
    // 11. The sex list.
    RzComboBoxSex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    // 12. Patient list columns.
    ApplyPatientListColumns();
    // 14. Image store root; 15. computer name.
    FixImageRoot();
    m_computerName = QHostInfo::localHostName().left(15);
    // 17. Dictionary lists; 18. volume key; 19. doctor lists.
    FillDictionaryLists();
    FixVolumeKey();
    FillDoctorLists();
    // 21. The capture device.
    SetupCaptureDevice();
    // 22. Clip length and device.
    SpinEditLength->setValue(m_settingsFile->recordLength());
    RzComboBoxDeviceName->setEditText(m_startup.ExamDevice);
    // 23. Body-part lists; 24. image review; 25. knowledge-base tree.
    FillBodyPartLists();
    PrepareImageReview();
    FillKnowledgeTree();
    // 26. The logged-in doctor as diagnosing doctor.
    const int diag = RzComboBoxdiagnostician->findText(m_services.state.CurrentUserName);
    if (diag >= 0)
        RzComboBoxdiagnostician->setCurrentIndex(diag);
    // 27. The record page at start.
    if (m_services.data.ShowSearch())
        ShowRecordPage();
    // 30. The window size.
    FormResize();
    // 31. The last patient.
    if (m_startup.showLastPat)
        RunLastPatientCommand();
}

bool TFormMain::ConnectImageServer()
{
    return true;
}

void TFormMain::CleanOtherPatientFolder()
{
    const QString dir = m_appPath + QStringLiteral("OtherpatImg");
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        return;
    }
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

void TFormMain::OpenFootSwitch() {}
void TFormMain::ApplyPatientListColumns() {}
void TFormMain::FixImageRoot()
{
    if (m_startup.IsSingle)
        QDir().mkpath(m_appPath + QStringLiteral("Image"));
}
void TFormMain::FillDictionaryLists() {}
void TFormMain::FixVolumeKey() {}

void TFormMain::FillDoctorLists()
{
    // Diagnosing doctors of the first department, as the registration Parts extend it.
    RzComboBoxdiagnostician->clear();
    const LoginService& accounts = m_services.accounts;
    const QStringList departments = accounts.departments();
    if (!departments.isEmpty())
        for (const auto& d : accounts.doctors(departments.first()))
            RzComboBoxdiagnostician->addItem(d.name);
}

void TFormMain::SetupCaptureDevice() {}
void TFormMain::FillBodyPartLists() {}
void TFormMain::PrepareImageReview() {}
void TFormMain::FillKnowledgeTree() {}
void TFormMain::RunLastPatientCommand() {}
void TFormMain::StopCaptureGraphs() {}

void TFormMain::ShowRecordPage()
{
    pgctrlMain->setCurrentIndex(0);
    ScrollBoxPicture->show();
    pgctrlMain->setGeometry(0, GbTop->height(), pnlGrap->width(), pnlGrap->height() - StripHeight);
    pgctrlMain->show();
    pgctrlMain->raise();
}

void TFormMain::FormShow()
{
    setWindowTitle(QStringLiteral("诊断医生：") + m_services.state.CurrentUserName);
    // The editors' font comes from the user's preferences (applied to the report editors
    // once they exist).
    const UserPrefs prefs;
    QFont f(prefs.editorFontName(), prefs.editorFontSize());
    pnlDiagnosis->setFont(f);
}

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TFormMain::FormResize()
{
    const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    if (geometry() != area)
        setGeometry(area);
}

void TFormMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    const QPoint p = pos();
    if (p.x() < 10 && p.y() < 10 && p.x() != 0 && p.y() != 0)
        move(0, 0);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    // The top bar picture drags the window.
    if (watched == Image5 && event->type() == QEvent::MouseButtonPress) {
        if (QWindow* w = windowHandle())
            w->startSystemMove();
        return true;
    }
    // Every event: the return button follows the overlay.
    if (btnCloseSearch && pgctrlMain)
        btnCloseSearch->setVisible(pgctrlMain->isVisible());
    return QWidget::eventFilter(watched, event);
}

void TFormMain::RestoreRequest()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TFormMain::btnLockClick()
{
    const QString name = RzComboBoxdiagnostician->currentText().trimmed();
    Configer config(m_appPath + QStringLiteral("Configer.ini"));
    TFormLogin login(m_services.accounts, config, m_services.state, m_services.prompter, m_appPath);
    login.prepareForLock(name);
    // The lock can only be left by a login.
    while (login.exec() != QDialog::Accepted || m_services.state.CurrentUserName.isEmpty()) {
    }
    const int i = RzComboBoxdiagnostician->findText(m_services.state.CurrentUserName);
    if (i >= 0)
        RzComboBoxdiagnostician->setCurrentIndex(i);
    else
        RzComboBoxdiagnostician->setEditText(m_services.state.CurrentUserName);
    lblUserName->setText(m_services.state.CurrentUserName);
}

void TFormMain::imgMinClick()
{
    showMinimized();
}

void TFormMain::imgCloseClick()
{
    close();
}

void TFormMain::btnCloseClick()
{
    close();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (!m_closing
        && !m_services.prompter.show(QStringLiteral("确实要退出超声诊断系统吗？"), QStringLiteral("退出确认"),
                                     Prompter::Icon::Information, Prompter::Buttons::OkCancel)) {
        event->ignore();
        return;
    }
    m_closing = true;
    m_services.data.db().close();
    StopCaptureGraphs();
    event->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TFormMain::FormDestroy()
{
    if (m_settingsFile && SpinEditLength) {
        m_settingsFile->setRecordLength(SpinEditLength->value());
        m_settingsFile.reset();
    }
}
