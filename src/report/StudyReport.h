#pragma once

#include "report/ReportImages.h"
#include "report/engine/ReportEngine.h"

#include <QDateTime>
#include <QString>

class Database;
class ReportAliases;

// A study's report on a template: the steps the print window, the main window's report page
// and the command line share. Loading prepares the template over the study's row and puts
// the hospital's name and the report's title into the memos named for them.
class StudyReport
{
public:
    struct Texts
    {
        QString hospitalName;
        QString reportTitle;
    };

    StudyReport(const Database& db, const ReportAliases& aliases);

    // false when the file is not a readable template (message in engine().error()) or the
    // study has no row (message in error()).
    bool load(const QString& templatePath, qint64 studyKey, const Texts& texts);
    // A template without a study: fields stay empty.
    bool loadWithoutStudy(const QString& templatePath, const Texts& texts);
    const QString& error() const { return m_error; }
    // The last load failed on the template file itself (not on a missing study).
    bool templateUnreadable() const { return m_templateUnreadable; }

    ReportEngine& engine() { return m_engine; }
    const ReportEngine& engine() const { return m_engine; }
    // Puts the pages back as the last load prepared them: every picture object holds what the
    // template holds, every text what the data gave.
    void restorePrepared();

    // "hospitalname" and "HOSPITALTITLE" memos that are empty after loading get the
    // hospital's name and the title; true when either was found.
    static bool fillAfterLoad(ReportEngine& report, const Texts& texts);
    // "hospitalname" and "reportname" memos that are still empty get the hospital's name
    // and the title, just before printing.
    static void fillBeforePrint(ReportEngine& report, const Texts& texts);

    // The report columns the print command writes again after saving; false when the study
    // is gone (deleted on another workstation).
    static bool writeReportColumns(const Database& db, qint64 studyKey, const QString& finding,
                                   const QString& diagnosis, const QString& transcriber,
                                   const QString& diagnostician, bool positive);
    static void markPrinted(const Database& db, qint64 studyKey);

    // The copy of a printed report kept beside the study's images:
    // <folder>/report-<yyyyMMddHHmmss>.pdf, written whole or not at all. Returns the path,
    // empty with a message on failure.
    static QString archive(const ReportEngine& report, const QString& folder, const QDateTime& when,
                           int firstPage, int lastPage, QString* error);
    // The folder of the study's pictures relative to the image root ("20081125\S0000123"):
    // the folder of its first picture, else the fallback (today's folder for it).
    static QString studyFolder(const Database& db, qint64 studyKey, const QString& fallback);

private:
    const Database& m_db;
    const ReportAliases& m_aliases;
    ReportEngine m_engine;
    FrPreparedReport m_fresh;
    QString m_error;
    bool m_templateUnreadable = false;
};
