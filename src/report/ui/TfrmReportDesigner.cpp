/*
 * Runs a modal editor for a report template: it holds the template document, draws it on a design
 * canvas, and shows a property panel for whatever is selected, which is the page, a band or one
 * object. The static entry points read or copy a template, run the dialog, and return the path of
 * the last successful save. Canvas changes, toolbar actions and editor widgets all go through the
 * document's replace, undo and redo calls, then refresh the canvas, panel and title. The property
 * panel is rebuilt from scratch whenever the selection or structure changes, while edits inside
 * the panel only repaint the canvas and title. Closing, including by Escape, asks about unsaved
 * changes first.
 */
#include "report/ui/TfrmReportDesigner.h"
#include "common/ui/FileDialogs.h"

#include "common/LibraryText.h"
#include "common/Prompter.h"
#include "report/engine/FrReader.h"
#include "report/engine/FrWriter.h"
#include "report/engine/ReportEngine.h"
#include "report/ui/ReportDesignCanvas.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Numbers in the panel are millimetres; the template keeps pixels at 96 dpi.
QDoubleSpinBox* mmBox(QWidget* parent, double px, double minimum = -1000)
{
    // The minimum defaults to -1000 so object positions may go negative, while band heights pass 1
    // and page numbers pass 0; the upper limit is fixed at 2000.
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(minimum, 2000);
    box->setDecimals(1);
    box->setSingleStep(1);
    box->setSuffix(QStringLiteral(" mm"));
    // The value is the pixel count divided by kFrPixelsPerMm, so a caller that already holds
    // millimetres must multiply first to have the value shown unchanged.
    box->setValue(px / kFrPixelsPerMm);
    return box;
}

} // namespace

