#pragma once

#include "review/ImageItem.h"
#include "review/ui/AnnotationEditor.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class Prompter;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QScrollBar;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TEMview;

// The image window page (影像视窗): one picture of the study in the view, its marks and the
// tools, the scroll bar and the wheel that walk the strip.
class ImageWindowPage : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        Prompter& prompter;
        QString appPath; // annotation files go to its data/
        std::function<QList<ImageItem>()> items = {};
        std::function<int()> currentIndex = {};
        std::function<qint64()> studyKey = {};
        // 系统: the keyword dialog; the 诊断数据 page prepared on first entry.
        std::function<void()> openSysViewSetup = {};
        std::function<void(QWidget* page)> prepareDiagnosisData = {};
        // Replaced by tests: the text of a new label, the save-as target, a known length.
        std::function<QString()> askText = {};
        std::function<QString(bool* jpeg)> askSavePath = {};
        std::function<double(bool* ok)> askKnownLength = {};
        // The marks of a picture were saved (network configuration: they go to the server).
        std::function<void(const QString& picturePath, const QString& marksPath)> marksSaved = {};
    };

    ImageWindowPage(Services services, QWidget* page, QObject* parent = nullptr);

    void ShowStripPicture(int index);
    // The view belongs to the current study: empty, its marks gone and its tools disabled
    // when there is no current picture (another study, a picture that cannot be shown).
    void clearPicture();
    void trkbrImagePosChange(int position);
    void pageEntry();
    // The strip was (re)loaded: the scroll bar takes 0 … count − 1.
    void setPictureCount(int count);
    // A picture fetched from the image server arrived: shown when it is the one waited for.
    void pictureArrived(int index);
    // Next (+1) or previous (−1) picture, within the scroll bar's range.
    void step(int delta);
    const QString& AnnotationFilePath() const { return m_annotationPath; }
    AnnotationEditor& editor() { return *m_editor; }
    // 标定: the selected measuring line spans a known length on the machine's ruler.
    void btnCalibrateClick();
    QString statusText() const;

    QWidget* page = nullptr;
    QWidget* pnlLayout = nullptr;
    TEMview* EMview1 = nullptr;
    QScrollBar* trkbrImagePos = nullptr;
    QTabWidget* pgctlImageCtrl = nullptr;
    QGroupBox* grpConfig = nullptr;
    QGroupBox* grpAnn = nullptr;
    QSpinBox* spnFrame = nullptr;
    QLabel* lblImageStatus = nullptr;
    QLabel* lblZoom = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTools();
    QToolButton* tool(QGroupBox* group, const char* name, const QString& text, const QString& hint,
                      int row, int column);
    void modeButton(QToolButton* button, AnnotationEditor::Mode mode);
    void enableTools();
    void applyCalibration();
    void status(const QString& text);
    void viewChanged();

    Services m_s;
    AnnotationEditor* m_editor = nullptr;
    QButtonGroup* m_modes = nullptr;
    QString m_annotationPath;
    bool m_entered = false;
    int m_shown = -1;
    // Millimetres per pixel of stills, per study, from a marker of known length.
    QString calibrationFile() const;
    double calibration(qint64 studyKey);
    void setCalibration(qint64 studyKey, double mmPerPixel);
    QHash<qint64, double> m_calibration; // mm per pixel by study key, read once from the file
    int m_waitingFor = -1;               // the picture shown once the image server delivered it
};
