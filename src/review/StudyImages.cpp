#include "review/StudyImages.h"

#include "capture/FtpClient.h"
#include "capture/ImageStore.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

StudyImages::StudyImages(const Database& db, const ImageStore& store, const Workspace& ws,
                         FtpClient* server)
    : m_db(db), m_store(store), m_ws(ws), m_server(server)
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
        QString path;
        if (m_store.isSingle()) {
            path = m_store.fullPath(folder, name);
        } else {
            path = m_ws.file(QStringLiteral("image/")) + name;
            if (m_server)
                m_server->download(folder + QLatin1Char('\\') + name, path);
        }
        items << ImageItem::fromPath(path);
    }
    return items;
}

QString StudyImages::importFile(qint64 studyKey, const QString& source,
                                const QDateTime& serverNow) const
{
    const QString suffix = QFileInfo(source).suffix();
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString format = suffix.left(3).toUpper();
    const QString imagePath = ImageStore::folderFor(serverNow.date(), studyKey);
    const qint64 number = m_store.nextCaptureNumber();
    const QString first = QLatin1Char('I') + ImageStore::sevenDigits(number) + extension;
    const qint64 key = m_store.insertRow(studyKey, first, imagePath, format);

    const QString folder =
        m_store.imageRoot() + QLatin1Char('/') + ImageStore::diskFolder(imagePath);
    QString name, path;
    bool copied = false;
    if (QDir().mkpath(folder)) {
        for (qint64 n = number; n < number + 1000 && !copied; ++n) {
            name = QLatin1Char('I') + ImageStore::sevenDigits(n) + extension;
            path = folder + QLatin1Char('/') + name;
            if (QFileInfo::exists(path))
                continue;
            copied = QFile::copy(source, path);
            break;
        }
    }
    if (!copied) {
        m_store.deleteRow(key);
        return {};
    }
    if (name != first)
        m_store.renameRow(key, name);
    return path;
}

void StudyImages::remove(qint64 studyKey, const QString& path) const
{
    m_db.execute(QStringLiteral("delete from images where image_name = ? and study_key = ?"),
                 {QFileInfo(path).fileName(), studyKey});
    QFile::remove(path);
}
