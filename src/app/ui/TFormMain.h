#pragma once

#include "app/StartupSettings.h"
#include "report/ReportAliases.h"

#include <QString>
#include <QWidget>

#include <memory>

class AppState;
class Configer;
class LoginService;
class Prompter;
class TDataModu;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QScrollArea;
class QComboBox;

// The main window: a borderless window over the work area with the top bar, the working
// view and the overlay pages. Each area's behaviour lives in its own controller; the
// window creates them in the fixed start-up order and wires them.
class TFormMain : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        TDataModu& data;
        AppState& state;
        const LoginService& accounts;
        Prompter& prompter;
        QString appPath; // ends in '/'
    };

    explicit TFormMain(Services services, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Start-up and life of the window.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void FormResize();
    void RestoreRequest();

    // Top bar commands owned by the shell.
    void btnLockClick();
    void imgMinClick();
    void imgCloseClick();
    void btnCloseClick();

    const QString& AppPath() const { return m_appPath; }
    Configer& SettingsFile() { return *m_settingsFile; }
    const StartupSettings& startupSettings() const { return m_startup; }
    const QString& ExamDevice() const { return m_startup.ExamDevice; }
    const QString& ComputerName() const { return m_computerName; }
    int StateColumnIndex() const { return m_startup.StateColumnIndex; }
    int LoadedStudyKey() const { return m_loadedStudyKey; }
    const ReportAliases& reportAliases() const { return m_aliases; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    void buildWorkingView();
    void buildOverlay();

    // FormCreate steps that later areas fill in.
    bool ConnectImageServer();
    void CleanOtherPatientFolder();
    void OpenFootSwitch();
    void ApplyPatientListColumns();
    void FillDictionaryLists();
    void FixImageRoot();
    void FixVolumeKey();
    void FillDoctorLists();
    void SetupCaptureDevice();
    void FillBodyPartLists();
    void PrepareImageReview();
    void FillKnowledgeTree();
    void ShowRecordPage();
    void RunLastPatientCommand();
    void StopCaptureGraphs();

    Services m_services;
    QString m_appPath;
    std::unique_ptr<Configer> m_settingsFile;
    StartupSettings m_startup;
    ReportAliases m_aliases;
    QString m_computerName;
    int m_loadedStudyKey = -1;
    bool m_shownOnce = false;
    bool m_closing = false;

    // Top bar.
    QWidget* GbTop = nullptr;
    QLabel* Image5 = nullptr;
    QLabel* lblUserName = nullptr;
    QToolButton* btnCloseSearch = nullptr;
    QToolButton* btnLock = nullptr;
    QToolButton* imgMin = nullptr;
    QToolButton* imgClose = nullptr;
    // Working view.
    QWidget* pnlGrap = nullptr;
    QWidget* pnlLeft = nullptr;
    QWidget* pnlRight = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QWidget* pnlDiagnosis = nullptr;
    QWidget* pnlVideo = nullptr;
    QGroupBox* GbSDK = nullptr;
    QSpinBox* SpinEditLength = nullptr;
    QScrollArea* ScrollBoxPicture = nullptr;
    QComboBox* RzComboBoxdiagnostician = nullptr;
    QComboBox* RzComboBoxSex = nullptr;
    QComboBox* RzComboBoxDeviceName = nullptr;
    // Overlay.
    QTabWidget* pgctrlMain = nullptr;
};
