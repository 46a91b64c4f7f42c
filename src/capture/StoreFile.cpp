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

// Takes the exclusive lock of a store file, waiting the moment a clean-up holds it to look.
// A file system without locks (EINVAL, ENOLCK) leaves the file unlocked: its clean-up goes
// by age instead.
bool lockHeld(int fd)
{
    for (int i = 0; i < 2000; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP;
        ::usleep(1000);
    }
    return false;
}

// Whether the path still names the open file (a clean-up did not remove it meanwhile).
bool namesFile(const QByteArray& path, int fd)
{
    struct stat byName
    {
    };
    struct stat byFd
    {
    };
    return ::stat(path.constData(), &byName) == 0 && ::fstat(fd, &byFd) == 0 &&
           byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

} // namespace

std::function<void(StoreFile::Stage, const QString&)> StoreFile::testHook;

StoreFile::StoreFile(const QString& folder)
{
    // The lock tells the clean-up of another process that this file is still wanted. A
    // clean-up may find the file in the instant between its creation and the lock, take it
    // for abandoned and remove it: the name is then checked under the lock, and a name that
    // no longer leads to this file is given up for a new one.
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + TempPrefix +
                                            QStringLiteral("XXXXXX") + TempSuffix);
        const int fd = ::mkostemps(name.data(), int(TempSuffix.size()), O_CLOEXEC);
        if (fd < 0)
            return;
        if (testHook)
            testHook(Stage::Created, QFile::decodeName(name));
        if (!lockHeld(fd) || !namesFile(name, fd)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_temp = QFile::decodeName(name);
    }
    if (m_fd < 0)
        return;
    ::fchmod(m_fd, createMode());
    if (!m_file.open(m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        ::unlink(QFile::encodeName(m_temp).constData());
        ::close(m_fd);
        m_fd = -1;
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

StoreFile::StaleLock::StaleLock(const QString& tempPath)
{
    const QByteArray name = QFile::encodeName(tempPath);
    m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    bool stale = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    if (!stale && errno != EWOULDBLOCK) {
        // A file system without locks: only an old file is surely abandoned.
        struct stat st
        {
        };
        stale = ::fstat(m_fd, &st) == 0 && ::time(nullptr) - st.st_mtime > 3600;
    }
    // Held by nobody, and still the file of that name: its writer ended or was killed.
    m_stale = stale && namesFile(name, m_fd);
}

StoreFile::StaleLock::~StaleLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool StoreFile::isStale(const QString& tempPath)
{
    return StaleLock(tempPath).isStale();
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
