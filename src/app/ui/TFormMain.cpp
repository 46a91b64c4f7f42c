/*
 * Builds and runs the main workstation window: a top bar of commands, a working view (study panel
 * left, live video and capture controls right, thumbnail strip below), and a six-page tab widget
 * shown as an overlay over the working view. The constructor builds these in a fixed order and
 * then wires the capture, playback, strip, report and registration objects to each other through
 * signals and callbacks. Most callbacks ask the study panel for the current study key (> 0 means a
 * study is loaded). FormCreate performs start-up with the settings and must run before the archive
 * sender is used. Closing asks for confirmation, ends the session and quits the application.
 */
#include "app/ui/TFormMain.h"
#include "common/StationName.h"

#include "capture/ArchiveSender.h"
#include "capture/FootSwitch.h"
#include "capture/ImageStore.h"
#include "capture/PictureCache.h"
#include "capture/SerialTrigger.h"
#include "capture/UploadQueue.h"
#include "data/DbError.h"
#include "report/StudyReport.h"
#include "report/ui/DiagnosisDataPage.h"
#include "report/ui/KnowledgeTree.h"
#include "report/ui/ReportEditPage.h"
#include "report/ui/ReportPrintPage.h"
#include "report/ui/SegmentEditors.h"
#include "report/ui/StudyPrintWindows.h"
#include "report/ui/TFrmDiagModal.h"
#include "report/ui/TfrmSysViewSetup.h"
#include "review/AnnotationBurner.h"
#include "review/AnnotationFile.h"
#include "review/ui/ImageWindowPage.h"
#include "review/ui/ThumbnailTile.h"
#include "settings/ui/TfrmOptionsConfig.h"

#include "app/LoginService.h"
#include "app/ui/Icons.h"
#include "app/ui/RecordPage.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormLogin.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/ClipPlayback.h"
#include "capture/ui/OtherPatientMode.h"
#include "common/AppState.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/UserPrefs.h"
#include "common/Workspace.h"
#include "data/DataModule.h"
#include "intake/ui/RegistrationController.h"
#include "review/ui/ThumbnailStrip.h"
#include "settings/SetupRights.h"
#include "settings/ui/TFormSysSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Fixed height of GbTop. The overlay pages are placed below it.
constexpr int TopBarHeight = 59;
// Fixed height of the thumbnail strip. The overlay leaves this much free at the bottom so the
// strip stays visible.
constexpr int StripHeight = 155;

// Top bar button with its icon above its text. Texts over three characters get 64 pixels ("报告编辑"
// gives 64, "新增" gives 53).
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
    b->setFixedSize(text.size() > 3 ? 64 : 53, 55);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    // The hint is kept as a property even when empty, because fitTopBar reads it back to choose
    // the tooltip when the bar shrinks to icons.
    b->setProperty("hint", hint);
    return b;
}

} // namespace

