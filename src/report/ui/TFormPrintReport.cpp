/*
 * Shows one study's print window: a frameless, screen-sized dialog with the template list and zoom
 * on the left, the preview in the middle and the study's images and further commands on the right.
 * On first show FormShow lists the class folder's templates, loads the images, picks a template
 * and loads it with the study's data; fillImages then rebuilds the prepared pages from scratch and
 * places the chosen pictures plus those placed by hand (m_placed, slot to row name). showLeftOff
 * warns about chosen pictures the template cannot hold. Printing checks the study, images and
 * paper, prints the chosen range, records the print in one transaction and, for a whole print,
 * archives a copy.
 */
#include "report/ui/TFormPrintReport.h"

#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/AuditTrail.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "report/ReportAliases.h"
#include "report/ReportTemplates.h"
#include "report/ui/ReportExportCommands.h"
#include "report/ui/ReportImageList.h"
#include "report/ui/ReportPaper.h"
#include "report/ui/ReportPreview.h"
#include "report/ui/ReportPrintDialog.h"
#include "report/ui/TfrmReportDesigner.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

// The window has no frame, so build supplies the title bar and moves the window from the caption
// label.
TFormPrintReport::TFormPrintReport(Services services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_services(std::move(services)),
      m_report(m_services.db, m_services.aliases)
{
    setObjectName(QStringLiteral("TFormPrintReport"));
    setWindowTitle(QStringLiteral("打印报告"));
    build();
    FormCreate();
}

TFormPrintReport::~TFormPrintReport() = default;

void TFormPrintReport::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Title bar: a picture that drags the window, the caption, minimize and close.
    auto* top = new QWidget(this);
    top->setFixedHeight(46);
    top->setAttribute(Qt::WA_StyledBackground);
    top->setObjectName(QStringLiteral("pnlTitle"));
    top->setStyleSheet(QStringLiteral(
        "#pnlTitle { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1c5d8c, stop:1 "
        "#0e3d61); }"
        "#pnlTitle QLabel, #pnlTitle QToolButton { color:white; }"
        "#pnlTitle QToolButton { font-size:13px; padding:4px 10px; border-radius:4px; }"
        "#pnlTitle QToolButton:hover { background: rgba(255,255,255,0.16); }"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(10, 0, 6, 0);
    // The title picture carries the caption and drags the window.
    Image1 = new QLabel(QStringLiteral("打印报告"), top);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setToolTip(QStringLiteral("按下鼠标可以拖动窗体，以便在单屏下看图写报告..."));
    Image1->setStyleSheet(QStringLiteral("font-size:18px; font-weight:bold;"));
    // The filter turns a press on the caption into a system move of the window.
    Image1->installEventFilter(this);
    topLayout->addWidget(Image1, 1);
    auto* minimize = new QToolButton(top);
    minimize->setObjectName(QStringLiteral("RzBmpButton15"));
    minimize->setText(QStringLiteral("最小化"));
    minimize->setToolTip(QStringLiteral("最小化"));
    auto* close = new QToolButton(top);
    close->setObjectName(QStringLiteral("RzBmpButton14"));
    close->setText(QStringLiteral("关闭"));
    close->setToolTip(QStringLiteral("关闭"));
    topLayout->addWidget(minimize);
    topLayout->addWidget(close);
    connect(minimize, &QToolButton::clicked, this, &TFormPrintReport::RzBmpButton15Click);
    connect(close, &QToolButton::clicked, this, &TFormPrintReport::RzBmpButton14Click);
    root->addWidget(top);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 4, 4, 4);
    root->addLayout(body, 1);

    // Left: templates and zoom.
    auto* left = new QWidget(this);
    left->setFixedWidth(130);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("打印模板选择："), left));
    ComboBoxTemplate = new QListWidget(left);
    ComboBoxTemplate->setObjectName(QStringLiteral("ComboBoxTemplate"));
    ComboBoxTemplate->setFixedHeight(157);
    leftLayout->addWidget(ComboBoxTemplate);
    leftLayout->addWidget(new QLabel(QStringLiteral("视图比例："), left));
    cmbZoom = new QComboBox(left);
    cmbZoom->setObjectName(QStringLiteral("cmbZoom"));
    cmbZoom->addItems(ReportTemplates::zoomEntries());
    leftLayout->addWidget(cmbZoom);
    btnRefresh = new QToolButton(left);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setText(QStringLiteral("刷新"));
    btnRefresh->setToolTip(QStringLiteral("刷新当前打印模板"));
    btnRefresh->setMinimumSize(120, 30);
    leftLayout->addWidget(btnRefresh);
    leftLayout->addStretch(1);
    body->addWidget(left);
    connect(ComboBoxTemplate, &QListWidget::itemClicked, this, [this] { ComboBoxTemplateClick(); });
    // activated fires only for a choice by the user, so the zoom saved in the configuration is the
    // user's and not one set by FormShow.
    connect(cmbZoom, &QComboBox::activated, this, [this](int index) {
        m_services.config.setPrintWindowZoom(index);
        cmbZoomChange();
    });
    connect(btnRefresh, &QToolButton::clicked, this, &TFormPrintReport::btnRefreshClick);

    // Centre: the preview.
    frxPreview = new ReportPreview(this);
    body->addWidget(frxPreview, 1);

    // Right: apply, print, and the pages of images and further commands.
    auto* right = new QWidget(this);
    right->setFixedWidth(183);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    RzButtonAddImages = new QPushButton(QStringLiteral("加入图像"), right);
    RzButtonAddImages->setObjectName(QStringLiteral("RzButtonAddImages"));
    RzButtonAddImages->setToolTip(QStringLiteral("把选中的图像放入报告"));
    RzButtonAddImages->setMinimumHeight(32);
    RzBmpButton1 = new QPushButton(QStringLiteral("打印"), right);
    RzBmpButton1->setObjectName(QStringLiteral("RzBmpButton1"));
    RzBmpButton1->setToolTip(QStringLiteral("打印当前报告"));
    RzBmpButton1->setMinimumHeight(40);
    RzBmpButton1->setStyleSheet(QStringLiteral("font-size:16px; font-weight:bold;"));
    rightLayout->addWidget(RzButtonAddImages);
    rightLayout->addWidget(RzBmpButton1);
    lblLeftOff = new QLabel(right);
    lblLeftOff->setObjectName(QStringLiteral("lblLeftOff"));
    lblLeftOff->setWordWrap(true);
    lblLeftOff->setStyleSheet(QStringLiteral("color:#b00000; font-weight:bold;"));
    lblLeftOff->hide();
    rightLayout->addWidget(lblLeftOff);
    pgctrlRight = new QTabWidget(right);
    pgctrlRight->setObjectName(QStringLiteral("RzPageControl1"));
    pgctrlRight->setTabPosition(QTabWidget::South);
    imageList =
        new ReportImageList(ReportImageList::Style::PrintWindow, m_services.appPath, pgctrlRight);
    pgctrlRight->addTab(imageList, QStringLiteral("打印图像"));
    ReportExportCommands::AdvancedCommands commands;
    commands.printSetup = [this] { RzGroup9Items0Click(); };
    commands.create = [this] { RzGroup10Items0Click(); };
    commands.modify = [this] { RzGroup10Items1Click(); };
    commands.exportTo = [this](ReportExportCommands::Command c) { RzGroup11ItemClick(c); };
    QWidget* advanced = ReportExportCommands::advancedTab(pgctrlRight, commands);
    pgctrlRight->addTab(advanced, QStringLiteral("高级功能"));
    rightLayout->addWidget(pgctrlRight, 1);
    body->addWidget(right);
    connect(RzButtonAddImages, &QPushButton::clicked, this,
            &TFormPrintReport::RzButtonAddImagesClick);
    connect(RzBmpButton1, &QPushButton::clicked, this, &TFormPrintReport::RzBmpButton1Click);
    // A click on the image list's selection fills the pictures the same way as the add button.
    connect(imageList, &ReportImageList::selectionClicked, this,
            &TFormPrintReport::RzButtonAddImagesClick);
    // A double-clicked image goes into the picture last clicked in the preview; a cleared picture
    // in the preview empties its slot.
    connect(imageList, &ReportImageList::imageDoubleClicked, this, &TFormPrintReport::placeImage);
    connect(frxPreview, &ReportPreview::pictureCleared, this, &TFormPrintReport::pictureCleared);

    // loadTemplate disables the list and refresh and starts this timer; 400 ms later both are
    // enabled again, so a second load cannot start sooner.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(400);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        ComboBoxTemplate->setEnabled(true);
        btnRefresh->setEnabled(true);
    });
    // 600 ms after a template loads, the pictures are filled; printing fills at once if this timer
    // is still pending.
    TimerSelImageToView = new QTimer(this);
    TimerSelImageToView->setObjectName(QStringLiteral("TimerSelImageToView"));
    TimerSelImageToView->setInterval(600);
    connect(TimerSelImageToView, &QTimer::timeout, this, [this] {
        TimerSelImageToView->stop();
        fillImages();
    });
}

