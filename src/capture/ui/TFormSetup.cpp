/*
 * Builds a six-tab capture-card settings dialog that is kept in step with the controller's backend
 * and its configuration. The constructor lays out the pages and connects them, then FormCreate
 * loads current values with m_loading raised so the change handlers stay idle. After that, each
 * handler sends its choice to the backend at once, stopping and restarting the preview where a
 * device or stream format changes. Button1Click writes the dialog's state to the configuration and
 * closes only if every write was kept. Graph mode keeps devices and the standard by name; the
 * other mode keeps them by index and shows different controls.
 */
#include "capture/ui/TFormSetup.h"

#include "capture/EncoderCatalogue.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/CaptureFormatDialog.h"
#include "capture/ui/VideoWidget.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/ui/WidgetHelpers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Index i here matches m_bars[i], m_values[i], barNames and captions in the constructor and in
// every loop below.
constexpr ProcAmp AllProcAmps[4] = {ProcAmp::Brightness, ProcAmp::Contrast, ProcAmp::Hue,
                                    ProcAmp::Saturation};

QSpinBox* spin(const char* name, int lo, int hi, QWidget* parent)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    return s;
}

// Red goes to the low byte, green to the next and blue to the third; e.g. pure red (255, 0, 0)
// gives 0x0000FF, the same order the preset colours use.
int colourToStored(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

// Gives the configuration key and the value-label suffix for each setting; the empty fallback is
// reached only for a value outside the four cases.
QString TFormSetup::procAmpKey(ProcAmp p)
{
    switch (p) {
    case ProcAmp::Brightness:
        return QStringLiteral("Brightness");
    case ProcAmp::Contrast:
        return QStringLiteral("Contrast");
    case ProcAmp::Hue:
        return QStringLiteral("Hue");
    case ProcAmp::Saturation:
        return QStringLiteral("Saturation");
    }
    return {};
}

TFormSetup::TFormSetup(CaptureController& capture, QWidget* parent)
    : QDialog(parent), m_capture(capture)
{
    setObjectName(QStringLiteral("TFormSetup"));
    setWindowTitle(QStringLiteral("采集卡设置"));
    auto* outer = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    outer->addWidget(m_pages);

    // 设备
    auto* device = new QWidget;
    auto* df = new QFormLayout(device);
    ComboBoxVideoDevice = WidgetHelpers::choiceCombo("ComboBoxVideoDevice", device);
    ComboBoxVideoSource = WidgetHelpers::choiceCombo("ComboBoxVideoSource", device);
    ComboBoxAudioDevice = WidgetHelpers::choiceCombo("ComboBoxAudioDevice", device);
    ComboBoxAudioSource = WidgetHelpers::choiceCombo("ComboBoxAudioSource", device);
    df->addRow(QStringLiteral("视频设备"), ComboBoxVideoDevice);
    df->addRow(QStringLiteral("视频输入"), ComboBoxVideoSource);
    df->addRow(QStringLiteral("音频设备"), ComboBoxAudioDevice);
    df->addRow(QStringLiteral("音频输入"), ComboBoxAudioSource);
    m_pages->addTab(device, QStringLiteral("设备"));

    // 格式
    auto* format = new QWidget;
    auto* ff = new QFormLayout(format);
    cmbVideoSize = WidgetHelpers::choiceCombo("cmbVideoSize", format);
    lblVideoSize = new QLabel(QStringLiteral("视频尺寸"), format);
    ff->addRow(lblVideoSize, cmbVideoSize);
    btnCaptureSetup = new QPushButton(QStringLiteral("捕获设置"), format);
    btnCaptureSetup->setObjectName(QStringLiteral("btnCaptureSetup"));
    btnPreviewSetup = new QPushButton(QStringLiteral("预览设置"), format);
    btnPreviewSetup->setObjectName(QStringLiteral("btnPreviewSetup"));
    btnOtherSeup = new QPushButton(QStringLiteral("其他设置"), format);
    btnOtherSeup->setObjectName(QStringLiteral("btnOtherSeup"));
    ff->addRow(btnCaptureSetup);
    ff->addRow(btnPreviewSetup);
    ff->addRow(btnOtherSeup);
    m_pages->addTab(format, QStringLiteral("格式"));

    // 信号
    auto* signal = new QWidget;
    auto* sg = new QGridLayout(signal);
    ComboBoxStandard = WidgetHelpers::choiceCombo("ComboBoxStandard", signal);
    sg->addWidget(new QLabel(QStringLiteral("视频制式"), signal), 0, 0);
    sg->addWidget(ComboBoxStandard, 0, 1, 1, 2);
    const char* barNames[4] = {"TrackBarBrightness", "TrackBarContrast", "TrackBarHue",
                               "TrackBarSaturation"};
    const QString captions[4] = {QStringLiteral("亮度"), QStringLiteral("对比度"),
                                 QStringLiteral("色调"), QStringLiteral("饱和度")};
    // Each slider shows its value and, outside loading, sends it to the backend at once, so moving
    // a slider changes the live picture before 确定.
    for (int i = 0; i < 4; ++i) {
        m_bars[i] = new QSlider(Qt::Horizontal, signal);
        m_bars[i]->setObjectName(QString::fromLatin1(barNames[i]));
        m_values[i] = new QLabel(signal);
        m_values[i]->setObjectName(QStringLiteral("lblValue") + procAmpKey(AllProcAmps[i]));
        sg->addWidget(new QLabel(captions[i], signal), i + 1, 0);
        sg->addWidget(m_bars[i], i + 1, 1);
        sg->addWidget(m_values[i], i + 1, 2);
        connect(m_bars[i], &QSlider::valueChanged, this, [this, i](int v) {
            m_values[i]->setNum(v);
            if (!m_loading && m_capture.backend())
                m_capture.backend()->setProcAmp(AllProcAmps[i], v);
        });
    }
    auto* Button3 = new QPushButton(QStringLiteral("默认"), signal);
    Button3->setObjectName(QStringLiteral("Button3"));
    sg->addWidget(Button3, 5, 2);
    m_pages->addTab(signal, QStringLiteral("信号"));

    // 裁剪
    auto* crop = new QWidget;
    auto* cf = new QFormLayout(crop);
    CheckBoxEnableCrop = new QCheckBox(QStringLiteral("裁剪图像"), crop);
    CheckBoxEnableCrop->setObjectName(QStringLiteral("CheckBoxEnableCrop"));
    // Crop limits are fixed in pixels: top up to 576, left up to 768, width at least 48 and height
    // at least 36.
    SpinEditTop = spin("SpinEditTop", 0, 576, crop);
    SpinEditLeft = spin("SpinEditLeft", 0, 768, crop);
    SpinEditWidth = spin("SpinEditWidth", 48, 768, crop);
    SpinEditHeight = spin("SpinEditHeight", 36, 576, crop);
    cf->addRow(CheckBoxEnableCrop);
    cf->addRow(QStringLiteral("上"), SpinEditTop);
    cf->addRow(QStringLiteral("左"), SpinEditLeft);
    cf->addRow(QStringLiteral("宽"), SpinEditWidth);
    cf->addRow(QStringLiteral("高"), SpinEditHeight);
    m_pages->addTab(crop, QStringLiteral("裁剪"));

    // 特效
    auto* special = new QWidget;
    auto* sf = new QHBoxLayout(special);
    CheckBoxEnable = new QCheckBox(QStringLiteral("滤镜"), special);
    CheckBoxEnable->setObjectName(QStringLiteral("CheckBoxEnable"));
    ColorBoxColor = WidgetHelpers::choiceCombo("ColorBoxColor", special);
    // The preset values follow colourToStored's byte order, not 0xRRGGBB.
    for (const auto& [name, colour] :
         {std::pair{u"绿色", 0x008000}, std::pair{u"红色", 0x0000FF}, std::pair{u"蓝色", 0xFF0000},
          std::pair{u"黄色", 0x00FFFF}, std::pair{u"黑色", 0x000000}, std::pair{u"白色", 0xFFFFFF}})
        ColorBoxColor->addItem(QString::fromUtf16(name), colour);
    btnColor = new QPushButton(QStringLiteral("..."), special);
    btnColor->setObjectName(QStringLiteral("btnColor"));
    sf->addWidget(CheckBoxEnable);
    sf->addWidget(ColorBoxColor);
    sf->addWidget(btnColor);
    m_pages->addTab(special, QStringLiteral("特效"));

    // 压缩
    auto* compress = new QWidget;
    auto* pl = new QVBoxLayout(compress);
    lstCmpressLst = new QListWidget(compress);
    lstCmpressLst->setObjectName(QStringLiteral("lstCmpressLst"));
    pl->addWidget(lstCmpressLst);
    lblCompressSize = new QLabel(compress);
    lblCompressSize->setObjectName(QStringLiteral("lblCompressSize"));
    pl->addWidget(lblCompressSize);
    connect(lstCmpressLst, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        const QString name = item ? item->data(Qt::UserRole).toString() : QString();
        const int mb = name.isEmpty() ? -1 : EncoderCatalogue::megabytesPerMinute(name);
        lblCompressSize->setText(mb > 0 ? QStringLiteral("录像每分钟约 %1 MB").arg(mb)
                                        : QStringLiteral("录像每分钟的大小未知"));
    });
    m_pages->addTab(compress, QStringLiteral("压缩"));
    m_pages->setMinimumSize(500, 320); // all six tabs side by side

    auto* buttons = new QHBoxLayout;
    auto* Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    outer->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TFormSetup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormSetup::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFormSetup::Button3Click);
    // The colour box is usable only while the effect is enabled; FormCreate also sets this
    // directly, because toggled is not emitted when the state does not change.
    connect(CheckBoxEnable, &QCheckBox::toggled, ColorBoxColor, &QWidget::setEnabled);
    connect(btnColor, &QPushButton::clicked, this, [this] {
        // The picker starts from the current entry; a cancelled picker returns an invalid colour
        // and changes nothing, and a colour not among the entries is appended under its #rrggbb
        // name.
        const QColor c = QColorDialog::getColor(
            VideoWidget::fromStoredColour(ColorBoxColor->currentData().toInt()), this);
        if (!c.isValid())
            return;
        const int stored = colourToStored(c);
        int i = ColorBoxColor->findData(stored);
        if (i < 0) {
            ColorBoxColor->addItem(c.name(), stored);
            i = ColorBoxColor->count() - 1;
        }
        ColorBoxColor->setCurrentIndex(i);
    });
    // The combos are connected before FormCreate runs, and m_loading keeps their handlers idle
    // while FormCreate fills them.
    connect(ComboBoxVideoDevice, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxVideoDeviceChange(); });
    connect(ComboBoxVideoSource, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxVideoSourceChange(); });
    connect(ComboBoxAudioDevice, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxAudioDeviceChange(); });
    connect(ComboBoxAudioSource, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxAudioSourceChange(); });
    connect(cmbVideoSize, &QComboBox::currentIndexChanged, this, [this] { cmbVideoSizeChange(); });
    connect(ComboBoxStandard, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxStandardChange(); });
    connect(btnCaptureSetup, &QPushButton::clicked, this,
            [this] { showFormatPage(CaptureFormatDialog::Page::Capture); });
    connect(btnPreviewSetup, &QPushButton::clicked, this,
            [this] { showFormatPage(CaptureFormatDialog::Page::Preview); });
    connect(btnOtherSeup, &QPushButton::clicked, this,
            [this] { showFormatPage(CaptureFormatDialog::Page::Other); });
    // Loaded at construction, so the dialog shows the values current when it was made.
    FormCreate();
}

