#include "capture/StillCapture.h"

#include "capture/ImageStore.h"
#include "capture/UploadQueue.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace {

const QString ErrorCaption = QStringLiteral("错误提示");

} // namespace

StillCapture::StillCapture(const ImageStore& store, const Configer& config, Prompter& prompter,
                           Clock serverNow, UploadQueue* uploads)
    : m_store(store), m_config(config), m_prompter(prompter), m_serverNow(std::move(serverNow)),
      m_uploads(uploads)
{
}

std::optional<StillCapture::Pending> StillCapture::prepare(const CaptureStudy& study,
                                                           FileKind kind)
{
    if (study.CurrentStudyNumber.isEmpty()) {
        m_prompter.error(QStringLiteral("病历不存在,无法采集静态图像！"), ErrorCaption);
        return std::nullopt;
    }
    try {
        Pending p;
        const QDateTime now = m_serverNow();
        p.number = m_store.nextCaptureNumber();
        p.imagePath = ImageStore::folderFor(now.date(), study.CurrentStudyKey);
        p.prefix = QStringLiteral("I") + study.CurrentUserKey;
        p.extension = kind == FileKind::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp");
        p.imageKey =
            m_store.insertRow(study.CurrentStudyKey, p.prefix + ImageStore::sevenDigits(p.number)
                                                         + p.extension,
                              p.imagePath, QStringLiteral("JPG"));
        return p;
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        return std::nullopt;
    }
}

QString StillCapture::complete(const Pending& p, const QImage& frame)
{
    const QString folder =
        m_store.imageRoot() + QLatin1Char('/') + ImageStore::diskFolder(p.imagePath);
    QString name;
    QString path;
    bool written = false;
    if (!frame.isNull() && QDir().mkpath(folder)) {
        const QImage picture = cropped(frame, m_config);
        // Claim the name with an exclusive create: a name already taken (another
        // workstation with the same capture number) moves on to the next number.
        for (qint64 n = p.number; n < p.number + 1000; ++n) {
            name = p.prefix + ImageStore::sevenDigits(n) + p.extension;
            path = folder + QLatin1Char('/') + name;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (file.exists())
                    continue;
                break;
            }
            QImageWriter writer(&file, p.extension == QLatin1String(".jpg") ? "jpg" : "bmp");
            writer.setQuality(90);
            written = writer.write(picture) && file.flush();
            file.close();
            if (!written)
                QFile::remove(path);
            break;
        }
    }
    try {
        if (!written) {
            m_store.deleteRow(p.imageKey);
            m_prompter.error(QStringLiteral("图像文件写入失败：") + folder, ErrorCaption);
            return {};
        }
        if (name != p.prefix + ImageStore::sevenDigits(p.number) + p.extension)
            m_store.renameRow(p.imageKey, name);
    } catch (const DbError& e) {
        m_prompter.error(e.message(), ErrorCaption);
        if (!written)
            return {};
    }
    if (!m_store.isSingle() && m_uploads)
        m_uploads->enqueue(path, p.imagePath + QLatin1Char('\\') + name);
    return path;
}

QString StillCapture::take(const CaptureStudy& study, const QImage& frame, FileKind kind)
{
    const auto pending = prepare(study, kind);
    if (!pending)
        return {};
    return complete(*pending, frame);
}

QImage StillCapture::cropped(const QImage& frame, const Configer& config)
{
    if (!config.enableCrop())
        return frame;
    const QRect want(config.cropLeft(), config.cropTop(), config.cropWidth(), config.cropHeight());
    const QRect r = want.intersected(frame.rect());
    if (r.isEmpty())
        return frame;
    return frame.copy(r);
}