void TFormPrintReport::FormCreate()
{
    pgctrlRight->setCurrentIndex(0);
}

// The first show alone sizes the window to the screen's available area and loads everything.
void TFormPrintReport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        if (const QScreen* s = screen())
            setGeometry(s->availableGeometry());
        FormShow();
    }
}

void TFormPrintReport::FormShow()
{
    // The preview gets the engine before any template loads.
    frxPreview->setReport(&m_report.engine());
    m_folder = m_services.appPath + ReportTemplates::classFolder(m_services.printMClss);
    m_templates = ReportTemplates::list(m_folder);
    ComboBoxTemplate->clear();
    ComboBoxTemplate->addItems(m_templates);
    // The default template is selected here and chosen again below once the images and the strip's
    // selection are known.
    const int defaultModal = m_services.config.defaultModal();
    ComboBoxTemplate->setCurrentRow(ReportTemplates::defaultIndex(m_templates, defaultModal));
    // The page as wide as the preview, or the zoom the user chose here last time.
    const int zoom = m_services.config.printWindowZoom();
    // A stored zoom outside the list's range falls back to entry 5.
    cmbZoom->setCurrentIndex(zoom >= 0 && zoom < cmbZoom->count() ? zoom : 5);
    cmbZoomChange();

    // A database error while loading images is reported, and the window goes on with whatever the
    // image list held.
    try {
        imageList->setImages(
            ReportImages::load(m_services.db, m_services.studyKey, m_services.resolve));
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
    }
    // The result of taking over the strip's selection, together with the body part, chooses the
    // template.
    const int chosen = imageList->takeOverSelection(m_services.stripSelection);
    ComboBoxTemplate->setCurrentRow(
        ReportTemplates::choose(m_templates, m_services.bodyPart, chosen, defaultModal));
    loadTemplate();
    // Pictures are filled right away as well as by the pending timer.
    RzButtonAddImagesClick();
}

