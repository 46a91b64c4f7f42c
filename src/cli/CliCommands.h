#pragma once

#include <QStringList>
#include <QTextStream>

// usws-cli: administration of a workstation without a window.
class CliCommands
{
public:
    CliCommands(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // Arguments without the program name; returns the exit status.
    int run(const QStringList& args);

private:
    int config(const QStringList& args);
    int initDb(const QString& workspace, const QStringList& args);
    int check(const QString& workspace);
    int addDoctor(const QString& workspace, const QStringList& args);
    int schemaScript(const QStringList& args);
    int devices(const QString& workspace);
    int capture(const QString& workspace, const QStringList& args);
    int report(const QString& workspace, const QStringList& args);
    int exportStudy(const QString& workspace, const QStringList& args);
    int render(const QString& workspace, bool hasWorkspace, const QStringList& args);
    int usage(int status);
    // "usws-cli join --help": the usage lines of that command (all of them when it has none).
    int commandHelp(const QString& command);

    QTextStream& m_out;
    QTextStream& m_err;
};
