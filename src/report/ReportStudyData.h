#pragma once

#include "report/engine/FrData.h"

#include <QSqlQuery>

#include <memory>

class Database;
class ReportAliases;

// The report's data set "frxDBDataset": the study's row of Study, each column reachable by
// its alias (姓名, 超声所见, ...) and by its own name.
class ReportStudyData
{
public:
    static QString alias() { return QStringLiteral("frxDBDataset"); }

    // Null when the study has no row.
    static std::shared_ptr<FrDataSet> load(const Database& db, qint64 studyKey,
                                           const ReportAliases& aliases);
    // The column names of Study as the database spells them.
    static QStringList columns(const Database& db);
    // The same fields without a row, for rendering a template without a study.
    static std::shared_ptr<FrDataSet> empty(const Database* db, const ReportAliases& aliases);
    // Every row a query over Study returns (columns, then aliases), dates as dates. columns
    // names the fields when the query's result carries none (some drivers, no rows).
    static std::shared_ptr<FrDataSet> fromQuery(QSqlQuery& query, const ReportAliases& aliases,
                                                const QStringList& columns = {});
};
