#pragma once

#include <QString>

// Who has a workspace open. The workstation and usws-cli hold the lock shared while they
// use the workspace; a restore of its database needs it alone. The lock is the kernel's
// (flock), so a process that was killed holds nothing.
class WorkspaceLock
{
public:
    explicit WorkspaceLock(const QString& appPath);
    ~WorkspaceLock();
    WorkspaceLock(const WorkspaceLock&) = delete;
    WorkspaceLock& operator=(const WorkspaceLock&) = delete;

    // Neither waits; false when another process holds the lock the other way.
    bool lockShared();
    bool lockExclusive();
    // Why no lock file could be made (a read-only or full workspace); empty otherwise.
    const QString& failure() const { return m_failure; }

private:
    bool take(int operation);

    QString m_path;
    QString m_failure;
    int m_fd = -1;
};
