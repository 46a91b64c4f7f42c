/*
 * Turns a report value into an image: an image value is used as is and byte data is decoded as an
 * image. Otherwise the value's text is taken as a file path, resolved against the template's
 * folder. Loaded files are cached by full path, failures included, and a failed load warns through
 * the context.
 */
#include "report/engine/FrImageLoader.h"

#include "report/engine/FrExprContext.h"
#include "report/engine/FrFormat.h"

#include <QDir>
#include <QFileInfo>

FrImageLoader::FrImageLoader(QString templateFileName, FrExprContext& warnings)
    : m_templateFileName(std::move(templateFileName)), m_warnings(warnings)
{
}

QImage FrImageLoader::fromValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        QImage image = QImage::fromData(bytes);
        // Bytes that fail to decode are read as a path only when they are 4096 bytes or fewer;
        // larger buffers return the null image.
        if (!image.isNull() || bytes.size() > 4096)
            return image;
        return load(QString::fromUtf8(bytes).trimmed());
    }
    return load(FrFormat::toText(value).trimmed());
}

QImage FrImageLoader::load(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString full = path;
    // Relative paths resolve against the template's folder; without a template file name they stay
    // as given.
    if (QFileInfo(path).isRelative() && !m_templateFileName.isEmpty())
        full = QFileInfo(m_templateFileName).absoluteDir().filePath(path);
    // A cache hit returns before any warning, so a failing path warns only on its first use.
    if (const auto it = m_images.constFind(full); it != m_images.constEnd())
        return *it;
    QImage image;
    if (QFileInfo(full).isFile())
        image.load(full);
    if (image.isNull())
        m_warnings.warn(QStringLiteral("无法读取图片“%1”").arg(QDir::toNativeSeparators(full)));
    // Null images are cached too, so failed paths are not retried.
    m_images.insert(full, image);
    return image;
}
