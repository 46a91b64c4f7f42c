/*
 * Shows the login dialog: a fixed 1024 x 768 picture with department, user and password fields,
 * plus a hidden password change panel. The constructor builds the widgets, loads the picture, lets
 * the window paint, then fills the departments, which fills the doctors of the first one, and
 * finally preselects the last user from the settings. m_doctorKeys always runs parallel to the
 * user combo box, so a combo index picks the doctor's key for LoginService. A successful login
 * writes the user into AppState and the settings and accepts the dialog. prepareForLock reuses the
 * same dialog as the main window's lock screen, stretched over it.
 */
#include "app/ui/TFormLogin.h"

#include "common/AppState.h"
#include "common/AppVersion.h"
#include "app/LoginService.h"
#include "app/ui/Icons.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/DbError.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

// A label over the background card.
QLabel* fieldLabel(const QString& text, QWidget* parent, int x, int y)
{
    // Placed by absolute geometry, like every field on the card: the picture has no layout, so a
    // label is always 70 x 32 at the point given.
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, 70, 32);
    l->setStyleSheet(QStringLiteral("color:#0b3d66; font-size:15px; background:transparent;"));
    return l;
}

// Plain masked edit: the characters never show, and the caller sets the geometry or puts it in a
// layout.
QLineEdit* passwordEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

// Frameless and modal, so the picture is the whole window and the caller's exec() blocks until
// login or exit.
TFormLogin::TFormLogin(const LoginService& accounts, Configer& config, AppState& state,
                       Prompter& prompter, const QString& appPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_accounts(accounts),
      m_config(config),
      m_state(state),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("TFormLogin"));
    setWindowTitle(QStringLiteral("系统登录"));
    setModal(true);

    // The background picture is drawn for 1024 x 768.
    const QRect area = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                     : QRect(0, 0, 1024, 768);
    // Centred in the available area: on a 1920 x 1080 area at (0, 0) the window goes to (448,
    // 156). On an area smaller than 1024 x 768 the offset goes negative and the window hangs over
    // the edges.
    setFixedSize(1024, 768);
    move(area.left() + (area.width() - 1024) / 2, area.top() + (area.height() - 768) / 2);

    // Widgets first, because every later step fills or reads them.
    buildLayout();
    loadBackground(appPath);
    // Paint before the database is asked: a slow server must not leave an empty frame.
    QApplication::processEvents();
    // Filling the departments also fills the doctors of the first department, so selectUser can
    // only find names from that department.
    fillDepartments();
    selectUser(m_config.lastUser());
}

