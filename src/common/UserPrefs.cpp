/*
 * Reads and writes the report editor's font in an INI file. The file is the path given or, when
 * none is given, usws/user.ini in the user's configuration folder.
 */
#include "common/UserPrefs.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/usws/user.ini");
}
} // namespace

UserPrefs::UserPrefs(QString path) : m_path(path.isEmpty() ? defaultPath() : std::move(path)) {}

int UserPrefs::editorFontSize() const
{
    // Each call opens the file afresh, so nothing is cached between calls.
    QSettings s(m_path, QSettings::IniFormat);
    bool ok = false;
    const int size = s.value(QStringLiteral("Editor/UserFontSize-US")).toInt(&ok);
    // A missing, non-numeric or non-positive size, such as 0, gives 10.
    return ok && size > 0 ? size : 10;
}

QString UserPrefs::editorFontName() const
{
    QSettings s(m_path, QSettings::IniFormat);
    return s.value(QStringLiteral("Editor/UserFontName-US"), QStringLiteral("宋体")).toString();
}

void UserPrefs::setEditorFontSize(int size)
{
    QSettings s(m_path, QSettings::IniFormat);
    s.setValue(QStringLiteral("Editor/UserFontSize-US"), size);
}

void UserPrefs::setEditorFontName(const QString& name)
{
    QSettings s(m_path, QSettings::IniFormat);
    s.setValue(QStringLiteral("Editor/UserFontName-US"), name);
}
