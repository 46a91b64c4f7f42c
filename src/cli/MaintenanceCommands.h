#pragma once

#include <QHash>
#include <QStringList>
#include <QTextStream>

class Database;
class Workspace;

// usws-cli commands that keep a workspace sound: the store check (fsck), backup and
// restore of the embedded database, and the audit trail.
class MaintenanceCommands
{
public:
    MaintenanceCommands(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // Whether the command is one of these; run() then handles it.
    static bool handles(const QString& command);
    // Whether the command needs the workspace to itself (no workstation may have it open).
    static bool needsWorkspaceAlone(const QString& command, const QStringList& args);
    int run(const QString& command, const QString& workspace, const QStringList& args);
    static QString usage();

private:
    int fsck(const QString& workspace, const QHash<QString, QString>& o);
    int backup(const QString& workspace, const QHash<QString, QString>& o);
    int restore(const QString& workspace, const QString& file);
    int audit(const QString& workspace, const QHash<QString, QString>& o);
    // The SQLite file of the workspace; empty (with a message) for a database server.
    QString sqliteFile(const Workspace& ws);
    bool open(Database& db, const Workspace& ws);

    QTextStream& m_out;
    QTextStream& m_err;
};
