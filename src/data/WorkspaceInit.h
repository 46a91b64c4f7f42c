#pragma once

#include <QString>

class Workspace;

// Makes a workspace usable: folders and files from resources/, the database schema and,
// on request, the demonstration data.
class WorkspaceInit
{
public:
    struct Result
    {
        bool ok = false;
        QString message;     // what was done, or why it failed
        int schemaVersion = 0;
    };
    static Result run(const Workspace& ws, bool demo);
    // A workspace without a database of its own, set to the department's PostgreSQL
    // server: the connection dialog asks for its address at the first start.
    static Result prepareForServer(const Workspace& ws);
};
