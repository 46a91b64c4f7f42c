#pragma once

#include "report/engine/FrData.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

class Database;
class ReportAliases;

// The data set "frxDBDataset" of the statistics mode: every study of a date range, with the
// fields of the report's data set (columns and their aliases). The range runs from the first
// day's midnight up to the midnight after the last day, so the whole last day counts; a
// range that starts after it ends holds no study.
class StatisticsData
{
public:
    // orderBy: the Study column(s) the template's groups need the rows sorted by, as its
    // UswsOrderBy attribute names them ("report_diagnostician", "study_bodypart,study_dttm").
    // Only column names of Study are used; anything else is left out and named in warnings.
    // splitBy: a Study column holding several values joined by blanks (study_bodypart, as
    // the template's UswsSplitBy names it): each study then gives one row per distinct value,
    // with that value alone in the column, the rows sorted by it. Every row carries the field
    // study_first, 1 on a study's first row and 0 on the others, so totals count studies once.
    static std::shared_ptr<FrDataSet> load(const Database& db, const QDate& from, const QDate& to,
                                           const ReportAliases& aliases, const QString& orderBy,
                                           QStringList* warnings = nullptr,
                                           const QString& splitBy = {});
    // The values of a joined text: blanks and the usual list marks separate them; each
    // value once, in order.
    static QStringList parts(const QString& joined);
    // The rows of a data set split by one column (see load).
    static std::shared_ptr<FrDataSet> split(const FrDataSet& rows, const QString& column,
                                            const ReportAliases& aliases);
    // The ORDER BY list for orderBy: known Study columns as the table spells them, then
    // study_dttm and study_key so rows keep a stable order within a group.
    static QStringList orderColumns(const Database& db, const QString& orderBy,
                                    QStringList* warnings = nullptr);
    // The first moment that counts, and the first that no longer does.
    static QDateTime rangeStart(const QDate& from);
    static QDateTime rangeEnd(const QDate& to);
    // What the statistics page says under an empty table: a reversed range, or no study in it.
    static QString emptyNote(const QDate& from, const QDate& to, int rows);
    // The data of a statistics template over a range: the rows as the template's UswsOrderBy
    // and UswsSplitBy ask, the variables StartDate, EndDate and StatNote (emptyNote), and the
    // database's time.
    static FrReportData reportData(const Database& db, const QDate& from, const QDate& to,
                                   const ReportAliases& aliases, const QMap<QString, QString>& templ,
                                   QStringList* warnings = nullptr);
    // Studies in the rows (a split study counts once).
    static int studyCount(const FrDataSet& rows);
};
