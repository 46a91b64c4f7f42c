/*
 * Maps each of the three back ends to the SQL text and column types it needs, branching on the
 * kind the dialect holds. The static fromName and name convert between a kind and its
 * configuration name, so a name written by name() reads back as the same kind. Schema statements
 * are built from the type methods and addColumn. Queries use selectTop, escapeLike and nowQuery.
 * param adapts bound values for SQLite.
 */
#include "data/SqlDialect.h"

#include <QDate>
#include <QDateTime>

DbKind SqlDialect::fromName(const QString& name, bool* ok)
{
    // Trimmed and upper-cased first, so " pgsql " and "Postgres" both select PostgreSQL.
    const QString n = name.trimmed().toUpper();
    if (ok)
        *ok = true;
    if (n == QLatin1String("PGSQL") || n == QLatin1String("POSTGRES")
        || n == QLatin1String("POSTGRESQL"))
        return DbKind::Postgres;
    if (n == QLatin1String("ODBC") || n == QLatin1String("MSSQL"))
        return DbKind::SqlServer;
    // Any unrecognised name falls back to SQLite. ok stays true only for an empty name or SQLITE,
    // so "mysql" gives Sqlite with ok false.
    if (ok)
        *ok = n.isEmpty() || n == QLatin1String("SQLITE");
    return DbKind::Sqlite;
}

QString SqlDialect::name(DbKind kind)
{
    switch (kind) {
    case DbKind::Sqlite: return QStringLiteral("SQLITE");
    case DbKind::Postgres: return QStringLiteral("PGSQL");
    case DbKind::SqlServer: return QStringLiteral("ODBC");
    }
    // Reached only for a value outside the three kinds.
    return {};
}

QString SqlDialect::driver() const
{
    switch (m_kind) {
    case DbKind::Sqlite: return QStringLiteral("QSQLITE");
    case DbKind::Postgres: return QStringLiteral("QPSQL");
    case DbKind::SqlServer: return QStringLiteral("QODBC");
    }
    return {};
}

QString SqlDialect::nowQuery() const
{
    switch (m_kind) {
    case DbKind::Sqlite: return QStringLiteral("select datetime('now','localtime')");
    case DbKind::Postgres: return QStringLiteral("select localtimestamp(0)");
    case DbKind::SqlServer: return QStringLiteral("select getdate()");
    }
    return {};
}

QString SqlDialect::selectTop(int n, const QString& rest) const
{
    // selectTop(5, "* from t order by x") gives "select top 5 * from t order by x" on SQL Server
    // and "select * from t order by x limit 5" elsewhere. rest must therefore end the statement.
    if (m_kind == DbKind::SqlServer)
        return QStringLiteral("select top %1 ").arg(n) + rest;
    return QStringLiteral("select ") + rest + QStringLiteral(" limit %1").arg(n);
}

QString SqlDialect::escapeLike(const QString& text) const
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        // Each LIKE wildcard and the escape character itself get a backslash, and so does [ on SQL
        // Server, where brackets form a character set in LIKE. "50%_a" becomes 50\%\_a.
        if (c == u'\\' || c == u'%' || c == u'_' || (c == u'[' && m_kind == DbKind::SqlServer))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QVariant SqlDialect::param(const QVariant& value) const
{
    // Only SQLite needs conversion; null values pass through unchanged on every back end.
    if (m_kind != DbKind::Sqlite || value.isNull())
        return value;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        // Dates become text in DateTimeFormat, whose fixed-width fields make string order match
        // time order.
        return value.toDateTime().toString(QString::fromLatin1(DateTimeFormat));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Bool:
        // Bools are stored as 1 or 0, the values the integer column from bitType holds on SQLite.
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QString SqlDialect::keyType() const
{
    switch (m_kind) {
    case DbKind::Sqlite: return QStringLiteral("integer primary key autoincrement");
    case DbKind::Postgres: return QStringLiteral("serial primary key");
    case DbKind::SqlServer: return QStringLiteral("int identity(1,1) primary key");
    }
    return {};
}

QString SqlDialect::integerType() const
{
    return m_kind == DbKind::SqlServer ? QStringLiteral("int") : QStringLiteral("integer");
}

QString SqlDialect::textType(int size) const
{
    // The same varchar(size) on every back end; SQLite accepts the width but does not enforce it.
    return QStringLiteral("varchar(%1)").arg(size);
}

QString SqlDialect::widenTextColumn(const QString& table, const QString& column, int size) const
{
    switch (m_kind) {
    case DbKind::Sqlite:
        // Empty means there is no statement to run, so callers have to skip it rather than execute
        // an empty string.
        return {};
    case DbKind::Postgres:
        return QStringLiteral("alter table %1 alter column %2 type %3")
            .arg(table, column, textType(size));
    case DbKind::SqlServer:
        // SQL Server's form omits the type keyword that PostgreSQL needs.
        return QStringLiteral("alter table %1 alter column %2 %3")
            .arg(table, column, textType(size));
    }
    return {};
}

QString SqlDialect::unicodeTextType(int size) const
{
    // Only SQL Server gets nvarchar; the others use the plain text type.
    return m_kind == DbKind::SqlServer ? QStringLiteral("nvarchar(%1)").arg(size) : textType(size);
}

QString SqlDialect::longTextType() const
{
    return m_kind == DbKind::SqlServer ? QStringLiteral("varchar(max)") : QStringLiteral("text");
}

QString SqlDialect::dateTimeType() const
{
    switch (m_kind) {
    case DbKind::Sqlite: return QStringLiteral("datetime");
    // timestamp(0) drops fractional seconds, matching the precision of localtimestamp(0) in
    // nowQuery.
    case DbKind::Postgres: return QStringLiteral("timestamp(0)");
    case DbKind::SqlServer: return QStringLiteral("datetime");
    }
    return {};
}

QString SqlDialect::moneyType() const
{
    return QStringLiteral("decimal(19,4)");
}

QString SqlDialect::bitType() const
{
    switch (m_kind) {
    case DbKind::Sqlite: return QStringLiteral("integer");
    case DbKind::Postgres: return QStringLiteral("smallint");
    case DbKind::SqlServer: return QStringLiteral("bit");
    }
    return {};
}

QString SqlDialect::addColumn(const QString& table, const QString& column, const QString& type) const
{
    // SQL Server's ALTER TABLE takes "add" without the word column.
    return QStringLiteral("alter table ") + table
           + (m_kind == DbKind::SqlServer ? QStringLiteral(" add ") : QStringLiteral(" add column "))
           + column + QLatin1Char(' ') + type;
}
