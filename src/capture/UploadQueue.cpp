#include "capture/UploadQueue.h"

#include "data/Database.h"

#include "capture/PictureCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

UploadQueue::UploadQueue(QString queueFile, FtpSettings settings, int retrySeconds, QObject* parent)
    : QObject(parent), m_file(std::move(queueFile)), m_settings(std::move(settings)),
      m_retrySeconds(retrySeconds)
{
    load();
    m_worker = std::thread([this] { run(); });
}

UploadQueue::~UploadQueue()
{
    m_cancel = true; // a transfer in progress gives up instead of holding the close
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void UploadQueue::load()
{
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            m_entries.push_back({line.mid(tab + 1), line.left(tab)});
        else if (!line.isEmpty())
            m_entries.push_back({QString(), line}); // a removal: no local file
    }
}

void UploadQueue::save()
{
    if (m_entries.empty()) {
        QFile::remove(m_file);
        return;
    }
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const Entry& e : m_entries)
        f.write((e.relativePath + QLatin1Char('\t') + e.fullPath + QLatin1Char('\n')).toUtf8());
    f.commit();
}

QString UploadQueue::refusedLog() const
{
    return QFileInfo(m_file).absolutePath() + QStringLiteral("/upload-refused.txt");
}

void UploadQueue::noteRefused(const Entry& e) const
{
    QFile log(refusedLog());
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write((QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\t') +
                   e.relativePath + QLatin1Char('\t') + e.fullPath + QLatin1Char('\n'))
                      .toUtf8());
}

void UploadQueue::enqueue(const QString& fullPath, const QString& relativePath)
{
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({fullPath, relativePath});
        save();
        m_nudged = true;
    }
    m_wake.notify_all();
}

void UploadQueue::enqueuePictureRemoval(const QString& relativePath)
{
    enqueue(QString(), relativePath);
    enqueue(QString(), PictureCache::marksPath(relativePath));
}

int UploadQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

bool UploadQueue::isPending(const QString& fileName) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries)
        if (QFileInfo(e.fullPath).fileName() == fileName)
            return true;
    return false;
}

void UploadQueue::retryNow()
{
    {
        std::lock_guard lock(m_mutex);
        m_nudged = true;
    }
    m_wake.notify_all();
}

bool UploadQueue::waitUntilEmpty(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_entries.empty() && !m_busy; });
}

void UploadQueue::run()
{
    FtpSettings settings = m_settings;
    settings.cancel = &m_cancel;
    FtpClient ftp(settings);
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_entries.empty()) {
            m_changed.notify_all();
            m_wake.wait(lock, [this] { return m_stop || !m_entries.empty(); });
            continue;
        }
        m_nudged = false;
        bool failed = false;
        // Work through a snapshot: entries added meanwhile wait for the next round.
        const std::deque<Entry> round = m_entries;
        for (const Entry& e : round) {
            if (m_stop)
                break;
            m_busy = true;
            lock.unlock();
            const bool removal = e.fullPath.isEmpty();
            // A file deleted before it was sent has nothing left to send, nor has one whose
            // study or picture row was deleted elsewhere meanwhile.
            const bool gone = removal || !QFileInfo::exists(e.fullPath) ||
                              (m_wanted && !m_wanted(e.relativePath));
            // Marks are edited after capture on any workstation: the last save replaces the
            // server's copy. A picture is never replaced.
            const bool marks = e.relativePath.endsWith(QLatin1String(".ann"));
            const FtpClient::Sent sent =
                removal
                    ? (ftp.remove(e.relativePath) ? FtpClient::Sent::Sent : FtpClient::Sent::Failed)
                : gone  ? FtpClient::Sent::AlreadyThere
                : marks ? (ftp.replace(e.fullPath, e.relativePath) ? FtpClient::Sent::Sent
                                                                   : FtpClient::Sent::Failed)
                        : ftp.uploadNew(e.fullPath, e.relativePath);
            const bool taken = sent == FtpClient::Sent::NameTaken;
            const bool ok = sent != FtpClient::Sent::Failed;
            if (taken)
                noteRefused(e);
            lock.lock();
            m_busy = false;
            if (ok) {
                for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                    if (it->relativePath == e.relativePath && it->fullPath == e.fullPath) {
                        m_entries.erase(it);
                        break;
                    }
                }
                save();
                if (!gone) {
                    lock.unlock();
                    if (taken)
                        emit refused(e.relativePath);
                    else
                        emit uploaded(e.relativePath);
                    lock.lock();
                }
            } else {
                failed = true;
                break; // the server is unreachable: wait before the next attempt
            }
        }
        m_changed.notify_all();
        if (failed && !m_stop)
            m_wake.wait_for(lock, std::chrono::seconds(m_retrySeconds),
                            [this] { return m_stop || m_nudged; });
    }
}

void UploadQueue::setStillWanted(StillWanted wanted)
{
    std::lock_guard lock(m_mutex);
    m_wanted = std::move(wanted);
}

bool UploadQueue::studyExists(const Database& db, const QString& relativePath)
{
    // Every file lies in its study's folder, "yyyyMMdd\\S0000123\\name". The picture's own
    // row is no test: it is committed only after its entry was queued.
    const QString folder = relativePath.section(QLatin1Char('\\'), -2, -2);
    bool ok = false;
    const qint64 key = folder.mid(1).toLongLong(&ok);
    if (!folder.startsWith(QLatin1Char('S')) || !ok)
        return true;
    return db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {key})
               .toLongLong() > 0;
}

UploadQueue::StillWanted UploadQueue::rowCheck(const QString& connectionName, DbKind kind)
{
    return [connectionName, kind](const QString& relativePath) {
        static std::atomic_int serial{0};
        Database db(connectionName + QStringLiteral("-upload-") + QString::number(++serial));
        if (!db.openLike(connectionName, kind))
            return true;
        try {
            return studyExists(db, relativePath);
        } catch (const DbError&) {
            return true;
        }
    };
}
