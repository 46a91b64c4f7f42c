/*
 * Toggles a buffered capture mode from a checkable button and, on switching off, gives the
 * buffered pictures to a newly registered study through the caller's hooks. A strip on the video
 * panel gains a view for each picture the controller reports as buffered. Turning the mode on
 * clears that strip and hands the controller a count of its views. Turning it off hides the strip
 * and passes its paths to registerBuffered. The start-up helpers prepare the buffer folder and
 * offer any files left in it for registration or deletion.
 */
#include "capture/ui/OtherPatientMode.h"

#include "capture/OtherPatientBuffer.h"
#include "capture/ui/CaptureController.h"
#include "capture/ui/OtherPatientStrip.h"
#include "common/Prompter.h"

#include <QAbstractButton>
#include <QLabel>

OtherPatientMode::OtherPatientMode(CaptureController& capture, QWidget* videoPanel,
                                   Prompter& prompter, Hooks hooks, QObject* parent)
    : QObject(parent), m_capture(capture), m_prompter(prompter), m_hooks(std::move(hooks)),
      m_strip(new OtherPatientStrip(videoPanel))
{
    // Each reported path becomes a strip view, and the views' paths are what switching off
    // registers.
    connect(&m_capture, &CaptureController::bufferedCaptured, m_strip,
            &OtherPatientStrip::AddBufferedView);
}

void OtherPatientMode::setButton(QAbstractButton* shpbtnDThread)
{
    m_button = shpbtnDThread;
    if (!m_button)
        return;
    m_button->setCheckable(true);
    // Held down while the mode is on, so nobody forgets it.
    m_button->setStyleSheet(
        QStringLiteral("QToolButton:checked { background: rgba(255, 120, 40, 0.55); }"));
    // Tag mirrors m_on as 0 or 1 and starts at 0 because the mode starts off.
    m_button->setProperty("Tag", 0);
    connect(m_button, &QAbstractButton::clicked, this, &OtherPatientMode::shpbtnDThreadClick);
}

void OtherPatientMode::shpbtnDThreadClick()
{
    m_on = !m_on;
    if (m_button) {
        m_button->setProperty("Tag", m_on ? 1 : 0);
        m_button->setChecked(m_on);
    }
    if (m_on) {
        m_strip->show();
        m_strip->raise();
        // The views of the previous use go; their files went into their study.
        m_strip->clearViews();
        // The lambda lets the controller read the live number of buffered views; it captures this,
        // so it is valid only while this object lives.
        m_capture.setOtherPatientMode(true,
                                      [this] { return int(m_strip->BufferedViews().size()); });
        return;
    }
    m_capture.setOtherPatientMode(false);
    m_strip->hide();
    registerBuffered(m_strip->paths());
}

bool OtherPatientMode::registerBuffered(const QStringList& paths)
{
    // The study is saved first, even when there are no paths, so switching off always saves.
    if (m_hooks.saveStudy)
        m_hooks.saveStudy();
    if (paths.isEmpty())
        return true;
    // A missing hook gives 0, which the check below treats as failure; e.g. before = 42 and still
    // 42 after registerNewStudy means no new study was made.
    const qint64 before = m_hooks.currentStudyKey ? m_hooks.currentStudyKey() : 0;
    if (m_hooks.registerNewStudy)
        m_hooks.registerNewStudy();
    const qint64 key = m_hooks.currentStudyKey ? m_hooks.currentStudyKey() : 0;
    // Never into the study that was open before: those are another patient's pictures.
    if (key <= 0 || key == before) {
        m_prompter.error(QStringLiteral("新检查未能登记，另一病人的图像仍保留在缓存中。"),
                         QStringLiteral("错误提示"));
        return false;
    }
    bool all = true;
    for (const QString& path : paths)
        all = !m_capture.otherBuffer()->MoveBufferedPicture(path, key).isEmpty() && all;
    if (m_hooks.reloadThumbnails)
        m_hooks.reloadThumbnails();
    return all;
}

void OtherPatientMode::CleanOtherPatientFolder()
{
    if (OtherPatientBuffer* buffer = m_capture.otherBuffer())
        buffer->prepare();
}

void OtherPatientMode::offerLeftovers()
{
    OtherPatientBuffer* buffer = m_capture.otherBuffer();
    if (!buffer)
        return;
    const QStringList left = buffer->leftovers();
    if (left.isEmpty())
        return;
    const QString question =
        QStringLiteral("缓存中有 %1 幅另一病人的图像尚未登记（上次程序未正常结束）。\n\n"
                       "选择“是”：把这些图像登记为一个新的检查；\n"
                       "选择“否”：删除这些图像。")
            .arg(left.size());
    // Yes registers the leftovers as a new study, with the same save-and-check steps; No deletes
    // the files.
    if (m_prompter.show(question, QStringLiteral("提示"), Prompter::Icon::Question,
                        Prompter::Buttons::YesNo))
        registerBuffered(left);
    else
        OtherPatientBuffer::discard(left);
}
