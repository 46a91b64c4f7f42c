#include "capture/ImageStore.h"

#include "capture/NetworkSetup.h"
#include "capture/StoreFile.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/AuditTrail.h"
#include "data/Database.h"
#include "data/DbError.h"

#include <QDir>
#include <QFileInfo>

ImageStore::ImageStore(const Database& db, const Configer& config, const Workspace& ws,
                       QString computerName)
    : m_db(db), m_config(config), m_ws(ws), m_computerName(std::move(computerName))
{
}

bool ImageStore::open(Prompter* prompter)
{
    m_single = m_config.isSingle();
    if (m_single) {
        m_root = m_ws.file(QStringLiteral("Image"));
        m_volumeKey = 1;
    } else {
        // Each room keeps its pictures on its own disk: the folder of this workstation's
        // volume row; the NEWLOCATE row names a store all rooms share.
        QSqlQuery v = m_db.query(QStringLiteral("select volume_key, volume_imagepath from volume "
                                                "where volume_hostname = ? order by volume_key"),
                                 {m_computerName});
        QString own;
        bool found = v.next();
        if (!found && !m_config.imageFolder().trimmed().isEmpty()) {
            // Set in the options window (or by join) before this workstation reached the
            // department database: its row is made now.
            NetworkSetup::writeVolume(m_db, m_computerName, m_config.imageFolder().trimmed());
            v = m_db.query(QStringLiteral("select volume_key, volume_imagepath from volume "
                                          "where volume_hostname = ? order by volume_key"),
                           {m_computerName});
            found = v.next();
        }
        if (found) {
            m_volumeKey = v.value(0).toInt();
            own = v.value(1).toString().trimmed();
        } else {
            m_volumeKey = 0;
        }
        if (own.isEmpty()) {
            QSqlQuery q = m_db.query(QStringLiteral("select volume_imagepath from volume where "
                                                    "volume_name = ? order by volume_key"),
                                     {QStringLiteral("NEWLOCATE")});
            while (own.isEmpty() && q.next())
                own = q.value(0).toString().trimmed();
        }
        m_root = own;
        m_root.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
            m_root.chop(1);
        if (m_volumeKey <= 0 || m_root.isEmpty()) {
            m_volumeKey = qMax(m_volumeKey, 0);
            if (prompter)
                prompter->info(missingVolumeMessage(m_computerName), QStringLiteral("提示"));
        }
    }
    if (m_root.isEmpty())
        return false;
    QDir().mkpath(m_root);
    return true;
}

QString ImageStore::missingVolumeMessage(const QString& station)
{
    return QStringLiteral(
               "请设置图像存放路径：在“选项设置 ▸ 网络”中填写本工作站（%1）的图像文件夹并"
               "保存，或用 usws-cli join --image-folder 设置（写入数据库 volume 表中本机的"
               "记录）。在此之前采集的图像无法保存。")
        .arg(station);
}

QString ImageStore::sevenDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 7, 10, QLatin1Char('0'));
}

QString ImageStore::folderFor(const QDate& serverDate, qint64 studyKey)
{
    return serverDate.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("\\S") +
           sevenDigits(studyKey);
}

QString ImageStore::diskFolder(const QString& imagePath)
{
    QString f = imagePath;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return f;
}

QString ImageStore::fullPath(const QString& imagePath, const QString& name) const
{
    return m_root + QLatin1Char('/') + diskFolder(imagePath) + QLatin1Char('/') + name;
}

bool ImageStore::hasStudy(qint64 studyKey) const
{
    return m_db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {studyKey})
               .toLongLong() > 0;
}

qint64 ImageStore::nextCaptureNumber() const
{
    return m_db.scalar(QStringLiteral("select max(image_key) as maxno from images")).toLongLong() +
           1;
}

qint64 ImageStore::insertRow(qint64 studyKey, const QString& name, const QString& imagePath,
                             const QString& format) const
{
    return m_db.insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                          {{QStringLiteral("study_key"), studyKey},
                           {QStringLiteral("volume_key"), m_volumeKey},
                           {QStringLiteral("image_name"), name},
                           {QStringLiteral("image_path"), imagePath},
                           {QStringLiteral("image_format"), format}});
}

void ImageStore::renameRow(qint64 imageKey, const QString& name) const
{
    m_db.execute(QStringLiteral("update images set image_name = ? where image_key = ?"),
                 {name, imageKey});
}

void ImageStore::deleteRow(qint64 imageKey) const
{
    m_db.execute(QStringLiteral("delete from usws_dicom_queue where image_key = ?"), {imageKey});
    m_db.execute(QStringLiteral("delete from images where image_key = ?"), {imageKey});
}

QString ImageStore::folderOf(const QString& imagePath) const
{
    return m_root + QLatin1Char('/') + diskFolder(imagePath);
}

bool ImageStore::nameTaken(const QString& folder, const QString& name) const
{
    // Another row of the department, a file of the folder or the marks of an earlier
    // picture: a new picture takes over none of them.
    return m_db.scalar(QStringLiteral("select count(*) from images where image_name = ?"), {name})
                   .toLongLong() > 0 ||
           QFileInfo::exists(folder + QLatin1Char('/') + name) ||
           QFileInfo::exists(m_ws.annotationFile(name));
}

QString ImageStore::addFile(StoreFile& file, qint64 studyKey, const QString& imagePath,
                            const QString& prefix, const QString& extension, const QString& format,
                            const BeforeCommit& beforeCommit) const
{
    const QString folder = folderOf(imagePath);
    struct NotLinked
    {
    };
    QString path;
    const auto studyExists = [&] { return hasStudy(studyKey); };
    try {
        m_db.inTransaction([&] {
            // A study another workstation deleted gets no pictures (the database refuses
            // the row as well; this names the reason).
            if (!studyExists())
                throw StudyGone();
            // The name comes from the row's own key, which the database never gives twice
            // (no name is reused after a delete, nor given on two workstations). A name taken
            // by an older row or file costs a key: the row is inserted again.
            QString name;
            qint64 key = 0;
            for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
                key = insertRow(studyKey, QStringLiteral("-"), imagePath, format);
                name = prefix + sevenDigits(key) + extension;
                if (nameTaken(folder, name)) {
                    deleteRow(key);
                    continue;
                }
                const StoreFile::Link l = file.link(folder + QLatin1Char('/') + name);
                if (l == StoreFile::Link::Linked)
                    path = file.finalPath();
                else if (l == StoreFile::Link::Failed)
                    break;
                else
                    deleteRow(key);
            }
            if (path.isEmpty())
                throw NotLinked{}; // rolls the row back
            renameRow(key, name);
            AuditTrail(m_db).record(AuditAction::CaptureImage, name, studyKey);
            if (beforeCommit)
                beforeCommit(path, imagePath + QLatin1Char('\\') + name);
        });
    } catch (const NotLinked&) {
        return {};
    } catch (const StudyGone&) {
        throw;
    } catch (const DbError&) {
        // Deleted between the check and the row: the reference refused it.
        if (!studyExists())
            throw StudyGone();
        throw;
    }
    file.commit();
    return path;
}
