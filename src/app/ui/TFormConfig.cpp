/*
 * Edits the department database settings: type, server, database, user and password. The fields
 * open with the settings the data module is using, and the chosen type turns the server, user and
 * password fields on or off. Saving first writes every field to Configer and then tries to connect
 * with them. Success closes the dialog as accepted; failure keeps it open and shows the connection
 * error under the form. Cancelling records that in AppState and asks the program to end.
 */
#include "app/ui/TFormConfig.h"

#include "common/AppState.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/DataModule.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormConfig::TFormConfig(TDataModu& data, Configer& config, AppState& state, Prompter& prompter,
                         const QString& reason, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_data(data),
      m_config(config),
      m_state(state),
      m_prompter(prompter)
{
    setObjectName(QStringLiteral("TFormConfig"));
    setWindowTitle(QStringLiteral("数据库配置"));
    setModal(true);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    cmbDbType = new QComboBox(this);
    cmbDbType->setObjectName(QStringLiteral("cmbDbType"));
    // Each item's data is the dialect name that SqlDialect maps to and from a kind.
    cmbDbType->addItem(QStringLiteral("SQLite 单机数据库"), QStringLiteral("SQLITE"));
    cmbDbType->addItem(QStringLiteral("PostgreSQL 服务器"), QStringLiteral("PGSQL"));
    cmbDbType->addItem(QStringLiteral("SQL Server (ODBC)"), QStringLiteral("ODBC"));
    editServer = new QLineEdit(this);
    editServer->setObjectName(QStringLiteral("editServer"));
    editDatabase = new QLineEdit(this);
    editDatabase->setObjectName(QStringLiteral("editDatabase"));
    editUser = new QLineEdit(this);
    editUser->setObjectName(QStringLiteral("editUser"));
    editPswd = new QLineEdit(this);
    editPswd->setObjectName(QStringLiteral("editPswd"));
    editPswd->setEchoMode(QLineEdit::Password); // never shown on screen
    for (QLineEdit* e : {editServer, editDatabase, editUser, editPswd})
        e->setMinimumWidth(240);
    form->addRow(QStringLiteral("数据库类型"), cmbDbType);
    form->addRow(QStringLiteral("服务器"), editServer);
    form->addRow(QStringLiteral("数据库"), editDatabase);
    form->addRow(QStringLiteral("用户名"), editUser);
    form->addRow(QStringLiteral("密   码"), editPswd);

    lblReason = new QLabel(this);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setWordWrap(true);
    lblReason->setStyleSheet(QStringLiteral("color:#a02020;"));
    lblReason->setText(reason);
    lblReason->setVisible(!reason.isEmpty());

    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Neither button is a default button for Enter; keyPressEvent handles that key instead.
    btnSave->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblReason);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The fields show the settings in use.
    const DbSettings& s = m_data.CnnDB();
    // A kind with no matching item leaves the type combo with no selection.
    cmbDbType->setCurrentIndex(cmbDbType->findData(SqlDialect::name(s.kind)));
    editServer->setText(s.server);
    editDatabase->setText(s.database);
    editUser->setText(s.user);
    editPswd->setText(s.password);
    // Called directly because the signal is connected only below, after the fields are filled.
    cmbDbTypeChange();

    connect(cmbDbType, &QComboBox::currentIndexChanged, this, &TFormConfig::cmbDbTypeChange);
    connect(btnSave, &QPushButton::clicked, this, &TFormConfig::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFormConfig::btnCancelClick);
}

void TFormConfig::cmbDbTypeChange()
{
    // SQLite needs only a file name, so server, user and password are switched off; the other
    // types use all of them.
    const bool sqlite = cmbDbType->currentData().toString() == QLatin1String("SQLITE");
    editServer->setEnabled(!sqlite);
    editUser->setEnabled(!sqlite);
    editPswd->setEnabled(!sqlite);
    editDatabase->setPlaceholderText(sqlite ? QStringLiteral("数据库文件，例如 usws.db")
                                            : QStringLiteral("数据库名称"));
    editServer->setPlaceholderText(sqlite ? QString() : QStringLiteral("主机[:端口]"));
}

void TFormConfig::keyPressEvent(QKeyEvent* event)
{
    // Enter anywhere in the dialog saves.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnSaveClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormConfig::btnSaveClick()
{
    DbSettings s;
    s.kind = SqlDialect::fromName(cmbDbType->currentData().toString());
    s.server = editServer->text();
    s.database = editDatabase->text();
    s.user = editUser->text();
    // Only the password has its surrounding spaces trimmed; the other fields are taken as typed.
    s.password = editPswd->text().trimmed();

    // The settings are written before the connection is tried, so they stay written even if it
    // fails.
    m_config.setDbType(SqlDialect::name(s.kind));
    m_config.setDbServer(s.server);
    m_config.setDbPassword(s.password);
    m_config.setDbUser(s.user);
    m_config.setDbDatabase(s.database);

    QString error;
    if (m_data.ConnectDatabase(s, &error)) {
        m_state.ConfigCancelled = false;
        accept();
        return;
    }
    // The dialog stays open for another try, and the connection error replaces the reason shown.
    m_state.ConfigCancelled = true;
    lblReason->setText(error);
    lblReason->setVisible(!error.isEmpty());
    m_prompter.error(QStringLiteral("数据库连接失败！，请重新设置！"), QStringLiteral("提示"));
}

void TFormConfig::btnCancelClick()
{
    // The caller reads this through terminationRequested once the dialog has closed.
    m_state.ConfigCancelled = true;
    m_terminate = true;
    reject();
}
