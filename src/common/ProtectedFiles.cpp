/*
 * Keeps the workstation's protected files and folders as canonical paths and judges any path named
 * for output against them. addFile and addFolder resolve each entry once, when it is added, and
 * check resolves the asked path the same way, so both sides are compared as canonical spells them.
 * check returns one of three verdicts: free, replaces or own. refusal turns that verdict into the
 * user's message, or into an empty string when the write may go ahead.
 */
#include "common/ProtectedFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString ProtectedFiles::canonical(const QString& path)
{
    QFileInfo info(path);
    // A link to a file not written yet is where the write would land.
    for (int hop = 0; hop < 40 && !info.exists() && info.isSymLink(); ++hop)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    // Not written yet: the nearest existing folder is resolved and the rest appended.
    QString rest = info.fileName();
    QFileInfo dir(info.absolutePath());
    // Example: for /ws/new/out.pdf where only /ws exists, rest becomes new/out.pdf and the result
    // is /ws resolved through its links plus that rest. The root ends the climb.
    while (!dir.exists() && dir.absoluteFilePath() != QDir::rootPath()) {
        rest = dir.fileName() + QLatin1Char('/') + rest;
        dir = QFileInfo(dir.absolutePath());
    }
    const QString base = dir.exists() ? dir.canonicalFilePath() : dir.absoluteFilePath();
    return QDir::cleanPath(base + QLatin1Char('/') + rest);
}

bool ProtectedFiles::inside(const QString& path, const QString& folder)
{
    // The added slash keeps /ws/data2 from counting as inside /ws/data.
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void ProtectedFiles::addFile(const QString& path)
{
    if (!path.trimmed().isEmpty())
        m_files.append(canonical(path));
}

void ProtectedFiles::addFolder(const QString& path, const QStringList& exceptions)
{
    if (path.trimmed().isEmpty())
        return;
    Folder f{canonical(path), {}};
    for (const QString& e : exceptions)
        f.exceptions.append(canonical(e));
    m_folders.append(f);
}

ProtectedFiles::Verdict ProtectedFiles::check(const QString& path) const
{
    const QString target = canonical(path);
    const bool exists = QFileInfo::exists(target);
    if (m_files.contains(target))
        return Verdict::Own;
    for (const Folder& f : m_folders) {
        if (!inside(target, f.path))
            continue;
        // A protected folder lets a path through only when no file is there yet and the path lies
        // strictly below one of its exceptions. An existing file, or the exception folder itself,
        // stays own.
        const bool allowed =
            !exists && std::any_of(f.exceptions.begin(), f.exceptions.end(), [&](const QString& e) {
                return inside(target, e) && target != e;
            });
        if (!allowed)
            return Verdict::Own;
    }
    return exists ? Verdict::Replaces : Verdict::Free;
}

QString ProtectedFiles::refusal(const QString& path, bool replaceExisting,
                                const QString& howToReplace) const
{
    switch (check(path)) {
    case Verdict::Free:
        return {};
    case Verdict::Replaces:
        if (replaceExisting)
            return {};
        return QStringLiteral("文件“%1”已存在，没有替换它。%2")
            .arg(QDir::toNativeSeparators(path), howToReplace);
    case Verdict::Own:
        break;
    }
    return QStringLiteral("不能写到“%1”：这是工作站自己的文件（数据库、设置或图像库），"
                          "写入会损坏病人资料。请换一个文件名或文件夹。")
        .arg(QDir::toNativeSeparators(path));
}