void TFormLogin::buildLayout()
{
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 1024, 768);
    Image1->setScaledContents(true);
    Image1->setStyleSheet(QStringLiteral("background:#0b3d66;"));

    const QString editStyle = QStringLiteral(
        "QComboBox, QLineEdit { font-size:15px; padding:3px 6px; border:1px solid #9fb7c9;"
        " border-radius:4px; background:white; color:#10263a; }"
        "QPushButton { font-size:15px; padding:5px 12px; border-radius:4px;"
        " background:#1b6fa6; color:white; border:none; }"
        "QPushButton:hover { background:#2380bd; }"
        "QPushButton:disabled { background:#9fb0bd; }");
    setStyleSheet(editStyle);

    // Fields share one column: labels start at x = 600, and each 220-wide edit is right-aligned in
    // a 300-wide band, so it starts at 600 + 300 - 220 = 680 and ends at 900.
    const int x = 600, w = 300, edit = 220;
    fieldLabel(QStringLiteral("科  室"), this, x, 292);
    RzComboBoxDpt = new QComboBox(this);
    RzComboBoxDpt->setObjectName(QStringLiteral("RzComboBoxDpt"));
    RzComboBoxDpt->setEditable(false);
    RzComboBoxDpt->setGeometry(x + w - edit, 292, edit, 32);

    fieldLabel(QStringLiteral("用  户"), this, x, 342);
    RzComboBoxUser = new QComboBox(this);
    RzComboBoxUser->setObjectName(QStringLiteral("RzComboBoxUser"));
    RzComboBoxUser->setGeometry(x + w - edit, 342, edit, 32);

    fieldLabel(QStringLiteral("密  码"), this, x, 392);
    RzMaskEditPassword = passwordEdit(QStringLiteral("RzMaskEditPassword"), this);
    RzMaskEditPassword->setGeometry(x + w - edit, 392, edit, 32);

    // The three buttons sit at x = 600, 704 and 808, with a 12-pixel gap after each 92-wide
    // button; the wider password button ends at 920.
    RzButtonLogin = new QPushButton(Icons::get(QStringLiteral("login"), Qt::white),
                                    QStringLiteral("登录"), this);
    RzButtonLogin->setObjectName(QStringLiteral("RzButtonLogin"));
    RzButtonLogin->setGeometry(x, 462, 92, 36);
    RzButtonExit = new QPushButton(Icons::get(QStringLiteral("exit"), Qt::white),
                                   QStringLiteral("退出"), this);
    RzButtonExit->setObjectName(QStringLiteral("RzButtonExit"));
    RzButtonExit->setGeometry(x + 104, 462, 92, 36);
    btnModifypwd = new QPushButton(Icons::get(QStringLiteral("key"), Qt::white),
                                   QStringLiteral("修改密码"), this);
    btnModifypwd->setObjectName(QStringLiteral("btnModifypwd"));
    btnModifypwd->setGeometry(x + 208, 462, 112, 36);

    // The password change panel, over the left half of the picture.
    pnlPassword = new QWidget(this);
    pnlPassword->setObjectName(QStringLiteral("pnlPassword"));
    pnlPassword->setGeometry(90, 300, 380, 280);
    pnlPassword->setAutoFillBackground(true);
    pnlPassword->setStyleSheet(QStringLiteral(
        "#pnlPassword { background:#f4f8fb; border:1px solid #9fb7c9; border-radius:8px; }"
        "QLabel { color:#0b3d66; font-size:15px; }"));
    auto* grid = new QGridLayout(pnlPassword);
    grid->setContentsMargins(24, 18, 24, 18);
    grid->setVerticalSpacing(10);
    lblUser = new QLabel(QStringLiteral("用户名："), pnlPassword);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    grid->addWidget(lblUser, 0, 0, 1, 2);
    edtOldPwd = passwordEdit(QStringLiteral("edtOldPwd"), pnlPassword);
    edtNewPwd = passwordEdit(QStringLiteral("edtNewPwd"), pnlPassword);
    edtPostPwd = passwordEdit(QStringLiteral("edtPostPwd"), pnlPassword);
    grid->addWidget(new QLabel(QStringLiteral("原密码："), pnlPassword), 1, 0);
    grid->addWidget(edtOldPwd, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("新密码："), pnlPassword), 2, 0);
    grid->addWidget(edtNewPwd, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("确认密码："), pnlPassword), 3, 0);
    grid->addWidget(edtPostPwd, 3, 1);
    auto* buttons = new QHBoxLayout;
    btnModifyP = new QPushButton(QStringLiteral("修改"), pnlPassword);
    btnModifyP->setObjectName(QStringLiteral("btnModifyP"));
    btnClosePwd = new QPushButton(QStringLiteral("关闭"), pnlPassword);
    btnClosePwd->setObjectName(QStringLiteral("btnClosePwd"));
    buttons->addStretch();
    buttons->addWidget(btnModifyP);
    buttons->addWidget(btnClosePwd);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // Shown only by btnModifypwdClick, and hidden again by btnClosePwdClick.
    pnlPassword->hide();

    // Which version this room runs, for the department's IT staff.
    lblVersion = new QLabel(QStringLiteral("版本 ") + AppVersion::text(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(12, 768 - 30, 240, 20);
    lblVersion->setStyleSheet(QStringLiteral("color:#cfe6f5; font-size:12px;"));

    // Hot spot at the bottom right with the switch to the compatibility capture mode.
    imgSwitch = new QLabel(this);
    imgSwitch->setObjectName(QStringLiteral("imgSwitch"));
    imgSwitch->setGeometry(1024 - 48, 768 - 48, 40, 40);
    imgSwitch->setPixmap(Icons::pixmap(QStringLiteral("thread"), 24, QColor(0xcf, 0xe6, 0xf5)));
    imgSwitch->setAlignment(Qt::AlignCenter);
    imgSwitch->setToolTip(QStringLiteral("在次区域单击右键，可以切换到VFW采集核心：针对低端电脑或死机情况"));
    // A custom menu policy turns a right click into customContextMenuRequested, which pops
    // PopupMenu1 at the clicked point in global coordinates.
    imgSwitch->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* switchAction = PopupMenu1->addAction(QStringLiteral("切换到VFW采集核心"));
    switchAction->setObjectName(QStringLiteral("N1"));
    connect(switchAction, &QAction::triggered, this, &TFormLogin::N1Click);
    connect(imgSwitch, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(imgSwitch->mapToGlobal(pos)); });

    // Any change of department rebuilds the user list and m_doctorKeys together.
    connect(RzComboBoxDpt, &QComboBox::currentIndexChanged, this, &TFormLogin::RzComboBoxDptChange);
    connect(RzButtonLogin, &QPushButton::clicked, this, &TFormLogin::RzButtonLoginClick);
    // Enter in the password field logs in. This works only because no button is a default button
    // (see below).
    connect(RzMaskEditPassword, &QLineEdit::returnPressed, this, &TFormLogin::RzButtonLoginClick);
    connect(RzButtonExit, &QPushButton::clicked, this, &TFormLogin::RzButtonExitClick);
    connect(btnModifypwd, &QPushButton::clicked, this, &TFormLogin::btnModifypwdClick);
    connect(btnModifyP, &QPushButton::clicked, this, &TFormLogin::btnModifyPClick);
    connect(btnClosePwd, &QPushButton::clicked, this, &TFormLogin::btnClosePwdClick);
    // Without this, Enter in a dialog would also press an auto-default push button, such as exit
    // or password change, besides the returnPressed login.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
}

