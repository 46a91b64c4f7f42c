/*
 * Turns rows of the Study table into the report's frxDBDataset data set, where each column appears
 * under its own name and again under each alias the alias list maps to it. fieldNames builds the
 * field list together with a map from each field to its source column, and fromQuery follows that
 * map for every row, converting date columns on the way. load wraps fromQuery for a single study.
 * columns and empty give the field list without rows, for designing or for rendering without a
 * study.
 */
#include "report/ReportStudyData.h"

#include "data/Database.h"
#include "report/ReportAliases.h"

#include <QHash>
#include <QSqlField>
#include <QSqlRecord>

namespace {

// Columns followed by the aliases of those columns, as field names of the data set.
QStringList fieldNames(const QStringList& columns, const ReportAliases& aliases, QList<int>* source)
{
    QStringList fields = columns;
    source->clear();
    for (int i = 0; i < columns.size(); ++i)
        source->append(i);
    QHash<QString, int> byColumn;
    for (int i = 0; i < columns.size(); ++i)
        byColumn.insert(columns[i].toLower(), i);
    // An entry reads 'column=alias'. Entries with no '=' or starting with one are skipped. The
    // column part is trimmed and matched ignoring case, while the alias part is taken as written,
    // untrimmed.
    for (const QString& entry : aliases.list()) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const auto it = byColumn.constFind(entry.left(eq).trimmed().toLower());
        if (it == byColumn.constEnd())
            continue;
        fields.append(entry.mid(eq + 1));
        source->append(it.value());
    }
    return fields;
}

QStringList aliasNames(const ReportAliases& aliases)
{
    QStringList l;
    for (const QString& entry : aliases.list()) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            l << entry.mid(eq + 1);
    }
    return l;
}

} // namespace

std::shared_ptr<FrDataSet> ReportStudyData::load(const Database& db, qint64 studyKey,
                                                 const ReportAliases& aliases)
{
    QSqlQuery q = db.query(QStringLiteral("select * from Study where study_key = ?"), {studyKey});
    std::shared_ptr<FrDataSet> data = fromQuery(q, aliases);
    // A study with no row gives null rather than an empty set.
    return data->rowCount() > 0 ? data : nullptr;
}

std::shared_ptr<FrDataSet> ReportStudyData::fromQuery(QSqlQuery& q, const ReportAliases& aliases,
                                                      const QStringList& fallbackColumns)
{
    const QSqlRecord rec = q.record();
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i)
        columns << rec.fieldName(i);
    // The fallback applies only when the result carries no fields. rec.count() is then 0, so those
    // columns count as dates only through the '_dttm' suffix.
    if (columns.isEmpty())
        columns = fallbackColumns;
    // Dates come back as text from some drivers; templates format them as dates.
    std::vector<bool> isDate(size_t(columns.size()));
    for (int i = 0; i < columns.size(); ++i)
        isDate[size_t(i)] =
            (i < rec.count() && rec.field(i).metaType().id() == QMetaType::QDateTime) ||
            columns[i].endsWith(QLatin1String("_dttm"), Qt::CaseInsensitive);
    QList<int> source;
    const QStringList fields = fieldNames(columns, aliases, &source);
    auto data = std::make_shared<FrDataSet>(alias(), fields);
    while (q.next()) {
        QVariantList values;
        values.reserve(fields.size());
        // source maps each field to its column, so an alias field repeats that column's value in
        // the same row.
        for (int i : source) {
            QVariant v = q.value(i);
            if (isDate[size_t(i)]) {
                const QDateTime d = Database::toDateTime(v);
                // A value that gives no valid date is kept as the driver returned it.
                if (d.isValid())
                    v = d;
            }
            values << v;
        }
        data->addRow(std::move(values));
    }
    return data;
}

QStringList ReportStudyData::columns(const Database& db)
{
    // The columns of an empty result: the driver's table look-up is case-sensitive on
    // PostgreSQL, where the table is "study".
    QSqlQuery q = db.query(QStringLiteral("select * from Study where 1 = 0"));
    const QSqlRecord rec = q.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    return names;
}

std::shared_ptr<FrDataSet> ReportStudyData::empty(const Database* db, const ReportAliases& aliases)
{
    // Here the aliases come first and are not checked against the columns, unlike in fieldNames.
    // Without an open database, the set holds only alias fields.
    QStringList fields = aliasNames(aliases);
    if (db && db->isOpen())
        fields << columns(*db);
    return std::make_shared<FrDataSet>(alias(), fields);
}