// Empty when no row is selected; callers treat empty as nothing to load or edit.
QString TFormPrintReport::templatePath() const
{
    const QListWidgetItem* item = ComboBoxTemplate->currentItem();
    return item ? m_folder + item->text() : QString();
}

void TFormPrintReport::loadTemplate()
{
    // The list is locked and the timer started before the path checks, so even a missing template
    // locks the list for 400 ms.
    ComboBoxTemplate->setEnabled(false);
    btnRefresh->setEnabled(false);
    Timer1->start();
    const QString path = templatePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Slots and the clicked picture belong to the previous template, so both are dropped before
    // loading.
    frxPreview->forgetClickedPicture();
    m_placed.clear();
    bool loaded = false;
    try {
        loaded = m_report.load(path, m_services.studyKey, m_services.texts);
    } catch (const DbError& e) {
        // The wait cursor is restored on every way out.
        QApplication::restoreOverrideCursor();
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        // A study without a row loads nothing; an unreadable template says why.
        if (m_report.templateUnreadable())
            m_services.prompter.error(m_report.error(), QStringLiteral("错误提示"));
        return;
    }
    frxPreview->setReport(&m_report.engine());
    // The printable border is drawn for the new pages before the pictures are filled by the timer.
    showPrintableBorder();
    TimerSelImageToView->start();
    if (frxPreview->isVisible())
        frxPreview->setFocus();
}

// The printer is the system default until a print to a native printer chooses another; without
// pages no margins are shown, otherwise the unprintable margins of the first page's sheet on that
// printer.
void TFormPrintReport::showPrintableBorder()
{
    const auto& pages = m_report.engine().prepared().pages;
    if (m_printerName.isEmpty())
        m_printerName = QPrinterInfo::defaultPrinterName();
    frxPreview->setUnprintable(
        pages.empty() ? QMarginsF() : ReportPaper::sheetFor(m_printerName, pages[0]).unprintable);
}

void TFormPrintReport::ComboBoxTemplateClick()
{
    loadTemplate();
}

void TFormPrintReport::cmbZoomChange()
{
    frxPreview->applyZoomEntry(cmbZoom->currentIndex());
    if (frxPreview->isVisible())
        frxPreview->setFocus();
}