// Selects current by exact text, else the first item, else nothing for an empty list; e.g. items
// {A, B} with current C selects A. Clearing and adding emit currentIndexChanged, so callers raise
// m_loading when a handler must not run.
void TFormSetup::fillCombo(QComboBox* box, const QStringList& items, const QString& current)
{
    box->clear();
    box->addItems(items);
    const qsizetype i = items.indexOf(current);
    box->setCurrentIndex(i >= 0 ? int(i) : (items.isEmpty() ? -1 : 0));
}

void TFormSetup::FormCreate()
{
    // Raised for the whole load so no handler reaches the backend or stops the graph while the
    // boxes are filled.
    m_loading = true;
    const Configer& cfg = m_capture.config();
    CaptureBackend* b = m_capture.backend();
    const bool graph = m_capture.isGraphMode();
    cmbVideoSize->setVisible(!graph);
    lblVideoSize->setVisible(!graph);
    btnCaptureSetup->setVisible(graph);
    btnPreviewSetup->setVisible(graph);
    btnOtherSeup->setVisible(graph);
    // Tab 5 is the compression page, shown only in graph mode like the format buttons; the
    // frame-size combo is for the other mode only.
    m_pages->setTabVisible(5, graph);
    m_pages->setCurrentIndex(0);

    ComboBoxStandard->clear();
    if (b) {
        // Graph mode keeps devices and the standard by name, compatibility mode by place.
        if (graph) {
            // Shown by the name a user knows, kept by the encoder's own name.
            for (const QString& name : EncoderCatalogue::compressorNames()) {
                auto* item =
                    new QListWidgetItem(EncoderCatalogue::compressorLabel(name), lstCmpressLst);
                item->setData(Qt::UserRole, name);
                item->setToolTip(name);
            }
            // The list rows follow compressorNames' order, and compressorIndex turns the stored
            // name into a row.
            lstCmpressLst->setCurrentRow(EncoderCatalogue::compressorIndex(cfg.compressor()));
            fillCombo(ComboBoxVideoDevice, b->VideoDeviceNames(), b->CurrentVideoDevice());
            fillCombo(ComboBoxAudioDevice, b->AudioDeviceNames(), b->CurrentAudioDevice());
            fillCombo(ComboBoxStandard, CaptureBackend::StandardNames(), cfg.standard());
        } else {
            // Filled without a text match, then selected from the stored index, because this mode
            // keeps the device and size by place.
            fillCombo(ComboBoxVideoDevice, b->VideoDeviceNames(), QString());
            ComboBoxVideoDevice->setCurrentIndex(cfg.videoDeviceIndex());
            fillCombo(cmbVideoSize, b->FrameSizeNames(), QString());
            cmbVideoSize->setCurrentIndex(cfg.videoSizeIndex());
            fillCombo(ComboBoxAudioDevice, b->AudioDeviceNames(), cfg.audioDevice());
            ComboBoxStandard->addItems(CaptureBackend::StandardNames());
            ComboBoxStandard->setCurrentIndex(cfg.standardIndex());
        }
        fillCombo(ComboBoxVideoSource, b->VideoInputNames(), b->CurrentVideoInput());
        // Disabled when the device has no inputs, so there is nothing to pick from.
        ComboBoxVideoSource->setEnabled(!b->VideoInputNames().isEmpty());
        fillCombo(ComboBoxAudioSource, b->AudioInputNames(), b->CurrentAudioInput());
        ComboBoxStandard->setEnabled(b->CanSetVideoStandard());
        for (int i = 0; i < 4; ++i) {
            // Each slider takes the device's range and the stored value, falling back to the
            // device default; a range the device marks invalid disables that slider.
            const CaptureBackend::Range r = b->GetProcAmpRange(AllProcAmps[i]);
            m_bars[i]->setRange(r.minimum, r.maximum);
            m_bars[i]->setTickInterval(r.step);
            m_bars[i]->setEnabled(r.valid);
            m_bars[i]->setValue(cfg.procAmp(procAmpKey(AllProcAmps[i]), r.defaultValue));
            // setValue does not emit when the value is unchanged, so the label is set directly.
            m_values[i]->setNum(m_bars[i]->value());
        }
    }
    CheckBoxEnableCrop->setChecked(cfg.enableCrop());
    SpinEditTop->setValue(cfg.cropTop());
    SpinEditLeft->setValue(cfg.cropLeft());
    // 384 and 288 are the fallbacks when no crop size is stored; Button1Click compares with the
    // same fallbacks.
    SpinEditWidth->setValue(cfg.cropWidth(384));
    SpinEditHeight->setValue(cfg.cropHeight(288));
    CheckBoxEnable->setChecked(cfg.specialEnable());
    ColorBoxColor->setEnabled(cfg.specialEnable());
    const int colour = cfg.specialColor();
    int ci = ColorBoxColor->findData(colour);
    // A stored colour that is not a preset is added under its name so the box can show it.
    if (ci < 0) {
        ColorBoxColor->addItem(VideoWidget::fromStoredColour(colour).name(), colour);
        ci = ColorBoxColor->count() - 1;
    }
    ColorBoxColor->setCurrentIndex(ci);
    m_loading = false;
}

