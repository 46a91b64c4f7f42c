#pragma once

#include <QString>
#include <QStringList>

// The workstation's own files, which a file named for output (an export, a report, a
// backup, a picture saved under another name) never replaces: the database and its journals,
// the settings, and whatever lies in the image store. Paths are compared after resolving
// links, so another spelling of the same file is the same file.
class ProtectedFiles
{
public:
    enum class Verdict
    {
        Free,     // nothing there yet
        Replaces, // another existing file: replaced only when the user says so
        Own,      // one of the workstation's files, or inside its folders: never
    };

    void addFile(const QString& path);
    // Every file inside the folder, at any depth; exceptions are folders inside it where new
    // files may be written (the backups beside the database).
    void addFolder(const QString& path, const QStringList& exceptions = {});

    Verdict check(const QString& path) const;
    // The user's reason for a refusal, or "" when path may be written (replacing an existing
    // file only with replaceExisting).
    QString refusal(const QString& path, bool replaceExisting, const QString& howToReplace) const;

    // The same file or folder however it is spelt: links resolved, also for a file not yet
    // written (its folder is resolved).
    static QString canonical(const QString& path);

private:
    struct Folder
    {
        QString path;
        QStringList exceptions;
    };
    static bool inside(const QString& path, const QString& folder);

    QStringList m_files;
    QList<Folder> m_folders;
};
