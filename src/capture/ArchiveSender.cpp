/*
 * Works the archive queue off on a background thread. start opens the commitment listener, whose
 * reports are only stored under the mutex, and launches run, which opens its own database
 * connection and image store. Each pass waits up to 15 seconds or until a study or report comes
 * in, and takes the pending studies, reports and a copy of the settings under the lock. It then
 * queues the studies, applies the commitments, expires unconfirmed rows and sends due rows with
 * the lock released. Each study whose rows may have changed gets a changed signal, and database
 * errors go out through failed.
 */
#include "capture/ArchiveSender.h"

#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DbError.h"

#include <QSqlQuery>

ArchiveSender::ArchiveSender(DbSettings db, QString appPath, QString computerName, QObject* parent)
    : QObject(parent), m_dbSettings(std::move(db)), m_appPath(std::move(appPath)),
      m_computerName(std::move(computerName))
{
    reloadSettings();
}

ArchiveSender::~ArchiveSender()
{
    stop();
}

void ArchiveSender::reloadSettings()
{
    const Configer config(Workspace(m_appPath).configPath());
    std::lock_guard lock(m_mutex);
    m_settings = DicomSettings::read(config.file());
}

bool ArchiveSender::start(QString* error)
{
    // A second call while the worker runs does nothing, and with no archive set nothing starts;
    // both cases answer true.
    if (m_worker.joinable() || !m_settings.archive.isSet())
        return true;
    m_stop = false;
    m_listener = std::make_unique<CommitmentListener>(
        m_settings.aeTitle, m_settings.port, [this](const CommitmentListener::Report& r) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(r);
            m_nudged = true;
            m_wake.notify_all();
        });
    const bool listening = m_listener->start(error);
    // The worker starts even when the listener could not open its port, so rows are still sent;
    // the result only tells whether the port is listening.
    m_worker = std::thread([this] { run(); });
    return listening;
}

void ArchiveSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the wait predicate in run sees it, and the listener is stopped
        // only after the worker has joined.
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
    if (m_listener)
        m_listener->stop();
}

void ArchiveSender::queueStudy(qint64 studyKey)
{
    std::lock_guard lock(m_mutex);
    m_studies.push_back(studyKey);
    m_nudged = true;
    m_wake.notify_all();
}

void ArchiveSender::run()
{
    // A connection that belongs to this thread alone; every database call of the loop goes through
    // it.
    Database db(QStringLiteral("usws-archive-sender"));
    QString error;
    if (!db.open(m_dbSettings, m_appPath, &error)) {
        // A setup failure ends the thread for good: m_worker stays joinable, so a later start
        // returns at once without a new worker.
        emit failed(QStringLiteral("DICOM 归档无法连接数据库：") + error);
        return;
    }
    const Workspace ws(m_appPath);
    const Configer config(ws.configPath());
    ImageStore store(db, config, ws, m_computerName);
    if (!store.open(nullptr)) {
        emit failed(QStringLiteral("DICOM 归档找不到图像存放路径"));
        return;
    }
    const ArchiveQueue queue(db, store);
    for (;;) {
        std::deque<qint64> studies;
        std::deque<CommitmentListener::Report> reports;
        DicomSettings settings;
        {
            std::unique_lock lock(m_mutex);
            // Times out after 15 seconds even with no news, so pauses that have run out and
            // commitment time-outs are still checked.
            m_wake.wait_for(lock, std::chrono::seconds(15), [this] { return m_stop || m_nudged; });
            if (m_stop)
                return;
            m_nudged = false;
            // Swapping empties the shared queues, so the lock is held only briefly. The settings
            // are copied so a reloadSettings during the network work cannot change them mid-pass.
            studies.swap(m_studies);
            reports.swap(m_reports);
            settings = m_settings;
        }
        std::set<qint64> touched;
        try {
            for (qint64 key : studies) {
                queue.enqueueStudy(key, settings);
                touched.insert(key);
            }
            for (const CommitmentListener::Report& r : reports) {
                queue.applyCommitment(r);
                for (const QString& uid : r.committed) {
                    // A report names instance UIDs, so each one's study is looked up for the
                    // change signal; an unknown UID reads as 0 and is skipped.
                    const qint64 key = db.scalar(QStringLiteral("select study_key from usws_dicom_queue "
                                                                "where sop_instance_uid = ?"),
                                                 {uid})
                                           .toLongLong();
                    if (key > 0)
                        touched.insert(key);
                }
            }
            const QDateTime now = db.serverNow();
            // The setting is in minutes: 10 minutes means rows sent more than 600 seconds ago and
            // still unconfirmed.
            queue.expireUnconfirmed(now, settings.commitWaitMinutes * 60);
            // Due rows are read here only to note their studies before sendDue works them off.
            for (const ArchiveQueue::Entry& e : queue.due(now))
                touched.insert(e.studyKey);
            queue.sendDue(settings, now);
        } catch (const DbError& e) {
            // An error ends only this pass; studies noted before it still get changed below, and
            // the loop goes on.
            emit failed(QStringLiteral("DICOM 归档：") + e.message());
        }
        for (qint64 key : touched)
            emit changed(key);
    }
}
