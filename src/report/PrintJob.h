#pragma once

#include "report/ReportImages.h"
#include "report/StudyReport.h"

#include <QString>
#include <QStringList>

#include <functional>

class Configer;
class Database;
class Prompter;
class ReportAliases;

// Everything the print window needs for one study's report.
struct PrintJob
{
    const Database& db;
    Prompter& prompter;
    const ReportAliases& aliases;
    Configer& config;
    QString appPath;    // ends in '/'
    int printMClss = 0; // values in use
    StudyReport::Texts texts{};
    qint64 studyKey = 0;
    QString bodyPart{}; // the body-part text of the current study
    // The pictures selected in the main window's strip, by row name (image_name).
    QStringList stripSelection{};
    ReportImages::Resolver resolve{};
    // The absolute folder the printed copy goes to; empty keeps no copy.
    std::function<QString()> archiveFolder{};
    // Called with the kept copy (the image server's upload in the network configuration).
    std::function<void(const QString& path)> archived{};
    // Opens the options window on a tab.
    std::function<void(int tab)> openOptions{};
};