// The build steps depend on each other: buildCapture needs pnlVideo and m_study from the working
// view, and m_registration, the report page and the image window from the overlay. wireTopBar
// needs m_registration and m_record. The settings file is appPath + "Configer.ini", so appPath
// ends with a separator.
TFormMain::TFormMain(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_services(std::move(services)),
      m_appPath(m_services.appPath),
      m_settingsFile(std::make_unique<Configer>(m_appPath + QStringLiteral("Configer.ini"))),
      m_lists(m_services.data.db())
{
    setObjectName(QStringLiteral("TFormMain"));
    setWindowTitle(QStringLiteral("澜川超声工作站"));
    setStyleSheet(
        QStringLiteral("#GbTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
                       "#1c5d8c, stop:1 #0e3d61); }"
                       "#GbTop QToolButton { color:white; font-size:12px; border-radius:4px; }"
                       "#GbTop QToolButton:hover { background: rgba(255,255,255,0.16); }"
                       "#GbTop QToolButton:disabled { color:#8aa4b8; }"
                       "#lblUserName { color:#ff5050; font-weight:bold; font-size:14px; }"));
    buildActions();
    buildTopBar();
    buildWorkingView();
    buildOverlay();
    buildCapture();
    wireTopBar();
    // An application-wide filter: eventFilter sees every event of every object until the
    // destructor removes it.
    qApp->installEventFilter(this);
}

void TFormMain::buildCapture()
{
    m_computerName = StationName::current(); // names this workstation's volume
    m_ws = std::make_unique<Workspace>(m_appPath);
    // The capture callback is asked at each capture, so pictures go to whichever study is current
    // then, with the logged-in user's key.
    m_capture = new CaptureController(
        {m_services.data.db(), *m_settingsFile, *m_ws, m_services.prompter, m_computerName},
        pnlVideo,
        [this] {
            return CaptureStudy{CurrentStudyKey(), m_study->current().CurrentStudyNumber,
                                m_services.state.CurrentUserKey};
        },
        this);
    // Looked up by the object names given in buildWorkingView; a renamed button would arrive here
    // as null.
    auto button = [this](const char* name) {
        return GbSDK->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    m_capture->setButtons(button("btnImage"), button("btnStart"), button("btnStop"),
                          button("btnOpenVideo"));
    // The strip reads the study key through a callback each time it needs one, as the capture
    // controller does.
    m_strip = new ThumbnailStrip(
        {m_services.data.db(), *m_settingsFile, *m_ws, m_services.prompter, m_capture->store()},
        ScrollBoxPicture, [this] { return CurrentStudyKey(); }, this);
    connect(m_capture, &CaptureController::imageCaptured, m_strip, &ThumbnailStrip::AddThumbnail);
    // Before the strip empties: a clip being recorded is finished (and kept) in the study it
    // belongs to.
    connect(m_study, &StudyPanel::ClearThumbnails, m_capture,
            &CaptureController::ActionStopCaptureExecute);
    connect(m_registration, &RegistrationController::ClearThumbnails, m_capture,
            &CaptureController::ActionStopCaptureExecute);
    // Connected after the capture controller's stop on the same signals. Qt runs a signal's slots
    // in connection order, so a running clip is finished before the strip empties.
    connect(m_study, &StudyPanel::ClearThumbnails, m_strip, &ThumbnailStrip::ClearThumbnails);
    connect(m_study, &StudyPanel::LoadThumbnails, m_strip, &ThumbnailStrip::LoadThumbnails);
    connect(m_registration, &RegistrationController::ClearThumbnails, m_strip,
            &ThumbnailStrip::ClearThumbnails);
    // Importing files into the strip. eventFilter enables this button only while a study is
    // current.
    connect(tlbtnImport, &QToolButton::clicked, m_strip, &ThumbnailStrip::tlbtnImportClick);
    // The doctor deleted the patient's whole record: the pictures' files and marks go with
    // the rows, after the commit (a kill in between leaves files without rows, never rows
    // without files).
    connect(m_registration, &RegistrationController::studyPicturesDeleted, this,
            [this](const QList<std::pair<QString, QString>>& pictures) {
                const ImageStore& store = m_capture->store();
                // For each deleted picture, the local file, its marks file and the cached copy are
                // removed. The remote name joins folder and name with a backslash: folder "F" and
                // name "a.jpg" give "F\a.jpg".
                for (const auto& [folder, name] : pictures) {
                    const QString path = store.fullPath(folder, name);
                    QFile::remove(path);
                    QFile::remove(m_ws->annotationFile(path));
                    const QString remote = folder + QLatin1Char('\\') + name;
                    if (PictureCache* cache = m_capture->pictures())
                        QFile::remove(cache->pathFor(remote));
                    // The image server's copies, once it answers.
                    if (UploadQueue* uploads = m_capture->uploads())
                        uploads->enqueuePictureRemoval(remote);
                }
            });
    // Both the config menu's N10 and the video pop-up's N1 open the capture setup. A missing
    // action is skipped.
    for (const char* name : {"N10", "N1"})
        if (QAction* a = findChild<QAction*>(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, m_capture, &CaptureController::ShowSetup);

    // Capture for another patient: switching off registers the buffered pictures as a new study.
    OtherPatientMode::Hooks other;
    // The hooks let the other-patient mode save, register and reload thumbnails through the
    // registration controller and strip without holding them.
    other.saveStudy = [this] { m_registration->ActionSavePatientExecute(); };
    other.registerNewStudy = [this] { m_registration->ActionAddNewPatientExecute(); };
    other.currentStudyKey = [this] { return CurrentStudyKey(); };
    other.reloadThumbnails = [this] {
        m_strip->ClearThumbnails();
        m_strip->LoadThumbnails(CurrentStudyKey());
    };
    m_otherPatient =
        new OtherPatientMode(*m_capture, pnlVideo, m_services.prompter, std::move(other), this);
    // The mode drives the 双线程 button of the top bar.
    m_otherPatient->setButton(GbTop->findChild<QToolButton*>(QStringLiteral("shpbtnDThread")));

    // Clips: their length comes from the editor; Escape stops a recording; while one runs
    // the playback commands rest.
    m_capture->setClipLength([this] { return SpinEditLength->value(); });
    // The capture controller shows the running time and the recorded seconds in these two widgets.
    m_capture->setClipWidgets(LabelTime, ProgressBar);

    // Clips of the strip played in the video panel.
    auto action = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    ClipPlayback::Strip played;
    // Built fresh at each call from the strip's items: path and still-or-clip flag, in strip
    // order.
    played.items = [this] {
        QList<ClipPlayback::Item> items;
        for (const ImageItem& item : m_strip->ImageItems())
            items << ClipPlayback::Item{item.Path, item.IsStill};
        return items;
    };
    played.currentIndex = [this] { return m_strip->CurrentImageIndex(); };
    played.setCurrentIndex = [this](int index) { m_strip->setCurrentImageIndex(index); };
    m_playback = new ClipPlayback(
        *m_capture, m_services.prompter,
        {action("ActionPlay"), action("ActionPause"), action("ActionStop"), action("ActionPrior"),
         action("ActionNext"), action("ActionSnapshot"), action("ActionCapture"),
         action("ActionStopCapture"), action("ActionSetup")},
        DSTrackBar, LabelPlayTime, std::move(played), this);
    connect(m_strip, &ThumbnailStrip::currentImageChanged, m_playback,
            &ClipPlayback::currentImageChanged);
    // Escape (ActionStopCapture's shortcut) stops a recording. wireTopBar adds a second slot on
    // the same action.
    connect(findChild<QAction*>(QStringLiteral("ActionStopCapture")), &QAction::triggered,
            m_capture, &CaptureController::ActionStopCaptureExecute);
    connect(m_capture, &CaptureController::recordingChanged, this, [this](bool recording) {
        for (const char* name :
             {"ActionPlay", "ActionPause", "ActionStop", "ActionPrior", "ActionNext"})
            if (QAction* a = findChild<QAction*>(QString::fromLatin1(name)))
                a->setEnabled(false);
        m_strip->setRecording(recording);
        // The recorded seconds show only while there is a clip to count.
        ProgressBar->setVisible(recording);
    });

    // The report page of the overlay, and the strip's double click handed to it.
    ReportPrintPage::Services report{.db = m_services.data.db(),
                                     .prompter = m_services.prompter,
                                     .aliases = m_aliases,
                                     .config = *m_settingsFile,
                                     .appPath = m_appPath};
    // Like the other callbacks, the report page reads the study key when it needs it, not once
    // here.
    report.currentStudyKey = [this] { return CurrentStudyKey(); };
    report.texts = [this] {
        return StudyReport::Texts{m_startup.HospitalName, m_startup.ReportTitle};
    };
    report.resolve = imageResolver();
    // Only a study key above zero is fetched for; zero or below means no study is loaded.
    report.fetchPictures = [this] {
        if (CurrentStudyKey() > 0)
            studyPrint().fetchPicturesOrSay(CurrentStudyKey());
    };
    report.openOptions = [this](int tab) { openOptions(tab); };
    report.printStudy = [this] { btnPrintClick(); };
    // Page 5 of the overlay is the report print page.
    m_reportPage = new ReportPrintPage(std::move(report), pgctrlMain->widget(5), this);
    // The page's buttons are kept here so pgctrlMainChange can enable them by study and mode.
    btnPrintReport = m_reportPage->btnPrintReport;
    btnAddImage = m_reportPage->btnAddImage;
    // Returns true when the double click was used. Ctrl opens the image window; otherwise the
    // picture is placed only when the report print page is showing and accepts it.
    m_strip->setPictureTaker([this](const QString& path) {
        // Ctrl + double click opens the picture in the image window.
        if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
            ShowImageWindowPage();
            return true;
        }
        return pgctrlMain->isVisible() && pgctrlMain->currentIndex() == 5 &&
               m_reportPage->placeImage(path);
    });
    // A click chooses a picture except while the image window page (3) is showing.
    m_strip->setClickChooses(
        [this] { return !(pgctrlMain->isVisible() && pgctrlMain->currentIndex() == 3); });
    connect(m_strip, &ThumbnailStrip::thumbnailsLoaded, m_imageWindow,
            &ImageWindowPage::setPictureCount);
    connect(m_strip, &ThumbnailStrip::pictureArrived, m_imageWindow,
            &ImageWindowPage::pictureArrived);
    // The image window never keeps a picture of the study before.
    connect(m_study, &StudyPanel::ClearThumbnails, m_imageWindow, &ImageWindowPage::clearPicture);
    connect(m_registration, &RegistrationController::ClearThumbnails, m_imageWindow,
            &ImageWindowPage::clearPicture);
    // Only a cleared selection (index below zero) empties the image window; other indexes reach it
    // through pictureArrived.
    connect(m_strip, &ThumbnailStrip::currentImageChanged, m_imageWindow, [this](int index) {
        if (index < 0)
            m_imageWindow->clearPicture();
    });
}

// The returned function keeps a reference to the capture controller's image store and its cache
// pointer, so it may be called only while m_capture exists. It resolves a picture to its local
// path, falls back to the cache when networked and the file is absent, and then asks for a copy
// with the marks drawn in.
ReportImages::Resolver TFormMain::imageResolver() const
{
    const ImageStore& store = m_capture->store();
    PictureCache* cache = m_capture->pictures();
    const QString appPath = m_appPath;
    // A picture the doctor marked goes into the report with its marks, drawn into a copy.
    const QString marked = m_markedCopies.path();
    return [&store, cache, appPath, marked](const QString& folder, const QString& name) -> QString {
        QString path = store.fullPath(folder, name);
        // Another room's picture: this station's copy from the image server.
        if (!store.isSingle() && cache && !QFileInfo::exists(path))
            path = cache->pathFor(folder + QLatin1Char('\\') + name);
        return AnnotationBurner::markedCopy(path, AnnotationFile::pathFor(appPath, path), marked);
    };
}

// Built anew at each call, so the print command captures the current settings, start-up values and
// archive state.
StudyPrint TFormMain::studyPrint()
{
    StudyPrint::Services print{.window = {.db = m_services.data.db(),
                                          .prompter = m_services.prompter,
                                          .aliases = m_aliases,
                                          .config = *m_settingsFile,
                                          .appPath = m_appPath}};
    print.window.printMClss = m_startup.printMClss;
    print.window.texts = {m_startup.HospitalName, m_startup.ReportTitle};
    print.window.openOptions = [this](int tab) { openOptions(tab); };
    // Read when printing: texts, doctors and exam part come from the study panel's editors at that
    // moment.
    print.currentStudy = [this] {
        const StudyPanel& s = *m_study;
        StudyPrint::Study study{CurrentStudyKey(),
                                s.RichEdtFinding->toPlainText(),
                                s.RichEdtDiag->toPlainText(),
                                s.RzComboBoxTranscriber->currentText(),
                                s.RzComboBoxdiagnostician->currentText(),
                                s.CheckBoxYX->isChecked(),
                                s.RzEditExamPart->currentText(),
                                {}};
        study.name = s.RzEditName->text();
        // Only selected tiles are taken, by file name; a tile index beyond the item list is
        // skipped.
        for (int i = 0; i < m_strip->tileCount(); ++i)
            if (m_strip->tile(i)->isSelected() && i < m_strip->ImageItems().size())
                study.chosen << QFileInfo(m_strip->ImageItems().at(i).Path).fileName();
        return study;
    };
    print.save = [this] { return m_registration->ActionSavePatientExecute(); };

    StudyPrint::Pictures& pictures = print.pictures;
    pictures.resolve = imageResolver();
    const ImageStore& store = m_capture->store();
    const Database& db = m_services.data.db();
    // The study's folder comes from the database, with a default of folderFor(server date, key).
    // It is joined under the store's image root with '/'.
    pictures.archiveFolder = [&db, &store](qint64 key) -> QString {
        const QString folder =
            StudyReport::studyFolder(db, key, ImageStore::folderFor(db.serverNow().date(), key));
        return store.imageRoot() + QLatin1Char('/') + ImageStore::diskFolder(folder);
    };
    PictureCache* cache = m_capture->pictures();
    // Upload queue and cache are used only in the networked store; a single-station store prints
    // from local files.
    UploadQueue* uploads = store.isSingle() ? nullptr : m_capture->uploads();
    if (!store.isSingle() && cache) {
        pictures.networked = true;
        // A picture counts as available when it is on disk or the cache has a non-empty path for
        // it.
        pictures.available = [&store, cache](const QString& folder, const QString& name) {
            return QFileInfo::exists(store.fullPath(folder, name)) ||
                   !cache->cached(folder + QLatin1Char('\\') + name).isEmpty();
        };
        // Marks saved on another workstation since: the server's copy, unless this
        // workstation's own edit still waits to be sent.
        pictures.refreshMarks = [cache, uploads](const QStringList& stills) {
            cache->fetchMarks(stills, [uploads](const QString& name) {
                return uploads && uploads->isPending(name);
            });
        };
        pictures.fetch = [cache](const QStringList& wanted,
                                 const std::function<bool(int, int)>& progress, QString* error) {
            return cache->fetchNow(wanted, progress, error);
        };
        pictures.missingMessage = [host = m_settingsFile->ftpHost()](const QStringList& names,
                                                                     const QString& error) {
            return PictureCache::missingMessage(host, names, error);
        };
    }
    // The archive is used at print time only when its settings ask for sending on print.
    ArchiveSender* archive =
        m_archive && m_archive->settings().sendAtPrint ? m_archive.get() : nullptr;
    // The callback is set only when there is a queue or an archive to feed.
    if (uploads || archive)
        pictures.archived = [&db, uploads, archive, station = m_computerName](qint64 key,
                                                                              const QString& path) {
            if (uploads) {
                // Into the study's folder, also before it has pictures; the station's name
                // keeps two rooms printing in the same second apart.
                const QString folder = StudyReport::studyFolder(
                    db, key, ImageStore::folderFor(db.serverNow().date(), key));
                const QFileInfo file(path);
                // Report "C:/tmp/r.pdf" from station "US1" into folder F is queued as
                // "F\r-US1.pdf". completeBaseName keeps inner dots.
                uploads->enqueue(path, folder + QLatin1Char('\\') + file.completeBaseName() +
                                           QLatin1Char('-') + station + QStringLiteral(".pdf"));
            }
            if (archive)
                archive->queueStudy(key);
        };
    return StudyPrintWindows::command(std::move(print), this);
}

// The filter goes first, so no event reaches eventFilter while members are being deleted.
// Disconnecting the controller stops its recordingChanged lambda from reaching the strip after the
// strip is gone. The objects built on the capture controller are deleted before it.
TFormMain::~TFormMain()
{
    qApp->removeEventFilter(this);
    if (m_archive)
        m_archive->stop();
    // A clip still recording is finished while the settings, the workspace and the strip it
    // uses are all there; then the areas that hold references to this window's members go
    // before those members do (children would otherwise outlive them).
    if (m_capture) {
        m_capture->FormCloseQuery();
        disconnect(m_capture, nullptr, this, nullptr);
    }
    delete m_otherPatient;
    m_otherPatient = nullptr;
    delete m_playback;
    m_playback = nullptr;
    delete m_strip;
    m_strip = nullptr;
    delete m_capture;
    m_capture = nullptr;
    // Runs while SpinEditLength still exists (children are deleted later by QWidget), so the clip
    // length can be written back.
    FormDestroy();
}

// WindowShortcut makes the key work anywhere in this window. Adding the action to the widget is
// what activates its shortcut. Other code finds actions by the object name set here.
QAction* TFormMain::addAction(const char* name, const QString& text, const QKeySequence& key)
{
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    QWidget::addAction(a);
    return a;
}

void TFormMain::buildActions()
{
    ActionAddNewPatient = addAction("ActionAddNewPatient", QStringLiteral("直接新增病人"));
    ActionSavePatient = addAction("ActionSavePatient", QStringLiteral("保存病人信息"));
    ActionCanclePatient = addAction("ActionCanclePatient", QStringLiteral("撤销修改信息"));
    ActionDeletePatient = addAction("ActionDeletePatient", QStringLiteral("删除病人信息"));
    // F9, F10 and F11 open the take-over form with sources 0, 1 and 2; F9 goes to the worklist
    // instead when one is set.
    QAction* f9 = addAction("ActionLoginFormMenzhen", QStringLiteral("从门诊登录病人(F9)"),
                            QKeySequence(Qt::Key_F9));
    QAction* f10 = addAction("ActionLoginFromZhuYuan", QStringLiteral("从住院登录病人(F10)"),
                             QKeySequence(Qt::Key_F10));
    // F9 opens the RIS worklist where a worklist server is set, the out-patient form otherwise.
    QAction* worklist = addAction("ActionWorklist", QStringLiteral("检查预约列表"));
    // After a registration from the worklist, the record list is refreshed to today's studies of
    // this device.
    connect(worklist, &QAction::triggered, this, [this] {
        m_registration->openWorklist(*m_settingsFile, [this] {
            m_record->runCommand(StudyListQueries::Command::TodayMachine);
        });
    });
    connect(f9, &QAction::triggered, this, [this, worklist] {
        if (RegistrationController::worklistSet(*m_settingsFile))
            worklist->trigger();
        else
            m_registration->openTakeOver(0);
    });
    connect(f10, &QAction::triggered, this, [this] { m_registration->openTakeOver(1); });
    QAction* f11 = addAction("ActionLoginFromTiJian", QStringLiteral("从体检登录病人(F11)"),
                             QKeySequence(Qt::Key_F11));
    QAction* f12 = addAction("ActionLoginFromCall", QStringLiteral("分诊/呼叫病人(F12)"),
                             QKeySequence(Qt::Key_F12));
    addAction("ActionStopCapture", QStringLiteral("停止"), QKeySequence(Qt::Key_Escape));
    // The snapshot's hint promises stills on F1-F4 (USB pedals often send a function key).
    QAction* snapshot = addAction("ActionSnapshot", QStringLiteral("静态采集"));
    snapshot->setToolTip(QStringLiteral("按F1-F4可实现静态采集功能"));
    snapshot->setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::Key_F2),
                            QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_F4)});
    // Clicks the still button only while it is enabled, so the keys do nothing when the button's
    // state says capture is not possible.
    connect(snapshot, &QAction::triggered, this, [this] {
        if (auto* still = GbSDK->findChild<QPushButton*>(QStringLiteral("btnImage"));
            still && still->isEnabled())
            still->click();
    });
    // While the live video window itself has the focus, its pop-up items take F11 and F12.
    connect(f11, &QAction::triggered, this, [this] {
        if (pnlVideo && pnlVideo->hasFocus())
            findChild<QAction*>(QStringLiteral("N1"))->trigger();
        else
            m_registration->openTakeOver(2);
    });
    connect(f12, &QAction::triggered, this, [this] {
        if (pnlVideo && pnlVideo->hasFocus())
            findChild<QAction*>(QStringLiteral("N32"))->trigger();
        else
            m_registration->ActionLoginFromCallExecute(m_startup, [this] {
                m_record->runCommand(StudyListQueries::Command::TodayMachine);
            });
    });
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
    Image5->setStyleSheet(
        QStringLiteral("color:white; font-size:18px; font-weight:bold; padding:0 6px;"));
    Image5->installEventFilter(this);
    bar->addWidget(Image5);

    // Order here is order in the bar. wireTopBar and buildCapture find these buttons by name.
    const struct
    {
        const char* name;
        const char* icon;
        const char16_t* text;
        const char16_t* hint;
    } buttons[] = {
        {"btnFindRegInfo", "find", u"病历管理", u""},
        {"btnAdd", "add", u"新增", u"新增加一病历检查信息"},
        {"btnWorklist", "worklist", u"预约列表", u"从检查预约列表（RIS）登记病人 (F9)"},
        {"btnSave", "save", u"保存", u"保存当前病历信息"},
        {"btnModify", "modify", u"修改", u"修改当前病历信息"},
        {"btnDelete", "delete", u"删除", u"删除当前病历所有信息"},
        {"btnReportModal", "template", u"模板", u"调取数据库中诊断模板"},
        {"btnReportEdit", "modify", u"报告编辑", u"打开报告模板库，在报告中插入常用描述"},
        {"btnImageWindow", "image", u"影像视窗",
         u"在影像视窗中标注、测量当前图像（按住Ctrl双击缩略图也可打开）"},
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
    // The second print button lies just below the bar's visible area.
    auto* btnPrint = barButton(GbTop, "btnPrint", "print", QStringLiteral("打印"),
                               QStringLiteral("打印当前病历图文报告"));
    btnPrint->move(0, TopBarHeight + 10);
    btnPrint->hide();
    bar->addStretch();

    btnCloseSearch = barButton(GbTop, "btnCloseSearch", "back", QStringLiteral("返回"),
                               QStringLiteral("返回到图像采集主页面"));
    // Shown only while an overlay page is up; eventFilter keeps it in step with the overlay.
    btnCloseSearch->hide();
    btnLock = barButton(GbTop, "btnLock", "lock", QStringLiteral("锁定"),
                        QStringLiteral("锁定当前软件，防止别人误操作"));
    imgMin =
        barButton(GbTop, "imgMin", "min", QStringLiteral("最小化"), QStringLiteral("程序最小化"));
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
    // 返回 is hidden while the bar is measured, and shows over the record page.
    m_barFullWidth = bar->minimumSize().width() + btnCloseSearch->width() + bar->spacing();
}

