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
    static std::shared_ptr<FrDataSet> load(const Database& db, const QDate& from, const QDate& to,
                                           const ReportAliases& aliases, const QString& orderBy,
                                           QStringList* warnings = nullptr);
    // The ORDER BY list for orderBy: known Study columns as the table spells them, then
    // study_dttm and study_key so rows keep a stable order within a group.
    static QStringList orderColumns(const Database& db, const QString& orderBy,
                                    QStringList* warnings = nullptr);
    // The first moment that counts, and the first that no longer does.
    static QDateTime rangeStart(const QDate& from);
    static QDateTime rangeEnd(const QDate& to);
};
