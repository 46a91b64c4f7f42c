#include "report/ui/ReportPrintPage.h"

#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/DbError.h"
#include "report/ReportTemplates.h"
#include "report/ui/ReportImageList.h"
#include "report/ui/ReportPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

ReportPrintPage::ReportPrintPage(Services services, QWidget* page, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_page(page),
      m_report(m_services.db, m_services.aliases)
{
    build(page);
}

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
    auto* advanced = new QWidget(pgctlReport);
    auto* advancedLayout = new QVBoxLayout(advanced);
    auto* setup = new QGroupBox(QStringLiteral("设置"), advanced);
    auto* setupLayout = new QVBoxLayout(setup);
    auto* printSetup = new QPushButton(QStringLiteral("打印设置"), setup);
    printSetup->setObjectName(QStringLiteral("RzGroup9Items0"));
    setupLayout->addWidget(printSetup);
    advancedLayout->addWidget(setup);
    advancedLayout->addStretch(1);
    pgctlReport->addTab(advanced, QStringLiteral("高级功能"));
    rightLayout->addWidget(pgctlReport, 1);
    body->addWidget(right);
    root->addLayout(body, 1);

    connect(ComboBoxTemplate, &QComboBox::activated, this,
            &ReportPrintPage::ComboBoxTemplateChange);
    connect(cmbZoom, &QComboBox::activated, this, &ReportPrintPage::cmbZoomChange);
    connect(btnRefresh, &QToolButton::clicked, this, &ReportPrintPage::btnRefreshClick);
    connect(btnAddImage, &QPushButton::clicked, this, [this] {
        if (ReportImages::fill(m_report.engine(), imageList->chosenPaths()) > 0)
            frxPreview->refresh();
    });
    connect(printSetup, &QPushButton::clicked, this, [this] {
        if (m_services.openOptions)
            m_services.openOptions(2);
    });
    connect(imageList, &ReportImageList::imageDoubleClicked, this, [this](int index) {
        if (index >= 0 && index < imageList->images().size())
            placeImage(imageList->images()[index].Path);
    });
}

bool ReportPrintPage::isPrintMode() const
{
    return !ComboBoxTemplate->isHidden();
}

void ReportPrintPage::pageEntry()
{
    if (!m_entered) {
        m_entered = true;
        pgctlReport->setCurrentIndex(0);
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
    if (isPrintMode()) {
        cmbZoomChange();
        rebuildImageList();
        loadTemplate();
    }
}

void ReportPrintPage::rebuildImageList()
{
    try {
        imageList->setImages(
            ReportImages::load(m_services.db, m_services.currentStudyKey(), m_services.resolve));
    } catch (const DbError& e) {
        m_services.prompter.error(e.message(), QStringLiteral("错误提示"));
    }
}

void ReportPrintPage::loadTemplate()
{
    const QString path =
        m_services.appPath + QStringLiteral("doc/") + ComboBoxTemplate->currentText();
    if (ComboBoxTemplate->currentIndex() < 0 || !QFileInfo::exists(path))
        return;
    frxPreview->forgetClickedPicture();
    try {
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

void ReportPrintPage::cmbZoomChange()
{
    frxPreview->applyZoomEntry(cmbZoom->currentIndex());
    if (frxPreview->isVisible())
        frxPreview->setFocus();
}

void ReportPrintPage::btnRefreshClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cmbZoomChange();
    if (isPrintMode()) {
        rebuildImageList();
        loadTemplate();
    }
    QApplication::restoreOverrideCursor();
}

bool ReportPrintPage::placeImage(const QString& path)
{
    if (!m_page->isVisible() || !isPrintMode())
        return false;
    ReportImages::place(frxPreview->clickedPicture(), path, m_services.prompter);
    frxPreview->refresh();
    return true;
}