void TFormPrintReport::btnRefreshClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Refresh applies the zoom again and reloads the template only while the list is visible.
    cmbZoomChange();
    if (ComboBoxTemplate->isVisible())
        loadTemplate();
    QApplication::restoreOverrideCursor();
}

void TFormPrintReport::RzButtonAddImagesClick()
{
    imageList->applyPanelColours();
    fillImages();
}

void TFormPrintReport::fillImages()
{
    // Without a loaded template there is nothing to fill.
    if (!m_report.engine().isLoaded())
        return;
    // From fresh pages each time: a picture unticked since the last fill leaves no trace.
    m_report.restorePrepared();
    ReportImages::fill(m_report.engine(), imageList->images(), m_placed);
    frxPreview->refresh();
    showLeftOff();
}

// asPrinted over every page returns a list parallel to images, whose Chosen tells whether each
// picture reached the pages; entries are named 1-based, as 图像3 for index 2.
QStringList TFormPrintReport::leftOff()
{
    ReportEngine& engine = m_report.engine();
    const QList<ReportImage>& images = imageList->images();
    const QList<ReportImage> shown =
        ReportImages::asPrinted(engine, 0, engine.pageCount() - 1, images);
    QStringList off;
    for (int i = 0; i < images.size(); ++i)
        // A picture that cannot be read is named as such, not as one without a place.
        if (images[i].Chosen && images[i].IsStill && !shown[i].Chosen &&
            ReportImages::unreadable({images[i].Path}).isEmpty())
            off << QStringLiteral("图像%1（%2）").arg(i + 1).arg(images[i].rowName());
    return off;
}

void TFormPrintReport::showLeftOff()
{
    const QStringList off = leftOff();
    // Counts the chosen still pictures, the number a template must hold.
    int chosen = 0;
    for (const ReportImage& i : imageList->images())
        chosen += i.Chosen && i.IsStill;
    // The templates that hold every chosen picture stand out in the list.
    QStringList fitting;
    for (int r = 0; r < ComboBoxTemplate->count(); ++r) {
        QListWidgetItem* item = ComboBoxTemplate->item(r);
        const int holds = ReportTemplates::pictureSlots(m_folder + item->text());
        QFont font = item->font();
        // Templates are bolded only while pictures are left off; with 5 chosen, a template of 4
        // slots is not bold and one of 6 is.
        font.setBold(!off.isEmpty() && holds >= chosen);
        item->setFont(font);
        item->setToolTip(QStringLiteral("可放 %1 幅图像").arg(holds));
        if (!off.isEmpty() && holds >= chosen)
            fitting << QFileInfo(item->text()).completeBaseName();
    }
    if (off.isEmpty()) {
        lblLeftOff->hide();
        lblLeftOff->clear();
        return;
    }
    QString text = QStringLiteral("模板放不下所选的 %1 幅图像，这些图像不会打印：%2。")
                       .arg(chosen)
                       .arg(off.join(QStringLiteral("、")));
    // A heart or brain study is offered the templates of its kind first.
    for (const QString& kind : {QStringLiteral("心脏"), QStringLiteral("颅脑")}) {
        QStringList ofKind;
        for (const QString& name : fitting)
            if (name.contains(kind))
                ofKind << name;
        if (m_services.bodyPart.contains(kind) && !ofKind.isEmpty())
            fitting = ofKind;
    }
    text += fitting.isEmpty()
                ? QStringLiteral("没有能放下 %1 幅图像的模板，请减少所选图像。").arg(chosen)
                : QStringLiteral("能放下的模板：%1。").arg(fitting.join(QStringLiteral("、")));
    lblLeftOff->setText(text);
    lblLeftOff->show();
}

// A picture needs a clicked picture slot in the preview and an existing file; clips are refused
// with a message.
void TFormPrintReport::placeImage(int index)
{
    if (index < 0 || index >= imageList->images().size())
        return;
    const ReportImage& image = imageList->images()[index];
    FrObject* target = frxPreview->clickedPicture();
    const int slot = ReportImages::slotOf(m_report.engine(), target);
    if (slot < 0 || !QFileInfo::exists(image.Path))
        return;
    if (ReportImages::isClip(image.Path)) {
        m_services.prompter.info(QStringLiteral("视频图像不能打印..."));
        return;
    }
    // One picture stands in one place.
    for (auto it = m_placed.begin(); it != m_placed.end();)
        it = it.value() == image.rowName() ? m_placed.erase(it) : std::next(it);
    m_placed.insert(slot, image.rowName());
    // The placed picture is ticked so fill and the printed record count it.
    imageList->setChosen(index, true);
    fillImages();
}