TfrmReportDesigner::TfrmReportDesigner(FrTemplate report, QString path, QString saveFolder,
                                       QStringList fields, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_doc(std::move(report)), m_path(std::move(path)),
      m_saveFolder(std::move(saveFolder)), m_fields(std::move(fields)), m_prompter(prompter)
{
    // Object names on the dialog, toolbar actions and editors let them be found by name from
    // outside.
    setObjectName(QStringLiteral("TfrmReportDesigner"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Must come after the root layout exists, because the toolbar adds itself through layout() and
    // so lands above the canvas row.
    buildToolBar();
    auto* body = new QHBoxLayout;
    auto* scroll = new QScrollArea(this);
    scroll->setBackgroundRole(QPalette::Dark);
    // The canvas asks for the active tool through this callback: -1 while selecting, otherwise the
    // tool's number less one, so the creation tools count from 0 with Select left out.
    m_canvas = new ReportDesignCanvas(
        m_doc, [this] { return m_tool == Tool::Select ? -1 : int(m_tool) - 1; }, scroll);
    scroll->setWidget(m_canvas);
    body->addWidget(scroll, 1);
    m_propertyArea = new QScrollArea(this);
    m_propertyArea->setObjectName(QStringLiteral("PropertyPanel"));
    // Resizable so each freshly built property panel fills the fixed 300-pixel column.
    m_propertyArea->setWidgetResizable(true);
    m_propertyArea->setFixedWidth(300);
    body->addWidget(m_propertyArea);
    root->addLayout(body, 1);
    m_status = new QLabel(this);
    m_status->setContentsMargins(6, 2, 6, 2);
    root->addWidget(m_status);
    // Any change made on the canvas rebuilds the property panel and title, so the panel always
    // matches the current selection.
    connect(m_canvas, &ReportDesignCanvas::changed, this, &TfrmReportDesigner::refresh);
    // After one object is placed the tool falls back to Select, so each creation tool places a
    // single object per choice.
    connect(m_canvas, &ReportDesignCanvas::objectCreated, this, [this] { setTool(Tool::Select); });
    resize(1200, 800);
    // Builds the first property panel and title, which otherwise would not appear until the first
    // change.
    refresh();
}

TfrmReportDesigner::~TfrmReportDesigner() = default;

QString TfrmReportDesigner::createStyle(QWidget* parent, Prompter& prompter,
                                        const QStringList& aliases, const ReportEngine& loaded,
                                        const QString& saveFolder)
{
    // Returns an empty path if the user cancels this confirmation, the same result as closing the
    // editor without saving.
    if (!prompter.show(QStringLiteral("编辑模板需要专业人员操作！真的要进行吗？"),
                       QStringLiteral("确认"), Prompter::Icon::Question,
                       Prompter::Buttons::OkCancel))
        return {};
    // The empty path makes edit() start from the loaded template when there is one, otherwise from
    // a blank template, and forces the first save to ask for a file name.
    return edit(parent, prompter, aliases, QString(), loaded.isLoaded() ? &loaded.templ() : nullptr,
                saveFolder);
}

QString TfrmReportDesigner::edit(QWidget* parent, Prompter& prompter, const QStringList& aliases,
                                 const QString& path, const FrTemplate* current,
                                 const QString& saveFolder)
{
    // Starts from a copy of the given template or a blank one; a non-empty path replaces either
    // with the file's contents.
    FrTemplate report = current ? *current : ReportDesignDocument::blank();
    if (!path.isEmpty()) {
        FrReader::Result read = FrReader::readFile(path);
        // A read failure shows the reader's message and returns an empty path without opening the
        // dialog.
        if (!read.report) {
            prompter.error(read.error, QStringLiteral("错误提示"));
            return {};
        }
        report = std::move(*read.report);
    }
    QStringList fields;
    for (const QString& entry : aliases)
        fields << entry.mid(entry.indexOf(QLatin1Char('=')) + 1);
    TfrmReportDesigner designer(std::move(report), path, saveFolder, fields, prompter, parent);
    QString saved;
    // Every successful save overwrites this capture, so after exec() it holds the last path saved,
    // or stays empty if nothing was saved.
    connect(&designer, &TfrmReportDesigner::saved, &designer,
            [&saved](const QString& p) { saved = p; });
    designer.exec();
    return saved;
}

void TfrmReportDesigner::buildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("DesignerToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout()->addWidget(bar);
    // Shortcut only when one is given; the object name is the Latin-1 name passed in.
    auto action = [&](const char* name, const QString& text, const QKeySequence& key = {}) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    connect(action("actSave", QStringLiteral("保存"), QKeySequence::Save), &QAction::triggered,
            this, [this] { save(); });
    connect(action("actSaveAs", QStringLiteral("另存为")), &QAction::triggered, this, [this] {
        const QString file =
            FileDialogs::saveFileName(this, QStringLiteral("保存报告单样式"), m_saveFolder,
                                      QStringLiteral("报告模板 (*.fr3)"));
        // An empty name means the dialog was cancelled; a name already ending in .fr3 in any case
        // is kept, and "report" becomes "report.fr3".
        if (!file.isEmpty())
            saveAs(file.endsWith(QLatin1String(".fr3"), Qt::CaseInsensitive)
                       ? file
                       : file + QStringLiteral(".fr3"));
    });
    bar->addSeparator();
    connect(action("actUndo", QStringLiteral("撤销"), QKeySequence::Undo), &QAction::triggered,
            this, [this] {
                // Refreshed afterwards because undo can change the selection and structure that
                // the panel and canvas size depend on.
                m_doc.undo();
                refresh();
            });
    connect(action("actRedo", QStringLiteral("重做"), QKeySequence::Redo), &QAction::triggered,
            this, [this] {
                m_doc.redo();
                refresh();
            });
    bar->addSeparator();
    // The group is exclusive by default, so checking one tool unchecks the others; setTool depends
    // on this order of actions.
    m_tools = new QActionGroup(this);
    const struct
    {
        const char* name;
        const char16_t* text;
        Tool tool;
    } tools[] = {{"actSelect", u"选择", Tool::Select},   {"actMemo", u"文本", Tool::Memo},
                 {"actPicture", u"图片", Tool::Picture}, {"actLine", u"直线", Tool::Line},
                 {"actShape", u"形状", Tool::Shape},     {"actChart", u"图表", Tool::Chart}};
    for (const auto& t : tools) {
        QAction* a = action(t.name, QString::fromUtf16(t.text));
        a->setCheckable(true);
        a->setChecked(t.tool == Tool::Select);
        m_tools->addAction(a);
        // Copied into a local so the lambda captures the enum value rather than the loop element.
        const Tool tool = t.tool;
        connect(a, &QAction::triggered, this, [this, tool] { setTool(tool); });
    }
    bar->addSeparator();
    auto* bands = new QToolButton(bar);
    bands->setObjectName(QStringLiteral("btnAddBand"));
    bands->setText(QStringLiteral("添加带区"));
    bands->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(bands);
    for (FrBandKind kind : {FrBandKind::ReportTitle, FrBandKind::PageHeader, FrBandKind::Header,
                            FrBandKind::GroupHeader, FrBandKind::MasterData, FrBandKind::DetailData,
                            FrBandKind::Child, FrBandKind::GroupFooter, FrBandKind::Footer,
                            FrBandKind::ReportSummary, FrBandKind::PageFooter}) {
        connect(menu->addAction(ReportDesignDocument::bandTitle(kind)), &QAction::triggered, this,
                [this, kind] {
                    // The canvas size is updated because a new band changes the height of the
                    // drawn page.
                    m_doc.addBand(kind);
                    m_canvas->updateSize();
                    refresh();
                });
    }
    bands->setMenu(menu);
    bar->addWidget(bands);
    connect(action("actDelete", QStringLiteral("删除")), &QAction::triggered, this, [this] {
        // Removes whatever is selected, then resizes the canvas since a removed band shortens the
        // page.
        m_doc.removeSelection();
        m_canvas->updateSize();
        refresh();
    });
    QAction* snap = action("actSnap", QStringLiteral("对齐网格"));
    snap->setCheckable(true);
    snap->setChecked(m_doc.snap());
    // Snapping changes only how the canvas behaves and draws, so it repaints without rebuilding
    // the panel or touching the title.
    connect(snap, &QAction::toggled, this, [this](bool on) {
        m_doc.setSnap(on);
        m_canvas->update();
    });
    connect(action("actPage", QStringLiteral("页面设置")), &QAction::triggered, this, [this] {
        // Clearing the selection makes buildProperties fall through to the page editors.
        m_doc.select({});
        refresh();
    });
}

void TfrmReportDesigner::setTool(Tool tool)
{
    m_tool = tool;
    const auto actions = m_tools->actions();
    // Looks up the action by the tool's number, which relies on Tool values following the order in
    // which the tools were added; out-of-range values only set m_tool.
    if (int(tool) < actions.size())
        actions[int(tool)]->setChecked(true);
}

void TfrmReportDesigner::refresh()
{
    m_canvas->updateSize();
    m_canvas->update();
    buildProperties();
    updateTitle();
}

void TfrmReportDesigner::updateTitle()
{
    const QString name =
        m_path.isEmpty() ? QStringLiteral("新报告单样式") : QFileInfo(m_path).fileName();
    setWindowTitle(QStringLiteral("报表设计 - ") + name +
                   (m_doc.isModified() ? QStringLiteral(" *") : QString()));
    const auto sel = m_doc.selection();
    QString where = QStringLiteral("页面");
    // With a band selected the status shows its title and name, and with an object also selected,
    // the object's name after a slash; otherwise it reads the page.
    if (sel.band >= 0) {
        const FrBand& b = m_doc.page().bands[size_t(sel.band)];
        where = ReportDesignDocument::bandTitle(b.kind) + QStringLiteral(" ") + b.name;
        if (sel.isObject())
            where += QStringLiteral(" / ") + b.objects[size_t(sel.object)].name;
    }
    m_status->setText(
        QStringLiteral("选中：") + where +
        QStringLiteral(
            "    拖动移动对象，拖动右下角改变大小，拖动带区下边改变高度；Delete 删除，方向键微调"));
}

void TfrmReportDesigner::buildProperties()
{
    // A whole new panel is built each time, so editors never hold values from an earlier
    // selection.
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    column->addStretch(1); // rows stay at the top however tall the panel is
    // Stored before the builders run because they parent their widgets to m_propertyPanel.
    m_propertyPanel = panel;
    const auto sel = m_doc.selection();
    // Objects take precedence over bands, and the page is the fallback when nothing is selected.
    if (sel.isObject())
        objectProperties(form);
    else if (sel.isBand())
        bandProperties(form);
    else
        pageProperties(form);
    // The old panel may be the sender of the change being handled: delete it later.
    if (QWidget* old = m_propertyArea->takeWidget())
        old->deleteLater();
    m_propertyArea->setWidget(panel);
}

void TfrmReportDesigner::objectProperties(QFormLayout* form)
{
    QWidget* panel = m_propertyPanel;
    const auto sel = m_doc.selection();
    // A snapshot taken when the panel is built, used only to fill the editors; later edits go
    // through apply, which reads the live object.
    const FrObject o = *m_doc.selectedObject();
    // Every editor changes a copy of the object and hands it back as one undo step.
    auto apply = [this, sel](const std::function<void(FrObject&)>& change) {
        // Reads the object afresh so edits made since the panel was built are kept; if the
        // selection has gone, the change is dropped.
        FrObject* current = m_doc.selectedObject();
        if (!current)
            return;
        FrObject copy = *current;
        change(copy);
        // Writes back through the band and object indexes captured when the panel was built.
        m_doc.replaceObject(sel.band, sel.object, copy);
        m_canvas->updateSize();
        m_canvas->update();
        // The panel itself is not rebuilt here, so the editor that sent the change stays in place
        // while the user keeps working in it.
        updateTitle();
    };
    // Indexed by the object's kind number, so its order has to match FrObjectKind.
    static const char16_t* const kinds[] = {u"文本", u"图片", u"直线", u"形状", u"图表"};
    form->addRow(
        new QLabel(QStringLiteral("<b>%1</b>").arg(QString::fromUtf16(kinds[int(o.kind)])), panel));
    auto* name = new QLineEdit(o.name, panel);
    name->setObjectName(QStringLiteral("edtName"));
    form->addRow(QStringLiteral("名称"), name);
    connect(name, &QLineEdit::editingFinished, this,
            [apply, name] { apply([&](FrObject& x) { x.name = name->text().trimmed(); }); });
    // Member pointers let one loop build the four position and size boxes.
    const struct
    {
        const char* name;
        const char16_t* label;
        double FrObject::*field;
    } geometry[] = {{"edtLeft", u"左", &FrObject::left},
                    {"edtTop", u"上", &FrObject::top},
                    {"edtWidth", u"宽", &FrObject::width},
                    {"edtHeight", u"高", &FrObject::height}};
    for (const auto& g : geometry) {
        auto* box = mmBox(panel, o.*(g.field));
        box->setObjectName(QString::fromLatin1(g.name));
        form->addRow(QString::fromUtf16(g.label), box);
        auto field = g.field;
        connect(box, &QDoubleSpinBox::editingFinished, this, [apply, box, field] {
            // Converts back to pixels: a box showing 10.0 mm stores 10 × kFrPixelsPerMm.
            apply([&](FrObject& x) { x.*field = box->value() * kFrPixelsPerMm; });
        });
    }

    if (o.kind == FrObjectKind::Memo) {
        auto* text = new QPlainTextEdit(o.text, panel);
        text->setObjectName(QStringLiteral("edtText"));
        text->setFixedHeight(90);
        form->addRow(QStringLiteral("文本"), text);
        auto commitText = [apply, text] {
            apply([&](FrObject& x) {
                // The editor separates lines with '\n' and the template text uses "\r\n", so
                // "a\nb" is stored as "a\r\nb".
                x.text = text->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            });
        };
        auto* fieldButton = new QToolButton(panel);
        fieldButton->setObjectName(QStringLiteral("btnInsertField"));
        fieldButton->setText(QStringLiteral("插入字段..."));
        fieldButton->setPopupMode(QToolButton::InstantPopup);
        auto* fieldMenu = new QMenu(fieldButton);
        // Typing alone does not commit text; inserting a field or pressing the apply button does,
        // and each insert commits the whole editor content as one step.
        for (const QString& f : m_fields)
            connect(fieldMenu->addAction(f), &QAction::triggered, this, [text, f, commitText] {
                // Inserted at the cursor in square brackets, so field "Age" becomes
                // [frxDBDataset."Age"].
                text->insertPlainText(QStringLiteral("[frxDBDataset.\"%1\"]").arg(f));
                commitText();
            });
        // The lambda keeps the literal's pointer, which points to storage that lasts for the whole
        // program.
        for (const char* sys : {"[Date]", "[Time]", "[Page#]", "[TotalPages#]"})
            connect(fieldMenu->addAction(QString::fromLatin1(sys)), &QAction::triggered, this,
                    [text, sys, commitText] {
                        text->insertPlainText(QString::fromLatin1(sys));
                        commitText();
                    });
        fieldButton->setMenu(fieldMenu);
        auto* applyText = new QPushButton(QStringLiteral("应用文本"), panel);
        applyText->setObjectName(QStringLiteral("btnApplyText"));
        connect(applyText, &QPushButton::clicked, this, commitText);
        auto* row = new QHBoxLayout;
        row->addWidget(fieldButton);
        row->addWidget(applyText);
        form->addRow(QString(), row);

        auto* family = new QFontComboBox(panel);
        family->setObjectName(QStringLiteral("cmbFont"));
        // The stored name is also written into the edit field, so it shows as saved even when the
        // combo box settles on another family.
        family->setCurrentFont(QFont(o.font.name));
        family->setEditText(o.font.name);
        form->addRow(QStringLiteral("字体"), family);
        // Connected only after the editors are filled, so setting their starting values creates no
        // changes; the same order holds for every editor in these panels.
        connect(family, &QFontComboBox::currentFontChanged, this,
                [apply](const QFont& f) { apply([&](FrObject& x) { x.font.name = f.family(); }); });
        auto* size = new QDoubleSpinBox(panel);
        size->setObjectName(QStringLiteral("edtFontSize"));
        size->setRange(4, 96);
        size->setDecimals(1);
        size->setValue(o.font.sizePt);
        form->addRow(QStringLiteral("字号"), size);
        connect(size, &QDoubleSpinBox::editingFinished, this,
                [apply, size] { apply([&](FrObject& x) { x.font.sizePt = size->value(); }); });
        auto* styles = new QHBoxLayout;
        for (const auto& [bit, label] :
             {std::pair{int(FrBold), u"粗体"}, std::pair{int(FrItalic), u"斜体"},
              std::pair{int(FrUnderline), u"下划线"}}) {
            auto* box = new QCheckBox(QString::fromUtf16(label), panel);
            // The box is checked when the style has this bit set, whatever the other bits are.
            box->setChecked(o.font.style & bit);
            const int b = bit;
            connect(box, &QCheckBox::toggled, this, [apply, b](bool on) {
                apply([&](FrObject& x) {
                    // Sets or clears only this bit: with bold and italic set, unchecking italic
                    // leaves bold in place.
                    x.font.style = on ? (x.font.style | b) : (x.font.style & ~b);
                });
            });
            styles->addWidget(box);
        }
        form->addRow(QStringLiteral("字形"), styles);
        auto* colour = new QPushButton(QStringLiteral("文字颜色..."), panel);
        connect(colour, &QPushButton::clicked, this, [this, apply, o] {
            const QColor c = QColorDialog::getColor(o.font.color, this, QStringLiteral("文字颜色"));
            if (c.isValid())
                apply([&](FrObject& x) { x.font.color = c; });
        });
        form->addRow(QString(), colour);
        auto* hAlign = new QComboBox(panel);
        hAlign->setObjectName(QStringLiteral("cmbHAlign"));
        hAlign->addItems({QStringLiteral("左对齐"), QStringLiteral("右对齐"),
                          QStringLiteral("居中"), QStringLiteral("两端对齐")});
        // Combo rows follow the FrHAlign order left, right, centre, justify, so the row number is
        // the enum value.
        hAlign->setCurrentIndex(int(o.hAlign));
        form->addRow(QStringLiteral("水平对齐"), hAlign);
        // activated fires only on a user choice, not on setCurrentIndex, so filling the box does
        // not write back.
        connect(hAlign, &QComboBox::activated, this,
                [apply](int i) { apply([&](FrObject& x) { x.hAlign = FrHAlign(i); }); });
        auto* vAlign = new QComboBox(panel);
        vAlign->setObjectName(QStringLiteral("cmbVAlign"));
        vAlign->addItems({QStringLiteral("顶端"), QStringLiteral("底端"), QStringLiteral("居中")});
        vAlign->setCurrentIndex(int(o.vAlign));
        form->addRow(QStringLiteral("垂直对齐"), vAlign);
        connect(vAlign, &QComboBox::activated, this,
                [apply](int i) { apply([&](FrObject& x) { x.vAlign = FrVAlign(i); }); });
        auto* stretch = new QCheckBox(QStringLiteral("随内容增高"), panel);
        stretch->setObjectName(QStringLiteral("chkStretch"));
        // Any stretch mode other than DontStretch shows as checked; checking writes ActualHeight,
        // so toggling off and on replaces any other mode with ActualHeight.
        stretch->setChecked(o.stretchMode != FrStretchMode::DontStretch);
        form->addRow(QString(), stretch);
        connect(stretch, &QCheckBox::toggled, this, [apply](bool on) {
            apply([&](FrObject& x) {
                x.stretchMode = on ? FrStretchMode::ActualHeight : FrStretchMode::DontStretch;
            });
        });
        auto* wrap = new QCheckBox(QStringLiteral("自动换行"), panel);
        wrap->setChecked(o.wordWrap);
        form->addRow(QString(), wrap);
        connect(wrap, &QCheckBox::toggled, this,
                [apply](bool on) { apply([&](FrObject& x) { x.wordWrap = on; }); });
    }
    if (o.kind == FrObjectKind::Picture) {
        auto* load = new QPushButton(QStringLiteral("载入图片..."), panel);
        load->setObjectName(QStringLiteral("btnLoadPicture"));
        connect(load, &QPushButton::clicked, this, [this, apply] {
            const QString file =
                FileDialogs::openFileName(this, QStringLiteral("载入图片"), m_saveFolder,
                                          QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
            if (file.isEmpty())
                return;
            QImageReader reader(file);
            const QImage image = reader.read();
            // A file that cannot be decoded leaves the object unchanged and shows the reader's
            // error text as the detail.
            if (image.isNull()) {
                m_prompter.error(LibraryText::withDetail(
                    QStringLiteral("无法读取图片“%1”。请选择 PNG、JPG 或 BMP 图片。")
                        .arg(QDir::toNativeSeparators(file)),
                    reader.errorString()));
                return;
            }
            apply([&](FrObject& x) { x.picture = image; });
        });
        form->addRow(QString(), load);
        auto* aspect = new QCheckBox(QStringLiteral("保持比例"), panel);
        aspect->setChecked(o.keepAspectRatio);
        form->addRow(QString(), aspect);
        connect(aspect, &QCheckBox::toggled, this,
                [apply](bool on) { apply([&](FrObject& x) { x.keepAspectRatio = on; }); });
        form->addRow(new QLabel(
            QStringLiteral("空图片框打印时放入病人的图像；\n名为 hospitalico 的图片框不放图像。"),
            panel));
    }
    if (o.kind == FrObjectKind::Shape) {
        auto* shape = new QComboBox(panel);
        shape->setObjectName(QStringLiteral("cmbShape"));
        shape->addItems({QStringLiteral("矩形"), QStringLiteral("圆角矩形"), QStringLiteral("椭圆"),
                         QStringLiteral("三角形"), QStringLiteral("菱形"),
                         QStringLiteral("对角线1"), QStringLiteral("对角线2")});
        // Row order must match FrShapeKind.
        shape->setCurrentIndex(int(o.shape));
        form->addRow(QStringLiteral("形状"), shape);
        connect(shape, &QComboBox::activated, this,
                [apply](int i) { apply([&](FrObject& x) { x.shape = FrShapeKind(i); }); });
    }
    if (o.kind == FrObjectKind::Chart) {
        auto* kind = new QComboBox(panel);
        kind->setObjectName(QStringLiteral("cmbChartKind"));
        kind->addItems({QStringLiteral("柱状图"), QStringLiteral("折线图")});
        kind->setCurrentIndex(int(o.chart.kind));
        form->addRow(QStringLiteral("图表类型"), kind);
        connect(kind, &QComboBox::activated, this,
                [apply](int i) { apply([&](FrObject& x) { x.chart.kind = FrChartKind(i); }); });
        auto* category = new QComboBox(panel);
        category->setObjectName(QStringLiteral("cmbChartCategory"));
        category->setEditable(true);
        // Offered in angle-bracket form, unlike the square brackets used in memo text; the box
        // stays editable for other expressions.
        for (const QString& f : m_fields)
            category->addItem(QStringLiteral("<frxDBDataset.\"%1\">").arg(f));
        category->setCurrentText(o.chart.category);
        form->addRow(QStringLiteral("分类"), category);
        // currentTextChanged fires on each change to the text, so every keystroke is handed to
        // apply.
        connect(category, &QComboBox::currentTextChanged, this,
                [apply](const QString& t) { apply([&](FrObject& x) { x.chart.category = t; }); });
        auto* aggregate = new QComboBox(panel);
        aggregate->addItems(
            {QStringLiteral("计数"), QStringLiteral("求和"), QStringLiteral("平均")});
        aggregate->setCurrentIndex(int(o.chart.aggregate));
        form->addRow(QStringLiteral("统计"), aggregate);
        connect(aggregate, &QComboBox::activated, this, [apply](int i) {
            apply([&](FrObject& x) { x.chart.aggregate = FrChartAggregate(i); });
        });
        auto* title = new QLineEdit(o.chart.title, panel);
        form->addRow(QStringLiteral("标题"), title);
        connect(title, &QLineEdit::editingFinished, this,
                [apply, title] { apply([&](FrObject& x) { x.chart.title = title->text(); }); });
    }
    // Lines get no frame side boxes, only the width box below.
    if (o.kind != FrObjectKind::Line) {
        auto* frames = new QHBoxLayout;
        for (const auto& [bit, label] :
             {std::pair{int(FrFrameLeft), u"左"}, std::pair{int(FrFrameTop), u"上"},
              std::pair{int(FrFrameRight), u"右"}, std::pair{int(FrFrameBottom), u"下"}}) {
            auto* box = new QCheckBox(QString::fromUtf16(label), panel);
            // Each box reflects one side bit of the frame.
            box->setChecked(o.frame.sides & bit);
            const int b = bit;
            connect(box, &QCheckBox::toggled, this, [apply, b](bool on) {
                apply([&](FrObject& x) {
                    x.frame.sides = on ? (x.frame.sides | b) : (x.frame.sides & ~b);
                });
            });
            frames->addWidget(box);
        }
        form->addRow(QStringLiteral("边框"), frames);
    }
    auto* width = new QDoubleSpinBox(panel);
    // From 0.5 to 10 in steps of 0.5; for lines this is the line width, for other objects the
    // frame width.
    width->setRange(0.5, 10);
    width->setSingleStep(0.5);
    width->setValue(o.frame.width);
    form->addRow(o.kind == FrObjectKind::Line ? QStringLiteral("线宽") : QStringLiteral("边框宽度"),
                 width);
    connect(width, &QDoubleSpinBox::editingFinished, this,
            [apply, width] { apply([&](FrObject& x) { x.frame.width = width->value(); }); });
}

void TfrmReportDesigner::bandProperties(QFormLayout* form)
{
    QWidget* panel = m_propertyPanel;
    const int index = m_doc.selection().band;
    // Snapshot for filling the editors; apply reads the band again by index so it starts from the
    // current state.
    const FrBand b = *m_doc.selectedBand();
    auto apply = [this, index](const std::function<void(FrBand&)>& change) {
        FrBand copy = m_doc.page().bands[size_t(index)];
        change(copy);
        m_doc.replaceBand(index, copy);
        m_canvas->updateSize();
        m_canvas->update();
        updateTitle();
    };
    form->addRow(new QLabel(
        QStringLiteral("<b>带区：%1</b>").arg(ReportDesignDocument::bandTitle(b.kind)), panel));
    auto* name = new QLineEdit(b.name, panel);
    form->addRow(QStringLiteral("名称"), name);
    connect(name, &QLineEdit::editingFinished, this,
            [apply, name] { apply([&](FrBand& x) { x.name = name->text().trimmed(); }); });
    // Minimum 1 mm, so a band cannot be set to zero or negative height from here.
    auto* height = mmBox(panel, b.height, 1);
    height->setObjectName(QStringLiteral("edtBandHeight"));
    form->addRow(QStringLiteral("高"), height);
    connect(height, &QDoubleSpinBox::editingFinished, this, [this, index, height] {
        // Height goes through setBandHeight instead of apply, and the full refresh that follows
        // also rebuilds this panel.
        m_doc.setBandHeight(index, height->value() * kFrPixelsPerMm);
        refresh();
    });
    // These three kinds count as data bands and get the data set and new-page options.
    const bool data = b.kind == FrBandKind::MasterData || b.kind == FrBandKind::DetailData ||
                      b.kind == FrBandKind::SubdetailData;
    if (data) {
        auto* dataSet = new QComboBox(panel);
        dataSet->setObjectName(QStringLiteral("cmbDataSet"));
        // The leading empty item lets a band have no data set; a stored name missing from the list
        // leaves this empty row selected.
        dataSet->addItem(QString());
        for (const FrDataSetRef& d : m_doc.report().dataSets)
            dataSet->addItem(d.dataSetName);
        dataSet->setCurrentText(b.dataSet);
        form->addRow(QStringLiteral("数据集"), dataSet);
        connect(dataSet, &QComboBox::activated, this, [apply, dataSet] {
            apply([&](FrBand& x) { x.dataSet = dataSet->currentText(); });
        });
    }
    if (b.kind == FrBandKind::GroupHeader) {
        auto* condition = new QComboBox(panel);
        condition->setObjectName(QStringLiteral("cmbCondition"));
        condition->setEditable(true);
        for (const QString& f : m_fields)
            condition->addItem(QStringLiteral("frxDBDataset.\"%1\"").arg(f));
        // The condition box is editable, so a typed condition commits on finishing the edit and a
        // picked one on activation.
        condition->setCurrentText(b.condition);
        form->addRow(QStringLiteral("分组条件"), condition);
        connect(condition->lineEdit(), &QLineEdit::editingFinished, this, [apply, condition] {
            apply([&](FrBand& x) { x.condition = condition->currentText(); });
        });
        connect(condition, &QComboBox::activated, this, [apply, condition] {
            apply([&](FrBand& x) { x.condition = condition->currentText(); });
        });
    }
    auto* stretched = new QCheckBox(QStringLiteral("随内容增高"), panel);
    stretched->setChecked(b.stretched);
    form->addRow(QString(), stretched);
    connect(stretched, &QCheckBox::toggled, this,
            [apply](bool on) { apply([&](FrBand& x) { x.stretched = on; }); });
    if (data) {
        auto* newPage = new QCheckBox(QStringLiteral("每条记录另起一页"), panel);
        newPage->setChecked(b.startNewPage);
        form->addRow(QString(), newPage);
        connect(newPage, &QCheckBox::toggled, this,
                [apply](bool on) { apply([&](FrBand& x) { x.startNewPage = on; }); });
    }
}

void TfrmReportDesigner::pageProperties(QFormLayout* form)
{
    QWidget* panel = m_propertyPanel;
    const FrPage p = m_doc.page();
    auto apply = [this](const std::function<void(FrPage&)>& change) {
        FrPage copy = m_doc.page();
        change(copy);
        m_doc.replacePage(copy);
        m_canvas->updateSize();
        m_canvas->update();
        updateTitle();
    };
    form->addRow(new QLabel(QStringLiteral("<b>页面设置</b>"), panel));
    auto* paper = new QComboBox(panel);
    paper->setObjectName(QStringLiteral("cmbPaper"));
    const struct
    {
        const char16_t* name;
        int code;
        // Sizes are in millimetres, width being the shorter side; the code is what gets stored as
        // the paper size.
        double w, h;
    } papers[] = {{u"A4 (210×297)", 9, 210, 297},
                  {u"B5 (182×257)", 13, 182, 257},
                  {u"16K (184×260)", 256, 184, 260},
                  {u"A5 (148×210)", 11, 148, 210}};
    for (const auto& s : papers)
        paper->addItem(QString::fromUtf16(s.name));
    paper->addItem(QStringLiteral("自定义"));
    // Starts on the custom row, so a page matching no listed size shows as custom.
    paper->setCurrentIndex(paper->count() - 1);
    // Matching ignores orientation and allows 0.5 mm either way: a 297 × 210 landscape page still
    // matches A4.
    for (int i = 0; i < int(std::size(papers)); ++i)
        if (std::abs(std::min(p.paperWidth, p.paperHeight) - papers[i].w) < 0.5 &&
            std::abs(std::max(p.paperWidth, p.paperHeight) - papers[i].h) < 0.5)
            paper->setCurrentIndex(i);
    form->addRow(QStringLiteral("纸张"), paper);
    connect(paper, &QComboBox::activated, this, [this, apply, papers](int i) {
        // Picking the custom row changes nothing; it only means the width and height are edited by
        // hand.
        if (i >= int(std::size(papers)))
            return;
        const auto s = papers[i];
        apply([&](FrPage& x) {
            x.paperSize = s.code;
            // A landscape page keeps the longer side as width.
            x.paperWidth = x.landscape ? s.h : s.w;
            x.paperHeight = x.landscape ? s.w : s.h;
        });
        // Refreshed so the width and height boxes show the new size.
        refresh();
    });
    auto* landscape = new QCheckBox(QStringLiteral("横向"), panel);
    landscape->setChecked(p.landscape);
    form->addRow(QString(), landscape);
    connect(landscape, &QCheckBox::toggled, this, [this, apply](bool on) {
        apply([&](FrPage& x) {
            // Swaps only when the orientation really changes, so toggling twice returns to the
            // starting size.
            if (x.landscape != on)
                std::swap(x.paperWidth, x.paperHeight);
            x.landscape = on;
        });
        refresh();
    });
    const struct
    {
        const char* name;
        const char16_t* label;
        double FrPage::*field;
    } numbers[] = {{"edtPaperWidth", u"纸宽", &FrPage::paperWidth},
                   {"edtPaperHeight", u"纸高", &FrPage::paperHeight},
                   {"edtLeftMargin", u"左边距", &FrPage::leftMargin},
                   {"edtRightMargin", u"右边距", &FrPage::rightMargin},
                   {"edtTopMargin", u"上边距", &FrPage::topMargin},
                   {"edtBottomMargin", u"下边距", &FrPage::bottomMargin}};
    for (const auto& n : numbers) {
        // Page values are multiplied here only to cancel mmBox's division, so they go into the box
        // as stored and come back out of it unchanged.
        auto* box = mmBox(panel, p.*(n.field) * kFrPixelsPerMm, 0);
        box->setObjectName(QString::fromLatin1(n.name));
        form->addRow(QString::fromUtf16(n.label), box);
        auto field = n.field;
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, apply, box, field] {
            apply([&](FrPage& x) { x.*field = box->value(); });
            // Refreshed so the paper row is matched again against the new width and height.
            refresh();
        });
    }
}

bool TfrmReportDesigner::save()
{
    if (m_path.isEmpty()) {
        const QString file =
            FileDialogs::saveFileName(this, QStringLiteral("保存报告单样式"), m_saveFolder,
                                      QStringLiteral("报告模板 (*.fr3)"));
        // Returns false on cancel, which lets closeEvent keep the dialog open.
        if (file.isEmpty())
            return false;
        return saveAs(file.endsWith(QLatin1String(".fr3"), Qt::CaseInsensitive)
                          ? file
                          : file + QStringLiteral(".fr3"));
    }
    return saveAs(m_path);
}

bool TfrmReportDesigner::saveAs(const QString& path)
{
    QString error;
    // On failure the path, saved state and title stay as they were and the writer's message is
    // shown.
    if (!FrWriter::save(m_doc.report(), path, &error)) {
        m_prompter.error(error, QStringLiteral("错误提示"));
        return false;
    }
    // The new path becomes current, so later plain saves go to it without asking again.
    m_path = path;
    m_doc.setSaved();
    updateTitle();
    // edit() listens for this signal to report the saved path to its caller.
    emit saved(path);
    return true;
}

void TfrmReportDesigner::closeEvent(QCloseEvent* event)
{
    // Answering No closes without saving; answering Yes and then cancelling or failing the save
    // keeps the dialog open.
    if (m_doc.isModified() &&
        m_prompter.show(QStringLiteral("报告单样式已修改，是否保存？"), QStringLiteral("提示"),
                        Prompter::Icon::Question, Prompter::Buttons::YesNo) &&
        !save()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmReportDesigner::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own Escape handling rejects the dialog without a close event, which would skip the
    // unsaved-changes question.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
