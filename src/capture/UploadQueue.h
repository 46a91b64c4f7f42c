#pragma once

#include <atomic>

#include "capture/FtpClient.h"
#include "data/SqlDialect.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Copies of captured files on their way to the image server. Each entry is written to a
// queue file in the workspace before anything is sent, and leaves it only once the server
// has the file, so an upload that fails (server down, network gone) is retried, also after
// a restart. The transfers run on a worker thread: the window never waits for the network.
class Database;

class UploadQueue : public QObject
{
    Q_OBJECT
public:
    // Where the files it sends may lie: the image store and the folder of the marks files.
    // An entry of the queue file that names anything else was not written by this workstation:
    // it is set aside (setAside()), never sent or deleted.
    struct Places
    {
        QString imageRoot;
        QString marksFolder;
    };
    UploadQueue(QString queueFile, FtpSettings settings, Places places, int retrySeconds = 30,
                QObject* parent = nullptr);
    // Without places only the shape of each entry is checked (tests of the transfers).
    UploadQueue(QString queueFile, FtpSettings settings, int retrySeconds = 30,
                QObject* parent = nullptr);
    ~UploadQueue() override;

    // fullPath: the local file; relativePath: its place on the server ("20081125\S0000123\I1.jpg").
    // A marks file (".ann") replaces the server's copy; any other file never does.
    void enqueue(const QString& fullPath, const QString& relativePath);
    // The server's copy of the picture at relativePath, and of its marks, are deleted (the
    // picture was deleted here); they wait in the same queue, after the uploads before them,
    // while the server does not answer.
    void enqueuePictureRemoval(const QString& relativePath);
    int pending() const;
    // Whether a file of this name still waits for the server.
    bool isPending(const QString& fileName) const;
    // Tries the waiting entries now instead of at the next retry.
    void retryNow();
    // Blocks until nothing is waiting or the time is up; true when the queue is empty.
    bool waitUntilEmpty(int timeoutMs);

    // Asked on the worker thread before a file is sent: false when what it belongs to is gone
    // (a study deleted in another room meanwhile); such an entry leaves the queue unsent.
    using StillWanted = std::function<bool(const QString& relativePath)>;
    void setStillWanted(StillWanted wanted);
    // The check against the department database: a file of a study folder (picture, marks,
    // printed report) needs its study's row. It reads over a connection of its own, opened
    // like the named one; an answer it cannot get sends the file, as before.
    static StillWanted rowCheck(const QString& connectionName, DbKind kind);
    static bool studyExists(const Database& db, const QString& relativePath);
    // Asked before a removal from the server: true only when no row names the picture any
    // more (it was deleted here). A removal of a picture that still has its row was not made
    // by this workstation: it is set aside.
    void setRemovable(StillWanted removable);
    static StillWanted removalCheck(const QString& connectionName, DbKind kind);
    static bool pictureGone(const Database& db, const QString& relativePath);

    // The lines of the queue file set aside when it was read, and where they were moved.
    const QStringList& setAside() const { return m_setAside; }
    QString setAsideFile() const;
    // The message for the doctor about them; empty when there were none.
    QString setAsideMessage() const;

    struct Entry
    {
        QString fullPath; // empty: a removal from the server
        QString relativePath;
        bool operator==(const Entry&) const = default;
    };
    // The queue file's bytes: the entries this workstation could have made, in their order,
    // and every other line that is not blank, as it was read. serialize() writes the entries
    // back as parse() reads them.
    struct Contents
    {
        std::deque<Entry> entries;
        QStringList setAside;
    };
    static Contents parse(const QByteArray& file, const Places& places);
    static QByteArray serialize(const std::deque<Entry>& entries);

    // Where refused uploads are written down (a different file of the same name was on
    // the server): one line each, for the administrator and fsck.
    QString refusedLog() const;

signals:
    void uploaded(const QString& relativePath);
    // The server holds a different file of this name; ours was not sent and stays on this
    // workstation's disk.
    void refused(const QString& relativePath);

private:
    void load();
    // An entry this workstation could have made: a server path of plain folder names and a
    // local file of the image store (or a marks file) that maps onto it.
    static bool acceptable(const Entry& e, const Places& places);
    void save(); // with m_mutex held
    void noteRefused(const Entry& e) const;
    void noteSetAside(const QString& line);
    static StillWanted askedOnItsOwn(const QString& connectionName, DbKind kind,
                                     bool (*question)(const Database&, const QString&));
    void run();

    QString m_file;
    FtpSettings m_settings;
    int m_retrySeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;
    bool m_stop = false;
    bool m_nudged = false;
    bool m_busy = false;
    std::atomic<bool> m_cancel{false};
    StillWanted m_wanted; // set before the worker sends anything
    StillWanted m_removable;
    Places m_places;
    QStringList m_setAside;
    std::thread m_worker;
};
