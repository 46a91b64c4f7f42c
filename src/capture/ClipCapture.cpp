/*
 * Records one clip of the current study as a file in the image store. start() checks the study,
 * reserves a capture number and a dated folder, and opens a StoreFile temporary in that folder. It
 * then hands the temporary's path to the back end's record function. stop() has the back end
 * finish and checks that the file is non-empty, synced and, when a check is set, playable; only
 * then does ImageStore::addFile give the clip its name and row. Both calls share m_recording,
 * m_file and the path fields, so stop() does anything only after a start() that returned a path,
 * and every failure goes through discard().
 */
#include "capture/ClipCapture.h"

#include "capture/EncoderCatalogue.h"
#include "capture/ImageStore.h"
#include "capture/StoreFile.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "common/LibraryText.h"
#include "common/Prompter.h"
#include "data/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Caption of every error dialog this file raises through the prompter.
const QString ErrorCaption = QStringLiteral("错误提示");

} // namespace

// serverNow dates the study folder, so the folder follows the server's day rather than this
// machine's. A null uploads means finished clips are never queued for the server copy.
ClipCapture::ClipCapture(const ImageStore& store, Prompter& prompter, Clock serverNow,
                         UploadQueue* uploads)
    : m_store(store), m_prompter(prompter), m_serverNow(std::move(serverNow)), m_uploads(uploads)
{
}

ClipCapture::~ClipCapture() = default;

// An empty result means no compression. Otherwise the configured compressor's factory is returned
// only when it can encode here.
QString ClipCapture::encoderFor(const Configer& config)
{
    if (!config.useCompress())
        return {};
    const QString factory = EncoderCatalogue::encoderFactory(config.compressor());
    // A compressor that cannot encode here (no longer offered) records as Motion JPEG.
    return factory.isEmpty() || !EncoderCatalogue::encodes(factory) ? QStringLiteral("jpegenc")
                                                                    : factory;
}

// A second start while recording returns an empty text without telling the user; every other empty
// return comes after an error dialog.
QString ClipCapture::start(const CaptureStudy& study, const Start& record, const Stop& abandon)
{
    if (m_recording)
        return {};
    if (study.CurrentStudyNumber.isEmpty()) {
        m_prompter.error(QStringLiteral("病历不存在,无法采集动态图像！"), ErrorCaption);
        return {};
    }
    m_studyKey = study.CurrentStudyKey;
    // For example, user key "12" gives the prefix "I12", which every name from name() starts with.
    m_prefix = QStringLiteral("I") + study.CurrentUserKey;
    try {
        // A study another workstation deleted is refused before anything is recorded.
        if (!m_store.hasStudy(m_studyKey)) {
            m_prompter.error(StudyGone::text() + QStringLiteral("，无法录像。请重新选择病人。"),
                             ErrorCaption);
            return {};
        }
        // Both store calls can throw DbError. Nothing has been created on disk yet, so the catch
        // below only reports.
        m_number = m_store.nextCaptureNumber();
        m_imagePath = ImageStore::folderFor(m_serverNow().date(), m_studyKey);
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return {};
    }
    // The previous clip's path and relative path are cleared before anything can fail, so a failed
    // start never leaves the old clip's names readable through RecordingPath().
    const QString folder = m_store.folderOf(m_imagePath);
    m_path.clear();
    m_relative.clear();
    m_file.reset();
    // mkpath also succeeds when the folder already exists; m_file stays null when it fails, and
    // the check below catches both cases.
    if (QDir().mkpath(folder))
        m_file = std::make_unique<StoreFile>(folder);
    if (!m_file || !m_file->isOpen()) {
        discard(QStringLiteral("无法写入录像文件：") + folder);
        return {};
    }
    // The name the clip will most likely get; the link at the end settles it.
    while (QFileInfo::exists(folder + QLatin1Char('/') + name(m_number)))
        ++m_number;
    m_path = folder + QLatin1Char('/') + name(m_number);
    // The relative path uses a backslash separator, unlike the full path built with a slash.
    m_relative = m_imagePath + QLatin1Char('\\') + name(m_number);
    QString why;
    // When recording cannot start, abandon lets the back end undo whatever it began. Its own error
    // is ignored, since the user is told why recording failed.
    if (!record(m_file->tempPath(), &why)) {
        QString ignored;
        if (abandon)
            abandon(&ignored);
        discard(LibraryText::withDetail(QStringLiteral("无法录像。") + failureAdvice(why, folder),
                                        why));
        return {};
    }
    m_recording = true;
    return m_path;
}

