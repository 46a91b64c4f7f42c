/*
 * Declares the capture-card settings dialog, which works on a CaptureController it holds by
 * reference and does not own, so that controller must outlive the dialog. Its widgets are created
 * by the dialog and kept as plain pointers, while the three public slots answer the dialog's
 * buttons and the private handlers answer changes on its combo boxes.
 */
#pragma once

#include "capture/CaptureBackend.h"

#include "capture/ui/CaptureFormatDialog.h"

#include <QDialog>

class CaptureController;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

// 采集卡设置: device, format, signal, crop, filter and compressor pages. Device changes act
// at once; 确定 writes the settings, 取消 writes nothing.
class TFormSetup : public QDialog
{
    Q_OBJECT
public:
    TFormSetup(CaptureController& capture, QWidget* parent = nullptr);

    // Static, so a key for a ProcAmp value can be had without building the dialog.
    static QString procAmpKey(ProcAmp p);

public slots:
    void Button1Click(); // 确定
    void Button2Click(); // 取消
    void Button3Click(); // 默认

private:
    void FormCreate();
    void ComboBoxVideoDeviceChange();
    void ComboBoxVideoSourceChange();
    void ComboBoxAudioDeviceChange();
    void ComboBoxAudioSourceChange();
    void cmbVideoSizeChange();
    void ComboBoxStandardChange();
    void showFormatPage(CaptureFormatDialog::Page page);
    void fillCombo(QComboBox* box, const QStringList& items, const QString& current);

    CaptureController& m_capture;
    // Starts true, before any page is built.
    bool m_loading = true;
    QTabWidget* m_pages;
    QComboBox *ComboBoxVideoDevice, *ComboBoxVideoSource, *ComboBoxAudioDevice,
        *ComboBoxAudioSource, *ComboBoxStandard, *cmbVideoSize;
    QLabel* lblVideoSize;
    QPushButton *btnCaptureSetup, *btnPreviewSetup, *btnOtherSeup, *btnColor;
    // Four sliders, each with a value label in m_values.
    QSlider* m_bars[4];
    QLabel* m_values[4];
    QCheckBox *CheckBoxEnableCrop, *CheckBoxEnable;
    QSpinBox *SpinEditTop, *SpinEditLeft, *SpinEditWidth, *SpinEditHeight;
    QComboBox* ColorBoxColor;
    // The only widget pointer given an initial value here; the others hold garbage until the
    // dialog sets them.
    QLabel* lblCompressSize = nullptr;
    QListWidget* lstCmpressLst;
};
