#pragma once

#include <QFileDevice>
#include <QString>

// Files that hold patient data or secrets (the database and its journals, its backups, the
// settings with their passwords): their owner's alone, or also their group's where the
// folder is shared with a group (a machine-wide workspace whose folder the group may write).
// Nobody else may read them.
class PrivateFiles
{
public:
    // What such a file in the folder gets: 0600, or 0660 in a group-shared folder.
    static QFileDevice::Permissions permissionsIn(const QString& folder);
    // Gives an existing file those permissions (a read-only file stays read-only); true when it
    // has them (or does not exist).
    static bool restrict(const QString& path);
};
