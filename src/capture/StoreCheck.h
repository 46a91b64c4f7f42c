#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

#include "capture/FtpClient.h"

class Database;
class ImageStore;
class Workspace;

// The image store held against its rows: what `usws-cli fsck` reports and repairs, and the
// start-up clean-up of the temporary files a killed capture leaves behind.
class StoreCheck
{
public:
    struct Report
    {
        QStringList rowsWithoutFiles; // the full paths the rows name
        QStringList filesWithoutRows;
        QStringList truncated; // rows whose picture ends before its format says
        QStringList staleTemps;
        QStringList queueGone; // upload-queue entries (server paths) without a file
        // Network configuration: other workstations' pictures are looked for on the image
        // server (server paths the server does not hold); this workstation's pictures whose
        // local copy is gone but the server holds are listed apart, as nothing is lost.
        QStringList missingOnServer;
        QStringList onServerOnly;
        int checkedOnServer = 0;
        // The server could not be asked: notChecked pictures of other workstations unknown.
        QString serverError;
        int notChecked = 0;
        // Rows whose study no longer exists ("image_path\name"); a repair removes them.
        QStringList rowsWithoutStudy;
        // What a repair did.
        QStringList reattached;
        QStringList movedToLostFound;
        int removedTemps = 0;
        int removedQueueEntries = 0;
        int removedRowsWithoutStudy = 0;

        // Nothing left that a repair could not fix (rows without files, truncated pictures).
        bool clean() const
        {
            return rowsWithoutFiles.isEmpty() && filesWithoutRows.isEmpty() &&
                   truncated.isEmpty() && staleTemps.isEmpty() && queueGone.isEmpty() &&
                   missingOnServer.isEmpty() && rowsWithoutStudy.isEmpty() && notChecked == 0;
        }
    };

    StoreCheck(const Database& db, const ImageStore& store, const Workspace& ws);
    // The image server of the network configuration: without it, rows of other
    // workstations are not checked at all (their files are on other disks).
    void setImageServer(const FtpSettings& server) { m_server = server; }

    // Walks the whole store. With repair: stale temporary files go; a file without a row is
    // given one when its folder names an existing study, otherwise moved to
    // data/lost+found/; queue entries without a file leave the queue; a row whose study is
    // gone is removed, its file moved to data/lost+found/. Rows without files and truncated
    // pictures are only reported: nothing could bring them back.
    Report run(bool repair) const;

    // Start-up: removes the stale temporary files (and a final name linked to one whose row
    // never came) of the date folders from `days` before today on, and of the three newest
    // date folders whatever their date. Returns how many temporary files went.
    int removeStaleTemporaries(const QDate& today, int days = 31) const;

    // Whether a picture or clip is whole as far as its format tells: JPEG end marker, BMP
    // and RIFF sizes, PNG end chunk. Other files count as whole.
    static bool isComplete(const QString& path);

private:
    // Removes one stale temporary file and those of its hard links that have no row.
    bool removeStale(const QString& tempPath) const;
    bool rowExists(const QString& folder, const QString& name) const;
    QString queueFile() const;
    // Moves a file of the store to data/lost+found/ under its folder; false when it stayed.
    bool moveToLostFound(const QString& path, QString* target) const;

    const Database& m_db;
    const ImageStore& m_store;
    const Workspace& m_ws;
    std::optional<FtpSettings> m_server;
};
