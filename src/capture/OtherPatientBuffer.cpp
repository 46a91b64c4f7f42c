/*
 * Manages the buffer folder of pictures taken for the next patient. CaptureForOtherPatient()
 * writes a cropped JPEG through a StoreFile, syncs it and links it under a numbered name.
 * MoveBufferedPicture() later copies such a file into a study's folder through
 * ImageStore::addFile(). It deletes the buffered file only after the row and the stored file
 * exist. prepare() cleans the folder at start-up, and leftovers() lists what remains so the user
 * can register or discard it; all errors reach the user through the shared Prompter under one
 * caption.
 */
#include "capture/OtherPatientBuffer.h"

#include "capture/ImageStore.h"
#include "capture/StillCapture.h"
#include "capture/StoreFile.h"
#include "common/Prompter.h"
#include "data/DbError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>

namespace {

const QString ErrorCaption = QStringLiteral("错误提示");

// Only .jpg and .bmp count as pictures, in any letter case; prepare() deletes every other finished
// file.
bool isPicture(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("bmp");
}

} // namespace

OtherPatientBuffer::OtherPatientBuffer(const ImageStore& store, const Configer& config,
                                       Prompter& prompter, QString folder, Clock serverNow)
    : m_store(store), m_config(config), m_prompter(prompter), m_folder(std::move(folder)),
      m_serverNow(std::move(serverNow))
{
}

void OtherPatientBuffer::prepare() const
{
    QDir().mkpath(m_folder);
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString name = QFileInfo(file).fileName();
        // Temporary names come from StoreFile writes; one is removed only when its lock is stale,
        // so a write still holding it is left alone.
        if (!StoreFile::isTempName(name)) {
            if (!isPicture(name))
                QFile::remove(file);
            continue;
        }
        const StoreFile::StaleLock lock(file);
        if (lock.isStale())
            QFile::remove(file);
    }
}

QStringList OtherPatientBuffer::leftovers() const
{
    QStringList files;
    QDirIterator it(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (isPicture(file) && !StoreFile::isTempName(QFileInfo(file).fileName()))
            files << file;
    }
    // Sorting looks at the file name only, so pictures in subfolders are merged with the rest by
    // name; for one prefix the zero-padded numbers make name order the order of capture.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return files;
}

QString OtherPatientBuffer::CaptureForOtherPatient(const QString& userKey, int bufferedCount,
                                                   const QImage& frame)
{
    const auto failed = [&](int err = 0) {
        m_prompter.error(StillCapture::writeFailed(m_folder, err), ErrorCaption);
        return QString();
    };
    qint64 number = 0;
    try {
        // Example: highest image_key 480 gives nextCaptureNumber() 481, and with 2 pictures
        // already buffered the first name tried uses 481 - 1 + 2 = 482.
        number = m_store.nextCaptureNumber() - 1 + bufferedCount;
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return {};
    }
    if (frame.isNull())
        return failed();
    if (!QDir().mkpath(m_folder))
        return failed(errno);
    StoreFile file(m_folder);
    if (!file.isOpen())
        return failed(errno);
    QImageWriter writer(&file.file(), "jpg");
    writer.setQuality(90);
    // errno is cleared first, so a write that fails without setting it is reported as EIO rather
    // than with an old code.
    errno = 0;
    if (!writer.write(StillCapture::cropped(frame, m_config)) || !file.sync())
        return failed(errno != 0 ? errno : EIO);
    // A name already buffered (the highest key went down since) is never overwritten.
    for (qint64 n = number; n < number + 1000; ++n) {
        // Example: user key "3" and number 482 give "<folder>/I30000482.jpg"; when that name
        // exists, 483 is tried next, for up to 1000 numbers.
        const QString path = m_folder + QStringLiteral("/I") + userKey +
                             ImageStore::sevenDigits(n) + QStringLiteral(".jpg");
        const StoreFile::Link l = file.link(path);
        // Linked means the name was free and the file now has it. Failed ends the search, since
        // another number would not help. Any other result means the name is taken.
        if (l == StoreFile::Link::Linked) {
            file.commit();
            return path;
        }
        if (l == StoreFile::Link::Failed)
            break;
    }
    // Reached after a link failure or 1000 taken names; the StoreFile is left without commit().
    return failed();
}

QString OtherPatientBuffer::MoveBufferedPicture(const QString& path, qint64 studyKey)
{
    // A study key of zero or less registers nothing and shows no message.
    if (studyKey <= 0)
        return {};
    const QFileInfo info(path);
    // The name keeps its prefix (the last seven digits were the number); the number becomes
    // the new row's key, as for every picture of the store.
    const QString base = info.completeBaseName();
    QString prefix = QStringLiteral("I");
    bool numbered = false;
    // Example: "I30000482" has nine characters and its last seven, "0000482", parse as a number,
    // so the prefix is "I3"; a name such as "shot" keeps the prefix "I".
    if (base.size() > 7)
        base.right(7).toLongLong(&numbered);
    if (numbered)
        prefix = base.left(base.size() - 7);
    const QString extension = QLatin1Char('.') + info.suffix();
    try {
        // The folder is dated by the server's clock, not this workstation's.
        const QString imagePath = ImageStore::folderFor(m_serverNow().date(), studyKey);
        const QString folder = m_store.folderOf(imagePath);
        QFile in(path);
        if (!QDir().mkpath(folder) || !in.open(QIODevice::ReadOnly)) {
            m_prompter.error(QStringLiteral("图像文件无法复制：") + path, ErrorCaption);
            return {};
        }
        StoreFile copy(folder);
        bool written = copy.isOpen();
        while (written && !in.atEnd()) {
            // The copy goes in 1 MiB chunks; an empty read before the end counts as a failed copy.
            const QByteArray chunk = in.read(1 << 20);
            written = !chunk.isEmpty() && copy.file().write(chunk) == chunk.size();
        }
        // No row without its whole file: a picture that cannot be copied stays buffered.
        if (!written || !copy.sync()) {
            m_prompter.error(QStringLiteral("图像文件无法复制：") + path, ErrorCaption);
            return {};
        }
        const QString stored =
            m_store.addFile(copy, studyKey, imagePath, prefix, extension, QStringLiteral("BMP"));
        if (stored.isEmpty()) {
            m_prompter.error(QStringLiteral("图像文件无法复制：") + path, ErrorCaption);
            return {};
        }
        // The source is closed before it is removed from the buffer.
        in.close();
        QFile::remove(path);
        return stored;
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return {};
    }
}

void OtherPatientBuffer::discard(const QStringList& paths)
{
    for (const QString& p : paths)
        QFile::remove(p);
}
