#include "common/WorkspaceLock.h"

#include "common/FileErrors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

WorkspaceLock::WorkspaceLock(const QString& appPath)
    : m_path(appPath + QStringLiteral("data/workspace.lock"))
{
}

WorkspaceLock::~WorkspaceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WorkspaceLock::take(int operation)
{
    if (m_fd < 0) {
        QDir().mkpath(m_path.left(m_path.lastIndexOf(QLatin1Char('/'))));
        const QByteArray path = QFile::encodeName(m_path);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != ENOENT)
            m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC); // a read-only workspace
        // A workspace where no lock file can be made cannot be restored either: nothing to
        // keep a user from; what keeps the lock from being made is said instead.
        if (m_fd < 0) {
            m_failure = FileErrors::explain(errno);
            return operation == LOCK_SH;
        }
    }
    return ::flock(m_fd, operation | LOCK_NB) == 0;
}

bool WorkspaceLock::lockShared()
{
    return take(LOCK_SH);
}

bool WorkspaceLock::lockExclusive()
{
    return take(LOCK_EX);
}
