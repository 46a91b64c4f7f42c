#pragma once

#include <QDialog>
#include <QString>

class CaptureBackend;
class QComboBox;
class QLabel;

// 捕获设置, 预览设置 and 其他设置 of the capture card dialog: the input, the video standard,
// the picture size and the colour format, in words a sonographer knows. The dialog only
// collects the choice; the caller applies it to the running capture and keeps it.
class CaptureFormatDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Page
    {
        Capture, // input, standard, size, colour of the captured stream
        Preview, // size and colour of the preview
        Other    // the standard, what the card now delivers, and the usual format back
    };

    struct Values
    {
        QString input;
        QString standard; // "PAL" or "NTSC"
        QString size;     // "720 x 576"
        QString colour;   // "YUY2"
    };

    CaptureFormatDialog(Page page, const CaptureBackend& capture, QWidget* parent = nullptr);

    Values values() const;
    static QString title(Page page);
    // The sizes offered; any other "W x H" can be typed.
    static QStringList sizeTexts();

    QComboBox* cmbInput = nullptr;
    QComboBox* cmbStandard = nullptr;
    QComboBox* cmbSize = nullptr;
    QComboBox* cmbColour = nullptr;

private:
    void restoreUsual();

    Page m_page;
    QLabel* m_current = nullptr;
    bool m_usual = false; // 恢复常用格式 was chosen
};