// Three modes: 0 all shown, 1 title hidden, 2 icons only. With m_barFullWidth 1155 and title 150,
// a width of 1100 gives mode 1 and 900 gives mode 2. An unchanged mode returns at once, so resizes
// do not restyle the buttons.
void TFormMain::fitTopBar(int width)
{
    const int titleWidth = Image5->sizeHint().width() + GbTop->layout()->spacing();
    const int mode = width >= m_barFullWidth ? 0 : width >= m_barFullWidth - titleWidth ? 1 : 2;
    if (mode == m_barCompactMode)
        return;
    m_barCompactMode = mode;
    Image5->setVisible(mode == 0);
    const bool iconsOnly = mode == 2;
    for (auto* b : GbTop->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        // Recorded once, at the first fit, while buttons still have their built width, so leaving
        // icon mode restores 53 or 64.
        if (!b->property("fullWidth").isValid())
            b->setProperty("fullWidth", b->width());
        b->setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
        b->setFixedWidth(iconsOnly ? 38 : b->property("fullWidth").toInt());
        // Without its text a button needs a hint to be recognised.
        const QString hint = b->property("hint").toString();
        // In icon mode a button with no hint shows its text as tooltip; otherwise the stored hint,
        // which may be empty, is used.
        b->setToolTip(iconsOnly && hint.isEmpty() ? b->text() : hint);
    }
}