// Pages out of range and objects that are not picture slots are ignored.
void TFormPrintReport::pictureCleared(int page, int item)
{
    ReportEngine& engine = m_report.engine();
    if (page < 0 || page >= engine.pageCount())
        return;
    const FrObject* object = &engine.prepared().pages[size_t(page)].items[size_t(item)];
    const int slot = ReportImages::slotOf(engine, object);
    if (slot < 0)
        return;
    // The entry whose picture the slot held (fill loads each entry from its own path).
    int was = -1;
    // The last entry whose path equals the object's file link is taken; an empty link matches
    // none.
    for (int i = 0; i < imageList->images().size() && !object->fileLink.isEmpty(); ++i)
        if (imageList->images()[i].Path == object->fileLink)
            was = i;
    // The slot keeps an entry with an empty name, and the picture that held it is unticked before
    // the pages are filled again.
    m_placed.insert(slot, QString());
    if (was >= 0)
        imageList->setChosen(was, false);
    fillImages();
}

void TFormPrintReport::RzBmpButton1Click()
{
    ReportEngine& engine = m_report.engine();
    // A fill still pending from the timer is done now, so the print carries the pictures.
    if (TimerSelImageToView->isActive()) {
        TimerSelImageToView->stop();
        fillImages();
    }
    if (engine.pageCount() == 0) {
        m_services.prompter.info(QStringLiteral("没有可以打印的报告，请先选择打印模板。"));
        return;
    }
    // A study another station deleted while this window was open is not printed, archived or
    // sent on.
    try {
        // Only a positive study key is checked; a count of 0 means the study row is gone and
        // printing stops.
        if (m_services.studyKey > 0 &&
            m_services.db
                    .scalar(QStringLiteral("select count(*) from study where study_key = ?"),
                            {m_services.studyKey})
                    .toLongLong() == 0) {
            m_services.prompter.warning(StudyGone::text() + QStringLiteral("，不能打印。"),
                                        QStringLiteral("提示信息"));
            return;
        }
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    const QStringList damaged =
        ReportImages::unreadable(ReportImages::chosenPaths(imageList->images()));
    // Unreadable chosen pictures and pictures left off each need a confirmation; declining either
    // prints nothing.
    if (!damaged.isEmpty() &&
        !m_services.prompter.show(
            ReportImages::unreadableMessage(damaged) + QStringLiteral("\n\n是否仍要打印？"),
            QStringLiteral("提示"), Prompter::Icon::Question, Prompter::Buttons::OkCancelSafe))
        return;
    // The message is the label's text, which showLeftOff set at the last fill.
    if (const QStringList off = leftOff();
        !off.isEmpty() &&
        !m_services.prompter.show(lblLeftOff->text() + QStringLiteral("\n\n是否仍要打印？"),
                                  QStringLiteral("提示"), Prompter::Icon::Question,
                                  Prompter::Buttons::OkCancelSafe))
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The job and a file printed to are named after the study: 超声号_姓名.
    printer.setDocName(ReportExportCommands::baseName(m_services.db, m_services.studyKey));
    // A cancelled dialog prints nothing, so the study is not marked printed either.
    int first = 0, last = 0;
    // The dialog returns a 0-based page range in first and last.
    if (!ReportPrintDialog::ask(printer, this, engine.pageCount(), m_printDialog, &first, &last))
        return;
    // Texts go into the pages only after the dialog, so a cancelled dialog leaves the report
    // unchanged.
    StudyReport::fillBeforePrint(engine, m_services.texts);
    const QString check = ReportPaper::checkMessage(printer, engine.prepared(), first, last);
    // Only a real printer changes the printer whose border the preview shows; printing to a file
    // leaves it.
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        m_printerName = printer.printerName();
        showPrintableBorder();
    }
    if (!check.isEmpty() &&
        !m_services.prompter.show(check, QStringLiteral("提示"), Prompter::Icon::Question,
                                  Prompter::Buttons::OkCancelSafe))
        return;
    QString printError;
    if (!ReportPaper::print(printer, engine.prepared(), first, last, &printError)) {
        m_services.prompter.error(QStringLiteral("打印失败：") + printError,
                                  QStringLiteral("错误提示"));
        return;
    }
    // Some pages again (页数从 2 到 2) are paper only: what the report holds and its archived
    // whole copy stay as the whole print left them.
    const bool whole = first == 0 && last == engine.pageCount() - 1;
    try {
        // The printed mark, the pictures' places and the audit row stand or fall together.
        m_services.db.inTransaction([&] {
            StudyReport::markPrinted(m_services.db, m_services.studyKey);
            if (whole)
                ReportImages::recordOnPrint(
                    m_services.db, m_services.studyKey,
                    ReportImages::asPrinted(engine, first, last, imageList->images()));
            AuditTrail(m_services.db)
                .record(AuditAction::Print,
                        QStringLiteral("%1 第 %2-%3 页，打印机 %4")
                            .arg(ComboBoxTemplate->currentItem()
                                     ? ComboBoxTemplate->currentItem()->text()
                                     : QString())
                            .arg(first + 1)
                            .arg(last + 1)
                            .arg(printer.printerName()),
                        m_services.studyKey);
        });
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
    }
    // The copy of what was handed out, beside the study's pictures.
    const QString folder = m_services.archiveFolder ? m_services.archiveFolder() : QString();
    if (folder.isEmpty() || !whole)
        return;
    QString error;
    m_lastArchive =
        StudyReport::archive(engine, folder, QDateTime::currentDateTime(), first, last, &error);
    // An empty path means the copy failed; the message carries the reason, and otherwise the
    // archived callback gets the path.
    if (m_lastArchive.isEmpty())
        m_services.prompter.warning(QStringLiteral("报告已打印，但未能保存报告副本：") + error);
    else if (m_services.archived)
        m_services.archived(m_lastArchive);
}

