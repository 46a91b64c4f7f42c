/*
 * Mirrors pictures from the image server into a local folder. request() queues server paths, and
 * the worker thread started by the constructor takes them one at a time in run(). It downloads
 * each through fetchOne() with its own FtpClient and emits fetched(). fetchNow() and fetchMarks()
 * do the same work on the caller's thread, each with a new FtpClient. m_wanted and m_stop are
 * guarded by m_mutex and m_wake. m_cancel is given to the worker's FtpClient so the destructor can
 * end a download. trim() keeps the folder under the byte limit by modification time, which
 * cached() refreshes on each use.
 */
#include "capture/PictureCache.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

PictureCache::PictureCache(QString folder, FtpSettings settings, qint64 limitBytes, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_settings(std::move(settings)),
      m_limit(limitBytes)
{
    m_worker = std::thread([this] { run(); });
}

QString PictureCache::missingMessage(const QString& server, const QStringList& names,
                                     const QString& error)
{
    // At most the first 12 names are listed, joined by "、"; the detail line is added only when
    // error is not empty.
    return QStringLiteral("以下图像无法从图像服务器 %1 取得，报告中它们的位置将是空白：\n%2%3")
        .arg(server, names.mid(0, 12).join(QStringLiteral("、")),
             error.isEmpty() ? QString() : QStringLiteral("\n（详细信息：%1）").arg(error));
}

PictureCache::~PictureCache()
{
    // m_cancel is set before taking the lock so a download in progress on the worker can end
    // early. m_stop is then set under the lock, and the notify wakes an idle worker. join() waits
    // until run() has returned.
    m_cancel = true;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

QString PictureCache::pathFor(const QString& relative) const
{
    QString r = relative;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only plain names below the cache: a row can never point outside it.
    QStringList parts;
    // Example: "20081125\S0000123\..\I1.jpg" becomes "<folder>/20081125/S0000123/I1.jpg".
    for (const QString& p : r.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (p != QLatin1String(".") && p != QLatin1String(".."))
            parts << p;
    return m_folder + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString PictureCache::cached(const QString& relative) const
{
    const QString path = pathFor(relative);
    QFile f(path);
    if (!f.exists())
        return {};
    // The modification time is the last use: the size limit removes the oldest first.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    return path;
}

void PictureCache::request(const QString& relative)
{
    {
        std::lock_guard lock(m_mutex);
        // A path already queued is not queued twice; the one being fetched counts too, since run()
        // pops it only after the fetch.
        if (std::find(m_wanted.cbegin(), m_wanted.cend(), relative) != m_wanted.cend())
            return;
        m_wanted.push_back(relative);
    }
    m_wake.notify_all();
}

bool PictureCache::fetchOne(FtpClient& ftp, const QString& relative)
{
    const QString path = pathFor(relative);
    // A file already present counts as fetched without contacting the server.
    if (QFileInfo::exists(path))
        return true;
    // download() writes beside the final name and renames: no half picture is ever seen.
    if (!ftp.download(relative, path))
        return false;
    if (!m_marksFolder.isEmpty()) {
        const QString marks = marksPath(relative);
        // The marks file lands directly in the marks folder under the last part of its path. For
        // example, "20081125\S0000123\I1.ann" becomes "<marks>/I1.ann". A local marks file that
        // exists is not replaced.
        const QString local = m_marksFolder + QLatin1Char('/') +
                              QString(marks)
                                  .replace(QLatin1Char('\\'), QLatin1Char('/'))
                                  .section(QLatin1Char('/'), -1);
        if (!QFileInfo::exists(local))
            ftp.download(marks, local); // none on the server: the picture has no marks
    }
    // Trimming spares the picture just fetched.
    trim(path);
    return true;
}

QString PictureCache::marksPath(const QString& relative)
{
    const qsizetype dot = relative.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash =
        qMax(relative.lastIndexOf(QLatin1Char('\\')), relative.lastIndexOf(QLatin1Char('/')));
    // Example: "a\b.c\I1.jpg" gives "a\b.c\I1.ann". In "a.b\I1" the dot comes before the last
    // slash, so the result is "a.b\I1.ann".
    return (dot > slash ? relative.left(dot) : relative) + QStringLiteral(".ann");
}

void PictureCache::fetchMarks(const QStringList& relatives,
                              const std::function<bool(const QString&)>& keep) const
{
    if (m_marksFolder.isEmpty())
        return;
    FtpClient ftp(m_settings);
    for (const QString& r : relatives) {
        const QString marks = marksPath(r);
        const QString name = QString(marks)
                                 .replace(QLatin1Char('\\'), QLatin1Char('/'))
                                 .section(QLatin1Char('/'), -1);
        const QString local = m_marksFolder + QLatin1Char('/') + name;
        if (keep ? keep(name) : QFileInfo::exists(local))
            continue;
        ftp.download(marks, local); // replaces the local copy only when the server has one
    }
}

QStringList PictureCache::fetchNow(const QStringList& relatives,
                                   const std::function<bool(int, int)>& progress, QString* error)
{
    FtpSettings s = m_settings;
    FtpClient ftp(s);
    QStringList missing;
    int done = 0;
    for (const QString& r : relatives) {
        // A cached picture counts as fetched without a download, and cached() refreshes its use
        // time.
        if (!cached(r).isEmpty() || fetchOne(ftp, r)) {
            // fine
        } else {
            missing << r;
            // Only the reason of the last failure is kept.
            if (error)
                *error = ftp.lastError();
        }
        ++done;
        // When progress returns false, every later path not cached yet is reported missing as
        // well.
        if (progress && !progress(done, int(relatives.size()))) {
            for (qsizetype i = done; i < relatives.size(); ++i)
                if (cached(relatives.at(i)).isEmpty())
                    missing << relatives.at(i);
            break;
        }
    }
    return missing;
}

void PictureCache::trim(const QString& keep) const
{
    // A limit of zero or less turns trimming off.
    if (m_limit <= 0)
        return;
    struct Entry
    {
        QString path;
        qint64 size;
        QDateTime used;
    };
    std::vector<Entry> files;
    qint64 total = 0;
    QDirIterator it(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        // Files ending in ".part" are neither counted nor removed.
        if (fi.fileName().endsWith(QLatin1String(".part")))
            continue;
        files.push_back({fi.filePath(), fi.size(), fi.lastModified()});
        total += fi.size();
    }
    if (total <= m_limit)
        return;
    std::sort(files.begin(), files.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& e : files) {
        // Example: with a limit of 100 MB and 130 MB held, the least recently used files are
        // removed until at most 100 MB remain. A file that cannot be removed does not lower the
        // total.
        if (total <= m_limit)
            break;
        if (e.path == keep)
            continue;
        if (QFile::remove(e.path))
            total -= e.size;
    }
}

void PictureCache::run()
{
    FtpSettings settings = m_settings;
    settings.cancel = &m_cancel;
    FtpClient ftp(settings);
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_wanted.empty()) {
            // The wait releases the lock; its predicate covers spurious wake-ups and a stop while
            // the queue is empty.
            m_wake.wait(lock, [this] { return m_stop || !m_wanted.empty(); });
            continue;
        }
        const QString relative = m_wanted.front();
        // The lock is released for the download and the signal, so request() can queue more
        // meanwhile. The path is popped only afterwards, so request()'s duplicate check still sees
        // it.
        lock.unlock();
        const bool ok = fetchOne(ftp, relative);
        // Emitted on the worker thread; with Qt's default connection, receivers living in another
        // thread get it queued.
        emit fetched(relative, pathFor(relative), ok);
        lock.lock();
        m_wanted.pop_front();
    }
}
