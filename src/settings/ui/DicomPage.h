#pragma once

#include "dicom/DicomSettings.h"

#include <QWidget>

class IniFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The DICOM tab of 选项设置: this workstation's AE, the worklist server and the archive (each
// with 测试连接, a C-ECHO that runs off the window's thread), the character set and what is
// archived when.
class DicomPage : public QWidget
{
    Q_OBJECT
public:
    explicit DicomPage(const DicomSettings& settings, QWidget* parent = nullptr);

    DicomSettings values() const;
    // The values written to the file; false with the reason (a title that breaks the
    // rules, or the file's).
    bool write(IniFile& ini, QString* error = nullptr) const;

    // Starts the C-ECHO of one peer; the result arrives in its status label.
    void testWorklist();
    void testArchive();

    QLineEdit* edtOwnAe = nullptr;
    QSpinBox* spnOwnPort = nullptr;
    QLineEdit* edtWorklistAe = nullptr;
    QLineEdit* edtWorklistHost = nullptr;
    QSpinBox* spnWorklistPort = nullptr;
    QPushButton* btnTestWorklist = nullptr;
    QLabel* lblWorklistStatus = nullptr;
    QLineEdit* edtArchiveAe = nullptr;
    QLineEdit* edtArchiveHost = nullptr;
    QSpinBox* spnArchivePort = nullptr;
    QPushButton* btnTestArchive = nullptr;
    QLabel* lblArchiveStatus = nullptr;
    QComboBox* cmbCharset = nullptr;
    QCheckBox* chkAllStations = nullptr;
    QComboBox* cmbStillClass = nullptr;
    QCheckBox* chkSendStills = nullptr;
    QCheckBox* chkSendClips = nullptr;
    QCheckBox* chkSendReport = nullptr;
    QCheckBox* chkSendAtPrint = nullptr;
    QCheckBox* chkSendAtSave = nullptr;
    QCheckBox* chkCommitment = nullptr;
    QSpinBox* spnCommitWait = nullptr;
    QSpinBox* spnConnectTimeout = nullptr;
    QSpinBox* spnAnswerTimeout = nullptr;

signals:
    // A test finished: its result is in the peer's status label.
    void tested(bool ok);

private:
    DicomSettings m_loaded;
    void test(const DicomPeer& peer, QPushButton* button, QLabel* status);
};
