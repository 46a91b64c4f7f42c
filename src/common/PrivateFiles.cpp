/*
 * Computes owner-only or group-shared modes for private files from the folder's group-write bit,
 * and applies them to an existing file.
 */
#include "common/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

QFileDevice::Permissions PrivateFiles::permissionsIn(const QString& folder)
{
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Group read and write are granted only when the folder itself is group-writable; others never
    // get any bit.
    if (QFileInfo(folder).permissions() & QFileDevice::WriteGroup)
        p |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    return p;
}

bool PrivateFiles::restrict(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    const QFileDevice::Permissions modeBits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = info.permissions() & modeBits;
    QFileDevice::Permissions wanted = permissionsIn(info.absolutePath());
    // A file its owner made read-only stays so.
    if (!(now & QFileDevice::WriteOwner))
        wanted &= ~(QFileDevice::WriteOwner | QFileDevice::WriteGroup);
    // No call is made when the mode already matches; a failed setPermissions returns false.
    return wanted == now || QFile::setPermissions(path, wanted);
}
