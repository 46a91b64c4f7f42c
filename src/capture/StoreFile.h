#pragma once

#include <QFile>
#include <QString>

#include <functional>

// A file of the image store on its way in. It is written under a temporary name in its
// final folder, held with an exclusive lock for as long as this object lives, synced, and
// then hard-linked to its final name, which fails instead of replacing a file already there.
// Only after the row naming it is committed does the temporary name go (commit()); until
// then a final name without a row always has its temporary twin, so a process killed at
// any instant leaves nothing that start-up clean-up cannot tell apart.
class StoreFile
{
public:
    enum class Link
    {
        Linked,
        Taken,
        Failed
    };

    // Creates ".usws-XXXXXX.tmp" in the folder (which must exist).
    explicit StoreFile(const QString& folder);
    // Without commit(): removes the temporary name and the final name linked to it.
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString& tempPath() const { return m_temp; }
    const QString& finalPath() const { return m_final; }
    // For writers that take a device; writers that open the path themselves (a recording)
    // write to tempPath().
    QFile& file() { return m_file; }

    // Flushes and fsyncs the data, whoever wrote it.
    bool sync();
    // Links the synced file to its final name, exclusively, and syncs the folder.
    Link link(const QString& finalPath);
    // The row is committed: the temporary name goes, the final name stays.
    void commit();

    static bool isTempName(const QString& fileName);
    // Whether nobody holds the temporary file any more (its writer ended or was killed).
    static bool isStale(const QString& tempPath);

    // Holds the lock of an abandoned temporary file for as long as it lives, so that the
    // file and its twin can be removed without a writer taking the name meanwhile.
    class StaleLock
    {
    public:
        explicit StaleLock(const QString& tempPath);
        ~StaleLock();
        StaleLock(const StaleLock&) = delete;
        StaleLock& operator=(const StaleLock&) = delete;
        bool isStale() const { return m_stale; }

    private:
        int m_fd = -1;
        bool m_stale = false;
    };

    // Tests step into a writer's life here to replay a race with another process.
    enum class Stage
    {
        Created
    };
    static std::function<void(Stage, const QString& tempPath)> testHook;
    // Fsyncs a folder so that names created or removed in it survive a power cut.
    static bool syncFolder(const QString& folder);

private:
    int m_fd = -1;
    QFile m_file;
    QString m_temp;
    QString m_final;
    bool m_committed = false;
};
