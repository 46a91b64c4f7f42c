#pragma once

#include "common/StartupSettings.h"
#include "data/DictionaryLists.h"
#include "report/ReportAliases.h"
#include "report/ReportImages.h"
#include "report/StudyPrint.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class Configer;
class LoginService;
class Prompter;
class ArchiveSender;
class CaptureController;
class ClipPlayback;
class OtherPatientMode;
class RecordPage;
class ReportPrintPage;
class ReportEditPage;
class ThumbnailStrip;
class ImageWindowPage;
class FootSwitch;
class SerialTrigger;
class Workspace;
class RegistrationController;
class StudyPanel;
class TFrmDiagModal;
class TDataModu;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QHBoxLayout;
class QPushButton;
class QSlider;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QGroupBox;

// The main window: a borderless window over the work area with the top bar, the working
// view and the overlay pages. Each area's behaviour lives in its own controller; the
// window creates them, wires them and runs the fixed start-up order.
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
    // The area the window covers: the screen's work area unless a part of it was given
    // (a window beside another program's, or a room's smaller monitor being tried out).
    void setWorkArea(const QRect& area);
    QRect workArea() const;

    // Shell commands.
    void ShowRecordPage();
    void HideRecordPage();
    void pgctrlMainChange();
    void btnLockClick();
    void imgMinClick();
    void imgCloseClick();
    void btnCloseClick();
    void GroupBox2Click();
    void ActionSysSetupExecute();
    // Printing: save, write the report columns again, then the print window.
    void btnPrintClick();
    // 统计: the report page in statistics mode.
    void btnTJClick();
    // 选项设置 on one of its tabs.
    void openOptions(int tab);
    // 模板: the diagnosis template manager, one window for the program's life.
    void btnReportModalClick();
    // 报告编辑: the knowledge-base page beside the report editors.
    void ShowReportEditPage();
    // 影像视窗 (and Ctrl + double click on a thumbnail): the current picture with its marks.
    void ShowImageWindowPage();

    const QString& AppPath() const { return m_appPath; }
    Configer& SettingsFile() { return *m_settingsFile; }
    const StartupSettings& startupSettings() const { return m_startup; }
    const QString& ExamDevice() const { return m_startup.ExamDevice; }
    const QString& ComputerName() const { return m_computerName; }
    int StateColumnIndex() const { return m_startup.StateColumnIndex; }
    qint64 LoadedStudyKey() const;
    qint64 CurrentStudyKey() const;
    const ReportAliases& reportAliases() const { return m_aliases; }
    RecordPage& recordPage() { return *m_record; }
    StudyPanel& studyPanel() { return *m_study; }
    RegistrationController& registration() { return *m_registration; }
    CaptureController& capture() { return *m_capture; }
    ThumbnailStrip& strip() { return *m_strip; }
    OtherPatientMode& otherPatient() { return *m_otherPatient; }
    ClipPlayback& playback() { return *m_playback; }
    ReportPrintPage& reportPage() { return *m_reportPage; }
    TFrmDiagModal* diagModal() const { return m_diagModal; }
    ReportEditPage& reportEditPage() { return *m_reportEdit; }
    ImageWindowPage& imageWindow() { return *m_imageWindow; }
    // (image_path, image_name) -> the file that goes into the report: a marked copy of a
    // picture with saved marks.
    ReportImages::Resolver imageResolver() const;
    // The top bar's print buttons, not offered over the statistics page.
    void offerPatientPrint(bool offered);
    // The patient's print command over the current study, with this workstation's pictures.
    StudyPrint studyPrint();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The login dialog ready for userName (locking, changing the diagnosing doctor); true when
    // somebody logged in.
    bool loginAs(const QString& userName);

    void buildActions();
    void buildTopBar();
    void buildWorkingView();
    void buildOverlay();
    void buildCapture();
    void wireTopBar();
    QAction* addAction(const char* name, const QString& text, const QKeySequence& key = {});

    // Start-up steps that later areas fill in.
    void CleanOtherPatientFolder();
    void OpenFootSwitch();
    void PrepareImageReview();
    void FillKnowledgeTree();
    // Where the overlay lies: the report editing page leaves the editors in view.
    QRect overlayRect() const;
    // The top bar on a narrow screen: first without the title, then icons with hints only.
    void fitTopBar(int width);
    void placeCaptureButtons(bool ownRow);

    Services m_services;
    QString m_appPath;
    // Marked copies of pictures for printing; removed with the window.
    QTemporaryDir m_markedCopies{QDir::temp().filePath(QStringLiteral("usws-marked-XXXXXX"))};
    std::unique_ptr<Configer> m_settingsFile;
    DictionaryLists m_lists;
    StartupSettings m_startup;
    ReportAliases m_aliases;
    QString m_computerName;
    bool m_shownOnce = false;
    std::optional<QRect> m_workArea;
    int m_barFullWidth = 0;
    int m_barCompactMode = -1;
    QList<QPushButton*> m_captureButtons;
    bool m_captureButtonsOwnRow = false;
    QHBoxLayout* m_captureButtonRow = nullptr;
    bool m_closing = false;
    StudyPanel* m_study = nullptr;
    RecordPage* m_record = nullptr;
    RegistrationController* m_registration = nullptr;
    std::unique_ptr<Workspace> m_ws;
    CaptureController* m_capture = nullptr;
    std::unique_ptr<ArchiveSender> m_archive;
    ThumbnailStrip* m_strip = nullptr;
    OtherPatientMode* m_otherPatient = nullptr;
    ClipPlayback* m_playback = nullptr;
    FootSwitch* m_footSwitch = nullptr;
    SerialTrigger* m_serialTrigger = nullptr;
    ReportPrintPage* m_reportPage = nullptr;
    TFrmDiagModal* m_diagModal = nullptr;
    ReportEditPage* m_reportEdit = nullptr;
    ImageWindowPage* m_imageWindow = nullptr;

public:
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
    QWidget* pnlVideo = nullptr;
    QWidget* pnlPlayBar = nullptr;
    QToolButton* tlbtnImport = nullptr;
    QSlider* DSTrackBar = nullptr;
    QLabel* LabelPlayTime = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* LabelTime = nullptr;
    QGroupBox* GbSDK = nullptr;
    QSpinBox* SpinEditLength = nullptr;
    QToolButton* btnConfig = nullptr;
    QMenu* PopupMenuConfig = nullptr;
    QMenu* PopupMenuVideo = nullptr;
    QScrollArea* ScrollBoxPicture = nullptr;
    // Overlay.
    QTabWidget* pgctrlMain = nullptr;
    QPushButton* btnPrintReport = nullptr;
    QPushButton* btnAddImage = nullptr;
    // Registration actions (their commands come with registration).
    QAction* ActionAddNewPatient = nullptr;
    QAction* ActionSavePatient = nullptr;
    QAction* ActionCanclePatient = nullptr;
    QAction* ActionDeletePatient = nullptr;
};