void TFormMain::buildWorkingView()
{
    pnlGrap = new QWidget(this);
    // Resizes of this area re-place the overlay (see eventFilter).
    pnlGrap->installEventFilter(this);
    pnlGrap->setObjectName(QStringLiteral("pnlGrap"));
    auto* grid = new QVBoxLayout(pnlGrap);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(4, 4, 4, 4);
    upper->setSpacing(6);

    pnlLeft = new QWidget(pnlGrap);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    m_study = new StudyPanel(m_services.data.ADOQueryCommon, m_lists, m_services.data.db(),
                             m_services.prompter, pnlLeft, pnlLeft, this);
    left->addWidget(m_study->group());
    left->addWidget(m_study->reportPanel(), 1);
    // Mouse presses on these two go through eventFilter to close the body-part picker.
    m_study->group()->installEventFilter(this);
    m_study->reportPanel()->installEventFilter(this);
    // Study side and video side share the width 5 : 6.
    upper->addWidget(pnlLeft, 5);

    pnlRight = new QWidget(pnlGrap);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    auto* right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(4);
    pnlVideo = new QWidget(pnlRight);
    pnlVideo->setObjectName(QStringLiteral("pnlVideo"));
    pnlVideo->setAttribute(Qt::WA_StyledBackground);
    pnlVideo->setStyleSheet(QStringLiteral("#pnlVideo { background:black; }"));
    // Clicking the video gives it focus, which the F11 and F12 actions test to choose between the
    // video pop-up and registration.
    pnlVideo->setFocusPolicy(Qt::ClickFocus);
    pnlVideo->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuVideo = new QMenu(pnlVideo);
    QAction* n1 = PopupMenuVideo->addAction(QStringLiteral("采集卡设置(&X)"));
    n1->setObjectName(QStringLiteral("N1"));
    // A widget shortcut works only while pnlVideo has focus; the window-level F11 action also
    // forwards to this item then.
    n1->setShortcut(QKeySequence(Qt::Key_F11));
    n1->setShortcutContext(Qt::WidgetShortcut);
    QAction* n32 = PopupMenuVideo->addAction(QStringLiteral("选项设置(&Z)"));
    n32->setObjectName(QStringLiteral("N32"));
    n32->setShortcut(QKeySequence(Qt::Key_F12));
    n32->setShortcutContext(Qt::WidgetShortcut);
    connect(pnlVideo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenuVideo->popup(pnlVideo->mapToGlobal(p)); });
    right->addWidget(pnlVideo, 1);

    pnlPlayBar = new QWidget(pnlRight);
    pnlPlayBar->setObjectName(QStringLiteral("ToolBar1"));
    auto* play = new QHBoxLayout(pnlPlayBar);
    play->setContentsMargins(0, 0, 0, 0);
    // The playback actions start disabled; the clip playback object and recording state decide
    // later.
    for (const auto& [name, text] :
         {std::pair{"ActionPlay", u"播放"}, std::pair{"ActionPause", u"暂停"},
          std::pair{"ActionStop", u"停止"}, std::pair{"ActionPrior", u"上一个"},
          std::pair{"ActionNext", u"下一个"}, std::pair{"ActionFullScreen", u"全屏"}}) {
        QAction* a = addAction(name, QString::fromUtf16(text));
        a->setEnabled(false);
        auto* b = new QToolButton(pnlPlayBar);
        b->setDefaultAction(a);
        play->addWidget(b);
    }
    tlbtnImport = new QToolButton(pnlPlayBar);
    tlbtnImport->setObjectName(QStringLiteral("tlbtnImport"));
    tlbtnImport->setText(QStringLiteral("导入"));
    tlbtnImport->setToolTip(QStringLiteral("导入图像文件"));
    play->addWidget(tlbtnImport);
    // Playback position of a clip, and the seconds of a clip being recorded.
    DSTrackBar = new QSlider(Qt::Horizontal, pnlPlayBar);
    DSTrackBar->setObjectName(QStringLiteral("DSTrackBar"));
    DSTrackBar->setEnabled(false);
    play->addWidget(DSTrackBar, 1);
    LabelPlayTime = new QLabel(pnlPlayBar);
    LabelPlayTime->setObjectName(QStringLiteral("LabelPlayTime"));
    LabelPlayTime->setMinimumWidth(60);
    play->addWidget(LabelPlayTime);
    ProgressBar = new QProgressBar(pnlPlayBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // %v and %m are the bar's value and maximum: value 12 of 60 shows "已录 12/60 秒".
    ProgressBar->setFormat(QStringLiteral("已录 %v/%m 秒"));
    ProgressBar->setToolTip(QStringLiteral("本段录像已录的秒数"));
    ProgressBar->setFixedWidth(110);
    ProgressBar->setValue(0);
    ProgressBar->hide();
    play->addWidget(ProgressBar);
    LabelTime = new QLabel(pnlPlayBar);
    LabelTime->setObjectName(QStringLiteral("LabelTime"));
    LabelTime->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    LabelTime->setMinimumWidth(56);
    play->addWidget(LabelTime);
    right->addWidget(pnlPlayBar);

    GbSDK = new QGroupBox(QStringLiteral("图像采集"), pnlRight);
    GbSDK->setObjectName(QStringLiteral("GbSDK"));
    auto* sdk = new QGridLayout(GbSDK);
    SpinEditLength = new QSpinBox(GbSDK);
    SpinEditLength->setObjectName(QStringLiteral("SpinEditLength"));
    // One second to one hour. The value is loaded from the settings in FormCreate and saved in
    // FormDestroy.
    SpinEditLength->setRange(1, 3600);
    SpinEditLength->setSuffix(QStringLiteral(" 秒"));
    sdk->addWidget(new QLabel(QStringLiteral("录像长度"), GbSDK), 0, 0);
    sdk->addWidget(SpinEditLength, 0, 1);
    btnConfig = new QToolButton(GbSDK);
    btnConfig->setObjectName(QStringLiteral("btnConfig"));
    btnConfig->setText(QStringLiteral("设置"));
    btnConfig->setPopupMode(QToolButton::InstantPopup);
    btnConfig->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnConfig->setMinimumSize(64, 30);
    btnConfig->setStyleSheet(QStringLiteral("QToolButton { padding-right: 14px; }"));
    PopupMenuConfig = new QMenu(btnConfig);
    // N10 opens the capture setup (buildCapture), N12 the standard library, N14 the registration
    // setup, N16 the options (wireTopBar).
    for (const auto& [name, text] :
         {std::pair{"N10", u"采集卡设置"}, std::pair{"N12", u"标准库设置"},
          std::pair{"N14", u"登记设置"}, std::pair{"N16", u"选项设置"}}) {
        QAction* a = PopupMenuConfig->addAction(QString::fromUtf16(text));
        a->setObjectName(QString::fromLatin1(name));
    }
    connect(PopupMenuConfig->findChild<QAction*>(QStringLiteral("N12")), &QAction::triggered, this,
            &TFormMain::ActionSysSetupExecute);
    connect(PopupMenuConfig->findChild<QAction*>(QStringLiteral("N14")), &QAction::triggered, this,
            [this] { m_registration->ActionLoginSetupExecute(*m_settingsFile, m_startup); });
    btnConfig->setMenu(PopupMenuConfig);
    sdk->addWidget(btnConfig, 0, 2);
    sdk->setColumnStretch(3, 1);
    // Kept in this order in m_captureButtons, which placeCaptureButtons moves between rows.
    for (const auto& [name, text] :
         {std::pair{"btnOpenVideo", u"冻结"}, std::pair{"btnImage", u"采集图像"},
          std::pair{"btnStart", u"开始录像"}, std::pair{"btnStop", u"停止录像"}}) {
        auto* b = new QPushButton(QString::fromUtf16(text), GbSDK);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumHeight(34);
        m_captureButtons << b;
    }
    // Resizes of the group decide whether the buttons need their own row.
    GbSDK->installEventFilter(this);
    placeCaptureButtons(false);
    right->addWidget(GbSDK);
    upper->addWidget(pnlRight, 6);
    grid->addLayout(upper, 1);

    ScrollBoxPicture = new QScrollArea(pnlGrap);
    ScrollBoxPicture->setObjectName(QStringLiteral("ScrollBoxPicture"));
    ScrollBoxPicture->setFixedHeight(StripHeight);
    ScrollBoxPicture->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBoxPicture->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->addWidget(ScrollBoxPicture);

    auto* root = new QVBoxLayout(this);
    // The window covers the work area whatever its size; the areas shrink to fit it.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(GbTop);
    root->addWidget(pnlGrap, 1);
}

