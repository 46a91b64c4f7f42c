/*
 * Talks to an FTP server through libcurl's easy interface, building a fresh handle for every call.
 * prepare sets up the handle: URL from url(), credentials, timeouts and the optional cancel flag.
 * Each public method then adds its own options, and perform or an inline curl_easy_perform runs
 * the handle and frees it. A failed libcurl call leaves its error text in m_error, and a
 * successful one clears it. Uploads travel under a random temporary name renamed by POSTQUOTE
 * commands; downloads go to a ".part" file renamed only when complete.
 */
#include "capture/FtpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <cstdio>

namespace {

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void initCurlOnce()
{
    // A function static runs curl_global_init once per process, the first time an FtpClient is
    // built; since C++11 this is thread-safe.
    static CurlGlobal global;
}

QStringList segments(const QString& relativePath)
{
    QString p = relativePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Both separators become '/' and empty segments are dropped. For example, "a\\b//c.jpg" gives
    // a, b, c.jpg, and a leading or doubled separator changes nothing.
    return p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

size_t readFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

size_t writeFile(char* buffer, size_t size, size_t count, void* file)
{
    // libcurl passes size 1, so the item count fwrite returns is a byte count. A short write makes
    // libcurl abort the transfer.
    return std::fwrite(buffer, size, count, static_cast<FILE*>(file));
}

size_t appendBytes(char* buffer, size_t size, size_t count, void* bytes)
{
    static_cast<QByteArray*>(bytes)->append(buffer, qsizetype(size * count));
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    // Set as the default write function in prepare. An unwanted reply body is then dropped instead
    // of going to libcurl's default, standard output.
    return size * count;
}

} // namespace

FtpClient::FtpClient(FtpSettings settings) : m_settings(std::move(settings))
{
    initCurlOnce();
}

FtpClient::~FtpClient() = default;

QByteArray FtpClient::url(const QString& relativePath) const
{
    // A host of "host:port" lands in the authority unchanged.
    QByteArray u = "ftp://" + m_settings.host.toUtf8() + '/';
    const QStringList parts = segments(relativePath);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            u += '/';
        u += QUrl::toPercentEncoding(parts.at(i));
    }
    // A trailing separator is kept because libcurl treats a URL ending in '/' as a directory.
    if (relativePath.endsWith(QLatin1Char('/')) || relativePath.endsWith(QLatin1Char('\\')))
        u += '/';
    return u;
}

namespace {
// Progress callback: a non-zero answer aborts the transfer.
int cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // The flag is read on every progress callback, so setting it stops a transfer at the next
    // callback.
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
} // namespace

void* FtpClient::prepare(const QString& relativePath)
{
    CURL* c = curl_easy_init();
    if (!c)
        return nullptr;
    const QByteArray u = url(relativePath);
    // libcurl copies string options, so the local byte arrays may go out of scope after the setopt
    // calls.
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_settings.connectTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_settings.transferTimeoutSeconds));
    // The wait for each server reply is twice the connect timeout: 10 seconds with the defaults.
    curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, long(m_settings.connectTimeoutSeconds * 2));
    // Keeps libcurl from using signals for its timeouts, which matters when calls run on worker
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    // Progress callbacks are switched on only when a cancel flag is set; the flag must outlive the
    // transfer.
    if (m_settings.cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA,
                         const_cast<std::atomic<bool>*>(m_settings.cancel));
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelled);
    }
    // The caller owns the handle and must hand it to perform or clean it up itself.
    return c;
}

bool FtpClient::perform(void* handle)
{
    CURL* c = static_cast<CURL*>(handle);
    const CURLcode rc = curl_easy_perform(c);
    // The handle is freed whatever the outcome, so it cannot be used after perform.
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) {
        m_error = QString::fromUtf8(curl_easy_strerror(rc));
        return false;
    }
    m_error.clear();
    return true;
}

bool FtpClient::connectCheck()
{
    CURL* c = static_cast<CURL*>(prepare(QStringLiteral("/")));
    if (!c)
        return false;
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    // Connects and logs in without fetching the listing itself.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    return perform(c);
}

bool FtpClient::makeFolders(const QString& relativeFolder)
{
    CURL* c = static_cast<CURL*>(prepare(QStringLiteral("/")));
    if (!c)
        return false;
    // One MKD per level from the root; a level that exists already is not an error.
    curl_slist* commands = curl_slist_append(nullptr, "CWD /");
    QString walked;
    for (const QString& part : segments(relativeFolder)) {
        walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + part;
        const QByteArray mkd = "*MKD " + walked.toUtf8();
        commands = curl_slist_append(commands, mkd.constData());
    }
    curl_easy_setopt(c, CURLOPT_QUOTE, commands);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const bool ok = perform(c);
    curl_slist_free_all(commands);
    return ok;
}

bool FtpClient::remove(const QString& relativePath)
{
    const QStringList parts = segments(relativePath);
    // An empty path deletes nothing and counts as done.
    if (parts.isEmpty())
        return true;
    CURL* c = static_cast<CURL*>(prepare(QStringLiteral("/")));
    if (!c)
        return false;
    const QByteArray dele = "DELE " + parts.join(QLatin1Char('/')).toUtf8();
    curl_slist* commands = curl_slist_append(nullptr, "CWD /");
    commands = curl_slist_append(commands, dele.constData());
    curl_easy_setopt(c, CURLOPT_QUOTE, commands);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    curl_slist_free_all(commands);
    // The server answered, and refused the DELE: there is no such file (any more).
    if (rc == CURLE_OK || rc == CURLE_QUOTE_ERROR) {
        m_error.clear();
        return true;
    }
    m_error = QString::fromUtf8(curl_easy_strerror(rc));
    return false;
}

