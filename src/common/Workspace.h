#pragma once

#include <QString>

// The workspace folder (AppPath): everything the workstation keeps beside itself.
class Workspace
{
public:
    explicit Workspace(const QString& dir);

    // --workspace DIR, else $USWS_HOME, else the executable's folder when it is a writable
    // build folder, else the folder machineFile names (a machine-wide workspace), else
    // $XDG_DATA_HOME/usws.
    static QString resolve(const QString& commandLineDir, const QString& executableDir,
                           const QString& machineFile = QStringLiteral("/etc/usws/workspace"));
    // True for a program installed from the package: share/usws/resources beside bin/.
    static bool isInstalled(const QString& executableDir);
    // Where a new workspace is copied from.
    static QString resourcesDir();

    // The folder, always ending in '/'.
    const QString& appPath() const { return m_appPath; }
    QString file(const QString& relative) const { return m_appPath + relative; }
    QString configPath() const { return file(QStringLiteral("Configer.ini")); }
    // The marks of a picture: data/<picture name without extension>.ann.
    QString annotationFile(const QString& picturePath) const;

    bool hasConfig() const;
    // Copies what resources/ holds (never overwriting a file already there) and creates
    // the folders the workstation uses.
    bool populate(QString* error = nullptr) const;

private:
    QString m_appPath;

public:
    // Adds to target every section and key of defaults it lacks (both Configer.ini files).
    static void mergeDefaults(const QString& defaults, const QString& target);
};
