/*
 * Prepares a study's report on a template and holds the static steps around printing it. load and
 * loadWithoutStudy read the template into the member engine and prepare it over one data set. They
 * fill empty hospital and title memos and keep a copy of the prepared pages for restorePrepared.
 * The static helpers write to the study table, find the study's picture folder and save a PDF
 * copy; they use no instance state.
 */
#include "report/StudyReport.h"

#include "data/Database.h"
#include "report/ReportAliases.h"
#include "report/ReportStudyData.h"
#include "report/engine/FrPainter.h"

#include <QDir>
#include <QFileInfo>

StudyReport::StudyReport(const Database& db, const ReportAliases& aliases)
    : m_db(db), m_aliases(aliases)
{
}

bool StudyReport::load(const QString& templatePath, qint64 studyKey, const Texts& texts)
{
    // Both flags are reset first so that error() and templateUnreadable() describe only this call.
    m_error.clear();
    m_templateUnreadable = false;
    // The study's row is looked up before the template is read, so a missing study is reported
    // even when the template is also bad, and templateUnreadable stays false then.
    std::shared_ptr<FrDataSet> row = ReportStudyData::load(m_db, studyKey, m_aliases);
    if (!row) {
        m_error = QStringLiteral("病历 %1 不存在。").arg(studyKey);
        return false;
    }
    if (!m_engine.loadFromFile(templatePath)) {
        // The engine's message is copied into m_error too, so error() holds the reason for either
        // failure.
        m_error = m_engine.error();
        m_templateUnreadable = true;
        return false;
    }
    FrReportData data;
    data.dataSets.push_back(std::move(row));
    // The report's clock is the database server's time while the database is open, and this
    // machine's clock otherwise.
    data.now = m_db.isOpen() ? m_db.serverNow() : QDateTime::currentDateTime();
    m_engine.prepare(data);
    fillAfterLoad(m_engine, texts);
    // The pages are copied after the memos are filled, so restorePrepared brings back the hospital
    // name and title as well.
    m_fresh = m_engine.prepared();
    return true;
}

bool StudyReport::loadWithoutStudy(const QString& templatePath, const Texts& texts)
{
    m_error.clear();
    m_templateUnreadable = false;
    if (!m_engine.loadFromFile(templatePath)) {
        m_error = m_engine.error();
        m_templateUnreadable = true;
        return false;
    }
    FrReportData data;
    // Unlike load, no database time is given to the data here.
    data.dataSets.push_back(ReportStudyData::empty(&m_db, m_aliases));
    m_engine.prepare(data);
    fillAfterLoad(m_engine, texts);
    m_fresh = m_engine.prepared();
    return true;
}

void StudyReport::restorePrepared()
{
    m_engine.prepared() = m_fresh;
}

namespace {

bool fillEmptyMemos(ReportEngine& report, const QString& name, const QString& text)
{
    bool found = false;
    // The callback returns true for each object; found becomes true for a matching memo even when
    // its own text is kept.
    report.forEachObject([&](int, FrObject& o) {
        if (o.kind == FrObjectKind::Memo && o.name.compare(name, Qt::CaseInsensitive) == 0) {
            found = true;
            if (o.text.trimmed().isEmpty())
                o.text = text;
        }
        return true;
    });
    return found;
}

} // namespace

bool StudyReport::fillAfterLoad(ReportEngine& report, const Texts& texts)
{
    // Both fills run before the results are combined, so the title memo is filled even when a
    // hospital memo was found.
    const bool hospital =
        fillEmptyMemos(report, QStringLiteral("hospitalname"), texts.hospitalName);
    const bool title = fillEmptyMemos(report, QStringLiteral("HOSPITALTITLE"), texts.reportTitle);
    return hospital || title;
}

void StudyReport::fillBeforePrint(ReportEngine& report, const Texts& texts)
{
    fillEmptyMemos(report, QStringLiteral("hospitalname"), texts.hospitalName);
    fillEmptyMemos(report, QStringLiteral("reportname"), texts.reportTitle);
}

bool StudyReport::writeReportColumns(const Database& db, qint64 studyKey, const QString& finding,
                                     const QString& diagnosis, const QString& transcriber,
                                     const QString& diagnostician, bool positive)
{
    // No row updated means no study with that key; positive is stored as 1 or 0.
    return db.execute(
               QStringLiteral(
                   "update study set report_finding = ?, report_diagnosis = ?, "
                   "report_transcriber = ?, report_diagnostician = ?, report_positive = ? "
                   "where study_key = ?"),
               {finding, diagnosis, transcriber, diagnostician, positive ? 1 : 0, studyKey}) > 0;
}

void StudyReport::markPrinted(const Database& db, qint64 studyKey)
{
    // report_state 1 marks the study printed.
    db.execute(QStringLiteral("update study set report_state = ? where study_key = ?"),
               {1, studyKey});
}

QString StudyReport::archive(const ReportEngine& report, const QString& folder,
                             const QDateTime& when, int firstPage, int lastPage, QString* error)
{
    // A folder that cannot be made gives an empty path, with the folder in native separators in
    // the message.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("无法建立文件夹“%1”。").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    const QString stamp = when.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString path = folder + QStringLiteral("/report-") + stamp + QStringLiteral(".pdf");
    // Two prints in the same second keep both copies.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + QStringLiteral("/report-") + stamp + QStringLiteral("-%1.pdf").arg(n);
    // writePdf fills error itself on failure; the empty path tells the caller nothing was kept.
    if (!FrPainter::writePdf(report.prepared(), path, error, firstPage, lastPage))
        return {};
    return path;
}

QString StudyReport::studyFolder(const Database& db, qint64 studyKey, const QString& fallback)
{
    // Only the first picture's image_path by image_key is read; a study without pictures, or with
    // a blank path, gets the fallback.
    const QString stored =
        db.scalar(QStringLiteral("select image_path from images where study_key = ? "
                                 "order by image_key"),
                  {studyKey})
            .toString()
            .trimmed();
    return stored.isEmpty() ? fallback : stored;
}
