#pragma once

#include <QStringList>
#include <QTextStream>

// usws-cli join: makes (or completes) a workspace as one workstation of a department: the
// database server, the image server, this workstation's picture folder, the network
// configuration. An existing Configer.ini keeps its values and gains the defaults it lacks.
class JoinCommand
{
public:
    JoinCommand(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // args: what follows "join"; passwords: read from standard input, one line each
    // (database, then image server), unless given by the caller (tests).
    int run(const QString& workspace, const QStringList& args);
    static QString usage();

private:
    QTextStream& m_out;
    QTextStream& m_err;
};
