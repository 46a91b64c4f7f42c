#pragma once

#include "common/ProtectedFiles.h"

class Configer;
class Database;
class Workspace;

// The files of a workspace that hold the department's data.
class WorkspaceFiles
{
public:
    // What a file named for output never replaces: the SQLite database and its journals, the
    // settings, the data folder and every picture folder of the workspace, of the settings
    // and, with an open database, of the volume rows. newBackups: a new file may go to
    // data/backup (a backup's own place).
    static ProtectedFiles protectedFiles(const Configer& config, const Workspace& ws,
                                         const Database* db = nullptr, bool newBackups = false);
};
