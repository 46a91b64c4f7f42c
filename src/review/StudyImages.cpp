/*
 * Lists a study's pictures as files, imports outside files into the image store, and deletes
 * pictures. load resolves each images row to a local path and, in the network configuration, falls
 * back to the picture cache when the file is not on this disk. importFile streams the source into
 * a StoreFile, reads that copy back through unreadable, and only then lets ImageStore register it.
 * remove clears the archive queue and image rows in one transaction before deleting the picture
 * and its annotation file. importable and unreadable share one clip extension list: clips are
 * accepted by extension and never decoded.
 */
#include "review/StudyImages.h"

#include "capture/ImageStore.h"
#include "capture/PictureCache.h"
#include "capture/StoreFile.h"
#include "common/Workspace.h"
#include "data/AuditTrail.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "review/MedicalImageReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSqlQuery>

StudyImages::StudyImages(const Database& db, const ImageStore& store, const Workspace& ws,
                         PictureCache* cache)
    : m_db(db), m_store(store), m_ws(ws), m_cache(cache)
{
}

QList<ImageItem> StudyImages::load(qint64 studyKey) const
{
    QList<ImageItem> items;
    QSqlQuery q = m_db.query(QStringLiteral("select image_name, image_path from images where "
                                            "study_key = ? order by image_key, image_format"),
                             {studyKey});
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString folder = q.value(1).toString();
        ImageItem item = ImageItem::fromPath(m_store.fullPath(folder, name));
        // The cache is consulted only when the store is not single, a cache was given, and the
        // stored file is missing on disk.
        if (!m_store.isSingle() && m_cache && !QFileInfo::exists(item.Path)) {
            const QString relative = folder + QLatin1Char('\\') + name;
            const QString cached = m_cache->cached(relative);
            // With a cached copy, Path points at it and Remote stays empty; otherwise Path is
            // where the cache would put the file and Remote holds the server-relative
            // "folder\name".
            item.Path = cached.isEmpty() ? m_cache->pathFor(relative) : cached;
            if (cached.isEmpty())
                item.Remote = relative;
        }
        items << item;
    }
    return items;
}

QString StudyImages::importFile(qint64 studyKey, const QString& source,
                                const QDateTime& serverNow, QString* unreadable) const
{
    // The suffix is lower-cased and "jpeg" becomes "jpg", so "scan.JPEG" is stored with extension
    // ".jpg" and format "JPG".
    QString suffix = QFileInfo(source).suffix().toLower();
    if (suffix == QLatin1String("jpeg"))
        suffix = QStringLiteral("jpg");
    // A source with no suffix gets no extension and an empty format.
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString imagePath = ImageStore::folderFor(serverNow.date(), studyKey);
    const QString folder = m_store.folderOf(imagePath);
    QFile in(source);
    // These failures return an empty path without setting *unreadable.
    if (!QDir().mkpath(folder) || !in.open(QIODevice::ReadOnly))
        return {};
    StoreFile copy(folder);
    if (!copy.isOpen())
        return {};
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk before the end is a read error. A short write also aborts the import.
        if (chunk.isEmpty() || copy.file().write(chunk) != chunk.size())
            return {};
    }
    // The copy is synced before it is read back and registered.
    if (!copy.sync())
        return {};
    // What is checked is the copy itself: the outside file may change meanwhile.
    if (const QString why = StudyImages::unreadable(copy.tempPath(), suffix); !why.isEmpty()) {
        if (unreadable)
            *unreadable = QFileInfo(source).fileName() + QStringLiteral("：") + why;
        return {};
    }
    // Format is the suffix's first three letters in capitals: "mpeg" gives "MPE" and "tiff" gives
    // "TIF".
    return m_store.addFile(copy, studyKey, imagePath, QStringLiteral("I"), extension,
                           suffix.left(3).toUpper());
}

namespace {

const QStringList& clipExtensions()
{
    static const QStringList clips{
        QStringLiteral("avi"), QStringLiteral("mp4"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
        QStringLiteral("wmv"), QStringLiteral("mov"), QStringLiteral("mkv")};
    return clips;
}

} // namespace

QString StudyImages::unreadable(const QString& path, const QString& extension)
{
    // DICOM is chosen by the intended extension in any case, because the path is a temporary name.
    if (extension.compare(QLatin1String("dcm"), Qt::CaseInsensitive) == 0) {
        const MedicalImageReader::Result r = MedicalImageReader::readDicom(path);
        // The reader's message names the file it read: here the temporary copy.
        return r.ok() ? QString() : r.error.section(QStringLiteral("："), 1, -1);
    }
    // Clip extensions are compared in lower case, so "MP4" counts as a clip.
    if (clipExtensions().contains(extension.toLower()))
        return {}; // its player says what it cannot play
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    QImageReader reader(&f);
    // As the view reads it, with the same limit.
    reader.setAllocationLimit(512);
    return reader.read().isNull() ? QStringLiteral("图像数据损坏（%1）。").arg(reader.errorString())
                                  : QString();
}

bool StudyImages::importable(const QString& source)
{
    const QStringList& clips = clipExtensions();
    const QFileInfo info(source);
    // Anything that is not a regular file, and any empty file, is refused before it is opened.
    if (!info.isFile() || info.size() == 0)
        return false;
    const QString suffix = info.suffix().toLower();
    if (clips.contains(suffix))
        return true;
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (suffix == QLatin1String("dcm"))
        return f.size() > 132 && f.read(132).mid(128) == "DICM";
    // A picture is what a picture reader can open, whatever its name says.
    QImageReader reader(&f);
    return reader.canRead();
}

QString StudyImages::remove(qint64 studyKey, const QString& path) const
{
    QString remote;
    // The row goes first: a kill in between leaves a file without a row, which fsck gives
    // back, never a row without its file.
    m_db.inTransaction([&] {
        // The server path comes from the first matching row. It is read before the rows are
        // deleted.
        QSqlQuery folder = m_db.query(
            QStringLiteral("select image_path from images where image_name = ? and study_key = ?"),
            {QFileInfo(path).fileName(), studyKey});
        if (folder.next())
            remote = folder.value(0).toString() + QLatin1Char('\\') + QFileInfo(path).fileName();
        // Nothing of it is left to send to the archive either.
        m_db.execute(
            QStringLiteral("delete from usws_dicom_queue where image_key in (select "
                           "image_key from images where image_name = ? and study_key = ?)"),
            {QFileInfo(path).fileName(), studyKey});
        const int rows = m_db.execute(
            QStringLiteral("delete from images where image_name = ? and study_key = ?"),
            {QFileInfo(path).fileName(), studyKey});
        // The audit entry is written only when a row was actually deleted.
        if (rows > 0)
            AuditTrail(m_db).record(AuditAction::DeleteImage, QFileInfo(path).fileName(), studyKey);
    });
    // The files are removed even when no row matched. The return value is then empty.
    QFile::remove(path);
    // Its marks go with it: nothing of this picture may reappear on another one.
    QFile::remove(m_ws.annotationFile(path));
    return remote;
}
