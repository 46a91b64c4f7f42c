#pragma once

#include <QString>

class GuardedApplication;

// The entry sequence: one instance per user session, the database (or its settings
// dialog), the login, then the main window and the event loop.
class Startup
{
public:
    static int run(GuardedApplication& app, const QString& workspaceDir);
    // Windows font names used by templates and settings map to the CJK fonts installed here.
    static void installFonts();
};
