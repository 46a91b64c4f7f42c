#include "capture/ClipCapture.h"

#include "capture/CaptureGraph.h"
#include "capture/ImageStore.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>

namespace {

const QString ErrorCaption = QStringLiteral("错误提示");

} // namespace

ClipCapture::ClipCapture(const ImageStore& store, Prompter& prompter, Clock serverNow,
                         UploadQueue* uploads)
    : m_store(store), m_prompter(prompter), m_serverNow(std::move(serverNow)), m_uploads(uploads)
{
}

QString ClipCapture::encoderFor(const Configer& config)
{
    if (!config.useCompress())
        return {};
    const QString factory = CaptureGraph::encoderFactory(config.compressor());
    return factory.isEmpty() ? QStringLiteral("jpegenc") : factory;
}

QString ClipCapture::start(const CaptureStudy& study, const Start& record, const Stop& abandon)
{
    if (m_recording)
        return {};
    if (study.CurrentStudyNumber.isEmpty()) {
        m_prompter.error(QStringLiteral("病历不存在,无法采集动态图像！"), ErrorCaption);
        return {};
    }
    const QString prefix = QStringLiteral("I") + study.CurrentUserKey;
    const QString extension = QStringLiteral(".avi");
    qint64 number = 0;
    QString imagePath;
    try {
        const QDateTime now = m_serverNow();
        number = m_store.nextCaptureNumber();
        imagePath = ImageStore::folderFor(now.date(), study.CurrentStudyKey);
        m_imageKey = m_store.insertRow(study.CurrentStudyKey,
                                       prefix + ImageStore::sevenDigits(number) + extension,
                                       imagePath, QStringLiteral("AVI"));
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return {};
    }

    const QString folder =
        m_store.imageRoot() + QLatin1Char('/') + ImageStore::diskFolder(imagePath);
    QString name;
    m_path.clear();
    m_relative.clear();
    if (QDir().mkpath(folder)) {
        // Claim the name first so that a clip never overwrites another workstation's file.
        for (qint64 n = number; n < number + 1000; ++n) {
            name = prefix + ImageStore::sevenDigits(n) + extension;
            QFile file(folder + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                m_path = file.fileName();
                break;
            }
            if (!file.exists())
                break;
        }
    }
    if (m_path.isEmpty()) {
        discard(QStringLiteral("无法写入录像文件：") + folder);
        return {};
    }
    m_relative = imagePath + QLatin1Char('\\') + name;
    try {
        if (name != prefix + ImageStore::sevenDigits(number) + extension)
            m_store.renameRow(m_imageKey, name);
    } catch (const DbError& e) {
        discard(e.message());
        return {};
    }
    QString why;
    if (!record(m_path, &why)) {
        QString ignored;
        if (abandon)
            abandon(&ignored);
        discard(QStringLiteral("无法录像：") + why);
        return {};
    }
    m_recording = true;
    return m_path;
}

QString ClipCapture::stop(const Stop& finish)
{
    if (!m_recording)
        return {};
    m_recording = false;
    QString why;
    if (!finish(&why) || QFile(m_path).size() <= 0) {
        discard(QStringLiteral("录像失败：") + why);
        return {};
    }
    if (!m_store.isSingle() && m_uploads)
        m_uploads->enqueue(m_path, m_relative);
    return m_path;
}

void ClipCapture::discard(const QString& why)
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    try {
        m_store.deleteRow(m_imageKey);
    } catch (const DbError&) {
        // the message below already tells the user the clip is lost
    }
    m_recording = false;
    m_prompter.error(why, ErrorCaption);
}