void TFormSetup::ComboBoxVideoDeviceChange()
{
    CaptureBackend* b = m_capture.backend();
    if (m_loading || !b)
        return;
    // The other mode switches the device without restarting the preview and refills the sizes for
    // the new device under m_loading.
    if (!m_capture.isGraphMode()) {
        b->SelectVideoDeviceAt(ComboBoxVideoDevice->currentIndex());
        m_loading = true;
        fillCombo(cmbVideoSize, b->FrameSizeNames(), QString());
        m_loading = false;
        return;
    }
    // Picking the device already in use does nothing; otherwise the graph stops, the new device
    // gets the stored input, standard, stream formats and picture settings, and the preview starts
    // again.
    if (ComboBoxVideoDevice->currentText() == b->CurrentVideoDevice())
        return;
    const Configer& cfg = m_capture.config();
    m_capture.StopCaptureGraph();
    b->SelectVideoDeviceAt(ComboBoxVideoDevice->currentIndex());
    m_loading = true;
    fillCombo(ComboBoxVideoSource, b->VideoInputNames(), b->CurrentVideoInput());
    ComboBoxVideoSource->setEnabled(!b->VideoInputNames().isEmpty());
    m_loading = false;
    // The refill under m_loading skipped ComboBoxVideoSourceChange, so the selected input is
    // applied here.
    b->SelectVideoInput(ComboBoxVideoSource->currentText());
    b->SetVideoStandard(cfg.standard());
    // 640 x 480 is passed as the size when none is stored.
    b->SetStreamFormat(true, cfg.captureColor(), cfg.captureVideoSize(QStringLiteral("640 x 480")));
    b->SetStreamFormat(false, cfg.previewColor(),
                       cfg.previewVideoSize(QStringLiteral("640 x 480")));
    for (ProcAmp p : AllProcAmps) {
        const CaptureBackend::Range r = b->GetProcAmpRange(p);
        // Only settings for which the device reports a valid range are applied.
        if (r.valid)
            b->setProcAmp(p, cfg.procAmp(procAmpKey(p), r.defaultValue));
    }
    m_capture.StartPreview();
}

