#include "report/StatisticsData.h"

#include "data/Database.h"
#include "report/ReportAliases.h"
#include "report/ReportStudyData.h"

QDateTime StatisticsData::rangeStart(const QDate& from)
{
    return from.startOfDay();
}

QDateTime StatisticsData::rangeEnd(const QDate& to)
{
    // The midnight after the last day, compared with <: the whole last day counts, also its
    // last minute (comparing with "23:59" dropped a study at 23:59:30).
    return to.addDays(1).startOfDay();
}

QStringList StatisticsData::orderColumns(const Database& db, const QString& orderBy,
                                         QStringList* warnings)
{
    const QStringList known = ReportStudyData::columns(db);
    auto find = [&](const QString& name) -> QString {
        for (const QString& c : known)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return {};
    };
    QStringList order;
    for (const QString& part : orderBy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString column = find(part.trimmed());
        if (column.isEmpty()) {
            if (warnings)
                warnings->append(
                    QStringLiteral("排序字段“%1”不是病历表的列，不按它排序").arg(part.trimmed()));
            continue;
        }
        if (!order.contains(column, Qt::CaseInsensitive))
            order << column;
    }
    for (const char* tail : {"study_dttm", "study_key"}) {
        const QString column = find(QLatin1String(tail));
        if (!column.isEmpty() && !order.contains(column, Qt::CaseInsensitive))
            order << column;
    }
    return order;
}

std::shared_ptr<FrDataSet> StatisticsData::load(const Database& db, const QDate& from,
                                                const QDate& to, const ReportAliases& aliases,
                                                const QString& orderBy, QStringList* warnings)
{
    // Only names taken from the table itself reach the statement; the dates are bound.
    const QStringList order = orderColumns(db, orderBy, warnings);
    QString sql = QStringLiteral("select * from Study where study_dttm >= ? and study_dttm < ?");
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    QSqlQuery q = db.query(sql, {rangeStart(from), rangeEnd(to)});
    return ReportStudyData::fromQuery(q, aliases, ReportStudyData::columns(db));
}