bool FtpClient::download(const QString& relativePath, const QString& localPath)
{
    // The target's folder is made first. Data goes to "<localPath>.part", and an existing file at
    // localPath is removed only once the transfer and the close both succeeded.
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    const QString partial = localPath + QStringLiteral(".part");
    FILE* file = std::fopen(QFile::encodeName(partial).constData(), "wb");
    if (!file) {
        m_error = QStringLiteral("cannot write ") + localPath;
        return false;
    }
    CURL* c = static_cast<CURL*>(prepare(relativePath));
    if (!c) {
        std::fclose(file);
        QFile::remove(partial);
        return false;
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, file);
    const bool ok = perform(c);
    // fclose flushes buffered data, so a failed close means the file may be incomplete and counts
    // as failure.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        QFile::remove(partial);
        return false;
    }
    // QFile::rename does not overwrite, so the old file goes first. If the rename then fails,
    // false is returned and the ".part" file stays.
    QFile::remove(localPath);
    return QFile::rename(partial, localPath);
}

bool FtpClient::remoteSize(const QString& relativePath, qint64* size)
{
    CURL* c = static_cast<CURL*>(prepare(relativePath));
    if (!c)
        return false;
    // NOBODY on an FTP file asks only for its size; length stays -1 when the server reports none.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(c);
    curl_off_t length = -1;
    if (rc == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(c);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_FTP_COULDNT_RETR_FILE ||
        rc == CURLE_REMOTE_ACCESS_DENIED) {
        // No such file (or no such folder yet).
        *size = -1;
        m_error.clear();
        return true;
    }
    if (rc != CURLE_OK) {
        m_error = QString::fromUtf8(curl_easy_strerror(rc));
        return false;
    }
    *size = length;
    return true;
}

bool FtpClient::listFolder(const QString& relativeFolder, QStringList* names)
{
    names->clear();
    QString folder = relativeFolder;
    // The trailing '/' makes libcurl list the folder instead of fetching a file of that name.
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    CURL* c = static_cast<CURL*>(prepare(folder));
    if (!c)
        return false;
    QByteArray listing;
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &listing);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_REMOTE_ACCESS_DENIED ||
        rc == CURLE_FTP_COULDNT_RETR_FILE) {
        m_error.clear();
        return true; // no such folder: nothing of it was ever sent
    }
    if (rc != CURLE_OK) {
        m_error = QString::fromUtf8(curl_easy_strerror(rc));
        return false;
    }
    m_error.clear();
    // Trimming also drops the '\r' of CRLF replies. For example, "dir/a.jpg\r" gives "a.jpg".
    for (const QByteArray& line : listing.split('\n')) {
        QString name = QString::fromUtf8(line.trimmed());
        // Some servers answer NLST with the folder in front of each name.
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.isEmpty())
            names->append(name);
    }
    return true;
}

FtpClient::Sent FtpClient::uploadNew(const QString& localPath, const QString& relativePath)
{
    const qint64 size = QFileInfo(localPath).size();
    qint64 there = -1;
    if (!remoteSize(relativePath, &there))
        return Sent::Failed;
    // Only sizes are compared, never content. For example, a 1000-byte local file with 1000 bytes
    // on the server gives AlreadyThere, and 999 on the server gives NameTaken.
    if (there >= 0)
        return there == size ? Sent::AlreadyThere : Sent::NameTaken;
    return sendAs(localPath, relativePath) ? Sent::Sent : Sent::Failed;
}

bool FtpClient::replace(const QString& localPath, const QString& relativePath)
{
    // No size check runs first, unlike in uploadNew.
    return sendAs(localPath, relativePath);
}

bool FtpClient::sendAs(const QString& localPath, const QString& relativePath)
{
    const qint64 size = QFileInfo(localPath).size();
    const QStringList parts = segments(relativePath);
    if (parts.isEmpty())
        return false;
    const QString name = parts.last();
    const QString temporary =
        QStringLiteral(".usws-%1.part")
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    QStringList folder = parts;
    folder.removeLast();
    // The temporary file sits in the picture's own folder, so the final rename stays within one
    // folder.
    folder << temporary;
    FILE* file = std::fopen(QFile::encodeName(localPath).constData(), "rb");
    if (!file) {
        m_error = QStringLiteral("cannot read ") + localPath;
        return false;
    }
    CURL* c = static_cast<CURL*>(prepare(folder.join(QLatin1Char('/'))));
    if (!c) {
        std::fclose(file);
        return false;
    }
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readFile);
    curl_easy_setopt(c, CURLOPT_READDATA, file);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    // Missing folders of the path are created, and CWD is retried once after a failed MKD.
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    // After the transfer, in the picture's folder: the whole file takes its name.
    const QByteArray from = "RNFR " + temporary.toUtf8();
    const QByteArray to = "RNTO " + name.toUtf8();
    // POSTQUOTE commands run only after a successful upload. The names are relative, resolved in
    // the folder libcurl moved into for the upload.
    curl_slist* after = curl_slist_append(nullptr, from.constData());
    after = curl_slist_append(after, to.constData());
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, after);
    const bool ok = perform(c);
    // The command list is freed only after perform, because libcurl reads it during the transfer.
    curl_slist_free_all(after);
    std::fclose(file);
    return ok;
}