void TFormSetup::ComboBoxVideoSourceChange()
{
    CaptureBackend* b = m_capture.backend();
    // Skipped when the input is already current, so nothing is switched needlessly.
    if (!m_loading && b && ComboBoxVideoSource->currentText() != b->CurrentVideoInput())
        b->SelectVideoInput(ComboBoxVideoSource->currentText());
}

void TFormSetup::ComboBoxAudioDeviceChange()
{
    CaptureBackend* b = m_capture.backend();
    // Compatibility mode records from the system's sound input: the choice is only kept.
    if (m_loading || !b || !m_capture.isGraphMode() ||
        ComboBoxAudioDevice->currentText() == b->CurrentAudioDevice())
        return;
    // Same order as a video device change: stop, switch, refill the inputs under m_loading, then
    // restart the preview.
    m_capture.StopCaptureGraph();
    b->SelectAudioDevice(ComboBoxAudioDevice->currentText());
    m_loading = true;
    fillCombo(ComboBoxAudioSource, b->AudioInputNames(), b->CurrentAudioInput());
    m_loading = false;
    m_capture.StartPreview();
}

void TFormSetup::ComboBoxAudioSourceChange()
{
    CaptureBackend* b = m_capture.backend();
    if (!m_loading && b && ComboBoxAudioSource->currentText() != b->CurrentAudioInput())
        b->SelectAudioInput(ComboBoxAudioSource->currentText());
}

