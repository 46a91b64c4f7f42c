#pragma once

#include "capture/ArchiveQueue.h"
#include "data/DbSettings.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// The archive's send queue worked off in the background: its own thread with its own
// database connection, and this workstation's port for the storage-commitment reports.
// Capture and printing only queue; they never wait for the network.
class ArchiveSender : public QObject
{
    Q_OBJECT
public:
    ArchiveSender(DbSettings db, QString appPath, QString computerName, QObject* parent = nullptr);
    ~ArchiveSender() override;

    // Starts the worker (when an archive is set) and the listener; false with the reason
    // when the port cannot be opened (sending still goes on, unconfirmed).
    bool start(QString* error = nullptr);
    void stop();
    // Queues what the settings send of the study and sends it.
    void queueStudy(qint64 studyKey);
    // What [Dicom] says, read again (after the options window).
    void reloadSettings();
    const DicomSettings& settings() const { return m_settings; }

signals:
    // Rows of the study changed their state (sent from the worker thread).
    void changed(qint64 studyKey);
    void failed(const QString& message);

private:
    void run();

    DbSettings m_dbSettings;
    QString m_appPath;
    QString m_computerName;
    DicomSettings m_settings;
    std::unique_ptr<CommitmentListener> m_listener;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<qint64> m_studies;
    std::deque<CommitmentListener::Report> m_reports;
    bool m_stop = false;
    bool m_nudged = false;
    std::thread m_worker;
};
