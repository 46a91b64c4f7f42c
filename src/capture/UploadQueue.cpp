/*
 * Keeps a list of files to send to the image server and of server paths to delete, saved to a
 * queue file after each change and worked through by one worker thread that the constructor
 * starts. load() reads the file through parse(), which moves every line that fails acceptable() to
 * a set-aside file. enqueue() appends an entry under m_mutex, saves it and wakes the worker. run()
 * takes a snapshot of the entries, sends or removes each one with the mutex released, and drops an
 * entry from the list only after the server answered; after a failure it waits m_retrySeconds
 * unless retryNow() or the destructor wakes it. Callbacks that open their own database connections
 * decide whether an upload is still wanted and whether a removal may go ahead.
 */
#include "capture/UploadQueue.h"

#include "data/Database.h"

#include "capture/PictureCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// The queue file is read before the worker starts, so the worker never runs while m_entries is
// still being filled; m_places is already set at this point, and parse() needs it.
UploadQueue::UploadQueue(QString queueFile, FtpSettings settings, Places places, int retrySeconds,
                         QObject* parent)
    : QObject(parent), m_file(std::move(queueFile)), m_settings(std::move(settings)),
      m_retrySeconds(retrySeconds), m_places(std::move(places))
{
    load();
    // The worker runs until the destructor sets m_stop and joins it.
    m_worker = std::thread([this] { run(); });
}

// With empty Places, acceptable() accepts any marks file and skips the test for the image store,
// so only the shape of the paths is checked.
UploadQueue::UploadQueue(QString queueFile, FtpSettings settings, int retrySeconds, QObject* parent)
    : UploadQueue(std::move(queueFile), std::move(settings), Places{}, retrySeconds, parent)
{
}

namespace {

// A server path as the workstation writes one: folder names and a file name joined by '\',
// none empty, none "." or "..", none with '/', ':' or a control character.
bool plainServerPath(const QString& relative)
{
    // "20081125\S0000123\I1.jpg" splits into three parts; a bare "I1.jpg" is refused because every
    // file must lie in a folder.
    const QStringList parts = relative.split(QLatin1Char('\\'));
    if (parts.size() < 2)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
        for (const QChar c : p)
            if (c == QLatin1Char('/') || c == QLatin1Char(':') || c.unicode() < 0x20)
                return false;
    }
    return true;
}

// The file lies in folder, also after its links are followed.
bool inside(const QString& file, const QString& folder)
{
    // canonicalFilePath() resolves links and is empty for a path that does not exist, so a missing
    // file or folder counts as outside.
    const QString real = QFileInfo(file).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // Adding the '/' keeps "/store2/a.jpg" from passing as a file inside "/store".
    return !real.isEmpty() && !root.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}

} // namespace

// A question to the database from the worker thread, over a connection of its own opened like
// the named one. A database that does not answer cannot tell: the entry goes on as before.
UploadQueue::StillWanted UploadQueue::askedOnItsOwn(const QString& connectionName, DbKind kind,
                                                    bool (*question)(const Database&,
                                                                     const QString&))
{
    // Each call opens a new connection under a name made unique by the counter. Failing to open
    // it, or a DbError, answers true: for rowCheck that sends the file, and for removalCheck that
    // lets the removal go ahead.
    return [connectionName, kind, question](const QString& relativePath) {
        static std::atomic_int serial{0};
        Database db(connectionName + QStringLiteral("-queue-") + QString::number(++serial));
        if (!db.openLike(connectionName, kind))
            return true;
        try {
            return question(db, relativePath);
        } catch (const DbError&) {
            return true;
        }
    };
}