void TFormLogin::loadBackground(const QString& appPath)
{
    // appPath is joined without a separator, so it must end in one: "D:/us/" gives
    // "D:/us/images/SoftUI.jpg".
    const QPixmap pm(appPath + QStringLiteral("images/SoftUI.jpg"));
    // A missing picture is reported and the dialog stays usable, with the label's plain dark
    // background.
    if (pm.isNull()) {
        m_prompter.error(QStringLiteral("当前目录images下图像文件SoftUI.jpg不存在！"), QStringLiteral("提示"));
        return;
    }
    Image1->setPixmap(pm);
}

void TFormLogin::fillDepartments()
{
    QStringList names;
    // On a database error the list stays empty, so the department box ends with no selection and
    // the user list is cleared.
    try {
        names = m_accounts.departments();
    } catch (const DbError& e) {
        m_prompter.error(e.message(), QStringLiteral("错误提示"));
    }
    // Blocked so clear() and addItems() do not fire RzComboBoxDptChange several times; it is
    // called once explicitly after the index is set.
    const QSignalBlocker block(RzComboBoxDpt);
    RzComboBoxDpt->clear();
    RzComboBoxDpt->addItems(names);
    RzComboBoxDpt->setCurrentIndex(names.isEmpty() ? -1 : 0);
    RzComboBoxDptChange();
}

void TFormLogin::RzComboBoxDptChange()
{
    // The combo box and the key list are emptied together, keeping index i of one matching index i
    // of the other.
    RzComboBoxUser->clear();
    m_doctorKeys.clear();
    if (RzComboBoxDpt->currentIndex() < 0)
        return;
    try {
        const QIcon userIcon = Icons::get(QStringLiteral("user"));
        // Each doctor's name and key are appended as a pair, so a database error part way through
        // still leaves the two lists aligned.
        for (const LoginService::Doctor& d : m_accounts.doctors(RzComboBoxDpt->currentText())) {
            RzComboBoxUser->addItem(userIcon, d.name);
            m_doctorKeys << d.key;
        }
    } catch (const DbError& e) {
        m_prompter.error(e.message(), QStringLiteral("错误提示"));
    }
    // The first doctor is selected, or none (index -1) when the department lists no one.
    RzComboBoxUser->setCurrentIndex(RzComboBoxUser->count() > 0 ? 0 : -1);
}

void TFormLogin::selectUser(const QString& name)
{
    // An unknown or empty name falls back to the first doctor, or to no selection when the list is
    // empty.
    const int i = RzComboBoxUser->findText(name, Qt::MatchExactly);
    RzComboBoxUser->setCurrentIndex(i >= 0 ? i : (RzComboBoxUser->count() > 0 ? 0 : -1));
}

void TFormLogin::prepareForLock(const QString& userName, const QRect& cover)
{
    // Only a valid cover of another size triggers the stretch. For example, a 1920 x 1080 cover
    // gives a shift of (448, 156), and every direct child, picture included, moves by it.
    if (cover.isValid() && cover.size() != size()) {
        // The picture and its fields keep their 1024 x 768 layout in the middle; the rest of
        // the screen takes the picture's colours.
        const QPoint shift(std::max(0, (cover.width() - width()) / 2),
                           std::max(0, (cover.height() - height()) / 2));
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->move(child->pos() + shift);
        setFixedSize(cover.size());
        setStyleSheet(styleSheet() + QStringLiteral(
                                         "#TFormLogin { background: qlineargradient(x1:0, y1:0, "
                                         "x2:0, y2:1, stop:0 #0c3a63, stop:1 #2b80a9); }"));
        // The version and the switch stay in the corners.
        lblVersion->move(lblVersion->x() - shift.x(), lblVersion->y() + shift.y());
        imgSwitch->move(imgSwitch->x() + shift.x(), imgSwitch->y() + shift.y());
    }
    if (cover.isValid())
        move(cover.topLeft());
    // Leaving is not offered, so a lock can only end with a login.
    RzButtonExit->setEnabled(false);
    const int i = RzComboBoxUser->findText(userName, Qt::MatchExactly);
    // A name not in the first department's list leaves the earlier preselection alone.
    if (i >= 0)
        RzComboBoxUser->setCurrentIndex(i);
}

void TFormLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus goes to the password on each show, so the preselected doctor only has to type and
    // press Enter.
    RzMaskEditPassword->setFocus();
}

void TFormLogin::RzButtonLoginClick()
{
    const int index = RzComboBoxUser->currentIndex();
    const QString name = RzComboBoxUser->currentText().trimmed();
    // Index -1 or a blank name means no doctor is chosen, and the database is not asked.
    if (index < 0 || name.isEmpty()) {
        m_prompter.info(QStringLiteral("登陆医生姓名不能为空！"));
        RzComboBoxUser->setFocus();
        return;
    }
    // value() returns an empty key when the index is beyond the key list, rather than reading out
    // of range.
    const QString key = m_doctorKeys.value(index);
    bool ok = false;
    try {
        ok = m_accounts.verify(key, RzMaskEditPassword->text());
    } catch (const DbError& e) {
        m_prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    if (!ok) {
        m_prompter.info(QStringLiteral("密码输入错误，请重新输入！！！"));
        RzMaskEditPassword->clear();
        RzMaskEditPassword->setFocus();
        // A failed attempt leaves no user name in AppState.
        m_state.CurrentUserName.clear();
        return;
    }
    // Name and key are stored before beginSession, which gets the same key and name. The settings
    // keep the untrimmed combo text for the next start's selectUser.
    m_state.CurrentUserName = name;
    m_state.CurrentUserKey = key;
    m_config.setLastUser(RzComboBoxUser->currentText());
    // A non-empty list means the doctor is logged in at other stations as well. That list only
    // raises a warning; the login is still accepted.
    if (const QStringList elsewhere = m_accounts.beginSession(key, name); !elsewhere.isEmpty())
        m_prompter.warning(LoginService::elsewhereMessage(elsewhere), QStringLiteral("提示"));
    accept();
}

void TFormLogin::RzButtonExitClick()
{
    reject();
}

void TFormLogin::btnModifypwdClick()
{
    // A doctor must be selected before the panel opens, since the change is made for the selected
    // doctor's key.
    const QString name = RzComboBoxUser->currentText().trimmed();
    if (name.isEmpty()) {
        m_prompter.error(QStringLiteral("请选择一个用户！"), QStringLiteral("提示"));
        return;
    }
    lblUser->setText(QStringLiteral("用户名：") + RzComboBoxUser->currentText());
    pnlPassword->show();
    pnlPassword->raise();
    edtOldPwd->setFocus();
}

void TFormLogin::btnModifyPClick()
{
    // The two new entries must match before anything is sent. The old password is checked by
    // changePassword itself.
    if (edtPostPwd->text() != edtNewPwd->text()) {
        m_prompter.warning(QStringLiteral("两次新密码不一致。请重新输入新密码！"), QStringLiteral("提示"));
        return;
    }
    try {
        QString refusal;
        const LoginService::ChangeResult r =
            m_accounts.changePassword(m_doctorKeys.value(RzComboBoxUser->currentIndex()),
                                      edtOldPwd->text(), edtNewPwd->text(), &refusal);
        if (r == LoginService::ChangeResult::NotStorable) {
            m_prompter.warning(refusal, QStringLiteral("提示"));
            return;
        }
        if (r == LoginService::ChangeResult::WrongOldPassword) {
            m_prompter.error(QStringLiteral("请输入正确密码！"), QStringLiteral("提示"));
            return;
        }
        if (r == LoginService::ChangeResult::NoSuchDoctor) { // nothing was stored
            m_prompter.error(QStringLiteral("修改密码失败！"), QStringLiteral("提示"));
            return;
        }
        m_prompter.info(QStringLiteral("修改密码成功！"), QStringLiteral("提示"));
    } catch (const std::exception&) {
        m_prompter.error(QStringLiteral("修改密码失败！"), QStringLiteral("提示"));
    }
}

void TFormLogin::btnClosePwdClick()
{
    pnlPassword->hide();
}

void TFormLogin::N1Click()
{
    // Only the settings flag is set here. When it is already set, the user is told so and nothing
    // is written.
    if (m_config.useVfwMode()) {
        m_prompter.info(QStringLiteral("已经是VFW采集核心了，请不要重复操作！"), QStringLiteral("提示"));
        return;
    }
    m_config.setUseVfwMode(true);
}
