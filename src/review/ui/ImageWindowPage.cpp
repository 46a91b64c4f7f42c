/*
 * Builds and runs the image page: a black panel holding the TEMview and its AnnotationEditor, a
 * vertical scroll bar indexing the strip's items, and a tab of tool buttons. A picture is shown
 * through ShowStripPicture, reached from the scroll bar, the wheel, pageEntry or pictureArrived.
 * It loads the marks file and then the image, and refreshes calibration, tool states and the zoom
 * and frame readout. Calibration lives in an INI file under the app path, keyed by picture file
 * name. Its Ruler group holds millimetres per pixel, and its Borrowed group names another picture
 * whose ruler is used instead. Services supply the item list, the current index and optional
 * dialogs, with Qt dialogs as fallbacks.
 */
#include "review/ui/ImageWindowPage.h"
#include "common/ui/FileDialogs.h"

#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/WorkspaceFiles.h"
#include "review/AnnotationFile.h"
#include "review/ui/AnnotationMark.h"
#include "review/ui/TEMview.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

ImageWindowPage::ImageWindowPage(Services services, QWidget* pageWidget, QObject* parent)
    : QObject(parent), page(pageWidget), m_s(std::move(services))
{
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pnlLayout = new QWidget(page);
    pnlLayout->setObjectName(QStringLiteral("pnlLayout"));
    pnlLayout->setAutoFillBackground(true);
    QPalette pal = pnlLayout->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pnlLayout->setPalette(pal);
    // Click focus lets the panel take key presses, so the Delete key reaches the event filter
    // installed on it.
    pnlLayout->setFocusPolicy(Qt::ClickFocus);
    row->addWidget(pnlLayout, 1);
    trkbrImagePos = new QScrollBar(Qt::Vertical, page);
    trkbrImagePos->setObjectName(QStringLiteral("trkbrImagePos"));
    trkbrImagePos->setToolTip(QStringLiteral("滚动鼠标中间键，可以快速浏览图像..."));
    // The range stays 0..0 until there are pictures. With a page step of 1, each step moves
    // exactly one picture.
    trkbrImagePos->setRange(0, 0);
    trkbrImagePos->setPageStep(1);
    row->addWidget(trkbrImagePos);
    pgctlImageCtrl = new QTabWidget(page);
    pgctlImageCtrl->setObjectName(QStringLiteral("pgctlImageCtrl"));
    pgctlImageCtrl->setFixedWidth(250);
    row->addWidget(pgctlImageCtrl);

    EMview1 = new TEMview(pnlLayout);
    EMview1->setObjectName(QStringLiteral("EMview1"));
    EMview1->setCenter(true);
    connect(EMview1, &TEMview::viewChanged, this, &ImageWindowPage::viewChanged);

    // Status lines from the editor go to lblImageStatus. askText and askSavePath are taken from
    // the services when given, and the Qt fallbacks below fill them otherwise.
    AnnotationEditor::Hooks hooks{m_s.prompter, m_s.askText, m_s.askSavePath,
                                  [this](const QString& text) { status(text); }};
    if (!hooks.askText)
        hooks.askText = [this] {
            return QInputDialog::getText(page, QStringLiteral("输入字符"),
                                         QStringLiteral("请在下面文本框中输入字符"));
        };
    if (!hooks.askSavePath)
        hooks.askSavePath = [this](bool* jpeg) {
            QString filter;
            const QString bmp = QStringLiteral("位图(*.bmp)"), jpg = QStringLiteral("JPG(*.jpg)");
            QFileDialog dialog(page, QString(), QDir::rootPath(), bmp + QStringLiteral(";;") + jpg);
            FileDialogs::prepare(dialog, QDir::homePath());
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("bmp"));
            // A cancelled dialog or an empty selection returns an empty path, which the editor
            // treats as a cancel.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return QString();
            *jpeg = dialog.selectedNameFilter() == jpg;
            QString path = dialog.selectedFiles().first();
            if (*jpeg && QFileInfo(path).suffix().isEmpty())
                path += QStringLiteral(".jpg");
            return path;
        };
    // A picture saved under another name never replaces a file of the workstation (a stored
    // picture, the database, the settings); the dialog asked before replacing any other.
    hooks.askSavePath = [this, ask = hooks.askSavePath](bool* jpeg) {
        const QString path = ask(jpeg);
        const Workspace ws(m_s.appPath);
        // A cancel skips the check. An empty refusal lets the path through; any other text is
        // shown as an error, and the empty path returned cancels the save.
        const QString why = path.isEmpty()
                                ? QString()
                                : WorkspaceFiles::protectedFiles(Configer(ws.configPath()), ws)
                                      .refusal(path, true, {});
        if (why.isEmpty())
            return path;
        m_s.prompter.error(why, QStringLiteral("错误提示"));
        return QString();
    };
    // buildTools and enableTools come after this, because the button handlers use m_editor and
    // enableTools walks the groups that buildTools creates.
    m_editor = new AnnotationEditor(EMview1, pnlLayout, std::move(hooks), this);

    buildTools();
    connect(trkbrImagePos, &QScrollBar::valueChanged, this, &ImageWindowPage::trkbrImagePosChange);
    // Both filters send wheel, Delete and resize events to eventFilter.
    page->installEventFilter(this);
    pnlLayout->installEventFilter(this);
    enableTools();
}

