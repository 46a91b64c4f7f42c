/*
 * Finds, fills and names the workspace folder. resolve picks the folder from the command line, the
 * environment, the build folder, a machine-wide file or the user's data folder. resourcesDir picks
 * where the defaults come from. populate copies those defaults in without overwriting, merges
 * missing keys into an existing top-level Configer.ini through mergeDefaults, and creates the
 * working subfolders. Every path accessor relies on the trailing slash that the constructor adds.
 */
#include "common/Workspace.h"

#include "common/GbkText.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifndef USWS_RESOURCES_DIR
// This stays empty unless the build defines it, and then resourcesDir skips the built copy.
#define USWS_RESOURCES_DIR ""
#endif

Workspace::Workspace(const QString& dir)
{
    // The path is made absolute and ends in '/', so file() and the other path accessors simply
    // append to it.
    m_appPath = QDir::cleanPath(QDir(dir).absolutePath());
    if (!m_appPath.endsWith(QLatin1Char('/')))
        m_appPath += QLatin1Char('/');
}

namespace {

// Example: a program in /usr/bin looks for /usr/share/usws/resources.
QString installedResources(const QString& executableDir)
{
    return QDir::cleanPath(executableDir + QStringLiteral("/../share/usws/resources"));
}

// The first line of the file that is neither empty nor a comment, when it is an absolute path.
QString machineWorkspace(const QString& file)
{
    // An unreadable file, or a first meaningful line that is relative, gives an empty string;
    // later lines are never read.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        return QDir::isAbsolutePath(line) ? line : QString();
    }
    return {};
}

} // namespace

QString Workspace::resolve(const QString& commandLineDir, const QString& executableDir,
                           const QString& machineFile)
{
    if (!commandLineDir.isEmpty())
        return commandLineDir;
    const QString env = qEnvironmentVariable("USWS_HOME");
    if (!env.isEmpty())
        return env;
    // A source build keeps its workspace beside itself; /usr/bin is writable for root, so
    // an installed program never does.
    if (!isInstalled(executableDir) && QFileInfo(executableDir).isWritable())
        return executableDir;
    const QString shared = machineWorkspace(machineFile);
    if (!shared.isEmpty())
        return shared;
    // An empty or relative XDG_DATA_HOME falls back to ~/.local/share, giving ~/.local/share/usws.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/usws");
}

bool Workspace::isInstalled(const QString& executableDir)
{
    return QFileInfo(installedResources(executableDir)).isDir();
}

QString Workspace::resourcesDir()
{
    const QString env = qEnvironmentVariable("USWS_RESOURCES");
    if (!env.isEmpty())
        return env;
    // The installed copy first: a package unpacked on the machine that built it must not
    // take the source tree's files.
    const QString installed = installedResources(QCoreApplication::applicationDirPath());
    if (QFileInfo(installed).isDir())
        return installed;
    const QString built = QString::fromUtf8(USWS_RESOURCES_DIR);
    if (!built.isEmpty() && QFileInfo::exists(built))
        return built;
    // The installed path is returned even when it is missing, so populate reports it as not found.
    return installed;
}

bool Workspace::hasConfig() const
{
    return QFileInfo::exists(configPath());
}

bool Workspace::populate(QString* error) const
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QDir root;
    if (!root.mkpath(m_appPath))
        return fail(QStringLiteral("无法创建工作目录 ") + m_appPath);

    const QDir src(resourcesDir());
    if (!src.exists())
        return fail(QStringLiteral("找不到资源目录 ") + src.path());
    QDirIterator it(src.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = src.relativeFilePath(from);
        // Example: <resources>/doc/A4/x.rtf gives rel doc/A4/x.rtf and lands at
        // <appPath>doc/A4/x.rtf.
        const QString to = m_appPath + rel;
        // Only a Configer.ini at the top level is merged into an existing one. Other files already
        // present, and .keep placeholders, are left alone.
        if (it.fileInfo().isDir()) {
            if (!root.mkpath(to))
                return fail(QStringLiteral("无法创建目录 ") + to);
        } else if (it.fileName() == QLatin1String("Configer.ini") && rel == it.fileName() &&
                   QFileInfo::exists(to)) {
            // Written by hand (or by join) before the workspace was made: every default
            // the file lacks is added, nothing it has is changed.
            mergeDefaults(from, to);
        } else if (it.fileName() != QLatin1String(".keep") && !QFileInfo::exists(to)) {
            // The parent folder is made before copying, whatever order the iterator lists entries
            // in.
            root.mkpath(QFileInfo(to).absolutePath());
            if (!QFile::copy(from, to))
                return fail(QStringLiteral("无法复制文件 ") + to);
            // The settings file will hold the database password: its owner's alone.
            QFile::setPermissions(to, rel == QLatin1String("Configer.ini")
                                          ? PrivateFiles::permissionsIn(m_appPath)
                                          : QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther);
        }
    }
    // These folders are created even when resources holds none of them.
    for (const char* sub : {"Image", "OtherpatImg", "data", "image", "doc/A4", "doc/B5",
                            "doc/other", "Statist", "images", "AUDIO"}) {
        if (!root.mkpath(m_appPath + QString::fromLatin1(sub)))
            return fail(QStringLiteral("无法创建目录 ") + m_appPath + QString::fromLatin1(sub));
    }
    return true;
}

void Workspace::mergeDefaults(const QString& defaults, const QString& target)
{
    QFile in(defaults);
    QFile out(target);
    // If either file cannot be read, nothing is merged and no error is reported.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::ReadOnly))
        return;
    // The target is read once, before any write, so every lookup sees its content as it was.
    const QByteArray have = out.readAll();
    out.close();
    IniFile file(target);
    QString section;
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QString line = GbkText::decode(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before the first section, lines with no '=' or starting with it, and ';' comments
        // are skipped.
        if (section.isEmpty() || eq <= 0 || line.startsWith(QLatin1Char(';')))
            continue;
        const QString key = line.left(eq).trimmed();
        QString present;
        // The value written is everything after the first '=' of the trimmed default line.
        if (!IniFile::lookupIn(have, section, key, present))
            file.writeString(section, key, line.mid(eq + 1));
    }
}

QString Workspace::annotationFile(const QString& picturePath) const
{
    QString root = m_appPath;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    // completeBaseName drops only the last suffix: /img/p1.scan.jpg gives
    // <appPath>data/p1.scan.ann.
    return root + QLatin1String("data/") + QFileInfo(picturePath).completeBaseName() +
           QLatin1String(".ann");
}
