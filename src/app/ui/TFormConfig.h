/*
 * Declares the 数据库配置 dialog. It works on the data module, Configer, AppState and Prompter passed
 * in, and shows reason under the form when reason is not empty.
 */
#pragma once

#include <QDialog>

class AppState;
class Configer;
class Prompter;
class TDataModu;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// 数据库配置: where the department database is. Saving writes DBPARAM and connects.
class TFormConfig : public QDialog
{
    Q_OBJECT
public:
    TFormConfig(TDataModu& data, Configer& config, AppState& state, Prompter& prompter,
                const QString& reason = {}, QWidget* parent = nullptr);

    void btnSaveClick();
    void btnCancelClick();

    // True once "取消" asked the program to end.
    bool terminationRequested() const { return m_terminate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cmbDbTypeChange();

    TDataModu& m_data;
    Configer& m_config;
    AppState& m_state;
    Prompter& m_prompter;
    // Set only by btnCancelClick.
    bool m_terminate = false;

    QComboBox* cmbDbType = nullptr;
    QLineEdit* editServer = nullptr;
    QLineEdit* editDatabase = nullptr;
    QLineEdit* editUser = nullptr;
    QLineEdit* editPswd = nullptr;
    QLabel* lblReason = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};
