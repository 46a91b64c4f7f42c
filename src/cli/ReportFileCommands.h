#pragma once

#include "report/engine/FrPrepared.h"

#include <QStringList>
#include <QTextStream>

class Configer;
class Database;
class Workspace;

// usws-cli stats and the file formats every report command writes: statistics templates
// over a range of studies, and prepared reports saved in the format of the file's extension.
class ReportFileCommands
{
public:
    ReportFileCommands(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // args: what follows "stats"; returns the exit status.
    int stats(const QString& workspace, const QStringList& args);

    // Writes the pages in the format of the extension (pdf, png, bmp, jpg, htm, html, rtf,
    // doc, xls, tif, tiff); page is the page a picture shows (0-based). error is Chinese.
    static bool save(const FrPreparedReport& report, const QString& path, int page, QString* error);
    static QString usage();
    // The --page option (from 1, default 1) as a 0-based page; -1 when it is not a page
    // number, after saying so on err.
    static int pageOption(const QString& text, QTextStream& err);
    // Whether the command may write path: never over the workstation's own files, over
    // another existing file only with --force. Says why not on err.
    static bool mayWrite(const QString& path, bool force, const Database* db,
                         const Configer& config, const Workspace& ws, QTextStream& err);

private:
    QTextStream& m_out;
    QTextStream& m_err;
};