QToolButton* ImageWindowPage::tool(QGroupBox* group, const char* name, const QString& text,
                                   const QString& hint, int row, int column)
{
    auto* b = new QToolButton(group);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint.isEmpty() ? text : hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(52, 30);
    // This assumes the group's layout is a QGridLayout, which buildTools sets for both groups.
    static_cast<QGridLayout*>(group->layout())->addWidget(b, row, column);
    return b;
}

void ImageWindowPage::modeButton(QToolButton* button, AnnotationEditor::Mode mode)
{
    button->setCheckable(true);
    m_modes->addButton(button);
    connect(button, &QToolButton::clicked, this, [this, mode] {
        // Every mode button ends the right-button drag before it switches the editor's mode.
        m_editor->disableRightDrag();
        m_editor->setMode(mode);
    });
}

void ImageWindowPage::buildTools()
{
    auto* tools = new QWidget(pgctlImageCtrl);
    auto* column = new QVBoxLayout(tools);
    grpConfig = new QGroupBox(QStringLiteral("设置"), tools);
    grpConfig->setObjectName(QStringLiteral("grpConfig"));
    grpConfig->setLayout(new QGridLayout);
    grpAnn = new QGroupBox(QStringLiteral("标注"), tools);
    grpAnn->setObjectName(QStringLiteral("grpAnn"));
    grpAnn->setLayout(new QGridLayout);
    column->addWidget(grpConfig);
    column->addWidget(grpAnn);
    lblZoom = new QLabel(tools);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    column->addWidget(lblZoom);
    lblImageStatus = new QLabel(tools);
    lblImageStatus->setObjectName(QStringLiteral("lblImageStatus"));
    lblImageStatus->setWordWrap(true);
    lblImageStatus->setStyleSheet(QStringLiteral("color: #b00000;"));
    lblImageStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblImageStatus->setMinimumHeight(120);
    column->addWidget(lblImageStatus);
    column->addStretch();
    pgctlImageCtrl->addTab(tools, QStringLiteral("图像处理"));
    auto* data = new QWidget(pgctlImageCtrl);
    data->setObjectName(QStringLiteral("TabSheetData"));
    pgctlImageCtrl->addTab(data, QStringLiteral("诊断数据"));

    // The exclusive group keeps exactly one mode button checked, matching the editor's single
    // mode.
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    using Mode = AnnotationEditor::Mode;
    // 设置
    QToolButton* select = tool(grpConfig, "SpeedButton1", QStringLiteral("选择"),
                               QStringLiteral("选择、移动标注"), 0, 0);
    modeButton(select, Mode::Select);
    select->setChecked(true);
    // The select button is pressed at start without ending the right-button drag.
    disconnect(select, &QToolButton::clicked, this, nullptr);
    // Only a real click runs this handler; setChecked above emits no clicked signal, so starting
    // in Select leaves the right-button drag available.
    connect(select, &QToolButton::clicked, this, [this] {
        m_editor->disableRightDrag();
        m_editor->setMode(AnnotationEditor::Mode::Select);
    });
    connect(tool(grpConfig, "SpeedButton2", QStringLiteral("复原"), {}, 0, 1),
            &QToolButton::clicked, this, [this] {
                m_editor->disableRightDrag();
                // A failed reload leaves the view's error in the status line. Calibration is
                // applied again in either case.
                if (!EMview1->ReloadImage())
                    status(EMview1->lastError());
                applyCalibration();
            });
    modeButton(tool(grpConfig, "SpeedButton4", QStringLiteral("放大镜"), {}, 0, 2),
               Mode::Magnifier);
    QToolButton* toggle = tool(grpConfig, "SpeedButton9", QStringLiteral("显隐"),
                               QStringLiteral("标注显示、隐藏切换"), 0, 3);
    toggle->setCheckable(true);
    connect(toggle, &QToolButton::clicked, this, [this] {
        m_editor->disableRightDrag();
        // The editor's four handle widgets must exist before this runs, since each one is hidden
        // here before the view toggles its marks.
        m_editor->shpTopLeft->hide();
        for (QWidget* h :
             {m_editor->shpTopRight, m_editor->shpBottomLeft, m_editor->shpBottomRight})
            h->hide();
        EMview1->ToggleAnnotationControls();
    });
    modeButton(tool(grpConfig, "SpeedButton10", QStringLiteral("平移"), {}, 1, 0), Mode::Pan);
    modeButton(tool(grpConfig, "SpeedButton11", QStringLiteral("另存"), {}, 1, 1), Mode::SaveAs);
    modeButton(tool(grpConfig, "SpeedButton12", QStringLiteral("复制"),
                    QStringLiteral("复制图像到剪切板..."), 1, 2),
               Mode::Copy);
    connect(tool(grpConfig, "SpeedButton15", QStringLiteral("放大"),
                 QStringLiteral("按比例放大图像..."), 1, 3),
            &QToolButton::clicked, this, [this] {
                m_editor->disableRightDrag();
                // Each zoom button steps by 10, and viewChanged then shows the new percentage.
                EMview1->ZoomBy(+10);
            });
    connect(tool(grpConfig, "SpeedButtonZoomOut", QStringLiteral("缩小"),
                 QStringLiteral("按比例缩小图像..."), 2, 0),
            &QToolButton::clicked, this, [this] {
                m_editor->disableRightDrag();
                EMview1->ZoomBy(-10);
            });
    connect(tool(grpConfig, "SpeedButton19", QStringLiteral("适定"), {}, 2, 1),
            &QToolButton::clicked, this, [this] {
                m_editor->disableRightDrag();
                EMview1->FitToWindow();
            });
    connect(tool(grpConfig, "SpeedButton20", QStringLiteral("反白"), {}, 2, 2),
            &QToolButton::clicked, this, [this] {
                m_editor->disableRightDrag();
                EMview1->InvertImage();
            });
    connect(tool(grpConfig, "spdbtnSys", QStringLiteral("系统"), {}, 2, 3), &QToolButton::clicked,
            this, [this] {
                m_editor->disableRightDrag();
                if (m_s.openSysViewSetup)
                    m_s.openSysViewSetup();
            });
    auto* frameLabel = new QLabel(QStringLiteral("帧"), grpConfig);
    spnFrame = new QSpinBox(grpConfig);
    spnFrame->setObjectName(QStringLiteral("spnFrame"));
    spnFrame->setToolTip(QStringLiteral("多帧图像的当前帧"));
    static_cast<QGridLayout*>(grpConfig->layout())->addWidget(frameLabel, 3, 0);
    static_cast<QGridLayout*>(grpConfig->layout())->addWidget(spnFrame, 3, 1, 1, 3);
    // The spin box counts from 1 and showFrame from 0, so a value of 3 shows frame index 2.
    connect(spnFrame, &QSpinBox::valueChanged, this, [this](int v) { EMview1->showFrame(v - 1); });

    // 标注
    modeButton(tool(grpAnn, "SpeedButton3", QStringLiteral("箭头"), {}, 0, 0), Mode::Arrow);
    modeButton(tool(grpAnn, "SpeedButton5", QStringLiteral("文字"), {}, 0, 1), Mode::Text);
    modeButton(tool(grpAnn, "SpeedButton6", QStringLiteral("椭圆"), {}, 0, 2), Mode::Ellipse);
    modeButton(tool(grpAnn, "SpeedButton7", QStringLiteral("矩形"), {}, 0, 3), Mode::Rectangle);
    modeButton(tool(grpAnn, "SpeedButton8", QStringLiteral("手绘"), {}, 1, 0), Mode::Freehand);
    modeButton(tool(grpAnn, "SpeedButton13", QStringLiteral("备注"), {}, 1, 1), Mode::TextBox);
    modeButton(tool(grpAnn, "SpeedButton14", QStringLiteral("测量"), {}, 1, 2), Mode::Measure);
    connect(tool(grpAnn, "btnCalibrate", QStringLiteral("标定"),
                 QStringLiteral("在图像的标尺上量一段已知长度（如 10mm），以此换算本图的长度"), 1,
                 3),
            &QToolButton::clicked, this, &ImageWindowPage::btnCalibrateClick);
    connect(tool(grpAnn, "btnUseCalibration", QStringLiteral("沿用标定"),
                 QStringLiteral("本图与已标定的图像深度、缩放相同时，沿用那幅图像的标定"), 2, 3),
            &QToolButton::clicked, this, &ImageWindowPage::btnUseCalibrationClick);
    connect(tool(grpAnn, "SpeedButton16", QStringLiteral("保存标注"), {}, 2, 0),
            &QToolButton::clicked, this, [this] {
                m_editor->disableRightDrag();
                saveMarks();
            });
    connect(tool(grpAnn, "SpeedButton17", QStringLiteral("删除"), {}, 2, 1), &QToolButton::clicked,
            this, [this] {
                m_editor->disableRightDrag();
                m_editor->DeleteSelected();
            });
    QToolButton* release = tool(grpAnn, "SpeedButton18", QString(), {}, 2, 2);
    release->hide();
}