void TFormMain::buildOverlay()
{
    // Six pages by index: 0 records, 1 registration, 2 video, 3 image window, 4 report editing, 5
    // report print. The indexes are used as plain numbers throughout.
    pgctrlMain = new QTabWidget(this);
    pgctrlMain->setObjectName(QStringLiteral("pgctrlMain"));
    const struct
    {
        const char* name;
        const char16_t* title;
    } pages[] = {{"TabSheet1", u"病历管理"}, {"TabSheet2", u"病人登记"},
                 {"TabSheet3", u"视频采集"}, {"TabSheet4", u"影像视窗"},
                 {"TabSheet5", u"报告编辑"}, {"TabSheet6", u"报告打印"}};
    for (const auto& p : pages) {
        auto* page = new QWidget(pgctrlMain);
        page->setObjectName(QString::fromLatin1(p.name));
        page->setAutoFillBackground(true);
        pgctrlMain->addTab(page, QString::fromUtf16(p.title));
    }
    // No tabs: the top bar's commands switch pages.
    pgctrlMain->tabBar()->hide();
    pgctrlMain->hide();

    // The registration page holds the values registration uses; the body-part picker
    // floats over the left panel.
    m_registration = new RegistrationController(
        {m_services.data, m_services.state, m_services.prompter, *m_study, m_lists, m_appPath, this,
         ActionAddNewPatient, ActionSavePatient, ActionCanclePatient, ActionDeletePatient,
         [this](const QString& chosen) { return loginAs(chosen); },
         [this] {
             if (m_record)
                 m_record->refreshList();
         }},
        pgctrlMain->widget(1), pnlLeft);
    // Typed findings are never dropped silently when another study becomes current.
    m_study->setLeaveHooks(&m_services.prompter,
                           [this] { return m_registration->ActionSavePatientExecute(); });

    RecordPage::Hooks hooks;
    hooks.device = [this] { return m_registration->RzComboBoxDeviceName->currentText(); };
    hooks.hideRecordPage = [this] { HideRecordPage(); };
    hooks.openSysSetup = [this] { ActionSysSetupExecute(); };
    hooks.save = ActionSavePatient;
    hooks.cancel = ActionCanclePatient;
    hooks.remove = ActionDeletePatient;
    // The record page works on the same study panel and lists as registration, and reaches save,
    // cancel and delete through the shared actions.
    m_record = new RecordPage(m_services.data, *m_settingsFile, m_services.prompter, *m_study,
                              m_lists, hooks, pgctrlMain->widget(0));
    m_registration->setLabelInfo(m_record->LabelInfo);

    // Every page change updates buttons and enters the page. The Show methods block this signal
    // and call pgctrlMainChange themselves once the overlay is placed.
    connect(pgctrlMain, &QTabWidget::currentChanged, this, &TFormMain::pgctrlMainChange);

    m_reportEdit =
        new ReportEditPage(m_services.data.db(), m_services.prompter, m_study->RichEdtFinding,
                           m_study->RichEdtDiag, pgctrlMain->widget(4), this);

    const Database& db = m_services.data.db();
    ImageWindowPage::Services images{m_services.prompter, m_appPath};
    images.studyKey = [this] { return CurrentStudyKey(); };
    images.items = [this] { return m_strip ? m_strip->ImageItems() : QList<ImageItem>(); };
    images.currentIndex = [this] { return m_strip ? m_strip->CurrentImageIndex() : -1; };
    images.openSysViewSetup = [this, &db] {
        TfrmSysViewSetup dialog(db, m_services.prompter, this);
        dialog.exec();
    };
    images.prepareDiagnosisData = [this, &db](QWidget* page) {
        // Filled at once, as the one on 报告编辑 is when its page is first shown.
        (new DiagnosisDataPage(db, m_services.prompter, m_study->RichEdtFinding, page, this))
            ->pageEntry();
    };
    // Only with an upload queue are marks sent. A picture without a row, or an empty path, sends
    // nothing; a database error is swallowed.
    images.marksSaved = [this, &db](const QString& picture, const QString& marks) {
        UploadQueue* uploads = m_capture->uploads();
        if (!uploads)
            return;
        try {
            // Picture names are unique in the department: the row gives the server's folder.
            const QString folder = db.scalar(QStringLiteral("select image_path from images where "
                                                            "image_name = ?"),
                                             {QFileInfo(picture).fileName()})
                                       .toString();
            if (!folder.isEmpty())
                uploads->enqueue(marks, PictureCache::marksPath(folder + QLatin1Char('\\') +
                                                                QFileInfo(picture).fileName()));
        } catch (const DbError&) {
            // saved here; the marks reach the server with their next save
        }
    };
    m_imageWindow = new ImageWindowPage(std::move(images), pgctrlMain->widget(3), this);
}

