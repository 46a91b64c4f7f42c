/*
 * Turns an errno value into one line of cause and remedy for the user, in Chinese; related codes
 * such as ENOSPC and EDQUOT share a message.
 */
#include "common/FileErrors.h"

#include <cerrno>
#include <cstring>

QString FileErrors::explain(int errnum)
{
    switch (errnum) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满：请删除不需要的文件、清理磁盘空间，或在设置中换一个存放位置后再试。");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写权限：请让管理员给运行本程序的用户开放该文件夹的写权限。");
    case EROFS:
        return QStringLiteral("磁盘为只读：请检查磁盘是否以只读方式挂载，或换一个存放位置。");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在：请检查存放路径的设置。");
    case EIO:
        return QStringLiteral("磁盘读写出错：请检查磁盘或网络存储。");
    // Any other code falls back to the system's strerror text, decoded from the local 8-bit
    // encoding.
    default:
        return QStringLiteral("系统错误：%1").arg(QString::fromLocal8Bit(std::strerror(errnum)));
    }
}