void ImageWindowPage::status(const QString& text)
{
    lblImageStatus->setText(text);
}

QString ImageWindowPage::statusText() const
{
    return lblImageStatus->text();
}

void ImageWindowPage::viewChanged()
{
    // No picture, no zoom to tell of.
    lblZoom->setText(EMview1->FileName().isEmpty()
                         ? QString()
                         : QStringLiteral("缩放：") + QString::number(EMview1->zoom(), 'f', 0) +
                               QLatin1Char('%'));
    const int frames = EMview1->frameCount();
    spnFrame->setEnabled(frames > 1);
    // The blocker keeps the range and value updates from calling showFrame back into the view. The
    // range is set first so the value is not clamped to the old one.
    const QSignalBlocker block(spnFrame);
    spnFrame->setRange(1, qMax(1, frames));
    spnFrame->setValue(EMview1->frame() + 1);
}

void ImageWindowPage::enableTools()
{
    // With no file shown, every child of both groups is disabled, the frame box and label
    // included.
    const bool on = !EMview1->FileName().isEmpty();
    for (QGroupBox* group : {grpConfig, grpAnn})
        for (QWidget* w : group->findChildren<QWidget*>())
            w->setEnabled(on);
    if (on) {
        // The blanket enable above also turned on the frame box, so it is narrowed again to
        // multi-frame pictures.
        spnFrame->setEnabled(EMview1->frameCount() > 1);
        applyCalibration(); // 沿用标定 only where there is a ruler to take
    }
}