void TFormMain::wireTopBar()
{
    auto button = [this](const char* name) {
        return GbTop->findChild<QToolButton*>(QString::fromLatin1(name));
    };
    connect(button("btnFindRegInfo"), &QToolButton::clicked, this, &TFormMain::ShowRecordPage);
    connect(btnCloseSearch, &QToolButton::clicked, this, &TFormMain::HideRecordPage);
    connect(btnLock, &QToolButton::clicked, this, &TFormMain::btnLockClick);
    connect(imgMin, &QToolButton::clicked, this, &TFormMain::imgMinClick);
    connect(imgClose, &QToolButton::clicked, this, &TFormMain::imgCloseClick);
    connect(button("btnClose"), &QToolButton::clicked, this, &TFormMain::btnCloseClick);
    // Save and delete run whatever the state of their actions.
    connect(button("btnAdd"), &QToolButton::clicked, m_registration, [this] {
        const qint64 before = CurrentStudyKey();
        m_registration->btnAddClick();
        // The list now holds the registered study alone.
        if (CurrentStudyKey() != before)
            m_record->writeStatus(QStringLiteral("新增病历"));
    });
    // With no study in the form (a list gone empty) the doctor is told instead of nothing.
    auto needsStudy = [this](const char* then) {
        if (CurrentStudyKey() > 0)
            return true;
        m_services.prompter.info(QStringLiteral("请先选择或新增一位病人，再") +
                                 QString::fromUtf8(then) + QStringLiteral("。"));
        return false;
    };
    connect(button("btnSave"), &QToolButton::clicked, m_registration, [this, needsStudy] {
        // The study is queued for the archive only when the save succeeded and the archive
        // settings ask for sending on save. m_archive exists only after FormCreate.
        if (needsStudy("保存") && m_registration->ActionSavePatientExecute() &&
            m_archive->settings().sendAtSave)
            m_archive->queueStudy(CurrentStudyKey());
    });
    connect(button("btnWorklist"), &QToolButton::clicked,
            findChild<QAction*>(QStringLiteral("ActionWorklist")), &QAction::trigger);
    connect(button("btnModify"), &QToolButton::clicked, m_registration, [this, needsStudy] {
        if (needsStudy("修改"))
            m_registration->btnModifyClick();
    });
    connect(button("btnDelete"), &QToolButton::clicked, m_registration, [this, needsStudy] {
        if (needsStudy("删除"))
            m_registration->ActionDeletePatientExecute();
    });
    // Both print buttons run the same command.
    for (const char* name : {"RzBmpButton1", "btnPrint"})
        connect(button(name), &QToolButton::clicked, this, &TFormMain::btnPrintClick);
    connect(button("btnTJ"), &QToolButton::clicked, this, &TFormMain::btnTJClick);
    connect(button("btnReportModal"), &QToolButton::clicked, this, &TFormMain::btnReportModalClick);
    connect(button("btnReportEdit"), &QToolButton::clicked, this, &TFormMain::ShowReportEditPage);
    connect(button("btnImageWindow"), &QToolButton::clicked, this, &TFormMain::ShowImageWindowPage);
    // Esc also leaves the report editing page and the image window.
    connect(findChild<QAction*>(QStringLiteral("ActionStopCapture")), &QAction::triggered, this,
            [this] {
                if (pgctrlMain->isVisible() &&
                    (pgctrlMain->currentIndex() == 4 || pgctrlMain->currentIndex() == 3))
                    HideRecordPage();
            });
    // Both the config menu's N16 and the video pop-up's N32 (F12 over the video) open the options
    // on the system tab.
    for (const char* name : {"N16", "N32"})
        if (QAction* a = findChild<QAction*>(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this,
                    [this] { openOptions(TfrmOptionsConfig::SystemTab); });
    using Command = StudyListQueries::Command;
    for (const auto& [name, command] :
         {std::pair{"btnFirst", Command::First}, std::pair{"btnPrior", Command::Previous},
          std::pair{"btnNext", Command::Next}, std::pair{"btnLast", Command::Last}}) {
        // Copied so the lambda captures a plain value for each button.
        const Command c = command;
        connect(button(name), &QToolButton::clicked, this, [this, c] { m_record->runCommand(c); });
    }
}

// ---- Start-up -----------------------------------------------------------------------

void TFormMain::FormCreate()
{
    // Shows whoever logged in before the window was created.
    lblUserName->setText(m_services.state.CurrentUserName);
    // Without the alias map no report field can be named: say so at once, not at the first print.
    const QString mapPath = m_services.appPath + QStringLiteral("ReportMap.xml");
    // Without the map, the error is shown and start-up goes on with m_aliases unloaded.
    if (!QFileInfo::exists(mapPath))
        m_services.prompter.error(QStringLiteral("当前目录下配置文件:") +
                                      QDir::toNativeSeparators(mapPath) + QStringLiteral(" 不存在"),
                                  QStringLiteral("错误提示"));
    else
        m_aliases.load(mapPath);
    // Read once here. Later uses (printing, options, F12 calls, registration setup) share this
    // copy, which openOptions hands to the options dialog.
    m_startup = StartupSettings::read(*m_settingsFile);
    m_record->setStateColumnIndex(m_startup.StateColumnIndex);
    // The image store and, in the network configuration, its server before the device: a
    // server that is away is named, and pictures wait for it in the upload queue.
    m_capture->FormCreate();
    // Freezing the live picture belongs to the own capture pipeline only.
    if (auto* freeze = GbSDK->findChild<QPushButton*>(QStringLiteral("btnOpenVideo")))
        freeze->setVisible(m_capture->graph() != nullptr);
    // The strip gets the controller's upload queue and cache as they stand after its start-up;
    // either may be null, as code elsewhere tests.
    m_strip->setUploadQueue(m_capture->uploads());
    m_strip->setPictureCache(m_capture->pictures());
    // The DICOM archive's queue, worked off in the background where an archive is set.
    m_archive = std::make_unique<ArchiveSender>(m_services.data.CnnDB(), m_appPath, m_computerName);
    if (QString why; !m_archive->start(&why))
        m_services.prompter.warning(why);
    m_strip->setArchiveSender(m_archive.get());
    // The pages lie under the 75-pixel top bar; the top bar, not tabs, switches them.
    pgctrlMain->move(0, 75);
    pgctrlMain->setCurrentIndex(0);
    pgctrlMain->tabBar()->hide();
    // Pictures left for another patient by a run that ended belong to nobody now.
    CleanOtherPatientFolder();
    // The editors follow the desktop's input method: nothing to switch here.
    if (m_startup.usecomorusb)
        OpenFootSwitch();
    m_record->applyColumnSettings();
    // The custom query offers the same dictionary, doctor and body-part lists as the form.
    m_study->fillLists(m_services.state.CurrentUserName);
    m_record->fillCriteriaLists();
    m_registration->fillLists(m_startup.ExamDevice);
    // The clip length saved by FormDestroy at the last exit.
    SpinEditLength->setValue(m_settingsFile->recordLength());
    m_registration->RzComboBoxDeviceName->setEditText(m_startup.ExamDevice);
    PrepareImageReview();
    FillKnowledgeTree();
    // 登陆系统后默认显示查询页面: the record page with today's studies of this device.
    if (m_services.data.ShowSearch()) {
        ShowRecordPage();
        m_record->PanelCustomQuery->show();
        m_record->runCommand(StudyListQueries::Command::TodayMachine);
    }
    // The pages are placed only once the window has its size (an earlier layout left the
    // record page without an area).
    FormResize();
    if (m_startup.showLastPat)
        m_record->runCommand(StudyListQueries::Command::LastPatient);
    // Save, delete and cancel start enabled.
    for (QAction* a : {ActionSavePatient, ActionCanclePatient, ActionDeletePatient})
        a->setEnabled(true);
    // The findings page first: the report is what a doctor opens the window for.
    m_study->pgctlFindings->setCurrentIndex(0);
    // Pictures of another patient a crash left unregistered: kept until the user decides.
    m_otherPatient->offerLeftovers();
}

void TFormMain::CleanOtherPatientFolder()
{
    // Delegated to the other-patient mode, which owns that folder.
    m_otherPatient->CleanOtherPatientFolder();
}

void TFormMain::OpenFootSwitch()
{
    auto* still = GbSDK->findChild<QPushButton*>(QStringLiteral("btnImage"));
    // The foot switch gets three callbacks: the record number, a still capture only while the
    // still button is enabled, and a refresh of an open enlarged preview.
    m_footSwitch = new FootSwitch({[this] { return m_study->RzEditBingLiNum->text(); },
                                   [this, still] {
                                       // Only while a capture device works.
                                       if (still && still->isEnabled())
                                           m_capture->btnImageClick();
                                   },
                                   // An open enlarged preview can reach the new picture.
                                   [this] { m_strip->RefreshEnlargedPreview(); }},
                                  this);
    m_serialTrigger = new SerialTrigger(this);
    connect(m_serialTrigger, &SerialTrigger::pulse, m_footSwitch, &FootSwitch::pulse);
    // The device path is built from the start-up port number and the configured port device.
    const QString device =
        SerialTrigger::devicePath(m_startup.portnum, m_settingsFile->portDevice());
    QString error;
    // A port that will not open is only reported; the foot switch object stays, receiving no
    // pulses.
    if (!m_serialTrigger->open(device, &error))
        m_services.prompter.warning(error, QStringLiteral("提示"));
}

void TFormMain::PrepareImageReview() {}
void TFormMain::FillKnowledgeTree()
{
    // The knowledge tree belongs to the report editing page, created in buildOverlay.
    m_reportEdit->knowledgeTree().FillKnowledgeTree();
}

qint64 TFormMain::LoadedStudyKey() const
{
    // Both keys come from the study panel's current state, read at each call.
    return m_study->current().LoadedStudyKey;
}

qint64 TFormMain::CurrentStudyKey() const
{
    return m_study->current().CurrentStudyKey;
}

// ---- Overlay ------------------------------------------------------------------------

void TFormMain::ShowRecordPage()
{
    // Page 0 is set before showing. setCurrentIndex emits nothing when the page is already
    // current, so pgctrlMainChange is also called directly below.
    pgctrlMain->setCurrentIndex(0);
    ScrollBoxPicture->show();
    // Covers the working view except the strip: a pnlGrap of 1920 x 1021 with a 155-pixel strip
    // gives an overlay 866 high below the top bar.
    pgctrlMain->setGeometry(0, GbTop->height(), pnlGrap->width(),
                            pnlGrap->height() - ScrollBoxPicture->height());
    pgctrlMain->show();
    pgctrlMain->raise();
    pgctrlMainChange();
    if (auto* b = GbTop->findChild<QToolButton*>(QStringLiteral("btnDelete")))
        b->setEnabled(true);
    btnCloseSearch->setVisible(true);
}

void TFormMain::HideRecordPage()
{
    // Leaves the overlay's height matched to the window before hiding it.
    pgctrlMain->resize(pgctrlMain->width(),
                       height() - GbTop->height() - ScrollBoxPicture->height());
    pgctrlMain->hide();
    btnCloseSearch->setVisible(false);
    // Statistics may have disabled the patient print buttons; back on the working view they are
    // offered again.
    offerPatientPrint(true);
}

// Enables or disables both print buttons together.
void TFormMain::offerPatientPrint(bool offered)
{
    // The statistics page prints its table; the patient's report is printed elsewhere.
    for (const char* name : {"RzBmpButton1", "btnPrint"})
        if (auto* b = GbTop->findChild<QToolButton*>(QLatin1String(name)))
            b->setEnabled(offered);
}

void TFormMain::pgctrlMainChange()
{
    // Statistics print without a patient.
    const bool study = CurrentStudyKey() > 0 || !m_reportPage->isPrintMode();
    btnPrintReport->setEnabled(study);
    btnAddImage->setEnabled(study);
    // On page 5 in statistics mode the bar's patient print is withheld; on every other page it is
    // offered.
    offerPatientPrint(pgctrlMain->currentIndex() != 5 || m_reportPage->isPrintMode());
    // Each page is entered on every change to it, so it reloads for the current study.
    if (pgctrlMain->currentIndex() == 5)
        m_reportPage->pageEntry();
    if (pgctrlMain->currentIndex() == 4)
        m_reportEdit->pageEntry();
    if (pgctrlMain->currentIndex() == 3)
        m_imageWindow->pageEntry();
}

// Signals are blocked so the page is entered only once, after the overlay has its geometry and is
// shown.
void TFormMain::ShowImageWindowPage()
{
    {
        const QSignalBlocker block(pgctrlMain);
        pgctrlMain->setCurrentIndex(3);
    }
    ScrollBoxPicture->show();
    pgctrlMain->setGeometry(overlayRect());
    pgctrlMain->show();
    pgctrlMain->raise();
    btnCloseSearch->setVisible(true);
    pgctrlMainChange();
}

// The report editing page (4) covers only the right side, so the study panel's editors it writes
// into stay visible. pnlRight's position is relative to pnlGrap, which lies below the top bar.
// Every other page covers the working view above the strip.
QRect TFormMain::overlayRect() const
{
    const int top = GbTop->height();
    if (pgctrlMain->currentIndex() == 4)
        return {pnlRight->x(), top + pnlRight->y(), pnlRight->width(), pnlRight->height()};
    return {0, top, pnlGrap->width(), pnlGrap->height() - ScrollBoxPicture->height()};
}

// Pressing the button again while its page is showing closes the overlay.
void TFormMain::ShowReportEditPage()
{
    if (pgctrlMain->isVisible() && pgctrlMain->currentIndex() == 4) {
        HideRecordPage();
        return;
    }
    {
        const QSignalBlocker block(pgctrlMain);
        pgctrlMain->setCurrentIndex(4);
    }
    pgctrlMainChange();
    ScrollBoxPicture->show();
    pgctrlMain->setGeometry(overlayRect());
    pgctrlMain->show();
    pgctrlMain->raise();
    btnCloseSearch->setVisible(true);
}

void TFormMain::ActionSysSetupExecute()
{
    // A non-empty text means the current doctor may not open the setup; the text is shown instead.
    const QString refusal = SetupRights::refusalShown(
        m_services.data.db(), m_services.state.CurrentUserKey, m_settingsFile->adminOnlySetup());
    if (!refusal.isEmpty()) {
        m_services.prompter.info(refusal, QStringLiteral("提示"));
        return;
    }
    TFormSysSetup dialog(m_services.data, m_services.prompter, this);
    // Asked at every change: the window stays open across a lock and another doctor's login.
    dialog.maintenance().setActingDoctor([this] { return m_services.state.CurrentUserKey; },
                                         m_settingsFile->adminOnlySetup());
    dialog.exec();
}

// Enters page 5 in statistics mode without firing currentChanged. Delete and patient print are
// disabled until ShowRecordPage or HideRecordPage offer them again.
void TFormMain::btnTJClick()
{
    {
        // The page is entered once, in statistics mode, not first in print mode.
        const QSignalBlocker block(pgctrlMain);
        pgctrlMain->setCurrentIndex(5);
    }
    ScrollBoxPicture->show();
    pgctrlMain->setGeometry(0, GbTop->height(), pnlGrap->width(),
                            pnlGrap->height() - ScrollBoxPicture->height());
    pgctrlMain->show();
    pgctrlMain->raise();
    btnCloseSearch->setVisible(true);
    m_reportPage->enterStatisticsMode();
    if (auto* b = GbTop->findChild<QToolButton*>(QStringLiteral("btnDelete")))
        b->setEnabled(false);
    offerPatientPrint(false);
}

void TFormMain::openOptions(int tab)
{
    // Opened on the requested tab with the shared start-up values; the administrator pages are
    // locked when the rights check returns a refusal.
    TfrmOptionsConfig dialog(m_services.data, *m_settingsFile, m_startup, m_appPath, tab, this);
    dialog.setPrompter(m_services.prompter);
    // The database, network and DICOM pages are the administrators'.
    dialog.lockAdministration(SetupRights::refusalShown(
        m_services.data.db(), m_services.state.CurrentUserKey, m_settingsFile->adminOnlySetup()));
    dialog.exec();
    // The DICOM settings may have changed: the sender starts again with them.
    m_archive->stop();
    m_archive->reloadSettings();
    if (QString why; !m_archive->start(&why))
        m_services.prompter.warning(why);
    m_strip->refreshArchiveStates();
    m_registration->RzComboBoxDeviceName->setCurrentText(
        dialog.RzComboBoxDeviceName->currentText());
}

void TFormMain::btnReportModalClick()
{
    // Created once and kept. The chosen finding and diagnosis segments are delivered into the
    // study panel's segment editors.
    if (!m_diagModal) {
        SegmentEditors& editors = m_study->segments();
        m_diagModal = new TFrmDiagModal(
            m_services.data.db(), m_services.prompter,
            [&editors](const SegmentList& finding, const SegmentList& diag) {
                editors.deliver(finding, diag);
            },
            this);
    }
    // While it shows, the main window takes no input.
    m_diagModal->show();
    m_diagModal->raise();
    m_diagModal->activateWindow();
}

void TFormMain::btnPrintClick()
{
    // Marks not saved are not on the picture that prints.
    if (m_imageWindow->hasUnsavedMarks()) {
        // Yes saves the marks first and stops when saving fails, No prints without them, and
        // Cancel prints nothing.
        switch (m_services.prompter.ask(
            QStringLiteral("影像视窗中图像的标注还没有保存，不保存则打印没有这些标注的图像。\n\n"
                           "是否先保存标注？"),
            QStringLiteral("提示"))) {
        case Prompter::Answer::Yes:
            if (!m_imageWindow->saveMarks())
                return;
            break;
        case Prompter::Answer::No:
            break;
        case Prompter::Answer::Cancel:
            return;
        }
    }
    studyPrint().print();
}

void TFormMain::GroupBox2Click()
{
    // A press anywhere on the study panel closes the floating body-part picker.
    m_registration->hideBodyPartPicker();
}

// ---- Window life ----------------------------------------------------------------------

void TFormMain::FormShow()
{
    // The title names the logged-in doctor. The editor font comes from the user's stored
    // preferences.
    setWindowTitle(QStringLiteral("诊断医生：") + m_services.state.CurrentUserName);
    const UserPrefs prefs;
    m_study->applyEditorFont(QFont(prefs.editorFontName(), prefs.editorFontSize()));
}

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show runs FormShow; later shows after minimising do not reset title or font.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TFormMain::FormResize()
{
    const QRect area = workArea();
    // Sets the geometry only when it differs. resizeEvent calls back here, so this check is what
    // ends that loop. An invalid area (no screen) leaves the window as it is.
    if (area.isValid() && geometry() != area)
        setGeometry(area);
}

void TFormMain::setWorkArea(const QRect& area)
{
    // A given area overrides the screen's from now on.
    m_workArea = area;
    FormResize();
}

QRect TFormMain::workArea() const
{
    if (m_workArea)
        return *m_workArea;
    // The window's own screen, else the primary screen, else an invalid rectangle.
    const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void TFormMain::resizeEvent(QResizeEvent* event)
{
    // The top bar is fitted to the new width before the base class and layout see it.
    fitTopBar(event->size().width());
    QWidget::resizeEvent(event);
    FormResize();
    // A visible overlay follows the new size.
    if (pgctrlMain && !pgctrlMain->isHidden())
        pgctrlMain->setGeometry(overlayRect());
}

void TFormMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    const QPoint p = pos();
    // Near-corner positions snap to the corner: (5, 3) moves to (0, 0). Positions on an axis such
    // as (0, 5) stay, and negative ones below 10 also snap.
    if (p.x() < 10 && p.y() < 10 && p.x() != 0 && p.y() != 0)
        move(0, 0);
}

void TFormMain::placeCaptureButtons(bool ownRow)
{
    // Beside the clip length where there is room, on a row of their own where there is not
    // (a narrow screen): never cut.
    auto* grid = static_cast<QGridLayout*>(GbSDK->layout());
    // The button row is built once. Later calls take it out of the grid and put the same layout
    // back in its new place.
    if (!m_captureButtonRow) {
        m_captureButtonRow = new QHBoxLayout;
        m_captureButtonRow->addStretch();
        for (QPushButton* b : m_captureButtons)
            m_captureButtonRow->addWidget(b);
    } else {
        grid->removeItem(m_captureButtonRow);
    }
    // Own row: row 1 across four columns. Otherwise column 4 of row 0, after the stretching column
    // 3.
    if (ownRow)
        grid->addLayout(m_captureButtonRow, 1, 0, 1, 4);
    else
        grid->addLayout(m_captureButtonRow, 0, 4);
    m_captureButtonsOwnRow = ownRow;
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GbSDK && event->type() == QEvent::Resize) {
        // Width of one row: the side margins plus, for each visible direct child, its minimum
        // hint, one spacing and 2. For example, margins 9 + 9 and three children of 60, 80 and 64
        // with spacing 6 give 18 + 68 + 88 + 72 = 246.
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        int oneRow = GbSDK->contentsMargins().left() + GbSDK->contentsMargins().right();
        for (QWidget* w : GbSDK->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                oneRow += w->minimumSizeHint().width() + GbSDK->layout()->spacing() + 2;
        // Buttons move only when the needed placement differs from the current one.
        if ((width < oneRow) != m_captureButtonsOwnRow)
            placeCaptureButtons(width < oneRow);
        return QWidget::eventFilter(watched, event);
    }
    // The overlay page follows the area it covers: at start it is placed before the window
    // is laid out (登陆系统后默认显示查询页面).
    if (watched == pnlGrap) {
        // The overlay follows pnlGrap's size while shown.
        if (event->type() == QEvent::Resize && pgctrlMain && !pgctrlMain->isHidden())
            pgctrlMain->setGeometry(overlayRect());
        return QWidget::eventFilter(watched, event);
    }
    // The top bar picture drags the window.
    if (watched == Image5 && event->type() == QEvent::MouseButtonPress) {
        // Pressing the title hands the move to the window system; the press is consumed.
        if (QWindow* w = windowHandle())
            w->startSystemMove();
        return true;
    }
    // Events come in while the window is still being built: the study panel may not be there.
    if (m_study && event->type() == QEvent::MouseButtonPress &&
        (watched == m_study->group() || watched == m_study->reportPanel()))
        GroupBox2Click();
    // Every event: the return button follows the overlay, the import button the study.
    if (btnCloseSearch && pgctrlMain && btnCloseSearch->isVisible() != pgctrlMain->isVisible())
        btnCloseSearch->setVisible(pgctrlMain->isVisible());
    if (tlbtnImport && m_study && tlbtnImport->isEnabled() != (CurrentStudyKey() > 0))
        tlbtnImport->setEnabled(CurrentStudyKey() > 0);
    return QWidget::eventFilter(watched, event);
}

void TFormMain::RestoreRequest()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

bool TFormMain::loginAs(const QString& userName)
{
    // A separate settings object on the same ini file: the login dialog writes the last user
    // there.
    Configer config(m_appPath + QStringLiteral("Configer.ini"));
    TFormLogin login(m_services.accounts, config, m_services.state, m_services.prompter, m_appPath,
                     this);
    // The dialog covers this window's frame, with the given doctor preselected when listed and no
    // exit button.
    login.prepareForLock(userName, frameGeometry());
    // A rejected dialog changes nothing here and returns false.
    if (login.exec() != QDialog::Accepted)
        return false;
    // Whoever logged in now is who the audit trail names from here on.
    m_services.data.db().setSession({}, m_services.state.CurrentUserName);
    // The top bar names whoever logged in now (locking, or another doctor chosen as 诊断医师).
    if (lblUserName)
        lblUserName->setText(m_services.state.CurrentUserName);
    setWindowTitle(QStringLiteral("诊断医生：") + m_services.state.CurrentUserName);
    return true;
}

void TFormMain::btnLockClick()
{
    const QString name = m_study->RzComboBoxdiagnostician->currentText().trimmed();
    // Nothing else can be used until a doctor logs in.
    while (!loginAs(name) || m_services.state.CurrentUserName.isEmpty()) {
    }
    QComboBox* diag = m_study->RzComboBoxdiagnostician;
    // findText gives -1 for a name not in the list, which leaves the combo box with no selection.
    diag->setCurrentIndex(diag->findText(m_services.state.CurrentUserName));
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
    // After a confirmed close, m_closing skips the question on any later close.
    if (!m_closing && !m_services.prompter.show(
                          QStringLiteral("确实要退出超声诊断系统吗？"), QStringLiteral("退出确认"),
                          Prompter::Icon::Information, Prompter::Buttons::OkCancel)) {
        event->ignore();
        return;
    }
    m_closing = true;
    // The recording is finished before the session ends and the database closes.
    m_capture->FormCloseQuery();
    // The doctor is no longer logged in here: other stations stop naming this one.
    m_services.accounts.endSession();
    m_services.data.db().close();
    event->accept();
    // Queued, so quit runs after this handler has accepted the close.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TFormMain::FormDestroy()
{
    // Saved only while both exist. Resetting the settings makes a second call do nothing.
    if (m_settingsFile && SpinEditLength) {
        m_settingsFile->setRecordLength(SpinEditLength->value());
        m_settingsFile.reset();
    }
}
