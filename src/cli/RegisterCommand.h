#pragma once

#include <QHash>
#include <QStringList>
#include <QTextStream>

// usws-cli register: a study registered as the new-study dialog registers it, for
// integrations and load tests.
class RegisterCommand
{
public:
    RegisterCommand(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // args: what follows "register"; returns the exit status.
    int run(const QString& workspace, const QStringList& args);
    static QString usage();

private:
    QTextStream& m_out;
    QTextStream& m_err;
};
