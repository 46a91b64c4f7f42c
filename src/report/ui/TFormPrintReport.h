#pragma once

#include "report/PrintJob.h"
#include "report/StudyReport.h"
#include "report/ui/ReportExportCommands.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class Configer;
class Database;
class Prompter;
class QComboBox;
class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class ReportAliases;
class ReportImageList;
class ReportPreview;

// The print window: the study's report on the chosen template with the chosen images,
// looked over, adjusted and printed.
class TFormPrintReport : public QDialog
{
    Q_OBJECT
public:
    using Services = PrintJob;

    explicit TFormPrintReport(Services services, QWidget* parent = nullptr);
    ~TFormPrintReport() override;

    // Replaces the print dialog (tests print to a chosen queue without a dialog). Returns
    // true when the printer is set up and printing should go ahead.
    void setPrintDialog(std::function<bool(QPrinter&)> dialog)
    {
        m_printDialog = std::move(dialog);
    }

    void FormCreate();
    void FormShow();
    void FormResize();
    void ComboBoxTemplateClick();
    void cmbZoomChange();
    void btnRefreshClick();
    void RzBmpButton1Click(); // print
    void RzButtonAddImagesClick();
    void RzBmpButton14Click() { reject(); }
    void RzBmpButton15Click() { showMinimized(); }
    void RzGroup9Items0Click();           // 打印设置
    void RzGroup10Items0Click();          // 创建新报告单样式
    void RzGroup10Items1Click();          // 修改此报告单样式
    void RzGroup11ItemClick(int command); // 输出: the seven exports
    // One export to a file named already (the save dialog's answer).
    bool exportFile(int command, const QString& path);

    // Places one study image into the clicked picture (double click in the image list); the
    // image becomes chosen and stays in that place until the template is loaded again.
    void placeImage(int index);
    // Fills freshly prepared pages with the chosen images and the places given by hand: the
    // preview shows exactly what is chosen.
    void fillImages();
    // A picture emptied in the preview (double click): its image is no longer chosen and its
    // place stays empty.
    void pictureCleared(int page, int item);

    ReportEngine& report() { return m_report.engine(); }
    const QString& lastArchive() const { return m_lastArchive; }
    const QStringList& templates() const { return m_templates; }

    QLabel* Image1 = nullptr;
    QListWidget* ComboBoxTemplate = nullptr;
    QComboBox* cmbZoom = nullptr;
    QToolButton* btnRefresh = nullptr;
    ReportPreview* frxPreview = nullptr;
    QPushButton* RzButtonAddImages = nullptr;
    QPushButton* RzBmpButton1 = nullptr;
    QLabel* lblLeftOff = nullptr; // the chosen pictures the template cannot hold
    QTabWidget* pgctrlRight = nullptr;
    ReportImageList* imageList = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* TimerSelImageToView = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadTemplate();
    // The border of what the last chosen printer (at first the default one) can print.
    void showPrintableBorder();
    // The chosen stills that stand on no page ("图像4（I1000004.jpg）"), and their word in
    // the window with the templates that would hold them.
    QStringList leftOff();
    void showLeftOff();
    void relistTemplates(const QString& select);
    void build();
    QString templatePath() const;
    ReportExportCommands::Target exportTarget();

    Services m_services;
    StudyReport m_report;
    QStringList m_templates;
    QString m_folder;
    QString m_lastArchive;
    QString m_printerName;
    ReportImages::Placements m_placed;
    bool m_shown = false;
    std::function<bool(QPrinter&)> m_printDialog;
};