// The checks run in order: the server path's shape, then the local name against the server name,
// then where the local file lies.
bool UploadQueue::acceptable(const Entry& e, const Places& places)
{
    const QString& fullPath = e.fullPath;
    const QString& relative = e.relativePath;
    if (!plainServerPath(relative))
        return false;
    // A removal has no local file; the shape of its server path is all there is to check.
    if (fullPath.isEmpty())
        return true; // a removal from the server
    for (const QChar c : fullPath)
        if (c.unicode() < 0x20)
            return false; // no file of the store has such a name
    const QString name = relative.section(QLatin1Char('\\'), -1);
    const QFileInfo local(fullPath);
    const bool marks = name.endsWith(QLatin1String(".ann"));
    // A local "report-12.pdf" may go up under any server name that begins with "report-12", while
    // a picture "I1.jpg" must go up as exactly "I1.jpg".
    const bool report =
        name.startsWith(QLatin1String("report-")) && name.endsWith(QLatin1String(".pdf"));
    // A picture keeps its name on the server; a printed report gets the station's name added.
    if (report ? !name.startsWith(local.completeBaseName()) : local.fileName() != name)
        return false;
    // With a marks folder set, the resolved file must lie directly in that folder, not in a
    // subfolder, because its resolved parent folder must equal the folder itself.
    if (marks) {
        if (places.marksFolder.isEmpty())
            return true;
        return inside(fullPath, places.marksFolder) &&
               QFileInfo(QFileInfo(fullPath).canonicalFilePath()).absolutePath() ==
                   QFileInfo(places.marksFolder).canonicalFilePath();
    }
    // Anything else is a file of the store, at the place its server path names.
    QString disk = relative.section(QLatin1Char('\\'), 0, -2);
    // "20081125\S0000123\I1.jpg" gives "20081125/S0000123", and the local file's folder must end
    // in "/20081125/S0000123".
    disk.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // cleanPath() removes "." and ".." parts, so the comparison uses the folder names as they
    // really are.
    if (QDir::cleanPath(local.absolutePath()).endsWith(QLatin1Char('/') + disk) == false)
        return false;
    return places.imageRoot.isEmpty() || inside(fullPath, places.imageRoot);
}

// The set-aside file lies beside the queue file.
QString UploadQueue::setAsideFile() const
{
    return QFileInfo(m_file).absolutePath() + QStringLiteral("/upload-queue-set-aside.txt");
}

QString UploadQueue::setAsideMessage() const
{
    // The message is empty when nothing was set aside; otherwise it gives the count and the
    // set-aside file in native separators.
    if (m_setAside.isEmpty())
        return {};
    return QStringLiteral(
               "上传队列文件中有 %1 条不是本工作站记下的条目（所指的文件不在图像库中，"
               "或路径不合规则），已移到 %2，没有发送，也没有删除图像服务器上的任何文件。"
               "请管理员查看该文件。")
        .arg(m_setAside.size())
        .arg(QDir::toNativeSeparators(setAsideFile()));
}

