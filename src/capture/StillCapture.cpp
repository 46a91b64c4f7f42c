/*
 * Captures one still picture in two steps. prepare checks that there is a current study and, from
 * the server clock, derives the dated folder, the file prefix and the extension. complete writes
 * the cropped frame into a temporary StoreFile, syncs it, and hands it to ImageStore::addFile,
 * which inserts the row, names the file and runs the upload callback. take chains the two steps.
 * Every failure is shown through the Prompter under one caption and yields an empty result, so
 * callers only test for emptiness.
 */
#include "capture/StillCapture.h"

#include "capture/ImageStore.h"
#include "capture/StoreFile.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "common/FileErrors.h"
#include "common/Prompter.h"
#include "data/DbError.h"

#include <QDir>
#include <QImageWriter>

#include <cerrno>

namespace {

const QString ErrorCaption = QStringLiteral("错误提示");

} // namespace

StillCapture::StillCapture(const ImageStore& store, const Configer& config, Prompter& prompter,
                           Clock serverNow, UploadQueue* uploads)
    : m_store(store), m_config(config), m_prompter(prompter), m_serverNow(std::move(serverNow)),
      m_uploads(uploads)
{
}

std::optional<StillCapture::Pending> StillCapture::prepare(const CaptureStudy& study, FileKind kind)
{
    if (study.CurrentStudyNumber.isEmpty()) {
        m_prompter.error(QStringLiteral("病历不存在,无法采集静态图像！"), ErrorCaption);
        return std::nullopt;
    }
    // A DbError thrown while reading the server time or building the folder is shown to the user
    // and ends the capture with nothing written.
    try {
        Pending p;
        const QDateTime now = m_serverNow();
        p.studyKey = study.CurrentStudyKey;
        // The folder date comes from the server clock, not the workstation's, so every room files
        // the same day's pictures together.
        p.imagePath = ImageStore::folderFor(now.date(), study.CurrentStudyKey);
        // With user key "3" the prefix is "I3", to which addFile appends the row's key.
        p.prefix = QStringLiteral("I") + study.CurrentUserKey;
        p.extension = kind == FileKind::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp");
        return p;
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return std::nullopt;
    }
}

QString StillCapture::complete(const Pending& p, const QImage& frame)
{
    // Maps the stored image path to its folder on this disk; every error message names this
    // folder.
    const QString folder = m_store.folderOf(p.imagePath);
    // errno of the step that failed, read right after it: the message says the cause.
    const auto failed = [&](int err = 0) {
        m_prompter.error(writeFailed(folder, err), ErrorCaption);
        return QString();
    };
    // A null frame has no errno, so the message carries no cause line.
    if (frame.isNull())
        return failed();
    if (!QDir().mkpath(folder))
        return failed(errno);
    StoreFile file(folder);
    if (!file.isOpen())
        return failed(errno);
    QImageWriter writer(&file.file(), p.extension == QLatin1String(".jpg") ? "jpg" : "bmp");
    writer.setQuality(90);
    // Cleared so that a stale errno from earlier calls is not blamed; when neither the writer nor
    // sync sets one, EIO is reported.
    errno = 0;
    if (!writer.write(cropped(frame, m_config)) || !file.sync())
        return failed(errno != 0 ? errno : EIO);
    try {
        // The upload entry is written before the commit: a kill in between leaves an entry
        // whose file is gone, which the queue skips, never a picture the server misses.
        const QString path = m_store.addFile(file, p.studyKey, p.imagePath, p.prefix, p.extension,
                                             QStringLiteral("JPG"),
                                             [this](const QString& full, const QString& relative) {
                                                 // Uploads are queued only for a shared (non-single)
                                                 // store, and only when a queue was given.
                                                 if (!m_store.isSingle() && m_uploads)
                                                     m_uploads->enqueue(full, relative);
                                             });
        // An empty path means nothing was committed; the StoreFile destructor then unlinks both
        // the temporary and any final name.
        if (path.isEmpty())
            return failed();
        return path;
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return {};
    }
}

QString StillCapture::take(const CaptureStudy& study, const QImage& frame, FileKind kind)
{
    const auto pending = prepare(study, kind);
    if (!pending)
        return {};
    return complete(*pending, frame);
}

QString StillCapture::writeFailed(const QString& folder, int err)
{
    // The cause line is appended only when err is non-zero.
    return QStringLiteral("图像文件写入失败：") + folder +
           (err != 0 ? QStringLiteral("\n") + FileErrors::explain(err) : QString());
}

QImage StillCapture::cropped(const QImage& frame, const Configer& config)
{
    if (!config.enableCrop())
        return frame;
    const QRect want(config.cropLeft(), config.cropTop(), config.cropWidth(), config.cropHeight());
    // Example: a crop of 100,50 800x600 on a 640x480 frame becomes 100,50 540x430; a crop lying
    // wholly outside the frame is empty and leaves it whole.
    const QRect r = want.intersected(frame.rect());
    if (r.isEmpty())
        return frame;
    return frame.copy(r);
}
