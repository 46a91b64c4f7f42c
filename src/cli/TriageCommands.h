#pragma once

#include <QHash>
#include <QStringList>
#include <QTextStream>

class Database;

// usws-cli triage: a waiting queue and a call server for departments without a triage
// desk program, for training and for tests.
class TriageCommands
{
public:
    TriageCommands(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // args: what follows "triage"; returns the exit status.
    int run(const QString& workspace, const QStringList& args);
    static QString usage();

private:
    int add(const QString& workspace, const QHash<QString, QString>& o);
    int list(const QString& workspace, bool all);
    int listen(const QHash<QString, QString>& o);
    bool open(Database& db, const QString& workspace);

    QTextStream& m_out;
    QTextStream& m_err;
};
