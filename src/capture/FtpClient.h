#pragma once

#include <atomic>

#include <QString>
#include <QStringList>

// Where the image server is and who we are there. The password is never logged or shown.
struct FtpSettings
{
    QString host; // "host" or "host:port"
    QString user;
    QString password;
    int connectTimeoutSeconds = 5;
    int transferTimeoutSeconds = 60;
    // When set and true, a transfer in progress gives up (the workstation is closing).
    const std::atomic<bool>* cancel = nullptr;
};

// The image server of the network configuration, over libcurl. Each call opens its own
// connection, so a client may be used from one worker thread while another is idle.
// Relative paths may use '\' (as stored in the database) or '/'.
class FtpClient
{
public:
    explicit FtpClient(FtpSettings settings);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and logs in.
    bool connectCheck();
    // Creates every missing folder of the relative path, one level at a time.
    bool makeFolders(const QString& relativeFolder);
    enum class Sent
    {
        Sent,
        AlreadyThere,
        NameTaken,
        Failed
    };
    // Sends the local file to the relative path unless the server has a file of that name:
    // the same file (same size) counts as sent, a different one is never replaced
    // (NameTaken). The file travels under a temporary name and is renamed at the end, so
    // an interrupted transfer leaves nothing under the picture's name.
    Sent uploadNew(const QString& localPath, const QString& relativePath);
    // Sends the local file to the relative path, replacing what the server has there (a
    // file edited on several workstations, the last save wins); travels under a temporary
    // name like uploadNew.
    bool replace(const QString& localPath, const QString& relativePath);
    // The size of the server's file; -1 when it has none (false on a failed request).
    bool remoteSize(const QString& relativePath, qint64* size);
    // The names of the files in the relative folder (empty when it does not exist).
    bool listFolder(const QString& relativeFolder, QStringList* names);
    // Deletes the server's file at the relative path. A file the server does not have (or
    // will not delete) counts as done; false only when the server could not be asked.
    bool remove(const QString& relativePath);
    // Fetches the relative path to the local file; a failed transfer leaves no file behind.
    bool download(const QString& relativePath, const QString& localPath);

    // The last failure, without credentials.
    const QString& lastError() const { return m_error; }
    const FtpSettings& settings() const { return m_settings; }

private:
    // The transfer of uploadNew and replace: temporary name, then renamed to the last
    // segment of relativePath.
    bool sendAs(const QString& localPath, const QString& relativePath);
    QByteArray url(const QString& relativePath) const;
    void* prepare(const QString& relativePath);
    bool perform(void* curl);

    FtpSettings m_settings;
    QString m_error;
};