void ImageWindowPage::setPictureCount(int count)
{
    // A count of 0 gives the range 0..0. The blocker stops setValue(0) from loading picture 0.
    const QSignalBlocker block(trkbrImagePos);
    trkbrImagePos->setRange(0, qMax(0, count - 1));
    trkbrImagePos->setValue(0);
}

void ImageWindowPage::applyCalibration()
{
    auto* use = grpAnn->findChild<QToolButton*>(QStringLiteral("btnUseCalibration"));
    const QString picture = shownPicture();
    // For medical images, or with no picture shown, the note is cleared and the button disabled,
    // and the view's spacing is left as it was.
    if (EMview1->isMedical() || picture.isEmpty()) {
        m_editor->setLengthNote(QString());
        if (use)
            use->setEnabled(false);
        return;
    }
    // The picture's own ruler wins; the Borrowed entry is read only when there is no own ruler.
    double spacing = ownRuler(picture);
    QString note = spacing > 0 ? QStringLiteral("(本图标尺标定)") : QString();
    const QString source = spacing > 0 ? QString() : borrowedRuler(picture);
    if (!source.isEmpty()) {
        // Borrowing goes one level deep: only the source's own Ruler entry is read. A source
        // without one gives spacing 0 and no note.
        spacing = ownRuler(source);
        note = spacing > 0 ? QStringLiteral("(沿用%1的标定)").arg(source) : QString();
    }
    // Example: a 200 px line calibrated as 10 mm gives 0.05, which is used for both axes; with
    // neither entry the spacing is 0.
    EMview1->setSpacing(spacing, spacing);
    m_editor->setLengthNote(note);
    if (use) {
        // The button is enabled only without an own ruler, and only when the picture already
        // borrows (a click then cancels) or another item has a ruler of its own.
        use->setEnabled(ownRuler(picture) <= 0 &&
                        (!source.isEmpty() || !calibratedPictures().isEmpty()));
        use->setText(source.isEmpty() ? QStringLiteral("沿用标定") : QStringLiteral("取消沿用"));
    }
}

