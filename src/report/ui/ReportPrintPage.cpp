/*
 * Builds and drives the report-print page: a bar with the template or statistics list and the zoom
 * list, a ReportPreview, and a side panel with the image list, the statistics range and the
 * advanced commands. One object serves two modes, told apart by whether ComboBoxTemplate is
 * hidden. Print mode loads a template from doc/ for the current study; statistics mode, entered
 * through enterStatisticsMode, loads a template from Statist/ and fills it from StatisticsData
 * over the two dates. pageEntry runs whenever the page is entered: its first call fills the lists
 * and zoom from the configuration, and every call reloads the report. m_report's engine is shared
 * by the preview, the exports and printing.
 */
#include "report/ui/ReportPrintPage.h"

#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "report/ReportAliases.h"
#include "report/ReportTemplates.h"
#include "report/StatisticsData.h"
#include "report/engine/FrPainter.h"
#include "report/ui/ReportExportCommands.h"
#include "report/ui/ReportImageList.h"
#include "report/ui/ReportPaper.h"
#include "report/ui/ReportPreview.h"
#include "report/ui/ReportPrintDialog.h"
#include "report/ui/TfrmReportDesigner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// m_report's initializer reads m_services, so m_services must stay declared before m_report.
ReportPrintPage::ReportPrintPage(Services services, QWidget* page, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_page(page),
      m_report(m_services.db, m_services.aliases)
{
    build(page);
}

// Builds all widgets with the page as owner; the statistics list and the statistics tab start
// hidden, because the page opens in print mode.
void ReportPrintPage::build(QWidget* page)
{
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    lblTemplate = new QLabel(QStringLiteral(" 打印模板选择->"), page);
    lblTemplate->setObjectName(QStringLiteral("lblTemplate"));
    ComboBoxTemplate = new QComboBox(page);
    ComboBoxTemplate->setObjectName(QStringLiteral("ComboBoxTemplate"));
    ComboBoxTemplate->setMinimumWidth(220);
    cmbStatist = new QComboBox(page);
    cmbStatist->setObjectName(QStringLiteral("cmbStatist"));
    cmbStatist->setMinimumWidth(220);
    cmbStatist->hide();
    cmbZoom = new QComboBox(page);
    cmbZoom->setObjectName(QStringLiteral("cmbZoom"));
    cmbZoom->addItems(ReportTemplates::zoomEntries());
    btnRefresh = new QToolButton(page);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setText(QStringLiteral("刷新"));
    btnRefresh->setToolTip(QStringLiteral("刷新当前打印模板"));
    bar->addWidget(lblTemplate);
    bar->addWidget(ComboBoxTemplate);
    bar->addWidget(cmbStatist);
    bar->addWidget(new QLabel(QStringLiteral("视图比例："), page));
    bar->addWidget(cmbZoom);
    bar->addWidget(btnRefresh);
    bar->addStretch(1);
    root->addLayout(bar);

    auto* body = new QHBoxLayout;
    frxPreview = new ReportPreview(page);
    body->addWidget(frxPreview, 1);
    auto* right = new QWidget(page);
    right->setFixedWidth(183);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    btnPrintReport = new QPushButton(QStringLiteral("打印报告"), right);
    btnPrintReport->setObjectName(QStringLiteral("btnPrintReport"));
    btnAddImage = new QPushButton(QStringLiteral("加入图像"), right);
    btnAddImage->setObjectName(QStringLiteral("btnAddImage"));
    rightLayout->addWidget(btnPrintReport);
    rightLayout->addWidget(btnAddImage);
    pgctlReport = new QTabWidget(right);
    pgctlReport->setObjectName(QStringLiteral("pgctlReport"));
    pgctlReport->setTabPosition(QTabWidget::South);
    imageList =
        new ReportImageList(ReportImageList::Style::MainPage, m_services.appPath, pgctlReport);
    pgctlReport->addTab(imageList, QStringLiteral("打印图像"));
    TabSheet14 = new QWidget(pgctlReport);
    TabSheet14->setObjectName(QStringLiteral("TabSheet14"));
    TabSheet14->setToolTip(QStringLiteral("统计模板可预设计，联系开发商..."));
    auto* stats = new QGridLayout(TabSheet14);
    // The dates start at the database server's day when the database is open, otherwise at the
    // local day.
    const QDate today =
        m_services.db.isOpen() ? m_services.db.serverNow().date() : QDate::currentDate();
    dtStartDate = new QDateEdit(today, TabSheet14);
    dtStartDate->setObjectName(QStringLiteral("dtStartDate"));
    dtEndDate = new QDateEdit(today, TabSheet14);
    dtEndDate->setObjectName(QStringLiteral("dtEndDate"));
    for (QDateEdit* d : {dtStartDate, dtEndDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    RzCheckBox1 = new QCheckBox(TabSheet14);
    RzCheckBox1->setObjectName(QStringLiteral("RzCheckBox1"));
    RzCheckBox2 = new QCheckBox(TabSheet14);
    RzCheckBox2->setObjectName(QStringLiteral("RzCheckBox2"));
    RzCheckBox1->setChecked(true);
    RzCheckBox2->setChecked(true);
    stats->addWidget(new QLabel(QStringLiteral("起始时间："), TabSheet14), 0, 0, 1, 2);
    stats->addWidget(RzCheckBox1, 1, 0);
    stats->addWidget(dtStartDate, 1, 1);
    stats->addWidget(new QLabel(QStringLiteral("截止时间："), TabSheet14), 2, 0, 1, 2);
    stats->addWidget(RzCheckBox2, 3, 0);
    stats->addWidget(dtEndDate, 3, 1);
    btnPreviewTJ = new QPushButton(QStringLiteral("预览统计表"), TabSheet14);
    btnPreviewTJ->setObjectName(QStringLiteral("btnPreviewTJ"));
    stats->addWidget(btnPreviewTJ, 4, 0, 1, 2);
    stats->setRowStretch(5, 1);
    stats->setColumnStretch(1, 1);
    pgctlReport->addTab(TabSheet14, QStringLiteral("综合统计"));
    connect(RzCheckBox1, &QCheckBox::clicked, this, &ReportPrintPage::RzCheckBox1Click);
    connect(RzCheckBox2, &QCheckBox::clicked, this, &ReportPrintPage::RzCheckBox2Click);
    // The statistics preview button shares the refresh handler, which reloads statistics in this
    // mode.
    connect(btnPreviewTJ, &QPushButton::clicked, this, &ReportPrintPage::btnRefreshClick);
    // A statistics template chosen is shown over the range at once.
    connect(cmbStatist, &QComboBox::activated, this, &ReportPrintPage::cmbStatistChange);
    connect(btnPrintReport, &QPushButton::clicked, this, &ReportPrintPage::btnPrintReportClick);
    ReportExportCommands::AdvancedCommands commands;
    // Options are opened only when the service gives a callback for them.
    commands.printSetup = [this] {
        if (m_services.openOptions)
            m_services.openOptions(2);
    };
    commands.create = [this] { RzGroup10Items0Click(); };
    commands.modify = [this] { RzGroup10Items1Click(); };
    commands.exportTo = [this](ReportExportCommands::Command c) { RzGroup11ItemClick(c); };
    QWidget* advanced = ReportExportCommands::advancedTab(pgctlReport, commands);
    pgctlReport->addTab(advanced, QStringLiteral("高级功能"));
    // 综合统计 shows only in statistics mode.
    pgctlReport->setTabVisible(pgctlReport->indexOf(TabSheet14), false);
    rightLayout->addWidget(pgctlReport, 1);
    body->addWidget(right);
    root->addLayout(body, 1);

    connect(ComboBoxTemplate, &QComboBox::activated, this,
            &ReportPrintPage::ComboBoxTemplateChange);
    connect(cmbZoom, &QComboBox::activated, this, &ReportPrintPage::cmbZoomChange);
    connect(btnRefresh, &QToolButton::clicked, this, &ReportPrintPage::btnRefreshClick);
    // The preview is repainted only when at least one chosen image found a place.
    connect(btnAddImage, &QPushButton::clicked, this, [this] {
        if (ReportImages::fill(m_report.engine(), imageList->chosenPaths()) > 0)
            frxPreview->refresh();
    });
    // The index comes from the list widget and is checked against its images before use.
    connect(imageList, &ReportImageList::imageDoubleClicked, this, [this](int index) {
        if (index >= 0 && index < imageList->images().size())
            placeImage(imageList->images()[index].Path);
    });
}

// Uses isHidden rather than isVisible, so the mode reads correctly while the page itself is not
// shown.
bool ReportPrintPage::isPrintMode() const
{
    return !ComboBoxTemplate->isHidden();
}

// Only the first entry fills the template lists, the default template and the zoom; a configured
// zoom outside the list falls back to entry 0.
void ReportPrintPage::pageEntry()
{
    if (!m_entered) {
        m_entered = true;
        // The first page that shows (打印图像, or 综合统计 in statistics mode).
        for (int i = 0; i < pgctlReport->count(); ++i)
            if (pgctlReport->isTabVisible(i)) {
                pgctlReport->setCurrentIndex(i);
                break;
            }
        const QStringList names =
            ReportTemplates::list(m_services.appPath + QStringLiteral("doc/"));
        ComboBoxTemplate->clear();
        ComboBoxTemplate->addItems(names);
        ComboBoxTemplate->setCurrentIndex(
            ReportTemplates::defaultIndex(names, m_services.config.defaultModal()));
        const int zoom = m_services.config.defaultZoom();
        cmbZoom->setCurrentIndex(zoom >= 0 && zoom < cmbZoom->count() ? zoom : 0);
        cmbStatist->clear();
        cmbStatist->addItems(
            ReportTemplates::list(m_services.appPath + QStringLiteral("Statist/")));
        cmbStatist->setCurrentIndex(cmbStatist->count() > 0 ? 0 : -1);
    }
    // Both branches apply the zoom before loading, so the new pages are laid out at the chosen
    // zoom.
    if (isPrintMode()) {
        cmbZoomChange();
        if (m_services.fetchPictures)
            m_services.fetchPictures();
        rebuildImageList();
        loadTemplate();
    } else {
        cmbZoomChange();
        loadStatistics();
    }
}

// The switch runs one way: no code here brings the print mode back.
void ReportPrintPage::enterStatisticsMode()
{
    lblTemplate->setText(QStringLiteral("统计模板选择->"));
    // Here printing prints the statistics; the patient's report is not offered.
    btnPrintReport->setText(QStringLiteral("打印统计表"));
    btnPrintReport->setToolTip(QStringLiteral("打印当前统计表"));
    btnPrintReport->setEnabled(true);
    btnAddImage->hide();
    frxPreview->setReport(&m_report.engine());
    ComboBoxTemplate->hide();
    cmbStatist->show();
    pgctlReport->setTabVisible(pgctlReport->indexOf(imageList), false);
    pgctlReport->setTabVisible(pgctlReport->indexOf(TabSheet14), true);
    pgctlReport->setCurrentWidget(TabSheet14);
    pageEntry();
}

void ReportPrintPage::cmbStatistChange()
{
    loadStatistics();
}

void ReportPrintPage::RzCheckBox1Click()
{
    dtStartDate->setEnabled(RzCheckBox1->isChecked());
}

void ReportPrintPage::RzCheckBox2Click()
{
    dtEndDate->setEnabled(RzCheckBox2->isChecked());
}

QString ReportPrintPage::folder() const
{
    return m_services.appPath +
           (isPrintMode() ? QStringLiteral("doc/") : QStringLiteral("Statist/"));
}

// In this mode folder() is Statist/. A missing file or an empty list leaves the preview as it was;
// a load or database error is shown and stops before prepare.
void ReportPrintPage::loadStatistics()
{
    const QString path = folder() + cmbStatist->currentText();
    if (cmbStatist->currentIndex() < 0 || !QFileInfo::exists(path))
        return;
    ReportEngine& engine = m_report.engine();
    if (!engine.loadFromFile(path)) {
        m_services.prompter.error(engine.error(), QStringLiteral("错误提示"));
        return;
    }
    // The two pickers' dates always make the range, whatever their boxes say.
    const QDate from = dtStartDate->date(), to = dtEndDate->date();
    FrReportData data;
    try {
        data = StatisticsData::reportData(m_services.db, from, to, m_services.aliases,
                                          engine.templ().attributes);
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    // Texts are filled before setReport, so the images the preview renders already carry them.
    engine.prepare(data);
    StudyReport::fillAfterLoad(engine, m_services.texts());
    frxPreview->setReport(&engine);
    if (frxPreview->isVisible())
        frxPreview->setFocus();
}

// The former index is kept when still valid; otherwise the first entry, or -1 for an empty list
// (index 3 and a new list of 2 names give 0).
void ReportPrintPage::relist()
{
    QComboBox* list = isPrintMode() ? ComboBoxTemplate : cmbStatist;
    const int index = list->currentIndex();
    list->clear();
    list->addItems(ReportTemplates::list(folder()));
    list->setCurrentIndex(index >= 0 && index < list->count() ? index
                                                              : (list->count() > 0 ? 0 : -1));
    m_relist = false;
}

// A non-empty result from the designer marks the list to be read again at the next refresh.
void ReportPrintPage::RzGroup10Items0Click()
{
    if (!TfrmReportDesigner::createStyle(m_page, m_services.prompter, m_services.aliases.list(),
                                         m_report.engine(), folder())
             .isEmpty())
        m_relist = true;
}

// The template opened is the current entry of whichever list the mode uses.
void ReportPrintPage::RzGroup10Items1Click()
{
    QComboBox* list = isPrintMode() ? ComboBoxTemplate : cmbStatist;
    const QString path = folder() + list->currentText();
    if (list->currentIndex() < 0 || !QFileInfo::exists(path))
        return;
    // The list is read again at the next refresh, as a saved design may have a new name.
    m_relist = true;
    TfrmReportDesigner::edit(m_page, m_services.prompter, m_services.aliases.list(), path, nullptr,
                             folder());
}

// command is an int from the advanced tab, cast back to the Command it was made from.
void ReportPrintPage::RzGroup11ItemClick(int command)
{
    ReportExportCommands::Target target;
    target.parent = m_page;
    target.prompter = &m_services.prompter;
    target.report = &m_report.engine();
    target.preview = frxPreview;
    // Exports leave the pages as they are: pictures placed by hand stay.
    target.prepareAgain = [this] { isPrintMode() ? frxPreview->refresh() : loadStatistics(); };
    // A statistics table is no patient's: it is proposed under the template's name.
    if (isPrintMode() && m_services.currentStudyKey)
        target.baseName =
            ReportExportCommands::baseName(m_services.db, m_services.currentStudyKey());
    else
        target.baseName = ReportExportCommands::statisticsName(
            cmbStatist->currentText(), dtStartDate->date(), dtEndDate->date());
    target.configPath = m_services.config.file().path();
    ReportExportCommands::run(ReportExportCommands::Command(command), target);
}

// On a database error the message is shown and the image list keeps its former images.
void ReportPrintPage::rebuildImageList()
{
    try {
        imageList->setImages(
            ReportImages::load(m_services.db, m_services.currentStudyKey(), m_services.resolve));
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
    }
}

// Always reads doc/, whatever the mode. The clicked picture is dropped first, because its indices
// would point into the new pages.
void ReportPrintPage::loadTemplate()
{
    const QString path =
        m_services.appPath + QStringLiteral("doc/") + ComboBoxTemplate->currentText();
    if (ComboBoxTemplate->currentIndex() < 0 || !QFileInfo::exists(path))
        return;
    frxPreview->forgetClickedPicture();
    try {
        // A failed load shows a message only when the template itself was unreadable; other
        // failures leave the preview silently as it was.
        if (!m_report.load(path, m_services.currentStudyKey(), m_services.texts())) {
            if (m_report.templateUnreadable())
                m_services.prompter.error(m_report.error(), QStringLiteral("错误提示"));
            return;
        }
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    frxPreview->setReport(&m_report.engine());
    if (frxPreview->isVisible())
        frxPreview->setFocus();
}

void ReportPrintPage::ComboBoxTemplateChange()
{
    loadTemplate();
}

// An empty zoom list gives index -1, which applyZoomEntry treats as 100%.
void ReportPrintPage::cmbZoomChange()
{
    frxPreview->applyZoomEntry(cmbZoom->currentIndex());
    if (frxPreview->isVisible())
        frxPreview->setFocus();
}

// The lists are read again before reloading, so the load uses the name now in the refreshed list;
// no step returns early, so the wait cursor is always restored.
void ReportPrintPage::btnRefreshClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cmbZoomChange();
    if (m_relist)
        relist();
    if (isPrintMode()) {
        rebuildImageList();
        loadTemplate();
    } else {
        loadStatistics();
    }
    QApplication::restoreOverrideCursor();
}

// False, and nothing placed, when the page is hidden or in statistics mode.
bool ReportPrintPage::placeImage(const QString& path)
{
    if (!m_page->isVisible() || !isPrintMode())
        return false;
    ReportImages::place(frxPreview->clickedPicture(), path, m_services.prompter);
    frxPreview->refresh();
    return true;
}

// In print mode printing is handed to the printStudy service. Statistics go through the dialog,
// then a question when ink falls outside the printable area (Cancel stops), then
// ReportPaper::print, with any error shown after a prefix.
void ReportPrintPage::btnPrintReportClick()
{
    if (isPrintMode()) {
        if (m_services.printStudy)
            m_services.printStudy();
        return;
    }
    ReportEngine& engine = m_report.engine();
    if (engine.pageCount() == 0) {
        m_services.prompter.info(QStringLiteral("没有可以打印的统计表，请先选择统计模板。"));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The document name names the job and the PDF that print-to-file proposes.
    printer.setDocName(ReportExportCommands::statisticsName(
        cmbStatist->currentText(), dtStartDate->date(), dtEndDate->date()));
    int first = 0, last = 0;
    if (!ReportPrintDialog::ask(printer, m_page, engine.pageCount(), m_printDialog, &first, &last))
        return;
    const QString check = ReportPaper::checkMessage(printer, engine.prepared(), first, last);
    if (!check.isEmpty() &&
        !m_services.prompter.show(check, QStringLiteral("提示"), Prompter::Icon::Question,
                                  Prompter::Buttons::OkCancelSafe))
        return;
    QString error;
    if (!ReportPaper::print(printer, engine.prepared(), first, last, &error))
        m_services.prompter.error(QStringLiteral("打印失败：") + error, QStringLiteral("错误提示"));
}