UploadQueue::~UploadQueue()
{
    // m_cancel is an atomic that the FTP client reads through settings.cancel, so a transfer that
    // runs with the mutex released sees it without the lock.
    m_cancel = true; // a transfer in progress gives up instead of holding the close
    {
        std::lock_guard lock(m_mutex);
        // m_stop is set under the mutex so that the worker's wait predicates cannot test it and
        // then fall asleep, missing the notify.
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

UploadQueue::Contents UploadQueue::parse(const QByteArray& file, const Places& places)
{
    Contents c;
    // Each line is either "server path<TAB>local path" or a bare server path; trimmed() also drops
    // a trailing CR, so CRLF files read the same.
    for (const QByteArray& bytes : file.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // A line without a tab is a removal: no local file.
        const Entry e = tab > 0 ? Entry{line.mid(tab + 1), line.left(tab)} : Entry{QString(), line};
        // A tab at position 0 means the server path is empty. The line is kept as it was read,
        // after trimming, so the set-aside file shows it.
        if (tab == 0 || !acceptable(e, places))
            c.setAside << line;
        else
            c.entries.push_back(e);
    }
    return c;
}

QByteArray UploadQueue::serialize(const std::deque<Entry>& entries)
{
    QByteArray out;
    for (const Entry& e : entries)
        out += (e.relativePath + QLatin1Char('\t') + e.fullPath + QLatin1Char('\n')).toUtf8();
    return out;
}

void UploadQueue::load()
{
    QFile f(m_file);
    // With no queue file, the queue starts empty.
    if (!f.open(QIODevice::ReadOnly))
        return;
    Contents c = parse(f.readAll(), m_places);
    f.close();
    m_entries = std::move(c.entries);
    m_setAside = std::move(c.setAside);
    if (m_setAside.isEmpty())
        return;
    QFile aside(setAsideFile());
    if (aside.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
        for (const QString& line : m_setAside)
            aside.write((stamp + QLatin1Char('\t') + line + QLatin1Char('\n')).toUtf8());
        // The set-aside file is made readable and writable by its owner only.
        aside.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The queue file is rewritten without the set-aside lines, so they are not found and set aside
    // again at the next start.
    save(); // the queue keeps only what may be sent
}

void UploadQueue::save()
{
    // An empty queue deletes the file instead of writing an empty one, so a missing file means
    // nothing is waiting.
    if (m_entries.empty()) {
        QFile::remove(m_file);
        return;
    }
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the queue file only on commit(), so an
    // interrupted write leaves the previous queue whole.
    QSaveFile f(m_file);
    // If the file cannot be opened, the entries stay in memory and the next save() writes them.
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(serialize(m_entries));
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
        // The entry is on disk before the worker is woken, so no transfer starts for an entry that
        // a crash could lose.
        save();
        m_nudged = true;
    }
    m_wake.notify_all();
}

void UploadQueue::enqueuePictureRemoval(const QString& relativePath)
{
    // Picture and marks are queued as two entries, after every earlier one. The worker works in
    // order and stops at its first failure, so a removal never overtakes an upload of the same
    // path that was queued before it.
    enqueue(QString(), relativePath);
    enqueue(QString(), PictureCache::marksPath(relativePath));
}

int UploadQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

// Only file names are compared, not folders. A removal has an empty fullPath, so it never matches
// a non-empty name.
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
    // The worker notifies m_changed after each round and whenever it finds the list empty.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_entries.empty() && !m_busy; });
}

void UploadQueue::run()
{
    // The worker's own copy of the settings, whose cancel flag points at m_cancel.
    FtpSettings settings = m_settings;
    settings.cancel = &m_cancel;
    FtpClient ftp(settings);
    std::unique_lock lock(m_mutex);
    // The mutex is held except during a transfer and while a signal is emitted.
    while (!m_stop) {
        if (m_entries.empty()) {
            m_changed.notify_all();
            // Only a new entry or stop wakes the worker here; enqueue() provides both the entry
            // and the notify.
            m_wake.wait(lock, [this] { return m_stop || !m_entries.empty(); });
            continue;
        }
        // Cleared at the start of a round, so a retryNow() or enqueue() during the round shortens
        // the wait after a failure.
        m_nudged = false;
        bool failed = false;
        // Work through a snapshot: entries added meanwhile wait for the next round.
        const std::deque<Entry> round = m_entries;
        for (const Entry& e : round) {
            if (m_stop)
                break;
            // Set before the mutex is released and cleared as soon as it is taken again, so
            // waitUntilEmpty() does not report an empty queue while a transfer is in flight.
            m_busy = true;
            lock.unlock();
            const bool removal = e.fullPath.isEmpty();
            // A removal that the check refuses is written to the set-aside file and dropped
            // unsent; the round goes on with the next entry.
            if (removal && m_removable && !m_removable(e.relativePath)) {
                noteSetAside(e.relativePath);
                lock.lock();
                m_busy = false;
                // The entry is looked up by its paths rather than taken from the snapshot, because
                // m_entries may have grown meanwhile and the snapshot's iterators do not belong to
                // it.
                for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                    if (it->relativePath == e.relativePath && it->fullPath.isEmpty()) {
                        m_entries.erase(it);
                        break;
                    }
                }
                save();
                continue;
            }
            // A file deleted before it was sent has nothing left to send, nor has one whose
            // study or picture row was deleted elsewhere meanwhile.
            const bool gone = removal || !QFileInfo::exists(e.fullPath) ||
                              (m_wanted && !m_wanted(e.relativePath));
            // Marks are edited after capture on any workstation: the last save replaces the
            // server's copy. A picture is never replaced.
            const bool marks = e.relativePath.endsWith(QLatin1String(".ann"));
            // A removal deletes the server file, and a gone entry (local file missing, or the
            // check says it is no longer wanted) counts as done with no transfer. A marks file
            // replaces the server's copy, and any other file goes through uploadNew(), which may
            // answer NameTaken.
            const FtpClient::Sent sent =
                removal
                    ? (ftp.remove(e.relativePath) ? FtpClient::Sent::Sent : FtpClient::Sent::Failed)
                : gone  ? FtpClient::Sent::AlreadyThere
                : marks ? (ftp.replace(e.fullPath, e.relativePath) ? FtpClient::Sent::Sent
                                                                   : FtpClient::Sent::Failed)
                        : ftp.uploadNew(e.fullPath, e.relativePath);
            const bool taken = sent == FtpClient::Sent::NameTaken;
            // NameTaken counts as success: the entry leaves the queue, the refused log gets a line
            // and refused() is emitted. Only Failed keeps the entry.
            const bool ok = sent != FtpClient::Sent::Failed;
            if (taken)
                noteRefused(e);
            lock.lock();
            m_busy = false;
            if (ok) {
                // Both paths must match, so only the entry that was sent is erased; a later
                // duplicate of it stays.
                for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                    if (it->relativePath == e.relativePath && it->fullPath == e.fullPath) {
                        m_entries.erase(it);
                        break;
                    }
                }
                save();
                // Removals and gone entries emit nothing. The mutex is released first because a
                // slot connected directly that called pending() would otherwise block on the mutex
                // this thread holds.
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
        // The wait ends early on stop or a nudge; enqueue() sets m_nudged too, so a new entry also
        // wakes the worker.
        if (failed && !m_stop)
            m_wake.wait_for(lock, std::chrono::seconds(m_retrySeconds),
                            [this] { return m_stop || m_nudged; });
    }
}

// The line written is the server path of a refused removal.
void UploadQueue::noteSetAside(const QString& line)
{
    QFile aside(setAsideFile());
    if (aside.open(QIODevice::WriteOnly | QIODevice::Append))
        aside.write((QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\t') + line +
                     QLatin1Char('\n'))
                        .toUtf8());
}

void UploadQueue::setRemovable(StillWanted removable)
{
    std::lock_guard lock(m_mutex);
    m_removable = std::move(removable);
}

// For "20081125\S0000123\I1.jpg": the folder is "20081125\S0000123", the name "I1.jpg" and the
// base "I1". A row named "I1.jpg", or any "I1.<ext>" such as "I1.bmp", keeps the server copy; the
// picture counts as gone only when no such row exists.
bool UploadQueue::pictureGone(const Database& db, const QString& relativePath)
{
    const QString folder = relativePath.section(QLatin1Char('\\'), 0, -2);
    const QString name = relativePath.section(QLatin1Char('\\'), -1);
    const QString base = QFileInfo(name).completeBaseName();
    return db.scalar(QStringLiteral("select count(*) from images where image_path = ? and "
                                    "(image_name = ? or image_name like ?)"),
                     {folder, name, QString(base + QStringLiteral(".%"))})
               .toLongLong() == 0;
}

UploadQueue::StillWanted UploadQueue::removalCheck(const QString& connectionName, DbKind kind)
{
    return askedOnItsOwn(connectionName, kind, &UploadQueue::pictureGone);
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
    // "S0000123" gives key 123. A folder that does not start with 'S' or has no number after it
    // answers true, so the file is sent.
    if (!folder.startsWith(QLatin1Char('S')) || !ok)
        return true;
    return db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {key})
               .toLongLong() > 0;
}

UploadQueue::StillWanted UploadQueue::rowCheck(const QString& connectionName, DbKind kind)
{
    return askedOnItsOwn(connectionName, kind, &UploadQueue::studyExists);
}