void ImageWindowPage::pictureArrived(int index)
{
    // Only the picture that was waited for is shown, and only while the page is visible; pageEntry
    // shows the current one later.
    if (index == m_waitingFor && page && page->isVisible())
        ShowStripPicture(index);
}

void ImageWindowPage::ShowStripPicture(int index)
{
    const QList<ImageItem> items = m_s.items ? m_s.items() : QList<ImageItem>();
    if (index < 0 || index >= items.size())
        return;
    const ImageItem& item = items[index];
    // A new request cancels any earlier wait, so a download that arrives late does not replace
    // what the user moved to.
    m_waitingFor = -1;
    if (!QFileInfo::exists(item.Path)) {
        clearPicture();
        // A missing file with a Remote source waits, and pictureArrived shows it once it is here;
        // without one, the status names the missing path.
        if (!item.Remote.isEmpty()) {
            // Another room's picture on its way: it is shown once it is here.
            m_waitingFor = index;
            status(QStringLiteral("正在从图像服务器下载：") + QFileInfo(item.Path).fileName());
            return;
        }
        status(QStringLiteral("图像文件不存在：") + item.Path);
        return;
    }
    // AVI files are recognized by suffix in any letter case and are not loaded into the view.
    if (QFileInfo(item.Path).suffix().compare(QLatin1String("avi"), Qt::CaseInsensitive) == 0) {
        clearPicture();
        status(QStringLiteral("动态图像请在播放栏中播放：") + QFileInfo(item.Path).fileName());
        return;
    }
    status(QString());
    EMview1->setCenter(true);
    const QString annotationPath = AnnotationFile::pathFor(m_s.appPath, item.Path);
    // The marks are cleared and loaded before the image. Any message from loading them is kept and
    // shown again after a successful image load, and replaced by the error on failure.
    m_editor->clearMarks();
    m_editor->LoadAnnotations(annotationPath);
    const QString annotationMessage = statusText();
    if (!EMview1->LoadImageFile(item.Path)) {
        // The marks path names no file while nothing is shown, so no save can reach it.
        const QString why = EMview1->lastError();
        clearPicture();
        status(why);
        return;
    }
    // The marks path is set only after the image loads, so saveMarks and hasUnsavedMarks see a
    // path only while a picture is on screen.
    m_annotationPath = annotationPath;
    if (!annotationMessage.isEmpty())
        status(annotationMessage);
    m_shown = index;
    applyCalibration();
    {
        const QSignalBlocker block(trkbrImagePos);
        // The maximum only grows, covering a list that has grown since setPictureCount. The
        // blocker keeps setValue from calling ShowStripPicture again.
        trkbrImagePos->setMaximum(qMax(trkbrImagePos->maximum(), int(items.size()) - 1));
        trkbrImagePos->setValue(index);
    }
    enableTools();
    viewChanged();
}

void ImageWindowPage::clearPicture()
{
    m_editor->clearMarks();
    EMview1->Clear();
    // With the marks path empty, saveMarks returns false and hasUnsavedMarks reports nothing.
    m_annotationPath.clear();
    m_shown = -1;
    status(QString());
    enableTools();
    viewChanged();
}

void ImageWindowPage::trkbrImagePosChange(int position)
{
    ShowStripPicture(position);
}

void ImageWindowPage::step(int delta)
{
    // The result is clamped to the bar's range, so stepping past either end does nothing.
    // Otherwise setValue fires valueChanged, which calls ShowStripPicture.
    const int next =
        qBound(trkbrImagePos->minimum(), trkbrImagePos->value() + delta, trkbrImagePos->maximum());
    if (next != trkbrImagePos->value())
        trkbrImagePos->setValue(next);
}

