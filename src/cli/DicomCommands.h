#pragma once

#include <QStringList>
#include <QTextStream>

// usws-cli dicom-echo, worklist, dicom-send and dicom-status: the DICOM peers of the
// workstation without a window.
class DicomCommands
{
public:
    DicomCommands(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    static bool handles(const QString& command);
    int run(const QString& command, const QString& workspace, const QStringList& args);
    static QString usage();

private:
    int echo(const QString& workspace, const QStringList& args);
    int worklist(const QString& workspace, const QStringList& args);
    int send(const QString& workspace, const QStringList& args);
    int status(const QString& workspace, const QStringList& args);

    QTextStream& m_out;
    QTextStream& m_err;
};
