#include "capture/StoreFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String TempPrefix(".usws-");
const QLatin1String TempSuffix(".tmp");

// mkstemp creates 0600; a store file gets the permissions a plain create would give, so that
// the other workstations of a shared store can read it. The mask is read, not set: umask()
// would change it for every thread of the process.
mode_t createMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                mask = mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    }
    return 0666 & ~mask;
}

} // namespace

StoreFile::StoreFile(const QString& folder)
{
    QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + TempPrefix +
                                        QStringLiteral("XXXXXX") + TempSuffix);
    m_fd = ::mkostemps(name.data(), int(TempSuffix.size()), O_CLOEXEC);
    if (m_fd < 0)
        return;
    m_temp = QFile::decodeName(name);
    ::fchmod(m_fd, createMode());
    // The lock tells start-up clean-up of another process that this file is still wanted.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    if (!m_file.open(m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(name.constData());
        m_temp.clear();
    }
}

StoreFile::~StoreFile()
{
    m_file.close();
    if (!m_committed) {
        if (!m_final.isEmpty())
            ::unlink(QFile::encodeName(m_final).constData());
        if (!m_temp.isEmpty())
            ::unlink(QFile::encodeName(m_temp).constData());
    }
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock last: the names are settled by now
}

bool StoreFile::sync()
{
    if (m_fd < 0 || !m_file.flush())
        return false;
    return ::fsync(m_fd) == 0;
}

StoreFile::Link StoreFile::link(const QString& finalPath)
{
    if (m_fd < 0 || !m_final.isEmpty())
        return Link::Failed;
    if (::link(QFile::encodeName(m_temp).constData(), QFile::encodeName(finalPath).constData()) !=
        0)
        return errno == EEXIST ? Link::Taken : Link::Failed;
    m_final = finalPath;
    if (!syncFolder(QFileInfo(finalPath).path())) {
        ::unlink(QFile::encodeName(m_final).constData());
        m_final.clear();
        return Link::Failed;
    }
    return Link::Linked;
}

void StoreFile::commit()
{
    if (m_final.isEmpty())
        return;
    m_committed = true;
    ::unlink(QFile::encodeName(m_temp).constData());
    syncFolder(QFileInfo(m_final).path());
}

bool StoreFile::isTempName(const QString& fileName)
{
    return fileName.startsWith(TempPrefix) && fileName.endsWith(TempSuffix);
}

bool StoreFile::isStale(const QString& tempPath)
{
    const int fd = ::open(QFile::encodeName(tempPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!stale && errno != EWOULDBLOCK) {
        // A file system without locks: only an old file is surely abandoned.
        struct stat st
        {
        };
        stale = ::fstat(fd, &st) == 0 && ::time(nullptr) - st.st_mtime > 3600;
    }
    ::close(fd);
    return stale;
}

bool StoreFile::syncFolder(const QString& folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
