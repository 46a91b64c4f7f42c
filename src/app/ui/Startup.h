#pragma once

#include <QString>

class Configer;
class GuardedApplication;
class Prompter;
class TDataModu;
class Workspace;

// The entry sequence: one instance per user session, the database (or its settings
// dialog), the login, then the main window and the event loop.
class Startup
{
public:
    static int run(GuardedApplication& app, const QString& workspaceDir);
    // Windows font names used by templates and settings map to the CJK fonts installed here.
    static void installFonts();
    // The first start of a day copies the SQLite database into data/backup/ (the newest 14
    // are kept); a copy that fails says why.
    static void dailyBackup(const TDataModu& data, const Workspace& ws, Prompter& prompter);
    // A start without a workspace (the first one of an installed program) offers the demo
    // data or an empty workspace for the department's PostgreSQL server. False when the
    // user declined or the workspace could not be made (and said why).
    static bool offerNewWorkspace(const Workspace& ws, Prompter& prompter);
    // A settings file too large to be one stops the start; one an editor saved as UTF-8 is
    // put back in GBK, with a notice.
    static bool settingsFileUsable(Configer& config, Prompter& prompter);
};