// The flag is cleared first, so a second stop() returns empty even when this one fails.
QString ClipCapture::stop(const Stop& finish)
{
    if (!m_recording)
        return {};
    m_recording = false;
    QString why;
    // Order matters: finish closes the file before its size is read, and short-circuiting runs
    // sync and the playable check only on a non-empty temporary. Any failure discards the
    // temporary, so no row is written.
    if (!finish(&why) || QFileInfo(m_file->tempPath()).size() <= 0 || !m_file->sync() ||
        (m_playable && !m_playable(m_file->tempPath(), &why))) {
        discard(LibraryText::withDetail(QStringLiteral("录像失败，这段录像没有保存。") +
                                            failureAdvice(why, m_store.folderOf(m_imagePath)),
                                        why));
        return {};
    }
    try {
        // The callback is given the final full and relative names, which can differ from those
        // chosen in start(). It queues an upload only for a store that is not single and only when
        // a queue was given.
        const QString path = m_store.addFile(*m_file, m_studyKey, m_imagePath, m_prefix,
                                             QStringLiteral(".avi"), QStringLiteral("AVI"),
                                             [this](const QString& full, const QString& relative) {
                                                 m_path = full;
                                                 m_relative = relative;
                                                 if (!m_store.isSingle() && m_uploads)
                                                     m_uploads->enqueue(full, relative);
                                             });
        if (path.isEmpty()) {
            discard(QStringLiteral("无法写入录像文件：") + m_store.folderOf(m_imagePath));
            return {};
        }
    } catch (const DbError& e) {
        discard(e.message());
        return {};
    }
    // The committed file no longer needs its StoreFile, and m_path now holds the name set by the
    // callback.
    m_file.reset();
    return m_path;
}

// 64 << 20 is 67,108,864 bytes. A folder with less than that free counts as full even when the
// error text does not say so. An invalid QStorageInfo (for example a folder that does not exist)
// is judged by the text alone.
QString ClipCapture::failureAdvice(const QString& why, const QString& folder)
{
    // Only a cause that was seen is named: a full disk says so, or has almost no room left.
    const QStorageInfo disk(folder);
    const bool full = why.contains(QLatin1String("No space left"), Qt::CaseInsensitive) ||
                      why.contains(QStringLiteral("磁盘已满")) ||
                      (disk.isValid() && disk.bytesAvailable() < (qint64(64) << 20));
    if (full)
        return QStringLiteral("磁盘空间不足，请腾出空间后重新录像。");
    if (why.contains(QLatin1String("not-negotiated")) ||
        why.contains(QLatin1String("Internal data stream error")))
        return QStringLiteral("所选的压缩方式不能压缩这路视频，请在采集卡设置中换一种压缩方式"
                              "（如 Motion JPEG）后重新录像。");
    return QStringLiteral("请检查采集卡设置中选择的压缩方式后重新录像。");
}

// For example, prefix "I12" and number 42 give "I12" + sevenDigits(42) + ".avi".
QString ClipCapture::name(qint64 number) const
{
    return m_prefix + ImageStore::sevenDigits(number) + QStringLiteral(".avi");
}

// Resetting before prompting releases the temporary file while the dialog is shown.
void ClipCapture::discard(const QString& why)
{
    m_file.reset(); // takes the temporary file (and a name linked but not committed) away
    m_recording = false;
    m_prompter.error(why, ErrorCaption);
}
