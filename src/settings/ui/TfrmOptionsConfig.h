#pragma once

#include "common/Prompter.h"

#include <QDialog>

#include <memory>

class Configer;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QPushButton;
class QTabWidget;
class DicomPage;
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
        PrintTab = 2,
        NetworkTab = 3,
        DicomTab = 4
    };

    TfrmOptionsConfig(TDataModu& data, Configer& config, StartupSettings& inUse, QString appPath,
                      int tab, QWidget* parent = nullptr);

    void FormCreate();
    // Writes every control back; false when the file refused a value and the user chose to
    // stay and change it (the reason is shown).
    bool FormClose();
    // A doctor who may not administer sees the database, network and DICOM settings (and the
    // switch between single station and network) without changing them; why is shown.
    void lockAdministration(const QString& why);
    // Where the window's questions go (message boxes unless given).
    void setPrompter(Prompter& prompter) { m_prompter = &prompter; }
    void btnCloseFormClick() { close(); }
    void chkUseCaijiClick();
    void chkUseCompressClick();
    void chkShowSearchPageClick();
    void rdgrpModalClassClick();
    // 网络: 测试连接 of the image server; the result goes to lblFtpStatus (and true on success).
    bool btnTestFtpClick();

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
    // 网络
    QRadioButton* rbSingle = nullptr;
    QRadioButton* rbNetwork = nullptr;
    QLineEdit* edtDbServer = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLineEdit* edtDbUser = nullptr;
    QLineEdit* edtDbPassword = nullptr;
    QLineEdit* edtFtpHost = nullptr;
    QSpinBox* spnFtpPort = nullptr;
    QLineEdit* edtFtpUser = nullptr;
    QLineEdit* edtFtpPassword = nullptr;
    QPushButton* btnTestFtp = nullptr;
    QLabel* lblFtpStatus = nullptr;
    QLineEdit* edtImageFolder = nullptr;
    QLabel* lblStation = nullptr;
    DicomPage* m_dicomPage = nullptr;

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void listTemplates();
    void buildNetworkPage();
    void showNetwork();
    void writeNetwork();
    QString ftpHostText() const;

    TDataModu& m_data;
    Configer& m_config;
    int m_openedZoom = -1; // 默认显示比例 as the window opened
    StartupSettings& m_inUse;
    QString m_appPath;
    bool m_written = false;
    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter* m_prompter = nullptr;
    QString m_station;
    QString m_loadedFolder;
    QLabel* lblLocked = nullptr;
    bool m_locked = false;
};
