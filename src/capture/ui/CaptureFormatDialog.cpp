/*
 * Builds one of three pages of the capture card dialog from the format the backend reports, and
 * turns the user's choice back into plain strings. The constructor reads the current colour and
 * size with GetStreamFormat, using the capture pin for the Capture and Other pages and the preview
 * pin for Preview. It creates only the combos its page needs and leaves the rest null. values()
 * reads whichever combos exist, so any field of a page without that combo stays empty. The
 * restore-usual button sets m_usual, which makes values() report the fixed size and colour
 * whatever the combos hold.
 */
#include "capture/ui/CaptureFormatDialog.h"

#include "capture/CaptureBackend.h"
#include "capture/StreamFormat.h"
#include "common/ui/WidgetHelpers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Selects an exact match of text. If there is none, an editable combo shows the text as typed, so
// a size outside the list such as "1366 x 768" still appears. A fixed combo keeps its current
// item.
void select(QComboBox* box, const QString& text)
{
    const int i = box->findText(text);
    if (i >= 0)
        box->setCurrentIndex(i);
    else if (box->isEditable())
        box->setEditText(text);
}

} // namespace

QString CaptureFormatDialog::title(Page page)
{
    // Every enum value returns from the switch; the empty string after it only covers a value
    // outside the enum.
    switch (page) {
    case Page::Capture:
        return QStringLiteral("捕获设置");
    case Page::Preview:
        return QStringLiteral("预览设置");
    case Page::Other:
        return QStringLiteral("其他设置");
    }
    return {};
}

QStringList CaptureFormatDialog::sizeTexts()
{
    return {
        QStringLiteral("720 x 576"),  QStringLiteral("768 x 576"),   QStringLiteral("720 x 480"),
        QStringLiteral("640 x 480"),  QStringLiteral("800 x 600"),   QStringLiteral("1024 x 768"),
        QStringLiteral("1280 x 720"), QStringLiteral("1920 x 1080"), QStringLiteral("320 x 240")};
}

CaptureFormatDialog::CaptureFormatDialog(Page page, const CaptureBackend& capture, QWidget* parent)
    : QDialog(parent), m_page(page)
{
    setObjectName(QStringLiteral("CaptureFormatDialog"));
    setWindowTitle(title(page));
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    outer->addLayout(form);
    // Only the Preview page asks for the preview pin's format; Capture and Other both describe the
    // captured stream.
    const bool capturePin = page != Page::Preview;
    const auto [colour, size] = capture.GetStreamFormat(capturePin);

    if (page == Page::Capture) {
        cmbInput = WidgetHelpers::choiceCombo("cmbInput", this);
        cmbInput->addItems(capture.VideoInputNames());
        select(cmbInput, capture.CurrentVideoInput());
        cmbInput->setEnabled(cmbInput->count() > 0);
        // With no named inputs the box stays empty and disabled, and values() then returns an
        // empty input.
        if (cmbInput->count() == 0)
            cmbInput->setPlaceholderText(QStringLiteral("此设备只有一个输入"));
        form->addRow(QStringLiteral("视频输入"), cmbInput);
    }
    if (page != Page::Preview) {
        cmbStandard = WidgetHelpers::choiceCombo("cmbStandard", this);
        cmbStandard->addItem(QStringLiteral("PAL（中国、欧洲，每秒 25 帧）"),
                             QStringLiteral("PAL"));
        cmbStandard->addItem(QStringLiteral("NTSC（美国、日本，每秒 30 帧）"),
                             QStringLiteral("NTSC"));
        // The item data, not the shown text, carries "PAL" or "NTSC"; any standard other than
        // "NTSC" shows as PAL.
        cmbStandard->setCurrentIndex(capture.CurrentStandard() == QLatin1String("NTSC") ? 1 : 0);
        form->addRow(QStringLiteral("视频制式"), cmbStandard);
    }
    if (page != Page::Other) {
        cmbSize = WidgetHelpers::choiceCombo("cmbSize", this);
        cmbSize->setEditable(true);
        cmbSize->addItems(sizeTexts());
        // Accepts two to four digits on each side of x, X or ×, with spaces anywhere around them:
        // "1280X720" and " 800 × 600 " pass, while "5 x 5" does not.
        cmbSize->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("\\s*\\d{2,4}\\s*[xX×]\\s*\\d{2,4}\\s*")), cmbSize));
        select(cmbSize, size);
        form->addRow(QStringLiteral("图像尺寸（宽 x 高）"), cmbSize);
        cmbColour = WidgetHelpers::choiceCombo("cmbColour", this);
        cmbColour->addItems(StreamFormat::colourNames());
        select(cmbColour, colour);
        form->addRow(QStringLiteral("颜色格式"), cmbColour);
        auto* hint = new QLabel(
            QStringLiteral(
                "超声机输出 PAL 时通常为 720 x 576、YUY2；图像发绿、错位时换一种颜色格式。"),
            this);
        hint->setWordWrap(true);
        form->addRow(hint);
    } else {
        // The Other page has no size or colour combos; it names the capture format read above
        // together with the preview format.
        const auto [previewColour, previewSize] = capture.GetStreamFormat(false);
        m_current = new QLabel(this);
        m_current->setObjectName(QStringLiteral("lblCurrent"));
        m_current->setText(
            QStringLiteral("视频设备：%1\n视频输入：%2\n采集格式：%3，%4\n预览格式：%5，%6")
                .arg(capture.CurrentVideoDevice(),
                     capture.CurrentVideoInput().isEmpty() ? QStringLiteral("（唯一输入）")
                                                           : capture.CurrentVideoInput(),
                     size, colour, previewSize, previewColour));
        form->addRow(m_current);
        auto* usual = new QPushButton(QStringLiteral("恢复常用格式（PAL，720 x 576，YUY2）"), this);
        usual->setObjectName(QStringLiteral("btnUsual"));
        connect(usual, &QPushButton::clicked, this, &CaptureFormatDialog::restoreUsual);
        form->addRow(usual);
    }

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

void CaptureFormatDialog::restoreUsual()
{
    // Setting PAL as index 0 before accept() lets values() report PAL on this page.
    m_usual = true;
    if (cmbStandard)
        cmbStandard->setCurrentIndex(0);
    accept();
}

CaptureFormatDialog::Values CaptureFormatDialog::values() const
{
    Values v;
    if (cmbInput)
        v.input = cmbInput->currentText();
    if (cmbStandard)
        v.standard = cmbStandard->currentData().toString();
    if (cmbSize)
        v.size = StreamFormat::sizeText(
            StreamFormat::parseSize(cmbSize->currentText().replace(QChar(u'×'), QLatin1Char('x'))));
    if (cmbColour)
        v.colour = cmbColour->currentText();
    // Comes last so that it overrides anything read from the combos.
    if (m_usual) {
        v.size = QStringLiteral("720 x 576");
        v.colour = QStringLiteral("YUY2");
    }
    return v;
}