void TFormSetup::cmbVideoSizeChange()
{
    // By index, which matches the list filled from FrameSizeNames.
    if (!m_loading && m_capture.backend())
        m_capture.backend()->SelectFrameSize(cmbVideoSize->currentIndex());
}

void TFormSetup::ComboBoxStandardChange()
{
    CaptureBackend* b = m_capture.backend();
    // Checked again here because the combo's enabled state is set only in FormCreate.
    if (!m_loading && b && b->CanSetVideoStandard())
        b->SetVideoStandard(ComboBoxStandard->currentText());
}

void TFormSetup::showFormatPage(CaptureFormatDialog::Page page)
{
    CaptureBackend* b = m_capture.backend();
    // Only in graph mode, where the format buttons are shown.
    if (!b || !m_capture.isGraphMode())
        return;
    CaptureFormatDialog dialog(page, *b, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CaptureFormatDialog::Values v = dialog.values();
    // The graph is stopped before the input, standard or format changes and started again after;
    // an empty field in the result leaves that part unchanged.
    m_capture.StopCaptureGraph();
    if (!v.input.isEmpty() && v.input != b->CurrentVideoInput())
        b->SelectVideoInput(v.input);
    if (!v.standard.isEmpty())
        b->SetVideoStandard(v.standard);
    if (!v.size.isEmpty()) {
        // Page Other sets one format for both streams; Capture or Preview changes only its own
        // stream.
        const bool both = page == CaptureFormatDialog::Page::Other;
        if (both || page == CaptureFormatDialog::Page::Capture)
            b->SetStreamFormat(true, v.colour, v.size);
        if (both || page == CaptureFormatDialog::Page::Preview)
            b->SetStreamFormat(false, v.colour, v.size);
    }
    m_capture.StartPreview();
    // The dialog's boxes follow the card, so that 确定 keeps what it now does.
    m_loading = true;
    fillCombo(ComboBoxVideoSource, b->VideoInputNames(), b->CurrentVideoInput());
    ComboBoxStandard->setCurrentIndex(ComboBoxStandard->findText(b->CurrentStandard()));
    m_loading = false;
}

void TFormSetup::Button3Click()
{
    CaptureBackend* b = m_capture.backend();
    if (b && m_capture.isGraphMode()) {
        for (int i = 0; i < 4; ++i)
            m_bars[i]->setValue(b->GetProcAmpRange(AllProcAmps[i]).defaultValue);
    } else {
        // The other mode resets to fixed values instead of asking the device; each setValue runs
        // the slider handler, so the picture changes at once.
        const int defaults[4] = {1, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            m_bars[i]->setValue(defaults[i]);
    }
}

void TFormSetup::Button1Click()
{
    Configer& cfg = m_capture.config();
    cfg.takeWriteError(); // only this window's writes count
    CaptureBackend* b = m_capture.backend();
    // Graph handling also needs a backend, so without one the non-graph branch is taken.
    const bool graph = b && m_capture.isGraphMode();
    if (graph) {
        if (lstCmpressLst->currentItem())
            cfg.setCompressor(lstCmpressLst->currentItem()->data(Qt::UserRole).toString());
        if (ComboBoxStandard->currentText() != cfg.standard())
            cfg.setStandard(ComboBoxStandard->currentText());
        // The formats are read back from the device, so they include what showFormatPage set.
        const auto [captureColour, captureSize] = b->GetStreamFormat(true);
        cfg.setCaptureColor(captureColour);
        cfg.setCaptureVideoSize(captureSize);
        const auto [previewColour, previewSize] = b->GetStreamFormat(false);
        cfg.setPreviewColor(previewColour);
        cfg.setPreviewVideoSize(previewSize);
        cfg.setVideoDevice(ComboBoxVideoDevice->currentText());
        cfg.setVideoSource(ComboBoxVideoSource->currentText());
        cfg.setAudioDevice(ComboBoxAudioDevice->currentText());
        cfg.setAudioSource(ComboBoxAudioSource->currentText());
    } else {
        // This mode compares and stores the standard by index.
        if (ComboBoxStandard->currentIndex() != cfg.standardIndex())
            cfg.setStandardIndex(ComboBoxStandard->currentIndex());
        cfg.setVideoDevice(ComboBoxVideoDevice->currentText());
        cfg.setAudioDevice(ComboBoxAudioDevice->currentText());
        cfg.setAudioSource(ComboBoxAudioSource->currentText());
        // Index -1 from an empty input list is stored as 0.
        cfg.setVideoSourceIndex(qMax(0, ComboBoxVideoSource->currentIndex()));
    }
    // All five crop values are written together once any one differs.
    if (cfg.enableCrop() != CheckBoxEnableCrop->isChecked() ||
        cfg.cropTop() != SpinEditTop->value() || cfg.cropLeft() != SpinEditLeft->value() ||
        cfg.cropWidth(384) != SpinEditWidth->value() ||
        cfg.cropHeight(288) != SpinEditHeight->value()) {
        cfg.setEnableCrop(CheckBoxEnableCrop->isChecked());
        cfg.setCropTop(SpinEditTop->value());
        cfg.setCropLeft(SpinEditLeft->value());
        cfg.setCropWidth(SpinEditWidth->value());
        cfg.setCropHeight(SpinEditHeight->value());
    }
    for (int i = 0; i < 4; ++i) {
        const QString key = procAmpKey(AllProcAmps[i]);
        // Compared with the stored value, using the device default as fallback, so an untouched
        // default is not written.
        const int def = b ? b->GetProcAmpRange(AllProcAmps[i]).defaultValue : 0;
        if (cfg.procAmp(key, def) != m_bars[i]->value())
            cfg.setProcAmp(key, m_bars[i]->value());
    }
    const int colour = ColorBoxColor->currentData().toInt();
    // In graph mode the effect is written while the graph is stopped, and the preview is started
    // again afterwards.
    if (cfg.specialEnable() != CheckBoxEnable->isChecked() || cfg.specialColor() != colour) {
        if (graph)
            m_capture.StopCaptureGraph();
        cfg.setSpecialEnable(CheckBoxEnable->isChecked());
        cfg.setSpecialColor(colour);
        if (graph)
            m_capture.StartPreview();
    }
    // The other mode stores the device and frame size by the backend's current indexes, since it
    // keeps them by place.
    if (b && !graph) {
        cfg.setVideoDeviceIndex(b->VideoDeviceIndex());
        cfg.setVideoSizeIndex(b->FrameSizeIndex());
    }
    // Any refused write keeps the dialog open after the warning.
    if (const QString refused = cfg.takeWriteError(); !refused.isEmpty()) {
        // The card works as chosen until the next start; the file says what it kept.
        m_capture.prompter().warning(
            QStringLiteral("采集卡设置没有全部保存，下次启动时仍用原来的设置：%1").arg(refused),
            QStringLiteral("采集卡设置"));
        return;
    }
    accept();
}

void TFormSetup::Button2Click()
{
    // Nothing is written to the configuration, but choices the handlers already sent to the
    // backend stay in effect.
    reject();
}