// A new style saved in the folder is listed and selected by its file name; an empty result changes
// nothing.
void TFormPrintReport::RzGroup10Items0Click()
{
    const QString saved = TfrmReportDesigner::createStyle(
        this, m_services.prompter, m_services.aliases.list(), m_report.engine(), m_folder);
    if (!saved.isEmpty())
        relistTemplates(QFileInfo(saved).fileName());
}

void TFormPrintReport::RzGroup10Items1Click()
{
    const QString path = templatePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // After an edit the list is rebuilt and the same template loaded again.
    if (!TfrmReportDesigner::edit(this, m_services.prompter, m_services.aliases.list(), path,
                                  nullptr, m_folder)
             .isEmpty())
        relistTemplates(QFileInfo(path).fileName());
}

ReportExportCommands::Target TFormPrintReport::exportTarget()
{
    ReportExportCommands::Target target;
    target.parent = this;
    target.prompter = &m_services.prompter;
    target.report = &m_report.engine();
    target.preview = frxPreview;
    // The report as shown, pictures placed by hand included.
    target.prepareAgain = [this] { fillImages(); };
    target.baseName = ReportExportCommands::baseName(m_services.db, m_services.studyKey);
    target.configPath = m_services.config.file().path();
    return target;
}

void TFormPrintReport::RzGroup11ItemClick(int command)
{
    ReportExportCommands::run(ReportExportCommands::Command(command), exportTarget());
}

// The same commands as the menu, but writing to the given path.
bool TFormPrintReport::exportFile(int command, const QString& path)
{
    return ReportExportCommands::exportTo(ReportExportCommands::Command(command), exportTarget(),
                                          path);
}

void TFormPrintReport::relistTemplates(const QString& select)
{
    m_templates = ReportTemplates::list(m_folder);
    ComboBoxTemplate->clear();
    ComboBoxTemplate->addItems(m_templates);
    // A name missing from the list gives -1, and the first row is selected instead.
    ComboBoxTemplate->setCurrentRow(std::max(0, int(m_templates.indexOf(select))));
    loadTemplate();
    RzButtonAddImagesClick();
}

void TFormPrintReport::RzGroup9Items0Click()
{
    // 打印设置 opens the options on their print tab.
    if (m_services.openOptions)
        m_services.openOptions(2);
}

// Each resize of this window sets the main window (the parent's top-level window) to the screen's
// available area.
void TFormPrintReport::FormResize()
{
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* s = screen();
    if (main && s)
        main->setGeometry(s->availableGeometry());
}

void TFormPrintReport::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Wheel turns not taken by a child widget scroll the preview by the vertical angle delta.
void TFormPrintReport::wheelEvent(QWheelEvent* event)
{
    frxPreview->scrollByDelta(event->angleDelta().y());
    event->accept();
}

bool TFormPrintReport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == Image1) {
        if (QWindow* w = windowHandle())
            w->startSystemMove();
        // The press is consumed so the label does nothing else with it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
