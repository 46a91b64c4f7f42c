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
        // Which calibrated picture's ruler the shown one should measure with.
        std::function<QString(const QStringList& pictures, bool* ok)> askRulerPicture = {};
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
    // Marks drawn, moved or deleted on the shown picture and not saved.
    bool hasUnsavedMarks() const;
    // 保存标注 of the shown picture; false when nothing could be saved.
    bool saveMarks();
    // 标定: the selected measuring line spans a known length on the machine's ruler.
    void btnCalibrateClick();
    // 沿用标定: the shown still measures with the ruler of another picture of the study, or,
    // when it already does, no longer.
    void btnUseCalibrationClick();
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
    // Depth and zoom change between frames: a ruler belongs to the picture it was read on, and
    // another picture uses it only when the user says so. Kept by picture name (names are
    // never reused) in data/calibration.ini.
    QString calibrationFile() const;
    double ownRuler(const QString& picture) const;
    QString borrowedRuler(const QString& picture) const;
    bool storeRuler(const QString& group, const QString& picture, const QVariant& value);
    QString shownPicture() const;
    QStringList calibratedPictures() const; // of the study, the shown one left out
    int m_waitingFor = -1; // the picture shown once the image server delivered it
};
