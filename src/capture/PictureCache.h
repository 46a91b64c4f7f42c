#pragma once

#include "capture/FtpClient.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Pictures of the department that this workstation's disk does not hold (taken in another
// room, or whose local copy is gone), fetched from the image server into a cache folder of
// the workspace. Fetches asked for by the window run on a worker thread; the cache keeps
// the most recently used pictures within its size limit.
class PictureCache : public QObject
{
    Q_OBJECT
public:
    PictureCache(QString folder, FtpSettings settings, qint64 limitBytes,
                 QObject* parent = nullptr);
    ~PictureCache() override;

    const QString& folder() const { return m_folder; }
    // Where the picture of this server path ("20081125\S0000123\I1000005.jpg") is kept.
    QString pathFor(const QString& relative) const;
    // The cached copy when there is one (its use is noted for the size limit), else empty.
    QString cached(const QString& relative) const;

    // Asks for the picture in the background; fetched() follows once it is here or failed.
    void request(const QString& relative);
    // Fetches the pictures not cached yet, one by one, before returning. progress(done,
    // total) after each; returning false stops. Returns the server paths that could not be
    // fetched; the reason of the last failure goes to error.
    QStringList fetchNow(const QStringList& relatives,
                         const std::function<bool(int done, int total)>& progress = {},
                         QString* error = nullptr);
    // Marks files travel with their pictures: fetched into this folder (the workspace's
    // data/) beside a fetched picture when this workstation has none of its own.
    void setMarksFolder(const QString& folder) { m_marksFolder = folder; }
    // Brings the server's marks of these pictures (server paths) into the marks folder,
    // replacing this workstation's copy unless keep(marks file name) says it must stay
    // (edited here and not sent yet), or, without keep, unless there is one.
    void fetchMarks(const QStringList& relatives,
                    const std::function<bool(const QString& name)>& keep = {}) const;
    // The server path of a picture's marks file.
    static QString marksPath(const QString& relative);
    // What the doctor is told of pictures (names) the server could not give for a report.
    static QString missingMessage(const QString& server, const QStringList& names,
                                  const QString& error);
    // Removes the least recently used pictures until the cache holds at most its limit;
    // keep is spared.
    void trim(const QString& keep = {}) const;

signals:
    // From the worker: path is pathFor(relative); ok tells whether the file is there now.
    void fetched(const QString& relative, const QString& path, bool ok);

private:
    bool fetchOne(FtpClient& ftp, const QString& relative);
    void run();

    QString m_folder;
    QString m_marksFolder;
    FtpSettings m_settings;
    qint64 m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QString> m_wanted;
    bool m_stop = false;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
};
