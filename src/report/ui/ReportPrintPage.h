#pragma once

#include "report/ReportImages.h"
#include "report/StudyReport.h"

#include <QObject>

#include <functional>

class Configer;
class Database;
class Prompter;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPrinter;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class ReportAliases;
class ReportImageList;
class ReportPreview;

// The main window's page "报告打印": a template of doc/ previewed for the current study with
// the study's images beside it (print mode). Statistics use the same page with their own
// template list.
class ReportPrintPage : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        const Database& db;
        Prompter& prompter;
        const ReportAliases& aliases;
        const Configer& config;
        QString appPath; // ends in '/'
        std::function<qint64()> currentStudyKey{};
        std::function<StudyReport::Texts()> texts{}; // values in use
        ReportImages::Resolver resolve{};
        // Before the study's pictures are listed: brings those kept elsewhere (another
        // room's, from the image server) so that the preview shows them.
        std::function<void()> fetchPictures{};
        std::function<void(int tab)> openOptions{};
        // The patient's print command (print mode's 打印报告).
        std::function<void()> printStudy{};
    };

    ReportPrintPage(Services services, QWidget* page, QObject* parent = nullptr);

    // Every entry of the page (the main window's page change).
    void pageEntry();
    // Statistics mode (the top bar's 统计): the statistics list instead of the template list,
    // the tab 综合统计 instead of 打印图像. The page stays in it.
    void enterStatisticsMode();
    void cmbStatistChange();
    void RzCheckBox1Click();
    void RzCheckBox2Click();
    void RzGroup10Items0Click(); // 创建新报告单样式
    void RzGroup10Items1Click(); // 修改此报告单样式
    void RzGroup11ItemClick(int command);
    void ComboBoxTemplateChange();
    void cmbZoomChange();
    void btnRefreshClick();
    // Print mode: the template list is shown (statistics hide it).
    bool isPrintMode() const;
    // A picture double-clicked in the strip or the page's list goes into the clicked picture
    // of the preview; false when the page cannot take it (not shown, not in print mode).
    bool placeImage(const QString& path);
    // 打印报告: the patient's print window in print mode; in statistics mode the statistics
    // report through the print dialog.
    void btnPrintReportClick();
    // Replaces the print dialog (tests print without one); true when printing goes ahead.
    void setPrintDialog(std::function<bool(QPrinter&)> dialog)
    {
        m_printDialog = std::move(dialog);
    }

    ReportEngine& report() { return m_report.engine(); }

    QLabel* lblTemplate = nullptr;
    QComboBox* ComboBoxTemplate = nullptr;
    QComboBox* cmbStatist = nullptr;
    QComboBox* cmbZoom = nullptr;
    QToolButton* btnRefresh = nullptr;
    ReportPreview* frxPreview = nullptr;
    QTabWidget* pgctlReport = nullptr;
    QWidget* TabSheet14 = nullptr; // 综合统计
    QDateEdit* dtStartDate = nullptr;
    QDateEdit* dtEndDate = nullptr;
    QCheckBox* RzCheckBox1 = nullptr;
    QCheckBox* RzCheckBox2 = nullptr;
    QPushButton* btnPreviewTJ = nullptr;
    ReportImageList* imageList = nullptr;
    QPushButton* btnPrintReport = nullptr;
    QPushButton* btnAddImage = nullptr;

private:
    void build(QWidget* page);
    void rebuildImageList();
    void loadTemplate();
    void loadStatistics();
    void relist();
    QString folder() const; // doc/ in print mode, Statist/ in statistics mode

    Services m_services;
    QWidget* m_page;
    StudyReport m_report;
    bool m_entered = false;
    bool m_relist = false; // the designer changed the folder since the last refresh
    std::function<bool(QPrinter&)> m_printDialog;
};