void ImageWindowPage::pageEntry()
{
    // On the first entry only, the diagnosis tab (index 1) is handed to the service and the tools
    // tab is selected.
    if (!m_entered) {
        m_entered = true;
        if (m_s.prepareDiagnosisData)
            m_s.prepareDiagnosisData(pgctlImageCtrl->widget(1));
        pgctlImageCtrl->setCurrentIndex(0);
    }
    const QList<ImageItem> items = m_s.items ? m_s.items() : QList<ImageItem>();
    {
        const QSignalBlocker block(trkbrImagePos);
        // The range is set under a blocker so no picture loads here; the service's current index
        // then decides what is shown.
        trkbrImagePos->setRange(0, qMax(0, int(items.size()) - 1));
    }
    const int current = m_s.currentIndex ? m_s.currentIndex() : -1;
    if (current >= 0 && current < items.size())
        ShowStripPicture(current);
    else
        clearPicture();
    enableTools();
}

QString ImageWindowPage::calibrationFile() const
{
    // appPath is joined directly, so it must end with a separator.
    return m_s.appPath + QStringLiteral("data/calibration.ini");
}

QString ImageWindowPage::shownPicture() const
{
    const QList<ImageItem> items = m_s.items ? m_s.items() : QList<ImageItem>();
    if (m_shown < 0 || m_shown >= items.size())
        return QString();
    // Calibration keys use the file name alone, without its folder.
    return QFileInfo(items[m_shown].Path).fileName();
}

double ImageWindowPage::ownRuler(const QString& picture) const
{
    if (picture.isEmpty())
        return 0;
    const QSettings file(calibrationFile(), QSettings::IniFormat);
    const double v = file.value(QStringLiteral("Ruler/") + picture).toDouble();
    // A missing key reads as 0. Values that are not finite, or not between 0 and 1000 exclusive,
    // also count as no ruler.
    return std::isfinite(v) && v > 0 && v < 1000 ? v : 0.0;
}

QString ImageWindowPage::borrowedRuler(const QString& picture) const
{
    if (picture.isEmpty())
        return QString();
    const QSettings file(calibrationFile(), QSettings::IniFormat);
    return file.value(QStringLiteral("Borrowed/") + picture).toString();
}

bool ImageWindowPage::storeRuler(const QString& group, const QString& picture,
                                 const QVariant& value)
{
    QSettings file(calibrationFile(), QSettings::IniFormat);
    const QString key = group + QLatin1Char('/') + picture;
    // An invalid QVariant removes the key instead of writing it.
    if (value.isValid())
        file.setValue(key, value);
    else
        file.remove(key);
    // sync forces the write, so a folder that cannot be written shows up in status() and becomes a
    // false return with a message.
    file.sync();
    if (file.status() == QSettings::NoError)
        return true;
    status(QStringLiteral("标定无法保存到 ") + QDir::toNativeSeparators(calibrationFile()) +
           QStringLiteral("。请检查该文件夹能否写入。"));
    return false;
}

QStringList ImageWindowPage::calibratedPictures() const
{
    QStringList names;
    const QString shown = shownPicture();
    for (const ImageItem& item : m_s.items ? m_s.items() : QList<ImageItem>()) {
        const QString name = QFileInfo(item.Path).fileName();
        // The shown picture is left out, and only pictures with their own ruler count; borrowed
        // calibrations do not.
        if (name != shown && ownRuler(name) > 0)
            names << name;
    }
    return names;
}

