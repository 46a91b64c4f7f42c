#pragma once

#include <QDialog>

class Configer;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDataModu;
struct StartupSettings;

// 选项设置: the workstation's settings in three tabs. Opening shows the values in use (or the
// file's, where the program keeps none); closing writes every control back to Configer.ini
// and updates the values the program uses at once.
class TfrmOptionsConfig : public QDialog
{
    Q_OBJECT
public:
    enum Tab
    {
        SystemTab = 0,
        HospitalTab = 1,
        PrintTab = 2
    };

    TfrmOptionsConfig(TDataModu& data, Configer& config, StartupSettings& inUse, QString appPath,
                      int tab, QWidget* parent = nullptr);

    void FormCreate();
    void FormClose();
    void btnCloseFormClick() { close(); }
    void chkUseCaijiClick();
    void chkUseCompressClick();
    void chkShowSearchPageClick();
    void rdgrpModalClassClick();

    QTabWidget* PageCtrlSys = nullptr;
    QComboBox* cmbImeName = nullptr;
    QCheckBox* chkUseVFWMode = nullptr;
    QCheckBox* chkSingleJQ = nullptr;
    QCheckBox* chkUseAudio = nullptr;
    QGroupBox* rdgrbxComConfig = nullptr;
    QButtonGroup* comPorts = nullptr;
    QComboBox* cmbPortDevice = nullptr;
    QCheckBox* chkUseCaiji = nullptr;
    QCheckBox* chkUseCompress = nullptr;
    QComboBox* RzComboBoxDeviceName = nullptr;
    QCheckBox* chkShowSearchPage = nullptr;
    QCheckBox* chkShowLastPatient = nullptr;
    QCheckBox* chkUseMousePreview = nullptr;
    QLineEdit* txtHospitalName = nullptr;
    QLineEdit* txtReportStyleName = nullptr;
    QGroupBox* rdgrpModalClass = nullptr;
    QButtonGroup* modalClasses = nullptr;
    QComboBox* cmbDefaultPrintModal = nullptr;
    QComboBox* cmbDefaultZoom = nullptr;
    QPushButton* btnCloseForm = nullptr;

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void listTemplates();

    TDataModu& m_data;
    Configer& m_config;
    StartupSettings& m_inUse;
    QString m_appPath;
    bool m_written = false;
};
