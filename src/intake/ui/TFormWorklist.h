#pragma once

#include "dicom/DicomSettings.h"
#include "dicom/WorklistClient.h"

#include <QDialog>
#include <QSet>

#include <functional>

class Database;
class Prompter;
class QCheckBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// 检查预约列表 (预约列表, F9): the RIS's scheduled ultrasound examinations of a date range;
// picking one registers it as the new-study dialog registers a study. The query runs off the
// window's thread, with a time-out, so that the window never freezes.
class TFormWorklist : public QDialog
{
    Q_OBJECT
public:
    struct Services
    {
        const Database& db;
        Prompter& prompter;
        DicomSettings settings;
        QString deviceName; // the workstation's device model
        QStringList bodyParts;
    };
    // A study was registered from an item: make it the current study.
    using Taken = std::function<void(qint64 studyKey)>;

    TFormWorklist(Services services, Taken taken, QWidget* parent = nullptr);
    ~TFormWorklist() override;

    // Starts the query of the chosen dates.
    void btnQueryClick();
    // Registers the selected item (asks first when it is already registered).
    void btnTakeClick();
    bool isQuerying() const { return m_querying; }
    const std::vector<WorklistItem>& items() const { return m_items; }

    QDateEdit* dtFrom = nullptr;
    QDateEdit* dtTo = nullptr;
    QCheckBox* chkAllStations = nullptr;
    QPushButton* btnQuery = nullptr;
    QProgressBar* pbQuery = nullptr;
    QLabel* lblStatus = nullptr;
    QTableWidget* gridWorklist = nullptr;
    QPushButton* btnTake = nullptr;
    QPushButton* btnClose = nullptr;

signals:
    void queryFinished();

private:
    void showResult(const WorklistClient::Result& r);
    // Column widths that keep every column, 状态 last, within the window.
    void fitColumns();
    void resizeEvent(QResizeEvent* event) override;
    // The name the list is to keep of a name too long for it; false when cancelled.
    bool askShorterName(const QString& why, QString& name);
    void fill();

    Services m_s;
    Taken m_taken;
    std::vector<WorklistItem> m_items;
    QSet<QString> m_takenIds;
    bool m_querying = false;
    // Results of a query the window no longer waits for are dropped.
    int m_generation = 0;
};
