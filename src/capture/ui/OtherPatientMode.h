#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class CaptureController;
class OtherPatientStrip;
class Prompter;
class QAbstractButton;
class QWidget;

// 双线程 (shpbtnDThread): capture for another patient while the current study's report is
// written. Switching off saves the current study, registers a new one and gives it the
// buffered pictures; pictures a crash left in the buffer are offered at the next start.
//
// Wiring (TFormMain): OtherPatientMode mode(capture, pnlVideo, prompter, hooks);
//   mode.setButton(shpbtnDThread); FormCreate -> mode.CleanOtherPatientFolder() early and
//   mode.offerLeftovers() once the window's lists are filled.
class OtherPatientMode : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<void()> saveStudy;         // ActionSavePatientExecute
        std::function<void()> registerNewStudy;  // ActionAddNewPatientExecute
        std::function<qint64()> currentStudyKey; // CurrentStudyKey
        std::function<void()> reloadThumbnails;  // ClearThumbnails + LoadThumbnails
    };

    OtherPatientMode(CaptureController& capture, QWidget* videoPanel, Prompter& prompter,
                     Hooks hooks, QObject* parent = nullptr);

    void setButton(QAbstractButton* shpbtnDThread);
    bool isOn() const { return m_on; }
    OtherPatientStrip* strip() const { return m_strip; }

    // Start-up: the buffer folder exists and holds nothing half-written.
    void CleanOtherPatientFolder();
    // Start-up: pictures left in the buffer are registered as a new study or deleted, as
    // the user chooses.
    void offerLeftovers();
    // Save, new study, the pictures into it, strip reloaded. False when the pictures could
    // not be given to a new study (they stay buffered).
    bool registerBuffered(const QStringList& paths);

public slots:
    void shpbtnDThreadClick();

private:
    CaptureController& m_capture;
    Prompter& m_prompter;
    Hooks m_hooks;
    OtherPatientStrip* m_strip;
    QPointer<QAbstractButton> m_button;
    bool m_on = false;
};
