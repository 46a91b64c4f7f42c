#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Configer;
class Database;
class Prompter;
class StoreFile;
class Workspace;

// The image store on disk and the images rows that index it.
//
// Paths on disk use '/'; image_path in the database keeps the "20081125\S0000123" form
// that older workstations of a shared database write, and both forms are read.
class ImageStore
{
public:
    ImageStore(const Database& db, const Configer& config, const Workspace& ws,
               QString computerName);

    // Fixes ImageRoot and VolumeKey (single station: <workspace>/Image and 1; network: this
    // workstation's row of the volume table, its folder or else the NEWLOCATE row's). Tells
    // the user "请设置图像存放路径" and where to set it when the network configuration has
    // no volume for this computer. Returns false when no usable root was found.
    bool open(Prompter* prompter);

    const QString& imageRoot() const { return m_root; }
    int volumeKey() const { return m_volumeKey; }
    bool isSingle() const { return m_single; }

    // Where to set this workstation's picture folder.
    static QString missingVolumeMessage(const QString& station);
    // "0000123" for 123; seven or more digits are kept as they are.
    static QString sevenDigits(qint64 n);
    // "20081125\S0000123": the relative folder as stored in image_path.
    static QString folderFor(const QDate& serverDate, qint64 studyKey);
    // image_path as found in a row, in the '/' form used on disk.
    static QString diskFolder(const QString& imagePath);
    // The row's folder + name in the store.
    QString fullPath(const QString& imagePath, const QString& name) const;

    // One more than the highest image_key (1 for an empty table).
    // The study still exists (another workstation may have deleted it).
    bool hasStudy(qint64 studyKey) const;
    qint64 nextCaptureNumber() const;
    qint64 insertRow(qint64 studyKey, const QString& name, const QString& imagePath,
                     const QString& format) const;
    void renameRow(qint64 imageKey, const QString& name) const;
    void deleteRow(qint64 imageKey) const;

    // Called inside the transaction, once the file has its final name: the full path and
    // its place on the image server ("20081125\S0000123\I30000481.jpg").
    using BeforeCommit = std::function<void(const QString& path, const QString& relative)>;
    // Makes a synced store file the study's picture: in one transaction the row is inserted
    // and the file linked to prefix + the row's key in seven digits + extension. Returns the
    // final path; empty when the file could not be linked (nothing is left behind). Throws
    // DbError.
    QString addFile(StoreFile& file, qint64 studyKey, const QString& imagePath,
                    const QString& prefix, const QString& extension, const QString& format,
                    const BeforeCommit& beforeCommit = {}) const;
    // A name some row, file of the folder or marks file already has.
    bool nameTaken(const QString& folder, const QString& name) const;
    // The folder of a row's image_path on disk.
    QString folderOf(const QString& imagePath) const;

private:
    const Database& m_db;
    const Configer& m_config;
    const Workspace& m_ws;
    QString m_computerName;
    QString m_root;
    int m_volumeKey = 0;
    bool m_single = true;
};