void ImageWindowPage::btnCalibrateClick()
{
    m_editor->disableRightDrag();
    // Medical files that carry their own pixel spacing are never calibrated by hand.
    if (EMview1->isMedical() && (EMview1->spacingX() > 0 || EMview1->spacingY() > 0)) {
        status(QStringLiteral("此图像文件自带像素间距，无需标定。"));
        return;
    }
    const QString picture = shownPicture();
    const double pixels = m_editor->selectedLinePixels();
    if (picture.isEmpty() || pixels <= 0) {
        status(QStringLiteral(
            "请先用“测量”在图像标尺上画出一段已知长度（如 10mm 刻度）并选中它，再按“标定”。"));
        return;
    }
    bool ok = false;
    // The fallback asks for 0.1 to 1000 mm with 2 decimals, starting at 10. Example: a 200 px line
    // and 10 mm store 0.05 under Ruler/ plus the picture name.
    const double known =
        m_s.askKnownLength ? m_s.askKnownLength(&ok)
                           : QInputDialog::getDouble(page, QStringLiteral("标定"),
                                                     QStringLiteral("所画线段在标尺上的长度(mm)："),
                                                     10, 0.1, 1000, 2, &ok);
    if (!ok || known <= 0)
        return;
    if (!storeRuler(QStringLiteral("Ruler"), picture, known / pixels))
        return;
    // An own calibration replaces any borrowing, so the Borrowed key for this picture is removed.
    storeRuler(QStringLiteral("Borrowed"), picture, QVariant());
    applyCalibration();
    status(QStringLiteral("已按标尺标定本图（%1），每像素 %2mm。其他图像需按“沿用标定”才使用它。")
               .arg(picture, QString::number(known / pixels, 'f', 4)));
}

void ImageWindowPage::btnUseCalibrationClick()
{
    m_editor->disableRightDrag();
    const QString picture = shownPicture();
    // Medical pictures and pictures with their own ruler neither borrow nor cancel a borrowing.
    if (picture.isEmpty() || EMview1->isMedical() || ownRuler(picture) > 0)
        return;
    // A picture that already borrows has its Borrowed key removed, and the button acts as a
    // cancel.
    if (const QString source = borrowedRuler(picture); !source.isEmpty()) {
        if (storeRuler(QStringLiteral("Borrowed"), picture, QVariant())) {
            applyCalibration();
            status(QStringLiteral("本图不再沿用%1的标定，测量只显示像素。").arg(source));
        }
        return;
    }
    const QStringList candidates = calibratedPictures();
    if (candidates.isEmpty()) {
        status(QStringLiteral("本次检查还没有标定过的图像：请先在一幅图像上按“标定”。"));
        return;
    }
    bool ok = true;
    // A single candidate is taken without asking.
    QString source = candidates.size() == 1 ? candidates.first() : QString();
    if (source.isEmpty())
        source = m_s.askRulerPicture
                     ? m_s.askRulerPicture(candidates, &ok)
                     : QInputDialog::getItem(page, QStringLiteral("沿用标定"),
                                             QStringLiteral("本图与哪一幅图像的深度、缩放相同？"),
                                             candidates, 0, false, &ok);
    // The answer must be one of the candidates, whichever dialog supplied it.
    if (!ok || !candidates.contains(source))
        return;
    if (storeRuler(QStringLiteral("Borrowed"), picture, source)) {
        applyCalibration();
        status(QStringLiteral("本图沿用%1的标定。深度或缩放不同时测量值不准。").arg(source));
    }
}

bool ImageWindowPage::eventFilter(QObject* watched, QEvent* event)
{
    // A wheel turn on the page or panel steps one picture: down goes to the next, up to the
    // previous. The event is consumed even when dy is 0.
    if (event->type() == QEvent::Wheel && (watched == page || watched == pnlLayout)) {
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (dy != 0)
            step(dy < 0 ? +1 : -1);
        return true;
    }
    // Delete on any watched object removes the selected mark and is consumed.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        m_editor->DeleteSelected();
        return true;
    }
    // A resize refits the picture only while one is shown; the event still goes on to the panel.
    if (event->type() == QEvent::Resize && watched == pnlLayout && !EMview1->FileName().isEmpty())
        EMview1->FitToWindow();
    return false;
}

bool ImageWindowPage::hasUnsavedMarks() const
{
    // Changes count as unsaved only while a picture with a marks path is shown and the view
    // reports its marks changed.
    return !m_annotationPath.isEmpty() && EMview1->annotationsChanged();
}

bool ImageWindowPage::saveMarks()
{
    // With no marks path, or a failed save, this returns false and marksSaved is not called.
    if (m_annotationPath.isEmpty() || !m_editor->Save(m_annotationPath))
        return false;
    // marksSaved receives both the picture's path and the marks file path, and only when the shown
    // index is still inside the current list.
    if (m_s.marksSaved && m_shown >= 0)
        if (const QList<ImageItem> items = m_s.items(); m_shown < items.size())
            m_s.marksSaved(items.at(m_shown).Path, m_annotationPath);
    return true;
}
