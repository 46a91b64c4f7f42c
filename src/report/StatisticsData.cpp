/*
 * Builds the data set for statistics reports: the Study rows of a date range, sorted by columns
 * checked against the table, and optionally split so that a row with several values in one column
 * becomes one row per value. reportData is the entry point. It calls load, which uses orderColumns
 * and ReportStudyData::fromQuery and then split when a split column is set. reportData then adds
 * the range and an empty-result note as variables. studyCount undoes the split's duplication when
 * counting studies.
 */
#include "report/StatisticsData.h"

#include "data/Database.h"
#include "report/ReportAliases.h"
#include "report/ReportStudyData.h"

#include <QRegularExpression>

#include <algorithm>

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
    // Names are returned as the database spells them, so the order clause uses the table's own
    // spelling whatever case the setting used.
    const QStringList known = ReportStudyData::columns(db);
    auto find = [&](const QString& name) -> QString {
        for (const QString& c : known)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return {};
    };
    QStringList order;
    // Example: with table columns a and study_dttm, the setting 'A, x' gives a, a warning for x,
    // then study_dttm, and study_key when the table has it.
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
    // These two go last when present, so rows with equal sort values still come out in a fixed
    // order.
    for (const char* tail : {"study_dttm", "study_key"}) {
        const QString column = find(QLatin1String(tail));
        if (!column.isEmpty() && !order.contains(column, Qt::CaseInsensitive))
            order << column;
    }
    return order;
}

std::shared_ptr<FrDataSet> StatisticsData::load(const Database& db, const QDate& from,
                                                const QDate& to, const ReportAliases& aliases,
                                                const QString& orderBy, QStringList* warnings,
                                                const QString& splitBy)
{
    // Only names taken from the table itself reach the statement; the dates are bound.
    const QStringList order = orderColumns(db, orderBy, warnings);
    QString sql = QStringLiteral("select * from Study where study_dttm >= ? and study_dttm < ?");
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    // The end bound is exclusive, so the whole of the last day counts. When from is after to, the
    // query finds no rows.
    QSqlQuery q = db.query(sql, {rangeStart(from), rangeEnd(to)});
    std::shared_ptr<FrDataSet> rows =
        ReportStudyData::fromQuery(q, aliases, ReportStudyData::columns(db));
    if (!splitBy.trimmed().isEmpty()) {
        // fieldIndex also knows alias fields, so the name is looked up among columns and aliases
        // alike.
        if (rows->fieldIndex(splitBy.trimmed()) >= 0)
            return split(*rows, splitBy.trimmed(), aliases);
        if (warnings)
            warnings->append(
                QStringLiteral("拆分字段“%1”不是病历表的列，不拆分").arg(splitBy.trimmed()));
    }
    return rows;
}

QStringList StatisticsData::parts(const QString& joined)
{
    // Separators are runs of whitespace and of the listed commas, semicolons, slashes and
    // enumeration marks. A value repeated in one cell is kept once: 'a, b;a' gives a and b.
    static const QRegularExpression marks(QStringLiteral("[\\s、，,;；/]+"));
    QStringList out;
    for (const QString& p : joined.split(marks, Qt::SkipEmptyParts))
        if (!out.contains(p))
            out << p;
    return out;
}

std::shared_ptr<FrDataSet> StatisticsData::split(const FrDataSet& rows, const QString& column,
                                                 const ReportAliases& aliases)
{
    // The column and its alias are two fields of the same value.
    QList<int> targets;
    // The list is the given column plus the alias of each entry whose column part equals it,
    // ignoring case. Each field index is taken once.
    QStringList names = {column};
    for (const QString& a : aliases.list())
        if (a.section(QLatin1Char('='), 0, 0).compare(column, Qt::CaseInsensitive) == 0)
            names << a.section(QLatin1Char('='), 1);
    for (const QString& n : names)
        if (const int i = rows.fieldIndex(n); i >= 0 && !targets.contains(i))
            targets << i;
    const int source = rows.fieldIndex(column);
    QStringList fields = rows.fields();
    fields << QStringLiteral("study_first");

    struct Row
    {
        QString key;
        QVariantList values;
    };
    std::vector<Row> out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QVariantList base;
        for (int f = 0; f < rows.fields().size(); ++f)
            base << rows.value(r, f);
        // Example: a cell 'x/y' gives two rows. The first carries x in every target field and
        // study_first 1; the second carries y and 0. An empty cell gives one row with an empty
        // value.
        QStringList values = parts(rows.value(r, source).toString());
        if (values.isEmpty())
            values << QString();
        for (int k = 0; k < values.size(); ++k) {
            QVariantList v = base;
            for (int t : targets)
                v[t] = values[k];
            v << (k == 0 ? 1 : 0);
            out.push_back({values[k], std::move(v)});
        }
    }
    // Groups need their rows together; within a group the query's order stays.
    std::stable_sort(out.begin(), out.end(),
                     [](const Row& a, const Row& b) { return a.key < b.key; });
    // Rows are added in key order, comparing keys by UTF-16 code unit, so the empty key sorts
    // first.
    auto data = std::make_shared<FrDataSet>(rows.alias(), fields);
    for (Row& r : out)
        data->addRow(std::move(r.values));
    return data;
}

QString StatisticsData::emptyNote(const QDate& from, const QDate& to, int rows)
{
    // A reversed range gets its own note, although its query also returned nothing. An empty
    // string means there is no note.
    if (from > to)
        return QStringLiteral("起始日期晚于截止日期，没有可统计的检查，请重新选择统计日期。");
    if (rows == 0)
        return QStringLiteral("所选日期范围内没有检查记录。");
    return {};
}

FrReportData StatisticsData::reportData(const Database& db, const QDate& from, const QDate& to,
                                        const ReportAliases& aliases,
                                        const QMap<QString, QString>& templ, QStringList* warnings)
{
    FrReportData data;
    std::shared_ptr<FrDataSet> rows =
        load(db, from, to, aliases, templ.value(QStringLiteral("UswsOrderBy")), warnings,
             templ.value(QStringLiteral("UswsSplitBy")));
    data.variables.insert(QStringLiteral("StartDate"), from);
    data.variables.insert(QStringLiteral("EndDate"), to);
    data.variables.insert(QStringLiteral("StatNote"), emptyNote(from, to, rows->rowCount()));
    data.dataSets.push_back(std::move(rows));
    // The report's current time comes from the database server.
    data.now = db.serverNow();
    return data;
}

int StatisticsData::studyCount(const FrDataSet& rows)
{
    const int first = rows.fieldIndex(QStringLiteral("study_first"));
    // Without study_first the set was not split, so every row is one study.
    if (first < 0)
        return rows.rowCount();
    int n = 0;
    // Counting only the row flagged 1 for each study undoes the duplication from split.
    for (int r = 0; r < rows.rowCount(); ++r)
        n += rows.value(r, first).toInt() == 1;
    return n;
}
